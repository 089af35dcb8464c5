/*
 * Computes an HMAC over a counter with OpenSSL and cuts it down to a short decimal code. hotp_code
 * checks its arguments first, then takes the message from big_endian, the hash from digest_name
 * and the number to print from dynamic_truncation. Nothing is kept between calls, and the MAC is
 * wiped on success and on failure.
 */
#include "zq-totp/hotp.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <cstddef>

#include "foundation/unreachable/unreachable.h"

namespace zq_totp {
namespace {

// OpenSSL looks the digest up by this name, so the spelling matters.
const char* digest_name(Algorithm algorithm) {
  switch (algorithm) {
    case Algorithm::Sha1:
      return "SHA1";
    case Algorithm::Sha256:
      return "SHA256";
    case Algorithm::Sha384:
      return "SHA384";
    case Algorithm::Sha512:
      return "SHA512";
  }
  zq_unreachable::unreachable("one-time-password hash out of range");
}

// Shifting makes the result independent of the machine's byte order: 258 gives six zero bytes,
// then 1 and 2.
std::array<std::uint8_t, 8> big_endian(std::uint64_t value) {
  std::array<std::uint8_t, 8> bytes;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[bytes.size() - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  return bytes;
}

// The 31-bit number that RFC 4226 takes from a MAC: four big-endian bytes at
// the offset named by the low four bits of the last byte, top bit cleared.
std::uint32_t dynamic_truncation(std::span<const std::uint8_t> mac) {
  // At most 15, so the last byte read has index 18 at most; hotp_code refuses a MAC shorter than
  // 20 bytes.
  const std::size_t offset = mac.back() & 0x0f;
  const std::uint32_t number = (std::uint32_t{mac[offset]} << 24) |
                               (std::uint32_t{mac[offset + 1]} << 16) |
                               (std::uint32_t{mac[offset + 2]} << 8) | mac[offset + 3];
  return number & 0x7fffffff;
}

}  // namespace

std::string hotp_code(Algorithm algorithm, std::span<const std::uint8_t> secret,
                      std::uint64_t counter, std::uint16_t digits) {
  if (secret.empty()) zq_unreachable::unreachable("one-time-password secret is empty");
  if (digits < kMinDigits || digits > kMaxDigits) {
    zq_unreachable::unreachable("one-time-password digit count out of range");
  }
  const std::array<std::uint8_t, 8> message = big_endian(counter);
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> mac;
  std::size_t mac_size = 0;
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, digest_name(algorithm), nullptr, secret.data(),
                secret.size(), message.data(), message.size(), mac.data(), mac.size(),
                &mac_size) == nullptr ||
      mac_size < 20) {
    // Wiped here as well, because the next call does not return.
    OPENSSL_cleanse(mac.data(), mac.size());
    zq_unreachable::unreachable("HMAC of a one-time code failed");
  }
  std::uint32_t number = dynamic_truncation(std::span<const std::uint8_t>(mac.data(), mac_size));
  OPENSSL_cleanse(mac.data(), mac.size());

  // Digits are taken from the right, so 1284755224 with six digits gives "755224"; a number that
  // runs out early leaves zeros in front.
  std::string code(digits, '0');
  for (std::size_t i = digits; i > 0; --i) {
    code[i - 1] = static_cast<char>('0' + number % 10);
    number /= 10;
  }
  return code;
}

}  // namespace zq_totp
