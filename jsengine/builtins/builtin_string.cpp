/*
 * Implements the String constructor, its static and prototype methods, and the read-only index
 * keys of String objects. Most methods turn the receiver into a string reference they must
 * release, convert their arguments (which can run script and fail), then work on 16-bit code units
 * through substring or a string_builder. Closely related methods share one function and are told
 * apart by the magic number in string_prototype_list. Methods that accept a pattern first offer
 * the call to the pattern object's symbol method and handle plain strings themselves or through a
 * new RegExp. add_string_builtins installs the prototype that add_string_normalize later extends,
 * so it has to run first.
 */
#include "jsengine/builtins/builtin_string.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/builtins/builtin_array.h"
#include "jsengine/builtins/builtin_util.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/function_call.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/string.h"
#include "jsengine/runtime/string_builder.h"
#include "jsengine/unicode/unicode_tables.h"

namespace vjs {

namespace {

// repeat and the pad methods refuse a result of this many code units or more, so the longest
// string they build has 2^30 - 1. Staying below it also keeps their lengths within the int that
// string_builder::init receives.
constexpr uint32_t string_length_limit = uint32_t{1} << 30;

script_value raise_too_long(JSContext* ctx) { return raise_internal_error(ctx, "string too long"); }

// White space and line terminators, the set trim removes.
bool is_trim_space(uint32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      // The remaining members form one contiguous run, U+2000 to U+200A, so a range test stands in
      // for eleven case labels.
      return c >= 0x2000 && c <= 0x200A;
  }
}

// The index of `search` in `p` at or after `from` (code units), or -1.
int64_t find_string(const JSString* p, const JSString* search, int64_t from) {
  // Lengths are widened to 64 bits so that i + m cannot wrap. An empty search matches at `from`
  // itself while `from` is within the string: in "abc" it gives 3 from 3, but -1 from 4. A search
  // longer than the string never enters the loop.
  const int64_t n = p->length, m = search->length;
  for (int64_t i = from; i + m <= n; i++) {
    int64_t j = 0;
    while (j < m && p->unit_at(static_cast<uint32_t>(i + j)) == search->unit_at(static_cast<uint32_t>(j))) j++;
    if (j == m) return i;
  }
  return -1;
}

// Callers may pass a negative position. endsWith on "ab" with "abc" computes 2 - 3 = -1 and relies
// on getting false here rather than an out-of-range read.
bool matches_at(const JSString* p, const JSString* search, int64_t at) {
  if (at < 0 || at + search->length > p->length) return false;
  for (uint32_t j = 0; j < search->length; j++) {
    if (p->unit_at(static_cast<uint32_t>(at) + j) != search->unit_at(j)) return false;
  }
  return true;
}

// IsRegExp: Symbol.match when defined, else the RegExp class. 1, 0 or -1.
int is_regexp(JSContext* ctx, script_value v) {
  if (!value_is_object(v)) return 0;
  // The lookup can run a script getter, which is why failure needs its own result, -1, and callers
  // must not treat every nonzero answer as true.
  const script_value m = get_property(ctx, v, atom_symbol_match);
  if (value_is_exception(m)) return -1;
  // A defined Symbol.match decides alone, so a real RegExp whose Symbol.match is set to false
  // counts as no regexp, and a plain object with a truthy one counts as a regexp.
  if (!value_is_undefined(m)) return to_boolean_free(ctx, m);
  return value_object(v)->header.class_id == class_regexp ? 1 : 0;
}

// The String exotic object: index keys below the length are read-only
// one-unit strings.
bool string_index(script_value object, atom prop, uint32_t* index) {
  // Keys that are not integers, "length" among them, leave `*index` unwritten, so callers may read
  // it only after a true result.
  if (!atom_is_int(prop)) return false;
  *index = atom_to_uint32(prop);
  return *index < string_object_length(object);
}

// Returns 1 when the key is a character index, 0 when it is not, and -1 when the one-unit string
// could not be made. A null `desc` asks only whether the property exists, and then no string is
// created.
int string_get_own_property(JSContext* ctx, property_descriptor* desc, script_value object, atom prop) {
  uint32_t index;
  if (!string_index(object, prop, &index)) return 0;
  if (desc) {
    const JSString* p = value_string(value_object(object)->u.object_data);
    // Enumerable is the only attribute set, which makes the element neither writable nor
    // configurable. string_define_own_property and string_delete_property have to stay in line
    // with this.
    desc->flags = property_enumerable;
    desc->value = string_from_char_code(ctx, p->unit_at(index));
    desc->getter = value_undefined;
    desc->setter = value_undefined;
    // Tested after all four fields are filled, so the descriptor holds no stale contents even when
    // -1 is returned.
    if (value_is_exception(desc->value)) return -1;
  }
  return 1;
}

// A character can't be changed, so a definition succeeds only if it would alter nothing. On "abc",
// defining index 1 with the value "b" returns 1, while the value "x" or a request for writable is
// refused. Keys that are not character indices go back as exotic_continue.
int string_define_own_property(JSContext* ctx, script_value object, atom prop, script_value value, script_value,
                               script_value, int flags) {
  uint32_t index;
  if (!string_index(object, prop, &index)) return exotic_continue;
  const JSString* p = value_string(value_object(object)->u.object_data);
  // Each attribute is compared only when its flag_has_ bit is present, because an attribute the
  // caller left out cannot conflict. A getter or setter always conflicts, since the element is a
  // data property.
  bool same = !(flags & (flag_has_get | flag_has_set));
  if ((flags & flag_has_configurable) && (flags & property_configurable)) same = false;
  if ((flags & flag_has_writable) && (flags & property_writable)) same = false;
  if ((flags & flag_has_enumerable) && !(flags & property_enumerable)) same = false;
  if (flags & flag_has_value) {
    // The length test has to come before unit_at(0), as the offered value may be an empty string.
    // Contents are compared, so a different string object with the same character is accepted.
    same = same && value_is_string(value) && value_string(value)->length == 1 &&
           value_string(value)->unit_at(0) == p->unit_at(index);
  }
  if (same) return 1;
  return raise_type_error_if(ctx, flags, "property is not configurable");
}

// Returns 0 to refuse, which happens for character indices, and 1 for every other key.
int string_delete_property(JSContext*, script_value object, atom prop) {
  uint32_t index;
  return string_index(object, prop, &index) ? 0 : 1;
}

// Constructor and statics.

script_value string_constructor(JSContext* ctx, script_value new_target, int argc, script_value* argv) {
  // An undefined new_target marks a plain call, which returns the primitive string. With new, the
  // same string is wrapped in an object whose prototype comes from new_target.
  script_value s;
  if (argc == 0) {
    s = atom_to_string(ctx, atom_empty_string);
  } else if (value_is_undefined(new_target) && value_is_symbol(argv[0])) {
    // ToString refuses symbols; the call form describes them instead.
    const JSString* description = static_cast<const JSString*>(value_ptr(argv[0]));
    string_builder b;
    if (string_builder::init(ctx, &b, 0, false) < 0) return value_exception;
    b.put_cstring("Symbol(");
    b.put_substring(description, 0, description->length);
    b.put_unit(')');
    s = b.finish();
  } else {
    // A symbol passed with new also arrives here, so that form fails where the call form gives a
    // description.
    s = to_string(ctx, argv[0]);
  }
  if (value_is_exception(s) || value_is_undefined(new_target)) return s;
  const script_value object = create_from_constructor(ctx, new_target, class_string);
  if (value_is_exception(object)) {
    release_value(ctx, s);
    return object;
  }
  // Read before set_object_data takes over the reference to `s`. From then on the object owns the
  // string, which is why the failure path below releases the object alone.
  const int32_t length = static_cast<int32_t>(value_string(s)->length);
  (void)set_object_data(ctx, object, s);
  // Flags of 0 make length non-writable, non-enumerable and non-configurable, so it can't drift
  // from the wrapped string.
  if (define_property_value(ctx, object, atom_length, value_from_int32(length), 0) < 0) {
    release_value(ctx, object);
    return value_exception;
  }
  return object;
}

// Converts one argument at a time and appends one code unit for each, hence the initial capacity
// of argc. A conversion may run script and throw, so the half-built string has to be discarded on
// that path.
script_value string_from_char_code_native(JSContext* ctx, script_value, int argc, script_value* argv) {
  string_builder b;
  if (string_builder::init(ctx, &b, argc, false) < 0) return value_exception;
  for (int i = 0; i < argc; i++) {
    int32_t c;
    if (to_int32(ctx, &c, argv[i]) < 0) {
      b.discard();
      return value_exception;
    }
    // Keeps the low 16 bits: 0x10041 becomes 0x41, "A". Surrogate values are appended as given, so
    // two arguments can form a pair.
    b.put_unit(static_cast<uint32_t>(c) & 0xFFFF);
  }
  return b.finish();
}

script_value string_from_code_point(JSContext* ctx, script_value, int argc, script_value* argv) {
  string_builder b;
  if (string_builder::init(ctx, &b, argc, false) < 0) return value_exception;
  for (int i = 0; i < argc; i++) {
    uint32_t c;
    // Integers already in range skip the trip through a double. Negative or too large integers
    // take the other branch, where the range test turns them into a RangeError.
    if (value_is_int(argv[i]) && value_to_int32(argv[i]) >= 0 && value_to_int32(argv[i]) <= 0x10FFFF) {
      c = static_cast<uint32_t>(value_to_int32(argv[i]));
    } else {
      double d;
      if (to_float64(ctx, &d, argv[i]) < 0) {
        b.discard();
        return value_exception;
      }
      // The range test is written in negated form so that NaN, for which both comparisons are
      // false, is rejected too. The floor test refuses fractions such as 65.5.
      if (!(d >= 0 && d <= 0x10FFFF) || std::floor(d) != d) {
        b.discard();
        return raise_range_error(ctx, "invalid code point");
      }
      c = static_cast<uint32_t>(d);
    }
    b.put_code_point(c);
  }
  return b.finish();
}

// Interleaves the raw segments with the remaining arguments. Segments "a", "b", "c" with
// substitutions 1 and 2 give "a1b2c". argv[0] is the template object, so the value that follows
// segment i is argv[i + 1].
script_value string_raw(JSContext* ctx, script_value, int argc, script_value* argv) {
  const script_value cooked = to_object(ctx, arg_at(argc, argv, 0));
  if (value_is_exception(cooked)) return cooked;
  const script_value raw = to_object_free(ctx, get_property(ctx, cooked, atom_raw));
  release_value(ctx, cooked);
  if (value_is_exception(raw)) return raw;
  int64_t length;
  string_builder b;
  if (get_length64(ctx, &length, raw) < 0 || string_builder::init(ctx, &b, 0, false) < 0) {
    release_value(ctx, raw);
    return value_exception;
  }
  for (int64_t i = 0; i < length; i++) {
    // A failed element read or conversion just leaves the loop: the builder remembers the failure
    // and finish() reports it, so both exits share the same cleanup.
    if (b.put_value_free(get_property_int64(ctx, raw, i)) < 0) break;
    // Nothing is inserted after the last segment, so surplus arguments are ignored, and gaps
    // without an argument are left empty.
    if (i + 1 < length && i + 1 < argc && b.put_value(argv[i + 1]) < 0) break;
  }
  release_value(ctx, raw);
  return b.finish();
}

// Prototype methods.

script_value this_string(JSContext* ctx, script_value this_value) { return to_string_check_object(ctx, this_value); }

// An index outside the string gives NaN here, an empty string in string_char_at and undefined in
// string_at. The index goes through to_int32_sat because the wrapping ToInt32 would turn
// 4294967296 into 0 and read the first unit.
script_value string_char_code_at(JSContext* ctx, script_value this_value, int, script_value* argv) {
  const script_value s = this_string(ctx, this_value);
  if (value_is_exception(s)) return s;
  int32_t index;
  script_value result = value_nan;
  if (to_int32_sat(ctx, &index, argv[0]) < 0) {
    result = value_exception;
  } else if (index >= 0 && static_cast<uint32_t>(index) < value_string(s)->length) {
    result = value_from_int32(static_cast<int32_t>(value_string(s)->unit_at(static_cast<uint32_t>(index))));
  }
  release_value(ctx, s);
  return result;
}

script_value string_char_at(JSContext* ctx, script_value this_value, int, script_value* argv) {
  const script_value s = this_string(ctx, this_value);
  if (value_is_exception(s)) return s;
  int32_t index;
  script_value result;
  if (to_int32_sat(ctx, &index, argv[0]) < 0) {
    result = value_exception;
  } else if (index >= 0 && static_cast<uint32_t>(index) < value_string(s)->length) {
    result = string_from_char_code(ctx, value_string(s)->unit_at(static_cast<uint32_t>(index)));
  } else {
    result = atom_to_string(ctx, atom_empty_string);
  }
  release_value(ctx, s);
  return result;
}

script_value string_at(JSContext* ctx, script_value this_value, int, script_value* argv) {
  const script_value s = this_string(ctx, this_value);
  if (value_is_exception(s)) return s;
  const int64_t length = value_string(s)->length;
  int64_t index;
  script_value result = value_undefined;
  if (to_int64_sat(ctx, &index, argv[0]) < 0) {
    result = value_exception;
  } else {
    // Negative indices count from the end: on "abc", -1 becomes 2 and gives "c", while -4 becomes
    // -1 and leaves the result undefined.
    if (index < 0) index += length;
    if (index >= 0 && index < length) {
      result = string_from_char_code(ctx, value_string(s)->unit_at(static_cast<uint32_t>(index)));
    }
  }
  release_value(ctx, s);
  return result;
}

// The position of the first lone surrogate of `p` at or after `from`, or its
// length when there is none.
uint32_t find_lone_surrogate(const JSString* p, uint32_t from) {
  // Surrogates need 16-bit units, so a string that is not wide has none and chars16() is not
  // touched for it.
  if (!p->is_wide) return p->length;
  const uint16_t* units = p->chars16();
  for (uint32_t i = from; i < p->length; i++) {
    const uint16_t u = units[i];
    if (u < 0xD800 || u > 0xDFFF) continue;
    // A high surrogate directly followed by a low one is a proper pair and both are skipped. In
    // D83D D83D DE00 the first unit is reported as lone, and a scan resumed at index 1 steps over
    // the pair and returns the length.
    if (u <= 0xDBFF && i + 1 < p->length && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      i++;
      continue;
    }
    return i;
  }
  return p->length;
}

// isWellFormed (magic 0) and toWellFormed (1), which puts U+FFFD in place of
// each lone surrogate.
script_value string_well_formed(JSContext* ctx, script_value this_value, int, script_value*, int convert) {
  const script_value s = this_string(ctx, this_value);
  if (value_is_exception(s)) return s;
  const JSString* p = value_string(s);
  uint32_t lone = find_lone_surrogate(p, 0);
  const bool well_formed = lone == p->length;
  if (!convert) {
    release_value(ctx, s);
    return value_from_bool(well_formed);
  }
  // The reference obtained from this_string is handed to the caller, so it isn't released on this
  // path.
  if (well_formed) return s;
  // The replacement is made in a fresh block because the original may be shared by other holders.
  // Allocating it wide fits the source, since only a wide string can have got this far.
  JSString* copy = ctx_alloc_string_block(ctx, p->length, true);
  if (!copy) {
    release_value(ctx, s);
    return value_exception;
  }
  std::memcpy(copy->chars16(), p->chars16(), sizeof(uint16_t) * p->length);
  while (lone < p->length) {
    copy->chars16()[lone] = 0xFFFD;
    // The search goes on in the unchanged source, starting one past the unit just replaced, so
    // each step moves forward and the loop ends when the length comes back.
    lone = find_lone_surrogate(p, lone + 1);
  }
  release_value(ctx, s);
  return string_value(copy);
}

script_value string_code_point_at_native(JSContext* ctx, script_value this_value, int, script_value* argv) {
  const script_value s = this_string(ctx, this_value);
  if (value_is_exception(s)) return s;
  int32_t index;
  script_value result = value_undefined;
  if (to_int32_sat(ctx, &index, argv[0]) < 0) {
    result = value_exception;
  } else if (index >= 0 && static_cast<uint32_t>(index) < value_string(s)->length) {
    // string_code_point_at advances the position it is given, so it gets a local copy. For the
    // pair D83D DE00, index 0 gives 0x1F600, while index 1 starts in the middle and gives 0xDE00.
    uint32_t position = static_cast<uint32_t>(index);
    result = value_from_int32(static_cast<int32_t>(string_code_point_at(value_string(s), &position)));
  }
  release_value(ctx, s);
  return result;
}

script_value string_concat(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  script_value r = this_string(ctx, this_value);
  // concat_values takes over both operands, so the arguments, which belong to the caller, are
  // retained first. After a failure `r` is the exception marker and the loop stops before
  // converting further arguments.
  for (int i = 0; i < argc && !value_is_exception(r); i++) r = concat_values(ctx, r, retain_value(argv[i]));
  return r;
}

// indexOf (magic 0), lastIndexOf (1).
script_value string_index_of(JSContext* ctx, script_value this_value, int argc, script_value* argv, int last) {
  const script_value s = this_string(ctx, this_value);
  if (value_is_exception(s)) return s;
  const script_value search = to_string(ctx, argv[0]);
  if (value_is_exception(search)) {
    release_value(ctx, s);
    return search;
  }
  const JSString* p = value_string(s);
  const JSString* q = value_string(search);
  const int64_t length = p->length, search_length = q->length;
  int64_t answer = -1;
  bool failed = false;
  if (last) {
    // The last place where the search text still fits. A missing second argument converts to NaN
    // and leaves this value in place, so the whole string is searched.
    int64_t position = length - search_length;
    double d;
    if (to_float64(ctx, &d, arg_at(argc, argv, 1)) < 0) {
      failed = true;
    } else if (!std::isnan(d)) {
      // The cast is made only for a value between 0 and `position`, so it can't overflow. "abcabc"
      // with "abc" and 2 starts at 2 instead of 3, steps down and answers 0.
      if (d < position) position = d <= 0 ? 0 : static_cast<int64_t>(d);
    }
    // When the search text is longer than the string the start is usually negative and the loop is
    // skipped. If a negative argument has raised it to 0, matches_at still rejects it.
    for (int64_t i = position; !failed && i >= 0; i--) {
      if (matches_at(p, q, i)) {
        answer = i;
        break;
      }
    }
  } else {
    int32_t position;
    if (to_int32_clamp(ctx, &position, arg_at(argc, argv, 1), static_cast<int32_t>(length), 0) < 0) {
      failed = true;
    } else {
      if (position < 0) position = 0;
      answer = find_string(p, q, position);
    }
  }
  release_value(ctx, s);
  release_value(ctx, search);
  if (failed) return value_exception;
  return value_from_int64(answer);
}

// includes (magic 0), startsWith (1), endsWith (2).
script_value string_includes(JSContext* ctx, script_value this_value, int argc, script_value* argv, int magic) {
  const script_value s = this_string(ctx, this_value);
  if (value_is_exception(s)) return s;
  const int regexp = is_regexp(ctx, argv[0]);
  // Only a result of 1 raises the TypeError here. For -1 an exception is already pending and has
  // to reach the caller unchanged.
  if (regexp) {
    release_value(ctx, s);
    if (regexp > 0) raise_type_error(ctx, "regex not supported");
    return value_exception;
  }
  const script_value search = to_string(ctx, argv[0]);
  if (value_is_exception(search)) {
    release_value(ctx, s);
    return search;
  }
  const JSString* p = value_string(s);
  const JSString* q = value_string(search);
  const int64_t length = p->length;
  // For endsWith the position is where the match must end, so it defaults to the length. For the
  // other two it is where the search or the comparison starts.
  int64_t position = magic == 2 ? length : 0;
  script_value result = value_false;
  if (!value_is_undefined(arg_at(argc, argv, 1)) &&
      to_int64_clamp(ctx, &position, argv[1], 0, length, 0) < 0) {
    result = value_exception;
  } else if (magic == 0) {
    result = value_from_bool(find_string(p, q, position) >= 0);
  } else if (magic == 1) {
    result = value_from_bool(matches_at(p, q, position));
  } else {
    // Turns the end position into a start: "abcdef" with "cd" and 4 tests index 4 - 2 = 2 and
    // gives true. A search text longer than `position` makes the start negative, which matches_at
    // answers with false.
    result = value_from_bool(matches_at(p, q, position - q->length));
  }
  release_value(ctx, s);
  release_value(ctx, search);
  return result;
}

// The realm's RegExp built from `pattern` (and `flags`), or the exception.
script_value create_regexp(JSContext* ctx, script_value pattern, const char* flags) {
  // The context may hold no RegExp constructor, so methods that fall back on a pattern raise a
  // TypeError instead of calling a non-object.
  if (!value_is_object(ctx->regexp_constructor)) return raise_type_error(ctx, "RegExp is not available");
  script_value args[2] = {pattern, flags ? string_from_cstring(ctx, flags) : value_undefined};
  const script_value r = call_constructor(ctx, ctx->regexp_constructor, ctx->regexp_constructor, flags ? 2 : 1, args);
  release_value(ctx, args[1]);
  return r;
}

// A RegExp argument of matchAll/replaceAll needs the "g" flag. 0 or -1.
int check_global_regexp(JSContext* ctx, script_value v) {
  // Anything that is not a regexp passes with 0, leaving the caller to treat it as an ordinary
  // object or search text.
  const int regexp = is_regexp(ctx, v);
  if (regexp <= 0) return regexp;
  // The flags are read as a property, not from the regexp's internals, so a script-defined getter
  // or an object posing as a regexp is judged by what it returns.
  const script_value flags = get_property(ctx, v, atom_flags);
  if (value_is_exception(flags)) return -1;
  if (is_nullish(flags)) {
    raise_type_error(ctx, "cannot convert to object");
    return -1;
  }
  const script_value text = to_string_free(ctx, flags);
  if (value_is_exception(text)) return -1;
  const bool global = find_string(value_string(text), value_string(string_from_cstring_atom(ctx, "g")), 0) >= 0;
  release_value(ctx, text);
  if (!global) {
    raise_type_error(ctx, "regexp must have the 'g' flag");
    return -1;
  }
  return 0;
}

// Calls object[symbol](this_value[, argument]) when that method is present:
// true with its result (or the exception marker) in `*out`. Only objects
// are asked: a primitive's prototype methods are never called.
bool call_symbol_method(JSContext* ctx, script_value object, atom symbol, int argc, script_value this_value,
                        script_value argument, script_value* out) {
  if (!value_is_object(object)) return false;
  const script_value method = get_property(ctx, object, symbol);
  // A failed lookup counts as handled. Returning false would send the caller on to its string path
  // with an exception pending.
  if (value_is_exception(method)) {
    *out = method;
    return true;
  }
  // An undefined or null method means the object has no opinion, and the caller treats it as text
  // to be converted.
  if (is_nullish(method)) return false;
  // `argc` decides how many of the two entries are passed: the match family sends 1, replace and
  // split send 2.
  script_value call_args[2] = {this_value, argument};
  *out = call_function_free(ctx, method, object, argc, call_args);
  return true;
}

// match, matchAll, search: magic is the symbol's atom.
script_value string_match(JSContext* ctx, script_value this_value, int, script_value* argv, int magic) {
  // The receiver is only checked for null and undefined at this point. Its conversion to a string
  // waits, because the pattern's own method has to receive the original value.
  if (is_nullish(this_value)) return raise_type_error(ctx, "cannot convert to object");
  const atom symbol = static_cast<atom>(magic);
  const script_value pattern = argv[0];
  if (value_is_object(pattern)) {
    if (symbol == atom_symbol_match_all && check_global_regexp(ctx, pattern) < 0) return value_exception;
    script_value result;
    if (call_symbol_method(ctx, pattern, symbol, 1, this_value, value_undefined, &result)) return result;
  }
  // Reached by primitives and by objects without the symbol method. A RegExp is built from the
  // pattern and its own method does the work: "a1".search("1") calls Symbol.search on the new
  // RegExp and gives 1.
  const script_value s = to_string(ctx, this_value);
  if (value_is_exception(s)) return s;
  const script_value regexp = create_regexp(ctx, pattern, symbol == atom_symbol_match_all ? "g" : nullptr);
  if (value_is_exception(regexp)) {
    release_value(ctx, s);
    return regexp;
  }
  script_value call_arg = s;
  const script_value method = get_property(ctx, regexp, symbol);
  const script_value result =
      value_is_exception(method) ? method : call_function_free(ctx, method, regexp, 1, &call_arg);
  release_value(ctx, regexp);
  release_value(ctx, s);
  return result;
}

// replace (magic 0) and replaceAll (1).
script_value string_replace(JSContext* ctx, script_value this_value, int, script_value* argv, int all) {
  if (is_nullish(this_value)) return raise_type_error(ctx, "cannot convert to object");
  const script_value search_value = argv[0];
  script_value replace_value = argv[1];
  if (value_is_object(search_value)) {
    // Only replaceAll insists on the "g" flag, and it does so before the regexp's replace method
    // is called, so nothing has been replaced when the error is raised.
    if (all && check_global_regexp(ctx, search_value) < 0) return value_exception;
    script_value result;
    if (call_symbol_method(ctx, search_value, atom_symbol_replace, 2, this_value, replace_value, &result)) {
      return result;
    }
  }
  const script_value s = to_string(ctx, this_value);
  if (value_is_exception(s)) return s;
  script_value search = to_string(ctx, search_value);
  // Starts out undefined because every jump to `fail` releases it, even one taken before the
  // conversion below. The variables between here and the label are declared ahead of the first
  // goto, since C++ forbids jumping past an initialised one.
  script_value replacement = value_undefined;
  const bool functional = is_callable(ctx, replace_value);
  string_builder b;
  int64_t end_of_last = 0;
  if (value_is_exception(search)) goto fail;
  if (!functional) {
    replacement = to_string(ctx, replace_value);
    if (value_is_exception(replacement)) goto fail;
  }
  if (string_builder::init(ctx, &b, 0, false) < 0) goto fail;
  {
    const JSString* p = value_string(s);
    const JSString* q = value_string(search);
    // An empty search still has to move by one unit or the loop would not end. replaceAll of "" by
    // "-" in "ab" matches at 0, 1 and 2 and gives "-a-b-".
    const int64_t advance = q->length ? q->length : 1;
    int64_t position = find_string(p, q, 0);
    while (position >= 0) {
      b.put_substring(p, static_cast<uint32_t>(end_of_last), static_cast<uint32_t>(position));
      script_value piece;
      if (functional) {
        // A replacement function receives the matched text, its position and the whole string. It
        // runs once per match, between appends, and its result is converted to a string.
        script_value call_args[3] = {search, value_from_int64(position), s};
        piece = to_string_free(ctx, call_function(ctx, replace_value, value_undefined, 3, call_args));
      } else {
        piece = get_substitution(ctx, search, s, position, value_undefined, value_undefined, replacement);
      }
      if (value_is_exception(piece) || b.put_value_free(piece) < 0) {
        b.discard();
        goto fail;
      }
      // Uses the real search length rather than `advance`. With an empty search the unit that was
      // stepped over is therefore still copied ahead of the next match.
      end_of_last = position + q->length;
      if (!all) break;
      position = position + advance > p->length ? -1 : find_string(p, q, position + advance);
    }
    // Adds what follows the last match. When nothing matched, end_of_last is still 0 and the whole
    // string is copied.
    b.put_substring(p, static_cast<uint32_t>(end_of_last), p->length);
  }
  release_value(ctx, s);
  release_value(ctx, search);
  release_value(ctx, replacement);
  return b.finish();
fail:
  release_value(ctx, s);
  release_value(ctx, search);
  release_value(ctx, replacement);
  return value_exception;
}

script_value string_split(JSContext* ctx, script_value this_value, int, script_value* argv) {
  if (is_nullish(this_value)) return raise_type_error(ctx, "cannot convert to object");
  const script_value separator = argv[0];
  const script_value limit_value = argv[1];
  if (value_is_object(separator)) {
    script_value result;
    if (call_symbol_method(ctx, separator, atom_symbol_split, 2, this_value, limit_value, &result)) return result;
  }
  const script_value s = to_string(ctx, this_value);
  if (value_is_exception(s)) return s;
  // The default is the largest 32-bit count. A given limit is converted by to_int32 and
  // reinterpreted as unsigned, so -1 also ends up as 4294967295.
  uint32_t limit = 0xFFFFFFFF;
  int32_t converted;
  // Both variables get a value here because the `done` label releases `sep` and returns `result`
  // whichever jump is taken. An early failure thus returns the exception marker.
  script_value sep = value_undefined, result = value_exception;
  if (!value_is_undefined(limit_value)) {
    if (to_int32(ctx, &converted, limit_value) < 0) goto done;
    limit = static_cast<uint32_t>(converted);
  }
  sep = to_string(ctx, separator);
  if (value_is_exception(sep)) goto done;
  result = create_array(ctx);
  // A limit of 0 gives the empty array, but only after the separator has been converted, so an
  // error thrown by that conversion still surfaces.
  if (value_is_exception(result) || limit == 0) goto done;
  {
    const JSString* p = value_string(s);
    const JSString* q = value_string(sep);
    uint32_t count = 0;
    // Appends the units [from, to) as the next element. The new string is handed over to the
    // property definition, so it isn't released here, and `count` serves as both next index and
    // number of pieces so far.
    auto push = [&](uint32_t from, uint32_t to) -> int {
      const script_value part = substring(ctx, value_string(s), from, to);
      if (value_is_exception(part)) return -1;
      return define_property_value_index(ctx, result, count++, part,
                                         property_configurable | property_writable | property_enumerable |
                                             flag_throw) < 0
                 ? -1
                 : 0;
    };
    // Looks at the original argument, since `sep` already holds the text "undefined" by now.
    // Without a separator the whole string becomes the single element.
    if (value_is_undefined(separator)) {
      if (push(0, p->length) < 0) goto fail;
    } else if (p->length == 0) {
      // An empty string split by an empty separator gives an empty array, while splitting it by
      // "," gives one empty element.
      if (q->length != 0 && push(0, 0) < 0) goto fail;
    } else if (q->length == 0) {
      // Splits by code unit, not code point, so a surrogate pair becomes two elements.
      for (uint32_t i = 0; i < p->length && count < limit; i++) {
        if (push(i, i + 1) < 0) goto fail;
      }
    } else {
      uint32_t start = 0;
      int64_t at;
      while ((at = find_string(p, q, start)) >= 0) {
        if (push(start, static_cast<uint32_t>(at)) < 0) goto fail;
        // Stops without adding the remainder: "a,b,c" with "," and limit 2 gives "a" and "b".
        // Since the limit is at least 1 here, the first piece may always be added before this
        // test.
        if (count >= limit) goto done;
        start = static_cast<uint32_t>(at) + q->length;
      }
      // The text after the last separator is an element even when it is empty, so "a," gives "a"
      // and "".
      if (push(start, p->length) < 0) goto fail;
    }
  }
  goto done;
fail:
  // Drops the partly filled array and then falls through to the common cleanup. Successful exits
  // jump straight to `done` and keep it.
  release_value(ctx, result);
  result = value_exception;
done:
  release_value(ctx, s);
  release_value(ctx, sep);
  return result;
}

// substring (magic 0), substr (1), slice (2).
script_value string_substring(JSContext* ctx, script_value this_value, int argc, script_value* argv, int magic) {
  const script_value s = this_string(ctx, this_value);
  if (value_is_exception(s)) return s;
  const int32_t length = static_cast<int32_t>(value_string(s)->length);
  int32_t a, b = length;
  bool ok;
  if (magic == 0) {
    ok = to_int32_clamp(ctx, &a, argv[0], length, 0) == 0 &&
         (value_is_undefined(arg_at(argc, argv, 1)) || to_int32_clamp(ctx, &b, argv[1], length, 0) == 0);
    if (a < 0) a = 0;
    if (b < 0) b = 0;
    // substring accepts its bounds in either order: on "hello", (4, 1) becomes (1, 4) and gives
    // "ell".
    if (a > b) std::swap(a, b);
  } else if (magic == 1) {
    ok = to_int32_clamp(ctx, &a, argv[0], length, length) == 0;
    int32_t n = length - a;
    if (ok && !value_is_undefined(arg_at(argc, argv, 1))) ok = to_int32_clamp(ctx, &n, argv[1], length - a, 0) == 0;
    if (n < 0) n = 0;
    // The second argument of substr is a count, not an end. On "hello", (1, 3) gives a = 1, n = 3,
    // b = 4, so "ell". The count is limited to length - a, which keeps `b` inside the string.
    b = a + n;
  } else {
    ok = to_int32_clamp(ctx, &a, argv[0], length, length) == 0 &&
         (value_is_undefined(arg_at(argc, argv, 1)) || to_int32_clamp(ctx, &b, argv[1], length, length) == 0);
    // slice does not swap crossed bounds as substring does: (4, 1) gives the empty string. Raising
    // `b` to `a` also keeps the later subtraction in substring from going negative.
    if (b < a) b = a;
  }
  const script_value result = ok ? substring(ctx, value_string(s), static_cast<uint32_t>(a), static_cast<uint32_t>(b))
                                 : value_exception;
  release_value(ctx, s);
  return result;
}

script_value string_repeat(JSContext* ctx, script_value this_value, int, script_value* argv) {
  const script_value s = this_string(ctx, this_value);
  if (value_is_exception(s)) return s;
  // The count as a number first: +Infinity is refused like a negative
  // count, even for the empty string.
  double number;
  if (to_float64(ctx, &number, argv[0]) < 0) {
    release_value(ctx, s);
    return value_exception;
  }
  // The bound is -1 rather than 0 because the count is truncated towards zero: -0.5 counts as 0
  // and is accepted.
  if (number <= -1 || number == HUGE_VAL) {
    release_value(ctx, s);
    return raise_range_error(ctx, "invalid repeat count");
  }
  // NaN fails the comparison and becomes 0. The cap keeps huge values within int64_t, where the
  // cast from double would otherwise be undefined.
  const int64_t count = number >= 1 ? static_cast<int64_t>(std::min(number, 9.0e18)) : 0;
  const JSString* p = value_string(s);
  // Comes before the size test so that an empty string can be repeated any finite number of times
  // without looping or raising an error.
  if (p->length == 0 || count == 1) return s;
  if (count == 0) {
    release_value(ctx, s);
    return atom_to_string(ctx, atom_empty_string);
  }
  // Multiplied as doubles because the integer product could overflow with a count near 9.0e18.
  // Past this test the product is below 2^30, so the cast to int below is exact.
  if (static_cast<double>(p->length) * static_cast<double>(count) >= string_length_limit) {
    release_value(ctx, s);
    return raise_too_long(ctx);
  }
  string_builder b;
  if (string_builder::init(ctx, &b, static_cast<int>(p->length * count), p->is_wide) < 0) {
    release_value(ctx, s);
    return value_exception;
  }
  for (int64_t i = 0; i < count; i++) b.put_substring(p, 0, p->length);
  // `p` points into this string, so the release has to wait until the last append.
  release_value(ctx, s);
  return b.finish();
}

// padStart (magic 0), padEnd (1).
script_value string_pad(JSContext* ctx, script_value this_value, int argc, script_value* argv, int at_end) {
  const script_value s = this_string(ctx, this_value);
  if (value_is_exception(s)) return s;
  int32_t max_length;
  if (to_int32_sat(ctx, &max_length, argv[0]) < 0) {
    release_value(ctx, s);
    return value_exception;
  }
  const JSString* p = value_string(s);
  // Also covers zero and negative targets. The original string is returned with its reference,
  // without looking at the fill argument.
  if (max_length <= static_cast<int32_t>(p->length)) return s;
  script_value fill;
  if (value_is_undefined(arg_at(argc, argv, 1))) {
    fill = string_from_cstring_atom(ctx, " ");
  } else {
    fill = to_string(ctx, argv[1]);
    if (value_is_exception(fill)) {
      release_value(ctx, s);
      return fill;
    }
  }
  const JSString* f = value_string(fill);
  // An empty fill can't lengthen anything, and the padding loop would never end with it, since
  // each pass would take 0 units off `remaining`.
  if (f->length == 0) {
    release_value(ctx, fill);
    return s;
  }
  // Checked after the empty-fill case, so an enormous target with an empty fill returns the string
  // instead of an error.
  if (static_cast<uint32_t>(max_length) >= string_length_limit) {
    release_value(ctx, fill);
    release_value(ctx, s);
    return raise_too_long(ctx);
  }
  string_builder b;
  if (string_builder::init(ctx, &b, max_length, false) < 0) {
    release_value(ctx, fill);
    release_value(ctx, s);
    return value_exception;
  }
  if (at_end) b.put_substring(p, 0, p->length);
  uint32_t remaining = static_cast<uint32_t>(max_length) - p->length;
  while (remaining > 0) {
    // The last repetition is cut to fit: padding "5" at the start to 4 with "ab" has 3 units to
    // fill, takes "ab" and then "a", and gives "aba5".
    const uint32_t n = remaining < f->length ? remaining : f->length;
    b.put_substring(f, 0, n);
    remaining -= n;
  }
  if (!at_end) b.put_substring(p, 0, p->length);
  release_value(ctx, fill);
  release_value(ctx, s);
  return b.finish();
}

// trimStart (magic 1), trimEnd (2), trim (3).
script_value string_trim(JSContext* ctx, script_value this_value, int, script_value*, int magic) {
  const script_value s = this_string(ctx, this_value);
  if (value_is_exception(s)) return s;
  const JSString* p = value_string(s);
  uint32_t a = 0, b = p->length;
  // Magic is a bit set, with bit 0 for the start and bit 1 for the end, so 3 trims both. For a
  // string of nothing but white space the first loop moves `a` up to `b`, and the result is empty.
  if (magic & 1) {
    while (a < b && is_trim_space(p->unit_at(a))) a++;
  }
  if (magic & 2) {
    while (b > a && is_trim_space(p->unit_at(b - 1))) b--;
  }
  const script_value result = substring(ctx, value_string(s), a, b);
  release_value(ctx, s);
  return result;
}

// Serves toString and valueOf. Unlike the other methods it converts nothing: only a primitive
// string or an object of class_string is accepted, anything else is a TypeError. The caller gets
// its own reference.
script_value string_value_of(JSContext* ctx, script_value this_value, int, script_value*) {
  if (value_is_string(this_value)) return retain_value(this_value);
  JSObject* p = object_or_null(this_value);
  if (p && p->header.class_id == class_string && value_is_string(p->u.object_data))
    return retain_value(p->u.object_data);
  return raise_type_error(ctx, "not a string");
}

script_value string_quote(JSContext* ctx, script_value this_value, int, script_value*) {
  return quote_string(ctx, this_value);
}

// Only the first argument is read, so any locale or options passed along have no effect. The sign
// of string_compare is reduced to exactly -1, 0 or 1.
script_value string_locale_compare(JSContext* ctx, script_value this_value, int, script_value* argv) {
  const script_value a = this_string(ctx, this_value);
  if (value_is_exception(a)) return a;
  const script_value b = to_string(ctx, argv[0]);
  if (value_is_exception(b)) {
    release_value(ctx, a);
    return b;
  }
  const int order = string_compare(value_string(a), value_string(b));
  release_value(ctx, a);
  release_value(ctx, b);
  return value_from_int32((order > 0) - (order < 0));
}

namespace {

// The code point ending just before `position`, joining a surrogate pair.
uint32_t code_point_before(const JSString* p, uint32_t* position) {
  // `*position` must be above 0, because the decrement comes before the read. It is moved to the
  // start of the code point found, so repeated calls walk backwards.
  uint32_t i = *position;
  const uint32_t c = p->unit_at(--i);
  if (c >= 0xDC00 && c < 0xE000 && i > 0) {
    const uint32_t high = p->unit_at(i - 1);
    if (high >= 0xD800 && high < 0xDC00) {
      *position = i - 1;
      // Rebuilds the code point from its halves: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600.
      return 0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00);
    }
  }
  *position = i;
  return c;
}

// A capital sigma at [start, end) ends a word: a cased letter precedes it and
// none follows it, case-ignorable code points skipped on both sides.
bool is_final_sigma(const JSString* p, uint32_t start, uint32_t end) {
  // The first code point before the sigma that is not case-ignorable settles the matter. With none
  // at all, as for a sigma standing alone, the answer is false and the ordinary mapping applies.
  bool cased_before = false;
  for (uint32_t i = start; i > 0;) {
    const uint32_t c = code_point_before(p, &i);
    if (unicode_is_case_ignorable(c)) continue;
    cased_before = unicode_is_cased(c);
    break;
  }
  if (!cased_before) return false;
  for (uint32_t i = end; i < p->length;) {
    const uint32_t c = string_code_point_at(p, &i);
    if (unicode_is_case_ignorable(c)) continue;
    return !unicode_is_cased(c);
  }
  // Running out of text, or finding only ignorable code points, counts as the end of the word.
  return true;
}

// Adapter that lets unicode_normalize allocate from the runtime passed as its opaque pointer. The
// buffer it returns can therefore be freed with rt_free.
void* runtime_realloc(void* opaque, void* block, size_t size) {
  return rt_realloc(static_cast<JSRuntime*>(opaque), block, size);
}

}  // namespace

