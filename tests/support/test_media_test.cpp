/*
 * Checks the shared test media from both ends. The source files are read back with FreeImage,
 * ffprobe and the gallery's own EXIF readers; the filled gallery is compared with expected rows,
 * paths and thumbnails through SQL and the file system. The source and name tests need no run
 * tree, the TestMediaFixture tests start from a gallery already filled and selected, and the last
 * test fills the tree of a separately loaded library. Counts and row values are written out here,
 * so a change to the media tables has to be matched in them.
 */
#include "support/test_media.h"

#include <FreeImage.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "core/gallery_state.h"
#include "core/services.h"
#include "media/image_metadata.h"
#include "media/outside_media.h"
#include "platform/account_name.h"
#include "platform/root_folder.h"
#include "storage/database_connection.h"
#include "support/file_bytes.h"
#include "support/pixel_index.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "support/test_media_fixture.h"

// POSIX leaves the declaration of environ to the program; output_of hands it on so that the child
// runs with this process's variables.
extern char** environ;

namespace gallery_test {
namespace {

namespace fs = std::filesystem;

// Each byte becomes one wide character, so the text has to be ASCII; a multi-byte UTF-8 character
// would be split into several.
std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// What a program prints on standard output (run without a shell).
std::string output_of(const std::vector<std::string>& args) {
  char out_path[] = "/tmp/test_media_out.XXXXXX";
  // mkstemp replaces the X's in place, which is why the path is a writable array and not a pointer
  // to a literal.
  int fd = mkstemp(out_path);
  if (fd < 0) return std::string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output goes to a file and not a pipe, so the child cannot block on a full pipe while
  // the parent sits in waitpid. Standard error is not redirected.
  posix_spawn_file_actions_adddup2(&actions, fd, 1);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  // The list must end in a null pointer. The other entries point into the strings of args, which
  // outlive the child's start.
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = 0;
  // A program that cannot be started writes nothing, and the result is then an empty string.
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
    waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  close(fd);
  // Opened anew by name, so the position that the child's writing left in the shared descriptor
  // does not matter.
  std::string text = read_file(out_path);
  unlink(out_path);
  return text;
}

// The pointer leads into the vector itself: it is valid only while the vector lives and is not
// resized. Null when no item has the key.
const MediaItem* find(const std::vector<MediaItem>& items, const std::string& key) {
  for (const MediaItem& i : items)
    if (i.key == key) return &i;
  return nullptr;
}

// Which quarter colours a JPEG shows, as "RGBW" letters read top left, top
// right, bottom left, bottom right ('?' for none of them).
std::string quarters_of(const std::string& path) {
  const std::string jpeg = read_file(path);
  tjhandle h = tjInitDecompress();
  auto* bytes = reinterpret_cast<unsigned char*>(const_cast<char*>(jpeg.data()));
  int w = 0, ht = 0, sub = 0, space = 0;
  std::string letters;
  // If the header or the pixels cannot be decoded, letters stays empty, which fails a comparison
  // with "RGBW" without a special case.
  if (tjDecompressHeader3(h, bytes, jpeg.size(), &w, &ht, &sub, &space) == 0) {
    std::vector<unsigned char> rgb(pixel_bytes(w, ht, 3));
    if (tjDecompress2(h, bytes, jpeg.size(), rgb.data(), w, 0, ht, TJPF_RGB, 0) == 0) {
      // The middle of each quarter, away from the borders where JPEG blurs colours into each
      // other. For 160 x 120 these are (40, 30), (120, 30), (40, 90) and (120, 90).
      const int points[4][2] = {
          {w / 4, ht / 4}, {3 * w / 4, ht / 4}, {w / 4, 3 * ht / 4}, {3 * w / 4, 3 * ht / 4}};
      for (const auto& p : points) {
        const unsigned char* c = &rgb[pixel_offset(p[0], p[1], w, 3)];
        // JPEG is lossy, so full and zero channels come back only roughly. The gap from 70 to 190
        // counts as neither: (250, 10, 5) is 'R', while (250, 120, 5) stays '?'.
        auto on = [](unsigned char v) { return v > 190; };
        auto off = [](unsigned char v) { return v < 70; };
        char letter = '?';
        if (on(c[0]) && off(c[1]) && off(c[2])) letter = 'R';
        if (off(c[0]) && on(c[1]) && off(c[2])) letter = 'G';
        if (off(c[0]) && off(c[1]) && on(c[2])) letter = 'B';
        if (on(c[0]) && on(c[1]) && on(c[2])) letter = 'W';
        letters += letter;
      }
    }
  }
  tjDestroy(h);
  return letters;
}

TEST(TestMediaSources, PicturesCarryTheChosenExifAndFormat) {
  std::vector<MediaItem> items;
  std::string error;
  ASSERT_EQ(test_media_sources(&items, &error), 0) << error;
  int pictures = 0;
  for (const MediaItem& item : items) {
    SCOPED_TRACE(item.key);
    struct stat st;
    ASSERT_EQ(stat(item.source.c_str(), &st), 0);
    // Time and size are parts of the file key, so the listed values must be those on disk.
    EXPECT_EQ(st.st_mtime, item.modified);
    EXPECT_EQ(st.st_size, item.size);
    if (item.kind == MediaKind::kEmpty) {
      EXPECT_EQ(item.size, 0);
    }
    const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(item.source.c_str(), 0);
    // Only the header and metadata are needed here, so the pixels are not decoded. A file of
    // unknown type has no loader to ask and counts as unreadable.
    FIBITMAP* image = format == FIF_UNKNOWN
                          ? nullptr
                          : FreeImage_Load(format, item.source.c_str(), FIF_LOAD_NOPIXELS);
    if (item.kind == MediaKind::kCorrupt || item.kind == MediaKind::kEmpty) {
      EXPECT_EQ(image, nullptr) << "the import must not read it";
      if (image != nullptr) FreeImage_Unload(image);
      continue;
    }
    if (item.kind == MediaKind::kMp4 || item.kind == MediaKind::kMp3) continue;
    ++pictures;
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(format, item.kind == MediaKind::kPng ? FIF_PNG : FIF_JPEG);
    // Read back with the gallery's own EXIF readers.
    const bool turned = item.orientation >= 5;
    EXPECT_EQ(static_cast<int>(FreeImage_GetWidth(image)),
              turned ? item.shown_height : item.shown_width);
    EXPECT_EQ(static_cast<int>(FreeImage_GetHeight(image)),
              turned ? item.shown_width : item.shown_height);
    // An item without the tag has orientation 0, but the reader is expected to report 1, the
    // upright position, for it.
    EXPECT_EQ(gallery::read_orientation_tag(image), item.orientation == 0 ? 1 : item.orientation);
    // EXIF keeps a position as fractions of degrees, minutes and seconds, so it comes back with a
    // small rounding error. Items without a position list 0 and must read as 0.
    EXPECT_NEAR(gallery::read_gps_value(image, "GPSLongitude"), item.longitude, 1e-3);
    EXPECT_NEAR(gallery::read_gps_value(image, "GPSLatitude"), item.latitude, 1e-3);
    EXPECT_EQ(FreeImage_GetBPP(image), item.kind == MediaKind::kGreyJpeg ? 8u : 24u);
    FreeImage_Unload(image);
    std::map<std::string, std::string> facts;
    gallery::read_exif_info(wide(item.source), "", &facts);
    if (item.make.empty()) {
      // count is used because facts["Make"] would insert the missing key. In the other branch that
      // insertion is harmless: an empty text fails the comparison.
      EXPECT_EQ(facts.count("Make"), 0u);
    } else {
      EXPECT_EQ(facts["Make"], item.make);
    }
  }
  EXPECT_EQ(pictures, 11);
  // Each hemisphere once.
  std::map<std::pair<bool, bool>, int> hemispheres;
  for (const MediaItem& item : items)
    if (item.has_gps) ++hemispheres[{item.longitude < 0, item.latitude < 0}];
  // The keys are pairs of signs, so four entries mean that each combination occurs; longitude
  // -58.4 with latitude -34.6 counts under {true, true}.
  EXPECT_EQ(hemispheres.size(), 4u);
}

TEST(TestMediaSources, ClipsHaveTheirSizeAndDuration) {
  std::vector<MediaItem> items;
  std::string error;
  ASSERT_EQ(test_media_sources(&items, &error), 0) << error;
  for (const char* key : {"clip_mp4", "song_mp3"}) {
    SCOPED_TRACE(key);
    const MediaItem* item = find(items, key);
    ASSERT_NE(item, nullptr);
    const std::string probe = output_of({"ffprobe", "-v", "error", "-show_entries",
                                         "format=duration:stream=codec_type,width,height", "-of",
                                         "default=noprint_wrappers=1", item->source});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(probe, m, std::regex("duration=([0-9.]+)"))) << probe;
    // The listed duration is in whole seconds, cut and not rounded: a probe of 65.9 would give 65.
    EXPECT_EQ(static_cast<int>(std::stod(m[1].str())), item->duration) << probe;
    if (item->kind == MediaKind::kMp4) {
      EXPECT_NE(probe.find("codec_type=video\nwidth=160\nheight=120"), std::string::npos) << probe;
    } else {
      EXPECT_NE(probe.find("codec_type=audio"), std::string::npos) << probe;
      // ffprobe lists a cover picture inside an MP3 as a video stream, so this also makes sure
      // that the song carries none.
      EXPECT_EQ(probe.find("codec_type=video"), std::string::npos) << probe;
    }
  }
}

TEST(TestMediaSources, AnIncompleteCacheIsMadeAgain) {
  std::vector<MediaItem> shared;
  std::string error;
  ASSERT_EQ(test_media_sources(&shared, &error), 0) << error;
  // A copy of the process's cache under another temporary folder, with one
  // file lost.
  const fs::path cache = fs::path(shared.front().source).parent_path().parent_path().parent_path();
  TempFolder folder("test_media_cache.");
  ASSERT_FALSE(folder.path().empty());
  const char* dir = folder.path().c_str();
  // The -a keeps the modification times, which belong to each item's identity. The output is of no
  // interest; a failed copy shows when the marker file is looked up below.
  output_of({"cp", "-a", cache.string(), dir});
  {
    ScopedEnv tmpdir("TMPDIR", dir);
    const std::string complete = std::string(dir) + "/" + cache.filename().string() + "/complete";
    struct stat before;
    ASSERT_EQ(stat(complete.c_str(), &before), 0);
    std::vector<MediaItem> copied;
    ASSERT_EQ(test_media_sources(&copied, &error), 0) << error;
    // A complete cache is taken as it is: nothing was made again.
    struct stat after;
    ASSERT_EQ(stat(complete.c_str(), &after), 0);
    // The inode tells a marker that was left alone from one that was replaced by a new file.
    EXPECT_EQ(after.st_ino, before.st_ino);
    const std::string lost = find(copied, "jpeg_orientation_6")->source;
    // A prefix test: rfind from position 0 can match only at the start. It makes sure that the
    // file removed below belongs to the copy and not to the cache other processes share.
    ASSERT_EQ(lost.rfind(dir, 0), 0u) << lost;
    const std::string bytes = read_file(lost);
    ASSERT_FALSE(bytes.empty());
    // The marker file stays in place, so its presence alone must not be enough for the cache to
    // count as complete.
    fs::remove(lost);
    std::vector<MediaItem> again;
    ASSERT_EQ(test_media_sources(&again, &error), 0) << error;
    EXPECT_EQ(read_file(lost).size(), bytes.size());
  }
}

TEST(TestMediaNames, StorageFolderAndFileKeyFollowTheSource) {
  // One storage folder per source folder: the last folder name and a hash
  // of the whole folder.
  const std::string trip = storage_folder_of("/photos/Trip/a.jpg");
  EXPECT_TRUE(std::regex_match(trip, std::regex("Trip-[0-9]+"))) << trip;
  EXPECT_EQ(storage_folder_of("/photos/Trip/b.jpg"), trip);
  const std::string backup = storage_folder_of("/backup/Trip/a.jpg");
  EXPECT_EQ(backup.rfind("Trip-", 0), 0u);
  EXPECT_NE(backup, trip);
  // Letter case counts: the last folder name is the same, but the hash over the whole folder must
  // differ.
  EXPECT_NE(storage_folder_of("/PHOTOS/Trip/a.jpg"), trip);
  // The key changes with each part of the identity.
  const std::string key = file_key_of("/photos/Trip/a.jpg", 1000, 2048);
  // The key is a signed number printed with %d, so a leading minus is allowed.
  EXPECT_TRUE(std::regex_match(key, std::regex("-?[0-9]+"))) << key;
  EXPECT_NE(file_key_of("/photos/Trip/b.jpg", 1000, 2048), key);
  EXPECT_NE(file_key_of("/photos/Trip/a.jpg", 1001, 2048), key);
  EXPECT_NE(file_key_of("/photos/Trip/a.jpg", 1000, 2049), key);
  // Tenths of a megabyte, at least one.
  const struct {
    int64_t bytes;
    int tenths;
  } sizes[] = {{0, 1},
               {1024, 1},
               {209919, 1},
               {209920, 2},
               {200 * 1048576, 2000},
               {200 * 1048576 + 104857, 2000}};
  // The limits fit a size that is first cut to whole kilobytes. 209919 bytes are 204 of them, and
  // 204 * 10 / 1024 gives 1; 209920 bytes are 205, which gives 2. The last case has 204902
  // kilobytes and stays at 2000.
  for (const auto& s : sizes) EXPECT_EQ(size_in_tenths(s.bytes), s.tenths) << s.bytes;
}

// The rows and files of the filled gallery, against what the import writes.
struct RowCase {
  const char* key;
  int width, height;  // the row's
  int rotation;
  // Compared as the text SQLite makes of the rounded number: 120 / 160 is "0.75", and a square is
  // "1.0" with its decimal.
  const char* ratio;
  int duration;
  int filesize;                                                // tenths of a megabyte
  int thumb_width, thumb_height, thumb2_width, thumb2_height;  // 0: no thumbnail
  const char* quarters;  // what the first thumbnail shows ("" unchecked)
};

TEST_F(TestMediaFixture, RowsAndFilesAreThoseOfTheImport) {
  const RowCase cases[] = {
      {"jpeg_orientation_1", 160, 120, 1, "1.33", 0, 1, 160, 120, 80, 60, "RGBW"},
      {"jpeg_orientation_2", 160, 120, 2, "1.33", 0, 1, 160, 120, 80, 60, ""},
      {"jpeg_orientation_3", 160, 120, 3, "1.33", 0, 1, 160, 120, 80, 60, "RGBW"},
      // The import swaps the size for 6 and 8 only.
      {"jpeg_orientation_5", 120, 160, 5, "0.75", 0, 1, 120, 160, 60, 80, ""},
      {"jpeg_orientation_6", 160, 120, 6, "1.33", 0, 1, 160, 120, 80, 60, "RGBW"},
      {"jpeg_orientation_8", 160, 120, 8, "1.33", 0, 1, 160, 120, 80, 60, "RGBW"},
      {"grey_jpeg", 96, 128, 1, "0.75", 0, 1, 96, 128, 96, 128, ""},
      {"jpeg_large", 1200, 900, 1, "1.33", 0, 1, 600, 450, 75, 57, "RGBW"},
      {"png", 200, 150, 1, "1.33", 0, 1, 200, 150, 100, 75, "RGBW"},
      {"clip_mp4", 160, 120, 1, "1.33", 3, 1, 160, 120, 20, 15, ""},
      {"song_mp3", 144, 144, 1, "1.0", 65, 2, 0, 0, 0, 0, ""},
  };
  const std::string user = gallery::platform::account_name();
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.key);
    const MediaItem& i = item(c.key);
    ASSERT_TRUE(i.imported);
    const std::string id = std::to_string(i.id);
    // The import time is fixed, so it can be compared as a literal; the stored names checked below
    // carry the same moment as date and time digits. The creation date is the source's
    // modification time, and md5sum holds the file key.
    EXPECT_EQ(
        rows("select width, height, rotation, round(ratio, 2), duration, filesize,"
             " date_creation, date_available, lastmodified, added_by, md5sum"
             " from _images where id = " +
             id),
        std::vector<std::string>{std::to_string(c.width) + "|" + std::to_string(c.height) + "|" +
                                 std::to_string(c.rotation) + "|" + c.ratio + "|" +
                                 std::to_string(c.duration) + "|" + std::to_string(c.filesize) +
                                 "|" + std::to_string(i.modified) + "|1714818030|1714818030|" +
                                 user + "|" + file_key_of(i.source, i.modified, i.size)});
    // Stored under "<name>-<import time><sequence><extension as written>"
    // in the folder named after the source's folder.
    const std::string source_name = fs::path(i.source).filename().string();
    const std::string stem = fs::path(i.source).stem().string();
    const std::string extension = fs::path(i.source).extension().string();
    // The row's file name has the lowered extension, while the stored path keeps it as written: a
    // source x.JPG gives the file x.jpg but a path ending in .JPG.
    EXPECT_EQ(value("select file || '|' || name || '|' || ext from _images where id = " + id),
              stem + "." + i.ext + "|" + stem + "|" + i.ext);
    const std::string folder = fs::path(i.source).parent_path().filename().string();
    // The hash covers the whole source folder, which changes with $TMPDIR, so it is matched as
    // digits. The sequence number is expected to equal the row id. Folder and stem enter the
    // pattern unescaped and must hold no regex characters.
    EXPECT_TRUE(
        std::regex_match(value("select path from _images where id = " + id),
                         std::regex("/_upload/" + folder + "-[0-9]+/" + stem + "-20240504102030" +
                                    id + std::regex_replace(extension, std::regex("\\."), "\\."))))
        << value("select path from _images where id = " + id);
    EXPECT_EQ(read_file(root_ + "/data/public" + i.path), read_file(i.source)) << source_name;
    // Audio has no thumbnail, so the path and size checks below do not apply to it.
    if (c.thumb_width == 0) {
      EXPECT_EQ(i.thumb_file, "");
      continue;
    }
    std::string thumb = i.path;
    thumb.replace(thumb.find("_upload"), 7, "_data");
    // Only the clip changes its extension, since its thumbnail is a still picture; photos keep
    // theirs, the PNG included.
    if (i.kind == MediaKind::kMp4) thumb.replace(thumb.find(".mp4"), 4, ".jpg");
    EXPECT_EQ(i.thumb_file, root_ + "/data/public" + thumb);
    EXPECT_EQ(i.thumb2_file, i.thumb_file + "_2.jpg");
    // Only spaces are encoded here, so the source names must not hold other characters that the
    // addresses would encode.
    EXPECT_EQ(i.thumb_url, "/public" + std::regex_replace(thumb, std::regex(" "), "%20"));
    EXPECT_EQ(std::vector<int>({i.thumb_width, i.thumb_height, i.thumb2_width, i.thumb2_height}),
              std::vector<int>({c.thumb_width, c.thumb_height, c.thumb2_width, c.thumb2_height}));
    EXPECT_TRUE(fs::is_regular_file(i.thumb2_file));
    // "RGBW" for orientations 3, 6 and 8 shows that their thumbnails are turned upright;
    // orientation 3 left as stored would read "WBGR". The PNG's thumbnail is decoded as a JPEG
    // too, in spite of its name.
    if (*c.quarters != '\0') {
      EXPECT_EQ(quarters_of(i.thumb_file), c.quarters);
    }
  }
  // Positions are signed; no position is 0, 0.
  EXPECT_EQ(
      value("select round(longitude, 1) || ',' || round(latitude, 1) from _images where id = " +
            std::to_string(item("jpeg_orientation_4").id)),
      "-58.4,-34.6");
  // In SQL, joining with a null gives null, so this text also proves that both columns hold real
  // zeros.
  EXPECT_EQ(value("select longitude || ',' || latitude from _images where id = " +
                  std::to_string(item("jpeg_orientation_6").id)),
            "0.0,0.0");
  // The refused files have no rows.
  EXPECT_FALSE(item("corrupt_jpeg").imported);
  EXPECT_FALSE(item("empty_jpeg").imported);
  // The 11 pictures, the clip and the song.
  EXPECT_EQ(value("select count(*) from _images"), "13");
}

