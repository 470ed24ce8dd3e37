// The bytes of responses not yet sent on one connection, in order: plain
// bytes, parts of open files (sent by the kernel) and bodies made piece by
// piece. Nothing here waits: send_some() sends what the socket takes now and
// says whether the rest must wait until the socket is writable again, so
// that a slow reader holds a queue and a descriptor, never a thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

namespace gallery::host {

// The largest piece a made body is asked for at a time.
inline constexpr size_t kMadePieceBytes = 256 * 1024;

// Appends to `out` the next at most `want` bytes of a body made piece by
// piece, from `at` (bytes of it already made). False when the source failed.
using MakePiece = std::function<bool(uint64_t at, size_t want, std::string* out)>;

enum class SendState {
  kSent,     // everything queued is sent
  kBlocked,  // the socket is full: send again once it is writable
  kFailed,   // the client left or a source failed; the connection ends
};

class OutgoingBytes {
 public:
  OutgoingBytes() = default;
  ~OutgoingBytes();
  OutgoingBytes(OutgoingBytes&& other) noexcept;
  OutgoingBytes& operator=(OutgoingBytes&& other) noexcept;
  OutgoingBytes(const OutgoingBytes&) = delete;
  OutgoingBytes& operator=(const OutgoingBytes&) = delete;

  void append(const char* data, size_t size);
  // Queues `length` bytes of `fd` from `offset`; keeps a duplicate of `fd`
  // (the caller may close its own at once). False when it cannot.
  bool append_file(int fd, uint64_t offset, uint64_t length);
  void append_made(uint64_t length, MakePiece make);

  bool empty() const { return pieces_.empty(); }
  // Plain bytes queued at the end (what a further append() would join).
  size_t plain_bytes_at_end() const;
  // True when everything queued is plain bytes.
  bool only_plain() const;

  SendState send_some(int sock);
  // Bytes sent so far, of every piece.
  uint64_t sent_bytes() const { return sent_bytes_; }

 private:
  struct Piece {
    std::string bytes;  // plain bytes, sent from `sent`
    size_t sent = 0;
    int file = -1;  // or part of a file
    uint64_t offset = 0;
    uint64_t left = 0;  // file or made bytes still to send
    MakePiece make;     // or a body made piece by piece
    uint64_t made = 0;
  };
  void drop_front();

  std::deque<Piece> pieces_;
  uint64_t sent_bytes_ = 0;
};

}  // namespace gallery::host
