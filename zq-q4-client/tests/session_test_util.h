/*
 * Builds the sessions, keys and sealed answers that the session tests share. A session under test
 * and the fake service must use the same key, which works because session_key gives equal keys for
 * equal fill values. Setup that fails throws, so it cannot pass for a result of the code under
 * test.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zq-crypto/session_key.h"
#include "zq-q4-client/authenticated_session.h"
#include "zq-q4-client/tests/fake_fetcher.h"

namespace zq_q4_client::testing {

inline constexpr std::string_view kSessionId = "G5QXDZ4NXBGPZHJL4IA5BYBDDE";

// Makes a key of 32 equal bytes; another fill gives a key that does not match, under the same
// session id.
inline zq_crypto::session_key::SessionKey session_key(std::uint8_t fill = 7) {
  auto key = zq_crypto::session_key::SessionKey::create(
      zq_crypto::session_key::SessionId(kSessionId), zq_opaque_types::SecretBytes(32, fill));
  if (!key) throw std::runtime_error("test session key");
  return std::move(*key);
}

inline UnauthenticatedSession plain_session(std::shared_ptr<FakeFetcher> fetcher,
                                            Headers extra_headers = {}) {
  return UnauthenticatedSession("1|SDK|1000001|dev|||lib|1|linux|6|x86_64",
                                "Kestrelle C++ SDK/0.1 test/1", "Kestrelle SDK/0.1",
                                std::move(fetcher), std::move(extra_headers));
}

inline std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

inline std::string text_of(std::span<const std::uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// An answer body sealed under `key`, as the service sends it.
inline std::vector<std::uint8_t> sealed_answer(const zq_crypto::session_key::SessionKey& key,
                                               std::string_view plaintext) {
  // Encrypts first and then writes the sealed blob as JSON, whose bytes form the body.
  auto blob = key.encrypt(bytes_of(plaintext));
  if (!blob) throw std::runtime_error("test seal");
  auto json = blob->to_json();
  if (!json) throw std::runtime_error("test seal json");
  return bytes_of(*json);
}

// A transport failure of the fetcher, marked with `hint`.
inline zq_http_fetcher::Error transport_failure(zq_http_fetcher::ResendHint hint) {
  // The hint is what decides whether a request may be sent again; the message stays the same for
  // each hint.
  return zq_http_fetcher::Error(zq_http_fetcher::Error::Transport{
      zq_http_fetcher::ClientError(zq_http_fetcher::ClientError::Kind::Request,
                                   "Empty reply from server", std::nullopt),
      hint});
}

}  // namespace zq_q4_client::testing
