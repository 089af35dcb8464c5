/*
 * Reads a one-time-password definition, either an otpauth-style URL or a bare base32 secret, and
 * gives the code for a moment in time. Totp::new_ does the parsing: it takes each parameter
 * through extract_param_from_url and checks or replaces it, so that a finished Totp always meets
 * the demands of hotp_code. Totp::generate then divides the time by the period and passes the
 * result on as the counter. generate_totp does both in one call and adds the countdown.
 */
#include "zq-totp/totp.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <charconv>
#include <utility>
#include <vector>

#include "foundation/clock/clock.h"
#include "loose-url/percent_encoding.h"
#include "zq-totp/base32.h"

namespace zq_totp {
namespace {

// Inclusive: a code with exactly 10 seconds left already expires soon.
inline constexpr std::uint16_t kExpiresSoonSeconds = 10;

std::optional<SchemeKind> scheme_kind_of(std::string_view scheme) {
  if (scheme == "apple-otpauth") return SchemeKind::AppleOtpauth;
  if (scheme == "otpauth") return SchemeKind::Otpauth;
  if (scheme == "yjotp") return SchemeKind::Yjotp;
  return std::nullopt;
}

// Folds ASCII letters only. The length test keeps the index within kTotp and turns away "totpx".
bool is_totp_host(std::string_view host) {
  constexpr std::string_view kTotp = "totp";
  if (host.size() != kTotp.size()) return false;
  for (std::size_t i = 0; i < host.size(); ++i) {
    char c = host[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kTotp[i]) return false;
  }
  return true;
}

// Adds the check that base32::decode leaves to its caller: "", "====" and the lone symbol "M"
// (five bits) decode without error but give no key.
std::expected<zq_opaque_types::SecretBytes, Error> decode_secret(std::string_view text) {
  auto secret = base32::decode(text);
  if (!secret) return std::unexpected(secret.error());
  if (secret->empty()) return std::unexpected(Error::SecretTooShort);
  return secret;
}

// The root locale keeps the mapping the same whatever the process's locale is.
std::string upper_case(std::string_view text) {
  std::string upper;
  icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(upper);
  return upper;
}

// Unlike a bad digit count, an unknown name is an error: another hash would give wrong codes
// without any sign of it.
std::expected<Algorithm, Error> algorithm_from_param(std::string_view value) {
  const std::string name = upper_case(value);
  if (name == "SHA1") return Algorithm::Sha1;
  if (name == "SHA256") return Algorithm::Sha256;
  if (name == "SHA384") return Algorithm::Sha384;
  if (name == "SHA512") return Algorithm::Sha512;
  return std::unexpected(Error::InvalidAlgorithm);
}

// A decimal unsigned 16-bit value within [min, max], else `fallback`.
std::uint16_t number_or(std::optional<zq_opaque_types::OpaqueString> value, std::uint16_t min,
                        std::uint16_t max, std::uint16_t fallback) {
  if (!value) return fallback;
  const std::string_view text = value->view();
  std::uint16_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The end check refuses trailing text such as "7x"; from_chars itself refuses "", "-7" and
  // values above 65535.
  if (error != std::errc() || end != text.data() + text.size()) return fallback;
  if (number < min || number > max) return fallback;
  return number;
}

struct Label {
  std::optional<std::string> issuer;
  std::string account_name;
};

// The URL's label ("/Issuer:account"): an issuer only when exactly one ":"
// splits it; blanks after that ":" are not part of the account name.
Label label_of(const zq_url::Url& url) {
  std::string_view path = url.path().view();
  if (path.starts_with('/')) path.remove_prefix(1);
  // Decoded before it is split, so "%3A" counts as a colon too. Text that is not UTF-8 gives an
  // empty label.
  const zq_url::Text decoded = zq_url::percent_decode_utf8(path).value_or(zq_url::Text());
  const std::string_view label = decoded.view();
  const std::size_t colon = label.find(':');
  if (colon == std::string_view::npos || label.find(':', colon + 1) != std::string_view::npos) {
    return Label{std::nullopt, std::string(label)};
  }
  std::string_view account = label.substr(colon + 1);
  while (account.starts_with(' ')) account.remove_prefix(1);
  return Label{std::string(label.substr(0, colon)), std::string(account)};
}

}  // namespace

std::optional<zq_opaque_types::OpaqueString> extract_param_from_url(const zq_url::Url& url,
                                                                    std::string_view key) {
  zq_url::FormPairs pairs = url.query_pairs();
  for (auto& [name, pair_value] : pairs) {
    // The pairs belong to this call, so the value can be moved out.
    if (name == key) return std::move(pair_value);
  }
  return std::nullopt;
}

// The order of the checks decides which error a text with several faults gives: scheme, host,
// secret, then algorithm.
std::expected<Totp, Error> Totp::new_(std::string_view text) {
  Totp totp;
  const std::expected<zq_url::Url, zq_url::ParseError> url = zq_url::Url::parse(text);
  // Whatever does not parse as a URL is tried as a bare secret, and the other fields keep their
  // initial values.
  if (!url) {
    auto secret = decode_secret(text);
    if (!secret) return std::unexpected(secret.error());
    totp.secret_ = std::move(*secret);
    return totp;
  }

  const std::optional<SchemeKind> scheme_kind = scheme_kind_of(url->scheme().view());
  if (!scheme_kind) return std::unexpected(Error::InvalidScheme);
  totp.scheme_kind_ = *scheme_kind;

  const std::optional<std::string_view> host = url->host_str();
  if (!host || !is_totp_host(*host)) return std::unexpected(Error::InvalidUriHost);

  const std::optional<zq_opaque_types::OpaqueString> secret_text =
      extract_param_from_url(*url, "secret");
  if (!secret_text) return std::unexpected(Error::NoSecret);
  auto secret = decode_secret(secret_text->view());
  if (!secret) return std::unexpected(secret.error());
  totp.secret_ = std::move(*secret);

  if (const auto algorithm = extract_param_from_url(*url, "algorithm")) {
    const std::expected<Algorithm, Error> parsed = algorithm_from_param(algorithm->view());
    if (!parsed) return std::unexpected(parsed.error());
    totp.algorithm_ = *parsed;
  }
  // The lower bounds matter later: hotp_code refuses 0 digits, and a period of 0 would divide by
  // zero in generate.
  totp.digits_ =
      number_or(extract_param_from_url(*url, "digits"), kMinDigits, kMaxDigits, kDefaultDigits);
  totp.period_ = number_or(extract_param_from_url(*url, "period"), 1, kMaxPeriod, kDefaultPeriod);

  Label label = label_of(*url);
  totp.label_issuer_ = std::move(label.issuer);
  totp.account_name_ = std::move(label.account_name);

  if (const auto issuer = extract_param_from_url(*url, "issuer")) {
    // The value was already decoded once as part of the query, so "ACME%2520Co" arrives as
    // "ACME%20Co" and becomes "ACME Co" here. If this decoding fails, the issuer stays unset and
    // the parse still succeeds.
    if (const auto decoded = zq_url::percent_decode_utf8(issuer->view())) {
      totp.issuer_ = std::string(decoded->view());
    }
  }
  return totp;
}

std::string Totp::generate(std::optional<std::uint64_t> time) const {
  const std::uint64_t seconds = time ? *time : zq_now::now_in_seconds();
  return hotp_code(algorithm_, secret_, seconds / period_, digits_);
}

std::expected<TotpResult, Error> generate_totp(std::string_view text, std::uint64_t time) {
  const std::expected<Totp, Error> totp = Totp::new_(text);
  if (!totp) return std::unexpected(totp.error());
  // Lies between 1 and the period: at time 19 of a 30-second step it is 11, and at time 30 it is
  // 30 again.
  const auto seconds_remaining = static_cast<std::uint16_t>(totp->period() - time % totp->period());
  return TotpResult{
      .code = totp->generate(time),
      .period = totp->period(),
      .seconds_remaining = seconds_remaining,
      .expires_soon = seconds_remaining <= kExpiresSoonSeconds,
  };
}

}  // namespace zq_totp
