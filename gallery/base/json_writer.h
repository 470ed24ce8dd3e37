// The one writer of JSON replies: RapidJSON's pretty writer over UTF-8.
// Every string is checked on the way in; a text that is not valid UTF-8
// (a file name from an old disk, a cut-off field) is written with U+FFFD in
// place of each bad sequence, so a reply is always well-formed JSON.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace gallery {

// Builds one JSON document. Calls must nest as JSON does (a key before each
// member value of an object); text() is the document once it is complete.
class JsonWriter {
 public:
  JsonWriter();
  ~JsonWriter();
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void start_object();
  void end_object();
  void start_array();
  void end_array();
  void key(std::string_view name);
  void string(std::string_view value);
  void integer(int64_t value);
  void number(double value);
  void boolean(bool value);
  void null();

  // A key with its value, for the common object member.
  void member(std::string_view name, std::string_view value);
  void member(std::string_view name, const char* value) { member(name, std::string_view(value)); }
  void member(std::string_view name, int64_t value);
  void member(std::string_view name, int value) { member(name, static_cast<int64_t>(value)); }
  void member(std::string_view name, bool value);

  // The document written so far.
  std::string text() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A pretty-printed object of string members, in the given order.
std::string json_object(
    std::initializer_list<std::pair<std::string_view, std::string_view>> members);

// The text with each ill-formed UTF-8 sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view text);

}  // namespace gallery
