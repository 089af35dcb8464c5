/*
 * Pins down how the client store hands out ids and shares ownership of what it holds. Ids count up
 * from 0 and are not reissued after a release, a look-up gives a shared pointer or null, and
 * release_client returns true when the id was absent. The last test mixes stores, look-ups and
 * releases from several threads on one store.
 */
#include "ffi/zq-sdk-core/client_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace zq_sdk_core::client_store {
namespace {

TEST(ClientStoreTest, IdsStartAtZeroAndAreNeverReused) {
  ClientStore store;
  EXPECT_EQ(store.store_client(Client()), 0u);
  EXPECT_EQ(store.store_client(Client()), 1u);
  EXPECT_FALSE(store.release_client(0));
  EXPECT_FALSE(store.release_client(1));
  // Both clients are gone by now, so an id of 2 shows that ids come from a running counter and not
  // from the store's size.
  EXPECT_EQ(store.store_client(Client()), 2u);
}

TEST(ClientStoreTest, LookUpFindsOnlyStoredClients) {
  ClientStore store;
  const ClientId id = store.store_client(Client());
  std::shared_ptr<Client> first = store.get_client(id);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(store.get_client(id), first) << "every look-up shares the one client";
  EXPECT_EQ(store.get_client(id + 1), nullptr);
  EXPECT_EQ(store.get_client(~ClientId{0}), nullptr);
}

TEST(ClientStoreTest, ReleaseReportsAnAbsentIdAndForgetsThePresentOne) {
  ClientStore store;
  EXPECT_TRUE(store.release_client(0)) << "never issued";
  const ClientId id = store.store_client(Client());
  EXPECT_FALSE(store.release_client(id));
  EXPECT_EQ(store.get_client(id), nullptr);
  EXPECT_TRUE(store.release_client(id)) << "released twice";
}

TEST(ClientStoreTest, ReleasedClientLivesUntilItsLastHolderLetsGo) {
  ClientStore store;
  const ClientId id = store.store_client(Client());
  std::shared_ptr<Client> running_invocation = store.get_client(id);
  // Observes without owning, so expired() turns true exactly when the last strong reference goes.
  std::weak_ptr<Client> watcher = running_invocation;
  ASSERT_FALSE(store.release_client(id));
  EXPECT_FALSE(watcher.expired()) << "an invocation still holds it";
  running_invocation.reset();
  EXPECT_TRUE(watcher.expired());

  const ClientId other = store.store_client(Client());
  // The temporary shared pointer dies with this statement, leaving the store as sole owner.
  std::weak_ptr<Client> unheld = store.get_client(other);
  ASSERT_FALSE(store.release_client(other));
  EXPECT_TRUE(unheld.expired()) << "the store held the only reference";
}

TEST(ClientStoreTest, ConcurrentStoresGetDistinctConsecutiveIds) {
  ClientStore store;
  constexpr int kThreads = 8;
  constexpr int kPerThread = 200;
  // Sized before any thread starts, because each thread keeps a reference to its own element.
  std::vector<std::vector<ClientId>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&store, &mine = ids[t]] {
      for (int i = 0; i < kPerThread; ++i) {
        const ClientId id = store.store_client(Client());
        mine.push_back(id);
        EXPECT_NE(store.get_client(id), nullptr);
        if (id % 2 == 0) {
          EXPECT_FALSE(store.release_client(id));
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::vector<ClientId> all;
  for (const auto& mine : ids) all.insert(all.end(), mine.begin(), mine.end());
  std::sort(all.begin(), all.end());
  // The 8 * 200 = 1600 sorted ids must be 0 to 1599; a duplicate or a gap would shift an entry
  // away from its index.
  for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], i);
  EXPECT_EQ(store.get_client(0), nullptr);
  EXPECT_NE(store.get_client(1), nullptr);
}

}  // namespace
}  // namespace zq_sdk_core::client_store
