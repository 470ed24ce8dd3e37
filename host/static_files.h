// The rules by which the host serves files itself: theme files, gallery
// media, local media files for the viewer, the zip archive and downloads
// named by the library. Each function only decides which file (if any) a
// request may read; sending it is the server's business.
#pragma once

#include <string>
#include <string_view>

namespace gallery::host {

// Results of the resolvers.
enum class FileRule : int {
  kFileOk = 0,
  kFileRefused = 1,  // the request names something it may not read (403)
  kFileMissing = 2,  // no such regular file (404)
};

// The real path of `path` (every link followed), or "" when it does not
// exist.
std::string real_path(const std::string& path);

// ".jpg", ".jpeg", ".png", ".gif", ".bmp", ".mp3", ".mp4", any case.
bool has_media_extension(std::string_view path);

// The Content-Type for a file name, by its extension.
std::string content_type_for(std::string_view path);

// True when `relative` is a non-empty relative path of plain names: no
// leading "/", no empty, "." or ".." component, no NUL byte.
bool is_clean_relative_path(std::string_view relative);

// Resolves `relative` below `base`: it must be a clean relative path, its
// real path (symlinks followed) must lie inside the real path of `base`, and
// it must be a regular file. *out receives the real path.
[[nodiscard]] FileRule resolve_below(const std::string& base, std::string_view relative,
                                     std::string* out);

// For "/public/<relative>": a media file (has_media_extension, as asked and
// as resolved) below data/public/_upload or data/public/_data of the root,
// resolved inside that folder: no link leads out of it.
[[nodiscard]] FileRule resolve_public_media(const std::string& root, std::string_view relative,
                                            std::string* out);

// For "/private/<relative>": accepted when it names something below
// _upload or _data; the bytes come from the library, not from disk.
bool is_private_media_path(std::string_view relative);

// For "/local_file?<query>": the query is the file path, decoded as the
// gallery decodes file paths in its URLs: a literal ">" stands for "#", then
// one url_decode ("+" stays, "%3E" is a real ">"). Only absolute paths of
// regular files with a media extension (both as asked and after following
// symlinks).
[[nodiscard]] FileRule resolve_local_file(std::string_view raw_query, std::string* out);

// The same rule for a path already decoded.
[[nodiscard]] FileRule resolve_local_media(const std::string& path, std::string* out);

// For "/zip?<query>": the one archive the gallery builds,
// "public\temp\output.zip" (either slash), at data/public/temp/output.zip.
[[nodiscard]] FileRule resolve_zip_archive(const std::string& root, std::string_view raw_query,
                                           std::string* out);

// For a download the library names ("./zip?<token>"): either gallery's
// archive, "public\temp\output.zip" or "private\temp\output.zip" (either
// slash). The library names the private one only while that gallery is
// shown; the "/zip?" road above serves the public one alone.
[[nodiscard]] FileRule resolve_archive_download(const std::string& root, std::string_view raw_query,
                                                std::string* out);

// Where a "filename:" reply's body points.
struct DownloadSource {
  bool private_media = false;  // read through the library
  std::string path;            // real file path, or the path below data/private
};

// The body of a "filename:" reply names the file: "./zip?<archive>", a path
// relative to data/ beginning with "public/" or "private/", an absolute
// path inside <root>/data, or an absolute path elsewhere (a local file of the
// viewer). Only media below _upload or _data, the archive, and local files
// that "/local_file?" would serve may be downloaded.
[[nodiscard]] FileRule resolve_download(const std::string& root, std::string_view body,
                                        DownloadSource* out);

// A Content-Disposition value for a download named `name` (the text after
// "filename:"): path parts, quotes, backslashes and control bytes dropped;
// `fallback` when nothing is left.
std::string attachment_disposition(std::string_view name, std::string_view fallback);

}  // namespace gallery::host
