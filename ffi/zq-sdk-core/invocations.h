#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "ffi/zq-sdk-core/model/item.h"

namespace zq_sdk_core::invocations {

// The operations on a signed-in client, each with its name and its
// parameters. Texts are kept exactly as received; their form is checked when
// the operation runs. An operation is added to the variant below and then,
// as the compiler asks, read (invoke_parameters.cc) and run
// (handle_invocation.cc).
struct SecretsResolve {
  static constexpr std::string_view kName = "SecretsResolve";
  std::string secret_reference;
  bool operator==(const SecretsResolve&) const = default;
};
struct ItemsGet {
  static constexpr std::string_view kName = "ItemsGet";
  std::string vault_id;
  std::string item_id;
  bool operator==(const ItemsGet&) const = default;
};
struct ItemsCreate {
  static constexpr std::string_view kName = "ItemsCreate";
  model::item::ItemCreateParams params;
  bool operator==(const ItemsCreate&) const = default;
};
struct ItemsPut {
  static constexpr std::string_view kName = "ItemsPut";
  model::item::Item item;
  bool operator==(const ItemsPut&) const = default;
};
struct ItemsDelete {
  static constexpr std::string_view kName = "ItemsDelete";
  std::string vault_id;
  std::string item_id;
  bool operator==(const ItemsDelete&) const = default;
};
struct ItemsListAll {
  static constexpr std::string_view kName = "ItemsListAll";
  std::string vault_id;
  bool operator==(const ItemsListAll&) const = default;
};
struct VaultsListAll {
  static constexpr std::string_view kName = "VaultsListAll";
  bool operator==(const VaultsListAll&) const = default;
};

// In index order: the index is part of the request format.
using AuthenticatedInvocation = std::variant<SecretsResolve, ItemsGet, ItemsCreate, ItemsPut,
                                             ItemsDelete, ItemsListAll, VaultsListAll>;

// The names of a variant's operations, in index order.
template <typename Invocation>
struct OperationNames;
template <typename... Operations>
struct OperationNames<std::variant<Operations...>> {
  static constexpr std::array<std::string_view, sizeof...(Operations)> kNames{Operations::kName...};
};

// The operations that need no client.
struct ValidateSecretReference {
  static constexpr std::string_view kName = "ValidateSecretReference";
  std::string secret_reference;
  bool operator==(const ValidateSecretReference&) const = default;
};
using UnauthenticatedInvocation = std::variant<ValidateSecretReference>;

struct Authenticated {
  std::uint64_t client_id = 0;
  AuthenticatedInvocation parameters;
  bool operator==(const Authenticated&) const = default;
};
struct Unauthenticated {
  UnauthenticatedInvocation parameters;
  bool operator==(const Unauthenticated&) const = default;
};

// One request: an operation on the client named by its id, or one that needs
// no client.
using Invocation = std::variant<Authenticated, Unauthenticated>;

}  // namespace zq_sdk_core::invocations
