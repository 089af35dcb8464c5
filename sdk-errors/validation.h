#pragma once

#include <concepts>
#include <expected>
#include <string>
#include <vector>

namespace zq_sdk_errors {

// The problems that a check of host input found, in the order found;
// duplicates stay. Its text is "encountered the following errors: " followed
// by the messages joined with "; ". Messages are host input checks, never
// secrets, and are written unredacted.
class ValidationErrors {
 public:
  ValidationErrors() = default;

  // A list holding `message` alone.
  static ValidationErrors new_with_message(std::string message);

  void add_error(std::string message);
  // Appends all of `other`'s messages in their order and leaves `other` empty.
  void add_errors(ValidationErrors& other);
  // The messages of a failed check, appended; nothing for a passed one.
  void add_errors_of(std::expected<void, ValidationErrors> check);

  bool empty() const { return messages_.empty(); }
  const std::vector<std::string>& messages() const { return messages_; }

  // Appends the loggable text to `out`.
  void format(std::string& out) const;
  std::string to_string() const;

  bool operator==(const ValidationErrors&) const = default;

 private:
  std::vector<std::string> messages_;
};

// A check of a value that collects every problem before it fails: success, or
// a non-empty ValidationErrors.
template <typename T>
concept Validation = requires(const T& value) {
  { value.validate() } -> std::same_as<std::expected<void, ValidationErrors>>;
};

// Success for an empty list, else the list as the failure.
std::expected<void, ValidationErrors> to_result(ValidationErrors errors);

}  // namespace zq_sdk_errors
