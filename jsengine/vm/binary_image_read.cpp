// Reading a binary image. The bytes are untrusted: every count and length is
// checked against the input left before anything is allocated, every index
// against its table, and compiled code is walked before it is returned.
#include "jsengine/vm/binary_image.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "jsengine/runtime/allocator.h"
#include "jsengine/builtins/array_buffer.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/bignum/bigdec.h"
#include "jsengine/bignum/bigint.h"
#include "jsengine/bignum/bignum.h"
#include "jsengine/vm/binary_image_internal.h"
#include "jsengine/builtins/builtin_date.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/compiler/compiler_internal.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/vm/function_bytecode.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/module.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/string.h"
#include "jsengine/builtins/typed_array.h"

namespace vjs {

namespace {

using namespace image_detail;

// Passed to check_stack_overflow at each entry to read_value, the method through which nested
// values recurse.
constexpr size_t read_recursion_frame = 512;
constexpr int prop_cwe = property_configurable | property_writable | property_enumerable;
// Bignum exponents an image may carry (the writer's limit).
constexpr int32_t max_image_exponent = (1 << 30) - 4;
// Line numbers of a function's line table stay below this.
constexpr int64_t max_image_line = int64_t(1) << 30;

// Where a value sits: compiled functions are accepted only as the image's
// value itself, as constants of another function, or as a module's function
// (whose closure variables are the module's bindings).
enum class value_place { nested, top, constant, module };

// Cursor and tables of one read. Methods returning int give 0, or -1 with an exception pending;
// those returning a value give the exception marker. `atoms` and `objects` hold counts of their
// own until read_object drops them, so a failing method releases only what it created itself.
struct object_reader {
  JSContext* ctx;
  const uint8_t* start;
  const uint8_t* pos;
  const uint8_t* end;
  bool error = false;
  int options;
  uint32_t first_atom;
  std::vector<atom> atoms;           // the image's atom table, each counted
  std::vector<script_value> objects;  // objects in reading order, each counted

  size_t left() const { return static_cast<size_t>(end - pos); }
  uint32_t offset() const { return static_cast<uint32_t>(pos - start); }

  // The flag is sticky: the first overrun raises the error and later reads fail without raising a
  // second one.
  int past_end() {
    if (!error) raise_syntax_error(ctx, "read after the end of the buffer");
    error = true;
    return -1;
  }
  // A syntax error about damaged input; the position is counted from the
  // start of the image.
  int damaged(const char* what) {
    // Unlike past_end this leaves `error` unset, so later reads would still succeed: a caller has
    // to return at once.
    raise_syntax_error(ctx, "%s (pos=%u)", what, offset());
    return -1;
  }

  int get_u8(uint8_t* v) {
    if (error || pos >= end) return past_end();
    *v = *pos++;
    return 0;
  }
  // All or nothing: on failure the position does not move and `out` is not written.
  int get_bytes(void* out, size_t n) {
    if (error || left() < n) return past_end();
    memcpy(out, pos, n);
    pos += n;
    return 0;
  }
  // Fixed-width fields are taken in the byte order of the host; memcpy is used because the
  // position need not be aligned.
  int get_u16(uint16_t* v) { return get_bytes(v, 2); }
  int get_u64(uint64_t* v) { return get_bytes(v, 8); }
  int get_leb(uint32_t* v) {
    *v = 0;
    // An earlier overrun has already raised its exception, so this only passes the failure on.
    if (error) return -1;
    const int used = read_uleb128(v, pos, end);
    if (used < 0) {
      // Five bytes at most: a sixth is damage, running out is the end.
      if (left() >= 5) return damaged("invalid number");
      return past_end();
    }
    pos += used;
    return 0;
  }
  int get_sleb(int32_t* v) {
    // Signed numbers alternate around zero, the sign in the lowest bit: 4 reads as 2, and 5 as 2 ^
    // 0xFFFFFFFF = -3. Small negative numbers stay short this way.
    uint32_t u;
    if (get_leb(&u) < 0) return -1;
    *v = static_cast<int32_t>((u >> 1) ^ (0u - (u & 1)));
    return 0;
  }
  // A count of items, each taking at least `unit` bytes of what is left.
  int get_count(uint32_t* n, size_t unit = 1) {
    if (get_leb(n) < 0) return -1;
    // The product is formed in 64 bits, so a huge count cannot wrap to a small one. Three items of
    // 2 bytes need 6 bytes; with 5 left this fails. Callers may size a table by the count
    // afterwards, since it never exceeds the input left.
    if (static_cast<uint64_t>(*n) * unit > left()) return past_end();
    return 0;
  }

  // Atom number `n` of the image (not counted).
  int atom_of_number(uint32_t n, atom* out) {
    // With the bytecode option `first_atom` is 231: numbers 1 to 230 stand for themselves and 231
    // is atoms[0]. Without it `first_atom` is 1, so number 1 is atoms[0] and no built-in number
    // can be named. 0 passes through as "no atom"; callers that need a name test for it.
    if (n == 0) {
      *out = 0;
    } else if (n < first_atom) {
      *out = n;  // built in: only with the bytecode option, where they keep their numbers
    } else if (n - first_atom < atoms.size()) {
      *out = atoms[n - first_atom];
    } else {
      raise_syntax_error(ctx, "invalid atom index (pos=%u)", offset());
      return -1;
    }
    return 0;
  }
  // An atom reference (not counted).
  int get_atom(atom* out) {
    // The low bit tells an integer index from an atom number: 15 is the index 7, 14 is atom number
    // 7. The atom is borrowed from the table, so whoever stores it must retain it.
    uint32_t v;
    if (get_leb(&v) < 0) return -1;
    if (v & 1) {
      *out = atom_from_index(v >> 1);
      return 0;
    }
    return atom_of_number(v >> 1, out);
  }

  int get_string_value(script_value* out);
  int read_atom_table();
  script_value read_value(value_place place);
  script_value read_bignum(uint8_t tag);
  script_value read_plain_object();
  script_value read_array(bool is_template);
  script_value read_typed_array();
  script_value read_function(value_place place);
  // A module record; `with_attributes`: its requests carry attributes.
  script_value read_module(bool with_attributes);
  int read_code(JSFunctionBytecode* b);
  int check_code(JSFunctionBytecode* b);
  int check_children(JSFunctionBytecode* b);

