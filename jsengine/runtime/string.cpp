/*
 * Creates, converts, joins, compares and hashes reference-counted strings whose units are one or
 * two bytes wide, stored straight after the header. Functions that make a string return a value
 * owning one reference, or the exception value after raising an error. Plain concatenation borrows
 * its inputs, while concat_values, append_to_bound_string and string_wrap use up the references
 * passed to them, on failure too. C strings handed out are pointers into such a block, so they
 * must come back through release_cstring.
 */
#include "jsengine/runtime/string.h"

#include <algorithm>
#include <cstring>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/string_builder.h"
#include "jsengine/unicode/unicode_services.h"
#include "jsengine/unicode/utf8.h"

namespace vjs {

namespace {

script_value raise_string_too_long(JSContext* ctx) { return raise_internal_error(ctx, "string too long"); }

// Identifier units below 128: "$", "_" and letters; digits may continue.
bool ascii_identifier(uint32_t c, bool continuing) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_') return true;
  return continuing && c >= '0' && c <= '9';
}

// Copies into a two-byte destination, widening one-byte units on the way. This lets a wide result
// take its parts from strings of either width.
void copy_units(uint16_t* out, const JSString* p, uint32_t start, uint32_t count) {
  if (p->is_wide) {
    std::memcpy(out, p->chars16() + start, count * sizeof(uint16_t));
  } else {
    for (uint32_t i = 0; i < count; i++) out[i] = p->chars8()[start + i];
  }
}

}  // namespace

// Narrow blocks get one more byte for a terminating zero, wide ones have none. Five units need the
// header plus 6 bytes when narrow and plus 10 when wide.
size_t string_block_size(uint32_t length, bool wide) {
  return sizeof(JSString) + (static_cast<size_t>(length) << (wide ? 1 : 0)) + (wide ? 0 : 1);
}

// The characters are left unset, and a narrow string's terminator is the caller's to write.
// Failure returns null with no exception raised; ctx_alloc_string_block adds that.
JSString* alloc_string_block(JSRuntime* rt, uint32_t length, bool wide) {
  auto* p = static_cast<JSString*>(rt_alloc(rt, string_block_size(length, wide)));
  if (!p) return nullptr;
  p->ref_count = 1;
  p->length = length;
  p->is_wide = wide ? 1 : 0;
  p->hash = 0;
  p->atom_type = atom_type_none;
  p->hash_next = 0;
  return p;
}

JSString* ctx_alloc_string_block(JSContext* ctx, uint32_t length, bool wide) {
  JSString* p = alloc_string_block(ctx->rt, length, wide);
  if (!p) raise_out_of_memory(ctx);
  return p;
}

void release_string_rt(JSRuntime* rt, JSString* p) {
  if (--p->ref_count > 0) return;
  // The same header serves atoms and plain strings, so the type decides who frees the block: an
  // atom's record goes to free_atom_record.
  if (p->atom_type != atom_type_none) {
    free_atom_record(rt, p);
  } else {
    rt_free(rt, p);
  }
}

void release_string(JSContext* ctx, JSString* p) { release_string_rt(ctx->rt, p); }

script_value string_from_latin1(JSContext* ctx, const uint8_t* bytes, size_t length) {
  // Empty input takes the atom's string and never reads `bytes`. substring depends on this when it
  // passes an empty range of a wide string.
  if (length < 1) return atom_to_string(ctx, atom_empty_string);
  if (length > max_string_length) return raise_string_too_long(ctx);
  JSString* p = ctx_alloc_string_block(ctx, static_cast<uint32_t>(length), false);
  if (!p) return value_exception;
  std::memcpy(p->chars8(), bytes, length);
  // The terminator is what lets value_to_cstring hand out a pure ASCII string's own characters.
  p->chars8()[length] = '\0';
  return string_value(p);
}

script_value string_from_latin1(JSContext* ctx, const char* bytes, size_t length) {
  return string_from_latin1(ctx, reinterpret_cast<const uint8_t*>(bytes), length);
}

// The result is wide even if every unit would fit in a byte; callers that want a narrow string
// must check first, as substring does.
script_value string_from_utf16(JSContext* ctx, const uint16_t* units, size_t count) {
  if (count > max_string_length) return raise_string_too_long(ctx);
  JSString* p = ctx_alloc_string_block(ctx, static_cast<uint32_t>(count), true);
  if (!p) return value_exception;
  if (count) std::memcpy(p->chars16(), units, count * sizeof(uint16_t));
  return string_value(p);
}

