// tests/bin/make_test_gallery <root> <per-user folder> <manifest.json>
//
// Fills the public gallery of the run tree at <root> with the shared test
// media (support/test_media.h), keying its databases with the keys.ini of
// the per-user folder the host will use, and writes what it wrote as JSON to
// the manifest file. The private gallery gets one empty album (id 1), into
// which the private gallery's tests import. The browser suite runs it
// before it starts the host.
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/root_folder.h"
#include "support/test_media.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: make_test_gallery <root> <per-user folder> <manifest.json>\n");
    return 2;
  }
  const std::string root = argv[1];
  gallery::platform::set_folders_for_tests(root, argv[2]);
  gallery_test::TestGallery media;
  std::string error;
  if (gallery_test::write_test_gallery(root, "public", &media, &error) != 0) {
    fprintf(stderr, "make_test_gallery: %s\n", error.c_str());
    return 1;
  }
  int64_t private_album = 0;
  if (gallery_test::add_test_album(root, "private", "Private album", &private_album, &error) != 0) {
    fprintf(stderr, "make_test_gallery: %s\n", error.c_str());
    return 1;
  }
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out << media.manifest_json();
  out.close();
  if (!out) {
    fprintf(stderr, "make_test_gallery: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
