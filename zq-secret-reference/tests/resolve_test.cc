/*
 * Runs whole references through resolve against FakeSource, a source held in memory that counts
 * its calls and can be told to fail. A reference is parsed, its vault and item are looked up by
 * identifier or title, and the field's value or code comes back as text or as an error message.
 * The call counters show which lookups took place, which matters because an identifier is tried
 * before a title and an unanswered lookup must stop the search. RunToEnd drives the tasks without
 * an event loop, which works because the fake's operations finish at once.
 */
#include "zq-secret-reference/resolve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "foundation/async/future.h"
#include "foundation/clock/clock.h"
#include "foundation/zq-log/loggable.h"
#include "zq-secret-reference/tests/test_items.h"
#include "zq-totp/totp.h"

namespace zq_secret_reference {
namespace {

using testing::LoginItem;
using testing::MakeSection;
using testing::TextField;
using zq_opaque_types::OpaqueString;
using VaultId = zq_uuid::Uuid<zq_uuid::Vault>;
using ItemId = zq_uuid::Uuid<zq_uuid::Item>;

// These have the identifier form that is_valid_uuid accepts. A text of another length or with a
// capital letter would be treated as a title right away, and the tests of lookup by identifier
// would no longer test it.
constexpr std::string_view kVaultId = "vvvvvvvvvvvvvvvvvvvvvvvvv1";
constexpr std::string_view kOtherVaultId = "vvvvvvvvvvvvvvvvvvvvvvvvv2";
constexpr std::string_view kItemId = "iiiiiiiiiiiiiiiiiiiiiiiii1";
constexpr std::string_view kOtherItemId = "iiiiiiiiiiiiiiiiiiiiiiiii2";

// The error of the fake source: a fixed text.
struct FakeError {
  std::string text;
  // Appends and does not overwrite, so the words already in the output stay in front, as in
  // "unable to retrieve item: no answer".
  void format(std::string& out) const { out += text; }
};

// The kind steers the resolution, not the text. ItemNotActive ends the search within a vault,
// because the item was found.
ItemSourceError NotActive() {
  return ItemSourceError(ItemSourceError::Kind::ItemNotActive,
                         FakeError{"item is not in an active state"});
}
// Kind Other is an ordinary failure, such as an item that is not there. After it the resolution
// may go on to search by title or by vault name.
ItemSourceError Failure(std::string text) {
  return ItemSourceError(ItemSourceError::Kind::Other, FakeError{std::move(text)});
}
// ServiceFailure means that nothing was learned about the vault or the item, so no other lookup
// may follow it.
ItemSourceError ServiceFailure() {
  return ItemSourceError(ItemSourceError::Kind::ServiceFailure, FakeError{"no answer"});
}

// Vaults and items held in memory. Every operation finishes at once and is
// counted.
class FakeSource final : public ItemSource {
 public:
  struct StoredItem {
    zq_model_item::Item item;
    bool active = true;
  };

  void add_vault(std::string_view id, std::optional<std::string> name) {
    vaults_.push_back({.uuid = VaultId(id), .name = std::move(name)});
  }
  // The id given here replaces the one inside the item, so the same LoginItem can be stored many
  // times under different ids. The vault itself has to be added with add_vault, or listing its
  // items fails.
  void add_item(std::string_view vault, std::string_view id, zq_model_item::Item item,
                bool active = true) {
    item.metadata.uuid = ItemId(id);
    items_[std::string(vault)].push_back({std::move(item), active});
  }

  // Once set, each of these is returned by every call of its operation, whatever is stored.
  std::optional<ItemSourceError> vault_list_failure;
  std::optional<ItemSourceError> item_list_failure;
  std::optional<ItemSourceError> get_failure;
  std::vector<ListedVault> vaults_;
  int get_calls = 0;
  int item_list_calls = 0;
  int vault_list_calls = 0;

