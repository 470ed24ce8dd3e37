// MediaActions::import_local_file: one media file into one album.
//
// Order of work: the checks (size limit, probe, duplicate) and a video's
// first thumbnail, made by the media worker without the request mutex, then
// the stored copy (copied or enciphered, and verified), then the thumbnails,
// flushed, and only then the row, whose commit is flushed last; whatever
// fails on the way removes what was written and answers the error reply, so
// a row never names a missing file.
#include "admin/import/media_import.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <ctime>
#include <optional>
#include <vector>

#include "admin/import/import_order.h"
#include "admin/import/media_actions.h"
#include "base/json_reply.h"
#include "base/json_writer.h"
#include "base/log_file.h"
#include "base/media_info.h"
#include "base/murmur3.h"
#include "base/request_lock.h"
#include "base/string_util.h"
#include "base/utf8_codec.h"
#include "core/content_edit.h"
#include "core/gallery_state.h"
#include "core/import_journal.h"
#include "core/services.h"
#include "media/gallery_files.h"
#include "media/image_thumbnails.h"
#include "media/jpeg_codec.h"
#include "media/outside_media.h"
#include "media/storage_names.h"
#include "pages/language_store.h"
#include "pages/time_texts.h"
#include "pages/translation_marks.h"
#include "platform/durable_file.h"
#include "platform/path_util.h"
#include "storage/deferred_log_flush.h"
#include "storage/id_list.h"
#include "storage/image_db.h"
#include "storage/records.h"

