/*
 * Implements the script-visible RegExp constructor, its prototype methods and the matchAll
 * iterator on top of the pattern compiler and the backtracking matcher. A pattern becomes UTF-8,
 * then a byte program kept in an 8-bit string beside the pattern text, and later runs hand that
 * program to the matcher and turn the returned addresses into code-unit indexes. Symbol methods go
 * through the object's exec property, as scripts may replace it, but take direct matcher loops
 * once they see the built-in exec there. The lastIndex property is the state shared between calls,
 * so the global loops reset it first and push it past empty matches. Property reads and
 * conversions can run scripts, so records are looked up again after them.
 */
#include "jsengine/regexp/regexp_object.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/builtins/builtin_string.h"
#include "jsengine/builtins/builtin_util.h"
#include "jsengine/runtime/byte_buffer.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/function_call.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/builtins/iteration.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/regexp/regexp_compiler.h"
#include "jsengine/regexp/regexp_matcher.h"
#include "jsengine/regexp/regexp_program.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/string.h"
#include "jsengine/runtime/string_builder.h"
#include "jsengine/unicode/unicode_tables.h"
#include "jsengine/unicode/utf8.h"

namespace vjs {

namespace {

// These attributes match what a plain assignment in script would create, so the match arrays,
// groups objects and result lists built here look like ordinary data to scripts.
constexpr int data_flags = property_writable | property_enumerable | property_configurable;

// The flags in the order of the flags text, with their letters and getters.
struct flag_name {
  // The table drives both directions: parse_flags maps a letter to its bit, and regexp_get_flags
  // reads the named getter and writes the letter.
  char letter;
  regexp_flag bit;
  const char* getter;
};
// The row order is visible to scripts, because regexp_get_flags emits letters in this order: flags
// given as "yg" read back as "gy".
const flag_name flag_names[] = {
    {'d', regexp_has_indices, "hasIndices"}, {'g', regexp_global, "global"},
    {'i', regexp_ignore_case, "ignoreCase"}, {'m', regexp_multiline, "multiline"},
    {'s', regexp_dot_all, "dotAll"},         {'u', regexp_unicode, "unicode"},
    {'v', regexp_unicode_sets, "unicodeSets"}, {'y', regexp_sticky, "sticky"},
};

// The flag bits of a flags text; -1 for an unknown or repeated letter, or
// for u and v together.
int parse_flags(JSString* text) {
  // Bits gathered so far, which double as the record of letters already seen. An empty text leaves
  // 0, meaning no flags.
  int mask = 0;
  for (uint32_t i = 0; i < text->length; i++) {
    const uint32_t c = text->unit_at(i);
    int bit = 0;
    for (const flag_name& f : flag_names) {
      if (c == static_cast<uint32_t>(f.letter)) bit = f.bit;
    }
    // A letter missing from the table leaves bit at 0, and a repeated one finds its bit already in
    // mask. For "gg" the first pass sets the global bit and the second one fails here.
    if (!bit || (mask & bit)) return -1;
    mask |= bit;
  }
  // Both letters are known and distinct, so "uv" gets through the loop and has to be refused as a
  // pair afterwards.
  if ((mask & regexp_unicode) && (mask & regexp_unicode_sets)) return -1;
  return mask;
}

// The pattern as UTF-8: in unicode mode surrogate pairs join into one code
// point, otherwise every unit is one pattern character.
int pattern_to_utf8(JSString* p, bool unicode, byte_buffer* out) {
  for (uint32_t i = 0; i < p->length; i++) {
    uint32_t c = p->unit_at(i);
    // Only a high half directly followed by a low half is joined; a lone surrogate keeps its own
    // value. For the units D83D DE00 the sum is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the
    // extra i++ skips the low half.
    if (unicode && c >= 0xD800 && c < 0xDC00 && i + 1 < p->length) {
      const uint32_t low = p->unit_at(i + 1);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i++;
      }
    }
    uint8_t bytes[utf8_max_bytes];
    // A failed append is reported as -1 without raising anything, so the caller raises the
    // out-of-memory error itself.
    if (out->append(bytes, static_cast<size_t>(utf8_put_code_point(bytes, static_cast<int32_t>(c)))) < 0) return -1;
  }
  return 0;
}

// The program is stored as an 8-bit string, one character per byte. The pointer stays valid only
// while that string is held, so code that may run scripts or the matcher retains the string first.
const uint8_t* program_bytes(const regexp_data* r) { return r->program->chars8(); }

// The flags a RegExp was made with: its program's, where v also sets the
// unicode bit, which the unicode flag then does not count.
int regexp_data_flags(const regexp_data* r) {
  // For a pattern made with v, the program carries both the v bit and the unicode bit. Clearing
  // the latter makes the unicode getter answer false while unicodeSets answers true.
  int flags = regexp_all_flags(program_bytes(r), r->program->length);
  if (flags & regexp_unicode_sets) flags &= ~regexp_unicode;
  return flags;
}

script_value raise_not_object(JSContext* ctx) { return raise_type_error(ctx, "not an object"); }

// Sets this.lastIndex (throwing on failure). 0 or -1.
int set_last_index(JSContext* ctx, script_value regexp, int64_t value) {
  // This is an ordinary property write, so it may run a setter or fail on a read-only lastIndex.
  // Callers treat -1 as an exception already pending.
  return set_property(ctx, regexp, atom_lastIndex, value_from_int64(value)) < 0 ? -1 : 0;
}

// The index after `index` in `s`: one code point in unicode mode.
int64_t advance_string_index(JSString* s, int64_t index, bool unicode) {
  // Text of 8-bit units cannot hold surrogates, and the last unit has no partner, so both cases
  // step by one. The result may be length + 1, which is what ends loops that still accept a
  // position equal to the length.
  if (!unicode || index + 1 >= s->length || !s->is_wide) return index + 1;
  const uint32_t c = s->unit_at(static_cast<uint32_t>(index));
  const uint32_t next = s->unit_at(static_cast<uint32_t>(index + 1));
  // With the units D83D DE00 at index 4, unicode mode answers 6. Stepping to 5 would start the
  // next attempt in the middle of a character.
  if (c >= 0xD800 && c < 0xDC00 && next >= 0xDC00 && next < 0xE000) return index + 2;
  return index + 1;
}

// Declared ahead of its definition because has_builtin_exec compares this function's address with
// the one behind an exec property.
script_value regexp_exec(JSContext* ctx, script_value this_value, int argc, script_value* argv);

// Runs a RegExp object's program straight over a string, without exec
// results: the fast paths of match, split and replace on RegExps whose exec
// is the built-in one. Positions are in code units.
class direct_matcher {
 public:
  // 0, or -1 with the exception raised.
  int start(JSContext* ctx, script_value regexp, JSString* s) {
    // Members are filled in as they are acquired, so after a failure part way through the
    // destructor frees just what was taken. An object serves one start, since a second one would
    // overwrite owned pointers.
    ctx_ = ctx;
    s_ = s;
    regexp_data* r = regexp_record(ctx, regexp, true);
    if (!r) return -1;
    // Holding a count on the program string keeps program_ valid even if the RegExp's record is
    // given another program during the loop.
    program_string_ = retain_string(r->program);
    program_ = program_string_->chars8();
    unicode_ = program_[regexp_header_flags] & regexp_unicode;
    capture_count_ = regexp_capture_count(program_);
    // Two addresses per group, start then end. The array is left unset here because regexp_run
    // clears it before it begins.
    captures_ = static_cast<const uint8_t**>(
        ctx_alloc(ctx, sizeof(const uint8_t*) * 2 * static_cast<size_t>(capture_count_)));
    if (!captures_) return -1;
    shift_ = s->is_wide ? 1 : 0;
    // The base is kept as a byte pointer for both widths, so that index_of can use one subtraction
    // and a shift.
    base_ = s->is_wide ? reinterpret_cast<const uint8_t*>(s->chars16()) : s->chars8();
    return 0;
  }
  ~direct_matcher() {
    if (captures_) ctx_free(ctx_, captures_);
    if (program_string_) release_string(ctx_, program_string_);
  }

  // A match at or after `position` (only at it for a sticky program): 1, 0
  // for none, -1 with the exception raised.
  int run(int64_t position) {
    // The matcher accepts a start of at most the text's length, and the loops that call this check
    // their position against it beforehand. A position equal to the length is legal and lets an
    // empty match succeed at the end.
    const int outcome = regexp_run(ctx_, captures_, program_, base_, static_cast<int>(position),
                                   static_cast<int>(s_->length), shift_);
    // An interrupted run has its exception pending already, whereas running out of state memory
    // raises nothing and needs an error made here.
    if (outcome == regexp_interrupted) return -1;
    if (outcome == regexp_out_of_memory) {
      raise_internal_error(ctx_, "out of memory in regexp execution");
      return -1;
    }
    return outcome == regexp_no_match ? 0 : 1;
  }
  // Group 0 is the whole match. These two are meaningful only after run has answered 1, since a
  // failed run may leave null or stale addresses.
  uint32_t match_start() const { return index_of(captures_[0]); }
  uint32_t match_end() const { return index_of(captures_[1]); }
  int capture_count() const { return capture_count_; }
  // Capture `i` of the last match as a new string, or undefined.
  script_value capture(int i) const {
    // A group that took no part in the match has null ends and reads as undefined, which scripts
    // can tell from a group that matched the empty string.
    if (!captures_[2 * i] || !captures_[2 * i + 1]) return value_undefined;
    return substring(ctx_, s_, index_of(captures_[2 * i]), index_of(captures_[2 * i + 1]));
  }
  // Where a global loop looks next after the last match.
  int64_t next_position() const {
    const uint32_t end = match_end();
    // A match covering 2 to 5 continues at 5. An empty match at 3 must continue at 4 (or 5 past a
    // surrogate pair), or the loop would find the same empty match forever.
    return end == match_start() ? advance_string_index(s_, end, unicode_) : end;
  }
  bool unicode() const { return unicode_; }

