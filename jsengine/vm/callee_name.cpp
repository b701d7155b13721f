#include "jsengine/vm/callee_name.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "jsengine/compiler/compiler_internal.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/vm/function_bytecode.h"
#include "jsengine/vm/opcode.h"

namespace vjs {

namespace {

// Longest name written; a longer chain is cut to its last members.
constexpr size_t max_callee_text = 96;
// Members followed back from the callee ("a.b.c.d").
constexpr int max_callee_depth = 6;

uint16_t read_u16(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}

int32_t read_i32(const uint8_t* p) {
  int32_t v;
  memcpy(&v, p, 4);
  return v;
}

uint32_t read_u32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

// Whether control never goes from the instruction to the next one.
bool ends_path(uint8_t op) {
  switch (op) {
    case op_jump:
    case op_jump_short:
    case op_jump_medium:
    case op_return_value:
    case op_return_undefined:
    case op_async_function_end:
    case op_throw_value:
    case op_throw_error_kind:
    case op_return_from_finally:
    case op_tail_call_function:
    case op_tail_call_with_this: return true;
    default: return false;
  }
}

// Whether the jump of the instruction leaves the stack as falling through
// would (plain and conditional jumps); other jumps (catch targets, finally
// calls, with scopes) change it on their own terms.
bool jumps_plainly(uint8_t op) {
  switch (op) {
    case op_jump:
    case op_jump_short:
    case op_jump_medium:
    case op_jump_if_false:
    case op_jump_if_true:
    case op_jump_if_false_short:
    case op_jump_if_true_short: return true;
    default: return false;
  }
}

// The callee's stack slot below the stack height `height` before call
// instruction `op` (with `argc` arguments); -1 for another instruction.
int callee_slot(uint8_t op, int argc, int height);

// The final code of one function, decoded once: instruction starts, the
// stack height before each reachable one, and where jumps come from.
struct code_view {
  JSContext* ctx;
  const JSFunctionBytecode* b;
  std::vector<int> starts;
  std::vector<int> heights;  // by position; -1 where unreachable
  std::vector<int> index_at;  // instruction index by position; -1 inside one
  std::vector<std::vector<int>> jumps_to;  // by instruction index: the jumps landing there
  mutable int budget = 4000;  // instructions the backward walks may visit

  bool decode() {
    const uint8_t* code = b->byte_code;
    const int length = b->byte_code_length;
    heights.assign(static_cast<size_t>(length), -1);
    index_at.assign(static_cast<size_t>(length) + 1, -1);
    std::vector<std::pair<int, int>> jumps;  // (source index, target position)
    for (int pos = 0; pos < length;) {
      const uint8_t op = code[pos];
      if (op == 0 || op >= opcode_count) return false;
      const opcode_record& r = opcode_info(op, code_phase::final_code);
      if (pos + r.size > length) return false;
      index_at[static_cast<size_t>(pos)] = static_cast<int>(starts.size());
      int target = -1;
      switch (r.format) {
        case operand_format::label8: target = pos + 1 + static_cast<int8_t>(code[pos + 1]); break;
        case operand_format::label16: target = pos + 1 + static_cast<int16_t>(read_u16(code + pos + 1)); break;
        case operand_format::label32: target = pos + 1 + read_i32(code + pos + 1); break;
        case operand_format::atom_label_u8:
        case operand_format::atom_label_u16: target = pos + 5 + read_i32(code + pos + 5); break;
        default: break;
      }
      if (target >= 0) jumps.emplace_back(static_cast<int>(starts.size()), target);
      starts.push_back(pos);
      pos += r.size;
    }
    jumps_to.resize(starts.size());
    for (const auto& [source, target] : jumps) {
      if (target < 0 || target >= length || index_at[static_cast<size_t>(target)] < 0) return false;
      jumps_to[static_cast<size_t>(index_at[static_cast<size_t>(target)])].push_back(source);
    }
    int stack_size = 0;
    const int status = compute_code_stack_size(
        ctx, code, length, &stack_size,
        [](void* opaque, int pos, int height) {
          auto& by_position = *static_cast<std::vector<int>*>(opaque);
          if (pos >= 0 && static_cast<size_t>(pos) < by_position.size()) by_position[static_cast<size_t>(pos)] = height;
          return 0;
        },
        &heights);
    if (status < 0) {
      release_value(ctx, take_exception(ctx));
      return false;
    }
    return true;
  }

  uint8_t op_of(int k) const { return b->byte_code[starts[static_cast<size_t>(k)]]; }
  int height_of(int k) const { return heights[static_cast<size_t>(starts[static_cast<size_t>(k)])]; }

  // Values the instruction pops.
  int pops_of(int k) const {
    const uint8_t op = op_of(k);
    const opcode_record& r = opcode_info(op, code_phase::final_code);
    int argc = 0;
    if (r.format == operand_format::argc16 || r.format == operand_format::argc16_u16) {
      argc = read_u16(b->byte_code + starts[static_cast<size_t>(k)] + 1);
    }
    return opcode_pops(op, argc);
  }