  zq_async::Task<SourceResult<zq_model_item::Item>> get_by_uuid(VaultId vault,
                                                                ItemId item) override {
    // Counted before any failure is returned, so the counters hold attempts and not successes.
    ++get_calls;
    if (get_failure) co_return std::unexpected(*get_failure);
    // For an unknown vault, operator[] creates an empty list, so the loop finds nothing and the
    // ordinary "couldn't be found" failure follows.
    for (const StoredItem& stored : items_[vault.text()]) {
      if (stored.item.metadata.uuid != item) continue;
      // An inactive item is reported as such and not as missing; the resolution treats the two
      // differently.
      if (!stored.active) co_return std::unexpected(NotActive());
      co_return stored.item;
    }
    co_return std::unexpected(Failure("item couldn't be found"));
  }

  zq_async::Task<SourceResult<std::vector<ListedItem>>> list_items_overviews(
      VaultId vault) override {
    ++item_list_calls;
    if (item_list_failure) co_return std::unexpected(*item_list_failure);
    // As the service: a vault the account cannot see cannot be listed.
    if (std::ranges::none_of(vaults_, [&](const ListedVault& v) { return v.uuid == vault; })) {
      // This failure separates an identifier that names no vault from a vault that is there but
      // lacks the item. In the first case the resolution ends with "no vault matched", in the
      // second with the item's own failure.
      co_return std::unexpected(Failure("vault couldn't be found"));
    }
    // Inactive items are listed like the others. A title can therefore match one of them, and the
    // failure comes only from the get_by_uuid call that follows.
    std::vector<ListedItem> listed;
    for (const StoredItem& stored : items_[vault.text()]) {
      listed.push_back(
          {stored.item.metadata.uuid, zq_opaque_types::OpaqueString(stored.item.overview.title())});
    }
    co_return listed;
  }

  zq_async::Task<SourceResult<std::vector<ListedVault>>> list_vaults_attributes() override {
    ++vault_list_calls;
    if (vault_list_failure) co_return std::unexpected(*vault_list_failure);
    // Hands out the entries as stored, including those without a name or an id. Passing over them
    // is left to the resolution.
    co_return vaults_;
  }

