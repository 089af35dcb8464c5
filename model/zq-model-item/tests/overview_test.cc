/*
 * Checks ItemOverview against JSON text. Tests that start from text parse a literal into an
 * object, build the overview with from_raw_parts, then compare the accessors, the object
 * json::write_overview gives and the records logged. Round trips compare whole objects as text, so
 * key order, unknown keys and entries that do not read count as much as the values. The log
 * records are state shared by the steps of a test: take_logs() empties them, so a test that wants
 * to show a later step is silent takes the earlier records first.
 */
#include "model/zq-model-item/overview.h"

#include <gtest/gtest.h>

#include <limits>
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
  // Log texts about urls and locations name this id, while the app warnings name the object's own
  // "uuid"; a test that gives both can tell which one a message uses.
  const zq_uuid::Uuid<zq_uuid::Item> item_id_{"item1"};

  // `text` must be a JSON object. What the reading logs stays in the fixture until the test takes
  // it.
  ItemOverview read(const std::string& text) {
    return ItemOverview::from_raw_parts(item_id_, object_of(text));
  }
  // The text comes from the whole object written, so a key that moved shows up as well as a value
  // that changed.
  static std::string written(const ItemOverview& overview) {
    return text_of(json::write_overview(overview));
  }
  // Each key the program writes set to what it reads.
  static void set_to_what_it_reads(ItemOverview& overview) {
    // Copied into a string first, so the argument cannot point into the storage the setter may
    // overwrite.
    overview.set_title(std::string(overview.title()));
    overview.set_url(std::string(overview.url()));
    overview.set_tags(overview.tags());
    // Passes the optional as it is: an absent key must stay absent, and a stored 49.6, which reads
    // as 50, must stay 49.6 when 50 is set.
    overview.set_ps(overview.ps());
    overview.set_pbe(overview.pbe());
    overview.set_pgrng(overview.pgrng());
  }
};

// Absent keys give empty or default values and no log record. Setting those defaults must not
// create keys either: set_title("") writes nothing here, because "" is what the missing title
// already reads as.
TEST_F(OverviewTest, EmptyObjectReadsAsDefaults) {
  ItemOverview overview = read("{}");
  EXPECT_EQ(overview.title(), "");
  EXPECT_TRUE(overview.urls().empty() && overview.tags().empty() && overview.apps().empty() &&
              overview.locations().empty());
  EXPECT_FALSE(overview.passkey() || overview.ps() || overview.pbe() || overview.pgrng() ||
               overview.q4_user_uuid() || overview.icon() || overview.sentrel_exclusions() ||
               overview.shortcut());
  EXPECT_FALSE(overview.hidden_from_mini());
  EXPECT_EQ(overview.autosubmit(), ItemAutosubmit::Default);
  set_to_what_it_reads(overview);
  EXPECT_EQ(written(overview), "{}");
  EXPECT_TRUE(logs().empty());
}

