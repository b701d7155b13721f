// Label resolution: the function-entry code, short instruction forms, jump
// offsets and the line table; then the stack-size computation.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/compiler/compiler_internal.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"

namespace vjs {

namespace {

// One entry per emitted instruction that carries a 32-bit label operand. The position is that of
// the operand and not of the opcode: it lies one byte after the opcode for plain jumps and five
// bytes after it for the with_scope forms, which have an atom in between. Patching, shrinking and
// stack_walk share this base.
struct jump_record {
  uint8_t op;
  int size;  // offset bytes: 4, 2 or 1
  int pos;   // position of the offset field
  int label;
};

// Appends final instructions to the output buffer and notes what later passes need. Code is only
// ever appended, so both vectors come out sorted by position. The shrinking pass in resolve_labels
// relies on that order, as it walks jumps with a single forward index.
struct label_writer {
  JSContext* ctx;
  function_def* fd;
  byte_buffer* b;
  std::vector<jump_record> jumps;
  std::vector<std::pair<int, int>> lines;  // {code position, line}
  // Line that op() attributes to the next instruction. It has to be set before the opcode is
  // written. The peephole also updates it while skipping dead code, so that code after a dropped
  // stretch gets the right line.
  int current_line;

  // Starts a new line entry only when the line differs from the last one recorded, so a run of
  // instructions from one source line shares the entry of its first opcode. Operand writers go
  // through u8, u16 and u32, which leave the table alone.
  void op(uint8_t o) {
    if (lines.empty() || lines.back().second != current_line) lines.push_back({b->size, current_line});
    (void)b->append_byte(o);
  }
  void u8(uint8_t v) { (void)b->append_byte(v); }
  void u16(uint16_t v) { (void)b->append(&v, 2); }
  void u32(uint32_t v) { (void)b->append(&v, 4); }

  // Picks the shortest encoding that holds the signed value. 7 becomes the single opcode
  // op_push_small_0 + 7 and -1 the opcode just below op_push_small_0; 100 takes an int8 operand,
  // 200 and 300 an int16 one, and 40000 needs the full int32 because it exceeds 32767.
  void push_int(int32_t v) {
    if (v >= -1 && v <= 7) {
      op(static_cast<uint8_t>(op_push_small_0 + v));
    } else if (v == static_cast<int8_t>(v)) {
      op(op_push_int8);
      u8(static_cast<uint8_t>(v));
    } else if (v == static_cast<int16_t>(v)) {
      op(op_push_int16);
      u16(static_cast<uint16_t>(v));
    } else {
      op(op_push_int32);
      u32(static_cast<uint32_t>(v));
    }
  }

  // Local, argument and closure-variable access in the shortest form.
  void variable_access(uint8_t o, int index) {
    // Relies on the numbered opcodes of each family being consecutive, so that base + index
    // selects the form for indexes 0 to 3.
    auto small = [&](uint8_t base) { op(static_cast<uint8_t>(base + index)); };
    if (index < 4) {
      switch (o) {
        case op_get_local: return small(op_get_local_0);
        case op_put_local: return small(op_put_local_0);
        case op_set_local: return small(op_set_local_0);
        case op_get_argument: return small(op_get_argument_0);
        case op_put_argument: return small(op_put_argument_0);
        case op_set_argument: return small(op_set_argument_0);
        case op_get_captured: return small(op_get_captured_0);
        case op_put_captured: return small(op_put_captured_0);
        case op_set_captured: return small(op_set_captured_0);
        default: break;
      }
    }
    // Only locals have a form with an 8-bit index. Arguments and captured variables from index 4
    // upwards fall through to the 16-bit form below.
    if (index < 256) {
      switch (o) {
        case op_get_local:
          op(op_get_local_short);
          return u8(static_cast<uint8_t>(index));
        case op_put_local:
          op(op_put_local_short);
          return u8(static_cast<uint8_t>(index));
        case op_set_local:
          op(op_set_local_short);
          return u8(static_cast<uint8_t>(index));
        default: break;
      }
    }
    op(o);
    u16(static_cast<uint16_t>(index));
  }

  // Records the operand position after the opcode is written, so b->size is then the offset field
  // itself. A label that is not placed yet gets 0 as a placeholder, and the patch loop in
  // resolve_labels fills in the distance once the labels have their final addresses.
  void jump(uint8_t o, int label) {
    label_slot* ls = &fd->label_slots[label];
    op(o);
    jumps.push_back({o, 4, b->size, label});
    if (ls->addr >= 0) {
      u32(static_cast<uint32_t>(ls->addr - b->size));
    } else {
      u32(0);
    }
  }
};

bool is_variable_op(uint8_t o) {
  return o == op_get_local || o == op_put_local || o == op_set_local || o == op_get_argument || o == op_put_argument ||
         o == op_set_argument || o == op_get_captured || o == op_put_captured || o == op_set_captured;
}

// Writes seven bits per byte, lowest group first, with the top bit set while more follow. 300
// becomes 0xAC 0x02: the low seven bits are 0x2C plus the continuation bit, and 300 >> 7 leaves 2.
// Zero still produces one byte because the test comes after the write.
void encode_leb128(byte_buffer* b, uint32_t v) {
  do {
    uint8_t byte = v & 0x7F;
    v >>= 7;
    if (v) byte |= 0x80;
    (void)b->append_byte(byte);
  } while (v);
}

bool is_conditional_jump(uint8_t o) { return o == op_jump_if_false || o == op_jump_if_true; }

uint8_t opposite_jump(uint8_t o) { return o == op_jump_if_false ? op_jump_if_true : op_jump_if_false; }

// Instructions after which step() drops code until a referenced label. Plain jumps and tail calls
// are not listed, because emit_jump and the call case in step() invoke skip_dead themselves.
bool ends_path(uint8_t o) {
  return o == op_return_value || o == op_return_undefined || o == op_async_function_end || o == op_throw_value ||
         o == op_throw_error_kind;
}

// The get, put and set forms of one kind of variable.
struct variable_kind {
  uint8_t get, put, set;
};

// Returns null for an opcode outside the three families. The callers that dereference the result
// directly have already established that the opcode is a put.
const variable_kind* kind_of(uint8_t o) {
  static const variable_kind kinds[] = {{op_get_local, op_put_local, op_set_local},
                                        {op_get_argument, op_put_argument, op_set_argument},
                                        {op_get_captured, op_put_captured, op_set_captured}};
  for (const variable_kind& k : kinds) {
    if (o == k.get || o == k.put || o == k.set) return &k;
  }
  return nullptr;
}

// Copies the variable-resolved code into the final buffer, applying the
// peephole rewrites and threading jumps on the way.
struct peephole {
  // Reads the old code from front to back and writes through the label_writer, never changing the
  // input. Two coordinate systems meet here: a label's pos2 is its place in the input and its addr
  // is its place in the output, set when step() reaches the mark. The ref_count of each label must
  // follow every jump dropped or redirected, since skip_dead decides by it what is reachable.
  JSContext* ctx;
  function_def* fd;
  const uint8_t* code;
  int length;
  label_writer* w;

