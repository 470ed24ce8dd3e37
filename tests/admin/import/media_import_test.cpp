/*
 * Sends source files through the upload and add-to routes and checks three results together: the
 * JSON reply, the row in _images and the files below the gallery's folder. A successful picture
 * import leaves a copy under _upload and two thumbnails at the matching path under _data, so many
 * tests take the path from the row and derive the thumbnail names from it. Refused or failed
 * imports must leave neither row nor file. The later tests cover the private gallery's enciphered
 * files, imports killed halfway, and audio and video clips. Gallery state, the worker mode and the
 * frame grabber are shared by the whole process, so tests that change them depend on a reset
 * before the next test.
 */
#include "admin/import/media_import.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "admin/import/import_fixture.h"
#include "base/murmur3.h"
#include "core/start_sweep.h"
#include "media/desktop_thumbnails.h"
#include "media/media_worker.h"
#include "media/thumb_maker.h"

// The system's MediaInfo library keeps a few blocks of its own after reading
// an MP3 (it does so in every program); the leak checker is told so.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libmediainfo.so\n";
}

namespace gallery_test {
namespace {

// Compared word for word. This one text answers a missing album, an unreadable file and a failed
// insert alike, so a test that expects it cannot tell these causes apart.
constexpr char kFormatError[] = "Image format either wrong or not supported.";
constexpr char kDuplicateError[] = "Duplicate file error.";

class MediaImportTest : public ImportFixture {};

// Every orientation: the row has the displayed size, both thumbnails are
// upright, and the stored file is the source itself.
TEST_F(MediaImportTest, JpegOfEveryOrientationIsStoredWithUprightThumbnails) {
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    const std::string bytes = quadrant_jpeg(1200, 800, {.orientation = orientation});
    const fs::path path = source("o" + std::to_string(orientation) + ".jpg", bytes);
    gallery::PageReply reply = post_file(path);
    ASSERT_EQ(member_of(reply, "stat"), "ok") << reply.body;
    EXPECT_EQ(reply.content_type, "text/plain; charset=utf-8");
    const std::string id = result_of(reply, "image_id");
    // Orientations 5 to 8 include a quarter turn, so the displayed width is the stored height:
    // 1200 × 800 is shown as 800 × 1200.
    const bool swapped = orientation >= 5;
    // 800 / 1200 is 0.6666…, which would round to 0.67. The expected 0.66 means that the ratio in
    // the row has already been cut down, not rounded, before this query rounds it.
    EXPECT_EQ(row(id, "width || 'x' || height || ' ' || rotation || ' ' || round(ratio, 2)"),
              swapped ? "800x1200 " + std::to_string(orientation) + " 0.66"
                      : "1200x800 " + std::to_string(orientation) + " 1.5");
    const std::string url = row(id, "path");
    EXPECT_EQ(read_file(gallery_path("public", url)), bytes);
    // 1200 pixels: the decoder halves; the small one is an eighth of that.
    std::string thumb_url = url;
    // "/_upload/" is 9 characters long. A thumbnail has the same path as the stored copy, with
    // only this first folder exchanged; the second one adds "_2.jpg" to it.
    thumb_url.replace(0, 9, "/_data/");
    Decoded first = decode_jpeg(read_file(gallery_path("public", thumb_url)));
    EXPECT_EQ(first.width, swapped ? 400 : 600);
    EXPECT_EQ(first.height, swapped ? 600 : 400);
    // The source has a different colour in each quarter, so a missing or wrong turn changes the
    // order of the corners even where width and height happen to be right.
    EXPECT_EQ(first.corners(), "RGBW");
    Decoded second = decode_jpeg(read_file(gallery_path("public", thumb_url + "_2.jpg")));
    EXPECT_EQ(second.width, swapped ? 50 : 75);
    EXPECT_EQ(second.corners(), "RGBW");
    EXPECT_EQ(result_of(reply, "src"), "public" + thumb_url);
    EXPECT_EQ(result_of(reply, "ori"), "public" + url);
  }
}

TEST_F(MediaImportTest, SuccessReplyAndRow) {
  const fs::path path = source("Trip/IMG_1.JPG", quadrant_jpeg(640, 480, {.make = "Acme"}));
  // The file's modification time is set to a known value because it becomes the row's
  // date_creation.
  set_mtime(path, 1500000000);
  gallery::PageReply reply = post_file(path, "2");
  const std::string id = result_of(reply, "image_id");
  ASSERT_FALSE(id.empty()) << reply.body;
  const std::string url = row(id, "path");
  // The stored name keeps the extension's case; the row and reply lower it.
  EXPECT_EQ(url.rfind("/_upload/Trip-", 0), 0u) << url;
  // The reply and the row say "jpg", so the path of the stored file must be taken from the row's
  // path and cannot be rebuilt from name and ext.
  EXPECT_EQ(url.substr(url.size() - 4), ".JPG");
  std::string thumb = url;
  thumb.replace(0, 9, "/_data/");
  const std::string expected =
      "{\n"
      "    \"stat\": \"ok\",\n"
      "    \"result\": {\n"
      "        \"image_id\": \"" +
      id +
      "\",\n"
      "        \"src\": \"public" +
      thumb +
      "\",\n"
      "        \"ori\": \"public" +
      url +
      "\",\n"
      "        \"name\": \"IMG_1\",\n"
      "        \"ext\": \"jpg\",\n"
      "        \"duration\": \"\",\n"
      "        \"category\": \"2\"\n"
      "    }\n"
      "}";
  // The whole body is compared, so spacing and the order of the members count too. A picture still
  // has a duration member, as an empty string.
  EXPECT_EQ(reply.body, expected);
  // The camera make in the picture must not end up as the author, which stays null. ifnull is
  // needed because joining a null with || would make the whole result null.
  EXPECT_EQ(row(id,
                "file || '|' || name || '|' || ext || '|' || date_creation || '|' || "
                "added_by || '|' || filesize || '|' || ifnull(author, '<null>')"),
            "IMG_1.jpg|IMG_1|jpg|1500000000|me|1|<null>");
  EXPECT_EQ(value("select category_id from _image_category where image_id = " + id), "2");
  EXPECT_NE(row(id, "md5sum"), "");
}

// Each refusal answers the error object and leaves no row and no file.
TEST_F(MediaImportTest, RefusedFilesLeaveNothingBehind) {
  const fs::path good = source("good.jpg", quadrant_jpeg(64, 48));
  const fs::path empty = source("empty.jpg", "");
  // The first four bytes are a valid JPEG start, so this file passes a look at its name and
  // signature and fails only when it is decoded. The length is given as 11: 4 bytes and "garbage".
  const fs::path corrupt = source("corrupt.jpg", std::string("\xFF\xD8\xFF\xE0garbage", 11));
  const fs::path text = source("notes.txt", "just text");
  fs::create_directories(sources_ / "folder.jpg");
  // Opening a pipe for reading waits for a writer, and none ever comes here; an import that did
  // not check the file type first would hang the test.
  const fs::path fifo = sources_ / "pipe.jpg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    fs::path path;
    std::string category;
    std::string file;
  };
  const Case cases[] = {
      {good, "", "good.jpg"},     // no album
      {good, "abc", "good.jpg"},  // not an album id
      {good, "1,2", "good.jpg"},  // not one album id
      {sources_ / "missing.jpg", "1", "missing.jpg"},
      {empty, "1", "empty.jpg"},
      {corrupt, "1", "corrupt.jpg"},
      {text, "1", "notes.txt"},
      {sources_ / "folder.jpg", "1", "folder.jpg"},
      {fifo, "1", "pipe.jpg"},  // a pipe would block the copy
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string() + " category=" + c.category);
    gallery::PageReply reply = post_file(c.path, c.category);
    EXPECT_EQ(reply.body, std::string("{\n    \"stat\": \"error\",\n    \"message\": \"") +
                              kFormatError + "\",\n    \"file\": \"" + c.file + "\"\n}");
    EXPECT_EQ(reply.content_type, "text/plain; charset=utf-8");
  }
  // Checked once after all the cases, so one leftover from any of them fails the test.
  EXPECT_EQ(value("select count(*) from _images"), "0");
  EXPECT_TRUE(files_of("public").empty());
}

