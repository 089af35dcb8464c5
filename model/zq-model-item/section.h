#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "foundation/ids/uuid.h"
#include "foundation/json/value.h"
#include "foundation/opaque/opaque_string.h"
#include "model/zq-model-item/document_attributes.h"
#include "model/zq-model-item/item_json.h"
#include "zq-crypto/error.h"

namespace zq_model_item {

// Decrypted values that may be secret (field values, notes, passwords) are
// held in wiping strings.
using zq_opaque_types::OpaqueString;

struct AddressValue {
  std::string street;
  std::string city;
  std::string country;
  std::string zip;
  std::string state;
  friend bool operator==(const AddressValue&, const AddressValue&) = default;
};

enum class FormattedTextContentType { Text, QuillDelta };

struct FormattedTextValue {
  OpaqueString content;
  FormattedTextContentType content_type = FormattedTextContentType::QuillDelta;
  OpaqueString plain_text_display_value;
  OpaqueString html_display_value;
  friend bool operator==(const FormattedTextValue&, const FormattedTextValue&) = default;
};

// The provider of an e-mail alias; one kind only.
struct EmailProvider {
  struct Fastmail {
    std::string alias_id;
    std::string account_id;
    friend bool operator==(const Fastmail&, const Fastmail&) = default;
  };
  Fastmail fastmail;
  friend bool operator==(const EmailProvider&, const EmailProvider&) = default;
};

struct SshKeyType {
  enum class Kind { Ed25519, Rsa };
  Kind kind = Kind::Ed25519;
  std::uint16_t rsa_bits = 0;  // for Rsa only
  friend bool operator==(const SshKeyType&, const SshKeyType&) = default;
};

struct SshKeyAttributes {
  OpaqueString private_key;
  std::string public_key;
  std::string fingerprint;
  SshKeyType key_type;
  friend bool operator==(const SshKeyAttributes&, const SshKeyAttributes&) = default;
};

// A single-sign-on provider: one of the known words, or any other text.
class SsoLoginProvider {
 public:
  enum class Kind {
    Amazon,
    Apple,
    Discord,
    Facebook,
    Github,
    Google,
    Microsoft,
    Okta,
    Slack,
    Twitter,
    Other
  };

  // The variant of an exact lower-case provider word; Other with `text` for
  // anything else.
  static SsoLoginProvider from_model_string(std::string_view text);

  Kind kind() const { return kind_; }
  // The provider's word, or the Other text as read.
  const std::string& text() const { return text_; }

  friend bool operator==(const SsoLoginProvider&, const SsoLoginProvider&) = default;

 private:
  SsoLoginProvider(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

struct SsoLoginItem {
  zq_uuid::Uuid<zq_uuid::Vault> vault_uuid;
  zq_uuid::Uuid<zq_uuid::Item> item_uuid;
  friend bool operator==(const SsoLoginItem&, const SsoLoginItem&) = default;
};

struct SsoLoginValue {
  SsoLoginProvider provider;
  std::optional<SsoLoginItem> item;
  friend bool operator==(const SsoLoginValue&, const SsoLoginValue&) = default;
};

// Tags the identifier of a managed application.
struct Application {};

struct ManagedApplicationValue {
  zq_uuid::Uuid<Application> application_uuid;
  std::string email;
  std::string login_initiation_url;
  friend bool operator==(const ManagedApplicationValue&, const ManagedApplicationValue&) = default;
};

// The kind and value of a section field, one alternative per kind, in the
// order of Kind.
class SectionFieldValue {
 public:
  struct Address {
    std::optional<AddressValue> value;
  };
  struct Concealed {
    OpaqueString text;
  };
  struct CreditCardNumber {
    OpaqueString text;
  };
  struct CreditCardType {
    OpaqueString text;
  };
  struct Date {
    std::optional<std::int64_t> seconds;  // Unix time
  };
  struct Email {
    OpaqueString text;
    std::optional<EmailProvider> provider;
  };
  struct Gender {
    OpaqueString text;
  };
  struct Menu {
    OpaqueString text;
  };
  struct MonthYear {
    std::optional<std::uint32_t> value;  // year * 100 + month
  };
  struct Phone {
    OpaqueString text;
  };
  struct Reference {
    zq_uuid::Uuid<zq_uuid::Item> item;
  };
  struct String {
    OpaqueString text;
  };
  struct FormattedText {
    FormattedTextValue value;
  };
  struct Totp {
    OpaqueString text;  // an otpauth URL or a bare base32 secret
  };
  struct Url {
    OpaqueString text;
  };
  struct File {
    std::optional<DocumentAttributes> attributes;
  };
  struct SsoLogin {
    std::optional<SsoLoginValue> value;
  };
  struct SshKey {
    OpaqueString text;
    std::optional<SshKeyAttributes> attributes;
  };
  struct ManagedApplication {
    ManagedApplicationValue value;
  };
  struct Unknown {};

  using Variant = std::variant<Address, Concealed, CreditCardNumber, CreditCardType, Date, Email,
                               Gender, Menu, MonthYear, Phone, Reference, String, FormattedText,
                               Totp, Url, File, SsoLogin, SshKey, ManagedApplication, Unknown>;

  enum class Kind {
    Address,
    Concealed,
    CreditCardNumber,
    CreditCardType,
    Date,
    Email,
    Gender,
    Menu,
    MonthYear,
    Phone,
    Reference,
    String,
    FormattedText,
    Totp,
    Url,
    File,
    SsoLogin,
    SshKey,
    ManagedApplication,
    Unknown
  };

  SectionFieldValue() : value_(Unknown{}) {}
  template <typename Alternative>
  requires std::is_constructible_v<Variant, Alternative&&> &&
      (!std::is_same_v<std::remove_cvref_t<Alternative>, SectionFieldValue>)
          SectionFieldValue(Alternative&& value)  // NOLINT: each alternative converts
      : value_(std::forward<Alternative>(value)) {}

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  const Variant& variant() const { return value_; }
  Variant& variant() { return value_; }

  // The alternative of type T, or nullptr.
  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }
  template <typename T>
  T* get_if() {
    return std::get_if<T>(&value_);
  }

  // The display text: a date's seconds in decimal, a month-year as YYYYMM,
  // a reference's identifier, a file's name, formatted text's content, the
  // text of text kinds; empty for addresses, single sign-on logins, managed
  // applications, unknown kinds and absent values.
  OpaqueString to_string() const;

 private:
  Variant value_;
};

enum class FieldInputKeyboard {
  NumberPad,
  NamePhonePad,
  NumbersAndPunctuation,
  EmailAddress,
  URL,
  Default
};
enum class Correction { Yes, No, Default };
enum class FieldCapitalization { None, Words, Sentences, AllCharacters, Default };

// Whether a "concealed" field with this id reads as a one-time-password
// field: the id begins with the four bytes "TOTP" (case-sensitive).
bool is_totp_field_id(std::string_view id);

// One entry of a section's "fields".
struct SectionField {
  std::string id;     // "n"
  std::string title;  // "t"
  SectionFieldValue value;
  bool guarded = false;
  std::optional<std::string> clipboard_filter;
  bool multiline = false;
  bool generate_off = false;
  std::optional<std::string> placeholder;
  FieldInputKeyboard keyboard = FieldInputKeyboard::Default;
  Correction autocorrection = Correction::Default;
  FieldCapitalization autocapitalization = FieldCapitalization::Default;
  // The field object as read; null for a field the program made.
  zq_json::Value source;

