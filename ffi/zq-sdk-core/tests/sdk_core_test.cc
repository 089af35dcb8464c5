/*
 * Tests SdkCore from the outside: creating a client from a configuration, releasing it, and
 * invoking operations with its id. Tasks go through run_to_end, so their results have two layers:
 * the outer error is the text of a thrown exception, the inner one an ordinary Error for the
 * caller. Ids start at 0 in a new store, and the tests use this to show that a failed call stored
 * nothing.
 */
#include "ffi/zq-sdk-core/sdk_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ffi/zq-sdk-core/handle_invocation.h"
#include "ffi/zq-sdk-core/tests/run_task.h"
#include "foundation/zq-encoding/encoding.h"
#include "zq-device/tests/sample_config.h"

namespace zq_sdk_core {
namespace {

using testing::run_to_end;
using zq_device::client_config::ClientConfig;

// "zqs_" and the record in standard base64 without padding.
std::string TokenFor(std::string_view record) {
  std::string encoded = zq_encoding::base64url<std::string>(
      std::span(reinterpret_cast<const std::uint8_t*>(record.data()), record.size()));
  // The URL alphabet differs from the standard one only in these two characters, so replacing them
  // is enough.
  std::replace(encoded.begin(), encoded.end(), '-', '+');
  std::replace(encoded.begin(), encoded.end(), '_', '/');
  return "zqs_" + encoded;
}

// Goes through Error, so the expected text gets the same wrapping as the one that the core
// returns.
std::string InternalText(InternalMessage message) {
  return Error(Error::Internal{message}).to_string();
}

InvokeParameters Authenticated(client::ClientId id) {
  return InvokeParameters{invocations::Authenticated{id, invocations::VaultsListAll{}}};
}

TEST(SdkCoreTest, InvalidConfigurationFailsWithEveryProblemAndStoresNothing) {
  SdkCore core(nullptr);
  ClientConfig config = zq_device::testing::SampleConfig();
  config.service_account_token = zq_opaque_types::OpaqueString();
  config.integration_name = "a/b";
  auto id = run_to_end(core.init_client(config));
  // The outer layer must hold a value, because a bad configuration is the caller's mistake and not
  // a broken invariant; the error is in the inner layer.
  ASSERT_TRUE(id.has_value()) << id.error();
  ASSERT_FALSE(id->has_value());
  // One message lists all the problems in order: two about the token, then the slash in the
  // integration name.
  EXPECT_EQ(id->error().to_string(),
            "invalid user input: encountered the following errors: service account token was "
            "not specified; service account token had invalid format; integration name "
            "contained unallowed char: '/'");
  // Storing a client now gives 0, the first id, which it could not if the failed call had taken
  // one.
  EXPECT_EQ(core.client_store().store_client(client::Client()), 0u) << "no id was used up";
}

TEST(SdkCoreTest, TokenIsParsedAndEveryLaterFailureStoresNothing) {
  const std::string token_prefix =
      "invalid service account token, please make sure you provide a valid service account "
      "token as parameter:  ";
  struct Case {
    std::string token;
    std::string message;
  };
  // The first token fails in the base64 step, as "!" is not in the alphabet. The second one
  // decodes to valid JSON, but fails when the record is read from it.
  const Case cases[] = {
      {"zqs_!!!!",
       token_prefix + "service account token base64 decoding failed, please create another token"},
      {TokenFor(R"({"signInAddress":"example.com"})"),
       token_prefix + "service account deserialization failed, please create another token"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    SdkCore core(nullptr);
    ClientConfig config = zq_device::testing::SampleConfig();
    config.service_account_token = zq_opaque_types::OpaqueString(c.token);
    auto id = run_to_end(core.init_client(config));
    ASSERT_TRUE(id.has_value()) << id.error();
    ASSERT_FALSE(id->has_value());
    EXPECT_EQ(id->error().to_string(), c.message);
    EXPECT_EQ(core.client_store().store_client(client::Client()), 0u) << "no id was used up";
  }
}

TEST(SdkCoreTest, ReleaseForgetsAStoredClientOnce) {
  SdkCore core(nullptr);
  const std::string could_not_drop = InternalText(internal_messages::kCouldNotDropClient);
  // The store is still empty, so even the first id, 0, is refused.
  auto never_issued = core.release_client(0);
  ASSERT_FALSE(never_issued.has_value());
  EXPECT_EQ(never_issued.error().to_string(), could_not_drop);

  const client::ClientId id = core.client_store().store_client(client::Client());
  EXPECT_TRUE(core.release_client(id).has_value());
  // A second release of the same id gives the same error as an id that was never issued.
  auto again = core.release_client(id);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().to_string(), could_not_drop);
}

TEST(SdkCoreTest, InvocationForAnAbsentClientFailsWithInvalidClientId) {
  SdkCore core(nullptr);
  const client::ClientId released = core.client_store().store_client(client::Client());
  ASSERT_TRUE(core.release_client(released).has_value());
  // Covers an id that was valid once, the next one that was not issued yet, and the one with every
  // bit set, at the far end of the range.
  for (client::ClientId id : {released, client::ClientId{1}, ~client::ClientId{0}}) {
    SCOPED_TRACE(id);
    auto result = run_to_end(core.invoke(Authenticated(id)));
    ASSERT_TRUE(result.has_value()) << result.error();
    ASSERT_FALSE(result->has_value());
    EXPECT_EQ(result->error().to_string(), InternalText(internal_messages::kInvalidClientId));
  }
}

TEST(SdkCoreTest, InvocationForAStoredClientIsHandedToTheClientsOperations) {
  SdkCore core(nullptr);
  const client::ClientId id = core.client_store().store_client(client::Client());
  auto result = run_to_end(core.invoke(Authenticated(id)));
  // A client without parts is only ever stored by tests: its operations end
  // with a broken invariant rather than the invalid-id error.
  ASSERT_FALSE(result.has_value());
  // The failure is in the outer layer, unlike that of an absent client: the id was found and the
  // operation itself threw.
  EXPECT_EQ(result.error(),
            "internal error: entered unreachable code: a client without an item client was "
            "stored");
}

TEST(SdkCoreTest, SecretReferenceValidationIsNotImplemented) {
  SdkCore core(nullptr);
  // An unauthenticated invocation carries no client id, so nothing has to be stored first.
  auto result = run_to_end(core.invoke(InvokeParameters{invocations::Unauthenticated{
      invocations::ValidateSecretReference{"zq://vault/item/field"}}}));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "not implemented: secret reference validation is not yet available");
}

}  // namespace
}  // namespace zq_sdk_core
