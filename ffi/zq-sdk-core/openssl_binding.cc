/*
 * Finds out which copy of OpenSSL the calls in this process really reach, and turns a bad answer
 * into a refusal message. openssl_bindings_here takes a snapshot of the loaded objects, picks out
 * the library's own OpenSSL dependencies and hands them to a BindingsReader, which reads symbol
 * slots, follows the calls into further objects and groups what they reach into copies. The reader
 * must see the callers first, then the reached libraries, then finish, since each step works on
 * what the one before gathered. openssl_refusal works on the resulting indexes alone, so it can
 * judge any bindings without touching the process.
 */
#include "ffi/zq-sdk-core/openssl_binding.h"

#include <dlfcn.h>
#include <openssl/opensslv.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <map>
#include <string>

#include "ffi/zq-sdk-core/loaded_objects.h"

namespace zq_sdk_core {
namespace {

#define ZQ_OPENSSL_TEXT(x) #x
// The second macro is needed because # does not expand its operand: passing the version through
// here expands OPENSSL_SHLIB_VERSION first, so a value of 3 gives "libcrypto.so.3" and not the
// macro's name.
#define ZQ_OPENSSL_SONAME(library, version) library ".so." ZQ_OPENSSL_TEXT(version)

// The sonames the library was linked against.
constexpr std::array<std::string_view, 2> kOwnLibraries = {
    ZQ_OPENSSL_SONAME("libcrypto", OPENSSL_SHLIB_VERSION),
    ZQ_OPENSSL_SONAME("libssl", OPENSSL_SHLIB_VERSION)};

// The top four bits hold the major version and the next eight the minor: 0x30200010 gives 3 here
// and 2 below.
constexpr unsigned long kBuiltMajor = OPENSSL_VERSION_NUMBER >> 28;
constexpr unsigned long kBuiltMinor = (OPENSSL_VERSION_NUMBER >> 20) & 0xff;

constexpr std::string_view kPrefix = "the library cannot run in this process: ";
// The loading that works, for each kind of host the guide covers.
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

// Splits the number as the constants above do. For a build against 3.0, 3.2 passes and 1.1 fails
// on the major; a version left at 0, meaning none was found, has major 0 and fails too.
bool is_built_for(unsigned long version) {
  const unsigned long major = version >> 28;
  const unsigned long minor = (version >> 20) & 0xff;
  return major == kBuiltMajor && minor >= kBuiltMinor;
}

std::string described(const OpensslBindings& bindings, const OpensslCall& call) {
  const OpensslObject& caller = bindings.objects[call.caller];
  return std::string(call.function) + ", called by " +
         (caller.library ? std::string("the library") : caller.name) + ", reaches " +
         bindings.objects[call.reached].name;
}

// ---- Reading the process

// The name a message gives the object: its file, or the host's executable.
std::string object_name(const LoadedObject& object) {
  // Only the executable needs the detour through /proc, which gives its real path.
  if (!object.is_executable()) return object.file();
  std::array<char, PATH_MAX> path{};
  // readlink adds no terminating null, so the string below is built from the returned length. A
  // path longer than the buffer is cut short, which matters little in a message; a failure falls
  // back to the general name.
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) return "the host's executable";
  return "the host's executable " + std::string(path.data(), static_cast<std::size_t>(length));
}

// Compares names the object itself lists as needed with each library's soname, so only a direct
// dependency counts.
bool needs_any(const LoadedObject& object, const std::vector<const LoadedObject*>& libraries) {
  return std::any_of(libraries.begin(), libraries.end(), [&](const LoadedObject* library) {
    const auto& needed = object.needed();
    return std::find(needed.begin(), needed.end(), library->soname()) != needed.end();
  });
}

// Gathers the calls, object by object, starting from the library's.
class BindingsReader {
 public:
  // The snapshot and the library are kept by reference, and objects are told apart by address
  // throughout, so both must outlive the reader.
  BindingsReader(const LoadedObjects& loaded, const LoadedObject& library,
                 std::vector<const LoadedObject*> own)
      : loaded_(loaded), library_(library), own_(std::move(own)) {}

