#include "model/zq-model-item/listed_overview.h"

#include <utility>

#include "foundation/json/plain_cursor.h"
#include "foundation/json/read.h"
#include "foundation/json/text_reader.h"
#include "foundation/zq-log/log.h"
#include "model/zq-model-item/item_json.h"

namespace zq_model_item {
namespace {

using zq_json::Kind;
using zq_json::Reader;
using Status = std::expected<void, zq_json::Error>;

// A value read and dropped: its error, if any.
template <typename T>
Status dropped(std::expected<T, zq_json::Error> value) {
  if (!value) return std::unexpected(std::move(value.error()));
  return {};
}

// An object, calling `member(key)` for each key; `member` must consume the
// value.
template <typename Member>
Status read_object(Reader& reader, Member&& member) {
  if (auto begin = reader.begin_object("a map"); !begin) return begin;
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) return reader.end_object();
    if (auto read = member(**key); !read) return read;
  }
}

// Consumes one value with every check that reading it into a value tree
// makes (numbers converted, strings decoded, the nesting limit), keeping
// nothing, so that a text reads here exactly when it parses.
Status check_value(Reader& reader) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  switch (*kind) {
    case Kind::kNull:
      return reader.read_null("unit");
    case Kind::kBool:
      return dropped(reader.read_bool("a boolean"));
    case Kind::kNumber:
      return dropped(reader.read_number("f64"));
    case Kind::kString:
      return dropped(reader.read_string("a string"));
    case Kind::kArray:
      return zq_json::read_array(reader, [](std::size_t, Reader& r) { return check_value(r); });
    case Kind::kObject:
      return read_object(reader, [&](std::string_view) { return check_value(reader); });
  }
  return {};
}

// The text of the next value when it is a string (valid until the next
// call on the reader); any other value is checked and gives nothing.
std::expected<std::optional<std::string_view>, zq_json::Error> string_or_nothing(Reader& reader) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind != Kind::kString) {
    if (auto checked = check_value(reader); !checked) return std::unexpected(checked.error());
    return std::nullopt;
  }
  auto text = reader.read_string("a string");
  if (!text) return std::unexpected(std::move(text.error()));
  return text->text;
}

// A string into `out`; any other value leaves `out` empty.
Status read_text(Reader& reader, zq_opaque_types::OpaqueString& out) {
  auto text = string_or_nothing(reader);
  if (!text) return std::unexpected(std::move(text.error()));
  out.assign(text->value_or(std::string_view()));
  return {};
}

// "m": "host" and "never" name their modes; anything else is the default.
ItemUrlMode mode_named(std::optional<std::string_view> text) {
  return text ? url_mode_named(*text) : ItemUrlMode::Default;
}

Status read_mode(Reader& reader, ItemUrlMode& out) {
  auto text = string_or_nothing(reader);
  if (!text) return std::unexpected(std::move(text.error()));
  out = mode_named(*text);
  return {};
}

// One entry of "URLs" that is an object. A key given twice counts with its
// last value, as in a value tree.
Status read_url_entry(Reader& reader, ListedOverview::Url& entry) {
  return read_object(reader, [&](std::string_view key) {
    if (key == "u") return read_text(reader, entry.url);
    if (key == "l") return read_text(reader, entry.label);
    if (key == "m") return read_mode(reader, entry.mode);
    return check_value(reader);
  });
}

using zq_json::PlainCursor;

// The members of an object whose "{" was consumed, up to its "}", each key
// handed to `member(key)`, which reads the value; false as soon as it does.
template <typename Member>
bool plain_members(PlainCursor& in, Member&& member) {
  if (in.accept('}')) return true;
  do {
    auto key = in.key();
    if (!key || !member(*key)) return false;
  } while (in.accept(','));
  return in.accept('}');
}

// A value a listing does not show, of the kinds the common form allows: a
// simple string, a plain integer, a literal, or an array of those. Stepped
// over: nothing of it is copied.
bool skip_common_scalar(PlainCursor& in) {
  std::int64_t number = 0;
  switch (in.peek()) {
    case '"':
      return in.skip_simple_string().has_value();
    case 't':
      return in.literal("true");
    case 'f':
      return in.literal("false");
    case 'n':
      return in.literal("null");
    default:
      return in.plain_integer(number);
  }
}

bool skip_common_value(PlainCursor& in) {
  if (!in.accept('[')) return skip_common_scalar(in);
  if (in.accept(']')) return true;
  do {
    if (!skip_common_scalar(in)) return false;
  } while (in.accept(','));
  return in.accept(']');
}

}  // namespace