  // Gives `v` the next object number and keeps a second count for the table; the caller's own
  // count passes through unchanged. Containers are numbered before their contents are read, so an
  // element can refer back to its container: an array that holds itself is object 0 with a
  // reference to 0 inside.
  script_value number_object(script_value v) {
    objects.push_back(retain_value(v));
    return v;
  }
};

// The header holds the length above one width bit: 7 means three 16-bit units, thus 6 bytes.
// `*out` is the exception marker from the start, so a caller may return it without looking at the
// result.
int object_reader::get_string_value(script_value* out) {
  *out = value_exception;
  uint32_t header;
  if (get_leb(&header) < 0) return -1;
  const uint32_t length = header >> 1;
  const bool wide = header & 1;
  const size_t bytes = static_cast<size_t>(length) * (wide ? 2 : 1);
  if (bytes > left()) return past_end();
  if (length > max_string_length) return damaged("invalid string length");
  if (!wide || length == 0) {
    *out = string_from_latin1(ctx, pos, length);
  } else {
    // The input position may be odd, so the units are copied to aligned storage instead of being
    // read through a uint16_t pointer.
    std::vector<uint16_t> units(length);
    memcpy(units.data(), pos, bytes);
    *out = string_from_utf16(ctx, units.data(), length);
  }
  pos += bytes;
  return value_is_exception(*out) ? -1 : 0;
}

// Has to run before any value is read, as every later atom number is resolved against this table.
int object_reader::read_atom_table() {
  uint32_t count;
  if (get_count(&count) < 0) return -1;
  atoms.reserve(count);
  for (uint32_t i = 0; i < count; i++) {
    script_value text;
    if (get_string_value(&text) < 0) return -1;
    const atom a = atom_from_string_value(ctx, value_string(text));
    if (!a) return -1;
    // Stored one by one, so after a failure halfway read_object still releases the atoms made so
    // far.
    atoms.push_back(a);
  }
  return 0;
}

// Reads a code with the sign in bit 0 and the exponent class above it, then the magnitude: bytes
// for BigInt and BigFloat, packed decimal digits for BigDecimal. Limbs are stored lowest first.
script_value object_reader::read_bignum(uint8_t tag) {
  int32_t code;
  if (get_sleb(&code) < 0) return value_exception;
  const int sign = code & 1;
  const int32_t e = code >> 1;
  const script_value v = tag == image_tag_big_int       ? new_bigint(ctx)
                         : tag == image_tag_big_float   ? new_bigfloat(ctx)
                                                        : new_bigdecimal(ctx);
  if (value_is_exception(v)) return v;
  bignum* a = bignum_of(v);
  auto fail = [&]() {
    release_value(ctx, v);
    return value_exception;
  };
  // Classes 0, 1 and 2 are zero, infinity and NaN and have no magnitude after them. A BigInt may
  // only be the positive zero among these.
  if (e >= 0 && e <= 2) {
    if (e == 0) bignum::set_zero(a, sign);
    if (e == 1) bignum::set_inf(a, sign);
    if (e == 2) bignum::set_nan(a);
    if (tag == image_tag_big_int && (e != 0 || sign)) {
      damaged("invalid bignum");
      return fail();
    }
    return v;
  }
  // Exponents from 0 up are shifted by 3 to make room for the special classes, negative ones are
  // not: class 8 is exponent 5, class -2 is exponent -2. With a minus sign exponent 5 is the code
  // 17.
  const int32_t exponent = e >= 3 ? e - 3 : e;
  if (exponent > max_image_exponent || exponent < -max_image_exponent) {
    damaged("invalid bignum");
    return fail();
  }
  uint32_t n;
  if (get_leb(&n) < 0) return fail();
  // Zero has its own class, so a finite number without magnitude is refused; the limb arithmetic
  // below needs at least one limb.
  if (n == 0) {
    raise_internal_error(ctx, "invalid bignum length");
    return fail();
  }
  if (tag != image_tag_big_decimal) {
    if (n > left()) {
      past_end();
      return fail();
    }
    const uint32_t count = (n + 3) / 4;
    if (bignum::resize(a, count) < 0) {
      raise_out_of_memory(ctx);
      return fail();
    }
    // The lowest limb lost its zero low bytes: its bytes are the high ones.
    const uint32_t first_bytes = n - 4 * (count - 1);
    limb low = 0;
    // Six bytes make two limbs: `first_bytes` is 2, and the two bytes go to bits 16 and 24 of the
    // lowest limb, whose lower half stays zero. The next four bytes fill the second limb.
    for (uint32_t i = 0; i < first_bytes; i++) low |= limb(pos[i]) << (8 * (4 - first_bytes + i));
    a->limbs[0] = low;
    const uint8_t* p = pos + first_bytes;
    for (uint32_t i = 1; i < count; i++, p += 4) {
      a->limbs[i] = limb(p[0]) | limb(p[1]) << 8 | limb(p[2]) << 16 | limb(p[3]) << 24;
    }
    pos += n;
    a->sign = sign;
    a->exponent = exponent;
    // A finite number's top limb carries the leading one; a BigInt is an integer.
    if (!(a->limbs[count - 1] >> 31) || (tag == image_tag_big_int && (exponent <= 0 || !bignum::is_integer(a)))) {
      damaged("invalid bignum");
      return fail();
    }
    return v;
  }
  if ((n + 1) / 2 > left()) {
    past_end();
    return fail();
  }
  const uint32_t count = (n + 8) / 9;
  if (bignum::resize(a, count) < 0) {
    raise_out_of_memory(ctx);
    return fail();
  }
  uint32_t digit_index = 0;
  // Two digits share a byte, the low nibble first. The result is false for a nibble above 9, which
  // is no decimal digit.
  auto next_digit = [&](uint32_t* d) {
    const uint8_t byte = pos[digit_index / 2];
    *d = (digit_index & 1) ? byte >> 4 : byte & 0xF;
    digit_index++;
    return *d <= 9;
  };
  // Nine digits fill a limb, and only the lowest limb may have fewer: 11 digits make two limbs, of
  // which the lowest takes 2 and the other 9.
  const uint32_t first_digits = n - 9 * (count - 1);
  for (uint32_t i = 0; i < count; i++) {
    const uint32_t digits = i == 0 ? first_digits : 9;
    limb l = 0;
    limb scale = 1;
    for (uint32_t k = 0; k < digits; k++, scale *= 10) {
      uint32_t d;
      if (!next_digit(&d)) {
        raise_internal_error(ctx, "invalid digit");
        return fail();
      }
      l += d * scale;
    }
    // The digits dropped from the lowest limb were its low ones, so the value is moved up: digits
    // 3 and 4 give 43, then 430000000.
    if (i == 0) {
      for (uint32_t k = digits; k < 9; k++) l *= 10;
    }
    a->limbs[i] = l;
  }
  pos += (n + 1) / 2;
  a->sign = sign;
  a->exponent = exponent;
  // The top limb must use its highest digit; a leading zero digit would leave the number
  // unnormalized.
  if (a->limbs[count - 1] < decimal_base / 10) {
    damaged("invalid bignum");
    return fail();
  }
  return v;
}

script_value object_reader::read_plain_object() {
  const script_value object = number_object(create_plain_object(ctx));
  if (value_is_exception(object)) return object;
  auto fail = [&]() {
    release_value(ctx, object);
    return value_exception;
  };
  // An entry takes at least two bytes, one for the key and one for the tag of its value.
  uint32_t count;
  if (get_count(&count, 2) < 0) return fail();
  for (uint32_t i = 0; i < count; i++) {
    atom key;
    if (get_atom(&key) < 0) return fail();
    // Atom 0 names nothing and cannot be a property key.
    if (key == 0) {
      damaged("invalid property name");
      return fail();
    }
    const script_value v = read_value(value_place::nested);
    if (value_is_exception(v)) return fail();
    if (define_property_value(ctx, object, key, v, prop_cwe | flag_throw) < 0) return fail();
  }
  return object;
}

script_value object_reader::read_array(bool is_template) {
  const script_value array = number_object(create_array(ctx));
  if (value_is_exception(array)) return array;
  auto fail = [&]() {
    release_value(ctx, array);
    return value_exception;
  };
  uint32_t length;
  if (get_count(&length) < 0) return fail();
  // The elements of a template object are neither writable nor configurable, those of an ordinary
  // array are all three.
  const int element_flags = is_template ? static_cast<int>(property_enumerable) : prop_cwe;
  for (uint32_t i = 0; i < length; i++) {
    const script_value v = read_value(value_place::nested);
    if (value_is_exception(v)) return fail();
    if (define_property_value_index(ctx, array, i, v, element_flags | flag_throw) < 0) return fail();
  }
  if (!is_template) return array;
  const script_value raw = read_value(value_place::nested);
  if (value_is_exception(raw)) return fail();
  // Flags of 0 leave the property hidden from enumeration and fixed. An undefined value means the
  // template has no raw array, and no property is made.
  if (!value_is_undefined(raw) && define_property_value(ctx, array, atom_raw, raw, 0) < 0) return fail();
  // Comes last: once the array is closed to extension, neither elements nor the raw property could
  // be added.
  if (prevent_extensions(ctx, array) < 0) return fail();
  return array;
}

script_value object_reader::read_typed_array() {
  uint8_t kind;
  uint32_t length;
  uint32_t byte_offset;
  if (get_u8(&kind) < 0) return value_exception;
  // The byte counts from class_uint8c_array, so the largest accepted value selects
  // class_float16_array. The test keeps the class number passed to the constructor within the
  // typed array classes.
  if (kind > class_float16_array - class_uint8c_array) {
    raise_type_error(ctx, "invalid typed array");
    return value_exception;
  }
  if (get_leb(&length) < 0 || get_leb(&byte_offset) < 0) return value_exception;
  // Reserved before the buffer, filled once the array exists.
  const size_t slot = objects.size();
  // Undefined marks the number as taken but not ready. The array gets its number before the
  // buffer, and read_value refuses a reference to it while the buffer is still being read.
  objects.push_back(value_undefined);
  const script_value buffer = read_value(value_place::nested);
  if (value_is_exception(buffer)) return buffer;
  if (!find_array_buffer_record(buffer)) {
    release_value(ctx, buffer);
    raise_type_error(ctx, "%s object expected", "ArrayBuffer");
    return value_exception;
  }
  // The image gives length before offset, the constructor takes offset before length. Neither is
  // compared with the size of the buffer here; both go to the constructor as they were read.
  script_value args[3] = {buffer, value_from_number(byte_offset), value_from_number(length)};
  const script_value array =
      typed_array_construct(ctx, value_undefined, 3, args, class_uint8c_array + static_cast<uint32_t>(kind));
  // The constructor only borrows its arguments, so the count from read_value is dropped on success
  // and failure alike.
  release_value(ctx, buffer);
  if (value_is_exception(array)) return array;
  objects[slot] = retain_value(array);
  return array;
}

// The code of `b`: whole known instructions whose atom operands name atoms of
// the image; the copy holds runtime atoms (counted) once it is complete.
int object_reader::read_code(JSFunctionBytecode* b) {
  const uint32_t length = static_cast<uint32_t>(b->byte_code_length);
  // Bounds every read of the first pass, and as the sum of position and instruction size stays
  // near the input size, the passes can work with 32-bit positions.
  if (length > left()) return past_end();
  const uint8_t* code = pos;
  for (uint32_t at = 0; at < length;) {
    const uint8_t op = code[at];
    if (op == op_invalid_opcode || op >= opcode_count) {
      raise_syntax_error(ctx, "invalid opcode (pc=%u)", at);
      return -1;
    }
    const opcode_record& r = opcode_info(op, code_phase::final_code);
    if (at + r.size > length) {
      raise_syntax_error(ctx, "truncated instruction (pc=%u)", at);
      return -1;
    }
    // The first pass only tests the atom numbers. Nothing is retained yet, so an error here leaves
    // no counts to undo.
    if (atom_operand_offset(r.format)) {
      uint32_t n;
      memcpy(&n, code + at + 1, 4);
      atom a;
      // In code an integer index is marked by `atom_tag_int` and needs no table, unlike the
      // references of get_atom, which use the low bit.
      if (!(n & atom_tag_int) && atom_of_number(n, &a) < 0) return -1;
    }
    at += r.size;
  }
  auto* copy = static_cast<uint8_t*>(ctx_alloc(ctx, length ? length : 1));
  if (!copy) return -1;
  memcpy(copy, code, length);
  // Cannot fail: the first pass has accepted every opcode, size and atom number. Each number in
  // the copy is replaced by its runtime atom, so the instruction sizes stay the same.
  for (uint32_t at = 0; at < length;) {
    const opcode_record& r = opcode_info(copy[at], code_phase::final_code);
    if (atom_operand_offset(r.format)) {
      uint32_t n;
      memcpy(&n, copy + at + 1, 4);
      atom a = n;
      if (!(n & atom_tag_int)) {
        (void)atom_of_number(n, &a);
        retain_atom(ctx, a);
      }
      memcpy(copy + at + 1, &a, 4);
    }
    at += r.size;
  }
  // Attached only now, when all atoms in it are counted; before this `byte_code` is null.
  b->byte_code = copy;
  pos += length;
  return 0;
}

// Operands and control flow of `b`'s code, once its tables are read.
struct code_checker {
  JSContext* ctx;
  const JSFunctionBytecode* b;
  std::vector<uint8_t> starts;  // 1 where an instruction starts

