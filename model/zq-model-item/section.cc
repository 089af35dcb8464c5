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

std::optional<ManagedApplicationValue> read_managed_application(const zq_json::Object& field,
                                                                bool log);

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
    return V::File{json::load_document_attributes(*value, json::ReadLog::Quiet)};
  }
  if (kind == "ssoLogin") return V::SsoLogin{json::section_field_value_sso_login(field)};
  if (kind == "managedApplication") {
    if (auto application = read_managed_application(field, false)) {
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

// Writes the part of "a" that belongs to the value's kind (SSH key
// attributes, e-mail provider); other kinds leave "a" as it is. An "a" left
// empty is removed.
void save_kind_attributes(zq_json::Object& field, const SectionFieldValue& value) {
  const auto* ssh = value.get_if<SectionFieldValue::SshKey>();
  const auto* email = value.get_if<SectionFieldValue::Email>();
  if (ssh == nullptr && email == nullptr) return;
  const bool writes = ssh != nullptr ? ssh->attributes.has_value() : email->provider.has_value();
  if (!writes && json::access::find_object(field, "a") == nullptr) return;
  zq_json::Object& attributes = json::access::child_object(field, "a");
  if (ssh != nullptr) {
    save_ssh_key_attributes(attributes, ssh->attributes);
  } else {
    save_email_provider(attributes, email->provider);
  }
  if (attributes.empty()) field.remove("a");
}

// Sets (some) or removes (nothing) `key` inside the object under `parent_key`,
// which is made an object when something is set and removed when left empty.
void save_nested(zq_json::Object& field, std::string_view parent_key, std::string_view key,
                 std::optional<std::string_view> text) {
  if (text) {
    json::update_json_str(json::access::child_object(field, parent_key), key, *text);
    return;
  }
  zq_json::Value* parent = field.find(parent_key);
  zq_json::Object* object = parent == nullptr ? nullptr : parent->as_object();
  if (object == nullptr) return;
  object->remove(key);
  if (object->empty()) field.remove(parent_key);
}

template <std::size_t N>
std::optional<std::string_view> trait_text(const std::array<std::string_view, N>& texts,
                                           std::size_t index) {
  if (index < N) return texts[index];
  return std::nullopt;
}

// The value without the parts it keeps in "a", to compare "k" and "v" alone.
SectionFieldValue without_attributes(SectionFieldValue value) {
  if (auto* ssh = value.get_if<SectionFieldValue::SshKey>()) ssh->attributes.reset();
  if (auto* email = value.get_if<SectionFieldValue::Email>()) email->provider.reset();
  return value;
}

// True when `value`'s part of "a" is what `current` holds there.
bool same_kind_attributes(const SectionFieldValue& current, const SectionFieldValue& value) {
  if (const auto* ssh = value.get_if<SectionFieldValue::SshKey>()) {
    const auto* held = current.get_if<SectionFieldValue::SshKey>();
    return held != nullptr && held->attributes == ssh->attributes;
  }
  if (const auto* email = value.get_if<SectionFieldValue::Email>()) {
    const auto* held = current.get_if<SectionFieldValue::Email>();
    return held != nullptr && held->provider == email->provider;
  }
  return true;
}

SectionFieldValue::Kind kind_of(const zq_json::Object& field) {
  using Kind = SectionFieldValue::Kind;
  const std::string_view kind = json::access::text_or_empty(field, "k");
  const std::string_view id = json::access::text_or_empty(field, "n");
  if (kind == "concealed") return is_totp_field_id(id) ? Kind::Totp : Kind::Concealed;
  if (kind == "string") return starts_with(id, "ccnum") ? Kind::CreditCardNumber : Kind::String;
  if (kind == "managedApplication") {
    return read_managed_application(field, false) ? Kind::ManagedApplication : Kind::Unknown;
  }
  for (std::size_t i = 0; i < kKindWords.size(); ++i) {
    if (!kKindWords[i].empty() && kKindWords[i] == kind) return static_cast<Kind>(i);
  }
  return Kind::Unknown;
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
                                 .email = std::string(),
                                 .login_initiation_url = std::string()};
  if (const auto email = json::access::find_string(*value, "email")) {
    result.email = *email;
  } else if (log) {
    ZQ_LOG(Level::Error, "Failed to load email for managed application field");
  }
  if (const auto url = json::access::find_string(*value, "loginInitiationUrl")) {
    result.login_initiation_url = *url;
  } else if (log) {
    ZQ_LOG(Level::Error, "Failed to load login initiation url for managed application field");
  }
  return result;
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

bool operator==(const SectionFieldValue::File& a, const SectionFieldValue::File& b) {
  if (!a.attributes || !b.attributes) return a.attributes.has_value() == b.attributes.has_value();
  zq_json::Object written_a;
  zq_json::Object written_b;
  json::update_document_attributes(written_a, *a.attributes);
  json::update_document_attributes(written_b, *b.attributes);
  return written_a == written_b;
}

// ---- SectionField

SectionField SectionField::new_(std::string_view id, std::string_view title,
                                const SectionFieldValue& value) {
  zq_json::Object object;
  json::update_json_str(object, "t", title);
  json::update_json_str(object, "n", id);
  save_value(object, value);
  save_kind_attributes(object, value);
  return SectionField(std::move(object));
}

std::string_view SectionField::id() const { return json::access::text_or_empty(object_, "n"); }

std::string_view SectionField::title() const { return json::access::text_or_empty(object_, "t"); }

SectionFieldValue::Kind SectionField::kind() const { return kind_of(object_); }

SectionFieldValue SectionField::value() const {
  return read_value(object_, json::access::text_or_empty(object_, "k"), id(),
                    json::access::find_object(object_, "a"));
}

bool SectionField::guarded() const {
  return is_yes(json::access::find_object(object_, "a"), "guarded", "yes");
}

std::optional<std::string> SectionField::clipboard_filter() const {
  return optional_string(json::access::find_object(object_, "a"), "clipboardFilter");
}

bool SectionField::multiline() const {
  return is_yes(json::access::find_object(object_, "a"), "multiline", "yes");
}

bool SectionField::generate_off() const {
  return is_yes(json::access::find_object(object_, "a"), "generate", "off");
}

std::optional<std::string> SectionField::placeholder() const {
  return optional_string(json::access::find_object(object_, "a"), "placeholder");
}

FieldInputKeyboard SectionField::keyboard() const {
  return static_cast<FieldInputKeyboard>(
      read_trait(json::access::find_object(object_, "inputTraits"), "keyboard", kKeyboardTexts,
                 kKeyboardTexts.size()));
}

Correction SectionField::autocorrection() const {
  return static_cast<Correction>(read_trait(json::access::find_object(object_, "inputTraits"),
                                            "autocorrection", kCorrectionTexts,
                                            kCorrectionTexts.size()));
}

FieldCapitalization SectionField::autocapitalization() const {
  return static_cast<FieldCapitalization>(
      read_trait(json::access::find_object(object_, "inputTraits"), "autocapitalization",
                 kCapitalizationTexts, kCapitalizationTexts.size()));
}

void SectionField::set_id(std::string_view id) {
  if (json::access::find_string(object_, "n") != id) json::update_json_str(object_, "n", id);
}

void SectionField::set_title(std::string_view title) {
  if (this->title() != title) json::update_json_str(object_, "t", title);
}

void SectionField::set_value(const SectionFieldValue& value) {
  if (value.kind() == SectionFieldValue::Kind::Unknown) return;
  const SectionFieldValue current = this->value();
  if (without_attributes(current) != without_attributes(value)) save_value(object_, value);
  if (!same_kind_attributes(current, value)) save_kind_attributes(object_, value);
}

void SectionField::set_guarded(bool guarded) {
  if (this->guarded() == guarded) return;
  save_nested(object_, "a", "guarded",
              guarded ? std::optional<std::string_view>("yes") : std::nullopt);
}

void SectionField::set_clipboard_filter(const std::optional<std::string>& filter) {
  if (clipboard_filter() == filter) return;
  save_nested(object_, "a", "clipboardFilter", filter);
}

void SectionField::set_multiline(bool multiline) {
  if (this->multiline() == multiline) return;
  save_nested(object_, "a", "multiline",
              multiline ? std::optional<std::string_view>("yes") : std::nullopt);
}

void SectionField::set_generate_off(bool generate_off) {
  if (this->generate_off() == generate_off) return;
  save_nested(object_, "a", "generate",
              generate_off ? std::optional<std::string_view>("off") : std::nullopt);
}

void SectionField::set_placeholder(const std::optional<std::string>& placeholder) {
  if (this->placeholder() == placeholder) return;
  save_nested(object_, "a", "placeholder", placeholder);
}

void SectionField::set_keyboard(FieldInputKeyboard keyboard) {
  if (this->keyboard() == keyboard) return;
  save_nested(object_, "inputTraits", "keyboard",
              trait_text(kKeyboardTexts, static_cast<std::size_t>(keyboard)));
}

void SectionField::set_autocorrection(Correction autocorrection) {
  if (this->autocorrection() == autocorrection) return;
  save_nested(object_, "inputTraits", "autocorrection",
              trait_text(kCorrectionTexts, static_cast<std::size_t>(autocorrection)));
}

void SectionField::set_autocapitalization(FieldCapitalization autocapitalization) {
  if (this->autocapitalization() == autocapitalization) return;
  save_nested(object_, "inputTraits", "autocapitalization",
              trait_text(kCapitalizationTexts, static_cast<std::size_t>(autocapitalization)));
}

// ---- Section

Section Section::new_(std::string_view id, std::string_view title) {
  zq_json::Object object;
  json::update_json_str(object, "name", id);
  json::update_json_str(object, "title", title);
  // The fields follow the title, also when attributes are set first.
  object.set("fields", nullptr);
  Section section(std::move(object));
  section.fields_taken_ = true;
  return section;
}

std::string_view Section::name() const { return json::access::text_or_empty(object_, "name"); }

std::string_view Section::title() const { return json::access::text_or_empty(object_, "title"); }

bool Section::hide_add_another_field() const {
  const zq_json::Object* attributes = json::access::find_object(object_, "attributes");
  const zq_json::Value* hide =
      attributes == nullptr ? nullptr : attributes->find("hideAddAnotherField");
  return hide != nullptr && hide->as_bool().value_or(false);
}

void Section::set_name(std::string_view name) {
  if (this->name() != name) json::update_json_str(object_, "name", name);
}

void Section::set_title(std::string_view title) {
  if (this->title() != title) json::update_json_str(object_, "title", title);
}

void Section::set_hide_add_another_field(bool hide) {
  if (hide_add_another_field() == hide) return;
  if (hide) {
    json::access::child_object(object_, "attributes").set("hideAddAnotherField", true);
  } else {
    // The flag was true, so "attributes" is an object.
    object_.find("attributes")->as_object()->remove("hideAddAnotherField");
  }
}

std::expected<zq_json::Object, json::SaveError> Section::written() const {
  zq_json::Object object = object_;
  auto fields_written =
      json::put_taken_array(object, "fields", fields_taken_, fields, unrecognized_fields,
                            [](zq_json::Value& slot, const SectionField& field) {
                              slot = field.json();
                              return std::expected<void, json::SaveError>();
                            });
  if (!fields_written) return std::unexpected(std::move(fields_written.error()));
  return object;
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
  return read_managed_application(field, true);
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
    std::size_t index, zq_json::Value entry, UnrecognizedArrayEntries<SectionField>& unrecognized) {
  zq_json::Object* field = entry.as_object();
  const bool readable = field != nullptr && access::find_string(*field, "k").has_value() &&
                        access::find_string(*field, "n").has_value();
  if (!readable) {
    ZQ_LOG(Level::Warn, "unable to load invalid SectionField object data");
    unrecognized.push(index, std::move(entry));
    return std::nullopt;
  }
  // What does not read is logged here, once; the value accessor reads quietly.
  const std::optional<std::string_view> kind = access::find_string(*field, "k");
  if (kind == "managedApplication") {
    (void)section_field_value_managed_application(*field);
  } else if (const zq_json::Object* value = access::find_object(*field, "v");
             kind == "file" && value != nullptr) {
    (void)load_document_attributes(*value, ReadLog::Report);
  }
  return SectionField(std::move(*field));
}

std::optional<Section> load_sections(std::size_t index, zq_json::Value entry,
                                     std::string_view details_uuid,
                                     UnrecognizedArrayEntries<Section>& unrecognized) {
  zq_json::Object* object = entry.as_object();
  const bool readable = object != nullptr && (access::find_string(*object, "name").has_value() ||
                                              access::find_string(*object, "title").has_value());
  if (!readable) {
    ZQ_LOG(Level::Warn, "failed to load Section for item {}", details_uuid);
    unrecognized.push(index, std::move(entry));
    return std::nullopt;
  }
  Section section(std::move(*object));
  if (std::optional<zq_json::Array> fields = take_array(section.object_, "fields")) {
    section.fields_taken_ = true;
    for (std::size_t i = 0; i < fields->size(); ++i) {
      if (auto field =
              load_section_fields(i, std::move((*fields)[i]), section.unrecognized_fields)) {
        section.fields.push_back(std::move(*field));
      }
    }
  }
  return section;
}

std::expected<void, SaveError> save_section_field(zq_json::Object& slot,
                                                  const SectionField& field) {
  slot = field.json();
  return {};
}

std::expected<void, SaveError> save_sections(zq_json::Object& details,
                                             const std::vector<Section>& sections,
                                             const UnrecognizedArrayEntries<Section>& unrecognized,
                                             bool taken) {
  return put_taken_array(
      details, "sections", taken, sections, unrecognized,
      [](zq_json::Value& slot, const Section& section) -> std::expected<void, SaveError> {
        auto written = section.written();
        if (!written) return std::unexpected(std::move(written.error()));
        slot = std::move(*written);
        return {};
      });
}

}  // namespace json
}  // namespace zq_model_item
