#pragma once

#include <cstdint>

#include "jsengine/vm/opcode_list.h"

namespace vjs {

// Operand layouts following the opcode byte (little-endian, unaligned).
enum class operand_format : uint8_t {
  none,              // no operand
  implied_int,       // small integer implied by the opcode
  implied_local,     // local 0-3 implied by the opcode
  implied_argument,  // argument 0-3 implied by the opcode
  implied_captured,  // closure variable 0-3 implied by the opcode
  u8,
  i8,
  local8,
  const8,
  label8,            // signed offset from the operand byte
  u16,
  i16,
  label16,
  argc16,            // argument count, added to the popped values
  implied_argc,      // argument count opcode - 241, added to the popped values
  argc16_u16,        // argument count, then a scope index
  local16,
  argument16,
  captured16,
  u32,
  i32,
  const32,
  label32,           // signed offset; a label number in parser output
  atom,
  atom_u8,
  atom_u16,
  atom_label_u8,     // atom, label32 (target = pc + 5 + offset), u8
  atom_label_u16,
};

// Operand bytes of each format.
constexpr uint8_t operand_bytes(operand_format format) {
  constexpr uint8_t bytes[] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2,
                               0, 4, 2, 2, 2, 4, 4, 4, 4, 4, 5, 6, 9, 10};
  return bytes[static_cast<uint8_t>(format)];
}

#define VJS_OPCODE_ENUM(number, name, mnemonic, size, pops, pushes, format) op_##name = number,
#define VJS_TEMPORARY_ENUM(number, name, size, pops, pushes, format) op_##name = number,

// Executable opcodes (final code).
enum opcode : uint8_t { VJS_OPCODES(VJS_OPCODE_ENUM) };

// Parser-only opcodes; they share 183-196 with the short forms.
enum temporary_opcode : uint8_t { VJS_TEMPORARY_OPCODES(VJS_TEMPORARY_ENUM) };

#undef VJS_OPCODE_ENUM
#undef VJS_TEMPORARY_ENUM

constexpr int opcode_count = 252;          // executable opcodes 0-251
constexpr int first_short_opcode = 183;    // short forms 183-248
constexpr int first_temporary_opcode = 183;
constexpr int temporary_opcode_count = 14;
constexpr int opcode_info_count = 266;     // information-table entries
constexpr int short_form_info_shift = 14;  // short form entry = opcode + 14

// One information-table record: size including the opcode byte, values
// popped, values pushed, operand format.
struct opcode_record {
  uint8_t size;
  uint8_t pops;
  uint8_t pushes;
  operand_format format;
};
static_assert(sizeof(opcode_record) == 4);

#define VJS_OPCODE_RECORD(number, name, mnemonic, size, pops, pushes, format) \
  opcode_record{size, pops, pushes, operand_format::format},
#define VJS_TEMPORARY_RECORD(number, name, size, pops, pushes, format) \
  opcode_record{size, pops, pushes, operand_format::format},

namespace opcode_detail {
// The executable rows in number order, then the temporaries; opcode_table
// interleaves them into the 266-entry order.
inline constexpr opcode_record executable[opcode_count] = {VJS_OPCODES(VJS_OPCODE_RECORD)};
inline constexpr opcode_record temporary[temporary_opcode_count] = {
    VJS_TEMPORARY_OPCODES(VJS_TEMPORARY_RECORD)};

struct table {
  opcode_record entries[opcode_info_count];
};

constexpr table build_table() {
  table t{};
  for (int i = 0; i < first_short_opcode; ++i) t.entries[i] = executable[i];
  for (int i = 0; i < temporary_opcode_count; ++i) t.entries[first_temporary_opcode + i] = temporary[i];
  for (int i = first_short_opcode; i < opcode_count; ++i)
    t.entries[i + short_form_info_shift] = executable[i];
  return t;
}
}  // namespace opcode_detail

#undef VJS_OPCODE_RECORD
#undef VJS_TEMPORARY_RECORD

// The information table: 0-182 ordinary opcodes, 183-196 temporaries,
// 197-262 short forms, 263-265 the later ordinary opcodes 249-251 (opcode + 14).
inline constexpr opcode_detail::table opcode_table = opcode_detail::build_table();

// Which instructions a code buffer may hold: parser output (temporaries at
// 183-196) or final code (short forms at 183-248).
enum class code_phase : uint8_t { parser_output, final_code };

// Information-table index of an opcode byte: opcodes from 183 on map to
// opcode + 14, except the temporaries (183-196) in code that may hold them.
constexpr int opcode_info_index(uint8_t op, code_phase phase) {
  if (op < first_short_opcode) return op;
  if (phase == code_phase::parser_output && op < first_temporary_opcode + temporary_opcode_count) return op;
  return op + short_form_info_shift;
}

// The record of an opcode byte. Bytes 252-255 are invalid and yield the
// record of opcode 0 (size 1); callers report them.
constexpr const opcode_record& opcode_info(uint8_t op, code_phase phase) {
  if (op >= opcode_count) return opcode_table.entries[0];
  return opcode_table.entries[opcode_info_index(op, phase)];
}

// Values an instruction pops, counting the arguments of call formats.
// `argc` is the u16 operand of argc16 / argc16_u16 forms (ignored otherwise).
constexpr int opcode_pops(uint8_t op, int argc) {
  const opcode_record& r = opcode_info(op, code_phase::final_code);
  switch (r.format) {
    case operand_format::argc16:
    case operand_format::argc16_u16: return r.pops + argc;
    case operand_format::implied_argc: return r.pops + (op - op_call_0);
    default: return r.pops;
  }
}

// The identifier-style name ("push_int32") and the dotted mnemonic
// ("push.int") of an executable opcode; "?" for bytes above 249.
const char* opcode_name(uint8_t op);
const char* opcode_mnemonic(uint8_t op);
// The name of a parser-only opcode (183-196); "?" otherwise.
const char* temporary_opcode_name(uint8_t op);

}  // namespace vjs
