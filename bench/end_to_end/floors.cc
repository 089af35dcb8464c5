/*
 * Seals, opens and reads JWE-B blobs with OpenSSL, nlohmann-json and simdjson, and does bare RSA
 * and SRP arithmetic, as work to be timed through repeated run() calls. The constructors do the
 * setup that is kept out of a run: importing keys, sealing the given answer into a body, decoding
 * blobs, drawing numbers. In the two listings that start from a body, run() decodes and opens it,
 * walks the answer inside, then decodes and opens each item's overview and appends its entry to
 * one result text. Failed checks leave as exceptions, so a run that returns has passed the tag
 * check of each blob it opened.
 */
#include "bench/end_to_end/floors.h"

#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <tuple>

namespace zq_bench::floors {
namespace {

// Sealing and opening both place the tag directly after the ciphertext, so a sealed blob is this
// many bytes longer than its plaintext.
constexpr std::size_t kTagLength = 16;

// Takes the message as a plain pointer, so a check that passes builds no string, even in the
// walk's check of each character.
void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// Maps a byte to its 6-bit value: 'A' gives 0, '-' gives 62, '_' gives 63. All other bytes stay
// -1, whose sign bit lets the decoder collect errors with OR instead of branching on each symbol.
// Evaluated at compile time for kBase64url.
constexpr std::array<std::int8_t, 256> make_base64url_table() {
  std::array<std::int8_t, 256> table{};
  for (auto& entry : table) entry = -1;
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  for (int i = 0; i < 64; ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}
constexpr auto kBase64url = make_base64url_table();

// Borrows the bytes without copying; the vector must outlive the view and not be resized while it
// is in use.
std::string_view view_of(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Returns a reference into the object, not a copy, so the object must outlive its use. Throws when
// the key is missing or its value is not a string.
const std::string& string_at(const nlohmann::json& object, const char* key) {
  return object.at(key).get_ref<const std::string&>();
}

// The names returned are literals, so the view stays valid after the temporary string passed as
// mode is gone.
std::string_view autofill_name(std::string_view mode) {
  if (mode == "never") return "Never";
  if (mode == "exact") return "ExactDomain";
  return "AnywhereOnWebsite";
}

// A JWE-B under `key` (AES-256-GCM, fresh nonce) as its JSON text, laid
// out the way the service writes answer bodies.
std::string seal_jwe_b(const Bytes& key, std::string_view kid, std::string_view plaintext) {
  std::array<std::uint8_t, 12> iv{};
  require(RAND_bytes(iv.data(), iv.size()) == 1, "random nonce");
  // GCM ciphertext is as long as its plaintext, so the extra room is exactly the tag's.
  Bytes sealed(plaintext.size() + kTagLength);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int written = 0;
  // The order is fixed: the tag exists only after EncryptFinal. That call adds no bytes in GCM, so
  // the tag goes at plaintext.size(). No IV length is set because 12 bytes is the GCM default.
  require(EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), iv.data()) == 1 &&
              EVP_EncryptUpdate(ctx, sealed.data(), &written,
                                reinterpret_cast<const std::uint8_t*>(plaintext.data()),
                                static_cast<int>(plaintext.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx, sealed.data() + written, &written) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagLength,
                                  sealed.data() + plaintext.size()) == 1,
          "sealing the answer");
  EVP_CIPHER_CTX_free(ctx);
  // Unpadded base64url. Each three bytes form a value below 2^24, so its top shift by 18 needs no
  // mask. A remainder of one byte gives two symbols and of two bytes three: the single byte 0xFF
  // gives 63 and 48, which is "_w".
  auto encode = [](std::span<const std::uint8_t> bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    out.reserve(bytes.size() * 4 / 3 + 3);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
      const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
      out += kAlphabet[v >> 18];
      out += kAlphabet[(v >> 12) & 63];
      out += kAlphabet[(v >> 6) & 63];
      out += kAlphabet[v & 63];
    }
    if (bytes.size() - i == 1) {
      const std::uint32_t v = bytes[i] << 16;
      out += kAlphabet[v >> 18];
      out += kAlphabet[(v >> 12) & 63];
    } else if (bytes.size() - i == 2) {
      const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
      out += kAlphabet[v >> 18];
      out += kAlphabet[(v >> 12) & 63];
      out += kAlphabet[(v >> 6) & 63];
    }
    return out;
  };
  // An ordered_json keeps the members in the order written here; the plain json type would sort
  // them by key.
  nlohmann::ordered_json envelope = {{"cty", "q4+jwk+json"},
                                     {"kid", kid},
                                     {"enc", "A256GCM"},
                                     {"iv", encode(iv)},
                                     {"data", encode(sealed)}};
  return envelope.dump();
}

// Decodes and opens one JWE-B object already parsed.
void open_blob(const GcmOpener& opener, const nlohmann::json& blob, Bytes& iv, Bytes& sealed,
               Bytes& plaintext) {
  // The three buffers belong to the caller, so their memory is reused from one blob to the next.
  base64url_decode_into(string_at(blob, "iv"), iv);
  base64url_decode_into(string_at(blob, "data"), sealed);
  opener.open(iv, sealed, plaintext);
}

// One pass over JSON text that checks its structure and hands over the
// strings it is asked for as views into the text, building nothing: the
// least any reader of a large answer must do. Escapes are stepped over,
// not decoded (the fields read here hold none).
class JsonWalk {
 public:
  explicit JsonWalk(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  std::string_view string() {
    expect('"');
    const char* start = p_;
    // A quote ends the string only if no backslash lies between p_ and it. Otherwise the backslash
    // and the character after it are stepped over and the search resumes. In "a\"b" the first
    // quote found is the escaped one, the walk moves on to b, and the next quote ends the string.
    // The view returned keeps the backslash.
    for (;;) {
      const auto* quote = static_cast<const char*>(std::memchr(p_, '"', end_ - p_));
      require(quote != nullptr, "unterminated string");
      const auto* escape = static_cast<const char*>(std::memchr(p_, '\\', quote - p_));
      if (escape == nullptr) {
        p_ = quote + 1;
        return {start, static_cast<std::size_t>(quote - start)};
      }
      p_ = escape + 2;
    }
  }

  // Calls on_member(key) with the walk at the member's value, which the
  // callback must consume.
  template <typename OnMember>
  void object(OnMember on_member) {
    expect('{');
    if (next_is('}')) return;
    // A comma must be followed by another key, so a trailing comma fails in string(). A callback
    // that leaves its value unread fails at the check for a comma or closing brace.
    do {
      const std::string_view key = string();
      expect(':');
      on_member(key);
    } while (next_is(','));
    expect('}');
  }

  template <typename OnElement>
  void array(OnElement on_element) {
    expect('[');
    if (next_is(']')) return;
    do on_element();
    while (next_is(','));
    expect(']');
  }

  void skip_value() {
    switch (peek()) {
      case '"':
        string();
        return;
      case '{':
        object([this](std::string_view) { skip_value(); });
        return;
      case '[':
        array([this] { skip_value(); });
        return;
      default: {
        // Numbers and literals are taken as one run of characters: true, null and -1.5e3 each pass
        // in one go. An empty run means that no value starts here, as in {"a":}, and throws.
        const char* start = p_;
        while (p_ < end_ && (std::isalnum(static_cast<unsigned char>(*p_)) || *p_ == '-' ||
                             *p_ == '+' || *p_ == '.')) {
          ++p_;
        }
        require(p_ != start, "expected a value");
      }
    }
  }

 private:
  void whitespace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  char peek() {
    whitespace();
    require(p_ < end_, "unexpected end");
    return *p_;
  }
  void expect(char c) {
    require(peek() == c, "unexpected character");
    ++p_;
  }
  // Consumes the character only on a match, so the caller can test for another one next. Running
  // out of text throws instead of returning false, since a container is still open at each call.
  bool next_is(char c) {
    if (peek() != c) return false;
    ++p_;
    return true;
  }

  const char* p_;
  const char* end_;
};

// The "iv" and "data" strings of a JWE-B object.
std::pair<std::string_view, std::string_view> jwe_b_parts(JsonWalk& walk) {
  // A member that is absent leaves its view empty. An empty iv then decodes to no bytes and is
  // refused by GcmOpener::open, which wants 12.
  std::string_view iv, data;
  walk.object([&](std::string_view key) {
    if (key == "iv") {
      iv = walk.string();
    } else if (key == "data") {
      data = walk.string();
    } else {
      walk.skip_value();
    }
  });
  return {iv, data};
}

// The text as a JSON string the way the library writes it (only '"', '\\'
// and control characters escaped), copying the runs between escapes whole.
void append_escaped_runs(std::string& out, std::string_view text) {
  out += '"';
  // Start of the text not yet written. For a"b the quote at index 1 flushes "a", adds the escaped
  // quote and moves the start to 2; "b" follows after the loop.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Compared as unsigned, since with a signed char the bytes of UTF-8 text from 0x80 up would be
    // negative and pass for control characters.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

// Opens into `out`, keeping room for simdjson's padding after the text.
void open_padded(const GcmOpener& opener, const Bytes& iv, const Bytes& sealed, Bytes& out) {
  // The room must be reserved before opening: open() only resizes to the shorter plaintext, which
  // keeps the capacity, and simdjson may read past the end of the text by its padding. A buffer
  // that is already large enough is not reallocated.
  if (out.capacity() < sealed.size() + simdjson::SIMDJSON_PADDING) {
    out.reserve(sealed.size() + simdjson::SIMDJSON_PADDING);
  }
  opener.open(iv, sealed, out);
}

// Gives the same text as append_escaped_runs, one character at a time.
void append_escaped(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
      continue;
    }
    out += c;
  }
  out += '"';
}

}  // namespace

