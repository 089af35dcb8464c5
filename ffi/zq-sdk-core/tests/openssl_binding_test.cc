/*
 * Tests how the calls to OpenSSL in a process are judged, and the reader of loaded objects that
 * works beside it. The first tests build a process as a table of objects, copies and calls, and
 * compare the full refusal text. The later ones read the running test process and use dlopen,
 * dlsym, dlinfo and getauxval as the reference for what the reader must find.
 * LoadedObjects::current() is a snapshot, so a library has to be opened before it is taken.
 */
#include "ffi/zq-sdk-core/openssl_binding.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/auxv.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ffi/zq-sdk-core/loaded_objects.h"

namespace zq_sdk_core {
namespace {

// The top hex digit is the major version and the next two the minor one. In 3.x the patch number
// stands before the last digit: 0x13 is 19 and 0x0a is 10. In 1.1.1v the letter is 0x16, 22, the
// 22nd letter.
constexpr unsigned long kOpenssl3019 = 0x30000130UL;  // 3.0.19
constexpr unsigned long kOpenssl3510 = 0x305000a0UL;  // 3.5.10
constexpr unsigned long kOpenssl111v = 0x1010116fUL;  // 1.1.1v

constexpr std::string_view kPrefix = "the library cannot run in this process: ";
// Opens a parenthesis that the expected texts close with ")" after the two calls they name.
constexpr std::string_view kSplit = "its calls to OpenSSL are split between two copies of it (";
constexpr std::string_view kLoadPlainly =
    "; load it plainly, so that it runs on the OpenSSL of the host's executable (Node.js with "
    "koffi: koffi.load(path); Python with ctypes: ctypes.CDLL(path); Python with cffi: "
    "ffi.dlopen(path); Go with cgo, C: dlopen(path, RTLD_NOW); Rust with libloading: "
    "Library::new(path))";
constexpr std::string_view kLoadWithDeepBindFirst =
    "; load it with RTLD_DEEPBIND, before any other library that uses OpenSSL, so that it runs "
    "on the OpenSSL it was built for (Node.js with koffi: koffi.load(path, {deep: true}); Python "
    "with ctypes: ctypes.CDLL(path, os.RTLD_NOW | os.RTLD_DEEPBIND); Python with cffi: "
    "ffi.dlopen(path, ffi.RTLD_NOW | ffi.RTLD_DEEPBIND); Go with cgo, C: dlopen(path, RTLD_NOW | "
    "RTLD_DEEPBIND); Rust with libloading: Library::open(Some(path), RTLD_NOW | RTLD_DEEPBIND))";

const std::string kNodeFile = "the host's executable /opt/node/bin/node";
const std::string kCryptoFile = "/usr/lib/x86_64-linux-gnu/libcrypto.so.3";
const std::string kSslFile = "/usr/lib/x86_64-linux-gnu/libssl.so.3";
const std::string kCurlFile = "/usr/lib/x86_64-linux-gnu/libcurl.so.4";

// A process as a table: the objects (the library first, then libcurl, the
// system's libcrypto and libssl, the host's executable, another libssl) and
// the calls between them.
struct Process {
  // The values are indexes into the objects that bindings() lists, so both must keep the same
  // order; a new object goes into both at the same place.
  enum Object : std::size_t { kLibrary, kCurl, kCrypto, kSsl, kNode, kOtherSsl };
  unsigned long node_version = kOpenssl3019;
  // In the refusals below, true goes with the advice to load the library plainly and false with
  // the advice to load it with RTLD_DEEPBIND.
  bool executable_serves = false;
  std::vector<OpensslCall> calls;

