// The exports of the built libgallery.so, called as the host calls them.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/root_folder.h"
#include "storage/database_creation_keyed.h"
#include "support/file_bytes.h"
#include "support/gallery_db_fixture.h"
#include "support/loaded_library.h"

namespace gallery_test {
namespace {

const char kPub[] = "http://public.localhost:47800";
const char kPrv[] = "http://private.localhost:47800";

class ExportsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(lib.loaded()) << lib.error(); }
  void init() const { ASSERT_EQ(lib.get("c.html?act=init").result, 0); }
  LoadedLibrary lib;
};

TEST_F(ExportsTest, OnlyTheEntryPointsAreVisible) {
  EXPECT_NE(lib.symbol("select_gallery"), nullptr);
  EXPECT_NE(lib.symbol("mygetfunc"), nullptr);
  EXPECT_NE(lib.symbol("mypostfunc"), nullptr);
  EXPECT_NE(lib.symbol("read_private_media"), nullptr);
  EXPECT_NE(lib.symbol("read_private_media_range"), nullptr);
  EXPECT_NE(lib.symbol("sqlite3_csv_init"), nullptr);
  EXPECT_NE(lib.symbol("sqlite3_shathree_init"), nullptr);
  for (const char* hidden : {"_ZN7gallery12dispatch_getERKNS_11PageRequestEPNS_9PageReplyE",
                             "_ZN7gallery13gallery_stateEv", "_ZN7gallery16fill_route_tableEv"})
    EXPECT_EQ(lib.symbol(hidden), nullptr) << hidden;
}

TEST_F(ExportsTest, ControlRequestsAllocateNothing) {
  for (const char* url : {"c.html?act=init", "c.html", "c.html?act=bogus", "c.html?act=init",
                          "c.html?act=uinit", "c.html?xact=init"}) {
    char* body = reinterpret_cast<char*>(0x1);
    char* type = reinterpret_cast<char*>(0x2);
    EXPECT_EQ(lib.mygetfunc(url, "", &body, &type), 0) << url;
    EXPECT_EQ(body, reinterpret_cast<char*>(0x1)) << url;
    EXPECT_EQ(type, reinterpret_cast<char*>(0x2)) << url;
  }
}

TEST_F(ExportsTest, BeforeInitNoPageExists) {
  EXPECT_EQ(lib.get(std::string(kPub) + "/index.html").result, 1);
  LoadedLibrary::Reply reply = lib.post(std::string(kPub) + "/index.html", "a=1");
  EXPECT_EQ(reply.result, 0);
  EXPECT_TRUE(reply.has_body);
  EXPECT_EQ(reply.body, "");
  EXPECT_EQ(reply.type, "application/x-javascript");
}

TEST_F(ExportsTest, SlashCIsNotAControlRequest) {
  init();
  lib.select_gallery("public");
  for (std::string url :
       {std::string("/c.html?act=init"), std::string(kPub) + "/c.html?act=init"}) {
    char* body = nullptr;
    char* type = nullptr;
    EXPECT_EQ(lib.mygetfunc(url.c_str(), "", &body, &type), 1) << url;
    EXPECT_EQ(body, nullptr);
    EXPECT_EQ(type, nullptr);
  }
}

// Until their pages are linked in, every path declines a GET and answers a
// POST with the empty reply; the gate must refuse a foreign host the same way.
TEST_F(ExportsTest, PostAlwaysAnswersWithTwoBuffers) {
  init();
  lib.select_gallery("public");
  for (std::string url : {std::string(kPub) + "/page.html", std::string(kPub) + "/nowhere",
                          std::string(kPrv) + "/ws.php", std::string("garbage")}) {
    LoadedLibrary::Reply reply = lib.post(url, "x=1", L"/tmp/some file.jpg");
    EXPECT_EQ(reply.result, 0) << url;
    EXPECT_TRUE(reply.has_body) << url;
    EXPECT_EQ(reply.body, "") << url;
    EXPECT_EQ(reply.type, "application/x-javascript") << url;
  }
}

