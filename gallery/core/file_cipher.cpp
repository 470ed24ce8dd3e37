/*
 * Enciphers and deciphers .krf data with Blowfish, over whole files, strings and byte ranges of a
 * file. The public operations pass ready_for_use(), which refuses an empty file key and keys the
 * shared context if needed. Whole files and strings then stream through encipher() or decipher(),
 * templates over a source and a sink, while a range is read block by block at computed offsets. An
 * output file is committed, and an output string swapped in, only after the full run has
 * succeeded. Re-keying and wiping act on the same context, so neither may happen during an
 * operation.
 */
#include "core/file_cipher.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/utf8_codec.h"
#include "core/gallery_state.h"
#include "core/start_sweep.h"
#include "platform/durable_file.h"

namespace gallery {
namespace {

constexpr size_t kHeaderSize = 8;
// The 8-byte header fits this pattern too: a full first chunk is the header plus 102392 body
// bytes, which is 12799 whole blocks.
constexpr size_t kChunkSize = 102400;  // a multiple of 8: chunks and blocks line up
constexpr uint16_t kFormatWord = 1;

// The number of zero bytes that fill the plain data up to whole blocks: 13 bytes leave a rest of 5
// and need 3, while 16 or 0 bytes need none.
unsigned pad_for(uint64_t plain_size) {
  unsigned rest = static_cast<unsigned>(plain_size % 8);
  return rest == 0 ? 0 : 8 - rest;
}

void write_header(unsigned pad, unsigned char* header) {
  memset(header, 0, kHeaderSize);
  // The pad is at most 7, so its low byte is enough; the memset already put zero in the high byte
  // and the four bytes after it.
  header[0] = kFormatWord & 0xFF;
  header[1] = kFormatWord >> 8;
  header[2] = static_cast<unsigned char>(pad);
}

// The format word is not checked: every writer puts 1 there.
FileCipherResult check_header(const unsigned char* header, uint64_t krf_size, unsigned* pad) {
  // Both bytes of the little-endian count are read, so a nonzero high byte makes the count exceed
  // 7 and is refused below.
  unsigned p = header[2] | static_cast<unsigned>(header[3]) << 8;
  // The size check also refuses a header-only file that claims a pad.
  if (p > 7 || krf_size < kHeaderSize + p) return FileCipherResult::kFileCipherBadFormat;
  *pad = p;
  return FileCipherResult::kFileCipherOk;
}

void decrypt_blocks(const Blowfish* ctx, unsigned char* bytes, size_t length) {
  // Rounds down to whole blocks, so a trailing part of fewer than 8 bytes would stay as it is; the
  // callers here pass multiples of 8.
  blowfish_decrypt_buffer(ctx, bytes, length / 8 * 8);
}

// Sources deliver exactly the bytes asked for or fail (error or early end);
// sinks take all the bytes or fail.

struct MemorySource {
  std::string_view data;
  size_t at = 0;

  bool read_exact(unsigned char* buffer, size_t length) {
    // The subtraction cannot wrap, because at moves forward only after this check and so never
    // passes the end.
    if (data.size() - at < length) return false;
    memcpy(buffer, data.data() + at, length);
    at += length;
    return true;
  }
};

struct StringSink {
  std::string* out;

  bool write(const unsigned char* bytes, size_t length) {
    out->append(reinterpret_cast<const char*>(bytes), length);
    return true;
  }
};

// A regular file opened for reading.
class InputFile {
 public:
  // Also closes the descriptor when open_regular() opened the path but then returned false, for
  // instance because it names a folder.
  ~InputFile() {
    if (fd_ >= 0) close(fd_);
  }

  bool open_regular(const std::string& path, int extra_flags = 0) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | extra_flags);
    if (fd_ < 0) return false;
    struct stat st;
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // The size is taken once. The transforms read exactly this many bytes, so data appended later
    // is ignored and a file that shrinks counts as a failed read.
    size_ = static_cast<uint64_t>(st.st_size);
    return true;
  }

