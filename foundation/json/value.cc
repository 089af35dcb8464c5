/*
 * Holds the parts of a JSON value tree: a `Value` that is one of several alternatives, and an
 * `Object` that keeps its members in a vector. Small objects are searched from front to back; past
 * the threshold an index maps each key to the place of its first member. Every change to the
 * members must therefore leave the index and the duplicates flag in step, and adding, reading,
 * merging and removing each do so in their own way. Numbers keep their source text only when
 * writing them back would give another.
 */
#include "foundation/json/value.h"

#include "foundation/json/error.h"
#include "foundation/json/reader.h"
#include "foundation/json/writer.h"

namespace zq_json {
namespace {

// Objects up to this size are searched linearly; larger ones keep an index.
constexpr std::size_t kIndexThreshold = 16;
// Room made for members when the first one arrives: most objects are small,
// and growing from one would allocate three times by the fourth member.
constexpr std::size_t kFirstCapacity = 4;

}  // namespace

// The index is rebuilt rather than copied, because its keys are views of the other object's key
// bytes.
Object::Object(const Object& other)
    : members_(other.members_), has_duplicates_(other.has_duplicates_) {
  if (other.index_) rebuild_index();
}

Object& Object::operator=(const Object& other) {
  if (this != &other) {
    members_ = other.members_;
    has_duplicates_ = other.has_duplicates_;
    // The old index views keys that were just replaced, so it goes even when `other` has none to
    // rebuild from.
    index_.reset();
    if (other.index_) rebuild_index();
  }
  return *this;
}

Object::~Object() = default;

const Member* Object::begin() const { return members_.begin(); }
const Member* Object::end() const { return members_.end(); }

Value& Object::value_at(std::size_t index) { return members_.at(index).value; }

// Gives the place of the first member under `key`, or -1. Both ways agree on duplicates: the scan
// stops at the first match, and the index never lets a later member take over an entry.
std::ptrdiff_t Object::index_of(std::string_view key) const {
  if (index_) {
    auto found = index_->find(key);
    return found == index_->end() ? -1 : static_cast<std::ptrdiff_t>(found->second);
  }
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (members_[i].key == key) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

// Builds the index from nothing, or drops it at 16 members or fewer. The duplicates flag is only
// ever raised here, never lowered, so a caller that knows the duplicates are gone must clear it
// first.
void Object::rebuild_index() {
  if (members_.size() <= kIndexThreshold) {
    index_.reset();
    return;
  }
  if (!index_) index_ = std::make_unique<Index>();
  index_->clear();
  index_->reserve(members_.size());
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (!index_->try_emplace(members_[i].key, i).second) has_duplicates_ = true;
  }
}

const Value* Object::find(std::string_view key) const {
  const auto i = index_of(key);
  return i < 0 ? nullptr : &members_[static_cast<std::size_t>(i)].value;
}

Value* Object::find(std::string_view key) {
  const auto i = index_of(key);
  return i < 0 ? nullptr : &members_[static_cast<std::size_t>(i)].value;
}

// With duplicates present, only the first member under `key` gets the new value; the others stay.
// The reference points into the member vector, so adding or removing members may invalidate it.
Value& Object::set(std::string_view key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
    return *existing;
  }
  // The key is new: no duplicate to look for.
  push_member(key, std::move(value));
  return members_.back().value;
}

void Object::append(std::string_view key, Value value) {
  // The search is needed only without an index, since `push_member` notices a duplicate when its
  // insertion into the index fails. Once the flag is set there is nothing more to learn.
  if (!index_ && !has_duplicates_ && index_of(key) >= 0) has_duplicates_ = true;
  push_member(key, std::move(value));
}

void Object::push_member(std::string_view key, Value value) {
  if (members_.capacity() == 0) members_.reserve(kFirstCapacity);
  members_.push_back(Member{Text(key), std::move(value)});
  if (index_) {
    // The index must view the stored key, not the argument, whose bytes may not outlive this call.
    if (!index_->try_emplace(members_.back().key, members_.size() - 1).second) {
      has_duplicates_ = true;
    }
  } else if (members_.size() > kIndexThreshold) {
    rebuild_index();
  }
}

Object Object::read(Members members, DuplicateKeys duplicates) {
  Object object;
  object.members_ = std::move(members);
  if (object.members_.size() > kIndexThreshold) {
    object.rebuild_index();
  } else {
    const Members& all = object.members_;
    // Compares each key with those before it, at most 120 comparisons for 16 members, which spares
    // small objects an index.
    for (std::size_t i = 1; i < all.size() && !object.has_duplicates_; ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (all[j].key == all[i].key) {
          object.has_duplicates_ = true;
          break;
        }
      }
    }
  }
  if (object.has_duplicates_ && duplicates == DuplicateKeys::kReplace) object.merge_duplicates();
  return object;
}