  // Reads the calls of the library, or of a library it loads, that is no
  // OpenSSL library itself.
  void read_calls_of_caller(const LoadedObject& caller) {
    // Recorded even when the object turns out to make no OpenSSL call; executable_serves uses
    // these indexes to tell the callers from the OpenSSL libraries read later.
    callers_.push_back(index_of(caller));
    read_calls_of(caller);
  }

  // Reads the calls of each OpenSSL library that calls read so far reach
  // (an executable's own calls are bound when it is linked).
  void read_calls_of_reached() {
    // Reading an object may add more to pending_, so the loop runs until nothing new turns up. It
    // ends because is_known keeps an object from being queued twice.
    while (!pending_.empty()) {
      const LoadedObject* next = pending_.back();
      pending_.pop_back();
      read_calls_of(*next);
    }
  }

  // Moves the bindings out, so it is the last call on a reader. Copies can be assigned only now,
  // when every call is known.
  OpensslBindings finish() {
    assign_copies();
    bindings_.executable_serves = executable_serves();
    return std::move(bindings_);
  }

 private:
  void read_calls_of(const LoadedObject& caller) {
    // Marked before its slots are visited, so that two libraries that call each other, as libssl
    // and libcrypto may, do not queue one another again.
    read_.push_back(&caller);
    const std::size_t caller_index = index_of(caller);
    caller.for_each_symbol_slot([&](const LoadedObject::SymbolSlot& slot) {
      // Slots for other functions, such as those of the C library, are dropped here; what counts
      // as OpenSSL is what the own libraries define.
      if (!is_openssl_function(slot.symbol)) return;
      const LoadedObject* reached = loaded_.containing(slot.target);
      if (reached == &caller && !slot.defined_here) {
        // Not bound yet: it will be bound from the caller's lookup scope,
        // taken here to be the library's own.
        const std::string name(slot.symbol);
        reached =
            loaded_.containing(reinterpret_cast<std::uintptr_t>(dlsym(RTLD_DEFAULT, name.c_str())));
      }
      if (reached == nullptr) return;  // an unresolved weak reference: no call goes astray
      bindings_.calls.push_back(
          {.function = slot.symbol, .caller = caller_index, .reached = index_of(*reached)});
      // The target's own calls matter as well: a libcrypto reached correctly may itself be bound
      // to another copy, and that split shows only when its slots are read.
      if (reached != &caller && !reached->is_executable() && !is_known(*reached)) {
        pending_.push_back(reached);
      }
    });
  }

  // Read already, or waiting to be.
  bool is_known(const LoadedObject& object) const {
    return std::find(read_.begin(), read_.end(), &object) != read_.end() ||
           std::find(pending_.begin(), pending_.end(), &object) != pending_.end();
  }

  // Asks the own libraries even when the call goes elsewhere, so a call bound to the executable's
  // copy is still recognised by its name.
  bool is_openssl_function(std::string_view name) const {
    return std::any_of(own_.begin(), own_.end(), [name](const LoadedObject* library) {
      return library->definition(name) != 0;
    });
  }

  std::size_t index_of(const LoadedObject& object) {
    // The size before insertion is the index the new object will get; for an object met before,
    // try_emplace leaves the stored index alone.
    const auto [found, added] = indexes_.try_emplace(&object, bindings_.objects.size());
    if (added) {
      bindings_.objects.push_back(
          {.name = object_name(object), .library = &object == &library_, .copy = -1});
      // Must grow together with bindings_.objects, because both are read with the same index.
      read_objects_.push_back(&object);
    }
    return found->second;
  }

