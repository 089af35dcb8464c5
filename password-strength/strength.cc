#include "password-strength/strength.h"

#include <zxcvbn.h>

#include <cmath>
#include <limits>

#include "foundation/opaque/opaque_string.h"

namespace zq_zxcvbn {

namespace {

// The estimator reads a C string, so a NUL byte would end the password
// early. It is handed over as U+0001 instead: another non-printing ASCII
// character, which the estimator counts as it would count the NUL (a symbol
// on no keyboard and in no dictionary).
constexpr char kNulStandIn = '\x01';

}  // namespace

double log10_guesses(std::string_view password) {
  if (password.empty()) return -std::numeric_limits<double>::infinity();
  zq_opaque_types::OpaqueString terminated;
  terminated.reserve(password.size() + 1);
  for (char c : password) terminated.push_back(c == '\0' ? kNulStandIn : c);
  terminated.push_back('\0');
  // The estimator reports the entropy in bits: log2 of the guess count.
  const double bits = ZxcvbnMatch(terminated.view().data(), nullptr, nullptr);
  return bits * std::log10(2.0);
}

std::expected<float, ScoreError> strength_for_password(std::string_view password) {
  return zq_score_from_zxcvbn(static_cast<float>(log10_guesses(password)));
}

}  // namespace zq_zxcvbn
