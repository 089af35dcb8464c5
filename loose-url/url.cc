/*
 * Turns text into a Url with a state machine that reads one byte at a time, and writes the
 * normalised URL back out. Url::parse and Url::join each build a Parser, which cleans the input,
 * steps through it and fills the Url's fields, reading from the base where the input leaves parts
 * out. The states share a scratch buffer and a cursor, and step the cursor back when the next
 * state must see the same byte. serialize() runs last, because it derives the path and href from
 * the finished fields. The loose entry point sits on top and retries with a default scheme where
 * the text seems to have none.
 */
#include "loose-url/url.h"

#include <cstddef>

#include "loose-url/percent_encoding.h"
#include "loose-url/utf8.h"

namespace zq_url {
namespace {

constexpr char kEof = '\0';  // stands for the end of input; see Parser::at

// "file" has no entry although it is a special scheme, so callers must expect nullopt for it as
// well as for unknown schemes. The comparison is exact and relies on the scheme being in lower
// case already.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Being special changes several rules in the parser: "\" counts as "/", the query uses a wider
// encoding set, and a path is present even when the input has none.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Changes ASCII letters only and ignores the locale, so the bytes of UTF-8 text pass through
// untouched.
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  }
  return true;
}

// A dot may also be written "%2e" or "%2E". Both spellings must count, or an encoded dot would
// stay in the path as an ordinary segment.
bool is_single_dot_segment(std::string_view s) {
  return s == "." || equals_ignoring_case(s, "%2e");
}

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

// "C:" or "C|".
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// The form in which path_state stores a drive letter, since it rewrites "C|" to "C:". Tests on
// stored segments therefore use this stricter check.
bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

// The two characters must be the whole text or be followed by a delimiter: "C|/x" counts, "C|x"
// does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char third = s[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

// Drops leading and trailing C0 controls and blanks, and every tab and line
// break inside. Bytes that are not UTF-8 become U+FFFD first, since the
// parser's input is a sequence of Unicode scalar values.
Text clean_input(std::string_view raw) {
  // Must stay alive as long as input below, which is a view into it.
  const Text scalar_values = utf8_lossy(raw);
  std::string_view input = scalar_values.view();
  // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
  // trimmed as if they were controls.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) {
    input.remove_prefix(1);
  }
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) {
    input.remove_suffix(1);
  }
  Text out;
  // An upper bound, as the loop only leaves bytes out.
  out.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

}  // namespace

// The state machine of the URL standard's basic parser, without its
// state-override mode (this type has no setters).
class Url::Parser {
 public:
  // The input is copied in cleaned form, but the base is only pointed to and must outlive run().
  Parser(std::string_view input, const Url* base) : input_(clean_input(input)), base_(base) {}

  // Good for one call per Parser: the fields start out empty and the result is moved out at the
  // end.
  std::expected<Url, ParseError> run() {
    // Signed like pos_, which is -1 for a moment when a state asks for the first character again.
    const auto size = static_cast<std::ptrdiff_t>(input_.size());
    for (pos_ = 0;; ++pos_) {
      const auto failed = step(at(pos_));
      if (failed) return std::unexpected(*failed);
      // Tested after the step, so the states also get one step at the end of input. A state that
      // steps back there keeps the loop going: for "" the first state moves pos_ from 0 to -1, the
      // loop returns it to 0, and kNoScheme sees the end in turn.
      if (pos_ == size) break;
    }
    url_.serialize();
    return std::move(url_);
  }

 private:
  // What the current character is read as. kRelative and kRelativeSlash use base_ without a null
  // check, so they may be entered only when there is a base; kFile and kFileSlash check for
  // themselves.
  enum class State {
    kSchemeStart,
    kScheme,
    kNoScheme,
    kSpecialRelativeOrAuthority,
    kPathOrAuthority,
    kRelative,
    kRelativeSlash,
    kSpecialAuthoritySlashes,
    kSpecialAuthorityIgnoreSlashes,
    kAuthority,
    kHost,
    kPort,
    kFile,
    kFileSlash,
    kFileHost,
    kPathStart,
    kPath,
    kOpaquePath,
    kQuery,
    kFragment,
  };