void base64url_decode_into(std::string_view text, Bytes& out) {
  // A single leftover symbol carries 6 bits, too few for a byte, so no valid text has this length.
  require(text.size() % 4 != 1, "base64url length");
  // Two leftover symbols give one byte and three give two: 22 symbols give 5 * 3 + 1 = 16 bytes,
  // and 43 give 10 * 3 + 2 = 32.
  out.resize(text.size() / 4 * 3 + (text.size() % 4 == 0 ? 0 : text.size() % 4 - 1));
  std::uint8_t* o = out.data();
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
  std::int32_t bad = 0;
  for (; i + 4 <= text.size(); i += 4) {
    const std::int32_t a = kBase64url[in[i]], b = kBase64url[in[i + 1]], c = kBase64url[in[i + 2]],
                       d = kBase64url[in[i + 3]];
    // One invalid symbol makes the OR negative, and it stays negative to the end. The check after
    // the loop therefore covers the whole text, and out may already hold meaningless bytes when it
    // throws.
    bad |= a | b | c | d;
    const std::uint32_t v = (static_cast<std::uint32_t>(a) << 18) | (b << 12) | (c << 6) | d;
    *o++ = static_cast<std::uint8_t>(v >> 16);
    *o++ = static_cast<std::uint8_t>(v >> 8);
    *o++ = static_cast<std::uint8_t>(v);
  }
  const std::size_t rest = text.size() - i;
  if (rest >= 2) {
    const std::int32_t a = kBase64url[in[i]], b = kBase64url[in[i + 1]];
    // With two symbols left there is no third to read; zero keeps the shared arithmetic and the
    // error check unaffected.
    const std::int32_t c = rest == 3 ? kBase64url[in[i + 2]] : 0;
    bad |= a | b | c;
    const std::uint32_t v = (static_cast<std::uint32_t>(a) << 18) | (b << 12) | (c << 6);
    *o++ = static_cast<std::uint8_t>(v >> 16);
    if (rest == 3) *o++ = static_cast<std::uint8_t>(v >> 8);
  }
  require(bad >= 0, "base64url character");
}