  // The instruction that last wrote stack slot `slot` on every path reaching
  // instruction `k`, or -1 when the paths disagree or cannot be followed.
  // Straight code is walked back in a loop; only joins recurse.
  int producer(int k, int slot) const {
    for (;;) {
      if (--budget < 0) return -1;
      const bool falls_in = k > 0 && !ends_path(op_of(k - 1));
      const std::vector<int>& jumps = jumps_to[static_cast<size_t>(k)];
      const size_t paths = (falls_in ? 1 : 0) + jumps.size();
      if (paths == 0) return -1;
      if (paths > 1) {
        int found = -1;
        if (falls_in) found = step(k - 1, false, slot);
        for (size_t i = 0; i < jumps.size(); i++) {
          const int r = step(jumps[i], true, slot);
          if (r < 0 || ((falls_in || i > 0) && r != found)) return -1;
          found = r;
        }
        return found;
      }
      const int p = falls_in ? k - 1 : jumps[0];
      const int written = writes(p, !falls_in, slot);
      if (written != 0) return written > 0 ? p : -1;
      k = p;
    }
  }

  // Whether the step from instruction `p` (by its jump, or falling through)
  // writes `slot`: 1 it does, -1 it consumes it or cannot be followed, 0 it
  // leaves it alone.
  int writes(int p, bool by_jump, int slot) const {
    const uint8_t op = op_of(p);
    if ((by_jump && !jumps_plainly(op)) || op == op_drop_to_height) return -1;
    const int height = height_of(p);
    if (height < 0) return -1;
    const int low = height - pops_of(p);
    if (slot >= low && slot < low + opcode_info(op, code_phase::final_code).pushes) return 1;
    return slot >= low ? -1 : 0;
  }

  // The producer of `slot` reached through the step from `p`.
  int step(int p, bool by_jump, int slot) const {
    const int written = writes(p, by_jump, slot);
    if (written != 0) return written > 0 ? p : -1;
    return producer(p, slot);
  }

  // A variable name worth showing: internal names start with '<'.
  static bool is_shown(const char* text) { return text && text[0] && text[0] != '<'; }

  bool atom_text(atom a, std::string* out) const {
    if (!a) return false;
    char buffer[64];
    const char* text = atom_to_cstring(ctx->rt, buffer, sizeof buffer, a);
    if (!is_shown(text)) return false;
    *out = text;
    return true;
  }

  bool local_name(int index, bool argument, std::string* out) const {
    const int at = argument ? index : b->arg_count + index;
    if (!b->vardefs || index < 0 || at >= b->arg_count + b->var_count || (argument && index >= b->arg_count)) {
      return false;
    }
    return atom_text(b->vardefs[at].name, out);
  }

  bool captured_name(int index, std::string* out) const {
    if (!b->closure_vars || index < 0 || index >= b->closure_var_count) return false;
    return atom_text(b->closure_vars[index].name, out);
  }

  // The text of the value in `slot` before instruction `k`.
  bool text_before(int k, int slot, int depth, std::string* out) const {
    return text_of(producer(k, slot), slot, depth, out);
  }

  // The text of the value that instruction `k` leaves in `slot`; false when
  // it is no name, member or element of one, or call of one.
  bool text_of(int k, int slot, int depth, std::string* out) const {
    if (k < 0 || depth > max_callee_depth) return false;
    const uint8_t* code = b->byte_code;
    const int pos = starts[static_cast<size_t>(k)];
    const uint8_t op = code[pos];
    const int low = height_of(k) - pops_of(k);
    // The text of the value in slot `s` before this instruction.
    auto before = [&](int s, std::string* text) { return text_before(k, s, depth + 1, text); };
    switch (op) {
      case op_get_global:
      case op_get_global_or_undefined: return atom_text(read_u32(code + pos + 1), out);
      case op_push_this: *out = "this"; return true;
      case op_get_local:
      case op_get_local_checked: return local_name(read_u16(code + pos + 1), false, out);
      case op_get_local_short: return local_name(code[pos + 1], false, out);
      case op_get_local_0:
      case op_get_local_1:
      case op_get_local_2:
      case op_get_local_3: return local_name(op - op_get_local_0, false, out);
      case op_get_argument: return local_name(read_u16(code + pos + 1), true, out);
      case op_get_argument_0:
      case op_get_argument_1:
      case op_get_argument_2:
      case op_get_argument_3: return local_name(op - op_get_argument_0, true, out);
      case op_get_captured:
      case op_get_captured_checked: return captured_name(read_u16(code + pos + 1), out);
      case op_get_captured_0:
      case op_get_captured_1:
      case op_get_captured_2:
      case op_get_captured_3: return captured_name(op - op_get_captured_0, out);
      // Stack moves: the value came from another slot.
      case op_dup_top: return before(low, out);
      case op_swap_top: return before(slot == low ? low + 1 : low, out);
      case op_swap_under_top: return before(slot == low ? low + 1 : slot == low + 1 ? low : slot, out);
      case op_get_named_property:
      case op_get_named_property_keep:
      case op_get_length_property: {
        if (op == op_get_named_property_keep && slot == low) return before(low, out);  // the object kept
        std::string property;
        if (op == op_get_length_property) {
          property = "length";
        } else if (!atom_text(read_u32(code + pos + 1), &property)) {
          return false;
        }
        std::string object;
        *out = before(low, &object) ? object + "." + property : property;
        return true;
      }
      case op_get_element:
      case op_get_element_keep_object:
      case op_get_private: {
        if (op == op_get_element_keep_object && slot == low) return before(low, out);
        std::string object, key;
        if (!before(low, &object)) return false;
        if (op == op_get_private) {
          if (!before(low + 1, &key) || key[0] != '#') return false;
          *out = object + "." + key;
          return true;
        }
        if (!key_text(k, low + 1, depth, &key)) key = "...";
        *out = key[0] == '"' ? object + "." + key.substr(1) : object + "[" + key + "]";
        return true;
      }
      default: break;
    }
    // The result of a call: its callee's text with "(...)".
    const opcode_record& r = opcode_info(op, code_phase::final_code);
    const int argc = r.format == operand_format::argc16 ? read_u16(code + pos + 1) : 0;
    const int callee = callee_slot(op, argc, height_of(k));
    if (callee < 0 || op == op_construct || slot != low) return false;
    std::string name;
    if (!text_before(k, callee, depth + 1, &name)) return false;
    *out = name + "(...)";
    return true;
  }

