/*
 * Checks an email address by plain character scans: total length, the split at the at sign, the
 * mailbox, then the domain. The domain is cut at periods, and its last part must meet the TLD
 * rules before the other parts are checked from left to right. Each step returns at its first
 * failure, and later steps read the first and last characters of text that earlier ones found
 * non-empty, so the order matters.
 */
#include "zq-crypto/q4_email_validation.h"

#include <vector>

namespace zq_crypto::q4_email_validation {
namespace {

// Lengths count bytes, and the limits themselves pass: 6 and 255 are accepted for a whole address,
// 5 and 256 are not.
constexpr std::size_t kMinLength = 6;
constexpr std::size_t kMaxLength = 255;
constexpr std::size_t kMinDomainLength = 4;
constexpr std::size_t kMaxTldLength = 24;

// Explicit ranges keep the result independent of the C locale; the bytes of a multi-byte UTF-8
// character match none of them.
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_letter(c) || is_digit(c); }

// The period is missing here and added only in is_mailbox_char, so "a.b" passes while ".ab" and
// "ab." are refused.
bool is_mailbox_edge(char c) {
  return is_alnum(c) || c == '\'' || c == '+' || c == '-' || c == '_';
}
bool is_mailbox_char(char c) { return is_mailbox_edge(c) || c == '.'; }

// Empty parts are kept, so "a..com" gives "a", "" and "com", and a trailing period gives an empty
// last part for the validators to refuse. The result has at least one element.
std::vector<std::string_view> split_at_periods(std::string_view domain) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t period = domain.find('.', start);
    if (period == std::string_view::npos) {
      parts.push_back(domain.substr(start));
      return parts;
    }
    parts.push_back(domain.substr(start, period - start));
    start = period + 1;
  }
}

std::expected<void, EmailValidationError> validate_tld(std::string_view tld) {
  if (tld.empty()) return std::unexpected(EmailValidationError::ZeroLengthTld);
  if (tld.size() == 1) return std::unexpected(EmailValidationError::TldTooShort);
  if (tld.size() > kMaxTldLength) return std::unexpected(EmailValidationError::TldTooLong);
  bool all_digits = true;
  for (char c : tld) {
    if (!is_alnum(c) && c != '-')
      return std::unexpected(EmailValidationError::TldInvalidCharacters);
    all_digits = all_digits && is_digit(c);
  }
  // One letter or hyphen is enough to clear the flag: "123" is refused, "1a3" passes.
  if (all_digits) return std::unexpected(EmailValidationError::TldInvalidCharacters);
  return {};
}

std::expected<void, EmailValidationError> validate_domain_part(std::string_view part) {
  if (part.empty()) return std::unexpected(EmailValidationError::ZeroLengthDomainPart);
  // A hyphen is allowed inside a part but not at its ends, while an underscore may stand anywhere:
  // "_a-b" passes, "-ab" does not.
  auto is_edge = [](char c) { return is_alnum(c) || c == '_'; };
  if (!is_edge(part.front()) || !is_edge(part.back())) {
    return std::unexpected(EmailValidationError::DomainPartInvalidCharacters);
  }
  for (char c : part) {
    if (!is_alnum(c) && c != '-' && c != '_') {
      return std::unexpected(EmailValidationError::DomainPartInvalidCharacters);
    }
  }
  return {};
}

}  // namespace

std::string_view log_text(EmailValidationError error) {
  switch (error) {
    case EmailValidationError::ZeroLength:
      return "The address was zero-length.";
    case EmailValidationError::TooShort:
      return "The address was too short.";
    case EmailValidationError::TooLong:
      return "The address was too long.";
    case EmailValidationError::NotOneAtSign:
      return "The address did not have exactly one @ sign.";
    case EmailValidationError::NoPeriod:
      return "The address did not have at least one period.";
    case EmailValidationError::MissingMailbox:
      return "The address was missing a mailbox part.";
    case EmailValidationError::MailboxInvalidCharacters:
      return "The mailbox part contains invalid characters.";
    case EmailValidationError::MissingDomain:
      return "The address was missing a domain part.";
    case EmailValidationError::DomainTooShort:
      return "The domain part was too short.";
    case EmailValidationError::TooFewDomainParts:
      return "The domain part had too few dot-separated parts.";
    case EmailValidationError::ZeroLengthDomainPart:
      return "The address had a zero-length dot-separated domain part.";
    case EmailValidationError::DomainPartInvalidCharacters:
      return "The address had a dot-separated domain part containing invalid characters.";
    case EmailValidationError::ZeroLengthTld:
      return "The address had a zero-length TLD.";
    case EmailValidationError::TldTooShort:
      return "The domain TLD was too short.";
    case EmailValidationError::TldTooLong:
      return "The domain TLD was too long.";
    case EmailValidationError::TldInvalidCharacters:
      return "The domain TLD contained invalid characters.";
  }
  return {};
}

std::expected<void, EmailValidationError> validate_email_address(std::string_view address) {
  if (address.empty()) return std::unexpected(EmailValidationError::ZeroLength);
  if (address.size() < kMinLength) return std::unexpected(EmailValidationError::TooShort);
  if (address.size() > kMaxLength) return std::unexpected(EmailValidationError::TooLong);

  // The split is at the first at sign; a second one falls into the domain, where no character rule
  // admits it.
  const std::size_t at = address.find('@');
  if (at == std::string_view::npos) return std::unexpected(EmailValidationError::NotOneAtSign);
  const std::string_view mailbox = address.substr(0, at);
  const std::string_view domain = address.substr(at + 1);

  if (mailbox.empty()) return std::unexpected(EmailValidationError::MissingMailbox);
  if (!is_mailbox_edge(mailbox.front()) || !is_mailbox_edge(mailbox.back())) {
    return std::unexpected(EmailValidationError::MailboxInvalidCharacters);
  }
  for (char c : mailbox) {
    if (!is_mailbox_char(c)) return std::unexpected(EmailValidationError::MailboxInvalidCharacters);
  }

  if (domain.empty()) return std::unexpected(EmailValidationError::MissingDomain);
  // Four bytes is the shortest domain the later rules can accept: a one-byte part, a period and a
  // two-byte TLD, as in "b.cd".
  if (domain.size() < kMinDomainLength)
    return std::unexpected(EmailValidationError::DomainTooShort);
  const std::vector<std::string_view> parts = split_at_periods(domain);
  if (parts.size() < 2) return std::unexpected(EmailValidationError::TooFewDomainParts);
  // With the TLD checked first, "-b.c" is reported as TldTooShort, not as a bad domain part.
  if (auto tld = validate_tld(parts.back()); !tld) return tld;
  // The bound leaves out the last part, which has already passed the TLD rules.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (auto part = validate_domain_part(parts[i]); !part) return part;
  }
  return {};
}

}  // namespace zq_crypto::q4_email_validation