  // Measures input instructions in the parser_output phase. The shrinking loop in resolve_labels
  // measures its own input in the final_code phase, so the two lookups must not be exchanged.
  int size_at(int pos) const { return opcode_info(code[pos], code_phase::parser_output).size; }
  // Skips line markers (the patterns look through them). Kept markers
  // are not skipped: a rewrite across one would drop a line a debugger
  // stops at.
  int skip_lines(int pos) const {
    if (ctx->keep_line_markers) return pos;
    while (pos < length && code[pos] == op_line_marker) pos += 5;
    return pos;
  }
  // Yields 0 past the end, which is not a valid instruction (stack_walk rejects it). Patterns can
  // therefore look several instructions ahead without a length test before each comparison.
  uint8_t op_at(int pos) const { return pos < length ? code[pos] : 0; }
  // Position of the instruction after the one at pos, line markers skipped.
  int after(int pos) const { return skip_lines(pos + size_at(pos)); }
  // Despite the parameter name it also matches put opcodes, as in the i++ pattern. The operand is
  // read only once the opcode has matched, which keeps the read inside the code.
  bool is_get_of(int pos, uint8_t get, int index) const {
    return op_at(pos) == get && static_cast<int>(get_u16(code + pos + 1)) == index;
  }
  bool is_any_get(int pos) const {
    const uint8_t o = op_at(pos);
    return o == op_get_local || o == op_get_argument || o == op_get_captured;
  }
  bool is_any_put(int pos) const {
    const uint8_t o = op_at(pos);
    return o == op_put_local || o == op_put_argument || o == op_put_captured;
  }
  // The count must match the jumps that will really be emitted. One reference too many keeps dead
  // code alive behind the label; one too few lets skip_dead remove code that a jump still needs.
  void unref(int label) { fd->label_slots[label].ref_count--; }

  void release_atoms(int pos) { release_instruction_atoms(ctx, code, pos, code_phase::parser_output); }

  // Drops unreachable code up to the next referenced label.
  int skip_dead(int pos) {
    while (pos < length) {
      const uint8_t o = code[pos];
      if (o == op_label_mark) {
        if (fd->label_slots[get_u32(code + pos + 1)].ref_count > 0) break;
      } else if (o == op_line_marker) {
        // Markers in dead code still count: the live code that follows may have no marker of its
        // own and would otherwise be attributed to an earlier line.
        w->current_line = static_cast<int>(get_u32(code + pos + 1));
      } else {
        if (o == op_jump_if_false || o == op_jump_if_true || o == op_jump || o == op_push_catch_target ||
            o == op_call_finally || o == op_drop_to_height) {
          unref(static_cast<int>(get_u32(code + pos + 1)));
        }
        release_atoms(pos);
      }
      pos += size_at(pos);
    }
    return pos;
  }

  // True when only line markers and labels stand between pos and label, or
  // before a plain jump to it.
  bool label_is_next(int pos, int label) const {
    while (pos < length && (code[pos] == op_line_marker || code[pos] == op_label_mark)) {
      if (code[pos] == op_label_mark && static_cast<int>(get_u32(code + pos + 1)) == label) return true;
      pos += 5;
    }
    return op_at(pos) == op_jump && static_cast<int>(get_u32(code + pos + 1)) == label;
  }

  // Finds where a label finally leads through plain jumps; moves the
  // reference to the final label. *found is the instruction found there.
  int follow_jumps(int label, int from, uint8_t* found, int* line) {
    const int first = label;
    uint8_t o = 0;
    *line = -1;
    for (int i = 0;; i++) {
      int pos = fd->label_slots[label].pos2;
      if (pos < 0) break;
      while (pos < length && (code[pos] == op_line_marker || code[pos] == op_label_mark)) {
        if (code[pos] == op_line_marker) *line = static_cast<int>(get_u32(code + pos + 1));
        pos += 5;
      }
      o = op_at(pos);
      // The limit of ten hops ends the walk for jumps that form a cycle, such as an empty endless
      // loop spread over two labels. Stopping early is harmless, since each label on the chain
      // leads to the same place.
      if (o == op_jump && i < 10) {
        const int next = static_cast<int>(get_u32(code + pos + 1));
        const label_slot& ls = fd->label_slots[next];
        // A label behind us that was never placed was dropped as dead code.
        if (next != label && (ls.addr >= 0 || ls.pos2 > from)) {
          label = next;
          continue;
        }
      } else if (o == op_pop) {
        int q = pos;
        while (op_at(q) == op_pop) q = skip_lines(q + 1);
        if (op_at(q) == op_return_undefined) o = op_return_undefined;
      }
      break;
    }
    if (label != first) {
      unref(first);
      fd->label_slots[label].ref_count++;
    }
    *found = o;
    return label;
  }

