#include "ffi/zq-sdk-core/openssl_binding.h"

#include <dlfcn.h>
#include <link.h>
#include <openssl/opensslv.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <string>

namespace zq_sdk_core {
namespace {

#define ZQ_OPENSSL_TEXT(x) #x
#define ZQ_OPENSSL_SONAME(library, version) library ".so." ZQ_OPENSSL_TEXT(version)

// The sonames the library was linked against.
constexpr std::array kOwnLibraries = {ZQ_OPENSSL_SONAME("libcrypto", OPENSSL_SHLIB_VERSION),
                                      ZQ_OPENSSL_SONAME("libssl", OPENSSL_SHLIB_VERSION)};

constexpr unsigned long kBuiltMajor = OPENSSL_VERSION_NUMBER >> 28;
constexpr unsigned long kBuiltMinor = (OPENSSL_VERSION_NUMBER >> 20) & 0xff;

constexpr std::string_view kPrefix = "the library cannot run in this process: ";
constexpr std::string_view kRemedy =
    "; load it with RTLD_DEEPBIND, so that it uses the OpenSSL it was built for (Node.js with "
    "koffi: koffi.load(path, {deep: true}); Python: ctypes.CDLL(path, os.RTLD_NOW | "
    "os.RTLD_DEEPBIND); C, Go with cgo, Rust: dlopen(path, RTLD_NOW | RTLD_DEEPBIND))";

// The name a message gives the object: its file, or the host's executable.
std::string object_name(const link_map* object) {
  if (object->l_name != nullptr && object->l_name[0] != '\0') return object->l_name;
  std::array<char, PATH_MAX> path{};
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) return "the host's executable";
  return "the host's executable " + std::string(path.data(), static_cast<std::size_t>(length));
}

const link_map* object_of(const void* address) {
  Dl_info info;
  void* object = nullptr;
  if (dladdr1(address, &info, &object, RTLD_DL_LINKMAP) == 0) return nullptr;
  return static_cast<const link_map*>(object);
}

bool is_own(const link_map* object) {
  for (const char* soname : kOwnLibraries) {
    void* handle = dlopen(soname, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) continue;
    link_map* own = nullptr;
    const bool found = dlinfo(handle, RTLD_DI_LINKMAP, &own) == 0;
    dlclose(handle);
    if (found && own == object) return true;
  }
  return false;
}

// Where the calls of this object's code to `function` go.
FunctionBinding binding_of(std::string_view function) {
  FunctionBinding binding;
  binding.function = function;
  const void* reached = dlsym(RTLD_DEFAULT, std::string(function).c_str());
  if (reached == nullptr) return binding;
  if (const link_map* object = object_of(reached)) {
    binding.object = object_name(object);
    binding.own = is_own(object);
  }
  return binding;
}

bool is_built_for(unsigned long version) {
  const unsigned long major = version >> 28;
  const unsigned long minor = (version >> 20) & 0xff;
  return major == kBuiltMajor && minor >= kBuiltMinor;
}

}  // namespace

const std::vector<std::string_view>& checked_openssl_functions() {
  static const std::vector<std::string_view> functions = {
      // libcrypto, in every version
      "OpenSSL_version_num", "OpenSSL_version", "OPENSSL_init_crypto", "CRYPTO_free",
      "ERR_get_error", "EVP_MD_CTX_new", "EVP_DigestInit_ex", "EVP_CIPHER_CTX_new",
      "EVP_PKEY_CTX_new", "BN_new", "RAND_bytes",
      // libcrypto, from OpenSSL 3 on
      "EVP_MD_fetch", "EVP_PKEY_CTX_new_from_name", "OSSL_LIB_CTX_new",
      "OSSL_PARAM_construct_utf8_string",
      // libssl, in every version
      "OPENSSL_init_ssl", "TLS_client_method", "SSL_CTX_new", "SSL_new", "SSL_connect",
      // libssl, from OpenSSL 3 on
      "SSL_CTX_load_verify_dir", "SSL_get1_peer_certificate"};
  return functions;
}

std::optional<std::string> openssl_refusal(const OpensslBindings& bindings) {
  const FunctionBinding* first = nullptr;
  for (const FunctionBinding& binding : bindings.functions) {
    if (binding.object.empty()) continue;  // defined nowhere: no call goes astray
    if (first == nullptr) {
      first = &binding;
      continue;
    }
    const bool same_copy =
        binding.own == first->own && (binding.own || binding.object == first->object);
    if (!same_copy) {
      return std::string(kPrefix) + "its calls to OpenSSL are split between two copies of it (" +
             std::string(first->function) + " reaches " + first->object + ", " +
             std::string(binding.function) + " reaches " + binding.object + ")" +
             std::string(kRemedy);
    }
  }
  if (first == nullptr || is_built_for(bindings.version_number)) return std::nullopt;
  const std::string version =
      bindings.version_text.empty() ? "of an unknown version" : bindings.version_text;
  return std::string(kPrefix) + "its calls to OpenSSL reach a copy of it in " + first->object +
         " (" + version + "), not the OpenSSL " + std::to_string(kBuiltMajor) + "." +
         std::to_string(kBuiltMinor) + " or later it was built for" + std::string(kRemedy);
}

OpensslBindings openssl_bindings_here() {
  OpensslBindings bindings;
  for (std::string_view function : checked_openssl_functions()) {
    bindings.functions.push_back(binding_of(function));
  }
  // Both exist, with these types, in every OpenSSL since 1.1.0.
  using VersionNumber = unsigned long (*)();
  using VersionText = const char* (*)(int);
  if (auto* number = reinterpret_cast<VersionNumber>(dlsym(RTLD_DEFAULT, "OpenSSL_version_num"))) {
    bindings.version_number = number();
  }
  if (auto* text = reinterpret_cast<VersionText>(dlsym(RTLD_DEFAULT, "OpenSSL_version"))) {
    const char* version = text(0);  // OPENSSL_VERSION
    if (version != nullptr) bindings.version_text = version;
  }
  return bindings;
}

std::optional<std::string> openssl_refusal_here() {
  return openssl_refusal(openssl_bindings_here());
}

}  // namespace zq_sdk_core
