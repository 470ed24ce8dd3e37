/*
 * Checks the parts of account mail one by one: reading the server setting, judging hosts and
 * addresses, building the message and its date, and handing the message out in pieces. Only the
 * first test goes through SmtpSettings, with a server listening on loopback to show that no mail
 * arrives; the others call the functions directly. The date test replaces the clock and puts it
 * back at its end.
 */
#include "site/account/account_mail.h"

#include <gtest/gtest.h>

#include <regex>

#include "platform/clock.h"
#include "support/smtp_test_server.h"

namespace gallery {
namespace {

// Settings that no logged-in user stored (a visitor of the login page could
// once store a server of their own) send nothing, as if no server were set.
TEST(AccountMailTest, NothingIsSentThroughSettingsNoUserStored) {
  // A server really listens, so a mail sent by mistake would arrive and be noticed.
  gallery_test::SmtpTestServer server;
  ASSERT_TRUE(server.running()) << server.error();
  SmtpSettings settings;
  settings.server = "127.0.0.1:" + std::to_string(server.port());
  settings.username = "visitor@example.org";
  // The server field is filled in, so kMailNoServer cannot come from a blank setting.
  settings.stored_by = "";
  std::string status;
  EXPECT_EQ(settings.send_account_mail("alice@example.org", "One-time password: X\n", &status), 1);
  EXPECT_EQ(status, kMailNoServer);
  EXPECT_TRUE(server.messages(0, 0).empty());
}

TEST(AccountMailTest, ServerSettingIsSchemeHostAndPortOnly) {
  struct Case {
    const char* setting;
    bool ok;
    const char* scheme;
    const char* host;
    // 0 means that the setting names no port. A typed "x:0" is refused, so the two cannot be
    // confused; 65536 is refused as one past the highest port.
    int port;
  };
  const Case cases[] = {
      {"mail.example.org", true, "smtp", "mail.example.org", 0},
      {"mail.example.org:587", true, "smtp", "mail.example.org", 587},
      {"SMTPS://mail.example.org", true, "smtps", "mail.example.org", 0},
      {"smtp://127.0.0.1:2525", true, "smtp", "127.0.0.1", 2525},
      {"[::1]:25", true, "smtp", "[::1]", 25},
      {"", false, "", "", 0},
      {"user@mail.example.org", false, "", "", 0},
      {"mail.example.org/path", false, "", "", 0},
      {"mail.example.org?x", false, "", "", 0},
      {"http://mail.example.org", false, "", "", 0},
      {"smtp://smtp://x", false, "", "", 0},
      {"x:0", false, "", "", 0},
      {"x:65536", false, "", "", 0},
      {"x:", false, "", "", 0},
      {"x:25a", false, "", "", 0},
      {"[::1", false, "", "", 0},
      {"mail example", false, "", "", 0},
  };
  for (const Case& c : cases) {
    MailServer parsed;
    ASSERT_EQ(parse_mail_server(c.setting, &parsed), c.ok) << c.setting;
    // For a refused setting only the return value counts; the empty strings in its row are not
    // compared.
    if (!c.ok) continue;
    EXPECT_EQ(parsed.scheme, c.scheme) << c.setting;
    EXPECT_EQ(parsed.host, c.host) << c.setting;
    EXPECT_EQ(parsed.port, c.port) << c.setting;
  }
}

TEST(AccountMailTest, LoopbackAndAddressChecks) {
  for (const char* host : {"localhost", "127.0.0.1", "127.1.2.3", "[::1]"})
    EXPECT_TRUE(is_loopback_host(host)) << host;
  // The whole name must match, not just its start: "localhost.evil" begins like a loopback name,
  // and "127.0..1" has an empty part.
  for (const char* host :
       {"127.0.0", "127.0.0.1.5", "128.0.0.1", "127.0.0.1x", "localhost.evil", "127.0..1"})
    EXPECT_FALSE(is_loopback_host(host)) << host;
  EXPECT_TRUE(is_mail_address("jack@altern.org"));
  // The address ends up inside "To: <...>", where a line break would start a header of its own,
  // such as the Bcc here.
  for (const char* bad : {"", "jack", "@altern.org", "jack@", "a@b@c", "a b@c.d",
                          "a@c.d\r\nBcc: x@y", "<a@b.c>", "a@b.c\n"})
    EXPECT_FALSE(is_mail_address(bad)) << bad;
}

TEST(AccountMailTest, MessageHeadersAndCrLfBody) {
  // The body mixes all three line endings. Each must become one CR LF, so the pair after "two" may
  // not count twice, and "four", which has none, gains one.
  std::string message = build_mail_message("Tue, 05 May 2020 14:03:09 GMT", "a@b.c", "me@x.org",
                                           "one\ntwo\r\nthree\rfour");
  EXPECT_EQ(message,
            "Date: Tue, 05 May 2020 14:03:09 GMT\r\n"
            "To: <a@b.c>\r\n"
            "From: <me@x.org>(Orvandel)\r\n"
            "Subject: ACCOUNT INFORMATION\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=UTF-8\r\n"
            "Content-Transfer-Encoding: 8bit\r\n"
            "\r\n"
            "one\r\ntwo\r\nthree\r\nfour\r\n"
            "\r\n");
}

TEST(AccountMailTest, DateIsRfc1123InEnglish) {
  gallery::platform::set_clock_for_tests(1588687389);  // 2020-05-05 14:03:09 UTC
  EXPECT_EQ(rfc1123_date(), "Tue, 05 May 2020 14:03:09 GMT");
  // Exactly one day before the epoch, a Thursday, hence Wednesday at midnight.
  gallery::platform::set_clock_for_tests(-86400);  // 1969-12-31
  EXPECT_EQ(rfc1123_date(), "Wed, 31 Dec 1969 00:00:00 GMT");
  // The checks above are EXPECT, not ASSERT, so a mismatch still reaches this reset and later
  // tests do not run in 1969.
  gallery::platform::reset_clock_for_tests();
}

TEST(AccountMailTest, ReadCallbackHandsOutTheMessageInOrder) {
  MailReadState state;
  // 10 lines of 8 bytes, 90 of 9 and 900 of 10 make 9890 bytes. With a buffer of 100 that takes at
  // least 99 calls, and the total is no multiple of the buffer, so a partly filled one occurs too.
  for (int i = 0; i < 1000; ++i) state.message += "line " + std::to_string(i) + "\r\n";
  std::string received;
  char buffer[100];
  size_t n;
  while ((n = mail_read_callback(buffer, 1, sizeof buffer, &state)) > 0) received.append(buffer, n);
  EXPECT_EQ(received, state.message);
  // The room is size times count, so a zero in either leaves none.
  EXPECT_EQ(mail_read_callback(buffer, 0, 10, &state), 0u);
  EXPECT_EQ(mail_read_callback(buffer, 10, 0, &state), 0u);
}

}  // namespace
}  // namespace gallery
