/*
 * Packs the images of the current listing into one zip file per gallery and answers the requests
 * that start, follow and cancel that work. zip_archive_reply turns the listing's ids into records
 * and hands them to build_listing_zip, which passes them one at a time to add_record. The shared
 * ZipBuild carries the lock, the step count and the cancel flag. Building and removing take the
 * lock; progress and cancel do not, so they can be answered while a build is running.
 */
#include "site/zip_build.h"

#include <filesystem>
#include <initializer_list>
#include <system_error>
#include <utility>

#include "base/json_writer.h"
#include "base/log_file.h"
#include "core/file_cipher.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "platform/path_util.h"
#include "platform/root_folder.h"
#include "site/zip_archive.h"
#include "storage/image_db.h"

namespace gallery {
namespace {

constexpr char kPrivate[] = "private";
constexpr char kPublic[] = "public";
constexpr char kJsonType[] = "text/plain; charset=utf-8";

// Anything but "private" maps to the public folder, so request text never becomes part of a path.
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

// Judges by what is left, not by what remove returned: a file that was never there counts as
// removed. symlink_status does not follow links, so a dangling link still counts as present.
bool remove_file(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return !std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Adds one record; a record that cannot be added is logged and left out.
void add_record(zipFile archive, const std::string& gallery, const ImageRecord& record) {
  std::string name = zip_entry_name(record.path);
  // The logged code is 0 here because no zip call was made.
  if (name.empty()) return log_skipped("refused name", record.path, 0);
  std::string source = platform::join_path(gallery_folder(gallery), record.path);
  if (gallery != kPrivate) {
    int rc = zip_add_file(archive, source, name);
    if (rc != 0) log_skipped("unreadable", source, rc);
    return;
  }
  // The private file is deciphered into a scratch file (mode 0600) that
  // lives only for this one add.
  std::string scratch = platform::join_path(scratch_folder(gallery), "0.tmp");
  int rc = file_cipher().decrypt_file(source + ".krf", scratch);
  if (rc == kFileCipherOk) {
    rc = zip_add_file(archive, scratch, name);
    if (rc != 0) log_skipped("unreadable", scratch, rc);
  } else {
    log_skipped("not deciphered", source + ".krf", rc);
  }
  // Runs after a failed decipher or add as well, and before the next private record reuses the
  // name 0.tmp.
  remove_file(scratch);
}

}  // namespace

ZipBuild& zip_build() {
  static ZipBuild build;
  return build;
}

// A relative name with backslashes, such as "private\temp\output.zip", while zip_archive_path
// gives the real location of the same file.
std::string zip_archive_token(const std::string& gallery) {
  return std::string(gallery_folder_name(gallery)) + "\\temp\\output.zip";
}

std::string zip_archive_path(const std::string& gallery) {
  return platform::join_path(scratch_folder(gallery), "output.zip");
}

// Returns "ok", "cancel" or "error"; skipped records only reach the log and still give "ok". The
// lock must be recursive because zip_archive_reply already holds it on this thread.
std::string build_listing_zip(const std::string& gallery, const std::vector<ImageRecord>& records) {
  ZipBuild& build = zip_build();
  std::lock_guard<std::recursive_mutex> guard(build.zip_lock);
  // Reset under the lock, so that a cancel left over from an earlier build does not stop this one.
  build.zip_step = 0;
  build.zip_cancel = 0;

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
  zipFile archive = zip_create(archive_path);
  if (!archive) {
    write_log_line("zip_create\tcannot create\t" + archive_path);
    return "error";
  }
  bool cancelled = false;
  for (const ImageRecord& record : records) {
    // Counted before the add and for skipped records too: three records with one refused still end
    // at 3.
    ++build.zip_step;
    add_record(archive, gallery, record);
    // Looked at after the add, so a cancel takes effect between records, and one arriving during
    // the last record still discards the archive.
    if (build.zip_cancel != 0) {
      cancelled = true;
      break;
    }
  }
  // Needed after a cancel too, since zipClose releases the handle; the file is removed only
  // afterwards.
  int closed = zipClose(archive, nullptr);
  if (cancelled || closed != ZIP_OK) {
    if (!cancelled) write_log_line("zipClose\tcannot finish\t" + archive_path);
    remove_file(archive_path);
    return cancelled ? "cancel" : "error";
  }
  return "ok";
}

void zip_archive_reply(PageReply* reply) {
  // Held until the reply is written, as the build's own lock.
  std::lock_guard<std::recursive_mutex> guard(zip_build().zip_lock);
  GalleryState& state = gallery_state();
  std::string gallery = gallery_folder_name(state.gallery);
  std::vector<std::string> ids = state.current_image_ids();
  std::string joined;
  for (const std::string& id : ids) {
    if (!joined.empty()) joined += ',';
    joined += id;
  }
  std::vector<ImageRecord> records;
  // An empty listing skips the query and still builds an archive, one without entries.
  if (!joined.empty()) image_db().get_images_by_ids(joined, &records);
  std::string stat = build_listing_zip(gallery, records);
  reply->body = json_object({{"stat", stat}, {"zip", zip_archive_token(gallery)}});
  reply->content_type = kJsonType;
}

// Takes no lock: zip_archive_reply holds it for the whole build, so waiting for it would delay the
// answer until there was no progress left to report.
void zip_progress_reply(PageReply* reply) {
  reply->body = json_object({{"stat", "ok"}, {"step", std::to_string(zip_build().zip_step.load())}});
  reply->content_type = kJsonType;
}

void zip_cancel_reply(PageReply* reply) {
  zip_build().zip_cancel = 1;
  reply->body = " ";
  reply->content_type = kJsonType;
}

// Waits for a running build to end, so neither file is deleted while it is in use.
void remove_private_archive() {
  std::lock_guard<std::recursive_mutex> guard(zip_build().zip_lock);
  std::string folder = scratch_folder(kPrivate);
  remove_file(platform::join_path(folder, "output.zip"));
  remove_file(platform::join_path(folder, "0.tmp"));
}

}  // namespace gallery