// The cover edit is a POST page of "/lgc_edit_coi.html" only: it answers
// through the real route table, and the same path declines a GET.
TEST_F(ExportsTest, RouteTableAndPageSetsOfTheCoverEdit) {
  init();
  lib.select_gallery("public");
  const std::string cover = std::string(kPub) + "/lgc_edit_coi.html?reset=1&id=abc";
  LoadedLibrary::Reply reply = lib.post(cover, "");
  EXPECT_EQ(reply.body, "fail");  // not an image id: nothing is touched
  EXPECT_EQ(reply.type, "text/plain; charset=utf-8");
  EXPECT_EQ(lib.get(cover).result, 1);
  // Paths are matched exactly.
  EXPECT_EQ(lib.post(std::string(kPub) + "/LGC_edit_coi.html?reset=1&id=abc", "").body, "");
  EXPECT_EQ(lib.post(std::string(kPub) + "/lgc_edit_coi.html/?reset=1&id=abc", "").body, "");
  // Paths of the table without a POST page answer the empty reply.
  for (const char* path : {"/page.html", "/action.html", "/a.html", "/rotate.html",
                           "/lgc_addto.html", "/profile.html"}) {
    reply = lib.post(std::string(kPub) + path + "?reset=1&id=abc", "");
    EXPECT_EQ(reply.body, "") << path;
    EXPECT_EQ(reply.type, "application/x-javascript") << path;
  }
  // The private gallery with nobody logged in answers only the account forms.
  lib.select_gallery("private");
  reply = lib.post(std::string(kPrv) + "/lgc_edit_coi.html?reset=1&id=abc", "");
  EXPECT_EQ(reply.body, "");
  EXPECT_EQ(reply.type, "application/x-javascript");
  // A foreign host is refused the same way.
  lib.select_gallery("public");
  EXPECT_EQ(lib.post(std::string(kPrv) + "/lgc_edit_coi.html?reset=1&id=abc", "").body, "");
}

TEST_F(ExportsTest, GetOfPathsWithoutGetPageDeclines) {
  init();
  lib.select_gallery("public");
  for (const char* path :
       {"/upload.html", "/profile.html", "/lgc_edit_coi.html", "/missing.html"}) {
    EXPECT_EQ(lib.get(std::string(kPub) + path).result, 1) << path;
  }
  EXPECT_EQ(lib.get(std::string(kPrv) + "/index.html").result, 1);
}

// The archive's progress request answers through the export (without the
// request mutex: tests/entry/request_entry_test.cpp), but only once "init"
// has opened the pages; the download and rotation pages answer GETs.
TEST_F(ExportsTest, ArchiveProgressDownloadAndRotationPages) {
  const std::string progress = std::string(kPub) + "/index.html?act=process_zip";
  EXPECT_EQ(lib.get(progress).result, 1);
  init();
  lib.select_gallery("public");
  LoadedLibrary::Reply reply = lib.get(progress);
  EXPECT_EQ(reply.result, 0);
  EXPECT_EQ(reply.body, "{\n    \"stat\": \"ok\",\n    \"step\": \"0\"\n}");
  EXPECT_EQ(reply.type, "text/plain; charset=utf-8");

  reply = lib.get(std::string(kPub) + "/action.html?download=zip&zip=public\\temp\\output.zip");
  EXPECT_EQ(reply.result, 0);
  EXPECT_EQ(reply.body, "./zip?public\\temp\\output.zip");
  EXPECT_EQ(reply.type, "filename:output.zip");
  reply = lib.get(std::string(kPub) + "/action.html?download=3");
  EXPECT_EQ(reply.result, 0);
  EXPECT_EQ(reply.body, "");
  EXPECT_EQ(reply.type, "application/x-javascript");
  reply = lib.get(std::string(kPub) + "/rotate.html?/no/such/file.jpg");
  EXPECT_EQ(reply.body, "0");
  EXPECT_EQ(reply.type, "text/html");
}

