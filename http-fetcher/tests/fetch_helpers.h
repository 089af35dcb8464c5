#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include "foundation/async/future.h"
#include "foundation/async/tests/continuation_log.h"
#include "foundation/zq-log/loggable.h"
#include "http-fetcher/http_fetcher.h"

// What the fetcher's tests share: a host that polls a request's future to
// its end, and the texts they compare.
namespace zq_client_fetcher::testing {

using zq_async::testing::ContinuationLog;
using zq_http_fetcher::Bytes;
using zq_http_fetcher::Error;
using zq_http_fetcher::FetchResult;

using FetchFuture = zq_async::Future<FetchResult>;

// Plays the host: polls, waits for the continuation, polls again until the
// future is ready, and takes the result.
template <typename T>
inline T run(zq_async::Future<T>& future, ContinuationLog& log) {
  for (;;) {
    const std::size_t calls = log.codes().size() + 1;
    future.poll(&ContinuationLog::record, log.datum());
    if (!log.wait_for_calls(calls)) throw std::runtime_error("the future never woke its host");
    if (log.codes().back() == zq_async::kPollReady) return *future.complete();
  }
}

template <typename T>
inline void poll(zq_async::Future<T>& future, ContinuationLog& log) {
  future.poll(&ContinuationLog::record, log.datum());
}

inline constexpr std::string_view kTransportPrefix =
    "error: error issuing the request with libcurl: ";

inline FetchResult trap(std::exception_ptr failure) noexcept {
  std::string text = "trapped";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    text += std::string(": ") + error.what();
  } catch (...) {
  }
  return std::unexpected(Error(Error::Internal{text}));
}

inline Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The body as text, or "error: " and the error's loggable text.
inline std::string outcome(const FetchResult& result) {
  if (result) return std::string(result->begin(), result->end());
  return "error: " + zq_log::loggable::loggable_text(result.error());
}

}  // namespace zq_client_fetcher::testing
