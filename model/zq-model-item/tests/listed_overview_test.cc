#include "model/zq-model-item/listed_overview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/zq-model-item/item_json.h"
#include "model/zq-model-item/tests/test_support.h"

namespace zq_model_item {
namespace {

class ListedOverviewTest : public testing_support::ItemJsonTest {
 protected:
  // Reading `text` into `listed` agrees with parsing the object and reading
  // the whole overview from it, on the outcome, the error, what a listing
  // shows and the records logged about "URLs".
  void expect_reads_as_the_whole_overview(ListedOverview& listed, const std::string& text);
};

// What a listing shows, as one line: the title and each website.
std::string shown(const ListedOverview& overview) {
  std::string text =
      std::string(overview.title().view()) + " | " + std::string(overview.url().view()) + " |";
  for (const auto& url : overview.urls()) {
    text += " [" + std::string(url.url.view()) + " " + std::string(url.label.view()) + " " +
            std::to_string(static_cast<int>(url.mode)) + "]";
  }
  text += " |";
  for (const auto& url : overview.websites()) {
    text += " [" + std::string(url.url.view()) + " " + std::string(url.label.view()) + " " +
            std::to_string(static_cast<int>(url.mode)) + "]";
  }
  return text;
}

// The records about "URLs" among `logs`.
std::vector<testing_support::LoggedRecord> url_records(
    const std::vector<testing_support::LoggedRecord>& logs) {
  std::vector<testing_support::LoggedRecord> found;
  for (const auto& record : logs) {
    if (record.message.starts_with("ItemUrl")) found.push_back(record);
  }
  return found;
}

void ListedOverviewTest::expect_reads_as_the_whole_overview(ListedOverview& listed,
                                                            const std::string& text) {
  auto object = json::parse_object(text);
  const std::vector<testing_support::LoggedRecord> expected_records = [&] {
    if (object) (void)ItemOverview::from_raw_parts(zq_uuid::Uuid<zq_uuid::Item>("item-1"), *object);
    return url_records(take_logs());
  }();
  auto read = listed.read(text, "item-1");
  EXPECT_EQ(url_records(take_logs()), expected_records);
  ASSERT_EQ(read.has_value(), object.has_value());
  if (!object) {
    EXPECT_EQ(read.error().to_string().view(), object.error().to_string().view());
    return;
  }
  ListedOverview from_model;
  from_model.assign(ItemOverview::from_raw_parts(zq_uuid::Uuid<zq_uuid::Item>("item-1"), *object));
  take_logs();
  EXPECT_EQ(shown(listed), shown(from_model));
}

// Reading straight from the text must agree with parsing the object and
// reading the whole overview from it, on the outcome, the error, what a
// listing shows and the records logged about "URLs"; and reading another
// overview into the same object must leave nothing of the last one.
TEST_F(ListedOverviewTest, AgreesWithReadingTheWholeOverview) {
  const std::vector<std::string> texts = {
      R"({})",
      R"({"title":"Bank","url":"https://bank.example","ainfo":"me","ps":80,"tags":["a"]})",
      R"({"title":"Web","URLs":[{"u":"https://a.example","l":"main","m":"host"},)"
      R"({"u":"https://b.example","m":"never","x":{"deep":[1,2,{"y":null}]}},{"l":"only label"}]})",
      R"({"url":"https://legacy.example","URLs":[]})",
      R"({"url":"https://legacy.example","URLs":[1,"two",null,[]]})",
      R"({"URLs":[{"u":"https://a.example"},7,{"u":"https://b.example","m":"HOST"}]})",
      R"({"title":"first","title":"second","URLs":[{"u":"x"}],"URLs":{"not":"an array"}})",
      R"({"title":"first","title":5,"url":"a","url":null,"URLs":[{"u":"a","u":"b","m":"host","m":1}]})",
      R"({"URLs":[{"u":"a"}],"URLs":[{"u":"b","l":"c"},false]})",
      R"({"title":"caf\u00e9 \ud83d\ude00 \"quoted\" \\ \n","URLs":[{"u":"\/path","l":"\t"}]})",
      R"( {"title":"spaced"} )",
      R"({"title":"Ünïcode ✓","passkey":{"credentialId":"AQ","rpId":"x"},"icons":{"detail":{}}})",
      R"({"locations":[{"n":"home","v":{"lat":1}}],"appIds":[{"id":5}],"title":"logs elsewhere"})",
      R"({"title":"big numbers","ps":1e300,"pbe":-0.0,"n":123456789012345678901234567890})",
      // Not read by either.
      R"([])",
      R"("title")",
      R"(null)",
      R"({"title":"unterminated)",
      R"({"title":"x",})",
      R"({"title":"x"} trailing)",
      R"({"title":"x","n":1e400})",
      R"({"title":"x","s":"\udc00"})",
      R"({"title":"x","s":"\ud800x"})",
      "{\"title\":\"bad \xff byte\"}",
      "{\"title\":\"control \x01\"}",
      R"({"title":"x","n":01})",
      R"({"title":"x","n":-})",
      R"({"title":"x","a":[1,]})",
      R"({"title":"x","l":nul})",
      std::string(200, '[') + std::string(200, ']'),
      R"({"title":"deep","a":)" + std::string(130, '[') + std::string(130, ']') + "}",
      R"({"title":"deep enough","a":)" + std::string(120, '[') + std::string(120, ']') + "}",
      "",
  };
  ListedOverview listed;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    expect_reads_as_the_whole_overview(listed, text);
  }
}

