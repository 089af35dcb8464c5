/*
 * Reads the JSON record inside a token into ServiceAccountCredentials. deserialize_credentials
 * walks the record and hands each field to its own reader, which checks the value and turns it
 * into its final type; store() puts the result into a local optional. The first failure ends the
 * read and is passed up. The muk takes a longer path: it is buffered, matched against two forms,
 * rebuilt as a JWK if it came in the short one, and then made into a Muk.
 */
#include "zq-service-account-token-parser/types.h"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "foundation/json/read.h"
#include "loose-url/url.h"

namespace zq_service_account_token_parser::types {
namespace {

using zq_json::Field;
using zq_json::Presence;
using zq_json::Reader;
using zq_json::Status;

constexpr std::string_view kDefaultScheme = "https://";

enum class CliMukKey : std::uint8_t { kK, kDerivation };
// Has to name the last enumerator, so a key added at the end of the enum means a change here too.
constexpr CliMukKey last_value(CliMukKey) { return CliMukKey::kDerivation; }
constexpr Field cli_muk_field(CliMukKey key) {
  switch (key) {
    case CliMukKey::kK:
      return {"k"};
    case CliMukKey::kDerivation:
      return {"derivation"};
  }
  return {};
}
constexpr auto kCliMukRecord = zq_json::record_spec<cli_muk_field>("struct Cli");

// The order is part of the format: a record written as a JSON array has no keys, and its values
// are matched to these enumerators by position. Reordering them would break such tokens.
enum class CredentialsKey : std::uint8_t {
  kSignInAddress,
  kEmail,
  kSecretKey,
  kSrpX,
  kMuk,
  kUserAuth,
  kDeviceUuid,
  kThrottleSecret,
};
constexpr CredentialsKey last_value(CredentialsKey) { return CredentialsKey::kThrottleSecret; }
constexpr Field credentials_field(CredentialsKey key) {
  switch (key) {
    case CredentialsKey::kSignInAddress:
      return {"signInAddress"};
    case CredentialsKey::kEmail:
      return {"email"};
    case CredentialsKey::kSecretKey:
      return {"secretKey"};
    case CredentialsKey::kSrpX:
      return {"srpX"};
    case CredentialsKey::kMuk:
      return {"muk"};
    case CredentialsKey::kUserAuth:
      return {"userAuth"};
    case CredentialsKey::kDeviceUuid:
      return {"deviceUuid"};
    case CredentialsKey::kThrottleSecret:
      // The one field that may be missing or null. Leaving out another one fails the read, for
      // example with "missing field `email`".
      return {"throttleSecret", Presence::kOptional};
  }
  return {};
}
constexpr auto kCredentialsRecord =
    zq_json::record_spec<credentials_field>("struct ServiceAccountCredentials");

// Moves a reader's result into its slot, or passes its error on and leaves the slot as it was.
template <typename T>
Status store(std::expected<T, zq_json::Error> value, std::optional<T>& out) {
  if (!value) return std::unexpected(std::move(value.error()));
  out = std::move(*value);
  return {};
}

std::expected<deserialize_muk::CliMuk, zq_json::Error> read_cli_muk(Reader& reader) {
  deserialize_muk::CliMuk cli;
  auto done =
      zq_json::read_record(reader, kCliMukRecord, [&](CliMukKey field, Reader& r) -> Status {
        switch (field) {
          case CliMukKey::kK: {
            auto k = r.read_string("a string");
            if (!k) return std::unexpected(std::move(k.error()));
            cli.k = zq_opaque_types::OpaqueString(k->text);
            return {};
          }
          case CliMukKey::kDerivation: {
            // Kept as raw JSON of whatever type, since jwk_from_cli looks inside it. A derivation
            // that is a plain string thus still matches this form and gets the more exact error
            // there.
            auto derivation = r.read_value(zq_json::DuplicateKeys::kKeep);
            if (!derivation) return std::unexpected(std::move(derivation.error()));
            cli.derivation = std::move(*derivation);
            return {};
          }
        }
        return {};
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return cli;
}

std::expected<deserialize_muk::SupportedMukSerializations, zq_json::Error> read_muk_form(
    const zq_json::Value& value) {
  // The JWK form is tried first, so a value that fits both is taken as a JWK. The errors of the
  // two attempts are dropped in favour of one general message.
  if (auto jwk = zq_crypto::jwk::Jwk::from_json_value(value)) return std::move(*jwk);
  if (auto cli = zq_json::from_value(value, read_cli_muk)) return std::move(*cli);
  return std::unexpected(zq_json::Error::custom(
      "data did not match any variant of untagged enum SupportedMukSerializations"));
}

// The JWK {"k", "kid": "mp", "alg"} of the short form.
std::expected<zq_crypto::jwk::Jwk, zq_json::Error> jwk_from_cli(
    const deserialize_muk::CliMuk& cli) {
  const zq_json::Object* derivation = cli.derivation.as_object();
  // A derivation that is not an object gives a null pointer here, so it ends in the same error as
  // an object without "alg".
  const zq_json::Value* alg = derivation ? derivation->find("alg") : nullptr;
  if (alg == nullptr) {
    return std::unexpected(zq_json::Error::custom("no alg field was found in derivation"));
  }
  zq_json::Object object;
  object.set("k", zq_json::Value(cli.k.view()));
  // The short form has no key id of its own, so this fixed one is used.
  object.set("kid", zq_json::Value("mp"));
  // Passed on unchecked; a value such as "XYZ" is refused when the JWK is read below.
  object.set("alg", *alg);
  auto jwk = zq_crypto::jwk::Jwk::from_json_value(zq_json::Value(std::move(object)));
  if (!jwk) return std::unexpected(zq_json::Error::custom("failed to deserialize to JWK"));
  return std::move(*jwk);
}

}  // namespace

std::expected<std::string, zq_json::Error> deserialize_sign_in_address(Reader& reader) {
  // The text must be usable straight from the input, so a string with an escape in it is refused
  // even if it would decode to a good address.
  auto text = zq_json::read_borrowed_str(reader);
  if (!text) return std::unexpected(std::move(text.error()));
  auto url = zq_url::UrlExtension::parse_loose_opts(*text, kDefaultScheme);
  if (!url)
    return std::unexpected(reader.locate(zq_json::Error::custom("invalid sign-in address")));
  return std::string(url->href().view());
}

std::expected<zq_crypto::srp::X, zq_json::Error> deserialize_srp_x(Reader& reader) {
  auto text = zq_json::read_borrowed_str(reader);
  if (!text) return std::unexpected(std::move(text.error()));
  // Refuses more than bad digits: "xyz" fails as SrpBadDecoding, and "0", though valid
  // hexadecimal, as SrpBadX.
  auto x = zq_crypto::srp::X::try_from_hex(
      std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
  if (!x) return std::unexpected(reader.locate(zq_json::Error::custom(x.error().log_text())));
  return std::move(*x);
}

std::expected<zq_uuid::Uuid<zq_uuid::Device>, zq_json::Error> deserialize_device_uuid(
    Reader& reader) {
  auto text = zq_json::read_borrowed_str(reader);
  // The reader's own error is replaced, so a number and an escaped string both report that the
  // device uuid is not there.
  if (!text) {
    return std::unexpected(reader.locate(zq_json::Error::custom(
        "service account token is invalid: service account token did not contain device uuid")));
  }
  return zq_uuid::Uuid<zq_uuid::Device>(*text);
}

namespace deserialize_muk {

std::expected<zq_crypto::muk::Muk, zq_json::Error> deserialize(Reader& reader) {
  // Buffered because two forms may have to be tried on the same value, and the reader passes over
  // it once. Repeated keys are kept so that a short form with "k" twice is still refused when it
  // is matched.
  auto buffered = reader.read_value(zq_json::DuplicateKeys::kKeep);
  if (!buffered) return std::unexpected(std::move(buffered.error()));
  // The tree's strings (key material among them) are wiped when released.
  const zq_json::Value value = std::move(*buffered);

  auto form = read_muk_form(value);
  if (!form) return std::unexpected(reader.locate(std::move(form.error())));
  std::optional<zq_crypto::jwk::Jwk> jwk;
  // A short form is first rebuilt as a JWK, so both forms go through the same Muk constructor and
  // its checks.
  if (auto* cli = std::get_if<CliMuk>(&*form)) {
    auto rebuilt = jwk_from_cli(*cli);
    if (!rebuilt) return std::unexpected(reader.locate(std::move(rebuilt.error())));
    jwk = std::move(*rebuilt);
  } else {
    jwk = std::move(std::get<zq_crypto::jwk::Jwk>(*form));
  }
  auto muk = zq_crypto::muk::Muk::new_from_jwk(std::move(*jwk));
  if (!muk) return std::unexpected(reader.locate(zq_json::Error::custom(muk.error().log_text())));
  return std::move(*muk);
}

}  // namespace deserialize_muk

std::expected<ServiceAccountCredentials, zq_json::Error> deserialize_credentials(Reader& reader) {
  // The fields of an object can come in any order, so each waits in an optional until the whole
  // record has been read.
  std::optional<std::string> sign_in_address;
  std::optional<zq_crypto::user_email_address::UserEmail> email;
  std::optional<zq_crypto::secret_key::SecretKey> secret_key;
  std::optional<zq_crypto::srp::X> srp_x;
  std::optional<zq_crypto::muk::Muk> muk;
  std::optional<zq_q4_types::auth::AuthUserAuthResponse> user_auth;
  std::optional<zq_uuid::Uuid<zq_uuid::Device>> device_uuid;
  std::optional<zq_throttle_token::ThrottleSecret> throttle_secret;

  auto done = zq_json::read_record(
      reader, kCredentialsRecord, [&](CredentialsKey field, Reader& r) -> Status {
        switch (field) {
          case CredentialsKey::kSignInAddress:
            return store(deserialize_sign_in_address(r), sign_in_address);
          case CredentialsKey::kEmail:
            return store(zq_crypto::user_email_address::UserEmail::deserialize(r), email);
          case CredentialsKey::kSecretKey:
            return store(zq_crypto::secret_key::SecretKey::deserialize(r), secret_key);
          case CredentialsKey::kSrpX:
            return store(deserialize_srp_x(r), srp_x);
          case CredentialsKey::kMuk:
            return store(deserialize_muk::deserialize(r), muk);
          case CredentialsKey::kUserAuth:
            return store(zq_q4_types::auth::AuthUserAuthResponse::deserialize(r), user_auth);
          case CredentialsKey::kDeviceUuid:
            return store(deserialize_device_uuid(r), device_uuid);
          case CredentialsKey::kThrottleSecret:
            return zq_json::read_optional_into(r, throttle_secret,
                                               zq_throttle_token::read_throttle_secret);
        }
        return {};
      });
  // This check must come before the values are taken out below: a record with a required field
  // missing has failed here, so those optionals are filled. throttle_secret may be empty and is
  // moved as an optional, without being dereferenced.
  if (!done) return std::unexpected(std::move(done.error()));
  // The values are matched to the struct's members by position, so this order has to follow the
  // declaration in credentials.h.
  return ServiceAccountCredentials{
      std::move(*sign_in_address), std::move(*email),         std::move(*secret_key),
      std::move(*srp_x),           std::move(*muk),           std::move(*user_auth),
      std::move(*device_uuid),     std::move(throttle_secret)};
}

}  // namespace zq_service_account_token_parser::types
