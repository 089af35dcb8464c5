/*
 * Pins down which e-mail addresses are accepted, which rule refuses each of the others, and what
 * form an accepted one is stored in. The first tables drive the validator on raw bytes, the next
 * tests go through UserEmail, which trims before the check and lower-cases after it, and the last
 * through its JSON readers. The validator reports enum values; the JSON layer shows the rule's
 * text instead, so those texts are fixed here as well.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/json/read.h"
#include "zq-crypto/error.h"
#include "zq-crypto/user_email_address.h"

namespace zq_crypto::user_email_address {
namespace {

using E = EmailValidationError;

// An address may break several rules, and the earliest one is reported: "abcde" has no at sign but
// is TooShort, while "abcde@", one byte longer, gets as far as MissingDomain.
TEST(EmailValidation, RulesInOrder) {
  struct Case {
    std::string address;
    std::optional<E> error;
  };
  const std::string tld24(24, 'a');
  const std::vector<Case> cases = {
      {"", E::ZeroLength},
      {"abcde", E::TooShort},
      {"a@b.c", E::TooShort},
      {"abcde@", E::MissingDomain},
      {std::string(244, 'a') + "@example.com", E::TooLong},    // 256 bytes
      {std::string(243, 'a') + "@example.com", std::nullopt},  // 255 bytes
      {"abcdefg", E::NotOneAtSign},
      {"@example.com", E::MissingMailbox},
      {".user@example.com", E::MailboxInvalidCharacters},
      {"user.@example.com", E::MailboxInvalidCharacters},
      {"us er@example.com", E::MailboxInvalidCharacters},
      {"u..s.er@example.com", std::nullopt},
      {"'+-_x_-+'@example.com", std::nullopt},
      {"user@a.b", E::DomainTooShort},
      {"user@localhost", E::TooFewDomainParts},
      {"user@example.", E::ZeroLengthTld},
      {"user@example.c", E::TldTooShort},
      {"user@example." + std::string(25, 'a'), E::TldTooLong},
      {"user@example." + tld24, std::nullopt},
      {"user@example.123", E::TldInvalidCharacters},
      {"user@example.c_m", E::TldInvalidCharacters},
      {"user@example.c-m", std::nullopt},
      {"user@example.1a", std::nullopt},
      {"user@.example.com", E::ZeroLengthDomainPart},
      {"user@example..com", E::ZeroLengthDomainPart},
      {"user@-example.com", E::DomainPartInvalidCharacters},
      {"user@example-.com", E::DomainPartInvalidCharacters},
      {"user@_exa-mple_.com", std::nullopt},
      {"user@ex@ample.com", E::DomainPartInvalidCharacters},
      {"user@example.c@m", E::TldInvalidCharacters},
      {"us\xc3\xa9r@example.com", E::MailboxInvalidCharacters},
      {"user@exampl\xc3\xa9.com", E::DomainPartInvalidCharacters},
      {"user@example.c\xc3\xb3m", E::TldInvalidCharacters},
  };
  for (const auto& c : cases) {
    auto result = q4_email_validation::validate_email_address(c.address);
    if (c.error) {
      ASSERT_FALSE(result) << c.address;
      EXPECT_EQ(result.error(), *c.error) << c.address;
    } else {
      // The streamed text is evaluated only when the expectation fails, and only then does
      // `result` hold an error to read.
      EXPECT_TRUE(result) << c.address << ": " << q4_email_validation::log_text(result.error());
    }
  }
}

TEST(EmailValidation, MessagesAndErrorDisplay) {
  EXPECT_EQ(q4_email_validation::log_text(E::ZeroLength), "The address was zero-length.");
  // No case of the table above yields NoPeriod: a domain without a dot comes out as
  // TooFewDomainParts.
  EXPECT_EQ(q4_email_validation::log_text(E::NoPeriod),
            "The address did not have at least one period.");
  EXPECT_EQ(q4_email_validation::log_text(E::DomainPartInvalidCharacters),
            "The address had a dot-separated domain part containing invalid characters.");
  EXPECT_EQ(q4_email_validation::log_text(E::TldInvalidCharacters),
            "The domain TLD contained invalid characters.");
  EXPECT_EQ(Error::bad_email(E::TldTooLong).log_text().view(),
            "BadEmail(The domain TLD was too long.)");
}

TEST(UserEmail, TrimsAndLowerCases) {
  struct Case {
    std::string input;
    std::string canonical;
  };
  // The second input is written as two literals because the 'a' that follows would otherwise be
  // read as part of the escape \x83.
  const std::vector<Case> cases = {
      {"  User@Example.COM\t\n", "user@example.com"},
      {"\xe2\x80\x83"
       "a.b@c.de\xc2\xa0",
       "a.b@c.de"},  // em space, no-break space
      {"plain@example.org", "plain@example.org"},
  };
  for (const auto& c : cases) {
    auto email = UserEmail::from_str(c.input);
    ASSERT_TRUE(email) << c.input;
    EXPECT_EQ(email->as_str(), c.canonical);
  }
  // White space alone is trimmed to nothing and therefore reported as ZeroLength, not TooShort.
  EXPECT_EQ(UserEmail::from_str("   ").error(), E::ZeroLength);
  EXPECT_EQ(UserEmail::from_str(" \xc3\x89mile@example.com").error(), E::MailboxInvalidCharacters);
}

}  // namespace
}  // namespace zq_crypto::user_email_address

namespace zq_crypto::user_email_address {
namespace {

TEST(UserEmailJson, Reading) {
  EXPECT_EQ(zq_json::from_text(R"(" Someone@Example.org ")", UserEmail::deserialize)->as_str(),
            "someone@example.org");
  // The TLD has 26 letters, two over the limit of 24. The message is the bare rule text, without
  // the BadEmail(...) around it that Error adds.
  auto refused =
      zq_json::from_text(R"("someone@example.abcdefghijklmnopqrstuvwxyz")", UserEmail::deserialize);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "The domain TLD was too long.");
  EXPECT_EQ(zq_json::from_text("7", UserEmail::deserialize).error().message(),
            "invalid type: integer `7`, expected a string");
  // value() shows that reading null succeeded; the expectation is about the optional inside, which
  // is empty.
  EXPECT_FALSE(zq_json::from_text("null", UserEmail::deserialize_optional).value());
  EXPECT_TRUE(zq_json::from_text(R"("a@b.co")", UserEmail::deserialize_optional).value());
}

}  // namespace
}  // namespace zq_crypto::user_email_address