namespace gallery {
namespace {

constexpr char kFormatMessage[] = "{'Image format either wrong or not supported.'|@translate}";
constexpr char kDuplicateMessage[] = "{'Duplicate file error.'|@translate}";
constexpr char kNotStoredMessage[] = "{'The file could not be stored.'|@translate}";
constexpr char kNotUtf8Message[] = "{'The file name is not valid UTF-8.'|@translate}";
constexpr int kDefaultMaxFileSize = 200;  // megabytes

// The reply of a successful import, in the order of its JSON members.
struct ImportResult {
  std::string image_id;
  std::string ori;
  std::string src;
  std::string name;
  std::string ext;
  std::string duration;
  std::string category;
};

void set_json_reply(const std::string& text, PageReply* reply) {
  reply->body = text;
  reply->content_type = kPlainTextType;
}

void write_import_result(const ImportResult& result, PageReply* reply) {
  const std::string text = json_ok_reply([&](JsonWriter* writer) {
    writer->start_object();
    writer->member("image_id", result.image_id);
    writer->member("src", result.src);
    writer->member("ori", result.ori);
    writer->member("name", result.name);
    writer->member("ext", result.ext);
    writer->member("duration", result.duration);
    writer->member("category", result.category);
    writer->end_object();
  });
  set_json_reply(text, reply);
}

void write_import_failure(std::string message, const std::string& file, PageReply* reply) {
  translate_marks(&message);
  set_json_reply(json_object({{"stat", "error"}, {"message", message}, {"file", file}}), reply);
}

// A file that could not be written: the message, with the cause (a full
// disk) beside it in "cause" and in the log.
void write_store_failure(int error, const std::string& file, PageReply* reply) {
  std::string message = kNotStoredMessage;
  translate_marks(&message);
  const std::string cause = platform::write_error_text(error != 0 ? error : EIO);
  write_log_line("import\t" + file + "\t" + cause);
  set_json_reply(
      json_object({{"stat", "error"}, {"message", message}, {"file", file}, {"cause", cause}}),
      reply);
}

// Text that goes into the database and the reply as valid UTF-8, whatever
// bytes the file system name holds.
std::string clean_utf8(const std::string& text) { return wide_to_utf8(utf8_to_wide(text)); }

// What the probe learns of the file.
struct Probe {
  int width = 0;
  int height = 0;
  int duration = 0;     // seconds
  int orientation = 1;  // EXIF code of an image
  int rotation = 0;     // degrees of a video
  int format = -1;      // FreeImage format of an image
  float longitude = 0;
  float latitude = 0;
  std::string thumbnail;  // an image's display thumbnail, made with the probe
  std::string small_thumbnail;
};

// The file is read only by the media worker: a file it refuses, or one
// that crashes it, leaves the size at 0 and is refused as no media.
void probe_file(const std::string& path, const std::string& ext, Probe* probe) {
  if (ext == "mp3") {
    MediaFacts facts;
    // An empty or garbage file named .mp3 holds no audio stream.
    if (read_outside_media_facts(path, MediaStream::kAudio, &facts) != kMediaInfoOk) return;
    probe->width = probe->height = 144;
    probe->duration = static_cast<int>(facts.duration_ms / 1000);
    return;
  }
  if (ext == "mp4") {
    MediaFacts facts;
    // A failure leaves the facts 0, and the video is stored without them.
    (void)read_outside_media_facts(path, MediaStream::kVideo, &facts);
    probe->width = facts.width;
    probe->height = facts.height;
    probe->rotation = facts.rotation;
    probe->duration = static_cast<int>(facts.duration_ms / 1000);
    // The thumbnail is turned upright, so the record shows the turned size.
    if (facts.rotation == 90 || facts.rotation == 270) std::swap(probe->width, probe->height);
    return;
  }
  CheckedImage image;
  if (check_outside_image(path, &image) != 0) return;
  probe->format = image.format;
  probe->width = image.width;
  probe->height = image.height;
  probe->orientation = image.orientation;
  probe->longitude = image.longitude;
  probe->latitude = image.latitude;
  probe->thumbnail = std::move(image.thumbnail);
  probe->small_thumbnail = std::move(image.small_thumbnail);
}

// Where the file to import comes from.
struct ImportSource {
  std::string path;
  bool uploaded = false;     // saved by the host from a browser upload
  bool from_dialog = false;  // the viewer's add-to dialog
};

ImportSource find_source(const PageRequest& request, const std::string& dialog_path) {
  ImportSource source;
  if (!request.file_path.empty()) {
    source.path = wide_to_utf8(request.file_path);
    source.uploaded = true;
    return source;
  }
  const size_t in_body = request.body.find("file=");
  if (in_body != std::string::npos) source.path = request.body.substr(in_body + 5);
  if (source.path.empty()) {
    const std::string query = "&" + request.query;
    const size_t in_query = query.find("&file=");
    if (in_query != std::string::npos) {
      source.path = query.substr(in_query + 6);
      url_decode_form(&source.path, 0);
    }
  }
  if (source.path.empty() && !dialog_path.empty()) {
    source.path = dialog_path;
    source.from_dialog = true;
  }
  return source;
}

// Files written by one import, removed again when it fails.
class WrittenFiles {
 public:
  ~WrittenFiles() {
    if (keep_) return;
    for (const std::string& file : files_) remove_gallery_file(file);
  }
  void add(const std::string& plain_path) { files_.push_back(plain_path); }
  void keep() { keep_ = true; }

