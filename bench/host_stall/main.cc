// A host whose continuation blocks (an event-loop binding whose loop is busy
// for 1.5 s) next to another client that resolves secrets, and the plain
// per-call figures of the same library. Each round times, back to back:
//   quiet    5 sequential SecretsResolve on client B;
//   blocked  the same while client A's continuation is blocked 1.5 s;
//   get      ItemsGet of a small item on client B, per call (wall and CPU);
//   resolve  SecretsResolve on client B, per call (wall and CPU);
//   parallel ItemsGet on client B from 4 host threads at once, per call
//            (wall): the client sends one request at a time, so each call's
//            end hands the client's session to the next waiting one;
//   boundary the exported steps of a call without the network, per call.
// Run it pinned (taskset); bench/run_host_stall.sh starts the service and
// compares two libraries.
//
//   host_stall_bench --fixture FILE [--rounds N] [--calls M] [--json OUT]

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/end_to_end/json_files.h"
#include "bench/end_to_end/library_driver.h"
#include "bench/end_to_end/round_figures.h"
#include "ffi/zq-uniffi-core/boundary_types.h"

namespace zq_bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kBlock = std::chrono::milliseconds(1500);
constexpr int kSequentialResolves = 5;
constexpr int kParallelHosts = 4;

struct Options {
  std::string fixture;
  int rounds = 7;
  int calls = 40;
  std::string json_out;
};

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--fixture") {
      options.fixture = value;
    } else if (flag == "--rounds") {
      options.rounds = std::stoi(value);
    } else if (flag == "--calls") {
      options.calls = std::stoi(value);
    } else if (flag == "--json") {
      options.json_out = value;
    } else {
      throw std::runtime_error("unknown option " + flag);
    }
  }
  if (options.fixture.empty()) throw std::runtime_error("--fixture FILE is required");
  return options;
}

double elapsed_ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Host A: polls one invocation on a thread of its own; its continuation
// blocks for kBlock the first time it is told to poll again, as a binding
// does that relays the call to an event loop and waits while the loop is
// busy.
class BlockedHost {
 public:
  explicit BlockedHost(std::string invocation) : thread_([this, invocation] { run(invocation); }) {}
  ~BlockedHost() { thread_.join(); }

  // Waits until the continuation is blocking.
  void wait_until_blocked() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return blocking_; });
  }

 private:
  static void continuation(std::uint64_t datum, std::int8_t code) {
    auto* host = reinterpret_cast<BlockedHost*>(static_cast<std::uintptr_t>(datum));
    bool block = false;
    {
      std::lock_guard lock(host->mutex_);
      block = code != ZQ_UNIFFI_CORE_POLL_READY && !host->blocked_once_;
      host->blocked_once_ = host->blocked_once_ || block;
      host->blocking_ = host->blocking_ || block;
      host->changed_.notify_all();
    }
    if (block) std::this_thread::sleep_for(kBlock);
    std::lock_guard lock(host->mutex_);
    host->code_ = code;
    host->changed_.notify_all();
  }

  void run(const std::string& invocation) {
    ZqCallStatus status{};
    ZqByteBuffer argument = ffi_zq_uniffi_core_rustbuffer_from_bytes(
        ZqHostBytes{static_cast<std::int32_t>(invocation.size()),
                    reinterpret_cast<const std::uint8_t*>(invocation.data())},
        &status);
    ZqFutureHandle handle = uniffi_zq_uniffi_core_fn_func_invoke(argument);
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        code_ = -1;
      }
      ffi_zq_uniffi_core_rust_future_poll_rust_buffer(handle, &continuation,
                                                      reinterpret_cast<std::uintptr_t>(this));
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return code_ >= 0; });
      if (code_ == ZQ_UNIFFI_CORE_POLL_READY) break;
    }
    ZqByteBuffer result = ffi_zq_uniffi_core_rust_future_complete_rust_buffer(handle, &status);
    ffi_zq_uniffi_core_rust_future_free_rust_buffer(handle);
    ffi_zq_uniffi_core_rustbuffer_free(result, &status);
    std::lock_guard lock(mutex_);
    blocking_ = true;  // in case it finished without ever waiting
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool blocking_ = false;
  bool blocked_once_ = false;
  int code_ = -1;
  std::thread thread_;
};

void ignore_continuation(std::uint64_t, std::int8_t) {}

