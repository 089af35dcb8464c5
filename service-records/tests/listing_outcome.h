#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/json/error.h"
#include "foundation/opaque/secret_bytes.h"
#include "service-records/vault_item.h"

namespace zq_q4_client::routes::vault::testing {

// The answer `text` read by VaultItemsOverviewsResponse::from_answer, the
// response then moved (what the records hand out must stay valid).
inline std::expected<VaultItemsOverviewsResponse, zq_json::Error> read_listing_answer(
    std::string_view text) {
  zq_opaque_types::SecretBytes answer(text.begin(), text.end());
  auto read = VaultItemsOverviewsResponse::from_answer(answer);
  auto moved = std::move(read);
  return moved;
}

inline void describe_bytes(std::string& out,
                           const std::optional<std::vector<std::uint8_t>>& bytes) {
  if (!bytes) {
    out += " none";
    return;
  }
  out += " ";
  for (std::uint8_t byte : *bytes) out += std::to_string(byte) + ".";
}

// Everything a read of a listing answer gives, as one text: the error with
// its position, or every value of the answer and of each record.
inline std::string describe_listing(
    const std::expected<VaultItemsOverviewsResponse, zq_json::Error>& read) {
  if (!read) return "error: " + std::string(read.error().to_string().view());
  std::string out = "version " + std::to_string(read->content_version) +
                    (read->batch_complete ? " complete" : " partial");
  if (read->deleted_item_uuids) {
    out += " deleted";
    for (const auto& id : *read->deleted_item_uuids) out += " " + std::string(id.text());
  }
  if (!read->items) return out + " no items";
  const ListedItemRecords& records = *read->items;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& record = records[i];
    auto blob = record.enc_overview.for_opening(records.store(), {});
    out += "\n" + std::string(record.uuid) + " " + std::string(record.template_uuid) + " [" +
           blob.header.cty + "] " + blob.header.kid.log_text() + " " +
           std::to_string(static_cast<int>(blob.header.enc));
    describe_bytes(out, blob.header.iv);
    describe_bytes(out, blob.data ? std::optional<std::vector<std::uint8_t>>(
                                        std::in_place, blob.data->begin(), blob.data->end())
                                  : std::nullopt);
  }
  return out;
}

}  // namespace zq_q4_client::routes::vault::testing
