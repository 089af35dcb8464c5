#include "model/zq-model-item/section.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <utility>

#include "foundation/zq-log/log.h"
#include "model/zq-model-item/json_access.h"

namespace zq_model_item {
namespace {

using zq_log::Level;

constexpr std::array<std::string_view, 10> kSsoProviderWords = {
    "amazon", "apple",     "discord", "facebook", "github",
    "google", "microsoft", "okta",    "slack",    "twitter"};

// The "k" of each kind, in the order of SectionFieldValue::Kind; Unknown
// writes none.
constexpr std::array<std::string_view, 20> kKindWords = {"address",
                                                         "concealed",
                                                         "string",
                                                         "cctype",
                                                         "date",
                                                         "email",
                                                         "gender",
                                                         "menu",
                                                         "monthYear",
                                                         "phone",
                                                         "reference",
                                                         "string",
                                                         "formattedText",
                                                         "concealed",
                                                         "URL",
                                                         "file",
                                                         "ssoLogin",
                                                         "sshKey",
                                                         "managedApplication",
                                                         ""};

constexpr std::array<std::string_view, 5> kKeyboardTexts = {
    "NumberPad", "NamePhonePad", "NumbersAndPunctuation", "EmailAddress", "URL"};
constexpr std::array<std::string_view, 2> kCorrectionTexts = {"yes", "no"};
constexpr std::array<std::string_view, 4> kCapitalizationTexts = {"none", "Words", "Sentences",
                                                                  "AllCharacters"};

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

// An input-trait enumeration: its text as a string, or a one-key object
// whose key is the text and whose value is null; anything else gives the
// index `fallback`.
template <std::size_t N>
std::size_t read_trait(const zq_json::Object* traits, std::string_view key,
                       const std::array<std::string_view, N>& texts, std::size_t fallback) {
  const zq_json::Value* value = traits == nullptr ? nullptr : traits->find(key);
  if (value == nullptr) return fallback;
  std::string_view text;
  if (const auto string = value->as_string()) {
    text = *string;
  } else if (const zq_json::Object* object = value->as_object();
             object != nullptr && object->size() == 1 &&
             object->members().front().value.is_null()) {
    text = object->members().front().key;
  } else {
    return fallback;
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (texts[i] == text) return i;
  }
  return fallback;
}

template <std::size_t N>
void save_trait(zq_json::Object& traits, std::string_view key,
                const std::array<std::string_view, N>& texts, std::size_t index) {
  if (index < N) {
    json::update_json_str(traits, key, texts[index]);
  } else {
    traits.remove(key);
  }
}

bool is_yes(const zq_json::Object* attributes, std::string_view key, std::string_view yes) {
  const std::optional<std::string_view> text =
      attributes == nullptr ? std::nullopt : json::access::find_string(*attributes, key);
  return text && *text == yes;
}

std::optional<std::string> optional_string(const zq_json::Object* attributes,
                                           std::string_view key) {
  if (attributes == nullptr) return std::nullopt;
  return json::ItemJson::load_string(*attributes, key);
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

// The kind and value of a field object whose "k" is `kind` and "n" is `id`.
SectionFieldValue read_value(const zq_json::Object& field, std::string_view kind,
                             std::string_view id, const zq_json::Object* attributes) {
  using V = SectionFieldValue;
  auto text = [&] { return json::section_field_value_string(field); };
  if (kind == "concealed") {
    if (is_totp_field_id(id)) return V::Totp{text()};
    return V::Concealed{text()};
  }
  if (kind == "string") {
    if (starts_with(id, "ccnum")) return V::CreditCardNumber{text()};
    return V::String{text()};
  }
  if (kind == "cctype") return V::CreditCardType{text()};
  if (kind == "gender") return V::Gender{text()};
  if (kind == "menu") return V::Menu{text()};
  if (kind == "phone") return V::Phone{text()};
  if (kind == "URL") return V::Url{text()};
  if (kind == "email") return V::Email{text(), json::section_field_email_provider(attributes)};
  if (kind == "sshKey")
    return V::SshKey{text(), json::section_field_ssh_key_attributes(attributes)};
  if (kind == "reference") {
    return V::Reference{zq_uuid::Uuid<zq_uuid::Item>(json::section_field_value_str(field))};
  }
  if (kind == "date") return V::Date{json::section_field_value_date(field)};
  if (kind == "monthYear") return V::MonthYear{json::section_field_value_month_year(field)};
  const zq_json::Object* value = json::access::find_object(field, "v");
  if (kind == "address") {
    if (value == nullptr) return V::Address{};
    return V::Address{read_address(*value)};
  }
  if (kind == "formattedText") return V::FormattedText{read_formatted_text(value)};
  if (kind == "file") {
    if (value == nullptr) return V::File{};
    return V::File{json::load_document_attributes(*value)};
  }
  if (kind == "ssoLogin") return V::SsoLogin{json::section_field_value_sso_login(field)};
  if (kind == "managedApplication") {
    if (auto application = json::section_field_value_managed_application(field)) {
      return V::ManagedApplication{std::move(*application)};
    }
    return V::Unknown{};
  }
  return V::Unknown{};
}

// Writes the kind's "k" and "v"; Unknown touches neither.
void save_value(zq_json::Object& slot, const SectionFieldValue& value) {
  using V = SectionFieldValue;
  if (value.kind() == V::Kind::Unknown) return;
  json::update_json_str(slot, "k", kKindWords[static_cast<std::size_t>(value.kind())]);
  std::visit(
      [&](const auto& alternative) {
        using T = std::decay_t<decltype(alternative)>;
        if constexpr (requires { alternative.text; }) {
          json::save_non_empty_str(slot, "v", alternative.text.view());
        } else if constexpr (std::is_same_v<T, V::Reference>) {
          json::save_non_empty_str(slot, "v", alternative.item.text());
        } else if constexpr (std::is_same_v<T, V::Date>) {
          if (alternative.seconds) {
            json::update_json_i64(slot, "v", *alternative.seconds);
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
          zq_json::Object& v = json::access::child_object(slot, "v");
          json::save_non_empty_str(v, "street", address->street);
          json::save_non_empty_str(v, "city", address->city);
          json::save_non_empty_str(v, "state", address->state);
          json::save_non_empty_str(v, "country", address->country);
          json::save_non_empty_str(v, "zip", address->zip);
        } else if constexpr (std::is_same_v<T, V::FormattedText>) {
          const FormattedTextValue& text = alternative.value;
          if (text.content.empty()) {
            slot.remove("v");
            return;
          }
          zq_json::Object& v = json::access::child_object(slot, "v");
          json::save_non_empty_str(v, "content", text.content.view());
          json::save_non_empty_str(
              v, "contentType",
              text.content_type == FormattedTextContentType::Text ? "text" : "quill-delta");
          json::save_non_empty_str(v, "plainTextDisplayValue",
                                   text.plain_text_display_value.view());
          json::save_non_empty_str(v, "htmlDisplayValue", text.html_display_value.view());
        } else if constexpr (std::is_same_v<T, V::File>) {
          if (!alternative.attributes) {
            slot.remove("v");
            return;
          }
          json::update_document_attributes(json::access::child_object(slot, "v"),
                                           *alternative.attributes);
        } else if constexpr (std::is_same_v<T, V::SsoLogin>) {
          if (!alternative.value) {
            slot.remove("v");
            return;
          }
          zq_json::Object& v = json::access::child_object(slot, "v");
          json::save_non_empty_str(v, "provider", alternative.value->provider.text());
          if (const auto& item = alternative.value->item) {
            zq_json::Object& item_object = json::access::child_object(v, "item");
            json::update_json_str(item_object, "vaultUuid", item->vault_uuid.text());
            json::update_json_str(item_object, "itemUuid", item->item_uuid.text());
          } else {
            v.remove("item");
          }
        } else if constexpr (std::is_same_v<T, V::ManagedApplication>) {
          zq_json::Object& v = json::access::child_object(slot, "v");
          json::save_non_empty_str(v, "applicationUuid", alternative.value.application_uuid.text());
          json::save_non_empty_str(v, "email", alternative.value.email);
          json::save_non_empty_str(v, "loginInitiationUrl", alternative.value.login_initiation_url);
        } else {
          static_assert(std::is_same_v<T, V::Unknown>);
        }
      },
      value.variant());
}

void save_ssh_key_attributes(zq_json::Object& attributes,
                             const std::optional<SshKeyAttributes>& ssh) {
  if (!ssh) {
    attributes.remove("sshKeyAttributes");
    return;
  }
  zq_json::Object& object = json::access::child_object(attributes, "sshKeyAttributes");
  json::update_json_str(object, "privateKey", ssh->private_key.view());
  json::update_json_str(object, "publicKey", ssh->public_key);
  json::update_json_str(object, "fingerprint", ssh->fingerprint);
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
  json::update_json_str(data, "aliasId", provider->fastmail.alias_id);
  json::update_json_str(data, "accountId", provider->fastmail.account_id);
}

void save_attributes(zq_json::Object& slot, const SectionField& field) {
  zq_json::Object& attributes = json::access::child_object(slot, "a");
  json::save_string(attributes, "guarded",
                    field.guarded ? std::optional<std::string>("yes") : std::nullopt);
  json::save_string(attributes, "clipboardFilter", field.clipboard_filter);
  json::save_string(attributes, "multiline",
                    field.multiline ? std::optional<std::string>("yes") : std::nullopt);
  json::save_string(attributes, "generate",
                    field.generate_off ? std::optional<std::string>("off") : std::nullopt);
  json::save_string(attributes, "placeholder", field.placeholder);
  if (const auto* ssh = field.value.get_if<SectionFieldValue::SshKey>()) {
    save_ssh_key_attributes(attributes, ssh->attributes);
  } else if (const auto* email = field.value.get_if<SectionFieldValue::Email>()) {
    save_email_provider(attributes, email->provider);
  }
  if (attributes.empty()) slot.remove("a");
}

void save_input_traits(zq_json::Object& slot, const SectionField& field) {
  zq_json::Object& traits = json::access::child_object(slot, "inputTraits");
  save_trait(traits, "keyboard", kKeyboardTexts, static_cast<std::size_t>(field.keyboard));
  save_trait(traits, "autocorrection", kCorrectionTexts,
             static_cast<std::size_t>(field.autocorrection));
  save_trait(traits, "autocapitalization", kCapitalizationTexts,
             static_cast<std::size_t>(field.autocapitalization));
  if (traits.empty()) slot.remove("inputTraits");
}

}  // namespace

bool is_totp_field_id(std::string_view id) { return starts_with(id, "TOTP"); }

SsoLoginProvider SsoLoginProvider::from_model_string(std::string_view text) {
  for (std::size_t i = 0; i < kSsoProviderWords.size(); ++i) {
    if (kSsoProviderWords[i] == text) return {static_cast<Kind>(i), std::string(text)};
  }
  return {Kind::Other, std::string(text)};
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

SectionField SectionField::new_(std::string id, std::string title, const SectionFieldValue& value) {
  SectionField field;
  field.id = std::move(id);
  field.title = std::move(title);
  field.value = value;
  return field;
}

Section Section::new_(std::string id, std::string title) {
  Section section;
  section.name = std::move(id);
  section.title = std::move(title);
  return section;
}

namespace json {

OpaqueString section_field_value_string(const zq_json::Object& field) {
  return OpaqueString(section_field_value_str(field));
}

std::string_view section_field_value_str(const zq_json::Object& field) {
  return access::text_or_empty(field, "v");
}

std::optional<std::int64_t> section_field_value_date(const zq_json::Object& field) {
  const zq_json::Value* value = field.find("v");
  if (value == nullptr) return std::nullopt;
  if (const auto text = value->as_string()) return parse_decimal<std::int64_t>(*text);
  return value->as_i64();
}

std::optional<std::uint32_t> section_field_value_month_year(const zq_json::Object& field) {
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

std::optional<SsoLoginValue> section_field_value_sso_login(const zq_json::Object& field) {
  const zq_json::Object* value = access::find_object(field, "v");
  const std::optional<std::string_view> provider =
      value == nullptr ? std::nullopt : access::find_string(*value, "provider");
  if (!provider) return std::nullopt;
  SsoLoginValue login{.provider = SsoLoginProvider::from_model_string(*provider),
                      .item = std::nullopt};
  if (const zq_json::Object* item = access::find_object(*value, "item")) {
    const std::optional<std::string_view> vault_uuid = access::find_string(*item, "vaultUuid");
    const std::optional<std::string_view> item_uuid = access::find_string(*item, "itemUuid");
    if (vault_uuid && item_uuid) {
      login.item = SsoLoginItem{zq_uuid::Uuid<zq_uuid::Vault>(*vault_uuid),
                                zq_uuid::Uuid<zq_uuid::Item>(*item_uuid)};
    }
  }
  return login;
}

std::optional<ManagedApplicationValue> section_field_value_managed_application(
    const zq_json::Object& field) {
  const zq_json::Value* v = field.find("v");
  const zq_json::Object* value = v == nullptr ? nullptr : v->as_object();
  if (value == nullptr) {
    ZQ_ITEM_LOG(Level::Error,
                "Failed to deserialize a managed application field value - 'v' could not be "
                "represented as a {}",
                json_type_name(v));
    return std::nullopt;
  }
  const std::optional<std::string_view> application =
      access::find_string(*value, "applicationUuid");
  if (!application) {
    ZQ_ITEM_LOG(Level::Error, "Failed to load application UUID for managed application field");
    return std::nullopt;
  }
  ManagedApplicationValue result{.application_uuid = zq_uuid::Uuid<Application>(*application),
                                 .email = std::string(),
                                 .login_initiation_url = std::string()};
  if (const auto email = access::find_string(*value, "email")) {
    result.email = *email;
  } else {
    ZQ_ITEM_LOG(Level::Error, "Failed to load email for managed application field");
  }
  if (const auto url = access::find_string(*value, "loginInitiationUrl")) {
    result.login_initiation_url = *url;
  } else {
    ZQ_ITEM_LOG(Level::Error, "Failed to load login initiation url for managed application field");
  }
  return result;
}

std::optional<EmailProvider> section_field_email_provider(const zq_json::Object* attributes) {
  const zq_json::Object* provider =
      attributes == nullptr ? nullptr : access::find_object(*attributes, "provider");
  if (provider == nullptr) return std::nullopt;
  const std::optional<std::string_view> type = access::find_string(*provider, "type");
  if (!type || !provider->contains("data") || *type != "fastmail") return std::nullopt;
  const zq_json::Object* data = access::find_object(*provider, "data");
  if (data == nullptr) return std::nullopt;
  const std::optional<std::string_view> alias_id = access::find_string(*data, "aliasId");
  const std::optional<std::string_view> account_id = access::find_string(*data, "accountId");
  if (!alias_id || !account_id) return std::nullopt;
  return EmailProvider{EmailProvider::Fastmail{std::string(*alias_id), std::string(*account_id)}};
}

std::optional<SshKeyAttributes> section_field_ssh_key_attributes(
    const zq_json::Object* attributes) {
  const zq_json::Object* ssh =
      attributes == nullptr ? nullptr : access::find_object(*attributes, "sshKeyAttributes");
  if (ssh == nullptr) return std::nullopt;
  const std::optional<std::string_view> private_key = access::find_string(*ssh, "privateKey");
  const std::optional<std::string_view> public_key = access::find_string(*ssh, "publicKey");
  const std::optional<std::string_view> fingerprint = access::find_string(*ssh, "fingerprint");
  const zq_json::Object* key_type = access::find_object(*ssh, "keyType");
  const std::optional<std::string_view> type =
      key_type == nullptr ? std::nullopt : access::find_string(*key_type, "t");
  if (!private_key || !public_key || !fingerprint || !type) return std::nullopt;
  SshKeyType kind;
  if (*type == "ed25519") {
    kind.kind = SshKeyType::Kind::Ed25519;
  } else if (*type == "rsa") {
    std::optional<std::uint64_t> bits = access::find_u64(*key_type, "c");
    if (!bits || *bits > UINT16_MAX) return std::nullopt;
    kind = SshKeyType{SshKeyType::Kind::Rsa, static_cast<std::uint16_t>(*bits)};
  } else {
    return std::nullopt;
  }
  return SshKeyAttributes{OpaqueString(*private_key), std::string(*public_key),
                          std::string(*fingerprint), kind};
}

std::optional<SectionField> load_section_fields(
    std::size_t index, const zq_json::Value& entry,
    UnrecognizedArrayEntries<SectionField>& unrecognized) {
  const zq_json::Object* field = entry.as_object();
  const std::optional<std::string_view> kind =
      field == nullptr ? std::nullopt : access::find_string(*field, "k");
  const std::optional<std::string_view> id =
      field == nullptr ? std::nullopt : access::find_string(*field, "n");
  if (!kind || !id) {
    ZQ_ITEM_LOG(Level::Warn, "unable to load invalid SectionField object data");
    unrecognized.push(index, entry);
    return std::nullopt;
  }
  const zq_json::Object* attributes = access::find_object(*field, "a");
  const zq_json::Object* traits = access::find_object(*field, "inputTraits");
  SectionField model;
  model.value = read_value(*field, *kind, *id, attributes);
  model.id = std::string(*id);
  model.title = access::string_or_empty(*field, "t");
  model.guarded = is_yes(attributes, "guarded", "yes");
  model.clipboard_filter = optional_string(attributes, "clipboardFilter");
  model.multiline = is_yes(attributes, "multiline", "yes");
  model.generate_off = is_yes(attributes, "generate", "off");
  model.placeholder = optional_string(attributes, "placeholder");
  model.keyboard = static_cast<FieldInputKeyboard>(
      read_trait(traits, "keyboard", kKeyboardTexts, kKeyboardTexts.size()));
  model.autocorrection = static_cast<Correction>(
      read_trait(traits, "autocorrection", kCorrectionTexts, kCorrectionTexts.size()));
  model.autocapitalization = static_cast<FieldCapitalization>(
      read_trait(traits, "autocapitalization", kCapitalizationTexts, kCapitalizationTexts.size()));
  model.source = entry;
  return model;
}

std::optional<Section> load_sections(std::size_t index, const zq_json::Value& entry,
                                     std::string_view details_uuid,
                                     UnrecognizedArrayEntries<Section>& unrecognized) {
  const zq_json::Object* object = entry.as_object();
  const std::optional<std::string_view> name =
      object == nullptr ? std::nullopt : access::find_string(*object, "name");
  const std::optional<std::string_view> title =
      object == nullptr ? std::nullopt : access::find_string(*object, "title");
  if (!name && !title) {
    ZQ_ITEM_LOG(Level::Warn, "failed to load Section for item {}", details_uuid);
    unrecognized.push(index, entry);
    return std::nullopt;
  }
  Section section;
  section.name = name.value_or("");
  section.title = title.value_or("");
  if (const zq_json::Object* attributes = access::find_object(*object, "attributes")) {
    const zq_json::Value* hide = attributes->find("hideAddAnotherField");
    section.hide_add_another_field = hide != nullptr && hide->as_bool().value_or(false);
  }
  if (const zq_json::Value* fields = object->find("fields");
      fields != nullptr && fields->is_array()) {
    const zq_json::Array& array = *fields->as_array();
    for (std::size_t i = 0; i < array.size(); ++i) {
      if (auto field = load_section_fields(i, array[i], section.unrecognized_fields)) {
        section.fields.push_back(std::move(*field));
      }
    }
  }
  section.source = entry;
  return section;
}

std::expected<void, SaveError> save_section_field(zq_json::Object& slot,
                                                  const SectionField& field) {
  if (const zq_json::Object* source = field.source.as_object()) slot = *source;
  update_json_str(slot, "t", field.title);
  update_json_str(slot, "n", field.id);
  save_value(slot, field.value);
  save_attributes(slot, field);
  save_input_traits(slot, field);
  return {};
}

std::expected<void, SaveError> save_sections(
    zq_json::Object& details, const std::vector<Section>& sections,
    const UnrecognizedArrayEntries<Section>& unrecognized) {
  auto read_section = [](const zq_json::Object& source) {
    UnrecognizedArrayEntries<Section> ignored;
    return load_sections(0, zq_json::Value(source), "", ignored);
  };
  auto read_field = [](const zq_json::Object& source) {
    UnrecognizedArrayEntries<SectionField> ignored;
    return load_section_fields(0, zq_json::Value(source), ignored);
  };
  return write_entries_over_sources(
      details, "sections", sections, unrecognized, read_section,
      [&](zq_json::Object& slot, const Section& section) -> std::expected<void, SaveError> {
        update_json_str(slot, "name", section.name);
        update_json_str(slot, "title", section.title);
        auto fields =
            write_entries_over_sources(slot, "fields", section.fields, section.unrecognized_fields,
                                       read_field, save_section_field);
        if (!fields) return fields;
        if (section.hide_add_another_field) {
          access::child_object(slot, "attributes").set("hideAddAnotherField", true);
        } else if (zq_json::Value* attributes = slot.find("attributes");
                   attributes != nullptr && attributes->is_object()) {
          attributes->as_object()->remove("hideAddAnotherField");
        }
        return {};
      });
}

}  // namespace json
}  // namespace zq_model_item