  // Groups the objects that calls reach into copies: the own libraries are
  // one, any other libssl joins the libcrypto it needs.
  void assign_copies() {
    // Runs parallel to bindings_.copies: members[i] holds the objects of copies[i].
    std::vector<std::vector<const LoadedObject*>> members;
    // Tested in both directions because calls may reach the libssl or the libcrypto of a pair
    // first. An empty soname is left out, as it identifies no library.
    auto related = [](const LoadedObject& a, const LoadedObject& b) {
      const auto needs = [](const LoadedObject& x, const LoadedObject& y) {
        return !y.soname().empty() &&
               std::find(x.needed().begin(), x.needed().end(), y.soname()) != x.needed().end();
      };
      return needs(a, b) || needs(b, a);
    };
    for (const OpensslCall& call : bindings_.calls) {
      OpensslObject& reached = bindings_.objects[call.reached];
      // Many calls reach the same object; it is grouped at the first one.
      if (reached.copy >= 0) continue;
      const LoadedObject& object = *read_objects_[call.reached];
      const bool own = std::find(own_.begin(), own_.end(), &object) != own_.end();
      int copy = -1;
      // Stops at the first copy that fits. If calls reach the own libcrypto, then the executable,
      // then the own libssl, the copies come out as 0, 1 and 0.
      for (std::size_t i = 0; i < members.size() && copy < 0; ++i) {
        const bool joins =
            own ? bindings_.copies[i].own
                : !bindings_.copies[i].own && std::any_of(members[i].begin(), members[i].end(),
                                                          [&](const LoadedObject* member) {
                                                            return related(object, *member);
                                                          });
        if (joins) copy = static_cast<int>(i);
      }
      if (copy < 0) {
        copy = static_cast<int>(members.size());
        members.emplace_back();
        bindings_.copies.push_back({.own = own, .version_number = 0, .version_text = {}});
      }
      members[static_cast<std::size_t>(copy)].push_back(&object);
      reached.copy = copy;
    }
    for (std::size_t i = 0; i < members.size(); ++i) read_version(members[i], bindings_.copies[i]);
  }

  // Calls each function through its address in the member itself. Calling it by name would go
  // wherever this library is bound, which may be a different copy from the one being asked.
  static void read_version(const std::vector<const LoadedObject*>& members, OpensslCopy& copy) {
    // Both exist, with these types, in every OpenSSL since 1.1.0.
    using VersionNumber = unsigned long (*)();
    using VersionText = const char* (*)(int);
    // Goes through all members because a libssl defines neither function. If no member does, the
    // number stays 0 and is_built_for rejects the copy.
    for (const LoadedObject* member : members) {
      if (const std::uintptr_t number = member->definition("OpenSSL_version_num")) {
        copy.version_number = reinterpret_cast<VersionNumber>(number)();
      }
      if (const std::uintptr_t text = member->definition("OpenSSL_version")) {
        const char* version = reinterpret_cast<VersionText>(text)(0);  // OPENSSL_VERSION
        if (version != nullptr) copy.version_text = version;
      }
    }
  }

  // Loaded plainly, the library and the libraries loaded with it would
  // reach the executable's copy wherever it has the function; a library it
  // uses that was loaded before it (by another addon, plainly or with
  // RTLD_DEEPBIND) keeps the bindings it has. The executable serves when it
  // has every function the former call and the latter reach it already.
  bool executable_serves() const {
    // Relies on the snapshot listing the executable first. When this code is linked into the
    // executable itself, there is no other way of loading to recommend.
    const LoadedObject& executable = loaded_.all().front();
    if (&executable == &library_) return false;
    using VersionNumber = unsigned long (*)();
    const std::uintptr_t number = executable.definition("OpenSSL_version_num");
    if (number == 0 || !is_built_for(reinterpret_cast<VersionNumber>(number)())) return false;
    bool any = false;
    for (const OpensslCall& call : bindings_.calls) {
      // Calls made by the OpenSSL libraries are left out: if the callers all run on the
      // executable's copy, these libraries are no longer what they use.
      if (std::find(callers_.begin(), callers_.end(), call.caller) == callers_.end()) continue;
      const bool stays_bound = loaded_.loaded_before(*read_objects_[call.caller], library_);
      // A binding that stays must already lead to the executable, while one made afresh only needs
      // the executable to define the function. One call that fails its test is enough to rule out
      // plain loading.
      const bool reaches_executable = stays_bound ? read_objects_[call.reached] == &executable
                                                  : executable.definition(call.function) != 0;
      if (!reaches_executable) return false;
      any = true;
    }
    return any;
  }

