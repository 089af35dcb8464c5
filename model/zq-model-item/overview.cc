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
namespace {
ItemOverview read_overview(const zq_uuid::Uuid<zq_uuid::Item>& item_id,
                           const zq_json::Object& overview);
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

std::optional<ItemUrl> read_url(std::size_t, const zq_json::Value& element) {
  const zq_json::Object* entry = element.as_object();
  if (entry == nullptr) return std::nullopt;
  ItemUrl url{.url = access::string_or_empty(*entry, "u"),
              .label = access::string_or_empty(*entry, "l"),
              .mode = ItemUrlMode::Default,
              .source = element};
  if (const auto mode = access::find_string(*entry, "m")) {
    if (*mode == "host") url.mode = ItemUrlMode::Host;
    if (*mode == "never") url.mode = ItemUrlMode::Never;
  }
  return url;
}

std::optional<ItemApp> read_app(std::size_t, const zq_json::Value& element) {
  const zq_json::Object* entry = element.as_object();
  if (entry == nullptr) return std::nullopt;
  const auto id = access::find_string(*entry, "id");
  if (!id) return std::nullopt;
  return ItemApp{.id = std::string(*id),
                 .name = access::string_or_empty(*entry, "name"),
                 .type = access::string_or_empty(*entry, "type"),
                 .ctx = ItemJson::load_string(*entry, "ctx"),
                 .source = element};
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

std::optional<ItemLocation> read_location(const zq_uuid::Uuid<zq_uuid::Item>& item_id,
                                          const zq_json::Value& element) {
  const zq_json::Object* entry = element.as_object();
  if (entry == nullptr) return std::nullopt;
  const auto name = access::find_string(*entry, "n");
  if (!name) return std::nullopt;
  ItemLocation location{.name = std::string(*name), .coordinates = std::nullopt, .source = element};
  if (entry->contains("v")) {
    location.coordinates = read_tagged_coordinates(*entry);
    if (!location.coordinates) {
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
  return location;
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
  std::optional<zq_encoding::Bytes> credential_id = access::find_item_bytes(overview, "passkeyId");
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
  load_array_entries(overview, "URLs", urls, unrecognized, read_url, [&](std::size_t) {
    ZQ_ITEM_LOG(Level::Warn, "ItemUrl is not an object in item {}", item_id);
  });
}

void load_apps(const zq_json::Object& overview, std::vector<ItemApp>& apps,
               UnrecognizedArrayEntries<ItemApp>& unrecognized) {
  load_array_entries(overview, "appIds", apps, unrecognized, read_app, [&](std::size_t) {
    const std::string uuid = access::string_or_empty(overview, "uuid");
    ZQ_ITEM_LOG(Level::Warn, "failed to load AppId for item {}", uuid);
  });
}

void load_locations(const zq_json::Object& overview, const zq_uuid::Uuid<zq_uuid::Item>& item_id,
                    std::vector<ItemLocation>& locations,
                    UnrecognizedArrayEntries<ItemLocation>& unrecognized) {
  load_array_entries(
      overview, "locations", locations, unrecognized,
      [&](std::size_t, const zq_json::Value& element) { return read_location(item_id, element); },
      [&](std::size_t) {
        ZQ_ITEM_LOG(Level::Warn, "ItemLocation is not an object in item {}", item_id);
      });
}

std::optional<PasskeyOverview> load_passkey_overview(const zq_json::Object& overview) {
  const zq_json::Object* passkey = access::find_object(overview, "passkey");
  std::optional<zq_encoding::Bytes> credential_id;
  std::optional<std::string_view> rp_id;
  if (passkey != nullptr) {
    credential_id = access::find_item_bytes(*passkey, "credentialId");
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
      handle && (model.user_handle = access::decode_item_bytes(*handle))) {
    return model;
  }
  if (const auto handle = access::find_string(*passkey, "user_handle")) {
    if (auto bytes = zq_encoding::from_base64(*handle)) model.user_handle = std::move(*bytes);
  }
  return model;
}

std::optional<IconKey> load_icon_key(const zq_json::Object& overview) {
  const zq_json::Object* icons = access::find_object(overview, "icons");
  const zq_json::Object* detail =
      icons == nullptr ? nullptr : access::find_object(*icons, "detail");
  if (detail == nullptr) return std::nullopt;
  std::optional<zq_encoding::Bytes> nonce_bytes = access::find_item_bytes(*detail, "nonce");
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
               const UnrecognizedArrayEntries<ItemUrl>& unrecognized) {
  write_entries_over_sources(
      overview, "URLs", urls, unrecognized,
      [](const zq_json::Object& source) { return read_url(0, zq_json::Value(source)); },
      [](zq_json::Object& slot, const ItemUrl& url) {
        update_json_str(slot, "u", url.url);
        update_json_str(slot, "l", url.label);
        constexpr std::string_view kModes[] = {"default", "host", "never"};
        update_json_str(slot, "m", kModes[static_cast<int>(url.mode)]);
      });
}

void save_passkey_overview(zq_json::Object& overview,
                           const std::optional<PasskeyOverview>& passkey) {
  if (!passkey) {
    overview.remove("passkey");
    return;
  }
  zq_json::Object& object = access::child_object(overview, "passkey");
  update_json_str(object, "credentialId", zq_encoding::base64url(passkey->credential_id));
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
               const UnrecognizedArrayEntries<ItemApp>& unrecognized) {
  write_entries_over_sources(
      overview, "appIds", apps, unrecognized,
      [](const zq_json::Object& source) { return read_app(0, zq_json::Value(source)); },
      [](zq_json::Object& slot, const ItemApp& app) {
        update_json_str(slot, "id", app.id);
        update_json_str(slot, "name", app.name);
        update_json_str(slot, "type", app.type);
        if (app.ctx) update_json_str(slot, "ctx", *app.ctx);
      });
}

void save_icon(zq_json::Object& overview, const std::optional<IconKey>& icon) {
  if (!icon) {
    overview.remove("icons");
    return;
  }
  zq_json::Object& detail = access::child_object(access::child_object(overview, "icons"), "detail");
  save_string(detail, "fileId",
              icon->file_id ? std::optional(icon->file_id->text()) : std::nullopt);
  update_json_str(detail, "nonce", zq_encoding::base64url(icon->nonce.bytes()));
  save_encryption_jwk(detail, "encryptionKey", icon->encryption_key);
  save_signing_jwk(detail, "signingKey", icon->signing_key);
}

void save_locations(zq_json::Object& overview, const std::vector<ItemLocation>& locations,
                    const UnrecognizedArrayEntries<ItemLocation>& unrecognized) {
  write_entries_over_sources(
      overview, "locations", locations, unrecognized,
      [](const zq_json::Object& source) {
        return read_location(zq_uuid::Uuid<zq_uuid::Item>(std::string()), zq_json::Value(source));
      },
      [](zq_json::Object& slot, const ItemLocation& location) {
        update_json_str(slot, "k", "latlong");
        update_json_str(slot, "n", location.name);
        if (!location.coordinates) {
          slot.remove("v");
          return;
        }
        zq_json::Object& value = access::child_object(slot, "v");
        update_json_f64(value, "lat", location.coordinates->latitude);
        update_json_f64(value, "lon", location.coordinates->longitude);
      });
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

void save_overview(zq_json::Object& overview, const ItemOverview& model) {
  ItemJson::save_title(overview, model.title);
  ItemJson::save_url(overview, model.url);
  ItemJson::save_urls(overview, model.urls, model.unrecognized_urls);
  ItemJson::save_passkey_overview(overview, model.passkey);
  ItemJson::save_ps(overview, model.ps);
  ItemJson::save_pbe(overview, model.pbe);
  ItemJson::save_pgrng(overview, model.pgrng);
  ItemJson::save_tags(overview, model.tags);
  ItemJson::save_hidden_from_mini(overview, model.hidden_from_mini);
  ItemJson::save_autosubmit(overview, model.autosubmit);
  ItemJson::save_q4user_uuid(overview, model.q4_user_uuid);
  ItemJson::save_apps(overview, model.apps, model.unrecognized_apps);
  ItemJson::save_icon(overview, model.icon);
  ItemJson::save_locations(overview, model.locations, model.unrecognized_locations);
  ItemJson::save_shortcut(overview, model.shortcut);
}

zq_json::Object write_overview(const ItemOverview& model,
                               const zq_uuid::Uuid<zq_uuid::Item>& item_id) {
  zq_json::Object written;
  if (const zq_json::Object* source = model.source.as_object()) {
    return write_over_source(
        *source, model,
        [&](const zq_json::Object& object) { return read_overview(item_id, object); },
        save_overview);
  }
  save_overview(written, model);
  return written;
}

}  // namespace json

namespace {

// The overview's model, without its source.
ItemOverview read_overview(const zq_uuid::Uuid<zq_uuid::Item>& item_id,
                           const zq_json::Object& overview) {
  using namespace json;
  ItemOverview model;
  ItemJson::load_urls(overview, item_id, model.urls, model.unrecognized_urls);
  ItemJson::load_apps(overview, model.apps, model.unrecognized_apps);
  ItemJson::load_locations(overview, item_id, model.locations, model.unrecognized_locations);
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
  ItemOverview model = read_overview(item_id, overview);
  model.source = overview;
  return model;
}

ItemOverview ItemOverview::from_raw_parts(const zq_uuid::Uuid<zq_uuid::Item>& item_id,
                                          zq_json::Object&& overview) {
  ItemOverview model = read_overview(item_id, overview);
  model.source = std::move(overview);
  return model;
}

}  // namespace zq_model_item
