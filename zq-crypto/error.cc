/*
 * Builds the log text of the component's errors: the name of the kind, followed by the payload's
 * text if there is one. Error::log_text picks the outer form and visits the payload with
 * PayloadText, which hands nested errors on to their own log_text or to json_error_log_text, where
 * redaction is decided. Text is gathered in OpaqueString throughout because a JSON diagnostic may
 * end up inside it. A new kind needs an entry in both carries_payload and kind_name.
 */
#include "zq-crypto/error.h"

#include "foundation/unreachable/unreachable.h"
#include "foundation/zq-log/json_error_form.h"

namespace zq_crypto {
namespace {

// Must agree with the factories in the class: a kind built there with a payload belongs in the
// true group. The switch has no default, so a compiler can warn about a kind that was not sorted
// into either group.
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
  // Reached only by a value that is no enumerator, which then counts as having no payload.
  return false;
}

using zq_opaque_types::OpaqueString;

// The payload's text: wiping, since a JSON error's (unredacted) quotes the
// input it could not read.
struct PayloadText {
  // std::visit needs an overload for each alternative of the variant; Error::log_text returns
  // before visiting when a kind has no payload.
  OpaqueString operator()(std::monostate) const { return {}; }
  OpaqueString operator()(jwk::KeyOp op) const { return OpaqueString(jwk::log_name(op)); }
  OpaqueString operator()(const keys::KeyId& kid) const { return OpaqueString(kid.log_text()); }
  OpaqueString operator()(const std::string& text) const { return OpaqueString(text); }
  OpaqueString operator()(const secret_key::SecretKeyError& error) const {
    return OpaqueString(error.log_text());
  }
  OpaqueString operator()(q4_email_validation::EmailValidationError error) const {
    return OpaqueString(q4_email_validation::log_text(error));
  }
  // Serves both the nonce length and the PBKDF2 count: a 13-byte nonce shows as
  // "GcmBadNonceLen(13)".
  OpaqueString operator()(std::uint64_t number) const {
    return OpaqueString(std::to_string(number));
  }
  OpaqueString operator()(const RsaDecryptFailure& failure) const {
    // Gives only the inside of the braces; Error::log_text adds the name and the braces around it.
    OpaqueString text("decryption_kid: ");
    text.append(failure.decryption_kid.log_text());
    text.append(", specified_kid: ");
    text.append(failure.specified_kid.log_text());
    text.append(", alg: ");
    text.append(jwk::log_name(failure.alg));
    return text;
  }
  // Nested errors bring their own parentheses, so a validation text "x" ends up as
  // "EncData(Validation(x))".
  OpaqueString operator()(const EncDataError& error) const { return error.log_text(); }
  OpaqueString operator()(ec::NamedCurve curve) const { return OpaqueString(jwk::log_name(curve)); }
  OpaqueString operator()(jwk::KeyType type) const { return OpaqueString(jwk::log_name(type)); }
  OpaqueString operator()(const zq_json::Error& error) const { return json_error_log_text(error); }
  OpaqueString operator()(MasterPasswordError) const { return "master password was empty"; }
};

// `name(` `inner` `)`.
OpaqueString enclosed(std::string_view name, const OpaqueString& inner) {
  OpaqueString text(name);
  text.push_back('(');
  text.append(inner.view());
  text.push_back(')');
  return text;
}

}  // namespace

zq_opaque_types::OpaqueString json_error_log_text(const zq_json::Error& error) {
  using zq_log::loggable::JsonErrorClass;
  // Syntax is the fallback: a category other than kData and kIo is treated as a syntax error.
  JsonErrorClass error_class = JsonErrorClass::Syntax;
  if (error.category() == zq_json::Category::kData) error_class = JsonErrorClass::Data;
  if (error.category() == zq_json::Category::kIo) error_class = JsonErrorClass::Io;
  // A value here is the replacement text and hides the diagnostic; an empty optional means the
  // diagnostic may be shown. The question is asked on each call, so the same error can give
  // different texts at different times.
  if (auto redacted = zq_log::loggable::json_error_redaction(error_class)) {
    return OpaqueString(*redacted);
  }
  return error.diagnostic();
}

zq_opaque_types::OpaqueString EncDataError::log_text() const {
  // Null for Validation, whose detail is a string. The two cases that dereference it are made only
  // by factories that store a JSON error, so kind and detail must stay paired that way.
  const auto* json = std::get_if<zq_json::Error>(&detail_);
  switch (kind_) {
    case Kind::BadEncoding:
      return enclosed("BadEncoding", json_error_log_text(*json));
    case Kind::Serializing:
      return enclosed("Serializing", json_error_log_text(*json));
    case Kind::Validation:
      break;
  }
  // std::get throws on the wrong alternative; only the validation factory stores a string, and
  // only its kind gets here.
  return enclosed("Validation", OpaqueString(std::get<std::string>(detail_)));
}

// The payload is left at its first alternative, std::monostate, which log_text reads as "no
// payload". Kinds with a payload must go through their factory, which uses the private constructor
// and skips this check; Error(Kind::EncData), for one, ends in unreachable.
Error::Error(Kind kind) : kind_(kind) {
  if (carries_payload(kind)) {
    zq_unreachable::unreachable("crypto error kind needs a payload");
  }
}

// The views point at string literals, so they stay valid for the whole run and may be kept without
// a copy.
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
  // An empty name, for a value outside the enumerators.
  return {};
}

zq_opaque_types::OpaqueString Error::log_text() const {
  // This payload has named fields, so it takes braces instead of parentheses: "RsaDecryptFailed {
  // decryption_kid: .., specified_kid: .., alg: .. }".
  if (kind_ == Kind::RsaDecryptFailed) {
    OpaqueString text(kind_name(kind_));
    text.append(" { ");
    text.append(std::visit(PayloadText{}, payload_).view());
    text.append(" }");
    return text;
  }
  // The stored payload decides here, not the kind, so RngError gives just "RngError" with no empty
  // parentheses.
  if (std::holds_alternative<std::monostate>(payload_)) return OpaqueString(kind_name(kind_));
  return enclosed(kind_name(kind_), std::visit(PayloadText{}, payload_));
}

}  // namespace zq_crypto
