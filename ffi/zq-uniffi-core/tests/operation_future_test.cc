/*
 * Follows an OperationFuture from start_operation through poll to complete. Three small operations
 * answer, refuse or break an invariant, and the tests check which Outcome each one gives and that
 * a bad argument ends the future before its operation is entered. The operations share one counter
 * of how often they were started.
 */
#include "ffi/zq-uniffi-core/operation_future.h"

#include <gtest/gtest.h>

#include <memory>

#include "ffi/zq-uniffi-core/byte_buffer.h"
#include "foundation/unreachable/unreachable.h"

namespace zq_uniffi_core {
namespace {

using namespace std::string_literals;
using zq_opaque_types::OpaqueString;
using Result = std::expected<zq_sdk_core::ResultText, Error>;

// run() does not reset this, so a test that reads it sets it to 0 first.
int operations_started = 0;

zq_async::Task<Result> echo(OpaqueString text) {
  ++operations_started;
  co_return OpaqueString("echo: " + std::string(text.view()));
}

zq_async::Task<Result> refuse(OpaqueString text) {
  ++operations_started;
  co_return std::unexpected(Error{OpaqueString("refused " + std::string(text.view()))});
}

// Without a co_return this is a plain function, not a coroutine: the exception leaves the call
// itself, before any task exists, and the future has to trap it there too.
zq_async::Task<Result> break_invariant(OpaqueString) {
  ++operations_started;
  zq_unreachable::unreachable("cannot go on");
}

// The datum carries the address of the caller's int, which must stay alive until the continuation
// has run.
void record_ready(std::uint64_t datum, std::int8_t code) {
  *reinterpret_cast<int*>(static_cast<std::uintptr_t>(datum)) = code;
}

// Starts the operation on `argument`, polls once and completes.
std::optional<Outcome> run(ByteBuffer argument, AsyncOperation operation) {
  std::unique_ptr<OperationFuture> future(start_operation(argument, operation));
  // -1 is not a poll code, so a continuation that was never called fails the check below.
  int code = -1;
  future->poll(&record_ready, reinterpret_cast<std::uintptr_t>(&code));
  EXPECT_EQ(code, zq_async::kPollReady);
  return future->complete();
}

ByteBuffer buffer_of(std::string_view text) { return buffer_holding(text).value(); }

TEST(OperationFutureTest, OperationDoesNotStartBeforeTheFirstPoll) {
  operations_started = 0;
  std::unique_ptr<OperationFuture> future(start_operation(buffer_of("x"), &echo));
  EXPECT_EQ(operations_started, 0);
  int code = -1;
  future->poll(&record_ready, reinterpret_cast<std::uintptr_t>(&code));
  EXPECT_EQ(operations_started, 1);
}

TEST(OperationFutureTest, OutcomesMapToStatuses) {
  auto echoed = run(buffer_of("{}"), &echo);
  // The optional tells whether there was an outcome to collect; the value inside it tells text
  // from failure.
  ASSERT_TRUE(echoed && *echoed);
  EXPECT_EQ((*echoed)->view(), "echo: {}");

  auto refused = run(buffer_of("ab"), &refuse);
  ASSERT_TRUE(refused && !*refused);
  EXPECT_EQ(refused->error().code, kStatusError);
  EXPECT_EQ(refused->error().error_bytes,
            "\0\0\0\1\0\0\0\x0a"
            "refused ab"s);

  auto broken = run(buffer_of("ab"), &break_invariant);
  ASSERT_TRUE(broken && !*broken);
  EXPECT_EQ(broken->error().code, kStatusUnexpectedError);
  EXPECT_EQ(broken->error().error_bytes, "internal error: entered unreachable code: cannot go on");
}

TEST(OperationFutureTest, InvalidUtf8IsRefusedBeforeTheOperationRuns) {
  operations_started = 0;
  auto outcome = run(buffer_of("ok\xff"), &echo);
  ASSERT_TRUE(outcome && !*outcome);
  EXPECT_EQ(outcome->error().code, kStatusError);
  // 0x23 is 35, the byte length of the message that follows.
  EXPECT_EQ(outcome->error().error_bytes,
            "\0\0\0\1\0\0\0\x23"
            "invalid UTF-8 in argument at byte 3"s);
  EXPECT_EQ(operations_started, 0);
}

TEST(OperationFutureTest, MalformedArgumentBufferEndsWithStatus2AndIsNotTouched) {
  operations_started = 0;
  auto* bogus = reinterpret_cast<std::uint8_t*>(std::uintptr_t{0x10});
  // A len of 5 over a capacity of 2 breaks a buffer rule, so the message comes bare, without the
  // header that invalid text gets.
  auto outcome = run(ByteBuffer{2, 5, bogus}, &echo);
  ASSERT_TRUE(outcome && !*outcome);
  EXPECT_EQ(outcome->error().code, kStatusUnexpectedError);
  EXPECT_EQ(outcome->error().error_bytes, "buffer len must not exceed its capacity");
  EXPECT_EQ(operations_started, 0);
}

}  // namespace
}  // namespace zq_uniffi_core
