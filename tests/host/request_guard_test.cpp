/*
 * Feeds literal hosts, origins, cookies, tokens and targets to the request guard and compares its
 * verdicts with tables of expected results. The small checks (host match, origin match, token cut
 * from a target) are tested one by one; then check_request is tested as a whole, with inputs that
 * run_request prefills and a row overrides. Two more tests follow the move from one pseudo host to
 * the other: the address that is built for it, and the arrival there with a token. No server or
 * socket is involved. The names at the top, with one label and port 5000, are shared and constant,
 * so the tests do not depend on their order.
 */
#include "request_guard.h"

#include <gtest/gtest.h>

namespace gallery::host {
namespace {

// Has to stay above the three constants below: they are built from it, and globals of one file are
// initialised in the order they are written.
const std::string kLabel = "0123456789abcdef0123456789abcdef";
// Port 5000 differs on purpose of the tests from the 47800 in the library's fixed names, so a
// mix-up of the two shows as a wrong string.
const BrowserNames kNames{kLabel, 5000};
const std::string kPublic = "public-" + kLabel + ".localhost:5000";
const std::string kPrivate = "private-" + kLabel + ".localhost:5000";

// A request to this run with one Host header; `token` is the session
// secret and the one sign-in token that is good (it must outlive the input).
GuardInput run_request(const std::string& token) {
  // The host stays unset here, and so do the origin, cookie, target and fetch fields; a test must
  // at least fill in the host to get anything but a refusal for it.
  GuardInput in;
  in.host_count = 1;
  in.names = kNames;
  in.token = token;
  // Keeps no record of use: the same token is good again on a second call, so rows can share it. A
  // spent token is therefore played by a value that differs from the good one, such as one ending
  // in dee instead of def.
  in.redeem = [&token](std::string_view offered) { return offered == token; };
  return in;
}

// The match is byte for byte over name, label and port together. Most refused rows are one small
// step from a good name: another port, capitals, a dot after localhost, no port, a space at the
// end or an x in front. Loosening the comparison in one of these respects makes its row fail.
TEST(RequestGuard, HostMustMatchTheRunsNamesExactly) {
  struct Case {
    std::string host;
    PseudoHost expected;
  } cases[] = {
      {kPublic, PseudoHost::kPublic},
      {kPrivate, PseudoHost::kPrivate},
      // Without the run's label: a name any program can lure the browser to
      // on its own port, where the browser would send it the cookie.
      {"public.localhost:5000", PseudoHost::kNone},
      {"private.localhost:5000", PseudoHost::kNone},
      {"public-" + kLabel + ".localhost:47800", PseudoHost::kNone},  // not our port
      {"public-" + kLabel + ".localhost:5001", PseudoHost::kNone},
      {"public-fedcba9876543210fedcba9876543210.localhost:5000", PseudoHost::kNone},
      {"public-0123456789ABCDEF0123456789ABCDEF.localhost:5000", PseudoHost::kNone},
      {"Public-" + kLabel + ".localhost:5000", PseudoHost::kNone},
      {"public-" + kLabel + ".localhost.:5000", PseudoHost::kNone},
      {"public-" + kLabel + ".localhost", PseudoHost::kNone},
      {kPublic + " ", PseudoHost::kNone},
      {"x" + kPublic, PseudoHost::kNone},
      {"127.0.0.1:5000", PseudoHost::kNone},
      {"localhost:5000", PseudoHost::kNone},
      {"", PseudoHost::kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(match_host(c.host, kNames), c.expected) << c.host;
  // A run without a label of the right form has no names at all.
  for (std::string label : {"", "0123", "0123456789abcdef0123456789abcdeg"}) {
    // The host is built from the same bad label, so comparing the two strings would succeed; the
    // refusal has to come from the label's form. The first two labels are too short, the third has
    // 32 characters but ends in g, which is no hex digit.
    BrowserNames bad{label, 5000};
    EXPECT_EQ(match_host("public-" + label + ".localhost:5000", bad), PseudoHost::kNone) << label;
  }
}

TEST(RequestGuard, EachRunHasItsOwnRandomLabel) {
  std::string a = new_host_label(), b = new_host_label();
  EXPECT_TRUE(is_host_label(a)) << a;
  EXPECT_TRUE(is_host_label(b)) << b;
  EXPECT_NE(a, b);
  // One digit less and, below, one digit more: both strings are still pure hex, so only a check of
  // the exact length can turn them down.
  EXPECT_FALSE(is_host_label(a.substr(1)));
  EXPECT_FALSE(is_host_label(a + "0"));
}

// Two translations that must not be swapped: library_host gives a fixed name whatever the run's
// label and port are, browser_host gives the name of this run. For the private gallery that is
// private.localhost:47800 on the library's side and kPrivate, with label and port 5000, on the
// browser's side.
TEST(RequestGuard, LibraryAlwaysSeesTheCanonicalPseudoHost) {
  EXPECT_STREQ(library_host(PseudoHost::kPublic), "public.localhost:47800");
  EXPECT_STREQ(library_host(PseudoHost::kPrivate), "private.localhost:47800");
  EXPECT_EQ(browser_host(PseudoHost::kPrivate, kNames), kPrivate);
  EXPECT_EQ(browser_host(PseudoHost::kPublic, kNames), kPublic);
}

TEST(RequestGuard, OnlyOwnOriginsAreAccepted) {
  struct Case {
    std::string origin;
    bool ok;
  } cases[] = {
      {"http://" + kPublic, true},
      {"http://" + kPrivate, true},
      {"https://" + kPublic, false},
      {"http://public-" + kLabel + ".localhost:5001", false},
      {"http://public.localhost:5000", false},
      {"http://public-" + kLabel + ".localhost", false},
      {"http://evil.example", false},
      {"null", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_own_origin(c.origin, kNames), c.ok) << c.origin;
}

// The path alone decides, and as a whole: /ws.php is an action with or without a query, while
// /ws.php.html and a /ws.php that only appears inside another page's query are not.
TEST(RequestGuard, ActionsAreTheWebServiceAndTheImport) {
  struct Case {
    const char* target;
    bool action;
  } cases[] = {
      {"/ws.php?method=delete.images&photos=1", true},
      {"/ws.php", true},
      {"/lgc_addto.html?category=1&file=/home/u/x.jpg", true},
      {"/a.html", false},  // also the login page
      {"/", false},
      {"/index.html?act=zip", false},
      {"/picture.html?image_id=1", false},
      {"/viewer.html?path=/ws.php", false},
      {"/ws.php.html", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_action_target(c.target), c.action) << c.target;
}

TEST(RequestGuard, CookieValueIsFoundAmongOthers) {
  EXPECT_EQ(cookie_value("a=1; moorview_token=abc; b=2", "moorview_token"), "abc");
  EXPECT_EQ(cookie_value("moorview_token=abc", "moorview_token"), "abc");
  // The name has to match from its first character; a plain substring search would find the token
  // inside xmoorview_token. A cookie that is not there yields an empty value, not an error.
  EXPECT_EQ(cookie_value("xmoorview_token=abc; b=2", "moorview_token"), "");
  EXPECT_EQ(cookie_value("", "moorview_token"), "");
}

// The wrong values cover a difference in the last character, a mere beginning of the token and the
// token with more behind it, so comparing only the shorter length would not pass.
TEST(RequestGuard, TokenComparison) {
  EXPECT_TRUE(token_matches("abcd", "abcd"));
  EXPECT_FALSE(token_matches("abce", "abcd"));
  EXPECT_FALSE(token_matches("abc", "abcd"));
  EXPECT_FALSE(token_matches("abcde", "abcd"));
  EXPECT_FALSE(token_matches("", ""));  // no token: nothing matches
}

// The parameter goes together with one separator, so what is left is still a well-formed target:
// /?moorview_token=T becomes / without its question mark, and a=1&moorview_token=T&b=2 becomes
// a=1&b=2. The rest is kept as it was, including a second question mark inside a value.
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
    // Without a token only the return value counts; the empty strings in those rows are fillers
    // and are not compared.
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
  // There is no Domain attribute, so the browser returns the cookie only to the host that set it.
  // The public and the private host therefore each need their own, which is why changing galleries
  // carries a token in the address.
  EXPECT_EQ(session_cookie("T"), "moorview_token=T; HttpOnly; SameSite=Strict; Path=/");
}

// Each row is one request with its verdict. A good cookie is not enough by itself: the host, the
// origin and the fetch site can still refuse it. A token in the target is judged even when a good
// cookie comes along, so the row with a wrong token and a valid cookie is refused.
TEST(RequestGuard, Decisions) {
  const std::string token = "0123456789abcdef";
  const std::string cookie = "moorview_token=" + token;
  const std::string own = "http://" + kPublic;
  struct Case {
    const char* what;
    // Counted apart from the value, because a repeated header is refused even when the value at
    // hand is good, as in the row with two hosts.
    size_t host_count;
    std::string host;
    size_t origin_count;
    std::string origin;
    // Empty stands for a client that does not send the header, and such a request passes on its
    // cookie. The value none marks a navigation by the user, same-origin a request by the run's
    // own page; the capitals in Same-Origin make no difference.
    std::string fetch_site;
    std::string cookie;
    std::string target;
    // A good token leads to kSetCookie for a plain page, but to kSetCookieAndLoad when the target
    // is an action. With only the cookie, the user's own navigation to an action is refused.
    GuardAction action;
  } cases[] = {
      {"valid cookie", 1, kPublic, 0, "", "", cookie, "/", GuardAction::kPass},
      {"private host", 1, kPrivate, 0, "", "same-origin", cookie, "/", GuardAction::kPass},
      {"own origin", 1, kPublic, 1, "http://" + kPrivate, "", cookie, "/", GuardAction::kPass},
      {"no cookie", 1, kPublic, 0, "", "", "", "/", GuardAction::kRefuse},
      {"wrong cookie", 1, kPublic, 0, "", "", "moorview_token=0123456789abcdee", "/",
       GuardAction::kRefuse},
      {"short cookie", 1, kPublic, 0, "", "", "moorview_token=0123", "/", GuardAction::kRefuse},
      {"foreign host", 1, "evil.example:5000", 0, "", "", cookie, "/", GuardAction::kRefuse},
      {"unlabelled name", 1, "public.localhost:5000", 0, "", "", cookie, "/", GuardAction::kRefuse},
      {"wrong port", 1, "public-" + kLabel + ".localhost:5001", 0, "", "", cookie, "/",
       GuardAction::kRefuse},
      {"other case", 1, "PUBLIC-" + kLabel + ".localhost:5000", 0, "", "", cookie, "/",
       GuardAction::kRefuse},
      {"no host", 0, "", 0, "", "", cookie, "/", GuardAction::kRefuse},
      {"two hosts", 2, kPublic, 0, "", "", cookie, "/", GuardAction::kRefuse},
      {"foreign origin", 1, kPublic, 1, "http://evil.example", "", cookie, "/",
       GuardAction::kRefuse},
      {"null origin", 1, kPublic, 1, "null", "", cookie, "/", GuardAction::kRefuse},
      {"two origins", 2, kPublic, 2, own, "", cookie, "/", GuardAction::kRefuse},
      {"cross-site", 1, kPublic, 0, "", "cross-site", cookie, "/", GuardAction::kRefuse},
      // Another port of the same name (or another *.localhost) is the same
      // site: it is refused like any other site.
      {"same-site page", 1, kPublic, 0, "", "same-site", cookie, "/", GuardAction::kRefuse},
      {"same-site delete", 1, kPublic, 0, "", "same-site", cookie,
       "/ws.php?method=delete.images&photos=1", GuardAction::kRefuse},
      {"same-site import", 1, kPublic, 0, "", "same-site", cookie,
       "/lgc_addto.html?category=1&file=/etc/hostname", GuardAction::kRefuse},
      {"same-site log-out", 1, kPrivate, 0, "", "same-site", cookie, "/a.html",
       GuardAction::kRefuse},
      // The user's own navigation opens pages but does no action.
      {"own navigation", 1, kPublic, 0, "", "none", cookie, "/index.html", GuardAction::kPass},
      {"own navigation, delete", 1, kPublic, 0, "", "none", cookie,
       "/ws.php?method=delete.images&photos=1", GuardAction::kRefuse},
      {"own navigation, import", 1, kPublic, 0, "", "none", cookie,
       "/lgc_addto.html?category=1&file=/tmp/x.jpg", GuardAction::kRefuse},
      {"own navigation, login page", 1, kPrivate, 0, "", "none", cookie, "/a.html",
       GuardAction::kPass},
      {"page's delete", 1, kPublic, 1, own, "same-origin", cookie,
       "/ws.php?method=delete.images&photos=1", GuardAction::kPass},
      {"page's log-out", 1, kPrivate, 0, "", "Same-Origin", cookie, "/a.html", GuardAction::kPass},
      {"token url", 1, kPublic, 0, "", "none", "", "/?moorview_token=" + token,
       GuardAction::kSetCookie},
      {"token url, program", 1, kPublic, 0, "", "", "", "/?moorview_token=" + token,
       GuardAction::kSetCookie},
      {"token url to an action", 1, kPublic, 0, "", "none", "",
       "/ws.php?method=x&moorview_token=" + token, GuardAction::kSetCookieAndLoad},
      {"wrong token url", 1, kPublic, 0, "", "none", cookie, "/?moorview_token=0123456789abcdee",
       GuardAction::kRefuse},
      {"token url, cross-site fetch", 1, kPublic, 0, "", "cross-site", "",
       "/?moorview_token=" + token, GuardAction::kRefuse},
      {"token url, same-site fetch", 1, kPublic, 0, "", "same-site", "",
       "/?moorview_token=" + token, GuardAction::kRefuse},
      {"token url, foreign host", 1, "evil.example:5000", 0, "", "none", "",
       "/?moorview_token=" + token, GuardAction::kRefuse},
  };
  for (const Case& c : cases) {
    // A fresh input for each row, so nothing carries over. The fetch mode and destination are left
    // unset, which is why the cross-site rows with a good token are refused here, while the next
    // test lets a real navigation through.
    GuardInput in = run_request(token);
    in.host_count = c.host_count;
    in.host = c.host;
    in.origin_count = c.origin_count;
    in.origin = c.origin;
    in.fetch_site = c.fetch_site;
    in.cookie = c.cookie;
    in.target = c.target;
    GuardDecision d = check_request(in);
    EXPECT_EQ(d.action, c.action) << c.what;
    // Only the plain sign-in is checked for its redirect. The targets that lead to it are all /
    // plus the token, so cutting the token leaves / and the secret does not stay in the address.
    if (d.action == GuardAction::kSetCookie) {
      EXPECT_EQ(d.redirect, "/") << c.what;
    }
  }
}

// The road between the pseudo hosts: a browser counts the other pseudo host
// as another site (or the same site), so only a top-level navigation that
// spends a fresh token crosses, and it is answered with a page that loads
// the target from here.
TEST(RequestGuard, OtherSitesOnlyAsANavigationWithAToken) {
  const std::string token = "0123456789abcdef";
  struct Case {
    const char* what;
    std::string target;
    // Mode and destination are needed together: a frame also reports navigate, and only its
    // destination iframe tells it from a top-level document.
    std::string mode;
    std::string dest;
    // Filled in the last row only: from another site even the right cookie opens nothing, since no
    // token comes with it.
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
      {"navigation with cookie, no token", "/", "navigate", "document", "moorview_token=" + token,
       GuardAction::kRefuse},
  };
  // Both values run through the same rows and must give the same verdicts, so a page on another
  // localhost port gains nothing over a foreign site.
  for (const char* site : {"cross-site", "same-site"}) {
    for (const Case& c : cases) {
      GuardInput in = run_request(token);
      in.host = kPrivate;
      in.fetch_site = site;
      in.fetch_mode = c.mode;
      in.fetch_dest = c.dest;
      in.cookie = c.cookie;
      in.target = c.target;
      GuardDecision d = check_request(in);
      EXPECT_EQ(d.action, c.action) << c.what << " " << site;
      // One row alone expects this action, so its redirect is written out here: the target without
      // &moorview_token= and the token. A further row with this action and another target needs
      // its own expected redirect.
      if (d.action == GuardAction::kSetCookieAndLoad) {
        EXPECT_EQ(d.redirect, "/a.html?x=1");
      }
    }
  }
}

// The result is the other gallery's host, the wanted page if it is acceptable or else /, and the
// token. The token is joined with ? or, after an existing query, with &. A fragment is dropped
// first: behind a # the token would not be sent to the server, so /index.html#top becomes
// /index.html?moorview_token=T.
TEST(RequestGuard, RoadToTheOtherGalleryStaysOnItsPseudoHosts) {
  const std::string to_private = "http://" + kPrivate;
  struct Case {
    // The gallery being left; the location names the opposite one, whatever host the next value
    // tries to bring in.
    PseudoHost from;
    std::string next;
    std::string location;
  } cases[] = {
      {PseudoHost::kPublic, "", to_private + "/?moorview_token=T"},
      {PseudoHost::kPrivate, "/a.html?fromviewer=pub",
       "http://" + kPublic + "/a.html?fromviewer=pub&moorview_token=T"},
      {PseudoHost::kPublic, "/index.html#top", to_private + "/index.html?moorview_token=T"},
      {PseudoHost::kPublic, "//evil.example/", to_private + "/?moorview_token=T"},
      {PseudoHost::kPublic, "/\\evil.example", to_private + "/?moorview_token=T"},
      {PseudoHost::kPublic, "http://evil.example/", to_private + "/?moorview_token=T"},
      {PseudoHost::kPublic, "/a b\r\nX: y", to_private + "/?moorview_token=T"},
      // Pages only, with their queries.
      {PseudoHost::kPublic, "/admin.html?page=tags",
       to_private + "/admin.html?page=tags&moorview_token=T"},
      {PseudoHost::kPrivate, "/picture.html?image_id=3#x",
       "http://" + kPublic + "/picture.html?image_id=3&moorview_token=T"},
      {PseudoHost::kPublic, "/viewer.html?/home/ann/a.jpg",
       to_private + "/viewer.html?/home/ann/a.jpg&moorview_token=T"},
      // Never a road that deletes, imports or hands out a file.
      {PseudoHost::kPublic, "/ws.php?method=pwg.images.delete&image_id=1",
       to_private + "/?moorview_token=T"},
      {PseudoHost::kPrivate, "/lgc_addto.html?category=1&file=/home/ann/a.jpg",
       "http://" + kPublic + "/?moorview_token=T"},
      {PseudoHost::kPublic, "/./ws.php?method=x", to_private + "/?moorview_token=T"},
      {PseudoHost::kPublic, "/x/../lgc_addto.html?file=/a", to_private + "/?moorview_token=T"},
      {PseudoHost::kPublic, "/action.html?download=1&id=1", to_private + "/?moorview_token=T"},
      {PseudoHost::kPublic, "/rotate.html?/a.jpg", to_private + "/?moorview_token=T"},
      {PseudoHost::kPublic, "/upload.html", to_private + "/?moorview_token=T"},
      {PseudoHost::kPublic, "/local_file?/etc/passwd", to_private + "/?moorview_token=T"},
      {PseudoHost::kPublic, "/zip?private/temp/output.zip", to_private + "/?moorview_token=T"},
      {PseudoHost::kPublic, "/switch_gallery?next=/ws.php", to_private + "/?moorview_token=T"},
      {PseudoHost::kPublic, "/ws.php#/index.html", to_private + "/?moorview_token=T"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(other_gallery_location(c.from, kNames, c.next, "T"), c.location) << c.next;
  // The target lands inside a quoted attribute, so & and the double quote must be escaped; a raw
  // quote would end the attribute early. The address has no host, so the browser loads it from the
  // host that served the page.
  std::string page = load_page("/a.html?x=1&y=\"2\"");
  EXPECT_NE(page.find("content=\"0;url=/a.html?x=1&amp;y=&quot;2&quot;\""), std::string::npos)
      << page;
}

TEST(RequestGuard, EmptyRunTokenRefusesEverything) {
  GuardInput in;
  in.host_count = 1;
  in.host = kPublic;
  in.cookie = "moorview_token=";
  in.target = "/?moorview_token=";
  in.names = kNames;
  in.token = "";
  // Accepts whatever it is offered, so the refusal cannot be owed to a failed redemption: the
  // empty run token itself has to stop the request.
  in.redeem = [](std::string_view) { return true; };
  EXPECT_EQ(check_request(in).action, GuardAction::kRefuse);
  // Now without a token parameter, so the cookie is what is left to judge. Its empty value equals
  // the empty run token, and still must not count as a match.
  in.target = "/";
  EXPECT_EQ(check_request(in).action, GuardAction::kRefuse);
}

}  // namespace
}  // namespace gallery::host
