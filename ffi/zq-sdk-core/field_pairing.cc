#include "ffi/zq-sdk-core/field_pairing.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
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
constexpr const Resemblance& kUnchangedInPlace = kTiers[0];
constexpr const Resemblance& kUnchangedMoved = kTiers[1];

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
// of fields (by section, then within it); and its gap among the anchors of
// its id in its section.
struct Traits {
  std::uint32_t id = kNone;
  std::uint32_t section = kNone;
  std::uint32_t title = kNone;
  std::uint32_t type = kNone;
  std::uint32_t value = kNone;
  std::uint32_t rank = 0;
  std::size_t position = 0;
  std::uint32_t gap = 0;

  // Whether it has a group: an id, and a stored section (its own).
  bool grouped() const { return id != kNone && section != kNone; }
  std::pair<std::uint32_t, std::uint32_t> group() const { return {id, section}; }
};

// Which pairs a pass of a tier makes, after the resemblance (see
// pair_fields): with its partner, within its gap, the first left, at its
// rank in its section (the passes of other sections).
enum class Order { Partner, Gap, First, RankInSection };

using Key = std::array<std::uint32_t, 6>;

// The key of a tier's class: the id and the members the tier names true.
std::optional<Key> class_key(const Traits& traits, const Resemblance& tier) {
  if (traits.id == kNone) return std::nullopt;
  return Key{traits.id,
             tier.same_section ? traits.section : 0,
             tier.title ? traits.title : 0,
             tier.type ? traits.type : 0,
             tier.value ? traits.value : 0,
             0};
}

