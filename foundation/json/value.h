#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/json/block.h"
#include "foundation/json/text.h"
#include "foundation/opaque/opaque_string.h"

namespace zq_json {

class Value;
struct Member;

// A JSON array's elements; a JSON object's members.
using Array = Block<Value>;
using Members = Block<Member>;
enum class DuplicateKeys : std::uint8_t;

// A JSON object that keeps its members in insertion order.
//
// Setting a key that exists replaces its value in place; setting a new key
// appends it. Removing a key moves the last member into its place, so the
// order of the other members is kept. A document read with duplicate keys
// kept (DuplicateKeys::kKeep) may hold a key more than once; lookups then
// see the first occurrence.
class Object {
 public:
  Object() = default;
  Object(const Object& other);
  Object& operator=(const Object& other);
  Object(Object&&) noexcept;
  Object& operator=(Object&&) noexcept;
  ~Object();

  std::size_t size() const;
  bool empty() const;

  // The value under `key`, or nullptr.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const;

  // Sets `key` to `value` (in place when present, else appended) and
  // returns the stored value.
  Value& set(std::string_view key, Value value);
  // Removes `key`, moving the last member into its place. Returns the
  // removed value, or nothing when the key was absent.
  std::optional<Value> remove(std::string_view key);
  // Appends a member without looking for an existing one.
  void append(std::string_view key, Value value);
  void clear();

  // The object of `members` as a reader found them, in order: with
  // DuplicateKeys::kReplace a repeated key keeps its first place and its
  // last value, as if each were set in turn.
  static Object read(Members members, DuplicateKeys duplicates);

  // Members in order.
  const Members& members() const;
  const Member* begin() const;
  const Member* end() const;
  // Mutable access to the member values in order (keys stay fixed).
  Value& value_at(std::size_t index);

  // Same keys, in any order, each with equal values. A key held more than
  // once matches only the same run of values, in the same order.
  friend bool operator==(const Object& a, const Object& b);

 private:
  std::ptrdiff_t index_of(std::string_view key) const;
  void rebuild_index();
  // Appends a member whose key the caller has looked for (duplicates are
  // noted only through the index).
  void push_member(std::string_view key, Value value);
  // Keeps the first of each run of members with one key, holding the run's
  // last value.
  void merge_duplicates();

