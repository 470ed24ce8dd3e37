#include "entry/request_entry.h"

#include <gtest/gtest.h>

#include "base/pseudo_hosts.h"
#include "core/gallery_state.h"
#include "platform/root_folder.h"
#include "support/temp_folder.h"

#include <filesystem>

namespace gallery {
namespace {

constexpr const char* kPub = kPublicPseudoHost;
constexpr const char* kPrv = kPrivatePseudoHost;

struct GateCase {
  const char* gallery;
  const char* user;
  const char* host;
  const char* path;
  const char* query;
  bool passes;
  const char* routed_path;  // the path the request is dispatched with
};

class GateTest : public ::testing::Test {
 protected:
  // Gallery switches open databases: keep them (and the log) in a
  // temporary tree.
  void SetUp() override {
    ASSERT_FALSE(temp_folder_.path().empty());
    tree_ = temp_folder_.path();
    platform::set_folders_for_tests(tree_, tree_ + "/home");
    reset();
  }
  void TearDown() override {
    reset();
    platform::set_folders_for_tests("", "");
  }
  gallery_test::TempFolder temp_folder_{"gate-test-"};
  std::string tree_;
  static void reset() {
    GalleryState& state = gallery_state();
    state.gallery.clear();
    state.user.clear();
    state.file_key.clear();
  }
  static void enter(const char* gallery, const char* user) {
    gallery_state().gallery = gallery;
    gallery_state().user = user;
  }
  static PageRequest request(const char* host, const char* path, const char* query) {
    PageRequest r;
    r.host = host;
    r.path = path;
    r.query = query;
    return r;
  }
};

TEST_F(GateTest, GetRequests) {
  const GateCase cases[] = {
      // Public gallery: only its own host passes.
      {"public", "me", kPub, "/index.html", "", true, "/index.html"},
      {"public", "me", kPrv, "/index.html", "", false, ""},
      {"public", "me", "", "/index.html", "", false, ""},
      {"public", "me", "PUBLIC.localhost:47800", "/", "", false, ""},
      {"public", "me", "public.localhost:47801", "/", "", false, ""},
      // Private gallery, nobody logged in: the login page, but for the two
      // account pages of the index.
      {"private", "", kPrv, "/index.html", "", true, "/a.html"},
      {"private", "", kPrv, "/admin.html", "page=photos_add", true, "/a.html"},
      {"private", "", kPrv, "/index.html", "act=forgot", true, "/index.html"},
      {"private", "", kPrv, "/", "act=smtp", true, "/"},
      {"private", "", kPrv, "", "act=forgot", true, ""},
      {"private", "", kPrv, "/index.html", "act=forgot&x=1", true, "/a.html"},
      {"private", "", kPrv, "/admin.html", "act=forgot", true, "/a.html"},
      {"private", "", kPrv, "/page.html", "act=smtp", true, "/a.html"},
      {"private", "", kPrv, "/viewer.html", "act=forgot", true, "/a.html"},
      {"private", "", kPub, "/index.html", "", false, ""},
      // Private gallery, logged in: pages as asked.
      {"private", "ann", kPrv, "/admin.html", "page=tags", true, "/admin.html"},
      {"private", "ann", kPub, "/admin.html", "", false, ""},
      // No gallery selected: no gate.
      {"", "", "anything", "/admin.html", "", true, "/admin.html"},
  };
  for (const GateCase& c : cases) {
    enter(c.gallery, c.user);
    PageRequest r = request(c.host, c.path, c.query);
    bool passed = pass_get_gate(&r);
    SCOPED_TRACE(std::string(c.gallery) + " user=" + c.user + " " + c.host + c.path + "?" + c.query);
    EXPECT_EQ(passed, c.passes);
    if (c.passes) {
      EXPECT_EQ(r.path, c.routed_path);
    }
  }
}

TEST_F(GateTest, LogOutForgetsUserAndKey) {
  enter("private", "ann");
  gallery_state().file_key = "secret12";
  PageRequest r = request(kPrv, "/a.html", "");
  EXPECT_TRUE(pass_get_gate(&r));
  EXPECT_EQ(r.path, "/a.html");
  EXPECT_EQ(gallery_state().user, "");
  EXPECT_EQ(gallery_state().file_key, "");
}

TEST_F(GateTest, LogOutHappensEvenWithAForeignHost) {
  enter("private", "ann");
  PageRequest r = request("elsewhere", "/a.html", "");
  EXPECT_FALSE(pass_get_gate(&r));
  EXPECT_EQ(gallery_state().user, "");
}

TEST_F(GateTest, FromViewerSwitchesToPrivateAndPassesItsGate) {
  enter("public", "me");
  PageRequest r = request(kPub, "/admin.html", "fromviewer=prv");
  // The right host passes as it is, without a switch.
  EXPECT_TRUE(pass_get_gate(&r));
  EXPECT_EQ(gallery_state().gallery, "public");

  r = request("other", "/admin.html", "fromviewer=prv");
  EXPECT_TRUE(pass_get_gate(&r));
  EXPECT_EQ(gallery_state().gallery, "private");
  EXPECT_EQ(gallery_state().user, "");
  // Nobody is logged in after the switch: the login page, not the admin page.
  EXPECT_EQ(r.path, "/a.html");

  r = request("other", "/admin.html", "fromviewer=prv&x=1");
  EXPECT_FALSE(pass_get_gate(&r));
}

TEST_F(GateTest, PostRequests) {
  const GateCase cases[] = {
      {"public", "me", kPub, "/ws.php", "", true, ""},
      {"public", "me", kPrv, "/ws.php", "", false, ""},
      {"public", "me", "", "/upload.html", "", false, ""},
      // Private, nobody logged in: only the account forms of the index page.
      {"private", "", kPrv, "/index.html", "act=login", true, ""},
      {"private", "", kPrv, "/", "act=register", true, ""},
      {"private", "", kPrv, "", "act=forgot", true, ""},
      {"private", "", kPrv, "/index.html", "act=smtp", true, ""},
      {"private", "", kPrv, "/index.html", "profile=1", false, ""},
      {"private", "", kPrv, "/index.html", "act=login&x=1", false, ""},
      {"private", "", kPrv, "/admin.html", "act=login", false, ""},
      {"private", "", kPrv, "/ws.php", "method=pwg.images.delete", false, ""},
      {"private", "", kPrv, "/upload.html", "", false, ""},
      {"private", "", kPrv, "/index.html", "act=zip", false, ""},
      {"private", "", kPub, "/index.html", "act=login", false, ""},
      // Logged in: every form, from the private host only.
      {"private", "ann", kPrv, "/ws.php", "", true, ""},
      {"private", "ann", kPub, "/ws.php", "", false, ""},
      {"", "", "anything", "/ws.php", "", true, ""},
  };
  for (const GateCase& c : cases) {
    enter(c.gallery, c.user);
    SCOPED_TRACE(std::string(c.gallery) + " user=" + c.user + " " + c.host + c.path + "?" + c.query);
    EXPECT_EQ(pass_post_gate(request(c.host, c.path, c.query)), c.passes);
  }
}

TEST_F(GateTest, SwitchingGalleriesSetsUserAndDropsKey) {
  select_gallery_named("private");
  EXPECT_EQ(gallery_state().gallery, "private");
  EXPECT_EQ(gallery_state().user, "");
  gallery_state().user = "ann";
  gallery_state().file_key = "secret12";
  // Naming the gallery shown changes nothing.
  select_gallery_named("private");
  EXPECT_EQ(gallery_state().user, "ann");
  EXPECT_EQ(gallery_state().file_key, "secret12");

  select_gallery_named("public");
  EXPECT_EQ(gallery_state().gallery, "public");
  EXPECT_EQ(gallery_state().file_key, "");
  EXPECT_FALSE(gallery_state().user.empty());  // the account name
}

TEST_F(GateTest, OtherNamesThanTheTwoGalleriesAreRefusedAndChangeNothing) {
  for (const char* name : {"", "x", "PUBLIC", "../../etc", "public ", static_cast<const char*>(nullptr)})
    EXPECT_NE(select_gallery_named(name), 0) << (name ? name : "null");
  EXPECT_EQ(gallery_state().gallery, "");
}

}  // namespace
}  // namespace gallery
