#include "model/zq-model-item/overview.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "foundation/zq-log/log.h"
#include "loose-url/url.h"
#include "model/zq-model-item/json_access.h"
#include "model/zq-model-item/json_keys.h"

namespace zq_model_item {

// Makes entries from the entry objects that the readers have checked.
struct ItemOverviewReader {
  static ItemUrl url(zq_json::Object object) { return ItemUrl(std::move(object)); }
  static ItemApp app(zq_json::Object object) { return ItemApp(std::move(object)); }
  static ItemLocation location(zq_json::Object object) { return ItemLocation(std::move(object)); }
};

namespace {
// The "URLs", "appIds" and "locations" arrays taken out of an overview
// object.
struct TakenLists {
  std::optional<zq_json::Array> urls;
  std::optional<zq_json::Array> apps;
  std::optional<zq_json::Array> locations;
};
ItemOverview read_overview(const zq_uuid::Uuid<zq_uuid::Item>& item_id,
                           const zq_json::Object& overview, TakenLists taken);
}  // namespace

namespace json {
namespace {

using zq_log::Level;

// A 64-bit float rounded to the nearest 32-bit float; values beyond the
// largest float become infinite, as IEEE 754 rounding says.
float to_nearest_f32(double value) {
  // Half a unit in the last place above FLT_MAX: 2^128 - 2^103.
  constexpr double kOverflowsToInfinity = 340282356779733661637539395458142568448.0;
  if (std::isfinite(value) && std::abs(value) > static_cast<double>(FLT_MAX)) {
    const float largest = std::signbit(value) ? -FLT_MAX : FLT_MAX;
    const float infinite = std::signbit(value) ? -INFINITY : INFINITY;
    return std::abs(value) >= kOverflowsToInfinity ? infinite : largest;
  }
  return static_cast<float>(value);
}

std::string with_slashes(std::string tag) {
  std::replace(tag.begin(), tag.end(), '\\', '/');
  return tag;
}

// The website of an object entry, taken from `element`; nothing (and
// `element` unchanged) otherwise.
std::optional<ItemUrl> read_url(std::size_t, zq_json::Value& element) {
  zq_json::Object* entry = element.as_object();
  if (entry == nullptr) return std::nullopt;
  return ItemOverviewReader::url(std::move(*entry));
}

// The app of an entry with a string "id", taken from `element`; nothing
// (and `element` unchanged) otherwise.
std::optional<ItemApp> read_app(std::size_t, zq_json::Value& element) {
  zq_json::Object* entry = element.as_object();
  if (entry == nullptr || !access::find_string(*entry, "id")) return std::nullopt;
  return ItemOverviewReader::app(std::move(*entry));
}

// The coordinates of a location entry that has a "v": the tag "k" must be
// "latlong" and "v" an object holding the numbers "lat" and "lon".
std::optional<Coordinates> read_tagged_coordinates(const zq_json::Object& entry) {
  const auto tag = access::find_string(entry, "k");
  if (!tag || *tag != "latlong") return std::nullopt;
  const zq_json::Object* content = access::find_object(entry, "v");
  if (content == nullptr) return std::nullopt;
  const zq_json::Value* lat = content->find("lat");
  const zq_json::Value* lon = content->find("lon");
  if (lat == nullptr || lon == nullptr) return std::nullopt;
  std::optional<double> latitude = lat->as_f64();
  std::optional<double> longitude = lon->as_f64();
  if (!latitude || !longitude) return std::nullopt;
  return Coordinates{*latitude, *longitude};
}

// The location of a readable entry, taken from `element`; nothing (and
// `element` unchanged) otherwise.
std::optional<ItemLocation> read_location(const zq_uuid::Uuid<zq_uuid::Item>& item_id,
                                          zq_json::Value& element) {
  zq_json::Object* entry = element.as_object();
  if (entry == nullptr) return std::nullopt;
  if (!access::find_string(*entry, "n")) return std::nullopt;
  if (entry->contains("v")) {
    if (!read_tagged_coordinates(*entry)) {
      ZQ_ITEM_LOG(Level::Error, "Failed to parse lat/long location for item {}", item_id);
      return std::nullopt;
    }
  } else {
    const auto tag = access::find_string(*entry, "k");
    if (!tag || *tag != "latlong") {
      ZQ_ITEM_LOG(Level::Error, "Failed to parse lat/long location for item {}, no location type",
                  item_id);
      return std::nullopt;
    }
  }
  return ItemOverviewReader::location(std::move(*entry));
}

// Reads the entries of `array` (taken over) with `read(index, element)`,
// which takes a readable element; the others are reported to `on_unreadable`
// and kept with their index.
template <typename Entry, typename Read, typename OnUnreadable>
void load_taken_entries(zq_json::Array array, std::vector<Entry>& entries,
                        UnrecognizedArrayEntries<Entry>& unrecognized, Read&& read,
                        OnUnreadable&& on_unreadable) {
  for (std::size_t index = 0; index < array.size(); ++index) {
    if (std::optional<Entry> entry = read(index, array[index])) {
      entries.push_back(std::move(*entry));
    } else {
      on_unreadable();
      unrecognized.push(index, std::move(array[index]));
    }
  }
}

// The array under `key` as a copy; nothing when it is not an array.
std::optional<zq_json::Array> array_copy(const zq_json::Object& object, std::string_view key) {
  const zq_json::Value* value = object.find(key);
  if (value == nullptr || !value->is_array()) return std::nullopt;
  return *value->as_array();
}

void load_urls_from(zq_json::Array array, const zq_uuid::Uuid<zq_uuid::Item>& item_id,
                    std::vector<ItemUrl>& urls, UnrecognizedArrayEntries<ItemUrl>& unrecognized) {
  load_taken_entries(std::move(array), urls, unrecognized, read_url, [&] {
    ZQ_ITEM_LOG(Level::Warn, "ItemUrl is not an object in item {}", item_id);
  });
}

void load_apps_from(zq_json::Array array, std::string_view overview_uuid,
                    std::vector<ItemApp>& apps, UnrecognizedArrayEntries<ItemApp>& unrecognized) {
  load_taken_entries(std::move(array), apps, unrecognized, read_app, [&] {
    ZQ_ITEM_LOG(Level::Warn, "failed to load AppId for item {}", overview_uuid);
  });
}

void load_locations_from(zq_json::Array array, const zq_uuid::Uuid<zq_uuid::Item>& item_id,
                         std::vector<ItemLocation>& locations,
                         UnrecognizedArrayEntries<ItemLocation>& unrecognized) {
  load_taken_entries(
      std::move(array), locations, unrecognized,
      [&](std::size_t, zq_json::Value& element) { return read_location(item_id, element); },
      [&] { ZQ_ITEM_LOG(Level::Warn, "ItemLocation is not an object in item {}", item_id); });
}

// "ps": any JSON number, clamped to 0..100 and rounded half away from zero.
std::optional<std::uint8_t> read_ps(const zq_json::Object& overview) {
  const zq_json::Value* value = overview.find("ps");
  std::optional<double> number = value == nullptr ? std::nullopt : value->as_f64();
  if (!number || std::isnan(*number)) return std::nullopt;
  return static_cast<std::uint8_t>(std::round(std::clamp(*number, 0.0, 100.0)));
}

std::optional<float> read_pbe(const zq_json::Object& overview) {
  const zq_json::Value* value = overview.find("pbe");
  std::optional<double> number = value == nullptr ? std::nullopt : value->as_f64();
  if (!number) return std::nullopt;
  return to_nearest_f32(*number);
}

std::optional<bool> read_bool(const zq_json::Object& object, std::string_view key) {
  const zq_json::Value* value = object.find(key);
  return value == nullptr ? std::nullopt : value->as_bool();
}

std::vector<std::string> read_tags(const zq_json::Object& overview) {
  std::vector<std::string> tags;
  const zq_json::Value* value = overview.find("tags");
  const zq_json::Array* array = value == nullptr ? nullptr : value->as_array();
  if (array == nullptr) return tags;
  for (const zq_json::Value& element : *array) {
    if (const auto tag = element.as_string()) tags.push_back(with_slashes(std::string(*tag)));
  }
  return tags;
}

ItemAutosubmit read_autosubmit(const zq_json::Object& overview) {
  const auto value = access::find_string(overview, "autosubmit");
  if (value && *value == "always") return ItemAutosubmit::Always;
  if (value && *value == "never") return ItemAutosubmit::Never;
  return ItemAutosubmit::Default;
}

// The passkey of the legacy form: "passkeyId" with the domain of "url".
std::optional<PasskeyOverview> read_legacy_passkey(const zq_json::Object& overview) {
  std::optional<zq_encoding::Bytes> credential_id =
      access::find_item_bytes<zq_encoding::Bytes>(overview, "passkeyId");
  if (!credential_id) return std::nullopt;
  auto url = zq_url::Url::parse(access::string_or_empty(overview, "url"));
  if (!url || !url->host()) return std::nullopt;
  const zq_url::Host& host = *url->host();
  const bool is_domain = host.kind == zq_url::HostKind::kDomain ||
                         (host.kind == zq_url::HostKind::kOpaque && !host.serialized.empty());
  if (!is_domain) return std::nullopt;
  return PasskeyOverview{.credential_id = std::move(*credential_id),
                         .rp_id = std::string(host.serialized),
                         .user_handle = std::nullopt,
                         .prf = std::nullopt};
}

}  // namespace

namespace ItemJson {

void load_urls(const zq_json::Object& overview, const zq_uuid::Uuid<zq_uuid::Item>& item_id,
               std::vector<ItemUrl>& urls, UnrecognizedArrayEntries<ItemUrl>& unrecognized) {
  if (auto array = array_copy(overview, "URLs")) {
    load_urls_from(std::move(*array), item_id, urls, unrecognized);
  }
}

void load_apps(const zq_json::Object& overview, std::vector<ItemApp>& apps,
               UnrecognizedArrayEntries<ItemApp>& unrecognized) {
  if (auto array = array_copy(overview, "appIds")) {
    load_apps_from(std::move(*array), access::text_or_empty(overview, "uuid"), apps, unrecognized);
  }
}

void load_locations(const zq_json::Object& overview, const zq_uuid::Uuid<zq_uuid::Item>& item_id,
                    std::vector<ItemLocation>& locations,
                    UnrecognizedArrayEntries<ItemLocation>& unrecognized) {
  if (auto array = array_copy(overview, "locations")) {
    load_locations_from(std::move(*array), item_id, locations, unrecognized);
  }
}

std::optional<PasskeyOverview> load_passkey_overview(const zq_json::Object& overview) {
  const zq_json::Object* passkey = access::find_object(overview, "passkey");
  std::optional<zq_encoding::Bytes> credential_id;
  std::optional<std::string_view> rp_id;
  if (passkey != nullptr) {
    credential_id = access::find_item_bytes<zq_encoding::Bytes>(*passkey, "credentialId");
    rp_id = access::find_string(*passkey, "rpId");
  }
  if (!credential_id || !rp_id) return read_legacy_passkey(overview);

  PasskeyOverview model{.credential_id = std::move(*credential_id),
                        .rp_id = std::string(*rp_id),
                        .user_handle = std::nullopt,
                        .prf = std::nullopt};
  if (const zq_json::Object* prf = access::find_object(*passkey, "prf")) {
    std::optional<std::uint64_t> count = access::find_u64(*prf, "numCreds");
    if (count && *count < 256) model.prf = static_cast<std::uint8_t>(*count);
  }
  if (const auto handle = access::find_string(*passkey, "userHandle");
      handle && (model.user_handle = access::decode_item_bytes<zq_encoding::Bytes>(*handle))) {
    return model;
  }
  if (const auto handle = access::find_string(*passkey, "user_handle")) {
    if (auto bytes = zq_encoding::from_base64<zq_encoding::Bytes>(*handle))
      model.user_handle = std::move(*bytes);
  }
  return model;
}

std::optional<IconKey> load_icon_key(const zq_json::Object& overview) {
  const zq_json::Object* icons = access::find_object(overview, "icons");
  const zq_json::Object* detail =
      icons == nullptr ? nullptr : access::find_object(*icons, "detail");
  if (detail == nullptr) return std::nullopt;
  std::optional<zq_encoding::Bytes> nonce_bytes =
      access::find_item_bytes<zq_encoding::Bytes>(*detail, "nonce");
  if (!nonce_bytes) {
    ZQ_ITEM_LOG(Level::Warn, "missing icons.details.nonce");
    return std::nullopt;
  }
  auto nonce = zq_crypto::aes_key::DecryptionNonce::try_from(*nonce_bytes);
  if (!nonce) {
    ZQ_ITEM_LOG(Level::Warn, "icons.details.nonce has wrong len");
    return std::nullopt;
  }
  std::optional<zq_uuid::Uuid<zq_uuid::File>> file_id;
  if (const auto id = access::find_string(*detail, "fileId")) file_id.emplace(*id);
  return IconKey{.nonce = *nonce,
                 .file_id = std::move(file_id),
                 .encryption_key = load_encryption_jwk(*detail),
                 .signing_key = load_signing_jwk(*detail)};
}

std::optional<SentrelExclusions> load_sentrel_exclusions(const zq_json::Object& overview) {
  const zq_json::Object* flags = access::find_object(overview, "sentrelExclusions");
  if (flags == nullptr) return std::nullopt;
  auto is_true = [&](std::string_view key) { return read_bool(*flags, key) == true; };
  return SentrelExclusions{.compromised = is_true("compromised"),
                           .vulnerable = is_true("vulnerable"),
                           .reused = is_true("reused"),
                           .weak = is_true("weak"),
                           .unsecured = is_true("unsecured"),
                           .inactive_mfa = is_true("inactiveMfa"),
                           .passkey_available = is_true("passkeyAvailable"),
                           .expiring = is_true("expiring"),
                           .lastpass = is_true("lastpass"),
                           .wrong_account = is_true("wrongAccount"),
                           .duplicate_item = is_true("duplicateItem")};
}

std::optional<ItemShortcut> load_shortcut(const zq_json::Object& overview) {
  const zq_json::Object* shortcut = access::find_object(overview, "shortcut");
  if (shortcut == nullptr) return std::nullopt;
  return ItemShortcut{.value = access::string_or_empty(*shortcut, "value"),
                      .case_sensitive = read_bool(*shortcut, "caseSensitive").value_or(false)};
}

void save_title(zq_json::Object& overview, const std::string& title) {
  update_json_str(overview, "title", title);
}

void save_url(zq_json::Object& overview, const std::string& url) {
  save_non_empty_str(overview, "url", url);
}

void save_urls(zq_json::Object& overview, const std::vector<ItemUrl>& urls,
               const UnrecognizedArrayEntries<ItemUrl>& unrecognized, bool taken) {
  put_taken_array(overview, "URLs", taken, urls, unrecognized,
                  [](zq_json::Value& slot, const ItemUrl& url) { slot = url.json(); });
}

void save_passkey_overview(zq_json::Object& overview,
                           const std::optional<PasskeyOverview>& passkey) {
  if (!passkey) {
    overview.remove("passkey");
    return;
  }
  zq_json::Object& object = access::child_object(overview, "passkey");
  update_json_str(object, "credentialId",
                  zq_encoding::base64url<std::string>(passkey->credential_id));
  save_vec_to_base64url(object, "userHandle",
                        passkey->user_handle
                            ? std::optional<std::span<const std::uint8_t>>(*passkey->user_handle)
                            : std::nullopt);
  object.remove("user_handle");
  update_json_str(object, "rpId", passkey->rp_id);
  save_passkey_prf_overview(object, passkey->prf);
}

void save_ps(zq_json::Object& overview, std::optional<std::uint8_t> ps) {
  save_or_remove(overview, "ps", ps);
}

void save_pbe(zq_json::Object& overview, std::optional<float> pbe) {
  save_or_remove(overview, "pbe", pbe);
}

void save_pgrng(zq_json::Object& overview, std::optional<bool> pgrng) {
  save_or_remove(overview, "pgrng", pgrng);
}

void save_tags(zq_json::Object& overview, const std::vector<std::string>& tags) {
  if (tags.empty()) {
    overview.remove("tags");
    return;
  }
  zq_json::Array array;
  for (const std::string& tag : tags) array.emplace_back(std::string_view(with_slashes(tag)));
  overview.set("tags", std::move(array));
}

void save_hidden_from_mini(zq_json::Object& overview, bool hidden_from_mini) {
  if (hidden_from_mini) {
    update_json_str(overview, "scope", "Never");
  } else if (const auto scope = access::find_string(overview, "scope");
             scope && *scope == "Never") {
    overview.remove("scope");
  }
}

void save_autosubmit(zq_json::Object& overview, ItemAutosubmit autosubmit) {
  switch (autosubmit) {
    case ItemAutosubmit::Always:
      update_json_str(overview, "autosubmit", "always");
      break;
    case ItemAutosubmit::Never:
      update_json_str(overview, "autosubmit", "never");
      break;
    case ItemAutosubmit::Default:
      overview.remove("autosubmit");
      break;
  }
}

void save_q4user_uuid(zq_json::Object& overview,
                      const std::optional<zq_uuid::Uuid<zq_uuid::User>>& user) {
  save_string(overview, "q4UserUUID", user ? std::optional(user->text()) : std::nullopt);
}

void save_apps(zq_json::Object& overview, const std::vector<ItemApp>& apps,
               const UnrecognizedArrayEntries<ItemApp>& unrecognized, bool taken) {
  put_taken_array(overview, "appIds", taken, apps, unrecognized,
                  [](zq_json::Value& slot, const ItemApp& app) { slot = app.json(); });
}

void save_icon(zq_json::Object& overview, const std::optional<IconKey>& icon) {
  if (!icon) {
    overview.remove("icons");
    return;
  }
  zq_json::Object& detail = access::child_object(access::child_object(overview, "icons"), "detail");
  save_string(detail, "fileId",
              icon->file_id ? std::optional(icon->file_id->text()) : std::nullopt);
  update_json_str(detail, "nonce", zq_encoding::base64url<std::string>(icon->nonce.bytes()));
  save_encryption_jwk(detail, "encryptionKey", icon->encryption_key);
  save_signing_jwk(detail, "signingKey", icon->signing_key);
}

void save_locations(zq_json::Object& overview, const std::vector<ItemLocation>& locations,
                    const UnrecognizedArrayEntries<ItemLocation>& unrecognized, bool taken) {
  put_taken_array(
      overview, "locations", taken, locations, unrecognized,
      [](zq_json::Value& slot, const ItemLocation& location) { slot = location.json(); });
}

void save_shortcut(zq_json::Object& overview, const std::optional<ItemShortcut>& shortcut) {
  if (!shortcut) {
    overview.remove("shortcut");
    return;
  }
  zq_json::Object object;
  object.set("value", zq_json::Value(std::string_view(shortcut->value)));
  object.set("caseSensitive", zq_json::Value(shortcut->case_sensitive));
  overview.set("shortcut", std::move(object));
}

}  // namespace ItemJson

void save_passkey_prf_overview(zq_json::Object& passkey, std::optional<std::uint8_t> prf) {
  if (!prf) {
    passkey.remove("prf");
    return;
  }
  zq_json::Object& object = access::child_object(passkey, "prf");
  object.set("numCreds", zq_json::Value(static_cast<unsigned>(*prf)));
}

namespace {

// save_overview, with "URLs", "appIds" and "locations" only when
// `with_lists`.
void save_overview_keys(zq_json::Object& overview, const ItemOverview& model, bool with_lists) {
  ItemJson::save_title(overview, model.title);
  ItemJson::save_url(overview, model.url);
  if (with_lists) {
    ItemJson::save_urls(overview, model.urls, model.unrecognized_urls, model.urls_taken);
  }
  ItemJson::save_passkey_overview(overview, model.passkey);
  ItemJson::save_ps(overview, model.ps);
  ItemJson::save_pbe(overview, model.pbe);
  ItemJson::save_pgrng(overview, model.pgrng);
  ItemJson::save_tags(overview, model.tags);
  ItemJson::save_hidden_from_mini(overview, model.hidden_from_mini);
  ItemJson::save_autosubmit(overview, model.autosubmit);
  ItemJson::save_q4user_uuid(overview, model.q4_user_uuid);
  if (with_lists) {
    ItemJson::save_apps(overview, model.apps, model.unrecognized_apps, model.apps_taken);
  }
  ItemJson::save_icon(overview, model.icon);
  if (with_lists) {
    ItemJson::save_locations(overview, model.locations, model.unrecognized_locations,
                             model.locations_taken);
  }
  ItemJson::save_shortcut(overview, model.shortcut);
}

}  // namespace

void save_overview(zq_json::Object& overview, const ItemOverview& model) {
  save_overview_keys(overview, model, true);
}

zq_json::Object write_overview(const ItemOverview& model,
                               const zq_uuid::Uuid<zq_uuid::Item>& item_id) {
  const zq_json::Object* source = model.source.as_object();
  if (source == nullptr) {
    zq_json::Object written;
    save_overview(written, model);
    return written;
  }
  // The lists held as entries go back into their places after the rest is
  // written over the source.
  zq_json::Object written = write_over_source(
      *source, model,
      [&](const zq_json::Object& object) { return read_overview(item_id, object, {}); },
      [](zq_json::Object& overview, const ItemOverview& entity) {
        save_overview_keys(overview, entity, false);
      });
  ItemJson::save_urls(written, model.urls, model.unrecognized_urls, model.urls_taken);
  ItemJson::save_apps(written, model.apps, model.unrecognized_apps, model.apps_taken);
  ItemJson::save_locations(written, model.locations, model.unrecognized_locations,
                           model.locations_taken);
  return written;
}

}  // namespace json

namespace {

// The overview's model, without its source; `taken` holds the lists taken out of `overview`, read
// here in their order.
ItemOverview read_overview(const zq_uuid::Uuid<zq_uuid::Item>& item_id,
                           const zq_json::Object& overview, TakenLists taken) {
  using namespace json;
  ItemOverview model;
  if (taken.urls) {
    load_urls_from(std::move(*taken.urls), item_id, model.urls, model.unrecognized_urls);
    model.urls_taken = true;
  }
  if (taken.apps) {
    load_apps_from(std::move(*taken.apps), access::text_or_empty(overview, "uuid"), model.apps,
                   model.unrecognized_apps);
    model.apps_taken = true;
  }
  if (taken.locations) {
    load_locations_from(std::move(*taken.locations), item_id, model.locations,
                        model.unrecognized_locations);
    model.locations_taken = true;
  }
  model.title = access::string_or_empty(overview, "title");
  model.ainfo = access::string_or_empty(overview, "ainfo");
  model.url = access::string_or_empty(overview, "url");
  model.passkey = ItemJson::load_passkey_overview(overview);
  model.ps = read_ps(overview);
  model.pbe = read_pbe(overview);
  model.pgrng = read_bool(overview, "pgrng");
  model.tags = read_tags(overview);
  const auto scope = access::find_string(overview, "scope");
  model.hidden_from_mini = scope && *scope == "Never";
  model.autosubmit = read_autosubmit(overview);
  if (const auto user = access::find_string(overview, "q4UserUUID")) {
    model.q4_user_uuid.emplace(*user);
  }
  model.icon = ItemJson::load_icon_key(overview);
  model.sentrel_exclusions = ItemJson::load_sentrel_exclusions(overview);
  model.shortcut = ItemJson::load_shortcut(overview);
  return model;
}

}  // namespace

ItemOverview ItemOverview::from_raw_parts(const zq_uuid::Uuid<zq_uuid::Item>& item_id,
                                          const zq_json::Object& overview) {
  return from_raw_parts(item_id, zq_json::Object(overview));
}

ItemOverview ItemOverview::from_raw_parts(const zq_uuid::Uuid<zq_uuid::Item>& item_id,
                                          zq_json::Object&& overview) {
  TakenLists taken{.urls = json::take_array(overview, "URLs"),
                   .apps = json::take_array(overview, "appIds"),
                   .locations = json::take_array(overview, "locations")};
  ItemOverview model = read_overview(item_id, overview, std::move(taken));
  model.source = std::move(overview);
  return model;
}

// ---- ItemUrl

namespace {
constexpr std::string_view kUrlModes[] = {"default", "host", "never"};
}  // namespace

ItemUrl ItemUrl::new_(std::string_view url, std::string_view label, ItemUrlMode mode) {
  zq_json::Object object;
  json::update_json_str(object, "u", url);
  json::update_json_str(object, "l", label);
  json::update_json_str(object, "m", kUrlModes[static_cast<int>(mode)]);
  return ItemUrl(std::move(object));
}

std::string_view ItemUrl::url() const { return json::access::text_or_empty(object_, "u"); }
std::string_view ItemUrl::label() const { return json::access::text_or_empty(object_, "l"); }

ItemUrlMode ItemUrl::mode() const {
  const auto mode = json::access::find_string(object_, "m");
  if (mode == "host") return ItemUrlMode::Host;
  if (mode == "never") return ItemUrlMode::Never;
  return ItemUrlMode::Default;
}

// A key missing or of another type reads as the empty text or the default
// mode: setting that value writes nothing.
void ItemUrl::set_url(std::string_view url) {
  if (this->url() != url) json::update_json_str(object_, "u", url);
}
void ItemUrl::set_label(std::string_view label) {
  if (this->label() != label) json::update_json_str(object_, "l", label);
}
void ItemUrl::set_mode(ItemUrlMode mode) {
  if (this->mode() != mode) json::update_json_str(object_, "m", kUrlModes[static_cast<int>(mode)]);
}

// ---- ItemApp

ItemApp ItemApp::new_(std::string_view id, std::string_view name, std::string_view type,
                      std::optional<std::string_view> ctx) {
  zq_json::Object object;
  json::update_json_str(object, "id", id);
  json::update_json_str(object, "name", name);
  json::update_json_str(object, "type", type);
  if (ctx) json::update_json_str(object, "ctx", *ctx);
  return ItemApp(std::move(object));
}

std::string_view ItemApp::id() const { return json::access::text_or_empty(object_, "id"); }
std::string_view ItemApp::name() const { return json::access::text_or_empty(object_, "name"); }
std::string_view ItemApp::type() const { return json::access::text_or_empty(object_, "type"); }
std::optional<std::string_view> ItemApp::ctx() const {
  return json::access::find_string(object_, "ctx");
}

namespace {
// Sets `key` to `text` unless it holds that string already.
void set_text_key(zq_json::Object& object, std::string_view key, std::string_view text) {
  if (json::access::find_string(object, key) != text) json::update_json_str(object, key, text);
}
}  // namespace

void ItemApp::set_id(std::string_view id) { set_text_key(object_, "id", id); }
void ItemApp::set_name(std::string_view name) { set_text_key(object_, "name", name); }
void ItemApp::set_type(std::string_view type) { set_text_key(object_, "type", type); }
void ItemApp::set_ctx(std::string_view ctx) { set_text_key(object_, "ctx", ctx); }

// ---- ItemLocation

ItemLocation ItemLocation::new_(std::string_view name, std::optional<Coordinates> coordinates) {
  zq_json::Object object;
  json::update_json_str(object, "k", "latlong");
  json::update_json_str(object, "n", name);
  ItemLocation location(std::move(object));
  location.set_coordinates(coordinates);
  return location;
}

std::string_view ItemLocation::name() const { return json::access::text_or_empty(object_, "n"); }

std::optional<Coordinates> ItemLocation::coordinates() const {
  return json::read_tagged_coordinates(object_);
}

void ItemLocation::set_name(std::string_view name) { set_text_key(object_, "n", name); }

void ItemLocation::set_coordinates(const std::optional<Coordinates>& coordinates) {
  const std::optional<Coordinates> held = this->coordinates();
  if (held == coordinates) return;
  if (!coordinates) {
    object_.remove("v");
    return;
  }
  zq_json::Object& value = json::access::child_object(object_, "v");
  if (!held || held->latitude != coordinates->latitude) {
    json::update_json_f64(value, "lat", coordinates->latitude);
  }
  if (!held || held->longitude != coordinates->longitude) {
    json::update_json_f64(value, "lon", coordinates->longitude);
  }
}

}  // namespace zq_model_item