  Members members_;
  // Positions of first occurrences, kept once the object grows large. The
  // keys are views of the members' own keys, whose bytes stay in place
  // while the members move.
  using Index = std::unordered_map<std::string_view, std::size_t>;
  std::unique_ptr<Index> index_;
  bool has_duplicates_ = false;
};

// A JSON string with the flag telling whether the text it was read from held
// an escape sequence (always false for strings the program makes). The text
// is wiped when released: a tree may hold decrypted secrets.
//
// A string read from text holding a lone surrogate escape ("\ud800", which
// stands for no character) holds U+FFFD in its place and keeps `written`,
// the text between its quotes as it was read, which the writer gives back
// unchanged. Strings compare by their text alone.
struct String {
  Text text;
  bool had_escape = false;
  OptionalText written;
  friend bool operator==(const String& a, const String& b) { return a.text == b.text; }
};

enum class Kind : std::uint8_t { kNull, kBool, kNumber, kString, kArray, kObject };

// A JSON number as read: a non-negative integer, a negative integer, or a
// double (any number with a fraction or exponent, -0, and integers beyond
// the 64-bit ranges).
using Number = std::variant<std::uint64_t, std::int64_t, double>;

// A number as the writer puts it: non-negative integers are always held as
// unsigned, negative ones as signed.
Number make_number(std::int64_t value);

// One JSON value: null, boolean, number, string, array or ordered object.
class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool value) : data_(value) {}
  // Integers: non-negative ones are held as unsigned, negative as signed.
  Value(int value) : Value(static_cast<long long>(value)) {}
  Value(unsigned value) : Value(static_cast<unsigned long long>(value)) {}
  Value(long value) : Value(static_cast<long long>(value)) {}
  Value(unsigned long value) : Value(static_cast<unsigned long long>(value)) {}
  Value(long long value)
      : data_(value < 0 ? decltype(data_)(static_cast<std::int64_t>(value))
                        : decltype(data_)(static_cast<std::uint64_t>(value))) {}
  Value(unsigned long long value) : data_(static_cast<std::uint64_t>(value)) {}
  Value(double value) : data_(Float{value, {}}) {}
  Value(const Number& number);
  // A number read from `written`, its JSON text, which the writer gives
  // back as it is (so that integers beyond 64 bits, -0, exponents and the
  // like survive a read and a write). A number set by the program has no
  // text of its own and is written in its shortest form.
  Value(const Number& number, std::string_view written);
  // The same with the text carved from `arena` (for the reader that owns it).
  Value(const Number& number, std::string_view written, Arena& arena);
  // Strings: the text is copied into a buffer of the tree's own, from the
  // wiping text type or from a view (literals, keys, texts known not to be
  // secret). A plain std::string does not convert: a secret passed that
  // way would leave its unwiped copy behind unnoticed. Where such a copy is
  // meant, say so with a std::string_view.
  Value(const char* text) : Value(std::string_view(text)) {}
  Value(std::string_view text) : data_(String{Text(text), false, {}}) {}
  Value(const zq_opaque_types::OpaqueString& text) : Value(text.view()) {}
  Value(const std::string& text) = delete;
  Value(String text) : data_(std::move(text)) {}
  Value(Array array) : data_(std::move(array)) {}
  Value(Object object) : data_(std::move(object)) {}

  Kind kind() const;
  bool is_null() const { return std::holds_alternative<std::monostate>(data_); }
  bool is_bool() const { return std::holds_alternative<bool>(data_); }
  bool is_number() const { return kind() == Kind::kNumber; }
  bool is_u64() const { return std::holds_alternative<std::uint64_t>(data_); }
  bool is_i64() const { return std::holds_alternative<std::int64_t>(data_); }
  bool is_f64() const { return std::holds_alternative<Float>(data_); }
  bool is_string() const { return std::holds_alternative<String>(data_); }
  bool is_array() const { return std::holds_alternative<Array>(data_); }
  bool is_object() const { return std::holds_alternative<Object>(data_); }

  std::optional<bool> as_bool() const;
  // An integer that fits; nothing for doubles and other kinds.
  std::optional<std::uint64_t> as_u64() const;
  std::optional<std::int64_t> as_i64() const;
  // Any number as a double.
  std::optional<double> as_f64() const;
  std::optional<Number> as_number() const;
  // The text a number was read from, when it differs from the text the
  // writer makes of its value; nothing otherwise.
  std::optional<std::string_view> number_text() const;
  // The string's text, or nothing. The view is valid while the value is
  // unchanged.
  std::optional<std::string_view> as_string() const;
  // True for a string read from text that held an escape sequence.
  bool string_had_escape() const;
  // The text between a string's quotes as it was read, when the string
  // keeps it (see String); nothing otherwise.
  std::optional<std::string_view> string_as_written() const;
  const String* as_json_string() const { return std::get_if<String>(&data_); }
  const Array* as_array() const { return std::get_if<Array>(&data_); }
  Array* as_array() { return std::get_if<Array>(&data_); }
  const Object* as_object() const { return std::get_if<Object>(&data_); }
  Object* as_object() { return std::get_if<Object>(&data_); }

  // Equal kind and contents; integers and doubles never compare equal,
  // numbers compare by value (not by the text they were read from), and
  // objects compare as maps (member order does not matter).
  friend bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

 private:
  // A double, with the text it was read from when that text is not the one
  // the writer would make (empty otherwise).
  struct Float {
    double value = 0;
    Text written;
    friend bool operator==(const Float& a, const Float& b) { return a.value == b.value; }
  };

  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, Float, String, Array, Object>
      data_;
};

struct Member {
  Text key;
  Value value;
  friend bool operator==(const Member&, const Member&) = default;
};

// Object's members are complete only here, so its inline accessors follow.
inline Object::Object(Object&&) noexcept = default;
inline Object& Object::operator=(Object&&) noexcept = default;
inline std::size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }
inline bool Object::contains(std::string_view key) const { return find(key) != nullptr; }
inline const Members& Object::members() const { return members_; }

// The description of `value` that invalid-type messages quote
// ("null", "boolean `true`", "integer `5`", "string \"a\"", "sequence", "map"),
// in wiping memory.
zq_opaque_types::OpaqueString describe(const Value& value);
zq_opaque_types::OpaqueString describe(const Number& number);

}  // namespace zq_json
