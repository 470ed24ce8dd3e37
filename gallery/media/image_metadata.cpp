/*
 * Reads EXIF tags of a FreeImage bitmap and turns them into an orientation code, signed GPS
 * degrees or entries of a string map. For a position, read_gps_value fetches the tag's text,
 * parse_gps_text reduces it to a magnitude, and the reference tag then supplies the sign. The
 * readers leave the bitmap loaded, so several of them can be called on one load.
 */
#include "media/image_metadata.h"

#include <FreeImage.h>

#include <cstdint>
#include <vector>

#include "base/decimal.h"
#include "base/string_util.h"

namespace gallery {
namespace {

// A fraction "n/d" of a GPS text. A denominator that reads as zero counts
// as absent, so that a "0/0" field never divides by zero.
struct Fraction {
  float numerator = 0;
  float denominator = 0;
  bool has_denominator() const { return denominator != 0; }
};

Fraction read_fraction(const std::string& text) {
  std::vector<std::string> pieces;
  split_string("/", true, "", &pieces, text);
  Fraction fraction;
  if (!pieces.empty()) fraction.numerator = static_cast<float>(leading_double(pieces[0]));
  // Without exactly two pieces the denominator stays 0, which has_denominator reports as absent.
  // "30/0" ends the same way and keeps its numerator of 30.
  if (pieces.size() == 2 && pieces[1] != "0") {
    fraction.denominator = static_cast<float>(leading_double(pieces[1]));
  }
  return fraction;
}

}  // namespace

int read_orientation_tag(FIBITMAP* image) {
  FITAG* tag = nullptr;
  if (image == nullptr || !FreeImage_GetMetadata(FIMD_EXIF_MAIN, image, "Orientation", &tag) ||
      tag == nullptr) {
    return 1;
  }
  const void* value = FreeImage_GetTagValue(tag);
  const DWORD length = FreeImage_GetTagLength(tag);
  if (value == nullptr || length == 0) return 1;
  // FreeImage holds the value in host order; the low byte is the code. A
  // one-byte value is read as it stands rather than past its end.
  uint8_t low = 0;
  // The tag length counts bytes, so 2 or more means a whole 16-bit value can be read. A value of
  // 0x0106 gives 6.
  if (length >= 2) {
    low = static_cast<uint8_t>(*static_cast<const uint16_t*>(value) & 0xff);
  } else {
    low = *static_cast<const uint8_t*>(value);
  }
  // The code is not limited to 1 to 8: a low byte of 0xFF comes back as -1, so callers must cope
  // with codes outside the table.
  return static_cast<int8_t>(low);
}

float read_gps_value(FIBITMAP* image, const std::string& key) {
  FITAG* tag = nullptr;
  if (image == nullptr || !FreeImage_GetMetadata(FIMD_EXIF_GPS, image, key.c_str(), &tag) ||
      tag == nullptr) {
    return 0;
  }
  const char* text = FreeImage_TagToString(FIMD_EXIF_GPS, tag, nullptr);
  if (text == nullptr) return 0;
  float degrees = parse_gps_text(text);
  // Positions keep their hemisphere: south and west are negative.
  FITAG* ref = nullptr;
  std::string ref_key = key + "Ref";
  // The sign comes from the first letter of the reference tag. A missing, empty or non-text
  // reference leaves the value positive; 33.5 with "S" becomes -33.5.
  if (FreeImage_GetMetadata(FIMD_EXIF_GPS, image, ref_key.c_str(), &ref) && ref != nullptr &&
      FreeImage_GetTagType(ref) == FIDT_ASCII && FreeImage_GetTagLength(ref) > 0) {
    const char hemisphere = *static_cast<const char*>(FreeImage_GetTagValue(ref));
    const bool negative =
        (key == "GPSLatitude" && hemisphere == 'S') || (key == "GPSLongitude" && hemisphere == 'W');
    if (negative) degrees = -degrees;
  }
  return degrees;
}

float parse_gps_text(const std::string& text) {
  std::vector<std::string> parts;
  split_string(":", true, "", &parts, text);
  if (parts.size() == 3) {
    const float d = static_cast<float>(leading_double(parts[0]));
    const float m = static_cast<float>(leading_double(parts[1]));
    const float s = static_cast<float>(leading_double(parts[2]));
    // "10:30:36" gives 30 / 60 + 10 + 36 / 3600 = 10.51.
    return (m / 60 + d) + s / 3600;
  }
  // The colon pieces are still in parts here, so the count below is right only if split_string
  // replaces the contents.
  split_string(" ", true, "", &parts, text);
  if (parts.size() != 3) return 0;
  const Fraction d = read_fraction(parts[0]);
  const Fraction m = read_fraction(parts[1]);
  const Fraction s = read_fraction(parts[2]);
  const float degrees = d.has_denominator() ? d.numerator / d.denominator : d.numerator;
  const float minutes = m.has_denominator() ? m.numerator / m.denominator / 60 : m.numerator / 60;
  // "52/1 30/1 36/1" gives 52 + 0.5 + 0.01 = 52.51. With a bare "36" the seconds drop out and 52.5
  // remains, whereas bare degrees or minutes still count.
  const float seconds = s.has_denominator() ? s.numerator / s.denominator / 3600 : 0;
  return (minutes + degrees) + seconds;
}

FIBITMAP* load_image_metadata(const std::string& path) {
  FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
  if (format == FIF_UNKNOWN) return nullptr;
  return FreeImage_Load(format, path.c_str(), FIF_LOAD_NOPIXELS);
}

void add_exif_facts(FIBITMAP* image, const std::string& mode,
                    std::map<std::string, std::string>* facts) {
  std::string number;
  if (mode.empty()) {
    static const std::string kMake = "Make";
    FITAG* tag = nullptr;
    FIMETADATA* walk = FreeImage_FindFirstMetadata(FIMD_EXIF_MAIN, image, &tag);
    if (walk == nullptr) return;
    do {
      const char* key = FreeImage_GetTagKey(tag);
      // In a do-while loop, continue jumps to the condition, so a skipped tag still moves the walk
      // forward.
      if (key == nullptr || kMake.find(key) == std::string::npos) continue;
      const char* text = FreeImage_TagToString(FIMD_EXIF_MAIN, tag, nullptr);
      if (text == nullptr) continue;
      facts->emplace(key, text);
      // Leaves the loop rather than the function, so that the walk handle is closed below.
      break;
    } while (FreeImage_FindNextMetadata(walk, &tag));
    FreeImage_FindCloseMetadata(walk);
  } else if (mode == "1") {
    FITAG* tag = nullptr;
    // The tag is looked up first because read_orientation_tag also answers 1 when there is none,
    // which would record a rotation the image never stated.
    if (FreeImage_GetMetadata(FIMD_EXIF_MAIN, image, "Orientation", &tag) && tag != nullptr) {
      facts->emplace("rotation", int_to_string(&number, read_orientation_tag(image)));
    }
    facts->emplace("width", int64_to_string(&number, FreeImage_GetWidth(image)));
    facts->emplace("height", int64_to_string(&number, FreeImage_GetHeight(image)));
  }
}

}  // namespace gallery
