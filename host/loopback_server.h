// cpp-httplib's server with its own connection model and request framing.
// cpp-httplib parses requests and writes responses; this class decides how
// connections are served:
//  - connections wait for their requests in one epoll set (see
//    connection_loop.h); a worker reads what arrived, within the head's
//    deadline and size limit, and serves the request once its head is
//    complete, so idle keep-alive and slowly trickled requests hold none;
//  - the parser gets a copy of the head in which a second "?" is masked
//    (cpp-httplib refuses it, the gallery's URLs carry it) and handlers get
//    the exact target back;
//  - Range headers are held back until the handlers run, so that the access
//    check comes before any range answer (see byte_range.h);
//  - a request whose body was not read to its end (a refused request, say)
//    closes the connection, so that the body is never read as a request;
//  - a response is sent in as few writes as it takes, and large file bodies
//    go from the file to the socket in the kernel (send_file_body); what the
//    reader does not take at once is sent by the connection loop as it
//    reads, so a slow reader holds no worker;
//  - request bodies come with a Content-Length, and heads end their lines
//    with CR LF only, so that no body is read without a bound and no
//    header is seen otherwise by the parser than by the framing;
//  - TCP_NODELAY on every connection and a long listen backlog.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "connection_loop.h"

namespace gallery::host {

// A request head as the framing read it: the method, the exact target and
// the headers with their values as they came (spaces around them trimmed).
// Views into the connection's buffer, valid while the request is answered.
struct FramedRequest {
  std::string_view method, target, version;
  std::vector<std::pair<std::string_view, std::string_view>> headers;
  // How many headers have `name` (any case); the first one's value, "" when none.
  size_t count(std::string_view name) const;
  std::string_view value(std::string_view name) const;
};

// A response of a quick road (see set_quick_road): the status, its own
// header lines ("Name: value\r\n" each) and, for a 200, the body: bytes
// kept in memory, or the whole of an open file (the server closes it).
struct QuickAnswer {
  int status = 0;  // 0: not answered, the request goes to the parser
  std::string headers;
  std::shared_ptr<const std::string> body;
  int file = -1;
  uint64_t length = 0;
};
using QuickRoad = std::function<QuickAnswer(const FramedRequest&)>;

class LoopbackServer : public httplib::Server {
 public:
  explicit LoopbackServer(size_t workers = kRequestWorkers);
  ~LoopbackServer() override;

  // Raises the listen backlog of the bound socket (cpp-httplib listens with
  // 5). Call after binding.
  void widen_backlog();

  // A road tried before the parser for each GET without a body on a kept
  // connection: what it answers is sent with the default headers, and the
  // parser never sees the request. Call before listening.
  void set_quick_road(QuickRoad road) { quick_road_ = std::move(road); }
  // Shadows the parser's: the quick road's answers carry the same headers.
  void set_default_headers(httplib::Headers headers);

 private:
  class LoopQueue;

  bool process_and_close_socket(socket_t sock) override;
  bool serve(ClientConnection& connection);
  bool answer_quickly(const FramedRequest& request, ClientConnection& connection);

  ConnectionLoop loop_;
  QuickRoad quick_road_;
  std::string default_lines_;  // the default headers as header lines
};

// Raises the soft limit of open files to the hard limit (at most 65536): each
// waiting connection holds a descriptor, and 1024 are few.
void raise_open_file_limit();

// Sends `length` bytes of the open file `fd` from `offset` as (the rest of)
// the body of the response being written on this thread: on a
// LoopbackServer worker the kernel copies them from the file to the socket
// (sendfile) and `sink` is told of them; elsewhere they are read and written
// through `sink`. For a body of known length only (set_content_provider with
// a length): the bytes must reach the socket as they are, not framed as
// chunks. False when the file or the client failed.
bool send_file_body(httplib::DataSink& sink, int fd, uint64_t offset, uint64_t length);

// Sends a body of `length` bytes that `make` produces piece by piece as the
// reader takes them (on a LoopbackServer worker, later, from the connection
// loop; elsewhere at once through `sink`). For a body of known length only.
bool send_made_body(httplib::DataSink& sink, uint64_t length, MakePiece make);

// Marks the connection of the request being served on this thread as the
// user's (it showed the session): it is never closed to make room for others.
void vouch_for_connection();

}  // namespace gallery::host
