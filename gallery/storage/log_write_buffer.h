// Bytes of a file that its writer has handed over but that are not written
// yet: kept in memory in file order, one run from a start offset, and
// written with one call. The page codec holds the frames of a write-ahead
// log's transaction here until their commit, so that a commit of many pages
// costs one write rather than several small reads and writes per page
// (storage/page_codec_vfs.cpp decides what to hold and when to let it go).
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>

namespace gallery {

// The most bytes held at once, the most that the engine's own file system
// writes in one call (it cuts longer writes short): a longer transaction
// writes each time this much has gathered.
inline constexpr size_t kLogWriteLimit = 0x1ffff;

// Threads: belongs to one open file, used under its connection's lock.
class LogWriteBuffer {
 public:
  LogWriteBuffer() = default;
  ~LogWriteBuffer();
  LogWriteBuffer(const LogWriteBuffer&) = delete;
  LogWriteBuffer& operator=(const LogWriteBuffer&) = delete;

  bool empty() const { return size_ == 0; }
  int64_t start() const { return start_; }
  int64_t end() const { return start_ + static_cast<int64_t>(size_); }
  // True when every byte of [offset, offset + amount) is held.
  bool holds(int64_t offset, int amount) const;
  // True when any byte of it is held.
  bool overlaps(int64_t offset, int amount) const;
  // The held byte at `offset` and those after it (holds() must be true).
  uint8_t* at(int64_t offset) { return bytes_ + (offset - start_); }

  // Holds `amount` bytes at `offset`, right after the held ones (or as the
  // first). False, holding nothing more, when they would not follow the
  // held bytes, would pass kLogWriteLimit, or memory runs out.
  bool append(const void* bytes, int amount, int64_t offset);

  // Writes the held bytes to `file` in one xWrite and forgets them, also
  // when the write fails: SQLITE_OK (also when nothing is held) or the
  // write's error.
  int write_to(sqlite3_file* file);

 private:
  uint8_t* bytes_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  int64_t start_ = 0;
};

}  // namespace gallery
