#include "ffi/zq-sdk-core/model/item_field.h"

#include <array>

#include "foundation/json/read.h"

namespace zq_sdk_core::model::item_field {
namespace {

using zq_json::Presence;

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

constexpr zq_json::Field kFieldFields[] = {
    {"id"},        {"title"}, {"sectionId", Presence::kDefaulted},
    {"fieldType"}, {"value"}, {"details", Presence::kDefaulted}};
constexpr zq_json::RecordSpec kFieldSpec{"struct ItemField", kFieldFields};

constexpr std::array<std::string_view, 1> kDetailsTags = {"Otp"};
constexpr zq_json::Field kDetailsFields[] = {{"type"}, {"content"}};
constexpr zq_json::RecordSpec kDetailsSpec{"adjacently tagged enum ItemFieldDetails",
                                           kDetailsFields};

constexpr zq_json::Field kOtpFields[] = {{"code", Presence::kDefaulted},
                                         {"errorMessage", Presence::kDefaulted}};
constexpr zq_json::RecordSpec kOtpSpec{"struct OtpFieldDetails", kOtpFields};

void WriteOptionalString(zq_json::Writer& writer, const std::optional<std::string>& text) {
  if (text) {
    writer.string(*text);
  } else {
    writer.null();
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
      reader, kOtpSpec, [&](std::size_t field, zq_json::Reader& r) -> zq_json::Status {
        if (field == 0)
          return zq_json::read_optional_into(r, details.code, zq_json::read_secret_string);
        return zq_json::read_optional_into(r, details.error_message, zq_json::read_string);
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return details;
}

std::expected<ItemFieldDetails, zq_json::Error> read_item_field_details(zq_json::Reader& reader) {
  bool tag_read = false;
  std::optional<OtpFieldDetails> content;
  // Content that came before the tag, read once the tag is known.
  std::optional<zq_json::Value> held_content;
  auto done = zq_json::read_record(reader, kDetailsSpec,
                                   [&](std::size_t field, zq_json::Reader& r) -> zq_json::Status {
                                     if (field == 0) {
                                       auto tag = zq_json::read_unit_enum(r, kDetailsTags);
                                       if (!tag) return std::unexpected(std::move(tag.error()));
                                       tag_read = true;
                                       return {};
                                     }
                                     if (!tag_read) {
                                       auto value = r.read_value(zq_json::DuplicateKeys::kKeep);
                                       if (!value) return std::unexpected(std::move(value.error()));
                                       held_content = std::move(*value);
                                       return {};
                                     }
                                     auto details = read_otp_field_details(r);
                                     if (!details)
                                       return std::unexpected(std::move(details.error()));
                                     content = std::move(*details);
                                     return {};
                                   });
  if (!done) return std::unexpected(std::move(done.error()));
  if (held_content) {
    auto details = zq_json::from_value(*held_content, read_otp_field_details);
    if (!details) return std::unexpected(reader.locate(std::move(details.error())));
    content = std::move(*details);
  }
  return ItemFieldDetails(std::move(*content));
}

std::expected<ItemField, zq_json::Error> read_item_field(zq_json::Reader& reader) {
  ItemField item_field;
  auto done = zq_json::read_record(
      reader, kFieldSpec, [&](std::size_t field, zq_json::Reader& r) -> zq_json::Status {
        switch (field) {
          case 0:
            return zq_json::read_string_into(r, item_field.id);
          case 1:
            return zq_json::read_string_into(r, item_field.title);
          case 2:
            return zq_json::read_optional_into(r, item_field.section_id, zq_json::read_string);
          case 3: {
            auto type = read_item_field_type(r);
            if (!type) return std::unexpected(std::move(type.error()));
            item_field.field_type = *type;
            return {};
          }
          case 4:
            return zq_json::read_string_into(r, item_field.value);
          default:
            return zq_json::read_optional_into(r, item_field.details, read_item_field_details);
        }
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
  writer.string(kDetailsTags[0]);
  writer.key("content");
  write_otp_field_details(writer, std::get<OtpFieldDetails>(details));
  writer.end_object();
}

void write_item_field(zq_json::Writer& writer, const ItemField& field) {
  writer.begin_object();
  writer.key("id");
  writer.string(field.id);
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