// toUpperCase (magic 0), toLowerCase (1): full case mapping by code point,
// which may give up to three code points each.
script_value string_to_case(JSContext* ctx, script_value this_value, int, script_value*, int lower) {
  const script_value s = this_string(ctx, this_value);
  if (value_is_exception(s)) return s;
  const JSString* p = value_string(s);
  string_builder b;
  if (string_builder::init(ctx, &b, static_cast<int>(p->length), p->is_wide) < 0) {
    release_value(ctx, s);
    return value_exception;
  }
  const case_kind kind = lower ? case_kind::lower : case_kind::upper;
  int status = 0;
  for (uint32_t i = 0; i < p->length && status == 0;) {
    const uint32_t start = i;
    uint32_t c = string_code_point_at(p, &i);
    // ASCII maps by adding or subtracting 32 ("A" 0x41 to "a" 0x61) and needs no table. Surrogate
    // halves and the sigma rule cannot occur in this range.
    if (c < 0x80) {
      if (lower && c >= 'A' && c <= 'Z') c += 32;
      if (!lower && c >= 'a' && c <= 'z') c -= 32;
      status = b.put_unit(c);
      continue;
    }
    // The one mapping here that depends on its surroundings: capital sigma becomes U+03C2 at the
    // end of a word, and elsewhere takes the table's result. By now `i` lies just past the sigma
    // and `start` on it, which gives is_final_sigma both sides.
    if (lower && c == 0x3A3 && is_final_sigma(p, start, i)) {
      status = b.put_unit(0x3C2);
      continue;
    }
    uint32_t mapped[3];
    const int count = unicode_case_convert(mapped, c, kind);
    // One code point may become several: upper-casing U+00DF gives "SS". The result can thus
    // outgrow the capacity requested above, which is only a starting size.
    for (int k = 0; k < count && status == 0; k++) status = b.put_code_point(mapped[k]);
  }
  release_value(ctx, s);
  return b.finish();  // the exception marker after a failed put
}

