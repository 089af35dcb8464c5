/*
 * Takes a snapshot of the ELF objects in the process and answers questions about them from their
 * own tables in memory. current() walks the program headers, records each object's segments and
 * then parses its dynamic section, keeping only tables that start inside those segments. The
 * symbol lookup and the slot walk read those tables in place, while names and segment bounds are
 * copies. The searches over the whole list rely on its order, which is load order, and return
 * pointers into it, so the LoadedObjects must outlive them.
 */
#include "ffi/zq-sdk-core/loaded_objects.h"

#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace zq_sdk_core {
namespace {

using Dyn = ElfW(Dyn);
using Sym = ElfW(Sym);
using Rela = ElfW(Rela);
using Word = ElfW(Addr);

// An undefined entry is an import, and a local symbol cannot be bound to from another object, so
// neither counts. The type filter leaves out section, file and thread-local symbols, whose value
// is not the address of a function or object.
bool defines(const Sym& symbol) {
  if (symbol.st_shndx == SHN_UNDEF) return false;
  const unsigned binding = ELF64_ST_BIND(symbol.st_info);
  const unsigned type = ELF64_ST_TYPE(symbol.st_info);
  return (binding == STB_GLOBAL || binding == STB_WEAK || binding == STB_GNU_UNIQUE) &&
         (type == STT_FUNC || type == STT_OBJECT || type == STT_GNU_IFUNC || type == STT_NOTYPE);
}

// The hash of DT_GNU_HASH tables, with 32-bit wraparound. The empty name gives 5381; "a" gives
// 5381 * 33 + 97 = 177670. Characters are taken as unsigned, since a sign-extended byte above 127
// would change the result.
std::uint32_t gnu_hash(std::string_view name) {
  std::uint32_t hash = 5381;
  for (unsigned char c : name) hash = hash * 33 + c;
  return hash;
}

// The hash of DT_HASH tables. The top four bits are folded back into bits 4 to 7 and then cleared,
// so the result stays below 2^28. "ab" gives 0x61, then 0x610 + 0x62 = 0x672.
std::uint32_t sysv_hash(std::string_view name) {
  std::uint32_t hash = 0;
  for (unsigned char c : name) {
    hash = (hash << 4) + c;
    const std::uint32_t high = hash & 0xf0000000U;
    if (high != 0) hash ^= high >> 24;
    hash &= ~high;
  }
  return hash;
}

}  // namespace

bool LoadedObject::contains(std::uintptr_t address) const {
  return std::any_of(segments_.begin(), segments_.end(), [address](const auto& segment) {
    return address >= segment.first && address < segment.second;
  });
}