  // Emits a jump instruction to label; pos_next is the position after it.
  // Returns the position where copying continues.
  int emit_jump(uint8_t o, int label, int pos_next) {
    uint8_t found = 0;
    int line = -1;
    label = follow_jumps(label, pos_next, &found, &line);
    if (is_conditional_jump(o)) {
      // Both outcomes lead to the same place, but the condition is still on the stack, so a pop
      // has to replace the jump to keep the height right.
      if (label_is_next(pos_next, label)) {
        unref(label);
        w->op(op_pop);
        return pos_next;
      }
      // Only line markers are skipped here, not labels. A label in front of the `goto L2` means
      // other code may jump to it, and then that instruction cannot be absorbed.
      const int n = skip_lines(pos_next);
      if (op_at(n) == op_jump && label_is_next(n + 5, label)) {
        // if (c) goto L1; goto L2; L1: ... -> if (!c) goto L2; L1: ...
        unref(label);
        o = opposite_jump(o);
        // The reference to L2 belonged to the absorbed plain jump and passes to the inverted one,
        // so only L1 was released above.
        label = follow_jumps(static_cast<int>(get_u32(code + n + 1)), n + 5, &found, &line);
        pos_next = n + 5;
        // L2 may be next too (a `continue` right before a loop's test).
        if (label_is_next(pos_next, label)) {
          unref(label);
          w->op(op_pop);
          return pos_next;
        }
      }
      w->jump(o, label);
      return pos_next;
    }
    if (o != op_jump) {
      w->jump(o, label);
      return pos_next;
    }
    // Code after an unconditional jump is unreachable until a live label. Removing it first can
    // bring the target directly behind the jump, and the test below then leaves the jump out
    // altogether.
    pos_next = skip_dead(pos_next);
    if (label_is_next(pos_next, label)) {
      unref(label);
      return pos_next;
    }
    // A jump to a lone return or throw is replaced by a copy of that instruction, which is shorter
    // and saves a dispatch. The copy takes the line of the target if a marker was passed, so
    // errors and traces point at the statement that was written there.
    if (found == op_return_value || found == op_return_undefined || found == op_throw_value) {
      unref(label);
      if (line >= 0) w->current_line = line;
      w->op(found);
      return pos_next;
    }
    w->jump(o, label);
    return pos_next;
  }

  // Where a label leads: line markers and labels skipped, plain jumps
  // followed (at most 20).
  int target_position(int label) const {
    int pos = fd->label_slots[label].pos2;
    for (int i = 0; pos >= 0 && i <= 20; i++) {
      while (pos < length && (code[pos] == op_line_marker || code[pos] == op_label_mark)) pos += 5;
      if (op_at(pos) != op_jump) break;
      pos = fd->label_slots[get_u32(code + pos + 1)].pos2;
    }
    return pos;
  }

  // Short-circuit chains (a || b || c): a `dup_top`, jump_if_x L, `pop`
  // whose L leads to the same shape jumps straight to that shape's target.
  int thread_short_circuit(uint8_t kind, int label, int from) {
    for (int i = 0; i < 20; i++) {
      const int pos = target_position(label);
      if (pos < 0 || op_at(pos) != op_dup_top) break;
      const int j = skip_lines(pos + 1);
      if (op_at(j) != kind || op_at(skip_lines(j + 5)) != op_pop) break;
      const int next = static_cast<int>(get_u32(code + j + 1));
      const label_slot& ls = fd->label_slots[next];
      // Stops at a label that jumps to itself and at one lying behind that never got an output
      // address, because its code was dropped and a jump there could not be resolved.
      if (next == label || (ls.addr < 0 && ls.pos2 <= from)) break;
      unref(label);
      fd->label_slots[next].ref_count++;
      label = next;
    }
    return label;
  }

  // A constant `truth` followed by the conditional jump at pos.
  int constant_condition(int pos, bool truth) {
    const int label = static_cast<int>(get_u32(code + pos + 1));
    if ((code[pos] == op_jump_if_true) == truth) return emit_jump(op_jump, label, pos + 5);
    unref(label);
    return pos + 5;
  }

  // After a put of a variable: when the get of the same variable follows,
  // emits the set form and consumes the get.
  int put_or_set(const variable_kind& k, int index, int pos_next) {
    const int n = skip_lines(pos_next);
    if (is_get_of(n, k.get, index)) {
      w->variable_access(k.set, index);
      return n + 3;
    }
    w->variable_access(k.put, index);
    return pos_next;
  }