// The input's key order is not the writer's, and unknown keys sit at several depths, so a writer
// that rebuilt one of these objects from the model would show as a moved or lost key.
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
  EXPECT_EQ(overview.ainfo(), "secondary");
  ASSERT_TRUE(overview.sentrel_exclusions());
  EXPECT_TRUE(overview.sentrel_exclusions()->weak);
  // "reused" holds the text "yes", not true, so it reads as false; the stored text must still
  // survive the round trip below.
  EXPECT_FALSE(overview.sentrel_exclusions()->reused);
  EXPECT_TRUE(overview.sentrel_exclusions()->duplicate_item);
  // An empty "q4UserUUID" is present, not absent: the optional holds a value whose text is "".
  ASSERT_TRUE(overview.q4_user_uuid());
  EXPECT_EQ(overview.q4_user_uuid()->text(), "");
  EXPECT_EQ(overview.urls()[1].mode(), ItemUrlMode::Host);
  ASSERT_TRUE(overview.locations()[0].coordinates());
  EXPECT_EQ(overview.locations()[0].coordinates()->longitude, 2.5);
  // Three entries give two tags: the 3 is not a string and is skipped, and the backslash in a\c
  // reads as a slash. The stored array keeps both as they were.
  EXPECT_EQ(overview.tags(), (zq_model_item::Tags{"b", "a/c"}));
  EXPECT_EQ(overview.ps(), 50);
  // Comes from "scope":"Never". Letter case matters: the test of the small keys shows that "never"
  // does not hide the item.
  EXPECT_TRUE(overview.hidden_from_mini());
  EXPECT_EQ(overview.autosubmit(), ItemAutosubmit::Never);
  ASSERT_TRUE(overview.shortcut());
  EXPECT_TRUE(overview.shortcut()->case_sensitive);

  // Written back, each key set to what it reads: exactly the object read.
  set_to_what_it_reads(overview);
  EXPECT_EQ(written(overview), text_of(object_of(input)));

  // A change changes its own value only, in place; a key the model writes
  // new comes last.
  overview.mutable_urls()[1].set_label("B");
  // 60 differs from the 50 that 49.6 reads as, so the number is replaced where it stands. "title"
  // was absent, so it lands behind "ps".
  overview.set_ps(60);
  overview.mutable_apps()[0].set_name("App");
  Coordinates moved = *overview.locations()[0].coordinates();
  moved.latitude = 1.5;
  // Sets both coordinates, yet "alt":9 is still in the expected "v" and "lon" keeps its place: the
  // stored object is edited, not replaced.
  overview.mutable_locations()[0].set_coordinates(moved);
  overview.set_title("T");
  EXPECT_EQ(written(overview),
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

// A number is rounded to the nearest whole and held to 0 to 100: 0.5 gives 1, 42.4 gives 42, -3
// gives 0 and 150 gives 100. 18446744073709551615 is the largest unsigned 64-bit value, which
// would wrap if it were narrowed before being clamped. A quoted number or a boolean reads as
// absent, not as 0.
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
    // Both sides are optional<int>, so an absent strength and a strength of 0 stay different
    // results.
    EXPECT_EQ(overview.ps() ? std::optional<int>(*overview.ps()) : std::nullopt, c.expected);
  }
}