std::uintptr_t LoadedObject::definition(std::string_view symbol) const {
  if (symbols_ == nullptr || strings_ == nullptr) return 0;
  const auto* symbols = static_cast<const Sym*>(symbols_);
  auto matches = [&](std::uint32_t index) {
    const Sym& candidate = symbols[index];
    return defines(candidate) && symbol == std::string_view(strings_ + candidate.st_name);
  };
  // Layout: four header words, the bloom filter in address-sized words, the buckets, then one
  // chain entry for each hashed symbol. An object that has this table is answered from it alone; a
  // miss does not fall through to the older table.
  if (gnu_hash_ != nullptr) {
    const std::uint32_t buckets = gnu_hash_[0];
    const std::uint32_t first_symbol = gnu_hash_[1];
    const std::uint32_t bloom_words = gnu_hash_[2];
    const std::uint32_t bloom_shift = gnu_hash_[3];
    const auto* bloom = reinterpret_cast<const Word*>(gnu_hash_ + 4);
    const auto* bucket = reinterpret_cast<const std::uint32_t*>(bloom + bloom_words);
    const std::uint32_t* chain = bucket + buckets;
    if (buckets == 0 || bloom_words == 0) return 0;
    const std::uint32_t hash = gnu_hash(symbol);
    constexpr unsigned kBits = sizeof(Word) * 8;
    const Word word = bloom[(hash / kBits) % bloom_words];
    // Two bits of one filter word stand for each name. With hash 177670 and 64-bit words, the word
    // is 2776 % bloom_words and the first bit is 177670 % 64 = 6.
    const Word mask = (Word{1} << (hash % kBits)) | (Word{1} << ((hash >> bloom_shift) % kBits));
    // A missing bit proves the name is not in the table. Two set bits may come from other names,
    // so the chain still has to be walked.
    if ((word & mask) != mask) return 0;
    // A bucket holds the index of its first symbol, or 0 when empty. Symbols below `first_symbol`
    // are not hashed and have no chain entry, so the bound also keeps the subtraction below from
    // wrapping.
    for (std::uint32_t index = bucket[hash % buckets]; index != 0 && index >= first_symbol;
         ++index) {
      const std::uint32_t entry = chain[index - first_symbol];
      // The lowest bit of a chain entry marks the end of the chain and is not part of the hash, so
      // it is masked on both sides. Names are compared only when the other 31 bits agree.
      if ((entry | 1U) == (hash | 1U) && matches(index)) return base_ + symbols[index].st_value;
      if ((entry & 1U) != 0) break;
    }
    return 0;
  }
  // Here the buckets follow two header words, and the chain is indexed by the symbol index itself,
  // each entry giving the next symbol until STN_UNDEF.
  if (sysv_hash_ != nullptr) {
    const std::uint32_t buckets = sysv_hash_[0];
    const std::uint32_t* bucket = sysv_hash_ + 2;
    const std::uint32_t* chain = bucket + buckets;
    if (buckets == 0) return 0;
    for (std::uint32_t index = bucket[sysv_hash(symbol) % buckets]; index != STN_UNDEF;
         index = chain[index]) {
      if (matches(index)) return base_ + symbols[index].st_value;
    }
  }
  return 0;
}

std::uintptr_t LoadedObject::table_address(std::uintptr_t value, bool relocated,
                                           std::size_t size) const {
  const std::uintptr_t begin = relocated ? value : base_ + value;
  const bool inside = std::any_of(segments_.begin(), segments_.end(), [&](const auto& segment) {
    // Compares with the room left rather than adding, as `begin + size` could wrap. In a segment
    // [0x1000, 0x3000), a table at 0x2800 fits with size 0x800 and is refused with 0x801.
    return begin >= segment.first && begin < segment.second && size <= segment.second - begin;
  });
  return inside ? begin : 0;
}

