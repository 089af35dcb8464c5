#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/json/value.h"
#include "foundation/opaque/secret_bytes.h"
#include "foundation/zq-encoding/encoding.h"
#include "model/zq-model-item/document_attributes.h"
#include "model/zq-model-item/item_json.h"
#include "model/zq-model-item/section.h"

namespace zq_model_item {

// One earlier password (an entry of the details' "passwordHistory"), held as
// the entry object, read through its accessors.
class PasswordHistory {
 public:
  PasswordHistory() = default;
  // {"value", "time"}.
  static PasswordHistory new_(std::string_view value, std::int64_t time);

  std::string_view value() const;  // empty when not a string
  // When it was replaced, Unix seconds ("time"; 0 when it is not an integer
  // fitting 64 bits, which a read entry always is).
  std::int64_t time() const;

  // The entry object as it is stored.
  const zq_json::Object& json() const { return object_; }

 private:
  friend struct ItemDetailsReader;
  explicit PasswordHistory(zq_json::Object object) : object_(std::move(object)) {}
  zq_json::Object object_;
};

// One field of a web login form (an entry of the details' "fields"), held
// as the entry object: the accessors read their keys, the setters write only
// their own key, in place, and nothing when it already reads as the value.
class LoginField {
 public:
  LoginField() = default;
  // {"value", "id", "name", "type"}, then "designation" when given.
  static LoginField new_(std::string_view value, std::string_view id, std::string_view name,
                         std::string_view type, std::optional<std::string_view> designation);

  // Each key's text; empty when it is not a string.
  std::string_view value() const;
  std::string_view id() const;
  std::string_view name() const;
  std::string_view type() const;
  // "designation" when it is a non-empty string.
  std::optional<std::string_view> designation() const;

  void set_value(std::string_view value);
  void set_id(std::string_view id);
  // None (or the empty text) removes "designation".
  void set_designation(std::optional<std::string_view> designation);

  // The entry object as it is stored.
  const zq_json::Object& json() const { return object_; }

 private:
  friend struct ItemDetailsReader;
  explicit LoginField(zq_json::Object object) : object_(std::move(object)) {}
  zq_json::Object object_;
};

// The web form a login belongs to.
struct HtmlForm {
  std::optional<std::string> html_name;
  std::optional<std::string> html_method;
  std::optional<std::string> html_id;
  std::optional<std::string> html_action;

  // Reads the four keys of an "htmlForm" object.
  static HtmlForm new_(const zq_json::Object& object);
  // A new object with "htmlName", "htmlMethod", "htmlID", "htmlAction", each
  // only when present.
  zq_json::Object to_json() const;
};

// The algorithm of a passkey's PRF: HMAC-SHA256, or any other text kept as
// read.
class PasskeyPrfAlgorithm {
 public:
  // "HMAC_SHA256" and "HMAC-SHA256" give HMAC-SHA256.
  static PasskeyPrfAlgorithm from(std::string_view text);

  bool is_hmac_sha256() const { return !other_; }
  // "HMAC_SHA256", or the other text as read.
  std::string_view text() const { return other_ ? std::string_view(*other_) : "HMAC_SHA256"; }

 private:
  std::optional<std::string> other_;
};

struct PasskeyPrf {
  PasskeyPrfAlgorithm alg;
  zq_opaque_types::SecretBytes cred_with_uv;
};

// A passkey stored with the item.
struct Passkey {
  struct Webauthn {
    std::int64_t created_at = 0;
    zq_opaque_types::SecretBytes private_key;
    zq_encoding::Bytes user_handle;
    std::optional<PasskeyPrf> prf;
  };
  struct Trevass {
    std::int64_t created_at = 0;
    zq_opaque_types::SecretBytes private_key;
    zq_encoding::Bytes user_handle;
    std::string trevass_identifier;
  };
  // Any other type: only the creation time is kept, and it is never written.
  struct Other {
    std::int64_t created_at = 0;
  };
  std::variant<Webauthn, Trevass, Other> value;
};

// The decrypted details of an item. The object it was read from is kept
// whole, so that writing the details back (write_details) changes only what
// the model changed.
struct ItemDetails {
  std::optional<OpaqueString> notes_plain;
  std::optional<OpaqueString> password;
  std::vector<PasswordHistory> password_history;
  json::UnrecognizedArrayEntries<PasswordHistory> unrecognized_password_history;
  std::optional<Passkey> passkey;
  std::vector<LoginField> login_fields;
  json::UnrecognizedArrayEntries<LoginField> unrecognized_login_fields;
  std::optional<HtmlForm> html_form;
  std::vector<Section> sections;
  std::optional<DocumentAttributes> document_attributes;
  json::UnrecognizedArrayEntries<Section> unrecognized_sections;
  // The details object as read, without the entries of "passwordHistory",
  // "fields" and "sections", which are held in `password_history`,
  // `login_fields` and `sections` and their unrecognized entries (each key
  // keeps its place, holding null, when taken); null for details the program
  // made.
  zq_json::Value source;
  bool password_history_taken = false;
  bool login_fields_taken = false;
  bool sections_taken = false;

  // Reads a decrypted details object. Never fails: bad password-history
  // entries and login fields are logged and kept as unrecognized, bad
  // sections kept as unrecognized, other unreadable values read as none.
  static ItemDetails from_raw_parts(const zq_json::Object& details);
  // The same, keeping `details` as the source without copying it.
  static ItemDetails from_raw_parts(zq_json::Object&& details);
};

namespace json {

// The entry of "passwordHistory" ("time" must be a JSON integer fitting 64
// bits), or nothing (logged).
std::optional<PasswordHistory> load_password_history_item(const zq_json::Object& entry);
// The login field of an entry of "fields" (at least one of "value", "id",
// "name" and "type" a string), or nothing.
std::optional<LoginField> load_login_field(const zq_json::Object& entry);
std::optional<Passkey> load_passkey(const zq_json::Object& details);

// The entries and the unrecognized entries as "passwordHistory" or
// "fields", at the key's place (appended when missing); with nothing to
// write, the key is removed when the entries were taken from it (`taken`)
// and left as it is otherwise.
void save_password_history(zq_json::Object& details, const std::vector<PasswordHistory>& entries,
                           const UnrecognizedArrayEntries<PasswordHistory>& unrecognized,
                           bool taken = false);
void save_login_fields(zq_json::Object& details, const std::vector<LoginField>& fields,
                       const UnrecognizedArrayEntries<LoginField>& unrecognized,
                       bool taken = false);
void save_html_form(zq_json::Object& details, const std::optional<HtmlForm>& form);
void save_passkey(zq_json::Object& details, const ItemDetails& model);
void save_passkey_prf(zq_json::Object& passkey, const std::optional<PasskeyPrf>& prf);
void save_document_attributes(zq_json::Object& details,
                              const std::optional<DocumentAttributes>& attributes);

// Writes every key of the details into `details`, in the order "notesPlain",
// "password", "passwordHistory", "passkey", "fields", "htmlForm",
// "sections", "documentAttributes". Fails only as the sections writer does;
// "documentAttributes" is then not written.
std::expected<void, SaveError> save_details(zq_json::Object& details, const ItemDetails& model);

// The details object to store for `model`: details that were read are
// written back over their source object (write_over_source), so that keys
// the model does not hold, entries that do not read and values it would
// write otherwise stay as read, and only what the model changed differs;
// the login fields and sections then go back to their places. Details the
// program made are written into a new object (save_details). Fails only as
// save_details does.
std::expected<zq_json::Object, SaveError> write_details(const ItemDetails& model);

}  // namespace json
}  // namespace zq_model_item
