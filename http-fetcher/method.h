#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zq_http_fetcher {

// True when `text` is a non-empty HTTP token: letters, digits and
// !#$%&'*+-.^_`|~ only. Method and header names are tokens.
bool is_token(std::string_view text);

// An HTTP request method: a standard one or an extension token. Methods are
// case-sensitive ("get" is not GET). A cheap value; copy freely.
class Method {
 public:
  enum Standard : std::uint8_t {
    kGet,
    kHead,
    kPost,
    kPut,
    kDelete,
    kConnect,
    kOptions,
    kTrace,
    kPatch
  };

  // Implicit, so that `Method::kGet` can stand where a Method is expected.
  Method(Standard standard);  // NOLINT(google-explicit-constructor)

  // The method named by `text`, which must be a token; none otherwise.
  static std::optional<Method> from_text(std::string_view text);

  // The method as it goes on the wire, e.g. "GET".
  const std::string& text() const { return text_; }

  // Loggable form: the method's text.
  void format(std::string& out) const { out += text_; }

  friend bool operator==(const Method&, const Method&) = default;

 private:
  explicit Method(std::string text) : text_(std::move(text)) {}

  std::string text_;
};

}  // namespace zq_http_fetcher
