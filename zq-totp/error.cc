/*
 * Maps each error to the spelling of its enumerator, handing out views of string literals, which
 * stay valid for the whole run.
 */
#include "zq-totp/error.h"

#include "foundation/unreachable/unreachable.h"

namespace zq_totp {

std::string_view error_name(Error error) {
  switch (error) {
    case Error::InvalidDigits:
      return "InvalidDigits";
    case Error::InvalidUriHost:
      return "InvalidUriHost";
    case Error::InvalidPeriod:
      return "InvalidPeriod";
    case Error::InvalidAlgorithm:
      return "InvalidAlgorithm";
    case Error::InvalidScheme:
      return "InvalidScheme";
    case Error::NoSecret:
      return "NoSecret";
    case Error::SecretTooShort:
      return "SecretTooShort";
    case Error::SecretNotBase32:
      return "SecretNotBase32";
    case Error::TotpParseFailure:
      return "TotpParseFailure";
  }
  // Reached only by a value outside the enumeration, since each enumerator returns above; a new
  // one needs its own case.
  zq_unreachable::unreachable("one-time-password error out of range");
}

}  // namespace zq_totp
