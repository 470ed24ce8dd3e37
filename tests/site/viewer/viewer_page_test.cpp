// The local-file viewer and its add-to dialog through the library's exports:
// a loaded copy of the library showing the shared test gallery, and a local
// folder of real media under hostile names (support/viewer_folder_fixture.h).
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/loaded_library.h"
#include "support/temp_folder.h"
#include "support/test_media_fixture.h"
#include "support/viewer_folder_fixture.h"

namespace gallery_test {
namespace {

constexpr char kPublic[] = "http://public.localhost:47800";
constexpr char kEntryUrl[] = "http://public.localhost:47800/a.html?fromviewer=pub";

// One JSON reply of the viewer: every member is a string.
struct ViewerJson {
  bool ok = false;
  std::vector<std::string> keys;  // in the order written
  std::string idx, htm, his;
};

ViewerJson parse_json(const std::string& text) {
  ViewerJson out;
  rapidjson::Document doc;
  doc.Parse(text.c_str());
  if (doc.HasParseError() || !doc.IsObject()) return out;
  out.ok = true;
  for (auto& m : doc.GetObject()) {
    out.keys.push_back(m.name.GetString());
    if (!m.value.IsString()) out.ok = false;
  }
  auto get = [&](const char* key) {
    return doc.HasMember(key) && doc[key].IsString() ? std::string(doc[key].GetString()) : "";
  };
  out.idx = get("idx");
  out.htm = get("htm");
  out.his = get("his");
  return out;
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A whole value percent-encoded ("/" too), as the pages write paths into
// their requests.
std::string url_component(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out.push_back(c);
    } else {
      out += {'%', kHex[byte >> 4], kHex[byte & 15]};
    }
  }
  return out;
}

// The attribute escaping of the pages: & < > " ' and {.
std::string attr(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '{': out += "&#123;"; break;
      default: out += c;
    }
  }
  return out;
}

// The value of every `name="..."` attribute in the text, in order.
std::vector<std::string> attributes(const std::string& html, const std::string& name) {
  std::vector<std::string> values;
  const std::string key = " " + name + "=\"";
  for (size_t at = html.find(key); at != std::string::npos; at = html.find(key, at + 1)) {
    const size_t start = at + key.size();
    values.push_back(html.substr(start, html.find('"', start) - start));
  }
  return values;
}

class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib_.loaded()) << lib_.error();
    std::string error;
    ASSERT_EQ(fill_loaded_library(lib_, &media_, &error), 0) << error;
    ASSERT_FALSE(temp_.path().empty());
    ASSERT_EQ(write_viewer_folder(temp_.path(), &folder_, &error), 0) << error;
  }

  LoadedLibrary::Reply get(const std::string& path_and_query, const std::string& tag = "") const {
    return lib_.get(std::string(kPublic) + path_and_query, tag);
  }
  // The JSON reply for a file, asked as the page script asks.
  ViewerJson ask(const std::string& his, const std::string& path) const {
    LoadedLibrary::Reply reply =
        get("/viewer.html?his=" + his + "&fname=" + encode_path_for_url(path));
    EXPECT_EQ(reply.type, "text/plain; charset=utf-8");
    ViewerJson json = parse_json(reply.body);
    EXPECT_TRUE(json.ok) << reply.body;
    return json;
  }
  std::string page(const std::string& query, const std::string& tag = "") const {
    LoadedLibrary::Reply reply = get("/viewer.html?" + query, tag);
    EXPECT_EQ(reply.result, 0);
    EXPECT_EQ(reply.type, "text/html");
    return reply.body;
  }
  int64_t album_id(const std::string& key) const { return media_.album(key)->id; }

  LoadedLibrary lib_;
  TestGallery media_;
  TempFolder temp_{"viewer-test-"};
  ViewerFolder folder_;
};