// The boundary alone, per call in microseconds: an invoke whose argument
// does not read runs every exported step of an ItemsGet (argument buffer,
// future, poll, complete with an error buffer, the frees) without the
// network or the delivery of a wake.
double boundary_round_trip_us(int calls) {
  constexpr std::string_view kArgument = "{}";
  const auto start = Clock::now();
  for (int i = 0; i < calls; ++i) {
    ZqCallStatus status{};
    ZqByteBuffer argument = ffi_zq_uniffi_core_rustbuffer_from_bytes(
        ZqHostBytes{static_cast<std::int32_t>(kArgument.size()),
                    reinterpret_cast<const std::uint8_t*>(kArgument.data())},
        &status);
    ZqFutureHandle handle = uniffi_zq_uniffi_core_fn_func_invoke(argument);
    ffi_zq_uniffi_core_rust_future_poll_rust_buffer(handle, &ignore_continuation, 0);
    ZqByteBuffer result = ffi_zq_uniffi_core_rust_future_complete_rust_buffer(handle, &status);
    ffi_zq_uniffi_core_rust_future_free_rust_buffer(handle);
    ZqCallStatus ignored{};
    ffi_zq_uniffi_core_rustbuffer_free(result, &ignored);
    if (status.code != 1) throw std::runtime_error("the boundary round trip did not fail");
    ffi_zq_uniffi_core_rustbuffer_free(status.error_buf, &ignored);
  }
  return elapsed_ms(start) * 1000 / calls;
}

int run(const Options& options) {
  const nlohmann::json fixture = read_json_file(options.fixture);
  // The service's certificate authority, read when the library first
  // starts its runtime.
  if (fixture.at("ca_file").is_string()) {
    setenv("SSL_CERT_FILE", fixture.at("ca_file").get<std::string>().c_str(), 1);
  }
  const nlohmann::json& item = fixture.at("resolve");
  const std::string config = client_config(fixture.at("token").get<std::string>());

  LibraryDriver library;
  const std::string client_a = library.init_client(config);
  const std::string client_b = library.init_client(config);
  auto resolve = [&](const std::string& client) {
    return invocation(client, "SecretsResolve",
                      nlohmann::json{{"secret_reference", item.at("reference")}}.dump());
  };
  const std::string resolve_a = resolve(client_a);
  const std::string resolve_b = resolve(client_b);
  const std::string get_b = invocation(
      client_b, "ItemsGet",
      nlohmann::json{{"vault_id", item.at("vault_id")}, {"item_id", item.at("item_id")}}.dump());
  for (int i = 0; i < 3; ++i) {  // vault keys cached, connections open
    library.invoke(resolve_a);
    library.invoke(resolve_b);
    library.invoke(get_b);
  }

  auto five_resolves = [&] {
    const auto start = Clock::now();
    for (int i = 0; i < kSequentialResolves; ++i) library.invoke(resolve_b);
    return elapsed_ms(start);
  };
  // Per call: {wall ms, CPU ms}.
  auto per_call = [&](const std::string& text) {
    const double cpu = process_cpu_ms();
    const auto start = Clock::now();
    for (int i = 0; i < options.calls; ++i) library.invoke(text);
    return std::pair(elapsed_ms(start) / options.calls, (process_cpu_ms() - cpu) / options.calls);
  };

  // Per call, wall ms, with kParallelHosts threads calling at once.
  auto parallel_per_call = [&](const std::string& text) {
    const auto start = Clock::now();
    std::vector<std::thread> hosts;
    for (int h = 0; h < kParallelHosts; ++h) {
      hosts.emplace_back([&] {
        for (int i = 0; i < options.calls; ++i) library.invoke(text);
      });
    }
    for (std::thread& host : hosts) host.join();
    return elapsed_ms(start) / (options.calls * kParallelHosts);
  };

  nlohmann::json rounds = nlohmann::json::array();
  std::vector<double> quiet, blocked, ratio;
  for (int round = 0; round < options.rounds; ++round) {
    const double quiet_ms = five_resolves();
    double blocked_ms;
    {
      BlockedHost host(resolve_a);
      host.wait_until_blocked();
      blocked_ms = five_resolves();
    }
    const auto [get_wall, get_cpu] = per_call(get_b);
    const auto [resolve_wall, resolve_cpu] = per_call(resolve_b);
    const double parallel_get_wall = parallel_per_call(get_b);
    const double boundary_us = boundary_round_trip_us(options.calls * 250);
    quiet.push_back(quiet_ms);
    blocked.push_back(blocked_ms);
    ratio.push_back(blocked_ms / quiet_ms);
    rounds.push_back({{"quiet_ms", quiet_ms},
                      {"blocked_ms", blocked_ms},
                      {"get_wall_ms", get_wall},
                      {"get_cpu_ms", get_cpu},
                      {"resolve_wall_ms", resolve_wall},
                      {"resolve_cpu_ms", resolve_cpu},
                      {"parallel_get_wall_ms", parallel_get_wall},
                      {"boundary_us", boundary_us}});
  }
  library.release_client(client_a);
  library.release_client(client_b);

  std::printf(
      "5 sequential resolves: quiet %.1f ms, with a continuation blocked %.0f ms: %.1f ms;"
      " ratio %.2fx (medians of %d rounds)\n",
      median(quiet), std::chrono::duration<double, std::milli>(kBlock).count(), median(blocked),
      median(ratio), options.rounds);
  write_json_file(options.json_out, rounds);
  return 0;
}

}  // namespace
}  // namespace zq_bench

int main(int argc, char** argv) {
  try {
    return zq_bench::run(zq_bench::parse_options(argc, argv));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "host_stall_bench: %s\n", error.what());
    return 1;
  }
}
