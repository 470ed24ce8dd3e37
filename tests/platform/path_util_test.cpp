/*
 * Checks on tables of paths that joining and splitting work on the text alone, with UTF-8 bytes
 * passing through unchanged.
 */
#include "platform/path_util.h"

#include <gtest/gtest.h>

namespace gallery::platform {
namespace {

// All slashes where the two parts meet shrink to one, so "a//" and "//b" give "a/b". An empty part
// adds no slash: the other comes back as it is.
TEST(JoinPath, OneSlashAtTheSeam) {
  struct Case {
    const char* a;
    const char* b;
    const char* joined;
  } cases[] = {
      {"a", "b", "a/b"},
      {"a/", "b", "a/b"},
      {"a", "/b", "a/b"},
      {"a//", "//b", "a/b"},
      {"/", "data", "/data"},
      {"/srv/gallery", "/data/public/db/gallery.ini", "/srv/gallery/data/public/db/gallery.ini"},
      {"a//b", "c//d/", "a//b/c//d/"},  // only the seam is touched
      {"", "b", "b"},
      {"a", "", "a"},
      {"/home/\xc3\xbc", "\xc3\xb6.jpg", "/home/\xc3\xbc/\xc3\xb6.jpg"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(join_path(c.a, c.b), c.joined) << c.a << " + " << c.b;
  }
}

// The folder keeps its final slash and the extension its dot, so the three parts put together give
// the path again. The last dot of the name decides, hence "a.tar" and ".gz"; a backslash is an
// ordinary character.
TEST(SplitPath, FolderNameAndDottedExtension) {
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
    const char* extension;
  } cases[] = {
      {"/home/me/Photos/IMG_1.JPG", "/home/me/Photos/", "IMG_1", ".JPG"},
      {"a.tar.gz", "", "a.tar", ".gz"},
      {"/x/.profile", "/x/", "", ".profile"},
      {"/x/file.", "/x/", "file", "."},
      {"/x.d/file", "/x.d/", "file", ""},  // a dot in the folder is no extension
      {"/a.jpg", "/", "a", ".jpg"},
      {"/a/b/", "/a/b/", "", ""},
      {"/", "/", "", ""},
      {"", "", "", ""},
      {"dir\\name.txt", "", "dir\\name", ".txt"},
      {"/fotos/\xc3\xa9t\xc3\xa9.mp4", "/fotos/", "\xc3\xa9t\xc3\xa9", ".mp4"},
  };
  for (const Case& c : cases) {
    PathParts parts = split_path(c.path);
    EXPECT_EQ(parts.directory, c.directory) << c.path;
    EXPECT_EQ(parts.name, c.name) << c.path;
    EXPECT_EQ(parts.extension, c.extension) << c.path;
  }
}

}  // namespace
}  // namespace gallery::platform