 private:
  std::vector<std::string> files_;
  bool keep_ = false;
};

// The file to import as the checks found it.
struct ImportCandidate {
  ImportSource source;
  std::string category;  // the album id as asked for
  std::string ext;       // lower case, without the dot
  std::string name;      // the file's name without its extension, as valid UTF-8
  std::string file;      // name.ext, as the error replies name the file
  std::string file_key;  // import_file_key of the file
  int64_t mtime = 0;
  int64_t tenths = 0;  // the size in tenths of a megabyte, at least 1
  Probe probe;
};

bool already_in_album(const std::string& category, const std::string& file_key) {
  int count = 0;
  image_db().exist_image(category, file_key, &count);
  return count > 0;
}

// Refuses a file that cannot be imported, in this order: a name that is not
// valid UTF-8, no regular file, over the size limit, already in the album,
// no album id, no media. False when refused (the error reply written).
bool check_candidate(const PageRequest& request, const std::string& dialog_path,
                     std::recursive_mutex& lock, ImportCandidate* candidate, PageReply* reply) {
  get_query_param("category=", &candidate->category, request.query, 0);
  candidate->source = find_source(request, dialog_path);
  const ImportSource& source = candidate->source;
  const platform::PathParts parts = platform::split_path(source.path);
  std::string ext = parts.extension.empty() ? std::string() : parts.extension.substr(1);
  to_lower(&ext);
  candidate->ext = ext;
  candidate->name = clean_utf8(parts.name);
  candidate->file = candidate->name + "." + clean_utf8(ext);

  // A path that is not valid UTF-8 could be stored and answered only under
  // another name, which names no file: such files are refused, as the
  // folder scan and the viewer leave them out.
  if (valid_utf8(source.path) != source.path) {
    write_import_failure(kNotUtf8Message, candidate->file, reply);
    return false;
  }

  // Only regular files: a device or a pipe would block or never end.
  struct stat status;
  if (source.path.empty() || stat(source.path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    write_import_failure(kFormatMessage, candidate->file, reply);
    return false;
  }
  const int64_t size = status.st_size;
  candidate->mtime = status.st_mtime;
  candidate->tenths = std::max<int64_t>(1, size / 1024 * 10 / 1024);
  // A browser upload arrives in a fresh temporary folder: it is known by its
  // name, time and size alone, so that the same photo is refused twice.
  const std::string identity = source.uploaded ? parts.name + parts.extension : source.path;
  candidate->file_key = import_file_key(identity, candidate->mtime, size);

  const int configured = gallery_state().max_file_size;
  const int max_file_size = configured > 0 ? configured : kDefaultMaxFileSize;
  if (candidate->tenths > static_cast<int64_t>(max_file_size) * 10) {
    std::string note;
    note = snippet("maxfilesize");
    translate_marks(&note);
    const std::string file = candidate->file + ", " + std::to_string(candidate->tenths / 10) +
                             "mb <br/>" + note + ": " + std::to_string(max_file_size) + "mb";
    write_import_failure(snippet("toolarge"), file, reply);
    return false;
  }

  int64_t album = 0;
  const bool album_ok = parse_id(candidate->category, &album);
  // A file already in the album is known by its key alone: it is not
  // decoded again.
  if (album_ok) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (already_in_album(candidate->category, candidate->file_key)) {
      write_import_failure(kDuplicateMessage, candidate->file, reply);
      return false;
    }
  }

  Probe& probe = candidate->probe;
  probe_file(source.path, ext, &probe);
  if (!album_ok || probe.width <= 0 || probe.height <= 0) {
    write_import_failure(kFormatMessage, candidate->file, reply);
    return false;
  }
  return true;
}

// Where the stored copy went.
struct StoredCopy {
  time_t now = 0;      // the time of the import
  std::string stored;  // the copy's path on the disk
  std::string url;     // its path in the gallery
  // The note of the import (core/import_journal.h): the gallery's folder and
  // every file the import may write, below it.
  std::string gallery_folder;
  std::vector<std::string> noted_files;
};

// Names the stored copy and every file the import may write. False when
// it cannot be named (the error reply written). Reads the gallery shown:
// under the request mutex.
bool plan_copy(const ImportCandidate& candidate, StoredCopy* copy, PageReply* reply) {
  const ImportSource& source = candidate.source;
  copy->now = time(nullptr);
  std::tm local_now{};
  localtime_r(&copy->now, &local_now);
  const std::string storage_folder =
      source.uploaded ? upload_storage_folder() : storage_folder_for(source.path);
  if (make_storage_paths(local_now, source.path, storage_folder, &copy->stored, &copy->url) != 0) {
    write_import_failure(kNotStoredMessage, candidate.file, reply);
    return false;
  }
  const std::string& url = copy->url;
  const std::string image_thumb = data_url_of(url);
  const std::string video_thumb = video_thumbnail_url_of(url);
  copy->gallery_folder = gallery_data_folder(gallery_state().gallery);
  copy->noted_files = {url, image_thumb, image_thumb + "_2.jpg", video_thumb,
                       video_thumb + "_2.jpg"};
  return true;
}

float image_ratio(int width, int height) {
  if (height <= 0) return 1.0f;
  // Whole hundredths, computed in integers so that 23/20 gives 1.15.
  return static_cast<float>(static_cast<int64_t>(width) * 100 / height) / 100.0f;
}

// The row of the imported file.
ImageRecord image_row(const ImportCandidate& candidate, const StoredCopy& copy) {
  const Probe& probe = candidate.probe;
  ImageRecord record;
  record.file = candidate.file;
  record.filesize = static_cast<int32_t>(std::min<int64_t>(candidate.tenths, INT32_MAX));
  record.date_creation = candidate.mtime;
  record.date_available = copy.now;
  record.lastmodified = copy.now;
  record.width = probe.width;
  record.height = probe.height;
  record.name = candidate.name;
  record.path = copy.url;
  record.added_by = gallery_state().user;
  record.rotation = probe.orientation;
  record.ext = clean_utf8(candidate.ext);
  record.longitude = probe.longitude;
  record.latitude = probe.latitude;
  record.duration = probe.duration;
  record.ratio = image_ratio(probe.width, probe.height);
  record.md5sum = candidate.file_key;
  return record;
}

// What the listing shows of the imported file.
struct ImportThumbnail {
  std::string src;          // the thumbnail's URL, or the audio or video icon
  bool video_icon = false;  // a video without a thumbnail of its own
};

// A video's thumbnail from the JPEG the worker made (the desktop's cached
// one or a decoded frame); true when it is on the disk.
bool write_video_thumbnail(const std::string& jpeg, const std::string& thumb,
                           WrittenFiles* written) {
  // A thumbnail counts only once it is on the disk.
  if (jpeg.empty() || write_gallery_file(thumb, jpeg) != 0) return false;
  written->add(thumb);
  std::string small;
  if (scale_jpeg(jpeg, 8, 1, &small) && write_gallery_file(thumb + "_2.jpg", small) == 0) {
    written->add(thumb + "_2.jpg");
  }
  return true;
}

// What the listing will show of the import (none for audio; a video
// without a thumbnail of its own shows the video icon), and where its
// thumbnail goes ("" for none). Reads the gallery shown: under the request
// mutex.
struct ThumbnailPlan {
  std::string file;        // the thumbnail's path on the disk
  std::string src;         // what the listing shows once it is written
  std::string video_icon;  // what a video without it shows
};

ThumbnailPlan plan_thumbnail(const ImportCandidate& candidate, const StoredCopy& copy) {
  const GalleryState& state = gallery_state();
  ThumbnailPlan plan;
  if (candidate.ext == "mp3") {
    plan.src = state.audio_icon;
  } else if (candidate.ext == "mp4") {
    const std::string thumb_url = video_thumbnail_url_of(copy.url);
    plan.file = gallery_data_folder(state.gallery) + thumb_url;
    plan.src = state.gallery + thumb_url;
    plan.video_icon = state.video_icon;
  } else {
    plan.file = data_path_of(copy.stored);
    plan.src = state.gallery + data_url_of(copy.url);
  }
  return plan;
}

// Writes the stored copy (copied or enciphered, and verified) and the
// thumbnails, each noted in `written`. Touches no shared state but the
// files: run without the request mutex in the public gallery. 0, or the
// errno of a copy or an image thumbnail that could not be written.
int write_files(const ImportCandidate& candidate, const StoredCopy& copy,
                const std::string& video_jpeg, const ThumbnailPlan& plan, WrittenFiles* written,
                ImportThumbnail* thumbnail) {
  if (const int rc = store_media_file(candidate.source.path, copy.stored); rc != 0) return rc;
  written->add(copy.stored);
  thumbnail->src = plan.src;
  if (candidate.ext == "mp4" && !write_video_thumbnail(video_jpeg, plan.file, written)) {
    thumbnail->src = plan.video_icon;
    thumbnail->video_icon = true;
  } else if (candidate.ext != "mp3" && candidate.ext != "mp4") {
    written->add(plan.file);
    written->add(plan.file + "_2.jpg");
    return store_image_thumbnails(copy.stored, candidate.probe.thumbnail,
                                  candidate.probe.small_thumbnail);
  }
  return 0;
}

// Notes the import in `journal`, writes the files (write_files) and
// flushes them together, then waits for the turn of the row. A public
// import notes and writes with the request mutex let go of; a private one
// under it, since the file cipher's key belongs to the requests. The note
// is made before any file it names, and the gallery's start sweep, the
// only reader of notes while the process runs, is over before an import
// into it can begin. The flushes and the wait never hold the mutex. 0 or the errno of a file that
// could not be written or flushed.
int store_files(const ImportCandidate& candidate, const StoredCopy& copy,
                const std::string& video_jpeg, const ThumbnailPlan& plan, ImportTurn* turn,
                ImportJournal* journal, WrittenFiles* written, ImportThumbnail* thumbnail) {
  std::optional<RequestMutexRelease> released;
  if (!is_private_gallery()) released.emplace();
  // Without a note the files are still the sweep's, unnamed, after a kill.
  (void)journal->begin(copy.gallery_folder, copy.url, candidate.file_key, copy.noted_files);
  // The flushes of a failed import are made (and dropped) before the
  // mutex comes back.
  platform::FlushBatch flushes;
  int rc = write_files(candidate, copy, video_jpeg, plan, written, thumbnail);
  if (!released) released.emplace();
  if (rc == 0) rc = flushes.finish();
  if (rc == 0) turn->wait();
  return rc;
}

// Adds the row, checked once more for a duplicate in the same section as
// the insert. The new image's id, 0 when refused, or -1 when the database
// failed (the error reply written either way). After a failed write the
// outcome is unknown (the commit may still reach the disk): the files must
// stay until the start sweep sees whether the row exists. The commit's log
// is flushed by the caller, without the mutex: *log names it ("" for none).
int insert_row(const ImportCandidate& candidate, const ImageRecord& record,
               const ImportThumbnail& thumbnail, std::recursive_mutex& lock, PageReply* reply,
               std::string* log) {
  ImageDb& images = image_db();
  int new_id = 0;
  {
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (already_in_album(candidate.category, candidate.file_key)) {
      write_import_failure(kDuplicateMessage, candidate.file, reply);
      return 0;
    }
    const DeferredLogFlush deferred(images.handle());
    *log = deferred.log_path();
    const int rc = images.add_image(candidate.category, record, &new_id);
    // A refused statement rolls back; a failed write may still commit.
    if (rc != 0) new_id = (rc & 0xff) == SQLITE_IOERR || rc == SQLITE_FULL ? -1 : 0;
    if (new_id > 0 && thumbnail.video_icon &&
        images.update_images("url", std::to_string(new_id), thumbnail.src) != 0) {
      // Best effort (a failure is logged): the import fails either way.
      (void)images.del_image(std::to_string(new_id));
      new_id = -1;
    }
  }
  if (new_id <= 0) write_import_failure(kFormatMessage, candidate.file, reply);
  return new_id;
}

}  // namespace

std::string import_file_key(const std::string& identity, int64_t mtime, int64_t size) {
  const std::string text = identity + std::to_string(static_cast<long long>(mtime)) +
                           std::to_string(static_cast<long long>(size));
  const uint32_t hash = murmur3_32(text.data(), static_cast<uint32_t>(text.size()), 123456);
  return std::to_string(static_cast<int32_t>(hash));
}

bool local_file_import_key(const std::string& path, std::string* key) {
  struct stat status;
  if (path.empty() || stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  *key = import_file_key(path, status.st_mtime, status.st_size);
  return true;
}

int MediaActions::import_local_file(PageRequest request, PageReply* reply,
                                    const std::string& dialog_path) {
  // The worker's jobs (the probe, a video's first thumbnail), the writing
  // of a public file's copy and thumbnails, every flush to the disk (of the
  // files and of the row's commit) and the wait for the files chosen before
  // this one run with the request mutex let go of; only the checks, the
  // naming of the files and the row are made under it, in the gallery the
  // import began in.
  const ShownGallery shown = ShownGallery::now();
  // This thread's files go to the gallery the import began in.
  const PinnedGallery pinned;
  ImportTurn turn(request.query);
  ImportCandidate candidate;
  if (!check_candidate(request, dialog_path, import_lock, &candidate, reply)) return 0;
  std::string video_jpeg;
  if (candidate.ext == "mp4") {
    const int side = std::min(candidate.probe.width, candidate.probe.height);
    (void)make_outside_video_thumbnail(candidate.source.path, side, candidate.probe.rotation,
                                       &video_jpeg);
  }
  if (!(ShownGallery::now() == shown)) {
    write_import_failure(kNotStoredMessage, candidate.file, reply);
    return 0;
  }

  // Until the row names them, the files are noted for the sweep at the next
  // start, which removes them should the process die first. Declared before
  // `written`, so that the note goes only after a failed import's files.
  ImportJournal journal;
  WrittenFiles written;
  StoredCopy copy;
  if (!plan_copy(candidate, &copy, reply)) return 0;
  const ImageRecord record = image_row(candidate, copy);
  const ThumbnailPlan plan = plan_thumbnail(candidate, copy);
  ImportThumbnail thumbnail;
  const int written_rc =
      store_files(candidate, copy, video_jpeg, plan, &turn, &journal, &written, &thumbnail);
  if (written_rc != 0) {
    write_store_failure(written_rc, candidate.file, reply);
    return 0;
  }
  if (!(ShownGallery::now() == shown)) {
    write_import_failure(kNotStoredMessage, candidate.file, reply);
    return 0;
  }
  // The caches of content follow the new image in place.
  ContentEdit edit;
  std::string log;
  int new_id = insert_row(candidate, record, thumbnail, import_lock, reply, &log);
  // The next file's row may follow at once: the order of the ids is set.
  turn.end();
  if (new_id > 0) {
    // Best effort (a failure is logged): the image is stored; the albums
    // only keep their former covers.
    if (candidate.source.from_dialog) (void)image_db().set_representative_picture_id("");
    // Before the mutex is let go of below: only this request's rows.
    edit.name_new_image(new_id);
    edit.finish();
    int flushed = 0;
    {
      const RequestMutexRelease released;
      flushed = flush_write_ahead_log(log);
      // The row is on the disk: the note has done its work.
      if (flushed == 0) journal.end();
    }
    if (flushed != 0) {
      // The row is written but may not outlast a power cut: as after a
      // failed commit, the start sweep looks whether it exists.
      write_store_failure(flushed, candidate.file, reply);
      new_id = -1;
    }
  }
  if (new_id <= 0) {
    if (new_id < 0) {
      written.keep();
      journal.leave_for_sweep();
    }
    return 0;
  }
  written.keep();

  ImportResult result;
  result.image_id = std::to_string(new_id);
  result.src = thumbnail.src;
  result.ori = thumbnail.src;
  replace_first("/_data/", "/_upload/", &result.ori);
  result.name = candidate.name;
  result.ext = record.ext;
  format_duration(&result.duration, candidate.probe.duration);
  result.category = candidate.category;
  write_import_result(result, reply);
  return 0;
}

}  // namespace gallery
