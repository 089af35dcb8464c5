#include "model/zq-model-item/field_value.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <utility>

#include "foundation/json/read.h"
#include "foundation/zq-log/log.h"
#include "model/zq-model-item/json_access.h"

namespace zq_model_item {
namespace {

using zq_log::Level;

// One kind of section field: its enumerator, the index of its alternative in
// SectionFieldValue::Variant, and the word stored under "k" (none for
// Unknown, which writes no "k").
struct FieldKind {
  SectionFieldValue::Kind kind;
  std::size_t alternative;
  std::string_view word;
};

template <typename Alternative, typename Variant>
struct AlternativeIndex;
template <typename Alternative, typename... Alternatives>
struct AlternativeIndex<Alternative, std::variant<Alternatives...>> {
  static constexpr std::size_t value = [] {
    constexpr std::array<bool, sizeof...(Alternatives)> same = {
        std::is_same_v<Alternative, Alternatives>...};
    std::size_t index = 0;
    while (index < same.size() && !same[index]) ++index;
    return index;
  }();
};

template <typename Alternative>
constexpr FieldKind field_kind(SectionFieldValue::Kind kind, std::string_view word) {
  return {kind, AlternativeIndex<Alternative, SectionFieldValue::Variant>::value, word};
}

// Every kind, in the order of Kind. Several kinds share a word: the reader
// tells them apart by the field's id (is_totp_field_id, "ccnum").
constexpr std::array<FieldKind, 20> kFieldKinds = [] {
  using V = SectionFieldValue;
  using K = V::Kind;
  return std::array<FieldKind, 20>{{
      field_kind<V::Address>(K::Address, "address"),
      field_kind<V::Concealed>(K::Concealed, "concealed"),
      field_kind<V::CreditCardNumber>(K::CreditCardNumber, "string"),
      field_kind<V::CreditCardType>(K::CreditCardType, "cctype"),
      field_kind<V::Date>(K::Date, "date"),
      field_kind<V::Email>(K::Email, "email"),
      field_kind<V::Gender>(K::Gender, "gender"),
      field_kind<V::Menu>(K::Menu, "menu"),
      field_kind<V::MonthYear>(K::MonthYear, "monthYear"),
      field_kind<V::Phone>(K::Phone, "phone"),
      field_kind<V::Reference>(K::Reference, "reference"),
      field_kind<V::String>(K::String, "string"),
      field_kind<V::FormattedText>(K::FormattedText, "formattedText"),
      field_kind<V::Totp>(K::Totp, "concealed"),
      field_kind<V::Url>(K::Url, "URL"),
      field_kind<V::File>(K::File, "file"),
      field_kind<V::SsoLogin>(K::SsoLogin, "ssoLogin"),
      field_kind<V::SshKey>(K::SshKey, "sshKey"),
      field_kind<V::ManagedApplication>(K::ManagedApplication, "managedApplication"),
      field_kind<V::Unknown>(K::Unknown, ""),
  }};
}();

// Each row names the alternative of its own index and the kind of its own
// index, and there is one row per alternative and one per kind (up to the
// kinds' last value): a kind's index is its alternative's index in the
// variant and its row in the table.
consteval bool field_kinds_follow_variant() {
  if (kFieldKinds.size() != std::variant_size_v<SectionFieldValue::Variant>) return false;
  for (std::size_t i = 0; i < kFieldKinds.size(); ++i) {
    if (kFieldKinds[i].alternative != i) return false;
    if (static_cast<std::size_t>(kFieldKinds[i].kind) != i) return false;
  }
  return zq_json::kValueCount<SectionFieldValue::Kind> == kFieldKinds.size();
}

static_assert(field_kinds_follow_variant(),
              "kFieldKinds must hold one row per alternative of SectionFieldValue::Variant, in "
              "its order, each with the Kind of the same index");

// The word stored under "k" for a kind (empty for Unknown).
constexpr std::string_view field_kind_word(SectionFieldValue::Kind kind) {
  return kFieldKinds[static_cast<std::size_t>(kind)].word;
}

// The word of a known provider; Other has none.
constexpr std::string_view sso_provider_word(SsoLoginProvider::Kind kind) {
  switch (kind) {
    case SsoLoginProvider::Kind::Amazon:
      return "amazon";
    case SsoLoginProvider::Kind::Apple:
      return "apple";
    case SsoLoginProvider::Kind::Discord:
      return "discord";
    case SsoLoginProvider::Kind::Facebook:
      return "facebook";
    case SsoLoginProvider::Kind::Github:
      return "github";
    case SsoLoginProvider::Kind::Google:
      return "google";
    case SsoLoginProvider::Kind::Microsoft:
      return "microsoft";
    case SsoLoginProvider::Kind::Okta:
      return "okta";
    case SsoLoginProvider::Kind::Slack:
      return "slack";
    case SsoLoginProvider::Kind::Twitter:
      return "twitter";
    case SsoLoginProvider::Kind::Other:
      return {};
  }
  return {};
}

// A decimal integer as the whole text, with an optional sign ("+" also for
// unsigned types); nothing for anything else.
template <typename Int>
std::optional<Int> parse_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  Int value{};
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::string_view json_type_name(const zq_json::Value* value) {
  if (value == nullptr) return "null";
  switch (value->kind()) {
    case zq_json::Kind::kNull:
      return "null";
    case zq_json::Kind::kBool:
      return "boolean";
    case zq_json::Kind::kNumber:
      return "number";
    case zq_json::Kind::kString:
      return "string";
    case zq_json::Kind::kArray:
      return "array";
    case zq_json::Kind::kObject:
      return "object";
  }
  return "value";
}

AddressValue read_address(const zq_json::Object& value) {
  using json::access::string_or_empty;
  return AddressValue{.street = string_or_empty(value, "street"),
                      .city = string_or_empty(value, "city"),
                      .country = string_or_empty(value, "country"),
                      .zip = string_or_empty(value, "zip"),
                      .state = string_or_empty(value, "state")};
}

FormattedTextValue read_formatted_text(const zq_json::Object* value) {
  if (value == nullptr) return FormattedTextValue{};
  auto text = [&](std::string_view key) {
    return OpaqueString(json::access::text_or_empty(*value, key));
  };
  const std::optional<std::string_view> type = json::access::find_string(*value, "contentType");
  return FormattedTextValue{.content = text("content"),
                            .content_type = type && *type == "text"
                                                ? FormattedTextContentType::Text
                                                : FormattedTextContentType::QuillDelta,
                            .plain_text_display_value = text("plainTextDisplayValue"),
                            .html_display_value = text("htmlDisplayValue")};
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::optional<std::int64_t> read_date(const zq_json::Object& field) {
  const zq_json::Value* value = field.find("v");
  if (value == nullptr) return std::nullopt;
  if (const auto text = value->as_string()) return parse_decimal<std::int64_t>(*text);
  return value->as_i64();
}

std::optional<std::uint32_t> read_month_year(const zq_json::Object& field) {
  const zq_json::Value* value = field.find("v");
  if (value == nullptr) return std::nullopt;
  std::optional<std::uint32_t> number;
  if (const auto text = value->as_string()) {
    number = parse_decimal<std::uint32_t>(*text);
  } else if (std::optional<std::uint64_t> integer = value->as_u64();
             integer && *integer <= UINT32_MAX) {
    number = static_cast<std::uint32_t>(*integer);
  }
  if (!number) return std::nullopt;
  const std::uint32_t month = *number % 100;
  const std::uint32_t year = *number / 100 + (*number < 10000 ? 2000 : 0);
  if (month < 1 || month > 12 || year < 1000 || year > 2999) return std::nullopt;
  return year * 100 + month;
}

std::optional<SsoLoginValue> read_sso_login(const zq_json::Object& field) {
  const zq_json::Object* value = json::access::find_object(field, "v");
  const std::optional<std::string_view> provider =
      value == nullptr ? std::nullopt : json::access::find_string(*value, "provider");
  if (!provider) return std::nullopt;
  SsoLoginValue login{.provider = SsoLoginProvider::from_model_string(*provider),
                      .item = std::nullopt};
  if (const zq_json::Object* item = json::access::find_object(*value, "item")) {
    const std::optional<std::string_view> vault_uuid =
        json::access::find_string(*item, "vaultUuid");
    const std::optional<std::string_view> item_uuid = json::access::find_string(*item, "itemUuid");
    if (vault_uuid && item_uuid) {
      login.item = SsoLoginItem{zq_uuid::Uuid<zq_uuid::Vault>(*vault_uuid),
                                zq_uuid::Uuid<zq_uuid::Item>(*item_uuid)};
    }
  }
  return login;
}

std::optional<EmailProvider> read_email_provider(const zq_json::Object* attributes) {
  const zq_json::Object* provider =
      attributes == nullptr ? nullptr : json::access::find_object(*attributes, "provider");
  if (provider == nullptr) return std::nullopt;
  const std::optional<std::string_view> type = json::access::find_string(*provider, "type");
  if (!type || !provider->contains("data") || *type != "fastmail") return std::nullopt;
  const zq_json::Object* data = json::access::find_object(*provider, "data");
  if (data == nullptr) return std::nullopt;
  const std::optional<std::string_view> alias_id = json::access::find_string(*data, "aliasId");
  const std::optional<std::string_view> account_id = json::access::find_string(*data, "accountId");
  if (!alias_id || !account_id) return std::nullopt;
  return EmailProvider{EmailProvider::Fastmail{OpaqueString(*alias_id), OpaqueString(*account_id)}};
}

std::optional<SshKeyAttributes> read_ssh_key_attributes(const zq_json::Object* attributes) {
  const zq_json::Object* ssh =
      attributes == nullptr ? nullptr : json::access::find_object(*attributes, "sshKeyAttributes");
  if (ssh == nullptr) return std::nullopt;
  const std::optional<std::string_view> private_key = json::access::find_string(*ssh, "privateKey");
  const std::optional<std::string_view> public_key = json::access::find_string(*ssh, "publicKey");
  const std::optional<std::string_view> fingerprint =
      json::access::find_string(*ssh, "fingerprint");
  const zq_json::Object* key_type = json::access::find_object(*ssh, "keyType");
  const std::optional<std::string_view> type =
      key_type == nullptr ? std::nullopt : json::access::find_string(*key_type, "t");
  if (!private_key || !public_key || !fingerprint || !type) return std::nullopt;
  SshKeyType kind;
  if (*type == "ed25519") {
    kind.kind = SshKeyType::Kind::Ed25519;
  } else if (*type == "rsa") {
    std::optional<std::uint64_t> bits = json::access::find_u64(*key_type, "c");
    if (!bits || *bits > UINT16_MAX) return std::nullopt;
    kind = SshKeyType{SshKeyType::Kind::Rsa, static_cast<std::uint16_t>(*bits)};
  } else {
    return std::nullopt;
  }
  return SshKeyAttributes{OpaqueString(*private_key), OpaqueString(*public_key),
                          OpaqueString(*fingerprint), kind};
}

std::optional<ManagedApplicationValue> read_managed_application(const zq_json::Object& field,
                                                                bool log) {
  const zq_json::Value* v = field.find("v");
  const zq_json::Object* value = v == nullptr ? nullptr : v->as_object();
  if (value == nullptr) {
    if (log) {
      ZQ_LOG(Level::Error,
             "Failed to deserialize a managed application field value - 'v' could not be "
             "represented as a {}",
             json_type_name(v));
    }
    return std::nullopt;
  }
  const std::optional<std::string_view> application =
      json::access::find_string(*value, "applicationUuid");
  if (!application) {
    if (log) ZQ_LOG(Level::Error, "Failed to load application UUID for managed application field");
    return std::nullopt;
  }
  ManagedApplicationValue result{.application_uuid = zq_uuid::Uuid<Application>(*application),
                                 .email = OpaqueString(),
                                 .login_initiation_url = OpaqueString()};
  if (const auto email = json::access::find_string(*value, "email")) {
    result.email = OpaqueString(*email);
  } else if (log) {
    ZQ_LOG(Level::Error, "Failed to load email for managed application field");
  }
  if (const auto url = json::access::find_string(*value, "loginInitiationUrl")) {
    result.login_initiation_url = OpaqueString(*url);
  } else if (log) {
    ZQ_LOG(Level::Error, "Failed to load login initiation url for managed application field");
  }
  return result;
}

// The kind the words "k" and "n" name; ManagedApplication also when the
// value does not read as one.
SectionFieldValue::Kind kind_named(std::string_view word, std::string_view id) {
  using Kind = SectionFieldValue::Kind;
  if (word == field_kind_word(Kind::Concealed)) {
    return is_totp_field_id(id) ? Kind::Totp : Kind::Concealed;
  }
  if (word == field_kind_word(Kind::String)) {
    return starts_with(id, "ccnum") ? Kind::CreditCardNumber : Kind::String;
  }
  for (const FieldKind& kind : kFieldKinds) {
    if (!kind.word.empty() && kind.word == word) return kind.kind;
  }
  return Kind::Unknown;
}

void save_ssh_key_attributes(zq_json::Object& attributes,
                             const std::optional<SshKeyAttributes>& ssh) {
  if (!ssh) {
    attributes.remove("sshKeyAttributes");
    return;
  }
  zq_json::Object& object = json::access::child_object(attributes, "sshKeyAttributes");
  json::update_json_str(object, "privateKey", ssh->private_key.view());
  json::update_json_str(object, "publicKey", ssh->public_key.view());
  json::update_json_str(object, "fingerprint", ssh->fingerprint.view());
  zq_json::Object& key_type = json::access::child_object(object, "keyType");
  if (ssh->key_type.kind == SshKeyType::Kind::Ed25519) {
    json::update_json_str(key_type, "t", "ed25519");
    key_type.remove("c");
  } else {
    json::update_json_str(key_type, "t", "rsa");
    key_type.set("c", zq_json::Value(static_cast<unsigned>(ssh->key_type.rsa_bits)));
  }
}

void save_email_provider(zq_json::Object& attributes,
                         const std::optional<EmailProvider>& provider) {
  if (!provider) {
    attributes.remove("provider");
    return;
  }
  zq_json::Object& object = json::access::child_object(attributes, "provider");
  json::update_json_str(object, "type", "fastmail");
  zq_json::Object& data = json::access::child_object(object, "data");
  json::update_json_str(data, "aliasId", provider->fastmail.alias_id.view());
  json::update_json_str(data, "accountId", provider->fastmail.account_id.view());
}

}  // namespace

bool is_totp_field_id(std::string_view id) { return starts_with(id, "TOTP"); }

SsoLoginProvider SsoLoginProvider::from_model_string(std::string_view text) {
  const auto known = zq_json::enum_named<sso_provider_word>(text);
  return {known.value_or(Kind::Other), text};
}

OpaqueString SectionFieldValue::to_string() const {
  return std::visit(
      [](const auto& alternative) -> OpaqueString {
        using T = std::decay_t<decltype(alternative)>;
        if constexpr (std::is_same_v<T, Date>) {
          if (!alternative.seconds) return OpaqueString();
          return OpaqueString(std::to_string(*alternative.seconds));
        } else if constexpr (std::is_same_v<T, MonthYear>) {
          if (!alternative.value) return OpaqueString();
          char text[32];
          std::snprintf(text, sizeof text, "%04u%02u", *alternative.value / 100,
                        *alternative.value % 100);
          return OpaqueString(text);
        } else if constexpr (std::is_same_v<T, Reference>) {
          return OpaqueString(alternative.item.text());
        } else if constexpr (std::is_same_v<T, File>) {
          if (!alternative.attributes) return OpaqueString();
          return OpaqueString(alternative.attributes->file_name);
        } else if constexpr (std::is_same_v<T, FormattedText>) {
          return alternative.value.content;
        } else if constexpr (requires { alternative.text; }) {
          return alternative.text;
        } else {
          return OpaqueString();
        }
      },
      value_);
}

bool operator==(const SectionFieldValue::File& a, const SectionFieldValue::File& b) {
  if (!a.attributes || !b.attributes) return a.attributes.has_value() == b.attributes.has_value();
  zq_json::Object written_a;
  zq_json::Object written_b;
  json::update_document_attributes(written_a, *a.attributes);
  json::update_document_attributes(written_b, *b.attributes);
  return written_a == written_b;
}

namespace json {

SectionFieldValue::Kind read_field_kind(const zq_json::Object& field) {
  using Kind = SectionFieldValue::Kind;
  const Kind kind =
      kind_named(access::text_or_empty(field, "k"), access::text_or_empty(field, "n"));
  if (kind == Kind::ManagedApplication && !read_managed_application(field, false)) {
    return Kind::Unknown;
  }
  return kind;
}

SectionFieldValue read_field_value(const zq_json::Object& field) {
  using V = SectionFieldValue;
  auto text = [&] { return OpaqueString(access::text_or_empty(field, "v")); };
  const zq_json::Object* attributes = access::find_object(field, "a");
  const zq_json::Object* value = access::find_object(field, "v");
  switch (kind_named(access::text_or_empty(field, "k"), access::text_or_empty(field, "n"))) {
    case V::Kind::Concealed:
      return V::Concealed{text()};
    case V::Kind::Totp:
      return V::Totp{text()};
    case V::Kind::String:
      return V::String{text()};
    case V::Kind::CreditCardNumber:
      return V::CreditCardNumber{text()};
    case V::Kind::CreditCardType:
      return V::CreditCardType{text()};
    case V::Kind::Gender:
      return V::Gender{text()};
    case V::Kind::Menu:
      return V::Menu{text()};
    case V::Kind::Phone:
      return V::Phone{text()};
    case V::Kind::Url:
      return V::Url{text()};
    case V::Kind::Email:
      return V::Email{text(), read_email_provider(attributes)};
    case V::Kind::SshKey:
      return V::SshKey{text(), read_ssh_key_attributes(attributes)};
    case V::Kind::Reference:
      return V::Reference{zq_uuid::Uuid<zq_uuid::Item>(access::text_or_empty(field, "v"))};
    case V::Kind::Date:
      return V::Date{read_date(field)};
    case V::Kind::MonthYear:
      return V::MonthYear{read_month_year(field)};
    case V::Kind::Address:
      if (value == nullptr) return V::Address{};
      return V::Address{read_address(*value)};
    case V::Kind::FormattedText:
      return V::FormattedText{read_formatted_text(value)};
    case V::Kind::File:
      if (value == nullptr) return V::File{};
      return V::File{load_document_attributes(*value, ReadLog::Quiet)};
    case V::Kind::SsoLogin:
      return V::SsoLogin{read_sso_login(field)};
    case V::Kind::ManagedApplication:
      if (auto application = read_managed_application(field, false)) {
        return V::ManagedApplication{std::move(*application)};
      }
      return V::Unknown{};
    case V::Kind::Unknown:
      break;
  }
  return V::Unknown{};
}

void report_unreadable_value(const zq_json::Object& field) {
  const std::optional<std::string_view> kind = access::find_string(field, "k");
  if (kind == field_kind_word(SectionFieldValue::Kind::ManagedApplication)) {
    (void)read_managed_application(field, true);
  } else if (const zq_json::Object* value = access::find_object(field, "v");
             kind == field_kind_word(SectionFieldValue::Kind::File) && value != nullptr) {
    (void)load_document_attributes(*value, ReadLog::Report);
  }
}

void write_field_value(zq_json::Object& slot, const SectionFieldValue& value) {
  using V = SectionFieldValue;
  if (value.kind() == V::Kind::Unknown) return;
  update_json_str(slot, "k", field_kind_word(value.kind()));
  std::visit(
      [&](const auto& alternative) {
        using T = std::decay_t<decltype(alternative)>;
        if constexpr (requires { alternative.text; }) {
          save_non_empty_str(slot, "v", alternative.text.view());
        } else if constexpr (std::is_same_v<T, V::Reference>) {
          save_non_empty_str(slot, "v", alternative.item.text());
        } else if constexpr (std::is_same_v<T, V::Date>) {
          if (alternative.seconds) {
            update_json_i64(slot, "v", *alternative.seconds);
          } else {
            slot.remove("v");
          }
        } else if constexpr (std::is_same_v<T, V::MonthYear>) {
          if (alternative.value) {
            slot.set("v", zq_json::Value(static_cast<unsigned long long>(*alternative.value)));
          } else {
            slot.remove("v");
          }
        } else if constexpr (std::is_same_v<T, V::Address>) {
          const AddressValue* address = alternative.value ? &*alternative.value : nullptr;
          if (address == nullptr || *address == AddressValue{}) {
            slot.remove("v");
            return;
          }
          zq_json::Object& v = access::child_object(slot, "v");
          save_non_empty_str(v, "street", address->street.view());
          save_non_empty_str(v, "city", address->city.view());
          save_non_empty_str(v, "state", address->state.view());
          save_non_empty_str(v, "country", address->country.view());
          save_non_empty_str(v, "zip", address->zip.view());
        } else if constexpr (std::is_same_v<T, V::FormattedText>) {
          const FormattedTextValue& text = alternative.value;
          if (text.content.empty()) {
            slot.remove("v");
            return;
          }
          zq_json::Object& v = access::child_object(slot, "v");
          save_non_empty_str(v, "content", text.content.view());
          save_non_empty_str(
              v, "contentType",
              text.content_type == FormattedTextContentType::Text ? "text" : "quill-delta");
          save_non_empty_str(v, "plainTextDisplayValue", text.plain_text_display_value.view());
          save_non_empty_str(v, "htmlDisplayValue", text.html_display_value.view());
        } else if constexpr (std::is_same_v<T, V::File>) {
          if (!alternative.attributes) {
            slot.remove("v");
            return;
          }
          update_document_attributes(access::child_object(slot, "v"), *alternative.attributes);
        } else if constexpr (std::is_same_v<T, V::SsoLogin>) {
          if (!alternative.value) {
            slot.remove("v");
            return;
          }
          zq_json::Object& v = access::child_object(slot, "v");
          save_non_empty_str(v, "provider", alternative.value->provider.text());
          if (const auto& item = alternative.value->item) {
            zq_json::Object& item_object = access::child_object(v, "item");
            update_json_str(item_object, "vaultUuid", item->vault_uuid.text());
            update_json_str(item_object, "itemUuid", item->item_uuid.text());
          } else {
            v.remove("item");
          }
        } else if constexpr (std::is_same_v<T, V::ManagedApplication>) {
          zq_json::Object& v = access::child_object(slot, "v");
          save_non_empty_str(v, "applicationUuid", alternative.value.application_uuid.text());
          save_non_empty_str(v, "email", alternative.value.email.view());
          save_non_empty_str(v, "loginInitiationUrl",
                             alternative.value.login_initiation_url.view());
        } else {
          static_assert(std::is_same_v<T, V::Unknown>);
        }
      },
      value.variant());
}

void write_kind_attributes(zq_json::Object& field, const SectionFieldValue& value) {
  const auto* ssh = value.get_if<SectionFieldValue::SshKey>();
  const auto* email = value.get_if<SectionFieldValue::Email>();
  if (ssh == nullptr && email == nullptr) return;
  const bool writes = ssh != nullptr ? ssh->attributes.has_value() : email->provider.has_value();
  if (!writes && access::find_object(field, "a") == nullptr) return;
  zq_json::Object& attributes = access::child_object(field, "a");
  if (ssh != nullptr) {
    save_ssh_key_attributes(attributes, ssh->attributes);
  } else {
    save_email_provider(attributes, email->provider);
  }
  if (attributes.empty()) field.remove("a");
}

}  // namespace json
}  // namespace zq_model_item
