/*
 * Chooses the file a download request may have and names it in the reply, without reading its
 * contents. The value of "download=" selects one of three handlers, and each fills the body only
 * after its own checks pass. An empty body therefore means that nothing is offered. Stored media
 * and archives depend on the gallery currently shown; local media does not.
 */
#include "site/zip/download_reply.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "base/string_util.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/local_media_file.h"
#include "platform/path_util.h"
#include "platform/root_folder.h"
#include "site/zip/zip_build.h"
#include "storage/image_db.h"

namespace gallery {
namespace {

constexpr char kFilename[] = "filename:";

bool is_decimal(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The text after the last "/" or "\".
std::string last_component(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// True when `file` is a regular file whose real path lies inside the real
// path of `folder`.
bool is_file_inside(const std::string& folder, const std::string& file) {
  namespace fs = std::filesystem;
  // The error_code overloads make a missing folder or file return false here instead of throwing.
  std::error_code ec;
  fs::path base = fs::canonical(folder, ec);
  if (ec) return false;
  fs::path real = fs::canonical(file, ec);
  if (ec || !fs::is_regular_file(real, ec)) return false;
  // The added "/" makes the prefix end at a folder boundary: with base "/x/data/public", the file
  // "/x/data/public2/a.jpg" does not match. Both sides are canonical, so links and ".." are
  // resolved before the comparison.
  std::string base_text = base.string() + "/";
  return real.string().compare(0, base_text.size(), base_text) == 0;
}

void stored_media(const std::string& query, PageReply* reply) {
  // Set before the checks, so every early return below leaves the bare "filename:" with an empty
  // body.
  reply->content_type = kFilename;
  std::string id;
  get_query_param("id=", &id, query, 0);
  // The lookup takes a text of ids; digits alone keep it to one id, so "3,4" or an empty value
  // stops here.
  if (!is_decimal(id)) return;
  std::vector<ImageRecord> rows;
  image_db().get_images_by_ids(id, &rows);
  if (rows.empty()) return;
  const ImageRecord& row = rows.front();
  const std::string& gallery = gallery_state().gallery;
  if (gallery != "public" && gallery != "private") return;
  // In the private gallery only the enciphered form exists; the host reads
  // its plain bytes through the library.
  std::string folder = platform::join_path(platform::root_folder(), "data/" + gallery);
  std::string stored = platform::join_path(folder, row.path);
  if (gallery == "private") stored += ".krf";
  if (row.path.empty() || row.path.front() != '/' || !is_file_inside(folder, stored)) return;
  // The stored path begins with "/", so "public" and "/a/b.jpg" give "public/a/b.jpg". For the
  // private gallery the body leaves out the ".krf" that was checked on disk.
  reply->body = gallery + row.path;
  reply->content_type += row.file;
}

void local_media(const std::string& query, PageReply* reply) {
  size_t at = query.find("path=");
  if (at == std::string::npos) return;
  // 5 is the length of "path=". Everything after it belongs to the path, "&" included, so this
  // parameter has to come last in the query.
  std::string path = decode_local_path(std::string_view(query).substr(at + 5));
  if (!is_local_media_file(path)) return;
  reply->body = path;
  reply->content_type = kFilename + last_component(path);
}

void gallery_archive(const std::string& query, PageReply* reply) {
  std::string token;
  get_query_param("zip=", &token, query, 0);
  const std::string& gallery = gallery_state().gallery;
  if (gallery != "public" && gallery != "private") return;
  // The token must equal the one computed for the shown gallery, so a token of the other gallery
  // gets an empty reply unless both are the same.
  if (token != zip_archive_token(gallery)) return;
  reply->body = "./zip?" + token;
  reply->content_type = kFilename + last_component(token);
}

}  // namespace

void download_reply(PageRequest request, PageReply* reply) {
  std::string kind;
  get_query_param("download=", &kind, request.query, 0);
  if (kind == "1") {
    stored_media(request.query, reply);
  } else if (kind == "2") {
    local_media(request.query, reply);
  } else if (kind == "zip") {
    gallery_archive(request.query, reply);
  }
}

}  // namespace gallery
