#include "site/zip/zip_build.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/log_file.h"
#include "core/file_cipher.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "core/start_sweep.h"
#include "platform/root_folder.h"
#include "site/zip/zip_archive.h"
#include "support/image_fixture.h"
#include "support/zip_reader.h"

namespace gallery_test {
namespace {

namespace fs = std::filesystem;
using gallery::ImageRecord;

// A run tree with media of both galleries. The scratch folders ("temp") are
// not made: the build must make them.
class ZipBuildTest : public ImageDbFixture {
 protected:
  void SetUp() override {
    ImageDbFixture::SetUp();
    root_ = dir_ + "/root";
    fs::create_directories(root_ + "/data/public/_upload");
    fs::create_directories(root_ + "/data/private/_upload");
    gallery::platform::set_folders_for_tests(root_, dir_ + "/user");
    gallery::image_db().set_handle(handle_);
    gallery::gallery_state().gallery = "public";
  }
  void TearDown() override {
    gallery::GalleryState& state = gallery::gallery_state();
    state.forget_file_key();
    state.gallery.clear();
    state.result_query = gallery::IndexQuery();
    state.clear_search_cache();
    gallery::image_db().set_handle(nullptr);
    gallery::platform::set_folders_for_tests("", "");
    ImageDbFixture::TearDown();
  }

  // A media file of `gallery` at its stored path; its record.
  ImageRecord media(const std::string& gallery, const std::string& path, const std::string& bytes) {
    std::string file = root_ + "/data/" + gallery + path;
    fs::create_directories(fs::path(file).parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
    ImageRecord record;
    record.path = path;
    record.file = fs::path(path).filename().string();
    return record;
  }

  // A private media file as the import leaves it: only its .krf form.
  ImageRecord private_media(const std::string& path, const std::string& bytes) {
    ImageRecord record = media("private", path, bytes);
    std::string plain = root_ + "/data/private" + path;
    EXPECT_EQ(gallery::file_cipher().encrypt_file(plain, plain + ".krf"),
              gallery::FileCipherResult::kFileCipherOk);
    fs::remove(plain);
    return record;
  }

  std::string archive(const std::string& gallery) const {
    return root_ + "/data/" + gallery + "/temp/output.zip";
  }

  // Entry name -> bytes of an archive.
  static std::vector<std::pair<std::string, std::string>> contents(const std::string& path) {
    std::vector<ZipEntry> entries;
    EXPECT_TRUE(read_zip_entries(path, &entries)) << path;
    std::vector<std::pair<std::string, std::string>> out;
    for (const ZipEntry& entry : entries) {
      EXPECT_TRUE(entry.crc_ok) << entry.name;
      out.emplace_back(entry.name, entry.bytes);
    }
    return out;
  }

  std::string root_;
};

using Contents = std::vector<std::pair<std::string, std::string>>;

// The archive holds the listed files in list order; files that cannot be
// read and records whose name would leave the archive's folder are left out
// and logged, and the build still succeeds. The missing scratch folder is
// made.
TEST_F(ZipBuildTest, PublicArchiveHoldsTheReadableListedFiles) {
  std::vector<ImageRecord> records = {
      media("public", "/_upload/2020/b.jpg", "bee"),
      media("public", "/_upload/2020/a.jpg", "ay"),
      media("public", "/_upload/2021/\xe5\xa1\x94.png", std::string(300000, 'p')),
  };
  ImageRecord missing;
  missing.path = "/_upload/2020/gone.jpg";
  records.insert(records.begin() + 1, missing);
  ImageRecord escaping;
  escaping.path = "/_upload/../../secret.jpg";
  std::ofstream(root_ + "/secret.jpg") << "secret";
  records.push_back(escaping);

  EXPECT_EQ(gallery::build_listing_zip("public", records), "ok");
  EXPECT_EQ(contents(archive("public")),
            (Contents{{"2020/b.jpg", "bee"},
                      {"2020/a.jpg", "ay"},
                      {"2021/\xe5\xa1\x94.png", std::string(300000, 'p')}}));
  EXPECT_EQ(gallery::zip_build().zip_step.load(), 5);  // every record counts as a step
  std::vector<std::string> log = log_messages();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].find("/data/public/_upload/2020/gone.jpg"), std::string::npos) << log[0];
  EXPECT_NE(log[1].find("/_upload/../../secret.jpg"), std::string::npos) << log[1];
  EXPECT_FALSE(fs::exists(archive("private")));
}

// A build that cannot create its archive answers "error", and the archive of
// an earlier build is gone: it must never be handed out for this one.
TEST_F(ZipBuildTest, FailedCreateAnswersErrorAndLeavesNoOldArchive) {
  std::vector<ImageRecord> records = {media("public", "/_upload/2020/a.jpg", "ay")};
  ASSERT_EQ(gallery::build_listing_zip("public", records), "ok");
  ASSERT_TRUE(fs::exists(archive("public")));

  // No file descriptor left: the old archive can be removed, the new one not
  // opened.
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old_limit), 0);
  int lowest_free = dup(0);
  ASSERT_GE(lowest_free, 0);
  close(lowest_free);
  struct rlimit tight = old_limit;
  tight.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::string stat = gallery::build_listing_zip("public", records);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old_limit), 0);
  EXPECT_EQ(stat, "error");
  EXPECT_FALSE(fs::exists(archive("public")));

  // A scratch folder that cannot be made (a file stands in its place).
  fs::remove_all(root_ + "/data/public/temp");
  std::ofstream(root_ + "/data/public/temp") << "not a folder";
  EXPECT_EQ(gallery::build_listing_zip("public", records), "error");
}

