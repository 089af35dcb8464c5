/*
 * Carries a request from the caller's task to the I/O loop and its answer back. The constructor
 * prepares libcurl and then builds the loop with its limits and certificate locations. Each
 * request becomes a coroutine that checks headers and URL, submits a transfer and waits on a
 * one-shot event for the delivery. The caller's answer check then runs in that coroutine, and a
 * failed check sends the loop word to retire the connection.
 */
#include "http-fetcher/client_fetcher.h"

#include <curl/curl.h>

#include <mutex>
#include <string>
#include <utility>

#include "foundation/async/one_shot_event.h"
#include "foundation/unreachable/unreachable.h"
#include "http-fetcher/ca_locations.h"
#include "http-fetcher/curl_headers.h"
#include "http-fetcher/io_loop.h"
#include "http-fetcher/request_headers.h"
#include "http-fetcher/url_rules.h"

namespace zq_client_fetcher {
namespace {

using zq_http_fetcher::Bytes;
using zq_http_fetcher::Error;
using zq_http_fetcher::FetchResult;
using zq_http_fetcher::Headers;
using zq_http_fetcher::Method;
using zq_http_fetcher::RequestOptions;

// Initialises libcurl once per process; true when libcurl can make TLS
// connections.
bool client_library_ready() {
  // A local static is initialised once even if several threads get here together. A failure is
  // kept as well: later calls return false without a new attempt.
  static const bool ready = [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return false;
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info != nullptr && (info->features & CURL_VERSION_SSL) != 0;
  }();
  return ready;
}

zq_async::Task<FetchResult> send(std::shared_ptr<IoLoop> loop, std::string_view url, Method method,
                                 Headers headers, Bytes body, RequestOptions options) {
  if (auto problem = zq_http_fetcher::find_header_problem(headers)) {
    co_return std::unexpected(Error(Error::HeaderParse{*problem}));
  }
  // The transfer can outlive this task and the borrowed view, so it is given a text of its own.
  std::string url_text(url);
  if (auto invalid = check_request_url(url_text)) {
    co_return std::unexpected(Error(Error::Transport{std::move(*invalid)}));
  }
  if (method == Method::kGet) body.clear();

  auto [event, completer] = zq_async::make_one_shot<Delivery>();
  // The handle is fetched before options.scope is moved away below. scope_owner then keeps the
  // scope, and so the handle, alive for the transfer. A scope of a foreign type gives null here.
  CURLSH* scope = scope_share(options.scope.get());
  loop->submit(TransferRequest{.url = std::move(url_text),
                               .method = std::move(method),
                               .header_lines = curl_header_lines(headers),
                               .body = std::move(body),
                               .hold = std::move(options.hold),
                               .fresh_connection = options.fresh_connection,
                               .scope = scope,
                               .scope_owner = scope != nullptr ? std::move(options.scope) : nullptr,
                               .on_no_answer = std::move(options.on_no_answer)},
               std::move(completer));
  // The transfer no longer needs this future to keep the loop alive.
  std::weak_ptr<IoLoop> weak_loop = std::exchange(loop, nullptr);
  Delivery delivery = co_await event;
  if (!delivery.result) co_return std::move(delivery.result);
  const bool read = !options.check_answer || options.check_answer(*delivery.result);
  // Retiring only queues a note for the I/O thread; the ledger drops it if another exchange has
  // begun on that connection since.
  if (!read && delivery.answered_on) {
    if (auto live = weak_loop.lock()) live->retire(*delivery.answered_on);
  }
  co_return std::move(delivery.result);
}

}  // namespace

ClientFetcher::ClientFetcher(Settings settings) {
  // This must precede the loop, whose constructor calls curl_multi_init: libcurl's global setup
  // has to be done by then.
  if (!client_library_ready()) {
    throw zq_unreachable::InternalError("Unexpected failure when building a new libcurl client");
  }
  loop_ = std::make_shared<IoLoop>(TransferSettings{
      .total_time_limit = settings.total_time_limit,
      .answer_size_limit = settings.answer_size_limit,
      .ca = find_ca_locations(),
  });
}

// This drops one owner of the loop. A send task that has not yet submitted is another, so the loop
// lives on until that one lets go.
ClientFetcher::~ClientFetcher() = default;

std::shared_ptr<zq_http_fetcher::ConnectionScope> ClientFetcher::new_connection_scope() {
  return loop_->new_scope();
}

zq_async::Task<FetchResult> ClientFetcher::request(std::string_view url, Method method,
                                                   Headers headers, Bytes body,
                                                   RequestOptions options) {
  return send(loop_, url, std::move(method), std::move(headers), std::move(body),
              std::move(options));
}

}  // namespace zq_client_fetcher