// Entries may come in any order, so the loop only collects values that depend on one another, such
// as a table and its size, and they are combined after it. The segments must already be filled,
// because each table is checked against them.
void LoadedObject::read_dynamic_section(const void* dynamic, bool relocated) {
  std::vector<Word> needed;
  std::optional<Word> soname;
  Word strings = 0;
  Word strings_size = 0;
  Word rela = 0;
  Word rela_size = 0;
  Word rela_entry = sizeof(Rela);
  Word jmprel = 0;
  Word jmprel_size = 0;
  bool jmprel_is_rela = true;
  // Where a table of at least `size` bytes lies (the whole table where the
  // section gives its size), or 0.
  auto table = [&](Word value, std::size_t size) { return table_address(value, relocated, size); };
  for (const auto* entry = static_cast<const Dyn*>(dynamic); entry->d_tag != DT_NULL; ++entry) {
    const Word value = entry->d_un.d_val;
    switch (entry->d_tag) {
      case DT_NEEDED:
        needed.push_back(value);
        break;
      case DT_SONAME:
        soname = value;
        break;
      case DT_STRTAB:
        strings = value;
        break;
      case DT_STRSZ:
        strings_size = value;
        break;
      case DT_SYMTAB:
        symbols_ = reinterpret_cast<const void*>(table(value, sizeof(Sym)));
        break;
      case DT_GNU_HASH:
        gnu_hash_ = reinterpret_cast<const std::uint32_t*>(table(value, 4 * sizeof(std::uint32_t)));
        break;
      case DT_HASH:
        sysv_hash_ =
            reinterpret_cast<const std::uint32_t*>(table(value, 2 * sizeof(std::uint32_t)));
        break;
      case DT_RELA:
        rela = value;
        break;
      case DT_RELASZ:
        rela_size = value;
        break;
      case DT_RELAENT:
        rela_entry = value;
        break;
      case DT_JMPREL:
        jmprel = value;
        break;
      case DT_PLTRELSZ:
        jmprel_size = value;
        break;
      case DT_PLTREL:
        jmprel_is_rela = value == DT_RELA;
        break;
      default:
        break;
    }
  }
  strings_ =
      strings_size == 0 ? nullptr : reinterpret_cast<const char*>(table(strings, strings_size));
  // Without names neither the needed list nor the symbols can be read, so the object keeps just
  // its file and segments, and the lookups find nothing in it.
  if (strings_ == nullptr) return;
  // The names are copied: they outlive the object's memory.
  const auto name_at = [&](Word offset) {
    // An offset outside the table gives an empty name, and the length limit stops a name without a
    // terminator at the table's end.
    if (offset >= strings_size) return std::string();
    const char* name = strings_ + offset;
    return std::string(name, strnlen(name, strings_size - offset));
  };
  for (Word offset : needed) needed_.push_back(name_at(offset));
  if (soname) soname_ = name_at(*soname);
  const std::uintptr_t rela_table = rela_size == 0 ? 0 : table(rela, rela_size);
  // The table is later indexed as an array of Rela, so another entry size would misread it.
  if (rela_table != 0 && rela_entry == sizeof(Rela)) {
    relocations_.emplace_back(reinterpret_cast<const void*>(rela_table), rela_size / sizeof(Rela));
  }
  // Some linkers count the PLT's relocations in DT_RELASZ as well.
  const bool jmprel_inside_rela = jmprel >= rela && jmprel < rela + rela_size;
  const std::uintptr_t jmprel_table = jmprel_size == 0 ? 0 : table(jmprel, jmprel_size);
  // A PLT table inside the first one is already covered, and adding it would visit its slots
  // twice: with `rela` 0x500 and size 0x300, a `jmprel` of 0x700 lies below 0x800 and is skipped.
  if (jmprel_table != 0 && jmprel_is_rela && !jmprel_inside_rela) {
    relocations_.emplace_back(reinterpret_cast<const void*>(jmprel_table),
                              jmprel_size / sizeof(Rela));
  }
}

void LoadedObject::for_each_symbol_slot(const std::function<void(const SymbolSlot&)>& visit) const {
  if (symbols_ == nullptr || strings_ == nullptr) return;
  const auto* symbols = static_cast<const Sym*>(symbols_);
  for (const auto& [table, count] : relocations_) {
    const auto* relocations = static_cast<const Rela*>(table);
    for (std::size_t i = 0; i < count; ++i) {
      const Rela& relocation = relocations[i];
      const auto symbol_index = ELF64_R_SYM(relocation.r_info);
      // A relocation without a symbol, such as a relative one, is no symbol slot.
      if (symbol_index == STN_UNDEF) continue;
      std::uintptr_t target = 0;
      const auto* slot = reinterpret_cast<const std::uintptr_t*>(base_ + relocation.r_offset);
      switch (ELF64_R_TYPE(relocation.r_info)) {
        case R_X86_64_JUMP_SLOT:
        case R_X86_64_GLOB_DAT:
          target = *slot;
          break;
        case R_X86_64_64:
          // This type stores the symbol's address plus the addend, so a slot holding 0x5010 with
          // addend 0x10 gives 0x5000.
          target = *slot - static_cast<std::uintptr_t>(relocation.r_addend);
          break;
        default:
          continue;
      }
      const Sym& symbol = symbols[symbol_index];
      // The name is a view into the object's string table; a visitor that needs it after the
      // object may be unloaded must copy it.
      visit({.symbol = std::string_view(strings_ + symbol.st_name),
             .defined_here = symbol.st_shndx != SHN_UNDEF,
             .target = target});
    }
  }
}

}  // namespace zq_sdk_core

