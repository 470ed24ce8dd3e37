// The checks every request passes before it reaches the gallery: the exact
// Host, the Origin and fetch-site headers, and the session: a one-time
// sign-in token in the URL the host opens (see sign_in_tokens.h), then the
// run's session secret in a cookie.
//
// Browsers send a cookie to every port of the host name it was set for, so
// the names the browser uses carry a random label of the run
// ("public-<label>.localhost:<port>"): a program of another local user on
// another port cannot name them, and no cookie of the gallery ever reaches it.
// So the label is told to nobody else: no answer names it before the guard
// has passed the request (the pages' policy names no host, a refusal says
// only that), and a Host or Origin is compared exactly as the request wrote
// it, never decoded.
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

// The host names of one run: "public-<label>.localhost:<port>" and
// "private-<label>.localhost:<port>".
struct BrowserNames {
  std::string label;  // 32 lower-case hex digits, random for each run
  int port = 0;       // the port the host listens on
};

// A fresh label: 16 random bytes from libsodium as 32 lower-case hex digits;
// "" when no random bytes can be had.
std::string new_host_label();

// True for a text of the label's form.
bool is_host_label(std::string_view text);

// The gallery a Host header names: exactly one of the two names of the run.
PseudoHost match_host(std::string_view host_header, const BrowserNames& names);

// The Host text a browser uses for the gallery in this run.
std::string browser_host(PseudoHost gallery, const BrowserNames& names);

// The pseudo host the library compares with (always the canonical name and
// port, whatever the browser uses).
const char* library_host(PseudoHost gallery);

// An Origin header is acceptable when it names one of the two hosts of the
// run over http.
bool is_own_origin(std::string_view origin, const BrowserNames& names);

// True for a request that deletes or imports: the web service (only the
// pages' scripts call it) and the add-to dialog's import of a local file.
// Such a request is done only when it comes from a page of the gallery
// itself (Sec-Fetch-Site: same-origin), never from an address opened from
// elsewhere. (The log-out, "/a.html" of the private gallery, is also the
// address of its login page: it is refused from other sites like every
// request, but opens from a bookmark or a typed address.)
bool is_action_target(std::string_view target);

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
  BrowserNames names;           // the host names of the run
  std::string_view token;       // this run's session secret (the cookie's value)
  // Spends a sign-in token offered in the target; true when it was good.
  std::function<bool(std::string_view)> redeem;
};

enum class GuardAction {
  kRefuse,     // answer 403
  kSetCookie,  // set the session cookie and redirect to `redirect`
  // Set the session cookie and answer a page that loads `redirect`: for a
  // token spent by a navigation from another site (the other pseudo host,
  // the sign-in page), so that the page's request comes from this origin
  // and carries the cookie.
  kSetCookieAndLoad,
  kPass,  // hand the request on
};

struct GuardDecision {
  GuardAction action = GuardAction::kRefuse;
  PseudoHost gallery = PseudoHost::kNone;
  std::string redirect;  // for kSetCookie: the target without the token
};

// A request is accepted from a page of the same origin, as the user's own
// navigation (Sec-Fetch-Site: none), or from a program that sends no fetch
// metadata (a browser always does) and holds the cookie. A request from
// another site, the same site included (other ports of the same name), is
// refused, except a top-level navigation that spends a sign-in token: the
// road between the two pseudo hosts (see other_gallery_location) sends the
// browser across with a fresh token. Actions (is_action_target) are
// accepted from the same origin only (or from such a program).
GuardDecision check_request(const GuardInput& in);

// The host's own road from one gallery to the other ("/switch_gallery").
inline constexpr char kSwitchGalleryPath[] = "/switch_gallery";

// Where the road sends the browser: the other pseudo host, at `next` (a
// page of it with its query, see base/page_roads.h; "/" when `next` is no
// plain absolute path of a page), with `token`.
std::string other_gallery_location(PseudoHost from, const BrowserNames& names,
                                   std::string_view next, std::string_view token);

// The page that loads `target` (kSetCookieAndLoad).
std::string load_page(std::string_view target);

// The page of a refused request (kRefuse): the session is missing or stale
// (the browser was closed, the host restarted) or the request came from
// elsewhere. It says how to get back in and names nothing of the request or
// of the run. Self-contained: a refused browser can load nothing else.
const std::string& refusal_page();

}  // namespace gallery::host