// normalize(form): NFC when the form is undefined.
script_value string_normalize(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  const script_value s = this_string(ctx, this_value);
  if (value_is_exception(s)) return s;
  normalization_form form = normalization_form::nfc;
  if (argc > 0 && !value_is_undefined(argv[0])) {
    size_t length;
    const char* name = value_to_cstring(ctx, &length, argv[0]);
    if (!name) {
      release_value(ctx, s);
      return value_exception;
    }
    // The position found here is cast to normalization_form, so the order of the names must match
    // that enumeration.
    static const char* const form_names[] = {"NFC", "NFD", "NFKC", "NFKD"};
    int index = -1;
    for (int k = 0; k < 4; k++) {
      // strcmp stops at the first zero byte, so the length is compared as well: "NFC" followed by
      // a zero character and more text is refused.
      if (length == std::strlen(form_names[k]) && std::strcmp(name, form_names[k]) == 0) index = k;
    }
    release_cstring(ctx, name);
    if (index < 0) {
      release_value(ctx, s);
      return raise_range_error(ctx, "bad normalization form");
    }
    form = static_cast<normalization_form>(index);
  }
  const JSString* p = value_string(s);
  JSRuntime* rt = ctx->rt;
  // A string never has more code points than code units, so this is enough room. The extra element
  // keeps the request above zero bytes for an empty string.
  auto* code_points = static_cast<uint32_t*>(rt_alloc(rt, sizeof(uint32_t) * (p->length + 1)));
  if (!code_points) {
    release_value(ctx, s);
    return raise_out_of_memory(ctx);
  }
  int count = 0;
  for (uint32_t i = 0; i < p->length;) code_points[count++] = string_code_point_at(p, &i);
  // The text now lives in code_points, so the string can go before normalization. `p` must not be
  // used after this.
  release_value(ctx, s);
  uint32_t* normalized = nullptr;
  const int result_count = unicode_normalize(&normalized, code_points, count, form, runtime_realloc, rt);
  rt_free(rt, code_points);
  if (result_count < 0) return raise_out_of_memory(ctx);
  string_builder b;
  int status = string_builder::init(ctx, &b, result_count, false);
  for (int k = 0; k < result_count && status == 0; k++) status = b.put_code_point(normalized[k]);
  if (normalized) rt_free(rt, normalized);
  return b.finish();  // the exception marker after a failed put
}