  bool at_end() const { return pos_ >= static_cast<std::ptrdiff_t>(input_.size()); }
  // A NUL byte inside the input gives the same value as the end of input, so code that must tell
  // the two apart asks at_end().
  char at(std::ptrdiff_t pos) const {
    return pos >= 0 && pos < static_cast<std::ptrdiff_t>(input_.size()) ? input_.view()[pos] : kEof;
  }
  // The input after the current character.
  std::string_view remaining() const {
    return at_end() ? std::string_view() : input_.view().substr(pos_ + 1);
  }
  // From the current character on.
  std::string_view rest() const {
    return at_end() ? std::string_view() : input_.view().substr(pos_);
  }
  // Makes the loop hand the current character to the next state again.
  void reprocess() { --pos_; }
  // Moves to `next`, which gets the current character again.
  void reprocess_in(State next) {
    state_ = next;
    reprocess();
  }
  // Reads the scheme found so far, so it is false until a state has set scheme_.
  bool special() const { return is_special_scheme(url_.scheme_.view()); }
  // The end of input, "/", "?", "#", or "\" in a special URL: where an
  // authority, host or port ends.
  bool ends_authority(char c) const {
    return at_end() || c == '/' || c == '?' || c == '#' || (special() && c == '\\');
  }

  void shorten_path() {
    auto& segments = url_.segments_;
    if (url_.scheme_ == "file" && segments.size() == 1 &&
        is_normalized_windows_drive_letter(segments[0].view())) {
      return;
    }
    if (!segments.empty()) segments.pop_back();
  }

  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  // Puts an empty query in place, which also discards one copied from the base. A "?" with nothing
  // after it thus leaves a query that is present but empty.
  void start_query() {
    url_.query_.emplace();
    state_ = State::kQuery;
  }
  void start_fragment() {
    url_.fragment_.emplace();
    state_ = State::kFragment;
  }