Bytes base64url_decode(std::string_view text) {
  Bytes out;
  base64url_decode_into(text, out);
  return out;
}

// Sets the cipher and key without an IV, so the key schedule is computed here once. open() then
// passes only an IV and keeps the schedule.
GcmOpener::GcmOpener(const Bytes& key) : ctx_(EVP_CIPHER_CTX_new()) {
  require(key.size() == 32, "AES-256 key length");
  require(EVP_DecryptInit_ex(ctx_, EVP_aes_256_gcm(), nullptr, key.data(), nullptr) == 1,
          "AES-256-GCM key");
}

GcmOpener::~GcmOpener() { EVP_CIPHER_CTX_free(ctx_); }

// Although const, this changes the state behind ctx_, so one opener must not be used by two
// threads at once. The plaintext is written before the tag is checked; when this throws, out must
// not be used.
void GcmOpener::open(std::span<const std::uint8_t> iv, std::span<const std::uint8_t> sealed,
                     Bytes& out) const {
  // The size check also keeps the subtraction below from wrapping. A sealed text of exactly 16
  // bytes is valid and opens to an empty plaintext.
  require(iv.size() == 12 && sealed.size() >= kTagLength, "JWE-B shape");
  const std::size_t length = sealed.size() - kTagLength;
  out.resize(length);
  int written = 0;
  std::uint8_t tag[kTagLength];
  // The control call takes a non-const pointer, while sealed is read-only, hence the copy.
  std::copy_n(sealed.data() + length, kTagLength, tag);
  // The tag has to be set before DecryptFinal, which is the call that compares it and fails on a
  // mismatch.
  require(EVP_DecryptInit_ex(ctx_, nullptr, nullptr, nullptr, iv.data()) == 1 &&
              EVP_DecryptUpdate(ctx_, out.data(), &written, sealed.data(),
                                static_cast<int>(length)) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_TAG, kTagLength, tag) == 1 &&
              EVP_DecryptFinal_ex(ctx_, out.data() + written, &written) == 1,
          "AES-256-GCM open");
}

