#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq_sdk_core {

// Which OpenSSL the library's calls reach in this process. A host whose own
// executable exports a copy of OpenSSL (the official Node.js binaries do)
// comes first in the dynamic linker's search: the calls of every object
// loaded plainly bind to that copy wherever it has the function, and to
// another copy elsewhere. That holds for the library and libcurl, and also
// for the OpenSSL libraries themselves: a libcrypto that another library
// loaded plainly before has its calls to its own functions bound to the
// executable's copy, even where the library, loaded with RTLD_DEEPBIND,
// calls that libcrypto. Two copies sharing one another's objects, or a copy
// of another major version, crash the process; one copy of a compatible
// version works.
//
// The dynamic linker's own record is ground truth: each object's symbol
// slots, which the library, the OpenSSL libraries and libcurl have filled
// at load (they are linked to bind at once, so a library loaded later
// cannot take a call that was not made yet).

// An object whose calls, or whose definitions, the check met.
struct OpensslObject {
  // Its file, or "the host's executable" and its path.
  std::string name;
  // The library itself (its calls are named as the library's).
  bool library = false;
  // The copy of OpenSSL it belongs to (an index into OpensslBindings::copies)
  // when calls reach it; -1 for one that only calls.
  int copy = -1;
};

// Calls of `caller` to `function` go to `reached` (indexes into
// OpensslBindings::objects).
struct OpensslCall {
  std::string_view function;
  std::size_t caller = 0;
  std::size_t reached = 0;
};

// One copy of OpenSSL: the library's own libcrypto and libssl count as one,
// and so do any other libssl and the libcrypto it needs.
struct OpensslCopy {
  // The libcrypto and libssl the library was linked against.
  bool own = false;
  // OpenSSL_version_num() and OpenSSL_version(OPENSSL_VERSION) of the copy;
  // 0 and empty when it has none.
  unsigned long version_number = 0;
  std::string version_text;
};

// What the check learns of a process.
struct OpensslBindings {
  std::vector<OpensslObject> objects;
  // First the calls of the library and of each library it needs, directly
  // or not, that needs its libcrypto or libssl (libcurl, libssh2), loaded
  // with it or before it; then those of each OpenSSL library that such a
  // call reaches. The calls of other objects (libpq, loaded by another
  // library, say) are not read: they may reach a copy that none of these
  // calls reach.
  std::vector<OpensslCall> calls;
  std::vector<OpensslCopy> copies;
  // Whether, loaded plainly, the library would run on the executable's
  // copy alone: the executable has an OpenSSL of a version the library
  // accepts, with every OpenSSL function that the library and the libraries
  // loaded with it call, and the calls of the libraries it uses that were
  // loaded before it (whose bindings stay) reach the executable already.
  bool executable_serves = false;
};

// Why the library must not run in a process with these bindings: the calls
// are split between two copies of OpenSSL, or reach one that is not an
// OpenSSL of the major version it was built for with at least the minor
// version of its headers (3.0 accepts any 3.x; the patch release is not
// compared). The text names the conflict and the remedy: loading plainly
// where the executable's copy serves, else RTLD_DEEPBIND before any other
// library that uses OpenSSL, spelled out for each kind of host. Nothing when
// the calls reach one compatible copy.
std::optional<std::string> openssl_refusal(const OpensslBindings& bindings);

// The bindings of the object this code is linked into and of what it loads
// with it. Calls nothing of OpenSSL except OpenSSL_version_num and
// OpenSSL_version of each copy the calls reach, which every version has.
OpensslBindings openssl_bindings_here();

// openssl_refusal(openssl_bindings_here()).
std::optional<std::string> openssl_refusal_here();

}  // namespace zq_sdk_core