script_value string_from_char_code(JSContext* ctx, uint32_t unit) {
  if (unit < 256) {
    const uint8_t c = static_cast<uint8_t>(unit);
    return string_from_latin1(ctx, &c, 1);
  }
  const uint16_t u = static_cast<uint16_t>(unit);
  return string_from_utf16(ctx, &u, 1);
}

// Needs start <= end <= length, as the count is an unchecked unsigned difference. `p` is only
// borrowed: the full range returns the same string with one more reference, other ranges a copy.
script_value substring(JSContext* ctx, JSString* p, uint32_t start, uint32_t end) {
  const uint32_t count = end - start;
  if (start == 0 && end == p->length) return retain_value(string_value(p));
  if (!p->is_wide || count == 0) return string_from_latin1(ctx, p->chars8() + start, count);
  const uint16_t* units = p->chars16() + start;
  uint32_t all = 0;
  // The OR of all units stays below 256 exactly when each unit does. 0x41 and 0xE9 give 0xE9, so
  // the copy is narrow; 0x41 and 0x100 give 0x141, so it stays wide.
  for (uint32_t i = 0; i < count; i++) all |= units[i];
  if (all < 256) {
    JSString* narrow = ctx_alloc_string_block(ctx, count, false);
    if (!narrow) return value_exception;
    for (uint32_t i = 0; i < count; i++) narrow->chars8()[i] = static_cast<uint8_t>(units[i]);
    narrow->chars8()[count] = '\0';
    return string_value(narrow);
  }
  return string_from_utf16(ctx, units, count);
}

script_value string_from_utf8(JSContext* ctx, const char* text, size_t length) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  size_t ascii = 0;
  while (ascii < length && bytes[ascii] < 0x80) ascii++;
  if (ascii > max_string_length) return raise_string_too_long(ctx);
  // Pure ASCII has the same bytes in both encodings, so it needs no decoding and no builder.
  if (ascii == length) return string_from_latin1(ctx, bytes, length);

  string_builder b;
  // No UTF-8 sequence yields more units than it has bytes, so the byte count is enough room. The
  // cap comes before the narrowing to int.
  const int capacity = static_cast<int>(length < max_string_length ? length : max_string_length);
  if (string_builder::init(ctx, &b, capacity, false) < 0) return value_exception;
  (void)b.put_latin1(bytes, ascii);
  const uint8_t* p = bytes + ascii;
  const uint8_t* end = bytes + length;
  // Results of the put calls are dropped on purpose: failed() ends the loop and finish() settles
  // the outcome.
  while (p < end && !b.failed()) {
    if (*p < 0x80) {
      (void)b.put_byte(*p++);
      continue;
    }
    const uint8_t* next = p;
    const int32_t cp = utf8_get_code_point(p, static_cast<size_t>(end - p), &next);
    if (cp < 0 || cp > 0x10FFFF) {
      // Resume after the failing byte and the continuation bytes behind it,
      // so a valid byte that follows is never swallowed.
      (void)b.put_unit(0xFFFD);
      // For the bytes E2 82 41, decoding fails at E2, one U+FFFD stands for E2 82, and 41 is then
      // read as "A". Moving on by at least one byte also guarantees progress.
      p++;
      while (p < end && *p >= 0x80 && *p <= 0xBF) p++;
    } else {
      (void)b.put_code_point(static_cast<uint32_t>(cp));
      p = next;
    }
  }
  return b.finish();
}

script_value string_from_cstring(JSContext* ctx, const char* utf8) {
  return string_from_utf8(ctx, utf8, std::strlen(utf8));
}

script_value string_from_cstring_atom(JSContext* ctx, const char* text) {
  const atom a = atom_from_cstring(ctx, text);
  if (!a) return value_exception;
  const script_value str = atom_to_string(ctx, a);
  // The string holds its own reference, so the one on the atom can be dropped once the string has
  // been obtained.
  release_atom(ctx, a);
  return str;
}