TEST_F(MediaImportTest, DuplicateOnlyWithinOneAlbum) {
  const fs::path path = source("same.jpg", quadrant_jpeg(64, 48));
  gallery::PageReply first = post_file(path, "1");
  ASSERT_EQ(member_of(first, "stat"), "ok");
  // The number of files is kept to show that the refused second import leaves no copy or thumbnail
  // beside the first ones.
  const size_t files = files_of("public").size();
  gallery::PageReply again = post_file(path, "1");
  EXPECT_EQ(member_of(again, "stat"), "error");
  EXPECT_EQ(member_of(again, "message"), kDuplicateError);
  EXPECT_EQ(member_of(again, "file"), "same.jpg");
  EXPECT_EQ(files_of("public").size(), files);
  gallery::PageReply other = post_file(path, "2");
  ASSERT_EQ(member_of(other, "stat"), "ok");
  // Both rows carry the same md5sum, so that value alone does not make a duplicate; it has to be
  // looked up together with the album.
  EXPECT_EQ(row(result_of(other, "image_id"), "md5sum"),
            row(result_of(first, "image_id"), "md5sum"));
}

// size / 1024 * 10 / 1024 tenths against maxFileSize * 10; a limit that is
// not a positive number counts as 200.
TEST_F(MediaImportTest, SizeLimit) {
  const std::string jpeg = quadrant_jpeg(64, 48);
  // Trailing bytes after the image are ignored by every reader.
  const fs::path ten = source("ten.jpg", jpeg + std::string(1048576 - jpeg.size(), '\0'));
  // With a limit of 1 the most allowed is 10 tenths. The first file gives 1048576 / 1024 * 10 /
  // 1024 = 10 and passes. This one gives 1127 * 10 / 1024 = 11 and is refused, though its message
  // shows 1mb, because the tenths are cut off there.
  const fs::path eleven = source("eleven.jpg", jpeg + std::string(1154048 - jpeg.size(), '\0'));
  gallery::GalleryState& state = gallery::gallery_state();
  state.max_file_size = 1;
  EXPECT_EQ(member_of(post_file(ten), "stat"), "ok");
  gallery::PageReply refused = post_file(eleven);
  EXPECT_EQ(refused.body,
            "{\n    \"stat\": \"error\",\n    \"message\": \"File too large\",\n"
            "    \"file\": \"eleven.jpg, 1mb <br/>max file size: 1mb\"\n}");
  for (int limit : {0, -3}) {
    state.max_file_size = limit;
    // The second round uses album 2 because the first has already stored this file in album 1,
    // where it would now be refused as a duplicate.
    EXPECT_EQ(member_of(post_file(eleven, limit == 0 ? "1" : "2"), "stat"), "ok") << limit;
  }
  // The row keeps the size in the same tenths as the limit: the first file imported, of exactly
  // 1048576 bytes, has 10.
  EXPECT_EQ(value("select filesize from _images order by id limit 1"), "10");
}

