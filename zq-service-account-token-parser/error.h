#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "foundation/json/error.h"
#include "foundation/zq-encoding/encoding.h"

namespace zq_service_account_token_parser {

// Why a service-account token could not be read. The message never quotes
// the token; the decoder's and the reader's errors are kept for inspection
// but are not part of it. Its loggable text is its message.
class Error {
 public:
  enum class Kind : std::uint8_t { InvalidFormat, Base64Decoding, Deserialization };

  static Error invalid_format(std::string text) {
    return Error(Kind::InvalidFormat, std::move(text));
  }
  static Error base64_decoding(zq_encoding::DecodeError error) {
    return Error(Kind::Base64Decoding, error);
  }
  static Error deserialization(zq_json::Error error) {
    return Error(Kind::Deserialization, std::move(error));
  }

  Kind kind() const { return kind_; }
  // The payload of the error's kind; null for another kind.
  const std::string* invalid_format_text() const { return std::get_if<std::string>(&detail_); }
  const zq_encoding::DecodeError* decode_error() const {
    return std::get_if<zq_encoding::DecodeError>(&detail_);
  }
  const zq_json::Error* json_error() const { return std::get_if<zq_json::Error>(&detail_); }

  // InvalidFormat: "service account token had invalid format, please create
  // another token: " and its text; Base64Decoding: "service account token
  // base64 decoding failed, please create another token"; Deserialization:
  // "service account deserialization failed, please create another token".
  std::string message() const;
  void format(std::string& out) const { out += message(); }

 private:
  using Detail = std::variant<std::string, zq_encoding::DecodeError, zq_json::Error>;
  Error(Kind kind, Detail detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  Detail detail_;
};

}  // namespace zq_service_account_token_parser
