/*
 * Checks how a failed call is reported to the host. An Error is serialised behind a header, while
 * a caught exception becomes a bare message; CallFailure pairs either form with its status code,
 * and write_failure puts both into a CallStatus. The error buffer written there belongs to the
 * receiver, so each test that gets one must free it.
 */
#include "ffi/zq-uniffi-core/call_failure.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "ffi/zq-uniffi-core/byte_buffer.h"
#include "foundation/unreachable/unreachable.h"

namespace zq_uniffi_core {
namespace {

// Copies the error bytes and then frees their buffer, so it may be called only once for each
// written status.
std::string status_bytes(CallStatus& status) {
  std::string bytes = status.error_buf.data == nullptr
                          ? std::string()
                          : std::string(reinterpret_cast<char*>(status.error_buf.data),
                                        static_cast<std::size_t>(status.error_buf.len));
  EXPECT_TRUE(free_buffer(status.error_buf).has_value());
  return bytes;
}

TEST(ErrorRecordTest, SerialisedAsIndexLengthAndText) {
  // Index and length take four bytes each, so the record has 4 + 4 + 3 = 11 bytes. The size is
  // passed explicitly because the literal contains zero bytes.
  EXPECT_EQ(serialize_error(Error{"abc"}), std::string("\0\0\0\1\0\0\0\3abc", 11));
  EXPECT_EQ(serialize_error(Error{""}), std::string("\0\0\0\1\0\0\0\0", 8));
  // The length counts bytes, not characters, and is big-endian.
  EXPECT_EQ(serialize_error(Error{"\xc3\xa9"}), std::string("\0\0\0\1\0\0\0\2\xc3\xa9", 10));
  const std::string long_message(300, 'x');
  // 300 is 0x012c, so its last two length bytes are 01 2c.
  EXPECT_EQ(serialize_error(Error{zq_opaque_types::OpaqueString(long_message)}),
            std::string("\0\0\0\1\0\0\x01\x2c", 8) + long_message);
}

TEST(FailureTrapTest, BrokenInvariantGivesItsBareMessage) {
  try {
    zq_unreachable::unreachable("no way");
  } catch (...) {
    CallFailure failure = trap_failure(std::current_exception());
    EXPECT_EQ(failure.code, kStatusUnexpectedError);
    EXPECT_EQ(failure.error_bytes, "internal error: entered unreachable code: no way");
  }
}

TEST(FailureTrapTest, OtherExceptionsGiveTheFixedMessage) {
  // A thrown int has no what() to ask, and the text "detail" of the other exception must not reach
  // the host.
  for (std::exception_ptr thrown :
       {std::make_exception_ptr(std::runtime_error("detail")), std::make_exception_ptr(42)}) {
    CallFailure failure = trap_failure(thrown);
    EXPECT_EQ(failure.code, kStatusUnexpectedError);
    EXPECT_EQ(failure.error_bytes, "internal error: the operation stopped without a message");
  }
}

TEST(CallStatusTest, FailuresAreWrittenIntoTheStatus) {
  CallStatus status{0, kEmptyBuffer};
  write_failure(&status, CallFailure::from_error(Error{"abc"}));
  EXPECT_EQ(status.code, kStatusError);
  EXPECT_EQ(status_bytes(status), std::string("\0\0\0\1\0\0\0\3abc", 11));

  status = CallStatus{0, kEmptyBuffer};
  write_failure(&status, CallFailure::unexpected("bare"));
  EXPECT_EQ(status.code, kStatusUnexpectedError);
  EXPECT_EQ(status_bytes(status), "bare");

  status = CallStatus{0, kEmptyBuffer};
  write_cancelled(&status);
  EXPECT_EQ(status.code, kStatusCancelled);
  EXPECT_EQ(status.error_buf.data, nullptr);
  EXPECT_EQ(status.error_buf.capacity, 0);

  // A null status leaves nowhere to write, so both calls only have to return.
  write_failure(nullptr, CallFailure::unexpected("nowhere to go"));
  write_cancelled(nullptr);
}

}  // namespace
}  // namespace zq_uniffi_core