// Sizes beyond 32 bits count in full, in the limit and in the file key.
TEST_F(MediaImportTest, SizesAreSixtyFourBits) {
  const fs::path big = source("big.jpg", quadrant_jpeg(64, 48));
  // 3 GB does not fit a signed 32-bit number, where it would turn negative and slip under the
  // limit. In full it gives 30720 tenths against 2000, shown as 3072mb.
  fs::resize_file(big, (uintmax_t{3} << 30));  // sparse: 3 GB
  EXPECT_EQ(member_of(post_file(big), "file"), "big.jpg, 3072mb <br/>max file size: 200mb");
  const std::string small = gallery::import_file_key("/a.jpg", 1600000000, 5);
  // Cut to 32 bits this size would be 5, the same as the small one, and both files would get the
  // same key.
  const std::string large = gallery::import_file_key("/a.jpg", 1600000000, (int64_t{1} << 32) + 5);
  EXPECT_NE(small, large);
  // The hashed text is path, time and size with nothing between them: "/a.jpg", "1600000000" and
  // 4294967301, which is 2^32 + 5. The hash is then written as a signed number, so a key can begin
  // with a minus sign. Changing any part of this gives known files new keys, and they would no
  // longer be recognised as duplicates.
  const std::string text = "/a.jpg16000000004294967301";
  EXPECT_EQ(large, std::to_string(static_cast<int32_t>(gallery::murmur3_32(
                       text.data(), static_cast<uint32_t>(text.size()), 123456))));
}

