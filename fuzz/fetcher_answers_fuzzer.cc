// Fuzzed answers served from a loopback server to the fetcher: status
// lines, header lines, announced and actual lengths, bytes past the answer
// in the same write, late writes (stray bytes, or the whole answer once
// more), closed connections, and bodies that do or do not open under the
// session key, which each request's answer check opens inside the
// fetcher's task, as a session does. Several requests per input share the
// fetcher's pool.
//
// Property: nothing crashes, and a request is never handed an answer that
// the server sent for another request. Each answer that opens names the
// request it was sent for; the server finishes every write for one request
// (late ones included) before the next request is made, so that a request
// that got another one's answer could only have read bytes that were
// waiting on its connection before it went out.

#include <arpa/inet.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/async/future.h"
#include "foundation/async/tests/continuation_log.h"
#include "foundation/json/writer.h"
#include "foundation/opaque/opaque_string.h"
#include "fuzz/fuzz_support.h"
#include "http-fetcher/client_fetcher.h"
#include "zq-crypto/session_key.h"

namespace {

using zq_http_fetcher::Bytes;
using zq_http_fetcher::FetchResult;

// What an answer that opens holds: the number of the request it was sent
// for between two marker bytes. Fuzzed bytes never hold the marker byte.
constexpr char kMarker = '\x01';

std::string marker_of(std::uint64_t request) { return kMarker + std::to_string(request) + kMarker; }

std::string without_marker(std::string text) {
  for (char& c : text) {
    if (c == kMarker) c = '\x02';
  }
  return text;
}

const zq_crypto::session_key::SessionKey& session_key() {
  static const zq_crypto::session_key::SessionKey key = [] {
    auto made = zq_crypto::session_key::SessionKey::create(
        zq_crypto::session_key::SessionId("fuzzsession"), Bytes(32, 7));
    zq_fuzz::check(made.has_value(), "the session key is made");
    return std::move(*made);
  }();
  return key;
}

// `plaintext` sealed under the session key, as the service writes an answer.
std::string sealed(const std::string& plaintext) {
  auto jwe = session_key().encrypt(zq_fuzz::bytes_of(plaintext));
  zq_fuzz::check(jwe.has_value(), "sealing works");
  zq_opaque_types::OpaqueString json;
  zq_json::Writer writer(json);
  jwe->write(writer);
  return std::string(json.view());
}

// How the server answers one request.
struct Answer {
  unsigned status_line = 0;  // see kStatusLines; past their end: `fuzzed_status`
  std::string fuzzed_status;
  std::string header_lines;
  bool announce = true;
  int announce_off_by = 0;  // the announced length minus the body's
  bool seal = true;         // a body that opens, else `raw_body`
  std::string raw_body;
  std::string same_write_extra;
  int late_ms = -1;  // none when negative
  bool late_copy = false;
  std::string late_bytes;
  bool close = false;

  // An answer whose body ends only with the connection, or that announces
  // more than it sends, is followed by the connection's close (else each
  // would cost the time limit).
  bool closes() const { return close || !announce || announce_off_by > 0; }
};

constexpr const char* kStatusLines[] = {"HTTP/1.1 200 OK", "HTTP/1.1 204 No Content",
                                        "HTTP/1.1 404 Not Found", "HTTP/1.0 200 OK",
                                        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK"};

Answer read_answer(FuzzedDataProvider& input) {
  Answer answer;
  answer.status_line = input.ConsumeIntegralInRange<unsigned>(0, std::size(kStatusLines));
  if (answer.status_line == std::size(kStatusLines)) {
    answer.fuzzed_status = without_marker(input.ConsumeRandomLengthString(40));
  }
  answer.header_lines = without_marker(input.ConsumeRandomLengthString(60));
  answer.announce = input.ConsumeBool();
  answer.announce_off_by = input.ConsumeIntegralInRange<int>(-8, 8);
  answer.seal = input.ConsumeBool();
  if (!answer.seal) answer.raw_body = without_marker(input.ConsumeRandomLengthString(80));
  answer.same_write_extra = without_marker(input.ConsumeRandomLengthString(40));
  if (input.ConsumeBool()) {
    answer.late_ms = input.ConsumeIntegralInRange<int>(0, 3);
    answer.late_copy = input.ConsumeBool();
    if (!answer.late_copy) answer.late_bytes = without_marker(input.ConsumeRandomLengthString(60));
  }
  answer.close = input.ConsumeBool();
  return answer;
}

// The bytes of the answer to `request`, as one write.
std::string answer_bytes(const Answer& answer, std::uint64_t request) {
  const std::string body = answer.seal ? sealed(marker_of(request)) : answer.raw_body;
  std::string text = answer.status_line < std::size(kStatusLines) ? kStatusLines[answer.status_line]
                                                                  : answer.fuzzed_status;
  text += "\r\n";
  if (answer.announce) {
    const long announced =
        std::max<long>(0, static_cast<long>(body.size()) + answer.announce_off_by);
    text += "Content-Length: " + std::to_string(announced) + "\r\n";
  }
  if (!answer.header_lines.empty()) text += answer.header_lines + "\r\n";
  text += "\r\n" + body;
  return text;
}

void write_all(int socket, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t wrote = send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (wrote <= 0) return;
    sent += static_cast<std::size_t>(wrote);
  }
}

// The loopback server: answers each request "GET /r/<number>" as the current
// input's script says, one connection per thread, and tells when all it
// wrote for a request has been written.
class Server {
 public:
  Server() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    zq_fuzz::check(bind(listener_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                       listen(listener_, 64) == 0 &&
                       getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) == 0,
                   "the server listens");
    port_ = ntohs(address.sin_port);
    std::thread([this] { accept_loop(); }).detach();
  }