TEST_F(ExportsTest, NullArgumentsAreEmptyTexts) {
  init();
  EXPECT_EQ(lib.select_gallery(nullptr), 0);
  EXPECT_EQ(lib.mygetfunc(nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(lib.mygetfunc("c.html?act=init", nullptr, nullptr, nullptr), 0);
  char* body = nullptr;
  char* type = nullptr;
  // A null URL is the empty path, which is the index page.
  EXPECT_EQ(lib.mypostfunc(nullptr, nullptr, nullptr, &body, &type), 0);
  ASSERT_NE(body, nullptr);
  ASSERT_NE(type, nullptr);
  EXPECT_NE(std::string(body).find("<html"), std::string::npos);
  EXPECT_STREQ(type, "text/html");
  free(body);
  free(type);
  // A path without a POST page answers the empty reply.
  body = type = nullptr;
  EXPECT_EQ(lib.mypostfunc("/page.html", nullptr, nullptr, &body, &type), 0);
  ASSERT_NE(body, nullptr);
  ASSERT_NE(type, nullptr);
  EXPECT_STREQ(body, "");
  EXPECT_STREQ(type, "application/x-javascript");
  free(body);
  free(type);
  EXPECT_EQ(lib.mypostfunc("/x", "", L"", nullptr, nullptr), 0);
}

TEST_F(ExportsTest, GallerySwitchesBackAndForth) {
  init();
  for (const char* name : {"public", "private", "private", "public", "private"})
    EXPECT_EQ(lib.select_gallery(name), 0) << name;
  // Any other name answers 0 as well and changes nothing: the private gate
  // still holds below.
  for (const char* name : {"", "Public", "other", "public "})
    EXPECT_EQ(lib.select_gallery(name), 0) << name;
  // After a switch to private nobody is logged in: the private POST gate only
  // lets the account forms through, and everything still answers.
  LoadedLibrary::Reply reply = lib.post(std::string(kPrv) + "/ws.php", "method=x");
  EXPECT_EQ(reply.result, 0);
  EXPECT_EQ(reply.body, "");
}

TEST_F(ExportsTest, PrivateMediaNeedALoggedInUser) {
  using ReadFn = long (*)(const char*, char**, size_t*);
  auto read_private_media = reinterpret_cast<ReadFn>(lib.symbol("read_private_media"));
  ASSERT_NE(read_private_media, nullptr);
  init();
  lib.select_gallery("private");
  char* data = nullptr;
  size_t size = 0;
  EXPECT_LT(read_private_media("/_data/2019/a.jpg", &data, &size), 0);
  EXPECT_LT(read_private_media(nullptr, &data, &size), 0);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
}

// The loaded copy takes its own run tree as root and its per-user folder
// from the environment: a switch to a gallery without a database logs there.
TEST_F(ExportsTest, LibraryUsesItsOwnRunTree) {
  init();
  lib.select_gallery("public");
  EXPECT_TRUE(std::filesystem::exists(lib.root() + "/home/moorview/zavo.log"));
}

// A library copy with both keyed databases in its run tree, made with the
// installation key in its per-user folder.
class ExportsWithDatabasesTest : public ExportsTest {
 protected:
  void SetUp() override {
    ExportsTest::SetUp();
    gallery::platform::set_folders_for_tests(lib.root(), lib.root() + "/home/moorview");
    gallery::DatabaseCreationReport report =
        gallery::create_missing_databases(lib.root(), read_gallery_schema());
    gallery::platform::set_folders_for_tests("", "");
    ASSERT_EQ(report.error, "");
    ASSERT_EQ(report.created.size(), 2u);
  }
};

TEST_F(ExportsWithDatabasesTest, BackupCopiesTheOpenGallery) {
  init();
  lib.select_gallery("private");
  EXPECT_EQ(lib.get("c.html?act=backup").result, 0);
  EXPECT_TRUE(std::filesystem::exists(lib.root() + "/data/private/temp/prv_moorview.db"));
  EXPECT_FALSE(std::filesystem::exists(lib.root() + "/data/public/temp/pub_moorview.db"));
  // Nothing went wrong, so nothing was logged.
  EXPECT_FALSE(std::filesystem::exists(lib.root() + "/home/moorview/zavo.log"));
}

// Gallery switches, page requests and backups from several threads at once;
// the sanitizer build checks that they never meet on shared state.
TEST_F(ExportsWithDatabasesTest, ConcurrentSwitchesAndRequests) {
  init();
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 60; ++i) {
        if (lib.select_gallery((i + t) % 2 ? "public" : "private") != 0) ++failures;
        if (lib.post(std::string(kPub) + "/ws.php", "method=x").result != 0) ++failures;
        lib.get(std::string(kPrv) + "/a.html");
        if (i % 20 == 0 && lib.get("c.html?act=backup").result != 0) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  const std::string log = lib.root() + "/home/moorview/zavo.log";
  EXPECT_FALSE(std::filesystem::exists(log)) << read_file(log);
}

TEST_F(ExportsTest, ConcurrentCallersAreSerialised) {
  init();
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        if (lib.select_gallery((i + t) % 2 ? "public" : "private") != 0) ++failures;
        // A path that never has a POST page, so that the reply is the same in
        // both galleries.
        LoadedLibrary::Reply reply = lib.post(std::string(kPub) + "/page.html?act=login", "");
        if (reply.result != 0 || reply.type != "application/x-javascript") ++failures;
        lib.get(std::string(kPrv) + "/a.html");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace gallery_test