// The host saves each upload in a fresh temporary folder under its own
// name, with the time the page sent: name, time and size identify it.
TEST_F(MediaImportTest, BrowserUploadsAreKnownByNameTimeAndSize) {
  const std::string bytes = quadrant_jpeg(64, 48);
  const fs::path first = source("upload-1/IMG_2.jpg", bytes);
  const fs::path second = source("upload-2/IMG_2.jpg", bytes);
  const fs::path later = source("upload-3/IMG_2.jpg", bytes);
  set_mtime(first, 1600000000);
  set_mtime(second, 1600000000);
  // The three uploads have the same name and bytes. The first two also share their time, so only
  // the temporary folder differs; the third is 100 seconds later, which is enough to make it a new
  // file.
  set_mtime(later, 1600000100);
  gallery::PageReply reply = post_upload(first);
  ASSERT_EQ(member_of(reply, "stat"), "ok") << reply.body;
  const std::string id = result_of(reply, "image_id");
  EXPECT_EQ(row(id, "date_creation"), "1600000000");
  EXPECT_EQ(member_of(post_upload(second), "message"), kDuplicateError);
  gallery::PageReply other_time = post_upload(later);
  ASSERT_EQ(member_of(other_time, "stat"), "ok");
  // Uploads share one storage folder, whatever temporary folder they came in.
  const std::string a = row(id, "path");
  const std::string b = row(result_of(other_time, "image_id"), "path");
  // Compared up to the last slash, which leaves the folder without the file name.
  EXPECT_EQ(a.substr(0, a.rfind('/')), b.substr(0, b.rfind('/')));
  EXPECT_EQ(a.rfind("/_upload/upload-", 0), 0u) << a;
  // A local file named by path is another file.
  EXPECT_EQ(member_of(post_file(first), "stat"), "ok");
}

TEST_F(MediaImportTest, FileNamesWithAmpersandsFromBodyAndQuery) {
  // The path goes into the body as it is, without escapes, so the body cannot be split at '&' or
  // '=' beyond the leading "file=".
  const fs::path body_file = source("a&b=c.jpg", quadrant_jpeg(64, 48));
  EXPECT_EQ(result_of(post_file(body_file), "name"), "a&b=c");
  const fs::path query_file = source("x y&z.jpg", quadrant_jpeg(64, 48));
  // In the query the name is percent-encoded: %20 is the space and %26 the ampersand. It must be
  // split into parameters before it is decoded, or the decoded '&' would end the file name early.
  gallery::PageReply reply = get_import("category=1&file=" + (sources_ / "x%20y%26z.jpg").string());
  EXPECT_EQ(result_of(reply, "name"), "x y&z") << reply.body;
}

// After every imported file, from the add-to dialog or from the import
// page (whose closing upload.complete a page that is left never sends),
// the album counts are the database's.
TEST_F(MediaImportTest, AlbumCountsFollowEveryImportedFile) {
  gallery::GalleryState& state = gallery::gallery_state();
  ASSERT_EQ(member_of(post_file(source("a.jpg", quadrant_jpeg(64, 48))), "stat"), "ok");
  // Read after each import and not just at the end, so a count that one of the two routes fails to
  // refresh shows at that step.
  EXPECT_EQ(state.in_album_count(), 1);
  const fs::path path = source("b.jpg", quadrant_jpeg(64, 48));
  EXPECT_EQ(member_of(get_import("category=1&file=" + path.string()), "stat"), "ok");
  EXPECT_EQ(state.in_album_count(), 2);
  EXPECT_EQ(member_of(post_file(source("c.jpg", quadrant_jpeg(64, 48))), "stat"), "ok");
  EXPECT_EQ(state.in_album_count(), 3);
  EXPECT_EQ(state.cached_categories()[0].image_count, 3);
}

TEST_F(MediaImportTest, FailedInsertRemovesTheCopyAndThumbnails) {
  // Makes the insert into _images fail, so the import has to take back the files it has already
  // written. The sender gets the general format message and no database error.
  fail_when("INSERT", "_images", "1");
  gallery::PageReply reply = post_file(source("a.jpg", quadrant_jpeg(640, 480)));
  EXPECT_EQ(member_of(reply, "stat"), "error");
  EXPECT_EQ(member_of(reply, "message"), kFormatError);
  EXPECT_TRUE(files_of("public").empty());
}

