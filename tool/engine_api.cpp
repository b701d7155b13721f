#include "tool/engine_api.h"

#include "tool/hash_table.h"
#include "tool/mutex.h"
#include "tool/string.h"

namespace vorlix {

namespace {

const engine_api* registered = nullptr;

uint64_t builtin_string_to_atom(const char* utf8) {
  static tool::mutex lock;
  static tool::hash_table<tool::string, uint64_t> atoms(64);
  tool::cs_guard guard(lock);
  tool::string name(utf8 ? utf8 : "");
  uint64_t* slot = atoms.get_ptr(name, true);
  if (!slot) return 0;
  if (!*slot) *slot = uint64_t(atoms.size());
  return *slot;
}

const engine_api builtin_table{9, builtin_string_to_atom};

}  // namespace

void register_engine_api(const engine_api* table) { registered = table; }

const engine_api* get_engine_api() {
  static const engine_api* table = registered ? registered : &builtin_table;
  return table;
}

}  // namespace vorlix
