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
// (fields may share an id, "twins"), the one it most resembles, so that a
// field keeps its own stored entry.
//
// Resemblance, in tiers (each tier's pairs made before any of the next):
// the field shown unchanged (title, type and value) in its own section,
// then moved from another; then, in its own section, the stored field with
// the most of title, type and value in common (where the count ties, title
// before type before value), down to the id alone; then the same in other
// sections. Before any of them, a field shown unchanged in its section
// takes the stored field it shows where each is the only one of its id
// there to show that title, type and value; then the same over the whole
// item, among those left ("alone alike").
//
// The fields of an id in a section (a group) are placed as follows, each
// group on its own, so that nothing in other sections and no order of the
// sections moves them:
//
// 1. Anchors: the group's alone-alike pairs within the section, as many of
//    them as keep their stored order (the longest such chain; among chains
//    as long, the one ending earliest as stored, each anchor preceded
//    likewise). They cut the group's fields and stored fields into gaps
//    (before the first anchor, between two, after the last).
// 2. Partners, set at each tier among the fields and stored fields left:
//    within a gap, the k-th field takes the k-th stored field; what a gap
//    has over on one side goes to the nearest gaps short of it, those
//    nearest the gap's edge first, in order (so a changed twin that shows
//    another twin's value, taken for that one, shifts no one outside the
//    two). What no gap can take has no partner.
//
// Within a tier, where several pairs are as good, a field takes its partner,
// then the first stored field left of its gap, then the first left (in
// other sections' tiers: the k-th field of its id in its section the k-th
// stored one in its section, then the first left). A stored field another
// field left has for partner is taken only by that field, or while that
// field can still pair in the tier.
//
// So a field that stands in its own section between the same anchors as a
// stored twin, the same number of the group's fields before it in the gap as
// stored twins before that one, keeps that twin's entry whatever else the
// edit does. Where the gaps do not tell (no anchors; a gap that lost a
// twin), position does: twins alike in title and type whose values both
// changed ([A, B] edited to [a', b']), or that the edit removed and changed
// ([A, B] to [b']), pair in order.
//
// In n log n of the number of fields (ordered tables: titles and values
// are compared, never hashed).
std::vector<std::optional<StoredFieldPlace>> pair_fields(
    const Item& edited, const std::vector<zq_model_item::Section>& stored,
    const std::vector<std::optional<std::size_t>>& own_section);

}  // namespace zq_sdk_core::model::item
