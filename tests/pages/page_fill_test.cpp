/*
 * Checks the functions that put values into page templates. Text goes in escaped for the place it
 * lands in, while markup and slots go in as they are. The first tests look at each function alone;
 * the last one runs a whole fill with translation, where an earlier value could be mistaken for a
 * placeholder or a mark by a later step.
 */
#include "pages/page_fill.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "pages/language_store.h"
#include "pages/translation_marks.h"
#include "support/language_tree_fixture.h"

namespace gallery {
namespace {

// One value that holds what each context has to neutralise: both quotes, a tag, a placeholder, a
// translation mark and an ampersand.
constexpr char kHostile[] = "\"'><script>x()</script>{$x}{'Home'|@translate}&";

TEST(PageFill, TextIsEscapedForItsContext) {
  struct Case {
    TextContext context;
    const char* expected;
  } cases[] = {
      {TextContext::kHtml,
       "&quot;&#39;&gt;&lt;script&gt;x()&lt;/script&gt;&#123;$x}&#123;&#39;Home&#39;|@translate}"
       "&amp;"},
      {TextContext::kAttribute,
       "&quot;&#39;&gt;&lt;script&gt;x()&lt;/script&gt;&#123;$x}&#123;&#39;Home&#39;|@translate}"
       "&amp;"},
      {TextContext::kUrlComponent,
       "%22%27%3E%3Cscript%3Ex%28%29%3C%2Fscript%3E%7B%24x%7D%7B%27Home%27%7C%40translate%7D%26"},
      {TextContext::kScriptString,
       "\\u0022\\u0027\\u003E\\u003Cscript\\u003Ex()\\u003C/script\\u003E\\u007B$x}"
       "\\u007B\\u0027Home\\u0027|@translate}\\u0026"},
  };
  for (const Case& c : cases) {
    // The brackets show that only the placeholder is replaced. Outside the URL form just the
    // opening brace is encoded, which is enough to stop {$x} from matching as a placeholder.
    std::string page = "[{$v}]";
    fill_text(&page, "{$v}", kHostile, c.context);
    EXPECT_EQ(page, std::string("[") + c.expected + "]") << static_cast<int>(c.context);
  }
}

TEST(PageFill, FirstAndEveryOccurrence) {
  std::string page = "{$a}-{$a}-{$b}";
  fill_text(&page, "{$a}", "<1>", TextContext::kHtml);
  EXPECT_EQ(page, "&lt;1&gt;-{$a}-{$b}");
  // Fills the second {$a}, since the first is gone by now. The single forms thus work through
  // repeated placeholders from left to right.
  fill_markup(&page, "{$a}", "<i>");
  EXPECT_EQ(page, "&lt;1&gt;-<i>-{$b}");

  page = "{$a}-{$a}-{$b}";
  fill_text_all(&page, "{$a}", "a b", TextContext::kUrlComponent);
  EXPECT_EQ(page, "a%20b-a%20b-{$b}");
  page = "{$a}-{$a}";
  fill_markup_all(&page, "{$a}", "{$a}<br>");  // what goes in is not searched again
  EXPECT_EQ(page, "{$a}<br>-{$a}<br>");

  // A placeholder that is absent leaves the page alone, and so does an empty name, which a plain
  // string search would find at position 0.
  page = "{$b}";
  fill_text(&page, "{$a}", "x", TextContext::kHtml);
  fill_markup_all(&page, "{$a}", "x");
  fill_markup(&page, "", "x");
  fill_slot(&page, "<!--s-->", "x");
  fill_slot(&page, "", "x");
  EXPECT_EQ(page, "{$b}");
}

// A slot's last whole occurrence is replaced, past near misses (the search
// skips ahead), at either end of the page.
TEST(PageFill, SlotTakesTheLastWholeOccurrence) {
  const struct {
    const char* page;
    const char* expected;
  } cases[] = {
      {"<!--s--><!--s-->", "<!--s-->[x]"},
      {"<!--s--><li>", "[x]<li>"},
      {"<<!--s<!--s-->-->", "<<!--s[x]-->"},
      {"<!--s-->--><!-s--><!--t-->", "[x]--><!-s--><!--t-->"},
      {"<!--s-", "<!--s-"},
      {"!--s-->", "!--s-->"},
  };
  // In the third row the search must pass the incomplete <!--s and take the whole slot after it,
  // leaving the outer pieces as they were.
  for (const auto& c : cases) {
    std::string page = c.page;
    fill_slot(&page, "<!--s-->", "[x]");
    EXPECT_EQ(page, c.expected) << c.page;
  }
}

// A snippet filled the way a builder fills it: hostile data in every
// context, then the builder's own placeholder and the marks.
class HostileValueTest : public gallery_test::LanguageTreeTest {
 protected:
  void SetUp() override {
    // A fatal failure inside a helper only leaves that helper; the wrapper makes it end SetUp as
    // well.
    ASSERT_NO_FATAL_FAILURE(write_language_tree("$lang['Home'] = 'Accueil';\n"));
    // The store does not read its current code again, so leaving "tt" first makes it pick up the
    // file just written.
    language_store().set_language("none");
    language_store().set_language("tt");
  }
};

TEST_F(HostileValueTest, ComesOutInert) {
  std::string page =
      "<a title=\"{$title}\" href=\"./index.html?q={$q}\">{$name}</a>{$x} "
      "{'Home'|@translate}";
  fill_text(&page, "{$title}", kHostile, TextContext::kAttribute);
  fill_text(&page, "{$q}", kHostile, TextContext::kUrlComponent);
  fill_text(&page, "{$name}", kHostile, TextContext::kHtml);
  // The fill takes the first {$x} on the page. Had the hostile title kept its own, the menu would
  // land inside the attribute; likewise the marks within the values must not turn into "Accueil"
  // when the page is translated last.
  fill_markup(&page, "{$x}", "<i>menu</i>");
  translate_marks(&page);
  const std::string html =
      "&quot;&#39;&gt;&lt;script&gt;x()&lt;/script&gt;&#123;$x}&#123;&#39;Home&#39;|@translate}"
      "&amp;";
  EXPECT_EQ(page, "<a title=\"" + html +
                      "\" href=\"./index.html?q=%22%27%3E%3Cscript%3Ex%28%29%3C%2Fscript%3E%7B%24x%"
                      "7D%7B%27Home%27%7C%40translate%7D%26\">" +
                      html + "</a><i>menu</i> Accueil");
}

}  // namespace
}  // namespace gallery