TEST_F(MediaImportTest, GpsPositionsKeepTheirHemisphere) {
  struct Case {
    double latitude;
    double longitude;
  };
  // One place for each combination of signs. EXIF stores a position as a value without sign plus a
  // letter for the hemisphere, so ignoring the letter would turn -33.8688 into 33.8688.
  const Case cases[] = {
      {35.6895, 139.6917}, {-33.8688, 151.2093}, {40.7128, -74.006}, {-22.9068, -43.1729}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.latitude) + ", " + std::to_string(c.longitude));
    const fs::path path =
        source("gps" + std::to_string(c.latitude) + ".jpg",
               quadrant_jpeg(64, 48, {.latitude = c.latitude, .longitude = c.longitude}));
    const std::string id = result_of(post_file(path), "image_id");
    ASSERT_FALSE(id.empty());
    // The stored position is a set of fractions, so it comes back close to the number given and
    // not exactly equal.
    EXPECT_NEAR(std::stod(row(id, "latitude")), c.latitude, 1e-3);
    EXPECT_NEAR(std::stod(row(id, "longitude")), c.longitude, 1e-3);
  }
}

TEST_F(MediaImportTest, GreyscaleJpegGetsColourThumbnails) {
  const std::string id = result_of(post_file(source("grey.jpg", grey_jpeg(1200, 900))), "image_id");
  ASSERT_FALSE(id.empty());
  std::string thumb = row(id, "path");
  thumb.replace(0, 9, "/_data/");
  const std::string jpeg = read_file(gallery_path("public", thumb));
  tjhandle decoder = tjInitDecompress();
  int w = 0, h = 0, sampling = 0, colorspace = -1;
  // The header alone tells how the thumbnail was encoded. A thumbnail left in grey would report
  // TJCS_GRAY here, even though it looks the same as a colour one with grey pixels.
  EXPECT_EQ(tjDecompressHeader3(decoder, reinterpret_cast<const unsigned char*>(jpeg.data()),
                                jpeg.size(), &w, &h, &sampling, &colorspace),
            0);
  tjDestroy(decoder);
  EXPECT_EQ(w, 600);
  EXPECT_EQ(colorspace, TJCS_YCbCr);
}

TEST_F(MediaImportTest, PngIsFittedThroughFreeImage) {
  const fs::path path = source("plan.png", quadrant_image(1600, 1200));
  gallery::PageReply reply = post_file(path);
  const std::string id = result_of(reply, "image_id");
  ASSERT_FALSE(id.empty()) << reply.body;
  EXPECT_EQ(row(id, "width || 'x' || height || ' ' || ext"), "1600x1200 png");
  std::string thumb = row(id, "path");
  thumb.replace(0, 9, "/_data/");
  Decoded first = decode_jpeg(read_file(gallery_path("public", thumb)));  // JPEG under .png
  // The 4:3 shape is kept: 792 / 594 = 1600 / 1200. Plain halving would give 800 × 600, so these
  // numbers also show that the picture was fitted into a size. The small thumbnail is again an
  // eighth, 792 / 8 = 99.
  EXPECT_EQ(first.width, 792);
  EXPECT_EQ(first.height, 594);
  EXPECT_EQ(first.corners(), "RGBW");
  EXPECT_EQ(decode_jpeg(read_file(gallery_path("public", thumb + "_2.jpg"))).width, 99);
}

// Names that would not fit the file system with the stamp and the derived
// tails are shortened in the stored name only.
TEST_F(MediaImportTest, LongNamesAreShortenedOnDisk) {
  std::string name;
  // 48 rounds of 5 bytes make 240, and with ".jpg" 244. The source name therefore fits the limit
  // of 255 bytes, but has little room left for anything added to it.
  for (int i = 0; i < 48; ++i) name += "\xC3\xA9t\xC3\xA9";  // "été", 5 bytes
  name += ".jpg";
  ASSERT_LE(name.size(), 255u);
  const std::string id = result_of(post_file(source(name, quadrant_jpeg(64, 48))), "image_id");
  ASSERT_FALSE(id.empty());
  // The row keeps all 240 bytes of the name; the shortening shows only in the file names on disk.
  EXPECT_EQ(row(id, "name"), name.substr(0, name.size() - 4));
  for (const std::string& file : files_of("public")) {
    // The 4 extra bytes are the length of ".krf", the tail that files of the private gallery
    // carry.
    EXPECT_LE(fs::path(file).filename().string().size() + 4, 255u) << file;
  }
  EXPECT_EQ(files_of("public").size(), 3u);
}

