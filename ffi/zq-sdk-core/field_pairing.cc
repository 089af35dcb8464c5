#include "ffi/zq-sdk-core/field_pairing.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <span>
#include <string_view>
#include <utility>

#include "ffi/zq-sdk-core/field_conversion.h"
#include "ffi/zq-sdk-core/field_sections.h"
#include "ffi/zq-sdk-core/pair_by_key.h"

namespace zq_sdk_core::model::item {
namespace {

using item_field::ItemField;
using item_field::ItemFieldType;

// How much an edited field has in common with a stored field of its id:
// whether it stands in that field's section, and which of the title, the
// type and the value it shows the same.
struct Resemblance {
  bool same_section = false;
  bool title = false;
  bool type = false;
  bool value = false;
};

// The pairing tiers, best first (see pair_fields). Every tier comes after
// each tier that resembles more (whose true members include its own), so
// when a tier's turn comes, no field left has a stored field left that
// resembles it more: the two resemble each other as the tier says exactly
// when the members the tier names true are equal.
constexpr std::array<Resemblance, 16> kTiers = [] {
  std::array<Resemblance, 16> tiers{};
  std::size_t next = 0;
  tiers[next++] = {true, true, true, true};
  tiers[next++] = {false, true, true, true};
  for (const bool same_section : {true, false}) {
    for (const auto& [title, type, value] :
         {std::array{true, true, false}, std::array{true, false, true},
          std::array{false, true, true}, std::array{true, false, false},
          std::array{false, true, false}, std::array{false, false, true},
          std::array{false, false, false}}) {
      tiers[next++] = {same_section, title, type, value};
    }
  }
  return tiers;
}();

// Whether `more` names true every member that `than` names true.
constexpr bool includes(const Resemblance& more, const Resemblance& than) {
  auto implies = [](bool a, bool b) { return b || !a; };
  return implies(than.same_section, more.same_section) && implies(than.title, more.title) &&
         implies(than.type, more.type) && implies(than.value, more.value);
}

// The 16 tiers are every resemblance there is, so each tier's betters are
// tiers too; each must come first.
constexpr bool kBettersComeFirst = [] {
  for (std::size_t tier = 0; tier < kTiers.size(); ++tier) {
    for (std::size_t later = tier + 1; later < kTiers.size(); ++later) {
      if (includes(kTiers[later], kTiers[tier])) return false;
    }
  }
  return true;
}();
static_assert(kBettersComeFirst,
              "a tier must come after every tier that resembles more: pairing compares only the "
              "members a tier names true");

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// Numbers for texts, equal texts the same number: each text added has its
// place among them in sorted order, and a text none of them equals is
// kNone. Texts are only compared, never hashed: titles and values are an
// item's secrets, and a hash of a short one would tell it.
class TextNumbers {
 public:
  void add(std::string_view text) { texts_.push_back(text); }
  // Called once, after the last add and before the first find.
  void sort() {
    std::ranges::sort(texts_);
    const auto repeated = std::ranges::unique(texts_);
    texts_.erase(repeated.begin(), repeated.end());
  }
  std::uint32_t find(std::string_view text) const {
    const auto at = std::ranges::lower_bound(texts_, text);
    return at == texts_.end() || *at != text ? kNone
                                             : static_cast<std::uint32_t>(at - texts_.begin());
  }

 private:
  std::vector<std::string_view> texts_;
};

// What the pairing compares of an edited field or a stored field: its id,
// section (an edited field's own), title, type and value as numbers; its
// rank among the fields of its id in its section; its place in the order
// of fields (by section, then within it); and, where its id has anchors,
// its gap and its rank in the gap among the fields the first tier left.
struct Traits {
  std::uint32_t id = kNone;
  std::uint32_t section = kNone;
  std::uint32_t title = kNone;
  std::uint32_t type = kNone;
  std::uint32_t value = kNone;
  std::uint32_t rank = 0;
  std::size_t position = 0;
  std::uint32_t gap = kNone;
  std::uint32_t gap_rank = 0;
};

// Which pairs a pass of a tier makes, after the resemblance: see pair_fields.
enum class Order { RankInGap, Gap, RankInSection, First };

using Key = std::array<std::uint32_t, 7>;

std::optional<Key> key_of(const Traits& traits, const Resemblance& tier, Order order) {
  if (traits.id == kNone) return std::nullopt;
  Key key{traits.id,
          tier.same_section ? traits.section : 0,
          tier.title ? traits.title : 0,
          tier.type ? traits.type : 0,
          tier.value ? traits.value : 0,
          0,
          0};
  switch (order) {
    case Order::RankInGap:
      if (traits.gap == kNone) return std::nullopt;
      key[5] = traits.gap;
      key[6] = traits.gap_rank;
      break;
    case Order::Gap:
      if (traits.gap == kNone) return std::nullopt;
      key[5] = traits.gap;
      break;
    case Order::RankInSection:
      key[5] = traits.rank;
      break;
    case Order::First:
      break;
  }
  return key;
}

// The longest chain of increasing values along `values` (distinct), as
// indices into it: among chains as long, the one that ends at the least
// value, each element preceded likewise.
std::vector<std::size_t> longest_increasing_chain(std::span<const std::size_t> values) {
  constexpr std::size_t kFirst = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> ends;  // the least value's index ending a chain of each length
  std::vector<std::size_t> previous(values.size(), kFirst);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto at =
        std::ranges::lower_bound(ends, values[i], {}, [&](std::size_t end) { return values[end]; });
    if (at != ends.begin()) previous[i] = *(at - 1);
    if (at == ends.end()) {
      ends.push_back(i);
    } else {
      *at = i;
    }
  }
  std::vector<std::size_t> chain;
  for (std::size_t i = ends.empty() ? kFirst : ends.back(); i != kFirst; i = previous[i]) {
    chain.push_back(i);
  }
  std::ranges::reverse(chain);
  return chain;
}

class FieldPairing {
 public:
  FieldPairing(const Item& edited, const std::vector<zq_model_item::Section>& stored,
               const std::vector<std::optional<std::size_t>>& own_section)
      : edited_fields_(edited.fields) {
    describe_edited(edited, own_section);
    describe_stored(stored);
    pairs_ = Pairs(edited_.size(), stored_.size());
    pair_tier(kTiers[0]);
    set_gaps();
    for (std::size_t t = 1; t < kTiers.size() && !done(); ++t) pair_tier(kTiers[t]);
  }

