#pragma once

#include <expected>

#include "foundation/async/task.h"
#include "foundation/ids/uuid.h"
#include "foundation/json/error.h"
#include "foundation/json/reader.h"
#include "foundation/zq-encoding/encoding.h"
#include "zq-q4-client/authenticated_session.h"
#include "zq-q4-client/error.h"
#include "zq-q4-client/session_refresher.h"

namespace zq_q4_client::routes::auth {

// The service's answer to a session verification. Read as an object (unknown
// keys skipped, a key twice refused, the first missing key reported) or as
// an array of its two values.
struct VerifyResponse {
  // The user that the service signed in, taken unchanged.
  zq_uuid::Uuid<zq_uuid::User> user_uuid;
  // The service's proof of the session key: base64url text, with or without
  // trailing "=", decoded.
  zq_encoding::Bytes server_verify_hash;

  static std::expected<VerifyResponse, zq_json::Error> deserialize(zq_json::Reader& reader);
};

// Proves to the service that `session` holds the session key the service
// derived, and learns which user it signed in: POSTs the session id, the
// client verify hash, the client descriptor and a null device to
// api/v2/auth/verify on `params.url` through `session`, which is built on
// its sign-in's session (no default headers, no retry, a 401 included),
// reads the answer as VerifyResponse
// (Deserialization) and checks the service's hash (InvalidSessionHash).
// Gives the reported user id. `session` must outlive the task.
zq_async::Task<std::expected<zq_uuid::Uuid<zq_uuid::User>, Error>> verify_auth(
    const AuthenticatedSession& session, session_refresher::VerifyAuthParams params);

}  // namespace zq_q4_client::routes::auth
