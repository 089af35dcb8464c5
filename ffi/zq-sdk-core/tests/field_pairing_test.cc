#include "ffi/zq-sdk-core/field_pairing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ffi/zq-sdk-core/field_conversion.h"
#include "ffi/zq-sdk-core/item_conversion.h"
#include "ffi/zq-sdk-core/tests/model_test_util.h"

namespace zq_sdk_core::model::item {
namespace {

using item_field::ItemField;
using item_field::ItemFieldType;
using Places = std::vector<std::optional<StoredFieldPlace>>;

// The pairing rule written out plainly, for comparison: every pass tries
// every stored field for every edited one.
class ReferencePairing {
 public:
  // Without `gaps`, no anchors cut the fields of a section into gaps;
  // without `in_place`, no group's fields pair with the twins at their
  // ranks.
  ReferencePairing(const Item& edited, const std::vector<zq_model_item::Section>& stored,
                   const std::vector<std::optional<std::size_t>>& own_section, bool gaps = true,
                   bool in_place = true)
      : edited_(edited),
        own_section_(own_section),
        gaps_(gaps),
        in_place_(in_place),
        match_(edited.fields.size()) {
    for (std::size_t f = 0; f < edited.fields.size(); ++f) {
      const ItemField& field = edited.fields[f];
      std::size_t rank = 0;
      for (std::size_t g = 0; g < f; ++g) {
        rank += edited.fields[g].id == field.id && edited.fields[g].section_id == field.section_id;
      }
      const auto section = std::ranges::find(edited.sections, field.section_id,
                                             [](const auto& s) { return std::optional(s.id); });
      // By section in the edit's order, then by the order of the fields;
      // fields of no section of the item after all.
      const std::size_t section_index = static_cast<std::size_t>(section - edited.sections.begin());
      fields_.push_back({rank, {section_index, f}});
    }
    for (std::size_t s = 0; s < stored.size(); ++s) {
      const auto& fields = stored[s].fields();
      for (std::size_t i = 0; i < fields.size(); ++i) {
        Twin twin{
            {s, i},
            std::string(fields[i].id()),
            0,
            std::string(fields[i].title()),
            item_field::public_field_type(fields[i].kind()).value_or(ItemFieldType::Unsupported),
            ""};
        for (std::size_t j = 0; j < i; ++j) twin.rank += fields[j].id() == fields[i].id();
        if (twin.type != ItemFieldType::Unsupported) {
          twin.value = std::string(fields[i].value().to_string().view());
        }
        twins_.push_back(std::move(twin));
      }
    }
  }

  Places pair() {
    static const Resemblance kTiers[] = {{1, 1, 1, 1}, {0, 1, 1, 1}, {1, 1, 1, 0}, {1, 1, 0, 1},
                                         {1, 0, 1, 1}, {1, 1, 0, 0}, {1, 0, 1, 0}, {1, 0, 0, 1},
                                         {1, 0, 0, 0}, {0, 1, 1, 0}, {0, 1, 0, 1}, {0, 0, 1, 1},
                                         {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}};
    pair_alone_alike(kTiers[0]);
    pair_alone_alike(kTiers[1]);
    if (gaps_) set_gaps();
    for (const Resemblance& tier : kTiers) {
      set_partners();
      auto first = [](std::size_t, std::size_t) { return true; };
      if (tier.same_section) {
        pass(tier, false, [&](std::size_t f, std::size_t t) { return partner_[f] == t; });
        auto gap = [&](std::size_t f, std::size_t t) { return fields_[f].gap == twins_[t].gap; };
        for (const bool spare : {true, false}) {
          pass(tier, spare, gap);
          pass(tier, spare, first);
        }
      } else {
        auto rank = [&](std::size_t f, std::size_t t) { return fields_[f].rank == twins_[t].rank; };
        for (const bool spare : {true, false}) {
          pass(tier, spare, rank);
          pass(tier, spare, first);
        }
      }
    }
    Places places(edited_.fields.size());
    for (std::size_t f = 0; f < places.size(); ++f) {
      if (match_[f]) places[f] = twins_[*match_[f]].place;
    }
    return places;
  }

 private:
  struct Resemblance {
    bool same_section, title, type, value;
  };
  using Position = std::pair<std::size_t, std::size_t>;
  struct Field {
    std::size_t rank;
    Position position;
    std::size_t gap = 0;
  };
  struct Twin {
    StoredFieldPlace place;
    std::string id;
    std::size_t rank;
    std::string title;
    ItemFieldType type;
    std::string value;
    bool taken = false;
    std::size_t gap = 0;
    Position position() const { return {place.section, place.field}; }
  };