TEST_F(MediaImportTest, PrivateGalleryHoldsOnlyEncipheredFiles) {
  enter_gallery("private");
  const std::string bytes = quadrant_jpeg(1200, 800, {.orientation = 6});
  gallery::PageReply reply = post_file(source("secret.jpg", bytes));
  const std::string id = result_of(reply, "image_id");
  ASSERT_FALSE(id.empty()) << reply.body;
  const std::vector<std::string> files = files_of("private");
  // The copy and two thumbnails, each ending in ".krf". The exact count matters: a plain file left
  // beside them would make a fourth.
  ASSERT_EQ(files.size(), 3u);
  for (const std::string& file : files) {
    EXPECT_EQ(file.substr(file.size() - 4), ".krf") << file;
  }
  const std::string url = row(id, "path");
  EXPECT_EQ(result_of(reply, "src").rfind("private/_data/", 0), 0u);
  // The row's path has no ".krf"; whoever opens the file must add it. Deciphering must give back
  // the source byte for byte.
  EXPECT_EQ(decipher(gallery_path("private", url + ".krf")), bytes);
  std::string thumb = url;
  thumb.replace(0, 9, "/_data/");
  Decoded first = decode_jpeg(decipher(gallery_path("private", thumb + ".krf")));
  // Orientation 6 turns 1200 × 800 into 800 × 1200, and half of that is 400 wide. The turn has to
  // happen before the thumbnail is enciphered.
  EXPECT_EQ(first.width, 400);
  EXPECT_EQ(first.corners(), "RGBW");
  EXPECT_EQ(decode_jpeg(decipher(gallery_path("private", thumb + "_2.jpg.krf"))).corners(), "RGBW");
  EXPECT_EQ(row(id, "added_by"), "ann");
}

TEST_F(MediaImportTest, PrivateImportWithoutKeyStoresNothing) {
  enter_gallery("private");
  // The gallery stays private with its user set, but the key is gone. Nothing may then be written,
  // not even in plain form, and the message differs from the format error.
  gallery::gallery_state().forget_file_key();
  gallery::PageReply reply = post_file(source("a.jpg", quadrant_jpeg(64, 48)));
  EXPECT_EQ(member_of(reply, "stat"), "error");
  EXPECT_EQ(member_of(reply, "message"), "The file could not be stored.");
  EXPECT_EQ(value("select count(*) from _images"), "0");
  EXPECT_TRUE(files_of("private").empty());
}

// An SQL function that kills the process calling it.
void die_now(sqlite3_context*, int, sqlite3_value**) { raise(SIGKILL); }

// An import cut short by the death of the process, during the copy (the
// file size limit stops it there) or at its row, leaves only files that no
// row names: the copy under a temporary name, never a part of it under the
// stored name. The next start removes them and keeps the files of the image
// imported before.
TEST_F(MediaImportTest, ImportsCutShortAreUndoneAtTheNextStart) {
  ASSERT_EQ(member_of(post_file(source("Trip/kept.jpg", quadrant_jpeg(64, 48))), "stat"), "ok");
  // The files of the finished import, which the sweep must leave alone; at the end the folder has
  // to match this list exactly.
  const std::vector<std::string> kept = files_of("public");
  // Bytes after the end of the picture make the copy outgrow the limit.
  const std::string photo = quadrant_jpeg(640, 480) + std::string(300000, '\0');
  struct Case {
    const char* name;
    int signal;
  };
  for (const Case& c : {Case{"copy", SIGXFSZ}, Case{"row", SIGKILL}}) {
    SCOPED_TRACE(c.name);
    const fs::path path = source(std::string("Trip/") + c.name + ".jpg", photo);
    // The child works on the same folder and database file but has its own memory, so the limits
    // and the trigger set below do not reach the test process.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (c.signal == SIGXFSZ) {
        const rlimit no_core{0, 0};
        const rlimit small{65536, 65536};
        // SIGXFSZ normally writes a core file, so that is switched off first. The second limit
        // stops the copy at 65536 bytes, well short of the more than 300000 of the source.
        setrlimit(RLIMIT_CORE, &no_core);
        setrlimit(RLIMIT_FSIZE, &small);
      } else {
        // SIGKILL cannot be caught, so no rollback and no cleanup of the import runs. The trigger
        // is temporary: it belongs to this connection and is not written to the database file, so
        // the parent's later queries do not meet it.
        sqlite3_create_function(handle_, "die_now", 0, SQLITE_UTF8, nullptr, die_now, nullptr,
                                nullptr);
        sqlite3_exec(handle_,
                     "create temp trigger die_at_row before insert on main._images"
                     " begin select die_now(); end",
                     nullptr, nullptr, nullptr);
      }
      post_file(path);
      // Reached only if the import survives. Leaving with _exit keeps the child from going on with
      // the test and tearing down the folder the parent still uses; the parent then fails, since
      // the child did not die from a signal.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    for (const std::string& file : files_of("public")) {
      if (std::find(kept.begin(), kept.end(), file) != kept.end()) continue;
      const std::string name = fs::path(file).filename().string();
      // Checked in the copy round only: what that round leaves under _upload must still have its
      // temporary name, so a partial copy never looks like a stored image.
      if (c.signal == SIGXFSZ && file.rfind("_upload/", 0) == 0) {
        EXPECT_EQ(name.rfind(".tmp-", 0), 0u) << file;
      }
    }
  }
  // The two rounds must leave at least five files between them. Without this the comparison after
  // the sweep could pass with nothing to remove.
  EXPECT_GT(files_of("public").size(), kept.size() + 4);
  gallery::sweep_gallery_at_start("public", gallery::image_db());
  EXPECT_EQ(files_of("public"), kept);
  EXPECT_EQ(value("select count(*) from _images"), "1");
}