// The small keys as they read, and as the setters write them: a setter
// given what a key reads leaves it as stored, whatever it would write.
TEST_F(OverviewTest, SmallKeysReadAndWriteByTheirRules) {
  struct Case {
    const char* input;
    // An empty string stands for `none`, the line given when no small key reads.
    const char* reads;
  };
  // Shows all the small keys on one line, so each case also proves that its key left the others at
  // their defaults. "-" marks an absent optional and keeps it apart from 0 and false.
  auto reads = [](const ItemOverview& o) {
    std::string text =
        "title=" + std::string(o.title()) + " url=" + std::string(o.url()) + " tags=";
    for (const auto& tag : o.tags()) text += std::string(tag.view()) + ",";
    text += " ps=" + (o.ps() ? std::to_string(*o.ps()) : "-");
    text += " pbe=" + (o.pbe() ? std::to_string(*o.pbe()) : "-");
    text += " pgrng=" + (o.pgrng() ? std::to_string(*o.pgrng()) : "-");
    text += " hidden=" + std::to_string(o.hidden_from_mini());
    text += " autosubmit=" + std::to_string(static_cast<int>(o.autosubmit()));
    text += " shortcut=" + (o.shortcut() ? std::string(o.shortcut()->value.view()) + "/" +
                                               std::to_string(o.shortcut()->case_sensitive)
                                         : "-");
    return text;
  };
  const std::string none = "title= url= tags= ps=- pbe=- pgrng=- hidden=0 autosubmit=0 shortcut=-";
  // Two "pbe" cases sit at the edge of float. 1e300 reads as infinity, while
  // 3.4028235677973362e38, a little above the largest float, still rounds down to it. A "shortcut"
  // object whose value is not a string reads as a shortcut with empty text, but a "shortcut" that
  // is no object reads as none.
  const std::vector<Case> cases = {
      {R"({"scope":"never"})", ""},
      {R"({"scope":"Never"})",
       "title= url= tags= ps=- pbe=- pgrng=- hidden=1 autosubmit=0 shortcut=-"},
      {R"({"autosubmit":"Always"})", ""},
      {R"({"autosubmit":"always"})",
       "title= url= tags= ps=- pbe=- pgrng=- hidden=0 autosubmit=1 shortcut=-"},
      {R"({"tags":["a\\b",3,"c"]})",
       "title= url= tags=a/b,c, ps=- pbe=- pgrng=- hidden=0 autosubmit=0 shortcut=-"},
      {R"({"tags":"a"})", ""},
      {R"({"url":"https://x.example"})",
       "title= url=https://x.example tags= ps=- pbe=- pgrng=- hidden=0 autosubmit=0 shortcut=-"},
      {R"({"title":5,"pgrng":1,"pbe":"1"})", ""},
      {R"({"pbe":1e300})",
       "title= url= tags= ps=- pbe=inf pgrng=- hidden=0 autosubmit=0 shortcut=-"},
      {R"({"pbe":3.4028235677973362e38})",
       "title= url= tags= ps=- pbe=340282346638528859811704183484516925440.000000 pgrng=- hidden=0 "
       "autosubmit=0 shortcut=-"},
      {R"({"ps":49.6,"pgrng":true})",
       "title= url= tags= ps=50 pbe=- pgrng=1 hidden=0 autosubmit=0 shortcut=-"},
      {R"({"shortcut":{"value":3}})",
       "title= url= tags= ps=- pbe=- pgrng=- hidden=0 autosubmit=0 shortcut=/0"},
      {R"({"shortcut":"s"})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    ItemOverview overview = read(c.input);
    EXPECT_EQ(reads(overview), *c.reads == '\0' ? none : std::string(c.reads));
    // Matters most for values that do not read: "title":5 reads as "", and setting "" must leave
    // the 5 stored.
    set_to_what_it_reads(overview);
    EXPECT_EQ(written(overview), text_of(object_of(c.input)));
  }

  // What the setters write.
  ItemOverview overview = read(R"({"title":5,"tags":"a","pbe":1e300,"url":"u","ps":1})");
  // The stored 5 reads as "", so "t" is a change and takes over the key's place at the front.
  overview.set_title("t");
  // The stored "a" is not an array and reads as no tags, so this list replaces it. The backslash
  // is written as a slash.
  overview.set_tags({"x\\y"});
  // 1e300 already reads as infinity, so nothing changes and the number stays. JSON has no way to
  // write infinity itself.
  overview.set_pbe(std::numeric_limits<float>::infinity());
  // An empty url removes its key, as does a strength of nullopt.
  overview.set_url("");
  overview.set_ps(std::nullopt);
  // false is not the same as absent, so the key is stored.
  overview.set_pgrng(false);
  EXPECT_EQ(written(overview), R"({"title":"t","tags":["x/y"],"pbe":1e300,"pgrng":false})");
  overview.set_pbe(0.5f);
  overview.set_tags({});
  // Removing "tags" moves the object's last key into the gap, which is why "pgrng" now stands
  // before "pbe".
  EXPECT_EQ(written(overview), R"({"title":"t","pgrng":false,"pbe":0.5})");
}

// Arrays are read entry by entry. One that does not read is left out of the list, logged, and kept
// with its index in the stored array, so that writing can put it back between its neighbours: the
// 7 in "URLs" has index 1, and three urls read around it.
TEST_F(OverviewTest, UnreadableArrayEntriesAreLoggedAndKeptInPlace) {
  const std::string input = R"({"uuid":"ov-uuid",
    "URLs":[{"u":"a"},7,{"u":"b"},{"u":"c"}],
    "appIds":[{"id":"x"},{"name":"no id"},"s"],
    "locations":[{"k":"latlong","n":"no v"},{"n":"no k","v":{"lat":1,"lon":2}},
                 {"k":"latlong","v":{"lat":1,"lon":2}},{"k":"other","n":"x"},
                 {"k":"latlong","n":"bad lat","v":{"lat":"1","lon":2}},
                 {"k":"latlong","n":"v not object","v":[1]}]})";
  const ItemOverview overview = read(input);
  EXPECT_EQ(overview.urls().size(), 3u);
  ASSERT_EQ(overview.unrecognized_urls().size(), 1u);
  EXPECT_EQ(overview.unrecognized_urls().entries[0].index, 1u);
  EXPECT_EQ(overview.apps().size(), 1u);
  EXPECT_EQ(overview.unrecognized_apps().size(), 2u);
  ASSERT_EQ(overview.locations().size(), 1u);
  // Of the six locations just {"k":"other","n":"x"} reads; it needs no "v" and has no coordinates.
  // A "latlong" entry needs "n" and a "v" object with a numeric latitude.
  EXPECT_FALSE(overview.locations()[0].coordinates());
  EXPECT_EQ(overview.unrecognized_locations().size(), 5u);

  const std::string location_failed = "Failed to parse lat/long location for item item1";
  const std::string location_warning = "ItemLocation is not an object in item item1";
  // Records come in reading order. A location that fails logs its error, if it has one, before the
  // warning; the entry without "k" gives the warning alone.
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
  // writing logs nothing.
  take_logs();
  EXPECT_EQ(written(overview), text_of(object_of(input)));
  EXPECT_TRUE(logs().empty());
}

