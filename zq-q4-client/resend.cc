/*
 * Turns a failed request's resend hint into yes or no on one more copy. An error without a fetcher
 * payload gives no; a dead reused connection gives yes only for kGet or a refusable write.
 */
#include "zq-q4-client/resend.h"

#include "http-fetcher/error.h"

namespace zq_q4_client {

bool may_send_again(const Error& error, const zq_http_fetcher::Method& method, WriteRepeat repeat) {
  const auto* fetch_error = error.payload<zq_http_fetcher::Error>();
  if (fetch_error == nullptr) return false;
  switch (fetch_error->resend_hint()) {
    case zq_http_fetcher::ResendHint::kNone:
      return false;
    case zq_http_fetcher::ResendHint::kStreamRefused:
      return true;
    case zq_http_fetcher::ResendHint::kReusedConnectionDied:
      return method == zq_http_fetcher::Method::kGet || repeat == WriteRepeat::kRefusedByService;
  }
  return false;
}

}  // namespace zq_q4_client
