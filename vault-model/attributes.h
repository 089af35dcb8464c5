#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/ids/uuid.h"
#include "foundation/json/error.h"
#include "foundation/json/reader.h"
#include "service-records/schema/vault_type.h"

namespace zq_model_vault::attributes {

// A vault's decrypted attributes: the JSON object inside its encrypted
// "encAttrs". Only read, never written.
struct VaultAttributes {
  std::optional<zq_uuid::Uuid<zq_uuid::Vault>> uuid;
  std::optional<std::string> name;  // shown as the vault's title
  std::optional<std::string> desc;
  zq_q4_schema::vault::VaultType type = zq_q4_schema::vault::VaultType::Unsupported;
  std::optional<std::string> avatar;
  std::optional<std::string> color;

  // Reads the object form (keys "uuid", "name", "desc", "type", "avatar",
  // "color"; other keys skipped; a known key twice fails; "type" required,
  // the others absent or null for none) or the positional form (an array of
  // exactly the six values in that order). Errors are the JSON reader's.
  static std::expected<VaultAttributes, zq_json::Error> deserialize(zq_json::Reader& reader);

  // Reads the decrypted bytes: one JSON value followed by nothing but white
  // space.
  static std::expected<VaultAttributes, zq_json::Error> from_json(std::string_view text);
  static std::expected<VaultAttributes, zq_json::Error> from_json(
      std::span<const std::uint8_t> bytes);
};

}  // namespace zq_model_vault::attributes
