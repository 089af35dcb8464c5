/*
 * Checks that JWE-B JSON is read the same way by several readers: the plain one, which serves as
 * the reference, the one that holds the data apart for opening, from a view or from a buffer it
 * takes over, and the one that reads into a shared store. Helpers run one text through all of them
 * and compare values, errors and positions. Long base64url data gets the most cases, because it
 * may be decoded inside the buffer that holds the text. The remaining tests cover the store's
 * lifetime rules, the written form and key ids.
 */
#include "zq-crypto/jwe_b.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/json/read.h"
#include "foundation/unreachable/unreachable.h"
#include "foundation/zq-encoding/encoding.h"
#include "zq-crypto/aes_key.h"

namespace zq_crypto::jwe_b {
namespace {

using keys::KeyId;

void expect_same_blob(const std::expected<JweB::ForOpening, zq_json::Error>& for_opening,
                      const std::expected<JweB, zq_json::Error>& blob, std::string_view json) {
  // Stops this helper when the outcomes differ, so below it either both readings hold a value or
  // both hold an error.
  ASSERT_EQ(for_opening.has_value(), blob.has_value()) << json;
  if (!blob) {
    EXPECT_EQ(for_opening.error().to_string().view(), blob.error().to_string().view()) << json;
    return;
  }
  JweB joined = for_opening->header;
  // The data must be in one place, not two: the header comes without it, and it is put back from
  // the separate buffer before the whole blobs are compared.
  EXPECT_FALSE(joined.data) << json;
  if (for_opening->data) joined.data.emplace(for_opening->data->begin(), for_opening->data->end());
  EXPECT_EQ(joined, *blob) << json;
}

// Reading into a store agrees with from_json on the outcome and on what
// opening looks at.
void expect_same_stored_reading(std::string_view json,
                                const std::expected<JweB, zq_json::Error>& blob) {
  // Declared outside the reading because the stored blob refers to it and needs it again for
  // opening.
  BlobStore store;
  auto stored = zq_json::from_text(
      json, [&](zq_json::Reader& reader) { return StoredJweB::deserialize(reader, store); });
  ASSERT_EQ(stored.has_value(), blob.has_value()) << json;
  if (!blob) {
    EXPECT_EQ(stored.error().to_string().view(), blob.error().to_string().view()) << json;
    return;
  }
  // Hands over a buffer that already holds three bytes of 7. The data compared below must be
  // exactly the blob's, so these old contents may not show up in it.
  auto opening = stored->for_opening(store, zq_opaque_types::SecretBytes(3, 7));
  // The store does not keep a foreign content type: anything but the expected one comes back as
  // empty text, which still fails a later comparison with the expected type.
  EXPECT_EQ(opening.header.cty, blob->cty == kContentType ? blob->cty : "") << json;
  EXPECT_EQ(opening.header.kid, blob->kid) << json;
  EXPECT_EQ(opening.header.kid.kind(), blob->kid.kind()) << json;
  EXPECT_EQ(opening.header.enc, blob->enc) << json;
  EXPECT_EQ(opening.header.iv, blob->iv) << json;
  // Absent data and empty data have to stay distinct here, although data_length below gives 0 for
  // both.
  ASSERT_EQ(opening.data.has_value(), blob->data.has_value()) << json;
  if (blob->data) {
    EXPECT_EQ(std::vector<std::uint8_t>(opening.data->begin(), opening.data->end()), *blob->data)
        << json;
  }
  EXPECT_EQ(stored->data_length(), blob->data ? blob->data->size() : 0u) << json;
}

// Every other reading must agree with from_json: for opening, from a text
// or from a buffer handed over (the data held apart), and into a store.
void expect_same_reading_for_opening(std::string_view json,
                                     const std::expected<JweB, zq_json::Error>& blob) {
  expect_same_blob(JweB::from_json_for_opening(json), blob, json);
  expect_same_blob(
      JweB::from_json_for_opening(zq_opaque_types::SecretBytes(json.begin(), json.end())), blob,
      json);
  expect_same_stored_reading(json, blob);
}

std::string outcome(std::string_view json) {
  auto blob = JweB::from_json(json);
  // Every text in the table below therefore also goes through the other readers, with error
  // positions compared, while the table itself holds messages without positions.
  expect_same_reading_for_opening(json, blob);
  if (!blob) return std::string(blob.error().message());
  return blob->to_json().value();
}

TEST(JweBJson, ReadingAndWritingBack) {
  struct Case {
    std::string json;
    std::string outcome;  // the text written back, or the error message
  };
  // Unknown members such as "zip" are skipped, and fields are written back in a fixed order. An iv
  // or data that is not base64url, such as "!!" or the lone symbol "A", is dropped as if absent,
  // but a value of the wrong JSON type is an error. The array form goes by position and may stop
  // early once cty, kid and enc are there: in the seven-element case the null is alg and the 1 is
  // p2c. The count p2c takes up to 4294967295, and one more is refused.
  const std::vector<Case> cases = {
      {R"({"cty":"q4+jwk+json","kid":"mp","enc":"A256GCM"})",
       R"({"cty":"q4+jwk+json","kid":"mp","enc":"A256GCM"})"},
      {R"({"enc":"A256GCM","kid":"k1","cty":"x","zip":{"a":[1]},"iv":"AAECAwQFBgcICQoL","data":""})",
       R"({"cty":"x","kid":"k1","enc":"A256GCM","iv":"AAECAwQFBgcICQoL","data":""})"},
      {R"({"cty":"c","kid":"mp","enc":"A256GCM","iv":"!!"})",
       R"({"cty":"c","kid":"mp","enc":"A256GCM"})"},
      {R"({"cty":"c","kid":"mp","enc":"A256GCM","data":"AQ"})",
       R"({"cty":"c","kid":"mp","enc":"A256GCM","data":"AQ"})"},
      {R"({"cty":"c","kid":"mp","enc":"A256GCM","data":"A"})",
       R"({"cty":"c","kid":"mp","enc":"A256GCM"})"},
      {R"({"cty":"c","kid":"mp","enc":"A256GCM","iv":null,"data":null,"alg":null,"p2c":null,"p2s":null})",
       R"({"cty":"c","kid":"mp","enc":"A256GCM"})"},
      {R"({"cty":"c","kid":"mp","enc":"A256GCM","p2c":0})",
       R"({"cty":"c","kid":"mp","enc":"A256GCM","p2c":0})"},
      {R"({"p2s":"AQ","p2c":4294967295,"alg":"PBES2","data":"AQ","cty":"c","kid":"mp","enc":"RSA-OAEP"})",
       R"({"cty":"c","kid":"mp","enc":"RSA-OAEP","data":"AQ","alg":"PBES2","p2c":4294967295,"p2s":"AQ"})"},
      {R"({"cty":"c\"q","kid":"a\u0041","enc":"RSA-OAEP-256"})",
       R"({"cty":"c\"q","kid":"aA","enc":"RSA-OAEP-256"})"},
      {R"(["q4+jwk+json","mp","A256GCM"])", R"({"cty":"q4+jwk+json","kid":"mp","enc":"A256GCM"})"},
      {R"(["c","mp","A256GCM","AQ","Ag",null,1])",
       R"({"cty":"c","kid":"mp","enc":"A256GCM","iv":"AQ","data":"Ag","p2c":1})"},
      // Failures.
      {R"({"cty":"c","kid":"mp","enc":"A256GCM","iv":7})",
       "invalid type: integer `7`, expected a string"},
      {R"({"cty":"c","kid":"mp","kid":"mp","enc":"A256GCM"})", "duplicate field `kid`"},
      {R"({"cty":"c","kid":"mp"})", "missing field `enc`"},
      {R"({"enc":"A256GCM"})", "missing field `cty`"},
      {R"({"cty":"c","Kid":"mp","enc":"A256GCM"})", "missing field `kid`"},
      {R"({"cty":"c","kid":"mp","enc":"A128GCM"})",
       "unknown variant `A128GCM`, expected one of `RSA-OAEP`, `RSA-OAEP-256`, `A256GCM`"},
      {R"({"cty":"c","kid":"mp","enc":"A256GCM","p2c":-1})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"cty":"c","kid":"mp","enc":"A256GCM","p2c":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"cty":"c","kid":"mp","enc":"A256GCM","p2c":1.5})",
       "invalid type: floating point `1.5`, expected u32"},
      {R"({"cty":5,"kid":"mp","enc":"A256GCM"})", "invalid type: integer `5`, expected a string"},
      {R"({"cty":"c","kid":"mp","enc":"A256GCM","alg":true})",
       "invalid type: boolean `true`, expected a string"},
      {R"(["q4+jwk+json","mp"])", "invalid length 2, expected struct JweB with 8 elements"},
      {R"([])", "invalid length 0, expected struct JweB with 8 elements"},
      {R"(["c","mp","A256GCM",null,null,null,null,null,null])", "trailing characters"},
      {R"("blob")", "invalid type: string \"blob\", expected struct JweB"},
      {R"({"cty":"c","kid":"mp","enc":"A256GCM"} x)", "trailing characters"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.json), c.outcome) << c.json;
}

