#include "model/zq-model-item/overview.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "model/zq-model-item/tests/test_support.h"

namespace zq_model_item {
namespace {

using testing_support::object_of;
using testing_support::text_of;

class OverviewTest : public testing_support::ItemJsonTest {
 protected:
  const zq_uuid::Uuid<zq_uuid::Item> item_id_{"item1"};

  ItemOverview read(const std::string& text) {
    return ItemOverview::from_raw_parts(item_id_, object_of(text));
  }
  static std::string written(const ItemOverview& overview) {
    zq_json::Object object;
    json::save_overview(object, overview);
    return text_of(object);
  }
  std::string round_trip(const std::string& text) { return written(read(text)); }
};

TEST_F(OverviewTest, EmptyObjectReadsAsDefaults) {
  const ItemOverview overview = read("{}");
  EXPECT_EQ(overview.title, "");
  EXPECT_TRUE(overview.urls.empty() && overview.tags.empty() && overview.apps.empty() &&
              overview.locations.empty());
  EXPECT_FALSE(overview.passkey || overview.ps || overview.pbe || overview.pgrng ||
               overview.q4_user_uuid || overview.icon || overview.sentrel_exclusions ||
               overview.shortcut);
  EXPECT_FALSE(overview.hidden_from_mini);
  EXPECT_EQ(overview.autosubmit, ItemAutosubmit::Default);
  EXPECT_EQ(written(overview), R"({"title":""})");
  EXPECT_TRUE(logs().empty());
}

TEST_F(OverviewTest, WritingBackChangesOnlyWhatTheModelChanged) {
  const std::string input = R"({
    "unknown":{"a":1}, "ainfo":"secondary", "passkeyId":"AQID", "url":"",
    "sentrelExclusions":{"weak":true,"reused":"yes","duplicateItem":true},
    "shortcut":{"caseSensitive":true,"value":"s","extra":1},
    "locations":[{"x":0,"k":"latlong","n":"home","v":{"lon":2.5,"lat":1,"alt":9}}],
    "appIds":[{"type":"t","id":"app","more":[1]}],
    "URLs":[{"l":"label","u":"https://a.example","extra":"kept"},{"u":"https://b.example","m":"host"}],
    "q4UserUUID":"", "autosubmit":"never", "scope":"Never", "tags":["b",3,"a\\c"],
    "pgrng":false, "pbe":12.3, "ps":49.6
  })";
  ItemOverview overview = read(input);
  EXPECT_EQ(overview.ainfo, "secondary");
  ASSERT_TRUE(overview.sentrel_exclusions);
  EXPECT_TRUE(overview.sentrel_exclusions->weak);
  EXPECT_FALSE(overview.sentrel_exclusions->reused);
  EXPECT_TRUE(overview.sentrel_exclusions->duplicate_item);
  ASSERT_TRUE(overview.q4_user_uuid);
  EXPECT_EQ(overview.q4_user_uuid->text(), "");
  EXPECT_EQ(overview.urls[1].mode(), ItemUrlMode::Host);
  ASSERT_TRUE(overview.locations[0].coordinates());
  EXPECT_EQ(overview.locations[0].coordinates()->longitude, 2.5);
  EXPECT_EQ(overview.tags, (std::vector<std::string>{"b", "a/c"}));

  // Written into a new object: the model's keys only; the array entries are
  // still written back over the objects they were read from.
  EXPECT_EQ(written(overview),
            R"({"title":"","URLs":[{"l":"label","u":"https://a.example","extra":"kept"},)"
            R"({"u":"https://b.example","m":"host"}],"ps":50,"pbe":12.300000190734863,)"
            R"("pgrng":false,"tags":["b","a/c"],"scope":"Never","autosubmit":"never",)"
            R"("q4UserUUID":"","appIds":[{"type":"t","id":"app","more":[1]}],)"
            R"("locations":[{"x":0,"k":"latlong","n":"home","v":{"lon":2.5,"lat":1,"alt":9}}],)"
            R"("shortcut":{"value":"s","caseSensitive":true}})");

  // Written back over what was read: exactly the object read.
  EXPECT_EQ(text_of(json::write_overview(overview, item_id_)), text_of(object_of(input)));