// An app holds on to the object it was read from: "ctx":5 reads as absent, yet the 5 is written
// back next to the new name. An app made with new_ has no such object and writes id, name, type
// and ctx in that order.
TEST_F(OverviewTest, AppsKeepTheirObjectAndNewOnesCarryTheModelKeys) {
  ItemOverview overview = read(R"({"appIds":[{"id":"a","ctx":"kept"},{"id":"b","ctx":5}]})");
  EXPECT_EQ(overview.apps()[0].ctx(), "kept");
  EXPECT_EQ(overview.apps()[1].ctx(), std::nullopt);
  overview.mutable_apps()[0].set_name("A");
  overview.mutable_apps()[1].set_name("B");
  overview.mutable_apps().push_back(ItemApp::new_("new", "n", "t", "c"));
  EXPECT_EQ(written(overview),
            R"({"appIds":[{"id":"a","ctx":"kept","name":"A"},)"
            R"({"id":"b","ctx":5,"name":"B"},{"id":"new","name":"n","type":"t","ctx":"c"}]})");
}

// The decoded length decides: 16 base64 characters give 12 bytes and 22 give 16, while the 18 of
// the fourth case give 13 and are refused. A nonce that does not decode is reported like a missing
// one. A bad "alg" in the encryption key is logged but does not stop the icon from loading.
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
    const std::string input = std::string(R"({"icons":)") + c.icons + "}";
    const ItemOverview overview = read(input);
    // Taking the records here leaves the logs empty, so the check after icon() sees that call
    // alone.
    EXPECT_EQ(take_logs(), c.logs) << "reported once, when read";
    EXPECT_EQ(overview.icon().has_value(), c.loads);
    EXPECT_TRUE(take_logs().empty()) << "the accessor reads quietly";
    EXPECT_EQ(written(overview), text_of(object_of(input)));
  }
}

// Neither key is in the object, so both are unset, and the unknown "x" does not keep the icon from
// loading.
TEST_F(OverviewTest, IconReadsItsFileAndKeys) {
  const ItemOverview overview =
      read(R"({"icons":{"detail":{"nonce":"+/+/+/+/+/+/+/+/","fileId":"file1","x":1}}})");
  ASSERT_TRUE(overview.icon());
  EXPECT_EQ(overview.icon()->file_id->text(), "file1");
  EXPECT_FALSE(overview.icon()->encryption_key || overview.icon()->signing_key);
}