// The common form of an overview (the words are zq_json::PlainCursor's):
// one object whose keys are plain strings, "title" and "url" at most once
// each and simple strings, "URLs" at most once and an array of objects
// whose "u", "l" and "m" are simple strings given at most once; every other
// value a simple string, a plain integer, a literal or an array of those.
// Such a text reads exactly as the general reader reads it, and logs
// nothing.
bool ListedOverview::read_common(std::string_view text) {
  clear();
  PlainCursor in(text);
  bool title_seen = false, url_seen = false, urls_seen = false;
  auto once = [](bool& seen) { return !std::exchange(seen, true); };
  auto read_entry = [&](Url& entry) {
    bool u_seen = false, l_seen = false, m_seen = false;
    return in.accept('{') && plain_members(in, [&](std::string_view key) {
             if (key == "u") return once(u_seen) && in.simple_string(entry.url);
             if (key == "l") return once(l_seen) && in.simple_string(entry.label);
             if (key == "m") {
               if (!once(m_seen)) return false;
               // A mode written with an escape names none of the modes.
               const auto mode = in.skip_simple_string();
               if (!mode) return false;
               entry.mode = mode_named(*mode);
               return true;
             }
             return skip_common_value(in);
           });
  };
  auto read_urls = [&] {
    if (!in.accept('[')) return false;
    if (in.accept(']')) return true;
    do {
      if (!read_entry(add_url())) return false;
    } while (in.accept(','));
    return in.accept(']');
  };
  const bool read = in.accept('{') &&
                    plain_members(in,
                                  [&](std::string_view key) {
                                    if (key == "title")
                                      return once(title_seen) && in.simple_string(title_);
                                    if (key == "url")
                                      return once(url_seen) && in.simple_string(url_);
                                    if (key == "URLs") return once(urls_seen) && read_urls();
                                    return skip_common_value(in);
                                  }) &&
                    in.at_end();
  if (!read) return false;
  finish();
  return true;
}

ListedOverview::Url& ListedOverview::add_url() {
  if (url_count_ == urls_.size()) urls_.emplace_back();
  Url& entry = urls_[url_count_++];
  entry.url.clear();
  entry.label.clear();
  entry.mode = ItemUrlMode::Default;
  return entry;
}

void ListedOverview::clear() {
  title_.clear();
  url_.clear();
  url_count_ = 0;
}

std::expected<void, zq_json::Error> ListedOverview::read(std::string_view text,
                                                         std::string_view item_id) {
  if (read_common(text)) return {};
  clear();
  // Entries of the last "URLs" that are not objects: a key given twice
  // counts with its last value, as in a value tree.
  std::size_t unreadable_urls = 0;
  zq_json::TextReader reader(text);
  auto read_urls = [&]() -> Status {
    url_count_ = 0;
    unreadable_urls = 0;
    auto kind = reader.peek();
    if (!kind) return std::unexpected(std::move(kind.error()));
    if (*kind != Kind::kArray) return check_value(reader);
    return zq_json::read_array(reader, [&](std::size_t, Reader& r) -> Status {
      auto element = r.peek();
      if (!element) return std::unexpected(std::move(element.error()));
      if (*element == Kind::kObject) return read_url_entry(r, add_url());
      ++unreadable_urls;
      return check_value(r);
    });
  };
  auto read_members = [&]() -> Status {
    return read_object(reader, [&](std::string_view key) {
      if (key == "title") return read_text(reader, title_);
      if (key == "url") return read_text(reader, url_);
      if (key == "URLs") return read_urls();
      return check_value(reader);
    });
  };
  if (auto read = read_members(); !read || !reader.finish()) {
    // Through the general reader, for its outcome and error.
    auto object = json::parse_object(text);
    if (!object) return std::unexpected(std::move(object.error()));
    assign(ItemOverview::from_raw_parts(zq_uuid::Uuid<zq_uuid::Item>(item_id), *object));
    return {};
  }
  finish();
  for (std::size_t i = 0; i < unreadable_urls; ++i) {
    ZQ_LOG(zq_log::Level::Warn, "ItemUrl is not an object in item {}",
           zq_uuid::Uuid<zq_uuid::Item>(item_id));
  }
  return {};
}

void ListedOverview::assign(const ItemOverview& overview) {
  clear();
  title_.assign(overview.title());
  url_.assign(overview.url());
  for (const ItemUrl& url : overview.urls()) {
    Url& entry = add_url();
    entry.url.assign(url.url());
    entry.label.assign(url.label());
    entry.mode = url.mode();
  }
  finish();
}

void ListedOverview::finish() {
  if (url_count_ > 0 || url_.empty()) return;
  legacy_.url = url_;
  legacy_.label.clear();
  legacy_.mode = ItemUrlMode::Default;
}

std::span<const ListedOverview::Url> ListedOverview::websites() const {
  if (url_count_ > 0 || url_.empty()) return urls();
  return {&legacy_, 1};
}

}  // namespace zq_model_item
