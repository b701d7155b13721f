#pragma once

#include <cstddef>
#include <cstdint>

#include "jsengine/runtime/atom_list.h"
#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

// Atoms: property names, identifiers and symbols interned as 32-bit handles
// into the runtime's table, so names compare by handle.
//   0                 no atom
//   top bit set       the array index (value & 0x7FFFFFFF), no table entry
//   1-230             built in, never counted
//   231 and above     counted through their string record
namespace vjs {

enum builtin_atom : atom {
  atom_no_atom = 0,
#define VJS_ATOM_ENUM(id, text, kind) atom_##id,
  VJS_BUILTIN_ATOMS(VJS_ATOM_ENUM)
#undef VJS_ATOM_ENUM
  atom_end,
};
constexpr atom last_builtin_atom = atom_end - 1;
static_assert(last_builtin_atom == 230, "the built-in atom list is frozen at 230 entries");
static_assert(atom_protected == 46 && atom_brand_name == 126 && atom_private_brand == 215);

constexpr atom atom_tag_int = 0x80000000u;
constexpr uint32_t atom_max_int = 0x7FFFFFFF;
constexpr int initial_atom_hash_size = 256;

// Types kept in a string record's atom-type field.
enum atom_type : uint32_t {
  atom_type_none = 0,
  atom_type_string = 1,
  atom_type_global_symbol = 2,
  atom_type_symbol = 3,
  atom_type_private = 4,  // given to `new_atom`; stored as a symbol with hash 1
};

enum class atom_kind_result { string = 0, symbol = 1, private_symbol = 2 };

constexpr bool atom_is_int(atom a) { return (a & atom_tag_int) != 0; }
constexpr uint32_t atom_to_uint32(atom a) { return a & ~atom_tag_int; }
constexpr atom atom_from_index(uint32_t n) { return n | atom_tag_int; }
// Built-in atoms, atom 0 and integer atoms are never counted.
constexpr bool atom_is_const(atom a) { return static_cast<int32_t>(a) < static_cast<int32_t>(atom_end); }

// Built-in table of 256 buckets and atoms 1-230. 0 or -1.
[[nodiscard]] int init_builtin_atoms(JSRuntime* rt);
// Frees every atom record and the table (runtime destruction).
void free_atom_table(JSRuntime* rt);

// Consumes the caller's reference to `str` (may be null for a symbol without
// description). 0 on failure.
atom new_atom(JSRuntime* rt, JSString* str, atom_type type);
atom new_atom_chars(JSRuntime* rt, const char* chars, size_t length, atom_type type);
// An existing string atom (one more reference), or 0; never creates.
atom lookup_atom_chars(JSRuntime* rt, const char* chars, size_t length);

atom atom_from_chars(JSContext* ctx, const char* utf8, size_t length);
atom atom_from_cstring(JSContext* ctx, const char* utf8);
// Consumes `str`: a canonical array index below 2^31 becomes an integer atom.
atom atom_from_string_value(JSContext* ctx, JSString* str);
atom atom_from_uint32(JSContext* ctx, uint32_t n);
atom atom_from_int64(JSContext* ctx, int64_t n);

atom retain_atom(JSContext* ctx, atom a);
atom retain_atom_rt(JSRuntime* rt, atom a);
void release_atom(JSContext* ctx, atom a);
void release_atom_rt(JSRuntime* rt, atom a);
// For callers that have excluded built-in and integer atoms already.
void release_atom_slot(JSRuntime* rt, uint32_t index);
// Frees an atom record whose count reached zero.
void free_atom_record(JSRuntime* rt, JSString* p);

enum class atom_to_value_mode { as_is, force_string };
script_value atom_to_value(JSContext* ctx, atom a, atom_to_value_mode mode = atom_to_value_mode::as_is);
inline script_value atom_to_string(JSContext* ctx, atom a) {
  return atom_to_value(ctx, a, atom_to_value_mode::force_string);
}

// Text for messages; never allocates. The result is NUL-terminated and may
// point into the atom's own record.
const char* atom_to_cstring(JSRuntime* rt, char* buffer, size_t buffer_length, atom a);
// UTF-8 text, released with `release_cstring`; null after an exception.
const char* atom_to_cstring_alloc(JSContext* ctx, atom a);
atom atom_with_suffix(JSContext* ctx, atom a, const char* suffix);
atom_kind_result atom_kind(JSContext* ctx, atom a);
uint32_t atom_index_of(JSRuntime* rt, JSString* p);
// Integer atoms, and string atoms that are canonical indexes below 0xFFFFFFFF.
bool atom_is_array_index(atom a, JSContext* ctx, uint32_t* out);

// Typed-array keys: a number value, undefined, or the exception marker.
script_value atom_numeric_index(JSContext* ctx, atom a);
// 1 numeric, 0 not, -1 exception.
int atom_is_numeric_index(JSContext* ctx, atom a);

// `description` may be null for a symbol without one; consumes it.
script_value new_symbol(JSContext* ctx, JSString* description, atom_type type);
script_value new_private_symbol(JSContext* ctx, atom description);

// The string record in slot `a` of the table (atoms that are not integers).
JSString* atom_record(JSRuntime* rt, atom a);

}  // namespace vjs
