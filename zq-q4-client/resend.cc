#include "zq-q4-client/resend.h"

namespace zq_q4_client {

bool may_send_again(const zq_http_fetcher::Error& error, const zq_http_fetcher::Method& method,
                    WriteRepeat repeat) {
  switch (error.resend_hint()) {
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
