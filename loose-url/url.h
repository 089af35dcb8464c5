#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "loose-url/host.h"
#include "loose-url/parse_error.h"
#include "loose-url/text.h"

namespace zq_url {

// A parsed, normalised URL, following the web's URL standard: scheme and
// domain lower-cased, international domains in punycode, IPv4 and IPv6
// addresses in their canonical forms, default ports dropped, "." and ".."
// path segments resolved, and characters percent-encoded as the standard
// asks. An immutable value; copies are independent.
class Url {
 public:
  // Parses `input` as an absolute URL. Leading and trailing C0 controls and
  // blanks are ignored, and so are tabs and line breaks anywhere.
  static std::expected<Url, ParseError> parse(std::string_view input);

  // Parses `input` as a URL reference relative to this URL (absolute input is
  // taken as it is), as a link found on the page at this URL would be.
  std::expected<Url, ParseError> join(std::string_view input) const;

  // The whole URL in its normalised form.
  const Text& href() const { return href_; }

  // Lower-case scheme, without the ":".
  const Text& scheme() const { return scheme_; }
  // Whether the scheme is http, https, ws, wss, ftp or file.
  bool is_special() const;

  const Text& username() const { return username_; }
  const Text& password() const { return password_; }

  // The host, absent for URLs without an authority such as "mailto:x".
  const std::optional<Host>& host() const { return host_; }
  // The host as it appears in the URL (IPv6 in brackets), if any.
  std::optional<std::string_view> host_str() const;

  // The port as written, absent when none was given or it was the scheme's
  // default port; `port_or_known_default` falls back to that default.
  std::optional<std::uint16_t> port() const { return port_; }
  std::optional<std::uint16_t> port_or_known_default() const;

  // The serialised path: "/" followed by the segments joined with "/", or,
  // for URLs such as "mailto:x" whose path is opaque, that text as written.
  const Text& path() const { return path_; }
  bool has_opaque_path() const { return opaque_path_; }

  // The query without its "?" and the fragment without its "#". Absent and
  // empty differ: "http://a/?" has an empty query.
  const std::optional<Text>& query() const { return query_; }
  const std::optional<Text>& fragment() const { return fragment_; }

  // The query read as form data (see `parse_form_urlencoded`); empty when the
  // URL has no query.
  FormPairs query_pairs() const;

 private:
  class Parser;
  Url() = default;
  void serialize();

  Text href_;
  Text scheme_;
  Text username_;
  Text password_;
  std::optional<Host> host_;
  std::optional<std::uint16_t> port_;
  std::vector<Text> segments_;  // the path's segments, unless opaque
  bool opaque_path_ = false;
  Text path_;  // serialised
  std::optional<Text> query_;
  std::optional<Text> fragment_;
};

struct UrlExtension {
  // Parses a URL that may lack its scheme, such as a service address typed as
  // "example.com" or "example.com:8443": the text is trimmed of Unicode white
  // space and parsed; when it is relative, or when what reads as its scheme
  // holds a "." (a host name followed by ":" and a port), `default_scheme`
  // (for instance "https://") is put in front and that text parsed instead.
  static std::expected<Url, ParseError> parse_loose_opts(std::string_view input,
                                                         std::string_view default_scheme);
};

}  // namespace zq_url