// Describes one legacy HTML method: the element to wrap the string in and the attribute its
// argument fills. A null attribute means the method takes no argument.
struct html_tag {
  const char* tag;
  const char* attribute;
};
// Indexed by the magic number of the string_html entries in string_prototype_list, from anchor at
// 0 to sup at 12. Inserting or reordering a row means renumbering those entries.
const html_tag html_tags[] = {
    {"a", "name"}, {"big", nullptr}, {"blink", nullptr}, {"b", nullptr},      {"tt", nullptr},
    {"font", "color"}, {"font", "size"}, {"i", nullptr}, {"a", "href"},        {"small", nullptr},
    {"strike", nullptr}, {"sub", nullptr}, {"sup", nullptr},
};

script_value string_html(JSContext* ctx, script_value this_value, int, script_value* argv, int magic) {
  const script_value s = this_string(ctx, this_value);
  if (value_is_exception(s)) return s;
  const html_tag& t = html_tags[magic];
  string_builder b;
  if (string_builder::init(ctx, &b, 0, false) < 0) {
    release_value(ctx, s);
    return value_exception;
  }
  b.put_unit('<');
  b.put_cstring(t.tag);
  if (t.attribute) {
    const script_value value = to_string(ctx, argv[0]);
    if (value_is_exception(value)) {
      // Until the string is appended it still belongs to this function, so a failed argument
      // conversion has to drop both the builder and the string.
      b.discard();
      release_value(ctx, s);
      return value;
    }
    b.put_unit(' ');
    b.put_cstring(t.attribute);
    b.put_cstring("=\"");
    const JSString* v = value_string(value);
    for (uint32_t i = 0; i < v->length; i++) {
      // A double quote would end the attribute value early, so it is written as an entity. All
      // other units are copied unchanged.
      if (v->unit_at(i) == '"') {
        b.put_cstring("&quot;");
      } else {
        b.put_unit(v->unit_at(i));
      }
    }
    b.put_unit('"');
    release_value(ctx, value);
  }
  b.put_unit('>');
  // Hands the reference to the builder, which is why `s` isn't released after this point.
  b.put_value_free(s);
  b.put_cstring("</");
  b.put_cstring(t.tag);
  b.put_unit('>');
  return b.finish();
}

