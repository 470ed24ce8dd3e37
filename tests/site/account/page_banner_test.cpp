// The banner of the private-access pages: the gallery's title as text, never
// as markup or as a placeholder of the page it goes into.
#include "site/account/page_banner.h"

#include <gtest/gtest.h>

#include <string>

#include "core/gallery_state.h"
#include "support/site_page_fixture.h"

namespace gallery_test {
namespace {

class PageBannerTest : public SitePageFixture {
 protected:
  void SetUp() override {
    SitePageFixture::SetUp();
    saved_title_ = gallery::gallery_state().title;
  }
  void TearDown() override {
    gallery::gallery_state().title = saved_title_;
    SitePageFixture::TearDown();
  }
  std::string saved_title_;
};

TEST_F(PageBannerTest, TitleIsEscapedText) {
  const struct {
    const char* title;
    const char* shown;
  } cases[] = {
      {"Orvandel", "Orvandel"},
      {"", ""},
      {"R&D <b>\"x\"</b>", "R&amp;D &lt;b&gt;&quot;x&quot;&lt;/b&gt;"},
      {"{$gallery_title} {'Home'|@translate}",
       "&#123;$gallery_title} &#123;&#39;Home&#39;|@translate}"},
  };
  for (const auto& c : cases) {
    gallery::gallery_state().title = c.title;
    EXPECT_EQ(gallery::page_banner(),
              std::string("<div id=\"banner\"><h1><a href=\"./index.html\">") + c.shown +
                  "</a></h1></div>")
        << c.title;
  }
}

}  // namespace
}  // namespace gallery_test
