// MediaActions::import_local_file: one media file into one album.
//
// Order of work: the checks (size limit, probe, duplicate), then the stored
// copy (copied or enciphered, and verified), then the thumbnails, and only
// then the row; whatever fails on the way removes what was written and
// answers the error reply, so a row never names a missing file.
#include "admin/import/media_import.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <ctime>
#include <thread>
#include <vector>

#include "admin/import/media_actions.h"
#include "base/json_writer.h"
#include "base/media_info.h"
#include "base/murmur3.h"
#include "base/string_util.h"
#include "base/utf8_codec.h"
#include "core/gallery_state.h"
#include "core/import_journal.h"
#include "core/services.h"
#include "media/desktop_thumbnails.h"
#include "media/gallery_files.h"
#include "media/image_thumbnails.h"
#include "media/jpeg_codec.h"
#include "media/outside_media.h"
#include "media/storage_names.h"
#include "media/thumb_maker.h"
#include "pages/language_store.h"
#include "pages/time_texts.h"
#include "pages/translation_marks.h"
#include "platform/path_util.h"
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
  reply->content_type = "text/plain; charset=utf-8";
}

void write_import_result(const ImportResult& result, PageReply* reply) {
  JsonWriter writer;
  writer.start_object();
  writer.member("stat", "ok");
  writer.key("result");
  writer.start_object();
  writer.member("image_id", result.image_id);
  writer.member("src", result.src);
  writer.member("ori", result.ori);
  writer.member("name", result.name);
  writer.member("ext", result.ext);
  writer.member("duration", result.duration);
  writer.member("category", result.category);
  writer.end_object();
  writer.end_object();
  set_json_reply(writer.text(), reply);
}

void write_import_failure(std::string message, const std::string& file, PageReply* reply) {
  translate_marks(&message);
  set_json_reply(json_object({{"stat", "error"}, {"message", message}, {"file", file}}), reply);
}

// A snippet of the administration snippet file.
std::string admin_snippet(const char* id) {
  std::string text;
  language_store().get_snippet(id, &text);
  return text;
}

// Text that goes into the database and the reply as valid UTF-8, whatever
// bytes the file system name holds.
std::string clean_utf8(const std::string& text) { return wide_to_utf8(utf8_to_wide(text)); }

