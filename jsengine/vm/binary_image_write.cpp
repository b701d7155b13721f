// Writing values and compiled functions as a binary image.
#include "jsengine/vm/binary_image.h"

#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "jsengine/runtime/allocator.h"
#include "jsengine/builtins/array_buffer.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/bignum/bigint.h"
#include "jsengine/bignum/bignum.h"
#include "jsengine/vm/binary_image_internal.h"
#include "jsengine/builtins/builtin_util.h"
#include "jsengine/runtime/byte_buffer.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/vm/function_bytecode.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/string.h"
#include "jsengine/builtins/typed_array.h"

namespace vjs {

namespace {

using namespace image_detail;

// Native stack reserved per nesting level of the recursive walk.
constexpr size_t write_recursion_frame = 512;

// Writer state for one image. The body is written first; the header with the
// atom table goes in front of it at the end.
struct object_writer {
  JSContext* ctx;
  // Holds the body only. In write_object the number of atoms isn't known until the walk has
  // finished, so the table that precedes the body is built in a separate buffer.
  byte_buffer out;
  int options;
  uint32_t first_atom;                           // number of the first atom of the table
  // Maps an atom to its image number, so that a repeated name costs one table entry. Each key is
  // also in `atoms`, which holds a reference, so an atom's value can't be reused for another
  // string while the map is in use.
  std::unordered_map<atom, uint32_t> atom_numbers;
  std::vector<atom> atoms;                       // in number order, each counted
  std::unordered_map<JSObject*, uint32_t> object_numbers;  // with references allowed
  std::unordered_set<JSObject*> in_progress;     // without references: objects being written
  // Number the next object gets. Objects are numbered when the walk first reaches them, before
  // their contents, so a parent has a lower number than the objects first met inside it.
  uint32_t next_object = 0;

  bool swap() const { return (options & image_byte_swap) != 0; }

  int put_u8(uint8_t v) { return out.append_byte(v); }
  int put_bytes(const void* p, size_t n) { return out.append(p, n); }
  int put_u16(uint16_t v) {
    if (swap()) v = __builtin_bswap16(v);
    return out.append(&v, 2);
  }
  int put_u32(uint32_t v) {
    if (swap()) v = __builtin_bswap32(v);
    return out.append(&v, 4);
  }
  int put_u64(uint64_t v) {
    if (swap()) v = __builtin_bswap64(v);
    return out.append(&v, 8);
  }
  // Seven bits per byte, lowest first, with the top bit set on every byte but the last. For 300
  // (0x12C) the first byte is 0xAC, the shift leaves 2, and the second byte is 0x02. It has no
  // byte order, so the swap option doesn't affect it.
  int put_leb(uint32_t v) {
    while (v >= 0x80) {
      if (out.append_byte(static_cast<uint8_t>(v | 0x80)) < 0) return -1;
      v >>= 7;
    }
    return out.append_byte(static_cast<uint8_t>(v));
  }
  // Moves the sign to the lowest bit so that small negative numbers stay short: 0, -1, 1, -2
  // become 0, 1, 2, 3. Without it -1 would take five bytes.
  int put_sleb(int32_t v) {
    return put_leb((static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31));
  }

  // The image number of `a`: 0 for no atom, the built-in number with the
  // bytecode option, else a new one. 0 with an exception pending on failure
  // (returned through `ok`).
  int atom_number(atom a, uint32_t* number) {
    // Integer atoms pass through with their tag intact and never enter the table. Instruction
    // operands store this value as it is; put_atom handles integers itself before calling here.
    if (a == 0 || atom_is_int(a)) {
      *number = a;
      return 0;
    }
    // These atoms keep their own value as number, which works because write_object starts the
    // table at first_bytecode_atom in this mode. Without the option they get a table entry with
    // their text like any other atom.
    if ((options & image_bytecode) && a < first_bytecode_atom) {
      *number = a;
      return 0;
    }
    auto it = atom_numbers.find(a);
    if (it != atom_numbers.end()) {
      *number = it->second;
      return 0;
    }
    // Only plain string atoms can be rebuilt from text, so symbols and other kinds fail here with
    // an exception, and `number` is left unset.
    const JSString* text = atom_record(ctx->rt, a);
    if (!text || text->atom_type != atom_type_string) {
      raise_internal_error(ctx, "unsupported atom");
      return -1;
    }
    // The number is the table position plus first_atom, so entries may only be appended, never
    // reordered or removed. With first_atom 1, the third new atom gets 3.
    const uint32_t n = first_atom + static_cast<uint32_t>(atoms.size());
    atoms.push_back(retain_atom(ctx, a));
    atom_numbers.emplace(a, n);
    *number = n;
    return 0;
  }