const function_list_entry string_constructor_list[] = {
    list_entry_function("fromCharCode", string_from_char_code_native, 1),
    list_entry_function("fromCodePoint", string_from_code_point, 1),
    list_entry_function("raw", string_raw, 1),
};

// The magic numbers must agree with the branches of the shared functions. Methods that index argv
// directly do not check argc, so each entry declares at least as many arguments as its function
// reads that way; raising such an index means raising the declared count.
const function_list_entry string_prototype_list[] = {
    list_entry_int32("length", 0, property_configurable),
    list_entry_function("charCodeAt", string_char_code_at, 1),
    list_entry_function("charAt", string_char_at, 1),
    list_entry_function("at", string_at, 1),
    list_entry_function("concat", string_concat, 1),
    list_entry_function("codePointAt", string_code_point_at_native, 1),
    list_entry_function_magic("indexOf", string_index_of, 1, 0),
    list_entry_function_magic("lastIndexOf", string_index_of, 1, 1),
    list_entry_function_magic("includes", string_includes, 1, 0),
    list_entry_function_magic("endsWith", string_includes, 1, 2),
    list_entry_function_magic("startsWith", string_includes, 1, 1),
    list_entry_function_magic("match", string_match, 1, atom_symbol_match),
    list_entry_function_magic("matchAll", string_match, 1, atom_symbol_match_all),
    list_entry_function_magic("search", string_match, 1, atom_symbol_search),
    list_entry_function("split", string_split, 2),
    list_entry_function_magic("substring", string_substring, 2, 0),
    list_entry_function_magic("substr", string_substring, 2, 1),
    list_entry_function_magic("slice", string_substring, 2, 2),
    list_entry_function("repeat", string_repeat, 1),
    list_entry_function_magic("replace", string_replace, 2, 0),
    list_entry_function_magic("replaceAll", string_replace, 2, 1),
    list_entry_function_magic("padEnd", string_pad, 1, 1),
    list_entry_function_magic("padStart", string_pad, 1, 0),
    list_entry_function_magic("trim", string_trim, 0, 3),
    list_entry_function_magic("trimEnd", string_trim, 0, 2),
    list_entry_alias("trimRight", "trimEnd", -1),
    list_entry_function_magic("trimStart", string_trim, 0, 1),
    list_entry_alias("trimLeft", "trimStart", -1),
    list_entry_function("toString", string_value_of, 0),
    list_entry_function("valueOf", string_value_of, 0),
    list_entry_function("__quote", string_quote, 1),
    list_entry_function("localeCompare", string_locale_compare, 1),
    list_entry_function_magic("toLowerCase", string_to_case, 0, 1),
    list_entry_function_magic("toUpperCase", string_to_case, 0, 0),
    list_entry_function_magic("toLocaleLowerCase", string_to_case, 0, 1),
    list_entry_function_magic("toLocaleUpperCase", string_to_case, 0, 0),
    list_entry_function_magic("isWellFormed", string_well_formed, 0, 0),
    list_entry_function_magic("toWellFormed", string_well_formed, 0, 1),
    list_entry_function_magic("[Symbol.iterator]", create_array_iterator, 0, 5),
    list_entry_function_magic("anchor", string_html, 1, 0),
    list_entry_function_magic("big", string_html, 0, 1),
    list_entry_function_magic("blink", string_html, 0, 2),
    list_entry_function_magic("bold", string_html, 0, 3),
    list_entry_function_magic("fixed", string_html, 0, 4),
    list_entry_function_magic("fontcolor", string_html, 1, 5),
    list_entry_function_magic("fontsize", string_html, 1, 6),
    list_entry_function_magic("italics", string_html, 0, 7),
    list_entry_function_magic("link", string_html, 1, 8),
    list_entry_function_magic("small", string_html, 0, 9),
    list_entry_function_magic("strike", string_html, 0, 10),
    list_entry_function_magic("sub", string_html, 0, 11),
    list_entry_function_magic("sup", string_html, 0, 12),
};

