// Base64url decoding by the fastest path (vector instructions where the
// processor has them) and by the scalar path in the same run: on one text
// of 7 MB, the size of a large listing's transport answer, and on texts of
// 400 bytes, the size of an item overview. The forward variants decode the
// large text into its own buffer, directly (the library) and through a
// small buffer a piece at a time (as before, by either path), each from a
// fresh copy. The answer variants open a sealed 7 MB answer body handed
// over as the transport does (SessionKey::decrypt_jwe_b_bytes), its "data"
// decoded as it is read, and the same after the scan of the body's strings
// by the JSON reader that reading used to do first (what it cost before).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "foundation/json/read.h"
#include "foundation/zq-encoding/encoding.h"
#include "foundation/zq-encoding/format.h"
#include "zq-crypto/jwe_b.h"
#include "zq-crypto/session_key.h"

namespace {

using zq_encoding::Base64Path;
using zq_encoding::Decoder;

constexpr std::size_t kLargeBytes = 5'250'000;  // 7,000,000 symbols
constexpr std::size_t kSmallSymbols = 400;
constexpr std::size_t kSmallTexts = 1024;

std::string encoded_noise(std::size_t byte_count, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(byte_count);
  for (auto& byte : bytes) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(seed >> 24);
  }
  return zq_encoding::base64url<std::string>(bytes);
}

const std::string& large_text() {
  static const std::string text = encoded_noise(kLargeBytes, 1);
  return text;
}

// Many texts one after another, as overviews lie in an answer.
const std::string& small_texts() {
  static const std::string texts = [] {
    std::string all;
    for (std::uint32_t n = 0; n < kSmallTexts; ++n) {
      all += encoded_noise(kSmallSymbols / 4 * 3, n + 2).substr(0, kSmallSymbols);
    }
    return all;
  }();
  return texts;
}

