/*
 * Exercises reading and writing single values of an INI file on real files in a temporary folder.
 * A test lays down exact bytes with put(), calls the read or write function on path_, and compares
 * the value returned or, through contents(), every byte of the file afterwards. Reads fall back to
 * the caller's default; writes must leave the rest of the text as it was, and entries() shows
 * whether anything else stayed in the folder.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_folder.h"

namespace gallery::platform {
namespace {

namespace fs = std::filesystem;

class IniFileTest : public ::testing::Test {
 protected:
  // Only the path is set up here; gallery.ini does not exist until a test calls put() or a write
  // creates it.
  void SetUp() override {
    ASSERT_FALSE(temp_folder_.path().empty());
    folder_ = temp_folder_.path();
    path_ = folder_ + "/gallery.ini";
  }

  void put(const std::string& text) {
    // Binary mode keeps \r\n and the byte order mark exactly as given. The stream closes when the
    // function returns, so the bytes are in the file before the test goes on.
    std::ofstream out(path_, std::ios::binary);
    out << text;
  }
  std::string contents() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Names in the folder, to see that no temporary file is left behind.
  size_t entries() const {
    // The empty braces make a default directory_iterator, which is the end of any folder listing.
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder_), {}));
  }

  gallery_test::TempFolder temp_folder_{"ini_file_test."};
  std::string folder_;
  std::string path_;
};

TEST_F(IniFileTest, ReadsTheFormsAWrittenFileTakes) {
  put("\xEF\xBB\xBF; written by hand\r\n"
      "orphan=outside any section\r\n"
      "[Gallery]\r\n"
      "  pub_default =  0  \r\n"
      "Title=\"  quoted  \"\r\n"
      "single='x'\r\n"
      "half=\"open\r\n"
      "# note=not a key\r\n"
      "empty=\r\n"
      "dup=first\r\n"
      "dup=second\r\n"
      "[ other ]\r\n"
      "pub_default=7\r\n"
      "[gallery]\r\n"
      "late=in a repeated section\r\n"
      "[last]\r\n"
      "tail=no line end");
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"gallery", "pub_default", "0"},  // names ignore case, blanks trimmed
      {"GALLERY", "PUB_DEFAULT", "0"},
      {"gallery", "title", "  quoted  "},  // one pair of quotes removed, inner blanks kept
      {"gallery", "single", "x"},
      {"gallery", "half", "\"open"},
      {"gallery", "# note", "missing"},
      {"gallery", "empty", ""},
      {"gallery", "dup", "first"},
      {"other", "pub_default", "7"},
      {"gallery", "late", "missing"},  // only the first [gallery] counts
      {"gallery", "orphan", "missing"},
      {"last", "tail", "no line end"},
  };
  for (const Case& c : cases) {
    // The default "missing" differs from every stored value, so a key that is present but empty,
    // giving "", can be told from one that is not found.
    EXPECT_EQ(read_ini_string(path_, c.section, c.key, "missing"), c.value)
        << c.section << "/" << c.key;
  }
}

TEST_F(IniFileTest, MissingFileGivesDefaults) {
  EXPECT_EQ(read_ini_string(path_, "gallery", "pub_default", "dflt"), "dflt");
  EXPECT_EQ(read_ini_int(path_, "gallery", "pub_default", 1), 1);
  EXPECT_EQ(read_ini_int(folder_, "gallery", "pub_default", 1), 1);  // a folder is no file
}

TEST_F(IniFileTest, ReadsIntegersLikeTheProfileFunctions) {
  // The leading number counts and the rest is ignored: 12abc gives 12, and abc gives 0 rather than
  // the default. The default 99 is used only for an empty or absent value, and numbers beyond int
  // stop at its limits.
  put("[n]\nzero=0\nblanks=  42  \nneg=-12\nplus=+7\ntrailing=12abc\nword=abc\nempty=\n"
      "huge=99999999999\nlow=-99999999999\nquoted=\"5\"\n");
  struct Case {
    const char* key;
    int expected;
  } cases[] = {
      {"zero", 0},       {"blanks", 42},   {"neg", -12},  {"plus", 7},
      {"trailing", 12},  {"word", 0},      {"empty", 99}, {"absent", 99},
      {"huge", INT_MAX}, {"low", INT_MIN}, {"quoted", 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_ini_int(path_, "n", c.key, 99), c.expected) << c.key;
  }
}

TEST_F(IniFileTest, WriteCreatesFileAndSection) {
  ASSERT_EQ(write_ini_string(path_, "gallery", "pub_default", "0"), IniResult::kIniOk);
  EXPECT_EQ(contents(), "[gallery]\npub_default=0\n");
  EXPECT_EQ(read_ini_int(path_, "gallery", "pub_default", 1), 0);
  EXPECT_EQ(entries(), 1u);
}

TEST_F(IniFileTest, WriteChangesOnlyTheValue) {
  put("\xEF\xBB\xBF; keep me\r\n[other]\r\npub_default=9\r\n\r\n[Gallery]\r\nPub_Default = 1   "
      "\r\nnext=2\r\n");
  // The match ignores case, but the file's own spelling "Pub_Default = " stays. Only the old value
  // and the blanks behind it are replaced, and the key of the same name in [other] keeps its 9.
  ASSERT_EQ(write_ini_string(path_, "gallery", "pub_default", "0"), IniResult::kIniOk);
  EXPECT_EQ(contents(),
            "\xEF\xBB\xBF; keep me\r\n[other]\r\npub_default=9\r\n\r\n[Gallery]\r\nPub_Default = "
            "0\r\nnext=2\r\n");
}

// The new key goes right behind the last key, before the blank line and the comment that lead to
// the next section. It takes the line end the file already uses, and \n where there is none; an
// unfinished last line is ended first, or the key would be glued to a=1.
TEST_F(IniFileTest, WriteAddsKeyAfterTheSectionsLastKey) {
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {
      {"[gallery]\r\na=1\r\n\r\n; about b\r\n[b]\r\nx=1\r\n",
       "[gallery]\r\na=1\r\nk=v\r\n\r\n; about b\r\n[b]\r\nx=1\r\n"},
      {"[gallery]\na=1", "[gallery]\na=1\nk=v\n"},  // no final line end
      {"[gallery]", "[gallery]\nk=v\n"},
      {"[gallery]\r\n", "[gallery]\r\nk=v\r\n"},
  };
  for (const Case& c : cases) {
    put(c.before);
    ASSERT_EQ(write_ini_string(path_, "GALLERY", "k", "v"), IniResult::kIniOk) << c.before;
    EXPECT_EQ(contents(), c.after) << c.before;
  }
}

// One blank line sets the new section off: it is added after x=1 but not doubled where the file
// already ends in one, and an empty file gets none.
TEST_F(IniFileTest, WriteAppendsMissingSection) {
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {
      {"[a]\r\nx=1", "[a]\r\nx=1\r\n\r\n[gallery]\r\nk=v\r\n"},
      {"[a]\nx=1\n", "[a]\nx=1\n\n[gallery]\nk=v\n"},
      {"[a]\nx=1\n\n", "[a]\nx=1\n\n[gallery]\nk=v\n"},
      {"", "[gallery]\nk=v\n"},
  };
  for (const Case& c : cases) {
    put(c.before);
    ASSERT_EQ(write_ini_string(path_, "gallery", "k", "v"), IniResult::kIniOk) << c.before;
    EXPECT_EQ(contents(), c.after) << c.before;
    // The old section must still be readable after the append; for the file that began empty there
    // is no [a], so the default "-" comes back.
    EXPECT_EQ(read_ini_string(path_, "a", "x", "-"), std::string(c.before).empty() ? "-" : "1");
  }
}

TEST_F(IniFileTest, RejectsTextsThatWouldBreakTheFile) {
  put("[gallery]\npub_default=1\n");
  struct Case {
    std::string section;
    std::string key;
    // A std::string rather than const char*, because one case holds a zero byte, which a C string
    // would end at.
    std::string value;
  } cases[] = {
      {"", "k", "v"},          {"gallery", "", "v"},
      {"gal]lery", "k", "v"},  {"gallery", "k=x", "v"},
      {"gallery", "[k", "v"},  {"gallery", ";k", "v"},
      {" gallery", "k", "v"},  {"gallery", "k", "1\n[evil]\nx=y"},
      {"gallery", "k", "1\r"}, {"gallery", "k", std::string("1\0x", 3)},
      {"gal\nlery", "k", "v"},
  };
  for (const Case& c : cases) {
    // Written out, these would read back as something else: key "k=x" with value "v" would become
    // key "k" with value "x=v", and a line break in a value would start a line of its own, even a
    // new section.
    EXPECT_EQ(write_ini_string(path_, c.section, c.key, c.value), IniResult::kIniBadArgument)
        << c.section << "/" << c.key;
  }
  EXPECT_EQ(contents(), "[gallery]\npub_default=1\n");
}

TEST_F(IniFileTest, ReportsFailuresAndLeavesNoTemporaryFile) {
  // A missing file is created, but a missing folder is not.
  EXPECT_EQ(write_ini_string(folder_ + "/missing/gallery.ini", "gallery", "k", "v"),
            IniResult::kIniWriteFailed);
  ASSERT_TRUE(fs::create_directory(path_));  // a folder where the file should be
  EXPECT_EQ(write_ini_string(path_, "gallery", "k", "v"), IniResult::kIniReadFailed);
  EXPECT_EQ(entries(), 1u);
}

TEST_F(IniFileTest, ReplacesTheFileInOneStepKeepingItsMode) {
  put("[gallery]\npub_default=1\n");
  // Under the usual umask of 022 a new file would get 0644, so finding 0640 afterwards shows that
  // the mode was carried over.
  ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
  // A reader that opened the old file keeps reading the whole old text.
  std::ifstream reader(path_, std::ios::binary);
  ASSERT_EQ(write_ini_string(path_, "gallery", "pub_default", "0"), IniResult::kIniOk);
  // Nothing was read before the write, so a file rewritten in place would show the new text here.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "[gallery]\npub_default=1\n");
  EXPECT_EQ(contents(), "[gallery]\npub_default=0\n");
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(entries(), 1u);
}

}  // namespace
}  // namespace gallery::platform
