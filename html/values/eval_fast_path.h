#pragma once
// The decoded form of a conduit's code that the VM runs first: plain
// arithmetic, comparisons, jumps and environment names on numbers held
// unboxed. Any instruction or operand it does not cover hands the run over
// to the general machine at that instruction, so results and errors are
// the general machine's.

#include <cstdint>
#include <memory>

#include "tool/array.h"
#include "tool/string.h"
#include "tool/value.h"

namespace tool::eval {

class conduit;

// A value the fast path holds unboxed: undefined, plain null, a boolean, an
// integer or a double, each with units 0. Trivial, so a stack of them costs
// nothing to set up; `fast_number{}` is undefined.
struct fast_number {
  int32_t tag;
  union {
    int32_t i;
    double d;
  };

  // False (out unchanged) for any other value.
  static bool from_value(const value& v, fast_number& out) {
    if (v.units() != 0) return false;
    switch (v.tag()) {
      case value::t_undefined:
      case value::t_null: out.tag = v.tag(); out.i = 0; return true;
      case value::t_bool:
      case value::t_int: {
        // Only what to_value gives back unchanged.
        int64_t n = v.payload_int64();
        if (n != int32_t(n) || (v.tag() == value::t_bool && n != 0 && n != 1)) return false;
        out.tag = v.tag();
        out.i = int32_t(n);
        return true;
      }
      case value::t_float: out.tag = value::t_float; out.d = v.payload_double(); return true;
      default: return false;
    }
  }
  value to_value() const {
    switch (tag) {
      case value::t_null: return value::make_null();
      case value::t_bool: return value::from_bool(i != 0);
      case value::t_int: return value::from_int(i);
      case value::t_float: return value::from_float(d);
      default: return value();
    }
  }
  static fast_number of_int(int32_t n) {
    fast_number f{};
    f.tag = value::t_int;
    f.i = n;
    return f;
  }
  static fast_number of_double(double x) {
    fast_number f{};
    f.tag = value::t_float;
    f.d = x;
    return f;
  }
  static fast_number of_bool(bool b) {
    fast_number f{};
    f.tag = value::t_bool;
    f.i = b ? 1 : 0;
    return f;
  }
};

// One decoded instruction, or a push with the load after it (and the
// operator after that) as one step.
struct fast_step {
  uint8_t op = 0;               // an opcode, or one of fast_program's step kinds
  uint8_t load_op = 0;          // of push_load and load_binary: op_const or an env name
  uint8_t binary_op = 0;        // of load_binary: its arithmetic or comparison opcode
  int32_t weight = 1;           // instructions it stands for
  int32_t operand = 0;          // line, constant index, name id or jump target step
  int32_t pc = 0;               // offset of its (first) instruction in the code
  wchars name;                  // of an env name load

  // Offsets of the load and the operator of a combined step.
  int32_t load_pc() const { return pc + 1; }
  int32_t binary_pc() const { return pc + 6; }
};

// A conduit's program decoded once, after compiling; read-only afterwards.
class fast_program {
 public:
  // Step kinds past the opcodes. push; const or env name; an arithmetic or
  // comparison opcode (added to this):
  static constexpr uint8_t load_binary = 0x80;
  // push; const or env name:
  static constexpr uint8_t push_load = 0xfd;
  // The general machine runs on from this step's instruction.
  static constexpr uint8_t handover = 0xfe;
  // The code ends without a return.
  static constexpr uint8_t end = 0xff;
  // Values pushed at once; a deeper push hands over.
  static constexpr int32_t stack_capacity = 32;

  // Null when the code does not begin with a well-formed op_enter after
  // its line markers (the general machine then runs it all).
  static std::unique_ptr<fast_program> decode(const conduit& c);

  array<fast_step> steps;          // from the instruction after the op_enter
  array<fast_number> constants;    // of const loads, by step operand
  int32_t locals = 0;              // the op_enter's variable count
  int32_t entry_line = -1;         // of the line markers before it; -1: none
  int32_t entry_steps = 1;         // instructions up to and with the op_enter
  int64_t instruction_count = 0;   // in all: no run of it takes more steps
  int32_t code_length = 0;         // of the code it was decoded from
};

}  // namespace tool::eval
