/*
 * Checks the bytecode table against its own size rule and against expected values. A lookup takes
 * an opcode byte and a phase, because one byte can mean a temporary in parser output and a short
 * form in final code, and it returns a reference into one shared table. The tests fix the table's
 * layout by record address, then compare the contents of sample records, then the names and the
 * pop counts that depend on an argument count.
 */
#include "jsengine/vm/opcode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

using namespace vjs;

// Every record's size is the opcode byte plus its operand bytes, in all 264
// entries (ordinary, temporary and short forms).
TEST(opcode_table, size_is_one_plus_operand_bytes) {
  for (int i = 0; i < opcode_info_count; ++i) {
    SCOPED_TRACE(i);
    const opcode_record& r = opcode_table.entries[i];
    EXPECT_EQ(r.size, 1 + operand_bytes(r.format));
  }
}

// Addresses are compared, not contents, so a lookup that lands on another record with equal fields
// still fails. For op_push_minus_one, entry 197 means byte 183, since 183 + 14 = 197.
TEST(opcode_table, order_of_ordinary_temporary_and_short_entries) {
  // Short forms live at opcode + 14, temporaries at their own number.
  EXPECT_EQ(&opcode_info(op_push_minus_one, code_phase::final_code), &opcode_table.entries[197]);
  EXPECT_EQ(&opcode_info(op_typeof_equals_function, code_phase::final_code), &opcode_table.entries[262]);
  EXPECT_EQ(&opcode_info(op_label_mark, code_phase::parser_output), &opcode_table.entries[185]);
  EXPECT_EQ(opcode_info(op_label_mark, code_phase::parser_output).format, operand_format::label32);
  // The same byte 185 is push_small_1 in final code.
  EXPECT_EQ(static_cast<int>(op_label_mark), static_cast<int>(op_push_small_1));
  // In final code byte 185 goes to entry 185 + 14 = 199, so the phase alone decides between a
  // 32-bit label operand and an implied integer.
  EXPECT_EQ(opcode_info(185, code_phase::final_code).format, operand_format::implied_int);
  EXPECT_EQ(opcode_info(op_no_operation, code_phase::final_code).size, 1);
  // Invalid bytes read as opcode 0.
  EXPECT_EQ(&opcode_info(252, code_phase::final_code), &opcode_table.entries[0]);
  // An ordinary opcode numbered after the short forms reads alike in both.
  EXPECT_EQ(&opcode_info(op_private_in, code_phase::parser_output), &opcode_table.entries[263]);
  EXPECT_EQ(&opcode_info(op_private_in, code_phase::final_code), &opcode_table.entries[263]);
  EXPECT_EQ(&opcode_info(op_drop_to_height, code_phase::final_code), &opcode_table.entries[264]);
  EXPECT_EQ(&opcode_info(op_dynamic_import_with, code_phase::final_code), &opcode_table.entries[265]);
  // The fallback to entry 0 holds in parser output as well; 255 + 14 = 269 would lie beyond entry
  // 265.
  EXPECT_EQ(&opcode_info(255, code_phase::parser_output), &opcode_table.entries[0]);
}

// Here pops is the fixed part of the record only. Arguments are not in it, which is why call_3
// lists 1.
struct opcode_case {
  uint8_t op;
  const char* name;
  const char* mnemonic;
  int size, pops, pushes;
  operand_format format;
};
// Sizes follow from the operands: with_scope_put takes 1 opcode byte, 4 for the atom, 4 for the
// label and 1 more, 10 in all.
const opcode_case cases[] = {
    {op_invalid_opcode, "invalid_opcode", "bad", 1, 0, 0, operand_format::none},
    {op_push_int32, "push_int32", "push.int", 5, 0, 1, operand_format::i32},
    {op_call_with_array, "call_with_array", "call.apply", 3, 3, 1, operand_format::u16},
    {op_direct_eval, "direct_eval", "call.eval", 5, 1, 1, operand_format::argc16_u16},
    {op_direct_eval_spread, "direct_eval_spread", "call.eval-apply", 3, 2, 1, operand_format::u16},
    {op_define_element, "define_element", "elem.define", 1, 3, 2, operand_format::none},
    {op_with_scope_put, "with_scope_put", "with.store", 10, 2, 1, operand_format::atom_label_u8},
    {op_for_of_step, "for_of_step", "iter.for-of-next", 2, 3, 5, operand_format::u8},
    {op_no_operation, "no_operation", "nop", 1, 0, 0, operand_format::none},
    {op_push_small_7, "push_small_7", "push.7", 1, 0, 1, operand_format::implied_int},
    {op_get_captured_3, "get_captured_3", "closure.load3", 1, 0, 1, operand_format::implied_captured},
    {op_jump_medium, "jump_medium", "jump16", 3, 0, 0, operand_format::label16},
    {op_call_3, "call_3", "call.function-3", 1, 1, 1, operand_format::implied_argc},
    {op_private_in, "private_in", "private.in", 1, 2, 1, operand_format::none},
    {op_drop_to_height, "drop_to_height", "stack.drop-to-height", 5, 1, 1, operand_format::u32},
    {op_dynamic_import_with, "dynamic_import_with", "load.import-with", 1, 2, 1, operand_format::none},
};

TEST(opcode_table, rows) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const opcode_record& r = opcode_info(c.op, code_phase::final_code);
    EXPECT_STREQ(opcode_name(c.op), c.name);
    EXPECT_STREQ(opcode_mnemonic(c.op), c.mnemonic);
    EXPECT_EQ(r.size, c.size);
    EXPECT_EQ(r.pops, c.pops);
    EXPECT_EQ(r.pushes, c.pushes);
    EXPECT_EQ(r.format, c.format);
  }
  EXPECT_STREQ(opcode_name(252), "?");
  // Temporaries share bytes with short forms, so their names come from a lookup of their own. It
  // answers "?" for 182, which is not a temporary.
  EXPECT_STREQ(temporary_opcode_name(op_set_class_name_pending), "set_class_name_pending");
  EXPECT_STREQ(temporary_opcode_name(182), "?");
}

TEST(opcode_table, names_are_unique_and_calls_pop_their_arguments) {
  std::set<std::string> names, mnemonics;
  for (int op = 0; op < opcode_count; ++op) {
    // insert reports false in second for a string already present, so a duplicate fails and the
    // message prints the name that clashed.
    EXPECT_TRUE(names.insert(opcode_name(op)).second) << opcode_name(op);
    EXPECT_TRUE(mnemonics.insert(opcode_mnemonic(op)).second) << opcode_mnemonic(op);
  }
  // The second argument is the instruction's argument count, added to the record's fixed pops: 1 +
  // 4 = 5 for a call and 2 + 2 = 4 for construct.
  EXPECT_EQ(opcode_pops(op_call_function, 4), 5);
  EXPECT_EQ(opcode_pops(op_construct, 2), 4);
  EXPECT_EQ(opcode_pops(op_direct_eval, 1), 2);
  // Short calls carry their count in the opcode, so the 9 passed in is ignored: call_2 pops 1 + 2
  // = 3. An opcode without arguments, such as op_add, ignores it too.
  EXPECT_EQ(opcode_pops(op_call_0, 9), 1);
  EXPECT_EQ(opcode_pops(op_call_2, 9), 3);
  EXPECT_EQ(opcode_pops(op_add, 9), 2);
}
