#include "request_guard.h"

#include <gtest/gtest.h>

namespace gallery::host {
namespace {

TEST(RequestGuard, HostMustMatchExactlyWithThePort) {
  struct Case {
    const char* host;
    PseudoHost expected;
  } cases[] = {
      {"public.localhost:5000", PseudoHost::kPublic},
      {"private.localhost:5000", PseudoHost::kPrivate},
      {"public.localhost:47800", PseudoHost::kNone},  // the canonical port is not ours
      {"public.localhost", PseudoHost::kNone},
      {"Public.Localhost:5000", PseudoHost::kNone},
      {"public.localhost.:5000", PseudoHost::kNone},
      {"127.0.0.1:5000", PseudoHost::kNone},
      {"localhost:5000", PseudoHost::kNone},
      {"evil.example:5000", PseudoHost::kNone},
      {"public.localhost:5000 ", PseudoHost::kNone},
      {"xpublic.localhost:5000", PseudoHost::kNone},
      {"", PseudoHost::kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(match_host(c.host, 5000), c.expected) << c.host;
}

TEST(RequestGuard, LibraryAlwaysSeesTheCanonicalPseudoHost) {
  EXPECT_STREQ(library_host(PseudoHost::kPublic), "public.localhost:47800");
  EXPECT_STREQ(library_host(PseudoHost::kPrivate), "private.localhost:47800");
  EXPECT_EQ(browser_host(PseudoHost::kPrivate, 5000), "private.localhost:5000");
}

TEST(RequestGuard, OnlyOwnOriginsAreAccepted) {
  struct Case {
    const char* origin;
    bool ok;
  } cases[] = {
      {"http://public.localhost:5000", true},
      {"http://private.localhost:5000", true},
      {"https://public.localhost:5000", false},
      {"http://public.localhost:5001", false},
      {"http://public.localhost", false},
      {"http://evil.example", false},
      {"null", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_own_origin(c.origin, 5000), c.ok) << c.origin;
}

TEST(RequestGuard, CookieValueIsFoundAmongOthers) {
  EXPECT_EQ(cookie_value("a=1; moorview_token=abc; b=2", "moorview_token"), "abc");
  EXPECT_EQ(cookie_value("moorview_token=abc", "moorview_token"), "abc");
  EXPECT_EQ(cookie_value("xmoorview_token=abc; b=2", "moorview_token"), "");
  EXPECT_EQ(cookie_value("", "moorview_token"), "");
}

TEST(RequestGuard, TokenComparison) {
  EXPECT_TRUE(token_matches("abcd", "abcd"));
  EXPECT_FALSE(token_matches("abce", "abcd"));
  EXPECT_FALSE(token_matches("abc", "abcd"));
  EXPECT_FALSE(token_matches("abcde", "abcd"));
  EXPECT_FALSE(token_matches("", ""));  // no token: nothing matches
}

TEST(RequestGuard, TokenParamIsSplitOffTheTarget) {
  struct Case {
    const char* target;
    bool found;
    const char* token;
    const char* rest;
  } cases[] = {
      {"/?moorview_token=T", true, "T", "/"},
      {"/index.html?a=1&moorview_token=T&b=2", true, "T", "/index.html?a=1&b=2"},
      {"/x?moorview_token=T&src=./local_file?/p.jpg", true, "T", "/x?src=./local_file?/p.jpg"},
      {"/index.html?a=1", false, "", ""},
      {"/index.html", false, "", ""},
      {"/?xmoorview_token=T", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string token, rest;
    ASSERT_EQ(take_token_param(c.target, &token, &rest), c.found) << c.target;
    if (!c.found) continue;
    EXPECT_EQ(token, c.token) << c.target;
    EXPECT_EQ(rest, c.rest) << c.target;
  }
}

TEST(RequestGuard, SessionTokenIsRandomHex) {
  std::string a = new_session_token(), b = new_session_token();
  ASSERT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_EQ(session_cookie("T"), "moorview_token=T; HttpOnly; SameSite=Strict; Path=/");
}

TEST(RequestGuard, Decisions) {
  const std::string token = "0123456789abcdef";
  const std::string cookie = "moorview_token=" + token;
  struct Case {
    const char* what;
    size_t host_count;
    std::string host;
    size_t origin_count;
    std::string origin;
    std::string fetch_site;
    std::string cookie;
    std::string target;
    GuardAction action;
  } cases[] = {
      {"valid cookie", 1, "public.localhost:5000", 0, "", "", cookie, "/", GuardAction::kPass},
      {"private host", 1, "private.localhost:5000", 0, "", "same-origin", cookie, "/",
       GuardAction::kPass},
      {"own origin", 1, "public.localhost:5000", 1, "http://private.localhost:5000", "", cookie,
       "/", GuardAction::kPass},
      {"no cookie", 1, "public.localhost:5000", 0, "", "", "", "/", GuardAction::kRefuse},
      {"wrong cookie", 1, "public.localhost:5000", 0, "", "", "moorview_token=0123456789abcdee",
       "/", GuardAction::kRefuse},
      {"short cookie", 1, "public.localhost:5000", 0, "", "", "moorview_token=0123", "/",
       GuardAction::kRefuse},
      {"foreign host", 1, "evil.example:5000", 0, "", "", cookie, "/", GuardAction::kRefuse},
      {"wrong port", 1, "public.localhost:5001", 0, "", "", cookie, "/", GuardAction::kRefuse},
      {"other case", 1, "PUBLIC.localhost:5000", 0, "", "", cookie, "/", GuardAction::kRefuse},
      {"no host", 0, "", 0, "", "", cookie, "/", GuardAction::kRefuse},
      {"two hosts", 2, "public.localhost:5000", 0, "", "", cookie, "/", GuardAction::kRefuse},
      {"foreign origin", 1, "public.localhost:5000", 1, "http://evil.example", "", cookie, "/",
       GuardAction::kRefuse},
      {"null origin", 1, "public.localhost:5000", 1, "null", "", cookie, "/", GuardAction::kRefuse},
      {"two origins", 2, "public.localhost:5000", 2, "http://public.localhost:5000", "", cookie,
       "/", GuardAction::kRefuse},
      {"cross-site", 1, "public.localhost:5000", 0, "", "cross-site", cookie, "/",
       GuardAction::kRefuse},
      {"token url", 1, "public.localhost:5000", 0, "", "none", "", "/?moorview_token=" + token,
       GuardAction::kSetCookie},
      {"wrong token url", 1, "public.localhost:5000", 0, "", "none", cookie,
       "/?moorview_token=0123456789abcdee", GuardAction::kRefuse},
      {"token url, cross-site", 1, "public.localhost:5000", 0, "", "cross-site", "",
       "/?moorview_token=" + token, GuardAction::kRefuse},
      {"token url, foreign host", 1, "evil.example:5000", 0, "", "none", "",
       "/?moorview_token=" + token, GuardAction::kRefuse},
  };
  for (const Case& c : cases) {
    GuardInput in;
    in.host_count = c.host_count;
    in.host = c.host;
    in.origin_count = c.origin_count;
    in.origin = c.origin;
    in.fetch_site = c.fetch_site;
    in.cookie = c.cookie;
    in.target = c.target;
    in.port = 5000;
    in.token = token;
    in.redeem = [&](std::string_view offered) { return offered == token; };
    GuardDecision d = check_request(in);
    EXPECT_EQ(d.action, c.action) << c.what;
    if (d.action == GuardAction::kSetCookie) {
      EXPECT_EQ(d.redirect, "/") << c.what;
    }
  }
}

// The road between the pseudo hosts: a browser counts the other pseudo host
// as another site, so only a top-level navigation that spends a fresh token
// crosses, and it is answered with a page that loads the target from here.
TEST(RequestGuard, CrossSiteOnlyAsANavigationWithAToken) {
  const std::string token = "0123456789abcdef";
  struct Case {
    const char* what;
    std::string target;
    std::string mode;
    std::string dest;
    std::string cookie;
    GuardAction action;
  } cases[] = {
      {"navigation with token", "/a.html?x=1&moorview_token=" + token, "navigate", "document", "",
       GuardAction::kSetCookieAndLoad},
      {"frame with token", "/?moorview_token=" + token, "navigate", "iframe", "",
       GuardAction::kRefuse},
      {"fetch with token", "/?moorview_token=" + token, "cors", "empty", "", GuardAction::kRefuse},
      {"navigation, spent token", "/?moorview_token=0123456789abcdee", "navigate", "document", "",
       GuardAction::kRefuse},
      {"navigation with cookie, no token", "/", "navigate", "document",
       "moorview_token=" + token, GuardAction::kRefuse},
  };
  for (const Case& c : cases) {
    GuardInput in;
    in.host_count = 1;
    in.host = "private.localhost:5000";
    in.fetch_site = "cross-site";
    in.fetch_mode = c.mode;
    in.fetch_dest = c.dest;
    in.cookie = c.cookie;
    in.target = c.target;
    in.port = 5000;
    in.token = token;
    in.redeem = [&](std::string_view offered) { return offered == token; };
    GuardDecision d = check_request(in);
    EXPECT_EQ(d.action, c.action) << c.what;
    if (d.action == GuardAction::kSetCookieAndLoad) {
      EXPECT_EQ(d.redirect, "/a.html?x=1");
    }
  }
}

TEST(RequestGuard, RoadToTheOtherGalleryStaysOnItsPseudoHosts) {
  struct Case {
    PseudoHost from;
    std::string next;
    std::string location;
  } cases[] = {
      {PseudoHost::kPublic, "", "http://private.localhost:5000/?moorview_token=T"},
      {PseudoHost::kPrivate, "/a.html?fromviewer=pub",
       "http://public.localhost:5000/a.html?fromviewer=pub&moorview_token=T"},
      {PseudoHost::kPublic, "/index.html#top", "http://private.localhost:5000/index.html?moorview_token=T"},
      {PseudoHost::kPublic, "//evil.example/", "http://private.localhost:5000/?moorview_token=T"},
      {PseudoHost::kPublic, "/\\evil.example", "http://private.localhost:5000/?moorview_token=T"},
      {PseudoHost::kPublic, "http://evil.example/", "http://private.localhost:5000/?moorview_token=T"},
      {PseudoHost::kPublic, "/a b\r\nX: y", "http://private.localhost:5000/?moorview_token=T"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(other_gallery_location(c.from, 5000, c.next, "T"), c.location) << c.next;
  std::string page = load_page("/a.html?x=1&y=\"2\"");
  EXPECT_NE(page.find("content=\"0;url=/a.html?x=1&amp;y=&quot;2&quot;\""), std::string::npos)
      << page;
}

TEST(RequestGuard, EmptyRunTokenRefusesEverything) {
  GuardInput in;
  in.host_count = 1;
  in.host = "public.localhost:5000";
  in.cookie = "moorview_token=";
  in.target = "/?moorview_token=";
  in.port = 5000;
  in.token = "";
  in.redeem = [](std::string_view) { return true; };
  EXPECT_EQ(check_request(in).action, GuardAction::kRefuse);
  in.target = "/";
  EXPECT_EQ(check_request(in).action, GuardAction::kRefuse);
}

}  // namespace
}  // namespace gallery::host
