#include "zq-crypto/error.h"

#include "foundation/unreachable/unreachable.h"
#include "foundation/zq-log/json_error_form.h"

namespace zq_crypto {
namespace {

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
    case K::RngError:
    case K::SymmetricKeyConstructionParam:
    case K::InvalidDataToDecrypt:
    case K::UnexpectedEncryptionVersion:
    case K::DecryptionHashMismatch:
    case K::SrpBadServerPublic:
    case K::SrpBadSession:
    case K::SrpBadDecoding:
    case K::SrpBadEncoding:
    case K::SrpBadX:
    case K::RsaEncryptFailed:
    case K::JwkBadEncoding:
    case K::GcmFailedToEncrypt:
    case K::GcmFailedToDecrypt:
    case K::SigningFailed:
    case K::SignatureVerifyFail:
    case K::UnknownCurve:
    case K::BadEcKeyFields:
    case K::MalformedExportKdf:
    case K::SecretBadDecoding:
    case K::GenerateSigningKey:
    case K::BadDeletionConfirmationPhrase:
      return false;
  }
  return false;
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

std::string_view kind_name(Error::Kind kind) {
  switch (kind) {
    case Error::Kind::RngError:
      return "RngError";
    case Error::Kind::KeyOperationNotAllowed:
      return "KeyOperationNotAllowed";
    case Error::Kind::SymmetricKeyBadFields:
      return "SymmetricKeyBadFields";
    case Error::Kind::SymmetricKeyConstructionParam:
      return "SymmetricKeyConstructionParam";
    case Error::Kind::BadDerivationAlg:
      return "BadDerivationAlg";
    case Error::Kind::InvalidDataToDecrypt:
      return "InvalidDataToDecrypt";
    case Error::Kind::UnexpectedEncryptionVersion:
      return "UnexpectedEncryptionVersion";
    case Error::Kind::DecryptionHashMismatch:
      return "DecryptionHashMismatch";
    case Error::Kind::SecretKey:
      return "SecretKey";
    case Error::Kind::BadEmail:
      return "BadEmail";
    case Error::Kind::SrpUnknownMethod:
      return "SrpUnknownMethod";
    case Error::Kind::SrpUnknownAlgorithm:
      return "SrpUnknownAlgorithm";
    case Error::Kind::SrpBadServerPublic:
      return "SrpBadServerPublic";
    case Error::Kind::SrpBadSession:
      return "SrpBadSession";
    case Error::Kind::SrpBadDecoding:
      return "SrpBadDecoding";
    case Error::Kind::SrpBadEncoding:
      return "SrpBadEncoding";
    case Error::Kind::SrpBadX:
      return "SrpBadX";
    case Error::Kind::InvalidPbkdf2Iterations:
      return "InvalidPbkdf2Iterations";
    case Error::Kind::RsaInvalidPublicKey:
      return "RsaInvalidPublicKey";
    case Error::Kind::RsaEncryptFailed:
      return "RsaEncryptFailed";
    case Error::Kind::RsaDecryptFailed:
      return "RsaDecryptFailed";
    case Error::Kind::JwkBadEncoding:
      return "JwkBadEncoding";
    case Error::Kind::EncData:
      return "EncData";
    case Error::Kind::GcmBadNonceLen:
      return "GcmBadNonceLen";
    case Error::Kind::GcmFailedToEncrypt:
      return "GcmFailedToEncrypt";
    case Error::Kind::GcmFailedToDecrypt:
      return "GcmFailedToDecrypt";
    case Error::Kind::SigningFailed:
      return "SigningFailed";
    case Error::Kind::SignatureVerifyFail:
      return "SignatureVerifyFail";
    case Error::Kind::MismatchedPublicKeyType:
      return "MismatchedPublicKeyType";
    case Error::Kind::WrongKeyCurve:
      return "WrongKeyCurve";
    case Error::Kind::WrongKeyType:
      return "WrongKeyType";
    case Error::Kind::UnknownCurve:
      return "UnknownCurve";
    case Error::Kind::BadEcKeyFields:
      return "BadEcKeyFields";
    case Error::Kind::JsonError:
      return "JsonError";
    case Error::Kind::MasterPassword:
      return "MasterPassword";
    case Error::Kind::MalformedExportKdf:
      return "MalformedExportKdf";
    case Error::Kind::SecretBadDecoding:
      return "SecretBadDecoding";
    case Error::Kind::JwkExportFailure:
      return "JwkExportFailure";
    case Error::Kind::GenerateSigningKey:
      return "GenerateSigningKey";
    case Error::Kind::BadDeletionConfirmationPhrase:
      return "BadDeletionConfirmationPhrase";
  }
  return {};
}

std::string Error::log_text() const {
  std::string text(kind_name(kind_));
  if (kind_ == Kind::RsaDecryptFailed) {
    return text + " { " + std::visit(PayloadText{}, payload_) + " }";
  }
  if (std::holds_alternative<std::monostate>(payload_)) return text;
  return text + "(" + std::visit(PayloadText{}, payload_) + ")";
}

}  // namespace zq_crypto
