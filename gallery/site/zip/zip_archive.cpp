#include "site/zip/zip_archive.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <new>

#include "base/request_lock.h"
#include "core/file_cipher.h"

namespace gallery {
namespace {

// Private media are deciphered piece by piece under the request mutex, as
// the private media road reads them: the file cipher's key belongs to the
// requests (a log-out wipes it), the deflating around the pieces does not.
FileCipherResult decrypt_piece(const std::string& path, uint64_t offset, std::string* piece,
                               uint64_t* total) {
  std::lock_guard<RequestMutex> hold(request_mutex());
  return file_cipher().decrypt_file_range(path, offset, kZipCopyBufferSize, piece, total);
}

constexpr uint32_t kZipFlagUtf8Name = 0x800;  // general-purpose bit 11
constexpr uint64_t kZip32Limit = 0xFFFFFFFFu;
constexpr int kDeflateLevel = 5;
constexpr int kMemLevel = 8;

uint32_t dos_word(const std::tm& t) {
  uint32_t date =
      static_cast<uint32_t>(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
  uint32_t time = static_cast<uint32_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
  return date << 16 | time;
}

bool dos_time_of(time_t mtime, uint32_t* dos_time) {
  std::tm local{};
  if (!localtime_r(&mtime, &local)) return false;
  if (local.tm_year < 80) {
    local = std::tm{};
    local.tm_year = 80;
    local.tm_mday = 1;
  } else if (local.tm_year > 207) {
    local = std::tm{};
    local.tm_year = 207;
    local.tm_mon = 11;
    local.tm_mday = 31;
    local.tm_hour = 23;
    local.tm_min = 59;
    local.tm_sec = 58;
  }
  *dos_time = dos_word(local);
  return true;
}

// Deflate grows data it cannot shrink (media files) by a few bytes per
// block; an entry begun without Zip64 whose deflated size reaches the limit
// cannot be closed.
bool needs_zip64(uint64_t size) {
  return size >= kZip32Limit || compressBound(static_cast<uLong>(size)) >= kZip32Limit;
}

bool is_ascii(const std::string& text) {
  for (const char c_byte : text) {
    const unsigned char c = static_cast<unsigned char>(c_byte);
    if (c >= 0x80) return false;
  }
  return true;
}

// minizip's stdio open, but the archive is created with mode 0600: it may
// hold the private gallery's deciphered media.
voidpf open_archive(voidpf, const void* filename, int mode) {
  if (!filename) return nullptr;
  const char* path = static_cast<const char*>(filename);
  if ((mode & ZLIB_FILEFUNC_MODE_CREATE) == 0) return nullptr;  // only ever creates
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  fchmod(fd, 0600);  // an existing file keeps its mode through O_TRUNC
  FILE* file = fdopen(fd, "wb");
  if (!file) close(fd);
  return file;
}

int begin_entry(zipFile archive, const std::string& entry_name, const zip_fileinfo& info, bool raw,
                bool zip64) {
  uLong flags = is_ascii(entry_name) ? 0 : kZipFlagUtf8Name;
  return zipOpenNewFileInZip4_64(archive, entry_name.c_str(), &info, nullptr, 0, nullptr, 0,
                                 nullptr, Z_DEFLATED, kDeflateLevel, raw ? 1 : 0, -MAX_WBITS,
                                 kMemLevel, Z_DEFAULT_STRATEGY, nullptr, 0, 0, flags,
                                 zip64 ? 1 : 0);
}

// The plain bytes of a source, read in order.
class SourceReader {
 public:
  SourceReader() = default;
  SourceReader(const SourceReader&) = delete;
  SourceReader& operator=(const SourceReader&) = delete;
  ~SourceReader() {
    if (fd_ >= 0) close(fd_);
  }

  // False when the source is missing, unreadable or (enciphered) no .krf file.
  bool open(const ZipSource& source) {
    source_ = source;
    if (source.enciphered) {
      struct stat st;
      if (stat(source.path.c_str(), &st) != 0 || !dos_time_of(st.st_mtime, &dos_time_))
        return false;
      // The first piece, read now, tells the plain size.
      if (decrypt_piece(source.path, 0, &pending_, &size_) != FileCipherResult::kFileCipherOk) {
        return false;
      }
      offset_ = pending_.size();
      return true;
    }
    fd_ = ::open(source.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    struct stat st;
    if (fstat(fd_, &st) != 0 || !dos_time_of(st.st_mtime, &dos_time_)) return false;
    size_ = static_cast<uint64_t>(st.st_size);
    return true;
  }

  uint32_t dos_time() const { return dos_time_; }
  uint64_t size() const { return size_; }

  // Up to `capacity` bytes into `buffer`: their number, 0 at the end, -1 on
  // a read error.
  int64_t read(char* buffer, size_t capacity) {
    if (!source_.enciphered) {
      size_t done = 0;
      while (done < capacity) {
        const ssize_t got = ::read(fd_, buffer + done, capacity - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<size_t>(got);
      }
      return static_cast<int64_t>(done);
    }
    if (pending_.empty() && offset_ < size_) {
      uint64_t total = 0;
      if (decrypt_piece(source_.path, offset_, &pending_, &total) !=
              FileCipherResult::kFileCipherOk ||
          total != size_ || pending_.empty()) {
        return -1;
      }
      offset_ += pending_.size();
    }
    const size_t n = std::min(capacity, pending_.size());
    memcpy(buffer, pending_.data(), n);
    pending_.erase(0, n);
    return static_cast<int64_t>(n);
  }

 private:
  ZipSource source_;
  int fd_ = -1;
  uint32_t dos_time_ = 0;
  uint64_t size_ = 0;
  uint64_t offset_ = 0;  // plain bytes deciphered so far
  std::string pending_;  // deciphered, not yet handed out
};

}  // namespace

int zip_file_time(const std::string& source, uint32_t* dos_time) {
  struct stat st;
  if (stat(source.c_str(), &st) != 0) return 0;
  return dos_time_of(st.st_mtime, dos_time) ? 1 : 0;
}

int zip_is_large_file(const std::string& source) {
  struct stat st;
  if (stat(source.c_str(), &st) != 0) return 0;
  return needs_zip64(static_cast<uint64_t>(st.st_size)) ? 1 : 0;
}

zipFile zip_create(const std::string& archive_path) {
  zlib_filefunc64_def functions;
  fill_fopen64_filefunc(&functions);
  functions.zopen64_file = open_archive;
  return zipOpen2_64(archive_path.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
}

int zip_add_file(zipFile archive, const std::string& source, const std::string& entry_name) {
  return zip_add_source(archive, ZipSource{source, false}, entry_name);
}

int zip_add_source(zipFile archive, const ZipSource& source, const std::string& entry_name) {
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kZipCopyBufferSize]);
  if (!buffer) return ZIP_INTERNALERROR;

  // Opened before the entry is begun, so that an unreadable source leaves no
  // empty entry behind.
  SourceReader in;
  if (!in.open(source)) return ZIP_ERRNO;
  zip_fileinfo info{};
  info.dosDate = in.dos_time();
  int status = begin_entry(archive, entry_name, info, false, needs_zip64(in.size()));
  if (status != ZIP_OK) return ZIP_ERRNO;
  for (;;) {
    const int64_t got = in.read(buffer.get(), kZipCopyBufferSize);
    if (got < 0) status = ZIP_ERRNO;
    if (got <= 0) break;
    status = zipWriteInFileInZip(archive, buffer.get(), static_cast<unsigned>(got));
    if (status != ZIP_OK) break;
  }
  if (status < 0) return ZIP_ERRNO;
  return zipCloseFileInZip(archive);
}

int zip_deflate_source(const ZipSource& source, uint64_t max_size, const std::atomic<bool>* stop,
                       DeflatedEntry* out) {
  SourceReader in;
  if (!in.open(source)) return ZIP_ERRNO;
  if (in.size() > max_size) return kZipSourceTooLarge;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kZipCopyBufferSize]);
  if (!buffer) return ZIP_INTERNALERROR;

