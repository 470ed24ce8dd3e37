// The folders of gallery/ are layers: a file includes only headers of its
// own folder and of the folders below it, and the host program only the
// gallery-agnostic layers. A sub-folder ("admin/import/") belongs to the
// layer of its parent. This test reads the source tree and fails on an
// include against that order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace gallery_test {
namespace {

namespace fs = std::filesystem;

struct SourceFile {
  std::string path;  // relative to the repository, "gallery/core/x.cpp"
  std::string text;
};

// Rank of each layer; site and admin stand side by side and may not include
// each other.
const std::map<std::string, int> kLayerRank = {
    {"platform", 0}, {"base", 1}, {"storage", 2}, {"core", 3},  {"media", 4},
    {"pages", 5},    {"site", 6}, {"admin", 6},   {"entry", 7},
};

// What a folder outside gallery/ may include of the library.
const std::map<std::string, std::vector<std::string>> kOutsideAllowed = {
    {"host", {"platform", "base"}},
    {"framegrab", {}},
    {"launch", {}},
};

// "gallery/core/x.cpp" -> ("gallery", "core"); a file of a sub-folder,
// "gallery/admin/import/x.cpp", gives the layer ("gallery", "admin").
std::pair<std::string, std::string> top_folders(const std::string& path) {
  size_t first = path.find('/');
  if (first == std::string::npos) return {path, ""};
  size_t second = path.find('/', first + 1);
  return {path.substr(0, first),
          second == std::string::npos ? "" : path.substr(first + 1, second - first - 1)};
}

// The layer named by a project include line ("core" for #include
// "core/x.h", "admin" for "admin/import/x.h"), or "" when the line is no
// such include.
std::string included_folder(const std::string& line) {
  size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || line[at] != '#') return "";
  at = line.find_first_not_of(" \t", at + 1);
  if (at == std::string::npos || line.compare(at, 7, "include") != 0) return "";
  at = line.find_first_not_of(" \t", at + 7);
  if (at == std::string::npos || line[at] != '"') return "";
  size_t slash = line.find('/', at + 1);
  size_t quote = line.find('"', at + 1);
  if (slash == std::string::npos || quote == std::string::npos || slash > quote) return "";
  return line.substr(at + 1, slash - at - 1);
}

// One line per include that breaks the order: "file: includes folder/x.h".
std::vector<std::string> layer_violations(const std::vector<SourceFile>& files) {
  std::vector<std::string> violations;
  for (const SourceFile& file : files) {
    auto [top, layer] = top_folders(file.path);
    std::istringstream lines(file.text);
    std::string line;
    while (std::getline(lines, line)) {
      const std::string target = included_folder(line);
      if (!kLayerRank.count(target)) continue;  // not a library folder
      bool allowed = false;
      if (top == "gallery") {
        auto own = kLayerRank.find(layer);
        if (own == kLayerRank.end()) continue;
        int target_rank = kLayerRank.at(target);
        allowed = target == layer || target_rank < own->second;
      } else if (auto rule = kOutsideAllowed.find(top); rule != kOutsideAllowed.end()) {
        for (const std::string& ok : rule->second) allowed = allowed || ok == target;
        // The exports' own header is the one piece of the top layer a caller
        // of the library sees.
        allowed = allowed || line.find("\"entry/exports.h\"") != std::string::npos;
      } else {
        continue;  // tests, tools and benchmarks may use every layer
      }
      if (!allowed) violations.push_back(file.path + ": " + line);
    }
  }
  return violations;
}

std::vector<SourceFile> read_tree(const fs::path& repository) {
  std::vector<SourceFile> files;
  for (const char* top : {"gallery", "host", "framegrab", "launch"}) {
    fs::path folder = repository / top;
    if (!fs::is_directory(folder)) continue;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
      std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      files.push_back({fs::relative(entry.path(), repository).generic_string(), text.str()});
    }
  }
  return files;
}

TEST(SourceLayers, TreeFollowsTheOrder) {
  std::vector<SourceFile> files = read_tree(fs::path(TEST_SOURCE_DIR).parent_path());
  ASSERT_GT(files.size(), 50u);
  std::string report;
  for (const std::string& violation : layer_violations(files)) report += violation + "\n";
  EXPECT_EQ(report, "");
}

TEST(SourceLayers, IncludesAgainstTheOrderAreFound) {
  struct Case {
    const char* path;
    const char* include;
    bool allowed;
  };
  const Case cases[] = {
      {"gallery/storage/a.cpp", "core/gallery_state.h", false},
      {"gallery/storage/a.cpp", "storage/records.h", true},
      {"gallery/storage/a.h", "base/string_util.h", true},
      {"gallery/base/a.cpp", "storage/records.h", false},
      {"gallery/core/a.cpp", "pages/page_fill.h", false},
      {"gallery/site/a.cpp", "admin/import.h", false},
      {"gallery/admin/a.cpp", "site/index_page.h", false},
      {"gallery/site/a.cpp", "pages/page_fill.h", true},
      {"gallery/entry/a.cpp", "site/index_page.h", true},
      {"gallery/pages/a.cpp", "entry/route_table.h", false},
      {"gallery/media/a.cpp", "core/gallery_state.h", true},
      {"gallery/media/a.cpp", "pages/page_fill.h", false},
      {"gallery/media/a.h", "admin/import/media_actions.h", false},
      {"gallery/core/a.cpp", "media/image_probe.h", false},
      {"gallery/pages/a.cpp", "media/storage_names.h", true},
      {"gallery/site/a.cpp", "media/outside_media.h", true},
      // A sub-folder is its parent's layer: it includes its siblings and the
      // layers below, never a layer beside or above its parent.
      {"gallery/admin/import/a.cpp", "admin/batch/batch_edits.h", true},
      {"gallery/admin/import/a.cpp", "admin/admin_state.h", true},
      {"gallery/admin/a.cpp", "admin/import/folder_scan.h", true},
      {"gallery/admin/import/a.cpp", "media/thumb_maker.h", true},
      {"gallery/admin/import/a.cpp", "site/viewer/viewer_folder.h", false},
      {"gallery/site/picture/a.cpp", "admin/ws/web_service.h", false},
      {"gallery/site/zip/a.cpp", "entry/route_table.h", false},
      {"gallery/entry/a.cpp", "site/zip/zip_build.h", true},
      {"host/a.cpp", "base/pseudo_hosts.h", true},
      {"host/a.cpp", "core/gallery_state.h", false},
      {"host/a.cpp", "entry/exports.h", true},
      {"host/a.cpp", "entry/route_table.h", false},
      {"host/a.cpp", "storage/records.h", false},
      {"framegrab/a.cpp", "base/string_util.h", false},
      {"tests/core/a_test.cpp", "entry/route_table.h", true},
  };
  for (const Case& c : cases) {
    std::string text = "// x\n#include <string>\n#include \"" + std::string(c.include) + "\"\n";
    std::vector<std::string> found = layer_violations({{c.path, text}});
    EXPECT_EQ(found.empty(), c.allowed) << c.path << " -> " << c.include;
  }
}

}  // namespace
}  // namespace gallery_test