  bool pairable(std::size_t f) const {
    return !match_[f] && edited_.fields[f].section_id.has_value();
  }

  bool in_group(std::size_t f, const Twin& twin) const {
    return edited_.fields[f].id == twin.id && own_section_[f] == twin.place.section;
  }

  // Whether the field and the stored field are alike in what the tier
  // names.
  bool alike(std::size_t f, const Twin& twin, const Resemblance& tier) const {
    const ItemField& field = edited_.fields[f];
    return field.id == twin.id && (!tier.same_section || own_section_[f] == twin.place.section) &&
           (!tier.title || field.title.view() == twin.title) &&
           (!tier.type || field.field_type == twin.type) &&
           (!tier.value || field.value.view() == twin.value);
  }

  void pair_alone_alike(const Resemblance& tier) {
    std::vector<std::pair<std::size_t, std::size_t>> alone;
    for (std::size_t f = 0; f < fields_.size(); ++f) {
      if (!pairable(f)) continue;
      std::optional<std::size_t> only;
      std::size_t twins = 0;
      for (std::size_t t = 0; t < twins_.size(); ++t) {
        if (!twins_[t].taken && alike(f, twins_[t], tier)) {
          ++twins;
          only = t;
        }
      }
      if (twins != 1) continue;
      std::size_t fields = 0;
      for (std::size_t g = 0; g < fields_.size(); ++g)
        fields += pairable(g) && same_class(f, g, tier);
      if (fields == 1) alone.emplace_back(f, *only);
    }
    for (const auto& [f, t] : alone) {
      match_[f] = t;
      twins_[t].taken = true;
    }
  }

  // Whether two fields are alike in what the tier names.
  bool same_class(std::size_t f, std::size_t g, const Resemblance& tier) const {
    const ItemField& a = edited_.fields[f];
    const ItemField& b = edited_.fields[g];
    return a.id == b.id && (!tier.same_section || own_section_[f] == own_section_[g]) &&
           (!tier.title || a.title == b.title) && (!tier.type || a.field_type == b.field_type) &&
           (!tier.value || a.value == b.value);
  }

  // The anchors of each id in each section (a longest chain of the pairs
  // made so far within sections, in the same order on both sides; of
  // those, the one ending at the least stored place, each anchor preceded
  // likewise), then each one's gap.
  void set_gaps() {
    std::set<std::pair<std::string, std::size_t>> groups;
    for (const Twin& twin : twins_) groups.insert({twin.id, twin.place.section});
    for (const auto& [id, section] : groups) set_gaps_of(id, section);
  }

  void set_gaps_of(const std::string& id, std::size_t section) {
    std::vector<std::size_t> kept;
    for (std::size_t f = 0; f < fields_.size(); ++f) {
      if (match_[f] && edited_.fields[f].id == id && own_section_[f] == section &&
          twins_[*match_[f]].place.section == section) {
        kept.push_back(f);
      }
    }
    std::ranges::sort(kept, {}, [&](std::size_t f) { return fields_[f].position; });
    auto stored_at = [&](std::size_t k) { return twins_[*match_[kept[k]]].position(); };
    std::vector<std::size_t> length(kept.size(), 1);
    std::size_t longest = 0;
    for (std::size_t k = 0; k < kept.size(); ++k) {
      for (std::size_t j = 0; j < k; ++j) {
        if (stored_at(j) < stored_at(k)) length[k] = std::max(length[k], length[j] + 1);
      }
      longest = std::max(longest, length[k]);
    }
    // The least stored place among the kept pairs before `before` whose
    // chains are `wanted` long.
    auto least = [&](std::size_t before, std::size_t wanted) {
      std::optional<std::size_t> best;
      for (std::size_t k = 0; k < before; ++k) {
        if (length[k] == wanted && (!best || stored_at(k) < stored_at(*best))) best = k;
      }
      return best;
    };
    std::vector<Position> edited_anchors;
    std::vector<Position> stored_anchors;
    for (auto k = least(kept.size(), longest); k; k = least(*k, length[*k] - 1)) {
      edited_anchors.insert(edited_anchors.begin(), fields_[kept[*k]].position);
      stored_anchors.insert(stored_anchors.begin(), stored_at(*k));
      if (length[*k] == 1) break;
    }
    auto gap_of = [](const std::vector<Position>& anchors, Position position) {
      return static_cast<std::size_t>(std::ranges::count_if(
          anchors, [&](const Position& anchor) { return anchor < position; }));
    };
    for (std::size_t f = 0; f < fields_.size(); ++f) {
      if (edited_.fields[f].id == id && own_section_[f] == section) {
        fields_[f].gap = gap_of(edited_anchors, fields_[f].position);
      }
    }
    for (Twin& twin : twins_) {
      if (twin.id == id && twin.place.section == section) {
        twin.gap = gap_of(stored_anchors, twin.position());
      }
    }
  }

