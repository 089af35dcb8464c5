#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <string_view>

#include "foundation/json/error.h"
#include "foundation/json/read.h"
#include "foundation/json/writer.h"

namespace zq_sdk_core::model::testing {

// Reads `text` the way the records are read inside an invocation: first into
// a value tree that keeps repeated keys, then with `read` from that tree.
template <typename ReadFn>
auto ReadFromTree(std::string_view text, ReadFn read)
    -> std::invoke_result_t<ReadFn&, zq_json::Reader&> {
  auto tree = zq_json::parse(text, zq_json::DuplicateKeys::kKeep);
  if (!tree) {
    ADD_FAILURE() << "test input is not JSON: " << text;
    return std::unexpected(std::move(tree.error()));
  }
  return zq_json::from_value(*tree, read);
}

// The message of a refusal, or "ok".
template <typename ReadFn>
std::string Outcome(std::string_view text, ReadFn read) {
  auto value = ReadFromTree(text, read);
  return value ? std::string("ok") : std::string(value.error().to_string().view());
}

template <typename T, typename WriteFn>
std::string Write(const T& value, WriteFn write) {
  std::string out;
  zq_json::Writer writer(out);
  write(writer, value);
  return out;
}

// The object `text` holds; a test failure and an empty object if it holds
// none.
inline zq_json::Object ObjectOf(std::string_view text) {
  auto value = zq_json::parse(text);
  EXPECT_TRUE(value && value->is_object()) << text;
  return value && value->is_object() ? *value->as_object() : zq_json::Object();
}

}  // namespace zq_sdk_core::model::testing
