#include "ffi/zq-sdk-core/openssl_binding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace zq_sdk_core {
namespace {

constexpr unsigned long kOpenssl3019 = 0x30000130UL;  // 3.0.19
constexpr unsigned long kOpenssl111v = 0x1010116fUL;  // 1.1.1v

constexpr std::string_view kRemedy =
    "; load it with RTLD_DEEPBIND, so that it uses the OpenSSL it was built for (Node.js with "
    "koffi: koffi.load(path, {deep: true}); Python: ctypes.CDLL(path, os.RTLD_NOW | "
    "os.RTLD_DEEPBIND); C, Go with cgo, Rust: dlopen(path, RTLD_NOW | RTLD_DEEPBIND))";

// Every checked function bound to `object`, except those in `elsewhere`,
// bound to `other` (one of the library's own OpenSSL libraries unless
// `other_own` is false).
OpensslBindings bindings(std::string object, bool own, unsigned long version,
                         std::vector<std::string_view> elsewhere = {},
                         std::string other = "/usr/lib/x86_64-linux-gnu/libcrypto.so.3",
                         bool other_own = true) {
  OpensslBindings result;
  result.version_number = version;
  result.version_text = "OpenSSL x";
  for (std::string_view function : checked_openssl_functions()) {
    bool moved = std::find(elsewhere.begin(), elsewhere.end(), function) != elsewhere.end();
    result.functions.push_back(
        {.function = function, .object = moved ? other : object, .own = moved ? other_own : own});
  }
  return result;
}

TEST(OpensslBindingTest, RefusesSplitCallsAndOtherVersions) {
  const std::string kNode = "the host's executable /opt/node/bin/node";
  struct Case {
    const char* name;
    OpensslBindings bindings;
    std::optional<std::string> refusal;
  };
  std::vector<Case> cases = {
      {"its own libcrypto and libssl", bindings("/lib/libcrypto.so.3", true, kOpenssl3019),
       std::nullopt},
      {"one other copy of OpenSSL 3", bindings(kNode, false, kOpenssl3019), std::nullopt},
      {"split: OpenSSL 3's own functions come from its own library",
       bindings(kNode, false, kOpenssl111v, {"EVP_MD_fetch", "SSL_CTX_load_verify_dir"}),
       std::string("the library cannot run in this process: its calls to OpenSSL are split "
                   "between two copies of it (OpenSSL_version_num reaches ") +
           kNode + ", EVP_MD_fetch reaches /usr/lib/x86_64-linux-gnu/libcrypto.so.3)" +
           std::string(kRemedy)},
      {"split between two foreign copies",
       bindings(kNode, false, kOpenssl3019, {"SSL_new"}, "/opt/other/libssl.so", false),
       std::string("the library cannot run in this process: its calls to OpenSSL are split "
                   "between two copies of it (OpenSSL_version_num reaches ") +
           kNode + ", SSL_new reaches /opt/other/libssl.so)" + std::string(kRemedy)},
      {"one other copy of another major version", bindings(kNode, false, kOpenssl111v),
       "the library cannot run in this process: its calls to OpenSSL reach a copy of it in " +
           kNode + " (OpenSSL x), not the OpenSSL 3.0 or later it was built for" +
           std::string(kRemedy)},
      {"one other copy without a version", bindings(kNode, false, 0), std::nullopt},
  };
  cases.back().bindings.version_text.clear();
  cases.back().refusal =
      "the library cannot run in this process: its calls to OpenSSL reach a "
      "copy of it in " +
      kNode +
      " (of an unknown version), not the OpenSSL 3.0 or later it was "
      "built for" +
      std::string(kRemedy);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(openssl_refusal(c.bindings), c.refusal);
  }
}

TEST(OpensslBindingTest, FunctionsNoObjectDefinesAreLeftOut) {
  OpensslBindings only_some = bindings("/lib/libcrypto.so.3", true, kOpenssl3019);
  only_some.functions.front().object.clear();
  only_some.functions.front().own = false;
  EXPECT_EQ(openssl_refusal(only_some), std::nullopt);
}

// This test program links the OpenSSL it was built with, and exports none.
TEST(OpensslBindingTest, ThisProcessReachesItsOwnOpenssl) {
  const OpensslBindings here = openssl_bindings_here();
  ASSERT_EQ(here.functions.size(), checked_openssl_functions().size());
  for (const FunctionBinding& binding : here.functions) {
    SCOPED_TRACE(binding.function);
    EXPECT_TRUE(binding.own);
    EXPECT_NE(binding.object.find("libcrypto.so.3") + binding.object.find("libssl.so.3"),
              2 * std::string::npos);
  }
  EXPECT_EQ(here.version_number >> 28, 3u);
  EXPECT_EQ(openssl_refusal_here(), std::nullopt);
}

}  // namespace
}  // namespace zq_sdk_core