TEST_F(ViewerTest, PageListsTheFolderSortedEscapedAndEncoded) {
  const int shown = folder_.position("a b >c #d.png");
  const std::string html = page("path=" + encode_path_for_url(folder_.file(shown)));
  EXPECT_EQ(html.find("{$"), std::string::npos);
  EXPECT_EQ(html.find("|@translate}"), std::string::npos);
  EXPECT_EQ(html.find("o='clean'"), std::string::npos);
  // Every listed file once, in byte order, named as text and linked through
  // its encoded path; nothing of the left-out entries.
  std::vector<std::string> titles, urls;
  for (const ViewerFolderFile& f : folder_.listed) {
    titles.push_back(attr(f.name));
    urls.push_back("./local_file?" + encode_path_for_url(folder_.path + "/" + f.name));
  }
  EXPECT_EQ(attributes(html, "alt"), titles);
  EXPECT_EQ(attributes(html, "data-original-url"), urls);
  for (const std::string& name : folder_.left_out) EXPECT_EQ(html.find(name), std::string::npos);
  // A name is never markup.
  EXPECT_EQ(html.find("<img src=x"), std::string::npos);
  // The ids count the items; videos and sounds are marked as such, with a
  // size (the clip's own, the sound's default).
  EXPECT_NE(html.find("id=\"box_0\""), std::string::npos);
  EXPECT_NE(html.find("id=\"box_7\""), std::string::npos);
  EXPECT_EQ(count_of(html, "data-width=\"0\" data-height=\"0\""), folder_.listed.size() - 2);
  EXPECT_NE(html.find("data-width=\"160\" data-height=\"120\""), std::string::npos);
  EXPECT_NE(html.find("data-width=\"576\" data-height=\"432\""), std::string::npos);
  // The page asks for the folder of the file once its script runs; the back
  // link is the public gallery's entry.
  EXPECT_NE(
      html.find("data-init=\"his=2&amp;fname=" + attr(url_component(folder_.file(shown))) + "\""),
      std::string::npos);
  EXPECT_NE(html.find("href=\"" + attr(kEntryUrl) + "\""), std::string::npos);
  EXPECT_NE(html.find("class=\"preview-box\""), std::string::npos);
  // The visit is in the history panel, with its folder's arrow, and the
  // clean item shows.
  EXPECT_EQ(count_of(html, "class=\"ui-widget-content\""), 1u);
  EXPECT_EQ(count_of(html, "class=\"f1\""), 1u);
  // The arrow names the folder itself, for the page's folder().
  EXPECT_NE(html.find("class=\"f1\" href=\"#\" data-folder=\"" + attr(url_component(folder_.path)) +
                      "\""),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("id=\"clean\" class=\"clean\" >"), std::string::npos);
}

TEST_F(ViewerTest, JsonRepliesGiveThePositionAndTheNewHistoryEntryOnce) {
  const int shown = folder_.position("clip.mp4");
  ViewerJson first = ask("2", folder_.file(shown));
  EXPECT_EQ(first.keys, (std::vector<std::string>{"idx", "htm", "his"}));
  EXPECT_EQ(first.idx, std::to_string(shown));
  EXPECT_EQ(first.htm.rfind("<ul class=\"pictures\" style=\"display:none;\" >", 0), 0u);
  EXPECT_EQ(count_of(first.htm, "<li>"), folder_.listed.size());
  EXPECT_NE(first.his.find("title=\"clip.mp4\""), std::string::npos);
  EXPECT_NE(
      first.his.find("data-his=\"his=1&amp;fname=" + url_component(folder_.file(shown)) + "\""),
      std::string::npos);
  // Seen before: no new entry.
  EXPECT_EQ(ask("2", folder_.file(shown)).his, "");
  // his=1: the folder only.
  ViewerJson folder_only = ask("1", folder_.file(shown));
  EXPECT_EQ(folder_only.keys, (std::vector<std::string>{"idx", "htm"}));
  EXPECT_EQ(folder_only.htm, first.htm);
  // Names holding ">", "#", "%", "?" open, encoded; an older link's literal
  // ">" stands for "#" of the folder's name.
  for (const char* name : {"100%?.jpeg", "a b >c #d.png"}) {
    EXPECT_EQ(ask("1", folder_.path + "/" + name).idx, std::to_string(folder_.position(name)))
        << name;
  }
  std::string old_link = encode_path_for_url(folder_.file(shown));
  const size_t hash = old_link.find("%231");
  ASSERT_NE(hash, std::string::npos);
  old_link.replace(hash, 3, ">");
  ViewerJson old = parse_json(get("/viewer.html?his=1&fname=" + old_link).body);
  EXPECT_EQ(old.idx, std::to_string(shown));
  EXPECT_EQ(old.htm, first.htm);
}

