// Signs in to the test service over the real HTTP fetcher, builds the
// decrypted item client and runs the commands given, for service_check.py.
//
//   service_tool <service-account token> <command>...
//
// Commands, each a fixed number of arguments, run in order on one client:
//   vaults                                 "vault <uuid> <name>" per vault
//   list <vault>                           "item <uuid> <title>" per overview
//   get <vault> <item>                     "got <title>|<password>|<version>|<created>|<updated>"
//   create <vault> <item> <title> <pw>     "created <version>|<created>|<updated>"
//   update <vault> <item> <title> <pw>     "updated <version>|<updated>|<history size>"
//   delete <vault> <item>                  "deleted"
//   resolve <reference>                    "value <text>"
// A failing command prints "error " and the error's text. Exits 2 on bad
// arguments, 1 when the sign-in or a task breaks.

#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json/value.h"
#include "model/zq-model-item/item_helpers.h"
#include "tests/support/run_task.h"
#include "tests/support/sign_in_fixture.h"
#include "zq-decrypted-item-api/decrypted_item_client.h"
#include "zq-decrypted-item-api/item_source.h"
#include "zq-secret-reference/resolve.h"

namespace {

using zq_decrypted_item_api::DecryptedItemClient;
using zq_test_support::run_task;
using ItemId = zq_uuid::Uuid<zq_uuid::Item>;
using VaultId = zq_uuid::Uuid<zq_uuid::Vault>;

std::string password_of(const zq_model_item::Item& item) {
  auto password = zq_model_item::get_designated_password(item.details);
  return password ? std::string(*password) : std::string("-");
}

// Sets the designated password: the designated login field's value when
// there is one, else the details' password.
void set_password(zq_model_item::Item& item, const std::string& password) {
  for (auto& field : item.details.mutable_login_fields()) {
    if (field.designation() == "password") {
      field.set_value(password);
      return;
    }
  }
  item.details.set_password(password);
}

zq_model_item::Item new_password_item(const std::string& id, const std::string& title,
                                      const std::string& password) {
  const ItemId item_id(id);
  zq_json::Object overview;
  overview.set("title", zq_json::Value(std::string_view(title)));
  zq_json::Object details;
  details.set("password", zq_json::Value(std::string_view(password)));
  return zq_model_item::Item{
      .metadata = {.uuid = item_id, .category = zq_q4_schema::categories::Category::from("005")},
      .overview = zq_model_item::ItemOverview::from_raw_parts(item_id, overview),
      .details = zq_model_item::ItemDetails::from_raw_parts(details),
  };
}

template <typename T>
bool failed(const std::optional<std::expected<T, zq_decrypted_item_api::Error>>& result) {
  if (!result) std::exit(1);
  if (*result) return false;
  std::cout << "error " << result->error().to_string() << "\n";
  return true;
}

// Runs one command starting at args[0]; gives how many arguments it used, or
// none for an unknown command.
std::optional<std::size_t> run(const DecryptedItemClient& client,
                               const std::vector<std::string>& args) {
  const std::string& name = args[0];
  auto needs = [&](std::size_t count) { return args.size() > count; };
  if (name == "vaults") {
    auto vaults = run_task(client.list_vaults_attributes());
    if (!failed(vaults)) {
      for (const auto& vault : **vaults) {
        std::cout << "vault " << (vault.uuid ? vault.uuid->text() : "-") << " "
                  << vault.name.value_or("-") << "\n";
      }
    }
    return 1;
  }
  if (name == "list" && needs(1)) {
    auto items = run_task(client.list_items_overviews(VaultId(args[1])));
    if (!failed(items)) {
      for (const auto& item : **items) {
        std::cout << "item " << item.uuid.text() << " " << item.overview.title() << "\n";
      }
    }
    return 2;
  }
  if (name == "get" && needs(2)) {
    auto item = run_task(client.get_by_uuid(VaultId(args[1]), ItemId(args[2])));
    if (!failed(item)) {
      std::cout << "got " << (*item)->overview.title() << "|" << password_of(**item) << "|"
                << (*item)->metadata.version << "|" << (*item)->metadata.created_at << "|"
                << (*item)->metadata.updated_at << "\n";
    }
    return 3;
  }
  if (name == "create" && needs(4)) {
    auto created =
        run_task(client.create(new_password_item(args[2], args[3], args[4]), VaultId(args[1])));
    if (!failed(created)) {
      std::cout << "created " << (*created)->metadata.version << "|"
                << (*created)->metadata.created_at << "|" << (*created)->metadata.updated_at
                << "\n";
    }
    return 5;
  }
  if (name == "update" && needs(4)) {
    auto stored = run_task(client.get_by_uuid(VaultId(args[1]), ItemId(args[2])));
    if (failed(stored)) return 5;
    zq_model_item::Item edited = **stored;
    edited.overview.set_title(args[3]);
    set_password(edited, args[4]);
    auto updated =
        run_task(client.update(std::move(edited), std::move(**stored), VaultId(args[1])));
    if (!failed(updated)) {
      std::cout << "updated " << (*updated)->metadata.version << "|"
                << (*updated)->metadata.updated_at << "|"
                << (*updated)->details.password_history().size() << "\n";
    }
    return 5;
  }
  if (name == "delete" && needs(2)) {
    auto deleted = run_task(client.delete_(VaultId(args[1]), ItemId(args[2])));
    if (!failed(deleted)) std::cout << "deleted\n";
    return 3;
  }
  if (name == "resolve" && needs(1)) {
    zq_decrypted_item_api::DecryptedItemSource source(client);
    auto value = run_task(zq_secret_reference::resolve(args[1], source));
    if (!value) std::exit(1);
    if (*value) {
      std::cout << "value " << (*value)->view() << "\n";
    } else {
      std::cout << "error " << zq_log::loggable::loggable_text(value->error()) << "\n";
    }
    return 2;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: service_tool <token> <command>...\n";
    return 2;
  }
  auto signed_in = zq_test_support::sign_in(argv[1]);
  if (!signed_in) return 1;
  if (!*signed_in) {
    std::cout << "error " << signed_in->error() << "\n";
    return 0;
  }
  auto client = run_task(DecryptedItemClient::new_(
      std::make_unique<zq_q4_client::AuthenticatedQ4Client>(std::move((*signed_in)->client)),
      std::move((*signed_in)->muk)));
  if (!client) return 1;
  if (!*client) {
    std::cout << "error " << client->error().to_string() << "\n";
    return 0;
  }
  std::cout << "ready\n";

  std::vector<std::string> args(argv + 2, argv + argc);
  while (!args.empty()) {
    auto used = run(**client, args);
    if (!used) {
      std::cerr << "unknown command or missing arguments: " << args[0] << "\n";
      return 2;
    }
    args.erase(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(*used));
  }
  return 0;
}
