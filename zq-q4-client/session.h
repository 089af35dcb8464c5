#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/async/task.h"
#include "foundation/opaque/secret_bytes.h"
#include "http-fetcher/http_fetcher.h"
#include "zq-q4-client/error.h"

namespace zq_q4_client {

using Headers = zq_http_fetcher::Headers;
// Request and answer bodies. They can hold session ids and other secrets, so
// they are wiped when released.
using Bytes = zq_opaque_types::SecretBytes;

// The bytes of `text`, e.g. a JSON body.
inline Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Sets header `name` to `value`, replacing the value of an entry with
// exactly this name (names are compared as exact texts, letter case
// included).
inline void insert_header(Headers& headers, std::string_view name, std::string_view value) {
  headers.insert_or_assign(zq_http_fetcher::HeaderText(name), zq_http_fetcher::HeaderText(value));
}

// One way of sending a request to the service.
//
// `request` builds a lazy task: nothing happens before it is awaited. The
// session and the text behind `url` must outlive the task; method, headers
// and body are moved into it. The task completes with the answer's body
// (for an authenticated session, the decrypted body) or an Error. Sessions
// may be shared between threads; `request` only reads the session (an
// authenticated session also advances its atomic request counter).
class Session {
 public:
  virtual ~Session() = default;
  virtual zq_async::Task<std::expected<Bytes, Error>> request(std::string_view url,
                                                              zq_http_fetcher::Method method,
                                                              Headers headers,
                                                              Bytes body) const = 0;
};

}  // namespace zq_q4_client