// Returns UTF-8 text in a string block the caller must give back with release_cstring, or null
// with `*out_length` at 0. It measures first, then writes into a block of exactly that size, so
// both passes must treat each unit alike.
const char* value_to_cstring(JSContext* ctx, size_t* out_length, script_value v, surrogates mode) {
  if (out_length) *out_length = 0;
  const script_value str = value_is_string(v) ? retain_value(v) : to_string(ctx, v);
  if (value_is_exception(str)) return nullptr;
  JSString* p = value_string(str);
  const uint32_t length = p->length;

  // Bytes of the result.
  uint64_t size = 0;
  if (!p->is_wide) {
    for (uint32_t i = 0; i < length; i++) size += p->chars8()[i] < 0x80 ? 1 : 2;
    if (size == length) {
      // Pure ASCII: hand out the record's own characters.
      if (out_length) *out_length = length;
      // `str` is deliberately not released here: its reference passes to the caller and keeps the
      // characters alive until release_cstring.
      return reinterpret_cast<const char*>(p->chars8());
    }
  } else {
    for (uint32_t i = 0; i < length; i++) {
      const uint32_t c = p->chars16()[i];
      if (c < 0x80) size += 1;
      else if (c < 0x800) size += 2;
      else if (mode == surrogates::join && c >= 0xD800 && c < 0xDC00 && i + 1 < length &&
               p->chars16()[i + 1] >= 0xDC00 && p->chars16()[i + 1] < 0xE000) {
        // A joined pair takes four bytes and uses up two units. A surrogate without its partner,
        // or any surrogate when not joining, counts three bytes like other units from 0x800 up.
        size += 4;
        i++;
      } else {
        size += 3;
      }
    }
  }
  // The sum is kept in 64 bits because the text can grow to three bytes a unit; it is checked
  // before being narrowed for the allocation.
  if (size > 0x7FFFFFFF) {
    release_value(ctx, str);
    raise_string_too_long(ctx);
    return nullptr;
  }
  JSString* out = ctx_alloc_string_block(ctx, static_cast<uint32_t>(size), false);
  if (!out) {
    release_value(ctx, str);
    return nullptr;
  }
  uint8_t* q = out->chars8();
  for (uint32_t i = 0; i < length; i++) {
    uint32_t c = p->unit_at(i);
    if (c < 0x80) {
      *q++ = static_cast<uint8_t>(c);
      continue;
    }
    if (p->is_wide && mode == surrogates::join && c >= 0xD800 && c < 0xDC00 && i + 1 < length) {
      const uint32_t low = p->chars16()[i + 1];
      if (low >= 0xDC00 && low < 0xE000) {
        // For the pair D83D DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra i++ skips
        // the low half.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i++;
      }
    }
    q += utf8_put_code_point(q, static_cast<int32_t>(c));
  }
  *q = '\0';
  // `p` points into this value, so it can go only after the last unit has been read.
  release_value(ctx, str);
  if (out_length) *out_length = static_cast<size_t>(size);
  return reinterpret_cast<const char*>(out->chars8());
}

void release_cstring(JSContext* ctx, const char* text) {
  if (!text) return;
  // The characters start right behind the header, so stepping back one JSString finds the block.
  // This holds for a shared ASCII string and for a converted copy alike.
  release_string(ctx, const_cast<JSString*>(reinterpret_cast<const JSString*>(text) - 1));
}

script_value concat_strings(JSContext* ctx, JSString* a, JSString* b) {
  const uint64_t length = static_cast<uint64_t>(a->length) + b->length;
  if (length > max_string_length) return raise_string_too_long(ctx);
  // One wide input makes the whole result wide, and copy_units widens the other part.
  const bool wide = a->is_wide || b->is_wide;
  JSString* p = ctx_alloc_string_block(ctx, static_cast<uint32_t>(length), wide);
  if (!p) return value_exception;
  if (wide) {
    copy_units(p->chars16(), a, 0, a->length);
    copy_units(p->chars16() + a->length, b, 0, b->length);
  } else {
    std::memcpy(p->chars8(), a->chars8(), a->length);
    std::memcpy(p->chars8() + a->length, b->chars8(), b->length);
    p->chars8()[length] = '\0';
  }
  return string_value(p);
}

