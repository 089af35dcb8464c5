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
    friend bool operator==(const Address&, const Address&) = default;
  };
  struct Concealed {
    OpaqueString text;
    friend bool operator==(const Concealed&, const Concealed&) = default;
  };
  struct CreditCardNumber {
    OpaqueString text;
    friend bool operator==(const CreditCardNumber&, const CreditCardNumber&) = default;
  };
  struct CreditCardType {
    OpaqueString text;
    friend bool operator==(const CreditCardType&, const CreditCardType&) = default;
  };
  struct Date {
    std::optional<std::int64_t> seconds;  // Unix time
    friend bool operator==(const Date&, const Date&) = default;
  };
  struct Email {
    OpaqueString text;
    std::optional<EmailProvider> provider;
    friend bool operator==(const Email&, const Email&) = default;
  };
  struct Gender {
    OpaqueString text;
    friend bool operator==(const Gender&, const Gender&) = default;
  };
  struct Menu {
    OpaqueString text;
    friend bool operator==(const Menu&, const Menu&) = default;
  };
  struct MonthYear {
    std::optional<std::uint32_t> value;  // year * 100 + month
    friend bool operator==(const MonthYear&, const MonthYear&) = default;
  };
  struct Phone {
    OpaqueString text;
    friend bool operator==(const Phone&, const Phone&) = default;
  };
  struct Reference {
    zq_uuid::Uuid<zq_uuid::Item> item;
    friend bool operator==(const Reference&, const Reference&) = default;
  };
  struct String {
    OpaqueString text;
    friend bool operator==(const String&, const String&) = default;
  };
  struct FormattedText {
    FormattedTextValue value;
    friend bool operator==(const FormattedText&, const FormattedText&) = default;
  };
  struct Totp {
    OpaqueString text;  // an otpauth URL or a bare base32 secret
    friend bool operator==(const Totp&, const Totp&) = default;
  };
  struct Url {
    OpaqueString text;
    friend bool operator==(const Url&, const Url&) = default;
  };
  struct File {
    std::optional<DocumentAttributes> attributes;
    // Equal attributes are those that are written the same.
    friend bool operator==(const File&, const File&);
  };
  struct SsoLogin {
    std::optional<SsoLoginValue> value;
    friend bool operator==(const SsoLogin&, const SsoLogin&) = default;
  };
  struct SshKey {
    OpaqueString text;
    std::optional<SshKeyAttributes> attributes;
    friend bool operator==(const SshKey&, const SshKey&) = default;
  };
  struct ManagedApplication {
    ManagedApplicationValue value;
    friend bool operator==(const ManagedApplication&, const ManagedApplication&) = default;
  };
  struct Unknown {
    friend bool operator==(const Unknown&, const Unknown&) = default;
  };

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

  friend bool operator==(const SectionFieldValue&, const SectionFieldValue&) = default;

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

class SectionField;
class Section;

namespace json {

// Error of the section writers. Writing a field cannot fail today; the
// result type lets the array writer pass a failure through unchanged.
using SaveError = zq_crypto::Error;

std::optional<SectionField> load_section_fields(
    std::size_t index, zq_json::Value entry, UnrecognizedArrayEntries<SectionField>& unrecognized);
std::optional<Section> load_sections(std::size_t index, zq_json::Value entry,
                                     std::string_view details_uuid,
                                     UnrecognizedArrayEntries<Section>& unrecognized);

}  // namespace json

// One entry of a section's "fields", held as the field object itself: the
// accessors read their keys on each call (the value is decoded anew, so keep
// the result when it is needed twice); the setters write only their own keys,
// in place (a new key is appended), and nothing when the value read is already
// the one given. So keys the model does not know, and values it would write in
// another form, stay as they were stored.
class SectionField {
 public:
  // An empty field object (no id, no kind); see new_ for a usable field.
  SectionField() = default;
  // A field with the given id, title and value, no attributes and default
  // input traits: {"t", "n", "k", "v"}. (`new` is taken by the language.)
  static SectionField new_(std::string_view id, std::string_view title,
                           const SectionFieldValue& value);

  std::string_view id() const;     // "n"
  std::string_view title() const;  // "t", empty when not a string
  // The kind alone, without decoding the value.
  SectionFieldValue::Kind kind() const;
  // The kind and value, decoded from "k", "v", the id and "a".
  SectionFieldValue value() const;
  bool guarded() const;
  std::optional<std::string> clipboard_filter() const;
  bool multiline() const;
  bool generate_off() const;
  std::optional<std::string> placeholder() const;
  FieldInputKeyboard keyboard() const;
  Correction autocorrection() const;
  FieldCapitalization autocapitalization() const;

