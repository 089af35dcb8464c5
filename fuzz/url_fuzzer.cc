// The URL parser on any text, alone, relative to a base and as a loose
// address: every URL it gives serialises to a text that parses to the same
// URL.

#include "fuzz/fuzz_support.h"
#include "loose-url/url.h"

namespace {

void check_reparses(const std::expected<zq_url::Url, zq_url::ParseError>& url) {
  if (!url) return;
  auto again = zq_url::Url::parse(url->href().view());
  zq_fuzz::check(again.has_value(), "a URL's serialisation parses");
  zq_fuzz::check(again->href() == url->href(), "a URL's serialisation parses to itself");
  zq_fuzz::check(again->scheme() == url->scheme() && again->path() == url->path() &&
                     again->query() == url->query() && again->fragment() == url->fragment() &&
                     again->port() == url->port() && again->host_str() == url->host_str(),
                 "a reparsed URL has the same parts");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = zq_fuzz::text_of(data, size);
  check_reparses(zq_url::Url::parse(text));
  check_reparses(zq_url::UrlExtension::parse_loose_opts(text, "https://"));
  static const zq_url::Url kBase =
      zq_url::Url::parse("https://user:pass@example.com:8443/a/b/c?q=1#f").value();
  check_reparses(kBase.join(text));
  if (auto url = zq_url::Url::parse(text)) (void)url->query_pairs();
  return 0;
}
