/*
 * Gives media files to a separate worker program and checks that a hostile file, or a worker that
 * crashes, hangs or is killed, costs at most the job at hand while this process goes on. Jobs
 * enter through the calls for images, orientation, EXIF and audio facts, or straight through
 * run_media_worker. A worker outlives its job, so some tests inspect or kill the process that an
 * earlier call left behind. The worker path and time limit are shared by the whole process, and
 * the fixture puts them back after each test.
 */
#include "media/media_worker.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <turbojpeg.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/utf8_codec.h"
#include "media/hostile_media.h"
#include "media/media_worker_protocol.h"
#include "media/outside_media.h"
#include "platform/usable_cores.h"
#include "support/temp_folder.h"

namespace gallery_test {
namespace {

// Every test of this program that reads media from outside uses the worker
// program of this build (the default looks beside the gallery library).
const bool kWorkerPathSet = (gallery::set_media_worker_path_for_tests(MEDIA_WORKER_PATH), true);

// gtest builds a new fixture for each test, so each has its own folder. TearDown runs even after a
// failed ASSERT, so a changed worker path or time limit does not reach the next test.
class MediaWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(temp_.path().empty()); }
  void TearDown() override {
    gallery::set_media_worker_path_for_tests(MEDIA_WORKER_PATH);
    gallery::set_media_worker_timeout_for_tests(0);
  }
  TempFolder temp_{"media-worker-test-"};
};

TEST_F(MediaWorkerTest, HostileImagesAreRefusedAndThisProcessLives) {
  std::string scan_cut = small_jpeg();
  // Keeps the headers and drops everything from the start-of-scan marker on. small_jpeg must
  // contain the marker, or find gives npos and resize throws.
  scan_cut.resize(scan_cut.find("\xFF\xDA"));
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"exif-bomb.jpg", exif_bomb_jpeg()},
      {"65500.jpg", jpeg_claiming(65500, 65500)},
      {"14000-without-data.jpg", jpeg_claiming(14000, 14000)},
      {"14000-without-data.gif", gif_claiming_14000()},
      {"65535.gif", gif_claiming_65535()},
      {"30000.bmp", bmp_header_only(30000, 30000)},
      {"30000.png", png_header_only(30000, 30000)},
      {"64-no-pixels.bmp", bmp_header_only(64, 64)},
      {"64-no-pixels.png", png_header_only(64, 64)},
      {"no-scan.jpg", scan_cut},
      {"empty.jpg", ""},
      {"garbage.jpg", garbage_bytes()},
  };
  for (const auto& c : cases) {
    const std::string path = temp_.write(c.name, c.bytes);
    const auto start = std::chrono::steady_clock::now();
    gallery::CheckedImage image;
    // A value that must not survive: a refused file has to reset the result, not just return -1.
    image.width = 7;
    EXPECT_EQ(gallery::check_outside_image(path, &image), -1) << c.name;
    EXPECT_EQ(image.width, 0) << c.name;
    EXPECT_TRUE(image.thumbnail.empty()) << c.name;
    // Refused by the checks or by the worker's end, never by waiting out the
    // worker's time limit (half of it leaves room for a loaded machine).
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(gallery::kWorkerTimeoutMs / 2))
        << c.name;
  }
  // The metadata readers of the picture page and the add-to dialog, too.
  const std::string bomb = temp_.write("bomb2.jpg", exif_bomb_jpeg());
  // A failed read gives code 1, the same as an upright picture.
  EXPECT_EQ(gallery::read_file_orientation(gallery::utf8_to_wide(bomb)), 1);
  std::map<std::string, std::string> facts;
  EXPECT_EQ(gallery::read_exif_info(gallery::utf8_to_wide(bomb), "", &facts), 0);
  EXPECT_TRUE(facts.empty());
}

TEST_F(MediaWorkerTest, APhotoComesBackWithItsSizeAndThumbnails) {
  const std::string path = temp_.write("photo.jpg", small_jpeg());
  gallery::CheckedImage image;
  // Right after a file that crashed the worker, and twice from the same one.
  const std::string bomb = temp_.write("bomb.jpg", exif_bomb_jpeg());
  EXPECT_EQ(gallery::check_outside_image(bomb, &image), -1);
  ASSERT_EQ(gallery::check_outside_image(path, &image), 0);
  ASSERT_EQ(gallery::check_outside_image(path, &image), 0);
  EXPECT_EQ(image.format, 2);
  EXPECT_EQ(image.width, 16);
  EXPECT_EQ(image.height, 16);
  EXPECT_EQ(image.orientation, 1);
  tjhandle decoder = tjInitDecompress();
  int width = 0, height = 0, sampling = 0, colours = 0;
  EXPECT_EQ(
      tjDecompressHeader3(decoder, reinterpret_cast<const unsigned char*>(image.thumbnail.data()),
                          image.thumbnail.size(), &width, &height, &sampling, &colours),
      0);
  tjDestroy(decoder);
  EXPECT_EQ(width, 16);
  EXPECT_FALSE(image.small_thumbnail.empty());
}