// Long data is decoded within the buffer that held the text a piece at a
// time; every outcome must still be from_json's.
TEST(JweBJson, LongDataDecodedWithinTheTextAgrees) {
  std::vector<std::uint8_t> bytes(10000);
  // Since 7 is odd, the sequence runs through all 256 byte values before it repeats.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  const std::string data = zq_encoding::base64url<std::string>(bytes);
  // The iv stands after the data, so the reader has to find its place again behind the long
  // string.
  auto with_data = [](std::string_view text) {
    return R"({"cty":"q4+jwk+json","kid":"k","enc":"A256GCM","data":")" + std::string(text) +
           R"(","iv":"AAECAwQFBgcICQoL"})";
  };
  std::string bad_late = data;
  // '+' belongs to standard base64 and not to base64url. Placed this late, it is met when much of
  // the data has already been decoded.
  bad_late[9000] = '+';
  // One symbol written as a \u escape: the data is decoded from the
  // reader's copy instead.
  std::string escaped = data;
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(data[6000]));
  escaped.replace(6000, 1, escape);
  // The lengths matter modulo 4: 4096 ends on a whole group, 4098 and 5462 leave two symbols, the
  // latter with its padding, and 4097 leaves a single symbol, which cannot make a byte. The last
  // text starts with a newline and a space, which moves the data within the buffer.
  const std::vector<std::string> texts = {
      with_data(data),
      with_data(data.substr(0, 4096)),
      with_data(data.substr(0, 4097 + 1)),
      with_data(data.substr(0, 5462) + "=="),
      with_data(bad_late),
      with_data(data.substr(0, 4097)),
      with_data(escaped),
      "\n " + with_data(data) + " \n",
  };
  for (const std::string& json : texts) {
    auto blob = JweB::from_json(json);
    expect_same_reading_for_opening(json, blob);
  }
  // Agreement alone would also hold if every reader were wrong in the same way, so two outcomes
  // are checked against known answers.
  EXPECT_EQ(JweB::from_json(with_data(data)).value().data, bytes);
  EXPECT_FALSE(JweB::from_json(with_data(bad_late)).value().data);
}