// What the probe learns of the file.
struct Probe {
  int width = 0;
  int height = 0;
  int duration = 0;      // seconds
  int orientation = 1;   // EXIF code of an image
  int rotation = 0;      // degrees of a video
  int format = -1;       // FreeImage format of an image
  float longitude = 0;
  float latitude = 0;
  std::string thumbnail;        // an image's display thumbnail, made with the probe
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

float image_ratio(int width, int height) {
  if (height <= 0) return 1.0f;
  // Whole hundredths, computed in integers so that 23/20 gives 1.15.
  return static_cast<float>(static_cast<int64_t>(width) * 100 / height) / 100.0f;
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
  GalleryState& state = gallery_state();
  ImageDb& images = image_db();
  std::string category;
  get_query_param("category=", &category, request.query, 0);
  const ImportSource source = find_source(request, dialog_path);
  const platform::PathParts parts = platform::split_path(source.path);
  std::string ext = parts.extension.empty() ? std::string() : parts.extension.substr(1);
  to_lower(&ext);
  const std::string name = clean_utf8(parts.name);

  ImageRecord record;
  record.file = name + "." + clean_utf8(ext);

  // A path that is not valid UTF-8 could be stored and answered only under
  // another name, which names no file: such files are refused, as the
  // folder scan and the viewer leave them out.
  if (valid_utf8(source.path) != source.path) {
    write_import_failure(kNotUtf8Message, record.file, reply);
    return 0;
  }

  // Only regular files: a device or a pipe would block or never end.
  struct stat status;
  if (source.path.empty() || stat(source.path.c_str(), &status) != 0 ||
      !S_ISREG(status.st_mode)) {
    write_import_failure(kFormatMessage, record.file, reply);
    return 0;
  }
  const int64_t size = status.st_size;
  const int64_t mtime = status.st_mtime;
  const int64_t tenths = std::max<int64_t>(1, size / 1024 * 10 / 1024);
  // A browser upload arrives in a fresh temporary folder: it is known by its
  // name, time and size alone, so that the same photo is refused twice.
  const std::string identity = source.uploaded ? parts.name + parts.extension : source.path;
  const std::string file_key = import_file_key(identity, mtime, size);

  const int max_file_size = state.max_file_size > 0 ? state.max_file_size : kDefaultMaxFileSize;
  if (tenths > static_cast<int64_t>(max_file_size) * 10) {
    std::string note;
    note = admin_snippet("maxfilesize");
    translate_marks(&note);
    const std::string file = record.file + ", " + std::to_string(tenths / 10) + "mb <br/>" +
                             note + ": " + std::to_string(max_file_size) + "mb";
    write_import_failure(admin_snippet("toolarge"), file, reply);
    return 0;
  }

  int64_t album = 0;
  const bool album_ok = parse_id(category, &album);
  auto is_duplicate = [&]() {
    int count = 0;
    images.exist_image(category, file_key, &count);
    return count > 0;
  };
  // A file already in the album is known by its key alone: it is not
  // decoded again.
  if (album_ok) {
    std::lock_guard<std::recursive_mutex> hold(import_lock);
    if (is_duplicate()) {
      write_import_failure(kDuplicateMessage, record.file, reply);
      return 0;
    }
  }

  Probe probe;
  probe_file(source.path, ext, &probe);
  if (!album_ok || probe.width <= 0 || probe.height <= 0) {
    write_import_failure(kFormatMessage, record.file, reply);
    return 0;
  }

  // The stored copy first.
  const time_t now = time(nullptr);
  std::tm local_now{};
  localtime_r(&now, &local_now);
  std::string stored;
  std::string url;
  const std::string storage_folder =
      source.uploaded ? upload_storage_folder() : storage_folder_for(source.path);
  // Until the row names them, the files are noted for the sweep at the next
  // start, which removes them should the process die first. Declared before
  // `written`, so that the note goes only after a failed import's files.
  ImportJournal journal;
  WrittenFiles written;
  if (make_storage_paths(local_now, source.path, storage_folder, &stored, &url) != 0) {
    write_import_failure(kNotStoredMessage, record.file, reply);
    return 0;
  }
  const std::string image_thumb = data_url_of(url);
  const std::string video_thumb = video_thumbnail_url_of(url);
  journal.begin(gallery_data_folder(state.gallery), url, file_key,
                {url, image_thumb, image_thumb + "_2.jpg", video_thumb, video_thumb + "_2.jpg"});
  if (store_media_file(source.path, stored) != 0) {
    write_import_failure(kNotStoredMessage, record.file, reply);
    return 0;
  }
  written.add(stored);

  record.filesize = static_cast<int32_t>(std::min<int64_t>(tenths, INT32_MAX));
  record.date_creation = mtime;
  record.date_available = now;
  record.lastmodified = now;
  record.width = probe.width;
  record.height = probe.height;
  record.name = name;
  record.path = url;
  record.added_by = state.user;
  record.rotation = probe.orientation;
  record.ext = clean_utf8(ext);
  record.longitude = probe.longitude;
  record.latitude = probe.latitude;
  record.duration = probe.duration;
  record.ratio = image_ratio(probe.width, probe.height);
  record.md5sum = file_key;

  // Then the thumbnails.
  std::string src;
  bool video_icon = false;
  const std::string data_folder = gallery_data_folder(state.gallery);
  if (ext == "mp3") {
    src = state.audio_icon;
  } else if (ext == "mp4") {
    const std::string thumb_url = video_thumbnail_url_of(url);
    const std::string thumb = data_folder + thumb_url;
    std::string jpeg;
    int rc = 0;
    {
      std::lock_guard<std::recursive_mutex> hold(import_lock);
      const int side = std::min(probe.width, probe.height);
      rc = save_mp4_thumbnail(side, source.path, &jpeg);
      if (rc != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        rc = save_mp4_thumbnail(side, source.path, &jpeg);
      }
      if (rc != 0) rc = thumb_maker().grab_video_frame(source.path, probe.rotation, &jpeg);
    }
    // A thumbnail counts only once it is on the disk.
    if (rc == 0 && !jpeg.empty() && write_gallery_file(thumb, jpeg) == 0) {
      written.add(thumb);
      std::string small;
      if (scale_jpeg(jpeg, 8, 1, &small) && write_gallery_file(thumb + "_2.jpg", small) == 0) {
        written.add(thumb + "_2.jpg");
      }
      src = state.gallery + thumb_url;
    } else {
      src = state.video_icon;
      video_icon = true;
    }
  } else {
    src = state.gallery + data_url_of(url);
    const std::string thumb = data_path_of(stored);
    written.add(thumb);
    written.add(thumb + "_2.jpg");
    if (store_image_thumbnails(stored, probe.thumbnail, probe.small_thumbnail) != 0) {
      write_import_failure(kNotStoredMessage, record.file, reply);
      return 0;
    }
  }

  // And last the row, checked once more for a duplicate in the same section.
  int new_id = 0;
  {
    std::lock_guard<std::recursive_mutex> hold(import_lock);
    if (is_duplicate()) {
      write_import_failure(kDuplicateMessage, record.file, reply);
      return 0;
    }
    if (images.add_image(category, record, &new_id) != 0) new_id = 0;
    if (new_id != 0 && video_icon &&
        images.update_images("url", std::to_string(new_id), src) != 0) {
      // Best effort (a failure is logged): the import fails either way.
      (void)images.del_image(std::to_string(new_id));
      new_id = 0;
    }
  }
  if (new_id == 0) {
    write_import_failure(kFormatMessage, record.file, reply);
    return 0;
  }
  written.keep();
  // Best effort (a failure is logged): the image is stored; the albums only
  // keep their former covers.
  if (source.from_dialog) (void)images.set_representative_picture_id("");

  ImportResult result;
  result.image_id = std::to_string(new_id);
  result.src = src;
  result.ori = src;
  replace_first("/_data/", "/_upload/", &result.ori);
  result.name = name;
  result.ext = record.ext;
  format_duration(&result.duration, probe.duration);
  result.category = category;
  write_import_result(result, reply);
  return 0;
}

}  // namespace gallery