 private:
  // The byte distance is divided by the unit size: in 16-bit text an address 6 bytes past the base
  // is index 3, in 8-bit text it is index 6.
  uint32_t index_of(const uint8_t* position) const { return static_cast<uint32_t>((position - base_) >> shift_); }

  JSContext* ctx_ = nullptr;
  // Borrowed: no count is taken, so the caller must keep the string alive for as long as this
  // object is used.
  JSString* s_ = nullptr;
  // The counted owner of the bytes that program_ points into.
  JSString* program_string_ = nullptr;
  const uint8_t* program_ = nullptr;
  const uint8_t** captures_ = nullptr;
  const uint8_t* base_ = nullptr;
  // Zero for 8-bit text and 1 for 16-bit text, used both as the matcher's width argument and to
  // turn byte distances into indexes.
  int shift_ = 0;
  int capture_count_ = 0;
  bool unicode_ = false;
};

// Whether `regexp` is a RegExp object whose exec is the built-in one. 1, 0
// or -1.
int has_builtin_exec(JSContext* ctx, script_value regexp) {
  // Other objects answer 0 even when they borrowed the built-in exec, because the direct loops
  // need a record with a program.
  if (!regexp_record(ctx, regexp, false)) return 0;
  // Reading exec can run a getter, hence the -1 answer. The object must be asked again whenever a
  // fresh decision is needed, since scripts can swap exec between calls.
  const script_value exec = get_property(ctx, regexp, atom_exec);
  if (value_is_exception(exec)) return -1;
  const bool builtin = is_native_function(reinterpret_cast<void*>(regexp_exec), exec, 0);
  release_value(ctx, exec);
  return builtin ? 1 : 0;
}

// What the built-in exec answers on a match: the match array, or only true
// (for test, which would drop the array unread).
enum class exec_answer { match_array, found };

// The names of a program's groups 1..n as atoms for a match's groups objects
// (0: no name), where of several groups sharing a name only the first that
// took part in the match counts (the others cannot have taken part). Each
// atom is counted; released with `release_group_atoms`.
void name_group_atoms(JSContext* ctx, const uint8_t* program, const uint8_t* const* captures, atom* atoms) {
  // Numbering starts at group 1 and atoms[0] is never written, so callers pass 0 as the name of
  // the whole match instead of reading that slot.
  const int capture_count = regexp_capture_count(program);
  const char* names = regexp_group_names(program);
  atom matched[regexp_max_captures];
  int matched_count = 0;
  for (int i = 1; i < capture_count; i++) {
    atoms[i] = 0;
    if (!names) continue;
    const char* name = names;
    // Names lie back to back, with an empty string for an unnamed group. For the groups
    // (?<a>.)(.)(?<b>.) the bytes are "a", NUL, NUL, "b", NUL, so the walk must advance even for a
    // group it then skips.
    names += std::strlen(names) + 1;
    if (!*name) continue;
    const atom a = atom_from_cstring(ctx, name);
    bool taken = false;
    // Take (?<a>x)|(?<a>y). On "y", group 1 is unset and both groups keep the name, so the later
    // definition replaces undefined with "y". On "x", group 1 matched, so group 2 loses its name
    // and cannot overwrite "x" with undefined.
    for (int k = 0; k < matched_count && !taken; k++) taken = matched[k] == a;
    if (taken) {
      release_atom(ctx, a);
      continue;
    }
    // Recorded without a second count: the entry in atoms owns the atom, and matched serves just
    // this lookup.
    if (captures[2 * i] && captures[2 * i + 1]) matched[matched_count++] = a;
    atoms[i] = a;
  }
}

void release_group_atoms(JSContext* ctx, const atom* atoms, int capture_count) {
  for (int i = 1; i < capture_count; i++) {
    if (atoms[i]) release_atom(ctx, atoms[i]);
  }
}

// A new object of no prototype for named groups, or undefined for a program
// without names.
script_value create_groups_object(JSContext* ctx, const uint8_t* program) {
  // Undefined is also the value scripts see as groups on a match without named groups. With no
  // prototype, a name such as "toString" is absent unless the pattern defines it.
  if (!regexp_group_names(program)) return value_undefined;
  return create_object_with_proto(ctx, value_null, class_object);
}

// Defines `value` (consumed) as `key` of `array` and, for a named group, of
// its groups object. 0 or -1.
int define_capture(JSContext* ctx, script_value array, script_value groups, uint32_t index, atom name,
                   script_value value) {
  // The value goes to two places, so the groups object gets an extra count and the array takes the
  // original one. A non-zero name occurs only when the program has names, and then groups is an
  // object.
  if (name && define_property_value(ctx, groups, name, retain_value(value), data_flags | flag_throw) < 0) {
    release_value(ctx, value);
    return -1;
  }
  return define_property_value_index(ctx, array, index, value, data_flags | flag_throw);
}

// Exec's match array for a match of `program_string` in `str` (string `s`
// whose units start at `base`, 1 << `shift` bytes each): index, input, the
// matched texts, groups and, with the d flag, indices (the start and end of
// each text).
script_value make_match_array(JSContext* ctx, const JSString* program_string, JSString* s, script_value str,
                              const uint8_t* const* captures, const uint8_t* base, int shift) {
  const uint8_t* program = program_string->chars8();
  const int capture_count = regexp_capture_count(program);
  // The argument counts addresses, not groups: group 2 has its start at 4 and its end at 5.
  auto index_of = [&](int i) { return static_cast<uint32_t>((captures[i] - base) >> shift); };
  auto defined = [&](int group) { return captures[2 * group] && captures[2 * group + 1]; };
  const script_value array = create_array(ctx);
  if (value_is_exception(array)) return array;
  atom atoms[regexp_max_captures];
  name_group_atoms(ctx, program, captures, atoms);
  const script_value groups = create_groups_object(ctx, program);
  // The chain stops at the first failure and otherwise adds index, input and groups in that order,
  // which is the order scripts see when they enumerate the array. Failures merely set the flag, so
  // that the atoms and groups below are released on one path.
  bool failed = value_is_exception(groups) ||
                define_property_value(ctx, array, atom_index, value_from_int32(static_cast<int32_t>(index_of(0))),
                                      data_flags | flag_throw) < 0 ||
                define_property_value(ctx, array, atom_input, retain_value(str), data_flags | flag_throw) < 0 ||
                define_property_value(ctx, array, atom_groups, retain_value(groups), data_flags | flag_throw) < 0;
  for (int i = 0; i < capture_count && !failed; i++) {
    // Each text is cut out as its own value. On a failure here the exception value is not passed
    // on, and the loop ends through the flag.
    const script_value value = defined(i) ? substring(ctx, s, index_of(2 * i), index_of(2 * i + 1)) : value_undefined;
    failed = value_is_exception(value) ||
             define_capture(ctx, array, groups, static_cast<uint32_t>(i), i ? atoms[i] : 0, value) < 0;
  }
  // The d flag is read through regexp_all_flags with the program's length, because flags that do
  // not fit the header's byte are stored at the program's end.
  if (!failed && (regexp_all_flags(program, program_string->length) & regexp_has_indices)) {
    const script_value indices = create_array(ctx);
    // The second object has the same names but holds index pairs instead of texts, which is why
    // the atoms are kept until after this block.
    const script_value index_groups = value_is_exception(indices) ? value_undefined
                                                                   : create_groups_object(ctx, program);
    failed = value_is_exception(indices) || value_is_exception(index_groups) ||
             define_property_value(ctx, indices, atom_groups, retain_value(index_groups), data_flags | flag_throw) <
                 0;
    for (int i = 0; i < capture_count && !failed; i++) {
      script_value pair = value_undefined;
      if (defined(i)) {
        const script_value ends[2] = {value_from_int32(static_cast<int32_t>(index_of(2 * i))),
                                      value_from_int32(static_cast<int32_t>(index_of(2 * i + 1)))};
        // A group covering units 2 to 5 gives the pair [2, 5], the end being exclusive. An unset
        // group keeps undefined in place of a pair.
        pair = create_array_from(ctx, 2, ends);
      }
      failed = value_is_exception(pair) ||
               define_capture(ctx, indices, index_groups, static_cast<uint32_t>(i), i ? atoms[i] : 0, pair) < 0;
    }
    if (!value_is_exception(index_groups)) release_value(ctx, index_groups);
    if (!failed) {
      // Defining the property hands indices over to the array. On an earlier failure nobody has
      // taken it, so the other branch releases it.
      failed = define_property_value_named(ctx, array, "indices", indices, data_flags | flag_throw) < 0;
    } else if (!value_is_exception(indices)) {
      release_value(ctx, indices);
    }
  }
  release_group_atoms(ctx, atoms, capture_count);
  if (!value_is_exception(groups)) release_value(ctx, groups);
  if (failed) {
    // Releasing the array also drops whatever was already defined on it, so a half-built result
    // never reaches a script.
    release_value(ctx, array);
    return value_exception;
  }
  return array;
}

// The built-in exec: `string` is converted; `this` must be a RegExp object.
script_value builtin_exec(JSContext* ctx, script_value this_value, script_value string,
                          exec_answer answer = exec_answer::match_array) {
  // The receiver is checked before the argument is converted, so a wrong this fails without
  // running the argument's toString.
  regexp_data* r = regexp_record(ctx, this_value, true);
  if (!r) return value_exception;
  const script_value str = to_string(ctx, string);
  if (value_is_exception(str)) return str;
  JSString* s = value_string(str);
  int64_t last_index;
  // lastIndex is read and converted even for a pattern that ignores it, since scripts can observe
  // the read. to_length also receives a failed read's exception value and reports it as an error.
  if (to_length(ctx, &last_index, get_property(ctx, this_value, atom_lastIndex)) < 0) {
    release_value(ctx, str);
    return value_exception;
  }
  // The program may be replaced by a getter of lastIndex: read it after.
  r = regexp_record(ctx, this_value, true);
  const uint8_t* program = program_bytes(r);
  const bool advancing = program[regexp_header_flags] & (regexp_global | regexp_sticky);
  // Without g or y the search starts at the beginning and lastIndex is neither used nor written.
  if (!advancing) last_index = 0;
  // On "ab" a lastIndex of 3 fails at once and is reset to 0, while 2 is still tried because an
  // empty match may succeed at the end. The check also keeps the start within what the matcher
  // accepts.
  if (last_index > s->length) {
    release_value(ctx, str);
    if (set_last_index(ctx, this_value, 0) < 0) return value_exception;
    return value_null;
  }
  // The program string is kept alive through the run: exec may not be
  // re-entered, but the record could be replaced by compile afterwards.
  JSString* program_string = retain_string(r->program);
  const int capture_count = regexp_capture_count(program);
  auto** captures =
      static_cast<const uint8_t**>(ctx_alloc(ctx, sizeof(const uint8_t*) * 2 * static_cast<size_t>(capture_count)));
  // The failure value is the default, so each early jump to the cleanup reports the pending
  // exception unless a result was stored first.
  script_value result = value_exception;
  if (!captures) goto done;
  {
    const int shift = s->is_wide ? 1 : 0;
    const uint8_t* base = s->is_wide ? reinterpret_cast<const uint8_t*>(s->chars16()) : s->chars8();
    const int outcome = regexp_run(ctx, captures, program, base, static_cast<int>(last_index),
                                   static_cast<int>(s->length), shift);
    if (outcome == regexp_interrupted) goto done;
    if (outcome == regexp_out_of_memory) {
      raise_internal_error(ctx, "out of memory in regexp execution");
      goto done;
    }
    if (outcome == regexp_no_match) {
      // A failed global or sticky attempt rewinds lastIndex, so that the next call starts over
      // from the beginning.
      if (advancing && set_last_index(ctx, this_value, 0) < 0) goto done;
      result = value_null;
      goto done;
    }
    auto index_of = [&](const uint8_t* position) { return static_cast<uint32_t>((position - base) >> shift); };
    // Stored before the match array is built, so a read-only lastIndex throws without that work.
    // For a match covering 2 to 5 it becomes 5, where the next call continues.
    if (advancing && set_last_index(ctx, this_value, index_of(captures[1])) < 0) goto done;
    if (answer == exec_answer::found) {
      result = value_true;
      goto done;
    }
    result = make_match_array(ctx, program_string, s, str, captures, base, shift);
  }
done:
  // The captures point into str and are dropped with it; the match array holds its own values by
  // now.
  if (captures) ctx_free(ctx, captures);
  release_string(ctx, program_string);
  release_value(ctx, str);
  return result;
}

// Calls `exec` (consumed), the value of regexp's exec property: a callable
// one must answer an object or null; otherwise the built-in exec runs.
script_value regexp_exec_with(JSContext* ctx, script_value regexp, script_value exec, script_value string) {
  // A replaced exec is called with the RegExp as this. An answer other than an object or null is a
  // TypeError, because callers read properties from it.
  if (is_callable(ctx, exec)) {
    script_value arg = string;
    const script_value result = call_function_free(ctx, exec, regexp, 1, &arg);
    if (value_is_exception(result)) return result;
    if (!value_is_object(result) && !value_is_null(result)) {
      release_value(ctx, result);
      return raise_type_error(ctx, "RegExp exec method must return an object or null");
    }
    return result;
  }
  release_value(ctx, exec);
  // Reached for an exec that cannot be called. The built-in exec then requires a real RegExp
  // object, so other receivers get a class error.
  return builtin_exec(ctx, regexp, string);
}

// ---- Constructor and prototype ----

// Takes the pattern and program of RegExp object `from` into `r`.
void take_strings(JSContext* ctx, regexp_data* r, JSString* pattern, JSString* program) {
  // Both new strings are retained before the old ones are released, so compiling a RegExp from
  // itself works: releasing first could free the very strings about to be stored.
  retain_string(pattern);
  retain_string(program);
  release_string(ctx, r->pattern);
  release_string(ctx, r->program);
  r->pattern = pattern;
  r->program = program;
}

script_value regexp_constructor(JSContext* ctx, script_value new_target, int argc, script_value* argv, int) {
  const script_value pattern = argc > 0 ? argv[0] : value_undefined;
  const script_value flags = argc > 1 ? argv[1] : value_undefined;
  // This asks the object's Symbol.match property and can therefore run a getter. It is separate
  // from the record lookup further down, which looks at the object's class.
  const int pattern_is_regexp = is_regexp(ctx, pattern);
  if (pattern_is_regexp < 0) return value_exception;
  // Called without new. RegExp(re) hands back re itself when its constructor is this RegExp and no
  // flags are given, while new RegExp(re) makes a new object.
  if (value_is_undefined(new_target)) {
    new_target = ctx->regexp_constructor;
    if (pattern_is_regexp && value_is_undefined(flags)) {
      const script_value c = get_property(ctx, pattern, atom_constructor);
      if (value_is_exception(c)) return c;
      const bool same = same_value(ctx, c, new_target);
      release_value(ctx, c);
      if (same) return retain_value(pattern);
    }
  }
  script_value p;
  script_value f;
  if (regexp_data* r = regexp_record(ctx, pattern, false)) {
    if (value_is_undefined(flags)) {
      // The pattern and flags are unchanged, so the new object shares the compiled program and
      // skips compilation. regexp_create consumes its arguments, hence the added counts.
      return regexp_create(ctx, new_target, retain_value(string_value(r->pattern)),
                           retain_value(string_value(r->program)));
    }
    // New flags need a new program, as the flags shape the compiled code. The record's text is
    // used rather than the source property, which scripts may have overridden.
    p = retain_value(string_value(r->pattern));
    f = retain_value(flags);
  } else if (pattern_is_regexp) {
    // An object that merely claims to be a RegExp through Symbol.match has no record, so its
    // source and flags properties stand in for it.
    p = get_property(ctx, pattern, atom_source);
    if (value_is_exception(p)) return p;
    f = value_is_undefined(flags) ? get_property(ctx, pattern, atom_flags) : retain_value(flags);
    if (value_is_exception(f)) {
      release_value(ctx, p);
      return f;
    }
  } else {
    p = retain_value(pattern);
    f = retain_value(flags);
  }
  // An absent pattern is the empty one, not the text "undefined". The same applies when a
  // RegExp-like object has an undefined source.
  if (value_is_undefined(p)) {
    p = atom_to_string(ctx, atom_empty_string);
  } else {
    p = to_string_free(ctx, p);
    if (value_is_exception(p)) {
      release_value(ctx, f);
      return p;
    }
  }
  // compile_regexp consumes both arguments. The pattern gets an extra count because the new object
  // stores it too, and f must not be released after this call on either outcome.
  const script_value program = compile_regexp(ctx, retain_value(p), f);
  if (value_is_exception(program)) {
    release_value(ctx, p);
    return program;
  }
  return regexp_create(ctx, new_target, p, program);
}

script_value regexp_compile_method(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  regexp_data* r = regexp_record(ctx, this_value, true);
  if (!r) return value_exception;
  const script_value pattern = argc > 0 ? argv[0] : value_undefined;
  const script_value flags = argc > 1 ? argv[1] : value_undefined;
  if (regexp_data* from = regexp_record(ctx, pattern, false)) {
    // A RegExp argument brings its own flags, so separate ones are refused rather than merged.
    if (!value_is_undefined(flags)) return raise_type_error(ctx, "flags must be undefined");
    // No script has run since r was looked up, so the record can be used directly here, unlike in
    // the other branch.
    take_strings(ctx, r, from->pattern, from->program);
  } else {
    const script_value p = value_is_undefined(pattern) ? atom_to_string(ctx, atom_empty_string) : to_string(ctx, pattern);
    if (value_is_exception(p)) return p;
    const script_value program = compile_regexp(ctx, retain_value(p), retain_value(flags));
    if (value_is_exception(program)) {
      release_value(ctx, p);
      return program;
    }
    // Conversions may have run scripts: look the record up again.
    r = regexp_record(ctx, this_value, true);
    take_strings(ctx, r, value_string(p), value_string(program));
    // take_strings added counts of its own, so the two local ones are given up here.
    release_value(ctx, p);
    release_value(ctx, program);
  }
  // Positions left from the old pattern mean nothing for the new one. The record has already been
  // changed by now, so a throwing write leaves the new program in place.
  if (set_last_index(ctx, this_value, 0) < 0) return value_exception;
  return retain_value(this_value);
}

bool is_regexp_prototype(JSContext* ctx, script_value v) {
  // The prototype is a plain object without a record, so accessors that need one have to recognize
  // it by identity and answer specially instead of throwing.
  return value_is_object(v) && value_object(v) == value_object(ctx->class_prototypes[class_regexp]);
}

script_value regexp_get_source(JSContext* ctx, script_value this_value) {
  if (!value_is_object(this_value)) return raise_not_object(ctx);
  if (is_regexp_prototype(ctx, this_value)) return string_from_cstring(ctx, "(?:)");
  regexp_data* r = regexp_record(ctx, this_value, true);
  if (!r) return value_exception;
  JSString* p = r->pattern;
  // An empty source would print as "//", which begins a comment in script text, so an equivalent
  // empty group is shown instead.
  if (p->length == 0) return string_from_cstring(ctx, "(?:)");
  string_builder b;
  if (string_builder::init(ctx, &b, static_cast<int>(p->length), p->is_wide) < 0) return value_exception;
  bool in_class = false;
  for (uint32_t i = 0; i < p->length; i++) {
    const uint32_t c = p->unit_at(i);
    // A backslash and the character after it are copied together. This keeps "\/" from being
    // escaped twice and keeps "\[" from being taken as the start of a class.
    if (c == '\\') {
      (void)b.put_unit(c);
      if (i + 1 < p->length) (void)b.put_unit(p->unit_at(++i));
    } else if (c == '\n') {
      (void)b.put_cstring("\\n");
    } else if (c == '\r') {
      (void)b.put_cstring("\\r");
    } else if (c == '/' && !in_class) {
      (void)b.put_cstring("\\/");
    } else if (c == '[') {
      in_class = true;
      (void)b.put_unit(c);
      if (i + 1 < p->length && p->unit_at(i + 1) == ']') (void)b.put_unit(p->unit_at(++i));
    } else {
      if (c == ']') in_class = false;
      (void)b.put_unit(c);
    }
  }
  return b.finish();
}

script_value regexp_get_flag(JSContext* ctx, script_value this_value, int magic) {
  if (!value_is_object(this_value)) return raise_not_object(ctx);
  if (regexp_data* r = regexp_record(ctx, this_value, false)) {
    // The magic argument is one regexp_flag bit from the prototype table, so this function serves
    // all eight flag getters.
    return value_from_bool(regexp_data_flags(r) & magic);
  }
  if (is_regexp_prototype(ctx, this_value)) return value_undefined;
  return raise_class_mismatch(ctx, class_regexp);
}

script_value regexp_get_flags(JSContext* ctx, script_value this_value) {
  if (!value_is_object(this_value)) return raise_not_object(ctx);
  // One slot per table row suffices, since a row adds at most one letter. No terminator is stored,
  // because the length is passed along with the text.
  char text[std::size(flag_names)];
  int n = 0;
  for (const flag_name& f : flag_names) {
    // The flags are read through the properties and not from the record, so overridden getters
    // count and this also works on objects that are not RegExps.
    const int on = to_boolean_free(ctx, get_property_named(ctx, this_value, f.getter));
    if (on < 0) return value_exception;
    if (on) text[n++] = f.letter;
  }
  return string_from_latin1(ctx, text, static_cast<size_t>(n));
}

script_value regexp_to_string(JSContext* ctx, script_value this_value, int, script_value*) {
  if (!value_is_object(this_value)) return raise_not_object(ctx);
  // Both parts come from properties, so toString works on a non-RegExp object as well. With source
  // "a" and flags "g" the result is "/a/g".
  script_value source = get_property(ctx, this_value, atom_source);
  if (value_is_exception(source)) return source;
  source = to_string_free(ctx, source);
  if (value_is_exception(source)) return source;
  script_value flags = get_property(ctx, this_value, atom_flags);
  if (!value_is_exception(flags)) flags = to_string_free(ctx, flags);
  if (value_is_exception(flags)) {
    release_value(ctx, source);
    return flags;
  }
  string_builder b;
  if (string_builder::init(ctx, &b, static_cast<int>(value_string(source)->length) + 8, false) < 0) {
    release_value(ctx, source);
    release_value(ctx, flags);
    return value_exception;
  }
  (void)b.put_unit('/');
  (void)b.put_substring(value_string(source), 0, value_string(source)->length);
  (void)b.put_unit('/');
  (void)b.put_substring(value_string(flags), 0, value_string(flags)->length);
  release_value(ctx, source);
  release_value(ctx, flags);
  return b.finish();
}

script_value regexp_exec(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  // Shares its body with test through builtin_exec; the default answer there is the full match
  // array.
  return builtin_exec(ctx, this_value, argc > 0 ? argv[0] : value_undefined);
}

script_value regexp_test(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  if (!value_is_object(this_value)) return raise_not_object(ctx);
  const script_value string = argc > 0 ? argv[0] : value_undefined;
  const script_value exec = get_property(ctx, this_value, atom_exec);
  if (value_is_exception(exec)) return exec;
  script_value result;
  if (is_native_function(reinterpret_cast<void*>(regexp_exec), exec, 0)) {
    // The built-in exec, called directly: the match array is not built.
    release_value(ctx, exec);
    // lastIndex is still read and updated exactly as for exec, so repeated test calls on a global
    // pattern advance in the same way.
    result = builtin_exec(ctx, this_value, string, exec_answer::found);
  } else {
    result = regexp_exec_with(ctx, this_value, exec, string);
  }
  if (value_is_exception(result)) return result;
  // A successful answer is either true or an object, so null alone means no match.
  const bool found = !value_is_null(result);
  release_value(ctx, result);
  return value_from_bool(found);
}

// The matched texts of a global match into `array`, then lastIndex 0 as
// after the standard loop. The number of matches, or -1.
int64_t match_all_direct(JSContext* ctx, script_value regexp, script_value str, script_value array) {
  JSString* s = value_string(str);
  direct_matcher m;
  if (m.start(ctx, regexp, s) < 0) return -1;
  int64_t count = 0;
  for (int64_t position = 0; position <= s->length; position = m.next_position()) {
    const int found = m.run(position);
    if (found < 0) return -1;
    // No later start can succeed after a failure: a searching program has tried them already, and
    // a sticky one must stop at its first gap.
    if (!found) break;
    const script_value matched = substring(ctx, s, m.match_start(), m.match_end());
    if (value_is_exception(matched) ||
        define_property_value_index(ctx, array, static_cast<uint32_t>(count), matched, data_flags | flag_throw) < 0) {
      // The define call takes over the matched text even when it fails. The array stays with the
      // caller, which releases it on -1.
      return -1;
    }
    count++;
  }
  return set_last_index(ctx, regexp, 0) < 0 ? -1 : count;
}

bool has_flag(JSString* flags, char letter) {
  for (uint32_t i = 0; i < flags->length; i++) {
    if (flags->unit_at(i) == static_cast<uint32_t>(letter)) return true;
  }
  return false;
}

// Whether the "flags" text of `rx` holds g and u, read once as match and
// replace do. 0, or -1 after an error.
int read_global_unicode(JSContext* ctx, script_value rx, bool* global, bool* unicode) {
  // A throwing flags getter gives an exception value that to_string_free passes through, so one
  // check covers both steps.
  const script_value flags = to_string_free(ctx, get_property(ctx, rx, atom_flags));
  if (value_is_exception(flags)) return -1;
  *global = has_flag(value_string(flags), 'g');
  *unicode = has_flag(value_string(flags), 'u') || has_flag(value_string(flags), 'v');
  release_value(ctx, flags);
  return 0;
}

script_value regexp_symbol_match(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  if (!value_is_object(this_value)) return raise_not_object(ctx);
  const script_value str = to_string(ctx, argc > 0 ? argv[0] : value_undefined);
  if (value_is_exception(str)) return str;
  bool global = false, unicode = false;
  const int read = read_global_unicode(ctx, this_value, &global, &unicode);
  if (read < 0 || !global) {
    // Without g, match is a single exec call and the answer is exec's own match array or null.
    const script_value r = read < 0 ? value_exception : regexp_exec_method(ctx, this_value, str);
    release_value(ctx, str);
    return r;
  }
  script_value array = value_exception;
  // Needed by the loop at the bottom, which continues from lastIndex. A global match covers the
  // whole text whatever position an earlier exec left behind.
  if (set_last_index(ctx, this_value, 0) < 0) goto fail;
  array = create_array(ctx);
  if (value_is_exception(array)) goto fail;
  {
    // With the built-in exec, the matches are read straight from the matcher.
    const int direct = has_builtin_exec(ctx, this_value);
    if (direct < 0) goto fail;
    if (direct) {
      const int found = match_all_direct(ctx, this_value, str, array);
      if (found < 0) goto fail;
      release_value(ctx, str);
      // A global match that finds nothing answers null rather than an empty array, so the array is
      // thrown away.
      if (found) return array;
      release_value(ctx, array);
      return value_null;
    }
  }
  for (uint32_t n = 0;; n++) {
    const script_value result = regexp_exec_method(ctx, this_value, str);
    if (value_is_exception(result)) goto fail;
    if (value_is_null(result)) {
      release_value(ctx, str);
      if (n > 0) return array;
      release_value(ctx, array);
      return value_null;
    }
    // Only the text at index 0 is kept; the rest of the exec result is dropped. It goes through
    // to_string because a replaced exec may answer arbitrary objects.
    const script_value matched = to_string_free(ctx, get_property_index(ctx, result, 0));
    release_value(ctx, result);
    if (value_is_exception(matched)) goto fail;
    const bool empty = value_string(matched)->length == 0;
    if (define_property_value_index(ctx, array, n, matched, data_flags | flag_throw) < 0) goto fail;
    // After an empty match exec leaves lastIndex where the match began, so it is moved on by one
    // character here; otherwise the loop would never end. The value is read back from the property
    // because exec may be a script's function.
    if (empty) {
      int64_t this_index;
      if (to_length(ctx, &this_index, get_property(ctx, this_value, atom_lastIndex)) < 0) goto fail;
      if (set_last_index(ctx, this_value, advance_string_index(value_string(str), this_index, unicode)) < 0) {
        goto fail;
      }
    }
  }
fail:
  // Jumps from before the array's creation arrive with the exception value here, which is why
  // array starts out as value_exception.
  release_value(ctx, array);
  release_value(ctx, str);
  return value_exception;
}

script_value regexp_symbol_search(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  if (!value_is_object(this_value)) return raise_not_object(ctx);
  const script_value str = to_string(ctx, argc > 0 ? argv[0] : value_undefined);
  if (value_is_exception(str)) return str;
  script_value result = value_exception;
  script_value current = value_undefined;
  // Search must leave lastIndex as it found it, so the value is saved unconverted and put back
  // after the one exec call.
  const script_value previous = get_property(ctx, this_value, atom_lastIndex);
  if (value_is_exception(previous)) goto done;
  // Writing only on a difference avoids needless writes, which would throw on a frozen RegExp.
  // same_value tells -0 from 0, so a lastIndex of -0 is replaced.
  if (!same_value(ctx, previous, value_from_int32(0)) &&
      set_property(ctx, this_value, atom_lastIndex, value_from_int32(0)) < 0) {
    goto done;
  }
  result = regexp_exec_method(ctx, this_value, str);
  if (value_is_exception(result)) goto done;
  current = get_property(ctx, this_value, atom_lastIndex);
  // A sticky or global exec has moved lastIndex, and the saved value goes back even when nothing
  // was found. If that fails, the result of the search is discarded in favour of the exception.
  if (value_is_exception(current) || (!same_value(ctx, current, previous) &&
                                      set_property(ctx, this_value, atom_lastIndex, retain_value(previous)) < 0)) {
    release_value(ctx, result);
    result = value_exception;
    goto done;
  }
  if (value_is_null(result)) {
    result = value_from_int32(-1);
  } else {
    // With a replaced exec this is whatever its result holds as index, passed on unconverted. A
    // throwing getter gives an exception value that is returned the same way.
    const script_value index = get_property(ctx, result, atom_index);
    release_value(ctx, result);
    result = index;
  }
done:
  release_value(ctx, current);
  release_value(ctx, previous);
  release_value(ctx, str);
  return result;
}


// SpeciesConstructor with the realm's RegExp as the default.
script_value species_constructor(JSContext* ctx, script_value object) {
  const script_value c = get_property(ctx, object, atom_constructor);
  if (value_is_exception(c)) return c;
  // A missing constructor property, or a missing or null Symbol.species on it, selects the realm's
  // RegExp. Each path returns a counted value that the caller releases.
  if (value_is_undefined(c)) return retain_value(ctx->regexp_constructor);
  if (!value_is_object(c)) {
    release_value(ctx, c);
    return raise_type_error(ctx, "not an object");
  }
  const script_value species = get_property(ctx, c, atom_symbol_species);
  release_value(ctx, c);
  if (value_is_exception(species)) return species;
  if (value_is_undefined(species) || value_is_null(species)) return retain_value(ctx->regexp_constructor);
  if (!is_constructor(species)) {
    release_value(ctx, species);
    return raise_type_error(ctx, "not a constructor");
  }
  return species;
}

// new C(regexp, flags) through the species constructor; `flags` consumed.
script_value construct_species(JSContext* ctx, script_value regexp, script_value flags) {
  const script_value c = species_constructor(ctx, regexp);
  if (value_is_exception(c)) {
    release_value(ctx, flags);
    return c;
  }
  // The arguments are lent to the call. The regexp stays the caller's, while flags is released
  // here on both outcomes.
  script_value args[2] = {regexp, flags};
  const script_value result = call_constructor(ctx, c, c, 2, args);
  release_value(ctx, c);
  release_value(ctx, flags);
  return result;
}

// The split loop over a sticky splitter whose exec is the built-in one:
// pieces and captures into `array`, at most `limit` entries. 0 or -1.
int split_direct(JSContext* ctx, script_value splitter, JSString* s, script_value array, uint32_t limit) {
  direct_matcher m;
  if (m.start(ctx, splitter, s) < 0) return -1;
  uint32_t count = 0;
  uint32_t p = 0;
  auto put = [&](script_value v) {
    // Wraps each substring or capture, so a failed one becomes -1. The count rises with each
    // stored entry, and the loop compares it with the limit straight after.
    if (value_is_exception(v)) return -1;
    return define_property_value_index(ctx, array, count++, v, data_flags | flag_throw) < 0 ? -1 : 0;
  };
  // Here p is where the current piece begins and q is where the separator is tried. For "a,b"
  // split at a comma: q = 0 fails, q = 1 matches to 2 and stores "a", then p = q = 2 and the tail
  // "b" follows after the loop.
  for (uint32_t q = 0; q < s->length;) {
    const int found = m.run(q);
    if (found < 0) return -1;
    const uint32_t e = found ? m.match_end() : p;
    // A match that ends where the piece begins would add an empty piece without progress. For an
    // empty separator on "ab", q = 0 ends at 0 = p and is skipped, q = 1 ends at 1 and stores "a",
    // and the tail is "b".
    if (!found || e == p) {
      q = static_cast<uint32_t>(advance_string_index(s, q, m.unicode()));
      continue;
    }
    if (put(substring(ctx, s, p, q)) < 0) return -1;
    // The limit is tested for equality after each entry, which depends on the caller having dealt
    // with a limit of 0 already.
    if (count == limit) return 0;
    p = e;
    for (int i = 1; i < m.capture_count(); i++) {
      if (put(m.capture(i)) < 0) return -1;
      if (count == limit) return 0;
    }
    q = p;
  }
  // The tail is stored even when empty, so "a," split at the comma gives "a" and "".
  return put(substring(ctx, s, p, s->length));
}

script_value regexp_symbol_split(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  if (!value_is_object(this_value)) return raise_not_object(ctx);
  const script_value str = to_string(ctx, argc > 0 ? argv[0] : value_undefined);
  if (value_is_exception(str)) return str;
  JSString* s = value_string(str);
  script_value splitter = value_undefined;
  script_value array = value_exception;
  script_value flags = to_string_free(ctx, get_property(ctx, this_value, atom_flags));
  uint32_t limit = 0xFFFFFFFF;
  uint32_t count = 0;
  uint32_t p = 0;
  bool unicode;
  if (value_is_exception(flags)) goto fail;
  unicode = has_flag(value_string(flags), 'u') || has_flag(value_string(flags), 'v');
  // The splitter must match exactly at the tried position and not search ahead, so the sticky flag
  // is added: "g" becomes "gy". It goes on a new object, so the receiver's own flags and lastIndex
  // stay untouched.
  if (!has_flag(value_string(flags), 'y')) {
    flags = concat_values(ctx, flags, string_from_cstring(ctx, "y"));
    if (value_is_exception(flags)) goto fail;
  }
  // construct_species consumes flags on success and failure alike, which is why neither exit below
  // releases them.
  splitter = construct_species(ctx, this_value, flags);
  if (value_is_exception(splitter)) goto fail;
  if (argc > 1 && !value_is_undefined(argv[1])) {
    int32_t v;
    if (to_int32(ctx, &v, argv[1]) < 0) goto fail;
    // The signed result is reinterpreted as unsigned, so a limit of -1 becomes 4294967295, in
    // effect no limit.
    limit = static_cast<uint32_t>(v);
  }
  array = create_array(ctx);
  if (value_is_exception(array) || limit == 0) goto done;
  // An empty text never enters the loops. If the separator matches it the result is an empty
  // array, otherwise an array holding the empty string.
  if (s->length == 0) {
    const script_value z = regexp_exec_method(ctx, splitter, str);
    if (value_is_exception(z)) goto fail;
    const bool matched = !value_is_null(z);
    release_value(ctx, z);
    if (!matched && define_property_value_index(ctx, array, 0, retain_value(str), data_flags | flag_throw) < 0) {
      goto fail;
    }
    goto done;
  }
  {
    // With the built-in exec, the sticky splitter's program runs straight
    // at each position.
    const int direct = has_builtin_exec(ctx, splitter);
    if (direct < 0) goto fail;
    if (direct) {
      if (split_direct(ctx, splitter, s, array, limit) < 0) goto fail;
      goto done;
    }
  }
  for (uint32_t q = 0; q < s->length;) {
    // The loop steers the splitter through its lastIndex, since a sticky exec starts there and
    // stores its match's end there.
    if (set_last_index(ctx, splitter, q) < 0) goto fail;
    const script_value z = regexp_exec_method(ctx, splitter, str);
    if (value_is_exception(z)) goto fail;
    if (value_is_null(z)) {
      q = static_cast<uint32_t>(advance_string_index(s, q, unicode));
      continue;
    }
    int64_t e;
    if (to_length(ctx, &e, get_property(ctx, splitter, atom_lastIndex)) < 0) {
      release_value(ctx, z);
      goto fail;
    }
    // A replaced exec can leave an end past the text. Clamping keeps p, and the substring bounds
    // taken from it, inside the string.
    if (e > s->length) e = s->length;
    // Same rule as in split_direct: no progress since the last piece means no separator here, so
    // one character is skipped.
    if (e == p) {
      release_value(ctx, z);
      q = static_cast<uint32_t>(advance_string_index(s, q, unicode));
      continue;
    }
    if (define_property_value_index(ctx, array, count++, substring(ctx, s, p, q), data_flags | flag_throw) < 0) {
      release_value(ctx, z);
      goto fail;
    }
    if (count == limit) {
      release_value(ctx, z);
      goto done;
    }
    p = static_cast<uint32_t>(e);
    int64_t captures;
    // The number of captures comes from the result object and not from a program, because any
    // object may have been returned by exec.
    if (to_length(ctx, &captures, get_property(ctx, z, atom_length)) < 0) {
      release_value(ctx, z);
      goto fail;
    }
    // Captures of the separator are spliced between the pieces: "a1b" split by /(\d)/ gives "a",
    // "1", "b". Entry 0 is the separator's text and is left out.
    for (int64_t i = 1; i < captures; i++) {
      const script_value capture = get_property_int64(ctx, z, i);
      if (value_is_exception(capture) ||
          define_property_value_index(ctx, array, count++, capture, data_flags | flag_throw) < 0) {
        release_value(ctx, z);
        goto fail;
      }
      if (count == limit) {
        release_value(ctx, z);
        goto done;
      }
    }
    release_value(ctx, z);
    q = p;
  }
  if (define_property_value_index(ctx, array, count, substring(ctx, s, p, s->length), data_flags | flag_throw) < 0) {
    goto fail;
  }
done:
  release_value(ctx, splitter);
  release_value(ctx, str);
  return array;
fail:
  release_value(ctx, array);
  release_value(ctx, splitter);
  release_value(ctx, str);
  return value_exception;
}

// The results of a replace, in a list that keeps four entries inline and
// then grows by half through the context's allocator. Entries are owned.
struct value_list {
  script_value inline_values[4];
  // Points into the object itself until the list grows. A copied value_list would refer to the
  // original's storage, so it must stay where it was made.
  script_value* values = inline_values;
  uint32_t count = 0;
  uint32_t capacity = 4;

