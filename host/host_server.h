// The loopback HTTP server: every request passes the request guard, GETs and
// POSTs go to the gallery library, and what the library declines is served
// from the run tree by the rules of static_files.h.
#pragma once

#include <atomic>
#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace gallery::host {

class GalleryLibrary;

// One server on 127.0.0.1. Built, bound, run once.
class HostServer {
 public:
  // `library` must outlive the server; `token` is this run's session token.
  HostServer(GalleryLibrary* library, std::string root, std::string token);
  ~HostServer();
  HostServer(const HostServer&) = delete;
  HostServer& operator=(const HostServer&) = delete;

  // Binds 127.0.0.1:`port`, or a free port when `port` is 0. Returns the
  // bound port, or -1.
  int bind(int port);
  // Serves until stop(). Returns 0, or -1 when the server could not run.
  int run();
  // Stops a running server; waits until run() has started (or `gave_up` is
  // set), since a server that is not listening yet cannot be stopped.
  void stop(const std::atomic<bool>& gave_up);

 private:
  void install_handlers();

  GalleryLibrary* library_;
  std::string root_;
  std::string token_;
  int port_ = 0;
  std::unique_ptr<httplib::Server> server_;
};

}  // namespace gallery::host