TEST_F(ViewerTest, UnusablePathsListNothing) {
  for (const std::string& path :
       {std::string(), std::string("relative/clip.mp4"), folder_.path + "/missing/clip.mp4",
        folder_.path + "/clip.mp4\n"}) {
    ViewerJson json = ask("2", path);
    EXPECT_EQ(json.htm, "<ul class=\"pictures\" style=\"display:none;\" ></ul>") << path;
    EXPECT_EQ(json.idx, "0") << path;
    EXPECT_EQ(json.his, "") << path;
  }
  // A file that is not listed (another case of its name) gets index 0 and no
  // visit.
  std::string other_case = folder_.path + "/CLIP.mp4";
  ViewerJson json = ask("2", other_case);
  EXPECT_EQ(json.idx, "0");
  EXPECT_EQ(json.his, "");
  EXPECT_EQ(count_of(json.htm, "<li>"), folder_.listed.size());
}

TEST_F(ViewerTest, PostedFileAnswersWithItsHistoryEntry) {
  const std::string file = folder_.file(folder_.position("song.mp3"));
  LoadedLibrary::Reply reply = lib_.post(std::string(kPublic) + "/viewer.html?his=7", "",
                                         std::wstring(file.begin(), file.end()));
  ViewerJson json = parse_json(reply.body);
  ASSERT_TRUE(json.ok) << reply.body;
  EXPECT_EQ(json.keys, (std::vector<std::string>{"idx", "htm", "his"}));
  EXPECT_EQ(json.idx, std::to_string(folder_.position("song.mp3")));
  EXPECT_NE(json.his, "");
}

TEST_F(ViewerTest, HistoryPanelClearAndDeletedFiles) {
  ask("2", folder_.file(0));
  ask("2", folder_.file(1));
  ask("2", folder_.file(2));
  // One folder: its arrow once, the newest visit first.
  std::string html = page("");
  EXPECT_EQ(count_of(html, "class=\"ui-widget-content\""), 3u);
  EXPECT_EQ(count_of(html, "class=\"f1\""), 1u);
  const size_t newest = html.find("title=\"" + attr(folder_.listed[2].name) + "\"");
  const size_t oldest = html.find("title=\"" + attr(folder_.listed[0].name) + "\"");
  ASSERT_NE(newest, std::string::npos);
  ASSERT_NE(oldest, std::string::npos);
  EXPECT_LT(newest, oldest);
  // A file deleted since drops out.
  ASSERT_EQ(unlink(folder_.file(2).c_str()), 0);
  html = page("");
  EXPECT_EQ(count_of(html, "class=\"ui-widget-content\""), 2u);
  EXPECT_EQ(count_of(html, "class=\"f1\""), 1u);

  LoadedLibrary::Reply clear = get("/viewer.html?his=clear");
  EXPECT_EQ(clear.body, " ");
  EXPECT_EQ(clear.type, "text/html");
  html = page("");
  EXPECT_EQ(count_of(html, "class=\"ui-widget-content\""), 0u);
  EXPECT_NE(html.find("id=\"clean\" class=\"clean\" style=\"display:none;\">"), std::string::npos);
  // Cleared: the next visit is new again.
  EXPECT_NE(ask("2", folder_.file(0)).his, "");
}

