#pragma once
// Compiled style expressions: the bytecode unit (conduit), the process-wide
// name table, the opcodes and the two error records of the language.

#include <cstdint>
#include <memory>

#include "html/values/eval_object.h"
#include "tool/array.h"
#include "tool/mutex.h"
#include "tool/string.h"
#include "tool/value.h"

namespace tool::eval {

class fast_program;

// Instruction set. Each opcode byte is followed by the operands its comment
// names, each a little-endian int32; jump targets are offsets from the start
// of the code.
enum opcode : uint8_t {
  op_line = 0,            // line (0-based source line)
  op_push = 1,
  op_pop = 2,
  op_add = 3,             // 3-8: pop left; acc = left op acc
  op_sub = 4,
  op_mul = 5,
  op_div = 6,
  op_mod = 7,
  op_pow = 8,
  op_neg = 9,
  op_not = 10,
  op_const = 11,          // pool index
  op_true = 12,
  op_false = 13,
  op_null = 14,
  op_cancel = 15,
  op_env = 16,
  op_self = 17,
  op_env_name = 18,       // name; missing: error
  op_get_attr = 19,       // name
  op_set_attr = 20,       // name (object popped, value in acc)
  op_get_state = 21,      // name
  op_set_state = 22,      // name
  op_get_var = 23,        // depth << 16 | index
  op_set_var = 24,        // depth << 16 | index
  op_call = 25,           // name, slot count (receiver + arguments)
  op_return = 26,
  op_iterate = 27,        // pop collection, call acc's closure per item
  op_jump_false = 28,     // offset
  op_jump_true = 29,      // offset
  op_jump = 30,           // offset
  op_lt = 31,             // 31-36: pop left; compare
  op_le = 32,
  op_gt = 33,
  op_ge = 34,
  op_eq = 35,
  op_ne = 36,
  op_bit_or = 37,
  op_bit_and = 38,
  op_enter = 39,          // local count
  op_closure = 40,        // offset of the function's op_enter
  op_get_style = 41,      // name
  op_set_style = 42,      // name
  op_range = 43,          // pop left; left..acc
  op_env_name_opt = 44,   // name; missing: undefined
  op_like = 45,           // pop left; wildcard match
  op_last = op_like,
};

// Operand count of each opcode (0, 1 or 2).
int32_t operand_count(uint8_t op);

// Interned names of the language. Ids 0-14 are fixed (the VM's built-ins).
enum fixed_name : int32_t {
  name_unknown = 0,
  name_length = 1,
  name_to_upper = 2,
  name_to_lower = 3,
  name_int = 4,
  name_float = 5,
  name_min = 6,
  name_max = 7,
  name_limit = 8,
  name_substr = 9,
  name_rgb = 10,
  name_rgba = 11,
  name_pixels = 12,
  name_compare = 13,
  name_to_url = 14,
};
// The table is bounded so that hostile text cannot grow it without end:
// at most max_names distinct names (under 40 MB of text at the longest).
constexpr int32_t max_names = 1 << 16;
constexpr int32_t max_name_length = 256;
// The id of `name`, interning it when new (process-wide, locked); -1 for a
// name longer than max_name_length or a new name once the table is full
// (the compiler reports either as an error).
int32_t name_id(wchars name);
// The text of an id, read without the lock (a name never moves once
// interned); empty for an id never given out.
const ustring& name_text(int32_t id);

// A compile failure: the first error of a compilation.
struct parse_error {
  int32_t code = 0;
  string message;  // UTF-8, placeholders filled
  string url;
  int32_t line = 0;  // 1-based
};

// A failure while running compiled code.
struct eval_runtime_error {
  int32_t code = 0;
  string message;
  string url;
  int32_t line = 0;  // 1-based
};

// A compiled program or condition: bytecode, its constant pool and, for a
// media condition, the cached result and the enclosing block's condition.
// Compiled once and then only read, so several evaluations may share it.
// Two conduits are equal when their code and constants are (expression_hash
// and expressions_equal of record_hash.h).
class conduit final : public object {
 public:
  explicit conduit(conduit* enclosing = nullptr);

  int32_t type_tag() override { return -1; }

  // The pool index of `v`; equal values share one index.
  int32_t add_constant(const value& v);
  // The constant at `index`; undefined when out of range.
  value constant(int32_t index) const;

  bool equals(conduit& other);
  uint32_t hash();

  // The conduit a value carries (tag 14 holding a conduit), else null.
  static conduit* from_value(const value& v);

  // A listing of the code and the constants, one instruction a line.
  string disassemble() const;

  // Decodes the finished code for the VM's fast path (the compiler calls it
  // after each entry). Whoever changes the code afterwards calls it again;
  // a change of length alone is noticed and runs the general machine.
  void prepare_fast_path();
  // The decoded program when it matches the code, else null.
  const fast_program* fast_path() const;

  array<uint8_t> code;
  array<value> constants;  // written only while compiling
  uint32_t cached_hash = 0;
  handle<conduit> next;    // the enclosing @media block's condition, or null
  int32_t media_generation = -1;
  // The document (its uid) the stored result was evaluated for: the master
  // sheet's conditions serve every document, each in its own view.
  int32_t media_document = 0;
  uint8_t media_result = 0;
  string source_url;

 private:
  ~conduit() override;
  mutable mutex lock_;
  std::unique_ptr<fast_program> fast_;
};

}  // namespace tool::eval