  // A change changes its own value only, in place; a key the model writes
  // new comes last.
  overview.urls[1].set_label("B");
  overview.ps = 60;
  overview.apps[0].set_name("App");
  Coordinates moved = *overview.locations[0].coordinates();
  moved.latitude = 1.5;
  overview.locations[0].set_coordinates(moved);
  overview.title = "T";
  EXPECT_EQ(text_of(json::write_overview(overview, item_id_)),
            R"({"unknown":{"a":1},"ainfo":"secondary","passkeyId":"AQID","url":"",)"
            R"("sentrelExclusions":{"weak":true,"reused":"yes","duplicateItem":true},)"
            R"("shortcut":{"caseSensitive":true,"value":"s","extra":1},)"
            R"("locations":[{"x":0,"k":"latlong","n":"home","v":{"lon":2.5,"lat":1.5,"alt":9}}],)"
            R"("appIds":[{"type":"t","id":"app","more":[1],"name":"App"}],)"
            R"("URLs":[{"l":"label","u":"https://a.example","extra":"kept"},)"
            R"({"u":"https://b.example","m":"host","l":"B"}],)"
            R"("q4UserUUID":"","autosubmit":"never","scope":"Never","tags":["b",3,"a\\c"],)"
            R"("pgrng":false,"pbe":12.3,"ps":60,"title":"T"})");
  EXPECT_TRUE(logs().empty());
}

TEST_F(OverviewTest, PasswordStrengthIsClampedAndRounded) {
  struct Case {
    const char* ps;
    std::optional<int> expected;
  };
  for (const Case& c : std::vector<Case>{{"99.5", 100},
                                         {"100.4", 100},
                                         {"0.5", 1},
                                         {"-0.2", 0},
                                         {"150", 100},
                                         {"-3", 0},
                                         {"42.4", 42},
                                         {"18446744073709551615", 100},
                                         {"\"80\"", std::nullopt},
                                         {"true", std::nullopt}}) {
    SCOPED_TRACE(c.ps);
    const ItemOverview overview = read(std::string(R"({"ps":)") + c.ps + "}");
    EXPECT_EQ(overview.ps ? std::optional<int>(*overview.ps) : std::nullopt, c.expected);
  }
}

