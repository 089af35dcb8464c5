#pragma once

// Drives libzq_uniffi_core through its exported C functions the way a host
// wrapper does: an argument buffer in, a future polled until its
// continuation reports it ready, the result buffer out.

#include <cstddef>
#include <string>
#include <string_view>

namespace zq_bench {

class LibraryDriver {
 public:
  // The client id that init_client gives for `config` (JSON text).
  std::string init_client(std::string_view config);
  // The result text of an invocation (JSON text).
  std::string invoke(std::string_view invocation);
  // Runs an invocation and gives only the length of its result text, which
  // is never copied (for measuring the library's own memory).
  std::size_t invoke_result_length(std::string_view invocation);
  void release_client(std::string_view client_id);
};

// The client configuration a host of this benchmark hands over.
std::string client_config(std::string_view token);
// The invocation text of `name` on `client_id` with the given parameters
// (a JSON object text).
std::string invocation(std::string_view client_id, std::string_view name,
                       std::string_view parameters);

}  // namespace zq_bench
