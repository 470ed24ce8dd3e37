/*
 * Checks the two steps between a raw local address and a servable file: decoding its path, and
 * deciding whether that path names a media file. Decoding is tested on plain strings. The file
 * check runs against real files, a folder and symbolic links in a temporary folder, since it
 * depends on what is on disk as well as on the name.
 */
#include "pages/local_media_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/temp_folder.h"

namespace gallery_test {
namespace {

TEST(LocalMediaFileTest, PathsAreDecodedOnceAsTheHostDecodesThem) {
  struct Case {
    const char* raw;
    const char* path;
  };
  // Substitution and decoding must not feed each other: a literal ">" becomes "#", but one that
  // comes from %3E stays ">". Likewise %2541 gives %41, not "A", because the decoded percent sign
  // is not read again.
  const Case cases[] = {
      {"/home/a/My%20Photos/x.jpg", "/home/a/My Photos/x.jpg"},
      {"/home/a/b+c.jpg", "/home/a/b+c.jpg"},  // "+" is not a blank
      {"/home/a/%3E1.jpg", "/home/a/>1.jpg"},  // an encoded ">" is a ">"
      {"/home/a/>1.jpg", "/home/a/#1.jpg"},    // a literal one stands for "#"
      {"/home/a/%231%3F%25.jpg", "/home/a/#1?%.jpg"},
      {"/home/a/%2541.jpg", "/home/a/%41.jpg"},    // once only
      {"/home/a/%zz%4.jpg", "/home/a/%zz%4.jpg"},  // malformed escapes stay
      {"/home/%e5%a1%94.jpg", "/home/\xe5\xa1\x94.jpg"},
  };
  for (const Case& c : cases) EXPECT_EQ(gallery::decode_local_path(c.raw), c.path) << c.raw;
}

TEST(LocalMediaFileTest, OnlyRegularMediaFiles) {
  gallery_test::TempFolder temp("local-media-test-");
  ASSERT_FALSE(temp.path().empty());
  const std::string dir = temp.path();
  // Every file holds just "x", so the extension decides and not the content. "jpg" has no dot and
  // therefore no extension.
  for (const char* name :
       {"a.JPG", "b.jpeg", "c.png", "d.gif", "e.bmp", "f.Mp3", "g.mp4", "h.txt", "i.tiff", "jpg"})
    std::ofstream(dir + "/" + name) << "x";
  std::filesystem::create_directories(dir + "/folder.jpg");
  // Links are judged by their target: this one ends in .jpg but leads to h.txt and is refused,
  // while the link to a.JPG is accepted. A relative path is refused even when its name would fit.
  ASSERT_EQ(symlink((dir + "/h.txt").c_str(), (dir + "/to-text.jpg").c_str()), 0);
  ASSERT_EQ(symlink((dir + "/a.JPG").c_str(), (dir + "/to-photo.jpg").c_str()), 0);
  struct Case {
    std::string path;
    bool media;
  };
  const Case cases[] = {
      {dir + "/a.JPG", true},
      {dir + "/b.jpeg", true},
      {dir + "/c.png", true},
      {dir + "/d.gif", true},
      {dir + "/e.bmp", true},
      {dir + "/f.Mp3", true},
      {dir + "/g.mp4", true},
      {dir + "/to-photo.jpg", true},
      {dir + "/h.txt", false},
      {dir + "/i.tiff", false},
      {dir + "/jpg", false},
      {dir + "/folder.jpg", false},
      {dir + "/to-text.jpg", false},
      {dir + "/missing.jpg", false},
      {"a.JPG", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(gallery::is_local_media_file(c.path), c.media) << c.path;
}

}  // namespace
}  // namespace gallery_test
