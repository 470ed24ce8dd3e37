/*
 * Wraps RapidJSON's pretty writer behind a private implementation, so that users of the class need
 * none of its headers. Names and string values all pass through one function that tests for valid
 * UTF-8 and repairs the text when needed, before the writer escapes it into a memory buffer. Calls
 * go straight to that writer, so the caller is responsible for their nesting and order.
 */
#include "base/json_writer.h"

#include <rapidjson/encodings.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "base/utf8_codec.h"

namespace gallery {
namespace {

// The loop goes by length, so a zero byte inside the text is an ordinary character and not its
// end.
bool is_valid_utf8(std::string_view text) {
  rapidjson::MemoryStream stream(text.data(), text.size());
  while (stream.Tell() < text.size()) {
    unsigned code_point = 0;
    if (!rapidjson::UTF8<>::Decode(stream, &code_point)) return false;
  }
  return true;
}

}  // namespace

std::string valid_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  // The round trip through wide text does the repair; valid text is returned above without that
  // cost.
  return wide_to_utf8(utf8_to_wide(text));
}

struct JsonWriter::Impl {
  rapidjson::StringBuffer buffer;
  // Must stay declared after buffer, to which it is bound at construction.
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer{buffer};

  void write_string(std::string_view value, bool as_key) {
    // Declared outside the block because value may point into it until the writer has taken the
    // text.
    std::string clean;
    if (!is_valid_utf8(value)) {
      clean = valid_utf8(value);
      value = clean;
    }
    auto size = static_cast<rapidjson::SizeType>(value.size());
    if (as_key) {
      writer.Key(value.data(), size);
    } else {
      writer.String(value.data(), size);
    }
  }
};

JsonWriter::JsonWriter() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, as unique_ptr needs to destroy it.
JsonWriter::~JsonWriter() = default;

void JsonWriter::start_object() { impl_->writer.StartObject(); }
void JsonWriter::end_object() { impl_->writer.EndObject(); }
void JsonWriter::start_array() { impl_->writer.StartArray(); }
void JsonWriter::end_array() { impl_->writer.EndArray(); }
void JsonWriter::key(std::string_view name) { impl_->write_string(name, true); }
void JsonWriter::string(std::string_view value) { impl_->write_string(value, false); }
void JsonWriter::integer(int64_t value) { impl_->writer.Int64(value); }
void JsonWriter::number(double value) { impl_->writer.Double(value); }
void JsonWriter::boolean(bool value) { impl_->writer.Bool(value); }
void JsonWriter::null() { impl_->writer.Null(); }

void JsonWriter::member(std::string_view name, std::string_view value) {
  key(name);
  string(value);
}

void JsonWriter::member(std::string_view name, int64_t value) {
  key(name);
  integer(value);
}

void JsonWriter::member(std::string_view name, bool value) {
  key(name);
  boolean(value);
}

std::string JsonWriter::text() const {
  // Copied by size, so the string stays valid after the writer is gone.
  return std::string(impl_->buffer.GetString(), impl_->buffer.GetSize());
}

std::string json_object(
    std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
  JsonWriter writer;
  writer.start_object();
  for (const auto& [name, value] : members) writer.member(name, value);
  writer.end_object();
  return writer.text();
}

}  // namespace gallery