  // Partners by place within each id's fields of each section. Where the
  // section holds as many fields of the id as stored fields, the stored
  // field at the field's rank, while it is left; elsewhere gap by gap: the
  // k-th field left of a gap the k-th stored field left; what a gap has
  // over on one side goes to the nearest gaps short of it.
  void set_partners() {
    partner_.assign(fields_.size(), std::nullopt);
    claimant_.assign(twins_.size(), std::nullopt);
    std::set<std::pair<std::string, std::size_t>> groups;
    for (const Twin& twin : twins_) {
      if (!twin.taken) groups.insert({twin.id, twin.place.section});
    }
    for (const auto& [id, section] : groups) {
      if (in_place_ && set_partners_in_place(id, section)) continue;
      std::vector<std::size_t> fields;
      for (std::size_t f = 0; f < fields_.size(); ++f) {
        if (pairable(f) && edited_.fields[f].id == id && own_section_[f] == section) {
          fields.push_back(f);
        }
      }
      std::ranges::sort(fields, {}, [&](std::size_t f) { return fields_[f].position; });
      std::vector<std::size_t> twins;
      for (std::size_t t = 0; t < twins_.size(); ++t) {
        if (!twins_[t].taken && twins_[t].id == id && twins_[t].place.section == section) {
          twins.push_back(t);
        }
      }
      std::size_t last_gap = 0;
      for (std::size_t f : fields) last_gap = std::max(last_gap, fields_[f].gap);
      for (std::size_t t : twins) last_gap = std::max(last_gap, twins_[t].gap);
      std::vector<std::size_t> waiting_fields;
      std::vector<std::size_t> waiting_twins;
      for (std::size_t gap = 0; gap <= last_gap; ++gap) {
        std::deque<std::size_t> here;
        for (std::size_t f : fields) {
          if (fields_[f].gap == gap) here.push_back(f);
        }
        std::deque<std::size_t> there;
        for (std::size_t t : twins) {
          if (twins_[t].gap == gap) there.push_back(t);
        }
        // The ones over here first meet what waits from earlier gaps, the
        // nearest first, from this gap's first on.
        if (here.size() > there.size() && !waiting_twins.empty()) {
          const std::size_t count = std::min(here.size() - there.size(), waiting_twins.size());
          for (std::size_t k = 0; k < count; ++k) {
            make(here[k], waiting_twins[waiting_twins.size() - count + k]);
          }
          here.erase(here.begin(), here.begin() + static_cast<std::ptrdiff_t>(count));
          waiting_twins.resize(waiting_twins.size() - count);
        }
        if (there.size() > here.size() && !waiting_fields.empty()) {
          const std::size_t count = std::min(there.size() - here.size(), waiting_fields.size());
          for (std::size_t k = 0; k < count; ++k) {
            make(waiting_fields[waiting_fields.size() - count + k], there[k]);
          }
          there.erase(there.begin(), there.begin() + static_cast<std::ptrdiff_t>(count));
          waiting_fields.resize(waiting_fields.size() - count);
        }
        while (!here.empty() && !there.empty()) {
          make(here.front(), there.front());
          here.pop_front();
          there.pop_front();
        }
        waiting_fields.insert(waiting_fields.end(), here.begin(), here.end());
        waiting_twins.insert(waiting_twins.end(), there.begin(), there.end());
      }
    }
  }

  // The partners of a group with as many fields as stored fields: each
  // field's, the stored field of its rank while it is left. False for any
  // other group.
  bool set_partners_in_place(const std::string& id, std::size_t section) {
    std::vector<std::size_t> fields;
    for (std::size_t f = 0; f < fields_.size(); ++f) {
      if (edited_.fields[f].section_id && edited_.fields[f].id == id &&
          own_section_[f] == section) {
        fields.push_back(f);
      }
    }
    std::vector<std::size_t> twins;
    for (std::size_t t = 0; t < twins_.size(); ++t) {
      if (twins_[t].id == id && twins_[t].place.section == section) twins.push_back(t);
    }
    if (fields.size() != twins.size()) return false;
    for (const std::size_t f : fields) {
      for (const std::size_t t : twins) {
        if (!match_[f] && !twins_[t].taken && twins_[t].rank == fields_[f].rank) make(f, t);
      }
    }
    return true;
  }