  // The lowest bit tells the two forms apart: integer atom 5 is written as 11, image number 3 as
  // 6, and no atom as 0.
  int put_atom(atom a) {
    if (atom_is_int(a)) return put_leb((atom_to_uint32(a) << 1) | 1);
    uint32_t n;
    if (atom_number(a, &n) < 0) return -1;
    return put_leb(n << 1);
  }

  // The length counts characters, not bytes, and shares its number with the width flag: three
  // narrow characters give 6, three wide ones 7. Wide text goes out in one block unless its units
  // need swapping one by one.
  int put_string(const JSString* p) {
    if (put_leb((p->length << 1) | p->is_wide) < 0) return -1;
    if (!p->is_wide) return put_bytes(p->chars8(), p->length);
    if (!swap()) return put_bytes(p->chars16(), p->length * 2u);
    for (uint32_t i = 0; i < p->length; i++) {
      if (put_u16(p->chars16()[i]) < 0) return -1;
    }
    return 0;
  }

  // Raises the exception and gives -1, so that callers can return it directly when an append to
  // the buffer fails.
  int out_of_memory() {
    raise_out_of_memory(ctx);
    return -1;
  }

  int write_value(script_value v);
  int write_bignum(script_value v, uint8_t tag);
  int write_function(JSFunctionBytecode* b);
  int write_module(const JSModuleDef* m);
  int write_code(const JSFunctionBytecode* b);
  int write_object_value(script_value v);
  int write_plain_object(JSObject* p);
  int write_array(script_value v, bool is_template);
  int write_typed_array(script_value v, JSObject* p);
};

// Writes the tag, then exponent and sign in one number, then the byte or digit count and the
// magnitude from its low end upwards. Zero, infinity and NaN end after the second item.
int object_writer::write_bignum(script_value v, uint8_t tag) {
  const bignum* a = bignum_of(v);
  int64_t e;
  // The values 0 to 2 are taken by zero, infinity and NaN, so non-negative exponents move up by 3
  // while negative ones stay: exponent 0 becomes 3, and -1 remains -1.
  if (a->is_zero()) {
    e = 0;
  } else if (a->is_inf()) {
    e = 1;
  } else if (a->is_nan()) {
    e = 2;
  } else {
    e = a->exponent >= 0 ? int64_t(a->exponent) + 3 : a->exponent;
  }
  // Leaves room for the sign bit below: at the upper limit, e * 2 with the sign set is exactly the
  // largest int32, and at the lower limit e * 2 is the smallest.
  if (e > (int64_t(1) << 30) - 1 || e < -(int64_t(1) << 30)) {
    raise_internal_error(ctx, "bignum exponent is too large");
    return -1;
  }
  if (put_u8(tag) < 0 || put_sleb(static_cast<int32_t>((e * 2) | a->sign)) < 0) return out_of_memory();
  if (e >= 0 && e <= 2) return 0;
  // Zero limbs at the low end are left out and the exponent isn't adjusted for them. The check
  // after the loop also guarantees that the trimming loops below start from a non-zero limb,
  // without which they would not end.
  uint32_t first = 0;
  while (first < a->length && a->limbs[first] == 0) first++;
  if (first == a->length) {
    raise_internal_error(ctx, "bignum is too large");  // a finite non-zero number has limbs
    return -1;
  }
  // Binary magnitudes also drop the zero bytes at the bottom of the first limb. A limb of
  // 0x12340000 leaves two bytes, written 0x34, 0x12, and each higher limb adds four more to the
  // count.
  if (tag != image_tag_big_decimal) {
    limb low = a->limbs[first];
    int bytes = 4;
    while ((low & 0xFF) == 0) {
      low >>= 8;
      bytes--;
    }
    const uint64_t n = uint64_t(bytes) + 4 * uint64_t(a->length - first - 1);
    if (n > 0xFFFFFFFFu) {
      raise_internal_error(ctx, "bignum is too large");
      return -1;
    }
    if (put_leb(static_cast<uint32_t>(n)) < 0) return out_of_memory();
    for (int i = 0; i < bytes; i++) {
      if (put_u8(static_cast<uint8_t>(low >> (8 * i))) < 0) return out_of_memory();
    }
    for (uint32_t i = first + 1; i < a->length; i++) {
      const limb l = a->limbs[i];
      // Built byte by byte, so the magnitude is little-endian whatever the host order or the swap
      // option.
      const uint8_t le[4] = {uint8_t(l), uint8_t(l >> 8), uint8_t(l >> 16), uint8_t(l >> 24)};
      if (put_bytes(le, 4) < 0) return out_of_memory();
    }
    return 0;
  }
  // Decimal limbs hold nine digits each, and the zeros at the low end are dropped. A limb of 1230
  // becomes 123 with 8 digits left, written 3, 2, 1 and then five zeros. The zeros at its high end
  // must stay, since further limbs may follow.
  limb low = a->limbs[first];
  int digits = 9;
  while (low % 10 == 0) {
    low /= 10;
    digits--;
  }
  const uint64_t n = uint64_t(digits) + 9 * uint64_t(a->length - first - 1);
  if (n > 0xFFFFFFFFu) {
    raise_internal_error(ctx, "bignum is too large");
    return -1;
  }
  if (put_leb(static_cast<uint32_t>(n)) < 0) return out_of_memory();
  int pending = -1;  // low nibble waiting for its partner
  // Packs two digits per byte with the earlier one in the low nibble: 3 then 2 gives 0x23. Pairs
  // may span two limbs, which is why `pending` lives outside both loops.
  auto put_digit = [&](uint32_t d) {
    if (pending < 0) {
      pending = static_cast<int>(d);
      return 0;
    }
    const int r = put_u8(static_cast<uint8_t>(pending | (d << 4)));
    pending = -1;
    return r;
  };
  for (int i = 0; i < digits; i++, low /= 10) {
    if (put_digit(low % 10) < 0) return out_of_memory();
  }
  for (uint32_t i = first + 1; i < a->length; i++) {
    limb l = a->limbs[i];
    for (int k = 0; k < 9; k++, l /= 10) {
      if (put_digit(l % 10) < 0) return out_of_memory();
    }
  }
  // With an odd number of digits the last one stands alone with a zero high nibble. The digit
  // count written earlier tells that nibble apart from a real zero.
  if (pending >= 0 && put_u8(static_cast<uint8_t>(pending)) < 0) return out_of_memory();
  return 0;
}

// The code with every atom operand replaced by its image number, byte-swapped
// when asked.
int object_writer::write_code(const JSFunctionBytecode* b) {
  // Instructions are copied one at a time, because operands can only be found through the opcode
  // table. The compiled function itself is not modified.
  const uint8_t* code = b->byte_code;
  const int length = b->byte_code_length;
  int pos = 0;
  while (pos < length) {
    const uint8_t op = code[pos];
    const opcode_record& r = opcode_info(op, code_phase::final_code);
    // A zero size marks an opcode without a final form, on which the loop would never advance. The
    // second test keeps the copy below from reading past the end of the code.
    if (r.size == 0 || pos + r.size > length) {
      raise_internal_error(ctx, "invalid bytecode (pc=%d)", pos);
      return -1;
    }
    uint8_t instruction[16];
    memcpy(instruction, code + pos, r.size);
    // The atom operand sits right after the opcode byte. Its number is stored as a full four bytes
    // rather than in the variable-length form, so the instruction keeps its size and positions in
    // the code stay valid.
    if (atom_operand_offset(r.format)) {
      uint32_t a;
      memcpy(&a, instruction + 1, 4);
      uint32_t n;
      if (atom_number(a, &n) < 0) return -1;
      memcpy(instruction + 1, &n, 4);
    }
    // Comes after the atom replacement, so that the image number is swapped too. The opcode and
    // one-byte operands need no change, but their widths still advance `at`.
    if (swap()) {
      int at = 1;
      for (const uint8_t width : operand_layout(r.format).widths) {
        if (width == 2) {
          uint16_t v;
          memcpy(&v, instruction + at, 2);
          v = __builtin_bswap16(v);
          memcpy(instruction + at, &v, 2);
        } else if (width == 4) {
          uint32_t v;
          memcpy(&v, instruction + at, 4);
          v = __builtin_bswap32(v);
          memcpy(instruction + at, &v, 4);
        }
        at += width;
      }
    }
    if (put_bytes(instruction, r.size) < 0) return out_of_memory();
    pos += r.size;
  }
  return 0;
}

// Order of the record: flags, mode, name, counts, variable definitions, closure variables, code,
// debug data, constants. The counts come early because the later sections carry no lengths of
// their own, apart from the definitions and the line table.
int object_writer::write_function(JSFunctionBytecode* b) {
  uint16_t flags = b->kind;
  if (b->need_home_object) flags |= 0x100;
  // Stored inverted: the bit is set for functions that are not field initializers.
  if (!(b->mode & mode_field_initializer)) flags |= 0x200;
  if (b->has_debug) flags |= 0x400;
  if (b->backtrace_barrier) flags |= 0x800;
  // Eval and Function code name the script that made it; readers that do
  // not know the bit refuse the function rather than misread it.
  if (b->has_debug && b->debug.script_name) flags |= 0x1000;
  if (put_u8(image_tag_function_bytecode) < 0 || put_u16(flags) < 0 || put_u8(b->mode) < 0) return out_of_memory();
  if (put_atom(b->function_name) < 0) return -1;
  const uint32_t counts[] = {b->arg_count,
                             b->var_count,
                             b->declared_length,
                             b->stack_size,
                             static_cast<uint32_t>(b->closure_var_count),
                             static_cast<uint32_t>(b->cpool_count),
                             static_cast<uint32_t>(b->byte_code_length)};
  for (const uint32_t n : counts) {
    if (put_leb(n) < 0) return out_of_memory();
  }
  // The definitions may be absent, so their number is written separately from the argument and
  // variable counts. Two arguments and three variables give 5, or 0 without the table.
  const int definitions = b->vardefs ? b->arg_count + b->var_count : 0;
  if (put_leb(static_cast<uint32_t>(definitions)) < 0) return out_of_memory();
  for (int i = 0; i < definitions; i++) {
    const var_def& vd = b->vardefs[i];
    if (put_atom(vd.name) < 0) return -1;
    const uint8_t traits = static_cast<uint8_t>(vd.kind | (vd.is_const << 4) | (vd.is_lexical << 5));
    // The link to the next variable is raised by one so that -1 is written as 0, a single byte in
    // the unsigned form.
    if (put_leb(static_cast<uint32_t>(vd.scope_level)) < 0 || put_leb(static_cast<uint32_t>(vd.scope_next + 1)) < 0 ||
        put_u8(traits) < 0) {
      return out_of_memory();
    }
  }
  for (int i = 0; i < b->closure_var_count; i++) {
    const closure_var_def& cv = b->closure_vars[i];
    if (put_atom(cv.name) < 0) return -1;
    const uint8_t traits = static_cast<uint8_t>(cv.is_local | (cv.is_arg << 1) | (cv.is_const << 2) |
                                                (cv.is_lexical << 3) | (cv.kind << 4));
    if (put_leb(cv.var_index) < 0 || put_u8(traits) < 0) return out_of_memory();
  }
  if (write_code(b) < 0) return -1;
  if (b->has_debug) {
    if (put_atom(b->debug.file_name) < 0) return -1;
    // Must match the 0x1000 flag above, which is the only sign in the image that this atom is
    // present.
    if (b->debug.script_name && put_atom(b->debug.script_name) < 0) return -1;
    if (put_leb(static_cast<uint32_t>(b->debug.first_line)) < 0 ||
        put_leb(static_cast<uint32_t>(b->debug.line_table_length)) < 0 ||
        put_bytes(b->debug.line_table, static_cast<size_t>(b->debug.line_table_length)) < 0) {
      return out_of_memory();
    }
  }
  // Constants go through write_value, so nested functions are written recursively and get its
  // stack check.
  for (int i = 0; i < b->cpool_count; i++) {
    if (write_value(b->cpool[i]) < 0) return -1;
  }
  return 0;
}

// The record's tables, then its function. A record whose function was already
// created (the module ran) writes the function's code; native modules have no
// code to write.
int object_writer::write_module(const JSModuleDef* m) {
  JSFunctionBytecode* b = nullptr;
  if (value_tag(m->function) == tag_function_bytecode) {
    b = static_cast<JSFunctionBytecode*>(value_ptr(m->function));
  } else if (!m->init_func && value_is_object(m->function)) {
    b = function_bytecode_of(m->function);
  }
  if (!b) {
    raise_internal_error(ctx, "unsupported tag (%d)", static_cast<int>(tag_module));
    return -1;
  }
  // One request with an attribute switches the whole module to the other tag, and every request
  // then carries a flag byte, even if it is 0. Modules without attributes keep the shorter form.
  bool has_attributes = false;
  for (int i = 0; i < m->request_count; i++) {
    has_attributes = has_attributes || m->requests[i].type || m->requests[i].unsupported_attribute;
  }
  if (put_u8(has_attributes ? image_tag_module_with_attributes : image_tag_module) < 0) return out_of_memory();
  if (put_atom(m->module_name) < 0) return -1;
  if (put_leb(static_cast<uint32_t>(m->request_count)) < 0) return out_of_memory();
  for (int i = 0; i < m->request_count; i++) {
    const module_request& r = m->requests[i];
    if (put_atom(r.name) < 0) return -1;
    if (!has_attributes) continue;
    // Which attributes follow: 1 the type, 2 a key no loader takes.
    if (put_u8(static_cast<uint8_t>((r.type ? 1 : 0) | (r.unsupported_attribute ? 2 : 0))) < 0) return out_of_memory();
    if (r.type && put_atom(r.type) < 0) return -1;
    if (r.unsupported_attribute && put_atom(r.unsupported_attribute) < 0) return -1;
  }
  if (put_leb(static_cast<uint32_t>(m->export_count)) < 0) return out_of_memory();
  for (int i = 0; i < m->export_count; i++) {
    const module_export_entry& e = m->exports[i];
    if (put_u8(e.type) < 0 || put_leb(static_cast<uint32_t>(e.index)) < 0) return out_of_memory();
    // The index is written for every export, but the local name only for indirect ones, so the
    // type has to come first.
    if (e.type == export_indirect && put_atom(e.local_name) < 0) return -1;
    if (put_atom(e.export_name) < 0) return -1;
  }
  if (put_leb(static_cast<uint32_t>(m->star_export_count)) < 0) return out_of_memory();
  for (int i = 0; i < m->star_export_count; i++) {
    if (put_leb(static_cast<uint32_t>(m->star_exports[i])) < 0) return out_of_memory();
  }
  if (put_leb(static_cast<uint32_t>(m->import_count)) < 0) return out_of_memory();
  for (int i = 0; i < m->import_count; i++) {
    const module_import_entry& im = m->imports[i];
    if (put_leb(static_cast<uint32_t>(im.var_index)) < 0) return out_of_memory();
    if (put_atom(im.import_name) < 0) return -1;
    if (put_leb(static_cast<uint32_t>(im.request_index)) < 0) return out_of_memory();
  }
  return write_function(b);
}

// Writes the enumerable string-keyed own properties; symbol keys are left out. Accessor properties
// raise a TypeError, as there is no plain value to store.
int object_writer::write_plain_object(JSObject* p) {
  property_enum* keys = nullptr;
  uint32_t count = 0;
  if (get_own_property_names(ctx, &keys, &count, p, keys_string | keys_enumerable_only) < 0) return -1;
  // Values first, so that the count written is the count of properties present.
  std::vector<std::pair<atom, script_value>> entries;
  entries.reserve(count);
  int r = 0;
  for (uint32_t i = 0; i < count && r == 0; i++) {
    property_descriptor desc;
    // A result of 0 means the property is no longer there, and it is skipped. This is why
    // `entries` can be shorter than `count`.
    const int has = get_own_property(ctx, &desc, p, keys[i].name);
    if (has < 0) {
      r = -1;
    } else if (has > 0) {
      if (desc.flags & property_getset) {
        raise_type_error(ctx, "only value properties are supported");
        r = -1;
        free_property_descriptor(ctx, &desc);
      } else {
        // The value's reference moves into `entries` and is released at the end of the method; the
        // rest of the descriptor is released here. The name is only borrowed from `keys`, so
        // `keys` must outlive the entries.
        entries.emplace_back(keys[i].name, desc.value);
        release_value(ctx, desc.getter);
        release_value(ctx, desc.setter);
      }
    }
  }
  if (r == 0 && (put_u8(image_tag_object) < 0 || put_leb(static_cast<uint32_t>(entries.size())) < 0)) {
    r = out_of_memory();
  }
  for (size_t i = 0; i < entries.size() && r == 0; i++) {
    if (put_atom(entries[i].first) < 0 || write_value(entries[i].second) < 0) r = -1;
  }
  // Reached on success and on failure alike. The loops above stop through `r` instead of
  // returning, so that the values and the key list are always released.
  for (auto& entry : entries) release_value(ctx, entry.second);
  free_property_enum(ctx, keys, count);
  return r;
}

// Writes the length and then each element, read by index through ordinary property access. A
// template object is followed by its `raw` value.
int object_writer::write_array(script_value v, bool is_template) {
  int64_t length;
  if (get_length64(ctx, &length, v) < 0) return -1;
  if (length > 0xFFFFFFFF) length = 0xFFFFFFFF;
  if (put_u8(is_template ? image_tag_template_object : image_tag_array) < 0 ||
      put_leb(static_cast<uint32_t>(length)) < 0) {
    return out_of_memory();
  }
  for (int64_t i = 0; i < length; i++) {
    if (poll_interrupt(ctx) < 0) return -1;  // a sparse array can be long
    const script_value element = get_property_int64(ctx, v, i);
    if (value_is_exception(element)) return -1;
    const int r = write_value(element);
    release_value(ctx, element);
    if (r < 0) return -1;
  }
  if (!is_template) return 0;
  const script_value raw = get_property(ctx, v, atom_raw);
  if (value_is_exception(raw)) return -1;
  const int r = write_value(raw);
  release_value(ctx, raw);
  return r;
}

// Writes the element type, the length in elements, the byte offset and then the whole underlying
// buffer as a value. A view of 8 bytes with 4-byte elements has length 2. With references allowed,
// views on one buffer share a single copy of it.
int object_writer::write_typed_array(script_value v, JSObject* p) {
  uint32_t byte_offset = 0;
  uint32_t byte_length = 0;
  const script_value buffer = get_typed_array_buffer(ctx, &byte_offset, v, &byte_length);
  if (value_is_exception(buffer)) return -1;
  const uint32_t element_size = static_cast<uint32_t>(typed_array_element_size(p->class_id()));
  int r = 0;
  // The type is stored as a distance from class_uint8c_array, so the order of the typed array
  // class ids is part of the format.
  if (put_u8(image_tag_typed_array) < 0 || put_u8(static_cast<uint8_t>(p->class_id() - class_uint8c_array)) < 0 ||
      put_leb(byte_length / element_size) < 0 || put_leb(byte_offset) < 0) {
    r = out_of_memory();
  }
  if (r == 0) r = write_value(buffer);
  release_value(ctx, buffer);
  return r;
}

int object_writer::write_object_value(script_value v) {
  JSObject* p = value_object(v);
  if (options & image_references) {
    auto it = object_numbers.find(p);
    if (it != object_numbers.end()) {
      if (put_u8(image_tag_object_reference) < 0 || put_leb(it->second) < 0) return out_of_memory();
      // Without references only the objects now being written are tracked. A cycle is an error,
      // but an object that appears twice side by side is simply written twice.
      return 0;
    }
  } else if (in_progress.count(p)) {
    raise_type_error(ctx, "circular reference");
    return -1;
  }
  const uint32_t class_id = p->class_id();
  if (class_id == class_shared_array_buffer && !(options & image_shared_buffers)) {
    raise_internal_error(ctx, "unsupported tag (%d)", image_tag_shared_array_buffer);
    return -1;
  }
  const bool numbered = class_id == class_object || class_id == class_array || class_id == class_number ||
                        class_id == class_string || class_id == class_boolean || class_id == class_big_int ||
                        class_id == class_big_float || class_id == class_big_decimal || class_id == class_date ||
                        class_id == class_array_buffer || is_typed_array_class_id(class_id) ||
                        (class_id == class_shared_array_buffer && (options & image_shared_buffers));
  // Objects converted to strings return before the bookkeeping below, so they take no object
  // number. A reader that numbers objects has to count the same way.
  if (!numbered) {
    // Everything else travels as its string form.
    const script_value text = to_string(ctx, v);
    if (value_is_exception(text)) return -1;
    const int r = write_value(text);
    release_value(ctx, text);
    return r;
  }
  if (options & image_references) {
    // The number is assigned before the contents are written, so a cycle back to this object finds
    // it and becomes a reference instead of endless recursion.
    object_numbers.emplace(p, next_object++);
  } else {
    in_progress.insert(p);
  }
  int r;
  switch (class_id) {
    case class_object:
      r = write_plain_object(p);
      break;
    case class_array: {
      const int extensible = is_extensible(ctx, v);
      // With the bytecode option a non-extensible array is taken to be a template object, and its
      // `raw` property is written as well.
      r = extensible < 0 ? -1 : write_array(v, (options & image_bytecode) && !extensible);
      break;
    }
    case class_date:
      r = put_u8(image_tag_date) < 0 ? out_of_memory() : write_value(p->u.object_data);
      break;
    case class_array_buffer: {
      const array_buffer_record* record = find_array_buffer_record(v);
      r = put_u8(image_tag_array_buffer) < 0 || put_leb(static_cast<uint32_t>(record->byte_length)) < 0 ||
                  put_bytes(record->data, static_cast<size_t>(record->byte_length)) < 0
              ? out_of_memory()
              : 0;
      break;
    }
    case class_shared_array_buffer: {
      const array_buffer_record* record = find_array_buffer_record(v);
      r = put_u8(image_tag_shared_array_buffer) < 0 || put_leb(static_cast<uint32_t>(record->byte_length)) < 0 ||
                  put_u64(reinterpret_cast<uintptr_t>(record->data)) < 0
              ? out_of_memory()
              : 0;
      break;
    }
    default:
      if (is_typed_array_class_id(class_id)) {
        r = write_typed_array(v, p);
      } else {  // the primitive wrappers
        r = put_u8(image_tag_object_value) < 0 ? out_of_memory() : write_value(p->u.object_data);
      }
      break;
  }
  // Runs after failures too, and lets the same object appear again elsewhere in the value.
  if (!(options & image_references)) in_progress.erase(p);
  return r;
}

// Entry point of the recursion: each nested value passes through here, which makes this the one
// place where stack depth is checked. Returns 0, or -1 on failure.
int object_writer::write_value(script_value v) {
  if (check_stack_overflow(ctx, write_recursion_frame) < 0) return -1;
  const uint32_t tag = value_tag(v);
  switch (tag) {
    case tag_null: return put_u8(image_tag_null) < 0 ? out_of_memory() : 0;
    case tag_undefined: return put_u8(image_tag_undefined) < 0 ? out_of_memory() : 0;
    case tag_bool: return put_u8(value_to_bool(v) ? image_tag_true : image_tag_false) < 0 ? out_of_memory() : 0;
    case tag_int:
      return put_u8(image_tag_int32) < 0 || put_sleb(value_to_int32(v)) < 0 ? out_of_memory() : 0;
    case tag_float64: {
      const double d = value_to_float64(v);
      uint64_t bits;
      // Copies the bit pattern, so negative zero and NaN survive unchanged.
      memcpy(&bits, &d, 8);
      return put_u8(image_tag_float64) < 0 || put_u64(bits) < 0 ? out_of_memory() : 0;
    }
    case tag_string:
      return put_u8(image_tag_string) < 0 || put_string(value_string(v)) < 0 ? out_of_memory() : 0;
    case tag_big_int: return write_bignum(v, image_tag_big_int);
    case tag_big_float: return write_bignum(v, image_tag_big_float);
    case tag_big_decimal: return write_bignum(v, image_tag_big_decimal);
    case tag_object: return write_object_value(v);
    case tag_function_bytecode:
      // Without the bytecode option, functions and modules leave the switch and end in the
      // unsupported tag error.
      if (options & image_bytecode) return write_function(static_cast<JSFunctionBytecode*>(value_ptr(v)));
      break;
    case tag_module:
      if (options & image_bytecode) return write_module(static_cast<const JSModuleDef*>(value_ptr(v)));
      break;
    default:
      break;
  }
  raise_internal_error(ctx, "unsupported tag (%d)", static_cast<int>(tag));
  return -1;
}

}  // namespace

// Returns the finished image and its size; the buffer then belongs to the caller. On failure it
// returns null with the size at 0. The value is only borrowed.
uint8_t* write_object(JSContext* ctx, size_t* size, script_value v, int options) {
  *size = 0;
  object_writer w{};
  w.ctx = ctx;
  w.options = options;
  // Without bytecode the numbers start at 1, because 0 stands for no atom.
  w.first_atom = (options & image_bytecode) ? first_bytecode_atom : 1;
  byte_buffer::init(&w.out, ctx->rt);
  // Has to run before the header is built, since the walk is what collects the atoms.
  int r = w.write_value(v);
  byte_buffer image;
  byte_buffer::init(&image, ctx->rt);
  if (r == 0) {
    // Header: version, then the texts of the new atoms.
    if (image.append_byte((options & image_byte_swap) ? image_version_swapped : image_version) < 0) r = -1;
    // A second writer, used only for its encoding methods, so that the table follows the same
    // options as the body. It works on `image` directly, and `image` is out of date until the
    // buffer is copied back below.
    object_writer header{};
    header.ctx = ctx;
    header.options = options;
    header.out = image;
    if (r == 0 && header.put_leb(static_cast<uint32_t>(w.atoms.size())) < 0) r = -1;
    for (size_t i = 0; r == 0 && i < w.atoms.size(); i++) {
      if (header.put_string(atom_record(ctx->rt, w.atoms[i])) < 0) r = -1;
    }
    // Appending may have moved the data, so the buffer is taken back even after a failure.
    // Clearing `header.out` leaves a single owner.
    image = header.out;
    header.out = byte_buffer{};
    if (r == 0 && image.append(w.out.data, static_cast<size_t>(w.out.size)) < 0) r = -1;
    // Only appends can fail in this block. A failure in write_value skips the block, so its own
    // exception is not replaced.
    if (r < 0) raise_out_of_memory(ctx);
  }
  // Drops the references taken in atom_number. This must wait until the header is complete,
  // because the table reads its texts from these atoms.
  for (const atom a : w.atoms) release_atom(ctx, a);
  w.out.release();
  if (r < 0) {
    image.release();
    return nullptr;
  }
  *size = static_cast<size_t>(image.size);
  return image.data;
}

}  // namespace vjs
