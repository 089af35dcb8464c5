/*
 * Tests for the lazy holder of an SdkCore: each test hands it a build function, and some also a
 * check of the process, then counts how often these run across calls of get(). A result comes back
 * in two ways: get() returns either the core or the refusal of the check, and it throws an
 * InternalError when the build fails. The counters live in the test and are captured by reference,
 * so they must outlive the holder.
 */
#include "ffi/zq-sdk-core/lazy_sdk_core.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/unreachable/unreachable.h"

namespace zq_sdk_core {
namespace {

// The message of the broken invariant that get() throws; empty if none.
std::string failure_of(LazySdkCore& lazy) {
  try {
    lazy.get();
  } catch (const zq_unreachable::InternalError& error) {
    return error.what();
  }
  // A refusal by the check is returned by get(), not thrown, so it would also end here as an empty
  // string.
  return "";
}

TEST(LazySdkCoreTest, BuildsOnceOnFirstUse) {
  int builds = 0;
  LazySdkCore lazy([&builds] {
    ++builds;
    return std::make_unique<SdkCore>(nullptr);
  });
  EXPECT_EQ(builds, 0) << "nothing happens before the first use";
  SdkCore& first = lazy.get()->get();
  EXPECT_EQ(&lazy.get()->get(), &first);
  EXPECT_EQ(builds, 1);
}

TEST(LazySdkCoreTest, ConcurrentFirstUsersWaitForTheOneBuild) {
  std::atomic<int> builds = 0;
  LazySdkCore lazy([&builds] {
    ++builds;
    // The pause keeps the build running while the other threads arrive; without it the first
    // thread could finish before they start.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return std::make_unique<SdkCore>(nullptr);
  });
  constexpr int kThreads = 8;
  std::vector<SdkCore*> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Each thread writes to its own element of a vector that is already at full size, so no lock
    // is needed. The reference is bound while i still has this thread's value.
    threads.emplace_back([&lazy, &slot = seen[i]] { slot = &lazy.get()->get(); });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(builds, 1);
  for (SdkCore* core : seen) EXPECT_EQ(core, seen[0]);
  EXPECT_NE(seen[0], nullptr);
}

TEST(LazySdkCoreTest, FailedBuildStaysFailed) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    std::string first_message;
  };
  const Case cases[] = {
      {"broken invariant",
       [] { throw zq_unreachable::InternalError("Failed to build the fetcher I/O runtime"); },
       "Failed to build the fetcher I/O runtime"},
      {"other exception", [] { throw std::bad_alloc(); }, std::string(kSdkCoreNotCreated)},
      {"no core", [] {}, std::string(kSdkCoreNotCreated)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int builds = 0;
    LazySdkCore lazy([&] {
      ++builds;
      c.fail();
      // Reached only in the "no core" case, where fail() returns: a null core counts as a failed
      // build too.
      return std::unique_ptr<SdkCore>();
    });
    EXPECT_EQ(failure_of(lazy), c.first_message);
    // Only the first use tells the cause; the later ones get a fixed message.
    EXPECT_EQ(failure_of(lazy), kSdkCoreFailedBefore);
    EXPECT_EQ(failure_of(lazy), kSdkCoreFailedBefore);
    EXPECT_EQ(builds, 1) << "a failed build is not tried again";
  }
}

// A refusing check builds nothing, and every use gives its refusal.
TEST(LazySdkCoreTest, RefusedProcessBuildsNothing) {
  int builds = 0;
  int checks = 0;
  LazySdkCore lazy(
      [&builds] {
        ++builds;
        return std::make_unique<SdkCore>(nullptr);
      },
      [&checks]() -> std::optional<std::string> {
        ++checks;
        return "not here";
      });
  for (int i = 0; i < 3; ++i) {
    auto core = lazy.get();
    ASSERT_FALSE(core.has_value());
    EXPECT_EQ(core.error(), "not here");
  }
  EXPECT_EQ(builds, 0);
  EXPECT_EQ(checks, 1) << "the process is looked at once";
}

TEST(LazySdkCoreTest, PassedCheckBuildsTheCore) {
  int checks = 0;
  LazySdkCore lazy([] { return std::make_unique<SdkCore>(nullptr); },
                   [&checks]() -> std::optional<std::string> {
                     ++checks;
                     return std::nullopt;
                   });
  EXPECT_TRUE(lazy.get().has_value());
  EXPECT_TRUE(lazy.get().has_value());
  EXPECT_EQ(checks, 1);
}

}  // namespace
}  // namespace zq_sdk_core