  z_stream stream{};
  if (deflateInit2(&stream, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, kMemLevel, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    return ZIP_INTERNALERROR;
  }
  DeflatedEntry entry;
  entry.dos_time = in.dos_time();
  uLong crc = crc32(0L, Z_NULL, 0);
  int rc = ZIP_OK;
  try {
    entry.data.resize(deflateBound(&stream, static_cast<uLong>(in.size())));
    size_t used = 0;
    // Deflates what stream.next_in holds; with Z_FINISH until the end.
    auto pump = [&](int flush) {
      for (;;) {
        if (used == entry.data.size()) entry.data.resize(entry.data.size() * 2 + 4096);
        stream.next_out = reinterpret_cast<Bytef*>(entry.data.data() + used);
        stream.avail_out = static_cast<uInt>(
            std::min<size_t>(entry.data.size() - used, std::numeric_limits<uInt>::max()));
        const uInt room = stream.avail_out;
        const int z = deflate(&stream, flush);
        used += room - stream.avail_out;
        if (z == Z_STREAM_END) return true;
        if (z != Z_OK && z != Z_BUF_ERROR) return false;
        if (flush != Z_FINISH && stream.avail_in == 0) return true;
      }
    };
    for (;;) {
      if (stop && stop->load()) {
        rc = kZipStopped;
        break;
      }
      const int64_t got = in.read(buffer.get(), kZipCopyBufferSize);
      if (got < 0) rc = ZIP_ERRNO;
      if (got <= 0) break;
      crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.get()), static_cast<uInt>(got));
      entry.size += static_cast<uint64_t>(got);
      stream.next_in = reinterpret_cast<Bytef*>(buffer.get());
      stream.avail_in = static_cast<uInt>(got);
      if (!pump(Z_NO_FLUSH)) rc = ZIP_INTERNALERROR;
      if (rc != ZIP_OK) break;
    }
    if (rc == ZIP_OK && !pump(Z_FINISH)) rc = ZIP_INTERNALERROR;
    entry.data.resize(used);
    entry.text = stream.data_type == Z_TEXT;
  } catch (const std::bad_alloc&) {
    rc = ZIP_INTERNALERROR;
  }
  deflateEnd(&stream);
  if (rc != ZIP_OK) return rc;
  entry.crc = static_cast<uint32_t>(crc);
  *out = std::move(entry);
  return ZIP_OK;
}