// Audio and video clips, made once for the suite with ffmpeg.
class MediaClipImportTest : public ImportFixture {
 protected:
  static void SetUpTestSuite() {
    // The process number in the name keeps test programs running at the same time out of each
    // other's clips.
    clips_ = new fs::path(fs::temp_directory_path() / ("import-clips-" + std::to_string(getpid())));
    fs::create_directories(*clips_);
    // The result is only noted here; SetUp checks it, so each test of the suite fails with a clear
    // message when ffmpeg is missing.
    ok_ = make_mp3(*clips_ / "tone.mp3", 2.5) && make_mp4(*clips_ / "clip.mp4", 320, 240, 1.5);
  }
  static void TearDownTestSuite() {
    fs::remove_all(*clips_);
    delete clips_;
  }
  void SetUp() override {
    ImportFixture::SetUp();
    ASSERT_TRUE(ok_) << "ffmpeg could not make the clips";
  }
  void TearDown() override {
    // Some tests bind an empty path, and the binding outlives them, so the normal grabber is put
    // back after every test.
    gallery::thumb_maker().bind_frame_grabber(gallery::default_frame_grabber_path());
    ImportFixture::TearDown();
  }
  // A fresh cached thumbnail of 256 × 192 for the file, as a file manager
  // leaves it in the "large" folder.
  void write_cache_thumbnail(const fs::path& video, time_t mtime) {
    // FreeImage takes a pointer it could write through, hence the casts; the bytes are only read
    // here. The stream can be closed right after loading because the bitmap holds its own pixels.
    FIMEMORY* memory = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(png_.data())),
                                            static_cast<DWORD>(png_.size()));
    FIBITMAP* image = FreeImage_LoadFromMemory(FIF_PNG, memory, 0);
    FreeImage_CloseMemory(memory);
    ASSERT_NE(image, nullptr);
    // By the desktop thumbnail standard a cached picture counts only while this time equals the
    // video's modification time; with another value it is out of date.
    ASSERT_TRUE(FreeImage_SetMetadataKeyValue(FIMD_COMMENTS, image, "Thumb::MTime",
                                              std::to_string(mtime).c_str()));
    const fs::path folder = fs::path(dir_) / "cache/thumbnails/large";
    fs::create_directories(folder);
    const std::string uri = gallery::thumbnail_cache_uri(video.string());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The cache names a thumbnail after the MD5 of the file's URI, so the URI must match the one
    // the lookup builds to the last byte.
    ASSERT_EQ(EVP_Digest(uri.data(), uri.size(), digest, &length, EVP_md5(), nullptr), 1);
    char name[40];
    // Each of the 16 bytes becomes two hex digits and a closing zero, which the next round
    // overwrites. The last zero lands at index 32, inside the 40 characters.
    for (int i = 0; i < 16; ++i) snprintf(name + 2 * i, 3, "%02x", digest[i]);
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, image, (folder / (std::string(name) + ".png")).c_str(), 0));
    FreeImage_Unload(image);
  }
  std::string png_ = quadrant_image(256, 192);

  // Gives each test its own copy below its source folder, so the clips shared by the suite stay
  // unchanged.
  fs::path clip(const std::string& name) {
    fs::path copy = sources_ / name;
    fs::copy_file(*clips_ / name, copy, fs::copy_options::overwrite_existing);
    return copy;
  }
  static fs::path* clips_;
  static bool ok_;
};
fs::path* MediaClipImportTest::clips_ = nullptr;
bool MediaClipImportTest::ok_ = false;

