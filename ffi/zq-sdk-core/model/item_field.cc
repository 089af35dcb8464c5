/*
 * Reads and writes the fields of an item as JSON, together with their kinds and one-time-password
 * details. Each record has a key enum, a function giving every key its JSON name and presence, and
 * a spec built from that function. read_record works from the spec and calls a lambda that stores
 * the value of the key it is given. The readers nest as the data does: a field reads its details,
 * which read their content. The writers nest the same way but spell their keys out by hand, so a
 * renamed key must be changed on both sides.
 */
#include "ffi/zq-sdk-core/model/item_field.h"

#include <array>
#include <type_traits>

#include "foundation/json/read.h"

namespace zq_sdk_core::model::item_field {
namespace {

using zq_json::Presence;

// Serves both directions: name() calls it for writing, and read_item_field_type gives it to
// read_named_enum to match names against.
constexpr std::string_view type_name(ItemFieldType type) {
  switch (type) {
    case ItemFieldType::Text:
      return "Text";
    case ItemFieldType::Concealed:
      return "Concealed";
    case ItemFieldType::CreditCardType:
      return "CreditCardType";
    case ItemFieldType::Phone:
      return "Phone";
    case ItemFieldType::Url:
      return "Url";
    case ItemFieldType::Totp:
      return "Totp";
    case ItemFieldType::Unsupported:
      return "Unsupported";
  }
  return {};
}

// The order matters beyond this enum, because the array form lists its values in it. A key
// inserted in the middle would shift the meaning of every later array position.
enum class FieldKey : std::uint8_t {
  kId,
  kTitle,
  kSectionId,
  kFieldType,
  kValue,
  kDetails,
};
// Names the end of the enum, so it must follow when a key is added at the end.
constexpr FieldKey last_value(FieldKey) { return FieldKey::kDetails; }
// Keys marked kDefaulted may be absent and leave their optional member empty; a key without the
// mark is required, and its absence fails the whole record.
constexpr zq_json::Field item_field_field(FieldKey key) {
  switch (key) {
    case FieldKey::kId:
      return {"id"};
    case FieldKey::kTitle:
      return {"title"};
    case FieldKey::kSectionId:
      return {"sectionId", Presence::kDefaulted};
    case FieldKey::kFieldType:
      return {"fieldType"};
    case FieldKey::kValue:
      return {"value"};
    case FieldKey::kDetails:
      return {"details", Presence::kDefaulted};
  }
  return {};
}
constexpr auto kFieldSpec = zq_json::record_spec<item_field_field>("struct ItemField");

// The tags of the details' kinds.
enum class DetailsTag : std::uint8_t { Otp };
constexpr DetailsTag last_value(DetailsTag) { return DetailsTag::Otp; }
constexpr std::string_view details_tag_name(DetailsTag tag) {
  switch (tag) {
    case DetailsTag::Otp:
      return "Otp";
  }
  return {};
}

enum class DetailsKey : std::uint8_t { kType, kContent };
constexpr DetailsKey last_value(DetailsKey) { return DetailsKey::kContent; }
// Both keys are required, and read_item_field_details relies on that when it dereferences its
// content at the end.
constexpr zq_json::Field details_field(DetailsKey key) {
  switch (key) {
    case DetailsKey::kType:
      return {"type"};
    case DetailsKey::kContent:
      return {"content"};
  }
  return {};
}
constexpr auto kDetailsSpec =
    zq_json::record_spec<details_field>("adjacently tagged enum ItemFieldDetails");

enum class OtpKey : std::uint8_t { kCode, kErrorMessage };
constexpr OtpKey last_value(OtpKey) { return OtpKey::kErrorMessage; }
// Both keys may be absent, so {} reads as details with neither a code nor a message.
constexpr zq_json::Field otp_field(OtpKey key) {
  switch (key) {
    case OtpKey::kCode:
      return {"code", Presence::kDefaulted};
    case OtpKey::kErrorMessage:
      return {"errorMessage", Presence::kDefaulted};
  }
  return {};
}
constexpr auto kOtpSpec = zq_json::record_spec<otp_field>("struct OtpFieldDetails");

// The text, or null.
template <typename Text>
void WriteOptionalString(zq_json::Writer& writer, const std::optional<Text>& text) {
  if (!text) {
    writer.null();
  } else if constexpr (std::is_same_v<Text, zq_opaque_types::OpaqueString>) {
    // std::string has no view(), so the branch is chosen at compile time and the other one is
    // discarded for each text type.
    writer.string(text->view());
  } else {
    writer.string(*text);
  }
}

}  // namespace

std::string_view name(ItemFieldType type) { return type_name(type); }

std::expected<ItemFieldType, zq_json::Error> read_item_field_type(zq_json::Reader& reader) {
  return zq_json::read_named_enum<type_name>(reader, ItemFieldType::Unsupported);
}

std::expected<OtpFieldDetails, zq_json::Error> read_otp_field_details(zq_json::Reader& reader) {
  OtpFieldDetails details;
  auto done = zq_json::read_record(
      reader, kOtpSpec, [&](OtpKey field, zq_json::Reader& r) -> zq_json::Status {
        switch (field) {
          case OtpKey::kCode:
            // The code is read as a secret string because it ends in a wiping string; the error
            // message is ordinary text.
            return zq_json::read_optional_into(r, details.code, zq_json::read_secret_string);
          case OtpKey::kErrorMessage:
            return zq_json::read_optional_into(r, details.error_message, zq_json::read_string);
        }
        return {};
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return details;
}

// Handles the two member orders differently. With "type" first, the content is parsed straight
// from the reader. With "content" first, its kind is not yet known, so it is held as a generic
// value and parsed after the record ends.
std::expected<ItemFieldDetails, zq_json::Error> read_item_field_details(zq_json::Reader& reader) {
  bool tag_read = false;
  std::optional<OtpFieldDetails> content;
  // Content that came before the tag, read once the tag is known.
  std::optional<zq_json::Value> held_content;
  // The content of the one kind there is, Otp.
  auto read_content = [&](zq_json::Reader& r) -> zq_json::Status {
    if (!tag_read) {
      // Repeated keys are kept in the held value so that the later parse still meets them, and a
      // key given twice is treated as it would be when read directly.
      auto value = r.read_value(zq_json::DuplicateKeys::kKeep);
      if (!value) return std::unexpected(std::move(value.error()));
      held_content = std::move(*value);
      return {};
    }
    auto details = read_otp_field_details(r);
    if (!details) return std::unexpected(std::move(details.error()));
    content = std::move(*details);
    return {};
  };
  auto done = zq_json::read_record(reader, kDetailsSpec,
                                   [&](DetailsKey field, zq_json::Reader& r) -> zq_json::Status {
                                     switch (field) {
                                       case DetailsKey::kType: {
                                         // No fallback is passed, unlike in read_item_field_type,
                                         // since DetailsTag has no enumerator to stand for an
                                         // unknown tag.
                                         auto tag = zq_json::read_named_enum<details_tag_name>(r);
                                         if (!tag) return std::unexpected(std::move(tag.error()));
                                         // Only the fact that a tag was read is remembered, which
                                         // is enough while Otp is the one kind. A second kind
                                         // would need the tag itself kept, for both the direct and
                                         // the held path.
                                         tag_read = true;
                                         return {};
                                       }
                                       case DetailsKey::kContent:
                                         return read_content(r);
                                     }
                                     return {};
                                   });
  if (!done) return std::unexpected(std::move(done.error()));
  // By now the record is complete, so the required tag has been read even though it came after the
  // content.
  if (held_content) {
    auto details = zq_json::from_value(*held_content, read_otp_field_details);
    // This error arose while parsing the held value and not the reader's own input, so it goes
    // through reader.locate before it is returned.
    if (!details) return std::unexpected(reader.locate(std::move(details.error())));
    content = std::move(*details);
  }
  // content is set here: a successful record has its required "content", which was either parsed
  // at once or held and parsed just above.
  return ItemFieldDetails(std::move(*content));
}

std::expected<ItemField, zq_json::Error> read_item_field(zq_json::Reader& reader) {
  ItemField item_field;
  auto done = zq_json::read_record(
      reader, kFieldSpec, [&](FieldKey field, zq_json::Reader& r) -> zq_json::Status {
        switch (field) {
          case FieldKey::kId:
            return zq_json::read_string_into(r, item_field.id);
          case FieldKey::kTitle:
            return zq_json::read_string_into(r, item_field.title);
          case FieldKey::kSectionId:
            return zq_json::read_optional_into(r, item_field.section_id,
                                               zq_json::read_secret_string);
          case FieldKey::kFieldType: {
            auto type = read_item_field_type(r);
            // An unknown kind does not end up here, as it has already become Unsupported; only a
            // value of the wrong JSON form or broken input does.
            if (!type) return std::unexpected(std::move(type.error()));
            item_field.field_type = *type;
            return {};
          }
          case FieldKey::kValue:
            return zq_json::read_string_into(r, item_field.value);
          case FieldKey::kDetails:
            return zq_json::read_optional_into(r, item_field.details, read_item_field_details);
        }
        return {};
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return item_field;
}

void write_item_field_type(zq_json::Writer& writer, ItemFieldType type) {
  writer.string(name(type));
}

void write_otp_field_details(zq_json::Writer& writer, const OtpFieldDetails& details) {
  writer.begin_object();
  writer.key("code");
  if (details.code) {
    writer.string(details.code->view());
  } else {
    writer.null();
  }
  writer.key("errorMessage");
  WriteOptionalString(writer, details.error_message);
  writer.end_object();
}

void write_item_field_details(zq_json::Writer& writer, const ItemFieldDetails& details) {
  writer.begin_object();
  writer.key("type");
  // The tag is fixed because the variant has a single alternative. With a second one, the tag
  // would have to follow the alternative held, and the std::get below would throw for the other.
  writer.string(details_tag_name(DetailsTag::Otp));
  writer.key("content");
  write_otp_field_details(writer, std::get<OtpFieldDetails>(details));
  writer.end_object();
}

void write_item_field(zq_json::Writer& writer, const ItemField& field) {
  writer.begin_object();
  writer.key("id");
  writer.string(field.id.view());
  writer.key("title");
  writer.string(field.title.view());
  writer.key("sectionId");
  WriteOptionalString(writer, field.section_id);
  writer.key("fieldType");
  write_item_field_type(writer, field.field_type);
  writer.key("value");
  writer.string(field.value.view());
  writer.key("details");
  if (field.details) {
    write_item_field_details(writer, *field.details);
  } else {
    writer.null();
  }
  writer.end_object();
}

}  // namespace zq_sdk_core::model::item_field
