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
#include "foundation/opaque/opaque_string.h"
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
  std::optional<zq_opaque_types::OpaqueString> html_name;
  std::optional<zq_opaque_types::OpaqueString> html_method;
  std::optional<zq_opaque_types::OpaqueString> html_id;
  std::optional<zq_opaque_types::OpaqueString> html_action;

  // Reads the four keys of an "htmlForm" object.
  static HtmlForm new_(const zq_json::Object& object);
};

// The algorithm of a passkey's PRF: HMAC-SHA256, or any other text kept as
// read.
class PasskeyPrfAlgorithm {
 public:
  // "HMAC_SHA256" and "HMAC-SHA256" give HMAC-SHA256.
  static PasskeyPrfAlgorithm from(std::string_view text);

  bool is_hmac_sha256() const { return !other_; }
  // "HMAC_SHA256", or the other text as read.
  std::string_view text() const { return other_ ? other_->view() : "HMAC_SHA256"; }

 private:
  std::optional<zq_opaque_types::OpaqueString> other_;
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
    zq_opaque_types::OpaqueString trevass_identifier;
  };
  // Any other type: only the creation time is kept, and it is never written.
  struct Other {
    std::int64_t created_at = 0;
  };
  std::variant<Webauthn, Trevass, Other> value;
};

class ItemDetails;

namespace json {

// The details object to store: the object held, with the password history,
// login fields and sections back at their places (appended, in that order,
// when the object lacks the key).
zq_json::Object write_details(const ItemDetails& model);

}  // namespace json

// The decrypted details of an item, held as the details object itself: the
// accessors decode their keys on each call (keep the result when it is needed
// twice) and never log; the setter writes only its own key, in place (a new
// key is appended), and nothing when the key already reads as the value. So
// keys the model does not know, and values it would write in another form,
// stay as they were stored. The entries of "passwordHistory", "fields" and
// "sections" are held as lists while the details are held, and go back to
// their places when the details are written (json::write_details).
class ItemDetails {
 public:
  // Details with no keys, for an item the program makes.
  ItemDetails() = default;

  // Reads a decrypted details object. Never fails: bad password-history
  // entries, login fields, sections and document keys are logged here, once;
  // entries that do not read are kept as unrecognized, other unreadable
  // values read as none.
  static ItemDetails from_raw_parts(const zq_json::Object& details);
  // The same, taking `details` over without copying it.
  static ItemDetails from_raw_parts(zq_json::Object&& details);

  // "notesPlain" and "password" when they are strings; the views are valid
  // until the details change.
  std::optional<std::string_view> notes_plain() const;
  std::optional<std::string_view> password() const;
  // "passkey" when it has a string "type".
  std::optional<Passkey> passkey() const;
  // "htmlForm" when it is an object.
  std::optional<HtmlForm> html_form() const;
  // "documentAttributes" when it is an object that reads
  // (json::load_document_attributes).
  std::optional<DocumentAttributes> document_attributes() const;

  // Some: sets "password"; none: removes it.
  void set_password(std::optional<std::string_view> password);

  const std::vector<PasswordHistory>& password_history() const { return history_.entries; }
  std::vector<PasswordHistory>& mutable_password_history() { return history_.entries; }
  const std::vector<LoginField>& login_fields() const { return login_fields_.entries; }
  std::vector<LoginField>& mutable_login_fields() { return login_fields_.entries; }
  const std::vector<Section>& sections() const { return sections_.entries; }
  std::vector<Section>& mutable_sections() { return sections_.entries; }

  // The entries of each list that did not read, kept to be written back.
  const json::UnrecognizedArrayEntries<PasswordHistory>& unrecognized_password_history() const {
    return history_.unrecognized;
  }
  const json::UnrecognizedArrayEntries<LoginField>& unrecognized_login_fields() const {
    return login_fields_.unrecognized;
  }
  const json::UnrecognizedArrayEntries<Section>& unrecognized_sections() const {
    return sections_.unrecognized;
  }

 private:
  friend zq_json::Object json::write_details(const ItemDetails& model);

  // The details object without the entries of the three lists (each key
  // keeps its place, holding null, while they are held).
  zq_json::Object object_;
  json::TakenArray<PasswordHistory> history_;
  json::TakenArray<LoginField> login_fields_;
  json::TakenArray<Section> sections_;
};

namespace json {

std::optional<Passkey> load_passkey(const zq_json::Object& details);

}  // namespace json
}  // namespace zq_model_item