NarrowListing::NarrowListing(std::string_view answer_text, const Bytes& vault_key)
    : opener_(vault_key) {
  // The parse of the answer and the base64url decoding happen here, which leaves only the opening
  // and parsing of overviews to run().
  const auto answer = nlohmann::json::parse(answer_text);
  for (const auto& item : answer.at("items")) {
    const auto& blob = item.at("encOverview");
    blobs_.push_back(
        Blob{base64url_decode(string_at(blob, "iv")), base64url_decode(string_at(blob, "data"))});
  }
}

std::size_t NarrowListing::run() const {
  std::size_t members = 0;
  Bytes plaintext;
  for (const Blob& blob : blobs_) {
    opener_.open(blob.iv, blob.sealed, plaintext);
    // For an object, size() is its number of members: overviews with 3 and 2 members add up to 5.
    members += nlohmann::json::parse(view_of(plaintext)).size();
  }
  return members;
}

// The initialisers follow the declaration order in the class, which matters: session_key_ must be
// filled before body_ is sealed with it and session_opener_ expands it.
WideListing::WideListing(std::string_view answer_text, const Bytes& vault_key, std::string vault_id)
    : session_key_(32, 0x5a),
      body_(seal_jwe_b(session_key_, "BENCHSESSIONID", answer_text)),
      session_opener_(session_key_),
      vault_opener_(vault_key),
      vault_id_(std::move(vault_id)) {}