TEST_F(TestMediaFixture, AlbumsNestWithLinksAndCoversAndTheGalleryIsShown) {
  const int64_t travel = album("travel").id;
  const int64_t mountains = album("mountains").id;
  const int64_t alps = album("alps").id;
  // uppercats lists the ids from the top-level album down to the album itself. With travel 1,
  // mountains 2 and alps 3, the result for alps is "2|1,2,3".
  EXPECT_EQ(value("select id_uppercat || '|' || uppercats from _categories where id = " +
                  std::to_string(alps)),
            std::to_string(mountains) + "|" + std::to_string(travel) + "," +
                std::to_string(mountains) + "," + std::to_string(alps));
  // The name is stored with a plain ampersand, not in an HTML-escaped form.
  EXPECT_EQ(value("select name from _categories where id = " + std::to_string(album("family").id)),
            "Family & Friends");
  // The first photo is in two albums.
  const std::string first = std::to_string(item("jpeg_orientation_1").id);
  // Sorted by id, so the expected list relies on travel having a smaller id than family.
  EXPECT_EQ(rows("select category_id from _image_category where image_id = " + first +
                 " order by category_id"),
            std::vector<std::string>({std::to_string(travel), std::to_string(album("family").id)}));
  // Covers: the smallest own image; none for albums without own images.
  EXPECT_EQ(value("select representative_picture_id from _categories where id = " +
                  std::to_string(travel)),
            first);
  // coalesce turns a missing cover into a visible word. Both rows are expected to be equal, so
  // their order does not matter.
  EXPECT_EQ(
      rows("select coalesce(representative_picture_id, 'none') from _categories where id in (" +
           std::to_string(mountains) + ", " + std::to_string(album("empty").id) + ")"),
      std::vector<std::string>({"none", "none"}));

  // Selected as the host selects it: the services read this gallery.
  const gallery::GalleryState& state = gallery::gallery_state();
  EXPECT_EQ(state.gallery, "public");
  EXPECT_EQ(state.user, gallery::platform::account_name());
  EXPECT_EQ(gallery::image_db().handle(), gallery::database_connection().handle());
  // The cached list must cover the albums without images as well, so its size is compared with all
  // the albums written.
  EXPECT_EQ(gallery::gallery_state().cached_categories().size(), media_.albums.size());
}

TEST(TestMediaLoadedLibrary, FillsTheRunTreeOfALoadedCopy) {
  LoadedLibrary library;
  ASSERT_TRUE(library.loaded()) << library.error();
  TestGallery media;
  std::string error;
  ASSERT_EQ(fill_loaded_library(library, &media, &error), 0) << error;
  EXPECT_EQ(media.root, library.root());
  const MediaItem* clip = media.item("clip_mp4");
  ASSERT_NE(clip, nullptr);
  EXPECT_TRUE(fs::is_regular_file(clip->stored_file));
  // Only the beginning is compared, because the hash after "Clips-" depends on where the source
  // cache lies.
  EXPECT_EQ(clip->stored_file.rfind(library.root() + "/data/public/_upload/Clips-", 0), 0u);
  // The copy opened the databases keyed with its own per-user keys: nothing
  // went wrong, so it logged nothing.
  EXPECT_TRUE(fs::exists(library.root() + "/home/moorview/keys.ini"));
  // If the log does exist, its text becomes the failure message, which shows what the copy
  // complained about.
  EXPECT_FALSE(fs::exists(library.root() + "/home/moorview/zavo.log"))
      << read_file(library.root() + "/home/moorview/zavo.log");
}

}  // namespace
}  // namespace gallery_test