  int push(JSContext* ctx, script_value v) {
    if (count == capacity) {
      // Capacities run 4, 6, 9, 13 and so on.
      const uint32_t grown = capacity + capacity / 2;
      // The inline entries are not a heap block, so the first growth passes null to get a new
      // block, and the entries are then copied by hand. Later growth lets realloc move them.
      void* block = values == inline_values ? nullptr : values;
      auto* moved = static_cast<script_value*>(ctx_realloc(ctx, block, sizeof(script_value) * grown));
      if (!moved) {
        // The value is consumed even on failure, so the caller has nothing to clean up; the
        // entries already held stay valid for release.
        release_value(ctx, v);
        return -1;
      }
      if (values == inline_values) std::memcpy(moved, inline_values, sizeof(inline_values));
      values = moved;
      capacity = grown;
    }
    values[count++] = v;
    return 0;
  }

  void release(JSContext* ctx) {
    for (uint32_t i = 0; i < count; i++) release_value(ctx, values[i]);
    if (values != inline_values) ctx_free(ctx, values);
  }
};

// The fast path of a global replace by the empty string on a RegExp whose
// exec is the built-in one: runs the matcher directly and copies the text
// between matches. lastIndex ends at 0, as after the standard loop.
script_value regexp_delete_matches(JSContext* ctx, script_value regexp, script_value str) {
  if (set_last_index(ctx, regexp, 0) < 0) return value_exception;
  JSString* s = value_string(str);
  direct_matcher m;
  if (m.start(ctx, regexp, s) < 0) return value_exception;
  string_builder b;
  // The builder starts with the text's own width, since the output consists of nothing but pieces
  // of that text.
  if (string_builder::init(ctx, &b, 0, s->is_wide) < 0) return value_exception;
  uint32_t copied = 0;
  for (int64_t position = 0; position <= s->length; position = m.next_position()) {
    const int found = m.run(position);
    if (found < 0) {
      b.discard();
      return value_exception;
    }
    if (!found) break;
    (void)b.put_substring(s, copied, m.match_start());
    // For "aXbX" without its X: the match 1 to 2 keeps "a" and the match 3 to 4 keeps "b". The
    // attempt at 4 finds nothing, and the tail from 4 on is empty.
    copied = m.match_end();
  }
  (void)b.put_substring(s, copied, s->length);
  script_value result = b.finish();
  if (!value_is_exception(result) && set_last_index(ctx, regexp, 0) < 0) {
    release_value(ctx, result);
    result = value_exception;
  }
  return result;
}

// Whether a global replace by the empty string may take the fast path: a
// RegExp object whose constructor is the realm's RegExp and whose exec is
// the built-in one. 1, 0 or -1.
int regexp_is_pristine(JSContext* ctx, script_value regexp) {
  if (!regexp_record(ctx, regexp, false)) return 0;
  const script_value c = get_property(ctx, regexp, atom_constructor);
  if (value_is_exception(c)) return -1;
  // Compared by identity, so a subclass or an altered constructor property sends the replace to
  // the general loop.
  const bool same_constructor = value_is_object(c) && value_is_object(ctx->regexp_constructor) &&
                                value_object(c) == value_object(ctx->regexp_constructor);
  release_value(ctx, c);
  if (!same_constructor) return 0;
  return has_builtin_exec(ctx, regexp);
}

// The replacement text of one exec result: the replacer's result, or the
// substitution of `replacement`. `result` is not consumed.
script_value replace_one(JSContext* ctx, script_value result, script_value str, script_value replace_value,
                         script_value replacement, int64_t* position, uint32_t* matched_length) {
  int64_t length;
  if (to_length(ctx, &length, get_property(ctx, result, atom_length)) < 0) return value_exception;
  // Length counts the whole match too, so a result of length 3 has two captures. A custom result
  // of length 0 is treated as having none.
  const int64_t capture_count = length > 1 ? length - 1 : 0;
  const script_value matched = to_string_free(ctx, get_property_index(ctx, result, 0));
  if (value_is_exception(matched)) return matched;
  *matched_length = value_string(matched)->length;
  int64_t index;
  if (to_int64_sat_free(ctx, &index, get_property(ctx, result, atom_index)) < 0) {
    release_value(ctx, matched);
    return value_exception;
  }
  const int64_t string_length = value_string(str)->length;
  *position = index < 0 ? 0 : index > string_length ? string_length : index;
  // args: matched, the captures, position, string, and groups when present.
  const size_t arg_count = static_cast<size_t>(capture_count) + 4;
  auto* args = static_cast<script_value*>(ctx_alloc(ctx, sizeof(script_value) * arg_count));
  if (!args) {
    release_value(ctx, matched);
    return value_exception;
  }
  // From here on the cleanup owns matched through args, and filled counts the entries it has to
  // release.
  args[0] = matched;
  size_t filled = 1;
  script_value out = value_exception;
  script_value groups = value_undefined;
  for (int64_t n = 1; n <= capture_count; n++) {
    script_value capture = get_property_int64(ctx, result, n);
    // An unset capture stays undefined for the replacer instead of turning into the text
    // "undefined".
    if (!value_is_undefined(capture)) capture = to_string_free(ctx, capture);
    if (value_is_exception(capture)) goto done;
    args[filled++] = capture;
  }
  groups = get_property(ctx, result, atom_groups);
  if (value_is_exception(groups)) goto done;
  if (is_callable(ctx, replace_value)) {
    args[filled] = value_from_int64(*position);
    // str and groups are lent to the call: they lie past filled, so the release loop skips them.
    // groups is released once through its own variable.
    args[filled + 1] = str;
    args[filled + 2] = groups;
    const int argc = static_cast<int>(filled) + (value_is_undefined(groups) ? 2 : 3);
    out = to_string_free(ctx, call_function(ctx, replace_value, value_undefined, argc, args));
  } else {
    if (!value_is_undefined(groups)) {
      // The substitution reads names as properties, so a custom exec's primitive groups value is
      // wrapped first, and null raises an error here. A replacer function gets the value
      // unwrapped.
      const script_value object = to_object(ctx, groups);
      release_value(ctx, groups);
      groups = object;
      if (value_is_exception(groups)) goto done;
    }
    // get_substitution reads the captures as an array whose element 0 is
    // the match.
    const script_value captures = create_array(ctx);
    if (value_is_exception(captures)) goto done;
    for (size_t i = 0; i < filled; i++) {
      if (define_property_value_index(ctx, captures, static_cast<uint32_t>(i), retain_value(args[i]),
                                      data_flags | flag_throw) < 0) {
        release_value(ctx, captures);
        goto done;
      }
    }
    out = get_substitution(ctx, matched, str, *position, captures, groups, replacement);
    release_value(ctx, captures);
  }
done:
  release_value(ctx, groups);
  for (size_t i = 0; i < filled; i++) release_value(ctx, args[i]);
  ctx_free(ctx, args);
  return out;
}

script_value regexp_symbol_replace(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  if (!value_is_object(this_value)) return raise_not_object(ctx);
  const script_value str = to_string(ctx, argc > 0 ? argv[0] : value_undefined);
  if (value_is_exception(str)) return str;
  JSString* s = value_string(str);
  const script_value replace_value = argc > 1 ? argv[1] : value_undefined;
  const bool functional = is_callable(ctx, replace_value);
  script_value replacement = value_undefined;
  script_value out = value_exception;
  value_list results;
  string_builder b;
  bool global = false;
  bool unicode = false;
  uint32_t next_position = 0;
  if (!functional) {
    // A replacement that is not a function is converted once, up front, before the flags are read
    // and before matching starts.
    replacement = to_string(ctx, replace_value);
    if (value_is_exception(replacement)) goto done;
  }
  if (read_global_unicode(ctx, this_value, &global, &unicode) < 0) goto done;
  if (global) {
    // Removing matches needs neither captures nor substitution, so the empty replacement can skip
    // building match arrays altogether.
    if (!functional && value_string(replacement)->length == 0) {
      const int pristine = regexp_is_pristine(ctx, this_value);
      if (pristine < 0) goto done;
      if (pristine) {
        out = regexp_delete_matches(ctx, this_value, str);
        goto done;
      }
    }
    if (set_last_index(ctx, this_value, 0) < 0) goto done;
  }
  for (;;) {
    // Matches are all collected before a replacement is computed, so a replacer function that
    // changes lastIndex or the RegExp cannot disturb the search.
    const script_value result = regexp_exec_method(ctx, this_value, str);
    if (value_is_exception(result)) goto done;
    if (value_is_null(result)) break;
    // The list takes ownership at once, so the later error jumps need not release result
    // themselves, although it is still used below.
    if (results.push(ctx, result) < 0) goto done;
    if (!global) break;
    const script_value matched = to_string_free(ctx, get_property_index(ctx, result, 0));
    if (value_is_exception(matched)) goto done;
    const bool empty = value_string(matched)->length == 0;
    release_value(ctx, matched);
    // Exec stays in place after an empty match, so lastIndex is advanced by hand, over a whole
    // surrogate pair in unicode mode.
    if (empty) {
      int64_t this_index;
      if (to_length(ctx, &this_index, get_property(ctx, this_value, atom_lastIndex)) < 0 ||
          set_last_index(ctx, this_value, advance_string_index(s, this_index, unicode)) < 0) {
        goto done;
      }
    }
  }
  if (string_builder::init(ctx, &b, 0, false) < 0) goto done;
  for (uint32_t i = 0; i < results.count; i++) {
    int64_t position;
    uint32_t matched_length;
    const script_value piece =
        replace_one(ctx, results.values[i], str, replace_value, replacement, &position, &matched_length);
    if (value_is_exception(piece)) {
      b.discard();
      goto done;
    }
    // A position behind the text already copied (a custom exec) is skipped.
    if (position >= next_position) {
      (void)b.put_substring(s, next_position, static_cast<uint32_t>(position));
      (void)b.put_value(piece);
      // For "a1b2" with each digit replaced by "#": the result at 1 copies "a" and "#" and sets
      // this to 2, then the result at 3 copies "b" and "#" and sets it to 4.
      next_position = static_cast<uint32_t>(position) + matched_length;
    }
    release_value(ctx, piece);
  }
  // The test also covers a custom result whose matched text reaches past the end of the string,
  // where next_position exceeds the length and no tail is left.
  if (next_position < s->length) (void)b.put_substring(s, next_position, s->length);
  out = b.finish();
done:
  results.release(ctx);
  release_value(ctx, replacement);
  release_value(ctx, str);
  return out;
}

// The record of a RegExp String Iterator (class 47); both values are owned.
struct regexp_string_iterator {
  // The separate RegExp made by matchAll, not the one it was called on, so iterating does not move
  // the original's lastIndex.
  script_value regexp;
  script_value string;
  bool global;
  bool unicode;
  // Set once exec finds nothing, or after the one result of a non-global pattern; from then on
  // next answers without calling exec.
  bool done;
};

script_value regexp_symbol_match_all(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  if (!value_is_object(this_value)) return raise_not_object(ctx);
  const script_value str = to_string(ctx, argc > 0 ? argv[0] : value_undefined);
  if (value_is_exception(str)) return str;
  script_value flags = to_string_free(ctx, get_property(ctx, this_value, atom_flags));
  if (value_is_exception(flags)) {
    release_value(ctx, str);
    return flags;
  }
  const bool global = has_flag(value_string(flags), 'g');
  const bool unicode = has_flag(value_string(flags), 'u') || has_flag(value_string(flags), 'v');
  script_value matcher = construct_species(ctx, this_value, flags);
  int64_t last_index;
  // The copy starts at the original's current lastIndex, so matchAll continues from there instead
  // of from 0.
  if (value_is_exception(matcher) || to_length(ctx, &last_index, get_property(ctx, this_value, atom_lastIndex)) < 0 ||
      set_last_index(ctx, matcher, last_index) < 0) {
    release_value(ctx, matcher);
    release_value(ctx, str);
    return value_exception;
  }
  const script_value it = create_object_with_proto(ctx, ctx->class_prototypes[class_regexp_string_iterator],
                                                   class_regexp_string_iterator);
  auto* r = value_is_exception(it) ? nullptr
                                   : static_cast<regexp_string_iterator*>(ctx_alloc(ctx, sizeof(regexp_string_iterator)));
  if (!r) {
    release_value(ctx, it);
    release_value(ctx, matcher);
    release_value(ctx, str);
    return value_exception;
  }
  *r = {matcher, str, global, unicode, false};
  // From here the iterator object owns matcher and str through the record, and
  // free_regexp_string_iterator releases them.
  value_object(it)->u.opaque = r;
  return it;
}

script_value regexp_string_iterator_next(JSContext* ctx, script_value this_value, int, script_value*) {
  // The class and the record are both checked, since next can be called on a foreign object or on
  // an iterator that never received its record.
  if (!value_is_object(this_value) || value_object(this_value)->class_id() != class_regexp_string_iterator ||
      !value_object(this_value)->u.opaque) {
    return raise_class_mismatch(ctx, class_regexp_string_iterator);
  }
  auto* r = static_cast<regexp_string_iterator*>(value_object(this_value)->u.opaque);
  if (r->done) return create_iterator_result(ctx, value_undefined, true);
  const script_value match = regexp_exec_method(ctx, r->regexp, r->string);
  if (value_is_exception(match)) return match;
  if (value_is_null(match)) {
    r->done = true;
    return create_iterator_result(ctx, value_undefined, true);
  }
  // Without g the RegExp's lastIndex may not advance, so a second exec could return the same match
  // endlessly. One result is handed out and the iteration is closed.
  if (!r->global) {
    r->done = true;
    return create_iterator_result(ctx, match, false);
  }
  const script_value matched = to_string_free(ctx, get_property_index(ctx, match, 0));
  if (value_is_exception(matched)) {
    release_value(ctx, match);
    return matched;
  }
  const bool empty = value_string(matched)->length == 0;
  release_value(ctx, matched);
  // The advance happens before the match is returned, so the following next call already starts
  // behind the empty match.
  if (empty) {
    int64_t index;
    if (to_length(ctx, &index, get_property(ctx, r->regexp, atom_lastIndex)) < 0 ||
        set_last_index(ctx, r->regexp, advance_string_index(value_string(r->string), index, r->unicode)) < 0) {
      release_value(ctx, match);
      return value_exception;
    }
  }
  return create_iterator_result(ctx, match, false);
}

// Subclasses inherit this getter and so name themselves as the species, which is what split and
// matchAll then construct.
script_value regexp_get_species(JSContext*, script_value this_value) { return retain_value(this_value); }

// For the flag getters the last argument is the bit that arrives as magic in regexp_get_flag. The
// names must agree with the getter column of flag_names, because the flags getter reads them by
// that name.
const function_list_entry prototype_list[] = {
    list_entry_getset("flags", regexp_get_flags, nullptr),
    list_entry_getset("source", regexp_get_source, nullptr),
    list_entry_getset_magic("global", regexp_get_flag, nullptr, regexp_global),
    list_entry_getset_magic("ignoreCase", regexp_get_flag, nullptr, regexp_ignore_case),
    list_entry_getset_magic("multiline", regexp_get_flag, nullptr, regexp_multiline),
    list_entry_getset_magic("dotAll", regexp_get_flag, nullptr, regexp_dot_all),
    list_entry_getset_magic("unicode", regexp_get_flag, nullptr, regexp_unicode),
    list_entry_getset_magic("unicodeSets", regexp_get_flag, nullptr, regexp_unicode_sets),
    list_entry_getset_magic("sticky", regexp_get_flag, nullptr, regexp_sticky),
    list_entry_getset_magic("hasIndices", regexp_get_flag, nullptr, regexp_has_indices),
    list_entry_function("exec", regexp_exec, 1),
    list_entry_function("compile", regexp_compile_method, 2),
    list_entry_function("test", regexp_test, 1),
    list_entry_function("toString", regexp_to_string, 0),
    list_entry_function("[Symbol.replace]", regexp_symbol_replace, 2),
    list_entry_function("[Symbol.match]", regexp_symbol_match, 1),
    list_entry_function("[Symbol.search]", regexp_symbol_search, 1),
    list_entry_function("[Symbol.matchAll]", regexp_symbol_match_all, 1),
    list_entry_function("[Symbol.split]", regexp_symbol_split, 2),
};

const function_list_entry iterator_list[] = {
    list_entry_function("next", regexp_string_iterator_next, 0),
    list_entry_string("[Symbol.toStringTag]", "RegExp String Iterator", property_configurable),
};

// The letter of the control escape (\t \n \v \f \r) of `c`, or 0.
char control_escape_letter(uint32_t c) {
  switch (c) {
    case '\t': return 't';
    case '\n': return 'n';
    case '\v': return 'v';
    case '\f': return 'f';
    case '\r': return 'r';
    default: return 0;
  }
}

// Zero is excluded because strchr would find the set's terminating NUL and report a match. The
// upper bound keeps characters beyond ASCII out of the byte search.
bool is_ascii_in(uint32_t c, const char* set) { return c && c < 0x80 && std::strchr(set, static_cast<int>(c)); }

// RegExp.escape(string): the text as a pattern matching exactly it. A
// leading digit or letter becomes \xHH, so that the text may follow an
// escape or a group number; syntax characters and "/" get a backslash; other
// punctuators, white space, line terminators and lone surrogates become
// \xHH or \uHHHH.
script_value regexp_escape(JSContext* ctx, script_value, int argc, script_value* argv) {
  const script_value text = arg_at(argc, argv, 0);
  // The argument is refused rather than converted, so a number or undefined raises a TypeError.
  if (!value_is_string(text)) return raise_type_error(ctx, "not a string");
  const JSString* p = value_string(text);
  string_builder b;
  if (string_builder::init(ctx, &b, static_cast<int>(p->length), p->is_wide) < 0) return value_exception;
  char hex[16];
  for (uint32_t i = 0; i < p->length;) {
    const bool first = i == 0;
    uint32_t c = p->unit_at(i++);
    // A valid pair becomes one code point and is copied unchanged at the end. A surrogate value
    // that is left after this step is therefore a lone one.
    if (c >= 0xD800 && c < 0xDC00 && i < p->length && p->unit_at(i) >= 0xDC00 && p->unit_at(i) < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (p->unit_at(i++) - 0xDC00);
    }
    // Setting bit 0x20 maps upper-case letters onto lower-case ones, so one range test covers
    // both: "A" is 0x41 and becomes 0x61.
    const bool alphanumeric = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    if (first && alphanumeric) {
      // "a.b" becomes "\x61\.b": the first letter in hexadecimal, the dot behind a backslash, the
      // later letter unchanged.
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      (void)b.put_cstring(hex);
    } else if (is_ascii_in(c, "^$\\.*+?()[]{}|/")) {
      (void)b.put_unit('\\');
      (void)b.put_unit(c);
    } else if (const char letter = control_escape_letter(c)) {
      (void)b.put_unit('\\');
      (void)b.put_unit(static_cast<uint8_t>(letter));
    } else if (is_ascii_in(c, ",-=<>#&!%:;@~'`\"") || is_space_char(c) || (c >= 0xD800 && c < 0xE000)) {
      std::snprintf(hex, sizeof hex, c <= 0xFF ? "\\x%02x" : "\\u%04x", c);
      (void)b.put_cstring(hex);
    } else {
      (void)b.put_code_point(c);
    }
  }
  return b.finish();
}

const function_list_entry constructor_list[] = {
    list_entry_getset("[Symbol.species]", regexp_get_species, nullptr),
    list_entry_function("escape", regexp_escape, 1),
};

}  // namespace

