/*
 * Checks that a Uuid is a handle on shared text that compares by content and is kept apart by its
 * type parameter, and that short_uuid() turns random bytes into ids. The last two tests replace
 * the random source for their own scope, making the bytes, or the failure to get them,
 * predictable.
 */
#include "foundation/ids/uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <type_traits>
#include <unordered_set>

#include "foundation/random/random_source_for_testing.h"

namespace zq_uuid {
namespace {

static_assert(!std::is_convertible_v<Uuid<Vault>, Uuid<Item>>);
// Needed beside the check above, which covers implicit conversions only: this one also rules out
// an explicit construction.
static_assert(!std::is_constructible_v<Uuid<Vault>, Uuid<Item>>);
static_assert(sizeof(Uuid<Vault>) == sizeof(std::shared_ptr<const std::string>));

TEST(UuidTest, ComparesHashesAndPrintsByText) {
  const Uuid<Vault> a(std::string("abcdefghijklmnopqrstuvwxyz"));
  const Uuid<Vault> b(std::string_view("abcdefghijklmnopqrstuvwxyz"));
  const Uuid<Vault> copy = a;
  EXPECT_EQ(&copy.text(), &a.text());  // copies share the text
  EXPECT_NE(&b.text(), &a.text());
  EXPECT_EQ(a, b);
  // The two ids hold separate strings, so equal hashes show that the text is hashed and not the
  // pointer.
  EXPECT_EQ(std::hash<Uuid<Vault>>{}(a), std::hash<Uuid<Vault>>{}(b));
  EXPECT_LT(Uuid<Vault>("a"), Uuid<Vault>("b"));
  EXPECT_NE(a, Uuid<Vault>("other"));

  std::ostringstream printed;
  printed << a;
  EXPECT_EQ(printed.str(), "abcdefghijklmnopqrstuvwxyz");
  std::string logged = "id=";
  a.format(logged);
  EXPECT_EQ(logged, "id=abcdefghijklmnopqrstuvwxyz");

  EXPECT_EQ(Uuid<Template>().text(), "");
  EXPECT_EQ(Uuid<Template>(), Uuid<Template>(""));
  const std::unordered_set<Uuid<Item>> set{Uuid<Item>("x"), Uuid<Item>(std::string("x"))};
  EXPECT_EQ(set.size(), 1u);
}

TEST(UuidTest, ShortIdsAre26LowerCaseBase32Characters) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::optional<std::string> id = short_uuid();
    ASSERT_TRUE(id.has_value());
    ASSERT_EQ(id->size(), 26u);
    for (char c : *id) ASSERT_TRUE((c >= 'a' && c <= 'z') || (c >= '2' && c <= '7')) << *id;
    // Sixteen bytes are 128 bits, and 25 characters of 5 bits carry 125. The last one holds the
    // remaining 3 bits and two zero bits, so its value is a multiple of 4: a = 0, e = 4, up to 4 =
    // 28.
    ASSERT_NE(std::string_view("aeimquy4").find(id->back()), std::string_view::npos) << *id;
    seen.insert(*id);
  }
  EXPECT_EQ(seen.size(), 200u);
  const std::optional<Uuid<Item>> typed = short_uuid_typed<Item>();
  ASSERT_TRUE(typed.has_value());
  EXPECT_EQ(typed->text().size(), 26u);
}

TEST(UuidTest, ShortIdEncodesTheDrawnBytes) {
  zq_random::testing::ScopedByteSource source([](std::span<std::uint8_t> buffer) {
    std::fill(buffer.begin(), buffer.end(), 0xFF);
    return true;
  });
  // base32 of sixteen 0xFF bytes is 25 "7"s and a final "4".
  EXPECT_EQ(short_uuid(), "77777777777777777777777774");
}

TEST(UuidTest, ShortIdsAreNothingWhenRandomnessFails) {
  zq_random::testing::ScopedByteSource source([](std::span<std::uint8_t>) { return false; });
  EXPECT_EQ(short_uuid(), std::nullopt);
  // The typed form passes the failure on as nullopt instead of returning an id with empty text.
  EXPECT_EQ(short_uuid_typed<Vault>(), std::nullopt);
}

}  // namespace
}  // namespace zq_uuid
