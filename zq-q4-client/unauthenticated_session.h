#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "zq-device/device.h"
#include "zq-q4-client/session.h"

namespace zq_q4_client {

// One header whose value is made anew for each request, e.g. a throttling
// token that is renewed before it expires. Called on the polling thread
// before the request is sent; copies of a session share it. A failure ends
// the request with that error, and nothing is sent.
using HeaderSource = std::function<std::expected<std::pair<std::string, std::string>, Error>()>;

// Sends plain requests with the client's user-agent headers and extra
// headers. Copies share the fetcher (and the header source) and copy the
// texts, which never change.
class UnauthenticatedSession final : public Session {
 public:
  UnauthenticatedSession(std::string zq_user_agent, std::string user_agent, std::string client,
                         std::shared_ptr<zq_http_fetcher::HttpFetcher> fetcher,
                         Headers extra_headers, HeaderSource header_source = {});

  // The three texts come from `device`, asked in this order: its user-agent
  // record, its analytics user agent, its descriptor.
  static UnauthenticatedSession for_device(const zq_device::device::SdkDevice& device,
                                           std::shared_ptr<zq_http_fetcher::HttpFetcher> fetcher,
                                           Headers extra_headers, HeaderSource header_source = {});

  // Adds ZQ-User-Agent, User-Agent and X-Tallowick-Client, then the extra
  // headers in their order, then the header source's header, each replacing
  // an entry of the same name (so on equal names the extra headers win over
  // the user-agent headers, and those over the caller's), and sends the
  // request unchanged. A header source failure is returned before anything
  // is sent; a fetcher error becomes Http; every other answer's body is the
  // result, as the fetcher read it (not copied).
  //
  // A request that fails before any answer in a way that may_send_again
  // allows for a write that would take effect twice (a GET after its
  // kept-alive connection died; any request whose HTTP/2 stream the server
  // refused) is sent once more, with its headers made anew, on a fresh
  // connection.
  zq_async::Task<std::expected<Bytes, Error>> request(std::string_view url,
                                                      zq_http_fetcher::Method method,
                                                      Headers headers, Bytes body) const override;

  // As `request`, with one exchange only: nothing is sent again. With
  // `fresh_connection`, on a new connection rather than a pooled one.
  // `check_answer` reads the answer inside the fetcher's task; an answer it
  // refuses retires its connection (see zq_http_fetcher::AnswerCheck).
  zq_async::Task<std::expected<Bytes, Error>> send_once(
      std::string_view url, zq_http_fetcher::Method method, Headers headers, Bytes body,
      bool fresh_connection, zq_http_fetcher::AnswerCheck check_answer = {}) const;

  // A copy that sends through `fetcher` instead.
  UnauthenticatedSession with_fetcher(std::shared_ptr<zq_http_fetcher::HttpFetcher> fetcher) const;

  // A copy for one sign-in and its verification, whose requests are never
  // sent twice and so must not meet a pooled connection that the service
  // is closing for idleness just as a request leaves: they use a connection
  // scope of their own (zq_http_fetcher::ConnectionScope), where the first
  // request opens a new connection and each later one rides a connection
  // that carried an exchange within the last second, never one that idled.
  // The scope's connections close when its last copy is gone. Where the
  // fetcher has no scopes, every request goes on a new connection.
  UnauthenticatedSession for_sign_in() const;
  // A copy of a sign-in's session back on the fetcher's shared pool.
  UnauthenticatedSession after_sign_in() const;
  bool is_for_sign_in() const { return scope_ != nullptr || fresh_connections_; }
  const std::shared_ptr<zq_http_fetcher::ConnectionScope>& connection_scope() const {
    return scope_;
  }

  const std::string& zq_user_agent() const { return zq_user_agent_; }
  const std::string& user_agent() const { return user_agent_; }
  const std::string& client() const { return client_; }
  const Headers& extra_headers() const { return extra_headers_; }
  const std::shared_ptr<zq_http_fetcher::HttpFetcher>& fetcher() const { return fetcher_; }
  const HeaderSource& header_source() const { return header_source_; }

 private:
  std::string zq_user_agent_;
  std::string user_agent_;
  std::string client_;
  std::shared_ptr<zq_http_fetcher::HttpFetcher> fetcher_;
  Headers extra_headers_;
  HeaderSource header_source_;
  std::shared_ptr<zq_http_fetcher::ConnectionScope> scope_;
  bool fresh_connections_ = false;
};

}  // namespace zq_q4_client
