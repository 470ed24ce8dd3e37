// The theme files (/template/...), answered from the request head that the
// connection layer framed, without cpp-httplib's parser: every page asks for
// a dozen of them, each revalidated, so their cost is the host's cost per
// request. Only a plain GET that the request guard passes with the session
// is answered here, with the same validators and headers as the parser's
// road; anything else (a refusal, a range, an escaped or odd target, a
// file not found below the theme folder) is left to that road.
#pragma once

#include <string>

#include "loopback_server.h"
#include "request_guard.h"

namespace gallery::host {

class ThemeRoad {
 public:
  // `names` and `session` must outlive the road: the port is known after
  // binding.
  ThemeRoad(const std::string& template_folder, const BrowserNames* names,
            const std::string* session);
  ~ThemeRoad();
  ThemeRoad(const ThemeRoad&) = delete;
  ThemeRoad& operator=(const ThemeRoad&) = delete;

  // The answer to `request`; status 0 when it is left to the parser's road.
  QuickAnswer answer(const FramedRequest& request) const;

 private:
  int folder_ = -1;  // the theme folder, opened once
  const BrowserNames* names_;
  const std::string* session_;
};

}  // namespace gallery::host
