#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace zq_sdk_core {

// Which stored entry each of some entries of an edit takes (none yet, or its
// index), and which stored entries are taken: each is taken once.
struct Pairs {
  Pairs(std::size_t edited, std::size_t stored) : match(edited), taken(stored, false) {}

  std::vector<std::optional<std::size_t>> match;
  std::vector<bool> taken;
};

// Pairs, in the edit's order, each edited entry still without a stored one
// with the first untaken stored entry (in stored order) of the same key:
// `edited_key(e)` and `stored_key(s)` give the key of each, or nothing for
// an entry that takes part in no pair here. In n log n of the number of
// entries: an ordered table of the untaken stored ones, whose keys are
// compared, never hashed (a key may hold an item's text).
template <typename Key, typename EditedKey, typename StoredKey>
void pair_by_key(Pairs& pairs, EditedKey edited_key, StoredKey stored_key) {
  struct Bucket {
    std::vector<std::size_t> stored;
    std::size_t next = 0;
  };
  std::map<Key, Bucket> buckets;
  for (std::size_t s = 0; s < pairs.taken.size(); ++s) {
    if (pairs.taken[s]) continue;
    if (std::optional<Key> key = stored_key(s)) buckets[std::move(*key)].stored.push_back(s);
  }
  if (buckets.empty()) return;
  for (std::size_t e = 0; e < pairs.match.size(); ++e) {
    if (pairs.match[e]) continue;
    const std::optional<Key> key = edited_key(e);
    if (!key) continue;
    const auto bucket = buckets.find(*key);
    if (bucket == buckets.end() || bucket->second.next == bucket->second.stored.size()) continue;
    const std::size_t s = bucket->second.stored[bucket->second.next++];
    pairs.match[e] = s;
    pairs.taken[s] = true;
  }
}

}  // namespace zq_sdk_core