// Takes over both references. The left operand is converted before the right one, and if that
// fails the right one is released without being converted, so script code run by a conversion sees
// this order.
script_value concat_values(JSContext* ctx, script_value a, script_value b) {
  if (!value_is_string(a)) {
    a = to_string_free(ctx, a);
    if (value_is_exception(a)) {
      release_value(ctx, b);
      return a;
    }
  }
  if (!value_is_string(b)) {
    b = to_string_free(ctx, b);
    if (value_is_exception(b)) {
      release_value(ctx, a);
      return b;
    }
  }
  JSString* left = value_string(a);
  JSString* right = value_string(b);
  if (right->length == 0) {
    release_value(ctx, b);
    return a;
  }
  const uint64_t length = static_cast<uint64_t>(left->length) + right->length;
  // In place only on an unshared plain string: an atom's record is shared by
  // every value of that name, even when its count is 1.
  if (left->ref_count == 1 && left->atom_type == atom_type_none && left->is_wide == right->is_wide &&
      length <= max_string_length &&
      rt_usable_size(ctx->rt, left) >= string_block_size(static_cast<uint32_t>(length), left->is_wide)) {
    // Both sides have the same width at this point, so raw bytes can be copied. The room comes
    // from what the allocator gave beyond the requested size, or from capacity left by
    // append_to_bound_string.
    if (left->is_wide) {
      std::memcpy(left->chars16() + left->length, right->chars16(), right->length * sizeof(uint16_t));
    } else {
      std::memcpy(left->chars8() + left->length, right->chars8(), right->length);
      left->chars8()[length] = '\0';
    }
    // The length changes only after the copy, because the old length is the offset where the new
    // units go.
    left->length = static_cast<uint32_t>(length);
    release_value(ctx, b);
    return a;
  }
  const script_value result = concat_strings(ctx, left, right);
  release_value(ctx, a);
  release_value(ctx, b);
  return result;
}

// Both arguments must already be strings. Unlike concat_values this does not look at the reference
// count: when there is room the block of `a` grows in place, and every holder of it sees the
// longer text, so call it only where that is intended.
script_value append_to_bound_string(JSContext* ctx, script_value a, script_value b) {
  JSString* left = value_string(a);
  JSString* right = value_string(b);
  const uint64_t length = static_cast<uint64_t>(left->length) + right->length;
  if (length > max_string_length) {
    release_value(ctx, a);
    release_value(ctx, b);
    return raise_string_too_long(ctx);
  }
  const bool wide = left->is_wide || right->is_wide;
  // A wide right side cannot go into a narrow block, so that case moves to a new one. A narrow
  // right side fits a wide block by widening.
  if (wide == left->is_wide && left->atom_type == atom_type_none &&
      rt_usable_size(ctx->rt, left) >= string_block_size(static_cast<uint32_t>(length), wide)) {
    if (wide) {
      copy_units(left->chars16() + left->length, right, 0, right->length);
    } else {
      std::memcpy(left->chars8() + left->length, right->chars8(), right->length);
      left->chars8()[length] = '\0';
    }
    left->length = static_cast<uint32_t>(length);
    release_value(ctx, b);
    return a;
  }
  // Half as much again as room to grow.
  const uint64_t capacity = std::min<uint64_t>(length + length / 2 + 16, max_string_length);
  // A result of 100 units gets room for 100 + 50 + 16 = 166, so later appends of up to 66 units in
  // total need no new block. Growing in proportion keeps a long series of appends from copying the
  // whole text each time.
  JSString* p = ctx_alloc_string_block(ctx, static_cast<uint32_t>(capacity), wide);
  if (!p) {
    release_value(ctx, a);
    release_value(ctx, b);
    return value_exception;
  }
  if (wide) {
    copy_units(p->chars16(), left, 0, left->length);
    copy_units(p->chars16() + left->length, right, 0, right->length);
  } else {
    std::memcpy(p->chars8(), left->chars8(), left->length);
    std::memcpy(p->chars8() + left->length, right->chars8(), right->length);
    p->chars8()[length] = '\0';
  }
  // Allocation recorded the capacity as the length; without this the unset spare units would count
  // as text.
  p->length = static_cast<uint32_t>(length);
  release_value(ctx, a);
  release_value(ctx, b);
  return string_value(p);
}

