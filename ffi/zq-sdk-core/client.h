#pragma once

#include <cstdint>

namespace zq_sdk_core::client {

// The number under which a client is stored, handed to the host as decimal
// text. Ids start at 0 and are never reused within the process.
using ClientId = std::uint64_t;

// One signed-in client. It is shared by reference counting between the
// client store and every invocation that uses it, and destroyed (its key
// material wiped) when the last holder lets go.
//
// Its one part is the decrypted item client that sign-in builds: the
// authenticated service client with its session, the master unlock key, the
// account's encrypted keysets and the vault-key cache. Until sign-in exists
// (see sign_in.h) a Client has no parts and only tests make one.
class Client {
 public:
  Client() = default;
  Client(Client&&) = default;
  Client& operator=(Client&&) = default;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
};

}  // namespace zq_sdk_core::client