// How a reading for opening came out: the header written back and the
// data's bytes in hex, or the error with its position.
std::string opening_outcome(const std::expected<JweB::ForOpening, zq_json::Error>& read) {
  // Uses to_string and not message, so the line and column take part in the comparison.
  if (!read) return "error: " + std::string(read.error().to_string().view());
  std::string text = read->header.to_json().value();
  // Absent data is spelt out, so it cannot be mistaken for empty data, which ends in " data " with
  // no digits after it.
  if (!read->data) return text + " without data";
  static constexpr char kHex[] = "0123456789abcdef";
  text += " data ";
  for (std::uint8_t byte : *read->data) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

// A long "data" string read from a buffer handed over is decoded in place as
// it is read when it is plain base64url, and otherwise read as before: in
// every case the outcome, error positions included, is that of reading the
// text as a view (which never decodes in place).
TEST(JweBJson, DataDecodedInPlaceAsReadReadsAsFromAView) {
  // 0x0a, 0x22 and 0x5c among the bytes: newlines, quotes and backslashes
  // in the decoded data must not count.
  auto bytes_of_size = [](std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
  };
  // Three bytes make four symbols: 6000 bytes give 8000 symbols, 6001 give 8002 and 6002 give
  // 8003.
  const std::string d0 = zq_encoding::base64url<std::string>(bytes_of_size(6000));  // no tail
  const std::string d1 = zq_encoding::base64url<std::string>(bytes_of_size(6001));  // 2 symbols
  const std::string d2 = zq_encoding::base64url<std::string>(bytes_of_size(6002));  // 3 symbols
  ASSERT_EQ(d0.size(), 8000u);
  // Inserts text and keeps all the original symbols, so whatever goes in is extra: "\\/" adds a
  // slash, which is no base64url symbol, and spoils the data.
  auto with = [&](std::string_view at, std::string_view inserted, std::size_t index) {
    std::string text = std::string(at);
    text.insert(index, inserted);
    return text;
  };
  // Takes one symbol out for what it puts in. With that symbol's own escape the JSON string keeps
  // its meaning, so the data still decodes to the same 6000 bytes.
  auto replaced = [&](std::size_t index, std::string_view by) {
    std::string text = d0;
    text.replace(index, 1, by);
    return text;
  };
  auto escape_of = [&](std::size_t index) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(d0[index]));
    return std::string(escape);
  };
  const std::string head = R"({"cty":"q4+jwk+json","kid":"k","enc":"A256GCM","data":)";
  auto quoted = [](std::string_view text) { return "\"" + std::string(text) + "\""; };
  auto blob = [&](std::string_view data) { return head + quoted(data) + "}"; };
  // An unknown member that the reader skips. Its 5000 letters make the whole text long even where
  // the data is short or missing.
  const std::string long_member = R"(,"pad":")" + std::string(5000, 'a') + "\"";

  struct Case {
    std::string name;
    std::string json;
  };
  // The positions aim at different stages of the decoding: 0 is the first symbol, 4001 lies inside
  // a group, 7999 is at the last symbol of d0, and 8001 falls between the two tail symbols of d1.
  // A quote at 96 or 102 ends the string early, on and off a group boundary, and leaves the rest
  // as a syntax error. Cases with head.substr(1) drop its brace in order to put "{" on a line of
  // its own.
  const std::vector<Case> cases = {
      {"plain", blob(d0)},
      {"tail of 2", blob(d1)},
      {"tail of 3", blob(d2)},
      {"tail of 1", blob(d0 + "A")},
      {"not ending on a block", blob(d0.substr(0, 7996))},
      {"padding after 2", blob(d1 + "==")},
      {"padding after 3", blob(d2 + "=")},
      {"padding after whole groups", blob(d0 + "====")},
      {"padding inside", blob(with(d0, "=", 4000))},
      {"padding within the last group", blob(d0.substr(0, 7998) + "A=A")},
      {"only padding", head + quoted("==") + long_member + "}"},
      {"empty", head + quoted("") + long_member + "}"},
      {"short", head + quoted("AQ") + long_member + "}"},
      {"short with an escape", head + quoted("A\\u0051") + long_member + "}"},
      {"\\/ at the start", blob(with(d0, "\\/", 0))},
      {"\\/ in the middle", blob(with(d0, "\\/", 4001))},
      {"\\/ near the end", blob(with(d0, "\\/", 7999))},
      {"\\/ in a tail", blob(with(d1, "\\/", 8001))},
      {"\\u escape at the start", blob(replaced(0, escape_of(0)))},
      {"\\u escape in the middle", blob(replaced(4001, escape_of(4001)))},
      {"\\u escape at the end", blob(replaced(7999, escape_of(7999)))},
      {"bad escape", blob(with(d0, "\\x", 3000))},
      {"control byte", blob(with(d0, "\x01", 3000))},
      {"raw newline", blob(with(d0, "\n", 3000))},
      {"non-ASCII character", blob(with(d0, "\xc3\xa9", 3000))},
      {"invalid UTF-8", blob(with(d0, "\xff", 3000))},
      {"symbol of standard base64", blob(with(d0, "+", 3000))},
      {"quote early in a group", blob(with(d0, "\"", 102))},
      {"quote early on a block", blob(with(d0, "\"", 96))},
      {"quote first", blob("\"" + d0)},
      {"text ends in the string", head + "\"" + d0},
      {"text ends in a tail", head + "\"" + d1},
      {"text ends after padding", head + "\"" + d1 + "="},
      {"text ends after the string", head + quoted(d0)},
      {"data not last", head + quoted(d2) + R"(,"iv":"AAECAwQFBgcICQoL","alg":"x"})"},
      {"data null", head + "null" + long_member + "}"},
      {"data a number", head + "5" + long_member + "}"},
      {"data an array", head + "[" + quoted(d0) + "]}"},
      {"error after", head + quoted(d0) + R"(,"iv":7})"},
      {"error on the next line", "{\n" + head.substr(1) + quoted(d0) + ",\n  \"p2c\":-1}"},
      {"error on the line of data", "{\n" + head.substr(1) + quoted(d1) + R"(,"iv":true})"},
      {"missing colon after", "\n" + head + quoted(d0) + R"(,"iv" "AQ"})"},
      {"syntax error after", head + quoted(d0) + R"(,"alg":"x",})"},
      {"duplicate data", head + quoted(d0) + R"(,"data":"AQ"})"},
      {"missing field after", R"({"data":)" + quoted(d0) + R"(,"cty":"c"})"},
      {"trailing characters", head + quoted(d0) + "}\n x"},
      {"spaces around", "{\"data\" :\n\t " + quoted(d2) + " \n , \"cty\":\"c\",\"kid\":\"k\"}"},
      {"array form", R"(["c","mp","A256GCM",null,)" + quoted(d1) + R"(,null,3])"},
      {"array form too long", R"(["c","mp","A256GCM",null,)" + quoted(d0) + ",null,3,null,1]"},
  };
  for (const Case& c : cases) {
    const std::string from_view = opening_outcome(JweB::from_json_for_opening(c.json));
    // The buffer is a fresh copy because the reader takes it over and may overwrite the text with
    // decoded bytes. The view is read first from the unchanged string.
    const std::string from_buffer = opening_outcome(
        JweB::from_json_for_opening(zq_opaque_types::SecretBytes(c.json.begin(), c.json.end())));
    EXPECT_EQ(from_buffer, from_view) << c.name;
  }

  // What the reading gives, known independently of either path.
  auto read = [](const std::string& json) {
    return JweB::from_json_for_opening(zq_opaque_types::SecretBytes(json.begin(), json.end()));
  };
  for (std::size_t size : {6000, 6001, 6002}) {
    const std::string json = blob(zq_encoding::base64url<std::string>(bytes_of_size(size)));
    auto blob_read = read(json);
    ASSERT_TRUE(blob_read && blob_read->data) << size;
    EXPECT_EQ(std::vector<std::uint8_t>(blob_read->data->begin(), blob_read->data->end()),
              bytes_of_size(size));
  }
  // The reading succeeds and just the data is missing: the inserted slash makes the string invalid
  // base64url, which is not a JSON error.
  EXPECT_FALSE(read(blob(with(d0, "\\/", 4001))).value().data);
  EXPECT_EQ(read(blob(replaced(4001, escape_of(4001)))).value().data->size(), 6000u);
  // The column counts the text as it was received, although the data may have been decoded to
  // fewer bytes in the same buffer. The 7 is the second character from the end, and "{" with its
  // newline takes two characters off the column, which gives size - 3.
  const std::string on_the_next_line = "{\n" + head.substr(1) + quoted(d0) + ",\"iv\":7}";
  EXPECT_EQ(read(on_the_next_line).error().to_string().view(),
            "invalid type: integer `7`, expected a string at line 2 column " +
                std::to_string(on_the_next_line.size() - 3));
  // A newline after the data restarts the column. In the second line's text the -1 ends at column
  // 10, the position reported.
  const std::string then_a_line = head + quoted(d0) + ",\n  \"p2c\":-1}";
  EXPECT_EQ(read(then_a_line).error().to_string().view(),
            "invalid value: integer `-1`, expected u32 at line 2 column 10");
  EXPECT_EQ(
      read(head + quoted(d0) + R"(,"data":"AQ"})").error().to_string(),
      "duplicate field `data` at line 1 column " + std::to_string(head.size() + d0.size() + 2 + 7));
}