  // Emits one instruction (or a rewritten group) starting at pos; returns
  // the position of the next instruction to copy.
  int step(int pos) {
    const uint8_t o = code[pos];
    const int size = size_at(pos);
    const int pos_next = pos + size;
    const int n = skip_lines(pos_next);
    const uint8_t next_op = op_at(n);
    switch (o) {
      case op_label_mark:
        // Recorded even when no jump refers to the label any more. The address counts the
        // function-entry code too, since that was written to the same buffer earlier.
        fd->label_slots[get_u32(code + pos + 1)].addr = w->b->size;
        return pos_next;
      case op_line_marker:
        w->current_line = static_cast<int>(get_u32(code + pos + 1));
        if (w->ctx->keep_line_markers) {
          // An attached debugger stops at every line.
          w->op(op_line_marker);
          w->u32(static_cast<uint32_t>(w->current_line));
        }
        return pos_next;
      // `-5` arrives as push 5, negate and leaves as a single push of -5, which push_int stores in
      // an int8 operand. A constant whose value is popped at once, negated or not, emits nothing,
      // and one in front of a conditional jump decides the jump here.
      case op_push_int32: {
        const int32_t v = get_i32(code + pos + 1);
        // A negated constant folds (not 0 nor INT32_MIN: -0 and 2^31 are no int32).
        if (next_op == op_negate && v != 0 && v != INT32_MIN) {
          const int n2 = skip_lines(n + 1);
          if (op_at(n2) == op_pop) return n2 + 1;
          w->push_int(-v);
          return n + 1;
        }
        if (next_op == op_pop) return n + 1;
        if (is_conditional_jump(next_op)) return constant_condition(n, v != 0);
        w->push_int(v);
        return pos_next;
      }
      case op_push_constant:
      case op_make_closure: {
        const uint32_t index = get_u32(code + pos + 1);
        // The short forms have an 8-bit index, so entry 255 still fits and entry 256 takes the
        // 32-bit operand.
        if (index <= 255) {
          w->op(o == op_push_constant ? op_push_constant_short : op_make_closure_short);
          w->u8(static_cast<uint8_t>(index));
        } else {
          w->op(o);
          w->u32(index);
        }
        return pos_next;
      }
      case op_push_atom_string: {
        const uint32_t atom = get_u32(code + pos + 1);
        // A dropped string constant has to give back its atom explicitly. When the instruction is
        // copied instead, the atom reference moves along with the operand, so nothing is released.
        if (next_op == op_pop) {
          release_atom(ctx, atom);
          return n + 1;
        }
        if (atom == atom_empty_string) {
          release_atom(ctx, atom);
          w->op(op_push_empty_string);
        } else {
          w->op(o);
          w->u32(atom);
        }
        return pos_next;
      }
      case op_push_undefined:
      case op_push_null:
      case op_push_false:
      case op_push_true:
        if (is_conditional_jump(next_op)) return constant_condition(n, o == op_push_true);
        if (o == op_push_undefined && next_op == op_pop) return n + 1;
        // `return undefined` needs no value on the stack. The rest up to the next live label is
        // unreachable and is dropped at once.
        if (o == op_push_undefined && next_op == op_return_value) {
          w->op(op_return_undefined);
          return skip_dead(n + 1);
        }
        // A comparison with undefined or null becomes a one-operand test. There is no negated
        // test, so `x !== null` is rewritten only in front of a conditional jump, whose sense is
        // then reversed: strict_not_equal, jump_if_false L turns into op_test_null, jump_if_true
        // L.
        if (o == op_push_undefined || o == op_push_null) {
          const uint8_t test = o == op_push_undefined ? op_test_undefined : op_test_null;
          if (next_op == op_strict_equal) {
            w->op(test);
            return n + 1;
          }
          const int n2 = skip_lines(n + 1);
          if (next_op == op_strict_not_equal && is_conditional_jump(op_at(n2))) {
            w->op(test);
            return emit_jump(opposite_jump(code[n2]), static_cast<int>(get_u32(code + n2 + 1)), n2 + 5);
          }
        }
        w->op(o);
        return pos_next;
      case op_pop:
        // The return discards the stack anyway. The position returned is that of the return
        // itself, so the next step copies it and drops the dead code behind it.
        if (next_op == op_return_undefined) return n;
        w->op(o);
        return pos_next;
      case op_dup_top:
        // Shape of `a || b` and `a && b`: the value is duplicated, tested, and popped only when
        // the other operand is evaluated. The duplicate must be written before the jump is
        // threaded, because the target expects the original value to be still on the stack.
        if (is_conditional_jump(next_op) && op_at(skip_lines(n + 5)) == op_pop) {
          w->op(o);
          const int label = thread_short_circuit(next_op, static_cast<int>(get_u32(code + n + 1)), n + 5);
          return emit_jump(next_op, label, n + 5);
        }
        // Duplicate and put amount to one set, which stores the value and leaves it in place. If
        // the remaining value is popped, as in the statement `x = 1;`, a plain put is enough, and
        // put_or_set can still join it with a following get.
        if (is_any_put(n)) {
          const variable_kind& k = *kind_of(next_op);
          const int index = get_u16(code + n + 1);
          const int n2 = skip_lines(n + 3);
          if (op_at(n2) == op_pop) return put_or_set(k, index, n2 + 1);
          w->variable_access(k.set, index);
          return n + 3;
        }
        w->op(o);
        return pos_next;
      // The insert saves a copy of the assigned value under the operands, as the result of the
      // assignment expression. When the next thing done with that result is a pop, both the copy
      // and the pop can go.
      case op_insert_top_3:
        if ((next_op == op_put_element || next_op == op_put_reference_value) && op_at(skip_lines(n + 1)) == op_pop) {
          w->op(next_op);
          return skip_lines(n + 1) + 1;
        }
        w->op(o);
        return pos_next;
      case op_insert_top_2:
        if (next_op == op_put_named_property || next_op == op_put_global_strict) {
          const int n2 = skip_lines(n + 5);
          if (op_at(n2) == op_pop) {
            w->op(next_op);
            w->u32(get_u32(code + n + 1));
            return n2 + 1;
          }
        }
        w->op(o);
        return pos_next;
      case op_call_function:
      case op_call_with_this: {
        const int argc = get_u16(code + pos + 1);
        // A call whose result is returned directly becomes a tail call, which ends the path as the
        // return did; the code behind it is therefore dropped here as well.
        if (next_op == op_return_value) {
          w->op(o == op_call_function ? op_tail_call_function : op_tail_call_with_this);
          w->u16(static_cast<uint16_t>(argc));
          return skip_dead(n + 1);
        }
        if (o == op_call_function && argc <= 3) {
          w->op(static_cast<uint8_t>(op_call_0 + argc));
        } else {
          w->op(o);
          w->u16(static_cast<uint16_t>(argc));
        }
        return pos_next;
      }
      case op_get_named_property:
        // The dedicated opcode has no atom operand, so the reference held by the old instruction
        // is released.
        if (get_u32(code + pos + 1) == atom_length) {
          release_atom(ctx, atom_length);
          w->op(op_get_length_property);
        } else {
          w->op(o);
          w->u32(get_u32(code + pos + 1));
        }
        return pos_next;
      // Looks for whole statements that update a local in place. Each pattern must end in a pop,
      // which shows that the value of the expression is not used. The compact opcodes have an
      // 8-bit index, hence the limit of 255.
      case op_get_local: {
        const int index = get_u16(code + pos + 1);
        if (index <= 255) {
          // i++, ++i, i-- and --i as statements.
          const int n2 = skip_lines(n + 1);
          // The size lookup reads the byte at n2, so the end of the code has to be tested first.
          const int n3 = n2 < length ? after(n2) : length;
          if ((next_op == op_post_increment || next_op == op_post_decrement) && is_get_of(n2, op_put_local, index) &&
              op_at(n3) == op_pop) {
            w->op(next_op == op_post_increment ? op_increment_local : op_decrement_local);
            w->u8(static_cast<uint8_t>(index));
            return n3 + 1;
          }
          if ((next_op == op_increment || next_op == op_decrement) && op_at(n2) == op_dup_top &&
              is_get_of(skip_lines(n2 + 1), op_put_local, index) && op_at(after(skip_lines(n2 + 1))) == op_pop) {
            w->op(next_op == op_increment ? op_increment_local : op_decrement_local);
            w->u8(static_cast<uint8_t>(index));
            return after(skip_lines(n2 + 1)) + 1;
          }
          // i += value as a statement.
          if (next_op == op_push_atom_string || next_op == op_push_int32 || is_any_get(n)) {
            const int add_pos = skip_lines(n + size_at(n));
            const int dup_pos = skip_lines(add_pos + 1);
            const int put_pos = skip_lines(dup_pos + 1);
            if (op_at(add_pos) == op_add && op_at(dup_pos) == op_dup_top && is_get_of(put_pos, op_put_local, index) &&
                op_at(skip_lines(put_pos + 3)) == op_pop) {
              if (next_op == op_push_atom_string) {
                w->op(op_push_atom_string);
                w->u32(get_u32(code + n + 1));
              } else if (next_op == op_push_int32) {
                w->push_int(get_i32(code + n + 1));
              } else {
                w->variable_access(next_op, get_u16(code + n + 1));
              }
              w->op(op_add_to_local);
              w->u8(static_cast<uint8_t>(index));
              return skip_lines(put_pos + 3) + 1;
            }
          }
        }
        w->variable_access(o, index);
        return pos_next;
      }
      case op_put_local:
      case op_put_argument:
      case op_put_captured:
        return put_or_set(*kind_of(o), get_u16(code + pos + 1), pos_next);
      case op_to_property_key:
      case op_to_property_key_keep: {
        // Literals and plain variable reads run no script code, so the early conversion of the key
        // has no observable order to protect when the element store follows directly. A computed
        // value, such as a call, keeps the conversion.
        const bool simple = is_any_get(n) || next_op == op_push_int32 || next_op == op_push_constant ||
                            next_op == op_push_atom_string || next_op == op_push_undefined ||
                            next_op == op_push_null || next_op == op_push_true || next_op == op_push_false;
        if (simple) {
          // insert_top_3, put_element, pop is the put alone (see op_insert_top_3).
          const int put = after(n);
          if (op_at(put) == op_put_element ||
              (op_at(put) == op_insert_top_3 && op_at(after(put)) == op_put_element &&
               op_at(after(after(put))) == op_pop)) {
            return pos_next;
          }
        }
        w->op(o);
        return pos_next;
      }
      case op_post_increment:
      case op_post_decrement: {
        // `x++` as a statement has no use for the old value. With the final pop seen, the plain
        // increment is enough, and the stack shuffling that kept the old value below the operands
        // is left out for named, global and element targets.
        const uint8_t plain = o == op_post_increment ? op_increment : op_decrement;
        if (is_any_put(n)) {
          const int n2 = after(n);
          if (op_at(n2) == op_pop) {
            w->op(plain);
            return put_or_set(*kind_of(next_op), get_u16(code + n + 1), n2 + 1);
          }
        } else if (next_op == op_swap_under_top) {
          const int n2 = after(n);
          const uint8_t put = op_at(n2);
          if ((put == op_put_named_property || put == op_put_global_strict) && op_at(after(n2)) == op_pop) {
            w->op(plain);
            w->op(put);
            w->u32(get_u32(code + n2 + 1));
            return after(n2) + 1;
          }
        } else if (next_op == op_permute_4) {
          const int n2 = after(n);
          if (op_at(n2) == op_put_element && op_at(after(n2)) == op_pop) {
            w->op(plain);
            w->op(op_put_element);
            return after(n2) + 1;
          }
        }
        w->op(o);
        return pos_next;
      }
      case op_type_of:
        if (next_op == op_push_atom_string) {
          const uint32_t atom = get_u32(code + n + 1);
          const int cmp = after(n);
          const uint8_t c = op_at(cmp);
          if (atom == atom_undefined || atom == atom_function) {
            const uint8_t test = atom == atom_undefined ? op_typeof_equals_undefined : op_typeof_equals_function;
            // The string and the comparison collapse into one test opcode, and the atom reference
            // is released because no instruction holds it now. A negated comparison is handled
            // only before jump_if_false, where the jump is turned into jump_if_true: `typeof x !==
            // "undefined"` branches away when the test succeeds.
            if (c == op_strict_equal || c == op_loose_equal) {
              release_atom(ctx, atom);
              w->op(test);
              return cmp + 1;
            }
            const int j = skip_lines(cmp + 1);
            if ((c == op_strict_not_equal || c == op_loose_not_equal) && op_at(j) == op_jump_if_false) {
              release_atom(ctx, atom);
              w->op(test);
              return emit_jump(op_jump_if_true, static_cast<int>(get_u32(code + j + 1)), j + 5);
            }
          }
        }
        w->op(o);
        return pos_next;
      case op_jump_if_false:
      case op_jump_if_true:
      case op_jump:
      case op_push_catch_target:
      case op_call_finally:
        return emit_jump(o, static_cast<int>(get_u32(code + pos + 1)), pos_next);
      case op_drop_to_height:
        // Its label names a stack height, not a destination: never threaded.
        w->jump(o, static_cast<int>(get_u32(code + pos + 1)));
        return pos_next;
      case op_with_scope_get:
      case op_with_scope_put:
      case op_with_scope_delete:
      case op_with_scope_make_ref:
      case op_with_scope_get_ref:
      case op_with_scope_get_ref_undefined: {
        // Layout is opcode, 32-bit atom, 32-bit label, one byte: ten bytes in all, with the label
        // at offset 5 and the last byte at 9. The label is recorded for patching but keeps its
        // original target and its full width.
        const int label = static_cast<int>(get_u32(code + pos + 5));
        w->op(o);
        w->u32(get_u32(code + pos + 1));
        w->jumps.push_back({o, 4, w->b->size, label});
        w->u32(0);
        w->u8(code[pos + 9]);
        return pos_next;
      }
      default:
        // Variable opcodes without a pattern of their own, such as the set forms, still get their
        // short encodings. Other instructions are copied with their operands unchanged, including
        // any atom references.
        if (is_variable_op(o)) {
          w->variable_access(o, get_u16(code + pos + 1));
        } else {
          w->op(o);
          (void)w->b->append(code + pos + 1, static_cast<size_t>(size - 1));
        }
        if (ends_path(o)) return skip_dead(pos_next);
        return pos_next;
    }
  }

