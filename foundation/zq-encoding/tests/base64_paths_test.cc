// The vector and the scalar base64 decoders against known answers and
// against each other: same bytes, same error and position, for every
// length, alignment and place of a bad character.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/zq-encoding/base64_blocks.h"
#include "foundation/zq-encoding/encoding.h"

namespace zq_encoding::detail {
namespace {

constexpr Decoder kBase64Decoders[] = {Decoder::Base64, Decoder::Base64Url};
constexpr Base64Path kPaths[] = {Base64Path::Fastest, Base64Path::Scalar};

std::string_view alphabet_of(Decoder decoder) {
  return decoder == Decoder::Base64 ? kBase64Symbols : kBase64UrlSymbols;
}

// Decodes `text` by the given path into a buffer of exactly the decoded
// size.
std::expected<Bytes, DecodeError> decode_by(Base64Path path, Decoder decoder,
                                            std::string_view text) {
  auto size = decoded_size(decoder, text);
  if (!size) return std::unexpected(size.error());
  Bytes out(*size);
  auto decoded = decode_into(decoder, text, out, path);
  if (!decoded) return std::unexpected(decoded.error());
  return out;
}

// The bytes that the known answers encode: (167 i + 13) mod 256.
Bytes known_answer_bytes(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 167 + 13) % 256);
  return bytes;
}

struct KnownAnswer {
  std::size_t size;
  std::string_view base64url;  // base64.urlsafe_b64encode
  std::string_view base64;     // base64.b64encode
};

// Python's base64 module, on known_answer_bytes(size).
constexpr KnownAnswer kKnownAnswers[] = {
    {26, "DbRbAqlQ955F7JM64Ygv1n0ky3IZwGcOtVw=", "DbRbAqlQ955F7JM64Ygv1n0ky3IZwGcOtVw="},
    {48, "DbRbAqlQ955F7JM64Ygv1n0ky3IZwGcOtVwDqlH4n0btlDviiTDXfiXMcxrBaA-2",
     "DbRbAqlQ955F7JM64Ygv1n0ky3IZwGcOtVwDqlH4n0btlDviiTDXfiXMcxrBaA+2"},
    {100,
     "DbRbAqlQ955F7JM64Ygv1n0ky3IZwGcOtVwDqlH4n0btlDviiTDXfiXMcxrBaA-2XQSrUvmgR-6VPOOKMdh_"
     "Js10G8JpELdeBaxT-qFI75Y95Isy2YAnznUcw2oRuF8GrVT7og==",
     "DbRbAqlQ955F7JM64Ygv1n0ky3IZwGcOtVwDqlH4n0btlDviiTDXfiXMcxrBaA+2XQSrUvmgR+6VPOOKMdh/"
     "Js10G8JpELdeBaxT+qFI75Y95Isy2YAnznUcw2oRuF8GrVT7og=="},
    {256,
     "DbRbAqlQ955F7JM64Ygv1n0ky3IZwGcOtVwDqlH4n0btlDviiTDXfiXMcxrBaA-2XQSrUvmgR-6VPOOKMdh_"
     "Js10G8JpELdeBaxT-qFI75Y95Isy2YAnznUcw2oRuF8GrVT7oknwlz7ljDPagSjPdh3EaxK5YAeuVfyjSvGYP-"
     "aNNNuCKdB3HsVsE7phCK9W_aRL8plA54413IMq0Xgfxm0Uu2IJsFf-"
     "pUzzmkHojzbdhCvSeSDHbhW8YwqxWP-"
     "mTfSbQumQN96FLNN6IchvFr1kC7JZAKdO9ZxD6pE434Yt1HsiyXAXvmUMs1oBqE_"
     "2nUTrkjnghy7VfCPKcRi_Zg==",
     "DbRbAqlQ955F7JM64Ygv1n0ky3IZwGcOtVwDqlH4n0btlDviiTDXfiXMcxrBaA+2XQSrUvmgR+6VPOOKMdh/"
     "Js10G8JpELdeBaxT+qFI75Y95Isy2YAnznUcw2oRuF8GrVT7oknwlz7ljDPagSjPdh3EaxK5YAeuVfyjSvGYP+"
     "aNNNuCKdB3HsVsE7phCK9W/aRL8plA54413IMq0Xgfxm0Uu2IJsFf+"
     "pUzzmkHojzbdhCvSeSDHbhW8YwqxWP+"
     "mTfSbQumQN96FLNN6IchvFr1kC7JZAKdO9ZxD6pE434Yt1HsiyXAXvmUMs1oBqE/"
     "2nUTrkjnghy7VfCPKcRi/Zg=="},
};

