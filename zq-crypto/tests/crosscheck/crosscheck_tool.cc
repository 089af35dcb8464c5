// Line-oriented driver for the cross-check against an independent Python
// implementation (crosscheck.py). Each input line is a tab-separated
// command; each gives exactly one output line:
//   mac  <key hex> <session id> <method> <url> <request id>
//        -> the header value
//   hash <session id> <account key id>
//        -> <hex of SHA-256(session id)> <verify hash>
//   seal <key hex> <kid> <plaintext hex>
//        -> the JWE-B JSON text
//   open <key hex> <kid> <JWE-B JSON text>
//        -> the plaintext hex, or "error <text>"
#include <iostream>
#include <string>
#include <vector>

#include "foundation/zq-encoding/encoding.h"
#include "zq-crypto/aes_key.h"
#include "zq-crypto/session_key.h"
#include "zq-crypto/tests/hex.h"

namespace {

using zq_crypto::aes_key::AesKey;
using zq_crypto::keys::KeyId;
using zq_crypto::testing::hex;

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

zq_opaque_types::SecretBytes secret_from_hex(const std::string& text) {
  return zq_encoding::from_hex<zq_opaque_types::SecretBytes>(text).value();
}

std::string run(const std::vector<std::string>& f) {
  if (f[0] == "mac" && f.size() == 6) {
    auto key = zq_crypto::session_key::SessionKey::create(zq_crypto::session_key::SessionId(f[2]),
                                                          secret_from_hex(f[1]))
                   .value();
    return key.request_mac(f[3], zq_url::Url::parse(f[4]).value(), std::stoull(f[5]));
  }
  if (f[0] == "hash" && f.size() == 3) {
    auto hash = zq_crypto::session_key::compute_client_hash(f[1], f[2]);
    return hex(hash.session_id_hash) + "\t" + hash.client_verify_hash;
  }
  if (f[0] == "seal" && f.size() == 4) {
    auto key = AesKey::create(zq_crypto::jwk::KeyAlgorithm::A256Gcm, KeyId::from_cow(f[2]),
                              secret_from_hex(f[1]))
                   .value();
    return key.encrypt(zq_encoding::from_hex(f[3]).value()).value().to_json().value();
  }
  if (f[0] == "open" && f.size() == 4) {
    auto key = AesKey::create(zq_crypto::jwk::KeyAlgorithm::A256Gcm, KeyId::from_cow(f[2]),
                              secret_from_hex(f[1]))
                   .value();
    auto blob = zq_crypto::jwe_b::JweB::from_json(f[3]);
    if (!blob) return "error " + std::string(blob.error().to_string().view());
    auto plaintext = key.decrypt_jwe_b(*blob);
    if (!plaintext) return "error " + std::string(plaintext.error().log_text().view());
    return hex(*plaintext);
  }
  return "error unknown command";
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::cout << run(split_tabs(line)) << std::endl;
  }
  return 0;
}
