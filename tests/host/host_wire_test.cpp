// What the host tells the browser about keeping its files, through the real
// host: theme files and covers are asked again and answered 304 while
// unchanged, stored media are kept, pages are not; ranges and downloads sent
// from the disk arrive exact.
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host_fixture.h"

namespace gallery::host {
namespace {

// Each test starts the host first and lays down its own media afterwards, since the start sweeps
// away media files that no row names. The exact stop status at the end is part of each test.
class HostWire : public HostFixture {
 protected:
  // Bytes that differ at every offset, so that a shifted range shows.
  static std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    // 131 is odd, so the low byte takes all 256 values before it repeats, and i >> 12 adds one for
    // each 4,096 bytes. Offset 0 gives 0, offset 1 gives 131 and offset 4096 gives 1, so a shift
    // by one whole block shows as well.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 12));
    return bytes;
  }

  httplib::Headers with(const std::string& name, const std::string& value) const {
    httplib::Headers h = headers();
    // Headers is a multimap: the new entry joins those of the session and replaces none.
    h.emplace(name, value);
    return h;
  }
};

TEST_F(HostWire, ThemeFilesAreRevalidatedAndAnswered304WhileUnchanged) {
  ASSERT_NO_FATAL_FAILURE(start_and_sign_in());
  auto c = client();
  auto first = c.Get(kTheme, headers());
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200);
  std::string tag = first->get_header_value("ETag");
  std::string date = first->get_header_value("Last-Modified");
  ASSERT_FALSE(tag.empty());
  ASSERT_FALSE(date.empty());
  EXPECT_EQ(first->get_header_value("Cache-Control"), "no-cache");
  EXPECT_FALSE(first->body.empty());

  // Each condition travels alone. If-None-Match outranks If-Modified-Since, so a request with both
  // would leave the date untested.
  for (auto conditions : {with("If-None-Match", tag), with("If-Modified-Since", date)}) {
    auto again = c.Get(kTheme, conditions);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 304);
    EXPECT_TRUE(again->body.empty());
    EXPECT_EQ(again->get_header_value("ETag"), tag);
  }
  EXPECT_EQ(status_of(c.Get(kTheme, with("If-None-Match", "\"stale\""))), 200);

  // An updated theme file is sent again, with a new tag.
  std::string file = root_ + "/template/themes/default/theme.css";
  // UTIME_OMIT keeps the access time and only the modification time is set. The bytes stay the
  // same, as the body check below confirms, so the new tag cannot rest on the content alone.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  auto changed = c.Get(kTheme, with("If-None-Match", tag));
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->status, 200);
  EXPECT_NE(changed->get_header_value("ETag"), tag);
  EXPECT_EQ(changed->body, first->body);
  EXPECT_EQ(stop(), 0);
}

