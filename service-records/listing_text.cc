#include "service-records/listing_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "foundation/json/plain_ascii.h"
#include "service-records/date_time.h"
#include "service-records/item_record_keys.h"

namespace zq_q4_client::routes::vault {
namespace {

namespace item_record = zq_q4_types::vault::item;

// A cursor over the text that accepts only the common form; every method
// fails (false or nothing) on anything else.
class PlainCursor {
 public:
  explicit PlainCursor(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool at_end() {
    skip_whitespace();
    return p_ == end_;
  }

  // The next non-whitespace byte is `c`; consumes it.
  bool accept(char c) {
    skip_whitespace();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  // The next non-whitespace byte, not consumed; 0 at the end.
  char peek() {
    skip_whitespace();
    return p_ == end_ ? '\0' : *p_;
  }

  // A string of printable ASCII bytes without escapes.
  std::optional<std::string_view> plain_string() {
    if (!accept('"')) return std::nullopt;
    const char* begin = p_;
    p_ = zq_json::plain_ascii::skip_plain_ascii_words(p_, end_);
    for (; p_ != end_; ++p_) {
      const auto byte = static_cast<unsigned char>(*p_);
      if (byte == '"') {
        std::string_view text(begin, static_cast<std::size_t>(p_ - begin));
        ++p_;
        return text;
      }
      if (byte < 0x20 || byte >= 0x80 || byte == '\\') return std::nullopt;
    }
    return std::nullopt;
  }

  // An object key and its colon.
  std::optional<std::string_view> key() {
    auto text = plain_string();
    if (!text || !accept(':')) return std::nullopt;
    return text;
  }

  // An integer of at most 18 digits, no leading zero, no "-0".
  bool plain_integer(std::int64_t& out) {
    skip_whitespace();
    const bool negative = p_ != end_ && *p_ == '-';
    if (negative) ++p_;
    const char* begin = p_;
    std::int64_t value = 0;
    auto is_digit = [this] { return p_ != end_ && *p_ >= '0' && *p_ <= '9'; };
    while (is_digit() && p_ - begin < 18) {
      value = value * 10 + (*p_ - '0');
      ++p_;
    }
    const auto digits = p_ - begin;
    if (digits == 0 || is_digit() || (*begin == '0' && (digits > 1 || negative))) return false;
    out = negative ? -value : value;
    return true;
  }

  bool literal(std::string_view word) {
    skip_whitespace();
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::string_view(p_, word.size()) != word) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  // A plain string, or null (nullopt in `out`).
  bool plain_string_or_null(std::optional<std::string_view>& out) {
    if (peek() == 'n') {
      out.reset();
      return literal("null");
    }
    out = plain_string();
    return out.has_value();
  }

 private:
  void skip_whitespace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  const char* p_;
  const char* end_;
};

// The members of an object whose "{" was consumed, up to its "}", each key
// handed to `member(key, index)` (its index among `keys`, each at most
// once), which reads the value; false on any other key.
template <std::size_t N, typename Member>
bool read_members(PlainCursor& in, const std::array<std::string_view, N>& keys,
                  std::array<bool, N>& seen, Member&& member) {
  if (in.accept('}')) return true;
  do {
    auto key = in.key();
    if (!key) return false;
    const auto known = std::find(keys.begin(), keys.end(), *key);
    if (known == keys.end()) return false;
    const auto index = static_cast<std::size_t>(known - keys.begin());
    if (seen[index]) return false;
    seen[index] = true;
    if (!member(index)) return false;
  } while (in.accept(','));
  return in.accept('}');
}

bool is_date_time(const std::optional<std::string_view>& text) {
  return text && zq_q4_types::date_time::OffsetDateTime::parse_rfc3339(*text).has_value();
}

enum BlobKey : std::size_t { kCty, kKid, kEnc, kIv, kData, kBlobKeyCount };
constexpr std::array<std::string_view, kBlobKeyCount> kBlobKeys = {"cty", "kid", "enc", "iv",
                                                                   "data"};

std::optional<zq_crypto::jwe_b::StoredJweB> read_blob(PlainCursor& in,
                                                      zq_crypto::jwe_b::BlobStore& store) {
  if (!in.accept('{')) return std::nullopt;
  zq_crypto::jwe_b::StoredJweB::PlainFields fields;
  std::array<bool, kBlobKeyCount> seen{};
  const bool read = read_members(in, kBlobKeys, seen, [&](std::size_t key) {
    std::optional<std::string_view> text;
    switch (key) {
      case kIv:
        return in.plain_string_or_null(fields.iv);
      case kData:
        return in.plain_string_or_null(fields.data);
      default:
        text = in.plain_string();
        if (!text) return false;
        (key == kCty ? fields.cty : key == kKid ? fields.kid : fields.enc) = *text;
        return true;
    }
  });
  if (!read || !seen[kCty] || !seen[kKid] || !seen[kEnc]) return std::nullopt;
  return zq_crypto::jwe_b::StoredJweB::from_plain_fields(fields, store);
}

enum EnvelopeKey : std::size_t {
  kContentVersion,
  kBatchComplete,
  kDeletedItemUuids,
  kItems,
  kEnvelopeKeyCount
};
constexpr std::array<std::string_view, kEnvelopeKeyCount> kEnvelopeKeys = {
    "contentVersion", "batchComplete", "deletedItemUuids", "items"};

}  // namespace

// Builds the records of a common listing (a friend of ListedItemRecords).
class CommonListingReader {
 public:
  explicit CommonListingReader(std::string_view text) : in_(text) {}

