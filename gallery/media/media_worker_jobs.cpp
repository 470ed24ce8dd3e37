#include "media/media_worker_jobs.h"

#include <FreeImage.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <map>
#include <thread>
#include <utility>

#include "base/media_info.h"
#include "media/bitmap_holder.h"
#include "media/desktop_thumbnails.h"
#include "media/image_header.h"
#include "media/image_metadata.h"
#include "media/image_orientation.h"
#include "media/image_probe.h"
#include "media/media_worker_protocol.h"
#include "media/thumb_maker.h"
#include "media/thumbnail_jpegs.h"

namespace gallery {
namespace {

// The metadata reads look at this much of the head for the stated size.
constexpr size_t kMetadataHead = 4u << 20;
// The import reads the whole file; larger ones are refused before this.
constexpr size_t kMaxImportBytes = 1u << 30;

// Reads up to `limit` bytes of a regular file. False for anything else
// (a pipe or a device is never read: it could block or never end).
bool read_regular_file(const std::string& path, size_t limit, std::string* bytes, bool* cut_short) {
  bytes->clear();
  *cut_short = false;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return false;
  }
  const size_t size =
      static_cast<uint64_t>(status.st_size) > limit ? limit : static_cast<size_t>(status.st_size);
  *cut_short = static_cast<uint64_t>(status.st_size) > limit;
  bytes->resize(size);
  size_t done = 0;
  while (done < size) {
    const ssize_t got = read(fd, bytes->data() + done, size - done);
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  close(fd);
  bytes->resize(done);
  return true;
}

// The metadata of a file whose head states no excessive size; null otherwise.
FIBITMAP* load_checked_metadata(const std::string& path) {
  std::string head;
  bool cut_short = false;
  if (!read_regular_file(path, kMetadataHead, &head, &cut_short)) return nullptr;
  StatedImageSize stated;
  if (check_image_header(head, &stated) == ImageHeaderVerdict::kTooLarge) return nullptr;
  return load_image_metadata(path);
}

std::vector<std::string> orientation_job(const std::string& path) {
  BitmapHolder image(load_checked_metadata(path));
  const int orientation = image.get() != nullptr ? read_orientation_tag(image.get()) : 1;
  return {kWorkerStatusOk, std::to_string(orientation)};
}

std::vector<std::string> exif_job(const std::string& path, const std::string& mode) {
  std::vector<std::string> reply = {kWorkerStatusOk};
  BitmapHolder image(load_checked_metadata(path));
  if (image.get() == nullptr) return reply;
  std::map<std::string, std::string> facts;
  add_exif_facts(image.get(), mode, &facts);
  for (auto& [key, value] : facts) {
    reply.push_back(key);
    reply.push_back(value);
  }
  return reply;
}

// Probes an image to import and makes its thumbnails: refused when its
// header states too many pixels or lacks what it claims, when FreeImage
// cannot read it, or when no thumbnail can be decoded from it.
std::vector<std::string> image_job(const std::string& path) {
  const std::vector<std::string> refused = {kWorkerStatusRefused};
  std::string bytes;
  bool cut_short = false;
  if (!read_regular_file(path, kMaxImportBytes, &bytes, &cut_short) || cut_short) return refused;
  StatedImageSize stated;
  const ImageHeaderVerdict verdict = check_image_header(bytes, &stated);
  if (verdict == ImageHeaderVerdict::kTooLarge || verdict == ImageHeaderVerdict::kIncomplete) {
    return refused;
  }
  const int format = image_file_format(path);
  ThumbJob job;
  job.format = format;
  job.source_path = path;
  float longitude = 0;
  float latitude = 0;
  {
    BitmapHolder image(load_image_file(path, format, true));
    if (image.get() == nullptr) return refused;
    longitude = read_gps_value(image.get(), "GPSLongitude");
    latitude = read_gps_value(image.get(), "GPSLatitude");
    job.orientation = read_orientation_tag(image.get());
    if (job.orientation == 0) job.orientation = 1;
    const int w = static_cast<int>(FreeImage_GetWidth(image.get()));
    const int h = static_cast<int>(FreeImage_GetHeight(image.get()));
    if (!pixels_within_limit(w, h)) return refused;
    job.width = orientation_swaps_sides(job.orientation) ? h : w;
    job.height = orientation_swaps_sides(job.orientation) ? w : h;
  }
  std::string first;
  std::string second;
  if (!make_thumbnail_jpegs(job, format == kJpegFormat ? std::string_view(bytes) : "", &first,
                            &second)) {
    return refused;
  }
  return {kWorkerStatusOk,
          std::to_string(format),
          std::to_string(job.width),
          std::to_string(job.height),
          std::to_string(job.orientation),
          float_field(latitude),
          float_field(longitude),
          std::move(first),
          std::move(second)};
}

std::vector<std::string> media_job(const std::string& path, const std::string& kind) {
  struct stat status;
  MediaFacts facts;
  int rc = kMediaInfoCannotOpen;
  if (stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
    rc =
        read_media_facts(path, kind == "audio" ? MediaStream::kAudio : MediaStream::kVideo, &facts);
  }
  return {kWorkerStatusOk,
          std::to_string(rc),
          std::to_string(facts.duration_ms),
          std::to_string(facts.width),
          std::to_string(facts.height),
          std::to_string(facts.rotation)};
}

// Whole numbers separated by blanks; false when fewer than `count` parse.
bool read_numbers(const std::string& text, int count, int* numbers) {
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < count; ++i) {
    while (at < end && *at == ' ') ++at;
    const std::from_chars_result read = std::from_chars(at, end, numbers[i]);
    if (read.ec != std::errc()) return false;
    at = read.ptr;
  }
  return true;
}

// A video's first thumbnail: the desktop's cached one (tried again after a
// moment, as a file manager may be writing it), else the first frame the
// frame grabber decodes.
std::vector<std::string> video_thumbnail_job(const std::string& path, const std::string& numbers,
                                             const std::string& cache_folder) {
  int side_and_rotation[2];
  if (!read_numbers(numbers, 2, side_and_rotation)) return {kWorkerStatusRefused};
  struct stat status;
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return {kWorkerStatusRefused};
  std::string jpeg;
  int cached = save_mp4_thumbnail(side_and_rotation[0], path, cache_folder, &jpeg);
  if (cached != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cached = save_mp4_thumbnail(side_and_rotation[0], path, cache_folder, &jpeg);
  }
  int grabbed = 1;
  if (cached != 0) grabbed = thumb_maker().grab_video_frame(path, side_and_rotation[1], &jpeg);
  if (cached != 0 && grabbed != 0) jpeg.clear();
  return {kWorkerStatusOk, std::to_string(cached), std::to_string(grabbed), std::move(jpeg)};
}

// The cover of an image whose bytes come with the request.
std::vector<std::string> cover_job(const std::string& numbers, const std::string& bytes) {
  int facts[3];
  std::string jpeg;
  if (!read_numbers(numbers, 3, facts) ||
      !make_cover_jpeg(bytes, -1, facts[0], facts[1], facts[2], &jpeg)) {
    return {kWorkerStatusRefused};
  }
  return {kWorkerStatusOk, std::move(jpeg)};
}

}  // namespace

std::vector<std::string> run_media_worker_job(const std::vector<std::string>& request) {
  if (request.size() < 3) return {kWorkerStatusRefused};
  const std::string& command = request[0];
  const std::string& path = request[1];
  const std::string extra = request.size() > 3 ? request[3] : std::string();
  if (command == kWorkerVideoThumbnail) return video_thumbnail_job(path, request[2], extra);
  if (command == kWorkerCoverThumbnail) return cover_job(request[2], extra);
  if (command == kWorkerOrientation) return orientation_job(path);
  if (command == kWorkerExifFacts) return exif_job(path, request[2]);
  if (command == kWorkerImportImage) return image_job(path);
  if (command == kWorkerMediaFacts) return media_job(path, request[2]);
  return {kWorkerStatusRefused};
}

}  // namespace gallery
