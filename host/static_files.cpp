/*
 * Turns the paths named in requests into real files on disk, or says whether they are missing or
 * refused. A path is first tested as text, then resolved through links, and the result is tested
 * again before it is handed out. resolve_below confines a relative path to a base folder and
 * serves public media and the archives; resolve_local_media takes absolute paths. resolve_download
 * chooses among them by the form of the request body, and passes private media on as a relative
 * name without touching the disk. The folder cache in real_folder is the only state kept between
 * calls.
 */
#include "static_files.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>

#include "base/string_util.h"

namespace gallery::host {
namespace {

// The folder part is cut off first so that a dot in it does not count: "a.b/c" gives "",
// "x.tar.GZ" gives ".gz".
std::string lower_extension(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(name.substr(dot));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Without a "/", find gives npos and substr returns the whole text.
std::string_view first_component(std::string_view relative) {
  return relative.substr(0, relative.find('/'));
}

bool is_media_tree_path(std::string_view relative) {
  std::string_view top = first_component(relative);
  // The size test demands something below the folder, so "_upload" alone fails. Callers may
  // therefore skip top.size() + 1 characters to reach the rest.
  return is_clean_relative_path(relative) && (top == "_upload" || top == "_data") &&
         relative.size() > top.size();
}

}  // namespace

std::string real_path(const std::string& path) {
  // With a null buffer realpath allocates the result, which has to be freed here. It returns null
  // for a path that does not exist, and that becomes "".
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return {};
  std::string result(resolved);
  free(resolved);
  return result;
}

// This list decides for both public media and local files: an extension added here opens that type
// in resolve_public_media and resolve_local_media alike.
bool has_media_extension(std::string_view path) {
  std::string ext = lower_extension(path);
  for (const char* media : {".jpg", ".jpeg", ".png", ".gif", ".bmp", ".mp3", ".mp4"})
    if (ext == media) return true;
  return false;
}

std::string content_type_for(std::string_view path) {
  struct Entry {
    const char* ext;
    const char* type;
  };
  static constexpr Entry kTypes[] = {
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".properties", "text/plain; charset=utf-8"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".bmp", "image/bmp"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".mp3", "audio/mpeg"},
      {".mp4", "video/mp4"},
      {".zip", "application/zip"},
  };
  std::string ext = lower_extension(path);
  for (const Entry& e : kTypes)
    if (ext == e.ext) return e.type;
  return "application/octet-stream";
}

bool is_clean_relative_path(std::string_view relative) {
  if (relative.empty() || relative.front() == '/') return false;
  // C calls end a path at a NUL, so the file opened would differ from the name tested.
  if (relative.find('\0') != std::string_view::npos) return false;
  while (true) {
    size_t slash = relative.find('/');
    std::string_view part = relative.substr(0, slash);
    // An empty part covers "a//b" and also "a/": after "a" the remaining text is empty, so the
    // next round ends here.
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    relative.remove_prefix(slash + 1);
  }
}

namespace {

// The real path of a folder, remembered while the folder stays the same one
// (a stat per call instead of a readlink per path component).
std::string real_folder(const std::string& base) {
  struct Known {
    std::string real;
    dev_t device;
    ino_t inode;
  };
  static std::mutex mutex;
  static std::map<std::string, Known> known;
  struct stat st;
  // This stat follows links, so a base that now leads to another folder shows a different device
  // or inode and is resolved afresh.
  if (stat(base.c_str(), &st) != 0) return {};
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = known.find(base);
    if (it != known.end() && it->second.device == st.st_dev && it->second.inode == st.st_ino)
      return it->second.real;
  }
  std::string real = real_path(base);
  // The identity is taken from the resolved path, so the stored path and inode belong together
  // even if the base is changed between the two calls.
  struct stat again;
  if (real.empty() || stat(real.c_str(), &again) != 0) return {};
  std::lock_guard<std::mutex> lock(mutex);
  // The map never holds more than 65 entries. Clearing it costs only a new resolution of each
  // folder.
  if (known.size() > 64) known.clear();
  known[base] = {real, again.st_dev, again.st_ino};
  return real;
}

}  // namespace

