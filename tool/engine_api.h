#pragma once
// The engine API table as far as the engine itself uses it: a version word
// and the string-to-atom function that names script classes.

#include <cstdint>

// An asset class's object-model description: its script class name.
struct vom_passport_t {
  uint64_t name_atom;
};

namespace vorlix {

struct engine_api {
  uint32_t version;
  // The atom of a UTF-8 name; equal names give equal atoms (never 0).
  uint64_t (*string_to_atom)(const char* utf8);
};

// The table a host registered before the first get_engine_api(), else the
// built-in one. Set once: later registrations change nothing.
const engine_api* get_engine_api();
void register_engine_api(const engine_api* table);

}  // namespace vorlix
