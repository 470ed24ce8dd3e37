/*
 * Checks how text from a request becomes a file the host will send. Small helpers judge
 * extensions, content types, escapes and relative paths; the resolvers for theme files, public
 * media, local files, the zip archive and downloads return a FileRule and fill an output that
 * these tests read only after kFileOk. The fixture puts a run tree beside an outside folder and
 * links the two, so that a path which looks right but leads elsewhere can be told from one that
 * really stays inside.
 */
#include "static_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/string_util.h"
#include "support/temp_folder.h"

namespace gallery::host {
namespace {

namespace fs = std::filesystem;

// The case of the extension does not matter, and only the end of the last path component counts:
// "/a/b.jpg.txt" is text, and in "/a.jpg/b" the extension belongs to a folder.
TEST(StaticFiles, MediaExtensions) {
  struct Case {
    const char* path;
    bool media;
  } cases[] = {
      {"/a/b.jpg", true},      {"/a/b.JPEG", true}, {"/a/b.Png", true},  {"b.gif", true},
      {"/a/b.bmp", true},      {"/a/b.mp3", true},  {"/a/b.MP4", true},  {"/a/b.txt", false},
      {"/a/b.jpg.txt", false}, {"/a/b", false},     {"/a.jpg/b", false}, {"/a/b.mp4x", false},
      {"/a/b.webm", false},
  };
  for (const Case& c : cases) EXPECT_EQ(has_media_extension(c.path), c.media) << c.path;
}

// An unknown or absent extension falls back to application/octet-stream. In "a.css/b" the dot is
// in the folder name, so the file has none.
TEST(StaticFiles, ContentTypes) {
  EXPECT_EQ(content_type_for("/t/theme.css"), "text/css; charset=utf-8");
  EXPECT_EQ(content_type_for("site.JS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("a.jpeg"), "image/jpeg");
  EXPECT_EQ(content_type_for("a.mp4"), "video/mp4");
  EXPECT_EQ(content_type_for("a.mp3"), "audio/mpeg");
  EXPECT_EQ(content_type_for("a.css/b"), "application/octet-stream");
  EXPECT_EQ(content_type_for("noext"), "application/octet-stream");
}

// The decoding that local file paths get (the library's own, from base/).
TEST(StaticFiles, PathDecodingKeepsPlusAndBrokenEscapes) {
  // A percent sign starts an escape only when two hex digits follow. In "%zz%41" the first one
  // stays as text and %41 becomes A. A plus stays a plus, since it is an ordinary character in a
  // file name.
  struct Case {
    const char* raw;
    const char* decoded;
  } cases[] = {{"/a%20b/c%C3%A9.jpg", "/a b/c\xC3\xA9.jpg"},
               {"a+b", "a+b"},
               {"100%", "100%"},
               {"%4", "%4"},
               {"%zz%41", "%zzA"}};
  for (const Case& c : cases) {
    std::string text = c.raw;
    url_decode(&text);
    EXPECT_EQ(text, c.decoded) << c.raw;
  }
}

// A clean path has no leading or trailing slash and no component that is empty, "." or "..". Whole
// components are compared, which is why "..a/b.." passes.
TEST(StaticFiles, CleanRelativePaths) {
  struct Case {
    // A std::string and not a C string, because the last row holds a NUL byte in its middle and
    // needs its length of 3 given.
    std::string path;
    bool clean;
  } cases[] = {
      {"themes/default/theme.css", true},
      {"a", true},
      {"..a/b..", true},
      {"", false},
      {"/etc/passwd", false},
      {"../x", false},
      {"a/../../x", false},
      {"a/..", false},
      {"a/./b", false},
      {"a//b", false},
      {"a/", false},
      {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_clean_relative_path(c.path), c.clean) << c.path;
}

// A run tree with a theme file, public media, and files outside it.
class StaticFilesTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path() + "/root";
    outside_ = tmp_.write("outside/secret.txt", "secret");
    outside_jpg_ = tmp_.write("outside/photo.jpg", "jpg");
    tmp_.write("root/template/themes/default/theme.css", "body{}");
    tmp_.write("root/data/public/_upload/album/p.jpg", "pic");
    tmp_.write("root/data/public/db/pub_moorview.db", "db");
    tmp_.write("root/data/public/temp/output.zip", "zip");
    tmp_.write("root/data/private/temp/output.zip", "private zip");
    // The name looks like a theme file; only following the link shows that it ends outside the
    // template folder.
    ASSERT_EQ(symlink(outside_.c_str(), (root_ + "/template/escape.css").c_str()), 0);
    // Here a folder in the middle of the path is the link, so looking at the last component alone
    // would not notice the way out.
    ASSERT_EQ(
        symlink((tmp_.path() + "/outside").c_str(), (root_ + "/template/themes/outdir").c_str()),
        0);
    ASSERT_EQ(symlink((root_ + "/template/themes/default/theme.css").c_str(),
                      (root_ + "/template/inside.css").c_str()),
              0);
  }

  gallery_test::TempFolder tmp_;
  std::string root_, outside_, outside_jpg_;
};

// Paths that lead out of the folder, or are not clean relative ones, are refused. A clean path
// with no regular file at its end counts as missing.
TEST_F(StaticFilesTree, ThemeFilesStayInsideTheTemplateFolder) {
  struct Case {
    const char* relative;
    FileRule rule;
  } cases[] = {
      {"themes/default/theme.css", FileRule::kFileOk},
      {"inside.css", FileRule::kFileOk},  // a link that stays inside is fine
      {"themes/default/none.css", FileRule::kFileMissing},
      {"themes/default", FileRule::kFileMissing},  // a folder is no file
      {"escape.css", FileRule::kFileRefused},
      {"themes/outdir/secret.txt", FileRule::kFileRefused},
      {"../data/public/db/pub_moorview.db", FileRule::kFileRefused},
      {"themes/../../data/public/db/pub_moorview.db", FileRule::kFileRefused},
      {"/etc/passwd", FileRule::kFileRefused},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(resolve_below(root_ + "/template", c.relative, &out), c.rule) << c.relative;
    if (c.rule == FileRule::kFileOk) {
      // canonical() follows links, so for inside.css the result must be the path of
      // themes/default/theme.css and not that of the link.
      EXPECT_EQ(out, fs::canonical(root_ + "/template/" + c.relative)) << c.relative;
    }
  }
}

// real_path only tells where a path ends and does not judge it: escape.css yields the outside
// file. An empty result means that nothing could be resolved, so callers must check for it before
// comparing paths.
TEST_F(StaticFilesTree, RealPathFollowsLinksAndMissesNothingThatExists) {
  const std::string theme = fs::canonical(root_ + "/template/themes/default/theme.css");
  EXPECT_EQ(real_path(root_ + "/template/inside.css"), theme);
  EXPECT_EQ(real_path(root_ + "/template/themes/default/../default/theme.css"), theme);
  EXPECT_EQ(real_path(root_ + "/template/escape.css"), fs::canonical(outside_));
  EXPECT_EQ(real_path(root_ + "/template/none.css"), "");
  EXPECT_EQ(real_path(""), "");
}

// The db and temp folders lie in the same public folder as _upload, yet their files are refused
// even though they exist.
TEST_F(StaticFilesTree, PublicMediaOnlyFromTheMediaTrees) {
  std::string out;
  EXPECT_EQ(resolve_public_media(root_, "_upload/album/p.jpg", &out), FileRule::kFileOk);
  EXPECT_EQ(out, root_ + "/data/public/_upload/album/p.jpg");
  EXPECT_EQ(resolve_public_media(root_, "_upload/album/none.jpg", &out), FileRule::kFileMissing);
  EXPECT_EQ(resolve_public_media(root_, "db/pub_moorview.db", &out), FileRule::kFileRefused);
  EXPECT_EQ(resolve_public_media(root_, "temp/output.zip", &out), FileRule::kFileRefused);
  EXPECT_EQ(resolve_public_media(root_, "_upload/../db/pub_moorview.db", &out),
            FileRule::kFileRefused);
  // The bare tree name is refused, whereas a folder below the template folder counts as missing.
  EXPECT_EQ(resolve_public_media(root_, "_upload", &out), FileRule::kFileRefused);

  // This check gets no root and goes by the text alone: the fixture has no such file, and the
  // answer is still true.
  EXPECT_TRUE(is_private_media_path("_data/album/p.jpg"));
  EXPECT_FALSE(is_private_media_path("db/prv_moorview.db"));
  EXPECT_FALSE(is_private_media_path("_upload/../db/prv_moorview.db"));
}

TEST_F(StaticFilesTree, LocalFilesMustBeMediaFiles) {
  std::string dir = tmp_.path() + "/outside";
  tmp_.write("outside/a #1.MP4", "video");
  tmp_.write("outside/clip.mp4/inner", "x");  // a folder named like a video
  ASSERT_EQ(symlink(outside_.c_str(), (dir + "/link.jpg").c_str()), 0);
  // Both links have a media name; what sets this one apart from link.jpg is that its target has a
  // media extension too.
  ASSERT_EQ(symlink(outside_jpg_.c_str(), (dir + "/good-link.jpg").c_str()), 0);
  struct Case {
    std::string query;
    FileRule rule;
  } cases[] = {
      {outside_jpg_, FileRule::kFileOk},
      {dir + "/a%20>1.MP4", FileRule::kFileOk},  // ">" stands for "#", blanks come encoded
      {dir + "/good-link.jpg", FileRule::kFileOk},
      {outside_, FileRule::kFileRefused},           // .txt
      {dir + "/link.jpg", FileRule::kFileRefused},  // a media name pointing at a text file
      {dir + "/clip.mp4", FileRule::kFileRefused},  // a folder
      {dir + "/none.jpg", FileRule::kFileMissing},
      {"outside/photo.jpg", FileRule::kFileRefused},  // not absolute
      {"", FileRule::kFileRefused},
      {dir + "/photo.jpg%00.txt", FileRule::kFileRefused},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(resolve_local_file(c.query, &out), c.rule) << c.query;
  }
  // Decoding turns %20 into a blank and the ">" rule gives "#", so "a%20>1.MP4" must name the file
  // "a #1.MP4".
  std::string out;
  ASSERT_EQ(resolve_local_file(dir + "/a%20>1.MP4", &out), FileRule::kFileOk);
  EXPECT_EQ(out, dir + "/a #1.MP4");
  // Encoded, every character of a name arrives as it is, decoded once.
  tmp_.write("outside/q?%3E>#.jpg", "jpg");
  // The ">" rule has to run before the decoding, or the ">" that comes from %3E would become "#".
  // Decoding must run once: %253E gives the literal text %3E, which a second pass would turn into
  // ">".
  ASSERT_EQ(resolve_local_file(dir + "/q%3F%253E%3E%23.jpg", &out), FileRule::kFileOk);
  EXPECT_EQ(out, dir + "/q?%3E>#.jpg");
}

// Backslashes, %5C and slashes all spell the same path, and the result uses slashes. Starting with
// public\temp is not enough, as the row with a ".." after it shows.
TEST_F(StaticFilesTree, ZipArchiveIsTheOneArchive) {
  std::string out;
  EXPECT_EQ(resolve_zip_archive(root_, "public\\temp\\output.zip", &out), FileRule::kFileOk);
  EXPECT_EQ(out, root_ + "/data/public/temp/output.zip");
  EXPECT_EQ(resolve_zip_archive(root_, "public%5Ctemp%5Coutput.zip", &out), FileRule::kFileOk);
  EXPECT_EQ(resolve_zip_archive(root_, "public/temp/output.zip", &out), FileRule::kFileOk);
  EXPECT_EQ(resolve_zip_archive(root_, "public\\db\\pub_moorview.db", &out),
            FileRule::kFileRefused);
  EXPECT_EQ(resolve_zip_archive(root_, "public\\temp\\..\\db\\x.zip", &out),
            FileRule::kFileRefused);
  // The private archive only through the library's download reply.
  EXPECT_EQ(resolve_zip_archive(root_, "private\\temp\\output.zip", &out), FileRule::kFileRefused);
}

// A body may be a path starting with the gallery name, an absolute path, or "./zip?" followed by
// an archive. Unlike resolve_zip_archive, this accepts the private archive as well.
TEST_F(StaticFilesTree, DownloadSources) {
  struct Case {
    std::string body;
    FileRule rule;
    // True when path is relative to the private tree, as in "_upload/album/p.jpg", and not a full
    // path on disk. That row is accepted although the fixture has no such file, so kFileOk does
    // not prove here that the file exists.
    bool private_media;
    std::string path;
  } cases[] = {
      {"public/_upload/album/p.jpg", FileRule::kFileOk, false,
       root_ + "/data/public/_upload/album/p.jpg"},
      {root_ + "/data/public/_upload/album/p.jpg", FileRule::kFileOk, false,
       root_ + "/data/public/_upload/album/p.jpg"},
      {"./zip?public\\temp\\output.zip", FileRule::kFileOk, false,
       root_ + "/data/public/temp/output.zip"},
      {"./zip?private\\temp\\output.zip", FileRule::kFileOk, false,
       root_ + "/data/private/temp/output.zip"},
      {"./zip?private/temp/output.zip", FileRule::kFileOk, false,
       root_ + "/data/private/temp/output.zip"},
      {"./zip?private\\temp\\0.tmp", FileRule::kFileRefused, false, ""},
      {"./zip?other\\temp\\output.zip", FileRule::kFileRefused, false, ""},
      {"private/_upload/album/p.jpg", FileRule::kFileOk, true, "_upload/album/p.jpg"},
      {"public/_upload/album/none.jpg", FileRule::kFileMissing, false, ""},
      {"public/db/pub_moorview.db", FileRule::kFileRefused, false, ""},
      {"public/_upload/../db/pub_moorview.db", FileRule::kFileRefused, false, ""},
      {"private/db/prv_moorview.db", FileRule::kFileRefused, false, ""},
      {"other/_upload/p.jpg", FileRule::kFileRefused, false, ""},
      // A local file the viewer shows: the rule of "/local_file?" (the
      // temporary folder is a real path already).
      {outside_jpg_, FileRule::kFileOk, false, outside_jpg_},
      {outside_, FileRule::kFileRefused, false, ""},  // not media
      {tmp_.path() + "/outside/none.jpg", FileRule::kFileMissing, false, ""},
      {tmp_.path() + "/outside/../outside/photo.jpg%00", FileRule::kFileRefused, false, ""},
      {root_ + "/data/../x.jpg", FileRule::kFileRefused, false, ""},
      {"./zip?public\\db\\pub_moorview.db", FileRule::kFileRefused, false, ""},
      {"", FileRule::kFileRefused, false, ""},
      {"public", FileRule::kFileRefused, false, ""},
  };
  for (const Case& c : cases) {
    // A fresh object for each row, so that no value can carry over from the row before.
    DownloadSource source;
    ASSERT_EQ(resolve_download(root_, c.body, &source), c.rule) << c.body;
    // For the other rules the last two columns are only placeholders, and the output has no
    // meaning to check.
    if (c.rule != FileRule::kFileOk) continue;
    EXPECT_EQ(source.private_media, c.private_media) << c.body;
    EXPECT_EQ(source.path, c.path) << c.body;
  }
}

// The name is cut after its last slash or backslash, and quotes and line breaks are dropped, so
// the value stays one quoted string on one header line. The plain form replaces each non-ASCII
// byte with an underscore: \xC3\xA9 is two bytes and gives "__". The filename* form keeps the real
// name, percent-encoded as UTF-8.
TEST(StaticFiles, AttachmentNames) {
  struct Case {
    const char* name;
    // Its last component is used when the name is empty. If neither gives a usable name, as with
    // "..", the result is "download".
    const char* fallback;
    const char* expected;
  } cases[] = {
      {"output.zip", "", "attachment; filename=\"output.zip\"; filename*=UTF-8''output.zip"},
      {"a b.jpg", "", "attachment; filename=\"a b.jpg\"; filename*=UTF-8''a%20b.jpg"},
      {"../../x\".jpg", "", "attachment; filename=\"x.jpg\"; filename*=UTF-8''x.jpg"},
      {"c:\\dir\\y.jpg", "", "attachment; filename=\"y.jpg\"; filename*=UTF-8''y.jpg"},
      {"bad\r\nSet-Cookie: a=b", "",
       "attachment; filename=\"badSet-Cookie: a=b\"; filename*=UTF-8''badSet-Cookie%3A%20a%3Db"},
      {"\xC3\xA9t\xC3\xA9.jpg", "",
       "attachment; filename=\"__t__.jpg\"; filename*=UTF-8''%C3%A9t%C3%A9.jpg"},
      {"", "/r/data/public/_upload/a/p.jpg",
       "attachment; filename=\"p.jpg\"; filename*=UTF-8''p.jpg"},
      {"..", "", "attachment; filename=\"download\"; filename*=UTF-8''download"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(attachment_disposition(c.name, c.fallback), c.expected) << c.name;
}

}  // namespace
}  // namespace gallery::host