// Each key keeps its first place and takes its last value. For a:1, b:2, a:3, c:4 the third member
// overwrites the value at 0, c moves from 3 to 2, and the resize to 3 leaves a:3, b:2, c:4.
void Object::merge_duplicates() {
  index_.reset();
  Index first;  // each key's place among the members kept
  std::size_t kept = 0;
  for (std::size_t i = 0; i < members_.size(); ++i) {
    auto [at, added] = first.try_emplace(members_[i].key, kept);
    if (!added) {
      members_[at->second].value = std::move(members_[i].value);
      continue;
    }
    if (kept != i) {
      members_[kept] = std::move(members_[i]);
      // The view of the key moved with its bytes.
      at->second = kept;
    }
    ++kept;
  }
  members_.resize(kept);
  has_duplicates_ = false;
  if (members_.size() > kIndexThreshold) rebuild_index();
}

// Fills the gap with the last member instead of shifting the rest, so order is not kept: removing
// a from a, b, c, d leaves d, b, c. Of several members under `key` only the first goes.
std::optional<Value> Object::remove(std::string_view key) {
  const auto found = index_of(key);
  if (found < 0) return std::nullopt;
  const auto at = static_cast<std::size_t>(found);
  // The index views the key's bytes (and so may `key`): out of the index
  // before the member goes.
  if (index_ && !has_duplicates_) index_->erase(members_[at].key.view());
  // Taken out before the slot is overwritten or popped.
  Value removed = std::move(members_[at].value);
  const std::size_t last = members_.size() - 1;
  if (at != last) members_[at] = std::move(members_[last]);
  members_.pop_back();
  if (index_) {
    if (has_duplicates_) {
      // Another member under the removed key may now be the first, and the moved member may have
      // passed its own duplicate, so single entries can't be patched.
      rebuild_index();
    } else {
      // When the removed member was the last, `at` is now past the end and no member has moved.
      if (at != last) (*index_)[members_[at].key] = at;
      if (members_.size() <= kIndexThreshold) index_.reset();
    }
  }
  return removed;
}

void Object::clear() {
  members_.clear();
  index_.reset();
  has_duplicates_ = false;
}

namespace {

// True when `b` holds the values that `a` holds under `key`, in the same
// order and as many.
bool same_values_under(std::string_view key, const Members& a, const Members& b) {
  // Gives the next place at or after `from` that holds `key`, or the size when there is none.
  auto next = [key](const Members& members, std::size_t from) {
    while (from < members.size() && members[from].key != key) ++from;
    return from;
  };
  std::size_t i = next(a, 0);
  std::size_t j = next(b, 0);
  while (i < a.size() && j < b.size()) {
    if (!(a[i].value == b[j].value)) return false;
    i = next(a, i + 1);
    j = next(b, j + 1);
  }
  // Both must run out together: x:1, x:2 against x:1 matches once, then leaves `i` at 1 and fails
  // here.
  return i == a.size() && j == b.size();
}

}  // namespace

// Member order counts only among equal keys: x:1, y:2 equals y:2, x:1, but x:1, x:2 differs from
// x:2, x:1.
bool operator==(const Object& a, const Object& b) {
  if (a.size() != b.size()) return false;
  if (a.has_duplicates_ || b.has_duplicates_) {
    // Equal sizes and equal runs for every key of `a` leave `b` no other key.
    for (const Member& member : a.members_) {
      if (!same_values_under(member.key, a.members_, b.members_)) return false;
    }
    return true;
  }
  // Keys are distinct on both sides here, so with equal sizes, finding each key of `a` in `b`
  // leaves `b` none over.
  for (const Member& member : a.members_) {
    const Value* other = b.find(member.key);
    if (other == nullptr || !(*other == member.value)) return false;
  }
  return true;
}

// Non-negative integers go to the unsigned alternative, so 5 is held one way only and `as_u64`
// finds it; -5 stays signed.
Number make_number(std::int64_t value) {
  if (value < 0) return value;
  return static_cast<std::uint64_t>(value);
}

Value::Value(const Number& number) {
  std::visit(
      [this](auto n) {
        if constexpr (std::is_same_v<decltype(n), double>) {
          data_ = Float{n, {}};
        } else {
          data_ = n;
        }
      },
      number);
}

namespace {

// Integers within 64 bits have one JSON text only; a double keeps its text
// when the writer would write it otherwise.
bool text_differs_from_written(double value, std::string_view text) {
  std::string shortest;
  write_f64(shortest, value);
  return shortest != text;
}

}  // namespace