TEST_F(ViewerTest, BackLinkAndCallerTag) {
  const std::string path = encode_path_for_url(folder_.file(0));
  // The embedded host's form: a gallery address, then "&path=".
  const std::string back = std::string(kPublic) + "/index.html?category=3&path=" + path;
  std::string html = page(back);
  EXPECT_NE(html.find("href=\"" + attr(back) + "\""), std::string::npos);
  // Anything else that stands before "path=" is not a link.
  html = page("javascript:alert(1)//&path=" + path);
  EXPECT_EQ(html.find("javascript:"), std::string::npos);
  EXPECT_NE(html.find("href=\"" + attr(kEntryUrl) + "\""), std::string::npos);
  // Shown inside another program's window: no albums menu, no back link.
  html = page("path=" + path, "seconed");
  EXPECT_EQ(html.find("preview-box"), std::string::npos);
  EXPECT_EQ(html.find(kEntryUrl), std::string::npos);
}

TEST_F(ViewerTest, AddToDialogPreviewsTheFileAndImportsIt) {
  const std::string rotated = folder_.file(folder_.position("\xc3\x89t\xc3\xa9 6.JPG"));
  const std::string src = "./local_file?" + encode_path_for_url(rotated);
  LoadedLibrary::Reply dialog = get("/index.html?act=addto&src=" + src);
  EXPECT_EQ(dialog.type, "text/html");
  EXPECT_EQ(dialog.body.find("{$"), std::string::npos);
  EXPECT_NE(dialog.body.find("src=\"" + src + "\""), std::string::npos);
  EXPECT_NE(dialog.body.find("image-orientation:none; transform:rotate(90deg) \""),
            std::string::npos);
  EXPECT_NE(dialog.body.find("<p class=\"picname\">\xc3\x89t\xc3\xa9 6.JPG</p>"),
            std::string::npos);
  EXPECT_NE(dialog.body.find("id=\"filename\" value=\"" + attr(rotated) + "\""), std::string::npos);

  // The import takes the file the dialog shows; the album then lists it.
  const int64_t album = album_id("empty");
  LoadedLibrary::Reply imported = get("/lgc_addto.html?category=" + std::to_string(album));
  rapidjson::Document doc;
  doc.Parse(imported.body.c_str());
  ASSERT_TRUE(doc.IsObject()) << imported.body;
  ASSERT_STREQ(doc["stat"].GetString(), "ok") << imported.body;
  LoadedLibrary::Reply listing = get("/index.html?category=" + std::to_string(album));
  EXPECT_NE(listing.body.find("\xc3\x89t\xc3\xa9 6"), std::string::npos);
  EXPECT_NE(listing.body.find("./picture.html?"), std::string::npos);
  // Again: the same file is a duplicate.
  imported = get("/lgc_addto.html?category=" + std::to_string(album));
  EXPECT_NE(imported.body.find("Duplicate file error."), std::string::npos) << imported.body;
}

TEST_F(ViewerTest, AddToDialogPreviewKinds) {
  struct Case {
    std::string name;
    bool video;
    std::string transform;
  };
  const Case cases[] = {
      {"\"quoted\" it's.jpg", false, ""},  // orientation 1: not turned
      {"<img src=x onerror=alert(1)>.jpg", false, " transform:rotate(-90deg) "},
      {"100%?.jpeg", false, " transform:rotate(180deg) "},
      {"clip.mp4", true, ""},
      {"song.mp3", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_.path + "/" + c.name;
    const std::string body =
        get("/index.html?act=addto&src=./local_file?" + encode_path_for_url(path)).body;
    EXPECT_EQ(body.find("<img src=x"), std::string::npos);
    EXPECT_EQ(body.find("id=\"vdo\"") != std::string::npos, c.video) << body;
    if (!c.video) {
      EXPECT_NE(body.find("image-orientation:none;" + c.transform + "\""), std::string::npos);
    }
  }
  // ".MP4" in capitals is shown as a picture, as the dialog has always done.
  const std::string upper = temp_.path() + "/CLIP.MP4";
  std::filesystem::copy_file(folder_.file(folder_.position("clip.mp4")), upper);
  const std::string body =
      get("/index.html?act=addto&src=./local_file?" + encode_path_for_url(upper)).body;
  EXPECT_EQ(body.find("id=\"vdo\""), std::string::npos);
  EXPECT_NE(body.find("class=\"addto-preview\""), std::string::npos);
}

}  // namespace
}  // namespace gallery_test