FileRule resolve_below(const std::string& base, std::string_view relative, std::string* out) {
  if (!is_clean_relative_path(relative)) return FileRule::kFileRefused;
  std::string real_base = real_folder(base);
  if (real_base.empty()) return FileRule::kFileMissing;
  // Plain names below a real folder make a real path, unless one of them is
  // a link: then the link is followed and the result checked.
  std::string walked = real_base;
  struct stat st {};
  bool has_link = false;
  // For "a/b.jpg" the loop checks "<base>/a" and then "<base>/a/b.jpg". It stops at the first
  // link, with `walked` possibly only part of the way; without a link, st describes the last
  // component.
  for (std::string_view rest = relative; !rest.empty() && !has_link;) {
    size_t slash = rest.find('/');
    walked += '/';
    walked += rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (lstat(walked.c_str(), &st) != 0) return FileRule::kFileMissing;
    has_link = S_ISLNK(st.st_mode);
  }
  // With a link the whole path is resolved from the base again, because `walked` may have stopped
  // early.
  std::string real = has_link ? real_path(real_base + "/" + std::string(relative)) : walked;
  if (real.empty()) return FileRule::kFileMissing;
  // The "/" belongs to the comparison: without it "/r/data2/x" would pass as lying below
  // "/r/data".
  if (real.compare(0, real_base.size() + 1, real_base + "/") != 0) return FileRule::kFileRefused;
  // Without a link, st from the last lstat already answers this and saves a call. A folder is
  // reported as missing.
  if (has_link ? !is_regular_file(real) : !S_ISREG(st.st_mode)) return FileRule::kFileMissing;
  *out = real;
  return FileRule::kFileOk;
}

FileRule resolve_public_media(const std::string& root, std::string_view relative,
                              std::string* out) {
  if (!is_media_tree_path(relative) || !has_media_extension(relative))
    return FileRule::kFileRefused;
  // Resolved inside the media folder itself: a link out of it (into db/, say)
  // is refused.
  std::string_view top = first_component(relative);
  std::string real;
  FileRule rule = resolve_below(root + "/data/public/" + std::string(top),
                                relative.substr(top.size() + 1), &real);
  if (rule != FileRule::kFileOk) return rule;
  // A link may have a media name and lead to a file of another type, so the extension of the real
  // file is tested too.
  if (!has_media_extension(real)) return FileRule::kFileRefused;
  *out = real;
  return FileRule::kFileOk;
}

bool is_private_media_path(std::string_view relative) { return is_media_tree_path(relative); }

FileRule resolve_local_file(std::string_view raw_query, std::string* out) {
  // A literal ">" stands for "#" (older viewer links); "%3E" is a real ">".
  std::string path(raw_query);
  for (char& c : path)
    if (c == '>') c = '#';
  // Decoding has to follow the replacement: "a>1.jpg" becomes "a#1.jpg", while "a%3E1.jpg" becomes
  // "a>1.jpg". The other order would turn both into "#".
  url_decode(&path);
  return resolve_local_media(path, out);
}

FileRule resolve_local_media(const std::string& path, std::string* out) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
    return FileRule::kFileRefused;
  if (!has_media_extension(path)) return FileRule::kFileRefused;
  std::string real = real_path(path);
  if (real.empty()) return FileRule::kFileMissing;
  // Tested again because realpath has followed links, and the target may have another extension
  // than the path asked for.
  if (!has_media_extension(real)) return FileRule::kFileRefused;
  if (!is_regular_file(real)) return FileRule::kFileRefused;
  *out = real;
  return FileRule::kFileOk;
}

FileRule resolve_zip_archive(const std::string& root, std::string_view raw_query,
                             std::string* out) {
  std::string name(raw_query);
  url_decode(&name);
  for (char& c : name)
    if (c == '\\') c = '/';
  // The comparison comes after decoding and the change of backslashes, so
  // "public%5Ctemp%5Coutput.zip" is accepted as well, and no other name gets to the disk.
  if (name != "public/temp/output.zip") return FileRule::kFileRefused;
  return resolve_below(root + "/data", name, out);
}

