// The readers of the service's answers on any text, the first byte choosing
// the record. Each reads the text itself and the value tree parsed from it.

#include <cstdlib>

#include "foundation/json/read.h"
#include "fuzz/fuzz_support.h"
#include "service-records/auth.h"
#include "service-records/keyset.h"
#include "service-records/tests/listing_outcome.h"
#include "service-records/vault_item.h"
#include "service-records/vault_metadata.h"

namespace {

template <class Read>
void read_both_ways(std::string_view text, Read read) {
  (void)zq_json::from_text(text, read);
  if (auto tree = zq_json::parse(text, zq_json::DuplicateKeys::kKeep)) {
    (void)zq_json::from_value(*tree, read);
  }
}

// A listing answer read straight from its text must give what the general
// reader gives, its refusals word for word and at the same place.
void read_listing_both_ways(std::string_view text) {
  using zq_q4_client::routes::vault::VaultItemsOverviewsResponse;
  using zq_q4_client::routes::vault::testing::describe_listing;
  using zq_q4_client::routes::vault::testing::read_listing_answer;
  read_both_ways(text, VaultItemsOverviewsResponse::deserialize);
  if (describe_listing(read_listing_answer(text)) !=
      describe_listing(zq_json::from_text(text, VaultItemsOverviewsResponse::deserialize))) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace auth = zq_q4_types::auth;
  namespace item = zq_q4_types::vault::item;
  namespace metadata = zq_q4_types::vault::metadata;
  const auto input = zq_fuzz::select(data, size, 8);
  if (!input.valid) return 0;
  switch (input.choice) {
    case 0:
      read_both_ways(input.rest, auth::AuthResponse::deserialize);
      break;
    case 1:
      read_both_ways(input.rest, auth::PostAuthResponse::deserialize);
      break;
    case 2:
      read_both_ways(input.rest, zq_q4_types::keyset::KeysetsResponse::deserialize);
      break;
    case 3:
      read_both_ways(input.rest, item::VaultItemDetailsResponse::deserialize);
      break;
    case 4:
      read_both_ways(input.rest, item::PatchVaultItemsResponse::deserialize);
      break;
    case 5:
      read_listing_both_ways(input.rest);
      break;
    case 6:
      read_both_ways(input.rest, metadata::VaultMetadataWithAccessResponse::deserialize);
      break;
    default:
      read_both_ways(input.rest, metadata::read_vault_listing);
      break;
  }
  return 0;
}
