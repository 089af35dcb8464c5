/*
 * Answers questions about a failed request from the one alternative its variant holds, and writes
 * its display text. The queries give a neutral value (none, kNone or false) when another
 * alternative is held.
 */
#include "http-fetcher/error.h"

namespace zq_http_fetcher {

std::optional<std::uint16_t> Error::unexpected_status() const {
  if (const auto* unexpected = get_if<UnexpectedHttpStatus>()) return unexpected->status;
  return std::nullopt;
}

ResendHint Error::resend_hint() const {
  if (const auto* transport = get_if<Transport>()) return transport->hint;
  return ResendHint::kNone;
}

bool Error::is_no_answer() const {
  const auto* transport = get_if<Transport>();
  return transport != nullptr && transport->no_answer;
}

void Error::format(std::string& out) const {
  // Has one overload per alternative and no catch-all, so a new alternative fails to compile until
  // it gets a text here.
  struct Formatter {
    std::string& out;
    void operator()(const Transport& transport) const {
      out += "error issuing the request with ";
      out += kHttpClientName;
      out += ": ";
      // Goes through ClientError::format, which redacts the URL. Text is appended, so whatever
      // `out` already holds stays.
      transport.error.format(out);
    }
    void operator()(const HeaderParse&) const { out += "error parsing request header"; }
    void operator()(const UnexpectedHttpStatus& unexpected) const {
      out += "unexpected http status: ";
      zq_log::loggable::http::format_status(out, unexpected.status);
    }
    void operator()(const InvalidHttpStatus&) const { out += "invalid http status"; }
    void operator()(const Internal& internal) const {
      out += "internal error: ";
      out += internal.text;
    }
  };
  std::visit(Formatter{out}, variant_);
}

}  // namespace zq_http_fetcher
