/*
 * Packs lists of byte strings into the bytes that cross the pipe and unpacks them again.
 * frame_worker_message puts a length before what encode_worker_message built; the reader passes
 * that head to frame_length, reads that many bytes and hands them to decode_worker_message.
 * Numbers travel as fields through the helpers at the end, which turn malformed input into 0
 * rather than an error.
 */
#include "media/media_worker_protocol.h"

#include <cstdint>
#include <cstring>

#include "base/decimal.h"

namespace gallery {

int worker_job_seconds(const std::string& command) {
  const bool decodes = command == kWorkerImportImage || command == kWorkerVideoThumbnail ||
                       command == kWorkerCoverThumbnail;
  return decodes ? kWorkerLongJobSeconds : kWorkerShortJobSeconds;
}

std::string encode_worker_message(const std::vector<std::string>& fields) {
  std::string bytes;
  for (const std::string& field : fields) {
    const uint32_t length = static_cast<uint32_t>(field.size());
    // Lowest byte first: a field of 300 bytes starts with 2C 01 00 00.
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>(length >> shift));
    bytes += field;
  }
  return bytes;
}

std::string frame_worker_message(const std::vector<std::string>& fields) {
  const std::string message = encode_worker_message(fields);
  std::string framed;
  const uint64_t length = message.size();
  for (int shift = 0; shift < 64; shift += 8) framed.push_back(static_cast<char>(length >> shift));
  return framed + message;
}

uint64_t frame_length(std::string_view head) {
  uint64_t length = 0;
  // Goes from the highest byte down; a head shorter than 8 bytes ends the loop at once and gives
  // 0.
  for (int i = static_cast<int>(kFrameHeadSize) - 1; i >= 0 && static_cast<size_t>(i) < head.size();
       --i) {
    length = length << 8 | static_cast<uint8_t>(head[static_cast<size_t>(i)]);
  }
  return length;
}

bool decode_worker_message(std::string_view bytes, std::vector<std::string>* fields) {
  fields->clear();
  size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < 4) return false;
    uint32_t length = 0;
    for (int i = 3; i >= 0; --i)
      length = length << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    at += 4;
    // Compared with the bytes left, so that a huge stated length cannot overflow a sum.
    if (bytes.size() - at < length) return false;
    fields->emplace_back(bytes.substr(at, length));
    at += length;
  }
  return true;
}

std::string float_field(float value) {
  std::string field(sizeof value, '\0');
  std::memcpy(field.data(), &value, sizeof value);
  return field;
}

float field_float(const std::string& field) {
  float value = 0;
  if (field.size() == sizeof value) std::memcpy(&value, field.data(), sizeof value);
  return value;
}

int field_int(const std::string& field) {
  int64_t value = 0;
  // Callers cannot tell a field that fails here from a real 0.
  if (!parse_whole_int64(field, &value) || value < INT32_MIN || value > INT32_MAX) return 0;
  return static_cast<int>(value);
}

}  // namespace gallery
