/*
 * Holds the cryptography of an authenticated session. A session id read from JSON is checked but
 * kept as text, because that text names the AES key, opens every signed request text and is hashed
 * for verification. Creating a session key builds the AES key first and then derives the
 * request-MAC key from it. Bodies are sealed and opened by the AES key alone, while request
 * signing uses only the derived key.
 */
#include "zq-crypto/session_key.h"

#include <openssl/crypto.h>

#include <array>

#include "foundation/json/text_reader.h"
#include "foundation/zq-encoding/encoding.h"

namespace zq_crypto::session_key {
namespace {

// Shared with the service: the request-MAC key is HMAC-SHA256 of this
// sentence under the session key.
constexpr std::string_view kMacKeySentence =
    "Requests are signed with a key grown from this sentence.";
static_assert(kMacKeySentence.size() == 56);

// As 12 is a multiple of 3, base64url turns the prefix into exactly 16 characters with no padding.
constexpr std::size_t kMacTagPrefixLength = 12;

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Changes only A-Z, independent of the locale; other bytes pass through.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::expected<SessionId, zq_json::Error> SessionId::deserialize(zq_json::Reader& reader) {
  auto token = reader.read_string("a string");
  if (!token) return std::unexpected(std::move(token.error()));
  const std::string_view text = token->text;
  // The decoded bytes are discarded: decoding serves only as a test, and the received spelling is
  // what gets stored.
  if (!zq_encoding::from_base32(text)) {
    return std::unexpected(reader.locate(zq_json::Error::custom("invalid session ID encoding")));
  }
  // The search also finds nothing in an empty text, so this one test covers both refusals.
  if (text.find_first_not_of('\0') == std::string_view::npos) {
    return std::unexpected(reader.locate(zq_json::Error::custom("invalid session ID of 0")));
  }
  return SessionId(text);
}

std::expected<SessionKey, Error> SessionKey::create(SessionId session_id,
                                                    zq_opaque_types::SecretBytes key) {
  // Reads the session id's text, so it must come before session_id is moved into the result.
  auto aes = aes_key::AesKey::create(jwk::KeyAlgorithm::A256Gcm,
                                     keys::KeyId::from_session_id(session_id.text()), key);
  if (!aes) return std::unexpected(std::move(aes.error()));
  // Must run while `aes` still holds the key, before it is moved into the result.
  hmac::HmacSha256Tag mac_key_bytes =
      hmac::HmacSha256Key(aes->key_bytes()).sign(as_bytes(kMacKeySentence));
  hmac::HmacSha256Key mac_key(mac_key_bytes);
  // The tag is key material: it must not stay on the stack.
  OPENSSL_cleanse(mac_key_bytes.data(), mac_key_bytes.size());
  return SessionKey(std::move(*aes), std::move(session_id), std::move(mac_key));
}

std::expected<jwe_b::JweB, Error> SessionKey::encrypt(
    std::span<const std::uint8_t> plaintext) const {
  return aes_key_.encrypt(plaintext);
}

std::expected<zq_opaque_types::SecretBytes, Error> SessionKey::decrypt_jwe_b_bytes(
    std::span<const std::uint8_t> body) const {
  // Parses straight from the caller's bytes, viewed as text; the blob is then given up to the AES
  // key.
  auto blob = jwe_b::JweB::from_json_for_opening(
      std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  if (!blob)
    return std::unexpected(Error::enc_data(EncDataError::bad_encoding(std::move(blob.error()))));
  return aes_key_.decrypt_jwe_b(std::move(*blob));
}

std::expected<zq_opaque_types::SecretBytes, Error> SessionKey::decrypt_jwe_b_bytes(
    zq_opaque_types::SecretBytes&& body) const {
  auto blob = jwe_b::JweB::from_json_for_opening(std::move(body));
  if (!blob)
    return std::unexpected(Error::enc_data(EncDataError::bad_encoding(std::move(blob.error()))));
  return aes_key_.decrypt_jwe_b(std::move(*blob));
}

std::string SessionKey::request_mac(std::string_view method, const zq_url::Url& url,
                                    std::uint64_t request_id) const {
  const std::string id = std::to_string(request_id);
  // The signed text begins with the session id: wiped when released.
  zq_opaque_types::OpaqueString message;
  message.reserve(128 + url.path().size() + (url.query() ? url.query()->size() : 0));
  // For session id S, method GET, host HOST, path /a, query x=1 and request id 7, the signed text
  // becomes S|GET|host/a?x=1|v1|7.
  message += session_id_.text();
  message += '|';
  message += method;
  message += '|';
  message += ascii_lower(url.host_str().value_or(""));
  message += url.path().view();
  // Written even when there is no query, so the example then reads S|GET|host/a?|v1|7. Leaving it
  // out would change the MAC.
  message += '?';
  if (url.query()) message += url.query()->view();
  message += "|v1|";
  message += id;
  const hmac::HmacSha256Tag tag = mac_key_.sign(as_bytes(message.view()));
  // Uses the same `id` string as the signed text, so the number sent and the number signed cannot
  // differ.
  return "v1|" + id + "|" +
         zq_encoding::base64url<std::string>(
             std::span<const std::uint8_t>(tag.data(), kMacTagPrefixLength));
}

ClientHash compute_client_hash(std::string_view session_id, std::string_view account_key_id) {
  const digest::Sha256Digest session_hash = digest::sha256(as_bytes(session_id));
  const digest::Sha256Digest account_hash = digest::sha256(as_bytes(account_key_id));
  std::array<std::uint8_t, 64> joined{};
  // The account hash fills bytes 0 to 31 and the session hash bytes 32 to 63, the reverse of the
  // parameter order. Swapping them would give a different verification hash.
  std::ranges::copy(account_hash, joined.begin());
  std::ranges::copy(session_hash, joined.begin() + 32);
  return ClientHash{session_hash, zq_encoding::base64url<std::string>(digest::sha256(joined))};
}

}  // namespace zq_crypto::session_key