void free_regexp_string_iterator(JSRuntime* rt, script_value object) {
  // Creation can fail before the record is attached, which is why a null record is accepted here
  // and in the marking function.
  auto* r = static_cast<regexp_string_iterator*>(value_object(object)->u.opaque);
  if (!r) return;
  release_value_rt(rt, r->regexp);
  release_value_rt(rt, r->string);
  rt_free(rt, r);
}

void mark_regexp_string_iterator(JSRuntime* rt, script_value object, mark_func mark) {
  auto* r = static_cast<regexp_string_iterator*>(value_object(object)->u.opaque);
  if (!r) return;
  // Both owned values are reported so that the cycle collector can see references running from the
  // iterator to its RegExp and back.
  gc_mark_value(rt, r->regexp, mark);
  gc_mark_value(rt, r->string, mark);
}

void free_regexp(JSRuntime* rt, script_value object) {
  auto* r = static_cast<regexp_data*>(value_object(object)->u.opaque);
  if (!r) return;
  // The strings may be shared with other RegExp objects built from the same one, so they are
  // released by count and not freed outright.
  release_string_rt(rt, r->pattern);
  release_string_rt(rt, r->program);
  rt_free(rt, r);
}

// Both arguments are consumed on every path, including the error ones. Flags are checked before
// the pattern is converted, so bad flags win over a bad pattern.
script_value compile_regexp(JSContext* ctx, script_value pattern, script_value flags) {
  int mask = 0;
  if (!value_is_undefined(flags)) {
    const script_value text = to_string_free(ctx, flags);
    if (value_is_exception(text)) {
      release_value(ctx, pattern);
      return text;
    }
    mask = parse_flags(value_string(text));
    release_value(ctx, text);
    if (mask < 0) {
      release_value(ctx, pattern);
      return raise_syntax_error(ctx, "invalid regular expression flags");
    }
  }
  const script_value str = to_string_free(ctx, pattern);
  if (value_is_exception(str)) return str;
  byte_buffer text;
  byte_buffer::init(&text, ctx->rt);
  // The v flag reads the pattern in unicode mode too, so either bit makes surrogate pairs join.
  const int converted = pattern_to_utf8(value_string(str), mask & (regexp_unicode | regexp_unicode_sets), &text);
  release_value(ctx, str);
  if (converted < 0) {
    text.release();
    return raise_out_of_memory(ctx);
  }
  int length = 0;
  char message[regexp_message_size];
  uint8_t* program = regexp_compile(ctx, text.data, static_cast<size_t>(text.size), mask, &length, message);
  text.release();
  if (!program) {
    // A negative length marks an exception that the compiler has already raised. Otherwise the
    // message describes a fault in the pattern and becomes a SyntaxError.
    if (length < 0) return value_exception;
    return raise_syntax_error(ctx, "%s", message);
  }
  // Each program byte becomes one 8-bit character, so the bytes survive unchanged and can be read
  // back with chars8. The string has its own storage, so the compiler's buffer is freed right
  // after.
  const script_value result = string_from_latin1(ctx, program, static_cast<size_t>(length));
  rt_free(ctx->rt, program);
  return result;
}

