#include "ffi/zq-sdk-core/field_pairing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <random>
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
// every stored field for every edited one, and a tier's resemblance is
// compared whole.
class ReferencePairing {
 public:
  // Without `gaps`, only position in sections and the edit's order decide
  // within a tier.
  ReferencePairing(const Item& edited, const std::vector<zq_model_item::Section>& stored,
                   const std::vector<std::optional<std::size_t>>& own_section, bool gaps = true)
      : edited_(edited), own_section_(own_section), gaps_(gaps), match_(edited.fields.size()) {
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
      fields_.push_back({rank, {section_index, f}, std::nullopt, 0});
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
            "",
            false,
            std::nullopt,
            0};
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
    for (std::size_t t = 0; t < std::size(kTiers); ++t) {
      const Resemblance& tier = kTiers[t];
      if (t == 1 && gaps_) set_gaps();
      pass(tier, [](const Field& f, const Twin& twin) {
        return f.gap && twin.gap && *f.gap == *twin.gap && f.gap_rank == twin.gap_rank;
      });
      pass(tier, [](const Field& f, const Twin& twin) { return f.gap && f.gap == twin.gap; });
      pass(tier, [](const Field& f, const Twin& twin) { return f.rank == twin.rank; });
      pass(tier, [](const Field&, const Twin&) { return true; });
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
    bool operator==(const Resemblance&) const = default;
  };
  using Position = std::pair<std::size_t, std::size_t>;
  struct Field {
    std::size_t rank;
    Position position;
    std::optional<std::size_t> gap;
    std::size_t gap_rank = 0;
  };
  struct Twin {
    StoredFieldPlace place;
    std::string id;
    std::size_t rank;
    std::string title;
    ItemFieldType type;
    std::string value;
    bool taken = false;
    std::optional<std::size_t> gap;
    std::size_t gap_rank = 0;
    Position position() const { return {place.section, place.field}; }
  };

  Resemblance resemblance(std::size_t f, const Twin& twin) const {
    const ItemField& field = edited_.fields[f];
    return {own_section_[f] == twin.place.section, field.title.view() == twin.title,
            field.field_type == twin.type, field.value.view() == twin.value};
  }

  void pass(const Resemblance& tier, const std::function<bool(const Field&, const Twin&)>& order) {
    for (std::size_t f = 0; f < fields_.size(); ++f) {
      if (match_[f] || !edited_.fields[f].section_id) continue;
      for (std::size_t t = 0; t < twins_.size(); ++t) {
        Twin& twin = twins_[t];
        if (twin.taken || twin.id != edited_.fields[f].id || resemblance(f, twin) != tier ||
            !order(fields_[f], twin)) {
          continue;
        }
        twin.taken = true;
        match_[f] = t;
        break;
      }
    }
  }

  // The anchors of each id (a longest chain of the first tier's pairs in
  // the same order on both sides; of those, the one ending at the least
  // stored place, each anchor preceded likewise), then each gap.
  void set_gaps() {
    std::vector<std::string> ids;
    for (const ItemField& field : edited_.fields) ids.emplace_back(field.id.view());
    std::ranges::sort(ids);
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (const std::string& id : ids) {
      std::vector<std::size_t> kept;
      for (std::size_t f = 0; f < fields_.size(); ++f) {
        if (match_[f] && edited_.fields[f].id == id) kept.push_back(f);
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
      if (edited_anchors.empty()) continue;
      auto gap_of = [](const std::vector<Position>& anchors, Position position) {
        return static_cast<std::size_t>(std::ranges::count_if(
            anchors, [&](const Position& anchor) { return anchor < position; }));
      };
      for (std::size_t f = 0; f < fields_.size(); ++f) {
        if (match_[f] || edited_.fields[f].id != id || !edited_.fields[f].section_id) continue;
        fields_[f].gap = gap_of(edited_anchors, fields_[f].position);
      }
      for (Twin& twin : twins_) {
        if (!twin.taken && twin.id == id) twin.gap = gap_of(stored_anchors, twin.position());
      }
      for (std::size_t f = 0; f < fields_.size(); ++f) {
        if (!fields_[f].gap || edited_.fields[f].id != id) continue;
        for (std::size_t g = 0; g < fields_.size(); ++g) {
          fields_[f].gap_rank += g != f && edited_.fields[g].id == id && fields_[g].gap &&
                                 *fields_[g].gap == *fields_[f].gap &&
                                 fields_[g].position < fields_[f].position;
        }
      }
      for (Twin& twin : twins_) {
        if (!twin.gap || twin.id != id) continue;
        for (const Twin& other : twins_) {
          twin.gap_rank += other.id == id && other.gap && *other.gap == *twin.gap &&
                           other.position() < twin.position();
        }
      }
    }
  }

  const Item& edited_;
  const std::vector<std::optional<std::size_t>>& own_section_;
  const bool gaps_;
  std::vector<Field> fields_;
  std::vector<Twin> twins_;
  std::vector<std::optional<std::size_t>> match_;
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
      const int fields = between(0, 5);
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
// ones where the gaps between kept twins decide a pair.
TEST(FieldPairing, PairsAsThePlainRuleOverRandomTwinEdits) {
  const zq_uuid::Uuid<zq_uuid::Vault> vault("vaultaaaaaaaaaaaaaaaaaaaaa");
  RandomTwins random(20261217);
  int decided_by_gaps = 0;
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
  }
  EXPECT_GE(decided_by_gaps, 100);
}

}  // namespace
}  // namespace zq_sdk_core::model::item
