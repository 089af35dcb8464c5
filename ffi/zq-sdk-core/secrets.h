#pragma once

#include <expected>
#include <string>

#include "ffi/zq-sdk-core/error.h"
#include "ffi/zq-sdk-core/result_text.h"
#include "foundation/async/task.h"
#include "zq-decrypted-item-api/decrypted_item_api.h"

namespace zq_sdk_core::secrets {

// The current value of the field that `secret_reference` names (or its
// current one-time code) as one JSON string literal. Every failure, a parse
// failure included, is ResolveSecretReference. The task borrows `api`, which
// must outlive it.
zq_async::Task<std::expected<ResultText, Error>> resolve(
    const zq_decrypted_item_api::DecryptedItemApi& api, std::string secret_reference);

}  // namespace zq_sdk_core::secrets
