/*
 * Checks the page links built from a total, a start offset and a page size, and the escaping of
 * the base URL within them. The bar is built with translation marks still in it; readable()
 * translates these and reduces the markup to a short notation, so that the expected rows stay
 * legible. What that notation drops, namely the enclosing div, is checked on the raw bar.
 */
#include "pages/navigation_bar.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "pages/language_store.h"
#include "pages/translation_marks.h"
#include "platform/root_folder.h"
#include "support/temp_folder.h"

namespace gallery {
namespace {

// The bar as the visitor reads it: links as "[text>url]", the current page
// as "(n)", the closing placeholder kept.
std::string readable(std::string bar) {
  // Marks are translated first, so the scan below sees final link texts. A link such as <a
  // href="b&amp;start=40">3</a> comes out as [3>b&amp;start=40].
  translate_marks(&bar);
  std::string out;
  for (size_t i = 0; i < bar.size();) {
    // The numbers 9 and 33 are the lengths of the two openings compared, and 4 and 7 those of </a>
    // and </span>. They must change together with the markup, and href has to stay the first
    // attribute of a link.
    if (bar.compare(i, 9, "<a href=\"") == 0) {
      const size_t url_end = bar.find('"', i + 9);
      const size_t text_start = bar.find('>', url_end) + 1;
      const size_t text_end = bar.find("</a>", text_start);
      out += "[" + bar.substr(text_start, text_end - text_start) + ">" +
             bar.substr(i + 9, url_end - i - 9) + "]";
      i = text_end + 4;
    } else if (bar.compare(i, 33, "<span class=\"pageNumberSelected\">") == 0) {
      const size_t end = bar.find("</span>", i);
      out += "(" + bar.substr(i + 33, end - i - 33) + ")";
      i = end + 7;
    } else if (bar[i] == '<') {
      i = bar.find('>', i) + 1;  // other tags are dropped
    } else {
      out += bar[i++];
    }
  }
  return out;
}

// The snippets of the administration file, and a language without
// translations in a run tree of the test's own, so marks show their text.
class NavigationBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_folder_.path().empty());
    root_ = temp_folder_.path();
    platform::set_folders_for_tests(root_, root_ + "/user");
    // Without translations a mark shows its own text, which is why the expected bars can say
    // First, Previous, Next and Last.
    language_store().set_language("none");
    language_store().load_snippet_file(1240);
  }
  void TearDown() override { platform::set_folders_for_tests("", ""); }
  gallery_test::TempFolder temp_folder_{"navbar-"};
  std::string root_;
};

TEST_F(NavigationBarTest, BarsAtTheEdges) {
  struct Case {
    const char* what;
    int total;
    int start;
    int size;
    const char* bar;
  } cases[] = {
      {"middle page", 45, 20, 20,
       "[First>b&amp;start=0] | [Previous>b&amp;start=0] | [1>b&amp;start=0] (2) "
       "[3>b&amp;start=40] | [Next>b&amp;start=40] | [Last>b&amp;start=40]{$display100}"},
      {"first page", 45, 0, 20,
       "First | Previous | (1) [2>b&amp;start=20] [3>b&amp;start=40] "
       "| [Next>b&amp;start=20] | [Last>b&amp;start=40]{$display100}"},
      {"a start inside the first page", 45, 19, 20,
       "First | Previous | (1) [2>b&amp;start=20] [3>b&amp;start=40] "
       "| [Next>b&amp;start=20] | [Last>b&amp;start=40]{$display100}"},
      {"negative start is the first page", 45, -20, 20,
       "First | Previous | (1) [2>b&amp;start=20] [3>b&amp;start=40] "
       "| [Next>b&amp;start=20] | [Last>b&amp;start=40]{$display100}"},
      {"last page", 45, 40, 20,
       "[First>b&amp;start=0] | [Previous>b&amp;start=20] | [1>b&amp;start=0] "
       "[2>b&amp;start=20] (3) | Next | Last{$display100}"},
      {"last page without remainder", 40, 20, 20,
       "[First>b&amp;start=0] | [Previous>b&amp;start=0] | [1>b&amp;start=0] (2) "
       "| Next | Last{$display100}"},
      {"one item over one page", 21, 0, 20,
       "First | Previous | (1) [2>b&amp;start=20] | [Next>b&amp;start=20] "
       "| [Last>b&amp;start=20]{$display100}"},
      {"one page", 20, 0, 20, ""},
      {"less than one page", 3, 0, 20, ""},
      {"no items", 0, 0, 20, ""},
      {"no page size", 45, 0, 0, ""},
      {"negative page size", 45, 0, -20, ""},
  };
  for (const Case& c : cases) {
    // The stale text shows that the output is replaced even when the result is empty, as it is
    // when everything fits on one page or the page size is not positive.
    std::string bar = "stale";
    build_navigation_bar(&bar, "b", c.total, c.start, c.size);
    EXPECT_EQ(readable(bar), c.bar) << c.what;
    if (!bar.empty()) {
      EXPECT_EQ(bar.rfind("<div class=\"navigationBar\">", 0), 0u) << c.what;
      EXPECT_TRUE(bar.ends_with("{$display100}</div>")) << c.what;
    }
  }
}

// The base URL is escaped for the attribute: it can neither close it nor
// bring a placeholder that the caller's {$display100} fill would take.
TEST_F(NavigationBarTest, BaseUrlIsEscapedForTheAttribute) {
  std::string bar;
  build_navigation_bar(&bar, "./i.html?q=\"><b>{$display100}", 45, 20, 20);
  EXPECT_EQ(bar.find("<b>"), std::string::npos) << bar;
  EXPECT_NE(bar.find("href=\"./i.html?q=&quot;&gt;&lt;b&gt;&#123;$display100}&amp;start=0\""),
            std::string::npos)
      << bar;
  EXPECT_TRUE(bar.ends_with("\">{'Last'|@translate}</a>{$display100}</div>")) << bar;
  // The search returns the first occurrence, and 19 is the length of {$display100}</div>, so the
  // only placeholder left is the bar's own at the end. The one in the URL became
  // &#123;$display100} and no longer matches.
  EXPECT_EQ(bar.find("{$display100}"), bar.size() - 19);
}

}  // namespace
}  // namespace gallery
