#include "request_guard.h"

#include <sodium.h>

#include "base/pseudo_hosts.h"

namespace gallery::host {
namespace {

constexpr char kPublicName[] = "public.localhost";
constexpr char kPrivateName[] = "private.localhost";

std::string with_port(const char* name, int port) {
  return std::string(name) + ":" + std::to_string(port);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

PseudoHost match_host(std::string_view host_header, int port) {
  if (host_header == with_port(kPublicName, port)) return PseudoHost::kPublic;
  if (host_header == with_port(kPrivateName, port)) return PseudoHost::kPrivate;
  return PseudoHost::kNone;
}

std::string browser_host(PseudoHost gallery, int port) {
  return with_port(gallery == PseudoHost::kPrivate ? kPrivateName : kPublicName, port);
}

const char* library_host(PseudoHost gallery) {
  return gallery == PseudoHost::kPrivate ? kPrivatePseudoHost : kPublicPseudoHost;
}

bool is_own_origin(std::string_view origin, int port) {
  return origin == "http://" + with_port(kPublicName, port) ||
         origin == "http://" + with_port(kPrivateName, port);
}

std::string cookie_value(std::string_view cookie_header, std::string_view name) {
  while (!cookie_header.empty()) {
    size_t end = cookie_header.find(';');
    std::string_view pair = trim(cookie_header.substr(0, end));
    cookie_header =
        end == std::string_view::npos ? std::string_view() : cookie_header.substr(end + 1);
    size_t eq = pair.find('=');
    if (eq != std::string_view::npos && trim(pair.substr(0, eq)) == name)
      return std::string(trim(pair.substr(eq + 1)));
  }
  return {};
}

bool token_matches(std::string_view presented, std::string_view expected) {
  if (expected.empty() || presented.size() != expected.size()) return false;
  return sodium_memcmp(presented.data(), expected.data(), expected.size()) == 0;
}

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

std::string new_session_token() {
  if (sodium_init() < 0) return {};
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  sodium_memzero(bytes, sizeof bytes);
  return hex;
}

std::string session_cookie(std::string_view secret) {
  return std::string(kTokenName) + "=" + std::string(secret) + "; HttpOnly; SameSite=Strict; Path=/";
}

GuardDecision check_request(const GuardInput& in) {
  GuardDecision refuse;
  if (in.host_count != 1) return refuse;
  PseudoHost gallery = match_host(in.host, in.port);
  if (gallery == PseudoHost::kNone) return refuse;
  if (in.origin_count > 1) return refuse;
  if (in.origin_count == 1 && !is_own_origin(in.origin, in.port)) return refuse;
  const bool cross_site = equal_ignoring_case(in.fetch_site, "cross-site");

  std::string offered, rest;
  if (take_token_param(in.target, &offered, &rest)) {
    if (cross_site && !(in.fetch_mode == "navigate" && in.fetch_dest == "document"))
      return refuse;
    if (in.token.empty() || !in.redeem || !in.redeem(offered)) return refuse;
    return {cross_site ? GuardAction::kSetCookieAndLoad : GuardAction::kSetCookie, gallery, rest};
  }
  if (cross_site) return refuse;
  if (!token_matches(cookie_value(in.cookie, kTokenName), in.token)) return refuse;
  return {GuardAction::kPass, gallery, {}};
}

namespace {

// True for a path of this host: "/" and no second "/" or "\\" after it
// (which browsers read as another host), no control characters.
bool is_plain_path(std::string_view next) {
  if (next.empty() || next[0] != '/') return false;
  if (next.size() > 1 && (next[1] == '/' || next[1] == '\\')) return false;
  for (unsigned char c : next)
    if (c < 0x21 || c == 0x7f || c == '\\' || c == '"' || c == '<' || c == '>') return false;
  return true;
}

}  // namespace

std::string other_gallery_location(PseudoHost from, int port, std::string_view next,
                                   std::string_view token) {
  PseudoHost to = from == PseudoHost::kPrivate ? PseudoHost::kPublic : PseudoHost::kPrivate;
  std::string path = is_plain_path(next) ? std::string(next) : std::string("/");
  size_t hash = path.find('#');
  if (hash != std::string::npos) path.resize(hash);
  path += path.find('?') == std::string::npos ? "?" : "&";
  return "http://" + browser_host(to, port) + path + kTokenName + "=" + std::string(token);
}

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
         "<meta http-equiv=\"refresh\" content=\"0;url=" + url + "\"><title>Gallery</title>"
         "</head><body><p><a href=\"" + url + "\">Gallery</a></p></body></html>\n";
}

}  // namespace gallery::host
