#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "foundation/json/error.h"
#include "foundation/opaque/opaque_string.h"
#include "zq-crypto/jwk_enums.h"
#include "zq-crypto/key_id.h"
#include "zq-crypto/q4_email_validation.h"
#include "zq-crypto/secret_key_error.h"

namespace zq_crypto {

enum class MasterPasswordError : std::uint8_t { Empty };
inline void format_loggable(std::string& out, MasterPasswordError) {
  out += "master password was empty";
}

// Why encrypted data could not be read, written or accepted.
class EncDataError {
 public:
  enum class Kind : std::uint8_t { BadEncoding, Serializing, Validation };

  static EncDataError bad_encoding(zq_json::Error error) {
    return EncDataError(Kind::BadEncoding, std::move(error));
  }
  static EncDataError serializing(zq_json::Error error) {
    return EncDataError(Kind::Serializing, std::move(error));
  }
  static EncDataError validation(std::string text) {
    return EncDataError(Kind::Validation, std::move(text));
  }

  Kind kind() const { return kind_; }
  // The JSON error of BadEncoding and Serializing, else null.
  const zq_json::Error* json_error() const { return std::get_if<zq_json::Error>(&detail_); }

  // "BadEncoding(...)", "Serializing(...)" or "Validation(...)", the JSON
  // error in its loggable (possibly redacted) form; wiping, as that is.
  zq_opaque_types::OpaqueString log_text() const;
  void format(std::string& out) const { out += log_text().view(); }

 private:
  EncDataError(Kind kind, std::variant<zq_json::Error, std::string> detail)
      : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::variant<zq_json::Error, std::string> detail_;
};

// The loggable text of a JSON reader or writer error: redacted for data and
// input/output errors unless ZQ_UNREDACT_LOGS lifts it, else its diagnostic,
// which may quote the input: a wiping text.
zq_opaque_types::OpaqueString json_error_log_text(const zq_json::Error& error);

// The payload of RsaDecryptFailed.
struct RsaDecryptFailure {
  keys::KeyId decryption_kid;
  keys::KeyId specified_kid;
  jwk::KeyAlgorithm alg;
};

// The one error of the cryptography component. A kind (its discriminant is
// fixed) and, for some kinds, a payload. Its display text, `log_text`, is
// also its loggable form; it never holds key material or secret text.
class Error {
 public:
  enum class Kind : std::uint8_t {
    RngError,
    KeyOperationNotAllowed,
    SymmetricKeyBadFields,
    SymmetricKeyConstructionParam,
    BadDerivationAlg,
    InvalidDataToDecrypt,
    UnexpectedEncryptionVersion,
    DecryptionHashMismatch,
    SecretKey,
    BadEmail,
    SrpUnknownMethod,
    SrpUnknownAlgorithm,
    SrpBadServerPublic,
    SrpBadSession,
    SrpBadDecoding,
    SrpBadEncoding,
    SrpBadX,
    InvalidPbkdf2Iterations,
    RsaInvalidPublicKey,
    RsaEncryptFailed,
    RsaDecryptFailed,
    JwkBadEncoding,
    EncData,
    GcmBadNonceLen,
    GcmFailedToEncrypt,
    GcmFailedToDecrypt,
    SigningFailed,
    SignatureVerifyFail,
    MismatchedPublicKeyType,
    WrongKeyCurve,
    WrongKeyType,
    UnknownCurve,
    BadEcKeyFields,
    JsonError,
    MasterPassword,
    MalformedExportKdf,
    SecretBadDecoding,
    JwkExportFailure,
    GenerateSigningKey,
    BadDeletionConfirmationPhrase,
  };

  // A kind without payload. Passing a kind that needs a payload is a
  // broken invariant.
  explicit Error(Kind kind);

  static Error key_operation_not_allowed(jwk::KeyOp op) {
    return {Kind::KeyOperationNotAllowed, op};
  }
  static Error symmetric_key_bad_fields(keys::KeyId kid) {
    return {Kind::SymmetricKeyBadFields, std::move(kid)};
  }
  static Error bad_derivation_alg(std::string text) {
    return {Kind::BadDerivationAlg, std::move(text)};
  }
  static Error secret_key(secret_key::SecretKeyError error) {
    return {Kind::SecretKey, std::move(error)};
  }
  static Error bad_email(q4_email_validation::EmailValidationError error) {
    return {Kind::BadEmail, error};
  }
  static Error srp_unknown_method(std::string text) {
    return {Kind::SrpUnknownMethod, std::move(text)};
  }
  static Error srp_unknown_algorithm(std::string text) {
    return {Kind::SrpUnknownAlgorithm, std::move(text)};
  }
  static Error invalid_pbkdf2_iterations(std::uint32_t count) {
    return {Kind::InvalidPbkdf2Iterations, std::uint64_t{count}};
  }
  static Error rsa_invalid_public_key(std::string reason) {
    return {Kind::RsaInvalidPublicKey, std::move(reason)};
  }
  static Error rsa_decrypt_failed(keys::KeyId decryption_kid, keys::KeyId specified_kid,
                                  jwk::KeyAlgorithm alg) {
    return {Kind::RsaDecryptFailed,
            RsaDecryptFailure{std::move(decryption_kid), std::move(specified_kid), alg}};
  }
  static Error enc_data(EncDataError error) { return {Kind::EncData, std::move(error)}; }
  static Error gcm_bad_nonce_len(std::size_t length) {
    return {Kind::GcmBadNonceLen, std::uint64_t{length}};
  }
  static Error mismatched_public_key_type(ec::NamedCurve curve) {
    return {Kind::MismatchedPublicKeyType, curve};
  }
  static Error wrong_key_curve(ec::NamedCurve curve) { return {Kind::WrongKeyCurve, curve}; }
  static Error wrong_key_type(jwk::KeyType type) { return {Kind::WrongKeyType, type}; }
  static Error json_error(zq_json::Error error) {
    return {Kind::JsonError, Payload(std::in_place_type<zq_json::Error>, std::move(error))};
  }
  static Error master_password(MasterPasswordError error) { return {Kind::MasterPassword, error}; }
  static Error jwk_export_failure(std::string text) {
    return {Kind::JwkExportFailure, std::move(text)};
  }

  Kind kind() const { return kind_; }

  // The payload of the given type, or null when the error holds another.
  template <typename T>
  const T* payload() const {
    return std::get_if<T>(&payload_);
  }

  // The variant's name, followed by the payload's text in parentheses for
  // kinds that carry one. JSON errors inside show in their loggable form,
  // which depends on ZQ_UNREDACT_LOGS at the time of the call (and may then
  // quote the input: the text is wiping).
  zq_opaque_types::OpaqueString log_text() const;
  void format(std::string& out) const { out += log_text().view(); }

 private:
  using Payload =
      std::variant<std::monostate, jwk::KeyOp, keys::KeyId, std::string, secret_key::SecretKeyError,
                   q4_email_validation::EmailValidationError, std::uint64_t, RsaDecryptFailure,
                   EncDataError, ec::NamedCurve, jwk::KeyType, zq_json::Error, MasterPasswordError>;

  Error(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  Payload payload_;
};

// The variant's name alone, e.g. "GcmFailedToDecrypt".
std::string_view kind_name(Error::Kind kind);

}  // namespace zq_crypto
