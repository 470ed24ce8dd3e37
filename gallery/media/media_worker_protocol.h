// The messages between the gallery and its media worker: a list of byte
// strings, each written as a 4-byte little-endian length and its bytes; on
// the pipe each message follows its own 8-byte little-endian length.
// Requests are {command, path, argument}, some with a fourth field; replies
// start with a status.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gallery {

// Commands of the media worker.
constexpr char kWorkerOrientation[] = "orientation";  // {code}
constexpr char kWorkerExifFacts[] = "exif";           // argument: mode; {key, value, ...}
constexpr char kWorkerImportImage[] = "image";        // see CheckedImage
constexpr char kWorkerMediaFacts[] = "media";         // argument: "audio" or "video"
// Argument: "<side> <rotation>", then the desktop's thumbnail cache folder;
// {cache code, grab code, jpeg}.
constexpr char kWorkerVideoThumbnail[] = "video_thumbnail";
// No path; argument: "<width> <height> <orientation>", then the image's
// bytes; {jpeg}.
constexpr char kWorkerCoverThumbnail[] = "cover";

// The first field of a reply.
constexpr char kWorkerStatusOk[] = "0";
constexpr char kWorkerStatusRefused[] = "1";

// How long one job may take, in seconds of processor time in the worker
// and of waiting in the gallery. A real camera file needs a fraction of a
// second to be probed or read for metadata, so those jobs get a few
// seconds; decoding and frame grabs the full limit.
int worker_job_seconds(const std::string& command);
constexpr int kWorkerShortJobSeconds = 5;
constexpr int kWorkerLongJobSeconds = 30;

// The largest message either side accepts.
constexpr size_t kMaxWorkerMessage = 256u << 20;

std::string encode_worker_message(const std::vector<std::string>& fields);
// The message as it goes on the pipe: its length, then the message.
std::string frame_worker_message(const std::vector<std::string>& fields);
// The length that frame_worker_message put before a message (8 bytes).
uint64_t frame_length(std::string_view head);
constexpr size_t kFrameHeadSize = 8;
// False for bytes that are not one whole message.
[[nodiscard]] bool decode_worker_message(std::string_view bytes, std::vector<std::string>* fields);

// A float or an integer as a field and back (exact, no locale).
std::string float_field(float value);
float field_float(const std::string& field);
int field_int(const std::string& field);

}  // namespace gallery
