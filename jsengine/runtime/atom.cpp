/*
 * Keeps names and symbols in one array of string records, where a record's index is its atom.
 * String and global symbol records are also chained by index through hash buckets, so equal text
 * finds the same slot; other symbols stay out of the buckets. Unused slots form a free list inside
 * the same array. Creation funnels into `new_atom`, which takes over the caller's string
 * reference, and the last release ends in `free_atom_record`, which gives the slot back.
 * `init_builtin_atoms` has to run first, on an empty table, because the built-in atoms must land
 * on their fixed indexes.
 */
#include "jsengine/runtime/atom.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/string.h"
#include "jsengine/runtime/weak_record.h"
#include "jsengine/runtime/string_builder.h"
#include "jsengine/unicode/utf8.h"

namespace vjs {

namespace {

// The first growth gives 211 slots and later ones add half: 211, 316, 474. Filling in the 230
// built-in atoms therefore grows the array twice.
constexpr int min_atom_array_capacity = 211;
// Stored and freshly computed hashes are both cut to 30 bits, so they can be compared directly.
constexpr uint32_t atom_hash_mask = 0x3FFFFFFF;

struct builtin_atom_row {
  const char* text;
  atom_type type;
};

// Row i describes atom i + 1. The rows and the `builtin_atom` enum expand the same list, which
// keeps their order equal.
const builtin_atom_row builtin_rows[] = {
#define VJS_ATOM_ROW_string atom_type_string
#define VJS_ATOM_ROW_symbol atom_type_symbol
#define VJS_ATOM_ROW_private_symbol atom_type_private
#define VJS_ATOM_ROW(id, text, kind) {text, VJS_ATOM_ROW_##kind},
    VJS_BUILTIN_ATOMS(VJS_ATOM_ROW)
#undef VJS_ATOM_ROW
};
static_assert(sizeof builtin_rows / sizeof builtin_rows[0] == last_builtin_atom);

// A slot holds either a record pointer, whose low bit is 0 through alignment, or a free-list link
// with the low bit set. Test this before following a slot that may be free.
bool is_free_slot(const JSString* entry) { return (reinterpret_cast<uintptr_t>(entry) & 1) != 0; }
// The next free index is shifted left by one and tagged: 5 is stored as 11, and 11 >> 1 gives 5
// back. A link to 0 ends the list.
JSString* free_slot_entry(uint32_t next) { return reinterpret_cast<JSString*>((static_cast<uintptr_t>(next) << 1) | 1); }
uint32_t free_slot_next(const JSString* entry) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry) >> 1); }

uint32_t atom_hash(const JSString* p, uint32_t type) { return string_hash(p, type) & atom_hash_mask; }

// Has to agree with `atom_hash` for a string of the same characters, or `lookup_atom_chars` would
// search the wrong bucket. The type seeds the hash: "a" as a string atom gives 1 * 263 + 97 = 360,
// which is bucket 104 of 256.
uint32_t chars_hash(const char* chars, size_t length, uint32_t type) {
  uint32_t h = type;
  for (size_t i = 0; i < length; i++) h = h * 263 + static_cast<uint8_t>(chars[i]);
  return h & atom_hash_mask;
}

// True for private symbols as well, since they are stored with the same type, but not for global
// symbols, which live in the buckets.
bool is_atom_symbol(const JSString* p) { return p->atom_type == atom_type_symbol; }

// Moves every chain into a new table using the hashes kept in the records, so no text is read
// again. `new_size` must be a power of two because buckets are picked with a mask. If the
// allocation fails, the old table stays in use unchanged.
int resize_atom_hash(JSRuntime* rt, int new_size) {
  auto* table = static_cast<uint32_t*>(rt_alloc_zeroed(rt, sizeof(uint32_t) * static_cast<size_t>(new_size)));
  if (!table) return -1;
  const uint32_t mask = static_cast<uint32_t>(new_size) - 1;
  for (int i = 0; i < rt->atom_hash_size; i++) {
    uint32_t index = rt->atom_hash[i];
    while (index) {
      JSString* p = rt->atom_array[index];
      // Read before `hash_next` is redirected into the new chain, or the rest of the old chain
      // would be lost.
      const uint32_t next = p->hash_next;
      const uint32_t bucket = p->hash & mask;
      p->hash_next = table[bucket];
      table[bucket] = index;
      index = next;
    }
  }
  rt_free(rt, rt->atom_hash);
  rt->atom_hash = table;
  rt->atom_hash_size = new_size;
  rt->atom_resize_threshold = 2 * new_size;
  return 0;
}