TEST(Base64PathsTest, KnownAnswersByEitherPath) {
  for (const KnownAnswer& answer : kKnownAnswers) {
    const Bytes expected = known_answer_bytes(answer.size);
    for (Base64Path path : kPaths) {
      SCOPED_TRACE(testing::Message() << answer.size << " bytes, path " << static_cast<int>(path));
      const std::string_view url = strip_trailing_padding(answer.base64url);
      const std::string_view standard = strip_trailing_padding(answer.base64);
      EXPECT_EQ(decode_by(path, Decoder::Base64Url, url), expected);
      EXPECT_EQ(decode_by(path, Decoder::Base64, standard), expected);
      // Each text's own alphabet only: the other's two symbols are refused.
      if (url != standard) {
        const auto url_as_standard = decode_by(path, Decoder::Base64, url);
        const auto standard_as_url = decode_by(path, Decoder::Base64Url, standard);
        ASSERT_FALSE(url_as_standard.has_value());
        ASSERT_FALSE(standard_as_url.has_value());
        EXPECT_EQ(url_as_standard.error(),
                  (DecodeError{DecodeErrorKind::InvalidSymbol, url.find_first_of("-_")}));
        EXPECT_EQ(standard_as_url.error(),
                  (DecodeError{DecodeErrorKind::InvalidSymbol, standard.find_first_of("+/")}));
      }
    }
  }
}

// The vector path is there to be tested wherever the processor has it.
TEST(Base64PathsTest, VectorBlocksRunWhereTheProcessorHasThem) {
#if defined(__x86_64__)
  EXPECT_EQ(base64_blocks_supported(), __builtin_cpu_supports("avx2") != 0);
#endif
  if (!base64_blocks_supported()) GTEST_SKIP() << "no vector base64 decoder on this processor";
  const std::string text = std::string(kBase64UrlSymbols.substr(0, 52)) + "0123456789AB";
  Bytes out(48);
  EXPECT_EQ(decode_base64_blocks(Base64Alphabet::Url, text, out), 64u);
  EXPECT_EQ(decode_base64_blocks(Base64Alphabet::Url, text, std::span(out).first(47)), 32u);
  EXPECT_EQ(decode_base64_blocks(Base64Alphabet::Url, std::string_view(text).substr(1), out), 32u);
  std::string bad = text;
  bad[40] = '=';
  EXPECT_EQ(decode_base64_blocks(Base64Alphabet::Url, bad, out), 32u);
  bad[0] = '+';
  EXPECT_EQ(decode_base64_blocks(Base64Alphabet::Url, bad, out), 0u);
  EXPECT_EQ(decode_base64_blocks(Base64Alphabet::Standard, bad, out), 32u);  // '=' at 40
  bad[40] = '/';
  EXPECT_EQ(decode_base64_blocks(Base64Alphabet::Standard, bad, out), 64u);
}

// A text of `size` symbols of `decoder`'s alphabet, the same for one seed.
std::string valid_text(Decoder decoder, std::size_t size, std::uint32_t seed) {
  std::string text(size, 'A');
  for (char& c : text) {
    seed = seed * 1103515245u + 12345u;
    c = alphabet_of(decoder)[(seed >> 16) % 64];
  }
  return text;
}