  void run() {
    for (int pos = 0; pos < length;) pos = step(pos);
  }
};

}  // namespace

// Runs in a fixed order: entry code, peephole copy, patching with 32-bit offsets, one shrinking
// pass, then the line table, which needs the shrunken positions. The result replaces
// fd->byte_code. Returns -1 with an exception raised on failure.
int resolve_labels(JSContext* ctx, function_def* fd) {
  byte_buffer result;
  byte_buffer::init(&result, ctx->rt);
  label_writer w{ctx, fd, &result, {}, {}, fd->line_num};
  const bool strict = (fd->js_mode & js_mode_strict) != 0;
  auto store = [&](int index) { w.variable_access(op_put_local, index); };
  // Function-entry code for the special variables.
  if (fd->home_object_var_idx >= 0) {
    w.op(op_push_special_object);
    w.u8(4);
    store(fd->home_object_var_idx);
  }
  if (fd->this_active_func_var_idx >= 0) {
    w.op(op_push_special_object);
    w.u8(2);
    store(fd->this_active_func_var_idx);
  }
  if (fd->new_target_var_idx >= 0) {
    w.op(op_push_special_object);
    w.u8(3);
    store(fd->new_target_var_idx);
  }
  if (fd->this_var_idx >= 0) {
    // In a derived constructor `this` has no value until super() has returned, so the local is
    // marked uninitialized instead of being loaded.
    if (fd->is_derived_class_constructor) {
      w.op(op_mark_local_uninitialized);
      w.u16(static_cast<uint16_t>(fd->this_var_idx));
    } else {
      w.op(op_push_this);
      store(fd->this_var_idx);
    }
  }
  if (fd->arguments_var_idx >= 0) {
    w.op(op_push_special_object);
    // In JavaScript the arguments object stays linked to the parameters only in sloppy functions
    // with a simple parameter list; that combination selects operand 1, and strict code or
    // defaults, rest and destructuring select 0.
    w.u8(!strict && fd->has_simple_parameter_list ? 1 : 0);
    // The set form leaves the object on the stack, so the store below puts the same object into
    // the second variable.
    if (fd->arguments_arg_idx >= 0) w.variable_access(op_set_local, fd->arguments_arg_idx);
    store(fd->arguments_var_idx);
  }
  if (fd->func_var_idx >= 0) {
    w.op(op_push_special_object);
    w.u8(2);
    store(fd->func_var_idx);
  }
  for (const int index : {fd->var_object_idx, fd->arg_var_object_idx}) {
    if (index < 0) continue;
    w.op(op_push_special_object);
    w.u8(5);
    store(index);
  }
  peephole p{ctx, fd, fd->byte_code.data, fd->byte_code.size, &w};
  p.run();
  // Patch every jump from the final label positions.
  for (const jump_record& j : w.jumps) {
    // A negative address means the label mark was never copied to the output. Continuing would
    // write a meaningless distance, so compilation stops.
    const int addr = fd->label_slots[j.label].addr;
    if (addr < 0) {
      result.release();
      raise_internal_error(ctx, "unresolved label %d", j.label);
      return -1;
    }
    // Offsets are relative to the offset field (pc + 1, or pc + 5 after the
    // atom of the with forms).
    put_u32(result.data + j.pos, static_cast<uint32_t>(addr - j.pos));
  }
  // One shrinking pass: jumps whose offset fits 8 bits take the short form,
  // plain jumps whose offset fits 16 bits jump_medium.
  {
    std::vector<int> removed_at;  // old positions of removed bytes, in order
    byte_buffer shrunk;
    byte_buffer::init(&shrunk, ctx->rt);
    // Decide short forms on the current offsets (conservative: the distance
    // only shrinks).
    // 3 removed bytes for the 8-bit forms, 2 for jump_medium.
    std::vector<uint8_t> short_form(w.jumps.size(), 0);
    for (size_t i = 0; i < w.jumps.size(); i++) {
      const jump_record& j = w.jumps[i];
      // Catch targets, finally calls, drop_to_height and the with_scope forms keep 32-bit
      // operands. Their distances are still recomputed below, because other jumps between them and
      // their target may shrink.
      if (j.op != op_jump_if_false && j.op != op_jump_if_true && j.op != op_jump) continue;
      const int32_t offset = get_i32(result.data + j.pos);
      // The narrowed limits, -125 to 124 for 8 bits, leave room for the bytes the jump itself
      // loses. The choice uses the distances before shrinking and is not repeated, so a jump that
      // would fit only after others have shrunk keeps its longer form.
      if (offset >= -128 + 3 && offset <= 127 - 3) {
        short_form[i] = 3;
      } else if (j.op == op_jump && offset >= -32768 + 2 && offset <= 32767 - 2) {
        short_form[i] = 2;
      }
    }
    // Map old positions to new ones.
    std::vector<int> shift(static_cast<size_t>(result.size) + 1, 0);
    int removed = 0;
    size_t next_jump = 0;
    for (int pos = 0; pos <= result.size; pos++) {
      // A jump's saving counts from the first byte after its 4-byte field. With the opcode at 10,
      // the field at 11 and a short form, shift[14] is still 0 and shift[15] is 3.
      while (next_jump < w.jumps.size() && w.jumps[next_jump].pos + 4 <= pos) {
        removed += short_form[next_jump];
        next_jump++;
      }
      shift[static_cast<size_t>(pos)] = removed;
    }
    size_t ji = 0;
    // Walks whole instructions, because an operand byte could look like an opcode. Targets are
    // recovered from the patched 32-bit offsets, then moved through the shift table and made
    // relative to the new operand position.
    for (int pos = 0; pos < result.size;) {
      if (ji < w.jumps.size() && w.jumps[ji].pos - 1 == pos) {
        const jump_record& j = w.jumps[ji];
        const int target_old = j.pos + get_i32(result.data + j.pos);
        if (short_form[ji] == 2) {
          (void)shrunk.append_byte(op_jump_medium);
          const int new_pos = shrunk.size;
          const int target_new = target_old - shift[static_cast<size_t>(target_old)];
          const uint16_t offset = static_cast<uint16_t>(static_cast<int16_t>(target_new - new_pos));
          (void)shrunk.append(&offset, 2);
          pos += 5;
        } else if (short_form[ji]) {
          const uint8_t sop = j.op == op_jump ? op_jump_short : j.op == op_jump_if_false ? op_jump_if_false_short
                                                                                         : op_jump_if_true_short;
          (void)shrunk.append_byte(sop);
          const int new_pos = shrunk.size;
          // With the field at 11 and the target at 111 the old offset is 100. If only this jump
          // shrinks, the target moves to 108 while the field stays at 11, so 97 is stored.
          const int target_new = target_old - shift[static_cast<size_t>(target_old)];
          (void)shrunk.append_byte(static_cast<uint8_t>(static_cast<int8_t>(target_new - new_pos)));
          pos += 5;
        } else {
          (void)shrunk.append_byte(result.data[pos]);
          const int new_pos = shrunk.size;
          const int target_new = target_old - shift[static_cast<size_t>(target_old)];
          uint32_t offset = static_cast<uint32_t>(target_new - new_pos);
          (void)shrunk.append(&offset, 4);
          pos += 5;
        }
        ji++;
        continue;
      }
      // The with_scope forms have their offset field five bytes after the opcode. Opcode and atom
      // are copied first, so that shrunk.size is the new base of the offset, and the trailing byte
      // follows it.
      if (ji < w.jumps.size() && w.jumps[ji].pos - 5 == pos &&
          (w.jumps[ji].op >= op_with_scope_get && w.jumps[ji].op <= op_with_scope_get_ref_undefined)) {
        const jump_record& j = w.jumps[ji];
        const int target_old = j.pos + get_i32(result.data + j.pos);
        (void)shrunk.append(result.data + pos, 5);  // op + atom
        const int base_new = shrunk.size;
        const int target_new = target_old - shift[static_cast<size_t>(target_old)];
        uint32_t offset = static_cast<uint32_t>(target_new - base_new);
        (void)shrunk.append(&offset, 4);
        (void)shrunk.append_byte(result.data[pos + 9]);
        pos += 10;
        ji++;
        continue;
      }
      const uint8_t o = result.data[pos];
      const int size = opcode_info(o, code_phase::final_code).size;
      (void)shrunk.append(result.data + pos, static_cast<size_t>(size));
      pos += size;
    }
    // Line entries hold old code positions and must be moved while the shift table is available;
    // the line table below is built from the new ones.
    for (auto& l : w.lines) l.first -= shift[static_cast<size_t>(l.first)];
    result.release();
    result = shrunk;
  }
  // The line table.
  fd->pc2line.release();
  byte_buffer::init(&fd->pc2line, ctx->rt);
  if (!(fd->js_mode & js_mode_strip)) {
    int last_pc = 0;
    int last_line = fd->line_num;
    for (const auto& l : w.lines) {
      // An entry is written only when the line changes. The reader starts from the same state,
      // position 0 and fd->line_num, so each entry can hold differences alone.
      if (l.second == last_line || l.first < last_pc) continue;
      const int dp = l.first - last_pc;
      const int dl = l.second - last_line;
      // Small steps fit in one byte. Four bytes of code and one line further give 1 + 4 * 5 + 2 =
      // 23; the largest case, 50 bytes and 3 lines, gives exactly 255. The added 1 keeps the value
      // 0 free as the mark of a long entry.
      if (dl >= -1 && dl <= 3 && dp <= 50) {
        (void)fd->pc2line.append_byte(static_cast<uint8_t>(1 + dp * 5 + (dl + 1)));
      } else {
        (void)fd->pc2line.append_byte(0);
        encode_leb128(&fd->pc2line, static_cast<uint32_t>(dp));
        // Folds the sign into the lowest bit so that small negative steps stay short: 5 lines
        // forward becomes 10 and 2 lines back becomes 3.
        encode_leb128(&fd->pc2line, static_cast<uint32_t>((dl << 1) ^ (dl >> 31)));
      }
      last_pc = l.first;
      last_line = l.second;
    }
  }
  // The old code can be freed only now, since the peephole read from it while the new buffer was
  // filled.
  fd->byte_code.release();
  fd->byte_code = result;
  fd->use_short_opcodes = true;
  if (result.error) {
    raise_out_of_memory(ctx);
    return -1;
  }
  return 0;
}

namespace {

// `label_code`, when given, is `code` itself, fresh from resolve_labels: its
// drop_to_height operands are still labels and are rewritten into heights.
int stack_walk(JSContext* ctx, const uint8_t* code, uint8_t* label_code, int length, int* stack_size,
               stack_height_check check, void* opaque) {
  // 0xFFFF marks a position not reached yet, which is why heights above 65534 are refused.
  std::vector<uint16_t> heights(static_cast<size_t>(length), 0xFFFF);
  std::vector<int> work;
  int max_height = 0;
  // Registers an edge to pos with the height it will have there. Jumps into the void, too large a
  // height and two paths that disagree are reported as internal errors; agreement with a known
  // height needs no further work.
  auto visit = [&](int pos, int op, int height) -> int {
    if (pos < 0 || pos >= length) {
      raise_internal_error(ctx, "bytecode buffer overflow (op=%d, pc=%d)", op, pos);
      return -1;
    }
    if (height > max_height) {
      max_height = height;
      if (max_height > 65534) {
        raise_internal_error(ctx, "stack overflow (op=%d, pc=%d)", op, pos);
        return -1;
      }
    }
    if (heights[static_cast<size_t>(pos)] != 0xFFFF) {
      if (heights[static_cast<size_t>(pos)] != height) {
        raise_internal_error(ctx, "unconsistent stack size: %d %d (pc=%d)", heights[static_cast<size_t>(pos)], height,
                             pos);
        return -1;
      }
      return 0;
    }
    heights[static_cast<size_t>(pos)] = static_cast<uint16_t>(height);
    work.push_back(pos);
    return 0;
  };
  if (length > 0 && visit(0, 0, 0) < 0) return -1;
  while (!work.empty()) {
    const int pos = work.back();
    work.pop_back();
    int height = heights[static_cast<size_t>(pos)];
    const uint8_t op = code[pos];
    if (op == 0 || op >= opcode_count) {
      raise_internal_error(ctx, "invalid opcode (op=%d, pc=%d)", op, pos);
      return -1;
    }
    const opcode_record& r = opcode_info(op, code_phase::final_code);
    const int next = pos + r.size;
    if (next > length) {
      raise_internal_error(ctx, "bytecode buffer overflow (op=%d, pc=%d)", op, pos);
      return -1;
    }
    // The callback sees each reachable instruction once, with its height on entry, after the
    // opcode and its length have been verified. A negative result ends the walk at once, and no
    // error is raised here for it.
    if (check && check(opaque, pos, height) < 0) return -1;
    int argc = 0;
    // Calls pop a variable number of values, so the count has to come from the operand before the
    // pops can be computed.
    if (r.format == operand_format::argc16 || r.format == operand_format::argc16_u16) argc = get_u16(code + pos + 1);
    const int pops = opcode_pops(op, argc);
    if (height < pops) {
      raise_internal_error(ctx, "stack underflow (op=%d, pc=%d)", op, pos);
      return -1;
    }
    const int new_height = height - pops + r.pushes;
    // Checked here as well as in visit(), because an instruction that ends its path has no
    // successor through which the height would be counted.
    if (new_height > max_height) {
      max_height = new_height;
      if (max_height > 65534) {
        raise_internal_error(ctx, "stack overflow (op=%d, pc=%d)", op, pos);
        return -1;
      }
    }
    int target = -1;
    // Offsets are relative to the operand field, the same base the patch loop used: pos + 1 for
    // plain jumps and pos + 5 behind the atom of the with_scope forms.
    switch (r.format) {
      case operand_format::label8: target = pos + 1 + static_cast<int8_t>(code[pos + 1]); break;
      case operand_format::label16: target = pos + 1 + static_cast<int16_t>(get_u16(code + pos + 1)); break;
      case operand_format::label32: target = pos + 1 + get_i32(code + pos + 1); break;
      case operand_format::atom_label_u8: target = pos + 5 + get_i32(code + pos + 5); break;
      default: break;
    }
    switch (op) {
      case op_tail_call_function:
      case op_tail_call_with_this:
      case op_return_value:
      case op_return_undefined:
      case op_async_function_end:
      case op_throw_value:
      case op_throw_error_kind:
      case op_return_from_finally:
        break;
      case op_jump:
      case op_jump_short:
      case op_jump_medium:
        if (visit(target, op, new_height) < 0) return -1;
        break;
      case op_jump_if_false:
      case op_jump_if_true:
      case op_jump_if_false_short:
      case op_jump_if_true_short:
        if (visit(target, op, new_height) < 0 || visit(next, op, new_height) < 0) return -1;
        break;
      case op_push_catch_target:
        if (visit(target, op, new_height) < 0 || visit(next, op, new_height) < 0) return -1;
        break;
      case op_call_finally:
        // The finally block starts with one extra entry, the place to return to, while the code
        // after the call goes on at the height before it.
        if (visit(target, op, height + 1) < 0 || visit(next, op, height) < 0) return -1;
        break;
      case op_drop_to_height: {
        // Fresh code names a label right after a handler's push, which every
        // path here passed, so its height is known; it becomes the operand.
        int keep = static_cast<int>(get_u32(code + pos + 1));
        if (label_code) {
          const int label = pos + 1 + get_i32(code + pos + 1);
          // A label outside the code or not reached yet yields 0xFFFF, which is above any legal
          // height and so fails the comparison below.
          keep = label >= 0 && label < length ? heights[static_cast<size_t>(label)] : 0xFFFF;
        }
        if (keep >= height) {
          raise_internal_error(ctx, "bad stack height to keep (op=%d, pc=%d)", op, pos);
          return -1;
        }
        if (label_code) put_u32(label_code + pos + 1, static_cast<uint32_t>(keep));
        // The value on top is kept above the retained part. At height 5 with 2 to keep, the next
        // instruction starts at 3.
        if (visit(next, op, keep + 1) < 0) return -1;
        break;
      }
      case op_with_scope_get:
      case op_with_scope_delete:
        // The jump is taken with one value more than the fall-through path has. The other
        // with_scope forms differ in the same way: a put leaves one less at the target, and the
        // reference forms leave two more.
        if (visit(target, op, new_height + 1) < 0 || visit(next, op, new_height) < 0) return -1;
        break;
      case op_with_scope_put:
        if (visit(target, op, new_height - 1) < 0 || visit(next, op, new_height) < 0) return -1;
        break;
      case op_with_scope_make_ref:
      case op_with_scope_get_ref:
      case op_with_scope_get_ref_undefined:
        if (visit(target, op, new_height + 2) < 0 || visit(next, op, new_height) < 0) return -1;
        break;
      default:
        if (visit(next, op, new_height) < 0) return -1;
        break;
    }
  }
  *stack_size = max_height;
  return 0;
}

}  // namespace

// Must run exactly once on code fresh from resolve_labels. It replaces the drop_to_height labels
// by heights in place, and a second run would read those heights as label offsets.
int compute_stack_size(JSContext* ctx, function_def* fd, int* stack_size) {
  return stack_walk(ctx, fd->byte_code.data, fd->byte_code.data, fd->byte_code.size, stack_size, nullptr, nullptr);
}

// For code whose drop_to_height operands are already heights. The null label_code keeps the walk
// from writing to the buffer.
int compute_code_stack_size(JSContext* ctx, const uint8_t* code, int length, int* stack_size,
                            stack_height_check check, void* opaque) {
  return stack_walk(ctx, code, nullptr, length, stack_size, check, opaque);
}

}  // namespace vjs
