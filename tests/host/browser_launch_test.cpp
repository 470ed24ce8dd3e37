#include "browser_launch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "support/temp_folder.h"

namespace gallery::host {
namespace {

// The forwarding page carries the viewer's address intact: "&" of the query
// is escaped in its attributes, and only its owner can read it.
TEST(BrowserLaunch, SignInPageForwardsToTheWholeAddress) {
  gallery_test::TempFolder temp("browser-launch-");
  ASSERT_FALSE(temp.path().empty());
  const std::string page = sign_in_page_path(temp.path());
  const std::string url =
      "http://public.localhost:4/viewer.html?moorview_token=ab&path=/a%20%23b/c%26d.jpg";
  ASSERT_EQ(write_sign_in_page(page, url), 0);
  std::ifstream in(page);
  std::stringstream text;
  text << in.rdbuf();
  const std::string escaped =
      "http://public.localhost:4/viewer.html?moorview_token=ab&amp;path=/a%20%23b/c%26d.jpg";
  EXPECT_NE(text.str().find("url=" + escaped + "\""), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("href=\"" + escaped + "\""), std::string::npos) << text.str();
  struct stat st;
  ASSERT_EQ(stat(page.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace gallery::host
