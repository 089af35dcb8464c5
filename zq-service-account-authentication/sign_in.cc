/*
 * Carries out the requests of a sign-in and turns the service's answers into a session key and a
 * first request counter. establish_session drives it: a lookup yields a session id and perhaps a
 * device status, handle_device_status may send one device request and look up again, and the
 * answer that stands is checked before auth exchanges the SRP public values. The session id from
 * the lookup goes into the header of each later device or auth request, while lookups send none.
 * Any error ends the sequence at once.
 */
#include "zq-service-account-authentication/sign_in.h"

#include <openssl/crypto.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <variant>

#include "foundation/json/read.h"
#include "foundation/json/writer.h"

namespace zq_service_account_authentication {
namespace {

using zq_http_fetcher::Method;
using zq_q4_client::Bytes;
using zq_q4_client::Error;
using zq_q4_client::Headers;
using zq_q4_types::auth::AuthResponse;
using zq_q4_types::auth::DeviceStatus;

// The request counter's first value is drawn below this bound, plus one.
constexpr std::uint32_t kRequestCounterBound = (1u << 24) - 1;

constexpr std::string_view kSessionIdHeader = "X-Tallowick-Session-Id";

// A compact JSON object of string members, in the given order. The text can
// hold a session id, so the working copy is wiped.
Bytes json_object(std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
  // Room for the longest escaping (six characters a byte), so that the text
  // is never moved and no unwiped copy is left behind.
  std::size_t capacity = 2;
  // Six extra characters a member cover four quotes, a colon and a comma, and the initial two
  // cover the braces. For key "userA" with value "ab" this adds 6 * 7 + 6 = 48, giving 50, while
  // the unescaped text needs 14.
  for (const auto& [key, value] : members) capacity += 6 * (key.size() + value.size()) + 6;
  std::string text;
  text.reserve(capacity);
  text += '{';
  for (const auto& [key, value] : members) {
    // Only the opening brace is present before the first member, so a size above 1 means that a
    // member has already been written.
    if (text.size() > 1) text += ',';
    zq_json::write_string(text, key);
    text += ':';
    zq_json::write_string(text, value);
  }
  text += '}';
  Bytes body = zq_q4_client::to_bytes(text);
  // The body must hold its own bytes by now, as the text is overwritten here. OPENSSL_cleanse is
  // used because a compiler may drop a plain memset on a buffer that is about to be freed.
  OPENSSL_cleanse(text.data(), text.capacity());
  return body;
}

Headers session_id_header(std::string_view session_id) {
  Headers headers;
  zq_q4_client::insert_header(headers, kSessionIdHeader, session_id);
  return headers;
}

// Reads one JSON value of any kind and forgets it.
std::expected<std::monostate, zq_json::Error> read_any_value(zq_json::Reader& reader) {
  // Used for answers whose content does not matter: a value that cannot be read is still an error,
  // and monostate marks a successful read with nothing to keep.
  auto skipped = reader.skip_value();
  if (!skipped) return std::unexpected(std::move(skipped.error()));
  return std::monostate{};
}

// PUT api/v1/device/<device id>/reauthorize with an empty body.
zq_async::Task<std::expected<void, Error>> reauthorize_device(
    const zq_q4_client::UnauthenticatedClient& client, const Device& device,
    std::string_view session_id) {
  // The path segments are views, so the id needs a named string that lives in the coroutine frame
  // until the request has finished.
  const std::string device_id = device.uuid();
  if (auto checked = zq_q4_client::check_path_identifier("device id", device_id); !checked)
    co_return std::unexpected(std::move(checked.error()));
  const std::array<std::string_view, 5> segments = {"api", "v1", "device", device_id,
                                                    "reauthorize"};
  auto answer = co_await zq_q4_client::request_unencrypted(
      client, segments, Method::kPut, session_id_header(session_id), Bytes(), read_any_value);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return std::expected<void, Error>();
}

}  // namespace

std::expected<std::string, Error> registration_os_name(const Device& device) {
  zq_device::device::OsName os = device.os_name();
  // Known names pass through unchanged except "MacOSX". Any other kind becomes an error, which
  // makes register_device stop before its request.
  if (os.kind() == zq_device::device::OsName::Kind::Known) {
    // The device record names macOS "MacOSX"; the registration's name is
    // "MacOS".
    if (os.text() == "MacOSX") return std::string("MacOS");
    return os.text();
  }
  return std::unexpected(Error::device_invalid_os_name(os.text()));
}

zq_async::Task<std::expected<AuthResponse, Error>> lookup_auth(
    const zq_q4_client::UnauthenticatedClient& client, const Credentials& credentials) {
  static constexpr std::array<std::string_view, 4> kSegments = {"api", "v3", "auth", "start"};
  // json_object copies every view into the body within this statement, so temporaries behind the
  // views need not live any longer.
  Bytes body = json_object({{"email", credentials.email.as_str()},
                            {"skFormat", credentials.secret_key.version()},
                            {"skid", credentials.secret_key.account_key_id().text()},
                            {"deviceUuid", credentials.device_uuid.text()}});
  co_return co_await zq_q4_client::request_unencrypted(client, kSegments, Method::kPost, Headers(),
                                                       std::move(body), AuthResponse::deserialize);
}

zq_async::Task<std::expected<void, Error>> register_device(
    const zq_q4_client::UnauthenticatedClient& client, const Device& device,
    std::string_view session_id) {
  static constexpr std::array<std::string_view, 3> kSegments = {"api", "v1", "device"};
  // json_object takes views only, so the device's values are first held in named strings that last
  // until the body has been built.
  const std::string uuid = device.uuid();
  const std::string client_name = device.client_name();
  const std::string client_version = device.client_version();
  // The record's "name" member is filled with the device's client id.
  const std::string name = device.client_id();
  const std::string model = device.model();
  auto os_name = registration_os_name(device);
  if (!os_name) co_return std::unexpected(std::move(os_name.error()));
  const std::string os_version = device.os_version();
  const std::string user_agent = device.analytics_user_agent();
  Bytes body = json_object({{"uuid", uuid},
                            {"clientName", client_name},
                            {"clientVersion", client_version},
                            {"name", name},
                            {"model", model},
                            {"osName", *os_name},
                            {"osVersion", os_version},
                            {"userAgent", user_agent}});
  auto answer = co_await zq_q4_client::request_unencrypted(client, kSegments, Method::kPost,
                                                           session_id_header(session_id),
                                                           std::move(body), read_any_value);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return std::expected<void, Error>();
}

// The second lookup after a device request. Its answer replaces the first
// whatever its status, unless the status is still `unresolved`: then
// `failure`.
zq_async::Task<std::expected<std::optional<AuthResponse>, Error>> lookup_after_device_request(
    const zq_q4_client::UnauthenticatedClient& client, const Credentials& credentials,
    DeviceStatus::Kind unresolved, Error::Kind failure) {
  auto again = co_await lookup_auth(client, credentials);
  if (!again) co_return std::unexpected(std::move(again.error()));
  // Only the status that led to the device request counts as failure. After a registration, for
  // example, DeviceNotRegistered again gives UnableToRegisterDevice, whereas DeviceDeleted is
  // handed back as part of the new answer and starts no further device request.
  if (again->status && again->status->kind() == unresolved)
    co_return std::unexpected(Error(failure));
  co_return std::optional(std::move(*again));
}

zq_async::Task<std::expected<std::optional<AuthResponse>, Error>> handle_device_status(
    const zq_q4_client::UnauthenticatedClient& client, DeviceStatus status,
    std::string_view session_id, const Device& device, const Credentials& credentials) {
  switch (status.kind()) {
    case DeviceStatus::Kind::Ok:
      // An empty optional tells establish_session to go on with the answer it already has.
      co_return std::nullopt;
    case DeviceStatus::Kind::DeviceNotRegistered: {
      auto registered = co_await register_device(client, device, session_id);
      if (!registered) co_return std::unexpected(std::move(registered.error()));
      // The status just handled is passed on as the one that must have cleared by the second
      // lookup.
      co_return co_await lookup_after_device_request(client, credentials, status.kind(),
                                                     Error::Kind::UnableToRegisterDevice);
    }
    case DeviceStatus::Kind::DeviceDeleted: {
      auto reauthorized = co_await reauthorize_device(client, device, session_id);
      if (!reauthorized) co_return std::unexpected(std::move(reauthorized.error()));
      co_return co_await lookup_after_device_request(client, credentials, status.kind(),
                                                     Error::Kind::DeletedDevice);
    }
    case DeviceStatus::Kind::Unknown:
      break;
  }
  co_return std::unexpected(Error::unknown_device_status(status.unknown_text()));
}

zq_async::Task<std::expected<zq_q4_types::auth::PostAuthResponse, Error>> auth(
    const zq_q4_client::UnauthenticatedClient& client,
    const zq_crypto::session_key::SessionId& session_id,
    const zq_crypto::srp::EphemeralKeyPair& key_pair) {
  static constexpr std::array<std::string_view, 3> kSegments = {"api", "v1", "auth"};
  const zq_crypto::srp::SrpHex user_a = key_pair.get_client_ephemeral_public();
  // The session id travels twice, in the body and in the header. Of the key pair, only the
  // ephemeral public value is sent.
  Bytes body = json_object({{"sessionID", session_id.text()}, {"userA", user_a.text()}});
  co_return co_await zq_q4_client::request_unencrypted(
      client, kSegments, Method::kPost, session_id_header(session_id.text()), std::move(body),
      zq_q4_types::auth::PostAuthResponse::deserialize);
}

zq_async::Task<std::expected<zq_q4_client::AuthenticatedSessionDetails, Error>> establish_session(
    const zq_q4_client::UnauthenticatedClient& client, const Credentials& credentials,
    const Device& device) {
  auto answer = co_await lookup_auth(client, credentials);
  if (!answer) co_return std::unexpected(std::move(answer.error()));

  if (answer->status) {
    if (!answer->session_id) co_return std::unexpected(Error(Error::Kind::InvalidSessionId));
    // handle_device_status borrows the session id across several awaits, so this block keeps a
    // copy that does not depend on the answer.
    const zq_opaque_types::OpaqueString session_id(answer->session_id->text());
    DeviceStatus status = std::move(*answer->status);
    // Moving out of an optional leaves it engaged with a moved-from value; the reset makes the
    // answer plainly carry no status.
    answer->status.reset();
    auto replacement = co_await handle_device_status(client, std::move(status), session_id.view(),
                                                     device, credentials);
    if (!replacement) co_return std::unexpected(std::move(replacement.error()));
    // The outer expected reports failure, the inner optional whether a second lookup took place.
    // The whole answer is replaced, session id included, so the checks below and auth work on the
    // newer session.
    if (*replacement) *answer = std::move(**replacement);
  }

  if (answer->account_key_uuid &&
      *answer->account_key_uuid != credentials.secret_key.account_key_id().text())
    co_return std::unexpected(Error(Error::Kind::InvalidSecretKey));

  // Unlike the account key id above, a missing value fails here too.
  if (!answer->user_auth || *answer->user_auth != credentials.user_auth)
    co_return std::unexpected(Error(Error::Kind::InvalidUserAuthParameters));

  auto key_pair = zq_crypto::srp::EphemeralKeyPair::generate(credentials.srp_x);
  if (!key_pair) co_return std::unexpected(Error::crypto(std::move(key_pair.error())));

  // Needed despite the earlier check, which covers only a first answer that has a status; an
  // answer without one, or a replacement, may arrive here with no session id.
  if (!answer->session_id) co_return std::unexpected(Error(Error::Kind::InvalidSessionId));
  // This refers into the answer, which must therefore stay unchanged until the session key has
  // been derived.
  const zq_crypto::session_key::SessionId& session_id = *answer->session_id;

  auto exchanged = co_await auth(client, session_id, *key_pair);
  if (!exchanged) co_return std::unexpected(std::move(exchanged.error()));

  auto seed = zq_crypto::random::random_u32_n(kRequestCounterBound);
  if (!seed) co_return std::unexpected(Error::crypto(std::move(seed.error())));

  // The key pair is given up here, so this has to be its last use, after auth has sent its public
  // half and brought back the service's user_b.
  auto session_key = std::move(*key_pair).get_session_key(
      zq_crypto::session_key::SessionId(session_id.text()), exchanged->user_b);
  if (!session_key) co_return std::unexpected(Error::crypto(std::move(session_key.error())));

  // The draw lies between 0 and 16777214, so adding one keeps the counter from starting at 0: a
  // draw of 0 gives 1, and 16777214 gives 16777215. The value is widened to 64 bits before the
  // addition.
  co_return zq_q4_client::AuthenticatedSessionDetails(std::move(*session_key),
                                                      std::uint64_t{*seed} + 1);
}

}  // namespace zq_service_account_authentication