// Adds free slots; the first growth also fills slot 0 with a placeholder.
int grow_atom_array(JSRuntime* rt) {
  int new_capacity = rt->atom_array_capacity * 3 / 2;
  if (new_capacity < min_atom_array_capacity) new_capacity = min_atom_array_capacity;
  // Slot indexes must stay clear of bit 31, which marks integer atoms, so a capacity with bit 30
  // set is refused.
  if (new_capacity & (1 << 30)) return -1;
  auto* array = static_cast<JSString**>(
      rt_realloc(rt, rt->atom_array, sizeof(JSString*) * static_cast<size_t>(new_capacity)));
  if (!array) return -1;
  int start = rt->atom_array_capacity;
  // Slot 0 is occupied for good, so index 0 is free to mean no atom, the end of a hash chain and
  // the end of the free list. The placeholder is included in `atom_count`.
  if (start == 0) {
    auto* placeholder = static_cast<JSString*>(rt_alloc_zeroed(rt, sizeof(JSString)));
    if (!placeholder) {
      rt_free(rt, array);
      return -1;
    }
    placeholder->ref_count = 1;
    placeholder->is_wide = 1;
    placeholder->atom_type = atom_type_symbol;
    array[0] = placeholder;
    rt->atom_count++;
    start = 1;
  }
  // Links the new slots in ascending order, the last one to 0. After the first growth the list
  // runs 1, 2, up to 210, which is what gives the built-in atoms consecutive numbers.
  for (int i = start; i < new_capacity; i++) {
    array[i] = free_slot_entry(i + 1 < new_capacity ? static_cast<uint32_t>(i + 1) : 0);
  }
  rt->atom_array = array;
  rt->atom_array_capacity = new_capacity;
  rt->atom_first_free = start;
  return 0;
}

// With the lengths known to be equal, comparing a prefix of that length covers both strings whole.
bool same_units(const JSString* a, const JSString* b) {
  return a->length == b->length && string_compare_prefix(a, b, a->length) == 0;
}

JSString* copy_string_record(JSRuntime* rt, const JSString* src) {
  JSString* p = alloc_string_block(rt, src->length, src->is_wide);
  if (!p) return nullptr;
  // The shift doubles the byte count for wide strings: 5 units take 5 bytes when narrow and 10
  // when wide.
  std::memcpy(p->chars8(), src->chars8(), static_cast<size_t>(src->length) << src->is_wide);
  // `atom_to_cstring` may return a narrow record's characters directly, so they need the
  // terminating NUL.
  if (!src->is_wide) p->chars8()[src->length] = '\0';
  return p;
}

}  // namespace

JSString* atom_record(JSRuntime* rt, atom a) { return rt->atom_array[a]; }

int init_builtin_atoms(JSRuntime* rt) {
  // The bucket count must be set before the first `new_atom`, which masks hashes with it.
  rt->atom_hash_size = initial_atom_hash_size;
  rt->atom_resize_threshold = 2 * initial_atom_hash_size;
  rt->atom_hash = static_cast<uint32_t*>(rt_alloc_zeroed(rt, sizeof(uint32_t) * initial_atom_hash_size));
  if (!rt->atom_hash) return -1;
  for (uint32_t i = 0; i < last_builtin_atom; i++) {
    const builtin_atom_row& row = builtin_rows[i];
    // Both a failed creation (0) and a wrong index end here. A repeated string in the list would
    // return its earlier index and be caught too.
    if (new_atom_chars(rt, row.text, std::strlen(row.text), row.type) != i + 1) return -1;
  }
  return 0;
}

// Frees records whatever their reference counts, including the placeholder in slot 0, so no atom
// may be used afterwards.
void free_atom_table(JSRuntime* rt) {
  for (int i = 0; i < rt->atom_array_capacity; i++) {
    if (!is_free_slot(rt->atom_array[i])) rt_free(rt, rt->atom_array[i]);
  }
  rt_free(rt, rt->atom_array);
  rt_free(rt, rt->atom_hash);
  rt->atom_array = nullptr;
  rt->atom_hash = nullptr;
  rt->atom_array_capacity = rt->atom_hash_size = rt->atom_count = 0;
}