 private:
  std::map<std::string, std::vector<StoredItem>> items_;
};

// Runs a task that never waits, as the host's first poll would.
template <typename T>
T RunToEnd(zq_async::Task<T> task) {
  // An exception that escapes the task ends the test program, since there is no value of type T to
  // return in its place.
  zq_async::Future<T> future(std::move(task),
                             [](std::exception_ptr) noexcept -> T { std::abort(); });
  // One poll is enough because the fake never suspends. The callback does nothing, as no one has
  // to be woken.
  future.poll([](std::uint64_t, std::int8_t) {}, 0);
  std::optional<T> result = future.complete();
  // No result after the single poll means the task is still waiting for something, and nothing
  // here would ever resume it.
  if (!result) std::abort();
  return std::move(*result);
}

// The resolved text, or the error's display text after "error: ".
std::string Resolve(FakeSource& source, std::string reference) {
  // The task keeps a reference to the source. It runs to its end within this statement, so the
  // source outlives it.
  auto result = RunToEnd(resolve(std::move(reference), source));
  if (!result) return "error: " + zq_log::loggable::loggable_text(result.error());
  return std::string(result->view());
}

// A source with two vaults, "Personal" and "Work", each holding a login.
FakeSource TwoVaults() {
  FakeSource source;
  source.add_vault(kVaultId, "Personal");
  source.add_vault(kOtherVaultId, "Work");
  source.add_item(kVaultId, kItemId, LoginItem());
  zq_model_item::Item work = LoginItem();
  // Both vaults hold an item titled "Web Login". The different password shows which of the two
  // vaults an answer came from.
  work.details.set_password("work-password");
  source.add_item(kOtherVaultId, kOtherItemId, std::move(work));
  return source;
}

TEST(ResolveTest, NamesByIdentifierOrTitleInAnyCase) {
  const std::string vault_id(kVaultId);
  const std::string item_id(kItemId);
  // Vault and item are each named by identifier and by title, also mixed within one reference.
  // "EXTRA/pin code" ignores case in the section and in the field too.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"zq://Personal/Web Login/password", "hunter2"},
      {"zq://PERSONAL/web login/PassWord", "hunter2"},
      {"zq://Work/Web Login/password", "work-password"},
      {"zq://" + vault_id + "/" + item_id + "/password", "hunter2"},
      {"zq://" + vault_id + "/Web Login/username", "alice"},
      {"zq://Personal/" + item_id + "/notesPlain", "remember me"},
      {"zq://Personal/Web Login/extra/pin", "4711"},
      {"zq://Personal/Web Login/EXTRA/pin code", "4711"},
  };
  for (const auto& [reference, expected] : cases) {
    FakeSource source = TwoVaults();
    EXPECT_EQ(Resolve(source, reference), expected) << reference;
  }
}

TEST(ResolveTest, VaultIdentifierIsTriedBeforeTheVaultList) {
  FakeSource source = TwoVaults();
  EXPECT_EQ(Resolve(source, "zq://" + std::string(kVaultId) + "/Web Login/password"), "hunter2");
  // The item was found through the identifier, so the vault names were never needed. A count of 1
  // would mean that the list was fetched first.
  EXPECT_EQ(source.vault_list_calls, 0);
}

TEST(ResolveTest, FailedVaultIdentifierLookupFallsBackToVaultNames) {
  // A vault whose name has the form of another vault's identifier.
  FakeSource source = TwoVaults();
  // The text of kVaultId now has two meanings: the identifier of "Personal" and the name of this
  // third vault.
  source.add_vault("wwwwwwwwwwwwwwwwwwwwwwwww3", std::string(kVaultId));
  zq_model_item::Item named = LoginItem();
  named.overview.set_title("Elsewhere");
  named.details.set_password("from the named vault");
  source.add_item("wwwwwwwwwwwwwwwwwwwwwwwww3", "iiiiiiiiiiiiiiiiiiiiiiiii3", std::move(named));
  // "Personal" is tried first, as its identifier fits, but it has no item titled "Elsewhere". The
  // failure leads to the vault names, where exactly one vault bears this text as its name, and the
  // item is found there.
  EXPECT_EQ(Resolve(source, "zq://" + std::string(kVaultId) + "/Elsewhere/password"),
            "from the named vault");
  EXPECT_EQ(source.vault_list_calls, 1);
}

TEST(ResolveTest, ItemIdentifierLookupFailureFallsBackToTitles) {
  FakeSource source = TwoVaults();
  // An item titled like an identifier that names no item.
  zq_model_item::Item titled = LoginItem();
  // Twenty-six letters "a" pass for an identifier, so get_by_uuid is asked first. It finds no such
  // item, fails with kind Other, and the search by title then succeeds.
  titled.overview.set_title("aaaaaaaaaaaaaaaaaaaaaaaaaa");
  titled.details.set_password("found by title");
  source.add_item(kVaultId, "iiiiiiiiiiiiiiiiiiiiiiiii4", std::move(titled));
  EXPECT_EQ(Resolve(source, "zq://Personal/aaaaaaaaaaaaaaaaaaaaaaaaaa/password"), "found by title");
}

TEST(ResolveTest, FailuresAndTheirTexts) {
  struct Case {
    std::string name;
    // Changes the fresh two-vault source before the reference is resolved. Cases that need no
    // change pass the empty function.
    std::function<void(FakeSource&)> prepare;
    std::string reference;
    std::string expected;
  };
  const std::string vault_id(kVaultId);
  const std::string inactive_id = "iiiiiiiiiiiiiiiiiiiiiiiii9";
  // The item can be found by its title "Archived" as well as by its id, so the same helper serves
  // both ways of reaching an inactive item.
  auto add_inactive = [inactive_id](FakeSource& source) {
    zq_model_item::Item item = LoginItem();
    item.overview.set_title("Archived");
    source.add_item(kVaultId, inactive_id, std::move(item), /*active=*/false);
  };
  auto nothing = [](FakeSource&) {};
  // The expected texts are complete, prefixes included, so they also show which step failed. A
  // vault named by identifier is followed by a look at the vault names when its item lookup fails;
  // no vault bears the identifier as its name in these cases, so the first failure is the one
  // reported.
  const std::vector<Case> cases = {
      {"parse", nothing, "zq://Personal/Web Login",
       "error: the secret reference could not be parsed: secret reference has invalid format - "
       "must be \"zq://<vault>/<item>/[section/]field[?attribute=<attribute-value>]\""},
      {"no vault", nothing, "zq://Private/Web Login/password",
       "error: no vault matched the secret reference query"},
      {"vault names differing in case",
       [](FakeSource& s) { s.add_vault("vvvvvvvvvvvvvvvvvvvvvvvvv5", "personal"); },
       "zq://Personal/Web Login/password",
       "error: more than one vault matched the secret reference query"},
      // A vault named by its identifier matched: the item's failure is
      // the one to report.
      {"vault by identifier without the item", nothing, "zq://" + vault_id + "/Missing/password",
       "error: no item matched the secret reference query"},
      {"vault by identifier with two items of the title",
       [](FakeSource& s) {
         // Differs from the stored "Web Login" in case alone, so the title now has two matches.
         // The failure must survive the look at the vault names and not become "no vault matched".
         zq_model_item::Item item = LoginItem();
         item.overview.set_title("web login");
         s.add_item(kVaultId, "iiiiiiiiiiiiiiiiiiiiiiiii7", std::move(item));
       },
       "zq://" + vault_id + "/Web Login/password",
       "error: more than one item matched the secret reference query"},
      {"inactive item by identifier in a vault by identifier", add_inactive,
       "zq://" + vault_id + "/" + inactive_id + "/password",
       "error: unable to retrieve item: item is not in an active state"},
      {"inactive item by title in a vault by identifier", add_inactive,
       "zq://" + vault_id + "/Archived/password",
       "error: unable to retrieve item: item is not in an active state"},
      {"no vault of the identifier", nothing, "zq://vvvvvvvvvvvvvvvvvvvvvvvvv9/Web Login/password",
       "error: no vault matched the secret reference query"},
      {"no item", nothing, "zq://Personal/Missing/password",
       "error: no item matched the secret reference query"},
      {"item titles differing in case",
       [](FakeSource& s) {
         zq_model_item::Item item = LoginItem();
         item.overview.set_title("WEB LOGIN");
         s.add_item(kVaultId, "iiiiiiiiiiiiiiiiiiiiiiiii7", std::move(item));
       },
       "zq://Personal/Web Login/password",
       "error: more than one item matched the secret reference query"},
      {"inactive item by title", add_inactive, "zq://Personal/Archived/password",
       "error: unable to retrieve item: item is not in an active state"},
      {"inactive item by identifier", add_inactive, "zq://Personal/" + inactive_id + "/password",
       "error: unable to retrieve item: item is not in an active state"},
      {"vault list fails",
       [](FakeSource& s) { s.vault_list_failure = Failure("failed to list vaults"); },
       "zq://Personal/Web Login/password",
       "error: unable to fetch vault attributes failed to list vaults"},
      {"item list fails",
       [](FakeSource& s) { s.item_list_failure = Failure("failed to list items"); },
       "zq://Personal/Web Login/password", "error: unable to retrieve item: failed to list items"},
      {"no section", nothing, "zq://Personal/Web Login/Other/pin",
       "error: no section matched the secret reference"},
      {"section hides the password", nothing, "zq://Personal/Web Login/extra/password",
       "error: the specified field cannot be found within the item"},
      {"no field", nothing, "zq://Personal/Web Login/otp",
       "error: the specified field cannot be found within the item"},
      {"unreadable value",
       [](FakeSource& s) {
         // A date field is found by its title "expiry" but has no text value. The result must be a
         // failure to read, which differs from a field that was not found.
         zq_model_item::Item item = LoginItem();
         item.overview.set_title("Dated");
         item.details.mutable_sections().push_back(
             MakeSection("d", "Dates",
                         {zq_model_item::SectionField::new_(
                             "exp", "expiry", zq_model_item::SectionFieldValue::Date{0})}));
         s.add_item(kVaultId, "iiiiiiiiiiiiiiiiiiiiiiiii8", std::move(item));
       },
       "zq://Personal/Dated/expiry", "error: unable to read value from field"},
      {"one-time code of a text field", nothing, "zq://Personal/Web Login/pin?attribute=totp",
       "error: TOTP attribute can only be applied to TOTP-type fields"},
  };
  for (const Case& c : cases) {
    // A new source for each case, so a vault, an item or a failure added by one case cannot affect
    // the next.
    FakeSource source = TwoVaults();
    c.prepare(source);
    EXPECT_EQ(Resolve(source, c.reference), c.expected) << c.name;
  }
}

// A lookup the service gave no answer to says nothing of the vault or the
// item: the resolution ends with it, asking nothing more, wherever it
// happens, instead of searching by title.
TEST(ResolveTest, AnUnansweredLookupEndsTheResolution) {
  struct Case {
    std::string name;
    std::string reference;
    bool item_list_fails;  // else getting the item fails
    // How often each operation may be called, in the order gets, item lists, vault lists.
    int gets, item_lists, vault_lists;
  };
  const std::string vault_id(kVaultId);
  const std::string item_id(kItemId);
  // The failing call is the last one in each row. In the first row get_by_uuid is called once and
  // neither list is fetched, although an ordinary failure there would lead to both. In the last
  // row the vault list and the item list succeed, and the get that follows them fails.
  const Case cases[] = {
      {"vault and item by identifier", "zq://" + vault_id + "/" + item_id + "/password", false, 1,
       0, 0},
      {"vault by identifier, item by title", "zq://" + vault_id + "/Web Login/password", true, 0, 1,
       0},
      {"vault by title, item by identifier", "zq://Personal/" + item_id + "/password", false, 1, 0,
       1},
      {"vault and item by title, the item", "zq://Personal/Web Login/password", false, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSource source = TwoVaults();
    (c.item_list_fails ? source.item_list_failure : source.get_failure) = ServiceFailure();
    // The text is the same wherever the lookup failed, and it does not claim that a vault or an
    // item was not matched.
    EXPECT_EQ(Resolve(source, c.reference), "error: unable to retrieve item: no answer");
    EXPECT_EQ(std::tuple(source.get_calls, source.item_list_calls, source.vault_list_calls),
              std::tuple(c.gets, c.item_lists, c.vault_lists));
  }
}

TEST(ResolveTest, InactiveItemByIdentifierIsNotSearchedByTitle) {
  FakeSource source = TwoVaults();
  zq_model_item::Item item = LoginItem();
  // The title equals the item's own id, so a search by title would find it. Its absence therefore
  // has to show in the count of item lists below.
  item.overview.set_title("iiiiiiiiiiiiiiiiiiiiiiiii9");
  source.add_item(kVaultId, "iiiiiiiiiiiiiiiiiiiiiiiii9", std::move(item), /*active=*/false);
  auto result =
      RunToEnd(get_item_with_vault_id(VaultId(kVaultId), "iiiiiiiiiiiiiiiiiiiiiiiii9", source));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), Error::Kind::ItemRetrieval);
  // The payload is asked for by type and comes as a pointer, which has to be checked before it is
  // used. Through it the test reaches the FakeError that the source put in.
  const ItemSourceError* inner = result.error().payload<ItemSourceError>();
  ASSERT_NE(inner, nullptr);
  ASSERT_NE(inner->get_if<FakeError>(), nullptr) << "the source's own error travels unchanged";
  // With a fallback to titles this would be 1, and the same "not active" error would come back, so
  // the error alone could not show the difference.
  EXPECT_EQ(source.item_list_calls, 0);
}

