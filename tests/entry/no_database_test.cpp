// Every page and web-service method while no database is open: after the
// host's close_gallery, and when the gallery's database cannot be opened
// even from the copies. Each must answer (listings with no images), and
// none may take the process down.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/listing_library.h"

namespace gallery_test {
namespace {

// Sends a fixed table of requests to the loaded library and checks that each one is answered, with
// no image in any listing. A row holds the method, the path with its query, and the body;
// walk_every_page turns it into a get or post call and checks the reply. The tests differ in how
// they lose the database: closing the gallery, never having the file, or overwriting it with
// unreadable bytes. Each brings the library into that state first and only then walks the table,
// so a new row is covered in all three.
struct PageCall {
  // Chooses the helper that sends the row. A row with false goes through get, which takes no body,
  // so text put in its body field would never be sent.
  bool post;
  // Already percent-encoded, as it would stand in a URL: in "q=R%26D" the %26 keeps the ampersand
  // inside the value, where a bare one would start a new parameter. Must not be null, since it is
  // appended to a std::string for the trace.
  const char* path_and_query;
  const char* body;
};

// The index page's listings and actions, the thumbnail, picture and viewer
// pages, the small pages, each administration page and every web-service
// method of both roads.
const PageCall kPageCalls[] = {
    {false, "/", ""},
    {false, "/index.html", ""},
    {false, "/index.html?q=photo", ""},
    {false, "/index.html?q=R%26D", ""},
    {false, "/index.html?q=photo&image_order=3", ""},
    {false, "/index.html?category=1", ""},
    {false, "/index.html?category=3&start=100", ""},
    {false, "/index.html?tags=1", ""},
    {false, "/index.html?favorites=1", ""},
    {false, "/index.html?most_visited=1", ""},
    {false, "/index.html?recent_pics=1", ""},
    {false, "/index.html?recent_cats=1", ""},
    {false, "/index.html?list=1", ""},
    {false, "/index.html?list=3,4,5", ""},
    {false, "/index.html?ids=3,4", ""},
    {false, "/index.html?no_tag=1", ""},
    {false, "/index.html?home=1", ""},
    {false, "/index.html?gps=1", ""},
    {false, "/index.html?posted_list=1&cal=list&posted=2020-9-13", ""},
    {false, "/index.html?created_list=1&cal=calendar&posted=2020-9", ""},
    {false, "/index.html?created_list=1&cal=weekly&week=2", ""},
    {false, "/index.html?search=q", ""},
    {true, "/index.html?search=q", "search_allwords=photo&mode=AND&fields%5B%5D=name"},
    {false, "/index.html?act=search", ""},
    {false, "/index.html?act=cal&created_list=1", ""},
    {false, "/index.html?act=bar&created_list=1&cal=list", ""},
    {false, "/index.html?act=slider", ""},
    {false, "/index.html?act=refresh&currid=1&longitude=1&latitude=1", ""},
    {false, "/index.html?act=zip&category=1", ""},
    {false, "/index.html?act=down_box", ""},
    {false, "/index.html?act=addcaddie&id=3", ""},
    {false, "/index.html?act=addto", ""},
    {false, "/index.html?act=process_zip", ""},
    {false, "/index.html?act=cancel_zip", ""},
    {true, "/index.html?act=login", "username=a&password=b"},
    {false, "/page.html?page=1", ""},
    {false, "/page.html?page=2&listing=1", ""},
    {false, "/picture.html?category=1&id=3", ""},
    {false, "/picture.html?q=photo&id=3", ""},
    {false, "/picture.html?act=box&id=9", ""},
    {false, "/picture.html?act=get_data&idx=0&category=1", ""},
    {false, "/picture.html?act=get_id&idx=0", ""},
    {false, "/picture.html?act=get_src&idx=0", ""},
    {false, "/picture.html?act=get_page", ""},
    {false, "/picture.html?act=add_to_favorites&idx=0", ""},
    {false, "/picture.html?act=remove_favorites&idx=0", ""},
    {false, "/picture.html?act=set_as_representative&idx=0&category=1", ""},
    {false, "/picture.html?act=add_to_caddie&idx=0", ""},
    {false, "/picture.html?act=metadata&idx=0", ""},
    {false, "/viewer.html", ""},
    {false, "/viewer.html?path=%2Ftmp", ""},
    {false, "/action.html?id=3", ""},
    {false, "/rotate.html?id=3&angle=90", ""},
    {false, "/lgc_addto.html?category=1", ""},
    {true, "/lgc_edit_coi.html?id=3&reset=1", ""},
    {true, "/lgc_edit_coi.html?id=3", "data:image/png;base64,AAAA"},
    {true, "/upload.html?category=1", "file=/nonexistent.jpg"},
    {false, "/admin.html", ""},
    {false, "/admin.html?page=storage", ""},
    {false, "/admin.html?page=box", ""},
    {false, "/admin.html?page=rank&category=1", ""},
    {false, "/admin.html?page=folder", ""},
    {false, "/admin.html?page=photos_add&album=1", ""},
    {false, "/admin.html?page=tags", ""},
    {false, "/admin.html?page=batch_manager", ""},
    {false, "/admin.html?page=batch_manager&filter=no_album", ""},
    {false, "/admin.html?page=configuration", ""},
    {false, "/admin.html?page=album&category=1", ""},
    {false, "/admin.html?page=album&category=1&properties=1", ""},
    {false, "/admin.html?page=cat_list", ""},
    {false, "/admin.html?page=cat_list&parent_id=1", ""},
    {false, "/admin.html?page=cat_move", ""},
    {false, "/admin.html?page=stats", ""},
    {false, "/admin.html?page=photo&image_id=3", ""},
    {false, "/admin.html?page=coi&image_id=3", ""},
    {true, "/admin.html?page=folder", "files=%2Ftmp&ids=1"},
    {true, "/admin.html?page=cat_list&act=submitAdd", "virtual_name=New"},
    {true, "/admin.html?page=cat_list&act=submitAutoOrder", "order_by=name+ASC"},
    {true, "/admin.html?page=cat_list&act=submitManualOrder", "catOrd_1=10"},
    {true, "/admin.html?page=cat_move", "selection=2&parent=4"},
    {true, "/admin.html?page=tags", "add_tag=x&add=1"},
    {true, "/admin.html?page=batch_manager", "filter_prefilter_use=on&filter_prefilter=caddie"},
    {true, "/admin.html?page=photo&photo=3", "name=x&associate=1"},
    {true, "/admin.html?page=album&category=1", "name=x&submit=1"},
    {true, "/admin.html?page=configuration&section=main", "gallery_title=x&maxFileSize=5"},
    {false, "/ws.php?method=categories.getAdminList", ""},
    {false, "/ws.php?method=tags.getAdminList", ""},
    {false, "/ws.php?method=upload.complete&id=1&ids=3", ""},
    {false, "/ws.php?method=upload.pending&id=1", ""},
    {false, "/ws.php?method=delete.images&ids=3", ""},
    {false, "/ws.php?method=empty_caddie", ""},
    {false, "/ws.php?method=delete_orphans", ""},
    {false, "/ws.php?method=batch.slider", ""},
    {true, "/ws.php", "method=categories.add&name=x&parent=0"},
    {true, "/ws.php", "method=categories.refreshRepresentative&id=1"},
    {true, "/ws.php", "method=categories.associated&image_id=3"},
    {true, "/ws.php", "method=batch.delete&photos=3"},
    {true, "/ws.php", "method=batch.associate&photos=3&associate=1"},
    {true, "/ws.php", "method=batch.move&photos=3&associate=1"},
    {true, "/ws.php", "method=batch.dissociate&photos=3&dissociate=1"},
    {true, "/ws.php", "method=batch.add_tags&photos=3&add_tags=x"},
    {true, "/ws.php", "method=batch.del_tags&photos=3&del_tags=1"},
    {true, "/ws.php", "method=batch.author&photos=3&author=x"},
    {true, "/ws.php", "method=batch.title&photos=3&title=x"},
    {true, "/ws.php", "method=batch.add_to_caddie&photos=3"},
    {true, "/ws.php", "method=unknown.method"},
};

// GoogleTest builds a new fixture object for each test, so closing or spoiling the gallery in one
// test does not act on the fixture of the next.
class NoDatabaseTest : public ListingLibraryTest {
 protected:
  // Calls every page; each must answer, and no listing may show an image.
  void walk_every_page() const {
    // The rows run in table order with no reset between them, so later pages are also called after
    // the edits posted by earlier ones. A row must name a path that has a page for its method: a
    // GET of "/profile.html" gives 1 and would fail here.
    for (const PageCall& call : kPageCalls) {
      // Adds the request to any failure message of this pass, for instance "GET /viewer.html";
      // otherwise all rows would fail on the same few lines. The body is not part of it, so the
      // "/ws.php" posts share one text.
      SCOPED_TRACE(std::string(call.post ? "POST " : "GET ") + call.path_and_query);
      const LoadedLibrary::Reply reply =
          call.post ? post(call.path_and_query, call.body) : get(call.path_and_query);
      // Expectations rather than assertions, so one failing row does not keep the rest of the
      // table from being tried.
      EXPECT_EQ(reply.result, 0);
      // Asks only that a body was returned; an empty text passes.
      EXPECT_TRUE(reply.has_body);
      EXPECT_EQ(picture_ids(reply.body), std::vector<int>());
    }
  }
};

// The listing is read once before the close to show that picture_ids does find images here.
// Without that, the empty lists of the walk could just mean an empty gallery.
TEST_F(NoDatabaseTest, EveryPageAnswersAfterTheGalleryWasClosed) {
  ASSERT_TRUE(make_gallery(true));
  // The gallery's listings show its images until the host closes it.
  EXPECT_FALSE(picture_ids(get("/index.html?q=photo").body).empty());
  using CloseFn = long (*)();
  // The symbol is looked up by name and carries no type, so the compiler cannot check this
  // signature against the export; the two must be kept alike by hand.
  const auto close_gallery = reinterpret_cast<CloseFn>(lib.symbol("close_gallery"));
  // Has to stop the test, because calling a null pointer would end the whole test process.
  ASSERT_NE(close_gallery, nullptr);
  EXPECT_EQ(close_gallery(), 0);
  walk_every_page();
  // A path with no GET page is still declined, as ever.
  EXPECT_EQ(get("/profile.html").result, 1);
}

TEST_F(NoDatabaseTest, EveryPageAnswersWhenTheDatabaseCannotBeOpened) {
  // A run tree without its databases: neither the installed files nor the
  // copies in the per-user folder open.
  ASSERT_FALSE(std::filesystem::exists(lib.root() + "/data/public/db/pub_moorview.db"));
  // Must come before the walk: until "init" has run, page requests are declined with 1.
  ASSERT_EQ(lib.get("c.html?act=init").result, 0);
  // The result is 0 even though the database file was just shown to be missing, so it does not
  // tell whether a database was opened.
  ASSERT_EQ(lib.select_gallery("public"), 0);
  walk_every_page();
}

TEST_F(NoDatabaseTest, EveryPageAnswersWhenTheDatabaseIsNoDatabase) {
  // A file in the database's place that the engine cannot read: the
  // connection is open, and every statement on it fails.
  ASSERT_TRUE(make_gallery(false));
  // Moves away from the public gallery before its file is replaced, so that selecting it again
  // below is a real switch that meets the new content.
  ASSERT_EQ(lib.select_gallery("private"), 0);
  const std::string db = lib.root() + "/data/public/db/pub_moorview.db";
  // SQLite keeps recent changes in the "-wal" file and its index in "-shm". Left behind, they
  // could supply old pages in place of the overwritten ones. Removing a file that does not exist
  // is no error.
  std::filesystem::remove(db + "-wal");
  std::filesystem::remove(db + "-shm");
  // The file must not be left empty, since SQLite takes an empty file as a new, valid database.
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // the gallery is selected.
  std::ofstream(db, std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
  ASSERT_EQ(lib.select_gallery("public"), 0);
  walk_every_page();
}

}  // namespace
}  // namespace gallery_test