TEST_F(OverviewTest, PasskeyReadsFromItsObjectOrTheLegacyKeys) {
  struct Case {
    const char* name;
    const char* input;
    const char* reads;  // nullptr: no passkey
  };
  const std::vector<Case> cases = {
      {"object form",
       R"({"passkey":{"rpId":"rp.example","credentialId":"AQID","userHandle":"+/8=","prf":{"numCreds":2},"x":1}})",
       "AQID rp.example -_8 2"},
      {"user handle under its old key, standard base64 only",
       R"({"passkey":{"credentialId":"AQID","rpId":"r","user_handle":"+/8="}})", "AQID r -_8 -"},
      {"old user handle in base64url is not read",
       R"({"passkey":{"credentialId":"AQID","rpId":"r","user_handle":"-_8"}})", "AQID r - -"},
      {"prf count out of range",
       R"({"passkey":{"credentialId":"AQID","rpId":"r","prf":{"numCreds":300}}})", "AQID r - -"},
      {"legacy form when the object lacks rpId",
       R"({"passkey":{"credentialId":"AQID"},"passkeyId":"BAUG","url":"https://Login.Example.com/x"})",
       "BAUG login.example.com - -"},
      {"legacy form needs a domain", R"({"passkeyId":"BAUG","url":"https://127.0.0.1/"})", nullptr},
      {"legacy form needs a URL", R"({"passkeyId":"BAUG","url":"not a url"})", nullptr},
      {"legacy form needs a decodable id", R"({"passkeyId":"%","url":"https://a.example"})",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ItemOverview overview = read(c.input);
    const std::optional<PasskeyOverview> passkey = overview.passkey();
    ASSERT_EQ(passkey.has_value(), c.reads != nullptr);
    if (passkey) {
      // Bytes are printed as base64url, so "+/8=" in the input appears as "-_8". An optional part
      // that does not read is dropped alone: a numCreds of 300 leaves prf unset and the passkey
      // still loads.
      const std::string handle =
          passkey->user_handle ? zq_encoding::base64url<std::string>(*passkey->user_handle) : "-";
      const std::string prf = passkey->prf ? std::to_string(*passkey->prf) : "-";
      EXPECT_EQ(zq_encoding::base64url<std::string>(passkey->credential_id) + " " +
                    std::string(passkey->rp_id.view()) + " " + handle + " " + prf,
                c.reads);
    }
    EXPECT_EQ(written(overview), text_of(object_of(c.input)));
  }
  EXPECT_TRUE(logs().empty());
}

// With no object read behind it, the key order is the writer's and not that of the calls: the
// location is added before the strength and tags, yet "locations" comes last. An empty label, a
// pbe of 0 and a pgrng of false are values and are written.
TEST_F(OverviewTest, ItemBuiltByTheProgramHoldsTheModelKeysOnly) {
  ItemOverview overview;
  EXPECT_EQ(written(overview), R"({"title":""})") << "the title is always stored";
  overview.set_title("t");
  overview.mutable_urls().push_back(ItemUrl::new_("u", "", ItemUrlMode::Never));
  overview.mutable_locations().push_back(ItemLocation::new_("n", Coordinates{1.5, -2}));
  overview.set_ps(7);
  overview.set_tags({"a"});
  overview.set_pgrng(false);
  overview.set_pbe(0.0f);
  EXPECT_EQ(written(overview),
            R"({"title":"t","URLs":[{"u":"u","l":"","m":"never"}],"ps":7,"pbe":0.0,)"
            R"("pgrng":false,"tags":["a"],)"
            R"("locations":[{"k":"latlong","n":"n","v":{"lat":1.5,"lon":-2.0}}]})")
      << "written in the writer's key order";
}

}  // namespace
}  // namespace zq_model_item