  // An element key in `slot` before instruction `before` worth showing: a
  // small integer, a name, or (marked with a leading '"') a property name
  // written as a string.
  bool key_text(int before, int slot, int depth, std::string* out) const {
    const int k = producer(before, slot);
    if (k < 0) return false;
    const uint8_t* code = b->byte_code;
    const int pos = starts[static_cast<size_t>(k)];
    const uint8_t op = code[pos];
    switch (op) {
      case op_push_int32: *out = std::to_string(read_i32(code + pos + 1)); return true;
      case op_push_int8: *out = std::to_string(static_cast<int8_t>(code[pos + 1])); return true;
      case op_push_int16: *out = std::to_string(static_cast<int16_t>(read_u16(code + pos + 1))); return true;
      case op_push_atom_string: {
        std::string name;
        if (!atom_text(read_u32(code + pos + 1), &name)) return false;
        *out = "\"" + name;
        return true;
      }
      default: break;
    }
    if (op >= op_push_minus_one && op <= op_push_small_7) {
      *out = std::to_string(static_cast<int>(op) - static_cast<int>(op_push_small_0));
      return true;
    }
    return text_of(k, slot, depth + 1, out);
  }
};

int callee_slot(uint8_t op, int argc, int height) {
  switch (op) {
    case op_call_function:
    case op_tail_call_function:
    case op_call_0:
    case op_call_1:
    case op_call_2:
    case op_call_3: return height - opcode_pops(op, argc);
    case op_call_with_this:
    case op_tail_call_with_this: return height - argc - 1;
    case op_construct: return height - argc - 2;
    case op_call_with_array: return height - 3;
    default: return -1;
  }
}

}  // namespace

bool current_callee_text(JSContext* ctx, char* buffer, size_t size) {
  const stack_frame* f = ctx->rt->current_frame;
  const JSFunctionBytecode* b = f ? function_bytecode_of(f->current_function) : nullptr;
  if (!b || !f->current_pc || size == 0) return false;
  const int end = static_cast<int>(f->current_pc - b->byte_code);
  if (end <= 0 || end > b->byte_code_length) return false;
  code_view view{ctx, b, {}, {}, {}, {}};
  if (!view.decode()) return false;
  // The instruction that ends where the frame stopped.
  int call = -1;
  for (size_t k = 0; k < view.starts.size(); k++) {
    const int pos = view.starts[k];
    if (pos + opcode_info(b->byte_code[pos], code_phase::final_code).size == end) {
      call = static_cast<int>(k);
      break;
    }
  }
  if (call < 0) return false;
  const int pos = view.starts[static_cast<size_t>(call)];
  const uint8_t op = b->byte_code[pos];
  const opcode_record& r = opcode_info(op, code_phase::final_code);
  const int argc = r.format == operand_format::argc16 ? read_u16(b->byte_code + pos + 1) : 0;
  const int height = view.heights[static_cast<size_t>(pos)];
  const int slot = callee_slot(op, argc, height);
  if (height < 0 || slot < 0) return false;
  std::string text;
  if (!view.text_before(call, slot, 0, &text)) text = "expression";
  if (text.size() > max_callee_text) {
    // Keep the end, where the called member is.
    text = "..." + text.substr(text.size() - (max_callee_text - 3));
  }
  snprintf(buffer, size, "%s", text.c_str());
  return true;
}

script_value raise_not_callable(JSContext* ctx, bool constructor) {
  char text[max_callee_text + 8];
  if (current_callee_text(ctx, text, sizeof text)) {
    return raise_type_error(ctx, constructor ? "%s is not a constructor" : "%s is not a function", text);
  }
  return raise_type_error(ctx, constructor ? "not a constructor" : "not a function");
}

}  // namespace vjs
