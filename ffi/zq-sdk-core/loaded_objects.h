#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zq_sdk_core {

// One object the dynamic linker has loaded into this process (the
// executable or a shared library), read from its dynamic section in memory:
// what it needs, what it defines, and where each of its symbol slots (the
// GOT entries the dynamic linker fills) points now. x86-64 only.
//
// Its names (file, soname, needed libraries) and the extent of its segments
// are copied while the dynamic linker's lock is held: they stay readable
// after another thread unloads the object. definition() and
// for_each_symbol_slot() read the object's memory: call them only for
// objects that stay loaded meanwhile (the executable, the caller's own
// dependencies, and objects that their symbol slots are bound to, which the
// dynamic linker keeps loaded as long as those are).
class LoadedObject {
 public:
  // A slot of this object that the dynamic linker fills from a symbol.
  struct SymbolSlot {
    std::string_view symbol;
    // The object defines the symbol itself (a call of its own that another
    // object's definition may take over), rather than importing it.
    bool defined_here = false;
    // The address the slot holds now: the definition it was bound to, or,
    // for a call not bound yet (lazy binding), an address inside this
    // object.
    std::uintptr_t target = 0;
  };

  // The path it was loaded from; empty for the executable.
  const std::string& file() const { return file_; }
  bool is_executable() const { return executable_; }
  std::string_view soname() const { return soname_; }
  const std::vector<std::string>& needed() const { return needed_; }
  bool contains(std::uintptr_t address) const;

  // The address of `symbol` where this object defines it, else 0.
  std::uintptr_t definition(std::string_view symbol) const;

  // Calls `visit` with each slot filled from a symbol.
  void for_each_symbol_slot(const std::function<void(const SymbolSlot&)>& visit) const;

 private:
  friend class LoadedObjects;

  // Fills the names, tables and relocations from the dynamic section.
  // `relocated`: the dynamic linker has rewritten its address entries into
  // run-time addresses (it does where the section is writable, and leaves
  // offsets from the load address where it is not, as in the vDSO). A table
  // that does not lie inside the object's segments is left out.
  void read_dynamic_section(const void* dynamic, bool relocated);
  // The run-time address of a table the dynamic section names, or 0 when
  // [value, value + size) does not lie inside one of the object's segments.
  std::uintptr_t table_address(std::uintptr_t value, bool relocated, std::size_t size) const;

  std::string file_;
  bool executable_ = false;
  // The load bias: where the object is, less where it was linked to be.
  // "Negative" (wrapped around) for an object linked at a fixed address
  // that the dynamic linker placed lower; sums with it wrap back.
  std::uintptr_t base_ = 0;
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> segments_;  // [begin, end)
  std::string soname_;
  std::vector<std::string> needed_;
  const char* strings_ = nullptr;
  const void* symbols_ = nullptr;
  const std::uint32_t* gnu_hash_ = nullptr;
  const std::uint32_t* sysv_hash_ = nullptr;
  std::vector<std::pair<const void*, std::size_t>> relocations_;  // RELA tables: start, count
};

// Every object loaded now, in load order (the executable first).
class LoadedObjects {
 public:
  static LoadedObjects current();

  const std::vector<LoadedObject>& all() const { return objects_; }
  // The object whose memory holds `address`, or null.
  const LoadedObject* containing(std::uintptr_t address) const;
  // The object the dynamic linker gives for a needed name, or null: the
  // first one loaded whose soname is `name`, else the first whose file (its
  // path, or the last part of it) is `name`, whatever its soname. The
  // dynamic linker matches a needed name against an object's soname and
  // against the names it was loaded under, which for a library found by
  // search is the file name: a library whose soname differs from the name
  // it was found under (as behind a compatibility link) is matched by that
  // name. The executable, which has no file name here, is matched by soname
  // only.
  const LoadedObject* by_needed_name(std::string_view name) const;
  // `root` and every object it needs, directly or not, each once.
  std::vector<const LoadedObject*> dependencies_of(const LoadedObject& root) const;
  // Whether `earlier` was loaded before `later` (both of all()).
  bool loaded_before(const LoadedObject& earlier, const LoadedObject& later) const;

 private:
  std::vector<LoadedObject> objects_;
};

}  // namespace zq_sdk_core