// Symbols get a new slot on every call, while strings and global symbols are first searched for by
// text. `str` is used up on every path, failures included. It may be null only for the two symbol
// types, as the others read it at once.
atom new_atom(JSRuntime* rt, JSString* str, atom_type type) {
  uint32_t hash = 0;
  uint32_t bucket = 0;
  uint32_t stored_type = type;
  if (type == atom_type_symbol || type == atom_type_private) {
    // Symbols are not hashed, so the field is free to tell private ones (1) from ordinary ones
    // (0); `atom_kind` reads it back.
    hash = type == atom_type_private ? 1 : 0;
    stored_type = atom_type_symbol;
  } else {
    // The record is already in the table under this type, so its index is found by pointer without
    // comparing text.
    if (str->atom_type == type) {
      const atom existing = atom_index_of(rt, str);
      if (atom_is_const(existing)) release_string_rt(rt, str);  // else the caller's reference becomes the atom's
      return existing;
    }
    hash = atom_hash(str, type);
    bucket = hash & static_cast<uint32_t>(rt->atom_hash_size - 1);
    for (uint32_t i = rt->atom_hash[bucket]; i;) {
      JSString* p = rt->atom_array[i];
      if (p->hash == hash && p->atom_type == type && same_units(p, str)) {
        // The caller receives a reference to the record found, in place of the one to `str` that
        // is given up next.
        if (!atom_is_const(i)) p->ref_count++;
        release_string_rt(rt, str);
        return i;
      }
      i = p->hash_next;
    }
  }

  // Growing the array leaves the buckets alone, so the `bucket` computed above stays valid.
  if (rt->atom_first_free == 0 && grow_atom_array(rt) < 0) {
    if (str) release_string_rt(rt, str);
    return 0;
  }

  JSString* p;
  if (!str) {
    // Length 0 together with the wide flag stands for a missing description; `atom_to_value` tests
    // for exactly that pair.
    p = static_cast<JSString*>(rt_alloc_zeroed(rt, sizeof(JSString)));  // no description
    if (!p) return 0;
    p->ref_count = 1;
    p->is_wide = 1;
  } else if (str->atom_type != atom_type_none) {
    // The record already serves as an atom of another type, and its hash, type and chain fields
    // are in use there. The new atom needs a record of its own.
    p = copy_string_record(rt, str);
    release_string_rt(rt, str);
    if (!p) return 0;
  } else {
    // The string itself becomes the atom's record, and the caller's reference becomes the atom's.
    p = str;
  }

  const uint32_t index = static_cast<uint32_t>(rt->atom_first_free);
  // The slot holds the link to the next free one, so it is read before the record overwrites it.
  rt->atom_first_free = static_cast<int>(free_slot_next(rt->atom_array[index]));
  rt->atom_array[index] = p;
  p->hash = hash;
  p->atom_type = stored_type;
  rt->atom_count++;
  if (stored_type == atom_type_symbol) {
    // Outside the buckets the chain field is unused, so a symbol keeps its own index there for
    // `atom_index_of`.
    p->hash_next = index;
    return index;
  }
  p->hash_next = rt->atom_hash[bucket];
  rt->atom_hash[bucket] = index;
  // A failed resize is harmless to the result: the old table still works with longer chains. With
  // 256 buckets this happens at 512 atoms and leads to 512 buckets and a threshold of 1024.
  // Symbols and the placeholder count towards it.
  if (rt->atom_count >= rt->atom_resize_threshold) (void)resize_atom_hash(rt, rt->atom_hash_size * 2);
  return index;
}

// Each byte becomes one character, with no UTF-8 decoding. Too long a text gives 0, like an
// allocation failure.
atom new_atom_chars(JSRuntime* rt, const char* chars, size_t length, atom_type type) {
  if (length > max_string_length) return 0;
  JSString* p = alloc_string_block(rt, static_cast<uint32_t>(length), false);
  if (!p) return 0;
  if (length) std::memcpy(p->chars8(), chars, length);
  p->chars8()[length] = '\0';
  return new_atom(rt, p, type);
}

atom lookup_atom_chars(JSRuntime* rt, const char* chars, size_t length) {
  const uint32_t hash = chars_hash(chars, length, atom_type_string);
  const uint32_t bucket = hash & static_cast<uint32_t>(rt->atom_hash_size - 1);
  for (uint32_t i = rt->atom_hash[bucket]; i;) {
    JSString* p = rt->atom_array[i];
    if (p->hash == hash && p->atom_type == atom_type_string && p->length == length) {
      bool equal = true;
      if (!p->is_wide) {
        equal = length == 0 || std::memcmp(p->chars8(), chars, length) == 0;
      } else {
        // A wide record may still hold only small characters, so it is compared unit by unit with
        // the bytes.
        for (size_t k = 0; k < length && equal; k++) equal = p->chars16()[k] == static_cast<uint8_t>(chars[k]);
      }
      if (equal) {
        if (!atom_is_const(i)) p->ref_count++;
        return i;
      }
    }
    i = p->hash_next;
  }
  return 0;
}

