#include "service-records/listing_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "foundation/json/plain_cursor.h"
#include "foundation/opaque/secret_bytes.h"
#include "foundation/zq-encoding/format.h"
#include "service-records/date_time.h"
#include "service-records/item_record_keys.h"
#include "service-records/listing_answer_keys.h"
#include "zq-crypto/jwe_b_keys.h"
#include "zq-crypto/jwk_enums.h"

namespace zq_q4_client::routes::vault {
namespace {

namespace item_record = zq_q4_types::vault::item;
namespace jwe_b = zq_crypto::jwe_b;

using zq_json::PlainCursor;

// The index of `key` among `keys`, N when it is none of them. The search
// starts at `expected`: keys mostly come in the same order, record after
// record, so the first comparison usually finds it.
template <std::size_t N>
std::size_t index_of_key(const std::array<std::string_view, N>& keys, std::string_view key,
                         std::size_t expected) {
  for (std::size_t step = 0; step < N; ++step) {
    const std::size_t index = (expected + step) % N;
    const std::string_view known = keys[index];
    if (known.size() == key.size() && std::memcmp(known.data(), key.data(), key.size()) == 0) {
      return index;
    }
  }
  return N;
}

// The members of an object whose "{" was consumed, up to its "}", each
// key's index among `keys` handed to `member(index)` (each at most once),
// which reads the value; false on any other key.
template <std::size_t N, typename Member>
bool read_members(PlainCursor& in, const std::array<std::string_view, N>& keys,
                  std::array<bool, N>& seen, Member&& member) {
  if (in.accept('}')) return true;
  std::size_t expected = 0;
  do {
    auto key = in.key();
    if (!key) return false;
    const std::size_t index = index_of_key(keys, *key, expected);
    if (index == N || seen[index]) return false;
    expected = index + 1;
    seen[index] = true;
    if (!member(index)) return false;
  } while (in.accept(','));
  return in.accept('}');
}

bool is_date_time(const std::optional<std::string_view>& text) {
  return text && zq_q4_types::date_time::OffsetDateTime::is_rfc3339(*text);
}

// The members of an object of the record `kSpec` (one of the key tables its
// general reader reads) whose "{" was consumed, up to its "}", each handed
// to `member(key)`, which reads the value; false on any other key, a key
// given twice, or when a required key is missing.
template <const auto& kSpec, typename Member>
bool read_record_members(PlainCursor& in, Member&& member) {
  static constexpr auto kKeys = kSpec.texts();
  std::array<bool, kKeys.size()> seen{};
  const bool read =
      read_members(in, kKeys, seen, [&](std::size_t index) { return member(kSpec.keys[index]); });
  return read && !kSpec.untyped().first_missing(seen);
}

// The fields of an encrypted overview as they stand in the text.
struct PlainBlob {
  std::string_view cty, kid, enc;
  std::optional<std::string_view> iv, data;  // base64url text; nullopt when null
};

std::optional<PlainBlob> read_plain_blob(PlainCursor& in) {
  if (!in.accept('{')) return std::nullopt;
  PlainBlob blob;
  const bool read = read_record_members<jwe_b::kJweBRecord>(in, [&](jwe_b::JweBField key) {
    using enum jwe_b::JweBField;
    std::optional<std::string_view> text;
    switch (key) {
      case kCty:
      case kKid:
      case kEnc:
        text = in.plain_string();
        if (!text) return false;
        (key == kCty ? blob.cty : key == kKid ? blob.kid : blob.enc) = *text;
        return true;
      case kIv:
        return in.plain_string_or_null(blob.iv);
      case kData:
        return in.plain_string_or_null(blob.data);
      case kAlg:
      case kP2c:
      case kP2s:  // left to the general reader
        return false;
    }
    return false;
  });
  if (!read) return std::nullopt;
  return blob;
}

// Moves the values that records keep to the front of the answer they come
// from, in the order of the text: what it writes never reaches text not
// yet moved, since no value takes more room than its text.
class FrontWriter {
 public:
  explicit FrontWriter(zq_opaque_types::SecretBytes& answer) : at_(answer.data()) {}

  std::string_view text(std::string_view value) {
    auto* begin = at_;
    std::memmove(at_, value.data(), value.size());
    at_ += value.size();
    return {reinterpret_cast<const char*>(begin), value.size()};
  }

  // The decoded bytes of a byte field's text; nothing when there is none or
  // it does not decode (the field is then absent).
  std::optional<std::span<const std::uint8_t>> bytes(const std::optional<std::string_view>& value) {
    if (!value) return std::nullopt;
    auto decoded =
        zq_encoding::format::base64url::decode_field(*value, [&](std::size_t) { return at_; });
    if (!decoded) return std::nullopt;
    at_ += decoded->size();
    return *decoded;
  }

  std::uint8_t* end() const { return at_; }

