// Signs in to the test service over the real HTTP fetcher and runs routes
// of the signed-in client, for route_check.py.
//
//   route_tool <service-account token> <command>...
//
// Commands, run in order after the sign-in:
//   keysets              prints "keysets " and the number of keysets
//   vaults               prints "vaults " and the vault ids, joined by ","
//   vault V              prints "vault " and V's content version
//   item V I             prints "item ", I's id and its item version
//   overviews V          prints "overviews " and the number of items
//   repatch V I          sends item I of vault V back unchanged as a patch
//                        at the vault's content version; prints "patched ",
//                        the new content version and I's new item version
//   idle                 move the client's wall clock 1801 seconds on;
//                        prints "idle"
//   pause                prints "paused" and waits for a line on stdin
// A route that fails prints "error " and the error's text.
// The sign-in prints "signed in" or "error " and the error's text (and then
// stops). Exits 2 on bad arguments, 1 when a task does not finish.

#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/run_task.h"
#include "tests/support/sign_in_fixture.h"
#include "zq-q4-client/routes/account.h"
#include "zq-q4-client/routes/vault.h"

namespace {

// How far the client's clock stands ahead of the wall clock.
std::atomic<std::int64_t> clock_offset_seconds{0};

zq_now::TimePoint shifted_now() {
  return zq_now::now() + std::chrono::seconds(clock_offset_seconds.load());
}

using zq_q4_client::AuthenticatedQ4Client;
using zq_q4_client::Error;
using zq_test_support::run_task;
using Vault = zq_uuid::Uuid<zq_uuid::Vault>;
using Item = zq_uuid::Uuid<zq_uuid::Item>;

// How many arguments each command takes.
const std::map<std::string, int> kArity = {{"keysets", 0}, {"vaults", 0},    {"vault", 1},
                                           {"item", 2},    {"overviews", 1}, {"repatch", 2},
                                           {"idle", 0},    {"pause", 0}};

// "error " and the error's text, or what `ok` makes of the record; none when
// the task did not finish.
template <typename T, typename Ok>
std::optional<std::string> line_of(std::optional<std::expected<T, Error>> result, Ok ok) {
  if (!result) return std::nullopt;
  if (!*result) return "error " + result->error().to_string();
  return ok(**result);
}

// The item as the service sent it, as a patch record.
zq_q4_types::vault::item::ItemPatch patch_of(
    const zq_q4_types::vault::item::VaultItemData<zq_q4_types::vault::item::Details>& item) {
  return zq_q4_types::vault::item::ItemPatch{
      .uuid = item.uuid,
      .item_version = item.item_version,
      .enc_overview = item.enc_overview,
      .enc_details = item.extra.enc_details,
      .fave_index = static_cast<std::int32_t>(item.fave_index),
      .trashed = item.trashed,
      .template_uuid = item.template_uuid,
      .created_at = item.created_at,
      .updated_at = item.updated_at,
      .encrypted_by = item.enc_overview.kid,
      .file_references = {},
  };
}

std::optional<std::string> repatch(const AuthenticatedQ4Client& client, const Vault& vault,
                                   const Item& item) {
  using zq_q4_client::routes::vault::VaultApi;
  auto metadata = run_task(VaultApi::get_vault_metadata(client, vault));
  if (!metadata) return std::nullopt;
  if (!*metadata) return "error " + metadata->error().to_string();
  auto stored = run_task(zq_q4_client::routes::vault::get_vault_item(client, vault, item));
  if (!stored) return std::nullopt;
  if (!*stored) return "error " + stored->error().to_string();
  auto patched = run_task(VaultApi::patch_vault_items(client, vault, (*metadata)->content_version,
                                                      {patch_of((*stored)->item)}));
  return line_of(std::move(patched), [&](const auto& answer) {
    std::string line = "patched " + std::to_string(answer.content_version);
    if (answer.updated_items && answer.updated_items->contains(item)) {
      line += " " + std::to_string(answer.updated_items->at(item));
    }
    return line;
  });
}

std::optional<std::string> run_route(const AuthenticatedQ4Client& client,
                                     const std::vector<std::string>& command) {
  namespace vault_routes = zq_q4_client::routes::vault;
  const std::string& name = command[0];
  if (name == "keysets") {
    return line_of(
        run_task(zq_q4_client::routes::account::get_keysets(client)),
        [](const auto& answer) { return "keysets " + std::to_string(answer.keysets.size()); });
  }
  if (name == "vaults") {
    return line_of(run_task(vault_routes::get_vaults(client)), [](const auto& answer) {
      std::string line = "vaults ";
      for (std::size_t i = 0; i < answer.size(); ++i) {
        line += (i == 0 ? "" : ",") + answer[i].uuid.text();
      }
      return line;
    });
  }
  if (name == "vault") {
    return line_of(
        run_task(vault_routes::VaultApi::get_vault_metadata(client, Vault(command[1]))),
        [](const auto& answer) { return "vault " + std::to_string(answer.content_version); });
  }
  if (name == "item") {
    return line_of(
        run_task(vault_routes::get_vault_item(client, Vault(command[1]), Item(command[2]))),
        [](const auto& answer) {
          return "item " + answer.item.uuid.text() + " " + std::to_string(answer.item.item_version);
        });
  }
  if (name == "overviews") {
    return line_of(run_task(vault_routes::get_vault_items_overviews(client, Vault(command[1]))),
                   [](const auto& answer) {
                     return "overviews " + std::to_string(answer.items ? answer.items->size() : 0);
                   });
  }
  return repatch(client, Vault(command[1]), Item(command[2]));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: route_tool <token> <command>...\n";
    return 2;
  }
  std::vector<std::vector<std::string>> commands;
  for (int i = 2; i < argc;) {
    std::string_view name = argv[i];
    auto known = kArity.find(std::string(name));
    if (known == kArity.end() || i + known->second >= argc) {
      std::cerr << "bad command " << name << "\n";
      return 2;
    }
    commands.emplace_back(argv + i, argv + i + 1 + known->second);
    i += 1 + known->second;
  }
  auto signed_in = zq_test_support::sign_in(argv[1], "linux", &shifted_now);
  if (!signed_in) return 1;
  if (!*signed_in) {
    std::cout << "error " << signed_in->error() << std::endl;
    return 0;
  }
  std::cout << "signed in" << std::endl;

  for (const auto& command : commands) {
    if (command[0] == "idle") {
      clock_offset_seconds += 1801;
      std::cout << "idle" << std::endl;
    } else if (command[0] == "pause") {
      std::cout << "paused" << std::endl;
      std::string line;
      std::getline(std::cin, line);
    } else {
      std::optional<std::string> line = run_route((*signed_in)->client, command);
      if (!line) return 1;
      std::cout << *line << std::endl;
    }
  }
  return 0;
}
