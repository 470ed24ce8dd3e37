// The zip writer under the listing's archive build: create an archive, add
// one file as one deflated entry, and the two facts about a source file that
// an entry needs (its DOS time stamp, whether it needs Zip64 sizes). An entry
// can also be deflated ahead of its turn, on any thread, and written later:
// its bytes in the archive are those of the direct add. Holds no state; the
// caller owns the handle and finishes it with minizip's zipClose.
#pragma once

#include <minizip/zip.h>

#include <atomic>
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

// Where the bytes of an entry come from: a plain file, or a .krf file of the
// private gallery, deciphered chunk by chunk as it is read, so that no plain
// copy reaches the disk. An enciphered entry carries the .krf file's time.
struct ZipSource {
  std::string path;
  bool enciphered = false;
};

// zip_add_file over either kind of source.
int zip_add_source(zipFile archive, const ZipSource& source, const std::string& entry_name);

// An entry deflated ahead of its turn: raw deflate with the parameters of
// zip_add_file, and the facts its headers need.
struct DeflatedEntry {
  uint32_t dos_time = 0;
  uint32_t crc = 0;
  uint64_t size = 0;  // plain bytes
  bool text = false;  // deflate took the bytes for text (the entry's text flag)
  std::string data;   // the deflate stream
};

// Outcomes of zip_deflate_source besides 0 and the codes of zip_add_file.
constexpr int kZipSourceTooLarge = 1;  // left for zip_add_source; nothing read
constexpr int kZipStopped = 2;         // *stop became true; *out is incomplete

// Reads and deflates `source` whole into *out, when its file holds at most
// `max_size` bytes. 0; -1 when it is missing or unreadable; -104 when
// memory runs out; kZipSourceTooLarge; kZipStopped. Safe on any thread
// while nobody re-keys the file cipher.
int zip_deflate_source(const ZipSource& source, uint64_t max_size, const std::atomic<bool>* stop,
                       DeflatedEntry* out);

// Writes an entry made by zip_deflate_source: byte for byte what
// zip_add_source writes for the same source. 0 or a minizip error.
int zip_add_deflated(zipFile archive, const DeflatedEntry& entry, const std::string& entry_name);

// The entry name of a stored path ("/_upload/<folder>/<name>" gives
// "<folder>/<name>"): the text after the first "/" found from the path's
// third character, or the last component when there is none; leading "/"
// dropped; a backslash and ":" become "_", since unzip programs of other systems
// split names at them. "" (refused) when a component of the path is "..":
// such an entry would leave the folder it is extracted to, and its source
// the gallery.
std::string zip_entry_name(const std::string& stored_path);

}  // namespace gallery