TEST_F(MediaWorkerTest, AudioWithoutAStreamIsNoAudio) {
  for (const std::string& bytes : {std::string(), garbage_bytes()}) {
    const std::string path = temp_.write("song.mp3", bytes);
    gallery::MediaFacts facts;
    EXPECT_NE(gallery::read_outside_media_facts(path, gallery::MediaStream::kAudio, &facts),
              gallery::kMediaInfoOk);
  }
}

TEST_F(MediaWorkerTest, NothingButRegularFilesIsRead) {
  // Opening a pipe for reading normally blocks until a writer comes, and none does here, so a
  // reader that skipped the file type check could hang.
  const std::string fifo = temp_.path() + "/pipe.jpg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  gallery::CheckedImage image;
  EXPECT_EQ(gallery::check_outside_image(fifo, &image), -1);
  EXPECT_EQ(gallery::read_file_orientation(gallery::utf8_to_wide(fifo)), 1);
  EXPECT_EQ(gallery::check_outside_image(temp_.path(), &image), -1);
}

// A worker that crashes, answers nothing, never answers or cannot start
// fails the job; the caller goes on.
TEST_F(MediaWorkerTest, AFailedWorkerIsAFailedJob) {
  // exec turns the shell into sleep under the same pid, so ending the worker ends the sleep too
  // and no child stays behind.
  const std::string silent = temp_.write("silent.sh", "#!/bin/sh\nexec sleep 30\n");
  ASSERT_EQ(chmod(silent.c_str(), 0700), 0);
  const std::string crash = temp_.write("crash.sh", "#!/bin/sh\nkill -SEGV $$\n");
  ASSERT_EQ(chmod(crash.c_str(), 0700), 0);
  gallery::set_media_worker_timeout_for_tests(300);
  // /bin/true fails just like /bin/false: an exit status of 0 without an answer is no success.
  // Only a program that cannot be started gives kWorkerMissing.
  const struct {
    std::string program;
    int rc;
  } cases[] = {
      {"/bin/false", gallery::kWorkerFailed},
      {"/bin/true", gallery::kWorkerFailed},
      {crash, gallery::kWorkerFailed},
      {silent, gallery::kWorkerFailed},
      {temp_.path() + "/none", gallery::kWorkerMissing},
  };
  const std::string photo = temp_.write("photo.jpg", small_jpeg());
  for (const auto& c : cases) {
    gallery::set_media_worker_path_for_tests(c.program);
    // Filled beforehand so that the check below proves a failed run clears the reply.
    std::vector<std::string> reply = {"left over"};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(gallery::run_media_worker({gallery::kWorkerOrientation, photo, ""}, &reply), c.rc)
        << c.program;
    EXPECT_TRUE(reply.empty()) << c.program;
    // Far below the silent worker's 30 s: its wait was ended, not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << c.program;
  }
  // The path still names the missing program, so even a good photo is refused.
  gallery::CheckedImage image;
  EXPECT_EQ(gallery::check_outside_image(photo, &image), -1);
}

// Whether the process is gone: a zombie until this process reaps it.
bool has_ended(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The name in parentheses may itself hold spaces or a ')', so the last ')' counts, and the state
  // letter stands two places after it: in "412 (a b) Z 1" they are at 8 and 10. No ')' at all
  // means that there was no stat text to read, as for a process already reaped.
  const size_t name_end = text.rfind(')');
  return name_end == std::string::npos || text.compare(name_end + 2, 1, "Z") == 0;
}

// A worker that died while idle (killed, out of memory) makes no good file
// fail: a fresh one takes the job.
TEST_F(MediaWorkerTest, AWorkerThatDiedWhileIdleIsReplaced) {
  const std::string path = temp_.write("photo.jpg", small_jpeg());
  gallery::CheckedImage image;
  ASSERT_EQ(gallery::check_outside_image(path, &image), 0);
  const std::vector<int> pids = gallery::media_worker_pids_for_tests();
  ASSERT_FALSE(pids.empty());
  for (const int pid : pids) {
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    // kill can return before the process is gone, and the next job could then meet a worker that
    // is still dying. The deadline turns an endless wait into a failure.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!has_ended(pid) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(has_ended(pid)) << pid;
  }
  EXPECT_EQ(gallery::check_outside_image(path, &image), 0);
  EXPECT_EQ(image.width, 16);
  // A file that ends a fresh worker is still refused.
  const std::string bomb = temp_.write("bomb.jpg", exif_bomb_jpeg());
  EXPECT_EQ(gallery::check_outside_image(bomb, &image), -1);
}

