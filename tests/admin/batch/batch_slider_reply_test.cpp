// The batch slider reply on the chosen gallery of batch_fixture.h: ratios
// 0.75, 1, 1.333 and 1.5, sizes of 1 and 25 tenths, dates before 1970.
#include "admin/batch/batch_slider_reply.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "admin/batch/batch_fixture.h"
#include "admin/batch/batch_manager_page.h"
#include "storage/content_changes.h"

namespace gallery_test {
namespace {

// Renders the slider reply from the batch manager's state and checks the parsed JSON. The reply
// carries the data twice: as lists and selected bounds under slider_josn, and as finished HTML in
// members such as slider_dimension. Tests first bring the rows or the state into shape through
// exec() and page(), then call reply(), which reads that same state. The lists of values are
// cached between replies, so a changed row shows up only once the cache is emptied or a counted
// write has happened.
class BatchSliderReplyTest : public BatchFixture {
 protected:
  rapidjson::Document reply() {
    std::string text;
    gallery::render_batch_slider_json(gallery::batch_manager_state(), &text);
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    // An ASSERT macro needs a function that returns void, so a parse error is only recorded here
    // and the document is still returned.
    EXPECT_FALSE(doc.HasParseError()) << text;
    return doc;
  }
  // Copies the text out of the document. The value must be a JSON string: numbers such as the
  // entries of widths are read with GetInt() instead.
  static std::string text(const rapidjson::Value& v) { return v.GetString(); }
};

TEST_F(BatchSliderReplyTest, ValuesRangesAndSplitPoints) {
  rapidjson::Document doc = reply();
  // Fatal, because looking up a member by name is only allowed on an object.
  ASSERT_TRUE(doc.IsObject());
  EXPECT_EQ(text(doc["stat"]), "ok");
  const auto& s = doc["result"]["slider_josn"];
  // Members in their order.
  const char* names[] = {"widths", "heights", "ratios", "filesizes", "createdates", "postdates"};
  int i = 0;
  for (auto it = s.MemberBegin(); it != s.MemberEnd(); ++it, ++i)
    EXPECT_EQ(std::string(it->name.GetString()), names[i]);
  // The loop alone would pass if members were missing at the end; the count rules that out.
  EXPECT_EQ(i, 6);

  const auto& ratios = s["ratios"]["values"];
  // Five images give four ratios, since equal ones are listed once: images 1 and 5 are both 4:3.
  ASSERT_EQ(ratios.Size(), 4u);
  EXPECT_DOUBLE_EQ(ratios[0].GetDouble(), 0.75);
  EXPECT_DOUBLE_EQ(ratios[1].GetDouble(), 1.0);
  EXPECT_NEAR(ratios[2].GetDouble(), 4.0 / 3.0, 1e-6);
  EXPECT_DOUBLE_EQ(ratios[3].GetDouble(), 1.5);
  // The list holds numbers, but the selected bounds are texts with two decimals, so 1.5 becomes
  // 1.50.
  EXPECT_EQ(text(s["ratios"]["selected"]["min"]), "0.75");
  EXPECT_EQ(text(s["ratios"]["selected"]["max"]), "1.50");

  const auto& sizes = s["filesizes"]["values"];
  ASSERT_EQ(sizes.Size(), 2u);
  EXPECT_EQ(text(sizes[0]), "0.1");
  EXPECT_EQ(text(sizes[1]), "2.5");
  EXPECT_EQ(text(s["filesizes"]["selected"]["min"]), "0.1");
  // Here the placeholders stay in the text; in the HTML parts below they are already filled in.
  EXPECT_EQ(text(s["filesizes"]["text"]), "between %s and %s MB");

  const auto& created = s["createdates"]["values"];
  ASSERT_EQ(created.Size(), 5u);
  EXPECT_EQ(text(created[0]), "1965-06-15");
  EXPECT_EQ(text(created[1]), "1968-02-01");
  EXPECT_EQ(text(s["createdates"]["selected"]["min"]), "1965-06-15");
  EXPECT_EQ(text(s["createdates"]["text"]), "%s - %s");
  EXPECT_EQ(s["widths"]["values"][0].GetInt(), 160);
  EXPECT_EQ(text(s["widths"]["selected"]["max"]), "4000");
  EXPECT_EQ(text(s["widths"]["text"]), "between %d and %d pixels");

  const std::string dimension = text(doc["result"]["slider_dimension"]);
  // Portrait end and landscape start; 1.0 is in neither.
  EXPECT_NE(dimension.find("data-min=\"0.75\" data-max=\"0.75\""), std::string::npos) << dimension;
  // The range starts at 1.33 although the image's ratio is 1.333..., so the filter has to accept
  // that rounded bound for 4:3 images.
  EXPECT_NE(dimension.find("data-min=\"1.33\" data-max=\"1.50\""), std::string::npos);
  EXPECT_NE(dimension.find("between 160 and 4000 pixels"), std::string::npos);
  EXPECT_NE(dimension.find("between 0.75 and 1.50"), std::string::npos);
  const std::string createdate = text(doc["result"]["slider_createdate"]);
  EXPECT_NE(createdate.find("1965-06-15 - 2021-01-01"), std::string::npos) << createdate;
  EXPECT_NE(
      createdate.find("name=\"filter_createdate_min\" data-role=\"min\" value=\"1965-06-15\""),
      std::string::npos);
}

TEST_F(BatchSliderReplyTest, APostedFormGivesTheRangesItHolds) {
  page("from=1&mode=global");
  // The last value decodes to "><x, which would close the attribute and open a tag if it reached
  // the HTML unescaped.
  page("mode=global",
       "filter_dimension_use=on&filter_dimension_min_width=800&filter_dimension_max_width=1500"
       "&filter_createdate_min=1966-01-01&filter_createdate_max=%22%3E%3Cx");
  rapidjson::Document doc = reply();
  const auto& s = doc["result"]["slider_josn"];
  // The bounds come from the form and not from the gallery, whose widths run from 160 to 4000.
  EXPECT_EQ(text(s["widths"]["selected"]["min"]), "800");
  EXPECT_EQ(text(s["widths"]["selected"]["max"]), "1500");
  // A form without the file-size fields: empty texts.
  EXPECT_EQ(text(s["filesizes"]["selected"]["min"]), "");
  EXPECT_EQ(text(s["filesizes"]["selected"]["max"]), "");
  const std::string dimension = text(doc["result"]["slider_dimension"]);
  EXPECT_NE(dimension.find("between 800 and 1500 pixels"), std::string::npos);
  EXPECT_NE(dimension.find("name=\"filter_dimension_min_width\" data-role=\"min\" value=\"800\""),
            std::string::npos);
  // The stored texts are escaped where they land.
  const std::string createdate = text(doc["result"]["slider_createdate"]);
  EXPECT_EQ(createdate.find("\"><x"), std::string::npos) << createdate;
}

TEST_F(BatchSliderReplyTest, TheValuesAreCachedUntilEmptiedOrWritten) {
  rapidjson::Document first = reply();
  {
    gallery::HitCountWrite unseen;  // a write the content counter does not see
    exec("update _images set width = 7777 where id = 1");
  }
  rapidjson::Document second = reply();
  // The row already holds 7777, which would be the new maximum, so 4000 can only come from the
  // cached values.
  EXPECT_EQ(second["result"]["slider_josn"]["widths"]["selected"]["max"].GetString(),
            std::string("4000"));
  // Drops the cached values by hand, which is needed after a write that the content counter
  // missed.
  state().clear_slider_values();
  rapidjson::Document third = reply();
  EXPECT_EQ(third["result"]["slider_josn"]["widths"]["selected"]["max"].GetString(),
            std::string("7777"));
  // Any write of content, with no clearing call: read again.
  exec("update _images set width = 8888 where id = 1");
  rapidjson::Document fourth = reply();
  EXPECT_EQ(fourth["result"]["slider_josn"]["widths"]["selected"]["max"].GetString(),
            std::string("8888"));
}

TEST_F(BatchSliderReplyTest, AGalleryWithoutImagesAnswersEmptyLists) {
  // With no rows there is no minimum or maximum. The members still exist, with an empty list and
  // empty texts, so a reader of the reply needs no special case.
  exec("delete from _images");
  rapidjson::Document doc = reply();
  EXPECT_EQ(text(doc["stat"]), "ok");
  const auto& s = doc["result"]["slider_josn"];
  for (auto it = s.MemberBegin(); it != s.MemberEnd(); ++it) {
    EXPECT_EQ(it->value["values"].Size(), 0u) << it->name.GetString();
    EXPECT_EQ(text(it->value["selected"]["min"]), "");
  }
}

}  // namespace
}  // namespace gallery_test
