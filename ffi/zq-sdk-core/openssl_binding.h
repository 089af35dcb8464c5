#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq_sdk_core {

// Which OpenSSL the library's calls reach in this process. A host whose own
// executable exports a copy of OpenSSL (the official Node.js binaries do)
// comes first in the dynamic linker's search: the library's calls, and those
// of the libraries it loads, then bind to that copy wherever it has the
// function, and to the OpenSSL the library was built against elsewhere. Two
// copies sharing one another's objects, or a copy of another major version,
// crash the process; one copy of a compatible version works.

// Where the library's calls to one OpenSSL function go.
struct FunctionBinding {
  std::string_view function;
  // The file of the object that defines the function the calls reach; empty
  // when no object defines it.
  std::string object;
  // Whether that object is one of the OpenSSL libraries the library was
  // linked against (libcrypto and libssl, which count as one copy).
  bool own = false;
};

// What the check learns of a process.
struct OpensslBindings {
  std::vector<FunctionBinding> functions;
  // OpenSSL_version_num() and OpenSSL_version(OPENSSL_VERSION) of the copy
  // the calls reach; 0 and empty when it has none.
  unsigned long version_number = 0;
  std::string version_text;
};

// The OpenSSL functions whose binding the check looks at: from libcrypto and
// libssl, of the API that every version has and of the one OpenSSL 3 added,
// the ones the library calls and the ones libcurl calls.
const std::vector<std::string_view>& checked_openssl_functions();

// Why the library must not run in a process with these bindings: its calls
// are split between two copies of OpenSSL, or reach one that is not an
// OpenSSL of the major version it was built for (at least as new as its
// headers). The text names the conflict and the remedy. Nothing when the
// calls reach one compatible copy.
std::optional<std::string> openssl_refusal(const OpensslBindings& bindings);

// The bindings as the library's own calls see them (the lookup scope of the
// object this code is linked into: with RTLD_DEEPBIND, its own dependencies
// come first). Calls nothing of OpenSSL except OpenSSL_version_num and
// OpenSSL_version of the copy the calls reach, which every version has.
OpensslBindings openssl_bindings_here();

// openssl_refusal(openssl_bindings_here()).
std::optional<std::string> openssl_refusal_here();

}  // namespace zq_sdk_core