  OpensslBindings bindings() const {
    OpensslBindings result;
    // A copy of -1 marks an object that holds no OpenSSL; the lines below give the other objects
    // their index into the copies.
    result.objects = {{.name = "/opt/zq/libzq_uniffi_core.so", .library = true, .copy = -1},
                      {.name = kCurlFile, .library = false, .copy = -1},
                      {.name = kCryptoFile, .library = false, .copy = -1},
                      {.name = kSslFile, .library = false, .copy = -1},
                      {.name = kNodeFile, .library = false, .copy = -1},
                      {.name = "/opt/other/libssl.so", .library = false, .copy = -1}};
    result.copies = {{.own = true, .version_number = kOpenssl3019, .version_text = "OpenSSL 3"},
                     {.own = false, .version_number = node_version, .version_text = "OpenSSL x"},
                     {.own = false, .version_number = kOpenssl3019, .version_text = "OpenSSL 3"}};
    // libcrypto and libssl together form one copy, so a process whose calls reach both of them is
    // not split.
    result.objects[kCrypto].copy = result.objects[kSsl].copy = 0;
    result.objects[kNode].copy = 1;
    result.objects[kOtherSsl].copy = 2;
    result.calls = calls;
    result.executable_serves = executable_serves;
    return result;
  }
};

OpensslCall call(std::string_view function, Process::Object caller, Process::Object reached) {
  return {.function = function, .caller = caller, .reached = reached};
}

// Compares the whole text, so a change of wording in the refusal has to be made in the constants
// above too. An empty optional means that the library may run.
TEST(OpensslBindingTest, RefusesSplitCallsAndOtherVersionsWithTheLoadingThatWorks) {
  using enum Process::Object;
  struct Case {
    const char* name;
    Process process;
    std::optional<std::string> refusal;
  };
  // A split refusal names two calls: the first in the list, and the first after it that reaches
  // another copy. With EVP_MD_fetch and SSL_new reaching the executable and OCSP_basic_verify
  // reaching libcrypto, it names EVP_MD_fetch and OCSP_basic_verify and passes over SSL_new. When
  // all calls reach one copy, its version decides: 3.5.10 passes, while 1.1.1v and a version
  // number of 0 are refused.
  const std::vector<Case> cases = {
      {"its own libcrypto and libssl, which call themselves",
       {.calls = {call("EVP_MD_fetch", kLibrary, kCrypto), call("SSL_new", kCurl, kSsl),
                  call("EVP_MD_fetch", kSsl, kCrypto), call("CRYPTO_malloc", kCrypto, kCrypto)}},
       std::nullopt},
      {"the executable's whole OpenSSL 3, loaded plainly",
       {.node_version = kOpenssl3510,
        .executable_serves = true,
        .calls = {call("EVP_MD_fetch", kLibrary, kNode), call("SSL_new", kCurl, kNode)}},
       std::nullopt},
      {"loaded plainly into an executable with OpenSSL 1.1.1",
       {.node_version = kOpenssl111v,
        .calls = {call("OpenSSL_version_num", kLibrary, kNode),
                  call("EVP_MD_fetch", kLibrary, kCrypto)}},
       std::string(kPrefix) + std::string(kSplit) +
           "OpenSSL_version_num, called by the library, reaches " + kNodeFile +
           "; EVP_MD_fetch, called by the library, reaches " + kCryptoFile + ")" +
           std::string(kLoadWithDeepBindFirst)},
      {"libcurl's calls that the executable's part of OpenSSL lacks",
       {.calls = {call("EVP_MD_fetch", kLibrary, kNode), call("SSL_new", kCurl, kNode),
                  call("OCSP_basic_verify", kCurl, kCrypto)}},
       std::string(kPrefix) + std::string(kSplit) +
           "EVP_MD_fetch, called by the library, reaches " + kNodeFile +
           "; OCSP_basic_verify, called by " + kCurlFile + ", reaches " + kCryptoFile + ")" +
           std::string(kLoadWithDeepBindFirst)},
      {"its libcrypto loaded plainly before it, by another library",
       {.node_version = kOpenssl3510,
        .executable_serves = true,
        .calls = {call("EVP_CIPHER_fetch", kLibrary, kCrypto), call("SSL_new", kCurl, kSsl),
                  call("CRYPTO_zalloc", kCrypto, kNode)}},
       std::string(kPrefix) + std::string(kSplit) +
           "EVP_CIPHER_fetch, called by the library, reaches " + kCryptoFile +
           "; CRYPTO_zalloc, called by " + kCryptoFile + ", reaches " + kNodeFile + ")" +
           std::string(kLoadPlainly)},
      {"libcurl loaded plainly before it, into an executable with OpenSSL 1.1.1",
       {.node_version = kOpenssl111v,
        .calls = {call("EVP_MD_fetch", kLibrary, kCrypto), call("SSL_new", kCurl, kNode)}},
       std::string(kPrefix) + std::string(kSplit) +
           "EVP_MD_fetch, called by the library, reaches " + kCryptoFile + "; SSL_new, called by " +
           kCurlFile + ", reaches " + kNodeFile + ")" + std::string(kLoadWithDeepBindFirst)},
      {"two copies that are not its own",
       {.calls = {call("EVP_MD_fetch", kLibrary, kNode), call("SSL_new", kCurl, kOtherSsl)}},
       std::string(kPrefix) + std::string(kSplit) +
           "EVP_MD_fetch, called by the library, reaches " + kNodeFile + "; SSL_new, called by " +
           kCurlFile + ", reaches /opt/other/libssl.so)" + std::string(kLoadWithDeepBindFirst)},
      {"one copy of another major version",
       {.node_version = kOpenssl111v, .calls = {call("OpenSSL_version_num", kLibrary, kNode)}},
       std::string(kPrefix) + "its calls to OpenSSL reach a copy of it in " + kNodeFile +
           " (OpenSSL x), not the OpenSSL 3.0 or later it was built for" +
           std::string(kLoadWithDeepBindFirst)},
      {"one copy without a version",
       {.node_version = 0, .calls = {call("SSL_new", kCurl, kNode)}},
       std::string(kPrefix) + "its calls to OpenSSL reach a copy of it in " + kNodeFile +
           " (OpenSSL x), not the OpenSSL 3.0 or later it was built for" +
           std::string(kLoadWithDeepBindFirst)},
      {"no calls to OpenSSL", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(openssl_refusal(c.process.bindings()), c.refusal);
  }
}

TEST(OpensslBindingTest, ACopyWithoutVersionTextIsOfAnUnknownVersion) {
  using enum Process::Object;
  OpensslBindings bindings =
      Process{.node_version = 0, .calls = {call("SSL_new", kCurl, kNode)}}.bindings();
  // Index 1 is the executable's copy, the one that SSL_new reaches. Without its text the refusal
  // says "of an unknown version" where the table above expects "OpenSSL x".
  bindings.copies[1].version_text.clear();
  EXPECT_EQ(openssl_refusal(bindings),
            std::string(kPrefix) + "its calls to OpenSSL reach a copy of it in " + kNodeFile +
                " (of an unknown version), not the OpenSSL 3.0 or later it was built for" +
                std::string(kLoadWithDeepBindFirst));
}

// This test program links the OpenSSL it was built with, and exports none:
// every call, of the program, of libcurl, and of libssl and libcrypto
// themselves, reaches the system's libcrypto and libssl.
TEST(OpensslBindingTest, ThisProcessReachesItsOwnOpensslEverywhere) {
  const OpensslBindings here = openssl_bindings_here();
  EXPECT_EQ(openssl_refusal(here), std::nullopt);
  ASSERT_EQ(here.copies.size(), 1u);
  EXPECT_TRUE(here.copies[0].own);
  // Shifting by 28 bits leaves the top hex digit, the major version: 0x30000130 gives 3.
  EXPECT_EQ(here.copies[0].version_number >> 28, 3u);
  EXPECT_FALSE(here.executable_serves);

  // Counts the calls made by objects whose name contains the given part. The caller is an index
  // into the objects of the same bindings, so it means nothing in another snapshot.
  auto calls_by = [&](std::string_view file_part) {
    return std::count_if(here.calls.begin(), here.calls.end(), [&](const OpensslCall& call) {
      return here.objects[call.caller].name.find(file_part) != std::string::npos;
    });
  };
  EXPECT_GT(calls_by("libcurl.so.4"), 100);     // all of libcurl's, not a sample
  EXPECT_GT(calls_by("libssl.so.3"), 100);      // libssl's calls into libcrypto
  EXPECT_GT(calls_by("libcrypto.so.3"), 1000);  // libcrypto's calls of its own functions
  for (const OpensslCall& call : here.calls) {
    const OpensslObject& reached = here.objects[call.reached];
    // Ends the test at the first wrong call; with well over a thousand calls, an EXPECT could
    // flood the output.
    ASSERT_EQ(reached.copy, 0) << call.function << " reaches " << reached.name;
  }
}

TEST(LoadedObjectsTest, FindsDefinitionsAndDependencies) {
  const LoadedObjects loaded = LoadedObjects::current();
  // With RTLD_NOLOAD, dlopen only returns a library that is already loaded, so the test fails here
  // rather than loading a libssl that the snapshot lacks.
  void* libssl = dlopen("libssl.so.3", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(libssl, nullptr);
  const LoadedObject* ssl = loaded.by_needed_name("libssl.so.3");
  const LoadedObject* crypto = loaded.by_needed_name("libcrypto.so.3");
  ASSERT_NE(ssl, nullptr);
  ASSERT_NE(crypto, nullptr);
  // dlsym with a library's handle also searches its dependencies, so the handle of libssl finds
  // this function of libcrypto. The reader's definition() looks at one object only, as the check
  // for 0 below shows.
  EXPECT_EQ(crypto->definition("EVP_MD_fetch"),
            reinterpret_cast<std::uintptr_t>(dlsym(libssl, "EVP_MD_fetch")));
  EXPECT_EQ(ssl->definition("SSL_new"), reinterpret_cast<std::uintptr_t>(dlsym(libssl, "SSL_new")));
  EXPECT_EQ(ssl->definition("EVP_MD_fetch"), 0u);  // imported, not defined
  EXPECT_EQ(crypto->definition("no_such_function"), 0u);
  // The way back from an address leads to the very same entry of the snapshot, so pointers can be
  // compared.
  EXPECT_EQ(loaded.containing(crypto->definition("EVP_MD_fetch")), crypto);
  // Gives back only the reference taken above; the program itself links libssl, which therefore
  // stays loaded.
  dlclose(libssl);

  const std::vector<const LoadedObject*> dependencies = loaded.dependencies_of(*ssl);
  // The list begins with the object itself, before the libraries it needs.
  EXPECT_EQ(dependencies.front(), ssl);
  EXPECT_NE(std::find(dependencies.begin(), dependencies.end(), crypto), dependencies.end());
  EXPECT_EQ(loaded.by_needed_name("libnot-loaded.so.1"), nullptr);
}

// The result points into the snapshot, so it must not be used after that is gone. It is null if no
// object has exactly this path.
const LoadedObject* loaded_from(const LoadedObjects& loaded, std::string_view file) {
  const auto& all = loaded.all();
  const auto found = std::find_if(
      all.begin(), all.end(), [&](const LoadedObject& object) { return object.file() == file; });
  return found == all.end() ? nullptr : &*found;
}

// For a path without a slash, rfind gives npos, and adding 1 wraps to 0, so the whole text is
// kept. "/opt/other/libssl.so" gives "libssl.so".
std::string_view file_name(std::string_view path) { return path.substr(path.rfind('/') + 1); }

// The dynamic linker gives a needed name to the object it found under that
// name, whatever that object's soname; so does by_needed_name, which reads
// the file name for it.
TEST(LoadedObjectsTest, FindsADependencyByTheFileNameItWasFoundUnder) {
  constexpr std::string_view kNeeded = "libzq-loaded-object-renamed.so";
  void* handle = dlopen(ZQ_LOADED_OBJECT_USER, RTLD_NOW);
  ASSERT_NE(handle, nullptr) << dlerror();
  // Nothing is loaded here: this succeeds only if opening the user library has already brought the
  // needed one in under this name.
  void* by_name = dlopen(std::string(kNeeded).c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(by_name, nullptr) << dlerror();
  // The dynamic linker's own record gives the path under which it loaded the library, which is
  // then used to find the same object in the snapshot.
  link_map* map = nullptr;
  ASSERT_EQ(dlinfo(by_name, RTLD_DI_LINKMAP, &map), 0);

  const LoadedObjects loaded = LoadedObjects::current();
  const LoadedObject* user = loaded_from(loaded, ZQ_LOADED_OBJECT_USER);
  const LoadedObject* renamed = loaded_from(loaded, map->l_name);
  ASSERT_NE(user, nullptr);
  ASSERT_NE(renamed, nullptr);
  EXPECT_EQ(renamed->soname(), "libzq-loaded-object-other-name.so");
  EXPECT_EQ(file_name(renamed->file()), kNeeded);
  // Both names must lead to the one object: the file name that its user asks for, and the
  // different soname it carries.
  EXPECT_EQ(loaded.by_needed_name(kNeeded), renamed);
  EXPECT_EQ(loaded.by_needed_name("libzq-loaded-object-other-name.so"), renamed);
  const std::vector<const LoadedObject*> dependencies = loaded.dependencies_of(*user);
  EXPECT_NE(std::find(dependencies.begin(), dependencies.end(), renamed), dependencies.end());
  dlclose(by_name);
  dlclose(handle);
}

// Each library is read where the dynamic linker placed it: above the
// address it was linked for, or below it (a "negative" load bias, as for a
// library linked at a fixed address that it could not have).
TEST(LoadedObjectsTest, ReadsALibraryWhereverTheDynamicLinkerPlacedIt) {
  struct Case {
    const char* path;
    bool linked_at_fixed_address;
  };
  for (const Case& c :
       {Case{ZQ_LOADED_OBJECT_PLAIN, false}, Case{ZQ_LOADED_OBJECT_FIXED_ADDRESS, true}}) {
    SCOPED_TRACE(c.path);
    void* handle = dlopen(c.path, RTLD_NOW);
    ASSERT_NE(handle, nullptr) << dlerror();
    link_map* map = nullptr;
    ASSERT_EQ(dlinfo(handle, RTLD_DI_LINKMAP, &map), 0);
    // l_addr is the distance from the linked address to the real one, held in an unsigned type. A
    // library linked at 0x7000 and placed at 0x5000 has -0x2000, which shows as a huge number
    // until it is cast to a signed type.
    const bool negative_bias = static_cast<std::intptr_t>(map->l_addr) < 0;
    if (c.linked_at_fixed_address && !negative_bias) {
      // A kernel with 5-level page tables can give the library the address
      // it was linked for: there is no negative bias to read here.
      dlclose(handle);
      // Skipping returns from the test, hence the dlclose before it. The plain library comes first
      // in the list and has been checked by then.
      GTEST_SKIP() << "the fixed-address library was placed at its own address";
    }
    EXPECT_EQ(negative_bias, c.linked_at_fixed_address) << std::hex << map->l_addr;

    const LoadedObjects loaded = LoadedObjects::current();
    const LoadedObject* object = loaded_from(loaded, map->l_name);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->soname(), file_name(c.path));
    const auto& needed = object->needed();
    EXPECT_NE(std::find(needed.begin(), needed.end(), "libc.so.6"), needed.end());
    const std::uintptr_t defined = object->definition("zq_fixture_process_id");
    EXPECT_NE(defined, 0u);
    // Equal only if the load bias was added to the symbol's value correctly, including one that
    // wraps around below zero.
    EXPECT_EQ(defined, reinterpret_cast<std::uintptr_t>(dlsym(handle, "zq_fixture_process_id")));
    EXPECT_EQ(loaded.containing(defined), object);
    // Collects the names met, so that a walk that never reaches getpid fails below instead of
    // skipping the checks inside the callback.
    std::vector<std::string> slots;
    object->for_each_symbol_slot([&](const LoadedObject::SymbolSlot& slot) {
      slots.emplace_back(slot.symbol);
      if (slot.symbol == "getpid") {
        EXPECT_FALSE(slot.defined_here);
        // The slot must hold the address that the dynamic linker resolves getpid to, which lies in
        // another object.
        EXPECT_EQ(slot.target, reinterpret_cast<std::uintptr_t>(dlsym(RTLD_DEFAULT, "getpid")));
      }
    });
    EXPECT_NE(std::find(slots.begin(), slots.end(), "getpid"), slots.end());
    // Another library loaded beside the program must not change the verdict on its OpenSSL,
    // wherever that library was placed.
    EXPECT_EQ(openssl_refusal_here(), std::nullopt);
    dlclose(handle);
  }
}

// The vDSO's dynamic section is read-only: the dynamic linker leaves its
// addresses offsets from where the kernel mapped it.
TEST(LoadedObjectsTest, ReadsTheVdso) {
  const LoadedObjects loaded = LoadedObjects::current();
  const auto& all = loaded.all();
  const auto vdso = std::find_if(all.begin(), all.end(), [](const LoadedObject& object) {
    return object.soname() == "linux-vdso.so.1";
  });
  ASSERT_NE(vdso, all.end());
  // The kernel passes the address of the vDSO's ELF header to each process in the auxiliary
  // vector; it must fall within the object found by soname.
  EXPECT_TRUE(vdso->contains(getauxval(AT_SYSINFO_EHDR)));
  // An offset taken for an address would lie outside the mapping, and containing() would not lead
  // back to the vDSO.
  EXPECT_EQ(loaded.containing(vdso->definition("__vdso_clock_gettime")), &*vdso);
}

// What is kept of each object past the walk stays readable while another
// thread unloads a library that was loaded during it.
TEST(LoadedObjectsTest, NamesStayReadableWhileAnotherThreadUnloadsALibrary) {
  std::atomic<bool> stop = false;
  std::thread unloader([&] {
    while (!stop.load()) {
      // This dlclose drops the last reference, so the library can be unmapped at any moment during
      // a walk in the other thread.
      if (void* handle = dlopen(ZQ_LOADED_OBJECT_PLAIN, RTLD_NOW)) dlclose(handle);
    }
  });
  const std::string_view unloaded = file_name(ZQ_LOADED_OBJECT_PLAIN);
  // Touches every byte of a name, so that one left pointing into an unmapped library is really
  // read and does not pass unnoticed.
  const auto sum = [](std::string_view name) {
    return std::accumulate(name.begin(), name.end(), std::size_t{0});
  };
  int seen = 0;
  std::size_t read = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // Ends after 20000 walks or two seconds, whichever comes first, to bound the time on slow
  // machines.
  for (int walk = 0; walk < 20000 && std::chrono::steady_clock::now() < end; ++walk) {
    const LoadedObjects loaded = LoadedObjects::current();
    for (const LoadedObject& object : loaded.all()) {
      read += sum(object.soname()) + sum(object.file());
      for (std::string_view needed : object.needed()) read += sum(needed);
      if (object.soname() == unloaded) ++seen;
    }
    // Runs after the walk is over, when the library may already be gone, so it may rely only on
    // what the snapshot kept.
    for (const LoadedObject& object : loaded.all()) read += loaded.dependencies_of(object).size();
  }
  // Must come before join(), since the other thread loops until it sees the flag.
  stop = true;
  unloader.join();
  EXPECT_GT(seen, 0);  // the walks met the library that the other thread unloads
  EXPECT_GT(read, 0u);
}

}  // namespace
}  // namespace zq_sdk_core
