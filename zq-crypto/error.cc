#include "zq-crypto/error.h"

#include <array>

#include "foundation/unreachable/unreachable.h"
#include "foundation/zq-log/json_error_form.h"

namespace zq_crypto {
namespace {

constexpr std::array<std::string_view, 40> kKindNames = {
    "RngError",
    "KeyOperationNotAllowed",
    "SymmetricKeyBadFields",
    "SymmetricKeyConstructionParam",
    "BadDerivationAlg",
    "InvalidDataToDecrypt",
    "UnexpectedEncryptionVersion",
    "DecryptionHashMismatch",
    "SecretKey",
    "BadEmail",
    "SrpUnknownMethod",
    "SrpUnknownAlgorithm",
    "SrpBadServerPublic",
    "SrpBadSession",
    "SrpBadDecoding",
    "SrpBadEncoding",
    "SrpBadX",
    "InvalidPbkdf2Iterations",
    "RsaInvalidPublicKey",
    "RsaEncryptFailed",
    "RsaDecryptFailed",
    "JwkBadEncoding",
    "EncData",
    "GcmBadNonceLen",
    "GcmFailedToEncrypt",
    "GcmFailedToDecrypt",
    "SigningFailed",
    "SignatureVerifyFail",
    "MismatchedPublicKeyType",
    "WrongKeyCurve",
    "WrongKeyType",
    "UnknownCurve",
    "BadEcKeyFields",
    "JsonError",
    "MasterPassword",
    "MalformedExportKdf",
    "SecretBadDecoding",
    "JwkExportFailure",
    "GenerateSigningKey",
    "BadDeletionConfirmationPhrase",
};

bool carries_payload(Error::Kind kind) {
  using K = Error::Kind;
  switch (kind) {
    case K::KeyOperationNotAllowed:
    case K::SymmetricKeyBadFields:
    case K::BadDerivationAlg:
    case K::SecretKey:
    case K::BadEmail:
    case K::SrpUnknownMethod:
    case K::SrpUnknownAlgorithm:
    case K::InvalidPbkdf2Iterations:
    case K::RsaInvalidPublicKey:
    case K::RsaDecryptFailed:
    case K::EncData:
    case K::GcmBadNonceLen:
    case K::MismatchedPublicKeyType:
    case K::WrongKeyCurve:
    case K::WrongKeyType:
    case K::JsonError:
    case K::MasterPassword:
    case K::JwkExportFailure:
      return true;
    default:
      return false;
  }
}

struct PayloadText {
  std::string operator()(std::monostate) const { return {}; }
  std::string operator()(jwk::KeyOp op) const { return std::string(jwk::log_name(op)); }
  std::string operator()(const keys::KeyId& kid) const { return kid.log_text(); }
  std::string operator()(const std::string& text) const { return text; }
  std::string operator()(const secret_key::SecretKeyError& error) const {
    return std::string(error.log_text());
  }
  std::string operator()(q4_email_validation::EmailValidationError error) const {
    return std::string(q4_email_validation::log_text(error));
  }
  std::string operator()(std::uint64_t number) const { return std::to_string(number); }
  std::string operator()(const RsaDecryptFailure& failure) const {
    return "decryption_kid: " + failure.decryption_kid.log_text() +
           ", specified_kid: " + failure.specified_kid.log_text() +
           ", alg: " + std::string(jwk::log_name(failure.alg));
  }
  std::string operator()(const EncDataError& error) const { return error.log_text(); }
  std::string operator()(ec::NamedCurve curve) const { return std::string(jwk::log_name(curve)); }
  std::string operator()(jwk::KeyType type) const { return std::string(jwk::log_name(type)); }
  std::string operator()(const zq_json::Error& error) const { return json_error_log_text(error); }
  std::string operator()(MasterPasswordError) const { return "master password was empty"; }
};

}  // namespace

std::string json_error_log_text(const zq_json::Error& error) {
  using zq_log::loggable::JsonErrorClass;
  JsonErrorClass error_class = JsonErrorClass::Syntax;
  if (error.category() == zq_json::Category::kData) error_class = JsonErrorClass::Data;
  if (error.category() == zq_json::Category::kIo) error_class = JsonErrorClass::Io;
  if (auto redacted = zq_log::loggable::json_error_redaction(error_class)) {
    return std::string(*redacted);
  }
  return error.diagnostic();
}

std::string EncDataError::log_text() const {
  const auto* json = std::get_if<zq_json::Error>(&detail_);
  switch (kind_) {
    case Kind::BadEncoding:
      return "BadEncoding(" + json_error_log_text(*json) + ")";
    case Kind::Serializing:
      return "Serializing(" + json_error_log_text(*json) + ")";
    case Kind::Validation:
      break;
  }
  return "Validation(" + std::get<std::string>(detail_) + ")";
}

Error::Error(Kind kind) : kind_(kind) {
  if (carries_payload(kind)) {
    zq_unreachable::unreachable("crypto error kind needs a payload");
  }
}

std::string_view kind_name(Error::Kind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

std::string Error::log_text() const {
  std::string text(kind_name(kind_));
  if (kind_ == Kind::RsaDecryptFailed) {
    return text + " { " + std::visit(PayloadText{}, payload_) + " }";
  }
  if (std::holds_alternative<std::monostate>(payload_)) return text;
  return text + "(" + std::visit(PayloadText{}, payload_) + ")";
}

}  // namespace zq_crypto