  const LoadedObjects& loaded_;
  const LoadedObject& library_;
  std::vector<const LoadedObject*> own_;
  OpensslBindings bindings_;
  std::map<const LoadedObject*, std::size_t> indexes_;
  std::vector<const LoadedObject*> read_objects_;  // by index, as in bindings_.objects
  std::vector<std::size_t> callers_;               // indexes of the objects read first
  std::vector<const LoadedObject*> read_;          // whose calls are read
  std::vector<const LoadedObject*> pending_;       // reached, to be read
};

}  // namespace

// Comparing each call with the first is enough, since all agree with one another exactly when all
// agree with it. With copies 0, 0, 1 the message names the first and the third call.
std::optional<std::string> openssl_refusal(const OpensslBindings& bindings) {
  const std::string_view remedy =
      bindings.executable_serves ? kLoadPlainly : kLoadWithDeepBindFirst;
  const OpensslCall* first = nullptr;
  for (const OpensslCall& call : bindings.calls) {
    const int copy = bindings.objects[call.reached].copy;
    if (first == nullptr) {
      first = &call;
    } else if (copy != bindings.objects[first->reached].copy) {
      return std::string(kPrefix) + "its calls to OpenSSL are split between two copies of it (" +
             described(bindings, *first) + "; " + described(bindings, call) + ")" +
             std::string(remedy);
    }
  }
  // No calls means nothing to refuse, which also covers the empty bindings openssl_bindings_here
  // returns when it finds no library or no own OpenSSL.
  if (first == nullptr) return std::nullopt;
  const int copy = bindings.objects[first->reached].copy;
  // The copy may be -1 or out of range in bindings that did not come from the reader; that is
  // treated as an unknown version and refused.
  const OpensslCopy* reached = copy >= 0 && static_cast<std::size_t>(copy) < bindings.copies.size()
                                   ? &bindings.copies[static_cast<std::size_t>(copy)]
                                   : nullptr;
  if (reached != nullptr && is_built_for(reached->version_number)) return std::nullopt;
  const std::string version = reached == nullptr || reached->version_text.empty()
                                  ? "of an unknown version"
                                  : reached->version_text;
  return std::string(kPrefix) + "its calls to OpenSSL reach a copy of it in " +
         bindings.objects[first->reached].name + " (" + version + "), not the OpenSSL " +
         std::to_string(kBuiltMajor) + "." + std::to_string(kBuiltMinor) +
         " or later it was built for" + std::string(remedy);
}

OpensslBindings openssl_bindings_here() {
  const LoadedObjects loaded = LoadedObjects::current();
  // The address of this very function tells which loaded object the code was linked into.
  const LoadedObject* library =
      loaded.containing(reinterpret_cast<std::uintptr_t>(&openssl_bindings_here));
  if (library == nullptr) return {};
  const std::vector<const LoadedObject*> dependencies = loaded.dependencies_of(*library);
  std::vector<const LoadedObject*> own;
  for (std::string_view soname : kOwnLibraries) {
    // A library with the right soname may have been loaded by someone else, so it counts as own
    // only if it is also among the dependencies.
    const LoadedObject* found = loaded.by_needed_name(soname);
    if (found != nullptr &&
        std::find(dependencies.begin(), dependencies.end(), found) != dependencies.end()) {
      own.push_back(found);
    }
  }
  if (own.empty()) return {};
  BindingsReader reader(loaded, *library, own);
  for (const LoadedObject* object : dependencies) {
    const bool is_own = std::find(own.begin(), own.end(), object) != own.end();
    // Own libraries are skipped here because their calls matter only if something reaches them, in
    // which case read_calls_of_reached picks them up.
    if (!is_own && needs_any(*object, own)) reader.read_calls_of_caller(*object);
  }
  reader.read_calls_of_reached();
  return reader.finish();
}

std::optional<std::string> openssl_refusal_here() {
  return openssl_refusal(openssl_bindings_here());
}

}  // namespace zq_sdk_core