// The header lines of a response head but those of the connection itself, sorted.
std::vector<std::string> header_lines(const std::string& head) {
  std::vector<std::string> lines;
  size_t at = head.find("\r\n") + 2;
  while (at < head.size()) {
    // The head must end with the CRLF of its last header line. Without it find returns npos, end +
    // 2 wraps round to 1 and the loop starts over.
    size_t end = head.find("\r\n", at);
    std::string line = head.substr(at, end - at);
    at = end + 2;
    // These two differ by design between a kept and a closing connection; rfind from position 0
    // matches only at the start of the line.
    if (!line.empty() && line.rfind("Connection:", 0) != 0 && line.rfind("Keep-Alive:", 0) != 0)
      lines.push_back(line);
  }
  // The two roads may write their headers in a different order, which is no difference to the
  // browser.
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST_F(HostWire, ThemeFilesOnKeptConnectionsAnswerAsTheParsersRoad) {
  ASSERT_NO_FATAL_FAILURE(start_and_sign_in());
  // A kept connection's theme files take the host's quick road, a closing
  // one's the parser's: the same answer either way, the 304 too.
  const std::string kept = get_request(kTheme);
  // The closing request has to come last: nothing sent behind it on the same connection would be
  // answered.
  const std::string closing = get_request(kTheme, true, "Connection: close\r\n");
  std::string both = raw_exchange(kept + closing);
  // The first answer begins at offset 0, so a search from 1 finds the status line of the second.
  size_t second = both.find("HTTP/1.1 ", 1);
  ASSERT_NE(second, std::string::npos) << both;
  std::string quick = both.substr(0, second), parsed = both.substr(second);
  EXPECT_EQ(quick.substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_EQ(quick.substr(quick.find("\r\n\r\n")), parsed.substr(parsed.find("\r\n\r\n")));
  // The + 2 keeps the line end of the last header and drops the blank line, as header_lines needs.
  EXPECT_EQ(header_lines(quick.substr(0, quick.find("\r\n\r\n") + 2)),
            header_lines(parsed.substr(0, parsed.find("\r\n\r\n") + 2)));

  size_t tag_at = quick.find("ETag: ") + 6;
  std::string tag = quick.substr(tag_at, quick.find("\r\n", tag_at) - tag_at);
  // The tag from the quick road goes to both roads, so they must agree on it.
  std::string revalidated = raw_exchange(
      get_request(kTheme, true, "If-None-Match: " + tag + "\r\n") +
      get_request(kTheme, true, "If-None-Match: " + tag + "\r\nConnection: close\r\n"));
  second = revalidated.find("HTTP/1.1 ", 1);
  ASSERT_NE(second, std::string::npos) << revalidated;
  EXPECT_EQ(revalidated.substr(0, 12), "HTTP/1.1 304");
  EXPECT_EQ(revalidated.substr(second, 12), "HTTP/1.1 304");
  EXPECT_EQ(stop(), 0);
}

TEST_F(HostWire, StoredMediaAreKeptCoversAskedAgainPagesNeither) {
  ASSERT_NO_FATAL_FAILURE(start_and_sign_in());
  std::string bytes = pattern(300000);
  tmp_.write("run/data/public/_upload/2024/a-1.jpg", bytes);
  tmp_.write("run/data/public/_data/2024/a-1.jpg", "thumbnail");
  tmp_.write("run/data/public/_data/2024/a-1.jpg_coi.png", "cover");
  auto c = client();
  for (const char* media : {"/public/_upload/2024/a-1.jpg", "/public/_data/2024/a-1.jpg"}) {
    auto r = c.Get(media, headers());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Cache-Control"), "private, max-age=31536000, immutable")
        << media;
  }
  // The cover lies beside the thumbnail and differs only in its suffix, yet the browser must ask
  // for it again before each use.
  auto cover = c.Get("/public/_data/2024/a-1.jpg_coi.png", headers());
  ASSERT_TRUE(cover);
  EXPECT_EQ(cover->get_header_value("Cache-Control"), "no-cache");
  EXPECT_EQ(status_of(c.Get("/public/_data/2024/a-1.jpg_coi.png",
                            with("If-None-Match", cover->get_header_value("ETag")))),
            304);

  auto page = c.Get("/index.html", headers());
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->has_header("ETag"));
  EXPECT_FALSE(page->has_header("Last-Modified"));
  EXPECT_EQ(page->get_header_value("Cache-Control").find("max-age"), std::string::npos);

  // Ranges of a file sent from the disk.
  struct Case {
    const char* range;
    size_t first, count;
  } cases[] = {{"bytes=10-19", 10, 10},
               {"bytes=299990-", 299990, 10},
               {"bytes=-5", 299995, 5},
               {"bytes=0-", 0, 300000}};
  // Content-Range names the last byte, not the one after it: for "bytes=-5" the last five of
  // 300,000 are 299995 to 299999, hence first + count - 1.
  for (const Case& rc : cases) {
    auto r = c.Get("/public/_upload/2024/a-1.jpg", with("Range", rc.range));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 206) << rc.range;
    EXPECT_EQ(r->get_header_value("Content-Range"), "bytes " + std::to_string(rc.first) + "-" +
                                                        std::to_string(rc.first + rc.count - 1) +
                                                        "/300000");
    // Compared inside EXPECT_TRUE, so that a failure does not print up to 300,000 bytes.
    EXPECT_TRUE(r->body == bytes.substr(rc.first, rc.count)) << rc.range;
  }
  // The last byte is 299999, so a range from 300000 starts just past the end.
  EXPECT_EQ(status_of(c.Get("/public/_upload/2024/a-1.jpg", with("Range", "bytes=300000-"))), 416);
  EXPECT_EQ(stop(), 0);
}

TEST_F(HostWire, ArchiveDownloadArrivesWhole) {
  ASSERT_NO_FATAL_FAILURE(start_and_sign_in());
  std::string bytes = pattern(5 << 20);
  tmp_.write("run/data/public/temp/output.zip", bytes);
  auto c = client();
  // %5C is an encoded backslash: the query names public\temp\output.zip, the file written above
  // with forward slashes.
  auto r = c.Get("/zip?public%5Ctemp%5Coutput.zip", headers());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/zip");
  EXPECT_FALSE(r->has_header("ETag"));
  EXPECT_TRUE(r->body == bytes);
  // The connection goes on after a large body.
  EXPECT_EQ(status_of(c.Get(kTheme, headers())), 200);
  EXPECT_EQ(stop(), 0);
}

}  // namespace
}  // namespace gallery::host