  std::vector<std::optional<StoredFieldPlace>> places() const {
    std::vector<std::optional<StoredFieldPlace>> places(edited_.size());
    for (std::size_t f = 0; f < edited_.size(); ++f) {
      if (pairs_.match[f]) places[f] = stored_places_[*pairs_.match[f]];
    }
    return places;
  }

 private:
  void describe_edited(const Item& edited, const std::vector<std::optional<std::size_t>>& own) {
    edited_.resize(edited.fields.size());
    for (const ItemField& field : edited.fields) {
      if (field.section_id) ids_.add(field.id.view());
    }
    ids_.sort();
    std::map<std::pair<std::uint32_t, std::string_view>, std::uint32_t> ranks;
    for (std::size_t f = 0; f < edited.fields.size(); ++f) {
      const ItemField& field = edited.fields[f];
      if (!field.section_id) continue;
      Traits& traits = edited_[f];
      traits.id = ids_.find(field.id.view());
      if (own[f]) traits.section = static_cast<std::uint32_t>(*own[f]);
      traits.type = static_cast<std::uint32_t>(field.field_type);
      traits.rank = ranks[{traits.id, field.section_id->view()}]++;
    }
    // The order of the fields as the merged item holds them: section by
    // section (fields of no section of the item last).
    const auto section_of_field = section_of_each_field(edited);
    std::size_t position = 0;
    for (const auto& fields : fields_of_each_section(edited, section_of_field)) {
      for (const std::size_t f : fields) edited_[f].position = position++;
    }
    for (std::size_t f = 0; f < edited.fields.size(); ++f) {
      if (!section_of_field[f]) edited_[f].position = position++;
    }
  }

  void describe_stored(const std::vector<zq_model_item::Section>& stored) {
    std::map<std::pair<std::size_t, std::uint32_t>, std::uint32_t> ranks;
    std::vector<std::string_view> titles;
    for (std::size_t s = 0; s < stored.size(); ++s) {
      const auto& fields = stored[s].fields();
      for (std::size_t i = 0; i < fields.size(); ++i) {
        const zq_model_item::SectionField& field = fields[i];
        Traits traits;
        traits.position = stored_.size();
        traits.id = ids_.find(field.id());
        if (traits.id != kNone) {
          traits.section = static_cast<std::uint32_t>(s);
          traits.rank = ranks[{s, traits.id}]++;
          const ItemFieldType type =
              item_field::public_field_type(field.kind()).value_or(ItemFieldType::Unsupported);
          traits.type = static_cast<std::uint32_t>(type);
          titles_.add(field.title());
          // A field of no public type is shown as Unsupported with the
          // empty value.
          stored_values_.push_back(type == ItemFieldType::Unsupported
                                       ? zq_opaque_types::OpaqueString()
                                       : field.value().to_string());
          values_.add(stored_values_.back().view());
        }
        titles.push_back(field.title());
        stored_.push_back(traits);
        stored_places_.push_back({s, i});
      }
    }
    titles_.sort();
    values_.sort();
    auto value = stored_values_.begin();
    for (std::size_t s = 0; s < stored_.size(); ++s) {
      if (stored_[s].id == kNone) continue;
      stored_[s].title = titles_.find(titles[s]);
      stored_[s].value = values_.find((value++)->view());
    }
    for (std::size_t f = 0; f < edited_.size(); ++f) {
      if (edited_[f].id == kNone) continue;
      edited_[f].title = titles_.find(edited_fields_[f].title.view());
      edited_[f].value = values_.find(edited_fields_[f].value.view());
    }
  }

