/*
 * Checks how orientation, maker, size and GPS values are read from JPEG files that the tests
 * assemble themselves. exif_block lays out the TIFF structure, encode_jpeg wraps it in a plain
 * picture, and the fixture writes the result below a temporary root and hands its path on as wide
 * text. The gallery state and folder settings outlive a single test, so SetUp sets them before
 * files are read and TearDown clears them. The derived fixture switches to the private gallery,
 * where the picture is stored enciphered and reading goes through a temporary copy that must be
 * gone afterwards.
 */
#include "media/image_metadata.h"

#include <FreeImage.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "base/utf8_codec.h"
#include "core/file_cipher.h"
#include "core/gallery_state.h"
#include "media/outside_media.h"
#include "platform/root_folder.h"
#include "support/temp_folder.h"

namespace gallery {
namespace {

namespace fs = std::filesystem;

// ---- an EXIF block assembled byte by byte (little-endian TIFF) ----

enum TiffType : uint16_t { kAscii = 2, kShort = 3, kLong = 4, kRational = 5 };

// append_ifd writes count and bytes as they are and does not compare them, so whoever fills a
// field has to keep the two in step.
struct IfdField {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  std::string bytes;  // the value, count * size of the type
};

// Low byte first, to match the "II" byte order that exif_block puts into the TIFF header.
void put16(std::string* out, uint16_t v) {
  out->push_back(static_cast<char>(v & 0xff));
  out->push_back(static_cast<char>(v >> 8));
}

void put32(std::string* out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v & 0xffff));
  put16(out, static_cast<uint16_t>(v >> 16));
}

IfdField ascii_field(uint16_t tag, const std::string& text) {
  // The count of an ASCII value includes its final null: "X" has count 2.
  return {tag, kAscii, static_cast<uint32_t>(text.size() + 1), text + std::string(1, '\0')};
}

IfdField short_field(uint16_t tag, uint16_t value) {
  std::string bytes;
  put16(&bytes, value);
  return {tag, kShort, 1, bytes};
}

IfdField long_field(uint16_t tag, uint32_t value) {
  std::string bytes;
  put32(&bytes, value);
  return {tag, kLong, 1, bytes};
}

// The count is in pairs, not in numbers: degrees, minutes and seconds give count 3 and 24 bytes.
IfdField rational_field(uint16_t tag, const std::vector<std::pair<uint32_t, uint32_t>>& values) {
  std::string bytes;
  for (const auto& [numerator, denominator] : values) {
    put32(&bytes, numerator);
    put32(&bytes, denominator);
  }
  return {tag, kRational, static_cast<uint32_t>(values.size()), bytes};
}

// Rounds up to an even length (5 becomes 6, 8 stays 8), so that values start at even offsets.
size_t padded(size_t n) { return n + (n & 1); }

// Bytes an IFD takes: its entries, the next-IFD link, the values that do
// not fit into an entry.
size_t ifd_size(const std::vector<IfdField>& fields) {
  // Two bytes for the number of entries, 12 per entry and 4 for the link. A lone Make of "TestCam"
  // takes 18 bytes plus 8 for its value, 26 in all. The sum has to agree with what append_ifd
  // writes, because the GPS offset is computed from it beforehand.
  size_t size = 2 + 12 * fields.size() + 4;
  for (const IfdField& field : fields) {
    if (field.bytes.size() > 4) size += padded(field.bytes.size());
  }
  return size;
}

// Appends an IFD at the end of *tiff (offsets count from the TIFF header).
void append_ifd(std::string* tiff, const std::vector<IfdField>& fields) {
  const size_t start = tiff->size();
  // Values too long for an entry are collected in data and land behind the entries and the link,
  // so their offsets are known before they are written.
  size_t data_offset = start + 2 + 12 * fields.size() + 4;
  std::string data;
  put16(tiff, static_cast<uint16_t>(fields.size()));
  for (const IfdField& field : fields) {
    put16(tiff, field.tag);
    put16(tiff, field.type);
    put32(tiff, field.count);
    // An entry has four bytes for its value. Shorter values are filled up with zeros to keep
    // entries at 12 bytes; longer ones leave their offset here instead.
    if (field.bytes.size() <= 4) {
      tiff->append(field.bytes);
      tiff->append(4 - field.bytes.size(), '\0');
    } else {
      put32(tiff, static_cast<uint32_t>(data_offset + data.size()));
      data.append(field.bytes);
      if (field.bytes.size() & 1) data.push_back('\0');
    }
  }
  // No directory is chained after this one; the GPS directory is reached through its own tag in
  // the main one.
  put32(tiff, 0);
  tiff->append(data);
}