  int fail(uint32_t pc, const char* what) {
    raise_syntax_error(ctx, "invalid bytecode: %s (pc=%u)", what, pc);
    return -1;
  }

  // A target must be the first byte of an instruction. Landing inside one would run operand bytes
  // as opcodes, which the other checks have never looked at.
  int check_target(uint32_t pc, int64_t target) {
    if (target < 0 || target >= b->byte_code_length || !starts[static_cast<size_t>(target)]) {
      return fail(pc, "jump outside the code");
    }
    return 0;
  }

  // `closure` is set for the instructions that make a closure from the constant, which must then
  // be a compiled function. For the others a constant of any kind will do.
  int check_constant(uint32_t pc, uint32_t index, bool closure) {
    if (index >= static_cast<uint32_t>(b->cpool_count)) return fail(pc, "constant out of range");
    // Class definitions push their constructor's code as a plain constant.
    if (closure && value_tag(b->cpool[index]) != tag_function_bytecode) return fail(pc, "constant of the wrong kind");
    return 0;
  }

  // Atom 0 names nothing; only these instructions take it.
  static bool takes_no_atom(uint8_t op) {
    return op == op_set_function_name || op == op_throw_error_kind || op == op_create_class ||
           op == op_create_class_computed_name || op == op_define_method;
  }