 private:
  std::uint8_t* at_;
};

// The base64url texts of a record's overview, still in the answer's text.
struct EncodedBytes {
  std::optional<std::string_view> iv, data;
};

}  // namespace

// Reads a listing of the common form in one pass that leaves the text as
// it is (so that the general reader can read any other), the records'
// values pointing into it; then moves what they keep to the front of the
// answer, which they take over. A friend of ListedItemRecords.
class CommonListingReader {
 public:
  explicit CommonListingReader(std::string_view text) : in_(text) {}

  std::optional<VaultItemsOverviewsResponse> read() {
    VaultItemsOverviewsResponse out;
    if (!in_.accept('{')) return std::nullopt;
    const bool read = read_record_members<kListingRecord>(in_, [&](ListingField key) {
      using enum ListingField;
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
        case kItems:
          if (in_.peek() == 'n') return in_.literal("null");
          out.items.emplace();
          return read_items(*out.items);
      }
      return false;
    });
    if (!read || !in_.at_end()) return std::nullopt;
    return out;
  }

  // Moves the values of `records` (read by read()) to the front of
  // `answer`, item by item in the order of the text.
  void move_to_front(ListedItemRecords& records, zq_opaque_types::SecretBytes& answer) const {
    FrontWriter writer(answer);
    for (std::size_t i = 0; i < records.size(); ++i) {
      ListedItemRecords::Record& record = records.at(i);
      const EncodedBytes& encoded = encoded_[i];
      enum Part { kUuidPart, kTemplatePart, kIvPart, kDataPart };
      struct Piece {
        const char* at;
        Part part;
      };
      std::array<Piece, 4> pieces;
      std::size_t count = 0;
      pieces[count++] = {record.uuid.data(), kUuidPart};
      pieces[count++] = {record.template_uuid.data(), kTemplatePart};
      if (encoded.iv) pieces[count++] = {encoded.iv->data(), kIvPart};
      if (encoded.data) pieces[count++] = {encoded.data->data(), kDataPart};
      for (std::size_t j = 1; j < count; ++j) {  // in the order of the text
        for (std::size_t k = j; k > 0 && pieces[k].at < pieces[k - 1].at; --k) {
          std::swap(pieces[k], pieces[k - 1]);
        }
      }
      std::optional<std::span<const std::uint8_t>> iv, data;
      for (std::size_t p = 0; p < count; ++p) {
        switch (pieces[p].part) {
          case kUuidPart:
            record.uuid = writer.text(record.uuid);
            break;
          case kTemplatePart:
            record.template_uuid = writer.text(record.template_uuid);
            break;
          case kIvPart:
            iv = writer.bytes(encoded.iv);
            break;
          case kDataPart:
            data = writer.bytes(encoded.data);
            break;
        }
      }
      record.enc_overview = record.enc_overview.with_bytes(iv, data);
    }
    answer.resize(static_cast<std::size_t>(writer.end() - answer.data()));
    zq_opaque_types::give_back_spare_capacity(answer);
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
    const bool read =
        read_record_members<item_record::kItemRecord>(in_, [&](item_record::ItemField key) {
          using enum item_record::ItemField;
          std::optional<std::string_view> text;
          switch (key) {
            case kUuid:
            case kTemplateUuid:
              text = in_.plain_string();
              if (!text) return false;
              (key == kUuid ? record.uuid : record.template_uuid) = *text;
              return true;
            case kCreatedAt:
            case kUpdatedAt:
              return is_date_time(in_.plain_string());
            case kTrashed:
            case kChangerUuid:
              return in_.plain_string().has_value();
            case kFaveIndex:
            case kItemVersion:
              return in_.plain_integer(number);
            case kEncOverview:
              return read_overview(records, record);
          }
          return false;
        });
    if (!read) return false;
    records.push_back(record);
    return true;
  }

  bool read_overview(ListedItemRecords& records, ListedItemRecords::Record& record) {
    auto blob = read_plain_blob(in_);
    if (!blob) return false;
    const auto enc = zq_crypto::jwk::enum_named<zq_crypto::jwk::KeyAlgorithm>(blob->enc);
    if (!enc) return false;
    record.enc_overview = zq_crypto::jwe_b::StoredJweB::from_fields(
        {.cty = blob->cty, .kid = blob->kid, .enc = *enc, .iv = std::nullopt, .data = std::nullopt},
        records.store_);
    // The record's place among the encoded texts: pushed next.
    encoded_.resize(records.size() + 1);
    encoded_.back() = {blob->iv, blob->data};
    return true;
  }

  PlainCursor in_;
  std::vector<EncodedBytes> encoded_;  // of each record, by index
};

std::optional<VaultItemsOverviewsResponse> read_common_listing(
    zq_opaque_types::SecretBytes& answer) {
  const std::string_view text(reinterpret_cast<const char*>(answer.data()), answer.size());
  CommonListingReader reader(text);
  auto read = reader.read();
  if (!read) return std::nullopt;
  if (read->items) {
    reader.move_to_front(*read->items, answer);
    read->items->answer_ = std::move(answer);
  }
  return read;
}

}  // namespace zq_q4_client::routes::vault
