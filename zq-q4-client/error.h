#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "foundation/json/error.h"
#include "http-fetcher/http_fetcher.h"
#include "loose-url/parse_error.h"
#include "throttle-token/throttle_token.h"
#include "zq-crypto/error.h"

namespace zq_q4_client {

// Why a request was refused before it was sent: the method and body do not
// go together. Carries the method.
class InternalIssue {
 public:
  enum class Kind : std::uint8_t { UnsupportedHttpMethod, UnsupportedRequestBody };

  InternalIssue(Kind kind, zq_http_fetcher::Method method)
      : kind_(kind), method_(std::move(method)) {}

  Kind kind() const { return kind_; }
  const zq_http_fetcher::Method& method() const { return method_; }

  // "unsupported http method" or "request body unsupported for http method".
  void format(std::string& out) const;

 private:
  Kind kind_;
  zq_http_fetcher::Method method_;
};

// The error of every service request and of sign-in. Each kind has a fixed
// display text (its loggable text); payloads travel with the error for the
// caller and show in the text only where `format` says so.
class Error {
 public:
  enum class Kind : std::uint8_t {
    Http,
    Decryption,
    Encryption,
    Deserialization,
    Serialization,
    MalformedUrl,
    InvalidSessionHash,
    InvalidUserId,
    Internal,
    Device,
    Crypto,
    InvalidSecretKey,
    UnableToRegisterDevice,
    DeletedDevice,
    UnknownDeviceStatus,
    InvalidSessionId,
    InvalidUserAuthParameters,
    ThrottleToken,
    // An identifier that would be put into a request path is not one (see
    // is_path_identifier); nothing was sent.
    InvalidPathIdentifier,
    // Since the call of this request took its first turn at its client's
    // locks, a request of the client got no byte of an answer within the
    // time limit; this one was not sent (see SessionLock).
    NotSentServiceDidNotAnswer,
  };

  // A kind without payload: InvalidSessionHash, InvalidUserId,
  // InvalidSecretKey, UnableToRegisterDevice, DeletedDevice,
  // InvalidSessionId, InvalidUserAuthParameters, NotSentServiceDidNotAnswer.
  // Another kind is a broken invariant.
  explicit Error(Kind kind);

  static Error http(zq_http_fetcher::Error error) { return {Kind::Http, std::move(error)}; }
  static Error decryption(zq_crypto::Error error) { return {Kind::Decryption, std::move(error)}; }
  static Error encryption(zq_crypto::Error error) { return {Kind::Encryption, std::move(error)}; }
  static Error deserialization(zq_json::Error error) {
    return {Kind::Deserialization, std::move(error)};
  }
  // Deserialization of an answer whose record names another `what` (such
  // as "item") than the request asked for: it was not sent for this
  // request (a faulty service or proxy sent an earlier answer again).
  static Error answer_for_another_request(std::string_view what);
  static Error serialization(zq_crypto::EncDataError error) {
    return {Kind::Serialization, std::move(error)};
  }
  static Error malformed_url(zq_url::ParseError error) { return {Kind::MalformedUrl, error}; }
  static Error internal(InternalIssue issue) { return {Kind::Internal, std::move(issue)}; }
  // The OS text (lower-cased) that the device record does not know.
  static Error device_invalid_os_name(std::string os_name) {
    return {Kind::Device, DeviceOsName{std::move(os_name)}};
  }
  static Error crypto(zq_crypto::Error error) { return {Kind::Crypto, std::move(error)}; }
  static Error unknown_device_status(std::string status) {
    return {Kind::UnknownDeviceStatus, std::move(status)};
  }
  static Error throttle_token(zq_throttle_token::Error error) {
    return {Kind::ThrottleToken, std::move(error)};
  }
  // `what` names the identifier in the text, e.g. "vault id".
  static Error invalid_path_identifier(std::string what) {
    return {Kind::InvalidPathIdentifier, std::move(what)};
  }

  Kind kind() const { return kind_; }

  // The payload of the given type, or null when the error holds another:
  // zq_http_fetcher::Error (Http), zq_crypto::Error (Decryption,
  // Encryption, Crypto), zq_json::Error (Deserialization),
  // zq_crypto::EncDataError (Serialization), zq_url::ParseError
  // (MalformedUrl), InternalIssue (Internal), std::string (the status of
  // UnknownDeviceStatus, the name of InvalidPathIdentifier),
  // zq_throttle_token::Error (ThrottleToken).
  template <typename T>
  const T* payload() const {
    return std::get_if<T>(&payload_);
  }
  // The OS text of Device, else null.
  const std::string* device_os_name() const;

  // True for Http carrying an answer status of 401: the session has expired.
  bool is_unauthorized() const;

  // True when the request got no whole answer from the service: it failed
  // in transport (the service could not be reached, the time limit passed,
  // the connection broke, the answer did not arrive whole), or it was not
  // sent because a request of its client got no answer
  // (NotSentServiceDidNotAnswer). Such a failure says nothing of what the
  // request asked about.
  bool is_unanswered() const;

  // True for Http carrying an answer status of 500 to 599: the service
  // failed to handle the request, which says nothing of what it asked about.
  bool is_server_failure() const;

  // True for an answer_for_another_request: like the two above, it says
  // nothing of what the request asked about.
  bool is_answer_for_another_request() const { return for_another_request_; }

  // Marks the error of a request that went out once more after an earlier
  // copy got no answer: that copy may have taken effect, whatever this error
  // says. The text does not change.
  Error&& after_unanswered_copy() && {
    after_unanswered_copy_ = true;
    return std::move(*this);
  }
  bool is_after_unanswered_copy() const { return after_unanswered_copy_; }

  // Marks the error of renewing a session (a new sign-in and its
  // verification), which then fails the request that needed the session:
  // the text starts with "signing in again: ".
  Error&& in_renewal() && {
    in_renewal_ = true;
    return std::move(*this);
  }

  // The display text, e.g. "http error: " followed by the fetcher error's
  // loggable text, or "decryption error"; see in_renewal.
  void format(std::string& out) const;
  std::string to_string() const;

 private:
  struct DeviceOsName {
    std::string text;
  };
  using Payload = std::variant<std::monostate, zq_http_fetcher::Error, zq_crypto::Error,
                               zq_json::Error, zq_crypto::EncDataError, zq_url::ParseError,
                               InternalIssue, DeviceOsName, std::string, zq_throttle_token::Error>;

  Error(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  Payload payload_;
  bool after_unanswered_copy_ = false;
  bool for_another_request_ = false;
  bool in_renewal_ = false;
};

}  // namespace zq_q4_client
