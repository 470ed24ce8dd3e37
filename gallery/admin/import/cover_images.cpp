/*
 * Writes cover pictures by two routes: a picture posted as a data URL is decoded here and stored
 * as it came, while a stored or given source image goes to the media worker, whose JPEG is stored.
 * Both routes settle the output path before they read or decode a picture, and both end in
 * write_gallery_file. Only the posted route touches the database: once the file is written, it
 * records the new size, rotation and cover URL, unless mp4 is "1".
 */
#include "admin/import/cover_images.h"

#include <algorithm>
#include <vector>

#include "admin/import/media_actions.h"
#include "base/string_util.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "media/gallery_files.h"
#include "media/image_probe.h"
#include "media/outside_media.h"
#include "media/storage_names.h"
#include "storage/id_list.h"
#include "storage/image_db.h"

namespace gallery {
namespace {

constexpr size_t kDataUrlPrefixLength = 22;  // "data:image/png;base64,"

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The cover from the source's bytes, made by the media worker and written
// as `cover` of the gallery.
int write_cover_bytes(std::string_view source, int width, int height, int orientation,
                      const std::string& cover) {
  // The file is written only after the worker has succeeded, so a failed conversion leaves an
  // earlier cover in place.
  std::string jpeg;
  return make_outside_cover(source, width, height, orientation, &jpeg) == 0 &&
                 write_gallery_file(cover, jpeg) == 0
             ? 0
             : 1;
}

}  // namespace

// reset_cover_image appends the same suffix on its own; the two must stay equal, or a reset would
// miss the file.
std::string cover_url_of(const std::string& stored_url) {
  return data_url_of(stored_url) + "_coi.png";
}

bool is_stored_media_url(const std::string& url) {
  static constexpr char kPrefix[] = "/_upload/";
  if (url.rfind(kPrefix, 0) != 0) return false;
  size_t start = 1;
  // The `<=` gives a trailing slash one last empty segment, so "/_upload/" alone is refused.
  while (start <= url.size()) {
    size_t end = url.find('/', start);
    if (end == std::string::npos) end = url.size();
    const std::string_view segment(url.data() + start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

int base64_decode(std::string_view text, unsigned char* out, size_t capacity) {
  size_t count = 0;
  uint32_t group = 0;
  int filled = 0;
  auto put = [&](unsigned char byte) {
    if (count + 1 >= capacity) return false;  // room for the byte and the final zero
    out[count++] = byte;
    return true;
  };
  for (char c : text) {
    const int value = base64_value(c);
    if (value < 0) continue;
    group = group << 6 | static_cast<uint32_t>(value);
    if (++filled < 4) continue;
    // Four characters make 24 bits, taken out from the top; each cast keeps the low eight. "TWFu"
    // (19, 22, 5, 46) gives 77, 97, 110, which is "Man".
    if (!put(static_cast<unsigned char>(group >> 16)) ||
        !put(static_cast<unsigned char>(group >> 8)) || !put(static_cast<unsigned char>(group))) {
      return -1;
    }
    group = 0;
    filled = 0;
  }
  // Two left-over characters hold 12 bits, of which the last four are dropped: "TQ" is 1232, and
  // 1232 >> 4 is 77. Three hold 18 bits and drop two. A single one holds too few bits for a byte
  // and is ignored.
  if (filled == 2 && !put(static_cast<unsigned char>(group >> 4))) return -1;
  if (filled == 3 && (!put(static_cast<unsigned char>(group >> 10)) ||
                      !put(static_cast<unsigned char>(group >> 2)))) {
    return -1;
  }
  // Text without a byte to write never reaches `put`, so the room for the final zero is checked
  // here.
  if (capacity == 0) return -1;
  out[count] = 0;
  return static_cast<int>(count);
}

int write_cover_thumbnail(ThumbJob job) {
  std::string out = data_path_of(job.target_path);
  if (out.empty()) out = job.target_path;
  std::string source;
  if (out.empty() || read_whole_file(job.source_path, &source) != 0) return 1;
  return write_cover_bytes(source, job.width, job.height, job.orientation, out);
}

// Unlike write_cover_thumbnail, this refuses a path outside the media tree instead of writing to
// it. The record supplies the size and the orientation; its row must fit the file.
int make_cover_thumbnail(const std::string& media_path, const ImageRecord& record) {
  const std::string data = data_path_of(media_path);
  if (data.empty()) return 1;
  const std::string cover = data + "_coi.png";
  // Private media are read in memory only: no plain copy reaches the disk.
  std::string source;
  if (read_gallery_file(media_path, &source) != 0) return 1;
  return write_cover_bytes(source, record.width, record.height, record.rotation, cover);
}

int MediaActions::save_cover_image(PageRequest request, PageReply* reply) {
  std::string id;
  std::string mp4;
  get_query_param("id=", &id, request.query, 0);
  get_query_param("mp4=", &mp4, request.query, 0);
  // Guards the substr below, which throws when the body is shorter than the prefix. This is the
  // only non-zero return; later failures return 0 with "error" as the body.
  if (request.body.size() < kDataUrlPrefixLength) return 1;
  reply->content_type = kPlainTextType;
  reply->body = "error";

  // Only a stored image gets a cover: an unknown id names no file.
  std::vector<ImageRecord> found;
  if (is_single_id(id)) image_db().get_images_by_ids(id, &found);
  if (found.empty() || !is_stored_media_url(found.front().path)) return 0;
  ImageRecord record = found.front();
  const std::string folder = gallery_data_folder(gallery_state().gallery);
  if (folder.empty()) return 0;
  const std::string cover_url = cover_url_of(record.path);
  const std::string cover_file = folder + cover_url;

  // The prefix is dropped without a look; the decoder skips what is left of
  // a longer one (the comma of a JPEG data URL).
  const std::string_view data = std::string_view(request.body).substr(kDataUrlPrefixLength);
  // Decoding never yields more bytes than characters, so one extra byte for the final zero is
  // enough.
  std::vector<unsigned char> bytes(data.size() + 1, 0);
  const int length = base64_decode(data, bytes.data(), bytes.size());
  if (length <= 0) return 0;
  const std::string_view picture(reinterpret_cast<const char*>(bytes.data()),
                                 static_cast<size_t>(length));
  // Checked before it replaces the cover in place, so a bad post loses nothing.
  int width = 0;
  int height = 0;
  if (!image_memory_size(picture, &width, &height)) return 0;
  if (write_gallery_file(cover_file, picture) != 0) return 0;
  // The file is in place, but the image's row keeps its size, rotation and cover URL.
  if (mp4 == "1") {
    reply->body = "ok";
    return 0;
  }
  record.width = width;
  record.height = height;
  // The row now describes the posted picture, whose pixels are taken as upright already; an old
  // rotation code would turn it again.
  record.rotation = 1;
  record.coi = cover_url;
  if (image_db().update_images_geometry(record) != 0) return 0;
  reply->body = cover_url;
  return 0;
}

}  // namespace gallery