// In the private gallery the archive lies in the private scratch folder and
// holds the deciphered files; the scratch file of each add is gone
// afterwards, also for a file that cannot be deciphered.
TEST_F(ZipBuildTest, PrivateArchiveHoldsDecipheredFilesInItsOwnFolder) {
  gallery::GalleryState& state = gallery::gallery_state();
  state.gallery = "private";
  state.file_key = "k3y-of-alice";
  std::vector<ImageRecord> records = {
      private_media("/_upload/2020/a.jpg", "plain a"),
      private_media("/_upload/2020/b.mp4", std::string(200001, 'v')),
  };
  ImageRecord broken = media("private", "/_upload/2020/c.jpg", "");
  std::ofstream(root_ + "/data/private/_upload/2020/c.jpg.krf") << "not a krf file at all";
  fs::remove(root_ + "/data/private/_upload/2020/c.jpg");
  records.insert(records.begin() + 1, broken);

  EXPECT_EQ(gallery::build_listing_zip("private", records), "ok");
  EXPECT_EQ(contents(archive("private")),
            (Contents{{"2020/a.jpg", "plain a"}, {"2020/b.mp4", std::string(200001, 'v')}}));
  struct stat st;
  ASSERT_EQ(stat(archive("private").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(root_ + "/data/private/temp/0.tmp"));
  EXPECT_FALSE(fs::exists(archive("public")));
  EXPECT_EQ(log_messages().size(), 1u);
  EXPECT_EQ(gallery::zip_archive_token("private"), "private\\temp\\output.zip");
  EXPECT_EQ(gallery::zip_archive_token("public"), "public\\temp\\output.zip");

  gallery::remove_private_archive();
  EXPECT_FALSE(fs::exists(archive("private")));
}

// The archive's bytes do not depend on the number of deflating threads, and
// are those of the plain writer adding one file after the other; a file too
// large to deflate ahead in memory takes its turn among the others.
TEST_F(ZipBuildTest, ThreadsLeaveTheArchiveBytesUnchanged) {
  std::vector<ImageRecord> records;
  std::mt19937 rng(11);
  for (int i = 0; i < 16; ++i) {
    // Some entries are text to deflate, the rest noise of any length.
    std::string bytes(static_cast<size_t>(rng() % 200000), 't');
    if (i % 4 != 0)
      for (size_t k = 0; k + 4 <= bytes.size(); k += 4) {
        const uint32_t word = static_cast<uint32_t>(rng());
        memcpy(&bytes[k], &word, 4);
      }
    records.push_back(media(
        "public", "/_upload/f" + std::to_string(i % 3) + "/p" + std::to_string(i) + ".jpg", bytes));
  }
  // 33 MB that take no space on the disk, in the middle of the list.
  ImageRecord large = media("public", "/_upload/f1/large.mp4", "");
  ASSERT_EQ(truncate((root_ + "/data/public/_upload/f1/large.mp4").c_str(), 33 << 20), 0);
  records.insert(records.begin() + 10, large);

  const std::string reference = dir_ + "/reference.zip";
  zipFile zip = gallery::zip_create(reference);
  ASSERT_NE(zip, nullptr);
  for (const ImageRecord& record : records) {
    ASSERT_EQ(gallery::zip_add_file(zip, root_ + "/data/public" + record.path,
                                    gallery::zip_entry_name(record.path)),
              0);
  }
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
  const std::string expected = file_bytes(reference);
  for (int threads : {1, 2, 5}) {
    SCOPED_TRACE(threads);
    ASSERT_EQ(gallery::build_listing_zip("public", records, threads), "ok");
    EXPECT_TRUE(file_bytes(archive("public")) == expected);
    EXPECT_EQ(gallery::zip_build().zip_step.load(), 17);
  }
}

// The archive appears under its name only once complete: while a build
// waits for a file (a pipe that a writer feeds later), the name stands for
// nothing and the build writes under a temporary name.
TEST_F(ZipBuildTest, NoArchiveUnderItsNameDuringTheBuild) {
  std::vector<ImageRecord> records = {media("public", "/_upload/2020/a.jpg", "ay"),
                                      media("public", "/_upload/2020/b.jpg", "bee")};
  ASSERT_EQ(gallery::build_listing_zip("public", records), "ok");  // an earlier archive
  const std::string pipe = root_ + "/data/public/_upload/2020/pipe.jpg";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  ImageRecord fed;
  fed.path = "/_upload/2020/pipe.jpg";
  records.insert(records.begin() + 1, fed);

  std::string stat;
  std::thread build([&] { stat = gallery::build_listing_zip("public", records, 2); });
  int writer = -1;
  while ((writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK)) < 0) std::this_thread::yield();
  EXPECT_FALSE(fs::exists(archive("public")));
  std::vector<std::string> temp_names;
  for (const auto& entry : fs::directory_iterator(root_ + "/data/public/temp"))
    temp_names.push_back(entry.path().filename().string());
  ASSERT_EQ(temp_names.size(), 1u);
  EXPECT_EQ(temp_names[0].rfind(".zip-", 0), 0u) << temp_names[0];
  ASSERT_EQ(write(writer, "piped", 5), 5);
  close(writer);
  build.join();

  EXPECT_EQ(stat, "ok");
  EXPECT_EQ(contents(archive("public")),
            (Contents{{"2020/a.jpg", "ay"}, {"2020/pipe.jpg", "piped"}, {"2020/b.jpg", "bee"}}));
  temp_names.clear();
  for (const auto& entry : fs::directory_iterator(root_ + "/data/public/temp"))
    temp_names.push_back(entry.path().filename().string());
  EXPECT_EQ(temp_names, std::vector<std::string>{"output.zip"});
}

