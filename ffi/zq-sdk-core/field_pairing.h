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
// sections. Within a tier, where several pairs are as good, order decides:
//
// 1. The kept twins, the pairs of the first tier, anchor the others: of
//    each id, the longest chain of kept pairs in the same order in the edit
//    and as stored (fields ordered by section, then within it; among chains
//    as long, the one that ends earliest as stored, each anchor preceded
//    likewise). The anchors cut the id's edited fields and stored fields
//    into gaps (before the first anchor, between two, after the last), in
//    the edit and as stored alike. A field first takes the k-th stored field
//    of its gap that the first tier left if it is the k-th field of its gap
//    that the first tier left; then the first untaken stored field of its
//    gap. So a changed twin that stands between the same kept twins as a
//    stored one keeps that one's entry.
// 2. Then the k-th field of the id in its section takes the k-th stored
//    field of the id in its section.
// 3. Then, in the edit's order, a field takes the first untaken stored one.
//
// Without anchors (no twin kept unchanged), or where a gap has nothing
// left on one side, only 2 and 3 decide: twins alike in title and type
// whose values both changed ([A, B] edited to [a', b']), or that the edit
// removed and changed ([A, B] to [b']), pair by position.
//
// In n log n of the number of fields (ordered tables: titles and values
// are compared, never hashed).
std::vector<std::optional<StoredFieldPlace>> pair_fields(
    const Item& edited, const std::vector<zq_model_item::Section>& stored,
    const std::vector<std::optional<std::size_t>>& own_section);

}  // namespace zq_sdk_core::model::item