// Pattern and program are consumed on every path. The program must be one that compile_regexp
// produced, since only its being a string is checked.
script_value regexp_create(JSContext* ctx, script_value constructor, script_value pattern, script_value program) {
  if (!value_is_string(pattern) || !value_is_string(program)) {
    release_value(ctx, pattern);
    release_value(ctx, program);
    return raise_type_error(ctx, "string expected");
  }
  // An undefined constructor takes the realm's RegExp prototype. Otherwise the prototype comes
  // from the given constructor, which is how subclasses get theirs.
  const script_value object =
      value_is_undefined(constructor)
          ? create_object_with_proto(ctx, ctx->class_prototypes[class_regexp], class_regexp)
          : create_from_constructor(ctx, constructor, class_regexp);
  auto* r = value_is_exception(object) ? nullptr : static_cast<regexp_data*>(ctx_alloc(ctx, sizeof(regexp_data)));
  if (!r) {
    release_value(ctx, object);
    release_value(ctx, pattern);
    release_value(ctx, program);
    return value_exception;
  }
  r->pattern = value_string(pattern);
  r->program = value_string(program);
  // Once the record is attached the object owns both strings, so the failure below releases the
  // object alone; releasing the strings as well would drop them twice.
  value_object(object)->u.opaque = r;
  // Writable but neither enumerable nor configurable, so scripts can set lastIndex yet cannot
  // delete it.
  if (define_property_value(ctx, object, atom_lastIndex, value_from_int32(0), property_writable) < 0) {
    release_value(ctx, object);
    return value_exception;
  }
  return object;
}