// A process killed during a build leaves no archive under its name, and the
// next start removes what it wrote.
TEST_F(ZipBuildTest, KilledBuildLeavesNoArchive) {
  std::vector<ImageRecord> records = {media("public", "/_upload/2020/a.jpg", "ay")};
  const std::string pipe = root_ + "/data/public/_upload/2020/pipe.jpg";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  ImageRecord fed;
  fed.path = "/_upload/2020/pipe.jpg";
  records.push_back(fed);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    gallery::build_listing_zip("public", records, 1);
    _exit(0);
  }
  int writer = -1;
  while ((writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK)) < 0) std::this_thread::yield();
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(writer);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(fs::exists(archive("public")));
  EXPECT_FALSE(fs::is_empty(root_ + "/data/public/temp"));

  gallery::sweep_gallery_at_start("public", gallery::image_db());
  EXPECT_TRUE(fs::is_empty(root_ + "/data/public/temp"));
}

// A cancel that arrives while no build runs is cleared by the next build.
// (A cancel during a build: tests/entry/request_entry_test.cpp.)
TEST_F(ZipBuildTest, CancelBeforeTheBuildIsCleared) {
  std::vector<ImageRecord> records = {media("public", "/_upload/2020/a.jpg", "ay"),
                                      media("public", "/_upload/2020/b.jpg", "bee")};
  gallery::PageReply reply;
  gallery::zip_cancel_reply(&reply);
  EXPECT_EQ(reply.body, " ");
  EXPECT_EQ(reply.content_type, "text/plain; charset=utf-8");
  EXPECT_EQ(gallery::build_listing_zip("public", records), "ok");
  EXPECT_EQ(contents(archive("public")).size(), 2u);
}

// act=zip over the current result list of the gallery shown, and the
// progress reply after it.
TEST_F(ZipBuildTest, ReplyBuildsTheCurrentListing) {
  ImageRecord a = media("public", "/_upload/2020/a.jpg", "ay");
  ImageRecord b = media("public", "/_upload/2020/b.jpg", "bee");
  ImageRecord c = media("public", "/_upload/2021/c.jpg", "sea");
  add_image({.id = 1, .file = "a.jpg", .path = a.path});
  add_image({.id = 2, .file = "b.jpg", .path = b.path});
  add_image({.id = 3, .file = "c.jpg", .path = c.path});
  gallery::GalleryState& state = gallery::gallery_state();
  state.result_query.list = "3,1";
  state.clear_search_cache();
  const std::map<std::string, std::pair<std::string, std::string>> by_id = {
      {"1", {"2020/a.jpg", "ay"}}, {"3", {"2021/c.jpg", "sea"}}};
  Contents expected;
  for (const std::string& id : state.current_image_ids()) expected.push_back(by_id.at(id));
  ASSERT_EQ(expected.size(), 2u);

  gallery::PageReply reply;
  gallery::zip_archive_reply(&reply);
  EXPECT_EQ(reply.body,
            "{\n    \"stat\": \"ok\",\n    \"zip\": \"public\\\\temp\\\\output.zip\"\n}");
  EXPECT_EQ(reply.content_type, "text/plain; charset=utf-8");
  EXPECT_EQ(contents(archive("public")), expected);

  gallery::PageReply progress;
  gallery::zip_progress_reply(&progress);
  EXPECT_EQ(progress.body, "{\n    \"stat\": \"ok\",\n    \"step\": \"2\"\n}");
  EXPECT_EQ(progress.content_type, "text/plain; charset=utf-8");

  // A build that fails says so, with the cause, for the page to show.
  fs::remove_all(root_ + "/data/public/temp");
  std::ofstream(root_ + "/data/public/temp") << "not a folder";
  gallery::PageReply failed;
  gallery::zip_archive_reply(&failed);
  EXPECT_NE(failed.body.find("\"stat\": \"error\""), std::string::npos) << failed.body;
  EXPECT_NE(failed.body.find("\"message\": \"The archive could not be made. Not a directory\""),
            std::string::npos)
      << failed.body;
}

}  // namespace
}  // namespace gallery_test
