#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "foundation/json/error.h"
#include "zq-crypto/keychain.h"

namespace zq_item_format {

// Why one step of the conversion between a stored item and its encrypted
// forms failed. Carried only to the step that reports it; no message shows
// it.
struct ItemFormatError {
  std::variant<zq_crypto::Error, zq_crypto::EncDataError, zq_crypto::keychain::KeychainError> cause;
};

// The failures of turning a stored item into a patch record and of reading
// an encrypted item back. Kinds and texts are those of the decrypted item
// API's error, which takes them over one to one.
class Error {
 public:
  enum class Kind : std::uint8_t {
    ItemDetailsDeserialization,   // JSON reader error (not shown)
    ItemDetailsDecryption,        // keychain error (not shown)
    ItemOverviewDeserialization,  // JSON reader error (not shown)
    ItemOverviewDecryption,       // keychain error (not shown)
    ItemConversion,               // the failed step's fixed text
    TimestampConversion,
  };

  static Error details_deserialization(zq_json::Error error) {
    return Error(Kind::ItemDetailsDeserialization, std::move(error));
  }
  static Error details_decryption(zq_crypto::keychain::KeychainError error) {
    return Error(Kind::ItemDetailsDecryption, std::move(error));
  }
  static Error overview_deserialization(zq_json::Error error) {
    return Error(Kind::ItemOverviewDeserialization, std::move(error));
  }
  static Error overview_decryption(zq_crypto::keychain::KeychainError error) {
    return Error(Kind::ItemOverviewDecryption, std::move(error));
  }
  static Error item_conversion(std::string text) {
    return Error(Kind::ItemConversion, std::move(text));
  }
  static Error timestamp_conversion() { return Error(Kind::TimestampConversion, std::monostate{}); }

  Kind kind() const { return kind_; }
  // The payload of the given type (std::string for ItemConversion), or null.
  template <typename T>
  const T* payload() const {
    return std::get_if<T>(&payload_);
  }

  // "error when deserializing item details", "error when decrypting item
  // details", "error when deserializing item overview", "error when
  // decrypting item overview", "item conversion failed: <text>" or
  // "timestamp conversion failed".
  std::string log_text() const;
  void format(std::string& out) const { out += log_text(); }

 private:
  using Payload =
      std::variant<std::monostate, std::string, zq_json::Error, zq_crypto::keychain::KeychainError>;
  Error(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  Payload payload_;
};

}  // namespace zq_item_format