atom atom_from_chars(JSContext* ctx, const char* utf8, size_t length) {
  // A byte lookup is only sound for ASCII: UTF-8 bytes of 0x80 and more are
  // not the Latin-1 characters an 8-bit atom holds.
  bool ascii = true;
  for (size_t i = 0; i < length && ascii; i++) ascii = static_cast<uint8_t>(utf8[i]) < 0x80;
  // Text starting with a digit skips the lookup because it may be an index such as "12", which
  // `atom_from_string_value` turns into an integer atom. The length test guards the read of the
  // first byte.
  if (ascii && (length == 0 || !(utf8[0] >= '0' && utf8[0] <= '9'))) {
    if (const atom found = lookup_atom_chars(ctx->rt, utf8, length)) return found;
  }
  const script_value str = string_from_utf8(ctx, utf8, length);
  if (value_is_exception(str)) return 0;
  return atom_from_string_value(ctx, value_string(str));
}

atom atom_from_cstring(JSContext* ctx, const char* utf8) { return atom_from_chars(ctx, utf8, std::strlen(utf8)); }

atom atom_from_string_value(JSContext* ctx, JSString* str) {
  uint32_t n;
  // Small indexes must not become string atoms, or one key would have two handles. "7" gives the
  // integer atom 7, while "2147483648" is past `atom_max_int` and stays a string atom.
  if (string_is_array_index(str, &n) && n <= atom_max_int) {
    release_string(ctx, str);
    return atom_from_index(n);
  }
  const atom a = new_atom(ctx->rt, str, atom_type_string);
  if (!a) raise_out_of_memory(ctx);
  return a;
}

atom atom_from_uint32(JSContext* ctx, uint32_t n) {
  if (n <= atom_max_int) return atom_from_index(n);
  char text[16];
  const int length = std::snprintf(text, sizeof text, "%u", n);
  const atom a = new_atom_chars(ctx->rt, text, static_cast<size_t>(length), atom_type_string);
  if (!a) raise_out_of_memory(ctx);
  return a;
}

atom atom_from_int64(JSContext* ctx, int64_t n) {
  if (n >= 0 && n <= atom_max_int) return atom_from_index(static_cast<uint32_t>(n));
  // The longest text, "-9223372036854775808", needs 20 characters and a NUL.
  char text[24];
  const int length = std::snprintf(text, sizeof text, "%" PRId64, n);
  const atom a = new_atom_chars(ctx->rt, text, static_cast<size_t>(length), atom_type_string);
  if (!a) raise_out_of_memory(ctx);
  return a;
}

atom retain_atom_rt(JSRuntime* rt, atom a) {
  // Integer atoms are not slot numbers, so the check must come before the array access.
  if (!atom_is_const(a)) rt->atom_array[a]->ref_count++;
  return a;
}

atom retain_atom(JSContext* ctx, atom a) { return retain_atom_rt(ctx->rt, a); }

void release_atom_slot(JSRuntime* rt, uint32_t index) {
  JSString* p = rt->atom_array[index];
  if (--p->ref_count > 0) return;
  free_atom_record(rt, p);
}

void release_atom_rt(JSRuntime* rt, atom a) {
  if (!atom_is_const(a)) release_atom_slot(rt, a);
}

void release_atom(JSContext* ctx, atom a) { release_atom_rt(ctx->rt, a); }

// A symbol knows its own index; other records are found by walking their bucket for the same
// pointer. The record must be in the table, because the walk has no test for the end of the chain.
uint32_t atom_index_of(JSRuntime* rt, JSString* p) {
  if (is_atom_symbol(p)) return p->hash_next;
  uint32_t i = rt->atom_hash[p->hash & static_cast<uint32_t>(rt->atom_hash_size - 1)];
  while (rt->atom_array[i] != p) i = rt->atom_array[i]->hash_next;
  return i;
}

