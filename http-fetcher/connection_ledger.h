#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zq_client_fetcher {

// A connection, named by its two ends: "local address:port>remote
// address:port". Unique among open connections.
using ConnectionKey = std::string;

ConnectionKey connection_key(std::string_view local_ip, long local_port, std::string_view remote_ip,
                             long remote_port);

// What the I/O thread knows of the HTTP/1 connections in its pools: whether
// the answer a connection carried last was accepted by its caller. A
// connection whose answer is still being read, or was found unreadable, or
// whose caller is gone, carries no other request: its framing may be off.
// Connections it does not know (HTTP/2 ones, where streams share a
// connection) are left to libcurl.
//
// Threading: the I/O thread only.
class ConnectionLedger {
 public:
  using Clock = std::chrono::steady_clock;

  // The connection carried an answer that was just handed to its caller.
  void awaiting_acceptance(const ConnectionKey& key, Clock::time_point now);
  // Its caller read that answer as it must be.
  void accept(const ConnectionKey& key);
  // Whether the last answer of a connection it follows was accepted; none
  // for a connection it does not follow.
  std::optional<bool> accepted(const ConnectionKey& key) const;
  // The connection is being closed.
  void forget(const ConnectionKey& key) { entries_.erase(key); }

 private:
  struct Entry {
    bool accepted = false;
    Clock::time_point since;
  };
  // Drops entries of connections that the pool no longer reuses anyway.
  void forget_stale(Clock::time_point now);

  std::unordered_map<ConnectionKey, Entry> entries_;
  Clock::time_point last_sweep_;
};

}  // namespace zq_client_fetcher
