/*
 * Turns a vault's attribute JSON into a record by way of a field table. The table gives the record
 * reader each key's name and whether it must be present; the reader then calls back with a key and
 * the reader standing at its value, and the callback stores the value in the matching member. Both
 * from_json overloads run this same path, one on text and one on bytes.
 */
#include "vault-model/attributes.h"

#include <utility>

#include "foundation/ids/uuid_json.h"
#include "foundation/json/read.h"

namespace zq_model_vault::attributes {
namespace {

using zq_json::Presence;
using zq_json::Reader;
using zq_json::Status;

// The order is also that of the positional array form, where the fourth element is the type, so
// reordering these would go against that format.
enum class AttributesKey : std::uint8_t {
  kUuid,
  kName,
  kDesc,
  kType,
  kAvatar,
  kColor,
};
// Has to name the last enumerator, so a key added after kColor means a change here too.
constexpr AttributesKey last_value(AttributesKey) { return AttributesKey::kColor; }
constexpr zq_json::Field attributes_field(AttributesKey key) {
  switch (key) {
    case AttributesKey::kUuid:
      return {"uuid", Presence::kOptional};
    case AttributesKey::kName:
      return {"name", Presence::kOptional};
    case AttributesKey::kDesc:
      return {"desc", Presence::kOptional};
    case AttributesKey::kType:
      return {"type", Presence::kRequired};
    case AttributesKey::kAvatar:
      return {"avatar", Presence::kOptional};
    case AttributesKey::kColor:
      return {"color", Presence::kOptional};
  }
  // Reached only by a value that is none of the enumerators, since each case above returns.
  return {};
}
// The name given here shows up in error messages, such as "expected struct VaultAttributes".
constexpr auto kRecord = zq_json::record_spec<attributes_field>("struct VaultAttributes");

}  // namespace

std::expected<VaultAttributes, zq_json::Error> VaultAttributes::deserialize(Reader& reader) {
  VaultAttributes attributes;
  auto done = zq_json::read_record(reader, kRecord, [&](AttributesKey field, Reader& r) -> Status {
    using enum AttributesKey;
    switch (field) {
      case kUuid:
        return zq_json::read_optional_into(r, attributes.uuid, zq_uuid::read_uuid<zq_uuid::Vault>);
      case kName:
        return zq_json::read_optional_into(r, attributes.name, zq_json::read_string);
      case kDesc:
        return zq_json::read_optional_into(r, attributes.desc, zq_json::read_string);
      // The type is read directly and not as an optional, so a null is an error here, while for
      // the other fields it leaves the member empty.
      case kType: {
        auto type = zq_q4_schema::vault::read_vault_type(r);
        if (!type) return std::unexpected(std::move(type.error()));
        attributes.type = *type;
        return {};
      }
      case kAvatar:
        return zq_json::read_optional_into(r, attributes.avatar, zq_json::read_string);
      case kColor:
        return zq_json::read_optional_into(r, attributes.color, zq_json::read_string);
    }
    return {};
  });
  // The partly filled record is dropped on failure, so a caller never sees half of one.
  if (!done) return std::unexpected(std::move(done.error()));
  return attributes;
}

std::expected<VaultAttributes, zq_json::Error> VaultAttributes::from_json(std::string_view text) {
  return zq_json::from_text(text, VaultAttributes::deserialize);
}

std::expected<VaultAttributes, zq_json::Error> VaultAttributes::from_json(
    std::span<const std::uint8_t> bytes) {
  return zq_json::from_bytes(bytes, VaultAttributes::deserialize);
}

}  // namespace zq_model_vault::attributes