  void pair_tier(const Resemblance& tier) {
    for (const Order order : {Order::RankInGap, Order::Gap, Order::RankInSection, Order::First}) {
      pair_by_key<Key>(
          pairs_, [&](std::size_t f) { return key_of(edited_[f], tier, order); },
          [&](std::size_t s) { return key_of(stored_[s], tier, order); });
    }
  }

  // The anchors of each id: where they stand in the edit and as stored,
  // both increasing.
  struct Anchors {
    std::vector<std::size_t> edited;
    std::vector<std::size_t> stored;
  };

  // The anchors of each id from the pairs of the first tier, and the gap of
  // every field left (see pair_fields).
  void set_gaps() {
    struct Kept {
      std::uint32_t id;
      std::size_t edited;
      std::size_t stored;
    };
    std::vector<Kept> kept;
    for (std::size_t f = 0; f < edited_.size(); ++f) {
      if (pairs_.match[f]) {
        kept.push_back({edited_[f].id, edited_[f].position, stored_[*pairs_.match[f]].position});
      }
    }
    if (kept.empty()) return;
    std::ranges::sort(kept, {}, [](const Kept& k) { return std::pair(k.id, k.edited); });
    std::map<std::uint32_t, Anchors> anchors;
    for (auto run = kept.begin(); run != kept.end();) {
      const auto end =
          std::find_if(run, kept.end(), [&](const Kept& k) { return k.id != run->id; });
      std::vector<std::size_t> stored_places;
      for (auto k = run; k != end; ++k) stored_places.push_back(k->stored);
      Anchors& of_id = anchors[run->id];
      for (const std::size_t i : longest_increasing_chain(stored_places)) {
        of_id.edited.push_back(run[static_cast<std::ptrdiff_t>(i)].edited);
        of_id.stored.push_back(run[static_cast<std::ptrdiff_t>(i)].stored);
      }
      run = end;
    }
    std::vector<std::size_t> edited_in_order(edited_.size());
    for (std::size_t f = 0; f < edited_.size(); ++f) edited_in_order[edited_[f].position] = f;
    set_gaps_of(edited_, edited_in_order, anchors, &Anchors::edited,
                [&](std::size_t f) { return pairs_.match[f].has_value(); });
    std::vector<std::size_t> stored_in_order(stored_.size());
    for (std::size_t s = 0; s < stored_.size(); ++s) stored_in_order[s] = s;
    set_gaps_of(stored_, stored_in_order, anchors, &Anchors::stored,
                [&](std::size_t s) { return static_cast<bool>(pairs_.taken[s]); });
  }

  // The gap of each of `fields` (of one side, `in_order`) that the first
  // tier left and whose id has anchors, and its rank in the gap.
  template <typename Paired>
  static void set_gaps_of(std::vector<Traits>& fields, const std::vector<std::size_t>& in_order,
                          const std::map<std::uint32_t, Anchors>& anchors,
                          std::vector<std::size_t> Anchors::*side, Paired paired) {
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> ranks;
    for (const std::size_t i : in_order) {
      Traits& traits = fields[i];
      if (traits.id == kNone || paired(i)) continue;
      const auto of_id = anchors.find(traits.id);
      if (of_id == anchors.end()) continue;
      const std::vector<std::size_t>& places = of_id->second.*side;
      traits.gap = static_cast<std::uint32_t>(std::ranges::upper_bound(places, traits.position) -
                                              places.begin());
      traits.gap_rank = ranks[{traits.id, traits.gap}]++;
    }
  }

  // Whether no field is left to pair, or no stored field to take.
  bool done() const {
    bool field_left = false;
    for (std::size_t f = 0; f < edited_.size() && !field_left; ++f) {
      field_left = edited_[f].id != kNone && !pairs_.match[f];
    }
    bool stored_left = false;
    for (std::size_t s = 0; s < stored_.size() && !stored_left; ++s) {
      stored_left = stored_[s].id != kNone && !pairs_.taken[s];
    }
    return !field_left || !stored_left;
  }

  TextNumbers ids_;
  TextNumbers titles_;
  TextNumbers values_;
  // The values of the stored fields of the edit's ids, which values_
  // numbers by view (a wiping string's text stays in its buffer when the
  // string moves).
  std::vector<zq_opaque_types::OpaqueString> stored_values_;
  const std::vector<ItemField>& edited_fields_;
  std::vector<Traits> edited_;
  std::vector<Traits> stored_;
  std::vector<StoredFieldPlace> stored_places_;
  Pairs pairs_{0, 0};
};

}  // namespace

std::vector<std::optional<StoredFieldPlace>> pair_fields(
    const Item& edited, const std::vector<zq_model_item::Section>& stored,
    const std::vector<std::optional<std::size_t>>& own_section) {
  return FieldPairing(edited, stored, own_section).places();
}

}  // namespace zq_sdk_core::model::item
