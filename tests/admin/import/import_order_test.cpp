#include "admin/import/import_order.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <thread>

#include "admin/import/import_fixture.h"
#include "base/request_lock.h"
#include "media/hostile_media.h"
#include "media/media_worker.h"
#include "platform/usable_cores.h"

namespace gallery_test {
namespace {

class ImportOrderTest : public ImportFixture {
 protected:
  void TearDown() override {
    if (!gate_.empty()) {
      // Lets go of any job still held, then the workers of the normal program.
      write_file(gate_ + "/go", "");
      gallery::set_media_worker_path_for_tests(MEDIA_WORKER_PATH);
    }
    gallery::import_order().set_turn_wait_for_tests(0);
    ImportFixture::TearDown();
  }
  // POST "/upload.html" as the folder import page sends it: its run and
  // place before the file; under the request mutex, as the export runs it.
  gallery::PageReply upload(const std::string& batch, int seq, const fs::path& path) {
    gallery::PageRequest request;
    request.path = "/upload.html";
    request.query =
        "category=1&batch=" + batch + "&seq=" + std::to_string(seq) + "&file=" + path.string();
    gallery::PageReply reply;
    std::lock_guard<gallery::RequestMutex> hold(gallery::request_mutex());
    gallery::dispatch_post(request, &reply);
    return reply;
  }
  // Waits (with a generous deadline) until `count` uploads wait their turn.
  static bool waiting_for_turn(int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (gallery::import_order().waiting() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  std::string id_of(const std::string& file) {
    return value("select id from _images where file = '" + file + "'");
  }

  std::string gate_;  // where held workers wait for "go"
};

// The third and second files chosen end their uploads first: their rows
// still come after the first file's, in the order chosen. A refused file
// holds no place.
TEST_F(ImportOrderTest, RowsFollowTheOrderTheFilesWereChosenIn) {
  const fs::path first = source("first.jpg", small_jpeg());
  const fs::path refused = source("refused.jpg", garbage_bytes());
  const fs::path third = source("third.jpg", small_jpeg());
  std::future<gallery::PageReply> last =
      std::async(std::launch::async, [&] { return upload("run1", 2, third); });
  ASSERT_TRUE(waiting_for_turn(1));
  EXPECT_EQ(member_of(upload("run1", 1, refused), "stat"), "error");
  EXPECT_EQ(value("select count(*) from _images"), "0");
  EXPECT_EQ(result_of(upload("run1", 0, first), "name"), "first");
  EXPECT_EQ(result_of(last.get(), "name"), "third");
  EXPECT_LT(std::stoi(id_of("first.jpg")), std::stoi(id_of("third.jpg")));
  // Uploads outside a run, and the same place asked again, never wait.
  EXPECT_EQ(member_of(post_file(source("alone.jpg", small_jpeg())), "stat"), "ok");
  EXPECT_EQ(result_of(upload("run1", 0, source("again.jpg", small_jpeg())), "name"), "again");
}

// Two uploads of one run decode side by side: each worker's job is held
// until both have started, which they can only do when neither upload holds
// the request mutex through its job. The rows still come in the order
// chosen, and commits made without waiting for the disk leave the database
// as careful as before.
TEST_F(ImportOrderTest, UploadsDecodeSideBySideAndKeepTheirOrder) {
  if (gallery::platform::usable_cores() < 2) GTEST_SKIP() << "one usable core: one worker";
  ASSERT_EQ(sqlite3_exec(handle_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), SQLITE_OK);
  gate_ = dir_ + "/gate";
  const std::string& gate = gate_;
  fs::create_directories(gate);
  const std::string script = dir_ + "/held-worker.sh";
  write_file(script, "#!/bin/sh\n: > '" + gate + "/started.'$$\nwhile [ ! -e '" + gate +
                         "/go' ]; do sleep 0.01; done\nexec '" + MEDIA_WORKER_PATH + "'\n");
  ASSERT_EQ(chmod(script.c_str(), 0700), 0);
  gallery::set_media_worker_path_for_tests(script);
  const fs::path first = source("first.jpg", small_jpeg());
  const fs::path second = source("second.jpg", small_jpeg());
  std::future<gallery::PageReply> later =
      std::async(std::launch::async, [&] { return upload("run3", 1, second); });
  std::future<gallery::PageReply> earlier =
      std::async(std::launch::async, [&] { return upload("run3", 0, first); });
  const auto started = [&] {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(gate)) {
      count += entry.path().filename().string().rfind("started.", 0) == 0;
    }
    return count;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (started() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const int both = started();
  write_file(gate + "/go", "");
  EXPECT_EQ(both, 2) << "the second job waited for the first";
  EXPECT_EQ(result_of(later.get(), "name"), "second");
  EXPECT_EQ(result_of(earlier.get(), "name"), "first");
  EXPECT_LT(std::stoi(id_of("first.jpg")), std::stoi(id_of("second.jpg")));
  EXPECT_EQ(value("PRAGMA synchronous"), "2");
}

// A file chosen before that never comes (the page was left) holds the
// others back only until the wait is up.
TEST_F(ImportOrderTest, AMissingFileHoldsTheOthersBackOnlyForAWhile) {
  gallery::import_order().set_turn_wait_for_tests(50);
  EXPECT_EQ(result_of(upload("run2", 1, source("second.jpg", small_jpeg())), "name"), "second");
}

}  // namespace
}  // namespace gallery_test
