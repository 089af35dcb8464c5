#pragma once

#include <optional>
#include <string>

#include "foundation/ids/uuid.h"
#include "service-records/auth.h"
#include "throttle-token/throttle_secret.h"
#include "zq-crypto/muk.h"
#include "zq-crypto/secret_key.h"
#include "zq-crypto/srp.h"
#include "zq-crypto/user_email_address.h"

namespace zq_service_account_token_parser {

// A decoded service-account token: everything signing in needs, with the
// key material already derived. An immutable value; it can be moved, not
// copied, and its secrets are wiped on release.
struct ServiceAccountCredentials {
  // The service's base address in its normalised URL form; every request
  // URL is built on it.
  std::string sign_in_address;
  zq_crypto::user_email_address::UserEmail email;
  zq_crypto::secret_key::SecretKey secret_key;
  zq_crypto::srp::X srp_x;
  zq_crypto::muk::Muk muk;
  // The account's authentication parameters; sign-in checks the service's
  // against these.
  zq_q4_types::auth::AuthUserAuthResponse user_auth;
  // The device that signs in: 26 lower-case letters and digits once `parse`
  // has accepted the token.
  zq_uuid::Uuid<zq_uuid::Device> device_uuid;
  // When present, requests carry a throttling token made from it.
  std::optional<zq_throttle_token::ThrottleSecret> throttle_secret;
};

}  // namespace zq_service_account_token_parser
