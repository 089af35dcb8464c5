/*
 * Parses account secret keys from plain or masked text. Reading from JSON first removes the
 * masking when the marker is present, then hands the text to a series of version attempts. These
 * share one parser, which normalises the text, checks its total length and cuts it by position. A
 * parse failure reaches the JSON caller as a fixed message that does not quote the key.
 */
#include "zq-crypto/secret_key.h"

#include <algorithm>

#include "foundation/json/read.h"
#include "foundation/zq-encoding/encoding.h"
#include "foundation/zq-encoding/utf8/utf8.h"

namespace zq_crypto::secret_key {
namespace {

// Lacks 0, 1, I, O and U. These are dropped like dashes or spaces, so one typed in place of a
// valid character shows up as a wrong length.
constexpr std::string_view kKeyAlphabet = "23456789ABCDEFGHJKLMNPQRSTVWXYZ";
constexpr std::size_t kAccountKeyIdLength = 6;
constexpr std::string_view kObfuscationMarker = "obfus";

bool in_key_alphabet(char c) { return kKeyAlphabet.find(c) != std::string_view::npos; }

}  // namespace

std::expected<SecretKey, SecretKeyError> try_parse(std::string_view text,
                                                   std::string_view expected_version,
                                                   std::size_t secret_length) {
  zq_opaque_types::OpaqueString normalized;
  // Normalising never adds characters, so the input size is enough.
  normalized.reserve(text.size());
  for (char c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (in_key_alphabet(c)) normalized.push_back(c);
  }
  const std::size_t version_length = expected_version.empty() ? 2 : expected_version.size();
  const std::string_view key = normalized.view();
  // An A2 key needs 2 + 6 + 25 = 33 characters, an A3 key 2 + 6 + 26 = 34. Testing this first
  // keeps the cuts below in range, and means a wrong length is reported ahead of a wrong version.
  if (key.size() != version_length + kAccountKeyIdLength + secret_length) {
    return std::unexpected(SecretKeyError{
        .kind = SecretKeyError::Kind::WrongLength, .length = key.size(), .version = {}});
  }
  const std::string_view version = key.substr(0, version_length);
  if (!expected_version.empty() && version != expected_version) {
    return std::unexpected(SecretKeyError{.kind = SecretKeyError::Kind::UnrecognizedVersion,
                                          .version = std::string(version)});
  }
  return SecretKey(
      std::string(version),
      zq_uuid::Uuid<zq_uuid::AccountKey>(key.substr(version_length, kAccountKeyIdLength)),
      zq_opaque_types::OpaqueString(key.substr(version_length + kAccountKeyIdLength)));
}

std::expected<SecretKey, SecretKeyError> SecretKey::try_from(
    const zq_opaque_types::OpaqueString& text) {
  if (auto a2 = try_parse(text.view(), "A2", 25)) return a2;
  if (auto a3 = try_parse(text.view(), "A3", 26)) return a3;
  // Without an expected version this attempt can fail only on length. A text of 33 characters
  // starting with B5 therefore ends as WrongLength with length 33, not as UnrecognizedVersion.
  return try_parse(text.view(), "", 26);
}

std::expected<SecretKey, SecretKeyError> SecretKey::try_from(zq_opaque_types::OpaqueString&& text) {
  // The cast selects the const overload; passing an rvalue here would make this function call
  // itself without end.
  auto key = try_from(static_cast<const zq_opaque_types::OpaqueString&>(text));
  text.clear();
  return key;
}

std::expected<SecretKey, zq_json::Error> SecretKey::deserialize(zq_json::Reader& reader) {
  auto token = reader.read_string("a string");
  if (!token) return std::unexpected(std::move(token.error()));
  zq_opaque_types::OpaqueString text(token->text);
  if (text.size() > 4 && text.view().ends_with(kObfuscationMarker)) {
    auto unmasked = obfuscation::deobfuscate(text.view());
    if (!unmasked) {
      return std::unexpected(
          reader.locate(zq_json::Error::custom("secret key was not encoded correctly")));
    }
    text = std::move(*unmasked);
  }
  auto key = try_from(std::move(text));
  if (!key) {
    return std::unexpected(reader.locate(
        zq_json::Error::custom(zq_opaque_types::OpaqueString(key.error().log_text()))));
  }
  return std::move(*key);
}

namespace obfuscation {
namespace {

// Shared with whatever writes masked keys; a protocol constant, not a secret.
constexpr std::string_view kMask =
    "eCnWJHOY6UF2EkNqdM5QdDG2tXKAU6ucPQ0BKBi1MwijCFmIS3WTKWAdhgDoMn9HUZygx0ccKdWCNks0V7xiXbwkj9"
    "BClC21WECyIn7IKaezkRlTosCjxmYN7GLUz7raVHPhlV0laZto5L8FYEeqi";
// Stops the build if an edit changes the mask's length, which also limits how many characters can
// be unmasked.
static_assert(kMask.size() == 149);

}  // namespace

std::optional<zq_opaque_types::OpaqueString> deobfuscate(std::string_view stored) {
  if (stored.size() < kObfuscationMarker.size() || !stored.ends_with(kObfuscationMarker)) {
    return std::nullopt;
  }
  // The marker is not hexadecimal and has to be cut off before decoding.
  auto decoded = zq_encoding::from_hex<zq_opaque_types::SecretBytes>(
      stored.substr(0, stored.size() - kObfuscationMarker.size()));
  if (!decoded) return std::nullopt;
  zq_opaque_types::OpaqueString out;
  const std::size_t length = std::min(decoded->size(), kMask.size());
  // Codes from 128 to 255 take two bytes in UTF-8, so the longest result, 149 characters, needs at
  // most 298 bytes.
  out.reserve(length * 2);
  for (std::size_t i = 0; i < length; ++i) {
    const auto code =
        static_cast<std::uint8_t>((*decoded)[i] ^ static_cast<std::uint8_t>(kMask[i]));
    zq_utf8::append(out, code);  // the character with this code
  }
  return out;
}

}  // namespace obfuscation

}  // namespace zq_crypto::secret_key
