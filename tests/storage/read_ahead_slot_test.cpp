#include "storage/read_ahead_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace gallery_test {
namespace {

using Slot = gallery::ReadAheadSlot<std::string>;

// A taker of the read under way waits for its end and gets its result,
// once.
TEST(ReadAheadSlotTest, TakerWaitsForTheReadUnderWay) {
  Slot slot;
  ASSERT_TRUE(slot.begin("db", 7));
  EXPECT_FALSE(slot.begin("db", 7)) << "one read at a time";
  std::atomic<bool> ended{false};
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ended = true;
    slot.end(true, "albums");
  });
  std::string got;
  EXPECT_TRUE(slot.take("db", 7, &got));
  EXPECT_TRUE(ended) << "taken before the read ended";
  EXPECT_EQ(got, "albums");
  reader.join();
  EXPECT_FALSE(slot.take("db", 7, &got)) << "given twice";
  EXPECT_FALSE(slot.busy());
}

// Nothing is given for another database, after a write (another count),
// or from a failed read; a stale result goes.
TEST(ReadAheadSlotTest, GivesOnlyWhatWasReadOfTheContentNow) {
  std::string got = "untouched";
  Slot slot;
  EXPECT_FALSE(slot.take("", 0, &got)) << "nothing read yet";

  ASSERT_TRUE(slot.begin("db", 7));
  slot.end(true, "albums");
  EXPECT_FALSE(slot.take("other db", 7, &got));
  EXPECT_FALSE(slot.take("db", 8, &got)) << "written since the read began";
  EXPECT_FALSE(slot.take("db", 7, &got)) << "a stale result is forgotten";
  EXPECT_EQ(got, "untouched");

  ASSERT_TRUE(slot.begin("db", 9));
  slot.end(false, "half read");
  EXPECT_FALSE(slot.take("db", 9, &got));
  EXPECT_EQ(got, "untouched");

  ASSERT_TRUE(slot.begin("db", 10));
  slot.end(true, "tags");
  slot.clear();
  EXPECT_FALSE(slot.take("db", 10, &got));
}

// A taker of another count does not wait for the read under way.
TEST(ReadAheadSlotTest, OtherCountDoesNotWait) {
  Slot slot;
  ASSERT_TRUE(slot.begin("db", 3));
  std::string got;
  EXPECT_FALSE(slot.take("db", 4, &got));
  EXPECT_TRUE(slot.busy());
  slot.end(true, "late");
  EXPECT_TRUE(slot.take("db", 3, &got));
  EXPECT_EQ(got, "late");
}

}  // namespace
}  // namespace gallery_test