void free_atom_record(JSRuntime* rt, JSString* p) {
  // Done first, while the symbol's record and slot are still intact.
  if (is_atom_symbol(p)) free_symbol_weak_records(rt, p);
  const uint32_t index = atom_index_of(rt, p);
  if (!is_atom_symbol(p)) {
    // `link` points at either the bucket head or the previous record's chain field, so unlinking
    // the first entry needs no special case.
    uint32_t* link = &rt->atom_hash[p->hash & static_cast<uint32_t>(rt->atom_hash_size - 1)];
    while (*link != index) link = &rt->atom_array[*link]->hash_next;
    *link = p->hash_next;
  }
  // The slot goes to the head of the free list, so the next new atom reuses this index. A handle
  // kept past its last release would then name something else.
  rt->atom_array[index] = free_slot_entry(static_cast<uint32_t>(rt->atom_first_free));
  rt->atom_first_free = static_cast<int>(index);
  rt_free(rt, p);
  rt->atom_count--;
}

script_value atom_to_value(JSContext* ctx, atom a, atom_to_value_mode mode) {
  if (atom_is_int(a)) {
    char text[16];
    // `to_chars` writes no NUL, so the length comes from the end pointer. The largest value,
    // 2147483647, has 10 digits.
    const char* end = std::to_chars(text, text + sizeof text, atom_to_uint32(a)).ptr;
    return string_from_latin1(ctx, text, static_cast<size_t>(end - text));
  }
  JSString* p = ctx->rt->atom_array[a];
  if (p->atom_type == atom_type_string) return retain_value(string_value(p));
  if (mode == atom_to_value_mode::force_string) {
    if (p->length == 0 && p->is_wide) p = ctx->rt->atom_array[atom_empty_string];  // no description
    // The symbol's own record is returned tagged as a string, not a copy. Its atom type is still
    // set, which is a case where `new_atom` has to copy.
    return retain_value(string_value(p));
  }
  return retain_value(value_from_ptr(tag_symbol, p));
}

// A narrow ASCII record is returned in place and stays valid only while the atom lives; other text
// is encoded into `buffer` and cut off when it does not fit.
const char* atom_to_cstring(JSRuntime* rt, char* buffer, size_t buffer_length, atom a) {
  if (buffer_length == 0) return "";
  if (atom_is_int(a)) {
    std::snprintf(buffer, buffer_length, "%u", atom_to_uint32(a));
    return buffer;
  }
  if (a == atom_no_atom) {
    std::snprintf(buffer, buffer_length, "<null>");
    return buffer;
  }
  const JSString* p = rt->atom_array[a];
  if (!p->is_wide) {
    bool ascii = true;
    for (uint32_t i = 0; i < p->length && ascii; i++) ascii = p->chars8()[i] < 0x80;
    if (ascii) return reinterpret_cast<const char*>(p->chars8());
  }
  uint8_t* out = reinterpret_cast<uint8_t*>(buffer);
  size_t written = 0;
  // Stop once fewer than 7 bytes are left: room for one more sequence and the NUL.
  const size_t stop = buffer_length > utf8_max_bytes ? buffer_length - utf8_max_bytes : 0;
  // With a buffer of `utf8_max_bytes` or less, `stop` is 0 and the text comes out empty.
  for (uint32_t i = 0; i < p->length && written < stop; i++) {
    const uint32_t c = p->unit_at(i);
    if (c < 0x80) {
      out[written++] = static_cast<uint8_t>(c);
    } else {
      written += static_cast<size_t>(utf8_put_code_point(out + written, static_cast<int32_t>(c)));
    }
  }
  out[written] = '\0';
  return buffer;
}

const char* atom_to_cstring_alloc(JSContext* ctx, atom a) {
  const script_value str = atom_to_string(ctx, a);
  if (value_is_exception(str)) return nullptr;
  const char* text = value_to_cstring(ctx, nullptr, str);
  // The temporary string is released whether or not the conversion worked; a null result is passed
  // on.
  release_value(ctx, str);
  return text;
}

// The caller keeps its reference to `a`. The joined text goes through the index check again, so
// integer atom 1 with the suffix "2" gives integer atom 12.
atom atom_with_suffix(JSContext* ctx, atom a, const char* suffix) {
  string_builder b;
  if (string_builder::init(ctx, &b, 16, false) < 0) return 0;
  if (b.put_value_free(atom_to_string(ctx, a)) < 0 || b.put_cstring(suffix) < 0) {
    b.discard();
    return 0;
  }
  const script_value str = b.finish();
  if (value_is_exception(str)) return 0;
  return atom_from_string_value(ctx, value_string(str));
}