// What the test image carries in its EXIF block.
struct ExifContent {
  std::string make = std::string();          // "" for none
  int orientation = -1;                      // -1 for none; else the 16-bit value
  std::string latitude_ref = std::string();  // "" for no GPS block
  std::string longitude_ref = std::string();
};

// The APP1 payload: "Exif\0\0" and a TIFF structure with IFD0 and, when
// asked, a GPS IFD (latitude 33 51 54.36, longitude 151 12 30).
std::string exif_block(const ExifContent& content) {
  std::vector<IfdField> main;  // in ascending tag order
  if (!content.make.empty()) main.push_back(ascii_field(0x010f, content.make));
  if (content.orientation >= 0) {
    main.push_back(short_field(0x0112, static_cast<uint16_t>(content.orientation)));
  }
  std::vector<IfdField> gps;
  if (!content.latitude_ref.empty()) {
    gps.push_back(ascii_field(0x0001, content.latitude_ref));
    // The seconds 54.36 are stored as the fraction 5436/100.
    gps.push_back(rational_field(0x0002, {{33, 1}, {51, 1}, {5436, 100}}));
    gps.push_back(ascii_field(0x0003, content.longitude_ref));
    gps.push_back(rational_field(0x0004, {{151, 1}, {12, 1}, {30, 1}}));
    // The entry goes in with 0 first so that ifd_size counts it. Its value fits into the entry, so
    // filling in the real offset does not change the size. With no other field the GPS directory
    // starts at 8 + 18 = 26.
    main.push_back(long_field(0x8825, 0));
    main.back() = long_field(0x8825, static_cast<uint32_t>(8 + ifd_size(main)));
  }
  std::string tiff = "II";
  put16(&tiff, 42);
  // The first directory follows the 8-byte header directly.
  put32(&tiff, 8);
  append_ifd(&tiff, main);
  // Has to come right after the main directory, where the offset stored above points.
  if (!gps.empty()) append_ifd(&tiff, gps);
  // The prefix is added last because TIFF offsets count from "II". The explicit length keeps the
  // two nulls.
  return std::string("Exif\0\0", 6) + tiff;
}

// A grey baseline JPEG of the given size with the APP1 segment (if any).
std::string encode_jpeg(int width, int height, const std::string& app1) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // The library allocates the buffer and leaves it to the caller, hence the free() once the bytes
  // are copied.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // Without the JFIF segment the EXIF segment comes first after the start marker.
  cinfo.write_JFIF_header = FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  if (!app1.empty()) {
    // libjpeg takes extra markers between jpeg_start_compress and the first scanline.
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(app1.data()),
                      static_cast<unsigned int>(app1.size()));
  }
  std::vector<JSAMPLE> row(static_cast<size_t>(width) * 3, 128);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string bytes(reinterpret_cast<char*>(buffer), size);
  free(buffer);
  return bytes;
}

class ImageMetadataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_folder_.path().empty());
    root_ = temp_folder_.path();
    // The private tests need this folder for deciphered copies.
    fs::create_directories(root_ / "data/private/temp");
    platform::set_folders_for_tests(root_.string(), (root_ / "user").string());
    gallery_state().gallery = "public";
  }
  void TearDown() override {
    gallery_state().forget_file_key();
    gallery_state().gallery.clear();
    platform::set_folders_for_tests("", "");
  }

  // Writes bytes to a file below the root; returns its path as code points.
  std::wstring write_file(const std::string& name, const std::string& bytes) {
    fs::path path = root_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return utf8_to_wide(path.string());
  }

  static std::map<std::string, std::string> facts_of(const std::wstring& path,
                                                     const std::string& mode) {
    std::map<std::string, std::string> facts;
    // The result is 0 even for missing or unreadable files; those show as an empty map.
    EXPECT_EQ(read_exif_info(path, mode, &facts), 0);
    return facts;
  }

  gallery_test::TempFolder temp_folder_{"image-metadata-"};
  fs::path root_;
};

using Facts = std::map<std::string, std::string>;