regexp_data* regexp_record(JSContext* ctx, script_value v, bool raise) {
  // An object of the right class without its record counts as no RegExp, so callers may use a
  // non-null answer without further checks. Passing raise as false allows probing values of
  // arbitrary kind.
  if (value_is_object(v) && value_object(v)->class_id() == class_regexp && value_object(v)->u.opaque) {
    return static_cast<regexp_data*>(value_object(v)->u.opaque);
  }
  if (raise) raise_class_mismatch(ctx, class_regexp);
  return nullptr;
}

int is_regexp(JSContext* ctx, script_value v) {
  if (!value_is_object(v)) return 0;
  const script_value matcher = get_property(ctx, v, atom_symbol_match);
  if (value_is_exception(matcher)) return -1;
  // A defined Symbol.match decides by its truth value whatever the class: a RegExp with it set to
  // false is no longer one here, and a plain object with it set to true is.
  if (!value_is_undefined(matcher)) return to_boolean_free(ctx, matcher);
  return value_object(v)->class_id() == class_regexp ? 1 : 0;
}

script_value regexp_exec_method(JSContext* ctx, script_value regexp, script_value string) {
  // Looked up afresh on each call, so an exec replaced in the middle of a loop takes effect at the
  // next match.
  const script_value exec = get_property(ctx, regexp, atom_exec);
  if (value_is_exception(exec)) return exec;
  return regexp_exec_with(ctx, regexp, exec, string);
}

