/*
 * Builds, classifies and words the errors of the service client. An error is a kind plus a variant
 * payload, and the constructor, the predicates and `format` all depend on the two matching. The
 * predicates steer control flow, such as the session renewal after a 401, while `format` only
 * produces text. Several kinds are worded by a fixed phrase alone, so the details in their payload
 * do not show up in the message.
 */
#include "zq-q4-client/error.h"

#include "foundation/unreachable/unreachable.h"
#include "foundation/zq-log/loggable.h"

namespace zq_q4_client {

void InternalIssue::format(std::string& out) const {
  switch (kind_) {
    case Kind::UnsupportedHttpMethod:
      out += "unsupported http method";
      return;
    case Kind::UnsupportedRequestBody:
      out += "request body unsupported for http method";
      return;
  }
  zq_unreachable::unreachable("unknown internal issue");
}

// Accepts only kinds that are complete without a payload. The others are listed by name instead of
// under a default, so a compiler that checks enum switches can point out a newly added kind.
// Letting one through would make `format` fail later, when it reads the payload with `std::get`.
Error::Error(Kind kind) : kind_(kind) {
  switch (kind) {
    case Kind::InvalidSessionHash:
    case Kind::InvalidUserId:
    case Kind::InvalidSecretKey:
    case Kind::UnableToRegisterDevice:
    case Kind::DeletedDevice:
    case Kind::InvalidSessionId:
    case Kind::InvalidUserAuthParameters:
    case Kind::NotSentServiceDidNotAnswer:
      return;
    case Kind::Http:
    case Kind::Decryption:
    case Kind::Encryption:
    case Kind::Deserialization:
    case Kind::Serialization:
    case Kind::MalformedUrl:
    case Kind::Internal:
    case Kind::Device:
    case Kind::Crypto:
    case Kind::UnknownDeviceStatus:
    case Kind::ThrottleToken:
    case Kind::InvalidPathIdentifier:
      zq_unreachable::unreachable("a service error of this kind needs its payload");
  }
}

// Gives null when the payload is of another type. Otherwise the pointer refers into this error and
// is valid only while the error lives and keeps its payload.
const std::string* Error::device_os_name() const {
  const DeviceOsName* name = std::get_if<DeviceOsName>(&payload_);
  return name == nullptr ? nullptr : &name->text;
}

// Both kind and payload must match, so a fetcher error carried under a kind other than Http does
// not count. `AuthenticatedQ4Client::send` renews the session on this result.
bool Error::is_unauthorized() const {
  const zq_http_fetcher::Error* error = payload<zq_http_fetcher::Error>();
  return kind_ == Kind::Http && error != nullptr && error->unexpected_status() == 401;
}

// A request held back because an earlier one went unanswered counts as well, although it was never
// sent. For Http errors only the Transport and Internal alternatives count.
bool Error::is_unanswered() const {
  if (kind_ == Kind::NotSentServiceDidNotAnswer) return true;
  const zq_http_fetcher::Error* error = payload<zq_http_fetcher::Error>();
  if (kind_ != Kind::Http || error == nullptr) return false;
  return error->get_if<zq_http_fetcher::Error::Transport>() != nullptr ||
         error->get_if<zq_http_fetcher::Error::Internal>() != nullptr;
}

// With `what` as "item" the message reads "the answer names another item than the request". The
// kind stays Deserialization, so `format` prints its fixed phrase, and the flag is what sets this
// error apart from other deserialization failures.
Error Error::answer_for_another_request(std::string_view what) {
  zq_opaque_types::OpaqueString message("the answer names another ");
  message.append_all(what, std::string_view(" than the request"));
  Error error = deserialization(zq_json::Error::custom(std::move(message)));
  error.for_another_request_ = true;
  return error;
}

// Both bounds are included: 500 and 599 give true, 499 and 600 give false. An Http error without a
// status gives false too.
bool Error::is_server_failure() const {
  const zq_http_fetcher::Error* error = payload<zq_http_fetcher::Error>();
  if (kind_ != Kind::Http || error == nullptr) return false;
  const std::optional<std::uint16_t> status = error->unexpected_status();
  return status && *status >= 500 && *status <= 599;
}

// Appends to `out` without clearing it, so callers can put their own text in front. Kinds that
// print a payload read it with `std::get`, which throws if the payload has another type.
void Error::format(std::string& out) const {
  using zq_log::loggable::append_loggable;
  // The prefix is put before the text of any kind, for example "signing in again: decryption
  // error".
  if (in_renewal_) out += "signing in again: ";
  switch (kind_) {
    case Kind::Http:
      out += "http error: ";
      append_loggable(out, std::get<zq_http_fetcher::Error>(payload_));
      return;
    case Kind::Decryption:
      out += "decryption error";
      return;
    case Kind::Encryption:
      out += "encryption error";
      return;
    case Kind::Deserialization:
      out += "deserialization error";
      return;
    case Kind::Serialization:
      out += "serialization error";
      return;
    case Kind::MalformedUrl:
      out += "malformed url error";
      return;
    case Kind::InvalidSessionHash:
      out += "invalid session hash error";
      return;
    case Kind::InvalidUserId:
      out += "invalid user id error";
      return;
    case Kind::Internal:
      out += "an internal issue occurred: ";
      std::get<InternalIssue>(payload_).format(out);
      return;
    case Kind::Device:
      out += "device error: The OS name is invalid: ";
      out += std::get<DeviceOsName>(payload_).text;
      return;
    case Kind::Crypto:
      out += "crypto error";
      return;
    case Kind::InvalidSecretKey:
      out += "invalid secret key";
      return;
    case Kind::UnableToRegisterDevice:
      out += "unable to register device";
      return;
    case Kind::DeletedDevice:
      out += "deleted device";
      return;
    case Kind::UnknownDeviceStatus:
      out += "unknown device status";
      return;
    case Kind::InvalidSessionId:
      out += "invalid session id";
      return;
    case Kind::InvalidUserAuthParameters:
      out += "invalid user auth parameters";
      return;
    case Kind::ThrottleToken:
      out += "throttle token error: ";
      append_loggable(out, std::get<zq_throttle_token::Error>(payload_));
      return;
    case Kind::InvalidPathIdentifier:
      // The rejected identifier comes first, so "abc" gives "abc is not a valid identifier".
      out += std::get<std::string>(payload_);
      out += " is not a valid identifier";
      return;
    case Kind::NotSentServiceDidNotAnswer:
      out +=
          "the service did not answer: a request of this client got no answer within the time "
          "limit while this one waited its turn, so this one was not sent";
      return;
  }
  // Every case above returns, so this is reached only by a value outside the listed kinds.
  zq_unreachable::unreachable("unknown service error kind");
}

std::string Error::to_string() const {
  std::string out;
  format(out);
  return out;
}

}  // namespace zq_q4_client
