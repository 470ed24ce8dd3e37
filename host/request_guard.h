// The checks every request passes before it reaches the gallery: the exact
// Host, the Origin and fetch-site headers, and the session: a one-time
// sign-in token in the URL the host opens (see sign_in_tokens.h), then the
// run's session secret in a cookie.
// All pure functions of the header texts, so each rule can be tested alone.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace gallery::host {

enum class PseudoHost { kNone, kPublic, kPrivate };

// Name of the query parameter that carries a sign-in token and of the cookie
// that carries the session secret.
inline constexpr char kTokenName[] = "moorview_token";

// The gallery a Host header names: exactly "public.localhost:<port>" or
// "private.localhost:<port>" with the port the host listens on.
PseudoHost match_host(std::string_view host_header, int port);

// The Host text a browser uses for the gallery on this port.
std::string browser_host(PseudoHost gallery, int port);

// The pseudo host the library compares with (always the canonical port).
const char* library_host(PseudoHost gallery);

// An Origin header is acceptable when it names one of the two pseudo hosts
// on this port over http.
bool is_own_origin(std::string_view origin, int port);

// The value of cookie `name` in a Cookie header ("" when absent).
std::string cookie_value(std::string_view cookie_header, std::string_view name);

// Compares a presented token with the expected one in constant time. An
// empty expected token matches nothing.
bool token_matches(std::string_view presented, std::string_view expected);

// Splits the token parameter off a request target. Returns false when the
// query has no such parameter. Otherwise *token is its value and *rest the
// target without it ("?" dropped when nothing else is left).
bool take_token_param(std::string_view target, std::string* token, std::string* rest);

// 32 random bytes from libsodium, as 64 lower-case hex digits.
std::string new_session_token();

// The Set-Cookie value that stores the session secret.
std::string session_cookie(std::string_view secret);

// What the guard looks at in one request.
struct GuardInput {
  size_t host_count = 0;        // number of Host headers
  std::string_view host;        // the first Host header
  size_t origin_count = 0;      // number of Origin headers
  std::string_view origin;      // the first Origin header
  std::string_view fetch_site;  // Sec-Fetch-Site, "" when absent
  std::string_view fetch_mode;  // Sec-Fetch-Mode, "" when absent
  std::string_view fetch_dest;  // Sec-Fetch-Dest, "" when absent
  std::string_view cookie;      // the Cookie header, "" when absent
  std::string_view target;      // the raw request target
  int port = 0;                 // the port the host listens on
  std::string_view token;       // this run's session secret (the cookie's value)
  // Spends a sign-in token offered in the target; true when it was good.
  std::function<bool(std::string_view)> redeem;
};

enum class GuardAction {
  kRefuse,     // answer 403
  kSetCookie,  // set the session cookie and redirect to `redirect`
  // Set the session cookie and answer a page that loads `redirect`: for a
  // token spent by a navigation from the other pseudo host, which browsers
  // count as cross-site, so that a redirect would arrive without the cookie.
  kSetCookieAndLoad,
  kPass,       // hand the request on
};

struct GuardDecision {
  GuardAction action = GuardAction::kRefuse;
  PseudoHost gallery = PseudoHost::kNone;
  std::string redirect;  // for kSetCookie: the target without the token
};

// A cross-site request is refused, except a top-level navigation that
// spends a sign-in token: the road between the two pseudo hosts (see
// other_gallery_location) sends the browser across with a fresh token.
GuardDecision check_request(const GuardInput& in);

// The host's own road from one gallery to the other ("/switch_gallery").
inline constexpr char kSwitchGalleryPath[] = "/switch_gallery";

// Where the road sends the browser: the other pseudo host, at `next` (a
// path on it, "/" when `next` is not a plain absolute path), with `token`.
std::string other_gallery_location(PseudoHost from, int port, std::string_view next,
                                   std::string_view token);

// The page that loads `target` (kSetCookieAndLoad).
std::string load_page(std::string_view target);

}  // namespace gallery::host
