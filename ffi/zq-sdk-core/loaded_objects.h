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
// The view reads the object's memory: it must stay loaded while the view is
// used (objects the caller depends on, or has bound to, do).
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
  const std::vector<std::string_view>& needed() const { return needed_; }
  bool contains(std::uintptr_t address) const;

  // The address of `symbol` where this object defines it, else 0.
  std::uintptr_t definition(std::string_view symbol) const;

  // Calls `visit` with each slot filled from a symbol.
  void for_each_symbol_slot(const std::function<void(const SymbolSlot&)>& visit) const;

 private:
  friend class LoadedObjects;

  // Fills the names, tables and relocations from the dynamic section.
  void read_dynamic_section(const void* dynamic);

  std::string file_;
  bool executable_ = false;
  std::uintptr_t base_ = 0;
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> segments_;  // [begin, end)
  std::string_view soname_;
  std::vector<std::string_view> needed_;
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
  // The object the dynamic linker gives for a needed name: the first one
  // loaded whose soname (or, without one, file name) is `name`; or null.
  const LoadedObject* by_needed_name(std::string_view name) const;
  // `root` and every object it needs, directly or not, each once.
  std::vector<const LoadedObject*> dependencies_of(const LoadedObject& root) const;

 private:
  std::vector<LoadedObject> objects_;
};

}  // namespace zq_sdk_core
