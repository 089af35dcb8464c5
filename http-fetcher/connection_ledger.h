#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace zq_client_fetcher {

// A connection, named by its two ends (addresses and ports). Unique among
// open connections.
struct ConnectionEnds {
  int family = 0;
  std::array<unsigned char, 16> local_address = {};
  std::uint16_t local_port = 0;
  std::array<unsigned char, 16> remote_address = {};
  std::uint16_t remote_port = 0;

  auto operator<=>(const ConnectionEnds&) const = default;
};

// The ends as libcurl reports them (numeric address texts); none when an
// address does not read as IPv4 or IPv6.
std::optional<ConnectionEnds> connection_ends(std::string_view local_ip, long local_port,
                                              std::string_view remote_ip, long remote_port);
// The ends of a connected socket; none when it is not connected.
std::optional<ConnectionEnds> connection_ends_of(int socket);

// Names the answer that one exchange received on a connection, for telling
// the ledger later that it did not read as it must.
struct AnsweredOn {
  int socket = -1;
  std::uint64_t exchange = 0;
};

// The sockets of the fetcher's connections, from the moment libcurl opens
// one until it closes it, and what the I/O thread knows of each: whether it
// carries HTTP/1 exchanges (one answer after another, so that a byte waiting
// on it between two exchanges is out of place), and whether an answer it
// carried was found unreadable (then it carries nothing else). Knowing the
// socket lets a pooled connection be checked for waiting bytes before it
// carries a request; libcurl does not give a pooled connection's socket
// away from inside its callbacks.
//
// Threading: the I/O thread only; once the I/O thread is gone, the thread
// that closes the last connections.
class ConnectionLedger {
 public:
  // libcurl opened `socket`, or is about to close it.
  void opened(int socket);
  void closed(int socket);

  // The socket of the open connection with these ends; -1 when there is
  // none (a socket still connecting has no ends yet).
  int socket_with_ends(const ConnectionEnds& ends);

  // An exchange is about to send its request on the connection of
  // `socket`: the exchange's number, which no other exchange gets.
  std::uint64_t begin_exchange(int socket);
  // The connection carries HTTP/1 exchanges.
  void carries_http1(int socket);
  // Whether the connection is one whose bytes between exchanges are to be
  // checked: an HTTP/1 one.
  bool follows(int socket) const;
  // Whether the connection may carry another request, as far as the ledger
  // knows (bytes waiting on it are the caller's to check).
  bool may_carry(int socket) const;
  // The connection carries nothing else.
  void retire(int socket);
  // The answer that `answered` names did not read as it must: its
  // connection carries nothing else, unless another exchange has used it
  // since. The socket to shut down (it is idle in a pool), or -1.
  int retire_after(const AnsweredOn& answered);

 private:
  struct Entry {
    std::optional<ConnectionEnds> ends;  // known once connected
    std::uint64_t exchange = 0;          // the last exchange that began on it
    bool http1 = false;
    bool retired = false;
  };

  std::unordered_map<int, Entry> entries_;
  std::uint64_t exchanges_ = 0;
};

}  // namespace zq_client_fetcher
