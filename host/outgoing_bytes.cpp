/*
 * Keeps queued output as a deque of pieces and writes them to a socket from the front. The append
 * calls add at the back, while send_some() works on the front piece and keeps its progress inside
 * that piece, so a call that stops on a full socket resumes at the same byte. A file piece owns
 * its descriptor, so pieces leave the queue through drop_front(), which closes it.
 */
#include "outgoing_bytes.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace gallery::host {
namespace {

// The largest single sendfile call.
constexpr uint64_t kFileStep = 1u << 30;

// Sends from `data`; the count sent, 0 when the socket is full, -1 on failure.
ssize_t send_bytes(int sock, const char* data, size_t size, bool more) {
  while (true) {
    ssize_t n = send(sock, data, size, MSG_NOSIGNAL | MSG_DONTWAIT | (more ? MSG_MORE : 0));
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  }
}

}  // namespace

OutgoingBytes::~OutgoingBytes() {
  while (!pieces_.empty()) drop_front();
}

OutgoingBytes::OutgoingBytes(OutgoingBytes&& other) noexcept
    : pieces_(std::move(other.pieces_)), sent_bytes_(other.sent_bytes_) {
  // A moved-from deque need not be empty; clearing it makes sure that only one object closes the
  // descriptors.
  other.pieces_.clear();
}

OutgoingBytes& OutgoingBytes::operator=(OutgoingBytes&& other) noexcept {
  if (this != &other) {
    while (!pieces_.empty()) drop_front();
    pieces_ = std::move(other.pieces_);
    sent_bytes_ = other.sent_bytes_;
    other.pieces_.clear();
  }
  return *this;
}

void OutgoingBytes::drop_front() {
  if (pieces_.front().file >= 0) close(pieces_.front().file);
  pieces_.pop_front();
}

void OutgoingBytes::append(const char* data, size_t size) {
  if (size == 0) return;
  // Bytes join the last piece only when it is plain; behind a file or a made body they need a new
  // piece to keep their order.
  if (pieces_.empty() || pieces_.back().file >= 0 || pieces_.back().make) pieces_.emplace_back();
  pieces_.back().bytes.append(data, size);
}

bool OutgoingBytes::append_file(int fd, uint64_t offset, uint64_t length) {
  if (length == 0) return true;
  // The duplicate shares its file position with `fd`, which does no harm because send_some()
  // passes sendfile an explicit offset.
  int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return false;
  Piece piece;
  piece.file = own;
  piece.offset = offset;
  piece.left = length;
  pieces_.push_back(std::move(piece));
  return true;
}

void OutgoingBytes::append_made(uint64_t length, MakePiece make) {
  if (length == 0) return;
  Piece piece;
  piece.make = std::move(make);
  piece.left = length;
  pieces_.push_back(std::move(piece));
}

size_t OutgoingBytes::plain_bytes_at_end() const {
  if (pieces_.empty() || pieces_.back().file >= 0 || pieces_.back().make) return 0;
  return pieces_.back().bytes.size() - pieces_.back().sent;
}

bool OutgoingBytes::only_plain() const {
  return std::all_of(pieces_.begin(), pieces_.end(),
                     [](const Piece& p) { return p.file < 0 && !p.make; });
}

SendState OutgoingBytes::send_some(int sock) {
  while (!pieces_.empty()) {
    Piece& p = pieces_.front();
    const bool more = pieces_.size() > 1;
    if (p.file >= 0) {
      off_t at = static_cast<off_t>(p.offset);
      // sendfile has no flag like MSG_DONTWAIT, so the socket itself must be non-blocking for this
      // call not to wait.
      ssize_t n = sendfile(sock, p.file, &at, static_cast<size_t>(std::min(p.left, kFileStep)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return SendState::kBlocked;
      if (n <= 0) return SendState::kFailed;  // the file shrank or failed, or the client left
      p.offset += static_cast<uint64_t>(n);
      p.left -= static_cast<uint64_t>(n);
      sent_bytes_ += static_cast<uint64_t>(n);
      if (p.left == 0) drop_front();
      continue;
    }
    // Refills only once the previous buffer is fully sent, so a made body holds one buffer at a
    // time. A body of 600 KiB is asked for as 256, 256 and 88 KiB.
    if (p.make && p.sent == p.bytes.size() && p.left > 0) {
      p.bytes.clear();
      p.sent = 0;
      size_t want = static_cast<size_t>(std::min<uint64_t>(p.left, kMadePieceBytes));
      if (!p.make(p.made, want, &p.bytes) || p.bytes.size() != want) return SendState::kFailed;
      p.made += want;
      p.left -= want;
    }
    if (p.sent < p.bytes.size()) {
      // MSG_MORE lets the kernel hold a partial packet while more of this piece or another piece
      // follows.
      ssize_t n =
          send_bytes(sock, p.bytes.data() + p.sent, p.bytes.size() - p.sent, more || p.left > 0);
      if (n < 0) return SendState::kFailed;
      if (n == 0) return SendState::kBlocked;
      p.sent += static_cast<size_t>(n);
      sent_bytes_ += static_cast<uint64_t>(n);
      continue;
    }
    if (p.left == 0) drop_front();
  }
  return SendState::kSent;
}

}  // namespace gallery::host
