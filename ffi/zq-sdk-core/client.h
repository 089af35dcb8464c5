#pragma once

#include <cstdint>
#include <memory>

#include "zq-q4-client/authenticated_client.h"

namespace zq_sdk_core::client {

// The number under which a client is stored, handed to the host as decimal
// text. Ids start at 0 and are never reused within the process.
using ClientId = std::uint64_t;

// One signed-in client. It is shared by reference counting between the
// client store and every invocation that uses it, and destroyed (its key
// material wiped) when the last holder lets go.
//
// Its one part is what sign-in builds: the authenticated service client with
// its session.
class Client {
 public:
  // A client with no parts, for tests of the store; operations on it are a
  // broken invariant.
  Client() = default;
  explicit Client(zq_q4_client::AuthenticatedQ4Client service)
      : service_(std::make_unique<zq_q4_client::AuthenticatedQ4Client>(std::move(service))) {}
  Client(Client&&) = default;
  Client& operator=(Client&&) = default;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Null only for a client made by the default constructor.
  zq_q4_client::AuthenticatedQ4Client* service() const { return service_.get(); }

 private:
  std::unique_ptr<zq_q4_client::AuthenticatedQ4Client> service_;
};

}  // namespace zq_sdk_core::client
