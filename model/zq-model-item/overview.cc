/*
 * Keeps an item overview as its JSON object and answers typed questions by looking keys up at each
 * call, so whatever is not understood stays in the object and is written back. from_raw_parts
 * moves the readable entries of "URLs", "appIds" and "locations" out into vectors of ItemUrl,
 * ItemApp and ItemLocation, each again wrapping its own JSON object; write_overview puts them back
 * into a copy. Setters first compare with what the getter reads and write only on a difference,
 * which leaves the stored spelling of an unchanged value alone. Loading reports unreadable parts
 * to the log, while the accessors stay quiet.
 */
#include "model/zq-model-item/overview.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/json/enum_names.h"
#include "foundation/zq-log/log.h"
#include "loose-url/url.h"
#include "model/zq-model-item/json_access.h"
#include "model/zq-model-item/json_keys.h"

namespace zq_model_item {

// Makes entries from the entry objects that the readers have checked.
struct ItemOverviewReader {
  // These makers check nothing themselves. The readers below test an entry first and move it in as
  // their last step, so a refused entry is still whole.
  static ItemUrl url(zq_json::Object object) { return ItemUrl(std::move(object)); }
  static ItemApp app(zq_json::Object object) { return ItemApp(std::move(object)); }
  static ItemLocation location(zq_json::Object object) { return ItemLocation(std::move(object)); }
};

namespace {

using json::ReadLog;
using zq_log::Level;
namespace access = json::access;

// A 64-bit float rounded to the nearest 32-bit float; values beyond the
// largest float become infinite, as IEEE 754 rounding says.
float to_nearest_f32(double value) {
  // Half a unit in the last place above FLT_MAX: 2^128 - 2^103.
  constexpr double kOverflowsToInfinity = 340282356779733661637539395458142568448.0;
  // Converting a double outside the float range is undefined in C++, so that range is rounded by
  // hand. 3.4028235e38 lies just above FLT_MAX but under the halfway point and gives FLT_MAX;
  // 3.5e38 gives infinity.
  if (std::isfinite(value) && std::abs(value) > static_cast<double>(FLT_MAX)) {
    const float largest = std::signbit(value) ? -FLT_MAX : FLT_MAX;
    const float infinite = std::signbit(value) ? -INFINITY : INFINITY;
    // The comparison includes equality because a tie rounds to the even neighbour, which here is
    // 2^128 and so infinity.
    return std::abs(value) >= kOverflowsToInfinity ? infinite : largest;
  }
  // NaN and the infinities also come this way: a float can hold them, so the cast is defined.
  return static_cast<float>(value);
}

// The website of an object entry, taken from `element`; nothing (and
// `element` unchanged) otherwise.
std::optional<ItemUrl> read_url(zq_json::Value& element) {
  zq_json::Object* entry = element.as_object();
  if (entry == nullptr) return std::nullopt;
  // Moving from the entry empties the caller's element, so nothing after this point may refuse it.
  return ItemOverviewReader::url(std::move(*entry));
}

// The app of an entry with a string "id", taken from `element`; nothing
// (and `element` unchanged) otherwise.
std::optional<ItemApp> read_app(zq_json::Value& element) {
  zq_json::Object* entry = element.as_object();
  // The "id" is tested before the move below; the null test must come first, since the second half
  // dereferences the entry.
  if (entry == nullptr || !access::find_string(*entry, "id")) return std::nullopt;
  return ItemOverviewReader::app(std::move(*entry));
}

// The coordinates of a location entry that has a "v": the tag "k" must be
// "latlong" and "v" an object holding the numbers "lat" and "lon".
std::optional<Coordinates> read_tagged_coordinates(const zq_json::Object& entry) {
  // An entry without a "v" also ends in nothing here, so coordinates() can call this on any
  // location, while read_location must tell a missing "v" from a bad one itself.
  const auto tag = access::find_string(entry, "k");
  if (!tag || *tag != "latlong") return std::nullopt;
  const zq_json::Object* content = access::find_object(entry, "v");
  if (content == nullptr) return std::nullopt;
  const zq_json::Value* lat = content->find("lat");
  const zq_json::Value* lon = content->find("lon");
  if (lat == nullptr || lon == nullptr) return std::nullopt;
  std::optional<double> latitude = lat->as_f64();
  std::optional<double> longitude = lon->as_f64();
  // Both numbers are needed: a "v" with a readable "lat" and a text as "lon" gives no coordinates
  // at all, not half a pair.
  if (!latitude || !longitude) return std::nullopt;
  return Coordinates{*latitude, *longitude};
}

// The location of a readable entry, taken from `element`; nothing (and
// `element` unchanged) otherwise.
std::optional<ItemLocation> read_location(const zq_uuid::Uuid<zq_uuid::Item>& item_id,
                                          zq_json::Value& element) {
  zq_json::Object* entry = element.as_object();
  if (entry == nullptr) return std::nullopt;
  // An entry without a string "n" is refused before the coordinates are looked at, so neither of
  // the error records below is written for it.
  if (!access::find_string(*entry, "n")) return std::nullopt;
  // A "v" that is present must be readable in full. Without one the entry is still a location,
  // only without coordinates, provided its tag is "latlong"; ItemLocation::new_ makes such entries
  // when it is given none.
  if (entry->contains("v")) {
    if (!read_tagged_coordinates(*entry)) {
      ZQ_LOG(Level::Error, "Failed to parse lat/long location for item {}", item_id);
      return std::nullopt;
    }
  } else {
    const auto tag = access::find_string(*entry, "k");
    if (!tag || *tag != "latlong") {
      ZQ_LOG(Level::Error, "Failed to parse lat/long location for item {}, no location type",
             item_id);
      return std::nullopt;
    }
  }
  return ItemOverviewReader::location(std::move(*entry));
}

// A missing key and a value that is not a boolean both give nothing; callers that need a plain
// bool choose their own default.
std::optional<bool> read_bool(const zq_json::Object& object, std::string_view key) {
  const zq_json::Value* value = object.find(key);
  return value == nullptr ? std::nullopt : value->as_bool();
}

// The passkey of the legacy form: "passkeyId" with the domain of "url".
std::optional<PasskeyOverview> read_legacy_passkey(const zq_json::Object& overview) {
  // The credential is looked for first, so the website is parsed only for an overview that has a
  // readable "passkeyId".
  std::optional<zq_encoding::Bytes> credential_id =
      access::find_item_bytes<zq_encoding::Bytes>(overview, "passkeyId");
  if (!credential_id) return std::nullopt;
  auto url = zq_url::Url::parse(access::text_or_empty(overview, "url"));
  if (!url || !url->host()) return std::nullopt;
  const zq_url::Host& host = *url->host();
  // An opaque host counts as a domain unless it is empty; every other kind of host gives no
  // passkey, as there would be no domain to use for rp_id.
  const bool is_domain = host.kind == zq_url::HostKind::kDomain ||
                         (host.kind == zq_url::HostKind::kOpaque && !host.serialized.empty());
  if (!is_domain) return std::nullopt;
  return PasskeyOverview{.credential_id = std::move(*credential_id),
                         .rp_id = zq_opaque_types::OpaqueString(host.serialized.view()),
                         .user_handle = std::nullopt,
                         .prf = std::nullopt};
}

// "icons"."detail": its nonce must decode to 12 or 16 bytes.
std::optional<IconKey> read_icon_key(const zq_json::Object& overview, ReadLog log) {
  const zq_json::Object* icons = access::find_object(overview, "icons");
  const zq_json::Object* detail =
      icons == nullptr ? nullptr : access::find_object(*icons, "detail");
  if (detail == nullptr) return std::nullopt;
  std::optional<zq_encoding::Bytes> nonce_bytes =
      access::find_item_bytes<zq_encoding::Bytes>(*detail, "nonce");
  if (!nonce_bytes) {
    // The outcome is the same with or without the record: the log argument decides only whether
    // the reason is reported.
    if (log == ReadLog::Report) ZQ_LOG(Level::Warn, "missing icons.details.nonce");
    return std::nullopt;
  }
  auto nonce = zq_crypto::aes_key::DecryptionNonce::try_from(*nonce_bytes);
  if (!nonce) {
    if (log == ReadLog::Report) ZQ_LOG(Level::Warn, "icons.details.nonce has wrong len");
    return std::nullopt;
  }
  std::optional<zq_uuid::Uuid<zq_uuid::File>> file_id;
  // The file id is optional: an icon without a string "fileId" is still returned, with that field
  // empty, unlike one whose nonce cannot be read.
  if (const auto id = access::find_string(*detail, "fileId")) file_id.emplace(*id);
  return IconKey{.nonce = *nonce,
                 .file_id = std::move(file_id),
                 .encryption_key = json::load_encryption_jwk(*detail, log),
                 .signing_key = json::load_signing_jwk(*detail, log)};
}

// Sets `key` to `text` unless it holds that string already.
void set_text_key(zq_json::Object& object, std::string_view key, std::string_view text) {
  // The comparison is with an optional, so a missing key differs from every text, the empty one
  // included, and gets written.
  if (access::find_string(object, key) != text) json::update_json_str(object, key, text);
}

// The keys of an overview in the order the overview writer puts them.
constexpr std::string_view kWrittenKeyOrder[] = {
    "title", "url",        "URLs",       "passkey", "ps",    "pbe",       "pgrng",   "tags",
    "scope", "autosubmit", "q4UserUUID", "appIds",  "icons", "locations", "shortcut"};

// `object` with the keys of kWrittenKeyOrder first, in that order, then any
// others in the order they had.
zq_json::Object in_written_order(zq_json::Object object) {
  // Marks the members already moved out. A moved value must not be placed again, and the last loop
  // uses the marks to find what the key list did not name.
  std::vector<bool> placed(object.size(), false);
  zq_json::Object ordered;
  auto place = [&](std::size_t i) {
    ordered.append(object.members()[i].key, std::move(object.value_at(i)));
    placed[i] = true;
  };
  for (std::string_view key : kWrittenKeyOrder) {
    // The search goes on after a match, so members sharing a key are all placed, in their order.
    // Keys "x", "url", "title" come out as "title", "url", "x".
    for (std::size_t i = 0; i < object.size(); ++i) {
      if (!placed[i] && object.members()[i].key == key) place(i);
    }
  }
  for (std::size_t i = 0; i < object.size(); ++i) {
    if (!placed[i]) place(i);
  }
  return ordered;
}

}  // namespace

namespace json {

// Prefers the "passkey" object and turns to the legacy keys when that object, its credential or
// its "rpId" cannot be read. The remaining fields are optional: a bad one is left empty and the
// passkey is still returned.
std::optional<PasskeyOverview> load_passkey_overview(const zq_json::Object& overview) {
  const zq_json::Object* passkey = access::find_object(overview, "passkey");
  std::optional<zq_encoding::Bytes> credential_id;
  std::optional<std::string_view> rp_id;
  if (passkey != nullptr) {
    credential_id = access::find_item_bytes<zq_encoding::Bytes>(*passkey, "credentialId");
    rp_id = access::find_string(*passkey, "rpId");
  }
  // Past this line `passkey` is not null, since both values can only have come from it; the
  // lookups below depend on that.
  if (!credential_id || !rp_id) return read_legacy_passkey(overview);

  PasskeyOverview model{.credential_id = std::move(*credential_id),
                        .rp_id = zq_opaque_types::OpaqueString(*rp_id),
                        .user_handle = std::nullopt,
                        .prf = std::nullopt};
  if (const zq_json::Object* prf = access::find_object(*passkey, "prf")) {
    // The count must fit eight bits: 255 is kept, while 256 leaves the field empty instead of
    // wrapping to 0.
    std::optional<std::uint64_t> count = access::find_u64(*prf, "numCreds");
    if (count && *count < 256) model.prf = static_cast<std::uint8_t>(*count);
  }
  // The condition also assigns: a handle that decodes is stored and ends the search, and one that
  // does not leaves the field empty, so the other spelling of the key is tried next.
  if (const auto handle = access::find_string(*passkey, "userHandle");
      handle && (model.user_handle = access::decode_item_bytes<zq_encoding::Bytes>(*handle))) {
    return model;
  }
  if (const auto handle = access::find_string(*passkey, "user_handle")) {
    // This spelling is decoded with from_base64, not with the item byte decoder used for
    // "userHandle", so the two branches cannot simply be merged.
    if (auto bytes = zq_encoding::from_base64<zq_encoding::Bytes>(*handle))
      model.user_handle = std::move(*bytes);
  }
  return model;
}

// Works on a copy, so the model keeps its entries and can be written again. The three lists must
// be put back before the keys are ordered, or the ordering would miss them.
zq_json::Object write_overview(const ItemOverview& model) {
  zq_json::Object written = model.object_;
  put_taken_entries(written, "URLs", model.urls_);
  put_taken_entries(written, "appIds", model.apps_);
  put_taken_entries(written, "locations", model.locations_);
  // Only an overview begun by the default constructor is put in the fixed order; for the others
  // the object is returned without reordering.
  if (model.made_by_program_) return in_written_order(std::move(written));
  return written;
}

}  // namespace json

// ---- ItemOverview

ItemOverview::ItemOverview() : made_by_program_(true) {
  // The title key exists from the start because set_title("") writes nothing on a new overview:
  // the title already reads as empty.
  json::update_json_str(object_, "title", "");
}

ItemOverview ItemOverview::from_raw_parts(const zq_uuid::Uuid<zq_uuid::Item>& item_id,
                                          const zq_json::Object& overview) {
  // Copies the object and hands the copy to the overload below, which takes entries out of what it
  // is given; the caller's object stays complete.
  return from_raw_parts(item_id, zq_json::Object(overview));
}

ItemOverview ItemOverview::from_raw_parts(const zq_uuid::Uuid<zq_uuid::Item>& item_id,
                                          zq_json::Object&& overview) {
  ItemOverview model(std::move(overview));
  zq_json::Object& object = model.object_;
  // Runs read_url over the entries of "URLs" and keeps the results in the vector. From here on the
  // model's object no longer holds those entries, so they must be read from the vector.
  json::take_entries(object, "URLs", model.urls_, read_url,
                     [&] { ZQ_LOG(Level::Warn, "ItemUrl is not an object in item {}", item_id); });
  // An identifier, for the log record.
  const std::string overview_uuid(access::text_or_empty(object, "uuid"));
  // The name in this record comes from the overview's own "uuid", unlike the other records here.
  // It was copied to a string beforehand, so it does not depend on the object while that is being
  // changed.
  json::take_entries(object, "appIds", model.apps_, read_app, [&] {
    ZQ_LOG(Level::Warn, "failed to load AppId for item {}", overview_uuid);
  });
  json::take_entries(
      object, "locations", model.locations_,
      [&](zq_json::Value& element) { return read_location(item_id, element); },
      [&] { ZQ_LOG(Level::Warn, "ItemLocation is not an object in item {}", item_id); });
  // What cannot be read of the icon is reported once, here; the accessor
  // reads quietly.
  (void)read_icon_key(object, ReadLog::Report);
  return model;
}

std::string_view ItemOverview::title() const { return access::text_or_empty(object_, "title"); }
std::string_view ItemOverview::ainfo() const { return access::text_or_empty(object_, "ainfo"); }
std::string_view ItemOverview::url() const { return access::text_or_empty(object_, "url"); }

std::optional<PasskeyOverview> ItemOverview::passkey() const {
  return json::load_passkey_overview(object_);
}

// Gives a whole number from 0 to 100 whatever number is stored: 87.5 reads as 88, 250 as 100 and
// -3 as 0.
std::optional<std::uint8_t> ItemOverview::ps() const {
  const zq_json::Value* value = object_.find("ps");
  std::optional<double> number = value == nullptr ? std::nullopt : value->as_f64();
  // NaN has to be refused here: clamping lets it through, and casting it to an integer is
  // undefined.
  if (!number || std::isnan(*number)) return std::nullopt;
  // Clamping comes before the cast, so the rounded value fits eight bits, even for an infinite
  // number.
  return static_cast<std::uint8_t>(std::round(std::clamp(*number, 0.0, 100.0)));
}

std::optional<float> ItemOverview::pbe() const {
  const zq_json::Value* value = object_.find("pbe");
  std::optional<double> number = value == nullptr ? std::nullopt : value->as_f64();
  if (!number) return std::nullopt;
  return to_nearest_f32(*number);
}

std::optional<bool> ItemOverview::pgrng() const { return read_bool(object_, "pgrng"); }

// Replaces each backslash with a slash, so a\b becomes a/b. The length does not change, which is
// why the size can be given before the text is filled in.
zq_opaque_types::OpaqueString tag_as_stored(std::string_view tag) {
  return zq_opaque_types::OpaqueString::written(tag.size(), [&](std::span<char> out) {
    std::ranges::replace_copy(tag, out.begin(), '\\', '/');
  });
}

// A "tags" that is missing or not an array reads as no tags, and elements that are not strings are
// passed over: "a", 3, "b" gives two tags.
Tags ItemOverview::tags() const {
  Tags tags;
  const zq_json::Value* value = object_.find("tags");
  const zq_json::Array* array = value == nullptr ? nullptr : value->as_array();
  if (array == nullptr) return tags;
  for (const zq_json::Value& element : *array) {
    if (const auto tag = element.as_string()) tags.push_back(tag_as_stored(*tag));
  }
  return tags;
}

bool ItemOverview::hidden_from_mini() const {
  // The match is exact, including the capital; a missing or different "scope" leaves the item
  // shown.
  return access::find_string(object_, "scope") == "Never";
}

// Both words are matched exactly in lower case. Anything else, a missing key too, is the default,
// so an unknown word cannot turn submitting on or off.
ItemAutosubmit ItemOverview::autosubmit() const {
  const auto value = access::find_string(object_, "autosubmit");
  if (value == "always") return ItemAutosubmit::Always;
  if (value == "never") return ItemAutosubmit::Never;
  return ItemAutosubmit::Default;
}

std::optional<zq_uuid::Uuid<zq_uuid::User>> ItemOverview::q4_user_uuid() const {
  const auto user = access::find_string(object_, "q4UserUUID");
  if (!user) return std::nullopt;
  return zq_uuid::Uuid<zq_uuid::User>(*user);
}

std::optional<IconKey> ItemOverview::icon() const { return read_icon_key(object_, ReadLog::Quiet); }

// No object at all gives nothing, which callers can tell from an object whose flags are all false.
std::optional<SentrelExclusions> ItemOverview::sentrel_exclusions() const {
  const zq_json::Object* flags = access::find_object(object_, "sentrelExclusions");
  if (flags == nullptr) return std::nullopt;
  // Compares an optional with true, so a flag that is missing or not a boolean counts as not set.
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

std::optional<ItemShortcut> ItemOverview::shortcut() const {
  const zq_json::Object* shortcut = access::find_object(object_, "shortcut");
  // Only the object itself is required: a missing "caseSensitive" reads as false and does not lose
  // the shortcut.
  if (shortcut == nullptr) return std::nullopt;
  return ItemShortcut{.value = access::string_or_empty(*shortcut, "value"),
                      .case_sensitive = read_bool(*shortcut, "caseSensitive").value_or(false)};
}

void ItemOverview::set_title(std::string_view title) {
  if (this->title() != title) json::update_json_str(object_, "title", title);
}

void ItemOverview::set_url(std::string_view url) {
  if (this->url() != url) json::save_non_empty_str(object_, "url", url);
}

// Replaces the list of tags while disturbing the stored entries as little as it can. Elements that
// are not strings survive only if the tags turn out unchanged; a rebuilt array leaves them out.
void ItemOverview::set_tags(const Tags& tags) {
  Tags written;
  written.reserve(tags.size());
  // The new tags get their stored form first, because tags() returns that form: setting a\b over a
  // stored a/b must count as no change.
  for (const zq_opaque_types::OpaqueString& tag : tags)
    written.push_back(tag_as_stored(tag.view()));
  // Order and repeats count in this comparison, so reordering the same tags does rebuild the
  // array.
  if (this->tags() == written) return;
  if (written.empty()) {
    object_.remove("tags");
    return;
  }
  // A tag that was stored already keeps its entry as it was written (a
  // lone surrogate escape, a backslash); a new one is written as stored.
  std::vector<const zq_json::Value*> stored;
  // The collected pointers lead into the array held by the object, so "tags" must not be changed
  // until the new array is complete.
  if (const zq_json::Value* value = object_.find("tags"); value != nullptr && value->is_array()) {
    for (const zq_json::Value& element : *value->as_array()) {
      if (element.is_string()) stored.push_back(&element);
    }
  }
  zq_json::Array array;
  for (const zq_opaque_types::OpaqueString& tag : written) {
    // Looks for the first stored entry with the same stored form that no earlier tag has used.
    // Used entries are null, so the null test must precede the dereference.
    auto kept = std::ranges::find_if(stored, [&](const zq_json::Value* element) {
      return element != nullptr && tag_as_stored(*element->as_string()) == tag;
    });
    if (kept == stored.end()) {
      array.emplace_back(tag);
      continue;
    }
    // Copies the entry as it was written and then marks it used, so each entry serves one tag.
    // With "x" stored once and "x" set twice, the first keeps the entry and the second is added as
    // new.
    array.push_back(**kept);
    *kept = nullptr;
  }
  // This replaces the array the pointers lead into, so it has to be the last step.
  object_.set("tags", std::move(array));
}

void ItemOverview::set_ps(std::optional<std::uint8_t> ps) {
  // The comparison is with the value as read: a stored 99.6 reads as 100, and setting 100 leaves
  // 99.6 in place.
  if (this->ps() != ps) json::save_or_remove(object_, "ps", ps);
}

void ItemOverview::set_pbe(std::optional<float> pbe) {
  // Compared as 32-bit floats, so setting back the value just read keeps the stored number with
  // all its digits.
  if (this->pbe() != pbe) json::save_or_remove(object_, "pbe", pbe);
}

void ItemOverview::set_pgrng(std::optional<bool> pgrng) {
  if (this->pgrng() != pgrng) json::save_or_remove(object_, "pgrng", pgrng);
}

// ---- ItemUrl

namespace {

// The one table of mode words, used for both directions: url_mode_text writes from it and
// url_mode_named searches it through enum_named. A new mode needs its case here, or it is written
// as an empty text.
constexpr std::string_view url_mode_word(ItemUrlMode mode) {
  switch (mode) {
    case ItemUrlMode::Default:
      return "default";
    case ItemUrlMode::Host:
      return "host";
    case ItemUrlMode::Never:
      return "never";
  }
  return {};
}

}  // namespace

std::string_view url_mode_text(ItemUrlMode mode) { return url_mode_word(mode); }

ItemUrlMode url_mode_named(std::string_view text) {
  // Text that names no mode gives Default and no error, so an entry with an unknown mode is still
  // usable.
  return zq_json::enum_named<url_mode_word>(text).value_or(ItemUrlMode::Default);
}

// Writes all three keys, even for an empty label or the default mode, in the order "u", "l", "m".
ItemUrl ItemUrl::new_(std::string_view url, std::string_view label, ItemUrlMode mode) {
  zq_json::Object object;
  json::update_json_str(object, "u", url);
  json::update_json_str(object, "l", label);
  json::update_json_str(object, "m", url_mode_text(mode));
  return ItemUrl(std::move(object));
}

std::string_view ItemUrl::url() const { return json::access::text_or_empty(object_, "u"); }
std::string_view ItemUrl::label() const { return json::access::text_or_empty(object_, "l"); }

ItemUrlMode ItemUrl::mode() const {
  return url_mode_named(json::access::find_string(object_, "m").value_or(std::string_view()));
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
  // An unknown stored word reads as Default, so setting Default leaves that word in the entry;
  // setting Host or Never replaces it.
  if (this->mode() != mode) json::update_json_str(object_, "m", url_mode_text(mode));
}

// ---- ItemApp

ItemApp ItemApp::new_(std::string_view id, std::string_view name, std::string_view type,
                      std::optional<std::string_view> ctx) {
  zq_json::Object object;
  json::update_json_str(object, "id", id);
  json::update_json_str(object, "name", name);
  json::update_json_str(object, "type", type);
  // An absent context writes no key, while an empty one is written as an empty text; ctx() keeps
  // the two apart when reading.
  if (ctx) json::update_json_str(object, "ctx", *ctx);
  return ItemApp(std::move(object));
}

std::string_view ItemApp::id() const { return json::access::text_or_empty(object_, "id"); }
std::string_view ItemApp::name() const { return json::access::text_or_empty(object_, "name"); }
std::string_view ItemApp::type() const { return json::access::text_or_empty(object_, "type"); }
std::optional<std::string_view> ItemApp::ctx() const {
  return json::access::find_string(object_, "ctx");
}

// These setters go through set_text_key, so setting an empty text on an entry without the key does
// add it, unlike the ItemUrl setters.
void ItemApp::set_id(std::string_view id) { set_text_key(object_, "id", id); }
void ItemApp::set_name(std::string_view name) { set_text_key(object_, "name", name); }
void ItemApp::set_type(std::string_view type) { set_text_key(object_, "type", type); }
void ItemApp::set_ctx(std::string_view ctx) { set_text_key(object_, "ctx", ctx); }

// ---- ItemLocation

ItemLocation ItemLocation::new_(std::string_view name, std::optional<Coordinates> coordinates) {
  zq_json::Object object;
  // The tag is written even when there are no coordinates, because read_location refuses an entry
  // without it.
  json::update_json_str(object, "k", "latlong");
  json::update_json_str(object, "n", name);
  ItemLocation location(std::move(object));
  location.set_coordinates(coordinates);
  return location;
}

std::string_view ItemLocation::name() const { return json::access::text_or_empty(object_, "n"); }

std::optional<Coordinates> ItemLocation::coordinates() const {
  return read_tagged_coordinates(object_);
}

void ItemLocation::set_name(std::string_view name) { set_text_key(object_, "n", name); }

// Changes only what differs: from 1, 2 to 1, 3 just "lon" is rewritten, and "lat" keeps the number
// as it was stored.
void ItemLocation::set_coordinates(const std::optional<Coordinates>& coordinates) {
  const std::optional<Coordinates> held = this->coordinates();
  // Also returns when nothing is held and nothing is given, so a "v" that could not be read is not
  // removed by clearing.
  if (held == coordinates) return;
  if (!coordinates) {
    // Only "v" goes; the name and the tag remain, so the entry still reads as a location.
    object_.remove("v");
    return;
  }
  zq_json::Object& value = json::access::child_object(object_, "v");
  // With nothing held there is no old value to compare with, so both numbers are written; the test
  // for that must come before the dereference.
  if (!held || held->latitude != coordinates->latitude) {
    json::update_json_f64(value, "lat", coordinates->latitude);
  }
  if (!held || held->longitude != coordinates->longitude) {
    json::update_json_f64(value, "lon", coordinates->longitude);
  }
}

}  // namespace zq_model_item
