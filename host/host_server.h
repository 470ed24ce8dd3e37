// The loopback HTTP server: every request passes the request guard and the
// body limits; the host's own roads (theme files, media, local files, the
// archive) are served by the rules of static_files.h, everything else goes to
// the gallery library. Every response carries nosniff, a same-origin
// referrer policy (with no referrer at all, a browser posts its forms with
// "Origin: null", which the guard refuses) and the pages' content security
// policy.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "request_guard.h"

namespace httplib {
class ContentReader;
struct Request;
struct Response;
}  // namespace httplib

namespace gallery::host {

class GalleryLibrary;
class LoopbackServer;
class SignInTokens;
class ThemeRoad;

// Largest request bodies: a form (ample for the pages' longest id lists and
// texts) and an upload (the largest file size the gallery's settings allow,
// 999 MB, and a margin for the form around it).
inline constexpr uint64_t kMaxFormBody = 8ull << 20;
inline constexpr uint64_t kMaxUploadBody = 1ull << 30;

// One server on 127.0.0.1. Built, bound, run once.
class HostServer {
 public:
  // `library` and `sign_ins` must outlive the server; `session` is this
  // run's session secret, the value of the cookie a sign-in sets; `label`
  // the run's label of the host names (see request_guard.h).
  HostServer(GalleryLibrary* library, std::string root, std::string session, SignInTokens* sign_ins,
             std::string label);
  ~HostServer();
  HostServer(const HostServer&) = delete;
  HostServer& operator=(const HostServer&) = delete;

  // Binds 127.0.0.1:`port`, or a free port when `port` is 0. Returns the
  // bound port, or -1.
  int bind(int port);
  // Lets a second start of the host with `secret` (see running_host.h) ask
  // for fresh sign-in tokens. Call before run().
  void accept_sign_in_requests(std::string secret) { control_ = std::move(secret); }
  // Serves until stop(). Returns 0, or -1 when the server could not run.
  int run();
  // Stops a running server; waits until run() has started (or `gave_up` is
  // set), since a server that is not listening yet cannot be stopped.
  void stop(const std::atomic<bool>& gave_up);

 private:
  void install_handlers();
  // Before any road: the sign-in control, the request guard and the body
  // limits. True when it answered the request itself.
  bool answer_before_routing(const httplib::Request& req, httplib::Response& res);
  // The sign-in control road: fresh sign-in tokens for a second start.
  void answer_sign_in_control(const httplib::Request& req, httplib::Response& res);
  // GET: the host's own roads first (true when one answered), then the library.
  bool answer_host_road(const httplib::Request& req, httplib::Response& res);
  // The road to the other gallery's pseudo host.
  void switch_gallery(const httplib::Request& req, httplib::Response& res);
  void answer_library_get(const httplib::Request& req, httplib::Response& res);
  // POST: an upload form or a plain form, both to the library.
  void answer_post(const httplib::Request& req, httplib::Response& res,
                   const httplib::ContentReader& content_reader);

  GalleryLibrary* library_;
  std::string root_;
  std::string session_;
  SignInTokens* sign_ins_;
  std::string control_;
  BrowserNames names_;
  std::unique_ptr<LoopbackServer> server_;
  std::unique_ptr<ThemeRoad> theme_road_;  // theme files without the parser
};

}  // namespace gallery::host