int zip_add_deflated(zipFile archive, const DeflatedEntry& entry, const std::string& entry_name) {
  zip_fileinfo info{};
  info.dosDate = entry.dos_time;
  // minizip marks a deflated entry as text when deflate took it for text;
  // with raw data it cannot tell, so the entry says it from the start.
  info.internal_fa = entry.text ? 1 : 0;
  int status = begin_entry(archive, entry_name, info, true, needs_zip64(entry.size));
  if (status != ZIP_OK) return ZIP_ERRNO;
  // Written in pieces of the copy buffer's size, as a direct add writes.
  const char* data = entry.data.data();
  size_t left = entry.data.size();
  while (status == ZIP_OK && left > 0) {
    const size_t piece = std::min(left, kZipCopyBufferSize);
    status = zipWriteInFileInZip(archive, data, static_cast<unsigned>(piece));
    data += piece;
    left -= piece;
  }
  if (status != ZIP_OK) return ZIP_ERRNO;
  return zipCloseFileInZipRaw64(archive, static_cast<ZPOS64_T>(entry.size), entry.crc);
}

std::string zip_entry_name(const std::string& stored_path) {
  for (size_t start = 0; start <= stored_path.size();) {
    size_t end = stored_path.find('/', start);
    if (end == std::string::npos) end = stored_path.size();
    if (stored_path.compare(start, end - start, "..") == 0) return {};
    start = end + 1;
  }
  size_t slash = stored_path.size() > 2 ? stored_path.find('/', 2) : std::string::npos;
  if (slash == std::string::npos) slash = stored_path.rfind('/');
  std::string name = slash == std::string::npos ? stored_path : stored_path.substr(slash + 1);
  size_t lead = name.find_first_not_of('/');
  name.erase(0, lead == std::string::npos ? name.size() : lead);
  for (char& c : name)
    if (c == '\\' || c == ':') c = '_';
  return name;
}

}  // namespace gallery
