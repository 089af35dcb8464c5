/*
 * Runs authenticated invocations end to end against an in-memory item layer and checks two things:
 * the text handed back, and which item-layer operations were asked for, in what order. Each test
 * fills a fake API with stored data and passes it to a helper that wraps it in a client, drives
 * the returned task to its end and flattens success or error into one string. The recorded
 * operation names show how far an invocation got before it stopped, so a rejected request can be
 * told from one that reached storage.
 */
#include "ffi/zq-sdk-core/handle_invocation.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ffi/zq-sdk-core/tests/run_task.h"

namespace zq_sdk_core::invocations {
namespace {

using testing::run_to_end;
using zq_decrypted_item_api::DecryptedItemApi;
using zq_decrypted_item_api::ItemOverviewResponse;
using zq_model_vault::attributes::VaultAttributes;
using ApiError = zq_decrypted_item_api::Error;
using VaultId = zq_uuid::Uuid<zq_uuid::Vault>;
using ItemId = zq_uuid::Uuid<zq_uuid::Item>;

// Both IDs are 26 characters of lowercase letters and digits, a form the ID checks accept; the
// rejection cases below vary the case or the length.
constexpr char kVault[] = "vaultvaultvaultvaultvault1";
constexpr char kItem[] = "itemitemitemitemitemitem01";

// Expected in front of failures caused by incomplete vault records, whereas problems with what the
// host submitted are expected under kInvalidInput.
const std::string kInternalPrefix(
    "an internal error occurred, please contact Kestrelle at support@kestrelle.example or "
    "https://community.kestrelle.example: ");
const std::string kInvalidInput("invalid user input: encountered the following errors: ");

// Answers every operation at once from what the test put in, and records
// which operations were asked for.
class FakeItemApi final : public DecryptedItemApi {
 public:
  // Mutable because the overridden operations are const yet must record themselves. Names are
  // appended when a task body runs, so the vector holds the order of execution.
  mutable std::vector<std::string> calls;
  std::optional<zq_model_item::Item> stored;  // none: ItemNotFound
  std::vector<VaultAttributes> vaults;

