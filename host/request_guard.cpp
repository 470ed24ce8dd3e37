/*
 * Decides whether a request comes from the signed-in browser, and builds the names, cookies and
 * pages that decision relies on. check_request() first matches the Host and Origin headers against
 * this run's random host names, then weighs the fetch metadata, and last wants either a token in
 * the address, which is exchanged for the cookie, or the cookie itself. It keeps no state of its
 * own: names, session token and the redeeming callback arrive in its input.
 */
#include "request_guard.h"

#include <sodium.h>

#include "base/page_roads.h"
#include "base/pseudo_hosts.h"
#include "base/string_util.h"
#include "platform/ascii_text.h"

namespace gallery::host {
namespace {

constexpr size_t kLabelBytes = 16;

// With label L and port 8080 the private gallery is "private-L.localhost:8080". The same string
// goes into addresses and is compared with the Host header, so both uses must keep to this one
// function.
std::string host_name(PseudoHost gallery, const BrowserNames& names) {
  return std::string(gallery == PseudoHost::kPrivate ? "private-" : "public-") + names.label +
         ".localhost:" + std::to_string(names.port);
}

// Returns two lowercase hex digits per byte, or an empty string when libsodium cannot start, so
// callers must check for empty. The buffer has one byte extra because sodium_bin2hex writes a
// terminating NUL: 16 bytes need 33 characters and give 32.
std::string random_hex(size_t bytes) {
  if (sodium_init() < 0) return {};
  std::string hex(bytes * 2 + 1, '\0');
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()),
                 raw.size());
  sodium_memzero(raw.data(), raw.size());
  hex.pop_back();  // the terminating NUL
  return hex;
}

}  // namespace

std::string new_host_label() { return random_hex(kLabelBytes); }

