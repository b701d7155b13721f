#pragma once

#include <cstddef>
#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

// Script strings: immutable counted records of 8-bit (Latin-1) characters or
// 16-bit UTF-16 units, whichever is narrower for the content. Atom records
// are string records with their atom fields set.
namespace vjs {

constexpr uint32_t max_string_length = 0x3FFFFFFF;

struct JSString {
  int32_t ref_count;
  uint32_t length : 31;
  uint32_t is_wide : 1;
  uint32_t hash : 30;
  uint32_t atom_type : 2;
  uint32_t hash_next;  // atom bucket chain; a symbol's own index

  uint8_t* chars8() { return reinterpret_cast<uint8_t*>(this + 1); }
  const uint8_t* chars8() const { return reinterpret_cast<const uint8_t*>(this + 1); }
  uint16_t* chars16() { return reinterpret_cast<uint16_t*>(this + 1); }
  const uint16_t* chars16() const { return reinterpret_cast<const uint16_t*>(this + 1); }
  uint32_t unit_at(uint32_t i) const { return is_wide ? chars16()[i] : chars8()[i]; }
};
static_assert(sizeof(JSString) == 16);

inline JSString* value_string(script_value v) { return static_cast<JSString*>(value_ptr(v)); }
inline script_value string_value(const JSString* p) { return value_from_ptr(tag_string, p); }
inline JSString* retain_string(JSString* p) {
  ++p->ref_count;
  return p;
}

// Bytes of a block for `length` characters.
size_t string_block_size(uint32_t length, bool wide);

// Count 1, atom fields cleared; null on failure.
JSString* alloc_string_block(JSRuntime* rt, uint32_t length, bool wide);
// As above, raising "out of memory".
JSString* ctx_alloc_string_block(JSContext* ctx, uint32_t length, bool wide);
// Count - 1; frees at zero (atoms through the atom table).
void release_string_rt(JSRuntime* rt, JSString* p);
void release_string(JSContext* ctx, JSString* p);

script_value string_from_latin1(JSContext* ctx, const uint8_t* bytes, size_t length);
script_value string_from_latin1(JSContext* ctx, const char* bytes, size_t length);
script_value string_from_utf16(JSContext* ctx, const uint16_t* units, size_t count);
script_value string_from_char_code(JSContext* ctx, uint32_t unit);
script_value substring(JSContext* ctx, JSString* p, uint32_t start, uint32_t end);
// Invalid sequences become U+FFFD; decoding resumes after the failing byte
// and any continuation bytes that follow it.
script_value string_from_utf8(JSContext* ctx, const char* bytes, size_t length);
script_value string_from_cstring(JSContext* ctx, const char* utf8);
// The string of the interned atom (it shares the atom's record).
script_value string_from_cstring_atom(JSContext* ctx, const char* text);

enum class surrogates { join, separate };
// UTF-8 text of `v` (converted with ToString), released with `release_cstring`;
// null after an exception (then `*out_length` is 0).
const char* value_to_cstring(JSContext* ctx, size_t* out_length, script_value v,
                             surrogates mode = surrogates::join);
void release_cstring(JSContext* ctx, const char* text);

script_value concat_strings(JSContext* ctx, JSString* a, JSString* b);
// ToString of both (consumed) and their concatenation; appends in place to an
// unshared plain string when its block has room.
script_value concat_values(JSContext* ctx, script_value a, script_value b);
// `a` + `b` (both strings, consumed) for a caller that stores the sum straight
// back into the binding holding `a`'s only other reference: `a` grows in its
// block when there is room, else the sum gets a block with room to grow, so
// that repeated appends are amortised linear.
script_value append_to_bound_string(JSContext* ctx, script_value a, script_value b);
// `prefix` + ToString(v) + `suffix`; consumes `v`.
script_value string_wrap(JSContext* ctx, const char* prefix, script_value v, const char* suffix);

bool is_empty_string(script_value v);
uint32_t string_unit_at(const JSString* p, uint32_t position);
// Joins a surrogate pair inside the string and advances by 2, else by 1.
uint32_t string_code_point_at(const JSString* p, uint32_t* position);
int string_compare(const JSString* a, const JSString* b);
int string_compare_prefix(const JSString* a, const JSString* b, uint32_t count);
uint32_t string_hash(const JSString* p, uint32_t seed);
// Canonical array index: 1-10 digits, no leading zero but "0", fits 32 bits.
bool string_is_array_index(const JSString* p, uint32_t* out);
bool string_equal(const JSString* a, const JSString* b);

bool is_id_start(uint32_t c);
bool is_id_continue(uint32_t c);

}  // namespace vjs