  zq_async::Task<std::expected<std::vector<ItemOverviewResponse>, ApiError>> list_items_overviews(
      VaultId) const override {
    calls.push_back("list_items_overviews");
    co_return std::vector<ItemOverviewResponse>{};
  }
  zq_async::Task<std::expected<std::vector<VaultAttributes>, ApiError>> list_vaults_attributes()
      const override {
    calls.push_back("list_vaults_attributes");
    co_return vaults;
  }
  zq_async::Task<std::expected<zq_model_item::Item, ApiError>> get_by_uuid(VaultId,
                                                                           ItemId) const override {
    calls.push_back("get_by_uuid");
    if (!stored) co_return std::unexpected(ApiError(ApiError::Kind::ItemNotFound));
    co_return *stored;
  }
  zq_async::Task<std::expected<zq_model_item::Item, ApiError>> create(zq_model_item::Item item,
                                                                      VaultId) const override {
    calls.push_back("create");
    // The returned item carries a version set here, so it differs from the one passed in.
    item.metadata.version = 1;
    co_return item;
  }
  zq_async::Task<std::expected<zq_model_item::Item, ApiError>> update(zq_model_item::Item edited,
                                                                      zq_model_item::Item,
                                                                      VaultId) const override {
    calls.push_back("update");
    // One above the version 7 of StoredNote, so a result showing 8 must come from this return
    // value and not from the submitted item.
    edited.metadata.version = 8;
    co_return edited;
  }
  zq_async::Task<std::expected<void, ApiError>> delete_(VaultId, ItemId) const override {
    calls.push_back("delete");
    // A default-constructed expected<void> holds success.
    co_return std::expected<void, ApiError>();
  }
};

// A stored secure note at version 7 with nothing the public item lacks.
zq_model_item::Item StoredNote() {
  zq_model_item::Item item{.metadata = {.uuid = ItemId(kItem),
                                        .category = zq_q4_schema::categories::Category(
                                            zq_q4_schema::categories::Category::Kind::SecureNote)},
                           .overview = {},
                           .details = {}};
  // SubmittedNote defaults to the same version, so the unmodified pair counts as up to date; 6 and
  // 8 are the stale and newer cases.
  item.metadata.version = 7;
  item.overview.set_title("Note");
  return item;
}

// The public form of StoredNote as a host would submit it.
model::item::Item SubmittedNote(std::uint32_t version = 7) {
  // The title differs from the stored "Note", so the text of a successful put shows whether the
  // edit came through. ID and category match the stored item, which leaves each test to break just
  // what it is about.
  model::item::Item item;
  item.id = ItemId(kItem);
  item.title = "Edited";
  item.category = model::item_category::ItemCategory::SecureNote;
  item.vault_id = VaultId(kVault);
  item.version = version;
  return item;
}

struct Outcome {
  std::string text;  // the result, or the error's display text
  std::vector<std::string> calls;
};

// Takes the fake by value, so each call starts with its own record of operations. The result is
// nested: the outer level says whether the task ran to its end, the inner one whether the
// invocation succeeded. An inner error is an ordinary outcome and becomes text; an outer one fails
// the test.
Outcome RunOn(FakeItemApi api, AuthenticatedInvocation invocation) {
  auto owned = std::make_unique<FakeItemApi>(std::move(api));
  // Ownership moves into the client on the next line, so this raw pointer is the only way back to
  // the record. It stays valid while the client lives, which is until this function returns, and
  // the calls are copied out before then.
  const FakeItemApi* fake = owned.get();
  auto client = std::make_shared<client::Client>(std::move(owned));
  auto result = run_to_end(handle_authenticated_invocation(client, std::move(invocation)));
  EXPECT_TRUE(result.has_value()) << result.error();
  // ASSERT macros need a function returning void, so the failure is recorded above and an empty
  // outcome is returned instead of reading a missing result.
  if (!result) return {};
  return {result->has_value() ? std::string((*result)->view()) : result->error().to_string(),
          fake->calls};
}

// Several submissions break more than one rule at once, so the expected text shows which check
// wins, or that two problems are reported together. No rejected case may list "update" among its
// calls.
TEST(HandleInvocationTest, PutChecksInOrderAndStoresOnlyWhenAllPass) {
  zq_model_item::Item with_notes = StoredNote();
  zq_json::Object notes;
  notes.set("notesPlain", zq_json::Value("kept"));
  with_notes.details = zq_model_item::ItemDetails::from_raw_parts(std::move(notes));
  // Wrong in both category and version: against a plain note the category is reported, and against
  // the one with notes neither is, since the unsupported content comes first.
  model::item::Item recategorised = SubmittedNote(6);
  recategorised.category = model::item_category::ItemCategory::Password;
  model::item::Item invalid = SubmittedNote();
  // An empty vault ID is caught before the stored item is fetched, hence the empty call list in
  // its case.
  invalid.vault_id = VaultId("");
  model::item::Item stale_with_problems = SubmittedNote(6);
  // The duplicate tag and the old version are both reported, joined by "; ", so this pair of
  // checks does not stop at the first problem.
  stale_with_problems.tags = {zq_opaque_types::OpaqueString("a"),
                              zq_opaque_types::OpaqueString("a")};
  const std::string cannot_update =
      std::string("cannot update item ") + kItem +
      ". Editing is not supported for items with files, custom icons, or fields of types other "
      "than 'concealed' or 'text'.";
  struct Case {
    std::string name;
    std::optional<zq_model_item::Item> stored;
    model::item::Item submitted;
    std::string text;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"validation first",
       StoredNote(),
       invalid,
       kInvalidInput + "The vault ID was not specified",
       {}},
      {"unsupported parts before category and version",
       with_notes,
       recategorised,
       kInvalidInput + cannot_update,
       {"get_by_uuid"}},
      {"category before version",
       StoredNote(),
       recategorised,
       kInvalidInput + "can't update the item's category",
       {"get_by_uuid"}},
      {"stale version",
       StoredNote(),
       SubmittedNote(6),
       kInvalidInput +
           "The submitted item is not up to date. Refetch the item and retry the request.",
       {"get_by_uuid"}},
      {"the edit's problems, then the stale version",
       StoredNote(),
       stale_with_problems,
       kInvalidInput + "tags list contains duplicate tags(s); "
                       "The submitted item is not up to date. Refetch the item and retry the "
                       "request.",
       {"get_by_uuid"}},
      {"newer version",
       StoredNote(),
       SubmittedNote(8),
       kInvalidInput +
           "The submitted item is not up to date. Refetch the item and retry the request.",
       {"get_by_uuid"}},
      {"item layer failure without prefix",
       std::nullopt,
       SubmittedNote(),
       "item couldn't be found",
       {"get_by_uuid"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeItemApi api;
    api.stored = c.stored;
    const Outcome outcome = RunOn(std::move(api), ItemsPut{c.submitted});
    EXPECT_EQ(outcome.text, c.text);
    EXPECT_EQ(outcome.calls, c.calls);
  }

  // The accepted path: version 7 against version 7, same category, nothing unsupported. The item
  // is fetched first, then updated, and the text must show the new title and the version 8 set by
  // the fake's update.
  FakeItemApi api;
  api.stored = StoredNote();
  const Outcome stored = RunOn(std::move(api), ItemsPut{SubmittedNote()});
  EXPECT_EQ(stored.calls, (std::vector<std::string>{"get_by_uuid", "update"}));
  EXPECT_NE(stored.text.find(R"("title":"Edited")"), std::string::npos) << stored.text;
  EXPECT_NE(stored.text.find(R"("version":8)"), std::string::npos) << stored.text;
}

// One incomplete vault turns the whole answer into an error, even when a complete one precedes it;
// no partial list is returned.
TEST(HandleInvocationTest, VaultListFailsWholeOnTheFirstVaultWithoutIdOrName) {
  auto vault = [](std::optional<std::string> id, std::optional<std::string> name) {
    VaultAttributes attributes;
    if (id) attributes.uuid = VaultId(*id);
    attributes.name = std::move(name);
    return attributes;
  };
  struct Case {
    std::vector<VaultAttributes> vaults;
    std::string text;
  };
  // The last case lacks both parts in its first vault and expects the uuid message, which fixes
  // the order of the two checks within a vault. The quoted title checks that the output is escaped
  // as JSON.
  const Case cases[] = {
      {{}, "[]"},
      {{vault("a", "A \"quoted\""), vault("b", "B")},
       R"([{"id":"a","title":"A \"quoted\""},{"id":"b","title":"B"}])"},
      {{vault("a", "A"), vault("b", std::nullopt)},
       kInternalPrefix + "the vault name is not present"},
      {{vault(std::nullopt, std::nullopt), vault("b", std::nullopt)},
       kInternalPrefix + "the vault uuid is not present"},
  };
  for (const Case& c : cases) {
    FakeItemApi api;
    api.vaults = c.vaults;
    EXPECT_EQ(RunOn(std::move(api), VaultsListAll{}).text, c.text);
  }
}

TEST(HandleInvocationTest, IdsAreCheckedBeforeTheItemLayerIsAsked) {
  const std::string invalid_id = kInvalidInput + "the provided ID is not a valid UUID";
  // Same letters and length as kVault but in upper case, so only the case makes it invalid.
  const std::string bad = "VAULTVAULTVAULTVAULTVAULT1";
  // Covers the vault position, the item position and both together, which still give a single
  // message. The other two are a too short item ID and a vault ID of 27 characters.
  const AuthenticatedInvocation invocations[] = {
      ItemsGet{bad, kItem},
      ItemsGet{kVault, bad},
      ItemsGet{bad, bad},
      ItemsDelete{kVault, "x"},
      ItemsListAll{kVault + std::string("-")},
  };
  for (const auto& invocation : invocations) {
    const Outcome outcome = RunOn(FakeItemApi{}, invocation);
    EXPECT_EQ(outcome.text, invalid_id);
    EXPECT_TRUE(outcome.calls.empty());
  }
  model::item::ItemCreateParams params;
  params.category = model::item_category::ItemCategory::SecureNote;
  // Creation carries its vault ID inside the parameters instead of as a plain string, and must be
  // refused with the same text before "create" is called.
  params.vault_id = VaultId(bad);
  params.title = "New";
  const Outcome create = RunOn(FakeItemApi{}, ItemsCreate{params});
  EXPECT_EQ(create.text, invalid_id);
  EXPECT_TRUE(create.calls.empty());
}

// Deletion has no value to return, so success is the empty string; the recorded call tells it
// apart from an outcome where nothing ran.
TEST(HandleInvocationTest, DeleteAnswersTheEmptyText) {
  const Outcome outcome = RunOn(FakeItemApi{}, ItemsDelete{kVault, kItem});
  EXPECT_EQ(outcome.text, "");
  EXPECT_EQ(outcome.calls, std::vector<std::string>{"delete"});
}

TEST(HandleInvocationTest, ResolutionFailuresCarryTheResolutionPrefix) {
  // The fake has no vaults, so the lookup ends after listing them, and no item operation follows.
  const Outcome outcome = RunOn(FakeItemApi{}, SecretsResolve{"zq://Nowhere/item/field"});
  EXPECT_EQ(outcome.text,
            "error resolving secret reference: no vault matched the secret reference query");
  EXPECT_EQ(outcome.calls, std::vector<std::string>{"list_vaults_attributes"});
}

}  // namespace
}  // namespace zq_sdk_core::invocations