// The worker holds its two pipes and /dev/null, nothing of this process,
// and runs without new privileges under its system-call filter.
TEST_F(MediaWorkerTest, TheWorkerHoldsOnlyItsPipesAndIsFiltered) {
  const std::string path = temp_.write("photo.jpg", small_jpeg());
  // This job makes sure that a worker exists; it stays alive afterwards, so its /proc entries can
  // be read.
  EXPECT_EQ(gallery::read_file_orientation(gallery::utf8_to_wide(path)), 1);
  const std::vector<int> pids = gallery::media_worker_pids_for_tests();
  ASSERT_FALSE(pids.empty());
  const std::string proc = "/proc/" + std::to_string(pids.front());
  std::map<std::string, std::string> held;
  for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd")) {
    held[entry.path().filename().string()] = std::filesystem::read_symlink(entry.path()).string();
  }
  // A descriptor leaked from this process would show up as a fourth entry.
  ASSERT_EQ(held.size(), 3u);
  EXPECT_EQ(held["0"].rfind("pipe:", 0), 0u) << held["0"];
  EXPECT_EQ(held["1"].rfind("pipe:", 0), 0u) << held["1"];
  EXPECT_EQ(held["2"], "/dev/null");
  std::ifstream status(proc + "/status");
  std::string text((std::istreambuf_iterator<char>(status)), std::istreambuf_iterator<char>());
  // NoNewPrivs 1 means that no execve can gain privileges; Seccomp 2 is filter mode, where 0 would
  // be off and 1 strict.
  EXPECT_NE(text.find("NoNewPrivs:\t1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Seccomp:\t2\n"), std::string::npos) << text;
}

// Jobs of several requests run side by side, one worker each.
TEST_F(MediaWorkerTest, JobsRunSideBySide) {
  if (gallery::platform::usable_cores() < 2) GTEST_SKIP() << "one usable core: one worker";
  // Each script leaves a mark named by its pid, waits for the file "go", then execs the real
  // worker, which takes over the pid and the pipes. No job can succeed before the test allows it.
  const std::string script = temp_.write(
      "held.sh", "#!/bin/sh\n: > '" + temp_.path() + "/started.'$$\nwhile [ ! -e '" + temp_.path() +
                     "/go' ]; do sleep 0.01; done\nexec '" + MEDIA_WORKER_PATH + "'\n");
  ASSERT_EQ(chmod(script.c_str(), 0700), 0);
  gallery::set_media_worker_path_for_tests(script);
  const std::string path = temp_.write("photo.jpg", small_jpeg());
  auto job = [&] {
    gallery::CheckedImage image;
    return gallery::check_outside_image(path, &image);
  };
  std::future<int> first = std::async(std::launch::async, job);
  std::future<int> second = std::async(std::launch::async, job);
  auto started = [&] {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(temp_.path())) {
      count += entry.path().filename().string().rfind("started.", 0) == 0;
    }
    return count;
  };
  // If the jobs shared one worker, the first would be held and the second mark would not come; the
  // deadline then ends the wait and the count below fails.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (started() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // An EXPECT, not an ASSERT: after a failure "go" must still be written, since futures from
  // std::async wait in their destructors for their jobs.
  EXPECT_EQ(started(), 2);
  temp_.write("go", "");
  EXPECT_EQ(first.get(), 0);
  EXPECT_EQ(second.get(), 0);
}

TEST(MediaWorkerProtocolTest, MessagesRoundTripAndTornOnesAreRefused) {
  // The fields cover the edges: a zero byte inside, which needs the explicit length 3, an empty
  // field, and 70000 bytes, more than a 16-bit length (at most 65535) can express.
  const std::vector<std::string> fields = {"image", std::string("a\0b", 3), "",
                                           std::string(70000, 'x')};
  const std::string bytes = gallery::encode_worker_message(fields);
  std::vector<std::string> decoded;
  ASSERT_TRUE(gallery::decode_worker_message(bytes, &decoded));
  EXPECT_EQ(decoded, fields);
  // The last cut lacks a single byte: a message is taken whole or not at all.
  for (size_t cut : {size_t{1}, size_t{5}, bytes.size() - 1}) {
    EXPECT_FALSE(gallery::decode_worker_message(std::string_view(bytes).substr(0, cut), &decoded))
        << cut;
  }
  // Exact equality without tolerance: the field must give back the very same float.
  EXPECT_EQ(gallery::field_float(gallery::float_field(-33.865143f)), -33.865143f);
  EXPECT_EQ(gallery::field_int("-90"), -90);
  // A trailing letter spoils the whole number, so the result is 0 and not 9.
  EXPECT_EQ(gallery::field_int("9x"), 0);
}

}  // namespace
}  // namespace gallery_test
