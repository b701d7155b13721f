/*
 * Holds two process-wide pointers, the registered API table and the name-to-atom hook. Each is
 * stored with release and loaded with acquire order, so a reader that sees a pointer also sees the
 * data written before it was published. name_atom falls back to a locked local table while no hook
 * is set.
 */
#include "tool/engine_api.h"

#include <atomic>

#include "tool/hash_table.h"
#include "tool/mutex.h"
#include "tool/string.h"

namespace vorlix {

namespace {

std::atomic<const vorlix_engine_api*> registered{nullptr};
std::atomic<name_atom_function> atom_hook{nullptr};

// Used until the script host installs its hook: stable for the process.
uint64_t private_atom(const char* utf8) {
  static tool::mutex lock;
  static tool::hash_table<tool::string, uint64_t> atoms(64);
  tool::cs_guard guard(lock);
  tool::string name(utf8);
  uint64_t* slot = atoms.get_ptr(name, true);
  if (!slot) return 0;
  // A slot still at 0 is new, and the size already counts it: the first name gets 1, the second 2.
  if (!*slot) *slot = uint64_t(atoms.size());
  return *slot;
}

}  // namespace

const vorlix_engine_api* registered_engine_api() { return registered.load(std::memory_order_acquire); }

void register_engine_api(const vorlix_engine_api* table) { registered.store(table, std::memory_order_release); }

uint64_t name_atom(const char* utf8) {
  if (!utf8) return 0;
  if (name_atom_function hook = atom_hook.load(std::memory_order_acquire)) return hook(utf8);
  return private_atom(utf8);
}

void set_name_atom_hook(name_atom_function hook) { atom_hook.store(hook, std::memory_order_release); }

}  // namespace vorlix
