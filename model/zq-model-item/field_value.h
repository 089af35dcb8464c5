#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "foundation/ids/uuid.h"
#include "foundation/json/value.h"
#include "foundation/opaque/opaque_string.h"
#include "model/zq-model-item/document_attributes.h"

// The kinds and values of section fields, and how a field object holds them
// under "k", "v" and "a".

namespace zq_model_item {

// Every text of a decrypted item is held in a wiping string: values, and
// what stands beside them (names, addresses, providers' texts).
using zq_opaque_types::OpaqueString;

struct AddressValue {
  OpaqueString street;
  OpaqueString city;
  OpaqueString country;
  OpaqueString zip;
  OpaqueString state;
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
    OpaqueString alias_id;
    OpaqueString account_id;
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
  OpaqueString public_key;
  OpaqueString fingerprint;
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
    Other  // without a word
  };
  friend constexpr Kind last_value(Kind) { return Kind::Other; }

  // The variant of an exact lower-case provider word; Other with `text` for
  // anything else.
  static SsoLoginProvider from_model_string(std::string_view text);

  Kind kind() const { return kind_; }
  // The provider's word, or the Other text as read.
  std::string_view text() const { return text_.view(); }

  friend bool operator==(const SsoLoginProvider&, const SsoLoginProvider&) = default;

 private:
  SsoLoginProvider(Kind kind, std::string_view text) : kind_(kind), text_(text) {}
  Kind kind_;
  OpaqueString text_;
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
  OpaqueString email;
  OpaqueString login_initiation_url;
  friend bool operator==(const ManagedApplicationValue&, const ManagedApplicationValue&) = default;
};

// The kind and value of a section field, one alternative per kind.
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

  // The kinds, one per alternative of Variant and in its order (checked
  // with the table of kinds and their words in field_value.cc).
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
  friend constexpr Kind last_value(Kind) { return Kind::Unknown; }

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

// Whether a "concealed" field with this id reads as a one-time-password
// field: the id begins with the four bytes "TOTP" (case-sensitive).
bool is_totp_field_id(std::string_view id);

namespace json {

// The kind of a field object, without decoding its value: from "k" and,
// for the kinds that share a word, the id "n".
SectionFieldValue::Kind read_field_kind(const zq_json::Object& field);
// The kind and value of a field object, decoded from "k", "v", "n" and "a";
// never logs.
SectionFieldValue read_field_value(const zq_json::Object& field);
// Logs, once, what of the field's value does not read (a managed
// application, a file's document attributes).
void report_unreadable_value(const zq_json::Object& field);

// Writes the kind's "k" and "v"; Unknown touches neither.
void write_field_value(zq_json::Object& field, const SectionFieldValue& value);
// Writes the part of "a" that belongs to the value's kind (SSH key
// attributes, e-mail provider); other kinds leave "a" as it is. An "a" left
// empty is removed.
void write_kind_attributes(zq_json::Object& field, const SectionFieldValue& value);

}  // namespace json
}  // namespace zq_model_item