  // Handles the character at pos_. Returning nullopt means carry on and an error ends the run; a
  // state may also move pos_, to which the loop then adds one.
  std::optional<ParseError> step(char c) {
    switch (state_) {
      case State::kSchemeStart:
        if (!at_end() && is_alpha(c)) {
          buffer_ += to_lower(c);
          state_ = State::kScheme;
        } else {
          reprocess_in(State::kNoScheme);
        }
        return std::nullopt;

      case State::kScheme:
        return scheme_state(c);

      case State::kNoScheme:
        return no_scheme_state(c);

      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && remaining().starts_with('/')) {
          state_ = State::kSpecialAuthorityIgnoreSlashes;
          // Skips the second slash; the loop's own step skips the first.
          ++pos_;
        } else {
          reprocess_in(State::kRelative);
        }
        return std::nullopt;

      case State::kPathOrAuthority:
        if (c == '/') {
          state_ = State::kAuthority;
        } else {
          reprocess_in(State::kPath);
        }
        return std::nullopt;

      case State::kRelative:
        relative_state(c);
        return std::nullopt;

      case State::kRelativeSlash:
        if (special() && (c == '/' || c == '\\')) {
          state_ = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state_ = State::kAuthority;
        } else {
          // A single slash keeps the base's host and login but none of its segments, so the path
          // starts again from the root.
          copy_authority_from_base();
          reprocess_in(State::kPath);
        }
        return std::nullopt;

      case State::kSpecialAuthoritySlashes:
        state_ = State::kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining().starts_with('/')) {
          ++pos_;
        } else {
          reprocess();
        }
        return std::nullopt;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          reprocess_in(State::kAuthority);
        }
        return std::nullopt;

      case State::kAuthority:
        return authority_state(c);

      case State::kHost:
        return host_state(c);

      case State::kPort:
        return port_state(c);

      case State::kFile:
        file_state(c);
        return std::nullopt;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state_ = State::kFileHost;
        } else {
          if (base_ != nullptr && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            if (!starts_with_windows_drive_letter(rest()) && !base_->segments_.empty() &&
                is_normalized_windows_drive_letter(base_->segments_[0].view())) {
              url_.segments_.push_back(base_->segments_[0]);
            }
          }
          reprocess_in(State::kPath);
        }
        return std::nullopt;

      case State::kFileHost:
        return file_host_state(c);

      case State::kPathStart:
        if (special()) {
          state_ = State::kPath;
          if (c != '/' && c != '\\') reprocess();
        } else if (c == '?') {
          start_query();
        } else if (c == '#') {
          start_fragment();
        } else if (!at_end()) {
          state_ = State::kPath;
          if (c != '/') reprocess();
        }
        return std::nullopt;

      case State::kPath:
        path_state(c);
        return std::nullopt;

      case State::kOpaquePath:
        if (c == '?') {
          start_query();
        } else if (c == '#') {
          start_fragment();
        } else if (!at_end()) {
          // Encoding single bytes gives the same text as encoding whole characters, because every
          // byte of a non-ASCII character is in the set.
          percent_encode_into(std::string_view(&c, 1), EncodeSet::kC0Control, url_.path_);
        }
        return std::nullopt;

      case State::kQuery:
        if (at_end() || c == '#') {
          // The query is gathered raw and encoded in one go, once "#" or the end of input is
          // reached.
          percent_encode_into(buffer_.view(),
                              special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery,
                              *url_.query_);
          buffer_.clear();
          if (c == '#') start_fragment();
        } else {
          buffer_ += c;
        }
        return std::nullopt;

      case State::kFragment:
        if (!at_end()) {
          percent_encode_into(std::string_view(&c, 1), EncodeSet::kFragment, *url_.fragment_);
        }
        return std::nullopt;
    }
    return std::nullopt;
  }

  std::optional<ParseError> scheme_state(char c) {
    if (!at_end() && (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) {
      buffer_ += to_lower(c);
      return std::nullopt;
    }
    // The character test includes at_end(), so a scheme needs a real ":" after it.
    if (c != ':' || at_end()) {
      // Not a scheme after all: start over without one.
      buffer_.clear();
      state_ = State::kNoScheme;
      // The loop adds one, so reading starts again at the first character. For "example.com/path"
      // this happens at the "/", after "example.com" was gathered as a possible scheme.
      pos_ = -1;
      return std::nullopt;
    }
    url_.scheme_ = std::move(buffer_);
    // A moved-from string has no content to rely on, so the buffer is emptied explicitly for the
    // next state.
    buffer_.clear();
    // The order of these tests matters: "file" is special too, and would otherwise be taken by one
    // of the next two branches.
    if (url_.scheme_ == "file") {
      state_ = State::kFile;
    } else if (special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
      state_ = State::kSpecialRelativeOrAuthority;
    } else if (special()) {
      state_ = State::kSpecialAuthoritySlashes;
    } else if (remaining().starts_with('/')) {
      state_ = State::kPathOrAuthority;
      ++pos_;
    } else {
      // No slash after the colon, as in "mailto:x": the rest is one opaque path and is not split
      // into segments.
      url_.opaque_path_ = true;
      state_ = State::kOpaquePath;
    }
    return std::nullopt;
  }

  std::optional<ParseError> no_scheme_state(char c) {
    if (base_ == nullptr) return ParseError::kRelativeUrlWithoutBase;
    if (base_->opaque_path_) {
      // There are no segments to resolve against, so only a new fragment is accepted; even an
      // empty input fails.
      if (c != '#' || at_end()) return ParseError::kRelativeUrlWithOpaqueBase;
      url_.scheme_ = base_->scheme_;
      url_.opaque_path_ = true;
      url_.path_ = base_->path_;
      url_.query_ = base_->query_;
      start_fragment();
      return std::nullopt;
    }
    // File bases get their own state because of drive letters and their host rules.
    reprocess_in(base_->scheme_ == "file" ? State::kFile : State::kRelative);
    return std::nullopt;
  }

  void relative_state(char c) {
    url_.scheme_ = base_->scheme_;
    if (c == '/' || (special() && c == '\\')) {
      state_ = State::kRelativeSlash;
      return;
    }
    copy_authority_from_base();
    url_.segments_ = base_->segments_;
    url_.query_ = base_->query_;
    if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (!at_end()) {
      url_.query_.reset();
      shorten_path();
      reprocess_in(State::kPath);
    }
  }

  // Gathers text until "@" shows that it was a login, or until the authority ends and it proves to
  // be host and port, which are then read again.
  std::optional<ParseError> authority_state(char c) {
    if (c == '@' && !at_end()) {
      // An earlier "@" belongs to the user information, encoded.
      if (at_sign_seen_) (password_token_seen_ ? url_.password_ : url_.username_) += "%40";
      at_sign_seen_ = true;
      for (char b : buffer_.view()) {
        // Only the first ":" divides name from password; later ones belong to the password. The
        // flag outlives this loop, so text after a further "@" goes on in the same part.
        if (b == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          continue;
        }
        percent_encode_into(std::string_view(&b, 1), EncodeSet::kUserinfo,
                            password_token_seen_ ? url_.password_ : url_.username_);
      }
      buffer_.clear();
    } else if (ends_authority(c)) {
      if (at_sign_seen_ && buffer_.empty()) return ParseError::kEmptyHost;
      pos_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::kHost;
    } else {
      buffer_ += c;
    }
    return std::nullopt;
  }

  // Needs scheme_ to be set, since the rules for hosts depend on special(). On failure the buffer
  // and host_ stay as they were.
  std::optional<ParseError> set_host_from_buffer() {
    auto host = parse_host(buffer_.view(), special());
    if (!host) return host.error();
    url_.host_ = *std::move(host);
    buffer_.clear();
    return std::nullopt;
  }

  std::optional<ParseError> host_state(char c) {
    // Inside brackets a ":" is part of an IPv6 address and not the start of the port.
    if (c == ':' && !at_end() && !inside_brackets_) {
      if (buffer_.empty()) return ParseError::kEmptyHost;
      if (auto failed = set_host_from_buffer()) return failed;
      state_ = State::kPort;
    } else if (ends_authority(c)) {
      reprocess();
      if (special() && buffer_.empty()) return ParseError::kEmptyHost;
      if (auto failed = set_host_from_buffer()) return failed;
      state_ = State::kPathStart;
    } else {
      if (c == '[') inside_brackets_ = true;
      if (c == ']') inside_brackets_ = false;
      buffer_ += c;
    }
    return std::nullopt;
  }

  std::optional<ParseError> port_state(char c) {
    if (!at_end() && is_digit(c)) {
      buffer_ += c;
      // Leading zeros are allowed, so only the value can be too large.
      const std::size_t first = buffer_.view().find_first_not_of('0');
      // Six significant digits are above 65535 whatever they are. Stopping here also bounds the
      // sum below, however long the input is. All zeros give npos and pass, as does "00080".
      if (first != std::string_view::npos && buffer_.size() - first > 5) {
        return ParseError::kInvalidPort;
      }
      return std::nullopt;
    }
    if (!ends_authority(c)) return ParseError::kInvalidPort;
    if (!buffer_.empty()) {
      unsigned long value = 0;  // at most five significant digits
      for (char digit : buffer_.view()) {
        value = value * 10 + static_cast<unsigned long>(digit - '0');
      }
      if (value > 65535) return ParseError::kInvalidPort;
      const auto port = static_cast<std::uint16_t>(value);
      // An absent default never equals a number, so schemes without one keep every port given.
      if (default_port(url_.scheme_.view()) == port) {
        url_.port_.reset();
      } else {
        url_.port_ = port;
      }
      buffer_.clear();
    }
    reprocess_in(State::kPathStart);
    return std::nullopt;
  }

  void file_state(char c) {
    url_.scheme_ = "file";
    // Set before anything else, so every file URL has a host, if only an empty one, and is written
    // with "//".
    url_.host_ = Host{HostKind::kEmpty, {}};
    if (c == '/' || c == '\\') {
      state_ = State::kFileSlash;
      return;
    }
    if (base_ == nullptr || base_->scheme_ != "file") {
      reprocess_in(State::kPath);
      return;
    }
    url_.host_ = base_->host_;
    url_.segments_ = base_->segments_;
    url_.query_ = base_->query_;
    if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (!at_end()) {
      url_.query_.reset();
      // A drive letter in the input, such as "C|/x", replaces the base's whole path instead of its
      // last segment. Segments must be empty for path_state to recognise it and store "C:".
      if (!starts_with_windows_drive_letter(rest())) {
        shorten_path();
      } else {
        url_.segments_.clear();
      }
      reprocess_in(State::kPath);
    }
  }

  std::optional<ParseError> file_host_state(char c) {
    if (!at_end() && c != '/' && c != '\\' && c != '?' && c != '#') {
      buffer_ += c;
      return std::nullopt;
    }
    // Comes before the branches because each of them leaves the delimiter for the next state.
    reprocess();
    if (is_windows_drive_letter(buffer_.view())) {
      // "file://C:/x": the drive letter is the path's first segment. The
      // buffer is kept for the path state.
      state_ = State::kPath;
    } else if (buffer_.empty()) {
      url_.host_ = Host{HostKind::kEmpty, {}};
      state_ = State::kPathStart;
    } else {
      if (auto failed = set_host_from_buffer()) return failed;
      if (url_.host_->serialized == "localhost") url_.host_ = Host{HostKind::kEmpty, {}};
      state_ = State::kPathStart;
    }
    return std::nullopt;
  }

  // Gathers one segment, already encoded, and files it when a slash, "?", "#" or the end of input
  // closes it.
  void path_state(char c) {
    const bool slash = c == '/' || (special() && c == '\\');
    if (!at_end() && !slash && c != '?' && c != '#') {
      percent_encode_into(std::string_view(&c, 1), EncodeSet::kPath, buffer_);
      return;
    }
    auto& segments = url_.segments_;
    if (is_double_dot_segment(buffer_.view())) {
      shorten_path();
      // Without a slash after it, the dot segment is the last one, and the empty segment keeps the
      // slash at the path's end: "/a/b/.." becomes "/a/". With a slash, the next segment does
      // that.
      if (!slash) segments.emplace_back();
    } else if (is_single_dot_segment(buffer_.view())) {
      if (!slash) segments.emplace_back();
    } else {
      // Only the first segment of a file URL can be a drive; a later "C|" stays as it is.
      if (url_.scheme_ == "file" && segments.empty() && is_windows_drive_letter(buffer_.view())) {
        // "C|" becomes "C:".
        const char drive = buffer_.view()[0];
        buffer_.clear();
        buffer_ += drive;
        buffer_ += ':';
      }
      segments.push_back(std::move(buffer_));
    }
    // Needed after the move and for the dot segments, whose text must not run into the next
    // segment or the query.
    buffer_.clear();
    if (c == '?' && !at_end()) start_query();
    if (c == '#' && !at_end()) start_fragment();
  }

  Text input_;
  // Not owned; null when parsing without a base.
  const Url* base_;
  std::ptrdiff_t pos_ = 0;
  State state_ = State::kSchemeStart;
  Url url_;
  // Scratch text shared by the states for scheme, authority, host, port, segment and query. A
  // state leaves it empty for the next, except that file_host_state hands a drive letter on to the
  // path.
  Text buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  // Set at the first ":" of the login; from then on text goes to the password.
  bool password_token_seen_ = false;
};

