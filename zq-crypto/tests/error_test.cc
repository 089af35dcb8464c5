/*
 * Pins what an error looks like from outside: its log text, its numeric kind and the name of that
 * kind. Errors with a payload are made by factory functions, while the plain constructor serves
 * kinds that carry none. JSON errors are the exception to fixed texts, because their wording also
 * depends on an environment variable that the redaction test sets and clears around its checks.
 */
#include "zq-crypto/error.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/unreachable/unreachable.h"
#include "foundation/zq-log/loggable.h"

namespace zq_crypto {
namespace {

using K = Error::Kind;
using keys::KeyId;

TEST(CryptoError, DisplayTexts) {
  struct Case {
    Error error;
    std::string text;
  };
  // Payloads are printed inside the kind's name, nested errors included. The two secret key cases
  // carry a length of 3 and a version of "A9", and neither value appears in the text. The
  // iteration count is the largest 32-bit unsigned value, which would print as -1 if it were
  // treated as signed.
  const std::vector<Case> cases = {
      {Error(K::RngError), "RngError"},
      {Error(K::InvalidDataToDecrypt), "InvalidDataToDecrypt"},
      {Error(K::GcmFailedToDecrypt), "GcmFailedToDecrypt"},
      {Error(K::RsaEncryptFailed), "RsaEncryptFailed"},
      {Error(K::BadDeletionConfirmationPhrase), "BadDeletionConfirmationPhrase"},
      {Error::gcm_bad_nonce_len(0), "GcmBadNonceLen(0)"},
      {Error::symmetric_key_bad_fields(KeyId::mp()), "SymmetricKeyBadFields(Mp)"},
      {Error::symmetric_key_bad_fields(KeyId::from_cow("ks1")), "SymmetricKeyBadFields(Uuid(ks1))"},
      {Error::symmetric_key_bad_fields(KeyId::cek()), "SymmetricKeyBadFields(Cek)"},
      {Error::wrong_key_curve(ec::NamedCurve::P256), "WrongKeyCurve(P256)"},
      {Error::mismatched_public_key_type(ec::NamedCurve::P256), "MismatchedPublicKeyType(P256)"},
      {Error::key_operation_not_allowed(jwk::KeyOp::Decrypt), "KeyOperationNotAllowed(Decrypt)"},
      {Error::key_operation_not_allowed(jwk::KeyOp::UnwrapKey),
       "KeyOperationNotAllowed(UnwrapKey)"},
      {Error::wrong_key_type(jwk::KeyType::Oct), "WrongKeyType(Oct)"},
      {Error::wrong_key_type(jwk::KeyType::Rsa), "WrongKeyType(RSA)"},
      {Error::bad_derivation_alg("PBES2g-HS256"), "BadDerivationAlg(PBES2g-HS256)"},
      {Error::srp_unknown_method("SRPg-4096"), "SrpUnknownMethod(SRPg-4096)"},
      {Error::invalid_pbkdf2_iterations(4294967295u), "InvalidPbkdf2Iterations(4294967295)"},
      {Error::rsa_invalid_public_key("InvalidComponent"), "RsaInvalidPublicKey(InvalidComponent)"},
      {Error::rsa_decrypt_failed(KeyId::from_cow("a"), KeyId::mp(), jwk::KeyAlgorithm::RsaOaep256),
       "RsaDecryptFailed { decryption_kid: Uuid(a), specified_kid: Mp, alg: RSAOAEP256 }"},
      {Error::enc_data(EncDataError::validation("bad")), "EncData(Validation(bad))"},
      {Error::secret_key({secret_key::SecretKeyError::Kind::WrongLength, 3, ""}),
       "SecretKey(secret key was the wrong length)"},
      {Error::secret_key({secret_key::SecretKeyError::Kind::UnrecognizedVersion, 0, "A9"}),
       "SecretKey(unrecognized secret key version)"},
      {Error::master_password(MasterPasswordError::Empty),
       "MasterPassword(master password was empty)"},
      {Error::jwk_export_failure("no"), "JwkExportFailure(no)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.log_text().view(), c.text);
}

// The numbers sit at the start, middle and end of the enumeration, so inserting, removing or
// reordering a kind before one of them shifts its value and fails here. Code 39 also moves when a
// kind is added between 33 and itself.
TEST(CryptoError, DiscriminantsAndNamesFollowTheFixedOrder) {
  EXPECT_EQ(static_cast<int>(K::RngError), 0);
  EXPECT_EQ(static_cast<int>(K::RsaDecryptFailed), 20);
  EXPECT_EQ(static_cast<int>(K::JsonError), 33);
  EXPECT_EQ(static_cast<int>(K::BadDeletionConfirmationPhrase), 39);
  EXPECT_EQ(kind_name(K::SrpBadX), "SrpBadX");
  EXPECT_EQ(kind_name(K::JwkExportFailure), "JwkExportFailure");
}

TEST(CryptoError, KindThatNeedsPayloadIsABrokenInvariant) {
  // The kind alone would leave the nonce length unset, so the constructor throws. With a length,
  // the error is made through gcm_bad_nonce_len.
  EXPECT_THROW((void)Error(K::GcmBadNonceLen), zq_unreachable::InternalError);
}

}  // namespace
}  // namespace zq_crypto

namespace zq_crypto {
namespace {

TEST(CryptoError, JsonErrorsFollowRedaction) {
  // A missing field is an error about the data and a text that ends early is one about syntax;
  // redaction treats them differently. Both objects are made once and printed under several
  // settings, so the setting takes effect when the text is made, not when the error is created.
  const Error data = Error::json_error(zq_json::Error::missing_field("kid"));
  const Error syntax = Error::json_error(zq_json::Error::eof("EOF while parsing a value", {1, 4}));
  ::unsetenv("ZQ_UNREDACT_LOGS");
  // With the variable unset the data error is hidden, while the syntax error keeps its message and
  // position.
  EXPECT_EQ(data.log_text().view(), "JsonError(<redacted json data error>)");
  EXPECT_EQ(syntax.log_text().view(),
            R"(JsonError(Error("EOF while parsing a value", line: 1, column: 4)))");
  ::setenv("ZQ_UNREDACT_LOGS", "nojson", 1);
  EXPECT_EQ(data.log_text().view(),
            R"(JsonError(Error("missing field `kid`", line: 0, column: 0)))");
  ::setenv("ZQ_UNREDACT_LOGS", "JSON", 1);
  // The upper-case value "JSON" leaves the data error redacted.
  EXPECT_EQ(data.log_text().view(), "JsonError(<redacted json data error>)");
  ::unsetenv("ZQ_UNREDACT_LOGS");
  // Redaction also reaches a JSON error nested inside another error. The variable was cleared just
  // before, which also keeps the setting from leaking into later tests in the same process.
  EXPECT_EQ(
      Error::enc_data(EncDataError::serializing(zq_json::Error::custom("x"))).log_text().view(),
      "EncData(Serializing(<redacted json data error>))");
}

}  // namespace
}  // namespace zq_crypto

namespace zq_crypto {
namespace {

TEST(CryptoError, LoggableFormsMatchDisplay) {
  using zq_log::loggable::loggable_text;
  const Error error = Error::symmetric_key_bad_fields(keys::KeyId::from_cow("ks"));
  // The loggable form has to equal the error's own log text, so a change to one must be made to
  // the other. The remaining lines pin the same function for the types that errors carry.
  EXPECT_EQ(loggable_text(error), error.log_text().view());
  EXPECT_EQ(loggable_text(keys::KeyId::mp()), "Mp");
  EXPECT_EQ(loggable_text(jwk::KeyAlgorithm::RsaOaep256), "RSAOAEP256");
  EXPECT_EQ(loggable_text(ec::NamedCurve::P256), "P256");
  EXPECT_EQ(loggable_text(q4_email_validation::EmailValidationError::TooShort),
            "The address was too short.");
  EXPECT_EQ(loggable_text(MasterPasswordError::Empty), "master password was empty");
}

}  // namespace
}  // namespace zq_crypto