bool is_host_label(std::string_view text) {
  if (text.size() != kLabelBytes * 2) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

PseudoHost match_host(std::string_view host_header, const BrowserNames& names) {
  // Without a label of the right form the names would be guessable.
  if (!is_host_label(names.label)) return PseudoHost::kNone;
  // The comparison is exact, port included: a header without the port or in other letter case
  // matches neither gallery.
  if (host_header == host_name(PseudoHost::kPublic, names)) return PseudoHost::kPublic;
  if (host_header == host_name(PseudoHost::kPrivate, names)) return PseudoHost::kPrivate;
  return PseudoHost::kNone;
}

std::string browser_host(PseudoHost gallery, const BrowserNames& names) {
  return host_name(gallery, names);
}

const char* library_host(PseudoHost gallery) {
  return gallery == PseudoHost::kPrivate ? kPrivatePseudoHost : kPublicPseudoHost;
}

// Either gallery's origin passes, since match_host() knows both. An origin of "null" or with
// another scheme fails at the prefix.
bool is_own_origin(std::string_view origin, const BrowserNames& names) {
  constexpr std::string_view kScheme = "http://";
  if (origin.substr(0, kScheme.size()) != kScheme) return false;
  return match_host(origin.substr(kScheme.size()), names) != PseudoHost::kNone;
}

bool is_action_target(std::string_view target) {
  std::string_view path = target.substr(0, target.find('?'));
  return path == "/ws.php" || path == "/lgc_addto.html";
}

// Splits each pair at its first '=', so a value may itself contain '='. The first pair of that
// name wins; a missing one gives an empty string, which token_matches() refuses.
std::string cookie_value(std::string_view cookie_header, std::string_view name) {
  while (!cookie_header.empty()) {
    size_t end = cookie_header.find(';');
    std::string_view pair = platform::trim_spaces_and_tabs(cookie_header.substr(0, end));
    cookie_header =
        end == std::string_view::npos ? std::string_view() : cookie_header.substr(end + 1);
    size_t eq = pair.find('=');
    if (eq != std::string_view::npos && platform::trim_spaces_and_tabs(pair.substr(0, eq)) == name)
      return std::string(platform::trim_spaces_and_tabs(pair.substr(eq + 1)));
  }
  return {};
}

bool token_matches(std::string_view presented, std::string_view expected) {
  // The sizes must agree before sodium_memcmp, which reads the same count from both sides and
  // takes the same time wherever they differ. An empty expected token matches nothing, not even an
  // empty cookie.
  if (expected.empty() || presented.size() != expected.size()) return false;
  return sodium_memcmp(presented.data(), expected.data(), expected.size()) == 0;
}

// Writing T for the token's name, "/a?x=1&T=abc&y=2" gives the token "abc" and the rest
// "/a?x=1&y=2". Only the first such item is taken out, and empty items are dropped. Without one,
// both outputs stay untouched.
bool take_token_param(std::string_view target, std::string* token, std::string* rest) {
  size_t q = target.find('?');
  if (q == std::string_view::npos) return false;
  std::string_view query = target.substr(q + 1);
  const std::string prefix = std::string(kTokenName) + "=";
  bool found = false;
  std::string kept;
  while (true) {
    size_t amp = query.find('&');
    std::string_view item = query.substr(0, amp);
    if (!found && item.substr(0, prefix.size()) == prefix) {
      found = true;
      token->assign(item.substr(prefix.size()));
    } else if (!item.empty()) {
      if (!kept.empty()) kept += '&';
      kept += item;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  if (!found) return false;
  rest->assign(target.substr(0, q));
  if (!kept.empty()) *rest += "?" + kept;
  return true;
}

std::string new_session_token() { return random_hex(32); }

// Without a Domain attribute the cookie belongs to one host name, so each gallery's name needs its
// own sign-in. Without an expiry it lasts for the browser session, and HttpOnly hides it from page
// scripts.
std::string session_cookie(std::string_view secret) {
  return std::string(kTokenName) + "=" + std::string(secret) +
         "; HttpOnly; SameSite=Strict; Path=/";
}

GuardDecision check_request(const GuardInput& in) {
  GuardDecision refuse;
  if (in.host_count != 1) return refuse;
  PseudoHost gallery = match_host(in.host, in.names);
  if (gallery == PseudoHost::kNone) return refuse;
  if (in.origin_count > 1) return refuse;
  if (in.origin_count == 1 && !is_own_origin(in.origin, in.names)) return refuse;
  // "" is a program without fetch metadata; it still needs the cookie or a token.
  const bool same_origin =
      in.fetch_site.empty() || equal_ignoring_case(in.fetch_site, "same-origin");
  // Browsers send "none" for a navigation the user started, such as a typed address or a bookmark.
  const bool own_navigation = equal_ignoring_case(in.fetch_site, "none");

  std::string offered, rest;
  if (take_token_param(in.target, &offered, &rest)) {
    const bool from_elsewhere = !same_origin && !own_navigation;
    // A request from another site may bring a token only as a top-level page load, not as an
    // image, frame or script fetch.
    if (from_elsewhere && !(in.fetch_mode == "navigate" && in.fetch_dest == "document"))
      return refuse;
    // Redeeming comes after the header checks, so a request refused by them does not use up its
    // token.
    if (in.token.empty() || !in.redeem || !in.redeem(offered)) return refuse;
    // A redirect would keep the fetch site of the first request, which the
    // target would then refuse: the page loads it from this origin instead.
    const bool load = from_elsewhere || (!same_origin && is_action_target(rest));
    // With a good token, "none" on "/" sets the cookie directly, while "none" on "/ws.php" or a
    // cross-site page load goes through the load page.
    return {load ? GuardAction::kSetCookieAndLoad : GuardAction::kSetCookie, gallery, rest};
  }
  // Without a token, a navigation started by the user may open pages but not action targets, even
  // with a valid cookie.
  if (!same_origin && !(own_navigation && !is_action_target(in.target))) return refuse;
  if (!token_matches(cookie_value(in.cookie, kTokenName), in.token)) return refuse;
  return {GuardAction::kPass, gallery, {}};
}

namespace {

// True for a path of this host: "/" and no second "/" or "\\" after it
// (which browsers read as another host), no control characters.
bool is_plain_path(std::string_view next) {
  if (next.empty() || next[0] != '/') return false;
  if (next.size() > 1 && (next[1] == '/' || next[1] == '\\')) return false;
  for (const char byte : next) {
    // The unsigned cast lets bytes from 0x80 up pass; as negative chars they would fall below 0x21
    // and be refused.
    const unsigned char c = static_cast<unsigned char>(byte);
    if (c < 0x21 || c == 0x7f || c == '\\' || c == '"' || c == '<' || c == '>') return false;
  }
  return true;
}

}  // namespace

std::string other_gallery_location(PseudoHost from, const BrowserNames& names,
                                   std::string_view next, std::string_view token) {
  PseudoHost to = from == PseudoHost::kPrivate ? PseudoHost::kPublic : PseudoHost::kPrivate;
  // The fragment is cut off because a token appended after '#' would stay in the browser and not
  // reach the server.
  std::string path(next.substr(0, next.find('#')));
  // Only a page: the load page that spends the token makes its target a
  // same-origin request, which an action must never be from a navigation.
  if (!is_plain_path(path) || !is_page_road(std::string_view(path).substr(0, path.find('?'))))
    path = "/";
  path += path.find('?') == std::string::npos ? "?" : "&";
  return "http://" + browser_host(to, names) + path + kTokenName + "=" + std::string(token);
}

// The target stands inside two quoted attributes, so quotes and angle brackets must not end them.
// Working character by character keeps the '&' of an added entity from being escaped again.
std::string load_page(std::string_view target) {
  std::string url;
  for (char c : target) {
    switch (c) {
      case '&': url += "&amp;"; break;
      case '"': url += "&quot;"; break;
      case '<': url += "&lt;"; break;
      case '>': url += "&gt;"; break;
      case '\'': url += "&#39;"; break;
      default: url.push_back(c);
    }
  }
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta http-equiv=\"refresh\" content=\"0;url=" +
         url +
         "\"><title>Gallery</title>"
         "</head><body><p><a href=\"" +
         url + "\">Gallery</a></p></body></html>\n";
}

// The page is built once on first use, and the returned reference stays valid for later calls.
const std::string& refusal_page() {
  static const std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>Gallery: sign in again</title><style>"
      "body{margin:0;font-family:sans-serif;background:#f4f5f8;color:#222}"
      "main{max-width:32em;margin:12vh auto;padding:1.5em 2em;background:#fff;"
      "border:1px solid #dde;border-radius:6px}"
      "h1{font-size:1.3em;margin-top:0}code{background:#eef;padding:0 .25em}"
      "</style></head><body><main><h1>This gallery window has no sign-in</h1>"
      "<p>The gallery opens only in the browser window that its program opened. After the "
      "browser was closed, or when the program was started again, this page has lost its "
      "sign-in.</p>"
      "<p>To get back in, start the gallery again: run <code>bin/moorview</code> (or "
      "<code>./launch</code>) in the gallery's folder. If it is still running, it opens a "
      "new window that is signed in; nothing is lost.</p></main></body></html>\n";
  return page;
}

}  // namespace gallery::host