TEST_F(MediaClipImportTest, AudioGetsItsIconAndDuration) {
  gallery::PageReply reply = post_file(clip("tone.mp3"));
  const std::string id = result_of(reply, "image_id");
  ASSERT_FALSE(id.empty()) << reply.body;
  // The clip lasts 2.5 seconds; the row keeps the whole seconds, 2, and the reply shows them as
  // "00:02".
  EXPECT_EQ(row(id, "width || 'x' || height || ' ' || duration"), "144x144 2");
  EXPECT_EQ(result_of(reply, "duration"), "00:02");
  EXPECT_EQ(result_of(reply, "src"), "./template/themes/default/images/mp3.png");
  EXPECT_EQ(result_of(reply, "ori"), "./template/themes/default/images/mp3.png");
  EXPECT_EQ(files_of("public").size(), 1u);  // the clip only, no thumbnails
}

TEST_F(MediaClipImportTest, VideoWithoutThumbnailSourceGetsTheIcon) {
  // The worker's jobs in this process, whose frame grabber is unbound.
  gallery::set_media_worker_in_process_for_tests(true);
  gallery::thumb_maker().bind_frame_grabber("");
  gallery::PageReply reply = post_file(clip("clip.mp4"));
  // Switched back before the first check that can end the test early, so a failure does not leave
  // the following tests without the worker process.
  gallery::set_media_worker_in_process_for_tests(false);
  const std::string id = result_of(reply, "image_id");
  ASSERT_FALSE(id.empty()) << reply.body;
  // With neither a cached thumbnail nor a grabber, the row still has the video's own 320 × 240 and
  // stores the icon's path in representative_ext. The 1.5 seconds are cut to 1.
  EXPECT_EQ(row(id, "width || 'x' || height || ' ' || duration || ' ' || representative_ext"),
            "320x240 1 ./template/themes/default/images/mp4.png");
  EXPECT_EQ(result_of(reply, "src"), "./template/themes/default/images/mp4.png");
  EXPECT_EQ(files_of("public").size(), 1u);
}

// The desktop's thumbnail cache comes first.
TEST_F(MediaClipImportTest, VideoThumbnailFromTheDesktopCache) {
  gallery::thumb_maker().bind_frame_grabber("");
  const fs::path video = clip("clip.mp4");
  struct stat status;
  ASSERT_EQ(stat(video.c_str(), &status), 0);
  // The time is read from the copy, as copying a file need not keep the original's; a thumbnail
  // written with the wrong time would be passed over.
  write_cache_thumbnail(video, status.st_mtime);
  gallery::PageReply reply = post_file(video);
  const std::string id = result_of(reply, "image_id");
  ASSERT_FALSE(id.empty()) << reply.body;
  const std::string url = row(id, "path");
  std::string thumb = url;
  thumb.replace(0, 9, "/_data/");
  // A video's thumbnail gets ".jpg" in place of ".mp4", whereas a picture's thumbnail keeps the
  // extension of its source.
  thumb.replace(thumb.size() - 4, 4, ".jpg");
  EXPECT_EQ(result_of(reply, "src"), "public" + thumb);
  std::string ori = thumb;
  ori.replace(0, 7, "/_upload/");
  EXPECT_EQ(result_of(reply, "ori"), "public" + ori);  // as the pages expect it
  Decoded first = decode_jpeg(read_file(gallery_path("public", thumb)));
  EXPECT_EQ(first.width, 240);  // the cached 256 × 192 fitted into 240
  EXPECT_EQ(first.height, 180);
  // The clip is 4:3 as well, so the size alone would not tell where the thumbnail came from; these
  // corners are the ones of the picture put into the cache.
  EXPECT_EQ(first.corners(), "RGBW");
  EXPECT_TRUE(fs::exists(gallery_path("public", thumb + "_2.jpg")));
  // Stays empty when there is a real thumbnail; it is filled when the icon has to stand in.
  EXPECT_EQ(row(id, "ifnull(representative_ext, '')"), "");
}

}  // namespace
}  // namespace gallery_test