TEST_F(OverviewTest, SmallKeysReadAndWriteByTheirRules) {
  struct Case {
    const char* input;
    const char* output;
  };
  const std::vector<Case> cases = {
      {R"({"scope":"never"})", R"({"title":""})"},
      {R"({"autosubmit":"Always"})", R"({"title":""})"},
      {R"({"autosubmit":"always"})", R"({"title":"","autosubmit":"always"})"},
      {R"({"tags":["a\\b",3,"c"]})", R"({"title":"","tags":["a/b","c"]})"},
      {R"({"tags":"a"})", R"({"title":""})"},
      {R"({"url":"https://x.example"})", R"({"title":"","url":"https://x.example"})"},
      {R"({"title":5,"pgrng":1,"pbe":"1"})", R"({"title":""})"},
      {R"({"pbe":1e300})", R"({"title":""})"},
      {R"({"pbe":3.4028235677973362e38})", R"({"title":"","pbe":3.4028234663852886e38})"},
      {R"({"pbe":3.4028235677973366e38})", R"({"title":""})"},
      {R"({"shortcut":{"value":3}})",
       R"({"title":"","shortcut":{"value":"","caseSensitive":false}})"},
      {R"({"shortcut":"s"})", R"({"title":""})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(round_trip(c.input), c.output);
    EXPECT_EQ(round_trip(c.output), c.output) << "a written overview reads and writes unchanged";
  }
}

TEST_F(OverviewTest, ScopeWriterLeavesOtherValuesAlone) {
  zq_json::Object object = object_of(R"({"scope":"Other"})");
  json::ItemJson::save_hidden_from_mini(object, false);
  EXPECT_EQ(text_of(object), R"({"scope":"Other"})");
  object = object_of(R"({"scope":"Never","x":1})");
  json::ItemJson::save_hidden_from_mini(object, false);
  EXPECT_EQ(text_of(object), R"({"x":1})");
  json::ItemJson::save_hidden_from_mini(object, true);
  EXPECT_EQ(text_of(object), R"({"x":1,"scope":"Never"})");
}

TEST_F(OverviewTest, UnreadableArrayEntriesAreLoggedAndKeptInPlace) {
  const std::string input = R"({"uuid":"ov-uuid",
    "URLs":[{"u":"a"},7,{"u":"b"},{"u":"c"}],
    "appIds":[{"id":"x"},{"name":"no id"},"s"],
    "locations":[{"k":"latlong","n":"no v"},{"n":"no k","v":{"lat":1,"lon":2}},
                 {"k":"latlong","v":{"lat":1,"lon":2}},{"k":"other","n":"x"},
                 {"k":"latlong","n":"bad lat","v":{"lat":"1","lon":2}},
                 {"k":"latlong","n":"v not object","v":[1]}]})";
  const ItemOverview overview = read(input);
  EXPECT_EQ(overview.urls.size(), 3u);
  ASSERT_EQ(overview.unrecognized_urls.size(), 1u);
  EXPECT_EQ(overview.unrecognized_urls.entries[0].index, 1u);
  EXPECT_EQ(overview.apps.size(), 1u);
  EXPECT_EQ(overview.unrecognized_apps.size(), 2u);
  ASSERT_EQ(overview.locations.size(), 1u);
  EXPECT_FALSE(overview.locations[0].coordinates());
  EXPECT_EQ(overview.unrecognized_locations.size(), 5u);

  const std::string location_failed = "Failed to parse lat/long location for item item1";
  const std::string location_warning = "ItemLocation is not an object in item item1";
  EXPECT_EQ(logs(), (std::vector<testing_support::LoggedRecord>{
                        warn("ItemUrl is not an object in item item1"),
                        warn("failed to load AppId for item ov-uuid"),
                        warn("failed to load AppId for item ov-uuid"),
                        error(location_failed),
                        warn(location_warning),
                        warn(location_warning),
                        error(location_failed + ", no location type"),
                        warn(location_warning),
                        error(location_failed),
                        warn(location_warning),
                        error(location_failed),
                        warn(location_warning),
                    }));

  // The entries that read come back as read, the others in their places;
  // reading them again to write them logs nothing.
  take_logs();
  EXPECT_EQ(written(overview),
            R"({"title":"","URLs":[{"u":"a"},7,{"u":"b"},{"u":"c"}],)"
            R"("appIds":[{"id":"x"},{"name":"no id"},"s"],"locations":[{"k":"latlong","n":"no v"},)"
            R"({"n":"no k","v":{"lat":1,"lon":2}},{"k":"latlong","v":{"lat":1,"lon":2}},)"
            R"({"k":"other","n":"x"},{"k":"latlong","n":"bad lat","v":{"lat":"1","lon":2}},)"
            R"({"k":"latlong","n":"v not object","v":[1]}]})");
  EXPECT_TRUE(logs().empty());
}

TEST_F(OverviewTest, AppsKeepTheirObjectAndNewOnesCarryTheModelKeys) {
  ItemOverview overview = read(R"({"appIds":[{"id":"a","ctx":"kept"},{"id":"b","ctx":5}]})");
  EXPECT_EQ(overview.apps[0].ctx(), "kept");
  EXPECT_EQ(overview.apps[1].ctx(), std::nullopt);
  overview.apps[0].set_name("A");
  overview.apps[1].set_name("B");
  overview.apps.push_back(ItemApp::new_("new", "n", "t", "c"));
  EXPECT_EQ(written(overview),
            R"({"title":"","appIds":[{"id":"a","ctx":"kept","name":"A"},)"
            R"({"id":"b","ctx":5,"name":"B"},{"id":"new","name":"n","type":"t","ctx":"c"}]})");
}