script_value string_wrap(JSContext* ctx, const char* prefix, script_value v, const char* suffix) {
  string_builder b;
  if (string_builder::init(ctx, &b, 16, false) < 0) {
    // `v` is used up in every case: here when the builder cannot start, otherwise by
    // put_value_free.
    release_value(ctx, v);
    return value_exception;
  }
  (void)b.put_cstring(prefix);
  (void)b.put_value_free(v);
  (void)b.put_cstring(suffix);
  return b.finish();
}

bool is_empty_string(script_value v) { return value_is_string(v) && value_string(v)->length == 0; }

uint32_t string_unit_at(const JSString* p, uint32_t position) { return p->unit_at(position); }

// `*position` must be below the length on entry and moves on by one unit, or by two for a
// surrogate pair. A lone surrogate is returned as it is.
uint32_t string_code_point_at(const JSString* p, uint32_t* position) {
  uint32_t i = *position;
  const uint32_t c = p->unit_at(i++);
  if (c >= 0xD800 && c < 0xDC00 && i < p->length) {
    const uint32_t low = p->unit_at(i);
    if (low >= 0xDC00 && low < 0xE000) {
      *position = i + 1;
      return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    }
  }
  *position = i;
  return c;
}

// `count` must not exceed either length. memcmp compares unsigned bytes, so narrow strings order
// the same way as in the unit loop. The order is by code unit, not by code point.
int string_compare_prefix(const JSString* a, const JSString* b, uint32_t count) {
  if (!a->is_wide && !b->is_wide) return std::memcmp(a->chars8(), b->chars8(), count);
  for (uint32_t i = 0; i < count; i++) {
    const int diff = static_cast<int>(a->unit_at(i)) - static_cast<int>(b->unit_at(i));
    if (diff) return diff;
  }
  return 0;
}

int string_compare(const JSString* a, const JSString* b) {
  const uint32_t shorter = a->length < b->length ? a->length : b->length;
  const int result = string_compare_prefix(a, b, shorter);
  if (result) return result;
  // With equal prefixes the shorter string comes first, so "ab" sorts before "abc".
  return a->length < b->length ? -1 : a->length > b->length ? 1 : 0;
}

bool string_equal(const JSString* a, const JSString* b) {
  // Checking the lengths first is cheap and also makes the prefix comparison stay within both
  // strings. Width does not matter: a narrow and a wide string with the same units are equal.
  return a->length == b->length && string_compare_prefix(a, b, a->length) == 0;
}

// Works on unit values, so equal text hashes alike in either width. With seed 0, "ab" gives 97 *
// 263 + 98 = 25609; longer strings wrap modulo 2^32.
uint32_t string_hash(const JSString* p, uint32_t seed) {
  uint32_t h = seed;
  if (p->is_wide) {
    for (uint32_t i = 0; i < p->length; i++) h = h * 263 + p->chars16()[i];
  } else {
    for (uint32_t i = 0; i < p->length; i++) h = h * 263 + p->chars8()[i];
  }
  return h;
}

// Accepts only the plain decimal form of 0 to 4294967295, so "07", "+1" and "" are refused. `*out`
// is written only on success.
bool string_is_array_index(const JSString* p, uint32_t* out) {
  const uint32_t length = p->length;
  if (length == 0 || length > 10) return false;
  uint32_t c = p->unit_at(0);
  if (c < '0' || c > '9') return false;
  if (c == '0') {
    if (length != 1) return false;
    *out = 0;
    return true;
  }
  uint64_t n = c - '0';
  for (uint32_t i = 1; i < length; i++) {
    c = p->unit_at(i);
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
    // Ten digits can exceed 32 bits, hence the 64-bit sum: "4294967295" passes and "4294967296" is
    // refused.
    if (n > 0xFFFFFFFFu) return false;
  }
  *out = static_cast<uint32_t>(n);
  return true;
}

bool is_id_start(uint32_t c) { return c < 128 ? ascii_identifier(c, false) : unicode_in_ranges(c); }

bool is_id_continue(uint32_t c) {
  if (c < 128) return ascii_identifier(c, true);
  // U+200C and U+200D, the zero-width non-joiner and joiner, are accepted explicitly as continuing
  // characters.
  return c == 0x200C || c == 0x200D || unicode_is_id_continue(c);
}

}  // namespace vjs
