#pragma once

#include <cstdint>

#include "http-fetcher/method.h"
#include "zq-q4-client/error.h"

namespace zq_q4_client {

// Whether the service can tell a write that arrives twice, so that a second
// copy fails instead of taking effect again. It decides whether a write is
// sent once more after its kept-alive connection died before any answer;
// reads always are, and so is any request whose HTTP/2 stream the server
// refused.
enum class WriteRepeat : std::uint8_t {
  // A second copy could take effect again: never sent twice (sign-in,
  // session verification).
  kHarmful,
  // A second copy is refused: an item patch names the item's version and
  // the vault's content version, which a first copy that took effect has
  // moved on.
  kRefusedByService,
};

// Whether a request that failed with `error` is sent once more, as a new
// request (a new request id and MAC where it carries them) on a fresh
// connection: only after a fetcher failure that carries a ResendHint, and
// then as set out at WriteRepeat.
bool may_send_again(const Error& error, const zq_http_fetcher::Method& method, WriteRepeat repeat);

}  // namespace zq_q4_client
