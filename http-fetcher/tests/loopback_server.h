#pragma once

#include <string>
#include <string_view>

namespace zq_http_fetcher::testing {

// The fetcher tests' Python servers (fetch_test_server.py), started once per
// process on first use and stopped when the process ends.
class LoopbackServer {
 public:
  static const LoopbackServer& get();

  std::string http(std::string_view path) const { return url("http", http_port_, path); }
  std::string https(std::string_view path) const { return url("https", https_port_, path); }
  // HTTPS with a certificate from a CA that is never trusted.
  std::string untrusted_https(std::string_view path) const {
    return url("https", untrusted_https_port_, path);
  }
  // HTTPS that speaks HTTP/2 only; refuses the streams of /refused...
  std::string h2(std::string_view path) const { return url("https", h2_port_, path); }
  // For http_proxy: the forward proxy, which answers "proxied <method> <url>".
  std::string proxy() const { return url("http", proxy_port_, ""); }
  // The CA that signed the HTTPS server's certificate.
  const std::string& ca_file() const { return ca_file_; }

 private:
  LoopbackServer() = default;
  static std::string url(std::string_view scheme, int port, std::string_view path);

  int http_port_ = 0;
  int https_port_ = 0;
  int untrusted_https_port_ = 0;
  int proxy_port_ = 0;
  int h2_port_ = 0;
  std::string ca_file_;
};

}  // namespace zq_http_fetcher::testing