// Integers leave `value` null and their text is dropped. For a double, if the writer gives 1.5,
// the text 1.50 is kept and 1.5 is not.
Value::Value(const Number& number, std::string_view written) : Value(number) {
  Float* value = std::get_if<Float>(&data_);
  if (value != nullptr && text_differs_from_written(value->value, written)) {
    value->written = Text(written);
  }
}

Value::Value(const Number& number, std::string_view written, Arena& arena) : Value(number) {
  Float* value = std::get_if<Float>(&data_);
  if (value != nullptr && text_differs_from_written(value->value, written)) {
    value->written = Text(written, arena);
  }
}

Kind Value::kind() const {
  // The cases follow the order of the alternatives in `data_`; a change to that order must be
  // matched here. The three number alternatives share one kind.
  switch (data_.index()) {
    case 0:
      return Kind::kNull;
    case 1:
      return Kind::kBool;
    case 2:
    case 3:
    case 4:
      return Kind::kNumber;
    case 5:
      return Kind::kString;
    case 6:
      return Kind::kArray;
    default:
      return Kind::kObject;
  }
}

std::optional<bool> Value::as_bool() const {
  if (const bool* b = std::get_if<bool>(&data_)) return *b;
  return std::nullopt;
}

std::optional<std::uint64_t> Value::as_u64() const {
  if (const auto* u = std::get_if<std::uint64_t>(&data_)) return *u;
  return std::nullopt;
}

std::optional<std::int64_t> Value::as_i64() const {
  if (const auto* i = std::get_if<std::int64_t>(&data_)) return *i;
  if (const auto* u = std::get_if<std::uint64_t>(&data_)) {
    // A larger unsigned value gives nothing instead of wrapping to a negative: 9223372036854775807
    // passes, 9223372036854775808 does not.
    if (*u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(*u);
  }
  return std::nullopt;
}

// Integers are converted and may round beyond 53 bits: 9007199254740993 comes out as
// 9007199254740992. Callers that need the exact integer use `as_number`.
std::optional<double> Value::as_f64() const {
  if (const auto* d = std::get_if<Float>(&data_)) return d->value;
  if (const auto* u = std::get_if<std::uint64_t>(&data_)) return static_cast<double>(*u);
  if (const auto* i = std::get_if<std::int64_t>(&data_)) return static_cast<double>(*i);
  return std::nullopt;
}

std::optional<Number> Value::as_number() const {
  if (const auto* d = std::get_if<Float>(&data_)) return Number(d->value);
  if (const auto* u = std::get_if<std::uint64_t>(&data_)) return Number(*u);
  if (const auto* i = std::get_if<std::int64_t>(&data_)) return Number(*i);
  return std::nullopt;
}

std::optional<std::string_view> Value::number_text() const {
  const Float* d = std::get_if<Float>(&data_);
  // Empty text marks a double for which no source text was kept, so nothing here does not mean the
  // value is not a number.
  if (d == nullptr || d->written.empty()) return std::nullopt;
  return d->written.view();
}

std::optional<std::string_view> Value::as_string() const {
  const String* s = std::get_if<String>(&data_);
  if (s == nullptr) return std::nullopt;
  return s->text.view();
}

bool Value::string_had_escape() const {
  const String* s = std::get_if<String>(&data_);
  return s != nullptr && s->had_escape;
}

std::optional<std::string_view> Value::string_as_written() const {
  const String* s = std::get_if<String>(&data_);
  // A string with no kept text gives nothing, just as a value that is not a string does.
  if (s == nullptr || s->written.get() == nullptr) return std::nullopt;
  return s->written.get()->view();
}

zq_opaque_types::OpaqueString describe(const Number& number) {
  return std::visit(
      [](auto n) -> zq_opaque_types::OpaqueString {
        using N = decltype(n);
        if constexpr (std::is_same_v<N, std::uint64_t>) {
          return describe_unsigned(n);
        } else if constexpr (std::is_same_v<N, std::int64_t>) {
          return describe_signed(n);
        } else {
          return describe_float(n);
        }
      },
      number);
}

// Each accessor is dereferenced unchecked because `kind()` has already settled which alternative
// is held.
zq_opaque_types::OpaqueString describe(const Value& value) {
  switch (value.kind()) {
    case Kind::kNull:
      return kDescribeNull;
    case Kind::kBool:
      return describe_bool(*value.as_bool());
    case Kind::kNumber:
      return describe(*value.as_number());
    case Kind::kString:
      return describe_string(*value.as_string());
    case Kind::kArray:
      return kDescribeArray;
    case Kind::kObject:
      return kDescribeObject;
  }
  // Reached only by a `Kind` outside the six handled above.
  return {};
}

}  // namespace zq_json
