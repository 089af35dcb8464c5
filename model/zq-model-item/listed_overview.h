#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json/error.h"
#include "foundation/opaque/opaque_string.h"
#include "model/zq-model-item/overview.h"

namespace zq_model_item {

// What a vault's item listing shows of a decrypted overview: its title and
// its websites ("URLs" and the legacy single "url"), read straight from the
// overview's JSON text without building the overview. Meant to be used
// again for item after item: reading keeps the storage of the last one.
// What it reads is decrypted item text, held in wiping strings; the values
// it does not show are stepped over, not decoded.
class ListedOverview {
 public:
  // A readable entry of "URLs".
  struct Url {
    zq_opaque_types::OpaqueString url;
    zq_opaque_types::OpaqueString label;
    ItemUrlMode mode = ItemUrlMode::Default;
  };

  // Reads the overview text of the item `item_id`. Accepts and refuses
  // exactly what reading the text as one JSON object does (the item
  // format's reading of a decrypted overview), with that reading's error,
  // and gives the title, "url" and "URLs" entries that
  // ItemOverview::from_raw_parts gives for the object, logging what it
  // logs about "URLs". Other keys are checked, not read; an unusual text
  // (not an object, say) is read through the general reader.
  std::expected<void, zq_json::Error> read(std::string_view text, std::string_view item_id);

  // The first step of read(): an overview of the common form (plain keys;
  // title, url and the "u", "l", "m" of each "URLs" entry simple strings
  // given once; the other values simple strings, plain integers, literals
  // or arrays of those: zq_json::PlainCursor's words) read in one pass
  // without a token reader. False, with the parts in no
  // particular state, for any other text, which read() hands on to the
  // general reading.
  bool read_common(std::string_view text);

  // The same parts of an overview already read.
  void assign(const ItemOverview& overview);

  const zq_opaque_types::OpaqueString& title() const { return title_; }
  // The legacy single website.
  const zq_opaque_types::OpaqueString& url() const { return url_; }
  // The readable entries of "URLs", in order.
  std::span<const Url> urls() const { return {urls_.data(), url_count_}; }
  // The websites as get_item_urls gives an overview's: the "URLs" entries,
  // or, when there are none, one entry of the legacy "url" (empty label,
  // mode Default) unless that is empty.
  std::span<const Url> websites() const;

 private:
  // The next entry of "URLs", emptied.
  Url& add_url();
  void clear();
  // Makes `legacy_` when websites() gives it.
  void finish();

  zq_opaque_types::OpaqueString title_;
  zq_opaque_types::OpaqueString url_;
  std::vector<Url> urls_;  // the first url_count_ are this overview's
  std::size_t url_count_ = 0;
  Url legacy_;  // the website made from `url_`, when it stands in
};

}  // namespace zq_model_item