std::size_t WideListing::run() const {
  // iv and sealed serve the body first and then each overview. answer_text must stay untouched
  // until the end, because the walk and the views it hands out point into it.
  Bytes iv, sealed, answer_text;
  {
    JsonWalk body(body_);
    const auto [iv_text, data_text] = jwe_b_parts(body);
    base64url_decode_into(iv_text, iv);
    base64url_decode_into(data_text, sealed);
    session_opener_.open(iv, sealed, answer_text);
  }
  std::string result = "[";
  Bytes plaintext;
  JsonWalk answer(view_of(answer_text));
  answer.object([&](std::string_view key) {
    if (key != "items") return answer.skip_value();
    answer.array([&] {
      // The fields are only collected while the item is walked and used after its closing brace,
      // so they may come in any order.
      std::string_view uuid, template_uuid, iv_text, data_text;
      answer.object([&](std::string_view field) {
        if (field == "uuid") {
          uuid = answer.string();
        } else if (field == "templateUuid") {
          template_uuid = answer.string();
        } else if (field == "encOverview") {
          std::tie(iv_text, data_text) = jwe_b_parts(answer);
        } else {
          answer.skip_value();
        }
      });
      base64url_decode_into(iv_text, iv);
      base64url_decode_into(data_text, sealed);
      vault_opener_.open(iv, sealed, plaintext);
      const auto overview = nlohmann::json::parse(view_of(plaintext));
      // The text starts as "[", so a size above 1 means that an entry precedes this one.
      if (result.size() > 1) result += ',';
      result += "{\"id\":";
      append_escaped(result, uuid);
      result += ",\"title\":";
      append_escaped(result, string_at(overview, "title"));
      result += template_uuid == "001" ? ",\"category\":\"Login\"" : ",\"category\":\"Other\"";
      result += ",\"vaultId\":";
      append_escaped(result, vault_id_);
      result += ",\"websites\":[";
      // An overview without URLs gets an empty array. In an entry, a missing "l" or "m" falls back
      // to a default, while a missing "u" throws.
      if (auto urls = overview.find("URLs"); urls != overview.end()) {
        bool first = true;
        for (const auto& url : *urls) {
          result += first ? "{\"url\":" : ",{\"url\":";
          first = false;
          append_escaped(result, string_at(url, "u"));
          result += ",\"label\":";
          append_escaped(result, url.value("l", ""));
          result += ",\"autofillBehavior\":\"";
          result += autofill_name(url.value("m", "default"));
          result += "\"}";
        }
      }
      result += "]}";
    });
  });
  result += ']';
  return result.size();
}

// The body is held as a padded_string, which lets simdjson iterate over it in place on each run.
TightListing::TightListing(std::string_view answer_text, const Bytes& vault_key,
                           std::string vault_id)
    : session_key_(32, 0x5a),
      body_(seal_jwe_b(session_key_, "BENCHSESSIONID", answer_text)),
      session_opener_(session_key_),
      vault_opener_(vault_key),
      vault_id_(std::move(vault_id)) {}

const std::string& TightListing::run() {
  {
    simdjson::ondemand::document envelope = envelope_parser_.iterate(body_);
    std::string_view iv_text, data_text;
    for (auto field : envelope.get_object()) {
      const std::string_view key = field.unescaped_key();
      if (key == "iv") {
        iv_text = field.value().get_string();
      } else if (key == "data") {
        data_text = field.value().get_string();
      }
    }
    base64url_decode_into(iv_text, iv_);
    base64url_decode_into(data_text, sealed_);
    open_padded(session_opener_, iv_, sealed_, answer_);
  }
  // Clearing keeps the capacity, so later runs of similar size write without allocating. It also
  // overwrites the text that the previous call returned.
  result_.clear();
  result_ += '[';
  // The capacity passed on tells simdjson that the padding reserved by open_padded is there.
  simdjson::ondemand::document answer =
      answer_parser_.iterate(answer_.data(), answer_.size(), answer_.capacity());
  for (auto member : answer.get_object()) {
    if (std::string_view(member.unescaped_key()) != "items") continue;
    for (simdjson::ondemand::object item : member.value().get_array()) {
      // These views point into the string buffer of answer_parser_. They stay valid while
      // write_overview runs because that uses a parser of its own; iterating again with
      // answer_parser_ would invalidate them and the array being walked.
      std::string_view uuid, template_uuid;
      for (auto field : item) {
        const std::string_view key = field.unescaped_key();
        if (key == "uuid") {
          uuid = field.value().get_string();
        } else if (key == "templateUuid") {
          template_uuid = field.value().get_string();
        } else if (key == "encOverview") {
          for (auto part : field.value().get_object()) {
            const std::string_view name = part.unescaped_key();
            if (name == "iv") {
              base64url_decode_into(std::string_view(part.value().get_string()), overview_iv_);
            } else if (name == "data") {
              base64url_decode_into(std::string_view(part.value().get_string()), overview_sealed_);
            }
          }
        }
      }
      open_padded(vault_opener_, overview_iv_, overview_sealed_, plaintext_);
      write_overview(uuid, template_uuid);
    }
  }
  result_ += ']';
  return result_;
}

