// The host under a browser's connection pattern and a hostile local process:
// stalls, starvation, oversized and smuggled requests, what is served, the
// sign-in token, and what start-up and shut-down leave on disk.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "support/text_search.h"

namespace gallery::host {
namespace {

namespace fs = std::filesystem;

// The tests run the host as a separate process on a throwaway folder tree and judge it from
// outside: by the answers on its port, its error output, its exit code, and the files and modes it
// leaves. A signed-in test starts the host, trades the start's token for a session, and sends that
// session with later requests through the HTTP client or a raw socket. Raw sockets are used where
// the exact bytes matter, such as unfinished or badly framed requests. The fixture's port,
// process, token and folder fields are shared state that a start sets, so requests come after it.
class HostHardening : public HostFixture {
 protected:
  // Keyed databases, made by a first run that is then stopped.
  void make_databases() {
    // An ASSERT leaves only the function it stands in, so callers wrap this helper in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(stop(), 0);
  }
};

using gallery_test::count_of;

// Sorts its own copy, so the caller's order is kept. The list must not be empty. Of 21 values it
// takes index 10, the true middle; of an even number it would take the upper of the two middle
// ones.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Times the same request over one kept connection and over new ones, then compares medians so that
// a few slow answers do not decide. With a fresh median of 1 ms the bound is 2 * 1 + 5 = 7 ms,
// well under a 40 ms delay; the added 5 ms leaves room when both are close to zero.
TEST_F(HostHardening, KeepAliveResponsesDoNotWaitForTheClientsAck) {
  ASSERT_NO_FATAL_FAILURE(start_and_sign_in());
  constexpr int kRequests = 21;
  auto c = client();
  c.set_keep_alive(true);
  ASSERT_EQ(status_of(c.Get(kTheme, headers())), 200);  // the connection is open
  std::vector<double> kept, fresh;
  for (int i = 0; i < kRequests; ++i) {
    auto begin = std::chrono::steady_clock::now();
    ASSERT_EQ(status_of(c.Get(kTheme, headers())), 200);
    kept.push_back(milliseconds_since(begin));
  }
  // These timings include setting up the connection, which the kept one has already paid for.
  for (int i = 0; i < kRequests; ++i) {
    auto begin = std::chrono::steady_clock::now();
    std::string response = raw_exchange(get_request(kTheme, true, "Connection: close\r\n"));
    ASSERT_EQ(response.substr(0, 12), "HTTP/1.1 200");
    fresh.push_back(milliseconds_since(begin));
  }
  // Held behind the client's delayed ACK each keep-alive answer took about
  // 40 ms, many times a fresh connection's; compared with that, so that a
  // slow or busy machine does not matter.
  EXPECT_LT(median(kept), 2 * median(fresh) + 5.0)
      << "keep-alive " << median(kept) << " ms, fresh " << median(fresh) << " ms";
  EXPECT_EQ(stop(), 0);
}

TEST_F(HostHardening, IdleAndTricklingConnectionsDoNotDelayARequest) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Counted before signing in, so that no client connection is part of the baseline. The wait
  // further down is for this number plus 200 idle and 8 trickling sockets.
  const size_t open_sockets = sockets_of(pid_);  // the listening ones
  ASSERT_NO_FATAL_FAILURE(sign_in());
  std::vector<int> idle;
  for (int i = 0; i < 200; ++i) {
    int fd = connect_socket();
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
  }
  std::vector<int> trickling;
  std::string partial = get_request(kTheme);
  for (int i = 0; i < 8; ++i) {
    int fd = connect_socket();
    ASSERT_GE(fd, 0);
    // Ten bytes leave the request head unfinished, so the host has to keep waiting for the rest.
    // MSG_NOSIGNAL turns a connection closed by the host into a failed send instead of a SIGPIPE
    // that would end the test program.
    ASSERT_EQ(send(fd, partial.data(), 10, MSG_NOSIGNAL), 10);
    trickling.push_back(fd);
  }
  // Until the host has taken them all (on a busy machine too), so that the
  // request below is timed behind them, not behind their accepting.
  ASSERT_TRUE(host_holds_sockets(open_sockets + idle.size() + trickling.size()))
      << "the host holds " << sockets_of(pid_) << " sockets";
  auto begin = std::chrono::steady_clock::now();
  std::string response = raw_exchange(get_request(kTheme, true, "Connection: close\r\n"));
  double took = milliseconds_since(begin);
  EXPECT_EQ(response.substr(0, 12), "HTTP/1.1 200");
  // Held behind them it waited for minutes (each idle one held a worker 5 s,
  // so that even the first worker freed came later than this bound).
  EXPECT_LT(took, 4500.0);
  for (int fd : trickling) {
    // The eleventh byte goes out only after the timed request is answered, so these heads stayed
    // incomplete for the whole measurement.
    ASSERT_EQ(send(fd, partial.data() + 10, 1, MSG_NOSIGNAL), 1);
    close(fd);
  }
  for (int fd : idle) close(fd);
  EXPECT_EQ(stop(), 0);
}

TEST_F(HostHardening, BodiesAreBoundedAndRefusedBodiesNeverBecomeRequests) {
  ASSERT_NO_FATAL_FAILURE(start_and_sign_in());
  // Too large: answered at once, before the body is sent.
  std::string big = "POST /index.html HTTP/1.1\r\nHost: " + own_host() +
                    "\r\nCookie: moorview_token=" + session_ +
                    "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                    "Content-Length: 209715200\r\n\r\na=";
  // The head announces 209715200 bytes (200 * 1024 * 1024) but only the two bytes "a=" follow, so
  // a host that waited for the body would not answer. The session is sent along so that the size
  // is the reason for the refusal.
  std::string response = raw_exchange(big);
  EXPECT_EQ(response.substr(0, 12), "HTTP/1.1 413") << response;
  EXPECT_NE(response.find("too large"), std::string::npos) << response;
  std::string chunked = "POST /index.html HTTP/1.1\r\nHost: " + own_host() +
                        "\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n";
  // A chunked body does not state its length in advance. This request carries no session, yet 411
  // is expected and not 403: the framing is judged before the access.
  EXPECT_EQ(raw_exchange(chunked).substr(0, 12), "HTTP/1.1 411");

  // A refused POST whose body is a complete request: one answer, then the
  // connection is closed.
  std::string smuggled = get_request(kTheme);
  // Content-Length is exactly the size of the inner request, so by the rules of HTTP all those
  // bytes are body. If the host left them unread and kept the connection, they would be taken for
  // the next request.
  std::string refused = "POST /index.html HTTP/1.1\r\nHost: " + own_host() +
                        "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                        std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled;
  response = raw_exchange(refused);
  EXPECT_EQ(response.substr(0, 12), "HTTP/1.1 403") << response;
  // Each answer starts with a status line, so a count of 2 would mean that the body was answered
  // too.
  EXPECT_EQ(count_of(response, "HTTP/1.1 "), 1) << response;
  EXPECT_EQ(stop(), 0);
}

TEST_F(HostHardening, AccessCheckComesBeforeRangesAndLongUrlsPass) {
  ASSERT_NO_FATAL_FAILURE(start_and_sign_in());
  // The three are wrong in different ways: no numbers, an end before the start, and a unit other
  // than bytes.
  for (const char* range : {"bytes=x-y", "bytes=5-1", "items=0-1"}) {
    std::string extra = std::string("Range: ") + range + "\r\nConnection: close\r\n";
    // Without the session the answer must be the plain refusal, so that a bad range does not
    // change what a stranger is told.
    EXPECT_EQ(raw_exchange(get_request(kTheme, false, extra)).substr(0, 12), "HTTP/1.1 403")
        << range;
    // With the session the unusable range is ignored and the whole file is sent with 200.
    std::string whole = raw_exchange(get_request(kTheme, true, extra));
    EXPECT_EQ(whole.substr(0, 12), "HTTP/1.1 200") << range;
  }
  // 2000 escapes: 6000 bytes as sent.
  std::string query;
  for (int i = 0; i < 2000; ++i) query += "%41";
  auto c = client();
  EXPECT_EQ(status_of(c.Get((std::string(kTheme) + "?x=" + query).c_str(), headers())), 200);
  // Together with the 6000 bytes accepted above, this sets the URL limit somewhere between the two
  // lengths.
  std::string too_long(9000, 'a');
  EXPECT_EQ(status_of(c.Get((std::string(kTheme) + "?x=" + too_long).c_str(), headers())), 414);
  EXPECT_EQ(stop(), 0);
}

TEST_F(HostHardening, MediaRoadsServeOnlyMediaAndEveryResponseIsLabelled) {
  // Written after the start, whose sweep removes files that no row names.
  ASSERT_NO_FATAL_FAILURE(start_and_sign_in());
  tmp_.write("run/data/public/_upload/a/p.jpg", "picture");
  tmp_.write("run/data/public/_upload/a/page.html", "<script>alert(1)</script>");
  tmp_.write("run/data/public/_data/a/icon.svg", "<svg onload=alert(1)/>");
  tmp_.write("run/data/public/_upload/a/notes.txt", "text");
  // A link out of the media folder, named like a picture.
  fs::create_symlink("../../db/pub_moorview.db", root_ + "/data/public/_upload/a/leak.jpg");
  auto c = client();
  // The picture is the control: it shows that the folder itself is served, so the refusals below
  // are due to the single files.
  EXPECT_EQ(status_of(c.Get("/public/_upload/a/p.jpg", headers())), 200);
  // The link leads from _upload/a up to data/public/db, so its .jpg ending says nothing about what
  // would be sent; where it leads has to count. The private page was never written, and still the
  // answer is 403 and not 404.
  for (const char* refused :
       {"/public/_upload/a/page.html", "/public/_data/a/icon.svg", "/public/_upload/a/notes.txt",
        "/public/_upload/a/leak.jpg", "/private/_upload/a/page.html"})
    EXPECT_EQ(status_of(c.Get(refused, headers())), 403) << refused;

  // One target does not exist, so the headers are required on error answers as well as on served
  // files.
  for (const char* target :
       {kTheme, "/index.html", "/nothing-here.css", "/public/_upload/a/p.jpg"}) {
    auto r = c.Get(target, headers());
    // The client's result is empty when no answer came, and reading headers from it would then be
    // invalid.
    ASSERT_TRUE(r) << target;
    EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff") << target;
    EXPECT_EQ(r->get_header_value("Referrer-Policy"), "same-origin") << target;
    std::string policy = r->get_header_value("Content-Security-Policy");
    EXPECT_NE(policy.find("script-src 'self'"), std::string::npos) << target;
    EXPECT_NE(policy.find("frame-src 'self'"), std::string::npos) << target;
  }
  // Only the Host header is sent, without the session, to reach the refusal by the access check.
  auto refused = c.Get(kTheme, {{"Host", own_host()}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(refused->get_header_value("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(stop(), 0);
}

TEST_F(HostHardening, SignInTokensAreGoodOnceAndNeverInArguments) {
  // A stand-in for xdg-open that notes its arguments.
  std::string fake_bin = tmp_.path() + "/fakebin";
  std::string noted = tmp_.path() + "/xdg-open-args";
  tmp_.write("fakebin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + noted + "\n");
  fs::permissions(fake_bin + "/xdg-open", fs::perms::owner_all);
  ASSERT_NO_FATAL_FAILURE(start(true, {}, fake_bin + ":/usr/bin:/bin"));
  std::string argument;
  // The opener runs beside the host, so its note may come late; the wait ends after 200 * 20 ms,
  // about 4 seconds.
  for (int i = 0; i < 200 && (argument = file_text(noted)).empty(); ++i) usleep(20 * 1000);
  ASSERT_FALSE(argument.empty());
  argument.pop_back();  // the line end
  // Other local users can usually read a process's arguments. The opener therefore gets only the
  // path of a page, and the token stands inside that file, which its mode keeps to the owner.
  EXPECT_EQ(argument.find(token_), std::string::npos);
  EXPECT_EQ(argument.find("moorview_token"), std::string::npos) << argument;
  EXPECT_EQ(mode_of(argument), 0600u) << argument;
  std::string page = file_text(argument);
  size_t at = page.find("/?moorview_token=");
  ASSERT_NE(at, std::string::npos) << page;
  // "/?moorview_token=" is 17 characters long, and the token is the 64 characters after it.
  std::string page_token = page.substr(at + 17, 64);
  EXPECT_NE(page_token, token_);

  // The start's token is spent first and the page's token must still work after it: each is used
  // up on its own.
  for (const std::string& token : {token_, page_token}) {
    std::string request = "GET /?moorview_token=" + token + " HTTP/1.1\r\nHost: " + own_host() +
                          "\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(raw_exchange(request).substr(0, 12), "HTTP/1.1 303");
    EXPECT_EQ(raw_exchange(request).substr(0, 12), "HTTP/1.1 403");  // spent
  }
  EXPECT_EQ(stop(), 0);
  EXPECT_FALSE(fs::exists(argument));  // the page goes with the run
}

TEST_F(HostHardening, ForeignOrMissingKeysStopTheStartAndTouchNothing) {
  ASSERT_NO_FATAL_FAILURE(make_databases());
  std::string database = root_ + "/data/public/db/pub_moorview.db";
  std::string before = file_text(database);
  // Worked out before home_ changes below, so it keeps naming the first user's file.
  std::string keys = per_user_folder() + "/keys.ini";
  std::string own_keys = file_text(keys);

  // A new user: no keys.ini at all.
  std::string old_home = home_;
  home_ = tmp_.path() + "/other-home";
  fs::create_directories(home_);
  ASSERT_NO_FATAL_FAILURE(start(false));
  EXPECT_EQ(wait_exit(), 1);
  EXPECT_NE(errors().find("keys.ini"), std::string::npos) << errors();
  EXPECT_NE(errors().find(root_ + "/data"), std::string::npos) << errors();
  // A newly made key could not open the databases that are already there, so the refused start
  // must not leave one behind.
  EXPECT_FALSE(fs::exists(per_user_folder() + "/keys.ini"));

  // A foreign keys.ini.
  tmp_.write("other-home/.local/share/moorview/keys.ini",
             "[keys]\ndatabase=Zz9Zz9Zz\nsettings=Korvel4q\n");
  ASSERT_NO_FATAL_FAILURE(start(false));
  EXPECT_EQ(wait_exit(), 1);
  EXPECT_NE(errors().find("keys.ini"), std::string::npos) << errors();
  EXPECT_EQ(file_text(per_user_folder() + "/keys.ini"),
            "[keys]\ndatabase=Zz9Zz9Zz\nsettings=Korvel4q\n");

  // Compared after both refused starts, byte for byte.
  EXPECT_EQ(file_text(database), before);
  home_ = old_home;
  EXPECT_EQ(file_text(keys), own_keys);
}

TEST_F(HostHardening, CleanShutDownLeavesABackupAndSaysWhenItCannot) {
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(stop(), 0);
  std::string copy = root_ + "/data/public/temp/pub_moorview.db";
  EXPECT_TRUE(fs::is_regular_file(copy));
  EXPECT_EQ(mode_of(copy), 0600u);
  EXPECT_EQ(errors().find("backup"), std::string::npos) << errors();

  // A folder where the copy belongs: the backup cannot be written.
  fs::remove(copy);
  // This makes a folder with something in it under the copy's name, which a file cannot replace
  // and a plain remove does not clear.
  fs::create_directories(copy + "/blocker");
  ASSERT_NO_FATAL_FAILURE(start());
  // A failed backup is reported in the error output but does not change the exit code.
  EXPECT_EQ(stop(), 0);
  EXPECT_NE(errors().find("no fresh backup"), std::string::npos) << errors();
}

TEST_F(HostHardening, StartRemovesLeftoversOfKilledRunsAndTightensModes) {
  ASSERT_NO_FATAL_FAILURE(make_databases());
  std::string dead = std::to_string(gone_pid());
  // The test's own process is certain to be running, so files that carry its number must count as
  // in use.
  std::string live = std::to_string(getpid());
  std::string db = "run/data/public/db/pub_moorview.db";
  // The write helper returns the path, so the list both makes the files and records them for the
  // check. Most names carry the number of an ended process; the backup's .tmp files carry none and
  // must go all the same.
  std::vector<std::string> leftovers = {
      tmp_.write(db + ".new." + dead, "half"),
      tmp_.write(db + ".new." + dead + "-journal", "j"),
      tmp_.write("home/.local/share/moorview/keys.ini.tmp." + dead + ".0", "k"),
      tmp_.write("uploads/moorview-upload-" + dead + "-Ab12Cd/part.jpg", "partial"),
      tmp_.write("run/data/public/db/gallery.ini.tmp." + dead + ".Ab12Cd", "[gallery]"),
      tmp_.write("run/data/public/temp/pub_moorview.db.tmp", "a part of the backup"),
      tmp_.write("run/data/public/temp/pub_moorview.db.tmp-journal", "j"),
      tmp_.write("run/data/private/temp/prv_moorview.db.tmp", "a part of the backup"),
      tmp_.write("home/.local/share/moorview/.running-" + dead + "-Ab12Cd", "half"),
      tmp_.write("home/.local/share/moorview/running-47999",
                 dead + " " + std::string(64, 'a') + " " + std::string(32, 'b') + "\n")};
  // The first and last differ from their removed counterparts in the process number that marks the
  // owner as alive; notes.txt fits no pattern of the host's and must be left alone.
  std::vector<std::string> kept = {
      tmp_.write(db + ".new." + live, "busy"), tmp_.write("run/data/public/db/notes.txt", "mine"),
      tmp_.write("home/.local/share/moorview/running-47998",
                 live + " " + std::string(64, 'a') + " " + std::string(32, 'b') + "\n")};
  for (const char* name : {"running-47999", "running-47998"})
    fs::permissions(per_user_folder() + "/" + name, static_cast<fs::perms>(0600));
  // A tree made under a loose umask.
  for (const char* folder : {"/data", "/data/public", "/data/public/db", "/data/private/_upload"})
    fs::permissions(root_ + folder, static_cast<fs::perms>(0755));
  fs::permissions(root_ + "/data/public/db/pub_moorview.db", static_cast<fs::perms>(0644));

  // The host inherits this mask, under which new files would by default get 0644 and folders 0755,
  // so the strict modes below have to come from the host itself.
  mode_t old_mask = umask(022);
  // Not wrapped in ASSERT_NO_FATAL_FAILURE, because leaving here would skip putting the mask back
  // for the tests that follow. The port check after it catches a failed start.
  start();
  umask(old_mask);
  ASSERT_GT(port_, 0);
  for (const std::string& path : leftovers) EXPECT_FALSE(fs::exists(path)) << path;
  EXPECT_FALSE(fs::exists(tmp_.path() + "/uploads/moorview-upload-" + dead + "-Ab12Cd"));
  for (const std::string& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  for (const char* folder : {"/data", "/data/public", "/data/public/db", "/data/private/_upload"})
    EXPECT_EQ(mode_of(root_ + folder), 0700u) << folder;
  for (const char* file : {"/data/public/db/pub_moorview.db", "/data/private/db/prv_moorview.db"})
    EXPECT_EQ(mode_of(root_ + file), 0600u) << file;
  for (const auto& entry : fs::directory_iterator(root_ + "/data/public/db")) {
    // Searching backwards from position 0 is a test for a prefix. It picks the database's side
    // files, such as one ending in "-journal", and passes over the kept ".new." file, which has a
    // dot after "db". The host is still running, so such files may exist now.
    if (entry.path().filename().string().rfind("pub_moorview.db-", 0) == 0) {
      EXPECT_EQ(mode_of(entry.path().string()), 0600u) << entry.path();
    }
  }
  EXPECT_EQ(stop(), 0);
}

TEST_F(HostHardening, CreationToolMakesPrivateFilesUnderAnyUmask) {
  // The data folder is there before the tool runs and is still held to 0700 below, like the
  // folders inside it.
  fs::create_directories(root_ + "/data");
  std::string tool = root_ + "/bin/moorview-create-databases";
  // The umask holds only in the shell that runs the command, so the test's own stays as it was.
  // Both home variables point into the test's tree, which keeps the key file out of the real
  // user's folder.
  std::string command = "umask 022; HOME=" + home_ + " XDG_DATA_HOME=" + home_ + "/.local/share '" +
                        tool + "' '" + root_ + "' > /dev/null";
  ASSERT_EQ(system(command.c_str()), 0);
  for (const char* folder : {"/data", "/data/public", "/data/private/db", "/data/public/temp"})
    EXPECT_EQ(mode_of(root_ + folder), 0700u) << folder;
  for (const char* file : {"/data/public/db/pub_moorview.db", "/data/private/db/prv_moorview.db"})
    EXPECT_EQ(mode_of(root_ + file), 0600u) << file;
  EXPECT_EQ(mode_of(per_user_folder() + "/keys.ini"), 0600u);
  // Run again on databases whose key is gone: refused, nothing written.
  fs::remove(per_user_folder() + "/keys.ini");
  // The same command succeeded before; now the databases exist and their key does not, and a new
  // key would not fit them.
  EXPECT_NE(system(command.c_str()), 0);
  EXPECT_FALSE(fs::exists(per_user_folder() + "/keys.ini"));
}

}  // namespace
}  // namespace gallery::host