  uint64_t size() const { return size_; }

  bool read_exact(unsigned char* buffer, size_t length) {
    // read() may return fewer bytes than asked for, so the loop goes on until the full length has
    // arrived.
    while (length > 0) {
      ssize_t got = read(fd_, buffer, length);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;  // error, or the file shrank while read
      buffer += got;
      length -= static_cast<size_t>(got);
    }
    return true;
  }

  // Exactly `length` bytes from `offset`; false on an error or a short file.
  bool read_exact_at(unsigned char* buffer, size_t length, uint64_t offset) {
    while (length > 0) {
      // pread() takes its own offset and leaves the file position alone, so ranges can be read in
      // any order.
      ssize_t got = pread(fd_, buffer, length, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      buffer += got;
      length -= static_cast<size_t>(got);
      offset += static_cast<uint64_t>(got);
    }
    return true;
  }

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

// A temporary file (mode 0600) beside the target, put in place by commit();
// removed again when not committed. `error` is the errno of a failed step.
class OutputFile {
 public:
  bool create_beside(const std::string& target) {
    error = file_.open(target, 0600, kTempKrfPattern);
    return error == 0;
  }
  bool write(const unsigned char* bytes, size_t length) {
    error = file_.write(bytes, length);
    return error == 0;
  }
  bool commit() {
    error = file_.commit();
    return error == 0;
  }

  // Each step overwrites this, so a caller has to stop at the first failure to keep its errno.
  int error = 0;

 private:
  platform::FileReplacement file_;
};

// The .krf writer over `plain_size` bytes of `in`.
template <class Source, class Sink>
FileCipherResult encipher(const Blowfish* ctx, uint64_t plain_size, Source& in, Sink& out) {
  // Example with 13 plain bytes: the pad is 3, the first block holds 3 zeros and 5 plain bytes,
  // and the loop enciphers the other 8. The result is 8 + 16 = 24 bytes. Empty input gives the
  // header alone.
  unsigned pad = pad_for(plain_size);
  unsigned char header[kHeaderSize];
  write_header(pad, header);
  if (!out.write(header, kHeaderSize)) return FileCipherResult::kFileCipherTargetFailed;

  auto buffer = std::make_unique<unsigned char[]>(kChunkSize);
  uint64_t remaining = plain_size;
  if (pad != 0) {
    // The first block: the pad bytes (zero), then the first n mod 8 bytes.
    memset(buffer.get(), 0, 8);
    if (!in.read_exact(buffer.get() + pad, 8 - pad))
      return FileCipherResult::kFileCipherSourceFailed;
    blowfish_encrypt_buffer(ctx, buffer.get(), 8);
    if (!out.write(buffer.get(), 8)) return FileCipherResult::kFileCipherTargetFailed;
    // Cannot go below zero: a nonzero pad means plain_size mod 8 is 8 - pad, so at least that many
    // bytes were there. What remains is a multiple of 8.
    remaining -= 8 - pad;
  }
  while (remaining > 0) {
    size_t length = static_cast<size_t>(std::min<uint64_t>(kChunkSize, remaining));
    if (!in.read_exact(buffer.get(), length)) return FileCipherResult::kFileCipherSourceFailed;
    blowfish_encrypt_buffer(ctx, buffer.get(), length);  // length is a multiple of 8 here
    if (!out.write(buffer.get(), length)) return FileCipherResult::kFileCipherTargetFailed;
    remaining -= length;
  }
  return FileCipherResult::kFileCipherOk;
}

// The .krf reader over `krf_size` bytes of `in`.
template <class Source, class Sink>
FileCipherResult decipher(const Blowfish* ctx, uint64_t krf_size, Source& in, Sink& out) {
  // Checks the shape before anything is read: 24 bytes pass, 23 do not. It also ensures that the
  // first chunk contains the whole header and that every chunk ends on a block boundary.
  if (krf_size < kHeaderSize || (krf_size - kHeaderSize) % 8 != 0)
    return FileCipherResult::kFileCipherBadFormat;

  auto buffer = std::make_unique<unsigned char[]>(kChunkSize);
  uint64_t remaining = krf_size;
  bool first = true;
  while (remaining > 0) {
    size_t length = static_cast<size_t>(std::min<uint64_t>(kChunkSize, remaining));
    if (!in.read_exact(buffer.get(), length)) return FileCipherResult::kFileCipherSourceFailed;
    size_t skip = 0;
    if (first) {
      // The first chunk holds the header; the header and the pad bytes are dropped.
      unsigned pad = 0;
      FileCipherResult rc = check_header(buffer.get(), krf_size, &pad);
      if (rc != FileCipherResult::kFileCipherOk) return rc;
      // The header is stored in the clear, so deciphering starts behind it. For a header-only file
      // the length here is 0.
      decrypt_blocks(ctx, buffer.get() + kHeaderSize, length - kHeaderSize);
      // For a 24-byte file with a pad of 3 this skips 11 bytes and leaves 13 to write. The size
      // check in check_header() keeps skip from exceeding the chunk length.
      skip = kHeaderSize + pad;
      first = false;
    } else {
      decrypt_blocks(ctx, buffer.get(), length);
    }
    if (!out.write(buffer.get() + skip, length - skip))
      return FileCipherResult::kFileCipherTargetFailed;
    remaining -= length;
  }
  return FileCipherResult::kFileCipherOk;
}

// Runs a transform from one file to another. The source is opened first, so a source that cannot
// be opened leaves no temporary file behind and *target_error untouched.
template <class Transform>
FileCipherResult transform_file(const std::string& source_path, const std::string& target_path,
                                int* target_error, Transform transform) {
  InputFile in;
  if (!in.open_regular(source_path)) return FileCipherResult::kFileCipherSourceFailed;
  OutputFile out;
  // This value stands when the temporary file cannot be created, since the transform is then not
  // run.
  FileCipherResult rc = FileCipherResult::kFileCipherTargetFailed;
  if (out.create_beside(target_path)) {
    rc = transform(in.size(), in, out);
    // Only a complete result replaces the target; a failed commit is reported as a target failure
    // like a failed write.
    if (rc == FileCipherResult::kFileCipherOk && !out.commit())
      rc = FileCipherResult::kFileCipherTargetFailed;
  }
  // When reading the source or checking its format fails midway, this is 0, because the writes up
  // to then succeeded.
  if (target_error != nullptr) *target_error = out.error;
  return rc;
}

}  // namespace

FileCipher::~FileCipher() { wipe_file_cipher(); }

// A context that already holds a key is left alone even if the file key has changed since; taking
// over a new key is the work of rekey_file_cipher().
FileCipherResult FileCipher::ensure_file_key() {
  if (context_ == nullptr) {
    context_ = new Blowfish;
    blowfish_reset(context_);
    keyed_ = false;
  }
  if (!keyed_) keyed_ = blowfish_set_key(context_, gallery_state().file_key.c_str()) == 0;
  return keyed_ ? FileCipherResult::kFileCipherOk : FileCipherResult::kFileCipherNoKey;
}

FileCipherResult FileCipher::rekey_file_cipher() {
  if (context_ == nullptr) context_ = new Blowfish;
  // The reset comes before the new key is set, so the earlier key is gone even when setting the
  // new one fails.
  blowfish_reset(context_);
  keyed_ = blowfish_set_key(context_, gallery_state().file_key.c_str()) == 0;
  return keyed_ ? FileCipherResult::kFileCipherOk : FileCipherResult::kFileCipherNoKey;
}

void FileCipher::wipe_file_cipher() {
  if (context_ == nullptr) return;
  // The tables must be overwritten while the context is still owned; after the delete its memory
  // may be reused with the key material in it.
  blowfish_reset(context_);
  // Keeps the overwrite from being dropped as a dead store before the free.
  asm volatile("" : : "r"(context_) : "memory");
  delete context_;
  context_ = nullptr;
  keyed_ = false;
}

// A cipher without a key would encipher with the bare initial tables: refuse.
FileCipherResult FileCipher::ready_for_use() {
  // Tested on each operation, so an emptied file key stops the cipher even while the context is
  // still keyed from before.
  if (gallery_state().file_key.empty()) return FileCipherResult::kFileCipherNoKey;
  return ensure_file_key();
}

FileCipherResult FileCipher::encrypt_file(const std::string& plain_path,
                                          const std::string& krf_path, int* target_error) {
  FileCipherResult rc = ready_for_use();
  if (rc != FileCipherResult::kFileCipherOk) return rc;
  return transform_file(plain_path, krf_path, target_error,
                        [this](uint64_t size, InputFile& in, OutputFile& out) {
                          return encipher(context_, size, in, out);
                        });
}

FileCipherResult FileCipher::decrypt_file(const std::string& krf_path,
                                          const std::string& plain_path) {
  FileCipherResult rc = ready_for_use();
  if (rc != FileCipherResult::kFileCipherOk) return rc;
  return transform_file(krf_path, plain_path, nullptr,
                        [this](uint64_t size, InputFile& in, OutputFile& out) {
                          return decipher(context_, size, in, out);
                        });
}

FileCipherResult FileCipher::encrypt_file(const std::wstring& plain_path,
                                          const std::wstring& krf_path) {
  std::string plain, krf;
  // A path that cannot be converted is reported as a failure of the side it names, before any file
  // is opened.
  if (!wide_to_utf8_exact(plain_path, &plain)) return FileCipherResult::kFileCipherSourceFailed;
  if (!wide_to_utf8_exact(krf_path, &krf)) return FileCipherResult::kFileCipherTargetFailed;
  return encrypt_file(plain, krf);
}

FileCipherResult FileCipher::decrypt_file(const std::wstring& krf_path,
                                          const std::wstring& plain_path) {
  std::string krf, plain;
  if (!wide_to_utf8_exact(krf_path, &krf)) return FileCipherResult::kFileCipherSourceFailed;
  if (!wide_to_utf8_exact(plain_path, &plain)) return FileCipherResult::kFileCipherTargetFailed;
  return decrypt_file(krf, plain);
}

FileCipherResult FileCipher::encrypt_bytes(std::string_view plain, std::string* krf) {
  FileCipherResult rc = ready_for_use();
  if (rc != FileCipherResult::kFileCipherOk) return rc;
  if (krf == nullptr) return FileCipherResult::kFileCipherTargetFailed;
  std::string result;
  // Header, plain bytes and at most 7 pad bytes fit in this, so the appends need no reallocation.
  result.reserve(kHeaderSize + plain.size() + 8);
  MemorySource in{plain};
  StringSink out{&result};
  rc = encipher(context_, plain.size(), in, out);
  if (rc == FileCipherResult::kFileCipherOk) krf->swap(result);
  return rc;
}

FileCipherResult FileCipher::decrypt_file_range(const std::string& krf_path, uint64_t offset,
                                                uint64_t length, std::string* plain,
                                                uint64_t* total) {
  std::string result;
  FileCipherResult rc = decrypt_file_range(
      krf_path, offset, length,
      [&result](size_t size) {
        // The size arrives already cut to the end of the plain data, so a huge requested length
        // does not cause a huge allocation.
        result.resize(size);
        return reinterpret_cast<unsigned char*>(result.data());
      },
      total);
  if (rc == FileCipherResult::kFileCipherOk) plain->swap(result);
  return rc;
}

FileCipherResult FileCipher::decrypt_file_range(const std::string& krf_path, uint64_t offset,
                                                uint64_t length, const RangeTarget& place,
                                                uint64_t* total) {
  FileCipherResult rc = ready_for_use();
  if (rc != FileCipherResult::kFileCipherOk) return rc;
  InputFile in;
  // With O_NOFOLLOW the open fails if the last part of the path is a symbolic link.
  if (!in.open_regular(krf_path, O_NOFOLLOW)) return FileCipherResult::kFileCipherSourceFailed;
  const uint64_t krf_size = in.size();
  unsigned char header[kHeaderSize];
  if (krf_size < kHeaderSize || (krf_size - kHeaderSize) % 8 != 0)
    return FileCipherResult::kFileCipherBadFormat;
  if (!in.read_exact_at(header, kHeaderSize, 0)) return FileCipherResult::kFileCipherSourceFailed;
  unsigned pad = 0;
  rc = check_header(header, krf_size, &pad);
  if (rc != FileCipherResult::kFileCipherOk) return rc;
  const uint64_t size = krf_size - kHeaderSize - pad;
  // Past the end the range becomes empty. The next line then changes nothing, even where size -
  // offset wraps around, because 0 is not greater than any value.
  if (offset >= size) length = 0;
  // Compares with the bytes left instead of adding offset and length, which could overflow. With
  // size 13, offset 10 and length 100 the range is cut to 3.
  if (length > size - offset) length = size - offset;
  unsigned char* out = place(static_cast<size_t>(length));
  // For an empty range place is still called, with 0, and may return nullptr.
  if (out == nullptr && length > 0) return FileCipherResult::kFileCipherTargetFailed;
  // Plain byte i is body byte pad + i. The whole blocks of the range are read
  // straight into `out` and deciphered there; a block cut by either end of
  // the range goes through a block of its own.
  const uint64_t body = pad + offset;
  uint64_t done = 0;
  // Example with pad 3, offset 2 and length 20: body is 5, so the first block gives its last 3
  // bytes. The next 16 bytes are two whole blocks deciphered in place, and the last byte comes
  // from a block of its own.
  while (done < length) {
    const uint64_t at = body + done;
    const uint64_t block_start = at / 8 * 8;
    const size_t skip = static_cast<size_t>(at - block_start);
    const uint64_t left = length - done;
    if (skip != 0 || left < 8) {
      unsigned char block[8];
      if (!in.read_exact_at(block, 8, kHeaderSize + block_start))
        return FileCipherResult::kFileCipherSourceFailed;
      decrypt_blocks(context_, block, 8);
      // The smaller value matters when the range begins and ends inside one block: with skip 2 and
      // 3 bytes left, only 3 are copied, not 6.
      size_t take = static_cast<size_t>(std::min<uint64_t>(8 - skip, left));
      memcpy(out + done, block + skip, take);
      done += take;
    } else {
      const size_t whole = static_cast<size_t>(left / 8 * 8);
      // Here skip is 0, so at is itself a block start and can serve as the read offset.
      if (!in.read_exact_at(out + done, whole, kHeaderSize + at))
        return FileCipherResult::kFileCipherSourceFailed;
      decrypt_blocks(context_, out + done, whole);
      done += whole;
    }
  }
  *total = size;
  return FileCipherResult::kFileCipherOk;
}

FileCipherResult FileCipher::decrypt_bytes(std::string_view krf, std::string* plain) {
  FileCipherResult rc = ready_for_use();
  if (rc != FileCipherResult::kFileCipherOk) return rc;
  if (plain == nullptr) return FileCipherResult::kFileCipherTargetFailed;
  std::string result;
  // The plain data is shorter than the .krf by at least the header, so this is always enough.
  result.reserve(krf.size());
  MemorySource in{krf};
  StringSink out{&result};
  rc = decipher(context_, krf.size(), in, out);
  if (rc == FileCipherResult::kFileCipherOk) plain->swap(result);
  return rc;
}

// The one shared cipher, built on the first call. Its destructor wipes the key when statics are
// destroyed at normal process exit.
FileCipher& file_cipher() {
  static FileCipher cipher;
  return cipher;
}

}  // namespace gallery