TEST(JweBJson, StoreSharesKeyIdsAndKeepsBytesInPlace) {
  BlobStore store;
  std::vector<StoredJweB> blobs;
  // The JSON text is local to each round, so the stored blobs cannot refer to it and must find
  // everything they need in the store. Taking i % 251 gives neighbouring blobs different bytes, so
  // a mixed-up reference shows.
  for (int i = 0; i < 3000; ++i) {
    const std::string kid = i % 3 == 2 ? "mp" : "vault-key";
    const std::string json =
        R"({"cty":"q4+jwk+json","kid":")" + kid +
        R"(","enc":"A256GCM","iv":"AAECAwQFBgcICQoL","data":")" +
        zq_encoding::base64url<std::string>(std::vector<std::uint8_t>(40, i % 251)) + R"("})";
    blobs.push_back(zq_json::from_text(json, [&](zq_json::Reader& reader) {
                      return StoredJweB::deserialize(reader, store);
                    }).value());
  }
  // This view points into the store. It is read again at the end, after the store has been moved.
  const std::string_view kept = store.keep("after the blobs");
  // Moving the store must leave the kept bytes where they are. From here on the blobs are opened
  // with the new owner, not with the one they were read into.
  BlobStore moved = std::move(store);
  for (int i = 0; i < 3000; ++i) {
    auto opening = blobs[i].for_opening(moved, {});
    EXPECT_EQ(opening.header.kid.log_text(), i % 3 == 2 ? "Mp" : "Uuid(vault-key)");
    ASSERT_TRUE(opening.data);
    EXPECT_EQ(std::vector<std::uint8_t>(opening.data->begin(), opening.data->end()),
              std::vector<std::uint8_t>(40, i % 251));
  }
  EXPECT_EQ(kept, "after the blobs");
}

