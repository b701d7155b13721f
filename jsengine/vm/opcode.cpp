/*
 * Turns opcode bytes into printable names through string tables expanded from the opcode lists.
 * The tables are filled in row order and indexed by number, so a row out of order would mislabel
 * opcodes.
 */
#include "jsengine/vm/opcode.h"

namespace vjs {

namespace {

#define VJS_OPCODE_NAME(number, name, mnemonic, size, pops, pushes, format) #name,
#define VJS_OPCODE_MNEMONIC(number, name, mnemonic, size, pops, pushes, format) mnemonic,
#define VJS_TEMPORARY_NAME(number, name, size, pops, pushes, format) #name,

const char* const names[opcode_count] = {VJS_OPCODES(VJS_OPCODE_NAME)};
const char* const mnemonics[opcode_count] = {VJS_OPCODES(VJS_OPCODE_MNEMONIC)};
const char* const temporary_names[temporary_opcode_count] = {VJS_TEMPORARY_OPCODES(VJS_TEMPORARY_NAME)};

#undef VJS_OPCODE_NAME
#undef VJS_OPCODE_MNEMONIC
#undef VJS_TEMPORARY_NAME

}  // namespace

// Bytes 252-255 lie past the table, so the bound check must come before the indexing.
const char* opcode_name(uint8_t op) { return op < opcode_count ? names[op] : "?"; }

const char* opcode_mnemonic(uint8_t op) { return op < opcode_count ? mnemonics[op] : "?"; }

const char* temporary_opcode_name(uint8_t op) {
  if (op < first_temporary_opcode || op >= first_temporary_opcode + temporary_opcode_count) return "?";
  // Rebases the byte, since this table starts at opcode 183: 185 reads entry 2, "label_mark".
  return temporary_names[op - first_temporary_opcode];
}

}  // namespace vjs
