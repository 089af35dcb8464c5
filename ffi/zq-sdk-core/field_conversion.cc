/*
 * Translates fields between the stored item model and the public one, one field at a time. On the
 * way out, a login field is judged by its designation and a section field by its value kind;
 * whatever has no public form becomes an Unsupported field that keeps its id and title but not its
 * value. On the way in, a public field becomes either a login field or a section field, whose id
 * and value are derived separately. A round trip can change the kind: a stored Gender is read as
 * Text and written back as String.
 */
#include "ffi/zq-sdk-core/field_conversion.h"

#include <utility>

#include "foundation/clock/clock.h"
#include "model/zq-model-item/category_shape.h"
#include "zq-totp/error.h"
#include "zq-totp/totp.h"

namespace zq_sdk_core::model::item_field {
namespace {

using zq_model_item::LoginField;
using zq_model_item::SectionField;
using zq_model_item::SectionFieldValue;
using Kind = SectionFieldValue::Kind;

using zq_model_item::kPassword;
using zq_model_item::kUsername;
constexpr std::string_view kTotpIdPrefix = "TOTP_";

LoginField new_login_field(const ItemField& field, std::string_view designation,
                           std::string_view type) {
  // The designation also serves as id and name, so the public field's own id and title are not
  // carried over.
  return LoginField::new_(field.value.view(), designation, designation, type, designation);
}

// The code of the one-time-password definition `text` at the current time,
// or why there is none.
OtpFieldDetails current_otp_details(std::string_view text) {
  auto code = zq_totp::generate_totp(text, zq_now::now_in_seconds());
  // A definition that yields no code is reported inside the details, so the caller still gets the
  // field and its value.
  if (!code) {
    return OtpFieldDetails{std::nullopt, "unable to generate one-time password: " +
                                             std::string(zq_totp::error_name(code.error()))};
  }
  return OtpFieldDetails{zq_opaque_types::OpaqueString(code->code), std::nullopt};
}

}  // namespace

std::optional<ItemFieldType> public_field_type(Kind kind) {
  switch (kind) {
    case Kind::Concealed:
      return ItemFieldType::Concealed;
    case Kind::CreditCardType:
      return ItemFieldType::CreditCardType;
    case Kind::Gender:
    case Kind::String:
      return ItemFieldType::Text;
    case Kind::Phone:
      return ItemFieldType::Phone;
    case Kind::Totp:
      return ItemFieldType::Totp;
    case Kind::Url:
      return ItemFieldType::Url;
    case Kind::Address:
    case Kind::CreditCardNumber:
    case Kind::Date:
    case Kind::Email:
    case Kind::Menu:
    case Kind::MonthYear:
    case Kind::Reference:
    case Kind::FormattedText:
    case Kind::File:
    case Kind::SsoLogin:
    case Kind::SshKey:
    case Kind::ManagedApplication:
    case Kind::Unknown:
      return std::nullopt;
  }
  // The switch has no default, which lets a compiler warn about a kind it does not list; this
  // return covers values outside the enumeration.
  return std::nullopt;
}

ItemField new_unsupported(zq_opaque_types::OpaqueString id, zq_opaque_types::OpaqueString title) {
  return ItemField{std::move(id), std::move(title), std::nullopt, ItemFieldType::Unsupported, "",
                   std::nullopt};
}

ItemField from_password_string(zq_opaque_types::OpaqueString password) {
  return ItemField{zq_opaque_types::OpaqueString(kPassword),
                   zq_opaque_types::OpaqueString(kPassword),
                   std::nullopt,
                   ItemFieldType::Concealed,
                   std::move(password),
                   std::nullopt};
}

ItemField from_login_field(const LoginField& login_field) {
  if (login_field.designation() == kUsername) {
    return ItemField{zq_opaque_types::OpaqueString(kUsername),
                     zq_opaque_types::OpaqueString(kUsername),
                     std::nullopt,
                     ItemFieldType::Text,
                     zq_opaque_types::OpaqueString(login_field.value()),
                     std::nullopt};
  }
  if (login_field.designation() == kPassword) {
    return from_password_string(zq_opaque_types::OpaqueString(login_field.value()));
  }
  // The designation must match exactly: "Username" ends up here, not in the first branch.
  return new_unsupported(zq_opaque_types::OpaqueString(login_field.id()),
                         zq_opaque_types::OpaqueString(login_field.name()));
}

ItemField from_internal_section_field(const SectionField& field, std::string_view section_id) {
  std::optional<ItemFieldType> type = public_field_type(field.kind());
  if (!type) {
    return new_unsupported(zq_opaque_types::OpaqueString(field.id()),
                           zq_opaque_types::OpaqueString(field.title()));
  }
  ItemField public_field{zq_opaque_types::OpaqueString(field.id()),
                         zq_opaque_types::OpaqueString(field.title()),
                         zq_opaque_types::OpaqueString(section_id),
                         *type,
                         field.value().to_string(),
                         std::nullopt};
  if (*type == ItemFieldType::Totp) {
    // The value stays the one-time-password definition; the code made from it goes only into the
    // details.
    public_field.details = ItemFieldDetails(current_otp_details(public_field.value.view()));
  }
  return public_field;
}

LoginField to_username_login_field(const ItemField& field) {
  return new_login_field(field, kUsername, "T");
}

LoginField to_password_login_field(const ItemField& field) {
  return new_login_field(field, kPassword, "P");
}

zq_opaque_types::OpaqueString stored_field_id(const ItemField& field) {
  // A Totp field with id "code" is stored as "TOTP_code". Converting that id again leaves it
  // alone, since it now begins with "TOTP", so the prefix does not pile up over repeated updates.
  if (field.field_type == ItemFieldType::Totp &&
      !zq_model_item::is_totp_field_id(field.id.view())) {
    zq_opaque_types::OpaqueString id(kTotpIdPrefix);
    id.append(field.id.view());
    return id;
  }
  return field.id;
}

SectionFieldValue stored_value(const ItemField& field) {
  switch (field.field_type) {
    case ItemFieldType::Text:
      return SectionFieldValue::String{field.value};
    case ItemFieldType::Concealed:
      return SectionFieldValue::Concealed{field.value};
    case ItemFieldType::CreditCardType:
      return SectionFieldValue::CreditCardType{field.value};
    case ItemFieldType::Phone:
      return SectionFieldValue::Phone{field.value};
    case ItemFieldType::Url:
      return SectionFieldValue::Url{field.value};
    case ItemFieldType::Totp:
      return SectionFieldValue::Totp{field.value};
    // Leads to the Unknown return below, which ignores field.value. A stored Date, for example, is
    // read as Unsupported with an empty value, and converting that back gives Unknown, not the
    // Date.
    case ItemFieldType::Unsupported:
      break;
  }
  return SectionFieldValue::Unknown{};
}

SectionField to_internal_section_field(const ItemField& field) {
  // Neither section_id nor details is passed on: the caller has to put the result into its
  // section, and the current one-time code is not stored.
  return SectionField::new_(stored_field_id(field).view(), field.title.view(), stored_value(field));
}

}  // namespace zq_sdk_core::model::item_field
