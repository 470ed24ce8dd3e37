#include "entry/request_entry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "base/pseudo_hosts.h"
#include "base/request_lock.h"
#include "core/gallery_state.h"
#include "platform/root_folder.h"
#include "site/zip/zip_build.h"
#include "support/temp_folder.h"
#include "support/zip_reader.h"

namespace gallery {
namespace {

constexpr const char* kPub = kPublicPseudoHost;
constexpr const char* kPrv = kPrivatePseudoHost;

struct GateCase {
  const char* gallery;
  const char* user;
  const char* host;
  const char* path;
  const char* query;
  bool passes;
  const char* routed_path;  // the path the request is dispatched with
};

class GateTest : public ::testing::Test {
 protected:
  // Gallery switches open databases: keep them (and the log) in a
  // temporary tree.
  void SetUp() override {
    ASSERT_FALSE(temp_folder_.path().empty());
    tree_ = temp_folder_.path();
    platform::set_folders_for_tests(tree_, tree_ + "/home");
    reset();
  }
  void TearDown() override {
    reset();
    platform::set_folders_for_tests("", "");
  }
  gallery_test::TempFolder temp_folder_{"gate-test-"};
  std::string tree_;
  static void reset() {
    GalleryState& state = gallery_state();
    state.gallery.clear();
    state.user.clear();
    state.file_key.clear();
  }
  static void enter(const char* gallery, const char* user) {
    gallery_state().gallery = gallery;
    gallery_state().user = user;
  }
  static PageRequest request(const char* host, const char* path, const char* query) {
    PageRequest r;
    r.host = host;
    r.path = path;
    r.query = query;
    return r;
  }
};

TEST_F(GateTest, GetRequests) {
  const GateCase cases[] = {
      // Public gallery: only its own host passes.
      {"public", "me", kPub, "/index.html", "", true, "/index.html"},
      {"public", "me", kPrv, "/index.html", "", false, ""},
      {"public", "me", "", "/index.html", "", false, ""},
      {"public", "me", "PUBLIC.localhost:47800", "/", "", false, ""},
      {"public", "me", "public.localhost:47801", "/", "", false, ""},
      // Private gallery, nobody logged in: the login page, but for the two
      // account pages of the index.
      {"private", "", kPrv, "/index.html", "", true, "/a.html"},
      {"private", "", kPrv, "/admin.html", "page=photos_add", true, "/a.html"},
      {"private", "", kPrv, "/index.html", "act=forgot", true, "/index.html"},
      {"private", "", kPrv, "/", "act=smtp", true, "/"},
      {"private", "", kPrv, "", "act=forgot", true, ""},
      {"private", "", kPrv, "/index.html", "act=forgot&x=1", true, "/a.html"},
      {"private", "", kPrv, "/admin.html", "act=forgot", true, "/a.html"},
      {"private", "", kPrv, "/page.html", "act=smtp", true, "/a.html"},
      {"private", "", kPrv, "/viewer.html", "act=forgot", true, "/a.html"},
      {"private", "", kPub, "/index.html", "", false, ""},
      // Private gallery, logged in: pages as asked.
      {"private", "ann", kPrv, "/admin.html", "page=tags", true, "/admin.html"},
      {"private", "ann", kPub, "/admin.html", "", false, ""},
      // No gallery selected: no gate.
      {"", "", "anything", "/admin.html", "", true, "/admin.html"},
  };
  for (const GateCase& c : cases) {
    enter(c.gallery, c.user);
    PageRequest r = request(c.host, c.path, c.query);
    bool passed = pass_get_gate(&r);
    SCOPED_TRACE(std::string(c.gallery) + " user=" + c.user + " " + c.host + c.path + "?" +
                 c.query);
    EXPECT_EQ(passed, c.passes);
    if (c.passes) {
      EXPECT_EQ(r.path, c.routed_path);
    }
  }
}

TEST_F(GateTest, LogOutForgetsUserAndKey) {
  enter("private", "ann");
  gallery_state().file_key = "secret12";
  PageRequest r = request(kPrv, "/a.html", "");
  EXPECT_TRUE(pass_get_gate(&r));
  EXPECT_EQ(r.path, "/a.html");
  EXPECT_EQ(gallery_state().user, "");
  EXPECT_EQ(gallery_state().file_key, "");
}

TEST_F(GateTest, LogOutHappensEvenWithAForeignHost) {
  enter("private", "ann");
  PageRequest r = request("elsewhere", "/a.html", "");
  EXPECT_FALSE(pass_get_gate(&r));
  EXPECT_EQ(gallery_state().user, "");
}

TEST_F(GateTest, FromViewerSwitchesToPrivateAndPassesItsGate) {
  enter("public", "me");
  PageRequest r = request(kPub, "/admin.html", "fromviewer=prv");
  // The right host passes as it is, without a switch.
  EXPECT_TRUE(pass_get_gate(&r));
  EXPECT_EQ(gallery_state().gallery, "public");

  r = request("other", "/admin.html", "fromviewer=prv");
  EXPECT_TRUE(pass_get_gate(&r));
  EXPECT_EQ(gallery_state().gallery, "private");
  EXPECT_EQ(gallery_state().user, "");
  // Nobody is logged in after the switch: the login page, not the admin page.
  EXPECT_EQ(r.path, "/a.html");

  r = request("other", "/admin.html", "fromviewer=prv&x=1");
  EXPECT_FALSE(pass_get_gate(&r));
}

TEST_F(GateTest, PostRequests) {
  const GateCase cases[] = {
      {"public", "me", kPub, "/ws.php", "", true, ""},
      {"public", "me", kPrv, "/ws.php", "", false, ""},
      {"public", "me", "", "/upload.html", "", false, ""},
      // Private, nobody logged in: only the account forms of the index page.
      {"private", "", kPrv, "/index.html", "act=login", true, ""},
      {"private", "", kPrv, "/", "act=register", true, ""},
      {"private", "", kPrv, "", "act=forgot", true, ""},
      {"private", "", kPrv, "/index.html", "act=smtp", true, ""},
      {"private", "", kPrv, "/index.html", "profile=1", false, ""},
      {"private", "", kPrv, "/index.html", "act=login&x=1", false, ""},
      {"private", "", kPrv, "/admin.html", "act=login", false, ""},
      {"private", "", kPrv, "/ws.php", "method=pwg.images.delete", false, ""},
      {"private", "", kPrv, "/upload.html", "", false, ""},
      {"private", "", kPrv, "/index.html", "act=zip", false, ""},
      {"private", "", kPub, "/index.html", "act=login", false, ""},
      // Logged in: every form, from the private host only.
      {"private", "ann", kPrv, "/ws.php", "", true, ""},
      {"private", "ann", kPub, "/ws.php", "", false, ""},
      {"", "", "anything", "/ws.php", "", true, ""},
  };
  for (const GateCase& c : cases) {
    enter(c.gallery, c.user);
    SCOPED_TRACE(std::string(c.gallery) + " user=" + c.user + " " + c.host + c.path + "?" +
                 c.query);
    EXPECT_EQ(pass_post_gate(request(c.host, c.path, c.query)), c.passes);
  }
}

TEST_F(GateTest, SwitchingGalleriesSetsUserAndDropsKey) {
  select_gallery_named("private");
  EXPECT_EQ(gallery_state().gallery, "private");
  EXPECT_EQ(gallery_state().user, "");
  gallery_state().user = "ann";
  gallery_state().file_key = "secret12";
  // Naming the gallery shown changes nothing.
  select_gallery_named("private");
  EXPECT_EQ(gallery_state().user, "ann");
  EXPECT_EQ(gallery_state().file_key, "secret12");

  select_gallery_named("public");
  EXPECT_EQ(gallery_state().gallery, "public");
  EXPECT_EQ(gallery_state().file_key, "");
  EXPECT_FALSE(gallery_state().user.empty());  // the account name
}

// The private archive holds deciphered media: a log-out and every gallery
// switch remove it; the public one stays for its download.
TEST_F(GateTest, PrivateArchiveGoesAtLogOutAndAtSwitches) {
  auto make_archive = [&](const char* gallery) {
    std::string path = zip_archive_path(gallery);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "zip";
    return path;
  };
  std::string public_archive = make_archive("public");
  std::string private_archive = make_archive("private");
  EXPECT_EQ(private_archive, tree_ + "/data/private/temp/output.zip");
  select_gallery_named("private");
  EXPECT_FALSE(std::filesystem::exists(private_archive));

  make_archive("private");
  select_gallery_named("private");  // no switch: it stays
  EXPECT_TRUE(std::filesystem::exists(private_archive));
  enter("private", "ann");
  PageRequest r = request(kPrv, "/a.html", "");
  pass_get_gate(&r);
  EXPECT_FALSE(std::filesystem::exists(private_archive));

  make_archive("private");
  select_gallery_named("public");
  EXPECT_FALSE(std::filesystem::exists(private_archive));
  EXPECT_TRUE(std::filesystem::exists(public_archive));
}

TEST_F(GateTest, OtherNamesThanTheTwoGalleriesChangeNothing) {
  for (const char* name :
       {"", "x", "PUBLIC", "../../etc", "public ", static_cast<const char*>(nullptr)})
    EXPECT_EQ(select_gallery_named(name), 0) << (name ? name : "null");
  EXPECT_EQ(gallery_state().gallery, "");
}

// The archive's progress and cancel requests, answered without the request
// mutex while a build holds it.
class ZipProgressTest : public GateTest {
 protected:
  void SetUp() override {
    GateTest::SetUp();
    run_control_request("act=init");
  }
  // A GET as the export answers it without the request mutex; "" when the
  // request is not one of those.
  static std::string unlocked_get(const std::string& url) {
    char* body = nullptr;
    char* type = nullptr;
    long result = -1;
    if (!answer_get_without_lock(url.c_str(), &body, &type, &result)) return "";
    EXPECT_EQ(result, 0) << url;
    std::string text = body ? body : "<null>";
    EXPECT_STREQ(type, "text/plain; charset=utf-8") << url;
    free(body);
    free(type);
    return text;
  }
  static std::string step_reply(int step) {
    return "{\n    \"stat\": \"ok\",\n    \"step\": \"" + std::to_string(step) + "\"\n}";
  }
  ImageRecord media(const std::string& path, const std::string& bytes) {
    std::string file = tree_ + "/data/public" + path;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
    ImageRecord record;
    record.path = path;
    return record;
  }
  // A pipe in place of a stored file, which holds a build until fed.
  std::string pipe_at(const std::string& path) {
    const std::string pipe_path = tree_ + "/data/public" + path;
    std::filesystem::remove(pipe_path);
    EXPECT_EQ(mkfifo(pipe_path.c_str(), 0600), 0);
    return pipe_path;
  }
  static void feed(const std::string& pipe_path) {
    int fd = open(pipe_path.c_str(), O_WRONLY);  // meets the build's open
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, "piped", 5), 5);
    close(fd);
  }
  // The build as the export runs act=zip: under the request mutex.
  static std::future<std::string> build_under_mutex(const std::vector<ImageRecord>& records) {
    return std::async(std::launch::async, [records] {
      std::lock_guard<RequestMutex> guard(request_mutex());
      return build_listing_zip("public", records);
    });
  }
  // Waits (up to a generous deadline) until the build has started `step` files.
  static bool reaches_step(int step) {
    const std::string progress = std::string("http://") + kPub + "/index.html?act=process_zip";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (unlocked_get(progress) != step_reply(step)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
};

TEST_F(ZipProgressTest, OnlyProgressAndCancelOfTheIndexPageBypassTheLock) {
  const std::string pub = std::string("http://") + kPub;
  const std::string prv = std::string("http://") + kPrv;
  for (const std::string& url :
       {pub + "/index.html?act=process_zip", pub + "/?act=process_zip",
        prv + "/index.html?act=cancel_zip", pub + "/index.html?x=1&act=process_zip"}) {
    EXPECT_NE(unlocked_get(url), "") << url;
  }
  for (const std::string& url :
       {pub + "/index.html?act=zip", pub + "/index.html", pub + "/page.html?act=process_zip",
        std::string("http://elsewhere/index.html?act=process_zip"), pub + "?act=process_zip",
        pub + "/index.html?act=process_zipx", std::string("c.html?act=init")}) {
    EXPECT_EQ(unlocked_get(url), "") << url;
  }
}

// A build stalls on its second file (a pipe that the test feeds): meanwhile
// the progress request answers its step, the cancel request is taken, and
// every other request can take the request mutex. The build then stops
// after that file and removes its archive.
TEST_F(ZipProgressTest, ProgressAndCancelAnswerDuringABuild) {
  const std::string index = std::string("http://") + kPub + "/index.html";
  std::vector<ImageRecord> records = {media("/_upload/2020/a.jpg", "ay"),
                                      media("/_upload/2020/pipe.jpg", ""),
                                      media("/_upload/2020/c.jpg", "sea")};
  const std::string pipe_path = pipe_at("/_upload/2020/pipe.jpg");
  EXPECT_EQ(unlocked_get(index + "?act=process_zip"), step_reply(0));

  std::future<std::string> stat = build_under_mutex(records);
  EXPECT_TRUE(reaches_step(2));
  // Every other request answers meanwhile.
  std::unique_lock<RequestMutex> other(request_mutex(), std::try_to_lock);
  EXPECT_TRUE(other.owns_lock());
  if (other.owns_lock()) other.unlock();
  EXPECT_EQ(unlocked_get(index + "?act=cancel_zip"), " ");

  if (stat.wait_for(std::chrono::seconds(0)) != std::future_status::ready) feed(pipe_path);
  EXPECT_EQ(stat.get(), "cancel");
  EXPECT_EQ(unlocked_get(index + "?act=process_zip"), step_reply(2));
  EXPECT_FALSE(std::filesystem::exists(zip_archive_path("public")));
}

// A request that waits for a running build (a log-out removing the private
// archive) lets go of the request mutex while it waits, so that the build
// can take it back at its end: neither waits for the other.
TEST_F(ZipProgressTest, ARequestWaitingForABuildLetsItFinish) {
  std::vector<ImageRecord> records = {media("/_upload/2020/pipe.jpg", ""),
                                      media("/_upload/2020/a.jpg", "ay")};
  const std::string pipe_path = pipe_at("/_upload/2020/pipe.jpg");
  std::future<std::string> stat = build_under_mutex(records);
  EXPECT_TRUE(reaches_step(1));
  std::atomic<bool> entered{false};
  std::future<void> removed = std::async(std::launch::async, [&entered] {
    std::lock_guard<RequestMutex> guard(request_mutex());
    entered = true;
    remove_private_archive();
  });
  // The waiting request has let go of the mutex.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool let_go = false;
  while (!let_go && std::chrono::steady_clock::now() < deadline) {
    if (entered && request_mutex().try_lock()) {
      request_mutex().unlock();
      let_go = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(let_go);
  feed(pipe_path);
  ASSERT_EQ(stat.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(stat.get(), "ok");
  ASSERT_EQ(removed.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_TRUE(std::filesystem::exists(zip_archive_path("public")));
}

}  // namespace
}  // namespace gallery