// Appends one item to result_ from the overview in plaintext_, which must have been opened with
// open_padded. The overview is read in a single forward pass, so title and websites are taken in
// whichever order they come.
void TightListing::write_overview(std::string_view uuid, std::string_view template_uuid) {
  simdjson::ondemand::document overview =
      overview_parser_.iterate(plaintext_.data(), plaintext_.size(), plaintext_.capacity());
  if (result_.size() > 1) result_ += ',';
  result_ += "{\"id\":";
  append_escaped_runs(result_, uuid);
  std::string_view title;
  // The websites are written after the title, which may come after them.
  std::string& websites = websites_;
  websites.assign(1, '[');
  for (auto field : overview.get_object()) {
    const std::string_view key = field.unescaped_key();
    if (key == "title") {
      title = field.value().get_string();
    } else if (key == "URLs") {
      for (simdjson::ondemand::object url : field.value().get_array()) {
        // Declared inside the loop so that each website starts empty; a member it lacks does not
        // keep the value of the one before.
        std::string_view u, l, m;
        for (auto part : url) {
          const std::string_view name = part.unescaped_key();
          if (name == "u") {
            u = part.value().get_string();
          } else if (name == "l") {
            l = part.value().get_string();
          } else if (name == "m") {
            m = part.value().get_string();
          }
        }
        websites += websites.size() > 1 ? ",{\"url\":" : "{\"url\":";
        append_escaped_runs(websites, u);
        websites += ",\"label\":";
        append_escaped_runs(websites, l);
        websites += ",\"autofillBehavior\":\"";
        websites += m == "never" ? "Never" : m == "host" ? "ExactDomain" : "AnywhereOnWebsite";
        websites += "\"}";
      }
    }
  }
  result_ += ",\"title\":";
  append_escaped_runs(result_, title);
  result_ += template_uuid == "001" ? ",\"category\":\"Login\"" : ",\"category\":\"Other\"";
  result_ += ",\"vaultId\":";
  append_escaped_runs(result_, vault_id_);
  result_ += ",\"websites\":";
  result_ += websites;
  // Closes the array opened in websites_ as well as the item's object; without URLs this gives
  // "websites":[].
  result_ += "]}";
}

// Only the exact name RSA-OAEP-256 selects SHA-256; any other name selects SHA-1. The digest
// objects belong to OpenSSL and are not freed here.
ResolveById::ResolveById(std::string_view enc_vault_key, std::string_view rsa_alg,
                         std::string_view rsa_key_pem, std::string enc_overview,
                         std::string enc_details)
    : enc_vault_key_(enc_vault_key),
      oaep_digest_(rsa_alg == "RSA-OAEP-256" ? EVP_sha256() : EVP_sha1()),
      rsa_key_(nullptr),
      enc_overview_(std::move(enc_overview)),
      enc_details_(std::move(enc_details)) {
  // The BIO reads the caller's text in place, with its length given, so the PEM needs no
  // terminating zero and has to live only until BIO_free. The key read from it is independent of
  // that text.
  BIO* pem = BIO_new_mem_buf(rsa_key_pem.data(), static_cast<int>(rsa_key_pem.size()));
  rsa_key_ = PEM_read_bio_PrivateKey(pem, nullptr, nullptr, nullptr);
  BIO_free(pem);
  require(rsa_key_ != nullptr, "RSA private key");
}

ResolveById::~ResolveById() { EVP_PKEY_free(rsa_key_); }