// String iterators share the next function of array iterators, just as the Symbol.iterator entry
// above creates them through create_array_iterator. Only the toStringTag is their own.
const function_list_entry string_iterator_prototype_list[] = {
    list_entry_iterator_next(array_iterator_next),
    list_entry_string("[Symbol.toStringTag]", "String Iterator", property_configurable),
};

}  // namespace

// The entries are positional, so each function has to stay in the slot its signature belongs to.
const exotic_methods string_exotic_methods = {
    string_get_own_property, nullptr, string_delete_property, string_define_own_property, nullptr, nullptr, nullptr,
};

script_value to_string_check_object(JSContext* ctx, script_value v) { return to_string_checked(ctx, v); }

// Gives the index after the current character: two units on for a complete surrogate pair in
// unicode mode, otherwise one. The result may lie past the end of the string, so callers have to
// check it.
int64_t string_advance_index(const JSString* p, int64_t index, bool unicode) {
  // The length is made signed before the subtraction, so an empty string gives -1 rather than a
  // huge unsigned value. At the last unit there is no following one to read.
  if (!unicode || index >= static_cast<int64_t>(p->length) - 1) return index + 1;
  const uint32_t c = p->unit_at(static_cast<uint32_t>(index));
  const uint32_t d = p->unit_at(static_cast<uint32_t>(index) + 1);
  return c >= 0xD800 && c <= 0xDBFF && d >= 0xDC00 && d <= 0xDFFF ? index + 2 : index + 1;
}

