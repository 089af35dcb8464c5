#include "http-fetcher/connection_ledger.h"

#include <iterator>

namespace zq_client_fetcher {
namespace {

// Longer than any connection stays reusable in a pool (see transfer.cc).
constexpr auto kForgetAfter = std::chrono::seconds(120);

}  // namespace

ConnectionKey connection_key(std::string_view local_ip, long local_port, std::string_view remote_ip,
                             long remote_port) {
  ConnectionKey key;
  key.reserve(local_ip.size() + remote_ip.size() + 16);
  key.append(local_ip).append(":").append(std::to_string(local_port));
  key.append(">").append(remote_ip).append(":").append(std::to_string(remote_port));
  return key;
}

void ConnectionLedger::awaiting_acceptance(const ConnectionKey& key, Clock::time_point now) {
  forget_stale(now);
  entries_.insert_or_assign(key, Entry{.accepted = false, .since = now});
}

void ConnectionLedger::accept(const ConnectionKey& key) {
  if (auto entry = entries_.find(key); entry != entries_.end()) entry->second.accepted = true;
}

std::optional<bool> ConnectionLedger::accepted(const ConnectionKey& key) const {
  auto entry = entries_.find(key);
  if (entry == entries_.end()) return std::nullopt;
  return entry->second.accepted;
}

void ConnectionLedger::forget_stale(Clock::time_point now) {
  if (now - last_sweep_ < kForgetAfter) return;
  last_sweep_ = now;
  for (auto entry = entries_.begin(); entry != entries_.end();) {
    entry = now - entry->second.since > kForgetAfter ? entries_.erase(entry) : std::next(entry);
  }
}

}  // namespace zq_client_fetcher
