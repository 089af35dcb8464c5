/*
 * Models an item's decrypted details on top of the JSON object they came from. Reading moves that
 * object into the model and lifts its sections, password history and login fields out into lists;
 * the other accessors decode from the object on each call, and write_details puts the lists back
 * into a copy. History entries and login fields are wrappers around their own objects in the same
 * way, so keys that no accessor reads stay with them. Entries are checked and problems logged
 * while reading, which lets the accessors fall back to empty, zero or none in silence.
 */
#include "model/zq-model-item/details.h"

#include <algorithm>
#include <utility>

#include "foundation/zq-log/log.h"
#include "model/zq-model-item/json_access.h"

namespace zq_model_item {

// Makes entries from the entry objects that the readers have checked.
struct ItemDetailsReader {
  // The constructors called here are private and open to this struct as a friend. It checks
  // nothing itself, so an entry has to pass its reads_as test first.
  static LoginField login_field(zq_json::Object object) { return LoginField(std::move(object)); }
  static PasswordHistory history(zq_json::Object object) {
    return PasswordHistory(std::move(object));
  }
};

namespace {

using zq_log::Level;

// Whether an entry of "passwordHistory" reads: "time" is a JSON integer
// fitting 64 bits (logged when it is not).
bool reads_as_history_entry(const zq_json::Object& entry) {
  // Only "time" decides: an entry without a string "value" still reads, and its value() is then
  // empty.
  if (json::access::find_i64(entry, "time")) return true;
  ZQ_LOG(Level::Warn, "invalid time value for PasswordHistory item");
  return false;
}

// Whether an entry of "fields" reads as a login field: at least one of
// "value", "id", "name" and "type" is a string.
bool reads_as_login_field(const zq_json::Object& entry) {
  // One string is enough, so {"name": "x"} reads as a field with an empty value, while {"value":
  // 5} does not read.
  return std::ranges::any_of(
      std::initializer_list<std::string_view>{"value", "id", "name", "type"},
      [&](std::string_view key) { return json::access::find_string(entry, key).has_value(); });
}

// Bytes that cannot be read become empty ones, so a passkey still loads without them; a caller
// cannot tell that case from a stored empty value.
zq_opaque_types::SecretBytes secret_bytes_or_empty(const zq_json::Object& object,
                                                   std::string_view key) {
  auto bytes = json::access::find_item_bytes(object, key);
  return bytes ? std::move(*bytes) : zq_opaque_types::SecretBytes();
}

zq_encoding::Bytes bytes_or_empty(const zq_json::Object& object, std::string_view key) {
  return json::access::find_item_bytes<zq_encoding::Bytes>(object, key)
      .value_or(zq_encoding::Bytes());
}

// All or nothing: without both a string "alg" and readable "credWithUv" bytes there is no PRF, yet
// the passkey around it still loads.
std::optional<PasskeyPrf> read_passkey_prf(const zq_json::Object& passkey) {
  const zq_json::Object* prf = json::access::find_object(passkey, "prf");
  if (prf == nullptr) return std::nullopt;
  const std::optional<std::string_view> alg = json::access::find_string(*prf, "alg");
  if (!alg) return std::nullopt;
  auto cred_with_uv = json::access::find_item_bytes(*prf, "credWithUv");
  if (!cred_with_uv) return std::nullopt;
  return PasskeyPrf{PasskeyPrfAlgorithm::from(*alg), std::move(*cred_with_uv)};
}

}  // namespace

HtmlForm HtmlForm::new_(const zq_json::Object& object) {
  using json::ItemJson::load_string;
  return HtmlForm{.html_name = load_string(object, "htmlName"),
                  .html_method = load_string(object, "htmlMethod"),
                  .html_id = load_string(object, "htmlID"),
                  .html_action = load_string(object, "htmlAction")};
}

PasskeyPrfAlgorithm PasskeyPrfAlgorithm::from(std::string_view text) {
  PasskeyPrfAlgorithm algorithm;
  // Both spellings leave `other_` unset, which is what is_hmac_sha256 tests, so "HMAC-SHA256"
  // comes back from text() as "HMAC_SHA256". The match is exact: "hmac_sha256" is kept as another
  // algorithm.
  if (text != "HMAC_SHA256" && text != "HMAC-SHA256")
    algorithm.other_ = zq_opaque_types::OpaqueString(text);
  return algorithm;
}

ItemDetails ItemDetails::from_raw_parts(const zq_json::Object& details) {
  // The temporary copy leaves the caller's object untouched and, being an rvalue, selects the
  // overload that takes over its argument; passing `details` itself would call this function again
  // without end.
  return from_raw_parts(zq_json::Object(details));
}

ItemDetails ItemDetails::from_raw_parts(zq_json::Object&& details) {
  ItemDetails model;
  model.object_ = std::move(details);
  zq_json::Object& object = model.object_;
  // The object is already in the model at this point, because the entries are taken out of the
  // held object in place and their keys stay behind to mark where write_details puts them back.
  json::take_entries(object, "sections", model.sections_, json::read_section, [&] {
    ZQ_LOG(Level::Warn, "failed to load Section for item {}",
           std::string(json::access::text_or_empty(object, "uuid")));
  });
  // Decoded once for its log records only: the accessor decodes quietly.
  if (const zq_json::Object* attributes = json::access::find_object(object, "documentAttributes")) {
    json::load_document_attributes(*attributes, json::ReadLog::Report);
  }
  json::take_entries(
      object, "passwordHistory", model.history_,
      [](zq_json::Value& element) -> std::optional<PasswordHistory> {
        zq_json::Object* entry = element.as_object();
        // The entry is moved from only after it has passed. A rejected one must stay whole, since
        // it is kept as unrecognized and written back later.
        if (entry == nullptr || !reads_as_history_entry(*entry)) return std::nullopt;
        return ItemDetailsReader::history(std::move(*entry));
      },
      [] { ZQ_LOG(Level::Warn, "unable to load invalid PasswordHistory object data"); });
  json::take_entries(
      object, "fields", model.login_fields_,
      [](zq_json::Value& element) -> std::optional<LoginField> {
        zq_json::Object* entry = element.as_object();
        if (entry == nullptr || !reads_as_login_field(*entry)) return std::nullopt;
        return ItemDetailsReader::login_field(std::move(*entry));
      },
      [] { ZQ_LOG(Level::Warn, "unable to load LoginField as object"); });
  return model;
}

std::optional<std::string_view> ItemDetails::notes_plain() const {
  return json::access::find_string(object_, "notesPlain");
}

std::optional<std::string_view> ItemDetails::password() const {
  return json::access::find_string(object_, "password");
}

std::optional<Passkey> ItemDetails::passkey() const { return json::load_passkey(object_); }

std::optional<HtmlForm> ItemDetails::html_form() const {
  const zq_json::Object* form = json::access::find_object(object_, "htmlForm");
  if (form == nullptr) return std::nullopt;
  return HtmlForm::new_(*form);
}

std::optional<DocumentAttributes> ItemDetails::document_attributes() const {
  const zq_json::Object* attributes = json::access::find_object(object_, "documentAttributes");
  if (attributes == nullptr) return std::nullopt;
  // Quiet, because from_raw_parts has already reported the problems of this object and accessors
  // may be called many times.
  return json::load_document_attributes(*attributes, json::ReadLog::Quiet);
}

void ItemDetails::set_password(std::optional<std::string_view> password) {
  // Absent and empty differ here: setting "" where no password is stored still writes the key,
  // whereas setting the text already held touches nothing.
  if (this->password() == password) return;
  if (password) {
    json::update_json_str(object_, "password", *password);
  } else {
    object_.remove("password");
  }
}

namespace json {

std::optional<Passkey> load_passkey(const zq_json::Object& details) {
  const zq_json::Object* passkey = access::find_object(details, "passkey");
  const std::optional<std::string_view> type =
      passkey == nullptr ? std::nullopt : access::find_string(*passkey, "type");
  // A string "type" is the one condition for having a passkey; every other key has a fallback,
  // such as 0 for an unreadable "createdAt".
  if (!type) return std::nullopt;
  const std::int64_t created_at = access::find_i64(*passkey, "createdAt").value_or(0);
  if (*type == "webauthn") {
    return Passkey{Passkey::Webauthn{.created_at = created_at,
                                     .private_key = secret_bytes_or_empty(*passkey, "privateKey"),
                                     .user_handle = bytes_or_empty(*passkey, "userHandle"),
                                     .prf = read_passkey_prf(*passkey)}};
  }
  if (*type == "trevass") {
    return Passkey{Passkey::Trevass{
        .created_at = created_at,
        .private_key = secret_bytes_or_empty(*passkey, "privateKey"),
        .user_handle = bytes_or_empty(*passkey, "userHandle"),
        .trevass_identifier = access::string_or_empty(*passkey, "trevassIdentifier")}};
  }
  // An unknown type still yields a passkey, so callers can see that one exists; its other keys
  // remain in the details object.
  return Passkey{Passkey::Other{.created_at = created_at}};
}

zq_json::Object write_details(const ItemDetails& model) {
  // Filling a copy leaves the model as it was, so it can be edited further and written again. The
  // order of the three calls shows only for keys the object lacks, which are appended.
  zq_json::Object written = model.object_;
  put_taken_entries(written, "passwordHistory", model.history_);
  put_taken_entries(written, "fields", model.login_fields_);
  put_taken_entries(written, "sections", model.sections_);
  return written;
}

}  // namespace json

// ---- PasswordHistory

PasswordHistory PasswordHistory::new_(std::string_view value, std::int64_t time) {
  zq_json::Object object;
  json::update_json_str(object, "value", value);
  json::update_json_i64(object, "time", time);
  return PasswordHistory(std::move(object));
}

std::string_view PasswordHistory::value() const {
  return json::access::text_or_empty(object_, "value");
}
std::int64_t PasswordHistory::time() const {
  // The fallback serves entries that did not come through the reader, such as a
  // default-constructed one, whose object is empty.
  return json::access::find_i64(object_, "time").value_or(0);
}

// ---- LoginField

LoginField LoginField::new_(std::string_view value, std::string_view id, std::string_view name,
                            std::string_view type, std::optional<std::string_view> designation) {
  // Starting from an empty object, each update appends its key, so the order of these calls is the
  // order in which the keys are stored.
  zq_json::Object object;
  json::update_json_str(object, "value", value);
  json::update_json_str(object, "id", id);
  json::update_json_str(object, "name", name);
  json::update_json_str(object, "type", type);
  if (designation) json::update_json_str(object, "designation", *designation);
  return LoginField(std::move(object));
}

std::string_view LoginField::value() const { return json::access::text_or_empty(object_, "value"); }
std::string_view LoginField::id() const { return json::access::text_or_empty(object_, "id"); }
std::string_view LoginField::name() const { return json::access::text_or_empty(object_, "name"); }
std::string_view LoginField::type() const { return json::access::text_or_empty(object_, "type"); }

std::optional<std::string_view> LoginField::designation() const {
  const auto designation = json::access::find_string(object_, "designation");
  // Treating the empty text as none gives callers a single form of "no designation" to test for.
  if (designation && designation->empty()) return std::nullopt;
  return designation;
}

void LoginField::set_value(std::string_view value) {
  // A missing "value" reads as empty, so setting "" on such a field does not add the key.
  if (this->value() != value) json::update_json_str(object_, "value", value);
}
void LoginField::set_id(std::string_view id) {
  if (this->id() != id) json::update_json_str(object_, "id", id);
}
void LoginField::set_designation(std::optional<std::string_view> designation) {
  // Empty becomes none before the comparison, because designation() never returns an empty text.
  // With "username" stored, setting "" therefore differs from what is held and removes the key.
  if (designation && designation->empty()) designation.reset();
  if (this->designation() == designation) return;
  if (designation) {
    json::update_json_str(object_, "designation", *designation);
  } else {
    object_.remove("designation");
  }
}

}  // namespace zq_model_item
