/*
 * Reads and writes the JSON envelope of an encrypted value, in two in-memory shapes. JweB owns its
 * bytes, while StoredJweB holds pointers to bytes kept elsewhere and the index of a key id in a
 * BlobStore that many blobs share. Both are read through read_jwe_b, so they take the same keys in
 * the same order and differ only in what they do with each value. For decryption either shape
 * yields a ForOpening, whose data sits apart from the header in a wiping buffer. A StoredJweB has
 * to be opened with the store it was read into, since its key id is an index there.
 */
#include "zq-crypto/jwe_b.h"

#include <algorithm>

#include "foundation/json/read.h"
#include "foundation/zq-encoding/encoding.h"
#include "foundation/zq-encoding/format.h"
#include "zq-crypto/jwe_b_keys.h"
#include "zq-crypto/record_fields.h"

namespace zq_crypto::jwe_b {

namespace {

using record_fields::read_into;
using record_fields::take;

using zq_json::Reader;
using zq_json::Status;
using Bytes = std::vector<std::uint8_t>;
using zq_opaque_types::SecretBytes;

// Reads the object or array form, handing each field present to
// `read_field(JweBField, Reader&)`, which must consume its value.
template <typename ReadField>
Status read_jwe_b(Reader& reader, ReadField&& read_field) {
  // kJweBRecord decides which keys exist, their positions and which may be missing; the callback
  // decides only where a value goes.
  return zq_json::read_record(reader, kJweBRecord, read_field);
}

// Two layers of failure: a value of the wrong JSON type is an error and ends the read, while null
// or text that does not decode gives an empty optional, which empties the slot and lets the read
// go on.
template <typename Out>
Status assign_bytes(Reader& reader, std::optional<Out>& slot) {
  auto value = zq_encoding::format::base64url::deserialize_as<Out>(reader);
  if (!value) return std::unexpected(std::move(value.error()));
  slot = std::move(*value);
  return {};
}

// Null, or a string whose text is not kept; "a string" otherwise.
Status check_optional_string(Reader& reader) {
  auto is_null = zq_json::read_null_if_next(reader);
  if (!is_null) return std::unexpected(std::move(is_null.error()));
  if (*is_null) return {};
  auto text = reader.read_string("a string");
  if (!text) return std::unexpected(std::move(text.error()));
  return {};
}

// The number is read and dropped, so that StoredJweB refuses a bad "p2c" just as JweB does.
Status check_p2c(Reader& reader) {
  auto p2c = zq_json::read_optional(reader, zq_json::read_u32);
  if (!p2c) return std::unexpected(std::move(p2c.error()));
  return {};
}

void write_bytes(zq_json::Writer& writer, std::string_view key, const Bytes& bytes) {
  writer.key(key);
  writer.string(zq_encoding::base64url<std::string>(bytes));
}

// Every field as read, "data" held as `Data`.
template <typename Data>
struct Fields {
  // "cty", "kid" and "enc" are optional slots although the record requires them, because the
  // object form may bring its keys in any order. The record reader refuses a text that lacks one
  // of them.
  std::optional<std::string> cty;
  std::optional<keys::KeyId> kid;
  std::optional<jwk::KeyAlgorithm> enc;
  std::optional<Bytes> iv, p2s;
  std::optional<Data> data;
  std::optional<std::string> alg;
  std::optional<std::uint32_t> p2c;

  // Every field, "data" with `read_data(Reader&)`.
  template <typename ReadData>
  Status read_field(JweBField field, Reader& r, ReadData&& read_data) {
    using enum JweBField;
    // The first three fields must hold a value; the others also take null, which leaves their slot
    // empty.
    switch (field) {
      case kCty:
        return read_into(r, cty, zq_json::read_string);
      case kKid:
        return read_into(r, kid, keys::KeyId::deserialize);
      case kEnc:
        return read_into(r, enc, jwk::read_enum<jwk::KeyAlgorithm>);
      case kIv:
        return assign_bytes(r, iv);
      case kData:
        return read_data(r);
      case kAlg:
        return zq_json::read_optional_into(r, alg, zq_json::read_string);
      case kP2c:
        return zq_json::read_optional_into(r, p2c, zq_json::read_u32);
      case kP2s:
        return assign_bytes(r, p2s);
    }
    // Reached only for a value that is none of the enumerators.
    return {};
  }