// The one-pass reader of the common form must read exactly what the general
// reading gives, and take nothing else: every other text (escapes of code
// points, other bytes, numbers that are not short integers, nesting, keys
// that count twice, malformed text) goes on to the general reading, whose
// outcome read() then gives. Each case runs on the same reader, after an
// overview with more websites, so that nothing of it may show through.
TEST_F(ListedOverviewTest, CommonFormAgreesWithTheGeneralReading) {
  struct Case {
    std::string text;
    bool common;
  };
  const Case cases[] = {
      {R"({})", true},
      {R"({"title":"Account 00001","URLs":[{"u":"https://s.example/login","l":"website",)"
       R"("m":"default"}],"tags":["team/1"]})",
       true},
      {R"( { "title" : "spaced" , "url" : "https://a.example" } )", true},
      {R"({"url":"https://legacy.example","URLs":[]})", true},
      {R"({"URLs":[{"u":"a","m":"host"},{"l":"b","m":"never"},{"m":"HOST"},{}]})", true},
      {R"({"title":"esc \" \\ \/ \b \f \n \r \t end","URLs":[{"u":"\/p","l":"\t"}]})", true},
      {R"({"title":"t","ps":80,"n":-123456789012345678,"b":true,"f":false,"z":null,)"
       R"("a":[1,"s\n",null,true],"e":[],"ainfo":"me"})",
       true},
      {R"({"URLs":[{"u":"a","x":[1,2],"y":"z"}],"tags":[],"title":"keys in any order"})", true},
      {"{\"title\":\"DEL \x7f kept\"}", true},
      // Handed on to the general reading, which reads them.
      {R"({"title":"caf\u00e9"})", false},
      {"{\"title\":\"caf\xc3\xa9\"}", false},
      {R"({"title":"first","title":"second"})", false},
      {R"({"url":"a","url":"b"})", false},
      {R"({"URLs":[{"u":"x"}],"URLs":[{"u":"y"}]})", false},
      {R"({"URLs":[{"u":"a","u":"b"}]})", false},
      {R"({"URLs":[{"m":"host","m":"never"}]})", false},
      {R"({"URLs":[{"l":"a","l":"b"}]})", false},
      {R"({"title":5,"url":null})", false},
      {R"({"URLs":[{"u":1}]})", false},
      {R"({"URLs":[5,{"u":"a"}]})", false},
      {R"({"URLs":{"u":"a"}})", false},
      {R"({"URLs":null})", false},
      {R"({"title":"x","ps":1.5})", false},
      {R"({"title":"x","ps":1234567890123456789})", false},
      {R"({"title":"x","icons":{"detail":{}}})", false},
      {R"({"title":"x","a":[[1]]})", false},
      {R"({"ti\u0074le":"x"})", false},
      // Not read by either.
      {R"({"title":"x","s":"\udc00"})", false},
      {R"({"title":"x","s":"\ud800x"})", false},
      {R"({"title":"x","s":"\q"})", false},
      {"{\"title\":\"control \x01\"}", false},
      {"{\"title\":\"bad \xff byte\"}", false},
      {R"({"title":"unterminated)", false},
      {R"({"title":"x\)", false},
      {R"({"title":"x",})", false},
      {R"({"title":"x"} trailing)", false},
      {R"({"title":"x"}})", false},
      {R"({"title":"x","n":01})", false},
      {R"({"title":"x","n":-0})", false},
      {R"({"title":"x","n":-})", false},
      {R"({"title":"x","a":[1,]})", false},
      {R"({"title":"x","l":nul})", false},
      {R"({"title":"x","l":truex})", false},
      {R"({"title" "x"})", false},
      {R"([])", false},
      {R"("title")", false},
      {"", false},
  };
  const std::string earlier =
      R"({"title":"earlier","url":"https://e.example","URLs":[{"u":"1","l":"2","m":"host"},)"
      R"({"u":"3"},{"u":"4"}]})";
  ListedOverview listed;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(listed.read(earlier, "item-1"));
    EXPECT_EQ(listed.read_common(c.text), c.common);
    if (c.common) {
      EXPECT_TRUE(json::parse_object(c.text).has_value());
    }
    take_logs();
    ASSERT_TRUE(listed.read(earlier, "item-1"));
    expect_reads_as_the_whole_overview(listed, c.text);
  }
}

TEST_F(ListedOverviewTest, WebsitesAreTheEntriesElseTheLegacyUrl) {
  ListedOverview listed;
  ASSERT_TRUE(listed.read(R"({"url":"https://legacy.example","URLs":[5]})", "i"));
  EXPECT_EQ(shown(listed), " | https://legacy.example | | [https://legacy.example  0]");
  EXPECT_EQ(take_logs(), std::vector{warn("ItemUrl is not an object in item i")});
  ASSERT_TRUE(listed.read(R"({"url":"https://legacy.example","URLs":[{"u":"a","l":"b"}]})", "i"));
  EXPECT_EQ(shown(listed), " | https://legacy.example | [a b 0] | [a b 0]");
  ASSERT_TRUE(listed.read(R"({"title":"none"})", "i"));
  EXPECT_EQ(shown(listed), "none |  | |");
}

}  // namespace
}  // namespace zq_model_item
