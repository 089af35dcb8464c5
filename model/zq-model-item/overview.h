#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ids/uuid.h"
#include "foundation/json/value.h"
#include "foundation/opaque/opaque_string.h"
#include "foundation/zq-encoding/encoding.h"
#include "model/zq-model-item/item_json.h"
#include "zq-crypto/aes_key.h"
#include "zq-crypto/item_document_keys.h"

namespace zq_model_item {

class ItemOverview;
namespace json {
zq_json::Object write_overview(const ItemOverview& model);
}  // namespace json

// How a website's address is matched.
enum class ItemUrlMode { Default, Host, Never };
constexpr ItemUrlMode last_value(ItemUrlMode) { return ItemUrlMode::Never; }

// The text stored under a website's "m": "default", "host" or "never".
std::string_view url_mode_text(ItemUrlMode mode);
// The mode a text under "m" names; any other text gives Default.
ItemUrlMode url_mode_named(std::string_view text);

// An item's tags. They are decrypted item text, held in wiping strings.
using Tags = std::vector<zq_opaque_types::OpaqueString>;

// A tag as it is stored and read: every "\\" written as "/".
zq_opaque_types::OpaqueString tag_as_stored(std::string_view tag);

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
  zq_opaque_types::OpaqueString rp_id;  // the relying party's domain
  std::optional<zq_encoding::Bytes> user_handle;
  std::optional<std::uint8_t> prf;  // "prf"."numCreds"
};

struct ItemShortcut {
  zq_opaque_types::OpaqueString value;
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

// The decrypted overview of an item, held as the overview object itself:
// the accessors decode their keys when asked, and the setters write only
// their own key, in place, and nothing when it already reads as the value,
// so that keys the model does not hold and values it would write otherwise
// stay as they were stored. The entries of "URLs", "appIds" and "locations"
// are taken out of the object and held as entry objects (the key keeps its
// place, holding null); entries that do not read keep their places.
class ItemOverview {
 public:
  // An overview made by the program: only "title", the empty text (the
  // title is always stored). It is written with its keys in the order
  // every overview writer gives them (write_overview).
  ItemOverview();

  // Reads a decrypted overview object. Never fails: what cannot be read is
  // left out (logged here, once, where it matters) or kept as
  // unrecognized. `item_id` only names the item in log records.
  static ItemOverview from_raw_parts(const zq_uuid::Uuid<zq_uuid::Item>& item_id,
                                     const zq_json::Object& overview);
  // The same, taking `overview` over without copying it.
  static ItemOverview from_raw_parts(const zq_uuid::Uuid<zq_uuid::Item>& item_id,
                                     zq_json::Object&& overview);

  // Texts: empty when missing or not a string. The views are valid until the
  // overview changes.
  std::string_view title() const;
  std::string_view ainfo() const;
  std::string_view url() const;  // the legacy single website
  // "passkey", or the legacy form ("passkeyId" with the domain of "url").
  std::optional<PasskeyOverview> passkey() const;
  std::optional<std::uint8_t> ps() const;  // any number, clamped to 0..100
  std::optional<float> pbe() const;
  std::optional<bool> pgrng() const;
  Tags tags() const;              // the string entries, as stored (tag_as_stored)
  bool hidden_from_mini() const;  // "scope": "Never"
  ItemAutosubmit autosubmit() const;
  std::optional<zq_uuid::Uuid<zq_uuid::User>> q4_user_uuid() const;
  std::optional<IconKey> icon() const;
  std::optional<SentrelExclusions> sentrel_exclusions() const;
  std::optional<ItemShortcut> shortcut() const;

  const std::vector<ItemUrl>& urls() const { return urls_.entries; }
  std::vector<ItemUrl>& mutable_urls() { return urls_.entries; }
  const std::vector<ItemApp>& apps() const { return apps_.entries; }
  std::vector<ItemApp>& mutable_apps() { return apps_.entries; }
  const std::vector<ItemLocation>& locations() const { return locations_.entries; }
  std::vector<ItemLocation>& mutable_locations() { return locations_.entries; }
  // The entries of each list that did not read, kept to be written back.
  const json::UnrecognizedArrayEntries<ItemUrl>& unrecognized_urls() const {
    return urls_.unrecognized;
  }
  const json::UnrecognizedArrayEntries<ItemApp>& unrecognized_apps() const {
    return apps_.unrecognized;
  }
  const json::UnrecognizedArrayEntries<ItemLocation>& unrecognized_locations() const {
    return locations_.unrecognized;
  }

  void set_title(std::string_view title);
  void set_url(std::string_view url);  // the empty text removes "url"
  // Each tag as stored; none removes "tags". Entries whose tag is kept
  // stay as they were written.
  void set_tags(const Tags& tags);
  // None removes the key. A float with no JSON form (NaN, infinite) leaves
  // "pbe" as it is.
  void set_ps(std::optional<std::uint8_t> ps);
  void set_pbe(std::optional<float> pbe);
  void set_pgrng(std::optional<bool> pgrng);

  // The overview object, with the taken lists holding null.
  const zq_json::Object& json() const { return object_; }

 private:
  friend zq_json::Object json::write_overview(const ItemOverview& model);

  // An overview holding `object` as it is (with its lists still in it).
  explicit ItemOverview(zq_json::Object object) : object_(std::move(object)) {}

  // The overview object without the entries of the three lists (each key
  // keeps its place, holding null, while they are held).
  zq_json::Object object_;
  // Made by the program, not read: written in the writer's key order.
  bool made_by_program_ = false;
  json::TakenArray<ItemUrl> urls_;
  json::TakenArray<ItemApp> apps_;
  json::TakenArray<ItemLocation> locations_;
};

namespace json {

// The overview's passkey as `overview` reads it (ItemOverview::passkey).
std::optional<PasskeyOverview> load_passkey_overview(const zq_json::Object& overview);

// The overview object to store for `model`: the object it holds, with the
// lists put back at their places ("URLs", "appIds", "locations" appended in
// this order when they were not there; a list taken and now empty is
// removed). An overview the program made is written with its keys in the
// writer's order: title, url, URLs, passkey, ps, pbe, pgrng, tags, scope,
// autosubmit, q4UserUUID, appIds, icons, locations, shortcut.
zq_json::Object write_overview(const ItemOverview& model);

}  // namespace json
}  // namespace zq_model_item
