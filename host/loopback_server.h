// cpp-httplib's server with its own connection model and request framing.
// cpp-httplib parses requests and writes responses; this class decides how
// connections are served:
//  - every connection has its own thread (at most kMaxConnectionThreads, the
//    rest wait for one), so an idle keep-alive or a slowly trickled request
//    never holds up another request;
//  - the request head is read here, within a deadline and a size limit, before
//    cpp-httplib sees it; the parser gets a copy in which a second "?" is
//    masked (cpp-httplib refuses it, the gallery's URLs carry it) and handlers
//    get the exact target back;
//  - Range headers are held back until the handlers run, so that the access
//    check comes before any range answer (see byte_range.h);
//  - a request whose body was not read to its end (a refused request, say)
//    closes the connection, so that the body is never read as a request;
//  - TCP_NODELAY on every connection and a long listen backlog.
#pragma once

#include <httplib.h>

#include <cstddef>

namespace gallery::host {

// Limits of the request framing.
inline constexpr size_t kMaxRequestLine = 8192;       // as sent, method and version included
inline constexpr size_t kMaxRequestHead = 64 * 1024;  // request line and headers
inline constexpr int kHeadDeadlineSeconds = 10;       // from the first byte of a request
inline constexpr int kIdleSeconds = 5;                // between requests on one connection
inline constexpr size_t kMaxConnectionThreads = 256;

class LoopbackServer : public httplib::Server {
 public:
  LoopbackServer();
  ~LoopbackServer() override;

  // Raises the listen backlog of the bound socket (cpp-httplib listens with
  // 5). Call after binding.
  void widen_backlog();
  // Wakes every connection waiting for its next request so that stop() does
  // not wait for idle connections.
  void wake_connections();

 private:
  bool process_and_close_socket(socket_t sock) override;

  int wake_fd_ = -1;  // an eventfd, readable once stopping
};

}  // namespace gallery::host
