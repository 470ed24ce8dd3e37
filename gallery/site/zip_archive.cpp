/*
 * Writes zip archives through minizip, one deflated entry per source file. The caller gets a
 * handle from zip_create and passes it to zip_add_file for each source, one after another, since a
 * handle has one entry open at a time. An add takes the time stamp and the Zip64 choice from the
 * file first, because both go into the entry's start, then copies the bytes through a buffer.
 * Nothing here closes the archive itself, so that stays with the caller.
 */
#include "site/zip_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <new>

namespace gallery {
namespace {

constexpr uint32_t kZipFlagUtf8Name = 0x800;  // general-purpose bit 11
constexpr uint64_t kZip32Limit = 0xFFFFFFFFu;

uint32_t dos_word(const std::tm& t) {
  // Packs the fields as bits: 2024-03-05 14:30:07 gives date 0x5865 and time 0x73C3, so
  // 0x586573C3. The year must lie in 1980 to 2107 to fit its seven bits.
  uint32_t date = static_cast<uint32_t>(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
  uint32_t time = static_cast<uint32_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
  return date << 16 | time;
}

bool is_ascii(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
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
  // After a successful fdopen the stream owns the descriptor; only on failure must it be closed
  // here.
  if (!file) close(fd);
  return file;
}

}  // namespace

int zip_file_time(const std::string& source, uint32_t* dos_time) {
  struct stat st;
  if (stat(source.c_str(), &st) != 0) return 0;
  std::tm local{};
  time_t mtime = st.st_mtime;
  if (!localtime_r(&mtime, &local)) return 0;
  // tm_year counts from 1900, so 80 is 1980 and 207 is 2107; clamping keeps dos_word from
  // overflowing its year field.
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
  return 1;
}

int zip_is_large_file(const std::string& source) {
  struct stat st;
  if (stat(source.c_str(), &st) != 0) return 0;
  uint64_t size = static_cast<uint64_t>(st.st_size);
  // Deflate grows data it cannot shrink (media files) by a few bytes per
  // block; an entry begun without Zip64 whose deflated size reaches the limit
  // cannot be closed.
  return size >= kZip32Limit || compressBound(static_cast<uLong>(size)) >= kZip32Limit;
}

zipFile zip_create(const std::string& archive_path) {
  zlib_filefunc64_def functions;
  fill_fopen64_filefunc(&functions);
  // The other callbacks remain the stdio ones, which is why open_archive must return a FILE*.
  functions.zopen64_file = open_archive;
  return zipOpen2_64(archive_path.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
}

int zip_add_file(zipFile archive, const std::string& source, const std::string& entry_name) {
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kZipCopyBufferSize]);
  if (!buffer) return ZIP_INTERNALERROR;

  zip_fileinfo info{};
  uint32_t dos_time = 0;
  if (!zip_file_time(source, &dos_time)) return ZIP_ERRNO;
  info.dosDate = dos_time;
  int zip64 = zip_is_large_file(source);

  // Opened before the entry is begun, so that an unreadable source leaves no
  // empty entry behind.
  FILE* in = fopen(source.c_str(), "rb");
  if (!in) return ZIP_ERRNO;

  // Pure ASCII names read the same in either encoding, so only others need the flag.
  uLong flags = is_ascii(entry_name) ? 0 : kZipFlagUtf8Name;
  int status = zipOpenNewFileInZip4_64(archive, entry_name.c_str(), &info, nullptr, 0, nullptr, 0,
                                       nullptr, Z_DEFLATED, 5, 0, -MAX_WBITS, 8,
                                       Z_DEFAULT_STRATEGY, nullptr, 0, 0, flags, zip64);
  if (status != ZIP_OK) {
    fclose(in);
    return ZIP_ERRNO;
  }
  size_t got = 0;
  do {
    got = fread(buffer.get(), 1, kZipCopyBufferSize, in);
    if (got < kZipCopyBufferSize && !feof(in)) status = ZIP_ERRNO;
    if (got > 0) status = zipWriteInFileInZip(archive, buffer.get(), static_cast<unsigned>(got));
  } while (status == ZIP_OK && got > 0);
  fclose(in);
  if (status < 0) return ZIP_ERRNO;
  return zipCloseFileInZip(archive);
}

// Only a whole ".." component is refused: "a/../b" gives an empty name, while "a..b" passes.
std::string zip_entry_name(const std::string& stored_path) {
  for (size_t start = 0; start <= stored_path.size();) {
    size_t end = stored_path.find('/', start);
    if (end == std::string::npos) end = stored_path.size();
    if (stored_path.compare(start, end - start, "..") == 0) return {};
    start = end + 1;
  }
  // "/_upload/a/b.jpg" gives "a/b.jpg"; "/b.jpg" has no slash from index 2 on, so the last slash
  // is used and "b.jpg" remains.
  size_t slash = stored_path.size() > 2 ? stored_path.find('/', 2) : std::string::npos;
  if (slash == std::string::npos) slash = stored_path.rfind('/');
  std::string name = slash == std::string::npos ? stored_path : stored_path.substr(slash + 1);
  size_t lead = name.find_first_not_of('/');
  // A doubled slash could leave the name absolute; a name of slashes alone becomes empty.
  name.erase(0, lead == std::string::npos ? name.size() : lead);
  return name;
}

}  // namespace gallery