  // Moves the fields out, so call it once, and only after a successful read, when the three
  // required slots are filled. `data` stays behind in this object for the caller to place:
  // deserialize puts it back into the blob, the opening readers hand it over separately.
  JweB header() {
    return JweB{.cty = take(cty),
                .kid = take(kid),
                .enc = take(enc),
                .iv = std::move(iv),
                .data = std::nullopt,
                .alg = std::move(alg),
                .p2c = p2c,
                .p2s = std::move(p2s)};
  }
};

// `Data` picks the buffer that "data" is decoded into: Bytes for a plain JweB, SecretBytes for one
// that is to be opened.
template <typename Data>
std::expected<Fields<Data>, zq_json::Error> read_fields(Reader& reader) {
  Fields<Data> f;
  auto read = read_jwe_b(reader, [&](JweBField field, Reader& r) -> Status {
    return f.read_field(field, r, [&](Reader& rr) { return assign_bytes(rr, f.data); });
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return f;
}

// Cuts `buffer` to its first `size` bytes, giving back the rest.
void keep_front(SecretBytes& buffer, std::size_t size) {
  // Views into the buffer past `size`, or into its storage at all, must not be used after this:
  // giving back capacity may move the bytes.
  buffer.resize(size);
  zq_opaque_types::give_back_spare_capacity(buffer);
}

// Decodes the base64url text `encoded`, which lies in `buffer` at or after
// its start, into the front of `buffer`, which then ends there. False when
// the text does not decode (the buffer then holds a mixture).
bool decode_within(SecretBytes& buffer, std::string_view encoded) {
  // Source and target overlap. This works because base64url turns four symbols into three bytes,
  // so output written from the front stays behind the input still to be read: eight symbols at
  // offsets 9 to 16 become six bytes at offsets 0 to 5.
  auto decoded = zq_encoding::format::base64url::decode_field(
      encoded, [&](std::size_t) { return buffer.data(); });
  if (!decoded) return false;
  keep_front(buffer, decoded->size());
  return true;
}

}  // namespace

std::expected<JweB, zq_json::Error> JweB::deserialize(Reader& reader) {
  auto fields = read_fields<Bytes>(reader);
  if (!fields) return std::unexpected(std::move(fields.error()));
  JweB blob = fields->header();
  blob.data = std::move(fields->data);
  return blob;
}

std::expected<JweB, zq_json::Error> JweB::from_json(std::string_view text) {
  return zq_json::from_text(text, deserialize);
}

// `text` stays with the caller and is not changed; "data" gets a buffer of its own.
std::expected<JweB::ForOpening, zq_json::Error> JweB::from_json_for_opening(std::string_view text) {
  auto fields = zq_json::from_text(text, read_fields<SecretBytes>);
  if (!fields) return std::unexpected(std::move(fields.error()));
  return ForOpening{fields->header(), std::move(fields->data)};
}

std::expected<JweB::ForOpening, zq_json::Error> JweB::from_json_for_opening(SecretBytes text) {
  Fields<SecretBytes> f;
  // "data" decoded into the front of `text` as it was read, when it is a
  // long plain string; else as it stands in `text` when it holds no
  // escape; one that does is decoded at once, as from the other overload.
  std::optional<std::size_t> decoded_in_place;
  std::optional<std::string_view> encoded;
  auto read_data = [&](zq_json::TextReader& reader) -> Status {
    auto in_place = zq_encoding::format::base64url::read_in_place(reader, text);
    if (!in_place) return std::unexpected(std::move(in_place.error()));
    decoded_in_place = *in_place;
    // The value has been consumed here; reading on would take the next token for "data".
    if (decoded_in_place) return {};
    auto is_null = zq_json::read_null_if_next(reader);
    if (!is_null) return std::unexpected(std::move(is_null.error()));
    if (*is_null) return {};
    auto token = reader.read_string("a string");
    if (!token) return std::unexpected(std::move(token.error()));
    if (!token->had_escape) {
      // A view into `text`, decoded only after the whole read. It holds as long as `text` is
      // neither resized nor moved.
      encoded = token->text;
    } else if (!zq_encoding::format::base64url::decode_field(
                   token->text, [&](std::size_t size) { return f.data.emplace(size, 0).data(); })) {
      // The slot was filled when the decoder asked for room, so it is emptied again: text that
      // does not decode means no data, not an error.
      f.data.reset();
    }
    return {};
  };
  auto read = zq_json::from_text_reader(
      std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
      [&](zq_json::TextReader& reader) -> Status {
        return read_jwe_b(reader, [&](JweBField field, Reader& r) -> Status {
          // The Reader handed in is passed over for the outer `reader`, because reading in place
          // needs the TextReader type.
          return f.read_field(field, r, [&](Reader&) { return read_data(reader); });
        });
      });
  if (!read) return std::unexpected(std::move(read.error()));
  // The reader is done with `text`, so it can now be cut to the decoded bytes and given away. If
  // neither branch applies, `f.data` keeps what read_data left: bytes from an escaped string, or
  // nothing.
  if (decoded_in_place) {
    keep_front(text, *decoded_in_place);
    f.data = std::move(text);
  } else if (encoded && decode_within(text, *encoded)) {
    f.data = std::move(text);
  }
  return ForOpening{f.header(), std::move(f.data)};
}

std::expected<JweB, zq_json::Error> JweB::from_json_value(const zq_json::Value& value) {
  return zq_json::from_value(value, deserialize);
}

std::expected<std::optional<JweB>, zq_json::Error> JweB::deserialize_optional(Reader& reader) {
  return zq_json::read_optional(reader, deserialize);
}

// A span from here stays put because a full chunk is never grown: a new one is added and the old
// one's tail is left unused. A size of 0 gives an empty span with a null pointer and touches no
// chunk.
std::span<std::uint8_t> BlobStore::append(std::size_t size) {
  if (size == 0) return {};
  // `used_` does not exceed `capacity_`, so the subtraction cannot wrap; both start at 0, which
  // makes the first request allocate. With 65000 of 65536 bytes used, a request for 1000 finds 536
  // left and opens a new chunk. A request for 100000 gets a chunk of exactly that size, which is
  // then full.
  if (capacity_ - used_ < size) {
    capacity_ = std::max(size, kChunkSize);
    chunks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(capacity_));
    used_ = 0;
  }
  std::span<std::uint8_t> bytes(chunks_.back().get() + used_, size);
  used_ += size;
  return bytes;
}

std::string_view BlobStore::keep(std::string_view text) {
  std::span<std::uint8_t> bytes = append(text.size());
  std::copy(text.begin(), text.end(), bytes.begin());
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Compares `text` with the ids already held before making a new one, so the texts "mp", "ap", "mp"
// give the indexes 0, 1, 0. Indexes stay valid because ids are only ever added at the end.
std::uint32_t BlobStore::key_id(std::string_view text) {
  // Whether `kid` is the key id that keys::KeyId::from_cow makes of `text`.
  auto is_key_id_of = [text](const keys::KeyId& kid) {
    switch (kid.kind()) {
      case keys::KeyId::Kind::Mp:
        return text == "mp";
      case keys::KeyId::Kind::Ap:
        return text == "ap";
      case keys::KeyId::Kind::Uuid:
        // The two reserved words belong to the kinds above, so a Uuid id never answers to them.
        return text != "mp" && text != "ap" && kid.uuid_text() == text;
      case keys::KeyId::Kind::Cek:
        break;
    }
    return false;
  };
  // Newest first: in a run of blobs that name the same key, each after the first matches at once.
  // The decrement inside the condition lets the unsigned index stop at 0 and skips an empty list.
  for (std::size_t i = key_ids_.size(); i-- > 0;) {
    if (is_key_id_of(key_ids_[i])) return static_cast<std::uint32_t>(i);
  }
  key_ids_.push_back(keys::KeyId::from_cow(text));
  return static_cast<std::uint32_t>(key_ids_.size() - 1);
}

namespace {

// A byte field's base64url text decoded into `store`, as JweB reads it:
// text that does not decode leaves the field absent.
void keep_decoded(std::string_view text, BlobStore& store, const std::uint8_t*& bytes,
                  std::uint32_t& length, bool& present) {
  // Stays 0 if the decoder fails before it asks for room, and dropping 0 bytes changes nothing.
  std::size_t appended = 0;
  auto decoded = zq_encoding::format::base64url::decode_field(text, [&](std::size_t size) {
    appended = size;
    return store.append(size).data();
  });
  if (!decoded) {
    // Valid because nothing else was appended since. If the append opened a new chunk, `used_`
    // returns to 0 and the chunk serves the next request.
    store.drop_last(appended);
    return;
  }
  bytes = decoded->data();
  length = static_cast<std::uint32_t>(decoded->size());
  present = true;
}

}  // namespace

// When a later field fails, the bytes and key id already put into the store stay there; only the
// blob is dropped.
std::expected<StoredJweB, zq_json::Error> StoredJweB::deserialize(Reader& reader,
                                                                  BlobStore& store) {
  StoredJweB blob;
  // A byte field as JweB reads it, decoded into the store.
  auto read_bytes = [&](Reader& r, const std::uint8_t*& bytes, std::uint32_t& length,
                        bool& present) -> Status {
    auto is_null = zq_json::read_null_if_next(r);
    if (!is_null) return std::unexpected(std::move(is_null.error()));
    if (*is_null) return {};
    auto token = r.read_string("a string");
    if (!token) return std::unexpected(std::move(token.error()));
    keep_decoded(token->text, store, bytes, length, present);
    return {};
  };
  // Held outside the blob until the record reader has made sure that "enc" was present.
  std::optional<jwk::KeyAlgorithm> enc;
  auto read = read_jwe_b(reader, [&](JweBField field, Reader& r) -> Status {
    using enum JweBField;
    switch (field) {
      case kCty: {
        auto text = r.read_string("a string");
        if (!text) return std::unexpected(std::move(text.error()));
        // Only the comparison is kept, so the original text of another content type cannot be
        // recovered from the blob.
        blob.cty_is_content_type_ = text->text == kContentType;
        return {};
      }
      case kKid: {
        auto text = r.read_string("a string");
        if (!text) return std::unexpected(std::move(text.error()));
        blob.kid_ = store.key_id(text->text);
        return {};
      }
      case kEnc:
        return read_into(r, enc, jwk::read_enum<jwk::KeyAlgorithm>);
      case kIv:
        return read_bytes(r, blob.iv_, blob.iv_length_, blob.has_iv_);
      case kData:
        return read_bytes(r, blob.data_, blob.data_length_, blob.has_data_);
      case kP2c:
        return check_p2c(r);
      case kAlg:
      case kP2s:
        // "p2s" is not decoded: for JweB, text that does not decode is no error, so a check for
        // null or a string has the same outcome.
        return check_optional_string(r);
    }
    return {};
  });
  if (!read) return std::unexpected(std::move(read.error()));
  blob.enc_ = take(enc);
  return blob;
}

StoredJweB StoredJweB::from_fields(const Fields& fields, BlobStore& store) {
  StoredJweB blob;
  blob.enc_ = fields.enc;
  blob.cty_is_content_type_ = fields.cty == kContentType;
  blob.kid_ = store.key_id(fields.kid);
  // The blob carries everything but the byte fields at this point; with_bytes adds them and leaves
  // the bytes uncopied.
  return blob.with_bytes(fields.iv, fields.data);
}

StoredJweB StoredJweB::with_bytes(std::optional<std::span<const std::uint8_t>> iv,
                                  std::optional<std::span<const std::uint8_t>> data) const {
  StoredJweB blob = *this;
  auto keep = [](const std::optional<std::span<const std::uint8_t>>& bytes, const std::uint8_t*& at,
                 std::uint32_t& length, bool& present) {
    // Presence is recorded apart from length, so an empty field that is present stays distinct
    // from an absent one.
    present = bytes.has_value();
    at = present ? bytes->data() : nullptr;
    length = present ? static_cast<std::uint32_t>(bytes->size()) : 0;
  };
  keep(iv, blob.iv_, blob.iv_length_, blob.has_iv_);
  keep(data, blob.data_, blob.data_length_, blob.has_data_);
  return blob;
}

// The IV is copied into a vector of its own, so the result does not depend on the store's bytes.
// "alg", "p2c" and "p2s" come out absent whatever the text held. Without data, `buffer` is simply
// released.
JweB::ForOpening StoredJweB::for_opening(const BlobStore& store, SecretBytes buffer) const {
  JweB::ForOpening blob{
      .header = JweB{.cty = cty_is_content_type_ ? std::string(kContentType) : std::string(),
                     .kid = store.key_id_at(kid_),
                     .enc = enc_,
                     .iv = has_iv_ ? std::optional<Bytes>(std::in_place, iv_, iv_ + iv_length_)
                                   : std::nullopt,
                     .data = std::nullopt,
                     .alg = std::nullopt,
                     .p2c = std::nullopt,
                     .p2s = std::nullopt},
      .data = std::nullopt};
  if (has_data_) {
    buffer.assign(data_, data_ + data_length_);
    blob.data = std::move(buffer);
  }
  return blob;
}

// Must keep the same members in the same order as `write`, which produces the text directly
// without building a value tree.
zq_json::Value JweB::serialize() const {
  zq_json::Object object;
  object.append("cty", std::string_view(cty));
  object.append("kid", kid.serialize());
  object.append("enc", jwk::enum_to_value(enc));
  if (iv) object.append("iv", zq_encoding::base64url(*iv));
  if (data) object.append("data", zq_encoding::base64url(*data));
  if (alg) object.append("alg", std::string_view(*alg));
  if (p2c) object.append("p2c", zq_json::Value(std::uint64_t{*p2c}));
  if (p2s) object.append("p2s", zq_encoding::base64url(*p2s));
  return object;
}

void JweB::write(zq_json::Writer& writer) const {
  const std::string_view kid_text = kid.to_text();
  writer.begin_object();
  writer.key("cty");
  writer.string(cty);
  writer.key("kid");
  writer.string(kid_text);
  writer.key("enc");
  jwk::write_enum(writer, enc);
  if (iv) write_bytes(writer, "iv", *iv);
  if (data) write_bytes(writer, "data", *data);
  if (alg) {
    writer.key("alg");
    writer.string(*alg);
  }
  if (p2c) {
    writer.key("p2c");
    writer.u64(*p2c);
  }
  if (p2s) write_bytes(writer, "p2s", *p2s);
  writer.end_object();
}

std::expected<std::string, EncDataError> JweB::to_json() const {
  std::string text;
  // Only a starting capacity; longer blobs let the string grow.
  text.reserve(128);
  zq_json::Writer writer(text);
  write(writer);
  return text;
}

}  // namespace zq_crypto::jwe_b