  // Checks one instruction by itself: first whether its opcode suits the kind of the function,
  // then whether its operand stays inside the tables of `b`. The whole of `starts` must be filled
  // before, because jumps may go forward.
  int check_instruction(uint32_t pc) {
    const uint8_t* code = b->byte_code;
    const uint8_t op = code[pc];
    const opcode_record& r = opcode_info(op, code_phase::final_code);
    const uint8_t* operand = code + pc + 1;
    // Suspension points only where the function kind has a frame to keep.
    const int kind = bytecode_function_kind(b);
    switch (op) {
      case op_generator_start:
      case op_yield_value:
      case op_yield_delegate:
        if (!(kind & function_generator)) return fail(pc, "suspension outside a generator");
        break;
      case op_async_yield_delegate:
        if (kind != function_async_generator) return fail(pc, "suspension outside a generator");
        break;
      case op_await_value:
        if (!(kind & function_async)) return fail(pc, "await outside an async function");
        break;
      case op_async_function_end:
        if (kind == function_ordinary) return fail(pc, "suspension in an ordinary function");
        break;
      case op_return_value:
      case op_return_undefined:
      case op_tail_call_function:
      case op_tail_call_with_this:
        // Generators and async functions end through their own instruction.
        if (kind != function_ordinary) return fail(pc, "plain return from a suspending function");
        break;
      default:
        break;
    }
    // Operands follow a one-byte opcode and are not aligned, hence the copies.
    auto u16 = [](const uint8_t* p) {
      uint16_t v;
      memcpy(&v, p, 2);
      return v;
    };
    auto i32 = [](const uint8_t* p) {
      int32_t v;
      memcpy(&v, p, 4);
      return v;
    };
    switch (r.format) {
      case operand_format::implied_local:
        // The index is part of the opcode: op_get_local_0 + 6 gives 6 % 4 = 2, so the function
        // needs at least three locals. Arguments and closure variables work the same way.
        return (op - op_get_local_0) % 4 < b->var_count ? 0 : fail(pc, "local out of range");
      case operand_format::implied_argument:
        return (op - op_get_argument_0) % 4 < b->arg_count ? 0 : fail(pc, "argument out of range");
      case operand_format::implied_captured:
        return (op - op_get_captured_0) % 4 < b->closure_var_count ? 0 : fail(pc, "closure variable out of range");
      case operand_format::local8:
        return operand[0] < b->var_count ? 0 : fail(pc, "local out of range");
      case operand_format::local16:
        return u16(operand) < b->var_count ? 0 : fail(pc, "local out of range");
      case operand_format::argument16:
        return u16(operand) < b->arg_count ? 0 : fail(pc, "argument out of range");
      case operand_format::captured16:
        return u16(operand) < b->closure_var_count ? 0 : fail(pc, "closure variable out of range");
      case operand_format::const8:
        return check_constant(pc, operand[0], op == op_make_closure_short);
      case operand_format::const32:
        return check_constant(pc, static_cast<uint32_t>(i32(operand)), op == op_make_closure);
      case operand_format::label8:
        // Offsets count from the operand, not from the opcode: at pc 10 an offset of -5 leads to
        // 10 + 1 - 5 = 6. The sum is made in 64 bits, so an extreme offset cannot wrap into the
        // code.
        return check_target(pc, int64_t(pc) + 1 + static_cast<int8_t>(operand[0]));
      case operand_format::label16:
        return check_target(pc, int64_t(pc) + 1 + static_cast<int16_t>(u16(operand)));
      case operand_format::label32:
        return check_target(pc, int64_t(pc) + 1 + i32(operand));
      case operand_format::u8:
        if (op == op_push_special_object && operand[0] > 6) return fail(pc, "unknown special object");
        return 0;
      default:
        break;
    }
    if (atom_operand_offset(r.format)) {
      uint32_t a;
      memcpy(&a, operand, 4);
      if (a == 0 && !takes_no_atom(op)) return fail(pc, "missing name");
      if (r.format == operand_format::atom_label_u8 || r.format == operand_format::atom_label_u16) {
        // The label sits behind the 4-byte atom, so its offsets count from pc + 5.
        if (check_target(pc, int64_t(pc) + 5 + i32(operand + 4)) < 0) return -1;
      }
      if (r.format == operand_format::atom_u16) {
        const uint16_t index = u16(operand + 4);
        // The opcode decides which table the index belongs to: locals, arguments or, for the
        // remaining instructions of this format, closure variables.
        const int limit = op == op_make_local_reference      ? b->var_count
                          : op == op_make_argument_reference ? b->arg_count
                                                             : b->closure_var_count;
        if (index >= limit) return fail(pc, "variable out of range");
      }
    }
    return 0;
  }

