/*
 * Checks how key ids are made from text, compared, hashed, logged and turned into typed UUIDs. An
 * id is either a marker or a Uuid kind that holds its text as given, and the tests follow that
 * split: text goes in through from_cow or from_session_id and comes out through to_text, log_text
 * or as_uuid. Calls that need text an id cannot give are expected to throw InternalError.
 */
#include "zq-crypto/key_id.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "foundation/unreachable/unreachable.h"

namespace zq_crypto::keys {
namespace {

// Just the exact lower-case mp and ap become markers. Other text, even empty or differing by one
// space, is kept unchanged as a Uuid without a format check.
TEST(KeyId, FromTextMarkersAreExact) {
  struct Case {
    std::string text;
    KeyId::Kind kind;
    std::string log;
  };
  const std::vector<Case> cases = {
      {"mp", KeyId::Kind::Mp, "Mp"},
      {"ap", KeyId::Kind::Ap, "Ap"},
      {"MP", KeyId::Kind::Uuid, "Uuid(MP)"},
      {" mp", KeyId::Kind::Uuid, "Uuid( mp)"},
      {"mp ", KeyId::Kind::Uuid, "Uuid(mp )"},
      {"", KeyId::Kind::Uuid, "Uuid()"},
      {"tvxmxfqqzfdahbsbbzrtrqhvjq", KeyId::Kind::Uuid, "Uuid(tvxmxfqqzfdahbsbbzrtrqhvjq)"},
  };
  for (const auto& c : cases) {
    KeyId id = KeyId::from_cow(c.text);
    EXPECT_EQ(id.kind(), c.kind) << c.text;
    EXPECT_EQ(id.log_text(), c.log) << c.text;
    EXPECT_EQ(id.to_text(), c.text) << c.text;
  }
}

TEST(KeyId, EqualityIsByKindAndExactText) {
  EXPECT_EQ(KeyId::from_cow("mp"), KeyId::mp());
  EXPECT_EQ(KeyId::from_cow("abc"), KeyId::from_cow("abc"));
  EXPECT_NE(KeyId::from_cow("abc"), KeyId::from_cow("aBc"));
  EXPECT_NE(KeyId::mp(), KeyId::ap());
  // A content encryption key has no text, yet it differs from an id whose text is empty, because
  // the kind is compared too.
  EXPECT_NE(KeyId::cek(), KeyId::from_cow(""));
  std::unordered_set<KeyId> set = {KeyId::from_cow("a"), KeyId::from_cow("A"), KeyId::mp()};
  // a and A count as two entries, since case matters for hashing and equality alike.
  EXPECT_EQ(set.size(), 3u);
  EXPECT_TRUE(set.contains(KeyId::from_cow("a")));
  EXPECT_FALSE(set.contains(KeyId::ap()));
}

// The redaction affects logging alone: to_text still returns the real session id, so its result
// should not be logged.
TEST(KeyId, SessionIdIsEqualButNotShown) {
  const KeyId session = KeyId::from_session_id("JXGLC7PBBVG4FN7D");
  EXPECT_EQ(session.kind(), KeyId::Kind::Uuid);
  EXPECT_EQ(session.to_text(), "JXGLC7PBBVG4FN7D");
  EXPECT_EQ(session, KeyId::from_cow("JXGLC7PBBVG4FN7D"));
  // Equal ids must hash equally or lookups in unordered containers would miss them, so the
  // redaction mark must stay out of the hash.
  EXPECT_EQ(std::hash<KeyId>{}(session), std::hash<KeyId>{}(KeyId::from_cow("JXGLC7PBBVG4FN7D")));
  EXPECT_EQ(session.log_text(), "Uuid(<redacted session id>)");
  // The mark has to travel with copies, or logging a copy would reveal the session id.
  KeyId copy = session;
  EXPECT_EQ(copy.log_text(), "Uuid(<redacted session id>)");
}

TEST(KeyId, CekHasNoText) {
  EXPECT_EQ(KeyId::cek().log_text(), "Cek");
  try {
    (void)KeyId::cek().to_text();
    // Reached if to_text returns normally, so a missing exception fails the test.
    FAIL() << "expected an internal error";
  } catch (const zq_unreachable::InternalError& error) {
    EXPECT_STREQ(error.what(),
                 "internal error: entered unreachable code: Content encryption keys do not have "
                 "an actual key ID");
  }
}

TEST(KeyId, CopiesShareTheText) {
  KeyId a = KeyId::from_cow("shared");
  KeyId b = a;
  // Comparing addresses rather than contents shows that copying an id does not duplicate its
  // characters.
  EXPECT_EQ(a.uuid_text().data(), b.uuid_text().data());
}

}  // namespace
}  // namespace zq_crypto::keys

namespace zq_crypto::keys {
namespace {

TEST(KeyId, AsUuidKeepsTheTextAndRefusesMarkers) {
  EXPECT_EQ(KeyId::from_cow("ks-1").as_uuid<zq_uuid::Keyset>().text(), "ks-1");
  struct Case {
    KeyId id;
    std::string message;
  };
  // The markers mp and ap share one message, while cek gives the same one as to_text does.
  const std::vector<Case> cases = {
      {KeyId::mp(),
       "internal error: entered unreachable code: marker key ids should not be used as UUIDs"},
      {KeyId::ap(),
       "internal error: entered unreachable code: marker key ids should not be used as UUIDs"},
      {KeyId::cek(),
       "internal error: entered unreachable code: Content encryption keys do not have an actual "
       "key ID"},
  };
  for (const auto& c : cases) {
    try {
      (void)c.id.as_uuid<zq_uuid::Vault>();
      FAIL() << c.message;
    } catch (const zq_unreachable::InternalError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace zq_crypto::keys
