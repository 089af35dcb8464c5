#include "http-fetcher/io_loop.h"

#include <sys/socket.h>

#include <string>
#include <system_error>
#include <utility>

#include "foundation/async/thread_name.h"
#include "foundation/unreachable/unreachable.h"

namespace zq_client_fetcher {
namespace {

constexpr char kRuntimeBuildFailure[] = "Failed to build the fetcher I/O multi-threaded runtime";

// How long the I/O thread sleeps when libcurl has nothing sooner to do and
// nothing wakes it.
constexpr int kIdlePollMs = 1000;

// Idle connections the shared pool keeps (each for up to 90 seconds).
// libcurl's own bound, four for each transfer under way at the moment a
// connection comes back, closes the connections of clients between two of
// their calls whenever few transfers happen to be running.
constexpr long kPooledConnections = 64;

// A connection scope: a libcurl share handle that holds a connection cache
// of its own. Freed on the I/O thread, or here once the loop is gone; the
// ledger its connections report their closing to lives as long.
class CurlConnectionScope final : public zq_http_fetcher::ConnectionScope {
 public:
  CurlConnectionScope(CURLSH* share, std::weak_ptr<IoLoop> loop,
                      std::shared_ptr<ConnectionLedger> ledger)
      : share_(share), loop_(std::move(loop)), ledger_(std::move(ledger)) {}
  ~CurlConnectionScope() override;

  CURLSH* share() const { return share_; }

 private:
  CURLSH* share_;
  std::weak_ptr<IoLoop> loop_;
  std::shared_ptr<ConnectionLedger> ledger_;
};

}  // namespace

CURLSH* scope_share(const zq_http_fetcher::ConnectionScope* scope) {
  const auto* own = dynamic_cast<const CurlConnectionScope*>(scope);
  return own == nullptr ? nullptr : own->share();
}

IoLoop::IoLoop(TransferSettings settings) : settings_(std::move(settings)) {
  multi_ = curl_multi_init();
  if (multi_ == nullptr ||
      curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kPooledConnections) != CURLM_OK) {
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
    throw zq_unreachable::InternalError(kRuntimeBuildFailure);
  }
  try {
    thread_ = std::thread([this] { run(); });
    zq_async::name_thread(thread_, zq_async::kIoThreadName);
  } catch (const std::system_error&) {
    curl_multi_cleanup(multi_);
    throw zq_unreachable::InternalError(kRuntimeBuildFailure);
  }
}

IoLoop::~IoLoop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  curl_multi_wakeup(multi_);
  thread_.join();
  for (CURLSH* share : released_scopes_) free_scope(share);
  curl_multi_cleanup(multi_);
}

void IoLoop::submit(TransferRequest request, Completer completer) {
  auto transfer =
      std::make_unique<Transfer>(std::move(request), settings_, *ledger_, std::move(completer));
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;  // the transfer's destructor delivers the lost-task error
    incoming_.push_back(std::move(transfer));
  }
  curl_multi_wakeup(multi_);
}

void IoLoop::retire(AnsweredOn answered) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    retired_.push_back(answered);
  }
  curl_multi_wakeup(multi_);
}

std::shared_ptr<zq_http_fetcher::ConnectionScope> IoLoop::new_scope() {
  CURLSH* share = curl_share_init();
  if (share == nullptr) return nullptr;
  if (curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK) {
    curl_share_cleanup(share);
    return nullptr;
  }
  return std::make_shared<CurlConnectionScope>(share, weak_from_this(), ledger_);
}

void IoLoop::release_scope(CURLSH* share) {
  {
    std::lock_guard lock(mutex_);
    released_scopes_.push_back(share);  // freed by the I/O thread, or at the end
  }
  curl_multi_wakeup(multi_);
}

void IoLoop::free_scope(CURLSH* share) { curl_share_cleanup(share); }

CurlConnectionScope::~CurlConnectionScope() {
  if (auto loop = loop_.lock()) {
    loop->release_scope(share_);
  } else {
    IoLoop::free_scope(share_);
  }
}

void IoLoop::run() noexcept {
  for (;;) {
    std::vector<std::unique_ptr<Transfer>> arrived;
    std::vector<AnsweredOn> retired;
    std::vector<CURLSH*> released;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      arrived.swap(incoming_);
      retired.swap(retired_);
      released.swap(released_scopes_);
    }
    // Retirements first: a request that arrived after one must not use its
    // connection. An idle one is shut down, so that libcurl drops it from
    // its pool as dead.
    for (const AnsweredOn& answered : retired) {
      if (const int socket = ledger_->retire_after(answered); socket >= 0) {
        shutdown(socket, SHUT_RDWR);
      }
    }
    for (CURLSH* share : released) free_scope(share);
    for (std::unique_ptr<Transfer>& transfer : arrived) start(std::move(transfer));

    int still_running = 0;
    curl_multi_perform(multi_, &still_running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      // Read before finish(): detaching the handle ends the message.
      CURL* easy = message->easy_handle;
      const CURLcode code = message->data.result;
      finish(easy, code);
    }

    curl_multi_poll(multi_, nullptr, 0, kIdlePollMs, nullptr);
  }
  abandon_all();
}

void IoLoop::start(std::unique_ptr<Transfer> transfer) noexcept {
  CURL* easy = transfer->start_exchange();
  if (easy == nullptr) return;  // the transfer delivered its error
  try {
    auto [entry, inserted] = running_.try_emplace(easy);
    if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
      running_.erase(entry);
      transfer->abandon();
      return;
    }
    entry->second = std::move(transfer);
  } catch (...) {  // no memory for the entry; the handle was never attached
    transfer->abandon();
  }
}

void IoLoop::finish(CURL* easy, CURLcode code) noexcept {
  auto node = running_.extract(easy);
  if (node.empty()) return;
  curl_multi_remove_handle(multi_, easy);
  std::unique_ptr<Transfer> transfer = std::move(node.mapped());
  bool follow = false;
  try {
    follow = transfer->finish_exchange(code);
  } catch (...) {  // no memory to build the result
    transfer->abandon();
    return;
  }
  if (follow) start(std::move(transfer));
}

void IoLoop::abandon_all() {
  for (auto& [easy, transfer] : running_) {
    curl_multi_remove_handle(multi_, easy);
    transfer->abandon();
  }
  running_.clear();
  std::vector<std::unique_ptr<Transfer>> never_started;
  {
    std::lock_guard lock(mutex_);
    never_started.swap(incoming_);
  }
  for (std::unique_ptr<Transfer>& transfer : never_started) transfer->abandon();
}

}  // namespace zq_client_fetcher
