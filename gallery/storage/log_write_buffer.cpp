/*
 * Gathers writes that follow each other into one heap block, then hands the whole run to the file
 * in a single xWrite; the block outlives each flush and is reused until the buffer is destroyed.
 */
#include "storage/log_write_buffer.h"

#include <cstdlib>
#include <cstring>

namespace gallery {

LogWriteBuffer::~LogWriteBuffer() { std::free(bytes_); }

bool LogWriteBuffer::holds(int64_t offset, int amount) const {
  return size_ > 0 && amount >= 0 && offset >= start_ && offset + amount <= end();
}

bool LogWriteBuffer::overlaps(int64_t offset, int amount) const {
  return size_ > 0 && amount > 0 && offset < end() && offset + amount > start_;
}

bool LogWriteBuffer::append(const void* bytes, int amount, int64_t offset) {
  if (amount < 0 || (size_ > 0 && offset != end())) return false;
  const size_t wanted = size_ + static_cast<size_t>(amount);
  if (wanted > kLogWriteLimit) return false;
  if (wanted > capacity_) {
    // Made once at the full size: a few commits fill it anyway.
    void* grown = std::realloc(bytes_, kLogWriteLimit);
    if (grown == nullptr) return false;
    bytes_ = static_cast<uint8_t*>(grown);
    capacity_ = kLogWriteLimit;
  }
  // An empty buffer accepts any offset as the start of a new run.
  if (size_ == 0) start_ = offset;
  std::memcpy(bytes_ + size_, bytes, static_cast<size_t>(amount));
  size_ = wanted;
  return true;
}

int LogWriteBuffer::write_to(sqlite3_file* file) {
  if (size_ == 0) return SQLITE_OK;
  const int amount = static_cast<int>(size_);
  // Only the count is reset, so bytes_ and start_ still describe the run for the write below.
  size_ = 0;
  return file->pMethods->xWrite(file, bytes_, amount, start_);
}

}  // namespace gallery
