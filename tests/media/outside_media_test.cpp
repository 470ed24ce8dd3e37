#include "media/outside_media.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <thread>

#include "admin/import/import_fixture.h"
#include "base/request_lock.h"
#include "base/utf8_codec.h"
#include "media/desktop_thumbnails.h"
#include "media/hostile_media.h"
#include "media/media_worker.h"
#include "site/viewer/addto_dialog.h"

namespace gallery_test {
namespace {

// Reports every opening of a file in the folders it watches.
class OpenWatch {
 public:
  OpenWatch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~OpenWatch() {
    if (fd_ >= 0) close(fd_);
  }
  bool watch(const fs::path& folder) {
    return fd_ >= 0 && inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_ACCESS) >= 0;
  }
  // The names of the files opened or read since the last call (the
  // folders' own listings are not counted).
  std::vector<std::string> opened() {
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && !(event->mask & IN_ISDIR)) names.emplace_back(event->name);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return names;
  }

 private:
  int fd_;
};

// A stand-in for the worker program: a shell script.
fs::path write_script(const fs::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// Waits (up to a generous deadline) for the file to appear.
bool appears(const fs::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class OutsideMediaTest : public ImportFixture {
 protected:
  void SetUp() override {
    ImportFixture::SetUp();
    gallery::set_media_worker_path_for_tests(MEDIA_WORKER_PATH);
  }
  void TearDown() override {
    gallery::set_media_worker_path_for_tests(MEDIA_WORKER_PATH);
    gallery::set_media_worker_timeout_for_tests(0);
    ImportFixture::TearDown();
  }
  gallery::PageReply get(const std::string& path, const std::string& query) {
    gallery::PageRequest request;
    request.path = path;
    request.query = query;
    gallery::PageReply reply;
    gallery::dispatch_get(request, &reply);
    return reply;
  }
  // A file of the desktop's thumbnail cache standing for `video`.
  fs::path cache_entry(const fs::path& video) {
    const std::string uri = gallery::thumbnail_cache_uri(video.string());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(uri.data(), uri.size(), digest, &length, EVP_md5(), nullptr), 1);
    char name[40];
    for (int i = 0; i < 16; ++i) snprintf(name + 2 * i, 3, "%02x", digest[i]);
    const fs::path folder = fs::path(dir_) / "cache/thumbnails/large";
    fs::create_directories(folder);
    const fs::path entry = folder / (std::string(name) + ".png");
    write_file(entry, quadrant_image(64, 48));
    return entry;
  }
  // A worker that signals its start, waits to be let go, then becomes the
  // real worker and answers the request waiting on its input.
  fs::path held_worker() {
    return write_script(fs::path(dir_) / "held-worker.sh",
                        ": > '" + dir_ + "/started'\n" + "while [ ! -e '" + dir_ +
                            "/go' ]; do sleep 0.01; done\n" + "exec '" + MEDIA_WORKER_PATH + "'\n");
  }
};

// Every road that reads a file from outside the gallery hands it to the
// worker: with a worker that reads nothing, no hostile file of any kind is
// ever opened by this process.
TEST_F(OutsideMediaTest, NoRoadOpensAnOutsideFileInThisProcess) {
  const fs::path folder = fs::path(dir_) / "card";
  fs::create_directories(folder);
  const std::map<std::string, std::string> files = {
      {"bomb.jpg", exif_bomb_jpeg()},          {"claims.gif", gif_claiming_14000()},
      {"claims.png", png_header_only(64, 64)}, {"claims.bmp", bmp_header_only(64, 64)},
      {"spins.mp4", garbage_bytes()},          {"noise.mp3", garbage_bytes()},
  };
  for (const auto& [name, bytes] : files) write_file(folder / name, bytes);
  const fs::path cached = cache_entry(folder / "spins.mp4");
  OpenWatch watch;
  ASSERT_TRUE(watch.watch(folder));
  ASSERT_TRUE(watch.watch(cached.parent_path()));
  gallery::set_media_worker_path_for_tests("/bin/true");

  // The local-file viewer's page (video sizes) and its JSON listing.
  EXPECT_EQ(get("/viewer.html", "path=" + folder.string()).content_type, "text/html");
  get("/viewer.html", "his=1&fname=" + (folder / "spins.mp4").string());
  for (const auto& [name, bytes] : files) {
    const std::string path = (folder / name).string();
    // The rotation of the viewer and the preview of the add-to dialog.
    EXPECT_EQ(get("/rotate.html", path).body, "0") << name;
    gallery::PageRequest dialog;
    dialog.query = "act=addto&src=" + path;
    gallery::PageReply reply;
    gallery::render_addto_dialog(dialog, &reply);
    // The import (probe, metadata and a video's first thumbnail): refused
    // before anything is copied.
    EXPECT_EQ(member_of(post_file(folder / name), "stat"), "error") << name;
    // The picture page's EXIF facts, and the video thumbnail road itself.
    std::map<std::string, std::string> facts;
    EXPECT_EQ(gallery::read_exif_info(gallery::utf8_to_wide(path), "", &facts), 0);
    EXPECT_TRUE(facts.empty()) << name;
    std::string jpeg;
    EXPECT_EQ(gallery::make_outside_video_thumbnail(path, 320, 0, &jpeg), 1) << name;
  }
  EXPECT_EQ(watch.opened(), std::vector<std::string>());
  EXPECT_EQ(files_of("public"), std::vector<std::string>());
}

// The job runs with the request mutex let go of: another request takes it
// meanwhile, and the caller holds it again, as deep as before, afterwards.
// A job during which the gallery shown changed counts as failed.
TEST_F(OutsideMediaTest, AJobRunsWithoutTheRequestMutex) {
  const fs::path photo = source("photo.jpg", small_jpeg());
  for (const bool switched : {false, true}) {
    fs::remove(fs::path(dir_) / "started");
    fs::remove(fs::path(dir_) / "go");
    gallery::set_media_worker_path_for_tests(held_worker().string());
    std::atomic<int> depth_after{0};
    std::future<int> checked = std::async(std::launch::async, [&] {
      std::lock_guard<gallery::RequestMutex> request(gallery::request_mutex());
      std::lock_guard<gallery::RequestMutex> again(gallery::request_mutex());
      gallery::CheckedImage image;
      const int rc = gallery::check_outside_image(photo.string(), &image);
      depth_after = gallery::request_mutex().held_depth();
      return rc;
    });
    ASSERT_TRUE(appears(fs::path(dir_) / "started"));
    {
      std::unique_lock<gallery::RequestMutex> other(gallery::request_mutex(), std::try_to_lock);
      EXPECT_TRUE(other.owns_lock()) << "a page waits on the worker";
      if (switched) enter_gallery("private");
    }
    write_file(fs::path(dir_) / "go", "");
    EXPECT_EQ(checked.get(), switched ? -1 : 0) << switched;
    EXPECT_EQ(depth_after.load(), 2);
    enter_gallery("public");
  }
}

// An import whose gallery was left while its file was probed stores
// nothing there or in the other gallery.
TEST_F(OutsideMediaTest, AnImportWhoseGalleryChangedStoresNothing) {
  const fs::path photo = source("photo.jpg", small_jpeg());
  gallery::set_media_worker_path_for_tests(held_worker().string());
  std::future<gallery::PageReply> imported = std::async(std::launch::async, [&] {
    std::lock_guard<gallery::RequestMutex> request(gallery::request_mutex());
    return post_file(photo);
  });
  ASSERT_TRUE(appears(fs::path(dir_) / "started"));
  {
    std::unique_lock<gallery::RequestMutex> other(gallery::request_mutex(), std::try_to_lock);
    EXPECT_TRUE(other.owns_lock()) << "a page waits on the import";
    if (other.owns_lock()) enter_gallery("private");
  }
  write_file(fs::path(dir_) / "go", "");
  const gallery::PageReply reply = imported.get();
  EXPECT_EQ(member_of(reply, "stat"), "error") << reply.body;
  EXPECT_EQ(value("select count(*) from _images"), "0");
  EXPECT_EQ(files_of("public"), std::vector<std::string>());
  EXPECT_EQ(files_of("private"), std::vector<std::string>());
}

// A metadata read that a real file never needs long for is given up after
// a few seconds, not the decoders' limit.
TEST_F(OutsideMediaTest, AMetadataReadHasAShortLimit) {
  const fs::path clip = source("clip.mp4", garbage_bytes());
  gallery::set_media_worker_path_for_tests(
      write_script(fs::path(dir_) / "silent.sh", "exec sleep 600\n").string());
  const auto start = std::chrono::steady_clock::now();
  gallery::MediaFacts facts;
  EXPECT_EQ(gallery::read_outside_media_facts(clip.string(), gallery::MediaStream::kVideo, &facts),
            gallery::kMediaInfoCannotOpen);
  // The short limit is a sixth of the long one: well under it even on a
  // loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(gallery::kWorkerTimeoutMs * 2 / 3));
}

}  // namespace
}  // namespace gallery_test
