#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/opaque/opaque_string.h"
#include "foundation/opaque/secret_bytes.h"
#include "loose-url/url.h"
#include "zq-totp/error.h"
#include "zq-totp/hotp.h"

// Time-based one-time codes (RFC 6238) from the text a one-time-password
// field stores: an otpauth-style URL or a bare base32 secret. Nothing here
// keeps state or touches the network.
namespace zq_totp {

// Where a definition came from.
enum class SchemeKind : std::uint8_t { AppleOtpauth, Otpauth, Yjotp, BareSecret };

inline constexpr Algorithm kDefaultAlgorithm = Algorithm::Sha1;
inline constexpr std::uint16_t kDefaultDigits = 6;
inline constexpr std::uint16_t kDefaultPeriod = 30;
inline constexpr std::uint16_t kMaxPeriod = 255;

// A parsed one-time-password definition. Always valid: the secret is not
// empty, digits lie in 1..8 and the period in 1..255. The secret is wiped
// when released.
class Totp {
 public:
  // Reads a stored text. A text that is not an absolute URL is a bare
  // base32 secret with the defaults (SHA-1, 6 digits, 30 seconds). A URL
  // must have the scheme "otpauth", "apple-otpauth" or "yjotp"
  // (InvalidScheme), the host "totp" in any case (InvalidUriHost) and a
  // "secret" parameter (NoSecret); its "algorithm" must name a supported
  // hash (InvalidAlgorithm), while unusable "digits" and "period" values fall
  // back to the defaults. A secret with a character outside base32 fails
  // with SecretNotBase32, one with no symbols with SecretTooShort.
  static std::expected<Totp, Error> new_(std::string_view text);

  // The code for Unix time `time` in seconds, or for the current time when
  // absent. Never fails.
  std::string generate(std::optional<std::uint64_t> time = std::nullopt) const;

  std::span<const std::uint8_t> secret() const { return secret_; }
  // The part of the URL's label before its one ":", if it had exactly one.
  const std::optional<std::string>& label_issuer() const { return label_issuer_; }
  // The rest of the label; empty for a bare secret.
  const std::string& account_name() const { return account_name_; }
  // The "issuer" parameter, if present and valid UTF-8 once decoded.
  const std::optional<std::string>& issuer() const { return issuer_; }
  Algorithm algorithm() const { return algorithm_; }
  std::uint16_t digits() const { return digits_; }
  std::uint16_t period() const { return period_; }
  SchemeKind scheme_kind() const { return scheme_kind_; }

 private:
  Totp() = default;

  zq_opaque_types::SecretBytes secret_;
  std::optional<std::string> label_issuer_;
  std::string account_name_;
  std::optional<std::string> issuer_;
  Algorithm algorithm_ = kDefaultAlgorithm;
  std::uint16_t digits_ = kDefaultDigits;
  std::uint16_t period_ = kDefaultPeriod;
  SchemeKind scheme_kind_ = SchemeKind::BareSecret;
};

// One code with its time step.
struct TotpResult {
  std::string code;                 // exactly `digits` decimal digits
  std::uint16_t period;             // seconds per time step
  std::uint16_t seconds_remaining;  // in the current step: 1 to period
  bool expires_soon;                // 10 or fewer seconds remain

  bool operator==(const TotpResult&) const = default;
};

// Totp::new_ of `text`, then its code at Unix time `time` (seconds).
std::expected<TotpResult, Error> generate_totp(std::string_view text, std::uint64_t time);

// The value of the first query pair whose key is exactly `key`, form-decoded
// ("+" as a blank, percent escapes decoded, ill-formed UTF-8 replaced by
// U+FFFD); none when there is no such pair. Held in a wiping text, since the
// value may be the secret.
std::optional<zq_opaque_types::OpaqueString> extract_param_from_url(const zq_url::Url& url,
                                                                    std::string_view key);

}  // namespace zq_totp
