/*
 * Checks how apply_item_updates merges an edited item into a stored one. The tests build both
 * items from JSON, move the edited one in together with a fixed time, and inspect the stored item,
 * which is changed in place. Two table-driven tests cover when the old password enters the history
 * and whose strength values win; the last one covers which parts are taken from the edit and which
 * stay as stored.
 */
#include "zq-item-format/apply_item_updates.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zq-item-format/tests/test_keychain.h"

namespace zq_item_format {
namespace {

using testing::item_of;

// The values are optional so that a missing one compares unequal to 0 or false; the password
// removal case depends on that, expecting all three to be gone.
struct Strength {
  std::optional<std::uint8_t> ps;
  std::optional<float> pbe;
  std::optional<bool> pgrng;
  friend bool operator==(const Strength&, const Strength&) = default;
};

Strength strength_of(const zq_model_item::Item& item) {
  return {item.overview.ps(), item.overview.pbe(), item.overview.pgrng()};
}

using History = std::vector<std::pair<std::string, std::int64_t>>;
// Keeps the entries in their stored order, so comparing two histories also checks that the newest
// entry comes first.
History history_of(const zq_model_item::Item& item) {
  History history;
  for (const auto& entry : item.details.password_history())
    history.emplace_back(std::string(entry.value()), entry.time());
  return history;
}

// Expected back twice: as the item's update time and as the time of a password that has just moved
// into the history.
constexpr std::int64_t kNow = 1800000000;

// A changed password brings the edited strength with it; an unchanged one keeps the stored
// strength even though the edit carries other numbers. The history grows only when there was an
// old password to record, so a first password changes the strength but adds no entry.
TEST(ApplyItemUpdates, DesignatedPasswordDecidesHistoryAndStrength) {
  // 1.5 and 80.25 have exact float representations, so the strength values can be compared with
  // plain equality.
  const Strength stored_strength{10, 1.5f, false};
  const Strength edited_strength{90, 80.25f, true};
  struct Case {
    std::string name;
    std::string stored_details;
    std::string edited_details;
    std::string edited_overview;
    History history;
    Strength strength;
  };
  // In the second case "same" sits in a login field on one side and in the details on the other;
  // the values are equal, so it counts as unchanged. In "password removed" the edited overview has
  // no strength values, so taking its strength clears the stored one.
  const std::vector<Case> cases = {
      {"unchanged password",
       R"({"password":"same"})",
       R"({"password":"same"})",
       R"({"ps":90,"pbe":80.25,"pgrng":true})",
       {{"older", 5}},
       stored_strength},
      {"unchanged password in a login field",
       R"({"fields":[{"value":"same","designation":"password"}]})",
       R"({"password":"same"})",
       R"({"ps":90,"pbe":80.25,"pgrng":true})",
       {{"older", 5}},
       stored_strength},
      {"changed password",
       R"({"password":"old"})",
       R"({"password":"new"})",
       R"({"ps":90,"pbe":80.25,"pgrng":true})",
       {{"old", kNow}, {"older", 5}},
       edited_strength},
      {"password removed",
       R"({"password":"old"})",
       R"({})",
       R"({})",
       {{"old", kNow}, {"older", 5}},
       Strength{}},
      {"first password",
       R"({})",
       R"({"password":"new"})",
       R"({"ps":90,"pbe":80.25,"pgrng":true})",
       {{"older", 5}},
       edited_strength},
      {"no password either side",
       R"({})",
       R"({})",
       R"({"ps":90,"pbe":80.25,"pgrng":true})",
       {{"older", 5}},
       stored_strength},
  };
  for (const auto& c : cases) {
    auto stored = item_of(R"({"ps":10,"pbe":1.5,"pgrng":false})", c.stored_details);
    // An entry is present before the update, so the cases show that a new one goes in front of it:
    // {"old", kNow} comes before {"older", 5}.
    stored.details.mutable_password_history().push_back(
        zq_model_item::PasswordHistory::new_("older", 5));
    auto edited = item_of(c.edited_overview, c.edited_details);
    apply_item_updates(std::move(edited), stored, kNow);
    EXPECT_EQ(history_of(stored), c.history) << c.name;
    EXPECT_EQ(strength_of(stored), c.strength) << c.name;
    EXPECT_EQ(stored.metadata.updated_at, kNow) << c.name;
  }
}

// The password that decides is the one the public item shows: a Password
// item's details password, a Login item's password login field (its details
// password only when it has none).
TEST(ApplyItemUpdates, ThePasswordIsTheOneThePublicItemShows) {
  using Kind = zq_q4_schema::categories::Category::Kind;
  // Expected in every case, because each one changes the password the item shows, including the
  // case that records no history.
  const Strength edited_strength{90, 80.25f, true};
  struct Case {
    std::string name;
    Kind category;
    std::string stored_details;
    std::string edited_details;
    History history;
  };
  // In the third case the old password is the empty login field, not "hidden": going from "" to
  // "new" is a change, so the strength is taken, but an empty old value leaves no history entry.
  // In the first case the login field "lf" is equal on both sides, so only the details password
  // can have caused the entry.
  const std::vector<Case> cases = {
      {"password item: details password changed beside a login field",
       Kind::Password,
       R"({"password":"old","fields":[{"value":"lf","designation":"password"}]})",
       R"({"password":"new","fields":[{"value":"lf","designation":"password"}]})",
       {{"old", kNow}}},
      {"login item: login field changed beside a details password",
       Kind::Login,
       R"({"password":"hidden","fields":[{"value":"old","designation":"password"}]})",
       R"({"password":"hidden","fields":[{"value":"new","designation":"password"}]})",
       {{"old", kNow}}},
      {"login item: an empty login field hides the details password",
       Kind::Login,
       R"({"password":"hidden","fields":[{"value":"","designation":"password"}]})",
       R"({"password":"hidden","fields":[{"value":"new","designation":"password"}]})",
       {}},
      {"login item: a login field replaces the details password",
       Kind::Login,
       R"({"password":"old"})",
       R"({"fields":[{"value":"new","designation":"password"}]})",
       {{"old", kNow}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto stored = item_of(R"({"ps":10,"pbe":1.5,"pgrng":false})", c.stored_details);
    // Both sides get the case's category, since the category decides which of the two password
    // places counts.
    stored.metadata.category = zq_q4_schema::categories::Category(c.category);
    auto edited = item_of(R"({"ps":90,"pbe":80.25,"pgrng":true})", c.edited_details);
    edited.metadata.category = stored.metadata.category;
    apply_item_updates(std::move(edited), stored, kNow);
    EXPECT_EQ(history_of(stored), c.history);
    EXPECT_EQ(strength_of(stored), edited_strength);
  }
}

// The edited item differs from the stored one in nearly every part, so a part that is wrongly
// taken or wrongly kept fails an expectation. The password is "p" on both sides to keep password
// changes out of this test.
TEST(ApplyItemUpdates, TakesTheEditablePartsAndKeepsTheRest) {
  // The bare 7 among the URLs is not an object and ends up in unrecognized_urls, which has to
  // survive although the recognized URLs are replaced.
  auto stored = item_of(
      R"({"title":"Old","tags":["t1"],"URLs":[{"u":"https://old.example"},7],
          "url":"https://legacy.example","appIds":[{"id":"app"}],
          "locations":[{"n":"home","k":"latlong"}],"ainfo":"info","autosubmit":"never",
          "icons":{"detail":{"nonce":"AAAAAAAAAAAAAAAA"}}})",
      R"({"notesPlain":"keep","password":"p","htmlForm":{"htmlName":"f"},
          "fields":[{"value":"old user","designation":"username"}],
          "sections":[{"name":"s1","title":"Old section"}]})");
  auto edited = item_of(
      R"({"title":"New","tags":["t2","t3"],"URLs":[{"u":"https://new.example"}],
          "url":"https://other.example","appIds":[],"ainfo":"other","autosubmit":"always"})",
      R"({"notesPlain":"ignored","password":"p",
          "fields":[{"value":"new user","designation":"username"}],
          "sections":[{"name":"s2","title":"New section"}]})");
  // Identity, creation time, version and favourite flag get values of their own here, to show that
  // none of them crosses over with the edit.
  edited.metadata.uuid = zq_uuid::Uuid<zq_uuid::Item>("other");
  edited.metadata.created_at = 1;
  edited.metadata.version = 99;
  edited.metadata.favorite = true;
  // Copied before the call, because stored is overwritten in place and the kept parts are compared
  // with their earlier values.
  const auto before = stored;

  apply_item_updates(std::move(edited), stored, kNow);

  EXPECT_EQ(stored.overview.title(), "New");
  EXPECT_EQ(stored.overview.tags(), (zq_model_item::Tags{"t2", "t3"}));
  ASSERT_EQ(stored.overview.urls().size(), 1u);
  EXPECT_EQ(stored.overview.urls()[0].url(), "https://new.example");
  EXPECT_EQ(stored.overview.url(), "https://other.example");
  EXPECT_EQ(stored.details.login_fields().at(0).value(), "new user");
  EXPECT_EQ(stored.details.password(), "p");
  ASSERT_EQ(stored.details.sections().size(), 1u);
  EXPECT_EQ(stored.details.sections()[0].title(), "New section");

  EXPECT_EQ(stored.overview.unrecognized_urls(), before.overview.unrecognized_urls());
  EXPECT_EQ(stored.overview.apps().size(), 1u);
  EXPECT_EQ(stored.overview.locations().size(), 1u);
  EXPECT_EQ(stored.overview.ainfo(), "info");
  EXPECT_EQ(stored.overview.autosubmit(), zq_model_item::ItemAutosubmit::Never);
  EXPECT_TRUE(stored.overview.icon().has_value());
  EXPECT_EQ(stored.details.notes_plain(), "keep");
  EXPECT_EQ(stored.details.html_form()->html_name, "f");
  EXPECT_EQ(stored.metadata.uuid, before.metadata.uuid);
  EXPECT_EQ(stored.metadata.created_at, before.metadata.created_at);
  EXPECT_EQ(stored.metadata.version, before.metadata.version);
  EXPECT_EQ(stored.metadata.favorite, before.metadata.favorite);
  EXPECT_EQ(stored.metadata.updated_at, kNow);
}

}  // namespace
}  // namespace zq_item_format