// Characters outside one or both alphabets, from every nibble class.
constexpr std::string_view kOutsiders("=\n .,:@[`{\x7F\x80\xC3\xFF\0!*;?\\]|~", 22);

std::string_view outsider_for(Decoder decoder, std::size_t n) {
  // The other alphabet's two symbols are outsiders too.
  static const std::string kStandardOutsiders = std::string(kOutsiders) + "-_";
  static const std::string kUrlOutsiders = std::string(kOutsiders) + "+/";
  const std::string& all = decoder == Decoder::Base64 ? kStandardOutsiders : kUrlOutsiders;
  return std::string_view(all).substr(n % all.size(), 1);
}

// Both paths on `text`, placed `text_shift` bytes into a buffer that holds
// `symbols_after` more symbols after it, into `out_size` bytes placed
// `out_shift` bytes into a buffer that ends with them: the same outcome,
// bytes and error. Texts and bytes end their buffers, so that the
// sanitizer finds any access beyond them.
void expect_paths_agree(Decoder decoder, std::string_view text, std::size_t text_shift,
                        std::size_t out_size, std::size_t out_shift,
                        std::size_t symbols_after = 0) {
  std::vector<char> text_buffer(text_shift + text.size() + symbols_after, 'A');
  std::copy(text.begin(), text.end(),
            text_buffer.begin() + static_cast<std::ptrdiff_t>(text_shift));
  const std::string_view placed(text_buffer.data() + text_shift, text.size());
  std::vector<std::uint8_t> fastest(out_shift + out_size, 0xA5);
  std::vector<std::uint8_t> scalar = fastest;
  const auto by_fastest =
      decode_into(decoder, placed, std::span(fastest).subspan(out_shift), Base64Path::Fastest);
  const auto by_scalar =
      decode_into(decoder, placed, std::span(scalar).subspan(out_shift), Base64Path::Scalar);
  ASSERT_EQ(by_fastest.has_value(), by_scalar.has_value());
  if (!by_scalar) {
    EXPECT_EQ(by_fastest.error(), by_scalar.error());
    return;  // the bytes written before an error are no part of the result
  }
  EXPECT_EQ(fastest, scalar);
}

TEST(Base64PathsTest, VectorAndScalarAgreeAtEveryLengthAlignmentAndBadCharacter) {
  constexpr std::size_t kShifts[][2] = {{0, 0}, {1, 3}, {7, 1}, {31, 17}};
  for (Decoder decoder : kBase64Decoders) {
    for (std::size_t size = 0; size <= 300; ++size) {
      SCOPED_TRACE(testing::Message()
                   << "decoder " << static_cast<int>(decoder) << " size " << size);
      const std::string text = valid_text(decoder, size, static_cast<std::uint32_t>(size));
      const std::size_t full = size * 6 / 8;
      for (const auto& shift : kShifts) {
        expect_paths_agree(decoder, text, shift[0], full, shift[1]);
      }
      // A shorter `out` takes fewer bytes (the last whole block may not fit);
      // a longer one takes no more, nor do symbols beyond the text.
      for (std::size_t missing : {1, 3, 24, 25}) {
        if (missing <= full) expect_paths_agree(decoder, text, 0, full - missing, 0);
      }
      expect_paths_agree(decoder, text, 0, full + 24, 0, 32);
      const auto& shift = kShifts[size % std::size(kShifts)];
      for (std::size_t at = 0; at < size; ++at) {
        std::string bad = text;
        bad.replace(at, 1, outsider_for(decoder, at + size));
        expect_paths_agree(decoder, bad, shift[0], full, shift[1]);
      }
    }
  }
}

