#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "foundation/zq-log/http_forms.h"

namespace zq_http_fetcher {

// The name of the HTTP client inside transport error texts.
inline constexpr std::string_view kHttpClientName = "libcurl";

// The fixed text of Error::Internal.
inline constexpr std::string_view kSendTaskLostText =
    "failed to complete fetcher I/O task for sending http request";

// An error of the HTTP client: what kind of failure, the client's own
// message, and the URL the failure concerns. The message may contain that
// URL; the loggable form replaces it (see zq_log::loggable::http), so the
// URL never reaches a log record or an error text.
class ClientError {
 public:
  using Kind = zq_log::loggable::http::ClientErrorKind;

  ClientError(Kind kind, std::string message, std::optional<std::string> url)
      : kind_(kind), message_(std::move(message)), url_(std::move(url)) {}

  Kind kind() const { return kind_; }

  // Loggable form: a fixed text for builder, body and decoding errors, else
  // the message with the URL redacted.
  void format(std::string& out) const {
    zq_log::loggable::http::format_client_error(out, kind_, message_, url_);
  }

 private:
  Kind kind_;
  std::string message_;
  std::optional<std::string> url_;
};

// Why a request header was refused.
enum class HeaderProblem : std::uint8_t { InvalidName, InvalidValue };

// What a transport failure tells a caller that considers sending the
// request once more, as a new request on a fresh connection.
enum class ResendHint : std::uint8_t {
  // Nothing: the service may have taken and processed the request.
  kNone,
  // The request went out on a kept-alive connection that then died before
  // any byte of an answer came back. The usual cause is a service closing
  // the idle connection just as the request left, so it was most likely
  // not processed; but the service may have taken it, so only a request
  // that cannot do harm when repeated may be sent again.
  kReusedConnectionDied,
  // The server refused the request's HTTP/2 stream, which by the protocol
  // means it did not process the request: any request may be sent again.
  kStreamRefused,
};

// The error of one HTTP request. Its loggable form is its display text.
class Error {
 public:
  // The request failed in the HTTP client: URL, connection, TLS, time limit
  // or redirect problems.
  struct Transport {
    ClientError error;
    ResendHint hint = ResendHint::kNone;
    // No byte of an answer arrived within the time limit: the service did
    // not answer (it may still have taken the request).
    bool no_answer = false;
  };
  // A header name or value cannot be sent; nothing was sent.
  struct HeaderParse {
    HeaderProblem problem;
  };
  // The answer's status was 400 to 599; its body was not kept.
  struct UnexpectedHttpStatus {
    std::uint16_t status;
  };
  // The answer's status was outside 100 to 999.
  struct InvalidHttpStatus {};
  // The fixed text above.
  struct Internal {
    std::string text;
  };
  using Variant =
      std::variant<Transport, HeaderParse, UnexpectedHttpStatus, InvalidHttpStatus, Internal>;

  template <typename Alternative>
  requires std::constructible_from<Variant, Alternative> Error(Alternative alternative)  // NOLINT
      : variant_(std::move(alternative)) {}

  const Variant& variant() const { return variant_; }
  template <typename Alternative>
  const Alternative* get_if() const {
    return std::get_if<Alternative>(&variant_);
  }

  // The status of an UnexpectedHttpStatus error; none for the others.
  std::optional<std::uint16_t> unexpected_status() const;

  // The hint of a Transport error; kNone for the others.
  ResendHint resend_hint() const;

  // True for a Transport error that got no byte of an answer within the
  // time limit.
  bool is_no_answer() const;

  // "error issuing the request with libcurl: <client error>",
  // "error parsing request header", "unexpected http status: 401 Unauthorized",
  // "invalid http status" or "internal error: <text>".
  void format(std::string& out) const;

 private:
  Variant variant_;
};

}  // namespace zq_http_fetcher
