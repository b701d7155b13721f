#pragma once

#include <cstdint>

#include "jsengine/vm/opcode.h"

// What the image writer and reader share: the layout of code operands.
namespace vjs::image_detail {

// Atom numbers below this keep their built-in meaning in bytecode images.
constexpr uint32_t first_bytecode_atom = 231;

// Byte offset of the 32-bit atom operand after the opcode, or 0 when the
// format names no atom.
constexpr int atom_operand_offset(operand_format format) {
  switch (format) {
    case operand_format::atom:
    case operand_format::atom_u8:
    case operand_format::atom_u16:
    case operand_format::atom_label_u8:
    case operand_format::atom_label_u16:
      return 1;
    default:
      return 0;
  }
}

// The operand fields of an instruction as byte widths in order (for the
// byte-swapping writer); the list ends with 0.
struct operand_fields {
  uint8_t widths[4];
};

constexpr operand_fields operand_layout(operand_format format) {
  switch (format) {
    case operand_format::u16:
    case operand_format::i16:
    case operand_format::label16:
    case operand_format::argc16:
    case operand_format::local16:
    case operand_format::argument16:
    case operand_format::captured16:
      return {{2, 0, 0, 0}};
    case operand_format::argc16_u16: return {{2, 2, 0, 0}};
    case operand_format::u32:
    case operand_format::i32:
    case operand_format::const32:
    case operand_format::label32:
    case operand_format::atom:
      return {{4, 0, 0, 0}};
    case operand_format::atom_u8: return {{4, 1, 0, 0}};
    case operand_format::atom_u16: return {{4, 2, 0, 0}};
    case operand_format::atom_label_u8: return {{4, 4, 1, 0}};
    case operand_format::atom_label_u16: return {{4, 4, 2, 0}};
    default: return {{0, 0, 0, 0}};
  }
}

}  // namespace vjs::image_detail
