#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ids/uuid.h"
#include "foundation/json/value.h"
#include "foundation/zq-encoding/encoding.h"
#include "model/zq-model-item/item_json.h"
#include "zq-crypto/aes_key.h"
#include "zq-crypto/item_document_keys.h"

namespace zq_model_item {

enum class ItemUrlMode { Default, Host, Never };

// One website of an item (an entry of the overview's "URLs"), held as the
// entry object: the accessors read their keys, the setters write only their
// own key, in place, and nothing when it already reads as the value.
class ItemUrl {
 public:
  ItemUrl() = default;
  // {"u", "l", "m"}.
  static ItemUrl new_(std::string_view url, std::string_view label, ItemUrlMode mode);

  std::string_view url() const;    // "u"; empty when not a string
  std::string_view label() const;  // "l"; empty when not a string
  ItemUrlMode mode() const;        // "m": "host", "never", anything else Default

  void set_url(std::string_view url);
  void set_label(std::string_view label);
  void set_mode(ItemUrlMode mode);

  // The entry object as it is stored.
  const zq_json::Object& json() const { return object_; }

 private:
  friend struct ItemOverviewReader;
  explicit ItemUrl(zq_json::Object object) : object_(std::move(object)) {}
  zq_json::Object object_;
};

// An application associated with an item (an entry of "appIds"), held as
// the entry object: the accessors read their keys, the setters write only
// their own key, in place, and nothing when it already holds the value.
class ItemApp {
 public:
  ItemApp() = default;
  // {"id", "name", "type"}, then "ctx" when given.
  static ItemApp new_(std::string_view id, std::string_view name, std::string_view type,
                      std::optional<std::string_view> ctx);

  std::string_view id() const;
  std::string_view name() const;  // empty when not a string
  std::string_view type() const;  // empty when not a string
  std::optional<std::string_view> ctx() const;

  void set_id(std::string_view id);
  void set_name(std::string_view name);
  void set_type(std::string_view type);
  void set_ctx(std::string_view ctx);

  // The entry object as it is stored.
  const zq_json::Object& json() const { return object_; }

 private:
  friend struct ItemOverviewReader;
  explicit ItemApp(zq_json::Object object) : object_(std::move(object)) {}
  zq_json::Object object_;
};

struct Coordinates {
  double latitude = 0;
  double longitude = 0;
  friend bool operator==(const Coordinates&, const Coordinates&) = default;
};

// A place associated with an item (an entry of "locations"), held as the
// entry object, as ItemApp.
class ItemLocation {
 public:
  ItemLocation() = default;
  // {"k": "latlong", "n", "v": {"lat", "lon"}} ("v" only with coordinates).
  static ItemLocation new_(std::string_view name, std::optional<Coordinates> coordinates);

  std::string_view name() const;  // "n"
  // "v"."lat" and "v"."lon"; none for an entry without "v".
  std::optional<Coordinates> coordinates() const;

  void set_name(std::string_view name);
  // Writes each changed number in place ("v" made an object when needed);
  // none removes "v".
  void set_coordinates(const std::optional<Coordinates>& coordinates);

  const zq_json::Object& json() const { return object_; }

 private:
  friend struct ItemOverviewReader;
  explicit ItemLocation(zq_json::Object object) : object_(std::move(object)) {}
  zq_json::Object object_;
};

// The only location kind: "latlong".
enum class ParseLocation { Latlong };

// The item's own icon file and its keys ("icons"."detail").
struct IconKey {
  zq_crypto::aes_key::DecryptionNonce nonce;
  std::optional<zq_uuid::Uuid<zq_uuid::File>> file_id;
  std::optional<zq_crypto::keys::ItemDocumentEncryptionKey> encryption_key;
  std::optional<zq_crypto::keys::ItemDocumentSigningKey> signing_key;
};

// The public part of the item's passkey.
struct PasskeyOverview {
  zq_encoding::Bytes credential_id;
  std::string rp_id;  // the relying party's domain
  std::optional<zq_encoding::Bytes> user_handle;
  std::optional<std::uint8_t> prf;  // "prf"."numCreds"
};

struct ItemShortcut {
  std::string value;
  bool case_sensitive = false;
};

// Checks of the security report that the item is excluded from.
struct SentrelExclusions {
  bool compromised = false;
  bool vulnerable = false;
  bool reused = false;
  bool weak = false;
  bool unsecured = false;
  bool inactive_mfa = false;
  bool passkey_available = false;
  bool expiring = false;
  bool lastpass = false;
  bool wrong_account = false;
  bool duplicate_item = false;
};

enum class ItemAutosubmit { Default, Always, Never };

// The decrypted overview of an item. The object it was read from is kept
// whole, so that writing the overview back (write_overview) changes only
// what the model changed; "URLs", "appIds" and "locations" are held as their
// entry objects, and unreadable entries keep their places.
struct ItemOverview {
  std::string title;
  std::string ainfo;  // read, never written
  std::string url;    // the legacy single website
  std::vector<ItemUrl> urls;
  std::optional<PasskeyOverview> passkey;
  std::optional<std::uint8_t> ps;  // 0 to 100
  std::optional<float> pbe;
  std::optional<bool> pgrng;
  std::vector<std::string> tags;
  bool hidden_from_mini = false;  // "scope": "Never"
  ItemAutosubmit autosubmit = ItemAutosubmit::Default;
  std::optional<zq_uuid::Uuid<zq_uuid::User>> q4_user_uuid;
  std::vector<ItemApp> apps;
  std::optional<IconKey> icon;
  std::optional<SentrelExclusions> sentrel_exclusions;  // read, never written
  std::vector<ItemLocation> locations;
  std::optional<ItemShortcut> shortcut;
  json::UnrecognizedArrayEntries<ItemUrl> unrecognized_urls;
  json::UnrecognizedArrayEntries<ItemApp> unrecognized_apps;
  json::UnrecognizedArrayEntries<ItemLocation> unrecognized_locations;
  // The overview object as read, without the entries of "URLs", "appIds"
  // and "locations", which are held in `urls`, `apps` and `locations` (each
  // key keeps its place, holding null, when taken); null for an overview the
  // program made.
  zq_json::Value source;
  bool urls_taken = false;
  bool apps_taken = false;
  bool locations_taken = false;