  void make(std::size_t f, std::size_t t) {
    partner_[f] = t;
    claimant_[t] = f;
  }

  // In edit order, each field left takes the first stored field left that
  // is alike as the tier names and as `order` asks. With `spare`, a stored
  // field another field left has for partner is taken only when that field
  // has a stored field alike as the tier names left.
  void pass(const Resemblance& tier, bool spare,
            const std::function<bool(std::size_t, std::size_t)>& order) {
    std::vector<bool> open(twins_.size(), true);
    if (spare) {
      for (std::size_t t = 0; t < twins_.size(); ++t) {
        const auto claimant = claimant_[t];
        if (!claimant || match_[*claimant]) continue;
        open[t] = std::ranges::any_of(twins_, [&](const Twin& other) {
          return !other.taken && alike(*claimant, other, tier);
        });
      }
    }
    for (std::size_t f = 0; f < fields_.size(); ++f) {
      if (!pairable(f)) continue;
      for (std::size_t t = 0; t < twins_.size(); ++t) {
        Twin& twin = twins_[t];
        if (twin.taken || !open[t] || !alike(f, twin, tier) || !order(f, t)) continue;
        twin.taken = true;
        match_[f] = t;
        break;
      }
    }
  }

  const Item& edited_;
  const std::vector<std::optional<std::size_t>>& own_section_;
  const bool gaps_;
  const bool in_place_;
  std::vector<Field> fields_;
  std::vector<Twin> twins_;
  std::vector<std::optional<std::size_t>> match_;
  std::vector<std::optional<std::size_t>> partner_;
  std::vector<std::optional<std::size_t>> claimant_;
};

// Stored sections of a few fields sharing one or two ids, of a few titles,
// kinds and values, edited at random the ways a host edits: fields
// removed, changed, moved to another section or place, added; sections
// removed, added, reordered.
class RandomTwins {
 public:
  explicit RandomTwins(unsigned seed) : random_(seed) {}

  // The text of a stored details object.
  std::string stored() {
    std::string details = R"({"sections":[)";
    const int sections = between(1, 3);
    for (int s = 0; s < sections; ++s) {
      if (s > 0) details += ',';
      details += R"({"name":"s)" + std::to_string(s) + R"(","title":"S","fields":[)";
      const int fields = between(1, 6);
      for (int i = 0; i < fields; ++i) {
        static constexpr std::string_view kKinds[] = {"string", "string", "concealed", "menu"};
        if (i > 0) details += ',';
        details += R"({"t":")" + pick({"T", "U"}) + R"(","n":")" + pick({"x", "x", "x", "y"}) +
                   R"(","k":")" + std::string(kKinds[between(0, 3)]) + R"(","v":")" +
                   pick({"1", "2", "3"}) + "\"}";
      }
      details += "]}";
    }
    return details + "]}";
  }

  void edit(Item& item) {
    std::erase_if(item.fields, [&](const ItemField&) { return chance(25); });
    for (ItemField& field : item.fields) {
      if (chance(30)) field.value = zq_opaque_types::OpaqueString(pick({"1", "2", "3", "4"}));
      if (chance(15)) field.title = zq_opaque_types::OpaqueString(pick({"T", "U"}));
      if (chance(15))
        field.field_type = chance(50) ? ItemFieldType::Text : ItemFieldType::Concealed;
      if (chance(15)) field.section_id = pick_text({"s0", "s1", "s2", "n"});
    }
    for (int added = between(0, 2); added > 0; --added) {
      const auto at = item.fields.begin() + between(0, static_cast<int>(item.fields.size()));
      item.fields.insert(
          at, ItemField{pick_text({"x", "y"}), zq_opaque_types::OpaqueString(pick({"T", "U"})),
                        pick_text({"s0", "s1", "n"}), ItemFieldType::Text,
                        zq_opaque_types::OpaqueString(pick({"1", "2", "4"})), std::nullopt});
    }
    if (chance(30) && item.fields.size() > 1) {
      const auto from = between(0, static_cast<int>(item.fields.size()) - 1);
      const auto to = between(0, static_cast<int>(item.fields.size()) - 1);
      std::swap(item.fields[static_cast<std::size_t>(from)],
                item.fields[static_cast<std::size_t>(to)]);
    }
    if (chance(20) && !item.sections.empty()) {
      item.sections.erase(item.sections.begin() +
                          between(0, static_cast<int>(item.sections.size()) - 1));
    }
    if (chance(30)) item.sections.push_back({"n", zq_opaque_types::OpaqueString("N")});
    if (chance(20)) std::ranges::reverse(item.sections);
  }