std::size_t ResolveById::run() const {
  const auto wrapped = nlohmann::json::parse(enc_vault_key_);
  const Bytes ciphertext = base64url_decode(string_at(wrapped, "data"));
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(rsa_key_, nullptr);
  std::size_t length = 0;
  // OAEP padding must be chosen before its digests, which OpenSSL refuses for other paddings. The
  // last call has no output buffer and only reports the largest size the plaintext can have.
  require(EVP_PKEY_decrypt_init(ctx) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1 &&
              EVP_PKEY_CTX_set_rsa_oaep_md(ctx, oaep_digest_) == 1 &&
              EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, oaep_digest_) == 1 &&
              EVP_PKEY_decrypt(ctx, nullptr, &length, ciphertext.data(), ciphertext.size()) == 1,
          "RSA-OAEP setup");
  Bytes jwk_text(length);
  require(
      EVP_PKEY_decrypt(ctx, jwk_text.data(), &length, ciphertext.data(), ciphertext.size()) == 1,
      "RSA-OAEP decryption");
  EVP_PKEY_CTX_free(ctx);
  // The second decrypt call set length to the true plaintext size. Without the cut, the JSON
  // parser would meet the unused bytes after the text and fail.
  jwk_text.resize(length);
  // The parsed JWK is a temporary that lives to the end of this statement, long enough for "k" to
  // be decoded from it. The opener below checks that the result is 32 bytes.
  const Bytes vault_key =
      base64url_decode(string_at(nlohmann::json::parse(view_of(jwk_text)), "k"));
  const GcmOpener opener(vault_key);
  std::size_t members = 0;
  Bytes iv, sealed, plaintext;
  for (const std::string* document : {&enc_details_, &enc_overview_}) {
    open_blob(opener, nlohmann::json::parse(*document), iv, sealed, plaintext);
    members += nlohmann::json::parse(view_of(plaintext)).size();
  }
  return members;
}

// x_ starts as null because BN_hex2bn allocates the number itself in that case. The prime is a
// fresh copy owned by this object.
SrpExponentiations::SrpExponentiations(std::string_view x_hex)
    : n_(BN_get_rfc3526_prime_4096(nullptr)),
      g_(BN_new()),
      a_(BN_new()),
      x_(nullptr),
      base_(BN_new()),
      exponent_(BN_new()),
      mont_(BN_MONT_CTX_new()),
      ctx_(BN_CTX_new()) {
  // BN_hex2bn needs a terminating zero, which a string_view does not promise.
  const std::string x_text(x_hex);
  require(BN_hex2bn(&x_, x_text.c_str()) > 0, "SRP x");
  require(BN_set_word(g_, 5) == 1, "SRP g");
  // a: 511 random bytes plus 2, as the client draws it; u: a SHA-256 value.
  require(BN_rand(a_, 511 * 8, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 && BN_add_word(a_, 2) == 1,
          "SRP a");
  BIGNUM* u = BN_new();
  // The third base is drawn at random below n. Its exponent is u * x mod n, plus a, so the product
  // has to be formed before a_ is added. With a 256-bit x the product has at most 512 bits and the
  // reduction leaves it as it is.
  require(BN_rand(u, 256, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
              BN_rand_range(base_, n_) == 1 && BN_mod_mul(exponent_, u, x_, n_, ctx_) == 1 &&
              BN_add(exponent_, exponent_, a_) == 1 && BN_MONT_CTX_set(mont_, n_, ctx_) == 1,
          "SRP values");
  BN_free(u);
}

SrpExponentiations::~SrpExponentiations() {
  // The clearing variant wipes each number before releasing it, the exponents a and x among them.
  for (BIGNUM* bn : {n_, g_, a_, x_, base_, exponent_}) BN_clear_free(bn);
  BN_MONT_CTX_free(mont_);
  BN_CTX_free(ctx_);
}

// Both settings compute the same three powers and so return the same number for one object. ctx_
// is scratch space changed by each call, so concurrent runs on one object are not allowed.
std::size_t SrpExponentiations::run(bool constant_time) const {
  BIGNUM* result = BN_new();
  std::size_t bits = 0;
  const std::array<std::pair<const BIGNUM*, const BIGNUM*>, 3> steps = {
      std::pair{g_, a_}, std::pair{g_, x_}, std::pair{base_, exponent_}};
  for (const auto& [base, exponent] : steps) {
    const int ok = constant_time
                       ? BN_mod_exp_mont_consttime(result, base, exponent, n_, ctx_, mont_)
                       : BN_mod_exp_mont(result, base, exponent, n_, ctx_, mont_);
    require(ok == 1, "SRP exponentiation");
    // Each result is below the 4096-bit n, so the sum is at most 3 * 4096 = 12288.
    bits += static_cast<std::size_t>(BN_num_bits(result));
  }
  BN_free(result);
  return bits;
}

}  // namespace zq_bench::floors