  std::optional<VaultItemsOverviewsResponse> read() {
    VaultItemsOverviewsResponse out;
    if (!in_.accept('{')) return std::nullopt;
    std::array<bool, kEnvelopeKeyCount> seen{};
    const bool read = read_members(in_, kEnvelopeKeys, seen, [&](std::size_t key) {
      switch (key) {
        case kContentVersion:
          return in_.plain_integer(out.content_version);
        case kBatchComplete:
          out.batch_complete = in_.peek() == 't';
          return in_.literal(out.batch_complete ? "true" : "false");
        case kDeletedItemUuids:
          if (in_.peek() == 'n') return in_.literal("null");
          out.deleted_item_uuids.emplace();
          return in_.accept('[') && in_.accept(']');
        default:
          if (in_.peek() == 'n') return in_.literal("null");
          out.items.emplace();
          return read_items(*out.items);
      }
    });
    if (!read || !seen[kContentVersion] || !seen[kBatchComplete] || !in_.at_end()) {
      return std::nullopt;
    }
    return out;
  }

 private:
  bool read_items(ListedItemRecords& records) {
    if (!in_.accept('[')) return false;
    if (in_.accept(']')) return true;
    do {
      if (!read_item(records)) return false;
    } while (in_.accept(','));
    return in_.accept(']');
  }

  bool read_item(ListedItemRecords& records) {
    if (!in_.accept('{')) return false;
    ListedItemRecords::Record record;
    std::int64_t number = 0;
    std::optional<zq_crypto::jwe_b::StoredJweB> overview;
    std::array<bool, item_record::kItemFieldCount> seen{};
    const bool read = read_members(in_, item_record::kItemKeys, seen, [&](std::size_t key) {
      std::optional<std::string_view> text;
      switch (key) {
        case item_record::kUuid:
        case item_record::kTemplateUuid:
          text = in_.plain_string();
          if (!text) return false;
          (key == item_record::kUuid ? record.uuid : record.template_uuid) =
              records.store_.keep(*text);
          return true;
        case item_record::kCreatedAt:
        case item_record::kUpdatedAt:
          return is_date_time(in_.plain_string());
        case item_record::kTrashed:
        case item_record::kChangerUuid:
          return in_.plain_string().has_value();
        case item_record::kFaveIndex:
        case item_record::kItemVersion:
          return in_.plain_integer(number);
        default:
          overview = read_blob(in_, records.store_);
          return overview.has_value();
      }
    });
    if (!read) return false;
    for (item_record::ItemField required : item_record::kRequiredItemFields) {
      if (!seen[required]) return false;
    }
    record.enc_overview = *overview;
    records.push_back(record);
    return true;
  }

  PlainCursor in_;
};

std::optional<VaultItemsOverviewsResponse> read_common_listing(std::string_view text) {
  return CommonListingReader(text).read();
}

}  // namespace zq_q4_client::routes::vault