// Expands the "$" patterns of a replacement text for one match at `position`. Plain string
// replacement passes undefined for both capture arguments, which leaves numbered and named
// references as literal text.
script_value get_substitution(JSContext* ctx, script_value matched, script_value string, int64_t position,
                              script_value captures, script_value named_captures, script_value replacement) {
  if (!value_is_string(matched) || !value_is_string(replacement) || !value_is_string(string))
    return raise_type_error(ctx, "not a string");
  const JSString* r = value_string(replacement);
  const JSString* s = value_string(string);
  const uint32_t length = s->length;
  const uint32_t matched_length = value_string(matched)->length;
  uint32_t capture_count = 0;
  if (!value_is_undefined(captures) && get_length32(ctx, &capture_count, captures) < 0) return value_exception;
  string_builder b;
  if (string_builder::init(ctx, &b, static_cast<int>(r->length), false) < 0) return value_exception;
  // Forces the position into the string so that the parts before and after the match are always
  // valid ranges.
  const uint32_t start = position < 0 ? 0 : position > length ? length : static_cast<uint32_t>(position);
  for (uint32_t i = 0; i < r->length;) {
    const uint32_t c = r->unit_at(i++);
    // A "$" that is the last unit has nothing to introduce and is copied as it stands.
    if (c != '$' || i >= r->length) {
      b.put_unit(c);
      continue;
    }
    const uint32_t d = r->unit_at(i);
    if (d == '$') {
      b.put_unit('$');
      i++;
    } else if (d == '&') {
      b.put_value(matched);
      i++;
    } else if (d == '`') {
      b.put_substring(s, 0, start);
      i++;
    } else if (d == '\'') {
      const uint32_t end = start + matched_length;
      // The end of the match can exceed the length once the position has been clamped, in which
      // case nothing follows it.
      if (end < length) b.put_substring(s, end, length);
      i++;
    } else if (d >= '0' && d <= '9') {
      uint32_t n = d - '0';
      uint32_t used = 1;
      if (i + 1 < r->length) {
        const uint32_t e = r->unit_at(i + 1);
        if (e >= '0' && e <= '9') {
          const uint32_t two = n * 10 + (e - '0');
          // Two digits are preferred when they name an existing group. capture_count includes
          // entry 0, the whole match, so with two groups it is 3: "$12" falls back to group 1
          // followed by a literal "2", while "$02" means group 2.
          if (two >= 1 && two < capture_count) {
            n = two;
            used = 2;
          }
        }
      }
      if (n >= 1 && n < capture_count) {
        const script_value capture = get_property_index(ctx, captures, n);
        if (value_is_exception(capture)) {
          b.discard();
          return value_exception;
        }
        // A group that took no part in the match is undefined and contributes nothing.
        if (!value_is_undefined(capture)) b.put_value(capture);
        release_value(ctx, capture);
        i += used;
      } else {
        // `i` still points at the digit, which the next pass copies as ordinary text. "$0" and
        // references to groups that do not exist thus come out unchanged.
        b.put_unit('$');
      }
    } else if (d == '<' && !value_is_undefined(named_captures)) {
      uint32_t close = i + 1;
      while (close < r->length && r->unit_at(close) != '>') close++;
      if (close >= r->length) {
        // Without a closing ">" this is no reference. Only the "$" is written, and the text after
        // it is handled by the following passes.
        b.put_unit('$');
        continue;
      }
      const script_value name = substring(ctx, value_string(replacement), i + 1, close);
      const script_value capture =
          value_is_exception(name) ? name : get_property_value(ctx, named_captures, name);
      if (value_is_exception(capture)) {
        b.discard();
        return value_exception;
      }
      if (!value_is_undefined(capture) && b.put_value_free(to_string_free(ctx, capture)) < 0) {
        b.discard();
        return value_exception;
      }
      if (value_is_undefined(capture)) release_value(ctx, capture);
      // Continues after the ">". For an undefined capture nothing was written, so the reference
      // just disappears.
      i = close + 1;
    } else {
      // Any other unit after "$" has no special meaning. It isn't consumed here, so the next pass
      // copies it.
      b.put_unit('$');
    }
  }
  return b.finish();
}

