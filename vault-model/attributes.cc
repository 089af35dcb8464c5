#include "vault-model/attributes.h"

#include <utility>

#include "foundation/ids/uuid_json.h"
#include "foundation/json/read.h"

namespace zq_model_vault::attributes {
namespace {

using zq_json::Presence;
using zq_json::Reader;
using zq_json::Status;

enum FieldIndex : std::size_t { kUuid, kName, kDesc, kType, kAvatar, kColor };

constexpr zq_json::Field kFields[] = {
    {"uuid", Presence::kOptional}, {"name", Presence::kOptional},   {"desc", Presence::kOptional},
    {"type", Presence::kRequired}, {"avatar", Presence::kOptional}, {"color", Presence::kOptional},
};
constexpr zq_json::RecordSpec kRecord{"struct VaultAttributes", kFields};

}  // namespace

std::expected<VaultAttributes, zq_json::Error> VaultAttributes::deserialize(Reader& reader) {
  VaultAttributes attributes;
  auto done = zq_json::read_record(reader, kRecord, [&](std::size_t field, Reader& r) -> Status {
    switch (field) {
      case kUuid:
        return zq_json::read_optional_into(r, attributes.uuid, zq_uuid::read_uuid<zq_uuid::Vault>);
      case kName:
        return zq_json::read_optional_into(r, attributes.name, zq_json::read_string);
      case kDesc:
        return zq_json::read_optional_into(r, attributes.desc, zq_json::read_string);
      case kType: {
        auto type = zq_q4_schema::vault::read_vault_type(r);
        if (!type) return std::unexpected(std::move(type.error()));
        attributes.type = *type;
        return {};
      }
      case kAvatar:
        return zq_json::read_optional_into(r, attributes.avatar, zq_json::read_string);
      default:
        return zq_json::read_optional_into(r, attributes.color, zq_json::read_string);
    }
  });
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
