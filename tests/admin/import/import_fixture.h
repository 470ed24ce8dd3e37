// A gallery for import tests: a plain database with two albums, a run tree
// below a temporary root (both galleries' media trees), the storage services
// on the database, the route table filled, and a folder of source files. The
// desktop thumbnail cache points into the test's own folder.
#pragma once

#include <rapidjson/document.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/file_cipher.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "entry/page_dispatch.h"
#include "entry/route_table.h"
#include "media/media_samples.h"
#include "pages/language_store.h"
#include "platform/root_folder.h"
#include "storage/gallery_db.h"
#include "support/image_fixture.h"
#include "support/scoped_env.h"

namespace gallery_test {

namespace fs = std::filesystem;

class ImportFixture : public ImageDbFixture {
 protected:
  void SetUp() override {
    ImageDbFixture::SetUp();
    root_ = fs::path(dir_) / "root";
    for (const char* gallery : {"public", "private"}) {
      for (const char* tree : {"_upload", "_data", "temp"}) {
        fs::create_directories(root_ / "data" / gallery / tree);
      }
    }
    sources_ = fs::path(dir_) / "sources";
    fs::create_directories(sources_);
    cache_.emplace("XDG_CACHE_HOME", (fs::path(dir_) / "cache").c_str());
    gallery::platform::set_folders_for_tests(root_.string(), dir_ + "/user");
    gallery::image_db().set_handle(handle_);
    gallery::gallery_db().set_handle(handle_);
    gallery::fill_route_table();
    // The import's messages come from the administration snippets.
    gallery::language_store().load_snippet_file(1240);
    enter_gallery("public");
    add_album(1, "first");
    add_album(2, "second");
  }

  void TearDown() override {
    gallery::GalleryState& state = gallery::gallery_state();
    state.forget_file_key();
    state.gallery.clear();
    state.user.clear();
    state.max_file_size = 200;
    state.clear_category_cache();
    gallery::image_db().set_handle(nullptr);
    gallery::gallery_db().set_handle(nullptr);
    gallery::platform::set_folders_for_tests("", "");
    cache_.reset();
    ImageDbFixture::TearDown();
  }

  // The public gallery with the user "me", or the private one with "ann"
  // logged in and her file key set.
  void enter_gallery(const std::string& name) {
    gallery::GalleryState& state = gallery::gallery_state();
    state.forget_file_key();
    state.gallery = name;
    if (name == "private") {
      state.user = "ann";
      state.file_key = "ann-file-key-1";
      gallery::file_cipher().rekey_file_cipher();
    } else {
      state.user = "me";
    }
  }

  fs::path source(const std::string& name, const std::string& bytes) {
    fs::path path = sources_ / name;
    write_file(path, bytes);
    return path;
  }

  // POST "/upload.html" with "file=" in the body.
  gallery::PageReply post_file(const fs::path& path, const std::string& category = "1") {
    gallery::PageRequest request;
    request.path = "/upload.html";
    request.query = "category=" + category;
    request.body = "file=" + path.string();
    gallery::PageReply reply;
    gallery::dispatch_post(request, &reply);
    return reply;
  }

  // POST "/upload.html" as the host sends a browser upload: the saved file
  // as the request's file path.
  gallery::PageReply post_upload(const fs::path& path, const std::string& category = "1") {
    gallery::PageRequest request;
    request.path = "/upload.html";
    request.query = "category=" + category;
    request.file_path = std::wstring(path.wstring());
    gallery::PageReply reply;
    gallery::dispatch_post(request, &reply);
    return reply;
  }

  // GET "/lgc_addto.html" with the query as given.
  gallery::PageReply get_import(const std::string& query) {
    gallery::PageRequest request;
    request.path = "/lgc_addto.html";
    request.query = query;
    gallery::PageReply reply;
    EXPECT_EQ(gallery::dispatch_get(request, &reply), 0);
    return reply;
  }

  // A member of the reply's "result" object ("" when missing).
  static std::string result_of(const gallery::PageReply& reply, const char* member) {
    rapidjson::Document doc;
    doc.Parse(reply.body.c_str());
    if (!doc.IsObject() || !doc.HasMember("result") || !doc["result"].HasMember(member)) return "";
    return doc["result"][member].GetString();
  }
  static std::string member_of(const gallery::PageReply& reply, const char* member) {
    rapidjson::Document doc;
    doc.Parse(reply.body.c_str());
    if (!doc.IsObject() || !doc.HasMember(member)) return "";
    return doc[member].GetString();
  }

  // The files below the gallery's folder, relative to it, sorted.
  std::vector<std::string> files_of(const std::string& gallery) {
    std::vector<std::string> files;
    const fs::path base = root_ / "data" / gallery;
    for (const auto& entry : fs::recursive_directory_iterator(base)) {
      if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), base).string());
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  fs::path gallery_path(const std::string& gallery, const std::string& url) {
    return root_ / "data" / gallery / url.substr(1);
  }

  // The plain bytes of a file of the private gallery.
  static std::string decipher(const fs::path& krf) {
    std::string plain;
    EXPECT_EQ(gallery::file_cipher().decrypt_bytes(read_file(krf), &plain),
              gallery::FileCipherResult::kFileCipherOk)
        << krf;
    return plain;
  }

  std::string row(const std::string& id, const std::string& columns) {
    return value("select " + columns + " from _images where id = " + id);
  }

  static void set_mtime(const fs::path& path, time_t when) {
    struct utimbuf times = {when, when};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
  }

  fs::path root_;
  fs::path sources_;
  std::optional<ScopedEnv> cache_;
};

}  // namespace gallery_test