TEST_F(OverviewTest, IconNeedsANonceOf12Or16Bytes) {
  struct Case {
    const char* icons;
    bool loads;
    std::vector<testing_support::LoggedRecord> logs;
  };
  const std::vector<Case> cases = {
      {R"({"detail":{"nonce":"AAAAAAAAAAAAAAAA","fileId":"f"}})", true, {}},
      {R"({"detail":{"nonce":"+/+/+/+/+/+/+/+/"}})", true, {}},
      {R"({"detail":{"nonce":"AAAAAAAAAAAAAAAAAAAAAA"}})", true, {}},
      {R"({"detail":{"nonce":"AAAAAAAAAAAAAAAAAA"}})",
       false,
       {warn("icons.details.nonce has wrong len")}},
      {R"({"detail":{"nonce":"%"}})", false, {warn("missing icons.details.nonce")}},
      {R"({"detail":{}})", false, {warn("missing icons.details.nonce")}},
      {R"({"detail":5})", false, {}},
      {R"("icons")", false, {}},
      {R"({"detail":{"nonce":"AAAAAAAAAAAAAAAA","encryptionKey":{"alg":"x"}}})",
       true,
       {warn("invalid alg value for json key: encryptionKey")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.icons);
    const ItemOverview overview = read(std::string(R"({"icons":)") + c.icons + "}");
    EXPECT_EQ(overview.icon.has_value(), c.loads);
    EXPECT_EQ(take_logs(), c.logs);
    if (!c.loads) {
      EXPECT_EQ(written(overview), R"({"title":""})");
    }
  }
}

TEST_F(OverviewTest, IconIsWrittenIntoItsDetailObject) {
  const ItemOverview overview =
      read(R"({"icons":{"detail":{"nonce":"+/+/+/+/+/+/+/+/","fileId":"file1","x":1}}})");
  ASSERT_TRUE(overview.icon);
  EXPECT_EQ(overview.icon->file_id->text(), "file1");
  zq_json::Object object = object_of(R"({"icons":{"detail":{"x":1,"fileId":"old"},"y":2}})");
  json::ItemJson::save_icon(object, overview.icon);
  EXPECT_EQ(text_of(object),
            R"({"icons":{"detail":{"x":1,"fileId":"file1","nonce":"-_-_-_-_-_-_-_-_"},"y":2}})");
}

TEST_F(OverviewTest, PasskeyReadsFromItsObjectOrTheLegacyKeys) {
  struct Case {
    const char* name;
    const char* input;
    const char* output;  // nullptr: no passkey
  };
  const std::vector<Case> cases = {
      {"object form",
       R"({"passkey":{"rpId":"rp.example","credentialId":"AQID","userHandle":"+/8=","prf":{"numCreds":2},"x":1}})",
       R"({"title":"","passkey":{"credentialId":"AQID","userHandle":"-_8","rpId":"rp.example","prf":{"numCreds":2}}})"},
      {"user handle under its old key, standard base64 only",
       R"({"passkey":{"credentialId":"AQID","rpId":"r","user_handle":"+/8="}})",
       R"({"title":"","passkey":{"credentialId":"AQID","userHandle":"-_8","rpId":"r"}})"},
      {"old user handle in base64url is not read",
       R"({"passkey":{"credentialId":"AQID","rpId":"r","user_handle":"-_8"}})",
       R"({"title":"","passkey":{"credentialId":"AQID","rpId":"r"}})"},
      {"prf count out of range",
       R"({"passkey":{"credentialId":"AQID","rpId":"r","prf":{"numCreds":300}}})",
       R"({"title":"","passkey":{"credentialId":"AQID","rpId":"r"}})"},
      {"legacy form when the object lacks rpId",
       R"({"passkey":{"credentialId":"AQID"},"passkeyId":"BAUG","url":"https://Login.Example.com/x"})",
       R"({"title":"","url":"https://Login.Example.com/x","passkey":{"credentialId":"BAUG","rpId":"login.example.com"}})"},
      {"legacy form needs a domain", R"({"passkeyId":"BAUG","url":"https://127.0.0.1/"})", nullptr},
      {"legacy form needs a URL", R"({"passkeyId":"BAUG","url":"not a url"})", nullptr},
      {"legacy form needs a decodable id", R"({"passkeyId":"%","url":"https://a.example"})",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ItemOverview overview = read(c.input);
    EXPECT_EQ(overview.passkey.has_value(), c.output != nullptr);
    if (c.output != nullptr) {
      EXPECT_EQ(written(overview), c.output);
    }
  }
  EXPECT_TRUE(logs().empty());
}

TEST_F(OverviewTest, ItemBuiltByTheProgramIsWrittenWithTheModelKeysOnly) {
  ItemOverview overview;
  overview.title = "t";
  overview.urls.push_back(ItemUrl::new_("u", "", ItemUrlMode::Never));
  overview.locations.push_back(ItemLocation::new_("n", Coordinates{1.5, -2}));
  overview.ps = 7;
  EXPECT_EQ(written(overview),
            R"({"title":"t","URLs":[{"u":"u","l":"","m":"never"}],"ps":7,)"
            R"("locations":[{"k":"latlong","n":"n","v":{"lat":1.5,"lon":-2.0}}]})");
}

}  // namespace
}  // namespace zq_model_item
