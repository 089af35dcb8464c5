/*
 * Checks how a list of validation messages is built, merged, turned into a result and written as
 * text. The tests fill lists through add_error and compare either the joined text or the separate
 * messages, so order, duplicates and separators all show. The static_assert lines are checked
 * while the file compiles: a change that lets a plain text in as a message piece stops the build
 * before a test runs.
 */
#include "sdk-errors/validation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sdk-errors/tests/message_texts.h"

namespace zq_sdk_errors {
namespace {

// Wraps each text in an OpaqueString because add_error refuses a std::string.
ValidationErrors Of(const std::vector<std::string>& messages) {
  ValidationErrors errors;
  for (const auto& message : messages) errors.add_error(zq_opaque_types::OpaqueString(message));
  return errors;
}

TEST(ValidationErrorsTest, FormatsMessagesJoinedAfterThePrefix) {
  struct Case {
    std::vector<std::string> messages;
    std::string text;
  };
  // An empty list still writes the prefix, and the repeated "a" shows that duplicates are kept.
  const Case cases[] = {
      {{}, "encountered the following errors: "},
      {{"x"}, "encountered the following errors: x"},
      {{"a", "b", "a"}, "encountered the following errors: a; b; a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Of(c.messages).to_string(), c.text);
  }
}

// A message's pieces: only texts fixed when the program is compiled,
// wiping texts, unsigned numbers and enumeration names. Every other text
// (one that may be a plain copy of item data) does not compile.
enum class Shade { Light, Dark };
// Found through Shade's namespace by argument-dependent lookup, which is what makes Shade pass as
// a piece; Unnamed has no such function.
constexpr std::string_view name(Shade shade) { return shade == Shade::Light ? "light" : "dark"; }
enum class Unnamed { A };

// Types appear with and without references because add_error deduces a reference type for an
// lvalue argument and a plain type for an rvalue.
static_assert(MessagePiece<const char (&)[4]>);
static_assert(MessagePiece<FixedText>);
static_assert(MessagePiece<const FixedText&>);
static_assert(MessagePiece<zq_opaque_types::OpaqueString>);
static_assert(MessagePiece<const zq_opaque_types::OpaqueString&>);
static_assert(MessagePiece<std::size_t>);
static_assert(MessagePiece<const unsigned&>);
static_assert(MessagePiece<Shade>);
static_assert(MessagePiece<const Shade&>);

static_assert(!MessagePiece<std::string>);
static_assert(!MessagePiece<std::string&>);
static_assert(!MessagePiece<const std::string&>);
static_assert(!MessagePiece<std::string_view>);
static_assert(!MessagePiece<std::string_view&>);
static_assert(!MessagePiece<const std::string_view&>);
static_assert(!MessagePiece<const char*>);
static_assert(!MessagePiece<const char*&>);
static_assert(!MessagePiece<char (&)[4]>);  // a buffer, not a literal
static_assert(!MessagePiece<int>);
// bool counts as an unsigned integral type, and so does char where it is unsigned, so Number has
// to exclude both by name.
static_assert(!MessagePiece<bool>);
static_assert(!MessagePiece<char>);
static_assert(!MessagePiece<Unnamed>);

constexpr std::string_view kFixed = "fixed";

TEST(ValidationErrorsTest, MessagesAreTheirPiecesJoined) {
  ValidationErrors errors;
  errors.add_error("a literal");
  errors.add_error(FixedText(kFixed), ", ", zq_opaque_types::OpaqueString("wiping"));
  // The last number is the largest 64-bit one; its 20 digits fit the 24-character buffer that
  // append_piece writes into.
  errors.add_error(std::size_t{0}, " ", 40u, " ", std::uint64_t{18446744073709551615u});
  errors.add_error(Shade::Light, "/", Shade::Dark);
  EXPECT_EQ(testing::message_texts(errors),
            (std::vector<std::string>{"a literal", "fixed, wiping", "0 40 18446744073709551615",
                                      "light/dark"}));
}

TEST(ValidationErrorsTest, NewWithMessageHoldsOneMessage) {
  EXPECT_EQ(testing::message_texts(ValidationErrors::new_with_message("m")),
            std::vector<std::string>{"m"});
}

TEST(ValidationErrorsTest, AddErrorsAppendsInOrderAndEmptiesTheSource) {
  ValidationErrors target = Of({"a"});
  ValidationErrors source = Of({"b", "c"});
  target.add_errors(source);
  EXPECT_EQ(testing::message_texts(target), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(source.empty());
}

TEST(ValidationErrorsTest, ToResultFailsOnlyWhenSomethingWasAdded) {
  EXPECT_TRUE(to_result(ValidationErrors{}).has_value());
  auto failed = to_result(Of({"a"}));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(testing::message_texts(failed.error()), std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace zq_sdk_errors
