#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "zq-secret-reference/item_source.h"
#include "zq-secret-reference/secret_reference.h"
#include "zq-totp/error.h"

namespace zq_secret_reference {

// Why a secret reference did not resolve. Each kind has a fixed text (its
// loggable text); the kinds that wrap an inner error append that error's
// loggable text.
class Error {
 public:
  enum class Kind : std::uint8_t {
    Parse,
    FieldNotFound,
    ItemRetrieval,
    VaultRetrieval,
    NoVaultMatched,
    MultipleVaultsMatched,
    NoItemMatched,
    MultipleItemsMatched,
    MultipleFieldsMatched,
    NoSectionMatched,
    MultipleSectionsMatched,
    UnreadableFieldValue,
    VaultAttributesFetch,
    TotpGeneration,
    TotpAttributeOnNonTotpField,
  };

  // A kind without payload. Parse, ItemRetrieval, VaultRetrieval,
  // VaultAttributesFetch and TotpGeneration are made by the functions below;
  // passing one of them here is a broken invariant.
  explicit Error(Kind kind);

  static Error parse(ParseError error) { return {Kind::Parse, error}; }
  static Error item_retrieval(ItemSourceError error) {
    return {Kind::ItemRetrieval, std::move(error)};
  }
  static Error vault_retrieval(ItemSourceError error) {
    return {Kind::VaultRetrieval, std::move(error)};
  }
  static Error vault_attributes_fetch(ItemSourceError error) {
    return {Kind::VaultAttributesFetch, std::move(error)};
  }
  static Error totp_generation(zq_totp::Error error) { return {Kind::TotpGeneration, error}; }

  Kind kind() const { return kind_; }

  // The wrapped error of type T (ParseError, ItemSourceError or
  // zq_totp::Error), or null when the error holds none of that type.
  template <typename T>
  const T* payload() const {
    return std::get_if<T>(&payload_);
  }

  // The display text, e.g. "no vault matched the secret reference query" or
  // "unable to retrieve item: " followed by the item error's text.
  void format(std::string& out) const;

 private:
  using Payload = std::variant<std::monostate, ParseError, ItemSourceError, zq_totp::Error>;

  Error(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  Payload payload_;
};

}  // namespace zq_secret_reference