FileRule resolve_archive_download(const std::string& root, std::string_view raw_query,
                                  std::string* out) {
  std::string name(raw_query);
  url_decode(&name);
  for (char& c : name)
    if (c == '\\') c = '/';
  if (name != "public/temp/output.zip" && name != "private/temp/output.zip")
    return FileRule::kFileRefused;
  return resolve_below(root + "/data", name, out);
}

FileRule resolve_download(const std::string& root, std::string_view body, DownloadSource* out) {
  constexpr std::string_view kZip = "./zip?";
  if (body.substr(0, kZip.size()) == kZip) {
    // An archive comes back as a full path, even that of the private gallery, so the flag is
    // false; it is true only where path is a name relative to the private gallery.
    out->private_media = false;
    return resolve_archive_download(root, body.substr(kZip.size()), &out->path);
  }
  std::string_view relative = body;
  const std::string data_prefix = root + "/data/";
  if (!body.empty() && body.front() == '/') {
    // Outside the data tree: a local file the viewer shows, under the rule
    // of "/local_file?".
    if (body.substr(0, data_prefix.size()) != data_prefix) {
      out->private_media = false;
      return resolve_local_media(std::string(body), &out->path);
    }
    // An absolute path into the data tree is cut to its relative form so that the gallery rules
    // apply: "<root>/data/public/_upload/a.jpg" gives gallery "public" and below "_upload/a.jpg".
    relative = body.substr(data_prefix.size());
  }
  std::string_view gallery = first_component(relative);
  // A body without "/" names no file, and refusing it here keeps the substr below in range.
  if (gallery.size() == relative.size()) return FileRule::kFileRefused;
  std::string_view below = relative.substr(gallery.size() + 1);
  if (gallery == "public") {
    out->private_media = false;
    return resolve_public_media(root, below, &out->path);
  }
  if (gallery == "private") {
    if (!is_private_media_path(below)) return FileRule::kFileRefused;
    out->private_media = true;
    out->path = std::string(below);
    return FileRule::kFileOk;
  }
  return FileRule::kFileRefused;
}

std::string attachment_disposition(std::string_view name, std::string_view fallback) {
  auto clean_name = [](std::string_view s) {
    size_t cut = s.find_last_of("/\\");
    if (cut != std::string_view::npos) s.remove_prefix(cut + 1);
    std::string clean;
    for (char c : s) {
      // Plain char may be signed; without the cast UTF-8 bytes would be negative and be dropped as
      // control characters.
      unsigned char u = static_cast<unsigned char>(c);
      // A quote would end the quoted file name early, and a CR or LF would break the header line.
      if (u < 0x20 || u == 0x7f || c == '"' || c == ';') continue;
      clean += c;
    }
    if (clean == "." || clean == "..") clean.clear();
    return clean;
  };
  std::string clean = clean_name(name);
  // The fallback goes through the same cleaning, and the fixed name makes sure that the result is
  // never empty.
  if (clean.empty()) clean = clean_name(fallback);
  if (clean.empty()) clean = "download";
  // An ASCII name for old clients and the exact UTF-8 name (RFC 6266).
  std::string ascii, encoded;
  static const char kHex[] = "0123456789ABCDEF";
  for (char c : clean) {
    unsigned char u = static_cast<unsigned char>(c);
    // Each byte of a non-ASCII character becomes one "_": "é.jpg" (bytes C3 A9) gives "__.jpg"
    // here and "%C3%A9.jpg" in the encoded name.
    ascii += u < 0x80 ? c : '_';
    bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                 c == '.' || c == '-' || c == '_';
    if (plain) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[u >> 4];
      encoded += kHex[u & 15];
    }
  }
  return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + encoded;
}

}  // namespace gallery::host
