#pragma once

#include <expected>
#include <string_view>

#include "password-strength/score_curve.h"

namespace zq_zxcvbn {

// The base-10 logarithm of the number of guesses the estimator expects an
// attacker to need for `password`, with no user-specific words; minus
// infinity for the empty password. Every byte counts, NUL bytes too (each
// as a non-printing character). The copy handed to the estimator is wiped
// afterwards.
double log10_guesses(std::string_view password);

// The strength score of `password`, 0 to 100: zq_score_from_zxcvbn of
// log10_guesses rounded to a 32-bit float. The empty password fails.
// Thread-safe.
std::expected<float, ScoreError> strength_for_password(std::string_view password);

}  // namespace zq_zxcvbn