namespace zq_sdk_core {

LoadedObjects LoadedObjects::current() {
  LoadedObjects loaded;
  // Reads memory only: no call into the dynamic linker while it holds its
  // lock for this walk. No object is unloaded meanwhile: what is kept of it
  // past the walk (names, segments) is copied here.
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto& objects = *static_cast<std::vector<LoadedObject>*>(data);
        LoadedObject object;
        object.base_ = info->dlpi_addr;
        // dl_iterate_phdr reports the main program first.
        object.executable_ = objects.empty();
        if (!object.executable_ && info->dlpi_name != nullptr) object.file_ = info->dlpi_name;
        const Dyn* dynamic = nullptr;
        bool dynamic_writable = false;
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& header = info->dlpi_phdr[i];
          if (header.p_type == PT_LOAD) {
            const std::uintptr_t begin = info->dlpi_addr + header.p_vaddr;
            object.segments_.emplace_back(begin, begin + header.p_memsz);
          } else if (header.p_type == PT_DYNAMIC) {
            dynamic = reinterpret_cast<const Dyn*>(info->dlpi_addr + header.p_vaddr);
            dynamic_writable = (header.p_flags & PF_W) != 0;
          }
        }
        // Runs after the loop, since a table may lie in a segment whose header comes after
        // PT_DYNAMIC.
        if (dynamic != nullptr) object.read_dynamic_section(dynamic, dynamic_writable);
        objects.push_back(std::move(object));
        // A value other than 0 would end the walk early.
        return 0;
      },
      &loaded.objects_);
  return loaded;
}

const LoadedObject* LoadedObjects::containing(std::uintptr_t address) const {
  for (const LoadedObject& object : objects_) {
    if (object.contains(address)) return &object;
  }
  return nullptr;
}

const LoadedObject* LoadedObjects::by_needed_name(std::string_view name) const {
  for (const LoadedObject& object : objects_) {
    if (object.soname() == name) return &object;
  }
  // A separate pass, so that a soname match anywhere in the list wins over a file name match
  // earlier in it.
  for (const LoadedObject& object : objects_) {
    const std::string_view file = object.file();
    const auto slash = file.rfind('/');
    if (file == name || (slash != std::string_view::npos && file.substr(slash + 1) == name)) {
      return &object;
    }
  }
  return nullptr;
}

bool LoadedObjects::loaded_before(const LoadedObject& earlier, const LoadedObject& later) const {
  // Load order is the order of elements in one vector, so comparing addresses is enough. A copied
  // LoadedObject, or one from another snapshot, gives a meaningless answer.
  return std::less<const LoadedObject*>()(&earlier, &later);
}

std::vector<const LoadedObject*> LoadedObjects::dependencies_of(const LoadedObject& root) const {
  // `found` is both the result and the queue of a breadth-first walk. It is indexed because
  // push_back may move its storage. If A needs B and C, and B needs C, the result is A, B, C; the
  // duplicate check also ends cycles. A needed name that matches no loaded object is skipped.
  std::vector<const LoadedObject*> found = {&root};
  for (std::size_t next = 0; next < found.size(); ++next) {
    for (std::string_view name : found[next]->needed()) {
      const LoadedObject* dependency = by_needed_name(name);
      if (dependency != nullptr &&
          std::find(found.begin(), found.end(), dependency) == found.end()) {
        found.push_back(dependency);
      }
    }
  }
  return found;
}

}  // namespace zq_sdk_core
