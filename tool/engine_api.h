#pragma once
// What the engine itself keeps of the embedding API table: the address the
// api library registers (handed to plug-in and extension libraries) and the
// name-to-atom function that names object-model classes and methods.

#include <cstdint>

#include "tool/vom.h"

// The table itself is declared in api/vorlix_api.h.
struct vorlix_engine_api;

namespace vorlix {

// The table the api library registered, or null before it did; read on every
// call, so a library loaded later gets the table whatever asked first.
const vorlix_engine_api* registered_engine_api();
void register_engine_api(const vorlix_engine_api* table);

// The atom of a UTF-8 name: through the hook the script host installs (the
// calling thread's script-runtime atom), else a private process-wide count.
// Equal names give equal atoms, never 0; a null name gives 0.
uint64_t name_atom(const char* utf8);
using name_atom_function = uint64_t (*)(const char* utf8);
void set_name_atom_hook(name_atom_function hook);

}  // namespace vorlix
