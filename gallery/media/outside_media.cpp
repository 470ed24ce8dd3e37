/*
 * Hands files from outside to the media worker and turns its replies into plain results for the
 * gallery. Jobs with a path pass through ask_worker, which checks the file and builds the request;
 * covers go straight to run_unlocked, since their bytes travel in the request. run_unlocked
 * releases the request mutex for the job and compares ShownGallery before and after. Each caller
 * then checks the number of reply fields before it reads them by position.
 */
#include "media/outside_media.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "base/decimal.h"
#include "base/log_file.h"
#include "base/request_lock.h"
#include "base/utf8_codec.h"
#include "core/file_cipher.h"
#include "core/gallery_state.h"
#include "media/desktop_thumbnails.h"
#include "media/gallery_files.h"
#include "media/media_worker.h"
#include "media/media_worker_protocol.h"
#include "platform/path_util.h"
#include "platform/root_folder.h"
#include "storage/database_connection.h"

namespace gallery {
namespace {

// Runs one job with the request mutex let go of, so that every other page
// answers meanwhile. A job whose gallery was switched, signed out of or
// closed before the mutex came back counts as failed: its answer belongs to
// what is no longer shown.
bool run_unlocked(const std::vector<std::string>& request, std::vector<std::string>* reply) {
  const ShownGallery before = ShownGallery::now();
  int rc = kWorkerFailed;
  {
    // The inner block ends the release before the comparison below, so the shown gallery is read
    // again with the mutex held.
    RequestMutexRelease released;
    rc = run_media_worker(request, reply);
  }
  if (!(ShownGallery::now() == before)) {
    reply->clear();
    return false;
  }
  // The result code only tells that an answer arrived; the first field tells whether the worker
  // refused the job.
  return rc == kWorkerDone && !reply->empty() && (*reply)[0] == kWorkerStatusOk;
}

bool is_regular_file(const std::string& path) {
  struct stat status;
  return !path.empty() && stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The worker's reply to {command, path, argument} when it answered "ok".
bool ask_worker(const char* command, const std::string& path, const std::string& argument,
                std::vector<std::string>* reply, const std::string& more = std::string()) {
  if (!is_regular_file(path)) return false;
  std::vector<std::string> request = {command, path, argument};
  // Without a fourth field the worker takes it as an empty string.
  if (!more.empty()) request.push_back(more);
  return run_unlocked(request, reply);
}

// A scratch file of its own in the private gallery's temporary folder, made
// with mode 0600 and removed when the holder goes out of scope.
class ScratchFile {
 public:
  ScratchFile() {
    std::string pattern =
        platform::join_path(platform::root_folder(), "/data/private/temp/exif-XXXXXX");
    // mkostemp writes the final name over the X's in pattern, so path_ may be set only after it
    // succeeds.
    int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return;
    // Only the name is needed from here on: the file is filled and read through its path.
    close(fd);
    path_ = pattern;
  }
  ~ScratchFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::string& path() const { return path_; }  // "" when none could be made

 private:
  std::string path_;
};

}  // namespace

ShownGallery ShownGallery::now() {
  const GalleryState& state = gallery_state();
  return {state.gallery, state.user, database_connection().handle()};
}

int check_outside_image(const std::string& path, CheckedImage* image) {
  *image = CheckedImage();
  std::vector<std::string> reply;
  // Nine fields: status, format, width, height, orientation, latitude, longitude and the two
  // JPEGs, in the order image_job writes them.
  if (!ask_worker(kWorkerImportImage, path, "", &reply) || reply.size() != 9) return -1;
  image->format = field_int(reply[1]);
  image->width = field_int(reply[2]);
  image->height = field_int(reply[3]);
  image->orientation = field_int(reply[4]);
  image->latitude = field_float(reply[5]);
  image->longitude = field_float(reply[6]);
  image->thumbnail = std::move(reply[7]);
  image->small_thumbnail = std::move(reply[8]);
  // field_int gives 0 for a number it cannot parse, so this also catches malformed sizes. The
  // caller then gets an empty image, not a half-filled one.
  if (image->width <= 0 || image->height <= 0 || image->thumbnail.empty()) {
    *image = CheckedImage();
    return -1;
  }
  return 0;
}

int read_outside_media_facts(const std::string& path, MediaStream stream, MediaFacts* facts) {
  *facts = MediaFacts();
  std::vector<std::string> reply;
  if (!ask_worker(kWorkerMediaFacts, path, stream == MediaStream::kAudio ? "audio" : "video",
                  &reply) ||
      reply.size() != 6) {
    return kMediaInfoCannotOpen;
  }
  const int rc = field_int(reply[1]);
  // An "ok" status may still carry a failure code of the media reader; the facts then keep their
  // defaults.
  if (rc != kMediaInfoOk) return rc;
  int64_t duration = 0;
  // Parsed as 64 bits, because field_int would turn more than 2147483647 ms (almost 25 days) into
  // 0.
  if (parse_whole_int64(reply[2], &duration)) facts->duration_ms = duration;
  facts->width = field_int(reply[3]);
  facts->height = field_int(reply[4]);
  facts->rotation = field_int(reply[5]);
  return rc;
}

int read_file_orientation(std::wstring path) {
  std::vector<std::string> reply;
  if (!ask_worker(kWorkerOrientation, wide_to_utf8(path), "", &reply) || reply.size() != 2) {
    // The same value that orientation_job answers when it can load no metadata.
    return 1;
  }
  return field_int(reply[1]);
}

// Returns 0 on every way out; a failure shows only in that nothing was added to *facts.
int read_exif_info(const std::wstring& path, const std::string& mode,
                   std::map<std::string, std::string>* facts) {
  std::string file = wide_to_utf8(path);
  // Private media exist only enciphered: a plain copy of our own is read and
  // removed again on every way out.
  std::optional<ScratchFile> scratch;
  if (gallery_state().gallery == "private") {
    // Held outside this block, so that the plain copy lasts until the worker has answered.
    scratch.emplace();
    if (scratch->path().empty()) return 0;
    if (file_cipher().decrypt_file(file + ".krf", scratch->path()) !=
        FileCipherResult::kFileCipherOk)
      return 0;
    file = scratch->path();
  }
  std::vector<std::string> reply;
  // A status and then pairs make an odd count: three facts give 7 fields.
  if (!ask_worker(kWorkerExifFacts, file, mode, &reply) || reply.size() % 2 != 1) return 0;
  // emplace leaves a key that is already in *facts unchanged.
  for (size_t i = 1; i + 1 < reply.size(); i += 2) facts->emplace(reply[i], reply[i + 1]);
  return 0;
}

int make_outside_video_thumbnail(const std::string& path, int side, int rotation,
                                 std::string* jpeg) {
  jpeg->clear();
  std::vector<std::string> reply;
  if (!ask_worker(kWorkerVideoThumbnail, path,
                  std::to_string(side) + " " + std::to_string(rotation), &reply,
                  desktop_thumbnail_folder()) ||
      reply.size() != 4) {
    return 1;
  }
  // Field 1 is the code of the desktop's cache and field 2 that of the frame grab, with 0 for
  // success. A cache failure is logged even when the grab then succeeds.
  const int cached = field_int(reply[1]);
  if (cached == 1) {
    write_log_line("proc_bimap error");
  } else if (cached != 0) {
    // Private file names stay out of the log.
    std::string line = "save_mp4_thumbnail GetThumbnail: " + std::to_string(cached);
    if (!is_private_gallery()) line += path;
    write_log_line(line);
  }
  // One success is enough: cache code 2 with grab code 0 still yields the grabbed frame, while 2
  // and 1 fail.
  if (cached != 0 && field_int(reply[2]) != 0) return 1;
  *jpeg = std::move(reply[3]);
  return jpeg->empty() ? 1 : 0;
}

int make_outside_cover(std::string_view image, int width, int height, int orientation,
                       std::string* jpeg) {
  jpeg->clear();
  std::vector<std::string> reply;
  const std::string numbers =
      std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(orientation);
  // The pixels are copied into the request, so the job does not depend on the caller's buffer
  // while the mutex is released.
  if (image.empty() ||
      !run_unlocked({kWorkerCoverThumbnail, "", numbers, std::string(image)}, &reply) ||
      reply.size() != 2 || reply[1].empty()) {
    return 1;
  }
  *jpeg = std::move(reply[1]);
  return 0;
}

}  // namespace gallery
