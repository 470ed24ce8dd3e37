// Stored image orders: only known criteria pass, and the clause is rebuilt
// from them.
#include "storage/image_order.h"

#include <gtest/gtest.h>

namespace gallery {
namespace {

TEST(ImageOrderTest, ParsesKnownCriteriaAndRebuildsTheClause) {
  struct Case {
    const char* text;
    bool with_order_by;
    const char* clause;  // nullptr: rejected
  };
  const Case cases[] = {
      {" ORDER BY date_creation DESC, file ASC ", true,
       " ORDER BY a.date_creation DESC, a.file ASC "},
      {"ORDER BY hit DESC, rank ASC", true, " ORDER BY a.hit DESC, a.id ASC "},
      {"order  by\tName desc", true, " ORDER BY a.name DESC "},
      // Every occurrence of a column is prefixed, not just the first.
      {"ORDER BY hit DESC, hit ASC, rank DESC, rank ASC", true,
       " ORDER BY a.hit DESC, a.hit ASC, a.id DESC, a.id ASC "},
      {"date_available asc", false, " ORDER BY a.date_available ASC "},
      {"rank asc", false, " ORDER BY a.id ASC "},
      {"", true, nullptr},
      {"", false, nullptr},
      {"hit DESC", true, nullptr},            // ORDER BY missing
      {"ORDER BY hit DESC", false, nullptr},  // ORDER BY not expected
      {"ORDERBY hit DESC", true, nullptr},
      {"ORDER BY hit", true, nullptr},        // no direction
      {"ORDER BY hit DESC,", true, nullptr},  // empty criterion
      {"ORDER BY id DESC", true, nullptr},    // not an allowed column
      {"ORDER BY hit DESC; drop table _images", true, nullptr},
      {"ORDER BY (select 1) DESC", true, nullptr},
      {"ORDER BY hit DESC, random()", true, nullptr},
      {"ORDER BY hit DESC LIMIT 1", true, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<OrderCriterion> criteria = {{OrderColumn::kHit, true}};
    bool ok = parse_image_order(c.text, c.with_order_by, &criteria);
    if (c.clause == nullptr) {
      EXPECT_FALSE(ok) << c.text;
      EXPECT_TRUE(criteria.empty()) << c.text;
    } else {
      ASSERT_TRUE(ok) << c.text;
      EXPECT_EQ(order_by_clause(criteria, "a.id"), c.clause) << c.text;
    }
  }
}

TEST(ImageOrderTest, RankColumnAndDefault) {
  std::vector<OrderCriterion> criteria;
  ASSERT_TRUE(parse_image_order("rank asc, file desc", false, &criteria));
  EXPECT_EQ(order_by_clause(criteria, "b.rank"), " ORDER BY b.rank ASC, a.file DESC ");
  EXPECT_EQ(order_by_clause({}, "a.id"), "");
  EXPECT_EQ(order_by_clause(default_image_order(), "a.id"),
            " ORDER BY a.date_creation DESC, a.file ASC ");
}

}  // namespace
}  // namespace gallery
