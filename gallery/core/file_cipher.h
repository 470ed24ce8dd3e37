// The private gallery's file cipher: one Blowfish context keyed with the
// logged-in user's file key (GalleryState::file_key), and the .krf format in
// which private media, thumbnails and covers are stored.
//
// A .krf file is an 8-byte header, all numbers little-endian: the format word
// 1 (16 bits), the pad count p (16 bits) and 0 (32 bits); then the plain bytes
// preceded by p zero bytes, so that the body is a whole number of 8-byte
// blocks, each block enciphered on its own. p = 8 - (n mod 8), or 0 when the
// plain size n is a multiple of 8.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/blowfish.h"

namespace gallery {

enum class FileCipherResult {
  kFileCipherOk = 0,
  kFileCipherNoKey = -1,         // no file key is set: nothing is enciphered or written
  kFileCipherSourceFailed = -2,  // the input cannot be opened or read in full
  kFileCipherTargetFailed = -3,  // the output cannot be written
  kFileCipherBadFormat = -4,     // the input is not a well-formed .krf
};

// Holder of the file cipher's context. The context is created on first use and
// keeps its key until the next re-key or wipe. No lock of its own: keying must
// not overlap a file operation of another request.
// Threads: only requests that hold the request mutex (base/request_lock.h) call it. (private files
// are therefore enciphered and deciphered under it).
class FileCipher {
 public:
  FileCipher() = default;
  ~FileCipher();
  FileCipher(const FileCipher&) = delete;
  FileCipher& operator=(const FileCipher&) = delete;

  // Keys the context from the current file key when there is no context yet
  // (or it holds no key). kFileCipherOk, or kFileCipherNoKey when the file key is empty.
  FileCipherResult ensure_file_key();
  // Keys the context anew from the current file key, replacing any earlier
  // key; called right after a login or registration sets the key. kFileCipherOk, or
  // kFileCipherNoKey when the file key is empty (the earlier key is gone).
  FileCipherResult rekey_file_cipher();
  // Overwrites the key-dependent tables and frees the context (log-out,
  // gallery switch). The next operation keys a new one.
  void wipe_file_cipher();

  // Enciphers `plain_path` into `krf_path` / deciphers `krf_path` into
  // `plain_path` (UTF-8 paths). The output is written to a temporary file in
  // the target's folder and renamed over the target only when complete, so on
  // failure an existing target is left as it was. A FileCipherResult;
  // *target_error (when given) is the errno of a failed write of the target.
  [[nodiscard]] FileCipherResult encrypt_file(const std::string& plain_path,
                                              const std::string& krf_path,
                                              int* target_error = nullptr);
  [[nodiscard]] FileCipherResult decrypt_file(const std::string& krf_path,
                                              const std::string& plain_path);
  // The same with paths given as code points.
  [[nodiscard]] FileCipherResult encrypt_file(const std::wstring& plain_path,
                                              const std::wstring& krf_path);
  [[nodiscard]] FileCipherResult decrypt_file(const std::wstring& krf_path,
                                              const std::wstring& plain_path);

  // Deciphers the plain bytes [offset, offset + length) of the .krf file at
  // `krf_path`, reading only the 8-byte blocks that hold them, so that the
  // cost follows the range and not the file. The range is cut at the end
  // of the plain data; *total is the plain size. A FileCipherResult.
  [[nodiscard]] FileCipherResult decrypt_file_range(const std::string& krf_path, uint64_t offset,
                                                    uint64_t length, std::string* plain,
                                                    uint64_t* total);
  // Where a range is deciphered: called once with the length of the range as
  // cut, it returns memory for that many bytes (nullptr: give up).
  using RangeTarget = std::function<unsigned char*(size_t length)>;
  // The same, deciphered straight into the memory `place` gives: the bytes
  // are read into it and deciphered there, with no copy of their own.
  [[nodiscard]] FileCipherResult decrypt_file_range(const std::string& krf_path, uint64_t offset,
                                                    uint64_t length, const RangeTarget& place,
                                                    uint64_t* total);

  // The same over memory; `*krf` / `*plain` is replaced only on success.
  [[nodiscard]] FileCipherResult encrypt_bytes(std::string_view plain, std::string* krf);
  [[nodiscard]] FileCipherResult decrypt_bytes(std::string_view krf, std::string* plain);

 private:
  FileCipherResult ready_for_use();

  Blowfish* context_ = nullptr;
  bool keyed_ = false;
};

FileCipher& file_cipher();

}  // namespace gallery