  // A field with the given id, title and a copy of `value`, no attributes,
  // default input traits and no source. (`new` is taken by the language.)
  static SectionField new_(std::string id, std::string title, const SectionFieldValue& value);
};

// One entry of the details' "sections".
struct Section {
  std::string name;  // the section's id
  std::string title;
  bool hide_add_another_field = false;
  std::vector<SectionField> fields;
  json::UnrecognizedArrayEntries<SectionField> unrecognized_fields;
  // The section object as read (its "fields" included); null for a section
  // the program made.
  zq_json::Value source;

  // A section with the given id and title and nothing else. (`new` is taken
  // by the language.)
  static Section new_(std::string id, std::string title);
};

namespace json {

// Error of the section writers. Writing a field cannot fail today; the
// result type lets the array writer pass a failure through unchanged.
using SaveError = zq_crypto::Error;

// Reads the section at `index` of "sections". Nothing when it is not an
// object or has neither a string "name" nor a string "title"; the entry is
// then logged (naming `details_uuid`) and added to `unrecognized`.
std::optional<Section> load_sections(std::size_t index, const zq_json::Value& entry,
                                     std::string_view details_uuid,
                                     UnrecognizedArrayEntries<Section>& unrecognized);
// Reads the field at `index` of a section's "fields". Nothing when it is
// not an object with string "k" and "n"; the entry is then logged and added
// to `unrecognized`.
std::optional<SectionField> load_section_fields(
    std::size_t index, const zq_json::Value& entry,
    UnrecognizedArrayEntries<SectionField>& unrecognized);

// Value readers on a field object.
OpaqueString section_field_value_string(const zq_json::Object& field);
std::string_view section_field_value_str(const zq_json::Object& field);
std::optional<std::int64_t> section_field_value_date(const zq_json::Object& field);
std::optional<std::uint32_t> section_field_value_month_year(const zq_json::Object& field);
std::optional<SsoLoginValue> section_field_value_sso_login(const zq_json::Object& field);
// Nothing (with an error record) when the field is not a readable managed
// application; the field then reads as Unknown.
std::optional<ManagedApplicationValue> section_field_value_managed_application(
    const zq_json::Object& field);
// Attribute readers on the field's "a" object (nullptr when it has none).
std::optional<EmailProvider> section_field_email_provider(const zq_json::Object* attributes);
std::optional<SshKeyAttributes> section_field_ssh_key_attributes(const zq_json::Object* attributes);

// Writes one field into its array slot (starting from the field's source
// when it has one). "t" and "n" are always written, "n" from the field's id
// as it is, also when that is empty.
std::expected<void, SaveError> save_section_field(zq_json::Object& slot, const SectionField& field);
// Writes the details' "sections" array; an empty one removes the key. A
// section or field read from an object is written back over it
// (write_over_source), so that what the model did not change stays as read.
// A failing field ends the write with its error.
std::expected<void, SaveError> save_sections(zq_json::Object& details,
                                             const std::vector<Section>& sections,
                                             const UnrecognizedArrayEntries<Section>& unrecognized);

}  // namespace json
}  // namespace zq_model_item