  // Reads a decrypted overview object. Never fails: what cannot be read is
  // left out (logged where it matters) or kept as unrecognized. `item_id`
  // only names the item in log records.
  static ItemOverview from_raw_parts(const zq_uuid::Uuid<zq_uuid::Item>& item_id,
                                     const zq_json::Object& overview);
  // The same, keeping `overview` as the source without copying it.
  static ItemOverview from_raw_parts(const zq_uuid::Uuid<zq_uuid::Item>& item_id,
                                     zq_json::Object&& overview);
};

namespace json {

// Overview keys, one operation each. Readers take the whole overview object;
// writers set or remove their key and may run on any object.
namespace ItemJson {
void load_urls(const zq_json::Object& overview, const zq_uuid::Uuid<zq_uuid::Item>& item_id,
               std::vector<ItemUrl>& urls, UnrecognizedArrayEntries<ItemUrl>& unrecognized);
void load_apps(const zq_json::Object& overview, std::vector<ItemApp>& apps,
               UnrecognizedArrayEntries<ItemApp>& unrecognized);
void load_locations(const zq_json::Object& overview, const zq_uuid::Uuid<zq_uuid::Item>& item_id,
                    std::vector<ItemLocation>& locations,
                    UnrecognizedArrayEntries<ItemLocation>& unrecognized);
std::optional<PasskeyOverview> load_passkey_overview(const zq_json::Object& overview);
std::optional<IconKey> load_icon_key(const zq_json::Object& overview);
std::optional<SentrelExclusions> load_sentrel_exclusions(const zq_json::Object& overview);
std::optional<ItemShortcut> load_shortcut(const zq_json::Object& overview);

void save_title(zq_json::Object& overview, const std::string& title);
void save_url(zq_json::Object& overview, const std::string& url);
void save_urls(zq_json::Object& overview, const std::vector<ItemUrl>& urls,
               const UnrecognizedArrayEntries<ItemUrl>& unrecognized, bool taken = false);
void save_passkey_overview(zq_json::Object& overview,
                           const std::optional<PasskeyOverview>& passkey);
void save_ps(zq_json::Object& overview, std::optional<std::uint8_t> ps);
void save_pbe(zq_json::Object& overview, std::optional<float> pbe);
void save_pgrng(zq_json::Object& overview, std::optional<bool> pgrng);
void save_tags(zq_json::Object& overview, const std::vector<std::string>& tags);
void save_hidden_from_mini(zq_json::Object& overview, bool hidden_from_mini);
void save_autosubmit(zq_json::Object& overview, ItemAutosubmit autosubmit);
void save_q4user_uuid(zq_json::Object& overview,
                      const std::optional<zq_uuid::Uuid<zq_uuid::User>>& user);
// The lists held as entries ("URLs", "appIds", "locations"): written at the key's
// place (appended when missing); with nothing to write, removed when the
// entries were taken from it (`taken`) and left as they are otherwise.
void save_apps(zq_json::Object& overview, const std::vector<ItemApp>& apps,
               const UnrecognizedArrayEntries<ItemApp>& unrecognized, bool taken = false);
void save_icon(zq_json::Object& overview, const std::optional<IconKey>& icon);
void save_locations(zq_json::Object& overview, const std::vector<ItemLocation>& locations,
                    const UnrecognizedArrayEntries<ItemLocation>& unrecognized, bool taken = false);
void save_shortcut(zq_json::Object& overview, const std::optional<ItemShortcut>& shortcut);

}  // namespace ItemJson

// "passkey"."prf": with a value its "numCreds"; without one "prf" removed.
void save_passkey_prf_overview(zq_json::Object& passkey, std::optional<std::uint8_t> prf);

// Writes the whole overview: the save operations above in the order "title",
// "url", "URLs", "passkey", "ps", "pbe", "pgrng", "tags", "scope",
// "autosubmit", "q4UserUUID", "appIds", "icons", "locations", "shortcut".
// Given an empty object, the result holds the model's keys only.
void save_overview(zq_json::Object& overview, const ItemOverview& model);

// The overview object to store for `model`. One that was read is written
// back over its source object (write_over_source): keys the model does not
// hold ("ainfo", "sentrelExclusions", unknown ones) and values it reads but
// would write otherwise stay as read, and only what the model changed
// differs. One the program made is written into a new object
// (save_overview). `item_id` names the item in log records.
zq_json::Object write_overview(const ItemOverview& model,
                               const zq_uuid::Uuid<zq_uuid::Item>& item_id);

}  // namespace json
}  // namespace zq_model_item
