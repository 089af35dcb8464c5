/*
 * Walks an in-memory JSON tree through the pull-style Reader interface. One pointer, next_, marks
 * the value due to be read, at first the root, and reading consumes it through take(). Opening a
 * container pushes a frame, and next_element() or next_key() then makes that container's next
 * child pending. Callers therefore alternate between advancing and reading, and close containers
 * innermost first.
 */
#include "foundation/json/value_reader.h"

#include <algorithm>
#include <string>

#include "foundation/unreachable/unreachable.h"

namespace zq_json {
namespace {

std::string elements_in(std::size_t count, std::string_view container) {
  return std::to_string(count) + (count == 1 ? " element in " : " elements in ") +
         std::string(container);
}

}  // namespace

const Value& ValueReader::take() {
  if (next_ == nullptr) zq_unreachable::unreachable("json value reader has no value to read");
  const Value* value = next_;
  // Clearing the pointer makes a second read without an advance in between hit the check above.
  next_ = nullptr;
  return *value;
}

std::expected<Kind, Error> ValueReader::peek() {
  if (next_ == nullptr) zq_unreachable::unreachable("json value reader has no value to read");
  return next_->kind();
}

// Consumes the pending value, unlike peek(), so no other read of it may follow.
Error ValueReader::invalid_type(std::string_view expected) {
  return Error::invalid_type(describe(take()), expected);
}

std::expected<void, Error> ValueReader::read_null(std::string_view expected) {
  const Value& value = take();
  if (value.is_null()) return {};
  return std::unexpected(Error::invalid_type(describe(value), expected));
}

std::expected<bool, Error> ValueReader::read_bool(std::string_view expected) {
  const Value& value = take();
  // Tests whether a bool is present, not its value, so a stored false is returned and not reported
  // as an error.
  if (auto b = value.as_bool()) return *b;
  return std::unexpected(Error::invalid_type(describe(value), expected));
}

std::expected<Number, Error> ValueReader::read_number(std::string_view expected) {
  const Value& value = take();
  if (auto number = value.as_number()) return *number;
  return std::unexpected(Error::invalid_type(describe(value), expected));
}

std::expected<StringToken, Error> ValueReader::read_string(std::string_view expected) {
  const Value& value = take();
  if (const String* text = value.as_json_string()) {
    return StringToken{text->text.view(), text->had_escape};
  }
  return std::unexpected(Error::invalid_type(describe(value), expected));
}

std::expected<void, Error> ValueReader::begin_container(Kind kind, std::string_view expected) {
  const Value& value = take();
  // The value is already consumed here but no frame is pushed, so a failed begin must not be
  // paired with an end.
  if (value.kind() != kind) return std::unexpected(Error::invalid_type(describe(value), expected));
  frames_.push_back(Frame{&value, 0});
  return {};
}

// Leaves the innermost container; `size` is its number of elements, of which
// all must have been read.
std::expected<void, Error> ValueReader::end_container(std::size_t size,
                                                      std::string_view container) {
  const std::size_t read = frames_.back().next_index;
  frames_.pop_back();
  if (read != size)
    return std::unexpected(Error::invalid_length(size, elements_in(read, container)));
  return {};
}

std::expected<void, Error> ValueReader::begin_array(std::string_view expected) {
  return begin_container(Kind::kArray, expected);
}

std::expected<bool, Error> ValueReader::next_element() {
  Frame& frame = frames_.back();
  const Array& array = *frame.container->as_array();
  if (frame.next_index == array.size()) return false;
  // The index moves on when the element is handed out, so one left unread still counts as read in
  // end_container().
  next_ = &array[frame.next_index++];
  return true;
}

std::expected<void, Error> ValueReader::end_array() {
  return end_container(frames_.back().container->as_array()->size(), "sequence");
}

std::expected<void, Error> ValueReader::begin_object(std::string_view expected) {
  return begin_container(Kind::kObject, expected);
}

std::expected<std::optional<std::string_view>, Error> ValueReader::next_key() {
  Frame& frame = frames_.back();
  const Object& object = *frame.container->as_object();
  if (frame.next_index == object.size()) return std::nullopt;
  const Member& member = object.members()[frame.next_index++];
  // The member's value becomes pending together with its key, so the caller reads or skips it
  // before asking for the next key.
  next_ = &member.value;
  return std::string_view(member.key);
}

std::expected<void, Error> ValueReader::end_object() {
  return end_container(frames_.back().container->as_object()->size(), "map");
}

std::expected<void, Error> ValueReader::skip_value() {
  // Dropping the pointer skips a whole subtree, since nested containers get frames only when
  // begun.
  take();
  return {};
}

// Returns a copy of the subtree. The duplicates argument is ignored, so repeated keys stay as the
// tree holds them.
std::expected<Value, Error> ValueReader::read_value(DuplicateKeys) { return take(); }

std::expected<std::size_t, Error> ValueReader::read_unit_variant(
    std::span<const std::string_view> names, std::optional<std::size_t> fallback) {
  const Value& value = take();
  if (auto name = value.as_string()) return find_variant(names, *name, fallback);
  const Object* object = value.as_object();
  if (object == nullptr) {
    return std::unexpected(Error::invalid_type(describe(value), "string or map"));
  }
  if (object->size() != 1) {
    return std::unexpected(Error::invalid_value(kDescribeObject, "map with a single key"));
  }
  const Member& member = object->members().front();
  // The name is looked up before the payload is checked, so a failed lookup is reported first.
  // {"a": null} selects the same variant as "a".
  auto index = find_variant(names, member.key, fallback);
  if (!index) return index;
  if (!member.value.is_null()) {
    return std::unexpected(Error::invalid_type(describe(member.value), "unit"));
  }
  return index;
}

// Errors carry no position to add, so they pass through unchanged, and the container's frame stays
// on the stack.
Error ValueReader::abandon_array(Error error) { return error; }
Error ValueReader::abandon_object(Error error) { return error; }

}  // namespace zq_json
