#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "foundation/json/reader.h"
#include "foundation/opaque/opaque_string.h"
#include "foundation/opaque/secret_bytes.h"
#include "loose-url/url.h"
#include "zq-crypto/aes_key.h"
#include "zq-crypto/digest.h"
#include "zq-crypto/error.h"
#include "zq-crypto/hmac.h"
#include "zq-crypto/jwe_b.h"

namespace zq_crypto::session_key {

// The service's identifier of one session, kept exactly as received. Its
// buffer is wiped when released.
class SessionId {
 public:
  // Takes the text as it is, unchecked.
  explicit SessionId(std::string_view text) : text_(text) {}

  // A JSON string that decodes as (lenient) base32, else the custom error
  // "invalid session ID encoding", and is neither empty nor made only of
  // U+0000, else "invalid session ID of 0". Kept exactly as received.
  static std::expected<SessionId, zq_json::Error> deserialize(zq_json::Reader& reader);

  std::string_view text() const { return text_.view(); }

 private:
  zq_opaque_types::OpaqueString text_;
};

// The key of one authenticated session: the AES-256-GCM key (whose id is
// the session id) for request and answer bodies, and the request-MAC key
// derived from it. Immutable; all operations may run on any thread. Key
// material and the session id are wiped on release.
class SessionKey {
 public:
  // Fails with the AesKey refusal (the session id is wiped and released).
  // `key` is released (and wiped) either way.
  static std::expected<SessionKey, Error> create(SessionId session_id,
                                                 zq_opaque_types::SecretBytes key);

  const SessionId& session_id() const { return session_id_; }
  const aes_key::AesKey& aes_key() const { return aes_key_; }

  // The body of a request, sealed under a fresh nonce.
  std::expected<jwe_b::JweB, Error> encrypt(std::span<const std::uint8_t> plaintext) const;

  // The plaintext of an answer body: EncData(BadEncoding(..)) when the body
  // is not one JWE-B document, else the AesKey opening errors.
  std::expected<zq_opaque_types::SecretBytes, Error> decrypt_jwe_b_bytes(
      std::span<const std::uint8_t> body) const;
  // The same for a body handed over: it is opened within its own buffer,
  // which becomes the plaintext.
  std::expected<zq_opaque_types::SecretBytes, Error> decrypt_jwe_b_bytes(
      zq_opaque_types::SecretBytes&& body) const;

  // The MAC header value "v1|<request id>|<16 base64url characters>" over
  // the session id, the method (as sent, e.g. "GET"), the URL's lower-cased
  // host, path and query, and the request id. The caller gives every
  // request a fresh id.
  std::string request_mac(std::string_view method, const zq_url::Url& url,
                          std::uint64_t request_id) const;

 private:
  SessionKey(aes_key::AesKey aes_key, SessionId session_id, hmac::HmacSha256Key mac_key)
      : aes_key_(std::move(aes_key)),
        session_id_(std::move(session_id)),
        mac_key_(std::move(mac_key)) {}

  aes_key::AesKey aes_key_;
  SessionId session_id_;
  hmac::HmacSha256Key mac_key_;
};

struct ClientHash {
  digest::Sha256Digest session_id_hash;  // SHA-256 of the session id text
  std::string client_verify_hash;        // base64url, 43 characters
};

// The two hashes of session verification: SHA-256(session id) and
// base64url(SHA-256(SHA-256(account key id) || SHA-256(session id))).
ClientHash compute_client_hash(std::string_view session_id, std::string_view account_key_id);

}  // namespace zq_crypto::session_key