// The key under which `traits` pairs in `tier` by `order`: its class,
// then its partner's place (Partner; none without one), its gap or its
// rank in its section.
std::optional<Key> ordered_key(const Traits& traits, const Resemblance& tier, Order order,
                               std::optional<std::size_t> place) {
  auto key = class_key(traits, tier);
  if (!key) return std::nullopt;
  std::uint32_t& last = (*key)[5];
  switch (order) {
    case Order::Partner:
      if (!place) return std::nullopt;
      last = static_cast<std::uint32_t>(*place);
      break;
    case Order::Gap:
      last = traits.gap;
      break;
    case Order::RankInSection:
      last = traits.rank;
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

// The end of the run of `members` from `begin` that share its group.
template <typename GroupOf>
std::size_t end_of_group(std::span<const std::size_t> members, std::size_t begin,
                         GroupOf group_of) {
  std::size_t end = begin;
  while (end < members.size() && group_of(members[end]) == group_of(members[begin])) ++end;
  return end;
}

class FieldPairing {
 public:
  FieldPairing(const Item& edited, const std::vector<zq_model_item::Section>& stored,
               const std::vector<std::optional<std::size_t>>& own_section)
      : edited_fields_(edited.fields) {
    describe_edited(edited, own_section);
    describe_stored(stored);
    pairs_ = Pairs(edited_.size(), stored_.size());
    partner_.assign(edited_.size(), std::nullopt);
    set_twins_in_place();
    pair_alone_alike(kUnchangedInPlace);
    pair_alone_alike(kUnchangedMoved);
    set_gaps();
    for (std::size_t t = 0; t < kTiers.size() && !done(); ++t) pair_tier(kTiers[t]);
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

  // Pairs each field left that the tier's resemblance makes the only one
  // of its class with the only stored field left of that class.
  void pair_alone_alike(const Resemblance& tier) {
    std::map<Key, std::pair<std::size_t, std::size_t>> counts;
    for (std::size_t f = 0; f < edited_.size(); ++f) {
      if (pairs_.match[f]) continue;
      if (const auto key = class_key(edited_[f], tier)) ++counts[*key].first;
    }
    for (std::size_t s = 0; s < stored_.size(); ++s) {
      if (pairs_.taken[s]) continue;
      if (const auto key = class_key(stored_[s], tier)) ++counts[*key].second;
    }
    auto alone = [&](const Traits& traits) -> std::optional<Key> {
      auto key = class_key(traits, tier);
      if (!key) return std::nullopt;
      const auto count = counts.find(*key);
      if (count == counts.end() || count->second != std::pair<std::size_t, std::size_t>(1, 1)) {
        return std::nullopt;
      }
      return key;
    };
    pair_by_key<Key>(
        pairs_, [&](std::size_t f) { return alone(edited_[f]); },
        [&](std::size_t s) { return alone(stored_[s]); });
  }

  // The anchors of each group, from the pairs made so far in the fields'
  // own sections (those of fields shown unchanged and alone alike), and
  // the gap of every grouped field and stored field: how many of its
  // group's anchors come before it.
  void set_gaps() {
    struct Kept {
      std::pair<std::uint32_t, std::uint32_t> group;
      std::size_t edited;
      std::size_t stored;
    };
    std::vector<Kept> kept;
    for (std::size_t f = 0; f < edited_.size(); ++f) {
      if (!pairs_.match[f]) continue;
      const Traits& twin = stored_[*pairs_.match[f]];
      if (edited_[f].section == twin.section) {
        kept.push_back({edited_[f].group(), edited_[f].position, twin.position});
      }
    }
    if (kept.empty()) return;
    std::ranges::sort(kept, {}, [](const Kept& k) { return std::pair(k.group, k.edited); });
    using Places = std::vector<std::size_t>;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::pair<Places, Places>> anchors;
    for (auto run = kept.begin(); run != kept.end();) {
      const auto end =
          std::find_if(run, kept.end(), [&](const Kept& k) { return k.group != run->group; });
      std::vector<std::size_t> stored_places;
      for (auto k = run; k != end; ++k) stored_places.push_back(k->stored);
      auto& [edited_anchors, stored_anchors] = anchors[run->group];
      for (const std::size_t i : longest_increasing_chain(stored_places)) {
        edited_anchors.push_back(run[static_cast<std::ptrdiff_t>(i)].edited);
        stored_anchors.push_back(run[static_cast<std::ptrdiff_t>(i)].stored);
      }
      run = end;
    }
    auto set = [&](std::vector<Traits>& side, Places std::pair<Places, Places>::*anchors_of) {
      for (Traits& traits : side) {
        if (!traits.grouped()) continue;
        const auto of_group = anchors.find(traits.group());
        if (of_group == anchors.end()) continue;
        const Places& places = of_group->second.*anchors_of;
        traits.gap = static_cast<std::uint32_t>(std::ranges::upper_bound(places, traits.position) -
                                                places.begin());
      }
    };
    set(edited_, &std::pair<Places, Places>::first);
    set(stored_, &std::pair<Places, Places>::second);
  }

  // Where a group has as many fields as stored fields, each field's twin in
  // place: the stored field of its rank (the k-th field the k-th stored
  // field, counting every field and stored field of the group).
  void set_twins_in_place() {
    twin_in_place_.assign(edited_.size(), std::nullopt);
    using Rank = std::pair<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t>;
    std::vector<std::pair<Rank, std::size_t>> twins;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::ptrdiff_t> balance;
    for (std::size_t s = 0; s < stored_.size(); ++s) {
      if (!stored_[s].grouped()) continue;
      twins.push_back({{stored_[s].group(), stored_[s].rank}, s});
      --balance[stored_[s].group()];
    }
    for (const Traits& field : edited_) {
      if (field.grouped()) ++balance[field.group()];
    }
    std::ranges::sort(twins);
    for (std::size_t f = 0; f < edited_.size(); ++f) {
      const Traits& field = edited_[f];
      if (!field.grouped() || balance[field.group()] != 0) continue;
      const Rank rank{field.group(), field.rank};
      const auto twin =
          std::ranges::lower_bound(twins, rank, {}, &std::pair<Rank, std::size_t>::first);
      twin_in_place_[f] = twin->second;
    }
  }

  // Each field left in a group gets a partner among the stored fields left
  // of its group. In a group with as many fields as stored fields, that is
  // its twin in place while that one is left; in any other group it is by
  // place among those left: within each gap, the k-th field the k-th stored
  // field; where a gap holds more of one side than of the other, the ones
  // over go to the nearest gaps that lack them (those nearest the gap's
  // edge first, in order).
  void set_partners() {
    std::ranges::fill(partner_, std::nullopt);
    std::vector<std::size_t> fields;
    for (std::size_t f = 0; f < edited_.size(); ++f) {
      if (pairs_.match[f] || !edited_[f].grouped()) continue;
      if (twin_in_place_[f]) {
        if (!pairs_.taken[*twin_in_place_[f]]) partner_[f] = twin_in_place_[f];
        continue;
      }
      fields.push_back(f);
    }
    std::ranges::sort(fields, {}, [&](std::size_t f) {
      return std::pair(edited_[f].group(), edited_[f].position);
    });
    std::vector<std::size_t> twins;
    for (std::size_t s = 0; s < stored_.size(); ++s) {
      if (!pairs_.taken[s] && stored_[s].grouped()) twins.push_back(s);
    }
    std::ranges::stable_sort(twins, {}, [&](std::size_t s) { return stored_[s].group(); });
    auto field_group = [&](std::size_t f) { return edited_[f].group(); };
    auto twin_group = [&](std::size_t s) { return stored_[s].group(); };
    std::size_t f = 0;
    std::size_t s = 0;
    while (f < fields.size() && s < twins.size()) {
      if (field_group(fields[f]) < twin_group(twins[s])) {
        f = end_of_group(fields, f, field_group);
      } else if (twin_group(twins[s]) < field_group(fields[f])) {
        s = end_of_group(twins, s, twin_group);
      } else {
        const std::size_t f_end = end_of_group(fields, f, field_group);
        const std::size_t s_end = end_of_group(twins, s, twin_group);
        partner_group(std::span(fields).subspan(f, f_end - f),
                      std::span(twins).subspan(s, s_end - s));
        f = f_end;
        s = s_end;
      }
    }
  }

  void partner_group(std::span<const std::size_t> fields, std::span<const std::size_t> twins) {
    auto make = [&](std::span<const std::size_t> these, std::span<const std::size_t> those) {
      for (std::size_t k = 0; k < these.size(); ++k) partner_[these[k]] = those[k];
    };
    // Fields or stored fields over from earlier gaps, nearest last; only
    // one side's wait at a time.
    std::vector<std::size_t> waiting;
    bool fields_wait = false;
    std::size_t f = 0;
    std::size_t s = 0;
    while (f < fields.size() || s < twins.size()) {
      const std::uint32_t gap = std::min(f < fields.size() ? edited_[fields[f]].gap : kNone,
                                         s < twins.size() ? stored_[twins[s]].gap : kNone);
      std::size_t f_end = f;
      while (f_end < fields.size() && edited_[fields[f_end]].gap == gap) ++f_end;
      std::size_t s_end = s;
      while (s_end < twins.size() && stored_[twins[s_end]].gap == gap) ++s_end;
      auto here = fields.subspan(f, f_end - f);
      auto there = twins.subspan(s, s_end - s);
      auto take_waiting = [&](std::size_t count) {
        const auto taken = std::span(waiting).last(count);
        return std::vector<std::size_t>(taken.begin(), taken.end());
      };
      if (here.size() > there.size() && !fields_wait && !waiting.empty()) {
        const std::size_t count = std::min(here.size() - there.size(), waiting.size());
        make(here.first(count), take_waiting(count));
        waiting.resize(waiting.size() - count);
        here = here.subspan(count);
      } else if (here.size() < there.size() && fields_wait && !waiting.empty()) {
        const std::size_t count = std::min(there.size() - here.size(), waiting.size());
        make(take_waiting(count), there.first(count));
        waiting.resize(waiting.size() - count);
        there = there.subspan(count);
      }
      const std::size_t both = std::min(here.size(), there.size());
      make(here.first(both), there.first(both));
      const auto over = here.size() > both ? here.subspan(both) : there.subspan(both);
      if (!over.empty()) {
        fields_wait = here.size() > both;
        waiting.insert(waiting.end(), over.begin(), over.end());
      }
      f = f_end;
      s = s_end;
    }
  }

  void pair_tier(const Resemblance& tier) {
    set_partners();
    if (tier.same_section) pair_in_order(tier, Order::Partner, false);
    const std::array orders{tier.same_section ? Order::Gap : Order::RankInSection, Order::First};
    bool spared = false;
    for (const Order order : orders) spared = pair_in_order(tier, order, true);
    // A last pass that spared nothing left no field of a class with a stored
    // field of it: passes that spare nothing would pair no more.
    if (!spared) return;
    for (const Order order : orders) pair_in_order(tier, order, false);
  }

  // Pairs in `order` the fields and stored fields left that resemble each
  // other as the tier says. With `spare_partners`, a stored field is left
  // out while it is the partner of a field left that cannot pair in this
  // tier. Gives whether any stored field left was spared.
  bool pair_in_order(const Resemblance& tier, Order order, bool spare_partners) {
    std::vector<bool> spared(stored_.size(), false);
    bool any_spared = false;
    if (spare_partners) {
      std::set<Key> classes_left;
      for (std::size_t s = 0; s < stored_.size(); ++s) {
        if (pairs_.taken[s]) continue;
        if (const auto key = class_key(stored_[s], tier)) classes_left.insert(*key);
      }
      for (std::size_t f = 0; f < edited_.size(); ++f) {
        if (pairs_.match[f] || !partner_[f] || pairs_.taken[*partner_[f]]) continue;
        const auto key = class_key(edited_[f], tier);
        if (!key || !classes_left.contains(*key)) any_spared = spared[*partner_[f]] = true;
      }
    }
    pair_by_key<Key>(
        pairs_, [&](std::size_t f) { return ordered_key(edited_[f], tier, order, partner_[f]); },
        [&](std::size_t s) -> std::optional<Key> {
          if (spared[s]) return std::nullopt;
          return ordered_key(stored_[s], tier, order, s);
        });
    return any_spared;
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
  // Each field's twin in place, where its group has one (see
  // set_twins_in_place).
  std::vector<std::optional<std::size_t>> twin_in_place_;
  // Set again at each tier: each grouped field's partner by place.
  std::vector<std::optional<std::size_t>> partner_;
};

}  // namespace

std::vector<std::optional<StoredFieldPlace>> pair_fields(
    const Item& edited, const std::vector<zq_model_item::Section>& stored,
    const std::vector<std::optional<std::size_t>>& own_section) {
  return FieldPairing(edited, stored, own_section).places();
}

}  // namespace zq_sdk_core::model::item
