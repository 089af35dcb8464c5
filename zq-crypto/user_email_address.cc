/*
 * Turns text or a JSON string into an e-mail address in canonical form. from_str trims Unicode
 * white space, validates what is left, and only then normalises and lower-cases it, so the rules
 * judge the characters as given. The JSON readers go through from_str too and turn a refused
 * address into a located JSON error.
 */
#include "zq-crypto/user_email_address.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "foundation/json/read.h"
#include "foundation/unreachable/unreachable.h"

namespace zq_crypto::user_email_address {
namespace {

// `text` without the Unicode white space at both ends. Bytes that are not
// valid UTF-8 count as content.
std::string_view trim_unicode_white_space(std::string_view text) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t start = 0;
  while (start < length) {
    // `next` runs ahead by one code point, and `start` follows only once that is known to be white
    // space. Ill-formed bytes give a negative `c` and stop the loop.
    std::int32_t next = start;
    UChar32 c;
    U8_NEXT(data, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    start = next;
  }
  std::int32_t end = length;
  // Never goes back beyond `start`, so text of white space alone ends with both equal and gives an
  // empty view.
  while (end > start) {
    std::int32_t previous = end;
    UChar32 c;
    U8_PREV(data, start, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::string nfkd_lower_case(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  if (U_FAILURE(status)) zq_unreachable::unreachable("NFKD normaliser is not available");
  icu::UnicodeString normalized =
      nfkd->normalize(icu::UnicodeString::fromUTF8(
                          icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))),
                      status);
  if (U_FAILURE(status)) zq_unreachable::unreachable("NFKD normalisation failed");
  // The root locale keeps the result independent of the machine's settings; under Turkish rules,
  // for instance, 'I' would become a dotless i.
  normalized.toLower(icu::Locale::getRoot());
  std::string out;
  normalized.toUTF8String(out);
  return out;
}

}  // namespace

std::expected<UserEmail, EmailValidationError> UserEmail::from_str(std::string_view text) {
  const std::string_view trimmed = trim_unicode_white_space(text);
  // A refusal returns here, before any normalisation.
  if (auto valid = q4_email_validation::validate_email_address(trimmed); !valid) {
    return std::unexpected(valid.error());
  }
  return UserEmail(nfkd_lower_case(trimmed));
}

std::expected<UserEmail, zq_json::Error> UserEmail::deserialize(zq_json::Reader& reader) {
  auto token = reader.read_string("a string");
  if (!token) return std::unexpected(std::move(token.error()));
  auto email = from_str(token->text);
  if (!email) {
    return std::unexpected(reader.locate(zq_json::Error::custom(
        zq_opaque_types::OpaqueString(q4_email_validation::log_text(email.error())))));
  }
  return std::move(*email);
}

std::expected<std::optional<UserEmail>, zq_json::Error> UserEmail::deserialize_optional(
    zq_json::Reader& reader) {
  return zq_json::read_optional(reader, deserialize);
}

}  // namespace zq_crypto::user_email_address
