#pragma once

#include <cstddef>
#include <expected>
#include <vector>

#include "foundation/json/error.h"
#include "foundation/json/reader.h"
#include "foundation/json/value.h"

namespace zq_json {

// Reads a value tree that was read before (for example a member that had to
// be buffered until its meaning was known). The tree must outlive the
// reader. Errors carry no position. Duplicate keys that the tree kept are
// handed out in order, so record readers refuse them.
//
// Where messages differ from the TextReader's: an array with elements left
// over fails with "invalid length N, expected M elements in sequence"; an
// enumeration that is neither a string nor an object fails with
// "invalid type: X, expected string or map", and an object without exactly
// one member with "invalid value: map, expected map with a single key".
class ValueReader final : public Reader {
 public:
  explicit ValueReader(const Value& root) : next_(&root) {}

  std::expected<Kind, Error> peek() override;
  std::expected<void, Error> read_null(std::string_view expected) override;
  std::expected<bool, Error> read_bool(std::string_view expected) override;
  std::expected<Number, Error> read_number(std::string_view expected) override;
  std::expected<StringToken, Error> read_string(std::string_view expected) override;
  Error invalid_type(std::string_view expected) override;
  std::expected<void, Error> begin_array(std::string_view expected) override;
  std::expected<bool, Error> next_element() override;
  std::expected<void, Error> end_array() override;
  std::expected<void, Error> begin_object(std::string_view expected) override;
  std::expected<std::optional<std::string_view>, Error> next_key() override;
  std::expected<void, Error> end_object() override;
  std::expected<void, Error> skip_value() override;
  std::expected<Value, Error> read_value(DuplicateKeys duplicates) override;
  std::expected<std::size_t, Error> read_unit_variant(std::span<const std::string_view> names,
                                                      std::optional<std::size_t> fallback) override;
  Error locate(Error error) override { return error; }
  Error abandon_array(Error error) override;
  Error abandon_object(Error error) override;

 private:
  struct Frame {
    const Value* container;
    std::size_t next_index;
  };
  const Value& take();  // the pending value, consumed
  std::expected<void, Error> begin_container(Kind kind, std::string_view expected);
  std::expected<void, Error> end_container(std::size_t size, std::string_view container);

  const Value* next_;  // the value to read next, or nullptr
  std::vector<Frame> frames_;
};

}  // namespace zq_json
