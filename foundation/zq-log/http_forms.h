#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Loggable forms of the HTTP layer's values. They consult no environment.
namespace zq_log::loggable::http {

// The standard reason phrase of an HTTP status code, if it has one.
std::optional<std::string_view> canonical_reason(std::uint16_t code);

// Appends "<code> <reason phrase>", or "<code> <unknown status code>".
void format_status(std::string& out, std::uint16_t code);

// The kinds of HTTP client failures whose loggable forms differ.
enum class ClientErrorKind { Builder, Body, Decode, Request, Redirect, Status, Upgrade };

// Appends the loggable text of an HTTP client error: a fixed text for
// Builder, Body and Decode errors; otherwise `description` with every
// occurrence of the request's `url`, when there is one, replaced by
// "<redacted URL>".
void format_client_error(std::string& out, ClientErrorKind kind, std::string_view description,
                         std::optional<std::string_view> url);

}  // namespace zq_log::loggable::http