std::expected<Url, ParseError> Url::parse(std::string_view input) {
  return Parser(input, nullptr).run();
}

// The Parser lives only for this call, so the result keeps no pointer to this Url.
std::expected<Url, ParseError> Url::join(std::string_view input) const {
  return Parser(input, this).run();
}

bool Url::is_special() const { return is_special_scheme(scheme_.view()); }

// The view points into this Url and is valid only while the Url lives unchanged. Nullopt means no
// host at all, while an empty host gives an empty view.
std::optional<std::string_view> Url::host_str() const {
  if (!host_) return std::nullopt;
  return host_->serialized.view();
}

std::optional<std::uint16_t> Url::port_or_known_default() const {
  return port_ ? port_ : default_port(scheme_.view());
}

FormPairs Url::query_pairs() const {
  if (!query_) return {};
  return parse_form_urlencoded(query_->view());
}

// Rebuilds href_ from the parts, so it must run again after any of them changes. An opaque path
// was written to path_ directly and is left alone; otherwise each segment gets a slash in front,
// so "a" and an empty segment give "/a/".
void Url::serialize() {
  if (!opaque_path_) {
    path_.clear();
    for (const Text& segment : segments_) {
      path_ += '/';
      path_ += segment.view();
    }
  }
  href_.assign(scheme_.view());
  href_ += ':';
  if (host_) {
    href_ += "//";
    // A password without a user name still needs the login part, written as ":p@".
    if (!username_.empty() || !password_.empty()) {
      href_ += username_.view();
      if (!password_.empty()) {
        href_ += ':';
        href_ += password_.view();
      }
      href_ += '@';
    }
    href_ += host_->serialized.view();
    if (port_) {
      href_ += ':';
      href_ += std::to_string(*port_);
    }
  } else if (!opaque_path_ && segments_.size() > 1 && segments_[0].empty()) {
    // Without "/." the path "//x" would read back as a host.
    href_ += "/.";
  }
  href_ += path_.view();
  // A query that is present but empty still writes its "?", so parsing the href again gives the
  // same parts.
  if (query_) {
    href_ += '?';
    href_ += query_->view();
  }
  if (fragment_) {
    href_ += '#';
    href_ += fragment_->view();
  }
}

// Tries the text as it stands and falls back to the default scheme only when the text seems to
// lack one.
std::expected<Url, ParseError> UrlExtension::parse_loose_opts(std::string_view input,
                                                              std::string_view default_scheme) {
  input.remove_prefix(leading_white_space(input));
  // Measured after the front is trimmed, so blanks in an all-blank text are not removed twice.
  input.remove_suffix(trailing_white_space(input));
  const auto with_default_scheme = [&] {
    Text prefixed(default_scheme);
    prefixed += input;
    return Url::parse(prefixed.view());
  };

  auto url = Url::parse(input);
  if (!url) {
    if (url.error() == ParseError::kRelativeUrlWithoutBase ||
        url.error() == ParseError::kRelativeUrlWithOpaqueBase) {
      return with_default_scheme();
    }
    // The text has a scheme but is malformed, so a prefix would only hide the real error.
    return url;
  }
  // A dot in the scheme suggests a host name: "example.com:8443" parses with the scheme
  // "example.com". "localhost:8080" has no dot and is returned with "localhost" as its scheme.
  if (url->scheme().view().contains('.')) return with_default_scheme();
  return url;
}

}  // namespace zq_url