  void set_id(std::string_view id);
  void set_title(std::string_view title);
  // Writes "k" and "v" when the kind or its main value differs, and the
  // kind's part of "a" (SSH key attributes, e-mail provider) when that
  // differs. Unknown writes nothing.
  void set_value(const SectionFieldValue& value);
  void set_guarded(bool guarded);
  void set_clipboard_filter(const std::optional<std::string>& filter);
  void set_multiline(bool multiline);
  void set_generate_off(bool generate_off);
  void set_placeholder(const std::optional<std::string>& placeholder);
  void set_keyboard(FieldInputKeyboard keyboard);
  void set_autocorrection(Correction autocorrection);
  void set_autocapitalization(FieldCapitalization autocapitalization);

  // The field object as it is stored.
  const zq_json::Object& json() const { return object_; }

 private:
  friend std::optional<SectionField> json::load_section_fields(
      std::size_t, zq_json::Value, json::UnrecognizedArrayEntries<SectionField>&);
  explicit SectionField(zq_json::Object object) : object_(std::move(object)) {}

  zq_json::Object object_;
};

// One entry of the details' "sections", held as the section object itself
// (accessors and setters as for SectionField). Its "fields" entries live in
// `fields` and `unrecognized_fields` while it is held, and go back into the
// object, at the key's place, when the section is written.
class Section {
 public:
  Section() = default;
  // A section with the given id and title and nothing else: {"name",
  // "title"}. (`new` is taken by the language.)
  static Section new_(std::string_view id, std::string_view title);

  std::string_view name() const;  // the section's id; empty when not a string
  std::string_view title() const;
  bool hide_add_another_field() const;  // "attributes"."hideAddAnotherField"

  void set_name(std::string_view name);
  void set_title(std::string_view title);
  // True sets the flag (making "attributes" an object when needed); false
  // removes it and leaves "attributes" itself.
  void set_hide_add_another_field(bool hide);

  std::vector<SectionField> fields;
  json::UnrecognizedArrayEntries<SectionField> unrecognized_fields;

  // The section object as stored, with "fields" written from the entries
  // above: at its place when the object had the key, appended otherwise; an
  // empty list removes a "fields" array that had entries and leaves any other
  // value as it was. A failing field writer ends the write with its error.
  std::expected<zq_json::Object, json::SaveError> written() const;

 private:
  friend std::optional<Section> json::load_sections(std::size_t, zq_json::Value, std::string_view,
                                                    json::UnrecognizedArrayEntries<Section>&);
  explicit Section(zq_json::Object object) : object_(std::move(object)) {}

  // The object without the entries of "fields" (its value is null while
  // they are held, when `fields_taken_`).
  zq_json::Object object_;
  bool fields_taken_ = false;
};

namespace json {

// Reads the section at `index` of "sections", taking the entry over (pass a
// copy to keep it). Nothing when it is not an object or has neither a string
// "name" nor a string "title"; the entry is then logged (naming
// `details_uuid`) and added to `unrecognized`. The entries of its "fields"
// are read with load_section_fields.
std::optional<Section> load_sections(std::size_t index, zq_json::Value entry,
                                     std::string_view details_uuid,
                                     UnrecognizedArrayEntries<Section>& unrecognized);
// Reads the field at `index` of a section's "fields", taking the entry over.
// Nothing when it is not an object with string "k" and "n"; the entry is
// then logged and added to `unrecognized`. A managed application that does
// not read is logged here (it reads as Unknown).
std::optional<SectionField> load_section_fields(
    std::size_t index, zq_json::Value entry, UnrecognizedArrayEntries<SectionField>& unrecognized);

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

// Writes one field into its array slot: the field object as held.
std::expected<void, SaveError> save_section_field(zq_json::Object& slot, const SectionField& field);
// Writes the details' "sections" array from the sections (each as
// Section::written gives it) and the entries that did not read, which go
// back to their indices. The array is set at the key's place (appended when
// the key is missing). With nothing to write, an array the entries were
// taken from (`taken`) is removed and any other value stays. A failing
// field ends the write with its error.
std::expected<void, SaveError> save_sections(zq_json::Object& details,
                                             const std::vector<Section>& sections,
                                             const UnrecognizedArrayEntries<Section>& unrecognized,
                                             bool taken = false);

}  // namespace json
}  // namespace zq_model_item