TEST(JweBJson, ValueFormsAndOptional) {
  const std::string text = R"({"cty":"c","kid":"k","enc":"A256GCM","iv":"AQ","p2c":0})";
  const JweB blob = JweB::from_json(text).value();
  EXPECT_EQ(zq_json::to_string(blob.serialize()), text);
  EXPECT_EQ(JweB::from_json_value(blob.serialize()).value(), blob);
  // The outer value() proves that null was read without an error; what is false is the optional
  // blob inside.
  EXPECT_FALSE(zq_json::from_text("null", JweB::deserialize_optional).value());
  EXPECT_TRUE(zq_json::from_text(text, JweB::deserialize_optional).value());
  // The text starts a second line before "cty", and the 1 is the seventh character of that line.
  EXPECT_EQ(JweB::from_json("{\n\"cty\":1}").error().to_string().view(),
            "invalid type: integer `1`, expected a string at line 2 column 7");
  // A value that has already been parsed has no text behind it, so its error carries no position.
  EXPECT_FALSE(JweB::from_json_value(zq_json::Value(1)).error().position());
}

TEST(JweBJson, SealedBlobHasTheFixedShape) {
  const auto key = aes_key::AesKey::create(jwk::KeyAlgorithm::A256Gcm, KeyId::from_cow("vk"),
                                           std::vector<std::uint8_t>(32, 1))
                       .value();
  const std::string json =
      key.encrypt(std::vector<std::uint8_t>{1, 2, 3}).value().to_json().value();
  EXPECT_TRUE(json.starts_with(R"({"cty":"q4+jwk+json","kid":"vk","enc":"A256GCM","iv":")"));
  // The 12-byte nonce is 16 base64url symbols without padding, so the data member starts exactly
  // 16 characters after the iv's opening quote.
  EXPECT_EQ(json.find(R"(","data":")"),
            std::string(R"({"cty":"q4+jwk+json","kid":"vk","enc":"A256GCM","iv":")").size() + 16);
  const JweB back = JweB::from_json(json).value();
  const auto plaintext = key.decrypt_jwe_b(back).value();
  EXPECT_EQ(std::vector<std::uint8_t>(plaintext.begin(), plaintext.end()),
            (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(JweBJson, CekKeyIdCannotBeWritten) {
  JweB blob{.cty = "c",
            .kid = KeyId::cek(),
            .enc = jwk::KeyAlgorithm::A256Gcm,
            .iv = std::nullopt,
            .data = std::nullopt,
            .alg = std::nullopt,
            .p2c = std::nullopt,
            .p2s = std::nullopt};
  // Writing this key id is treated as a broken invariant: it throws, although to_json reports
  // other failures through its result. FAIL covers the case where nothing is thrown.
  try {
    (void)blob.to_json();
    FAIL() << "expected an internal error";
  } catch (const zq_unreachable::InternalError& error) {
    EXPECT_STREQ(error.what(),
                 "internal error: entered unreachable code: Content encryption keys do not have "
                 "an actual key ID");
  }
}

TEST(KeyIdJson, ReadingAndWriting) {
  struct Case {
    std::string json;
    std::string outcome;
  };
  // Exactly "mp" and "ap" become the special ids. Any other string, the empty one and "MP"
  // included, is an ordinary id with its letters kept as they are, and escapes are resolved before
  // the id is made.
  const std::vector<Case> cases = {
      {R"("mp")", "Mp"},
      {R"("ap")", "Ap"},
      {R"("MP")", "Uuid(MP)"},
      {R"("")", "Uuid()"},
      {R"("\u0041b")", "Uuid(Ab)"},
      {"5", "invalid type: integer `5`, expected a string"},
      {"null", "invalid type: null, expected a string"},
      {"{}", "invalid type: map, expected a string"},
  };
  for (const auto& c : cases) {
    auto id = zq_json::from_text(c.json, KeyId::deserialize);
    EXPECT_EQ(id ? id->log_text() : id.error().message(), c.outcome) << c.json;
  }
  EXPECT_EQ(zq_json::to_string(KeyId::mp().serialize()), R"("mp")");
  // An empty id is written as an empty string, the same form that is read above.
  EXPECT_EQ(zq_json::to_string(KeyId::from_cow("").serialize()), R"("")");
}

}  // namespace
}  // namespace zq_crypto::jwe_b
