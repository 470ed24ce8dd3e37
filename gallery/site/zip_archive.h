// The zip writer under the listing's archive build: create an archive, add
// one file as one deflated entry, and the two facts about a source file that
// an entry needs (its DOS time stamp, whether it needs Zip64 sizes). Holds no
// state; the caller owns the handle and finishes it with minizip's zipClose.
#pragma once

#include <minizip/zip.h>

#include <cstdint>
#include <string>

namespace gallery {

// Bytes read from a source per write into the archive.
constexpr size_t kZipCopyBufferSize = 0x28000;

// 1 and *dos_time set (DOS date in the high half, DOS time in the low half)
// from the file's last-write time in local time, seconds rounded down to an
// even number; times before 1980-01-01 00:00:00 or after 2107-12-31 23:59:58
// are clamped to those ends of the DOS range. 0 (the word untouched) when the
// file cannot be found.
int zip_file_time(const std::string& source, uint32_t* dos_time);

// 1 when an entry of this file needs Zip64 sizes: when the file, or its
// deflated form at worst (zlib's compressBound), reaches 0xFFFFFFFF bytes.
// 0 when it is shorter or cannot be found.
int zip_is_large_file(const std::string& source);

// A new archive at `archive_path` (UTF-8), replacing any file there, readable
// by its owner only; null when it cannot be created.
zipFile zip_create(const std::string& archive_path);

// Adds `source` as one entry named `entry_name` (stored as given; names that
// are not ASCII carry the UTF-8 flag): deflate level 5, raw, window bits -15,
// memory level 8, default strategy. 0 on success; -1 when the source is
// missing or unreadable (no entry is begun for a source that cannot be
// opened) or the entry cannot be begun or written; -104 when the copy buffer
// cannot be had; otherwise what closing the entry returned.
int zip_add_file(zipFile archive, const std::string& source, const std::string& entry_name);

// The entry name of a stored path ("/_upload/<folder>/<name>" gives
// "<folder>/<name>"): the text after the first "/" found from the path's
// third character, or the last component when there is none; leading "/"
// dropped. "" (refused) when a component of the path is "..": such an entry
// would leave the folder it is extracted to, and its source the gallery.
std::string zip_entry_name(const std::string& stored_path);

}  // namespace gallery