// Creates the String prototype, constructor and iterator prototype in this context, returning 0 or
// -1 with an exception pending. It needs the Object prototype and ctx->iterator_prototype to exist
// already.
int add_string_builtins(JSContext* ctx) {
  const script_value proto = create_object_with_proto(ctx, ctx->class_prototypes[class_object], class_string);
  if (value_is_exception(proto)) return -1;
  (void)set_object_data(ctx, proto, atom_to_string(ctx, atom_empty_string));
  // The context takes over the prototype here, so the failure paths below do not release it, and
  // it can still be used for the rest of the function.
  set_class_prototype(ctx, class_string, proto);
  const script_value constructor = create_native_function(ctx, reinterpret_cast<void*>(string_constructor), "String",
                                                          1, call_kind_constructor_or_func, 0);
  if (value_is_exception(constructor)) return -1;
  define_function_list(ctx, constructor, string_constructor_list, std::size(string_constructor_list));
  define_global_constructor(ctx, "String", constructor, proto);
  define_function_list(ctx, proto, string_prototype_list, std::size(string_prototype_list));

  const script_value iterator_proto = create_object_proto(ctx, ctx->iterator_prototype);
  if (value_is_exception(iterator_proto)) return -1;
  set_class_prototype(ctx, class_string_iterator, iterator_proto);
  define_function_list(ctx, iterator_proto, string_iterator_prototype_list,
                       std::size(string_iterator_prototype_list));
  // The results of the define calls above are not looked at one by one. A failure in them shows up
  // as a pending exception.
  return has_exception(ctx) ? -1 : 0;
}

// Adds normalize separately from the other methods. It looks up the prototype registered by
// add_string_builtins, so that call has to come first.
int add_string_normalize(JSContext* ctx) {
  static const function_list_entry normalize_list[] = {list_entry_function("normalize", string_normalize, 0)};
  define_function_list(ctx, ctx->class_prototypes[class_string], normalize_list, 1);
  return has_exception(ctx) ? -1 : 0;
}

// Recognises the built-in concat by its native function pointer, not by name. It stays true when
// the function is stored under another property, and is false for a script function that replaced
// it.
bool is_string_concat(script_value f) {
  if (!value_is_object(f)) return false;
  const JSObject* p = value_object(f);
  return p->class_id() == class_c_function &&
         p->u.c_function.function == reinterpret_cast<void*>(&string_concat);
}

}  // namespace vjs