TEST(Base64PathsTest, EveryByteValueIsASymbolExactlyWhenInTheAlphabet) {
  for (Decoder decoder : kBase64Decoders) {
    const std::string text = valid_text(decoder, 64, 7);
    for (int byte = 0; byte < 256; ++byte) {
      for (std::size_t at : {0, 17, 31, 32, 63}) {
        SCOPED_TRACE(testing::Message() << "decoder " << static_cast<int>(decoder) << " byte "
                                        << byte << " at " << at);
        std::string changed = text;
        changed[at] = static_cast<char>(byte);
        const bool symbol = alphabet_of(decoder).find(changed[at]) != std::string_view::npos;
        const auto by_fastest = decode_by(Base64Path::Fastest, decoder, changed);
        ASSERT_EQ(by_fastest.has_value(), symbol);
        if (!symbol) {
          EXPECT_EQ(by_fastest.error(), (DecodeError{DecodeErrorKind::InvalidSymbol, at}));
        }
        EXPECT_EQ(by_fastest, decode_by(Base64Path::Scalar, decoder, changed));
      }
    }
  }
}

// decode_into's promise to forward decoders: `out` may begin at or before
// the text in the same buffer, the result being that of a separate copy.
TEST(Base64PathsTest, DecodesIntoTheBufferOfItsOwnText) {
  for (Decoder decoder : kBase64Decoders) {
    for (Base64Path path : kPaths) {
      for (std::size_t size = 0; size <= 200; size += 1 + size / 16) {
        for (std::size_t gap : {0, 1, 2, 5, 40}) {
          SCOPED_TRACE(testing::Message()
                       << "decoder " << static_cast<int>(decoder) << " path "
                       << static_cast<int>(path) << " size " << size << " gap " << gap);
          const std::string text = valid_text(decoder, size, static_cast<std::uint32_t>(gap));
          const auto expected = decode_by(Base64Path::Scalar, decoder, text);
          if (!expected) continue;
          std::vector<std::uint8_t> buffer(gap + size);
          std::copy(text.begin(), text.end(), buffer.begin() + static_cast<std::ptrdiff_t>(gap));
          const std::string_view own(reinterpret_cast<const char*>(buffer.data() + gap), size);
          ASSERT_TRUE(decode_into(decoder, own, std::span(buffer).first(expected->size()), path));
          EXPECT_TRUE(std::equal(expected->begin(), expected->end(), buffer.begin()));
        }
      }
    }
  }
}

// decode_base64url_groups decodes whole groups into the buffer of its own
// text up to the first group with a character outside the alphabet, and
// encode_base64url_groups_backward gives that text back exactly.
TEST(Base64PathsTest, GroupsDecodedWithinTheirTextEncodeBackToIt) {
  for (std::size_t size : {0, 3, 4, 31, 32, 33, 64, 100, 130, 257}) {
    const std::string valid =
        valid_text(Decoder::Base64Url, size, static_cast<std::uint32_t>(size));
    for (std::size_t bad_at : {std::size_t{0}, std::size_t{5}, size / 2, size - 1, size}) {
      for (std::size_t gap : {0, 1, 2, 9}) {
        SCOPED_TRACE(testing::Message()
                     << "size " << size << " bad at " << bad_at << " gap " << gap);
        std::string text = valid;
        if (bad_at < size) text[bad_at] = '"';
        std::vector<std::uint8_t> buffer(gap, '{');
        buffer.insert(buffer.end(), text.begin(), text.end());
        const std::string_view own(reinterpret_cast<const char*>(buffer.data() + gap), size);
        const std::size_t decoded = decode_base64url_groups(own, buffer.data());
        EXPECT_EQ(decoded, std::min(bad_at, size) / 4 * 4);
        const auto expected =
            decode_by(Base64Path::Scalar, Decoder::Base64Url, valid.substr(0, decoded));
        ASSERT_TRUE(expected);
        EXPECT_TRUE(std::equal(expected->begin(), expected->end(), buffer.begin()));
        encode_base64url_groups_backward(std::span(buffer).first(decoded / 4 * 3),
                                         reinterpret_cast<char*>(buffer.data() + gap));
        EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(buffer.data() + gap), size), text);
      }
    }
  }
}

}  // namespace
}  // namespace zq_encoding::detail