void decode_large(benchmark::State& state, Base64Path path) {
  const std::string& text = large_text();
  std::vector<std::uint8_t> out(text.size() / 4 * 3);
  for (auto _ : state) {
    auto decoded = zq_encoding::decode_into(Decoder::Base64Url, text, out, path);
    benchmark::DoNotOptimize(decoded);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void decode_small(benchmark::State& state, Base64Path path) {
  const std::string& texts = small_texts();
  std::array<std::uint8_t, kSmallSymbols / 4 * 3> out;
  std::size_t next = 0;
  for (auto _ : state) {
    const std::string_view text = std::string_view(texts).substr(next, kSmallSymbols);
    auto decoded = zq_encoding::decode_into(Decoder::Base64Url, text, out, path);
    benchmark::DoNotOptimize(decoded);
    benchmark::ClobberMemory();
    next = (next + kSmallSymbols) % texts.size();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSmallSymbols));
}

void BM_DecodeLargeFastest(benchmark::State& state) { decode_large(state, Base64Path::Fastest); }
void BM_DecodeLargeScalar(benchmark::State& state) { decode_large(state, Base64Path::Scalar); }
void BM_DecodeSmallFastest(benchmark::State& state) { decode_small(state, Base64Path::Fastest); }
void BM_DecodeSmallScalar(benchmark::State& state) { decode_small(state, Base64Path::Scalar); }

// The forward decoding as it was (by the scalar path): a piece at a time
// through a buffer of its own, then copied to the front.
std::optional<std::size_t> decode_forward_in_pieces(std::string_view text, std::uint8_t* out,
                                                    Base64Path path) {
  auto size = zq_encoding::decoded_size(Decoder::Base64Url, text);
  if (!size) return std::nullopt;
  constexpr std::size_t kPieceSymbols = 4096;
  constexpr std::size_t kPieceBytes = kPieceSymbols / 4 * 3;
  std::array<std::uint8_t, kPieceBytes> piece;
  std::size_t written = 0;
  for (std::size_t at = 0; at < text.size(); at += kPieceSymbols) {
    const bool last = text.size() - at <= kPieceSymbols;
    const std::size_t piece_size = last ? *size - written : kPieceBytes;
    if (!zq_encoding::decode_into(Decoder::Base64Url, text.substr(at, kPieceSymbols),
                                  std::span<std::uint8_t>(piece.data(), piece_size), path)) {
      return std::nullopt;
    }
    std::memcpy(out + written, piece.data(), piece_size);
    written += piece_size;
  }
  return written;
}

template <typename Decode>
void decode_large_forward(benchmark::State& state, Decode decode) {
  const std::string& text = large_text();
  std::vector<char> buffer(text.size());
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(text.begin(), text.end(), buffer.begin());
    state.ResumeTiming();
    auto written = decode(std::string_view(buffer.data(), buffer.size()),
                          reinterpret_cast<std::uint8_t*>(buffer.data()));
    benchmark::DoNotOptimize(written);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_ForwardLargeDirect(benchmark::State& state) {
  decode_large_forward(state, [](std::string_view text, std::uint8_t* out) {
    auto decoded =
        zq_encoding::format::base64url::decode_field(text, [&](std::size_t) { return out; });
    return decoded ? std::optional<std::size_t>(decoded->size()) : std::nullopt;
  });
}
void BM_ForwardLargeInPieces(benchmark::State& state) {
  decode_large_forward(state, [](std::string_view text, std::uint8_t* out) {
    return decode_forward_in_pieces(text, out, Base64Path::Fastest);
  });
}
void BM_ForwardLargeAsBefore(benchmark::State& state) {
  decode_large_forward(state, [](std::string_view text, std::uint8_t* out) {
    return decode_forward_in_pieces(text, out, Base64Path::Scalar);
  });
}

const zq_crypto::session_key::SessionKey& session_key() {
  static const auto key = zq_crypto::session_key::SessionKey::create(
                              zq_crypto::session_key::SessionId("JXGLC7PBBVG4FN7D2YAJYZ6ZKE"),
                              zq_opaque_types::SecretBytes(32, 0x5c))
                              .value();
  return key;
}

// A sealed answer whose "data" is 7,000,000 symbols.
const std::string& answer_body() {
  static const std::string body = [] {
    std::vector<std::uint8_t> plaintext(kLargeBytes - 16, 0xa7);
    return session_key().encrypt(plaintext).value().to_json().value();
  }();
  return body;
}

// Reads every member of the body as a string, as the JSON reader scanned
// them before "data" was decoded.
void scan_strings(std::string_view body) {
  auto read = zq_json::from_text(body, [](zq_json::Reader& reader) {
    return zq_json::read_map(reader, [](std::string_view, zq_json::Reader& r) -> zq_json::Status {
      auto text = r.read_string("a string");
      if (!text) return std::unexpected(std::move(text.error()));
      benchmark::DoNotOptimize(text->text.data());
      return {};
    });
  });
  if (!read) std::abort();
}

void open_answer(benchmark::State& state, bool scan_first) {
  const std::string& body = answer_body();
  for (auto _ : state) {
    state.PauseTiming();
    zq_opaque_types::SecretBytes buffer(body.begin(), body.end());
    state.ResumeTiming();
    if (scan_first) {
      scan_strings(std::string_view(reinterpret_cast<const char*>(buffer.data()), buffer.size()));
    }
    auto plaintext = session_key().decrypt_jwe_b_bytes(std::move(buffer));
    if (!plaintext) std::abort();
    benchmark::DoNotOptimize(plaintext->data());
    state.PauseTiming();
    plaintext = {};  // released untimed, as the copy was made
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}

void BM_OpenAnswer(benchmark::State& state) { open_answer(state, false); }
void BM_OpenAnswerScanFirst(benchmark::State& state) { open_answer(state, true); }

BENCHMARK(BM_DecodeLargeFastest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLargeScalar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeSmallFastest);
BENCHMARK(BM_DecodeSmallScalar);
BENCHMARK(BM_ForwardLargeDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForwardLargeInPieces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForwardLargeAsBefore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAnswer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAnswerScanFirst)->Unit(benchmark::kMillisecond);

}  // namespace
