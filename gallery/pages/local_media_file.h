// Local media files named in page URLs (the viewer's "./local_file?" links,
// downloads and rotations of the files it shows): how such a path is read
// from a URL, and which files may be handed out. Both follow the host's
// rules for "/local_file?", so that a link and the file the host serves are
// the same.
#pragma once

#include <string>
#include <string_view>

namespace gallery {

// The path in a URL: a literal ">" stands for "#" (older viewer links wrote
// "#" so), then the text is percent-decoded once ("+" stays); "%3E" is a
// real ">" and "%23" a real "#".
std::string decode_local_path(std::string_view raw);

// ".jpg", ".jpeg", ".png", ".gif", ".bmp", ".mp3", ".mp4", any case.
bool has_media_extension(std::string_view path);

// True for an absolute path of an existing regular file whose name, and the
// name of the file it resolves to through links, have a media extension.
bool is_local_media_file(const std::string& path);

}  // namespace gallery
