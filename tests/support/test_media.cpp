/*
 * Makes a small set of test media from tables and fills a gallery's folders and databases with it.
 * ready_cache turns the item table into source files and thumbnails in a folder that later runs
 * and other processes of the same user share. write_test_gallery copies those files into a run
 * tree and adds the rows through GalleryDb and ImageDb, noting each id in the TestGallery. The
 * tables refer to each other by key, so the order is fixed: albums, items, authors, tags and at
 * last the album covers.
 */
#include "support/test_media.h"

#include <FreeImage.h>
#include <fcntl.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "base/murmur3.h"
#include "platform/account_name.h"
#include "storage/database_connection.h"
#include "storage/database_creation_keyed.h"
#include "storage/gallery_db.h"
#include "storage/image_db.h"
#include "storage/records.h"
#include "support/pixel_index.h"
#include "support/schema_file.h"

// Handed to posix_spawnp, so the tools run with this process's environment.
extern char** environ;

namespace gallery_test {

namespace fs = std::filesystem;

namespace {

// ---- the recipe: add media and albums here ----

// Albums in creation order; `parent` is another album's key ("" for a
// top-level album).
struct AlbumRecipe {
  const char* key;
  const char* name;
  const char* parent;
};
// A parent has to stand above its children: write_test_gallery looks it up among the albums added
// so far, and a key not found there makes the album a top-level one.
const AlbumRecipe kAlbumRecipes[] = {
    {"travel", "Travel", ""},
    {"mountains", "Mountains", "travel"},
    {"alps", "Alps 2023", "mountains"},
    {"sea", "Sea", "travel"},
    {"family", "Family & Friends", ""},
    {"beijing", "北京", ""},
    {"media", "Media", ""},
    {"empty", "Empty", ""},
};

// Tags in creation order with the items linked to them: Latin and Chinese
// names that share an initial ("Beach" and 北京 under B, "harbour" and 红色
// under H), a digit, a name with "&", and an accented tag without images.
struct TagRecipe {
  // Also stored as the url_name of the tag's row.
  const char* key;
  const char* name;
  // Keys of imported items. A refused item cannot be tagged, because it joins the gallery's list
  // after the links are made.
  std::vector<const char*> items;
};
std::vector<TagRecipe> tag_recipes() {
  return {
      {"beach", "Beach", {"jpeg_orientation_3", "jpeg_orientation_4"}},
      {"harbour", "harbour", {"jpeg_orientation_2"}},
      {"hongse", "红色", {"jpeg_orientation_1", "jpeg_orientation_7"}},
      {"beijing", "北京", {"jpeg_large", "png"}},
      {"year", "2023", {"jpeg_orientation_1", "jpeg_orientation_2", "jpeg_orientation_3"}},
      {"rnd", "R&D", {"png"}},
      {"evasion", "Évasion", {}},
  };
}

// The authors of imported items (the others have none): one shared by two
// items, one holding a comma, one with a quote and "&".
struct AuthorRecipe {
  const char* item;
  const char* author;
};
const AuthorRecipe kAuthorRecipes[] = {
    {"jpeg_orientation_1", "Ann"},
    {"jpeg_orientation_3", "Ann"},
    {"jpeg_orientation_2", "Smith, John"},
    {"jpeg_large", "O'Hara & Sons"},
};

// One source file: what to draw, which tags to write into it and where to import it. recipe_text
// spells out the fields that shape the file, so a new field of that sort has to be added there as
// well, or an old cache would still count as current.
struct ItemRecipe {
  const char* key;
  MediaKind kind;
  const char* folder;  // source folder below the cache's sources/
  const char* file;    // source file name
  int width;           // the picture upright (clips: the frame)
  int height;
  int orientation;  // EXIF Orientation written; 0 for none
  bool gps;
  double longitude;  // signed
  double latitude;
  const char* make;
  const char* model;
  int duration;                     // seconds
  const char* modified;             // UTC "YYYY-MM-DD HH:MM:SS": the file time, so `date_creation`
  std::vector<const char*> albums;  // album keys, the first the import's; none: not imported
};

// The order of the table is the order of the import. It gives the imported items their sequence
// numbers, which end up in the stored names: "png" is the eleventh and gets 11, and the refused
// items at the end use up none. A new item put in the middle therefore renames the stored files of
// those after it.
std::vector<ItemRecipe> item_recipes() {
  using K = MediaKind;
  // clang-format off
  return {
      // Every EXIF orientation; GPS positions in the four hemispheres
      // (north-east, north-west, south-east, south-west) with their
      // reference tags; two camera makes.
      {"jpeg_orientation_1", K::kJpeg, "Photos", "IMG_0001.JPG", 160, 120, 1, true, 116.4, 39.9,
       "Kestrel", "K-100", 0, "2023-07-14 09:00:00", {"travel", "family"}},
      {"jpeg_orientation_2", K::kJpeg, "Photos", "IMG_0002.JPG", 160, 120, 2, true, -73.9, 40.7,
       "", "", 0, "2023-07-14 09:10:00", {"travel"}},
      {"jpeg_orientation_3", K::kJpeg, "Photos", "IMG_0003.JPG", 160, 120, 3, true, 151.2, -33.9,
       "", "", 0, "2023-07-14 09:20:00", {"sea"}},
      {"jpeg_orientation_4", K::kJpeg, "Photos", "IMG_0004.JPG", 160, 120, 4, true, -58.4, -34.6,
       "", "", 0, "2023-07-14 09:30:00", {"sea"}},
      {"jpeg_orientation_5", K::kJpeg, "Photos", "IMG_0005.JPG", 160, 120, 5, false, 0, 0,
       "Kestrel", "K-100", 0, "2023-08-02 15:00:00", {"alps"}},
      {"jpeg_orientation_6", K::kJpeg, "Photos", "IMG_0006.JPG", 160, 120, 6, false, 0, 0,
       "Kestrel", "K-100", 0, "2023-08-02 15:05:00", {"alps"}},
      {"jpeg_orientation_7", K::kJpeg, "Photos", "IMG_0007.JPG", 160, 120, 7, false, 0, 0,
       "Lumen", "L2", 0, "2022-12-24 18:00:00", {"family"}},
      {"jpeg_orientation_8", K::kJpeg, "Photos", "IMG_0008.JPG", 160, 120, 8, false, 0, 0,
       "Lumen", "L2", 0, "2022-12-24 18:30:00", {"family"}},
      // No EXIF at all, portrait, created before 1970.
      {"grey_jpeg", K::kGreyJpeg, "Photos", "grey_portrait.jpg", 96, 128, 0, false, 0, 0, "", "",
       0, "1968-05-01 12:00:00", {"family"}},
      // Large enough that its thumbnails are scaled down (by 2, then by 8).
      {"jpeg_large", K::kJpeg, "Photos", "DSC_1200.JPG", 1200, 900, 1, false, 0, 0, "Kestrel",
       "K-100", 0, "2021-03-27 22:30:00", {"beijing"}},
      // A folder name with a space: stored paths that need escaping in URLs.
      {"png", K::kPng, "Scans 2023", "diagram.png", 200, 150, 0, false, 0, 0, "", "", 0,
       "2024-01-01 08:00:00", {"beijing"}},
      {"clip_mp4", K::kMp4, "Clips", "clip.mp4", 160, 120, 0, false, 0, 0, "", "", 3,
       "2023-07-15 10:00:00", {"media"}},
      {"song_mp3", K::kMp3, "Clips", "song.mp3", 0, 0, 0, false, 0, 0, "", "", 65,
       "2020-02-29 20:00:00", {"media"}},
      // Refused by the import: no rows.
      {"corrupt_jpeg", K::kCorrupt, "Broken", "corrupt.jpg", 0, 0, 0, false, 0, 0, "", "", 0,
       "2023-01-01 00:00:00", {}},
      {"empty_jpeg", K::kEmpty, "Broken", "empty.jpg", 0, 0, 0, false, 0, 0, "", "", 0,
       "2023-01-01 00:00:00", {}},
  };
  // clang-format on
}

// The import's local time of every row: 2024-05-04 10:20:30 UTC.
constexpr int64_t kImportTime = 1714818030;

// Raised whenever the way files are made changes (the tables change the
// cache name by themselves).
constexpr const char kGeneratorVersion[] = "1";

// ---- small helpers ----

std::string lower(std::string text) {
  // Changes just A to Z, whatever the locale; the bytes of UTF-8 letters pass through as they are.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Gives 0 when the text does not hold six numbers. timegm takes the fields as UTC, so the result
// does not depend on TZ as it would with mktime. Times before 1970 come out negative: "1968-05-01
// 12:00:00" is 609.5 days before the epoch and gives -52660800.
int64_t parse_utc(const char* text) {
  std::tm t{};
  if (sscanf(text, "%d-%d-%d %d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
             &t.tm_sec) != 6)
    return 0;
  // struct tm counts years from 1900 and months from 0, so 2023-07 becomes 123 and 6.
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  return static_cast<int64_t>(timegm(&t));
}

bool set_file_time(const std::string& path, int64_t t) {
  struct timespec times[2];
  // The first entry is the access time, the second the modification time. Both are whole seconds,
  // the unit in which the listing and the file keys use them.
  times[0].tv_sec = static_cast<time_t>(t);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// An empty file counts as read and gives "". When the file cannot be opened, `bytes` keeps what it
// held; tail_of_file relies on that to return "" for a log that does not exist.
bool read_bytes(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  *bytes = text.str();
  return true;
}

// Runs a program (found on PATH) with its output in `log`; the exit code,
// or -1 when it could not be started.
int run_program(const std::vector<std::string>& args, const std::string& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A tool that asks a question gets the end of input instead of waiting at a terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The log is appended to, so the output of several tools follows in one file. File actions run
  // in the order they are added: descriptor 2 can be made a copy of 1 only after 1 has been
  // opened.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> argv;
  // The array borrows the strings of `args`, which outlive the call, and must end with a null
  // pointer. posix_spawnp takes its entries as non-const pointers, hence the cast.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A program ended by a signal has no exit code and gives -1 too, so comparing with 0 is enough
  // for the callers.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string tail_of_file(const std::string& path) {
  std::string text;
  read_bytes(path, &text);
  // The log is shared by the runs, so the messages of the one that just failed stand at its end.
  // The cut keeps the test's error text short.
  return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

// ---- pixels ----

// Tightly packed RGB (or grey, one byte a pixel) rows, top line first.
struct Pixels {
  int width = 0;
  int height = 0;
  int channels = 3;
  std::vector<unsigned char> data;
};

// The upright picture: four coloured quarters.
Pixels quarters(int width, int height) {
  Pixels p;
  p.width = width;
  p.height = height;
  p.data.resize(pixel_bytes(width, height, 3));
  static const unsigned char kColours[4][3] = {
      {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The index is 0 for the top left quarter (red), 1 top right (green), 2 bottom left (blue)
      // and 3 bottom right (white). In a 160 x 120 picture, (80, 59) is right of the middle and
      // above it, so index 1. Four different corners make each turn and each mirroring
      // recognisable.
      const unsigned char* c = kColours[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
      std::memcpy(&p.data[pixel_offset(x, y, width, 3)], c, 3);
    }
  }
  return p;
}

Pixels to_grey(const Pixels& rgb) {
  Pixels g;
  g.width = rgb.width;
  g.height = rgb.height;
  g.channels = 1;
  g.data.resize(pixel_bytes(rgb.width, rgb.height));
  for (size_t i = 0; i < g.data.size(); ++i) {
    const unsigned char* c = &rgb.data[i * 3];
    // The weights add up to 1000, so white stays 255 and the sum fits an int easily. The division
    // cuts: red gives 76, green 149 and blue 29, so the quarters still differ in grey.
    g.data[i] = static_cast<unsigned char>((299 * c[0] + 587 * c[1] + 114 * c[2]) / 1000);
  }
  return g;
}

// The stored pixels of a picture whose EXIF orientation is `orientation`:
// the image that a viewer applying the tag turns into `shown`. Each stored
// pixel is taken from where the tag sends it.
Pixels stored_for_orientation(const Pixels& shown, int orientation) {
  // Codes 5 to 8 exchange rows and columns, so the stored picture has the sides of the shown one
  // swapped: 160 x 120 is stored as 120 x 160.
  const bool swapped = orientation >= 5 && orientation <= 8;
  Pixels s;
  s.width = swapped ? shown.height : shown.width;
  s.height = swapped ? shown.width : shown.height;
  s.channels = shown.channels;
  s.data.resize(shown.data.size());
  const int sw = s.width;
  const int sh = s.height;
  for (int sy = 0; sy < sh; ++sy) {
    for (int sx = 0; sx < sw; ++sx) {
      int dx = sx;
      int dy = sy;
      // (sx, sy) is a pixel of the file and (dx, dy) the place where a viewer shows it. With
      // orientation 6 and a shown size of 160 x 120, sw is 120 and sh is 160: the file's pixel (0,
      // 0) is shown at (159, 0), the top right corner, and so becomes green. Codes 0 and 1 copy
      // the picture as it is.
      switch (orientation) {
        case 2: dx = sw - 1 - sx; break;
        case 3:
          dx = sw - 1 - sx;
          dy = sh - 1 - sy;
          break;
        case 4: dy = sh - 1 - sy; break;
        case 5:
          dx = sy;
          dy = sx;
          break;
        case 6:
          dx = sh - 1 - sy;
          dy = sx;
          break;
        case 7:
          dx = sh - 1 - sy;
          dy = sw - 1 - sx;
          break;
        case 8:
          dx = sy;
          dy = sw - 1 - sx;
          break;
        default: break;
      }
      std::memcpy(&s.data[pixel_offset(sx, sy, sw, s.channels)],
                  &shown.data[pixel_offset(dx, dy, shown.width, s.channels)],
                  static_cast<size_t>(s.channels));
    }
  }
  return s;
}

// The import's turn of a first thumbnail: 6 a quarter clockwise, 8 three
// quarters, 1 none, every other code half a turn.
Pixels turned_as_import(const Pixels& in, int orientation) {
  // Codes outside 2 to 8 leave the picture alone, just as 1 does.
  if (orientation <= 1 || orientation > 8) return in;
  // The mirroring codes 2, 4, 5 and 7 also end up with half a turn, so their thumbnails do not
  // look like the upright picture. A check of these thumbnails has to start from this function,
  // not from quarters().
  const int quarters_clockwise = orientation == 6 ? 1 : orientation == 8 ? 3 : 2;
  Pixels out;
  out.channels = in.channels;
  out.width = quarters_clockwise == 2 ? in.width : in.height;
  out.height = quarters_clockwise == 2 ? in.height : in.width;
  out.data.resize(in.data.size());
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      int ox = 0;
      int oy = 0;
      if (quarters_clockwise == 1) {
        // Here (x, y) is the pixel of the input and (ox, oy) its new place. A 120 x 160 picture
        // with orientation 6 becomes 160 x 120, and its pixel (0, 0) lands at (159, 0), the same
        // place that stored_for_orientation uses for this code.
        ox = in.height - 1 - y;
        oy = x;
      } else if (quarters_clockwise == 3) {
        ox = y;
        oy = in.width - 1 - x;
      } else {
        ox = in.width - 1 - x;
        oy = in.height - 1 - y;
      }
      std::memcpy(&out.data[pixel_offset(ox, oy, out.width, in.channels)],
                  &in.data[pixel_offset(x, y, in.width, in.channels)],
                  static_cast<size_t>(in.channels));
    }
  }
  return out;
}

// ---- JPEG and PNG files ----

bool encode_jpeg(const Pixels& p, int quality, const std::string& path) {
  tjhandle h = tjInitCompress();
  if (h == nullptr) return false;
  // With a null pointer and size 0 TurboJPEG allocates the buffer itself, and it has to be
  // released with tjFree; tjFree accepts null when nothing was allocated.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const bool grey = p.channels == 1;
  // The row pitch of 0 means rows without padding, which is how Pixels stores them. Colour
  // pictures get 4:2:0 subsampling, so the borders between the quarters can blur a little and
  // pixels there should not be compared exactly.
  int rc = tjCompress2(h, p.data.data(), p.width, 0, p.height, grey ? TJPF_GRAY : TJPF_RGB, &jpeg,
                       &size, grey ? TJSAMP_GRAY : TJSAMP_420, quality, 0);
  bool ok = rc == 0 && write_bytes(path, std::string(reinterpret_cast<char*>(jpeg), size));
  tjFree(jpeg);
  tjDestroy(h);
  return ok;
}

// The JPEG file decoded to RGB at one `denominator`-th of its size, as the
// JPEG library's scaled decoding gives it.
bool decode_jpeg_scaled(const std::string& path, int denominator, Pixels* out) {
  std::string jpeg;
  if (!read_bytes(path, &jpeg)) return false;
  tjhandle h = tjInitDecompress();
  if (h == nullptr) return false;
  auto* bytes = reinterpret_cast<unsigned char*>(jpeg.data());
  int w = 0, ht = 0, subsampling = 0, colourspace = 0;
  bool ok = tjDecompressHeader3(h, bytes, jpeg.size(), &w, &ht, &subsampling, &colourspace) == 0;
  if (ok) {
    // The decoder accepts a fixed set of factors; the callers use 1, 2, 4 and 8, which are among
    // them. TJSCALED rounds up, so a 600 x 450 picture at one eighth has 75 x 57 pixels, and the
    // buffer must be sized with the same macro.
    tjscalingfactor factor{1, denominator};
    out->width = TJSCALED(w, factor);
    out->height = TJSCALED(ht, factor);
    out->channels = 3;
    out->data.resize(pixel_bytes(out->width, out->height, 3));
    ok = tjDecompress2(h, bytes, jpeg.size(), out->data.data(), out->width, 0, out->height,
                       TJPF_RGB, 0) == 0;
  }
  tjDestroy(h);
  return ok;
}

// Reads the size from the header without decoding the picture.
bool jpeg_size(const std::string& path, int* width, int* height) {
  std::string jpeg;
  if (!read_bytes(path, &jpeg)) return false;
  tjhandle h = tjInitDecompress();
  if (h == nullptr) return false;
  int subsampling = 0, colourspace = 0;
  bool ok = tjDecompressHeader3(h, reinterpret_cast<unsigned char*>(jpeg.data()), jpeg.size(),
                                width, height, &subsampling, &colourspace) == 0;
  tjDestroy(h);
  return ok;
}

bool write_png(const Pixels& p, const std::string& path) {
  // 24 bits a pixel, so `p` has to be RGB. FreeImage pads its lines to a multiple of four bytes,
  // which is why each line is fetched by GetScanLine instead of being counted on from the one
  // before.
  FIBITMAP* dib = FreeImage_Allocate(p.width, p.height, 24);
  if (dib == nullptr) return false;
  for (int y = 0; y < p.height; ++y) {
    // FreeImage keeps the bottom line first, pixels as B, G, R here.
    BYTE* line = FreeImage_GetScanLine(dib, p.height - 1 - y);
    for (int x = 0; x < p.width; ++x) {
      const unsigned char* c = &p.data[pixel_offset(x, y, p.width, 3)];
      line[x * 3 + FI_RGBA_RED] = c[0];
      line[x * 3 + FI_RGBA_GREEN] = c[1];
      line[x * 3 + FI_RGBA_BLUE] = c[2];
    }
  }
  bool ok = FreeImage_Save(FIF_PNG, dib, path.c_str(), PNG_DEFAULT) != 0;
  // The bitmap is released whether or not it could be saved.
  FreeImage_Unload(dib);
  return ok;
}

// The scale of a JPEG's first thumbnail from its displayed size.
int first_thumbnail_denominator(int width, int height) {
  // The division cuts, so the steps lie at multiples of 500 of the longer side: below 1000 the
  // full size, from 1000 a half, from 2000 a quarter and from 3500 an eighth. 1200 x 900 gives q =
  // 2 and so a half, 600 x 450.
  const int q = std::max(width, height) / 500;
  return q < 2 ? 1 : q <= 3 ? 2 : q <= 6 ? 4 : 8;
}

// The scale of every second thumbnail from the displayed size.
int second_thumbnail_denominator(int width, int height) {
  // One side within the limit is enough, so the shorter side decides: 160 x 120 gives 2, 96 x 128
  // gives 1, and 1200 x 900 gives 8. The scale is chosen from the picture's size but applied to
  // its first thumbnail, so the two reductions multiply: 1200 becomes 600 and then 75.
  if (width <= 100 || height <= 100) return 1;
  if (width <= 200 || height <= 200) return 2;
  if (width <= 400 || height <= 400) return 4;
  return 8;
}

// The row's size: stored pixels, swapped for orientations 6 and 8.
void row_size(const ItemRecipe& r, int* width, int* height) {
  if (r.kind == MediaKind::kMp3) {
    *width = *height = 144;
    return;
  }
  // First the recipe's upright size is turned into the file's, then the row's rule is applied. A
  // picture of 160 x 120 with orientation 6 is stored as 120 x 160, and the row swaps that back to
  // 160 x 120. With orientation 5 the file is also 120 x 160, but the row keeps these numbers, so
  // it differs from the upright size.
  const bool stored_swapped = r.orientation >= 5 && r.orientation <= 8;
  const int sw = stored_swapped ? r.height : r.width;
  const int sh = stored_swapped ? r.width : r.height;
  const bool row_swapped = r.orientation == 6 || r.orientation == 8;
  *width = row_swapped ? sh : sw;
  *height = row_swapped ? sw : sh;
}

// ---- the cache of source files ----

std::string recipe_text() {
  // The text stands for the contents of the cache and is hashed into its name. The albums are not
  // part of it: whether an item has some decides which thumbnails must exist, and a change there
  // shows up in cache_listing instead.
  std::string text = kGeneratorVersion;
  // A row has to fit in 511 characters. snprintf cuts what is longer, and a change in the part cut
  // off would not lead to a new cache name.
  char line[512];
  for (const ItemRecipe& r : item_recipes()) {
    snprintf(line, sizeof line, "\n%s|%d|%s|%s|%d|%d|%d|%d|%.6f|%.6f|%s|%s|%d|%s", r.key,
             static_cast<int>(r.kind), r.folder, r.file, r.width, r.height, r.orientation,
             r.gps ? 1 : 0, r.longitude, r.latitude, r.make, r.model, r.duration, r.modified);
    text += line;
  }
  return text;
}

std::string cache_folder() {
  const char* tmp = getenv("TMPDIR");
  std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  const std::string text = recipe_text();
  char name[96];
  // The user id keeps users who share a temporary folder apart, since one could not write into the
  // folder of another. The hash gives programs with different item tables a folder each, so they
  // do not undo each other's work.
  snprintf(name, sizeof name, "gallery-test-media-%u-%08x", static_cast<unsigned>(getuid()),
           gallery::murmur3_32(text.data(), static_cast<uint32_t>(text.size()), 7));
  return base + "/" + name;
}

std::string source_path(const std::string& cache, const ItemRecipe& r) {
  return cache + "/sources/" + r.folder + "/" + r.file;
}

std::string thumb_cache_path(const std::string& cache, const ItemRecipe& r, bool second) {
  // Named after the key, not the file name, so two sources of the same name in different folders
  // would not meet here.
  return cache + "/thumbs/" + r.key + (second ? "_2.jpg" : ".jpg");
}

// The files the cache must hold: source files and thumbnails.
std::vector<std::string> cache_files(const std::string& cache) {
  std::vector<std::string> files;
  for (const ItemRecipe& r : item_recipes()) {
    files.push_back(source_path(cache, r));
    // Items without albums are refused by the import and songs have no picture, so neither has
    // thumbnails; the others have two.
    if (!r.albums.empty() && r.kind != MediaKind::kMp3) {
      files.push_back(thumb_cache_path(cache, r, false));
      files.push_back(thumb_cache_path(cache, r, true));
    }
  }
  return files;
}

// The list "<file below the cache> <size> <mtime>" of the complete cache.
std::string cache_listing(const std::string& cache) {
  std::string listing;
  for (const std::string& file : cache_files(cache)) {
    struct stat st;
    // One missing file makes the whole list empty, which cache_is_complete does not accept.
    if (stat(file.c_str(), &st) != 0) return std::string();
    // Size and time stand in for the contents, so the check needs no reading of the files. A file
    // changed in place with both kept would go unnoticed.
    listing += file.substr(cache.size()) + " " + std::to_string(st.st_size) + " " +
               std::to_string(st.st_mtime) + "\n";
  }
  return listing;
}

bool cache_is_complete(const std::string& cache) {
  std::string recorded;
  if (!read_bytes(cache + "/complete", &recorded)) return false;
  return !recorded.empty() && recorded == cache_listing(cache);
}

// The EXIF tags of one exiftool command for the recipe ("" when none).
std::vector<std::string> exif_arguments(const ItemRecipe& r) {
  std::vector<std::string> args;
  if (r.orientation != 0) args.push_back("-Orientation=" + std::to_string(r.orientation));
  if (r.gps) {
    char value[64];
    // EXIF holds a position as a positive number and a letter for the hemisphere: -73.9 becomes
    // 73.900000 with "W", and -33.9 becomes 33.900000 with "S".
    snprintf(value, sizeof value, "%.6f", std::fabs(r.latitude));
    args.push_back(std::string("-GPSLatitude=") + value);
    args.push_back(std::string("-GPSLatitudeRef=") + (r.latitude < 0 ? "S" : "N"));
    snprintf(value, sizeof value, "%.6f", std::fabs(r.longitude));
    args.push_back(std::string("-GPSLongitude=") + value);
    args.push_back(std::string("-GPSLongitudeRef=") + (r.longitude < 0 ? "W" : "E"));
  }
  if (*r.make != '\0') args.push_back(std::string("-Make=") + r.make);
  if (*r.model != '\0') args.push_back(std::string("-Model=") + r.model);
  // The date is added just beside other tags. An item without orientation, position, make and
  // model gets an empty list, and its file stays without EXIF.
  if (!args.empty()) {
    std::string date = r.modified;  // "YYYY-MM-DD HH:MM:SS" -> "YYYY:MM:DD HH:MM:SS"
    date[4] = ':';
    date[7] = ':';
    args.push_back("-DateTimeOriginal=" + date);
  }
  return args;
}

int make_pictures(const std::string& cache, const std::string& log, std::string* error) {
  // The commands are collected and run together at the end, so exiftool has to start just once for
  // the whole set.
  std::string exif_commands;
  for (const ItemRecipe& r : item_recipes()) {
    const std::string source = source_path(cache, r);
    bool ok = true;
    switch (r.kind) {
      case MediaKind::kJpeg:
        ok = encode_jpeg(stored_for_orientation(quarters(r.width, r.height), r.orientation), 90,
                         source);
        break;
      case MediaKind::kGreyJpeg:
        ok = encode_jpeg(to_grey(quarters(r.width, r.height)), 90, source);
        break;
      case MediaKind::kPng: ok = write_png(quarters(r.width, r.height), source); break;
      // The length of 11 is given because the literal contains zero bytes; read as a C string it
      // would end after the fourth byte.
      case MediaKind::kCorrupt:
        // A JPEG start and then nothing a decoder can use.
        ok = write_bytes(
            source, std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + std::string(500, '\x5A'));
        break;
      case MediaKind::kEmpty: ok = write_bytes(source, ""); break;
      case MediaKind::kMp4:
      // Goes on with the next item and skips the steps below the switch; make_clips makes these
      // files.
      case MediaKind::kMp3: continue;
    }
    if (!ok) {
      *error = "cannot write " + source;
      return -1;
    }
    std::vector<std::string> tags = exif_arguments(r);
    if (tags.empty() || (r.kind != MediaKind::kJpeg && r.kind != MediaKind::kGreyJpeg)) continue;
    // In an exiftool argument file each line is one argument, so "Scans 2023" would need no
    // quotes, and -execute ends one command. With -n the orientation is taken as a number and not
    // as a description. Without -overwrite_original a backup copy would stay beside each source.
    exif_commands += "-overwrite_original\n-n\n";
    for (const std::string& tag : tags) exif_commands += tag + "\n";
    exif_commands += source + "\n-execute\n";
  }
  if (!exif_commands.empty()) {
    const std::string args_file = cache + "/exiftool.args";
    if (!write_bytes(args_file, exif_commands) ||
        run_program({"exiftool", "-q", "-q", "-@", args_file}, log) != 0) {
      *error = "exiftool failed (libimage-exiftool-perl installed?): " + tail_of_file(log);
      return -1;
    }
  }
  return 0;
}

int make_clips(const std::string& cache, const std::string& log, std::string* error) {
  for (const ItemRecipe& r : item_recipes()) {
    // The lavfi input lets ffmpeg generate picture and sound itself, so no sample files are
    // needed. With -y a file that exists is replaced without a question.
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel",
                                     "error",  "-y",       "-f",           "lavfi"};
    const std::string duration = std::to_string(r.duration);
    if (r.kind == MediaKind::kMp4) {
      // The clip and, as a second output, its first frame: the video's
      // first thumbnail.
      const std::string size = std::to_string(r.width) + "x" + std::to_string(r.height);
      // ffmpeg applies options to the output that follows them: the codec settings belong to the
      // clip, while -frames:v 1 and -q:v 3 belong to the picture. The clip runs at 10 frames a
      // second, so 3 seconds make 30 frames. yuv420p is the pixel format that players commonly
      // support.
      args.insert(args.end(), {"-i", "testsrc=size=" + size + ":rate=10:duration=" + duration,
                               "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast",
                               "-movflags", "+faststart", source_path(cache, r), "-frames:v", "1",
                               "-q:v", "3", thumb_cache_path(cache, r, false)});
    } else if (r.kind == MediaKind::kMp3) {
      args.insert(args.end(),
                  {"-i", "sine=frequency=440:sample_rate=22050:duration=" + duration, "-ac", "1",
                   "-c:a", "libmp3lame", "-b:a", "32k", source_path(cache, r)});
    } else {
      continue;
    }
    if (run_program(args, log) != 0) {
      *error = std::string("ffmpeg failed for ") + r.key + ": " + tail_of_file(log);
      return -1;
    }
  }
  return 0;
}

// Thumbnails as the import makes them, into the cache's thumbs/.
int make_thumbnails(const std::string& cache, std::string* error) {
  for (const ItemRecipe& r : item_recipes()) {
    if (r.albums.empty() || r.kind == MediaKind::kMp3) continue;
    const std::string source = source_path(cache, r);
    const std::string thumb = thumb_cache_path(cache, r, false);
    int width = 0, height = 0;
    // For some orientations the row has its sides swapped against the file. That does no harm
    // here, as both scale functions give the same answer for either order of the sides.
    row_size(r, &width, &height);
    Pixels first;
    bool ok = true;
    if (r.kind == MediaKind::kJpeg || r.kind == MediaKind::kGreyJpeg) {
      // Scaled decoding, then the import's turn.
      ok = decode_jpeg_scaled(source, first_thumbnail_denominator(width, height), &first) &&
           encode_jpeg(turned_as_import(first, r.orientation), 80, thumb);
    } else if (r.kind == MediaKind::kPng) {
      // Fitted into 792 x 594, never enlarged: these PNGs keep their size.
      ok = r.width < 792 && r.height < 594 && encode_jpeg(quarters(r.width, r.height), 80, thumb);
    }
    // Videos: the frame ffmpeg wrote. Then the second, smaller thumbnail.
    Pixels second;
    // Clips get an eighth whatever their size: the 160 x 120 frame becomes 20 x 15, where the
    // general rule would have given 80 x 60.
    const int denominator =
        r.kind == MediaKind::kMp4 ? 8 : second_thumbnail_denominator(width, height);
    // Made from the first thumbnail and not from the source, so it has the import's turn already
    // and must not be turned again.
    ok = ok && decode_jpeg_scaled(thumb, denominator, &second) &&
         encode_jpeg(second, 80, thumb_cache_path(cache, r, true));
    if (!ok) {
      *error = std::string("cannot make the thumbnails of ") + r.key;
      return -1;
    }
  }
  return 0;
}

int make_cache(const std::string& cache, std::string* error) {
  std::error_code ec;
  // Starts from an empty folder, so nothing of a half-made or changed cache is mixed into the new
  // one.
  fs::remove_all(cache, ec);
  fs::create_directories(cache + "/thumbs", ec);
  for (const ItemRecipe& r : item_recipes())
    fs::create_directories(cache + "/sources/" + r.folder, ec);
  if (ec) {
    *error = "cannot create " + cache + ": " + ec.message();
    return -1;
  }
  // The log and the argument file lie in the cache but are not in cache_files, so they play no
  // part in whether it is complete.
  const std::string log = cache + "/tools.log";
  if (make_pictures(cache, log, error) != 0 || make_clips(cache, log, error) != 0 ||
      make_thumbnails(cache, error) != 0)
    return -1;
  // The times come after the tools have run, because exiftool rewrites the pictures and would
  // leave the current time on them. They have to be in place before the listing is taken, which
  // records them, and they later go into the rows and the file keys.
  for (const ItemRecipe& r : item_recipes()) {
    if (!set_file_time(source_path(cache, r), parse_utc(r.modified))) {
      *error = "cannot set the time of " + source_path(cache, r);
      return -1;
    }
  }
  const std::string listing = cache_listing(cache);
  // Written as the last step. A run that stops earlier leaves no such file, and the next one makes
  // the cache anew.
  if (listing.empty() || !write_bytes(cache + "/complete", listing)) {
    *error = "cannot complete " + cache;
    return -1;
  }
  return 0;
}

// The cache folder, made when needed (under a lock shared by all processes).
int ready_cache(std::string* cache, std::string* error) {
  // The mutex orders the threads of this process, the file lock below orders the processes.
  static std::mutex mutex;
  static std::string ready;
  std::lock_guard<std::mutex> guard(mutex);
  const std::string folder = cache_folder();
  // The files are checked again even when this process has prepared them before, because a
  // temporary folder can be emptied while the process runs.
  if (ready == folder && cache_is_complete(folder)) {
    *cache = folder;
    return 0;
  }
  // The lock file lies beside the folder and not in it: make_cache removes the folder, and a
  // process that then created a new lock file would not be held up by a lock on the deleted one.
  const std::string lock_path = folder + ".lock";
  int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 || flock(fd, LOCK_EX) != 0) {
    if (fd >= 0) close(fd);
    *error = "cannot lock " + lock_path;
    return -1;
  }
  // Checked again under the lock, since another process may have finished the cache while this one
  // waited for it.
  int rc = cache_is_complete(folder) ? 0 : make_cache(folder, error);
  flock(fd, LOCK_UN);
  close(fd);
  if (rc != 0) return rc;
  ready = folder;
  *cache = folder;
  return 0;
}

// ---- the run tree ----

std::string percent_encode_path(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char letter : path) {
    // Where char is signed, a byte above 127 would be negative, and the shift below would give an
    // index outside kHex. The encoding works byte by byte: a space becomes %20, and 北 with its
    // three UTF-8 bytes becomes %E5%8C%97.
    const auto c = static_cast<unsigned char>(letter);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
        c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Replaces the first `from` in `text` by `to`.
std::string replace_first(std::string text, const std::string& from, const std::string& to) {
  // A text without `from` comes back unchanged.
  size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

bool copy_with_time(const std::string& from, const std::string& to, int64_t t) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  // A copy would carry the current time. Stored originals get the source's time, thumbnails the
  // import's.
  return !ec && set_file_time(to, t);
}

// Fills in what is known before an import. The stored names, thumbnails and ids come from
// store_item and write_test_gallery, and a refused item goes without them. The size is read from
// the source file, so the cache has to be ready.
MediaItem item_from_recipe(const std::string& cache, const ItemRecipe& r) {
  MediaItem item;
  item.key = r.key;
  item.kind = r.kind;
  item.source = source_path(cache, r);
  item.modified = parse_utc(r.modified);
  struct stat st;
  if (stat(item.source.c_str(), &st) == 0) item.size = st.st_size;
  item.shown_width = r.width;
  item.shown_height = r.height;
  item.orientation = r.orientation;
  item.has_gps = r.gps;
  item.longitude = r.longitude;
  item.latitude = r.latitude;
  item.make = r.make;
  item.model = r.model;
  item.duration = r.duration;
  return item;
}

}  // namespace

const char* media_kind_name(MediaKind kind) {
  // There is no default case, so a compiler can warn when a new kind has no name here.
  switch (kind) {
    case MediaKind::kJpeg: return "jpeg";
    case MediaKind::kGreyJpeg: return "grey_jpeg";
    case MediaKind::kPng: return "png";
    case MediaKind::kMp4: return "mp4";
    case MediaKind::kMp3: return "mp3";
    case MediaKind::kCorrupt: return "corrupt";
    case MediaKind::kEmpty: return "empty";
  }
  return "";
}

std::string storage_folder_of(const std::string& source_path) {
  const size_t slash = source_path.rfind('/');
  if (slash == std::string::npos) return "-" + std::to_string(gallery::murmur3_32("", 0, 16));
  // The readable part is the last folder name, while the hash covers the whole folder path:
  // "/a/Photos/x.jpg" gives "Photos-" and the hash of "/a/Photos/". Folders of the same name in
  // different places are told apart by that number. For a file directly below "/" the name part is
  // empty.
  const std::string folder = source_path.substr(0, slash + 1);  // with its final "/"
  const std::string cut = folder.substr(0, folder.size() - 1);
  const size_t last = cut.rfind('/');
  const std::string last_name = last == std::string::npos ? std::string() : cut.substr(last + 1);
  return last_name + "-" +
         std::to_string(
             gallery::murmur3_32(folder.data(), static_cast<uint32_t>(folder.size()), 16));
}

std::string file_key_of(const std::string& source_path, int64_t modified, int64_t size) {
  // The three parts are joined without a separator. The path is one of them, so the key of the
  // same picture changes when the cache lies in another temporary folder; a test should take it
  // from the item and not write it down.
  const std::string identity = source_path + std::to_string(modified) + std::to_string(size);
  const uint32_t hash =
      gallery::murmur3_32(identity.data(), static_cast<uint32_t>(identity.size()), 123456);
  // The hash is written as a signed number, so the upper half of its range comes out negative:
  // 4294967295 gives "-1".
  return std::to_string(static_cast<int32_t>(hash));
}

int size_in_tenths(int64_t size) {
  // Tenths of a MiB, cut at each step: 1500000 bytes are 1464 KiB, times ten 14640, and divided by
  // 1024 they give 14, for 1.4 MiB. Below 103 KiB the result would be 0 and is raised to 1, which
  // holds for an empty file as well.
  const int64_t tenths = size / 1024 * 10 / 1024;
  return tenths == 0 ? 1 : static_cast<int>(tenths);
}

// Returns the first match, or nullptr for an unknown key. The pointer leads into `items` and is
// good until that vector changes.
const MediaItem* TestGallery::item(const std::string& key) const {
  for (const MediaItem& i : items)
    if (i.key == key) return &i;
  return nullptr;
}

const MediaTag* TestGallery::tag(const std::string& key) const {
  for (const MediaTag& t : tags)
    if (t.key == key) return &t;
  return nullptr;
}

const MediaAlbum* TestGallery::album(const std::string& key) const {
  for (const MediaAlbum& a : albums)
    if (a.key == key) return &a;
  return nullptr;
}

// The writer needs a value straight after each key and an end for each start, so a new field is
// best added through the two helpers. Items, refused ones included, come first, then albums and
// tags.
std::string TestGallery::manifest_json() const {
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buffer);
  auto text = [&w](const char* name, const std::string& value) {
    w.Key(name);
    w.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
  };
  auto number = [&w](const char* name, int64_t value) {
    w.Key(name);
    w.Int64(value);
  };
  w.StartObject();
  text("root", root);
  text("gallery", gallery);
  number("import_time", import_time);
  w.Key("items");
  w.StartArray();
  for (const MediaItem& i : items) {
    w.StartObject();
    text("key", i.key);
    text("kind", media_kind_name(i.kind));
    text("source", i.source);
    number("modified", i.modified);
    number("size", i.size);
    number("shown_width", i.shown_width);
    number("shown_height", i.shown_height);
    number("orientation", i.orientation);
    w.Key("has_gps");
    w.Bool(i.has_gps);
    w.Key("longitude");
    w.Double(i.longitude);
    w.Key("latitude");
    w.Double(i.latitude);
    text("make", i.make);
    text("model", i.model);
    number("duration", i.duration);
    w.Key("imported");
    w.Bool(i.imported);
    number("id", i.id);
    text("file", i.file);
    text("name", i.name);
    text("ext", i.ext);
    text("path", i.path);
    text("file_key", i.file_key);
    number("width", i.width);
    number("height", i.height);
    number("filesize", i.filesize);
    // Ids, not keys: they match the "id" fields of the top-level "albums" array further down, as
    // those in an item's "tags" match the top-level "tags".
    w.Key("albums");
    w.StartArray();
    for (int64_t a : i.albums) w.Int64(a);
    w.EndArray();
    text("stored_file", i.stored_file);
    text("thumb_file", i.thumb_file);
    text("thumb2_file", i.thumb2_file);
    number("thumb_width", i.thumb_width);
    number("thumb_height", i.thumb_height);
    number("thumb2_width", i.thumb2_width);
    number("thumb2_height", i.thumb2_height);
    text("url", i.url);
    text("thumb", i.thumb_url);
    text("thumb2", i.thumb2_url);
    text("author", i.author);
    w.Key("tags");
    w.StartArray();
    for (int64_t t : i.tags) w.Int64(t);
    w.EndArray();
    w.EndObject();
  }
  w.EndArray();
  w.Key("albums");
  w.StartArray();
  for (const MediaAlbum& a : albums) {
    w.StartObject();
    text("key", a.key);
    number("id", a.id);
    text("name", a.name);
    number("parent", a.parent);
    w.EndObject();
  }
  w.EndArray();
  w.Key("tags");
  w.StartArray();
  for (const MediaTag& t : tags) {
    w.StartObject();
    text("key", t.key);
    number("id", t.id);
    text("name", t.name);
    w.Key("items");
    w.StartArray();
    for (int64_t id : t.items) w.Int64(id);
    w.EndArray();
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

// Gives the source files alone, without a gallery or database. The items are appended to what the
// vector holds, and the refused kinds are among them in table order.
int test_media_sources(std::vector<MediaItem>* items, std::string* error) {
  std::string cache;
  if (ready_cache(&cache, error) != 0) return -1;
  for (const ItemRecipe& r : item_recipes()) items->push_back(item_from_recipe(cache, r));
  return 0;
}

namespace {

// Copies the item's files into the gallery tree and fills in its names.
int store_item(const std::string& cache, const ItemRecipe& r, const std::string& root,
               const std::string& gallery, int sequence, MediaItem* item, std::string* error) {
  const std::string file_name = r.file;
  // Each file name of the table needs an extension: without a dot the second substr would throw.
  const size_t dot = file_name.rfind('.');
  const std::string stem = file_name.substr(0, dot);
  const std::string extension = file_name.substr(dot);  // with its dot, case kept
  item->name = stem;
  // "IMG_0001.JPG" gives the name "IMG_0001", the extension "jpg" and the file "IMG_0001.jpg". The
  // stored name below keeps ".JPG".
  item->ext = lower(extension.substr(1));
  item->file = stem + "." + item->ext;
  // Made from the source file's path and not from the stored copy's, so item_from_recipe has to
  // have filled in source, time and size.
  item->file_key = file_key_of(item->source, item->modified, item->size);
  item->filesize = size_in_tenths(item->size);
  row_size(r, &item->width, &item->height);

  // The stored name: name, "-", the import's local time, the sequence, the
  // extension as the source writes it.
  const time_t import_time = static_cast<time_t>(kImportTime);
  // The stamp depends on the time zone of the process. In UTC it is 20240504102030, and the first
  // item is stored as "IMG_0001-202405041020301.JPG", with the sequence number directly after the
  // stamp.
  std::tm local{};
  localtime_r(&import_time, &local);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
  const std::string folder = storage_folder_of(item->source);
  const std::string stored_name = stem + "-" + stamp + std::to_string(sequence) + extension;
  item->path = "/_upload/" + folder + "/" + stored_name;

  const std::string base = root + "/data/" + gallery;
  std::error_code ec;
  // Originals go below _upload and thumbnails below _data, in subfolders of the same name; the
  // path of a thumbnail is derived from that of its original.
  fs::create_directories(base + "/_upload/" + folder, ec);
  fs::create_directories(base + "/_data/" + folder, ec);
  item->stored_file = base + item->path;
  if (ec || !copy_with_time(item->source, item->stored_file, item->modified)) {
    *error = "cannot store " + item->stored_file;
    return -1;
  }
  // The file on disk keeps its plain name and just the URL is escaped: "Scans 2023" appears there
  // as "Scans%202023".
  item->url = "/" + gallery + percent_encode_path(item->path);

  if (r.kind != MediaKind::kMp3) {
    // The path begins with "/_upload/", so the first match is the folder, and the same word later
    // in a file name is left alone. Only the clip gets a new extension; the thumbnail of a PNG
    // keeps ".png" in its name although its bytes are a JPEG.
    std::string relative = replace_first(item->path, "_upload", "_data");
    if (r.kind == MediaKind::kMp4) relative = replace_first(relative, ".mp4", ".jpg");
    item->thumb_file = base + relative;
    // Added to the full name, so the second thumbnail of "a.png" is "a.png_2.jpg".
    item->thumb2_file = item->thumb_file + "_2.jpg";
    // The thumbnail sizes are read back from the copied files instead of being worked out, so they
    // match what is on disk after rounding and turning.
    if (!copy_with_time(thumb_cache_path(cache, r, false), item->thumb_file, kImportTime) ||
        !copy_with_time(thumb_cache_path(cache, r, true), item->thumb2_file, kImportTime) ||
        !jpeg_size(item->thumb_file, &item->thumb_width, &item->thumb_height) ||
        !jpeg_size(item->thumb2_file, &item->thumb2_width, &item->thumb2_height)) {
      *error = "cannot write the thumbnails of " + item->key;
      return -1;
    }
    item->thumb_url = "/" + gallery + percent_encode_path(relative);
    item->thumb2_url = item->thumb_url + "_2.jpg";
  }
  return 0;
}

gallery::ImageRecord record_of(const MediaItem& item, const std::string& user) {
  gallery::ImageRecord record;
  record.file = item.file;
  record.filesize = item.filesize;
  record.date_creation = item.modified;
  record.date_available = kImportTime;
  record.lastmodified = kImportTime;
  record.width = item.width;
  record.height = item.height;
  record.name = item.name;
  record.path = item.path;
  record.added_by = user;
  // A file without an orientation tag has 0 in the recipe, but its row says 1, the code for
  // upright.
  record.rotation = item.orientation == 0 ? 1 : item.orientation;
  record.ext = item.ext;
  record.longitude = static_cast<float>(item.longitude);
  record.latitude = static_cast<float>(item.latitude);
  record.duration = item.duration;
  // Cut to two decimals, not rounded: 160 x 120 gives 1.33 and 96 x 128 gives 0.75. Without a
  // height the ratio is 1, which also avoids the division by zero.
  record.ratio =
      item.height > 0
          ? std::floor(static_cast<float>(item.width) / static_cast<float>(item.height) * 100.0f) /
                100.0f
          : 1.0f;
  // This field takes the 32-bit file key, not an MD5 sum of the contents.
  record.md5sum = item.file_key;
  return record;
}

}  // namespace

// Later steps run only while `rc` is SQLITE_OK, and the handle is closed on the way out in either
// case. After a failure `out` may be partly filled and must not be used as a gallery.
int write_test_gallery(const std::string& root, const std::string& gallery, TestGallery* out,
                       std::string* error) {
  if (gallery != "public") {
    *error = "only the public gallery can be filled so far";
    return -1;
  }
  std::string cache;
  if (ready_cache(&cache, error) != 0) return -1;
  const gallery::DatabaseCreationReport report =
      gallery::create_missing_databases(root, read_gallery_schema());
  if (report.result != 0) {
    *error = "cannot create the databases: " + report.error;
    return -1;
  }
  sqlite3* handle = nullptr;
  if (gallery::open_keyed_database(gallery::install_database_path(root, gallery),
                                   SQLITE_OPEN_READWRITE, &handle) != SQLITE_OK) {
    // A failed open can still leave a handle that has to be closed; sqlite3_close does nothing for
    // null.
    sqlite3_close(handle);
    *error = "cannot open the " + gallery + " database";
    return -1;
  }
  // These two objects are local and work on the handle opened above, so the process-wide
  // gallery_db() and image_db() keep whatever handle they have.
  gallery::GalleryDb albums_db;
  gallery::ImageDb images_db;
  albums_db.set_handle(handle);
  images_db.set_handle(handle);

  out->root = root;
  out->gallery = gallery;
  out->import_time = kImportTime;
  out->items.clear();
  out->albums.clear();
  int rc = 0;
  for (const AlbumRecipe& a : kAlbumRecipes) {
    MediaAlbum album;
    album.key = a.key;
    album.name = a.name;
    if (*a.parent != '\0') {
      const MediaAlbum* parent = out->album(a.parent);
      album.parent = parent != nullptr ? parent->id : 0;
    }
    gallery::CategoryRecord record;
    record.name = a.name;
    record.id_uppercat = std::to_string(album.parent);
    record.lastmodified = kImportTime;
    int id = 0;
    rc = albums_db.add_category(record, &id);
    if (rc != SQLITE_OK || id == 0) {
      *error = std::string("cannot add the album ") + a.key;
      break;
    }
    album.id = id;
    out->albums.push_back(album);
  }

  const std::string user = gallery::platform::account_name();
  // Kept apart until the end, so the lookups for authors and tags see imported items alone.
  std::vector<MediaItem> refused;
  int sequence = 0;
  for (const ItemRecipe& r : item_recipes()) {
    if (rc != SQLITE_OK) break;
    MediaItem item = item_from_recipe(cache, r);
    if (r.albums.empty()) {
      refused.push_back(item);
      continue;
    }
    for (const char* key : r.albums) {
      const MediaAlbum* album = out->album(key);
      if (album != nullptr) item.albums.push_back(album->id);
    }
    // An unknown album key adds no id, so a shorter list means that one was not found.
    if (item.albums.size() != r.albums.size()) {
      *error = std::string("unknown album of ") + r.key;
      rc = -1;
      break;
    }
    if (store_item(cache, r, root, gallery, ++sequence, &item, error) != 0) {
      rc = -1;
      break;
    }
    int id = 0;
    // The first album goes in with the row and the others are linked afterwards:
    // "jpeg_orientation_1" is added to Travel and then associated with Family & Friends.
    rc = images_db.add_image(std::to_string(item.albums[0]), record_of(item, user), &id);
    if (rc != SQLITE_OK || id == 0) {
      *error = std::string("cannot add the row of ") + r.key;
      rc = -1;
      break;
    }
    item.id = id;
    item.imported = true;
    for (size_t k = 1; k < item.albums.size() && rc == SQLITE_OK; ++k)
      rc = images_db.update_images("associate", std::to_string(id), std::to_string(item.albums[k]));
    if (rc != SQLITE_OK) *error = std::string("cannot link ") + r.key;
    out->items.push_back(item);
  }
  for (const AuthorRecipe& a : kAuthorRecipes) {
    if (rc != SQLITE_OK) break;
    // TestGallery::item gives a const pointer, so the search is done here. The pointer stays good
    // because out->items does not grow in this loop.
    MediaItem* item = nullptr;
    for (MediaItem& i : out->items)
      if (i.key == a.item) item = &i;
    if (item == nullptr) {
      *error = std::string("unknown item of the author ") + a.author;
      rc = -1;
      break;
    }
    item->author = a.author;
    rc = images_db.update_images("author", std::to_string(item->id), a.author);
    if (rc != SQLITE_OK) *error = std::string("cannot set the author of ") + a.item;
  }
  out->tags.clear();
  // The links of all the tags are gathered and handed over in one call. An item with two tags has
  // its id in the list twice, once for each of its pairs.
  std::string tagged_ids;
  std::vector<gallery::StringPair> links;
  for (const TagRecipe& t : tag_recipes()) {
    if (rc != SQLITE_OK) break;
    gallery::TagRecord record;
    record.name = t.name;
    record.url_name = t.key;
    record.lastmodified = kImportTime;
    int id = 0;
    rc = albums_db.add_tag(record, &id);
    if (rc != SQLITE_OK || id == 0) {
      *error = std::string("cannot add the tag ") + t.key;
      rc = -1;
      break;
    }
    MediaTag tag{t.key, id, t.name, {}};
    for (const char* key : t.items) {
      MediaItem* item = nullptr;
      for (MediaItem& i : out->items)
        if (i.key == key) item = &i;
      if (item == nullptr) {
        *error = std::string("unknown item of the tag ") + t.key;
        rc = -1;
        break;
      }
      // The link is noted on both sides, in the item and in the tag, so the two lists have to be
      // changed together.
      item->tags.push_back(id);
      tag.items.push_back(item->id);
      if (!tagged_ids.empty()) tagged_ids += ",";
      tagged_ids += std::to_string(item->id);
      links.push_back({std::to_string(item->id), std::to_string(id)});
    }
    out->tags.push_back(tag);
  }
  if (rc == SQLITE_OK && !links.empty()) {
    rc = images_db.add_image_tags(tagged_ids, links);
    if (rc != SQLITE_OK) *error = "cannot link the tags";
  }
  // Every album with images gets its smallest image as its cover, as after
  // an import from the add-to dialog.
  if (rc == SQLITE_OK) {
    rc = images_db.set_representative_picture_id("");
    if (rc != SQLITE_OK) *error = "cannot set the album covers";
  }
  // The statements kept for the handle go before it closes.
  images_db.set_handle(nullptr);
  sqlite3_close(handle);
  if (rc != SQLITE_OK) return -1;
  // Refused items come after the imported ones, which keeps the first part of the list in import
  // order.
  out->items.insert(out->items.end(), refused.begin(), refused.end());
  return 0;
}

// Adds one album on a connection of its own and closes it again. No TestGallery is updated, so the
// caller learns of the album through `id`, which is set on success alone.
int add_test_album(const std::string& root, const std::string& gallery, const std::string& name,
                   int64_t* id, std::string* error) {
  sqlite3* handle = nullptr;
  if (gallery::open_keyed_database(gallery::install_database_path(root, gallery),
                                   SQLITE_OPEN_READWRITE, &handle) != SQLITE_OK) {
    sqlite3_close(handle);
    *error = "cannot open the " + gallery + " database";
    return -1;
  }
  gallery::GalleryDb db;
  db.set_handle(handle);
  gallery::CategoryRecord record;
  record.name = name;
  // Parent 0 makes it a top-level album, as in write_test_gallery.
  record.id_uppercat = "0";
  record.lastmodified = kImportTime;
  int new_id = 0;
  int rc = db.add_category(record, &new_id);
  sqlite3_close(handle);
  if (rc != SQLITE_OK || new_id == 0) {
    *error = "cannot add the album " + name;
    return -1;
  }
  *id = new_id;
  return 0;
}

}  // namespace gallery_test