TEST(ResolveTest, VaultsWithoutNameOrIdentifierAreSkipped) {
  FakeSource source = TwoVaults();
  source.vaults_.push_back({.uuid = VaultId("vvvvvvvvvvvvvvvvvvvvvvvvv6"), .name = std::nullopt});
  // A second vault called "Personal", but without an id to look items up by. If it counted as a
  // match, the next reference would fail with "more than one vault matched".
  source.vaults_.push_back({.uuid = std::nullopt, .name = "Personal"});
  EXPECT_EQ(Resolve(source, "zq://Personal/Web Login/password"), "hunter2");
  // An empty segment names a vault with an empty name, never one without.
  EXPECT_EQ(Resolve(source, "zq:///Web Login/password"),
            "error: no vault matched the secret reference query");
  // With a vault whose name is really empty, the empty segment has something to match. The title
  // set below is empty for the same reason.
  source.add_vault("vvvvvvvvvvvvvvvvvvvvvvvvv7", "");
  zq_model_item::Item item = LoginItem();
  item.overview.set_title("");
  item.details.set_password("in the unnamed vault");
  source.add_item("vvvvvvvvvvvvvvvvvvvvvvvvv7", "iiiiiiiiiiiiiiiiiiiiiiiii7", std::move(item));
  // After the prefix come an empty vault, an empty item and the field "password".
  EXPECT_EQ(Resolve(source, "zq:////password"), "in the unnamed vault");
}

