/*
 * Records per open socket what decides whether its connection may carry another request, and finds
 * a socket from the two ends of its connection. Ends come either from address texts or from the
 * socket itself, and both ways produce the same form so that they can be compared. An entry lives
 * from opened to closed; in between, the other methods mark or read it. A socket without an entry
 * is not an error: marking it does nothing, and it may not carry a request.
 */
#include "http-fetcher/connection_ledger.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

namespace zq_client_fetcher {
namespace {

// Reads one numeric address text into `address`; its family, or 0.
int read_address(std::string_view text, std::array<unsigned char, 16>& address) {
  // inet_pton needs a terminated string, which a string_view does not promise.
  const std::string terminated(text);
  if (inet_pton(AF_INET, terminated.c_str(), address.data()) == 1) return AF_INET;
  if (inet_pton(AF_INET6, terminated.c_str(), address.data()) == 1) return AF_INET6;
  return 0;
}

// The address and port of one end; false for a family other than IPv4 and
// IPv6.
bool read_end(const sockaddr_storage& end, int& family, std::array<unsigned char, 16>& address,
              std::uint16_t& port) {
  family = end.ss_family;
  if (end.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(end);
    // An IPv4 address fills just the first 4 of the 16 bytes. The rest keep the zeros of a new
    // ConnectionEnds, so the same address compares equal whichever way it was read.
    std::memcpy(address.data(), &v4.sin_addr, sizeof(v4.sin_addr));
    // Ports are kept in host order to match the plain numbers given to connection_ends: the bytes
    // 0x01 0xBB become 443.
    port = ntohs(v4.sin_port);
    return true;
  }
  if (end.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(end);
    std::memcpy(address.data(), &v6.sin6_addr, sizeof(v6.sin6_addr));
    port = ntohs(v6.sin6_port);
    return true;
  }
  return false;
}

bool is_port(long port) { return port >= 0 && port <= 65535; }

}  // namespace

std::optional<ConnectionEnds> connection_ends(std::string_view local_ip, long local_port,
                                              std::string_view remote_ip, long remote_port) {
  ConnectionEnds ends;
  const int local_family = read_address(local_ip, ends.local_address);
  const int remote_family = read_address(remote_ip, ends.remote_address);
  // The range is checked before the ports are narrowed to 16 bits, where 65536 would turn into 0.
  if (local_family == 0 || local_family != remote_family || !is_port(local_port) ||
      !is_port(remote_port)) {
    return std::nullopt;
  }
  ends.family = local_family;
  ends.local_port = static_cast<std::uint16_t>(local_port);
  ends.remote_port = static_cast<std::uint16_t>(remote_port);
  return ends;
}

std::optional<ConnectionEnds> connection_ends_of(int socket) {
  sockaddr_storage local = {};
  sockaddr_storage remote = {};
  socklen_t local_size = sizeof(local);
  socklen_t remote_size = sizeof(remote);
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 ||
      getpeername(socket, reinterpret_cast<sockaddr*>(&remote), &remote_size) != 0) {
    return std::nullopt;
  }
  ConnectionEnds ends;
  int remote_family = 0;
  if (!read_end(local, ends.family, ends.local_address, ends.local_port) ||
      !read_end(remote, remote_family, ends.remote_address, ends.remote_port) ||
      remote_family != ends.family) {
    return std::nullopt;
  }
  return ends;
}

// The system reuses socket numbers, so an old entry is replaced whole; a retired mark must not
// pass to a new connection.
void ConnectionLedger::opened(int socket) { entries_.insert_or_assign(socket, Entry{}); }

void ConnectionLedger::closed(int socket) { entries_.erase(socket); }

int ConnectionLedger::socket_with_ends(const ConnectionEnds& ends) {
  for (auto& [socket, entry] : entries_) {
    // Ends are looked up on first need and then kept. A socket that is still connecting stays
    // without them, matches nothing and is asked again on the next search.
    if (!entry.ends) entry.ends = connection_ends_of(socket);
    if (entry.ends == ends) return socket;
  }
  return -1;
}

std::uint64_t ConnectionLedger::begin_exchange(int socket) {
  // Numbers start at 1, so the 0 of a fresh entry stands for no exchange. One is used up even if
  // the socket is unknown.
  const std::uint64_t exchange = ++exchanges_;
  if (auto entry = entries_.find(socket); entry != entries_.end()) {
    entry->second.exchange = exchange;
  }
  return exchange;
}

void ConnectionLedger::carries_http1(int socket) {
  if (auto entry = entries_.find(socket); entry != entries_.end()) entry->second.http1 = true;
}

bool ConnectionLedger::follows(int socket) const {
  auto entry = entries_.find(socket);
  return entry != entries_.end() && entry->second.http1;
}

bool ConnectionLedger::may_carry(int socket) const {
  auto entry = entries_.find(socket);
  return entry != entries_.end() && !entry->second.retired;
}

void ConnectionLedger::retire(int socket) {
  if (auto entry = entries_.find(socket); entry != entries_.end()) entry->second.retired = true;
}

int ConnectionLedger::retire_after(const AnsweredOn& answered) {
  auto entry = entries_.find(answered.socket);
  // If exchange 7 got the bad answer but 8 has since begun here, the entry holds 8 and the late
  // report is ignored. The same test protects a new connection that was given the old socket
  // number.
  if (entry == entries_.end() || entry->second.exchange != answered.exchange) return -1;
  entry->second.retired = true;
  return answered.socket;
}

}  // namespace zq_client_fetcher