 private:
  int between(int low, int high) { return std::uniform_int_distribution(low, high)(random_); }
  bool chance(int percent) { return between(1, 100) <= percent; }
  std::string pick(std::initializer_list<std::string_view> choices) {
    return std::string(choices.begin()[between(0, static_cast<int>(choices.size()) - 1)]);
  }
  zq_opaque_types::OpaqueString pick_text(std::initializer_list<std::string_view> choices) {
    return zq_opaque_types::OpaqueString(pick(choices));
  }

  std::mt19937 random_;
};

// The stored section of each edited field's section, by id.
std::vector<std::optional<std::size_t>> own_sections_by_id(
    const Item& edited, const std::vector<zq_model_item::Section>& stored) {
  std::vector<std::optional<std::size_t>> own(edited.fields.size());
  for (std::size_t f = 0; f < edited.fields.size(); ++f) {
    const auto& section_id = edited.fields[f].section_id;
    if (!section_id || std::ranges::find(edited.sections, *section_id,
                                         &item_section::ItemSection::id) == edited.sections.end()) {
      continue;
    }
    for (std::size_t s = 0; s < stored.size() && !own[f]; ++s) {
      if (stored[s].name() == *section_id) own[f] = s;
    }
  }
  return own;
}

std::string pairing_text(const Item& item, const Places& places) {
  std::string text = "sections";
  for (const auto& section : item.sections) text += " " + std::string(section.id.view());
  text += "\n";
  for (std::size_t f = 0; f < item.fields.size(); ++f) {
    const ItemField& field = item.fields[f];
    text += std::string(field.id.view()) + "/" +
            std::string(field.section_id ? field.section_id->view() : "-") + "/" +
            std::string(field.title.view()) + "/" +
            std::string(item_field::name(field.field_type)) + "/" +
            std::string(field.value.view()) + " -> ";
    text += places[f] ? std::to_string(places[f]->section) + "." + std::to_string(places[f]->field)
                      : "new";
    text += "\n";
  }
  return text;
}

// The pairing against the plain rule over many small random edits of
// twins; the edits are seeded, so a failure repeats. Enough of them must be
// ones where the gaps between kept twins decide a pair, and ones where the
// twins at the fields' ranks do.
TEST(FieldPairing, PairsAsThePlainRuleOverRandomTwinEdits) {
  const zq_uuid::Uuid<zq_uuid::Vault> vault("vaultaaaaaaaaaaaaaaaaaaaaa");
  RandomTwins random(20261217);
  int decided_by_gaps = 0;
  int decided_in_place = 0;
  for (int round = 0; round < 4000; ++round) {
    const std::string details = random.stored();
    const zq_model_item::Item stored{
        .metadata = {.uuid = zq_uuid::Uuid<zq_uuid::Item>("itemaaaaaaaaaaaaaaaaaaaaaa"),
                     .category = zq_q4_schema::categories::Category(
                         zq_q4_schema::categories::Category::Kind::SecureNote)},
        .overview = {},
        .details = zq_model_item::ItemDetails::from_raw_parts(testing::ObjectOf(details))};
    Item edited = from_internal(stored, vault);
    random.edit(edited);
    const auto& sections = stored.details.sections();
    const auto own = own_sections_by_id(edited, sections);
    const Places expected = ReferencePairing(edited, sections, own).pair();
    ASSERT_EQ(pairing_text(edited, pair_fields(edited, sections, own)),
              pairing_text(edited, expected))
        << "round " << round << ", stored: " << details;
    decided_by_gaps += expected != ReferencePairing(edited, sections, own, false).pair();
    decided_in_place += expected != ReferencePairing(edited, sections, own, true, false).pair();
  }
  EXPECT_GE(decided_by_gaps, 100);
  EXPECT_GE(decided_in_place, 20);
}

}  // namespace
}  // namespace zq_sdk_core::model::item