TEST(ResolveTest, OneTimePasswordFieldGivesItsDefinitionOrItsCode) {
  const std::string definition = "otpauth://totp/Example:alice?secret=JBFHX9CSUMMI2IFV";
  FakeSource source = TwoVaults();
  zq_model_item::Item item = LoginItem();
  item.overview.set_title("With Code");
  // The section has an empty title and the references below leave the section out, so the field is
  // found among those of the whole item.
  item.details.mutable_sections().push_back(MakeSection(
      "otp", "",
      {zq_model_item::SectionField::new_(
          "TOTP_code", "one-time password",
          zq_model_item::SectionFieldValue::Totp{zq_opaque_types::OpaqueString(definition)})}));
  source.add_item(kVaultId, "iiiiiiiiiiiiiiiiiiiiiiiii5", std::move(item));

  // Without the attribute a one-time password field gives the stored definition, secret included,
  // and not a code.
  EXPECT_EQ(Resolve(source, "zq://Personal/With Code/one-time password"), definition);

  // The code depends on the clock, and a new time step may begin while the reference is resolved.
  // If the clock shows 59 before and 60 after, the steps are 1 and 2 and either code may be the
  // right one, so both are accepted.
  const std::uint64_t before = zq_now::now_in_seconds();
  const std::string code = Resolve(source, "zq://Personal/With Code/TOTP_code?attribute=otp");
  const std::uint64_t after = zq_now::now_in_seconds();
  std::vector<std::string> expected;
  for (std::uint64_t time : {before, after}) {
    // The expected codes come from the same generator with the same definition, so this test
    // checks that the field and the current time reach it. The codes themselves are checked
    // against fixed values in the field tests.
    expected.push_back(zq_totp::generate_totp(definition, time)->code);
  }
  EXPECT_TRUE(code == expected[0] || code == expected[1]) << code;
}

}  // namespace
}  // namespace zq_secret_reference