atom_kind_result atom_kind(JSContext* ctx, atom a) {
  if (atom_is_int(a)) return atom_kind_result::string;
  const JSString* p = ctx->rt->atom_array[a];
  switch (p->atom_type) {
    case atom_type_string:
      return atom_kind_result::string;
    case atom_type_global_symbol:
      return atom_kind_result::symbol;
    case atom_type_symbol:
      return p->hash == 1 ? atom_kind_result::private_symbol : atom_kind_result::symbol;
    default:
      std::fprintf(stderr, "vjs: atom_kind: record is not an atom\n");
      std::abort();
  }
}

bool atom_is_array_index(atom a, JSContext* ctx, uint32_t* out) {
  if (atom_is_int(a)) {
    *out = atom_to_uint32(a);
    return true;
  }
  const JSString* p = ctx->rt->atom_array[a];
  uint32_t n;
  // String atoms cover the indexes from 2147483648 to 4294967294; 4294967295 is excluded because
  // it is not a valid array index.
  if (p->atom_type == atom_type_string && string_is_array_index(p, &n) && n != 0xFFFFFFFF) {
    *out = n;
    return true;
  }
  *out = 0;
  return false;
}

// A key counts as numeric only if converting it to a number and back gives the same text. "1.5"
// passes, while "1.50" comes back as "1.5" and yields undefined.
script_value atom_numeric_index(JSContext* ctx, atom a) {
  if (atom_is_int(a)) return value_from_int32(static_cast<int32_t>(atom_to_uint32(a)));
  JSString* p = ctx->rt->atom_array[a];
  if (p->atom_type != atom_type_string) return value_undefined;
  const uint32_t length = p->length;
  auto is_digit = [](uint32_t c) { return c >= '0' && c <= '9'; };
  // Handled apart because negative zero prints as "0" and would fail the comparison below.
  if (length == 2 && p->unit_at(0) == '-' && p->unit_at(1) == '0') return value_from_float64(-0.0);
  // A cheap filter on the first characters, so ordinary names avoid the conversion to a number and
  // back.
  const bool candidate =
      length > 0 && (is_digit(p->unit_at(0)) || (length > 1 && p->unit_at(0) == '-' && is_digit(p->unit_at(1))));
  if (!candidate) {
    // ToString of a number gives "NaN" too: it is canonical.
    if (length == 3 && p->unit_at(0) == 'N' && p->unit_at(1) == 'a' && p->unit_at(2) == 'N') {
      return value_from_float64(__builtin_nan(""));
    }
    // Skips a leading minus: "-Infinity" has 9 units, and 9 - 1 matches the 8 letters compared. An
    // empty string fails the length test.
    const uint32_t offset = length > 0 && p->unit_at(0) == '-' ? 1 : 0;
    static const char infinity[] = "Infinity";
    if (length - offset != sizeof infinity - 1) return value_undefined;
    for (uint32_t i = 0; i < sizeof infinity - 1; i++) {
      if (p->unit_at(offset + i) != static_cast<uint8_t>(infinity[i])) return value_undefined;
    }
    return value_from_float64(offset ? -__builtin_inf() : __builtin_inf());
  }
  double d;
  if (string_to_float64(ctx, &d, p) < 0) return value_exception;
  const script_value text = number_to_string(ctx, d);
  if (value_is_exception(text)) return value_exception;
  const bool same = string_equal(value_string(text), p);
  release_value(ctx, text);
  return same ? value_from_number(d) : value_undefined;
}

int atom_is_numeric_index(JSContext* ctx, atom a) {
  const script_value v = atom_numeric_index(ctx, a);
  if (value_is_exception(v)) return -1;
  if (value_is_undefined(v)) return 0;
  release_value(ctx, v);
  return 1;
}

// For a global symbol type, an existing atom with the same description is returned instead of a
// new one.
script_value new_symbol(JSContext* ctx, JSString* description, atom_type type) {
  const atom a = new_atom(ctx->rt, description, type);
  if (!a) return raise_out_of_memory(ctx);
  return value_from_ptr(tag_symbol, ctx->rt->atom_array[a]);  // the atom's reference
}

// The caller keeps its reference to `description`. Two calls with the same description give
// distinct symbols, since private symbols are never looked up.
script_value new_private_symbol(JSContext* ctx, atom description) {
  const script_value str = atom_to_string(ctx, description);
  if (value_is_exception(str)) return str;
  return new_symbol(ctx, value_string(str), atom_type_private);
}

}  // namespace vjs
