#include "site/zip/zip_build.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <system_error>
#include <utility>

#include "base/json_writer.h"
#include "base/log_file.h"
#include "base/request_lock.h"
#include "core/file_cipher.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "core/start_sweep.h"
#include "media/outside_media.h"
#include "pages/translation_marks.h"
#include "platform/durable_file.h"
#include "platform/path_util.h"
#include "platform/root_folder.h"
#include "site/zip/ordered_zip_writer.h"
#include "site/zip/zip_archive.h"
#include "storage/image_db.h"

namespace gallery {
namespace {

constexpr char kPrivate[] = "private";
constexpr char kPublic[] = "public";
constexpr char kJsonType[] = "text/plain; charset=utf-8";

const char* gallery_folder_name(const std::string& gallery) {
  return gallery == kPrivate ? kPrivate : kPublic;
}

std::string gallery_folder(const std::string& gallery) {
  return platform::join_path(platform::root_folder(),
                             std::string("data/") + gallery_folder_name(gallery));
}

std::string scratch_folder(const std::string& gallery) {
  return platform::join_path(gallery_folder(gallery), "temp");
}

void log_skipped(const std::string& what, const std::string& path, int code) {
  write_log_line("zip_add_file\t" + what + "\t" + path + "\t" + std::to_string(code));
}

bool remove_file(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return !std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// The job of one record. A private file is read from its .krf form and
// deciphered as it is deflated.
ZipJob job_of(const std::string& gallery, const ImageRecord& record) {
  ZipJob job;
  job.entry_name = zip_entry_name(record.path);
  job.source.path = platform::join_path(gallery_folder(gallery), record.path);
  if (gallery == kPrivate) {
    job.source.path += ".krf";
    job.source.enciphered = true;
  }
  return job;
}

void log_result(const ImageRecord& record, const ZipJob& job, int code) {
  if (code == 0 || code == kZipNotReached) return;
  if (code == kZipRefusedName) return log_skipped("refused name", record.path, 0);
  log_skipped(job.source.enciphered ? "not deciphered" : "unreadable", job.source.path, code);
}

// Takes the build's lock; while another build holds it, the request mutex
// is let go of during the wait (that build takes it back when it ends).
std::unique_lock<std::recursive_mutex> lock_build() {
  std::unique_lock<std::recursive_mutex> lock(zip_build().zip_lock, std::try_to_lock);
  if (!lock.owns_lock()) {
    RequestMutexRelease released;
    lock.lock();
  }
  return lock;
}

}  // namespace

ZipBuild& zip_build() {
  static ZipBuild build;
  return build;
}

std::string zip_archive_token(const std::string& gallery) {
  return std::string(gallery_folder_name(gallery)) + "\\temp\\output.zip";
}

std::string zip_archive_path(const std::string& gallery) {
  return platform::join_path(scratch_folder(gallery), "output.zip");
}

std::string build_listing_zip(const std::string& gallery, const std::vector<ImageRecord>& records,
                              int threads, int* error) {
  int unused = 0;
  if (error == nullptr) error = &unused;
  *error = 0;
  ZipBuild& build = zip_build();
  const std::unique_lock<std::recursive_mutex> guard = lock_build();
  build.zip_step = 0;
  build.zip_cancel = 0;
  build.private_build = gallery == kPrivate;

  // The scratch folder may be missing (a run tree made by hand); an old
  // archive must never be handed out for this build.
  std::string folder = scratch_folder(gallery);
  std::string archive_path = zip_archive_path(gallery);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!remove_file(archive_path)) {
    write_log_line("zip_create\tcannot remove the old archive\t" + archive_path);
    return "error";
  }
  // Written under a temporary name and renamed once complete, so that the
  // archive's name never stands for a part of it: not while it is built,
  // nor after the process died during the build.
  std::string temp_path = platform::join_path(folder, kTempArchivePattern);
  int fd = mkostemp(temp_path.data(), O_CLOEXEC);
  zipFile archive = nullptr;
  if (fd < 0) *error = errno;
  if (fd >= 0) {
    close(fd);
    archive = zip_create(temp_path);
    if (!archive) {
      *error = errno;
      unlink(temp_path.c_str());
    }
  }
  if (!archive) {
    write_log_line("zip_create\tcannot create\t" + archive_path);
    return "error";
  }
  // In the private gallery the file cipher must be keyed before the
  // deflating threads read through it.
  if (gallery == kPrivate) file_cipher().ensure_file_key();
  std::vector<ZipJob> jobs;
  jobs.reserve(records.size());
  for (const ImageRecord& record : records) jobs.push_back(job_of(gallery, record));
  std::vector<int> results;
  const ShownGallery shown = ShownGallery::now();
  bool cancelled = false;
  {
    RequestMutexRelease released;
    cancelled =
        write_zip_entries(archive, jobs, threads, &build.zip_step, &build.zip_cancel, &results);
  }
  // Deciphered media never outlive the visit they were built for.
  if (gallery == kPrivate && !(ShownGallery::now() == shown)) cancelled = true;
  for (size_t i = 0; i < jobs.size(); ++i) log_result(records[i], jobs[i], results[i]);

  errno = 0;
  int closed = zipClose(archive, nullptr);
  if (closed != ZIP_OK) *error = errno;
  if (!cancelled && closed == ZIP_OK && rename(temp_path.c_str(), archive_path.c_str()) == 0)
    return "ok";
  if (!cancelled) {
    const std::string cause = *error != 0 ? platform::write_error_text(*error) : std::string();
    write_log_line("zipClose\tcannot finish\t" + archive_path + "\t" + cause);
  }
  unlink(temp_path.c_str());
  return cancelled ? "cancel" : "error";
}

void zip_archive_reply(PageReply* reply) {
  // Held until the reply is written, as the build's own lock.
  const std::unique_lock<std::recursive_mutex> guard = lock_build();
  GalleryState& state = gallery_state();
  std::string gallery = gallery_folder_name(state.gallery);
  std::vector<std::string> ids = state.current_image_ids();
  std::string joined;
  for (const std::string& id : ids) {
    if (!joined.empty()) joined += ',';
    joined += id;
  }
  std::vector<ImageRecord> records;
  if (!joined.empty()) image_db().get_images_by_ids(joined, &records);
  int error = 0;
  std::string stat = build_listing_zip(gallery, records, 0, &error);
  if (stat == "error") {
    std::string message = "{'The archive could not be made.'|@translate}";
    translate_marks(&message);
    if (error != 0) message += " " + platform::write_error_text(error);
    reply->body =
        json_object({{"stat", stat}, {"zip", zip_archive_token(gallery)}, {"message", message}});
  } else {
    reply->body = json_object({{"stat", stat}, {"zip", zip_archive_token(gallery)}});
  }
  reply->content_type = kJsonType;
}

void zip_progress_reply(PageReply* reply) {
  reply->body =
      json_object({{"stat", "ok"}, {"step", std::to_string(zip_build().zip_step.load())}});
  reply->content_type = kJsonType;
}

void zip_cancel_reply(PageReply* reply) {
  zip_build().zip_cancel = 1;
  reply->body = " ";
  reply->content_type = kJsonType;
}

void remove_private_archive() {
  if (zip_build().private_build) zip_build().zip_cancel = 1;
  const std::unique_lock<std::recursive_mutex> guard = lock_build();
  std::string folder = scratch_folder(kPrivate);
  remove_file(platform::join_path(folder, "output.zip"));
  remove_file(platform::join_path(folder, "0.tmp"));
}

}  // namespace gallery
