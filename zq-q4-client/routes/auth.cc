/*
 * Runs the proof exchange that ends a sign-in and yields the signed-in user's id. verify_auth
 * computes the client's hashes from the session id and the account key, posts the verify hash as
 * JSON and reads the answer through VerifyResponse. The hash text sent in the body is also an
 * input of the expected server hash, so both must come from the same compute_client_hash result.
 * The user id is given out only after the service's hash has matched.
 */
#include "zq-q4-client/routes/auth.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "foundation/ids/uuid_json.h"
#include "foundation/json/read.h"
#include "foundation/json/writer.h"
#include "foundation/zq-encoding/format.h"
#include "zq-crypto/digest.h"
#include "zq-crypto/session_key.h"
#include "zq-q4-client/url.h"

namespace zq_q4_client::routes::auth {
namespace {

enum class VerifyResponseKey : std::uint8_t { kUserUuid, kServerVerifyHash };
constexpr VerifyResponseKey last_value(VerifyResponseKey) {
  return VerifyResponseKey::kServerVerifyHash;
}
// Ties each key to its exact JSON name. The return after the switch is reached only by a value
// outside the enumerators.
constexpr zq_json::Field verify_response_field(VerifyResponseKey key) {
  switch (key) {
    case VerifyResponseKey::kUserUuid:
      return {"userUuid"};
    case VerifyResponseKey::kServerVerifyHash:
      return {"serverVerifyHash"};
  }
  return {};
}
constexpr auto kVerifyResponseRecord =
    zq_json::record_spec<verify_response_field>("struct VerifyResponse");

constexpr std::array<std::string_view, 4> kVerifySegments = {"api", "v2", "auth", "verify"};

// The compact JSON body of the verification request. It holds the session
// id, so the text is built in a buffer that is wiped afterwards.
Bytes verify_body(std::string_view session_id, std::string_view client_verify_hash,
                  std::string_view client) {
  std::string text;
  // Reserved up front so that the string does not reallocate while it grows: a reallocation would
  // free a buffer still holding the session id, out of reach of the wipe below. The fixed JSON
  // text takes 64 of the 128 characters, and the factor of two leaves room for escapes that at
  // most double the values. Values of 26, 43 and 100 characters reserve 128 + 2 * 169 = 466.
  text.reserve(128 + 2 * (session_id.size() + client_verify_hash.size() + client.size()));
  zq_json::Writer writer(text);
  writer.begin_object();
  writer.key("sessionID");
  writer.string(session_id);
  writer.key("clientVerifyHash");
  writer.string(client_verify_hash);
  writer.key("client");
  writer.string(client);
  writer.key("device");
  writer.null();
  writer.end_object();
  Bytes body = to_bytes(text);
  // Must come after the copy into `body`. It covers the whole capacity, and OPENSSL_cleanse is
  // used because a compiler may drop a plain memset on a string about to be destroyed.
  OPENSSL_cleanse(text.data(), text.capacity());
  return body;
}

// SHA-256(hA || SHA-256(client verify hash text)): what the service must
// have sent as its verify hash.
zq_crypto::digest::Sha256Digest expected_server_hash(
    const zq_crypto::digest::Sha256Digest& session_id_hash, std::string_view client_verify_hash) {
  // Hashes the characters of the verify hash exactly as they were sent, not bytes decoded from
  // them.
  zq_crypto::digest::Sha256Digest inner =
      zq_crypto::digest::sha256({reinterpret_cast<const std::uint8_t*>(client_verify_hash.data()),
                                 client_verify_hash.size()});
  // Two 32-byte digests: the session id hash fills bytes 0 to 31, the inner hash bytes 32 to 63.
  // The order matters, since swapping them gives another digest.
  std::array<std::uint8_t, 64> joined;
  std::copy(session_id_hash.begin(), session_id_hash.end(), joined.begin());
  std::copy(inner.begin(), inner.end(), joined.begin() + 32);
  return zq_crypto::digest::sha256(joined);
}

}  // namespace

// The callback fills `out` one key at a time, and `out` is returned only once read_record has
// succeeded, so a half-filled record does not reach the caller.
std::expected<VerifyResponse, zq_json::Error> VerifyResponse::deserialize(zq_json::Reader& reader) {
  VerifyResponse out;
  auto done = zq_json::read_record(
      reader, kVerifyResponseRecord,
      [&](VerifyResponseKey field, zq_json::Reader& r) -> std::expected<void, zq_json::Error> {
        switch (field) {
          case VerifyResponseKey::kUserUuid: {
            auto user = zq_uuid::read_uuid<zq_uuid::User>(r);
            if (!user) return std::unexpected(std::move(user.error()));
            out.user_uuid = std::move(*user);
            return {};
          }
          case VerifyResponseKey::kServerVerifyHash: {
            auto hash = zq_encoding::format::expected_base64url::deserialize(r);
            if (!hash) return std::unexpected(std::move(hash.error()));
            out.server_verify_hash = std::move(*hash);
            return {};
          }
        }
        return {};
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

zq_async::Task<std::expected<zq_uuid::Uuid<zq_uuid::User>, Error>> verify_auth(
    const AuthenticatedSession& session, session_refresher::VerifyAuthParams params) {
  const zq_crypto::session_key::ClientHash hashes =
      zq_crypto::session_key::compute_client_hash(session.session_id(), params.account_key.text());
  Bytes body = verify_body(session.session_id(), hashes.client_verify_hash, params.client);
  // Kept in a named local because the session takes the URL as a view, whose text must live until
  // the send has finished.
  const std::string url = format_url(params.url, kVerifySegments);

  // Never sent twice: `session` is built on a sign-in's session, whose
  // connections never idled.
  auto answer = co_await session.send(url, zq_http_fetcher::Method::kPost, Headers{},
                                      std::move(body), WriteRepeat::kHarmful);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  auto verified = zq_json::from_bytes(*answer, VerifyResponse::deserialize);
  if (!verified) co_return std::unexpected(Error::deserialization(std::move(verified.error())));

  zq_crypto::digest::Sha256Digest expected =
      expected_server_hash(hashes.session_id_hash, hashes.client_verify_hash);
  const zq_encoding::Bytes& given = verified->server_verify_hash;
  // The length is checked first because the service's hash can decode to any length, while
  // CRYPTO_memcmp reads expected.size() bytes from both sides: a 20-byte hash is refused here
  // without a read past its end. The comparison takes the same time wherever the bytes differ.
  if (given.size() != expected.size() ||
      CRYPTO_memcmp(given.data(), expected.data(), expected.size()) != 0) {
    co_return std::unexpected(Error(Error::Kind::InvalidSessionHash));
  }
  co_return std::move(verified->user_uuid);
}

}  // namespace zq_q4_client::routes::auth
