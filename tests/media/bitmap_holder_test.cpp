#include "media/bitmap_holder.h"

#include <gtest/gtest.h>

namespace gallery {
namespace {

// A small bitmap of known size, so that a freed one would be noticed by the
// sanitizer build (use after free, or a leak when nothing unloads it).
FIBITMAP* small_bitmap() { return FreeImage_Allocate(3, 2, 24); }

TEST(BitmapHolderTest, OwnsUntilScopeEndOrRelease) {
  FIBITMAP* kept = nullptr;
  {
    BitmapHolder held(small_bitmap());
    ASSERT_NE(held.get(), nullptr);
    EXPECT_EQ(FreeImage_GetWidth(held.get()), 3u);
    BitmapHolder handed(small_bitmap());
    kept = handed.release();
    EXPECT_EQ(handed.get(), nullptr);
  }
  // The released bitmap outlived its holder and is still readable.
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(FreeImage_GetHeight(kept), 2u);
  FreeImage_Unload(kept);

  // A failed decode hands over null, which the holder leaves alone.
  BitmapHolder none(nullptr);
  EXPECT_EQ(none.get(), nullptr);
}

}  // namespace
}  // namespace gallery
