/*
 * Turns a token-reading error into the sentence shown to the user; the invalid-format text is
 * appended to it, while the base64 decoder's or JSON reader's own error stays out.
 */
#include "zq-service-account-token-parser/error.h"

namespace zq_service_account_token_parser {

std::string Error::message() const {
  switch (kind_) {
    case Kind::InvalidFormat:
      return "service account token had invalid format, please create another token: " +
             std::get<std::string>(detail_);
    case Kind::Base64Decoding:
      return "service account token base64 decoding failed, please create another token";
    case Kind::Deserialization:
      return "service account deserialization failed, please create another token";
  }
  return {};
}

}  // namespace zq_service_account_token_parser
