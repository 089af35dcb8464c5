#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "foundation/async/task.h"
#include "service-records/auth.h"
#include "zq-crypto/session_key.h"
#include "zq-crypto/srp.h"
#include "zq-device/device.h"
#include "zq-q4-client/authenticated_session.h"
#include "zq-q4-client/error.h"
#include "zq-q4-client/unauthenticated_client.h"
#include "zq-service-account-token-parser/credentials.h"

// The sign-in of a service account: account lookup, device registration or
// re-authorisation when the service asks for it, checks of the service's view
// of the account against the token, and the SRP exchange. Every request is
// plain JSON through the client's unauthenticated session, awaited before the
// next one is built. Nothing is retried and nothing is kept between sign-ins.
//
// All tasks are lazy and borrow their arguments, which must outlive them.
// Errors are zq_q4_client::Error values.
namespace zq_service_account_authentication {

using Credentials = zq_service_account_token_parser::ServiceAccountCredentials;
using Device = zq_device::device::SdkDevice;

// A complete sign-in. In order: lookup_auth; when the answer has a status,
// InvalidSessionId if it has no session id, then handle_device_status (a new
// answer replaces the first); InvalidSecretKey when the answer's account key
// id differs from the secret key's (an absent one passes);
// InvalidUserAuthParameters when its user auth parameters are missing or
// differ from the token's; the SRP key pair (Crypto); InvalidSessionId when
// the answer has no session id; auth; the request counter's first value,
// drawn from 1 to 16777215 (Crypto); the session key (Crypto). Sends two to
// four requests.
zq_async::Task<std::expected<zq_q4_client::AuthenticatedSessionDetails, zq_q4_client::Error>>
establish_session(const zq_q4_client::UnauthenticatedClient& client, const Credentials& credentials,
                  const Device& device);

// POST api/v3/auth/start with {"email","skFormat","skid","deviceUuid"}; the
// answer read as an AuthResponse (Deserialization otherwise).
zq_async::Task<std::expected<zq_q4_types::auth::AuthResponse, zq_q4_client::Error>> lookup_auth(
    const zq_q4_client::UnauthenticatedClient& client, const Credentials& credentials);

// Acts on a lookup answer's device status; `session_id` is that answer's.
// Ok: nothing (the answer stands). DeviceNotRegistered: register_device,
// then a second lookup, whose answer replaces the first unless it says
// DeviceNotRegistered again (UnableToRegisterDevice). DeviceDeleted: PUT
// api/v1/device/<device id>/reauthorize (the device id must be a path
// identifier, else InvalidPathIdentifier and nothing is sent; the answer
// must be any JSON value), then a second lookup, whose answer replaces the
// first unless it says DeviceDeleted again (DeletedDevice). Unknown:
// UnknownDeviceStatus carrying the text.
zq_async::Task<std::expected<std::optional<zq_q4_types::auth::AuthResponse>, zq_q4_client::Error>>
handle_device_status(const zq_q4_client::UnauthenticatedClient& client,
                     zq_q4_types::auth::DeviceStatus status, std::string_view session_id,
                     const Device& device, const Credentials& credentials);

// POST api/v1/device with the device record, under X-Tallowick-Session-Id.
// An OS the registration does not know fails with Device before anything is
// sent. The answer must be one JSON value of any kind.
zq_async::Task<std::expected<void, zq_q4_client::Error>> register_device(
    const zq_q4_client::UnauthenticatedClient& client, const Device& device,
    std::string_view session_id);

// POST api/v1/auth with {"sessionID","userA"} under X-Tallowick-Session-Id;
// the answer read as a PostAuthResponse.
zq_async::Task<std::expected<zq_q4_types::auth::PostAuthResponse, zq_q4_client::Error>> auth(
    const zq_q4_client::UnauthenticatedClient& client,
    const zq_crypto::session_key::SessionId& session_id,
    const zq_crypto::srp::EphemeralKeyPair& key_pair);

// The registration's name of the device's OS: "MacOS", "Linux" or
// "Windows"; any other OS is the Device error carrying its lower-cased text.
std::expected<std::string, zq_q4_client::Error> registration_os_name(const Device& device);

}  // namespace zq_service_account_authentication