  int port() const { return port_; }

  void script(std::uint64_t request, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_[request] = std::move(answer);
  }

  // Waits until everything for `request` was written, if it arrived at all.
  void wait_written(std::uint64_t request) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(2),
                      [&] { return !arrived_.contains(request) || written_.contains(request); });
  }

 private:
  void accept_loop() {
    for (;;) {
      const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      std::thread([this, connection] { serve(connection); }).detach();
    }
  }

  void serve(int connection) {
    std::string pending;
    char buffer[4096];
    for (;;) {
      const std::size_t end = pending.find("\r\n\r\n");
      if (end == std::string::npos) {
        const ssize_t got = recv(connection, buffer, sizeof(buffer), 0);
        if (got <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      const std::string head = pending.substr(0, end);
      pending.erase(0, end + 4);
      const std::size_t at = head.find("/r/");
      const std::uint64_t request = at == std::string::npos ? 0 : std::stoull(head.substr(at + 3));
      Answer answer;
      {
        std::lock_guard lock(mutex_);
        arrived_.insert(request);
        answer = answers_[request];
      }
      const std::string bytes = answer_bytes(answer, request);
      write_all(connection, bytes + answer.same_write_extra);
      if (answer.late_ms >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(answer.late_ms));
        write_all(connection, answer.late_copy ? bytes : answer.late_bytes);
      }
      {
        std::lock_guard lock(mutex_);
        written_.insert(request);
      }
      changed_.notify_all();
      if (answer.closes()) break;
    }
    close(connection);
  }

  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::uint64_t, Answer> answers_;
  std::set<std::uint64_t> arrived_;
  std::set<std::uint64_t> written_;
};

Server& server() {
  static Server* const instance = new Server();  // lives as long as the process
  return *instance;
}

FetchResult trap(std::exception_ptr) noexcept {
  zq_fuzz::check(false, "a request's task ends without a result");
  return std::unexpected(zq_http_fetcher::Error(zq_http_fetcher::Error::Internal{""}));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)session_key();
  (void)server();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::atomic<std::uint64_t> next_request{1};
  FuzzedDataProvider input(data, size);
  const unsigned requests = input.ConsumeIntegralInRange<unsigned>(1, 4);
  zq_client_fetcher::ClientFetcher fetcher(
      {.total_time_limit = std::chrono::milliseconds(300), .answer_size_limit = 4096});
  for (unsigned i = 0; i < requests; ++i) {
    const std::uint64_t request = next_request++;
    server().script(request, read_answer(input));
    const std::string url =
        "http://127.0.0.1:" + std::to_string(server().port()) + "/r/" + std::to_string(request);
    zq_http_fetcher::RequestOptions options{.check_answer = [](Bytes& answer) {
      auto plaintext = session_key().decrypt_jwe_b_bytes(std::move(answer));
      if (!plaintext) return false;
      answer = std::move(*plaintext);
      return true;
    }};
    zq_async::Future<FetchResult> future(
        fetcher.request(url, zq_http_fetcher::Method::kGet, {}, {}, std::move(options)), &trap);
    zq_async::testing::ContinuationLog log;
    FetchResult result;
    for (;;) {
      const std::size_t calls = log.codes().size() + 1;
      future.poll(&zq_async::testing::ContinuationLog::record, log.datum());
      zq_fuzz::check(log.wait_for_calls(calls), "the request's future wakes its host");
      if (log.codes().back() == zq_async::kPollReady) {
        result = *future.complete();
        break;
      }
    }
    if (result && !result->empty() && result->front() == static_cast<std::uint8_t>(kMarker)) {
      const std::string plaintext(result->begin(), result->end());
      zq_fuzz::check(plaintext == marker_of(request), "no request gets another one's answer");
    }
    server().wait_written(request);
  }
  return 0;
}
