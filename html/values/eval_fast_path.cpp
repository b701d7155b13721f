#include "html/values/eval_fast_path.h"

#include "html/values/eval_conduit.h"

namespace tool::eval {

namespace {

// Instructions the fast path runs itself; every other one hands over.
bool runs_fast(uint8_t op) {
  switch (op) {
    case op_line:
    case op_push:
    case op_pop:
    case op_add:
    case op_sub:
    case op_mul:
    case op_div:
    case op_mod:
    case op_pow:
    case op_neg:
    case op_not:
    case op_const:
    case op_true:
    case op_false:
    case op_null:
    case op_env_name:
    case op_env_name_opt:
    case op_return:
    case op_jump_false:
    case op_jump_true:
    case op_jump:
    case op_lt:
    case op_le:
    case op_gt:
    case op_ge:
    case op_eq:
    case op_ne:
    case op_bit_or:
    case op_bit_and: return true;
    default: return false;
  }
}

bool is_jump(uint8_t op) { return op == op_jump || op == op_jump_false || op == op_jump_true; }
bool is_load(uint8_t op) { return op == op_const || op == op_env_name || op == op_env_name_opt; }
bool is_binary(uint8_t op) { return (op >= op_add && op <= op_pow) || (op >= op_lt && op <= op_ne); }

int32_t read_operand(const array<uint8_t>& code, int32_t at) {
  return int32_t(uint32_t(code[at]) | uint32_t(code[at + 1]) << 8 | uint32_t(code[at + 2]) << 16 |
                 uint32_t(code[at + 3]) << 24);
}

}  // namespace

std::unique_ptr<fast_program> fast_program::decode(const conduit& c) {
  const array<uint8_t>& code = c.code;
  const int32_t size = code.length();
  // Line markers, then the program's op_enter.
  int32_t pc = 0, entry_line = -1, entry_steps = 0;
  while (pc + 5 <= size && code[pc] == op_line) {
    entry_line = read_operand(code, pc + 1);
    pc += 5;
    ++entry_steps;
  }
  if (pc + 5 > size || code[pc] != op_enter) return nullptr;
  int32_t locals = read_operand(code, pc + 1);
  if (locals < 0 || locals > 0xffff) return nullptr;
  pc += 5;

  std::unique_ptr<fast_program> p(new fast_program());
  p->locals = locals;
  p->entry_line = entry_line;
  p->entry_steps = entry_steps + 1;
  p->code_length = size;

  // One step per instruction first.
  array<fast_step> plain;
  array<bool> is_target;
  is_target.size(size + 1);
  for (int32_t i = 0; i <= size; ++i) is_target[i] = false;
  bool reaches_end = false;
  while (pc < size) {
    fast_step s;
    s.pc = pc;
    s.op = code[pc];
    // Like the general machine, an unknown byte is one instruction wide.
    if (s.op > op_last) {
      s.op = handover;
      plain.push(s);
      ++pc;
      continue;
    }
    int32_t operands = operand_count(s.op);
    if (pc + 1 + 4 * operands > size) {
      // Truncated operands: the general machine stops there.
      s.op = handover;
      plain.push(s);
      break;
    }
    if (operands > 0) s.operand = read_operand(code, pc + 1);
    pc += 1 + 4 * operands;
    if (!runs_fast(s.op)) {
      s.op = handover;
    } else if (s.op == op_const) {
      fast_number n{};
      if (s.operand >= 0 && s.operand < c.constants.length()) {
        if (!fast_number::from_value(c.constants[s.operand], n)) s.op = handover;
      }  // out of range: undefined, as the general machine reads it
      s.operand = p->constants.length();
      p->constants.push(n);
    } else if (s.op == op_env_name || s.op == op_env_name_opt) {
      s.name = name_text(s.operand).chars();
    } else if (is_jump(s.op) && s.operand > s.pc && s.operand <= size) {
      is_target[s.operand] = true;
    }
    plain.push(s);
    reaches_end = pc == size;
  }
  p->instruction_count = p->entry_steps + plain.length();
  if (reaches_end) {
    fast_step s;
    s.op = end;
    s.pc = size;
    plain.push(s);
  }

  // Then "push; load" and "push; load; operator" become one step each,
  // where no jump lands inside them.
  array<int32_t> step_at;  // step index of each instruction start
  step_at.size(size + 1);
  for (int32_t i = 0; i <= size; ++i) step_at[i] = -1;
  for (int32_t i = 0; i < plain.length(); ++i) {
    fast_step s = plain[i];
    step_at[s.pc] = p->steps.length();
    if (s.op == op_push && i + 1 < plain.length() && is_load(plain[i + 1].op) && !is_target[plain[i + 1].pc]) {
      const fast_step& load = plain[i + 1];
      s.load_op = load.op;
      s.operand = load.operand;
      s.name = load.name;
      s.weight = 2;
      s.op = push_load;
      if (i + 2 < plain.length() && is_binary(plain[i + 2].op) && !is_target[plain[i + 2].pc]) {
        s.binary_op = plain[i + 2].op;
        s.weight = 3;
        s.op = uint8_t(load_binary + s.binary_op);
      }
      i += s.weight - 1;
    }
    p->steps.push(s);
  }

  // Jumps run fast only forward to an instruction start; any other target
  // is the general machine's to judge.
  for (fast_step& s : p->steps) {
    if (!is_jump(s.op)) continue;
    int32_t target = s.operand;
    if (target <= s.pc || target > size || step_at[target] < 0) {
      s.op = handover;
      continue;
    }
    s.operand = step_at[target];
  }
  return p;
}

}  // namespace tool::eval