TEST(ParseGpsTextTest, TextForms) {
  struct Case {
    const char* text;
    float degrees;
  };
  // The first case is 35 + 41/60 + 22.5/3600 = 35.689583. Text that does not split into three
  // parts gives 0.
  const Case cases[] = {
      {"35:41:22.5", 35.689583f},
      {"35/1 41/1 225/10", 35.689583f},
      {"139/1 45/1 0/0", 139.75f},  // a seconds denominator of 0: no seconds
      {"12 30 15", 12.5f},          // plain seconds are ignored
      {"10/0 30/0 7", 10.5f},       // zero denominators: the numerators count
      {"10/00 30/1 0/1", 10.5f},    // a zero written "00" does not divide either
      {"", 0},
      {"north", 0},
      {"35:41", 0},
      {"1 2 3 4", 0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(parse_gps_text(c.text), c.degrees, 1e-5) << c.text;
  }
}

TEST_F(ImageMetadataTest, FactsOfAPhotoWithOrientationAndMaker) {
  std::wstring path = write_file(
      "photo.jpg", encode_jpeg(40, 30, exif_block({.make = "TestCam", .orientation = 6})));
  // The mode chooses the facts: "1" gives rotation and size, "" the maker, and another value
  // nothing.
  EXPECT_EQ(read_file_orientation(path), 6);
  // The size stays the stored one although the photo is to be turned.
  EXPECT_EQ(facts_of(path, "1"), (Facts{{"rotation", "6"}, {"width", "40"}, {"height", "30"}}));
  EXPECT_EQ(facts_of(path, ""), (Facts{{"Make", "TestCam"}}));
  EXPECT_EQ(facts_of(path, "other"), Facts{});
}

TEST_F(ImageMetadataTest, PhotoWithoutOrientationTag) {
  std::wstring path = write_file("plain.jpg", encode_jpeg(16, 8, exif_block({.make = "X"})));
  EXPECT_EQ(read_file_orientation(path), 1);
  // A missing tag reads as orientation 1, but no "rotation" fact is added for it.
  EXPECT_EQ(facts_of(path, "1"), (Facts{{"width", "16"}, {"height", "8"}}));

  std::wstring bare = write_file("bare.jpg", encode_jpeg(16, 8, ""));
  EXPECT_EQ(read_file_orientation(bare), 1);
  EXPECT_EQ(facts_of(bare, ""), Facts{});
}

TEST_F(ImageMetadataTest, OrientationIsTheSignedLowByte) {
  // 0x0106 keeps its low byte 06, and 0x00ff becomes -1 as a signed byte.
  const std::pair<int, int> cases[] = {{3, 3}, {8, 8}, {0x0106, 6}, {0x00ff, -1}};
  for (const auto& [stored, code] : cases) {
    std::wstring path = write_file("o.jpg", encode_jpeg(8, 8, exif_block({.orientation = stored})));
    EXPECT_EQ(read_file_orientation(path), code) << stored;
  }
}

TEST_F(ImageMetadataTest, EntriesAlreadyInTheMapAreKept) {
  std::wstring path = write_file("photo.jpg", encode_jpeg(40, 30, exif_block({.orientation = 8})));
  // The width already present must survive while the other facts are added around it.
  Facts facts = {{"width", "keep"}};
  EXPECT_EQ(read_exif_info(path, "1", &facts), 0);
  EXPECT_EQ(facts, (Facts{{"rotation", "8"}, {"width", "keep"}, {"height", "30"}}));
}

TEST_F(ImageMetadataTest, GpsKeepsTheHemisphere) {
  struct Case {
    const char* latitude_ref;
    const char* longitude_ref;
    float latitude;
    float longitude;
  };
  // 33 + 51/60 + 54.36/3600 = 33.8651 and 151 + 12/60 + 30/3600 = 151.208333; S and W make them
  // negative.
  const Case cases[] = {
      {"S", "W", -33.8651f, -151.208333f},
      {"N", "E", 33.8651f, 151.208333f},
  };
  for (const Case& c : cases) {
    std::wstring path = write_file(
        "gps.jpg",
        encode_jpeg(
            8, 8, exif_block({.latitude_ref = c.latitude_ref, .longitude_ref = c.longitude_ref})));
    // Loads the header and metadata without decoding pixels, which is enough for reading tags.
    FIBITMAP* image = FreeImage_Load(FIF_JPEG, wide_to_utf8(path).c_str(), FIF_LOAD_NOPIXELS);
    ASSERT_NE(image, nullptr);
    EXPECT_NEAR(read_gps_value(image, "GPSLatitude"), c.latitude, 1e-4) << c.latitude_ref;
    EXPECT_NEAR(read_gps_value(image, "GPSLongitude"), c.longitude, 1e-4) << c.longitude_ref;
    // A tag that is not in the file reads as 0, the same value as a position on the equator.
    EXPECT_EQ(read_gps_value(image, "GPSAltitude"), 0);
    FreeImage_Unload(image);
  }

  std::wstring none = write_file("none.jpg", encode_jpeg(8, 8, exif_block({.orientation = 1})));
  FIBITMAP* image = FreeImage_Load(FIF_JPEG, wide_to_utf8(none).c_str(), FIF_LOAD_NOPIXELS);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(read_gps_value(image, "GPSLatitude"), 0);
  EXPECT_EQ(read_orientation_tag(image), 1);
  FreeImage_Unload(image);
}

TEST_F(ImageMetadataTest, MissingFileAndNonImage) {
  const std::wstring paths[] = {
      utf8_to_wide((root_ / "missing.jpg").string()),
      write_file("notes.jpg", "not an image at all"),  // the name does not make it one
      write_file("empty.jpg", ""),
  };
  for (const std::wstring& path : paths) {
    EXPECT_EQ(read_file_orientation(path), 1);
    EXPECT_EQ(facts_of(path, "1"), Facts{});
    EXPECT_EQ(facts_of(path, ""), Facts{});
  }
}

TEST_F(ImageMetadataTest, PathWithNonAsciiName) {
  // The name has characters of two and three UTF-8 bytes, so the path has to survive the way to
  // wide text and back.
  std::wstring path = write_file("Fotó ☀.jpg", encode_jpeg(8, 4, exif_block({.orientation = 3})));
  EXPECT_EQ(read_file_orientation(path), 3);
}

class PrivateImageMetadataTest : public ImageMetadataTest {
 protected:
  void SetUp() override {
    // The base SetUp selects the public gallery, so the private settings must follow it. The
    // cipher is rekeyed after the key is set, as it has to work with the new one.
    ImageMetadataTest::SetUp();
    gallery_state().gallery = "private";
    gallery_state().file_key = "key-of-ann";
    ASSERT_EQ(file_cipher().rekey_file_cipher(), gallery::FileCipherResult::kFileCipherOk);
  }

  // The stored form of a private file: only path + ".krf" exists.
  std::wstring write_enciphered(const std::string& name, const std::string& bytes) {
    std::wstring plain = write_file(name, bytes);
    EXPECT_EQ(file_cipher().encrypt_file(plain, plain + L".krf"),
              gallery::FileCipherResult::kFileCipherOk);
    // With the plain file gone, facts can come from the enciphered one alone. The returned path is
    // still the plain name, without ".krf".
    fs::remove(root_ / name);
    return plain;
  }

  bool temp_folder_empty() { return fs::is_empty(root_ / "data/private/temp"); }
};

TEST_F(PrivateImageMetadataTest, ReadsADecipheredCopyAndRemovesIt) {
  std::wstring path = write_enciphered(
      "secret.jpg", encode_jpeg(24, 16, exif_block({.make = "Cam", .orientation = 6})));
  EXPECT_EQ(facts_of(path, "1"), (Facts{{"rotation", "6"}, {"width", "24"}, {"height", "16"}}));
  // Checked after each read, so a copy left by the first cannot hide behind the second.
  EXPECT_TRUE(temp_folder_empty());
  EXPECT_EQ(facts_of(path, ""), (Facts{{"Make", "Cam"}}));
  EXPECT_TRUE(temp_folder_empty());
}

TEST_F(PrivateImageMetadataTest, UndecipherableFilesAddNothing) {
  std::wstring missing = utf8_to_wide((root_ / "missing.jpg").string());
  std::wstring corrupt = write_file("corrupt.jpg", "");
  write_file("corrupt.jpg.krf", "not a krf file");
  // A readable JPEG with no ".krf" beside it: in the private gallery it must not be used in its
  // place.
  std::wstring plain_only = write_file("plain.jpg", encode_jpeg(8, 8, ""));
  std::wstring wrong_key = write_enciphered("other.jpg", encode_jpeg(8, 8, ""));
  // The key changes after other.jpg was enciphered, so that file can no longer be deciphered with
  // the current key.
  gallery_state().file_key = "key-of-bob";
  ASSERT_EQ(file_cipher().rekey_file_cipher(), gallery::FileCipherResult::kFileCipherOk);

  for (const std::wstring& path : {missing, corrupt, plain_only, wrong_key}) {
    EXPECT_EQ(facts_of(path, "1"), Facts{}) << wide_to_utf8(path);
    EXPECT_TRUE(temp_folder_empty()) << wide_to_utf8(path);
  }
}

TEST_F(PrivateImageMetadataTest, NoTemporaryFolderAddsNothing) {
  std::wstring path = write_enciphered("secret.jpg", encode_jpeg(8, 8, ""));
  // fs::remove deletes a directory only while it is empty. Without the folder there is no place
  // for the deciphered copy, and the read still returns 0 with no facts.
  fs::remove(root_ / "data/private/temp");
  EXPECT_EQ(facts_of(path, "1"), Facts{});
}

}  // namespace
}  // namespace gallery
