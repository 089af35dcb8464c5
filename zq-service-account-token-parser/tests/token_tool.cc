// Reads a service-account token given as the only argument and prints what
// it decodes to as one JSON object, so that a token issuer written
// independently can check the reading:
//   {"signInAddress", "email", "skFormat", "skid", "srpX" (hex), "muk"
//    (base64url key bytes), "mukKid", "userAuth", "deviceUuid", "throttle"}
// On failure prints the error's message and exits with 1.
#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <cstdio>
#include <string>

#include "foundation/json/writer.h"
#include "foundation/zq-encoding/encoding.h"
#include "zq-service-account-token-parser/parser.h"

namespace {

std::string srp_x_hex(const zq_crypto::srp::X& x) {
  char* hex = BN_bn2hex(x.value());
  std::string text = hex;
  OPENSSL_free(hex);
  return text;
}

std::string describe(const zq_service_account_token_parser::ServiceAccountCredentials& c) {
  std::string out;
  zq_json::Writer w(out);
  w.begin_object();
  w.key("signInAddress");
  w.string(c.sign_in_address);
  w.key("email");
  w.string(c.email.as_str());
  w.key("skFormat");
  w.string(c.secret_key.version());
  w.key("skid");
  w.string(c.secret_key.account_key_id().text());
  w.key("srpX");
  w.string(srp_x_hex(c.srp_x));
  w.key("muk");
  w.string(zq_encoding::base64url<std::string>(c.muk.key().key_bytes()));
  w.key("mukKid");
  w.string(c.muk.key().kid().to_text());
  w.key("userAuth");
  w.begin_object();
  w.key("alg");
  w.string(c.user_auth.alg);
  w.key("iterations");
  w.u64(c.user_auth.iterations);
  w.key("method");
  w.string(c.user_auth.method);
  w.key("salt");
  w.string(c.user_auth.salt);
  w.end_object();
  w.key("deviceUuid");
  w.string(c.device_uuid.text());
  w.key("throttle");
  if (c.throttle_secret) {
    w.begin_object();
    w.key("seed");
    std::string seed_hex;
    for (std::uint8_t byte : c.throttle_secret->seed) {
      static constexpr char kDigits[] = "0123456789abcdef";
      seed_hex += kDigits[byte >> 4];
      seed_hex += kDigits[byte & 15];
    }
    w.string(seed_hex);
    w.key("uuid");
    w.string(c.throttle_secret->uuid);
    w.end_object();
  } else {
    w.null();
  }
  w.end_object();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <token>\n", argv[0]);
    return 2;
  }
  auto credentials = zq_service_account_token_parser::parse(argv[1]);
  if (!credentials) {
    std::printf("%s\n", credentials.error().message().c_str());
    return 1;
  }
  std::printf("%s\n", describe(*credentials).c_str());
  return 0;
}
