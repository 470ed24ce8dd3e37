// cpp-httplib's server with its own connection loop, so that the host can
// escape each request line before cpp-httplib parses it (see
// request_target.h), restore the exact target and take over Range handling
// (see byte_range.h) before any handler runs.
#pragma once

#include <httplib.h>

namespace gallery::host {

class LoopbackServer : public httplib::Server {
 private:
  bool process_and_close_socket(socket_t sock) override;
};

}  // namespace gallery::host
