// The settings and order texts the configuration and album forms store, and
// the error box of a database that refuses every write.
#include "admin/configuration_actions.h"

#include <gtest/gtest.h>

#include <string>

#include "admin/admin_post.h"
#include "admin/catalog/album_properties.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "pages/resource_ids.h"
#include "storage/gallery_db.h"
#include "storage/image_db.h"
#include "support/image_fixture.h"

namespace gallery_test {
namespace {

// An accepted list gets an "ORDER BY " prefix in the stored setting, while the album order is the
// bare list. When no term survives, both are empty, with no prefix left behind.
TEST(OrderSettingTest, OnlyOfferedTermsAreKept) {
  struct Case {
    const char* terms;
    const char* stored;
    const char* album_order;
  };
  // Input is split at commas and an unknown piece is dropped whole: "id; drop table _images,name
  // ASC" leaves only "name ASC". "rank asc" counts for an album's order but not for the default
  // setting.
  const Case kCases[] = {
      {"name ASC,hit DESC", "ORDER BY name ASC,hit DESC", "name ASC,hit DESC"},
      {",,file DESC,", "ORDER BY file DESC", "file DESC"},
      {"", "", ""},
      {"id; drop table _images,name ASC", "ORDER BY name ASC", "name ASC"},
      {"rank asc", "", "rank asc"},
      {"name asc", "", ""},  // terms are compared exactly
      {"x,y", "", ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(gallery::default_order_setting(c.terms), c.stored) << c.terms;
    EXPECT_EQ(gallery::album_image_order(c.terms), c.album_order) << c.terms;
  }
}

// The album is seeded first, then both stores are switched to one read-only connection, so reads
// work and writes fail.
class ReadOnlyAdminTest : public ImageDbFixture {
 protected:
  void SetUp() override {
    ImageDbFixture::SetUp();
    add_album(1, "first");
    gallery::language_store().load_snippet_file(gallery::kAdminSnippets);
    sqlite3* read_only = open_read_only();
    gallery::gallery_db().set_handle(read_only);
    gallery::image_db().set_handle(read_only);
    gallery::gallery_state().gallery = "public";
  }
  void TearDown() override {
    // The stores and the gallery state are global, so the handle, gallery name and category cache
    // must be cleared here or they would reach the next test.
    gallery::gallery_db().set_handle(nullptr);
    gallery::image_db().set_handle(nullptr);
    gallery::gallery_state().gallery.clear();
    gallery::gallery_state().clear_category_cache();
    ImageDbFixture::TearDown();
  }

  static std::string post(const std::string& query, const std::string& body) {
    gallery::PageRequest request;
    request.path = "/admin.html";
    request.query = query;
    request.body = body;
    gallery::PageReply reply;
    // A refused write still returns 0: the failure shows only in the HTML body.
    EXPECT_EQ(gallery::handle_admin_post(request, &reply), 0);
    EXPECT_EQ(reply.content_type, "text/html");
    return reply.body;
  }
};

TEST_F(ReadOnlyAdminTest, FormsShowTheReadOnlyBox) {
  const char* const kBox = "Attempt to write a readonly database";
  const struct {
    const char* query;
    const char* body;
  } kForms[] = {
      {"page=cat_list&act=submitAdd", "virtual_name=New"},
      {"page=configuration&section=main", "gallery_title=T&maxFileSize=20"},
      {"page=album&category=1&properties=1", "name=Renamed&parent=0"},
  };
  for (const auto& form : kForms) {
    EXPECT_NE(post(form.query, form.body).find(kBox), std::string::npos) << form.query;
  }
  // Neither the added album "New" nor the name "Renamed" may have reached the table.
  EXPECT_EQ(rows("select id, name from _categories"), (std::vector<std::string>{"1|first"}));
}

}  // namespace
}  // namespace gallery_test