  // Instructions that reach below the top of the stack by an operand.
  static int check_height(void* opaque, int pos, int height) {
    auto* self = static_cast<code_checker*>(opaque);
    const uint8_t* code = self->b->byte_code;
    // Callback of compute_code_stack_size. `deepest` is the number of stack entries an instruction
    // reaches through its operand, and 0 for the others, which pass.
    int deepest = 0;
    if (code[pos] == op_for_of_step) deepest = 3 + code[pos + 1];
    if (code[pos] == op_copy_own_properties) {
      const int mask = code[pos + 1];
      // The mask packs three stack distances in 2, 3 and 3 bits. 0x46 holds 2, 1 and 2, so the
      // instruction needs a height of 3.
      deepest = 1 + std::max({mask & 3, (mask >> 2) & 7, (mask >> 5) & 7});
    }
    if (deepest > height) return self->fail(static_cast<uint32_t>(pos), "stack underflow");
    return 0;
  }
};

int object_reader::check_code(JSFunctionBytecode* b) {
  if (b->byte_code_length == 0) return damaged("empty function");
  code_checker checker{ctx, b, std::vector<uint8_t>(static_cast<size_t>(b->byte_code_length), 0)};
  // Finds all starts before any instruction is checked. Stepping by the table size ends exactly at
  // the code length, because read_code has refused unknown opcodes and cut-off instructions.
  for (int pc = 0; pc < b->byte_code_length; pc += opcode_info(b->byte_code[pc], code_phase::final_code).size) {
    checker.starts[static_cast<size_t>(pc)] = 1;
  }
  for (int pc = 0; pc < b->byte_code_length; pc += opcode_info(b->byte_code[pc], code_phase::final_code).size) {
    if (checker.check_instruction(static_cast<uint32_t>(pc)) < 0) return -1;
  }
  int needed = 0;
  if (compute_code_stack_size(ctx, b->byte_code, b->byte_code_length, &needed, &code_checker::check_height,
                              &checker) < 0) {
    return -1;
  }
  // The declared size may be larger than what the code needs, but not smaller: the declared 4 is
  // refused when the code reaches 5.
  if (needed > b->stack_size) {
    raise_syntax_error(ctx, "invalid bytecode: stack size %d above %d", needed, b->stack_size);
    return -1;
  }
  // The scope chains of the locals end (direct eval walks them up to the
  // first function-level variable).
  if (b->vardefs) {
    // The definitions list the arguments first, so local 0 stands at index `arg_count`. The links
    // of the chains count from the locals.
    const var_def* locals = b->vardefs + b->arg_count;
    const int count = b->var_count;
    // A chain goes on only from an existing local of an inner scope. A negative link, one past the
    // table or a variable at level 0 ends it.
    auto links = [&](int k) { return k >= 0 && k < count && locals[k].scope_level != 0; };
    std::vector<uint8_t> state(static_cast<size_t>(count), 0);  // 0 unseen, 1 on the current walk, 2 ends
    for (int i = 0; i < count; i++) {
      int k = i;
      // Follows the chain from `i` over unseen locals. With 0 linking to 1 and 1 back to 0, both
      // are marked 1 and the walk stops at 0 again, on a local of the current walk: a loop.
      while (links(k) && state[static_cast<size_t>(k)] == 0) {
        state[static_cast<size_t>(k)] = 1;
        k = locals[k].scope_next;
      }
      if (links(k) && state[static_cast<size_t>(k)] == 1) return damaged("scope chain loops");
      // The walk did end, so its locals become 2 and later walks stop on reaching them. Each local
      // is thus marked at most twice, which keeps long chains linear.
      for (k = i; links(k) && state[static_cast<size_t>(k)] == 1; k = locals[k].scope_next) {
        state[static_cast<size_t>(k)] = 2;
      }
    }
  }
  if (b->has_debug) {
    // The line table keeps its line numbers in range.
    const uint8_t* p = b->debug.line_table;
    const uint8_t* table_end = p + b->debug.line_table_length;
    int64_t line = b->debug.first_line;
    while (p < table_end) {
      const uint8_t op = *p++;
      // 0 starts the long form with both steps spelled out; the code step is only skipped here.
      if (op == 0) {
        uint32_t pc_step;
        int32_t line_step;
        int used = read_uleb128(&pc_step, p, table_end);
        // A long form cut off at the end finishes the walk without an error; the lines before it
        // have been checked.
        if (used < 0) break;
        p += used;
        used = read_sleb128(&line_step, p, table_end);
        if (used < 0) break;
        p += used;
        line += line_step;
      } else {
        // The short form packs both steps in one byte, the line step being the remainder less one:
        // 1 gives -1, 5 gives 3 and 8 gives 1.
        line += (op - 1) % 5 - 1;
      }
      // Tested after every entry, not only at the end, since an intermediate line can leave the
      // range and come back.
      if (line < 0 || line >= max_image_line) return damaged("invalid line table");
    }
  }
  return 0;
}

// The closure variables of nested functions name variables of `b`.
int object_reader::check_children(JSFunctionBytecode* b) {
  // A nested function is read before its parent is complete and cannot check its outer variables
  // itself, so the parent does it for its direct children. Deeper ones were checked by their own
  // parents.
  for (int i = 0; i < b->cpool_count; i++) {
    if (value_tag(b->cpool[i]) != tag_function_bytecode) continue;
    const auto* child = static_cast<const JSFunctionBytecode*>(value_ptr(b->cpool[i]));
    for (int k = 0; k < child->closure_var_count; k++) {
      const closure_var_def& cv = child->closure_vars[k];
      // A variable that is not local is taken from the closure variables of `b`; a local one is an
      // argument or a local of `b`.
      const int limit = !cv.is_local ? b->closure_var_count : cv.is_arg ? b->arg_count : b->var_count;
      if (cv.var_index >= limit) return damaged("invalid closure variable");
    }
  }
  return 0;
}

// Reads header, counts, variables, closure variables, code, debug data and constants in the order
// of the image. Constants may be functions again and come back here through read_value; the code
// is checked only after they are present.
script_value object_reader::read_function(value_place place) {
  uint16_t flags;
  uint8_t mode;
  atom name;
  if (get_u16(&flags) < 0 || get_u8(&mode) < 0 || get_atom(&name) < 0) return value_exception;
  // The top three bits have no meaning and must be 0. 0x400 announces debug data and 0x1000 a
  // script name within them, so the second needs the first.
  if (flags & 0xE000 || ((flags & 0x1000) && !(flags & 0x400))) {
    damaged("invalid function flags");
    return value_exception;
  }
  uint32_t counts[7];
  for (uint32_t& n : counts) {
    if (get_leb(&n) < 0) return value_exception;
  }
  const uint32_t arg_count = counts[0], var_count = counts[1], declared_length = counts[2], stack_size = counts[3],
                 closure_var_count = counts[4], cpool_count = counts[5], code_length = counts[6];
  // These counts are stored in 16-bit fields or compared with 16-bit indexes, and a larger one
  // would be cut off silently.
  if (arg_count > 0xFFFF || var_count > 0xFFFF || declared_length > 0xFFFF || stack_size > 0xFFFF ||
      closure_var_count > 0xFFFF) {
    damaged("invalid function counts");
    return value_exception;
  }
  // A function that is not a constant runs without an enclosing frame.
  if (place == value_place::top && closure_var_count != 0) {
    damaged("closure variables without an enclosing function");
    return value_exception;
  }
  // Every constant, closure variable and code byte takes input.
  if (uint64_t(cpool_count) + closure_var_count * 3ull + code_length > left()) {
    // A closure variable takes at least three bytes: name, index and traits. Refusing here means
    // no block is allocated for counts that the input cannot fill.
    past_end();
    return value_exception;
  }
  // Zeroed and given to the collector before its tables exist, so from here on fail() can release
  // it in any half-read state: tables not yet read are null and their counts 0.
  auto* b = static_cast<JSFunctionBytecode*>(ctx_alloc_zeroed(ctx, sizeof(JSFunctionBytecode)));
  if (!b) return value_exception;
  b->header.ref_count = 1;
  b->realm = retain_context(ctx);
  add_gc_object(ctx->rt, &b->header, gc_kind_function_bytecode);
  const script_value result = value_from_ptr(tag_function_bytecode, b);
  auto fail = [&]() {
    release_value(ctx, result);
    return value_exception;
  };
  b->mode = mode;
  // The low byte of the flags is the kind; the bits above it are single switches.
  b->kind = static_cast<uint8_t>(flags);
  b->need_home_object = (flags >> 8) & 1;
  b->backtrace_barrier = (flags >> 11) & 1;
  // get_atom only lends the atom, and the function outlives the atom table, so each name stored in
  // it is retained.
  b->function_name = retain_atom(ctx, name);
  b->arg_count = static_cast<uint16_t>(arg_count);
  b->var_count = static_cast<uint16_t>(var_count);
  b->declared_length = static_cast<uint16_t>(declared_length);
  b->stack_size = static_cast<uint16_t>(stack_size);
  uint32_t definitions;
  if (get_count(&definitions, 4) < 0) return fail();
  // Either no definitions at all or one for each argument and local. With 2 arguments and 3 locals
  // the count is 0 or 5, so an index into a present table is good for both parts.
  if (definitions != 0 && definitions != arg_count + var_count) {
    damaged("invalid variable count");
    return fail();
  }
  if (definitions) {
    b->vardefs = static_cast<var_def*>(ctx_alloc_zeroed(ctx, sizeof(var_def) * definitions));
    if (!b->vardefs) return fail();
    for (uint32_t i = 0; i < definitions; i++) {
      var_def& vd = b->vardefs[i];
      atom var_name;
      uint32_t level, next;
      uint8_t traits;
      if (get_atom(&var_name) < 0 || get_leb(&level) < 0 || get_leb(&next) < 0 || get_u8(&traits) < 0) return fail();
      vd.name = retain_atom(ctx, var_name);
      vd.scope_level = static_cast<int>(level);
      // Stored one higher than its value, so that 0 in the image stands for -1, the end of the
      // chain.
      vd.scope_next = static_cast<int>(next) - 1;
      vd.kind = traits & 0xF;
      vd.is_const = (traits >> 4) & 1;
      vd.is_lexical = (traits >> 5) & 1;
    }
  }
  if (closure_var_count) {
    b->closure_vars = static_cast<closure_var_def*>(ctx_alloc_zeroed(ctx, sizeof(closure_var_def) * closure_var_count));
    if (!b->closure_vars) return fail();
    // Set as soon as the zeroed table exists; entries not read yet hold atom 0.
    b->closure_var_count = static_cast<int>(closure_var_count);
    for (uint32_t i = 0; i < closure_var_count; i++) {
      closure_var_def& cv = b->closure_vars[i];
      atom var_name;
      uint32_t index;
      uint8_t traits;
      if (get_atom(&var_name) < 0 || get_leb(&index) < 0 || get_u8(&traits) < 0) return fail();
      if (index > 0xFFFF) {
        damaged("invalid closure variable");
        return fail();
      }
      cv.name = retain_atom(ctx, var_name);
      cv.var_index = static_cast<uint16_t>(index);
      cv.is_local = traits & 1;
      cv.is_arg = (traits >> 1) & 1;
      cv.is_const = (traits >> 2) & 1;
      cv.is_lexical = (traits >> 3) & 1;
      cv.kind = traits >> 4;
    }
  }
  b->byte_code_length = static_cast<int>(code_length);
  if (code_length > 0x7FFFFFFF) {
    damaged("invalid code length");
    return fail();
  }
  if (read_code(b) < 0) {
    // read_code leaves `byte_code` null on failure; the length has to agree with it before the
    // function is released.
    b->byte_code_length = 0;
    return fail();
  }
  if (flags & 0x400) {
    atom file_name, script_name = 0;
    uint32_t first_line, table_length;
    // The script name is present only with its flag and otherwise stays atom 0. The line table
    // length is compared with the input left, so the copy below cannot read past the end.
    if (get_atom(&file_name) < 0 || ((flags & 0x1000) && get_atom(&script_name) < 0) || get_leb(&first_line) < 0 ||
        get_count(&table_length) < 0) {
      return fail();
    }
    if (first_line >= max_image_line) {
      damaged("invalid line number");
      return fail();
    }
    b->has_debug = 1;
    b->debug.file_name = retain_atom(ctx, file_name);
    b->debug.script_name = retain_atom(ctx, script_name);
    b->debug.first_line = static_cast<int>(first_line);
    if (table_length) {
      b->debug.line_table = static_cast<uint8_t*>(ctx_alloc(ctx, table_length));
      if (!b->debug.line_table) return fail();
      memcpy(b->debug.line_table, pos, table_length);
      b->debug.line_table_length = static_cast<int>(table_length);
      pos += table_length;
    }
  }
  if (cpool_count) {
    // The first test was made before the variables, code and debug data were consumed, so the
    // count is compared again with what is left now.
    if (cpool_count > left()) {
      past_end();
      return fail();
    }
    b->cpool = static_cast<script_value*>(ctx_alloc_zeroed(ctx, sizeof(script_value) * cpool_count));
    if (!b->cpool) return fail();
    for (uint32_t i = 0; i < cpool_count; i++) {
      const script_value v = read_value(value_place::constant);
      if (value_is_exception(v)) return fail();
      b->cpool[i] = v;
      // Grows with each constant, so a release or a collection during the next read_value sees
      // only finished entries.
      b->cpool_count = static_cast<int>(i + 1);
    }
  }
  // Needs everything above: the checks look at the kind of constants, the variable tables and the
  // line table. No function leaves this method unchecked.
  if (check_code(b) < 0 || check_children(b) < 0) return fail();
  return result;
}

// A module record: its tables are read and checked against each other and
// against its function before the record joins the context's module list.
script_value object_reader::read_module(bool with_attributes) {
  // Everything up to the function is read into local vectors with borrowed atoms, so an early
  // return has nothing to release.
  atom name;
  if (get_atom(&name) < 0) return value_exception;
  if (name == 0) {
    damaged("invalid module name");
    return value_exception;
  }
  uint32_t request_count;
  if (get_count(&request_count) < 0) return value_exception;
  struct request_record {
    atom name = 0;
    atom type = 0;
    atom unsupported = 0;
  };
  std::vector<request_record> requests(request_count);
  for (request_record& request : requests) {
    uint8_t attributes = 0;
    if (get_atom(&request.name) < 0) return value_exception;
    // Without attributes the byte is not in the image and stays 0, which skips both atoms. Bit 0
    // announces a type, bit 1 an unsupported attribute.
    if (with_attributes && get_u8(&attributes) < 0) return value_exception;
    if ((attributes & 1) && get_atom(&request.type) < 0) return value_exception;
    if ((attributes & 2) && get_atom(&request.unsupported) < 0) return value_exception;
    // An announced atom must not be 0, because later 0 means that the attribute is absent.
    if (request.name == 0 || attributes > 3 || ((attributes & 1) && !request.type) ||
        ((attributes & 2) && !request.unsupported)) {
      damaged("invalid module request");
      return value_exception;
    }
  }
  struct export_record {
    uint8_t type;
    // Depends on the type: a request for an indirect export, a closure variable of the module's
    // function for a local one.
    uint32_t index;
    atom local_name;
    atom export_name;
  };
  uint32_t export_count;
  // An entry takes at least three bytes: type, index and export name.
  if (get_count(&export_count, 3) < 0) return value_exception;
  std::vector<export_record> exports(export_count);
  for (export_record& e : exports) {
    e.local_name = 0;
    if (get_u8(&e.type) < 0 || get_leb(&e.index) < 0) return value_exception;
    if (e.type == export_indirect) {
      if (get_atom(&e.local_name) < 0) return value_exception;
      // The request index can be checked at once, while the index of a local export has to wait
      // until the function has been read.
      if (e.index >= request_count || e.local_name == 0) {
        damaged("invalid module export");
        return value_exception;
      }
    } else if (e.type != export_local) {
      damaged("invalid module export");
      return value_exception;
    }
    if (get_atom(&e.export_name) < 0) return value_exception;
    if (e.export_name == 0) {
      damaged("invalid module export");
      return value_exception;
    }
  }
  uint32_t star_count;
  if (get_count(&star_count) < 0) return value_exception;
  std::vector<uint32_t> stars(star_count);
  for (uint32_t& index : stars) {
    if (get_leb(&index) < 0) return value_exception;
    if (index >= request_count) {
      damaged("invalid star export");
      return value_exception;
    }
  }
  struct import_record {
    uint32_t var_index;
    atom import_name;
    uint32_t request_index;
  };
  uint32_t import_count;
  if (get_count(&import_count, 3) < 0) return value_exception;
  std::vector<import_record> imports(import_count);
  for (import_record& im : imports) {
    if (get_leb(&im.var_index) < 0 || get_atom(&im.import_name) < 0 || get_leb(&im.request_index) < 0) {
      return value_exception;
    }
    if (im.import_name == 0 || im.request_index >= request_count) {
      damaged("invalid module import");
      return value_exception;
    }
  }
  uint8_t tag;
  if (get_u8(&tag) < 0) return value_exception;
  if (tag != image_tag_function_bytecode) {
    damaged("module function expected");
    return value_exception;
  }
  // From here on there is something to release: until the record takes the function over, each
  // failing path has to drop it.
  const script_value function = read_function(value_place::module);
  if (value_is_exception(function)) return function;
  const auto* b = static_cast<const JSFunctionBytecode*>(value_ptr(function));
  const uint32_t closure_count = static_cast<uint32_t>(b->closure_var_count);
  // Linking fills a binding that is not the module's own from its import; a
  // namespace import writes into a binding the module creates.
  std::vector<uint8_t> imported(closure_count, 0);
  // The record calls its function as a plain function, or as an async one
  // when the module awaits at its top level.
  const function_kind function_kind_of_module = bytecode_function_kind(b);
  bool consistent = (function_kind_of_module == function_ordinary || function_kind_of_module == function_async) &&
                    !(b->kind & kind_derived_class);
  for (const import_record& im : imports) {
    if (im.var_index >= closure_count) {
      consistent = false;
      break;
    }
    // A namespace import (`atom_star`) must name a binding of the module itself, any other import
    // one that is not its own. The wrong pairing would leave a binding unfilled or fill the wrong
    // one.
    const bool own = b->closure_vars[im.var_index].is_local;
    if (im.import_name == atom_star ? !own : own) consistent = false;
    imported[im.var_index] = 1;
  }
  for (uint32_t i = 0; consistent && i < closure_count; i++) {
    // A binding from outside that no import names would never receive a variable.
    if (!b->closure_vars[i].is_local && !imported[i]) consistent = false;
  }
  for (const export_record& e : exports) {
    if (e.type == export_local && e.index >= closure_count) consistent = false;
  }
  if (!consistent) {
    release_value(ctx, function);
    damaged("module tables do not match its function");
    return value_exception;
  }
  JSModuleDef* m = create_module_def(ctx, name);
  if (!m) {
    release_value(ctx, function);
    return value_exception;
  }
  // The record now owns the function, so free_module is enough to clean up from here on.
  m->function = function;
  auto fail = [&]() {
    free_module(ctx, m);
    // A failure that raised nothing is reported as lack of memory, so the exception marker never
    // goes out without an exception.
    if (!has_exception(ctx)) raise_out_of_memory(ctx);
    return value_exception;
  };
  if (request_count) {
    m->requests = static_cast<module_request*>(ctx_alloc(ctx, sizeof(module_request) * request_count));
    if (!m->requests) return fail();
    m->request_size = static_cast<int>(request_count);
    for (const request_record& r : requests) {
      // The count grows with each filled entry, since the block is not zeroed and free_module must
      // not meet unset atoms.
      m->requests[m->request_count++] = {retain_atom(ctx, r.name), r.type ? retain_atom(ctx, r.type) : 0,
                                         r.unsupported ? retain_atom(ctx, r.unsupported) : 0, nullptr};
    }
  }
  for (const export_record& e : exports) {
    // A local export carries no local name in the image; it is the name of the closure variable
    // that the index selects.
    const atom local_name = e.type == export_local ? b->closure_vars[e.index].name : e.local_name;
    module_export_entry* entry =
        add_export_entry(ctx, m, local_name, e.export_name, static_cast<module_export_type>(e.type));
    if (!entry) return fail();
    entry->index = static_cast<int>(e.index);
  }
  for (const uint32_t index : stars) {
    if (add_star_export(ctx, m, static_cast<int>(index)) < 0) return fail();
  }
  for (const import_record& im : imports) {
    const int k = add_import_entry(ctx, m, static_cast<int>(im.var_index), im.import_name);
    if (k < 0) return fail();
    m->imports[k].request_index = static_cast<int>(im.request_index);
  }
  // The returned value needs a count of its own beside the record's place in the module list.
  m->ref_count++;
  return value_from_ptr(tag_module, m);
}

script_value object_reader::read_value(value_place place) {
  // Nesting depth is set by the input, so a deep chain of arrays must end in an exception and not
  // in an exhausted native stack.
  if (check_stack_overflow(ctx, read_recursion_frame) < 0) return value_exception;
  // Taken before the tag is consumed, so errors can point at the tag itself.
  const uint32_t tag_position = offset();
  uint8_t tag;
  if (get_u8(&tag) < 0) return value_exception;
  switch (tag) {
    case image_tag_null: return value_null;
    case image_tag_undefined: return value_undefined;
    case image_tag_false: return value_false;
    case image_tag_true: return value_true;
    case image_tag_int32: {
      int32_t i;
      if (get_sleb(&i) < 0) return value_exception;
      return value_from_int32(i);
    }
    case image_tag_float64: {
      uint64_t bits;
      if (get_u64(&bits) < 0) return value_exception;
      double d;
      memcpy(&d, &bits, 8);
      return value_from_float64(d);
    }
    case image_tag_string: {
      script_value s;
      (void)get_string_value(&s);
      return s;
    }
    case image_tag_object: return read_plain_object();
    case image_tag_array: return read_array(false);
    case image_tag_template_object: return read_array(true);
    case image_tag_big_int:
    case image_tag_big_float:
    case image_tag_big_decimal:
      return read_bignum(tag);
    case image_tag_function_bytecode:
      // Without the option the tag is treated like an unknown one and reported as invalid below.
      if (!(options & image_bytecode)) break;
      if (place == value_place::nested) {
        // damaged() reports the current position, so it is put back on the tag. Reading stops
        // here.
        pos = start + tag_position;
        damaged("function bytecode out of place");
        return value_exception;
      }
      return read_function(place);
    case image_tag_typed_array: return read_typed_array();
    case image_tag_array_buffer: {
      uint32_t length;
      // The count is in bytes and no larger than the input left, so the copy stays inside the
      // image.
      if (get_count(&length) < 0) return value_exception;
      const script_value buffer = create_array_buffer_copy(ctx, pos, length);
      if (value_is_exception(buffer)) return buffer;
      pos += length;
      return number_object(buffer);
    }
    case image_tag_date: {
      const script_value t = read_value(value_place::nested);
      if (value_is_exception(t)) return t;
      // Any value may follow in the image, so one that is not a number is released and refused
      // before it is used as a time.
      if (!value_is_number(t)) {
        release_value(ctx, t);
        raise_type_error(ctx, "Number tag expected for date");
        return value_exception;
      }
      const double time = value_is_int(t) ? value_to_int32(t) : value_to_float64(t);
      return number_object(new_date_object(ctx, time));
    }
    case image_tag_object_value: {
      const script_value inner = read_value(value_place::nested);
      if (value_is_exception(inner)) return inner;
      const script_value object = to_object(ctx, inner);
      release_value(ctx, inner);
      if (value_is_exception(object)) return object;
      // Numbered after the inner value, which may have taken numbers itself.
      return number_object(object);
    }
    case image_tag_object_reference: {
      if (!(options & image_references)) {
        raise_syntax_error(ctx, "object references are not allowed");
        return value_exception;
      }
      uint32_t index;
      if (get_leb(&index) < 0) return value_exception;
      // Numbers only look back: an object not met yet is out of range, and a typed array still
      // waiting for its buffer is undefined.
      if (index >= objects.size() || value_is_undefined(objects[index])) {
        damaged("invalid object reference");
        return value_exception;
      }
      // The table keeps its own count, so the new holder gets another.
      return retain_value(objects[index]);
    }
    case image_tag_module:
    case image_tag_module_with_attributes:
      if (!(options & image_bytecode)) break;
      if (place != value_place::top) {
        pos = start + tag_position;
        damaged("module out of place");
        return value_exception;
      }
      return read_module(tag == image_tag_module_with_attributes);
    default:
      break;
  }
  raise_syntax_error(ctx, "invalid tag (tag=%d pos=%u)", tag, tag_position);
  return value_exception;
}

}  // namespace

script_value read_object(JSContext* ctx, const uint8_t* bytes, size_t length, int options, size_t* unread) {
  // Stays at the full length unless a value is returned, so after a failure nothing counts as
  // consumed.
  if (unread) *unread = length;
  ctx->binary_objects_read++;
  ctx->binary_bytes_read += length;
  object_reader r{};
  r.ctx = ctx;
  r.start = bytes;
  r.pos = bytes;
  r.end = bytes + length;
  // Other option bits are dropped here, so passing a writer-only option has no effect on reading.
  r.options = options & (image_bytecode | image_references);
  r.first_atom = (options & image_bytecode) ? first_bytecode_atom : 1;
  script_value result = value_exception;
  uint8_t version;
  if (r.get_u8(&version) == 0) {
    // Any other version is refused before the atom table is touched; a byte-swapped image has its
    // own version number and ends here too.
    if (version != image_version) {
      raise_syntax_error(ctx, "invalid version (%d expected=%d)", version, image_version);
    } else if (r.read_atom_table() == 0) {
      result = r.read_value(value_place::top);
    }
  }
  // Runs on success and failure. What the result keeps was retained when it was stored, so
  // dropping the table's counts does not free atoms in use.
  for (const atom a : r.atoms) release_atom(ctx, a);
  // Only the counts for references are dropped; the result still holds its own.
  for (const script_value v : r.objects) release_value(ctx, v);
  // Bytes after the value are no error; the caller learns their number and decides.
  if (!value_is_exception(result) && unread) *unread = r.left();
  return result;
}

}  // namespace vjs
