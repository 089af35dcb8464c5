#pragma once

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "http-fetcher/transfer.h"

namespace zq_client_fetcher {

// The libcurl share handle behind a scope that an IoLoop made; null for any
// other scope.
CURLSH* scope_share(const zq_http_fetcher::ConnectionScope* scope);

// The fetcher's runtime: one libcurl multi handle driven by a dedicated I/O
// thread. Requests arrive through a queue and curl_multi_wakeup; the multi
// handle keeps the pool of connections that all transfers share.
//
// Threading: submit() from any thread. Nothing of a request's caller runs on
// the I/O thread except the waking of its future; the continuation that wake
// makes ready is called by a delivery thread (zq_async::DeliveryPool). The
// thread is named zq_async::kIoThreadName.
class IoLoop : public std::enable_shared_from_this<IoLoop> {
 public:
  // Starts the I/O thread. Throws zq_unreachable::InternalError with
  // "Failed to build the fetcher I/O multi-threaded runtime" when it cannot.
  explicit IoLoop(TransferSettings settings);
  IoLoop(const IoLoop&) = delete;
  IoLoop& operator=(const IoLoop&) = delete;
  // Stops and joins the I/O thread; every transfer not yet finished ends
  // with the lost-task error. Must not run on the I/O thread.
  ~IoLoop();

  // Queues a request; its result goes to `completer`.
  void submit(TransferRequest request, Completer completer);

  // The answer that `answered` names did not read as it must: its
  // connection carries no other request (unless one has used it since).
  // Takes effect before any request submitted after it starts.
  void retire(AnsweredOn answered);

  // A new pool of connections of its own (see ConnectionScope), or null
  // when libcurl cannot make one. Its last owner hands it back to the I/O
  // thread, which closes its connections.
  std::shared_ptr<zq_http_fetcher::ConnectionScope> new_scope();

  // For a scope's last owner: the I/O thread closes the scope's connections
  // and frees it. No transfer may still use it.
  void release_scope(CURLSH* share);
  // The same, on the calling thread, once no loop is left.
  static void free_scope(CURLSH* share);

 private:
  // The I/O thread's loop. Nothing is thrown out of it: a transfer that
  // cannot go on for want of memory ends with an error.
  void run() noexcept;
  void start(std::unique_ptr<Transfer> transfer) noexcept;
  void finish(CURL* easy, CURLcode code) noexcept;
  void abandon_all();

  TransferSettings settings_;
  CURLM* multi_ = nullptr;

  std::mutex mutex_;
  std::vector<std::unique_ptr<Transfer>> incoming_;  // guarded by mutex_
  std::vector<AnsweredOn> retired_;                  // guarded by mutex_
  std::vector<CURLSH*> released_scopes_;             // guarded by mutex_
  bool stopping_ = false;                            // guarded by mutex_

  // I/O thread only. Shared with the connection scopes, whose connections
  // may close after the loop is gone.
  std::shared_ptr<ConnectionLedger> ledger_ = std::make_shared<ConnectionLedger>();

  std::unordered_map<CURL*, std::unique_ptr<Transfer>> running_;  // I/O thread only
  std::thread thread_;
};

}  // namespace zq_client_fetcher
