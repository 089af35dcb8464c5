#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "ffi/zq-sdk-core/model/item.h"
#include "model/zq-model-item/section.h"

namespace zq_sdk_core::model::item {

// Where a stored section field stands: the index of its section among the
// stored sections, and its own among that section's fields.
struct StoredFieldPlace {
  std::size_t section = 0;
  std::size_t field = 0;

  bool operator==(const StoredFieldPlace&) const = default;
};

// For each field of `edited`, the stored section field it edits: none for a
// new field and for a field outside every section. `stored` are the stored
// sections; `own_section[f]` is the stored section of field f's section,
// where it has one. Each stored field is taken once, by a field of its id
// (fields may share an id, "twins"), so that a field keeps its own stored
// entry. One rule decides which:
//
// 1. Resemblance decides. How much a field and a stored field of its id
//    resemble each other, best first (the tiers): title, type and value all
//    equal, in the field's own section, then in another; then, in its own
//    section, the most of the three in common (where the count ties, title
//    before type before value), down to the id alone; then the same in
//    other sections. Tier by tier, every field left takes a stored field
//    left that resembles it as the tier says, while one is left. So no
//    field takes a stored field that resembles it less while one that
//    resembles it more is left, none loses a stored field to a field that
//    resembles that one less, and a field and a stored field that each
//    resemble the other more than anything else of their id pair, whatever
//    the order of the fields or of the sections.
//
// 2. Order only breaks ties: which of the fields and stored fields equally
//    alike pair. The fields of an id in a section (a group) are placed
//    against the group's stored fields, each group on its own, so that
//    nothing in other sections and no order of the sections moves them.
//    - Alone alike: before the tiers, a field shown unchanged in its own
//      section takes the stored field it shows where each is the only one
//      of its id there to show that title, type and value; then the same
//      over the whole item among those left (pairs of the first two tiers).
//    - Twins in place: in a group with as many fields as stored fields, the
//      k-th field's partner is the k-th stored field, counting all of them.
//      So a look-alike (a changed field showing exactly another twin's old
//      title, type and value) takes that twin's entry by resemblance and
//      moves no one else: every other field there keeps the entry at its
//      rank, but for the look-alike's own, which goes to the field of the
//      twin it shows where nothing else resembles it more. A twin shown
//      unchanged in its place keeps its entry.
//    - Gaps: the anchors are the group's alone-alike pairs within the
//      section, as many as keep their stored order (the longest such chain;
//      among chains as long, the one ending earliest as stored, each anchor
//      preceded likewise). They cut the group's fields and stored fields
//      into gaps. In a group without twins in place, at each tier, among
//      those left, the k-th field of a gap has the k-th stored field of that
//      gap for partner; what a gap has over on one side goes to the nearest
//      gaps short of it, those nearest the gap's edge first, in order. A
//      twin moved away unchanged leaves no place behind.
//    Within a tier, a field takes its partner; then a stored field of its
//    gap; then the first left (in other sections' tiers: the k-th field of
//    its id in its section the k-th stored one in its section, then the
//    first left). Each of these passes takes, while it can, a stored field
//    that is not the partner of a field left that cannot pair in this tier.
//
// Where neither resemblance nor place tells, position does: twins alike in
// title and type whose values both changed ([A, B] edited to [a', b']), or
// that the edit removed and changed ([A, B] to [b']), pair in order.
//
// In n log n of the number of fields (ordered tables: titles and values
// are compared, never hashed).
std::vector<std::optional<StoredFieldPlace>> pair_fields(
    const Item& edited, const std::vector<zq_model_item::Section>& stored,
    const std::vector<std::optional<std::size_t>>& own_section);

}  // namespace zq_sdk_core::model::item
