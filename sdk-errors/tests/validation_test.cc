#include "sdk-errors/validation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk-errors/tests/message_texts.h"

namespace zq_sdk_errors {
namespace {

ValidationErrors Of(const std::vector<std::string>& messages) {
  ValidationErrors errors;
  for (const auto& message : messages) errors.add_error(message);
  return errors;
}

TEST(ValidationErrorsTest, FormatsMessagesJoinedAfterThePrefix) {
  struct Case {
    std::vector<std::string> messages;
    std::string text;
  };
  const Case cases[] = {
      {{}, "encountered the following errors: "},
      {{"x"}, "encountered the following errors: x"},
      {{"a", "b", "a"}, "encountered the following errors: a; b; a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Of(c.messages).to_string(), c.text);
  }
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
