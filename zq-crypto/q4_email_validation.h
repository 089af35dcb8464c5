#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace zq_crypto::q4_email_validation {

// Why an address was refused, one variant per rule.
enum class EmailValidationError : std::uint8_t {
  ZeroLength,
  TooShort,
  TooLong,
  NotOneAtSign,
  NoPeriod,
  MissingMailbox,
  MailboxInvalidCharacters,
  MissingDomain,
  DomainTooShort,
  TooFewDomainParts,
  ZeroLengthDomainPart,
  DomainPartInvalidCharacters,
  ZeroLengthTld,
  TldTooShort,
  TldTooLong,
  TldInvalidCharacters,
};

// The message of the rule that failed.
std::string_view log_text(EmailValidationError error);
inline void format_loggable(std::string& out, EmailValidationError error) {
  out += log_text(error);
}

// Checks `address` (taken as it is, not trimmed) against the service's
// address rules, in their fixed order; the first rule that fails decides.
// Only ASCII letters and digits count as letters and digits.
std::expected<void, EmailValidationError> validate_email_address(std::string_view address);

}  // namespace zq_crypto::q4_email_validation
