/*
 * Prints bytecode as text, one instruction per line: its offset, its name, then its operands. The
 * opcode table gives each instruction's operand format and size; the format picks how the bytes
 * after the opcode are read, and the size leads to the next instruction. `phase` must match the
 * stage the code is in, since it selects the table entry, the name and the way most labels are
 * shown.
 */
#include <cinttypes>
#include <cstdio>

#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/byte_buffer.h"
#include "jsengine/compiler/compiler_internal.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/runtime.h"

namespace vjs {

// Constant operands print as their index, because `cpool` is not read.
void disassemble(JSContext* ctx, byte_buffer* out, const uint8_t* code, int length, code_phase phase,
                 const script_value* cpool) {
  (void)cpool;
  char name_buffer[64];
  for (int pos = 0; pos < length;) {
    const uint8_t op = code[pos];
    const opcode_record& r = opcode_info(op, phase);
    // Byte values in the temporary range stand for temporary opcodes only in parser output; in any
    // other phase the same value is looked up among the regular names.
    const char* name = phase == code_phase::parser_output && op >= first_temporary_opcode &&
                               op < first_temporary_opcode + temporary_opcode_count
                           ? temporary_opcode_name(op)
                           : opcode_name(op);
    (void)out->printf("%5d  %s", pos, name);
    const uint8_t* p = code + pos + 1;
    // All atom texts share `name_buffer`, so a printf call may use this helper only once; a second
    // use could overwrite the first text.
    auto atom_text = [&](uint32_t a) { return atom_to_cstring(ctx->rt, name_buffer, sizeof name_buffer, a); };
    switch (r.format) {
      case operand_format::implied_int:
      case operand_format::implied_local:
      case operand_format::implied_argument:
      case operand_format::implied_captured:
      case operand_format::implied_argc:
      case operand_format::none:
        break;
      case operand_format::u8:
      case operand_format::local8:
      case operand_format::const8:
        (void)out->printf(" %u", p[0]);
        break;
      case operand_format::i8:
        (void)out->printf(" %d", static_cast<int8_t>(p[0]));
        break;
      // Relative jumps count from the operand's first byte, not from the opcode or the next
      // instruction: at pos 10 an operand of -2 gives 10 + 1 - 2, printed as ->9.
      case operand_format::label8:
        (void)out->printf(" ->%d", pos + 1 + static_cast<int8_t>(p[0]));
        break;
      case operand_format::u16:
      case operand_format::argc16:
      case operand_format::local16:
      case operand_format::argument16:
      case operand_format::captured16:
        (void)out->printf(" %u", get_u16(p));
        break;
      case operand_format::i16:
        (void)out->printf(" %d", static_cast<int16_t>(get_u16(p)));
        break;
      case operand_format::label16:
        (void)out->printf(" ->%d", pos + 1 + static_cast<int16_t>(get_u16(p)));
        break;
      case operand_format::argc16_u16:
        (void)out->printf(" %u %u", get_u16(p), get_u16(p + 2));
        break;
      case operand_format::u32:
      case operand_format::const32:
        (void)out->printf(" %u", get_u32(p));
        break;
      case operand_format::i32:
        (void)out->printf(" %d", get_i32(p));
        break;
      // In parser output the operand is a label number, shown as L7 for instance; in the other
      // phases it is a signed distance and is shown as the target offset.
      case operand_format::label32:
        if (phase == code_phase::parser_output) {
          (void)out->printf(" L%u", get_u32(p));
        } else {
          (void)out->printf(" ->%d", pos + 1 + get_i32(p));
        }
        break;
      case operand_format::atom:
        (void)out->printf(" %s", atom_text(get_u32(p)));
        break;
      case operand_format::atom_u8:
        (void)out->printf(" %s %u", atom_text(get_u32(p)), p[4]);
        break;
      case operand_format::atom_u16:
        (void)out->printf(" %s %u", atom_text(get_u32(p)), get_u16(p + 4));
        break;
      // The atom fills 4 bytes, so the label starts at pos + 5 and its distance counts from there:
      // at pos 20 a distance of 8 prints ->33. The final byte operand follows at p[8].
      case operand_format::atom_label_u8:
        if (phase == code_phase::parser_output) {
          (void)out->printf(" %s L%u %u", atom_text(get_u32(p)), get_u32(p + 4), p[8]);
        } else {
          (void)out->printf(" %s ->%d %u", atom_text(get_u32(p)), pos + 5 + get_i32(p + 4), p[8]);
        }
        break;
      case operand_format::atom_label_u16:
        (void)out->printf(" %s L%u %u", atom_text(get_u32(p)), get_u32(p + 4), get_u16(p + 8));
        break;
    }
    (void)out->append_byte('\n');
    pos += r.size;
  }
}

}  // namespace vjs