// The object and iterator prototypes of the context must exist already, as the new prototypes
// inherit from them. The prototype comes first because the constructor is created with it; -1 is
// returned on a failure with the exception pending.
int register_regexp(JSContext* ctx) {
  const script_value proto = create_object_with_proto(ctx, ctx->class_prototypes[class_object], class_object);
  if (value_is_exception(proto)) return -1;
  set_class_prototype(ctx, class_regexp, proto);
  define_function_list(ctx, proto, prototype_list, sizeof prototype_list / sizeof prototype_list[0]);
  const script_value constructor = create_global_constructor(ctx, "RegExp", regexp_constructor, 2, proto);
  if (value_is_exception(constructor)) return -1;
  // The context owns one count on its RegExp constructor, so the earlier value is released before
  // it is replaced. This is the object that species lookup and the constructor identity checks
  // compare with.
  release_value(ctx, ctx->regexp_constructor);
  ctx->regexp_constructor = constructor;
  define_function_list(ctx, constructor, constructor_list, std::size(constructor_list));
  const script_value iterator_proto = create_object_with_proto(ctx, ctx->iterator_prototype, class_object);
  if (value_is_exception(iterator_proto)) return -1;
  set_class_prototype(ctx, class_regexp_string_iterator, iterator_proto);
  define_function_list(ctx, iterator_proto, iterator_list, sizeof iterator_list / sizeof iterator_list[0]);
  // Other parts of the engine reach the pattern compiler through this pointer in the context.
  ctx->compile_regexp = compile_regexp;
  return 0;
}

}  // namespace vjs
