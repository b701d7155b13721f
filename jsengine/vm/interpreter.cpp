/*
 * Runs JavaScript bytecode on a reference-counted operand stack, each instruction jumping straight
 * to the next through a table of labels. `run` either builds a frame for a fresh call or re-enters
 * one kept in an async_state, and links it into rt->current_frame until it leaves. Int32 and
 * double cases are handled inline, other operands go to helpers working on the same stack. Control
 * leaves by one of two ways: `done` releases the frame's values, `suspend` keeps them for a later
 * resume; `exception` unwinds the stack to a catch target or on to one of these. Hence `sp` must
 * cover exactly the owned values before a jump to `exception`.
 */
#include "jsengine/vm/interpreter.h"

#include <alloca.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "jsengine/runtime/atom.h"
#include "jsengine/builtins/builtin_function.h"
#include "jsengine/builtins/builtin_string.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/compiler/compiler_services.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/vm/callee_name.h"
#include "jsengine/vm/function_bytecode.h"
#include "jsengine/runtime/function_call.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/builtins/generator.h"
#include "jsengine/builtins/iteration.h"
#include "jsengine/runtime/module.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/vm/opcode.h"
#include "jsengine/vm/operators.h"
#include "jsengine/builtins/promise.h"
#include "jsengine/compiler/jsx_driver.h"
#include "jsengine/runtime/property.h"
#include "jsengine/regexp/regexp_object.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/string.h"

namespace vjs {

namespace {

// Attributes for properties created by literals and definitions. Methods start from the set
// without enumerable below and add it from a bit in the instruction.
constexpr int prop_cwe = property_configurable | property_writable | property_enumerable;
constexpr int prop_cw = property_configurable | property_writable;
// The mark of a loop's iterator while it steps (no code offset is this
// large): an exception then leaves the iterator open.
constexpr uint32_t stepping_iterator_mark = UINT32_MAX;
// Native stack an ordinary call needs beyond its value buffer.
constexpr size_t frame_overhead = 1024;
// Most arguments a spread call may pass.

inline uint32_t read_u32(const uint8_t* p) {
  // Operands follow one-byte opcodes, so they may lie at odd addresses; memcpy reads them without
  // an aligned load. The bytes are taken in the host's order.
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline int32_t read_i32(const uint8_t* p) { return static_cast<int32_t>(read_u32(p)); }
inline uint16_t read_u16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// The value slot of the global binding `name` when it is a data property
// with all of `flags`; null for an accessor or a missing name.
script_value* global_data_slot(JSContext* ctx, atom name, int flags = 0) {
  // The lexical object comes first, so a top-level `let` hides a property of the same name on the
  // global object.
  for (const script_value holder : {ctx->global_lexical_object, ctx->global_object}) {
    if (!value_is_object(holder)) continue;
    property_value* slot = nullptr;
    const shape_property* prop = find_own_property(&slot, value_object(holder), name);
    if (!prop) continue;
    // A name found here ends the search even when its kind or flags do not fit. Going on to the
    // second holder would return a binding that the running code does not use.
    if ((prop->flags & property_kind_mask) != property_normal || (prop->flags & flags) != flags) return nullptr;
    return &slot->value;
  }
  return nullptr;
}

// The binding a plain store at `pc` writes: a local, or a writable global
// data property; null for anything else.
const script_value* plain_store_target(JSContext* ctx, const uint8_t* pc, const script_value* var_buf,
                                       var_ref** var_refs) {
  // `pc` points at the opcode itself, so operands begin at pc + 1. The handlers in `run` differ:
  // there `pc` has already moved past the opcode.
  switch (*pc) {
    case op_put_captured:
    case op_set_captured:
      return var_refs[read_u16(pc + 1)]->slot;
    case op_put_captured_0:
    case op_put_captured_1:
    case op_put_captured_2:
    case op_put_captured_3:
      return var_refs[*pc - op_put_captured_0]->slot;
    case op_set_captured_0:
    case op_set_captured_1:
    case op_set_captured_2:
    case op_set_captured_3:
      return var_refs[*pc - op_set_captured_0]->slot;
    case op_put_local:
    case op_set_local:
    case op_put_local_checked:
      return &var_buf[read_u16(pc + 1)];
    case op_put_local_short:
    case op_set_local_short:
      return &var_buf[pc[1]];
    case op_put_local_0:
    case op_put_local_1:
    case op_put_local_2:
    case op_put_local_3:
      return &var_buf[*pc - op_put_local_0];
    case op_set_local_0:
    case op_set_local_1:
    case op_set_local_2:
    case op_set_local_3:
      return &var_buf[*pc - op_set_local_0];
    case op_put_global:
    case op_put_global_strict: {
      // Writable is required because a store to a read-only global would leave the old string
      // bound, and that string must not have changed.
      return global_data_slot(ctx, read_u32(pc + 1), property_writable);
    }
    default:
      return nullptr;
  }
}

inline int16_t read_i16(const uint8_t* p) { return static_cast<int16_t>(read_u16(p)); }

// The instructions that push the right operand of a fused local test.
constexpr bool is_compared_operand_op(int op) {
  // The range tests need the small-integer, local and argument opcodes to be numbered
  // consecutively. `local_test` relies on the same numbering when it tells the admitted opcodes
  // apart.
  return op == op_push_int32 || op == op_push_int8 || op == op_push_int16 ||
         (op >= op_push_minus_one && op <= op_push_small_7) || op == op_get_local_short ||
         (op >= op_get_local_0 && op <= op_get_local_3) || (op >= op_get_argument_0 && op <= op_get_argument_3);
}
// For each comparison of two int32 values, which outcomes make it true:
// bit 0 less, bit 1 equal, bit 2 greater (0 for other instructions).
constexpr uint8_t int_comparison_outcomes(int op) {
  // For example `<=` is true for less (1) or equal (2), so it gives 3, and `!=` gives 1 + 4 = 5.
  // Loose and strict equality share a value because two int32 operands need no conversion.
  switch (op) {
    case op_less: return 1;
    case op_less_equal: return 3;
    case op_greater: return 4;
    case op_greater_equal: return 6;
    case op_loose_equal:
    case op_strict_equal: return 2;
    case op_loose_not_equal:
    case op_strict_not_equal: return 5;
    default: return 0;
  }
}
// Both predicates tabulated at compile time for every opcode byte, so that the hot handlers can
// test the next instruction with one load.
struct local_test_tables {
  bool is_operand[256];
  uint8_t outcomes[256];
  constexpr local_test_tables() : is_operand(), outcomes() {
    for (int op = 0; op < 256; op++) {
      is_operand[op] = is_compared_operand_op(op);
      outcomes[op] = int_comparison_outcomes(op);
    }
  }
};
constexpr local_test_tables local_tests;
inline bool is_compared_operand(uint8_t op) { return local_tests.is_operand[op]; }

// Whether the string `p`, `stack_refs` of whose references are on the operand
// stack, may grow in place because the code at `pc` stores the value being
// built straight back into the binding that holds its only other reference.
// A script's completion value (`dup_top`, the store, then a local store of
// the same string) may hold one more reference that is overwritten too.
// Strict code copies the sum below the existence flag of its global.
bool may_append_in_place(JSContext* ctx, const uint8_t* pc, const script_value* var_buf, var_ref** var_refs,
                         const JSString* p, int stack_refs) {
  // A string serving as an atom stands for a name through its text, so it must not change.
  if (p->atom_type != atom_type_none) return false;
  // When the assignment's value is used further, the code copies it before the store. Looking one
  // instruction past that copy (both opcodes are one byte long) finds the store itself.
  const uint8_t* store = *pc == op_dup_top || *pc == op_insert_top_2 ? pc + 1 : pc;
  const script_value* binding = plain_store_target(ctx, store, var_buf, var_refs);
  if (!binding || !value_is_string(*binding) || value_string(*binding) != p) return false;
  // For `s += t` on a local, `s` is held once by the stack and once by the local, so two
  // references are expected. With a completion value holding the same string it is three.
  int holders = stack_refs + 1;
  if (store != pc) {
    const script_value* completion =
        plain_store_target(ctx, store + opcode_info(*store, code_phase::final_code).size, var_buf, var_refs);
    // A completion store that writes the same slot as the first store adds no holder, so it is not
    // counted twice.
    if (completion && completion != binding && value_is_string(*completion) && value_string(*completion) == p) {
      holders++;
    }
  }
  // The match must be exact. One reference more means that some other variable, property or array
  // could see the string change under it.
  return p->ref_count == holders;
}

// Most operands one append chain (`s = s + a + b + ...`) folds.
constexpr int max_chain_operands = 8;

// The operands of an append chain: after `s + c` the code at `pc` pushes
// each further operand and adds it, then stores the sum. Only reads that can
// neither run script nor throw are followed (constants, locals, arguments,
// captured variables, elements of dense arrays), so skipping them is
// unobservable. Fills `operands` (counted) and returns their number, with
// `*store` at the instruction after the last add; 0 when the code is
// anything else.
int scan_append_chain(JSContext* ctx, const uint8_t* pc, const JSFunctionBytecode* b, const script_value* arg_buf,
                      const script_value* var_buf, var_ref** var_refs, script_value* operands,
                      const uint8_t** store) {
  // A tiny model of the operand stack above the running sum. Two slots are enough for an array and
  // its index, the deepest operand that is followed; the sum itself is implied and not stored.
  script_value stack[2];
  int depth = 0;
  int count = 0;
  auto fail = [&]() {
    for (int i = 0; i < depth; i++) release_value(ctx, stack[i]);
    for (int i = 0; i < count; i++) release_value(ctx, operands[i]);
    return 0;
  };
  // The longest operand takes four instructions: push the array, push the index, read the element,
  // add. Eight operands therefore need at most 32 steps before the store is reached.
  for (int steps = 0; steps < 4 * max_chain_operands; steps++) {
    const uint8_t op = *pc;
    script_value pushed = value_exception;
    switch (op) {
      case op_push_int32:
        pushed = value_from_int32(read_i32(pc + 1));
        break;
      case op_push_int8:
        pushed = value_from_int32(static_cast<int8_t>(pc[1]));
        break;
      case op_push_int16:
        pushed = value_from_int32(read_i16(pc + 1));
        break;
      case op_push_minus_one:
      case op_push_small_0:
      case op_push_small_1:
      case op_push_small_2:
      case op_push_small_3:
      case op_push_small_4:
      case op_push_small_5:
      case op_push_small_6:
      case op_push_small_7:
        // The opcode for -1 comes directly before the one for 0, so the same subtraction gives -1
        // for it.
        pushed = value_from_int32(op - op_push_small_0);
        break;
      case op_push_constant:
        pushed = retain_value(b->cpool[read_u32(pc + 1)]);
        break;
      case op_push_constant_short:
        pushed = retain_value(b->cpool[pc[1]]);
        break;
      case op_push_atom_string:
        pushed = atom_to_value(ctx, read_u32(pc + 1));
        if (value_is_exception(pushed)) {
          // The scan must leave no trace, so the exception is dropped. The ordinary instructions
          // then run and meet the failure themselves, at the right point of the program.
          release_value(ctx, take_exception(ctx));
          return fail();
        }
        break;
      case op_get_local:
        pushed = retain_value(var_buf[read_u16(pc + 1)]);
        break;
      case op_get_local_short:
        pushed = retain_value(var_buf[pc[1]]);
        break;
      case op_get_local_0:
      case op_get_local_1:
      case op_get_local_2:
      case op_get_local_3:
        pushed = retain_value(var_buf[op - op_get_local_0]);
        break;
      case op_get_argument:
        pushed = retain_value(arg_buf[read_u16(pc + 1)]);
        break;
      case op_get_argument_0:
      case op_get_argument_1:
      case op_get_argument_2:
      case op_get_argument_3:
        pushed = retain_value(arg_buf[op - op_get_argument_0]);
        break;
      case op_get_captured:
        pushed = retain_value(*var_refs[read_u16(pc + 1)]->slot);
        break;
      case op_get_captured_0:
      case op_get_captured_1:
      case op_get_captured_2:
      case op_get_captured_3:
        pushed = retain_value(*var_refs[op - op_get_captured_0]->slot);
        break;
      case op_get_global: {
        const script_value* slot = global_data_slot(ctx, read_u32(pc + 1));
        // An accessor could run script and a missing name must throw, so both are left to the
        // ordinary instruction.
        if (!slot) return fail();
        pushed = retain_value(*slot);
        break;
      }
      case op_get_element: {
        if (depth != 2 || !value_is_object(stack[0]) || !value_is_int(stack[1])) return fail();
        const JSObject* array = value_object(stack[0]);
        const int32_t index = value_to_int32(stack[1]);
        // A read outside the dense part would have to look at the prototype chain, where a getter
        // might run. Such a read gives up the whole scan.
        if (array->header.class_id != class_array || !(array->header.flags & object_fast_array) || index < 0 ||
            static_cast<uint32_t>(index) >= array->u.array.count) {
          return fail();
        }
        // The element gets its own reference before the array's is released, as that release could
        // free the array and the element with it.
        const script_value element = retain_value(array->u.array.values[index]);
        release_value(ctx, stack[0]);
        depth = 0;
        pushed = element;
        break;
      }
      case op_add:
        // Exactly one pending value means the add joins it to the running sum. With two pending,
        // as in `s + (a + b)`, the inner add may be numeric and must not be split into two
        // appends.
        if (depth != 1) return fail();
        operands[count++] = stack[0];
        depth = 0;
        pc++;
        continue;
      default:
        // The first other instruction ends the chain, provided nothing is pending and at least one
        // operand was folded. Whether it is a suitable store is for may_append_in_place to decide.
        if (depth != 0 || count == 0) return fail();
        *store = pc;
        return count;
    }
    // An uninitialized binding has to throw, so it is left to the ordinary read. A push after
    // eight folded operands gives up the whole chain, which keeps `operands` within its size: nine
    // further operands are not folded at all.
    if (value_is_uninitialized(pushed) || depth == 2 || (op != op_get_element && count == max_chain_operands)) {
      release_value(ctx, pushed);
      return fail();
    }
    stack[depth++] = pushed;
    pc += opcode_info(op, code_phase::final_code).size;
  }
  return fail();
}

// `s` + each of `operands` (all consumed) when every operand is a primitive
// whose string conversion runs no script: the strings are made first, so
// that a failure leaves `s` unchanged. Returns value_undefined (and consumes
// nothing) when an operand is not such a primitive.
script_value append_operands(JSContext* ctx, script_value s, script_value* operands, int count) {
  // This pass checks everything before anything is consumed, so the caller can still take the
  // ordinary path. `s` itself is refused as an operand, because growing it would change the text
  // being appended. Objects are refused because their conversion may run script.
  for (int i = 0; i < count; i++) {
    const script_value v = operands[i];
    if (value_is_string(v) ? value_string(v) == value_string(s)
                           : !(value_is_number(v) || value_is_bool(v) || value_is_null(v) || value_is_undefined(v))) {
      return value_undefined;
    }
  }
  // Converting the operands one by one matches evaluation from left to right because `s` is a
  // string: "a" + 1 + 2 is "a12", never "a3".
  for (int i = 0; i < count; i++) {
    if (value_is_string(operands[i])) continue;
    operands[i] = to_string(ctx, operands[i]);
    if (value_is_exception(operands[i])) {
      for (int k = 0; k < count; k++) release_value(ctx, operands[k]);
      release_value(ctx, s);
      return value_exception;
    }
  }
  script_value r = s;
  for (int i = 0; i < count; i++) {
    // A failed append has used up the sum and its own operand, so the remaining operands are
    // released here.
    if (value_is_exception(r)) {
      release_value(ctx, operands[i]);
    } else {
      r = append_to_bound_string(ctx, r, operands[i]);
    }
  }
  return r;
}

inline bool is_double(script_value v) { return value_tag(v) == tag_float64; }

// Stores `v` (consumed) in `*slot` and releases the old value.
inline void replace_slot(JSRuntime* rt, script_value* slot, script_value v) {
  // The new value is in place before the old one is released, so whatever the release sets off
  // finds a valid slot.
  const script_value old = *slot;
  *slot = v;
  release_value_rt(rt, old);
}

// Truthiness of the jump and not instructions.
inline int truth(JSContext* ctx, script_value v) {
  // For tags up to tag_undefined the low word alone decides, and there is no reference to release.
  // The result is 0 or 1, never the number itself, because the jump handlers compare it with a
  // bool.
  if (value_tag(v) <= tag_undefined) return v.low != 0;
  return to_boolean_free(ctx, v);
}

// The arguments of a spread or apply-style call: none for undefined or null
// when `nullish_ok`, else the array-like's elements. 0 or -1.
int arg_list_of(JSContext* ctx, script_value** out, uint32_t* count, script_value args, bool nullish_ok) {
  *out = nullptr;
  *count = 0;
  if (nullish_ok && (value_is_null(args) || value_is_undefined(args))) return 0;
  *out = build_arg_list(ctx, count, args);
  return *out ? 0 : -1;
}

// An object with a null prototype whose `name` property is a live view of
// the variable `ref` (consumed).
script_value make_reference_object(JSContext* ctx, var_ref* ref, atom name) {
  // `ref` is given up on every path: released on failure, owned by the new property on success.
  // The property kind makes the slot hold the variable's reference instead of a value, so reads
  // and writes of it reach the variable.
  const script_value object = create_object_with_proto(ctx, value_null, class_object);
  if (value_is_exception(object)) {
    free_var_ref(ctx->rt, ref);
    return object;
  }
  property_value* slot = add_property(ctx, value_object(object), name, prop_cwe | property_var_ref);
  if (!slot) {
    free_var_ref(ctx->rt, ref);
    release_value(ctx, object);
    return value_exception;
  }
  slot->ref = ref;
  return object;
}

// obj[name] for a with-scope: 1 found, 0 not (also when unscopable), -1.
int with_scope_has(JSContext* ctx, script_value object, atom name, bool check_unscopables) {
  // The unscopables are consulted after the property is known to exist, as that lookup can itself
  // run script and fail.
  int has = has_property(ctx, object, name);
  if (has > 0 && check_unscopables) {
    const int u = is_unscopable(ctx, name, object);
    if (u < 0) return -1;
    if (u) has = 0;
  }
  return has;
}

script_value raise_invalid_opcode(JSContext* ctx, const uint8_t* code, const uint8_t* at) {
  return raise_internal_error(ctx, "invalid opcode: pc=%u opcode=0x%02x", static_cast<unsigned>(at - code), *at);
}

}  // namespace

namespace {

// Runs one call, or resumes one when interpret_resume is set, and returns a value the caller owns
// or value_exception. The function, `this` and the arguments stay the caller's to release. `state`
// is read only for a resume. Callees that are not bytecode functions are passed to their class's
// call hook.
script_value run(JSContext* caller_ctx, script_value function, script_value this_value, script_value new_target,
                 int argc, script_value* argv, int flags, async_state* state) {
  JSRuntime* rt = caller_ctx->rt;
  // Polling on entry lets deep or endless recursion be interrupted even in functions without a
  // jump.
  if (poll_interrupt(caller_ctx) < 0) return value_exception;

// The labels are listed in opcode order, since the opcode byte is the index. The list and the four
// invalid entries must together fill all 256 places, as a place left over would be a null address.
#define VJS_LABEL(number, name, mnemonic, size, pops, pushes, format) &&l_##name,
  static const void* const dispatch_table[256] = {
      VJS_OPCODES(VJS_LABEL) &&l_invalid_opcode, &&l_invalid_opcode, &&l_invalid_opcode, &&l_invalid_opcode};
#undef VJS_LABEL

  stack_frame local_frame;
  stack_frame* f;
  JSFunctionBytecode* b;
  JSContext* ctx;
  script_value* buffer;  // start of the values this frame releases
  script_value* arg_buf;
  script_value* var_buf;
  script_value* stack_base;
  script_value* sp;
  const uint8_t* pc;
  const uint8_t* code;
  var_ref** var_refs;
  // The arguments as passed, kept apart from `arg_buf`, which may be padded or cut to the declared
  // parameters. The arguments object and rest arrays are built from these.
  int original_argc = argc;
  script_value* original_argv = argv;
  script_value result;
  script_value local_value;  // the local a fused test reads

  // A resumed call takes its function, locals and operand stack from the kept frame, so nothing is
  // allocated here. The code below must restore each of the variables that a fresh call would set.
  if (flags & interpret_resume) {
    f = &state->frame;
    b = function_bytecode_of(f->current_function);
    ctx = b->realm;
    this_value = state->this_value;
    new_target = value_undefined;
    original_argc = state->argc;
    original_argv = f->arg_buf;
    buffer = f->arg_buf;
    arg_buf = f->arg_buf;
    var_buf = f->var_buf;
    stack_base = var_buf + b->var_count;
    sp = f->stack_pointer;
    // Null while the frame runs; `suspend` stores the stack pointer again. The value thus tells a
    // running frame from a suspended one.
    f->stack_pointer = nullptr;
    pc = f->current_pc;
    code = b->byte_code;
    var_refs = value_object(f->current_function)->u.function.var_refs;
    f->prev = rt->current_frame;
    f->ctx = caller_ctx;
    rt->current_frame = f;
    // The frame is already linked at this point because the exception path unlinks it through
    // f->prev. Returning directly would skip that and leave the state without its stack pointer.
    if (check_stack_overflow(caller_ctx, frame_overhead) < 0) goto exception;
    // A resume that throws has its error pending already, so unwinding starts at the suspension
    // point as if the instruction there had thrown.
    if (state->throw_flag) goto exception;
    goto *dispatch_table[*pc++];
  }
  {
    JSObject* p = object_or_null(function);
    if (!p) return raise_not_callable(caller_ctx, false);
    // Native and bound functions, among others, come here. The class id is checked against the
    // table's size first, and a class without a hook is not callable. For a construct call the
    // hook gets new.target in place of `this`.
    if (p->class_id() != class_bytecode_function) {
      const uint32_t id = p->class_id();
      const class_call call = id < static_cast<uint32_t>(rt->class_count) ? rt->class_array[id].call : nullptr;
      if (!call) return raise_not_callable(caller_ctx, false);
      if (check_stack_overflow(caller_ctx, frame_overhead) < 0) return value_exception;
      return call(caller_ctx, function, (flags & interpret_constructor) ? new_target : this_value, argc, argv,
                  flags);
    }
    b = p->u.function.bytecode;
    ctx = b->realm;
    var_refs = p->u.function.var_refs;
    // Without a copy the callee works directly in the caller's argument slots: an assignment to a
    // parameter replaces the caller's value, and the caller later releases whatever is there. A
    // copy is made when parameters need padding, as for `f(a, b)` called with one argument, or
    // when the caller asks for its array to be left alone.
    const bool copy = argc < b->arg_count || (flags & interpret_copy_args);
    const int arg_slots = copy ? b->arg_count : 0;
    const size_t values = static_cast<size_t>(arg_slots) + b->var_count + b->stack_size;
    // This must come before the alloca below, which has no way of reporting that the stack is used
    // up.
    if (check_stack_overflow(caller_ctx, sizeof(script_value) * values + frame_overhead) < 0)
      return value_exception;
    buffer = static_cast<script_value*>(alloca(sizeof(script_value) * (values ? values : 1)));
    f = &local_frame;
    if (copy) {
      // When more arguments are passed than declared, the copy holds the declared ones and the
      // rest are reached through `original_argv`.
      const int n = argc < b->arg_count ? argc : b->arg_count;
      for (int i = 0; i < n; i++) buffer[i] = retain_value(argv[i]);
      for (int i = n; i < b->arg_count; i++) buffer[i] = value_undefined;
      arg_buf = buffer;
      f->arg_count = b->arg_count;
    } else {
      arg_buf = argv;
      f->arg_count = argc;
    }
    // Layout of the buffer: copied arguments if there are any, then locals, then the operand
    // stack. Without a copy the buffer begins at the locals, so `done` does not touch the caller's
    // arguments.
    var_buf = buffer + arg_slots;
    // Locals must hold valid values before the first instruction, because leaving the frame
    // releases them. The operand stack needs no such filling, as nothing above `sp` is read.
    for (int i = 0; i < b->var_count; i++) var_buf[i] = value_undefined;
    stack_base = var_buf + b->var_count;
    sp = stack_base;
    code = b->byte_code;
    pc = code;
    f->current_function = function;
    f->arg_buf = arg_buf;
    f->var_buf = var_buf;
    init_list_head(&f->var_refs);
    f->flags = b->mode;
    f->stack_pointer = nullptr;
    // The caller's realm is kept for errors that belong to it rather than to the function's own
    // realm, such as a bad result of a derived constructor.
    f->ctx = caller_ctx;
    f->current_pc = pc;
    f->prev = rt->current_frame;
    rt->current_frame = f;
  }

// `pc` is moved on before the handler starts. Inside a handler pc[-1] is therefore its own opcode,
// which shared bodies use to tell their variants apart, and *pc is its first operand byte or the
// next opcode.
#define NEXT goto *dispatch_table[*pc++]
// Needed before a step that may run script or raise an error, since the frame is otherwise left
// showing an older position to whoever inspects it, such as a backtrace taken in a callee.
#define SAVE_PC (f->current_pc = pc)
// On failure everything below `sp` is released by the exception path. A handler must therefore
// have dropped, or overwritten with undefined, each operand that a helper has already consumed.
#define CHECK(expr)         \
  do {                      \
    if ((expr) < 0) goto exception; \
  } while (0)

  goto *dispatch_table[*pc++];

l_invalid_opcode:
  raise_invalid_opcode(ctx, code, pc - 1);
  goto exception;

l_push_int32:
  *sp++ = value_from_int32(read_i32(pc));
  pc += 4;
  NEXT;
l_push_constant:
  *sp++ = retain_value(b->cpool[read_u32(pc)]);
  pc += 4;
  NEXT;
l_make_closure: {
  // The constant is given an extra reference that the closure takes over. Captured variables come
  // either from this function's own `var_refs` or from the locals and arguments of the frame `f`.
  const script_value fn = create_closure(ctx, retain_value(b->cpool[read_u32(pc)]), var_refs, f);
  pc += 4;
  if (value_is_exception(fn)) goto exception;
  *sp++ = fn;
  NEXT;
}
l_push_atom_string: {
  const script_value v = atom_to_value(ctx, read_u32(pc));
  pc += 4;
  if (value_is_exception(v)) goto exception;
  *sp++ = v;
  NEXT;
}
l_make_private_name: {
  const script_value v = new_private_symbol(ctx, read_u32(pc));
  pc += 4;
  if (value_is_exception(v)) goto exception;
  *sp++ = v;
  NEXT;
}
l_push_undefined:
  *sp++ = value_undefined;
  NEXT;
l_push_null:
  *sp++ = value_null;
  NEXT;
l_push_this:
  // Strict code sees `this` as it was passed. Sloppy code gets the global object of the function's
  // own realm for null or undefined, and a wrapper object for other primitives.
  if ((b->mode & mode_strict) || value_is_object(this_value)) {
    *sp++ = retain_value(this_value);
  } else if (value_is_null(this_value) || value_is_undefined(this_value)) {
    *sp++ = retain_value(ctx->global_object);
  } else {
    const script_value v = to_object(ctx, this_value);
    if (value_is_exception(v)) goto exception;
    *sp++ = v;
  }
  NEXT;
l_push_false:
  *sp++ = value_false;
  NEXT;
l_push_true:
  *sp++ = value_true;
  NEXT;
l_new_object: {
  const script_value v = create_plain_object(ctx);
  if (value_is_exception(v)) goto exception;
  *sp++ = v;
  NEXT;
}
l_push_special_object: {
  // Kinds 0 and 1 use the original arguments: a function declaring two parameters but called with
  // one must still report a length of 1. Kind 1 also gets the frame, so that its elements can
  // follow the parameters.
  const int kind = *pc++;
  script_value v;
  switch (kind) {
    case 0: v = create_arguments_object(ctx, original_argc, original_argv); break;
    case 1: v = create_mapped_arguments(ctx, original_argc, original_argv, f, b->arg_count); break;
    case 2: v = retain_value(f->current_function); break;
    case 3: v = retain_value(new_target); break;
    case 4: {
      JSObject* home = value_object(f->current_function)->u.function.home_object;
      v = home ? retain_value(object_value(home)) : value_undefined;
      break;
    }
    case 5: v = create_object_with_proto(ctx, value_null, class_object); break;
    case 6:
      v = import_meta(ctx);
      break;
    default:
      // The compiler never emits another kind.
      std::fprintf(stderr, "vjs: invalid special object kind %d\n", kind);
      std::abort();
  }
  if (value_is_exception(v)) goto exception;
  *sp++ = v;
  NEXT;
}
l_make_rest_array: {
  // Index of the first argument that belongs to the rest parameter. It reads the original
  // arguments because a copied buffer ends at the declared parameters.
  const int first = read_u16(pc);
  pc += 2;
  const script_value v = create_rest_array(ctx, first, original_argc, original_argv);
  if (value_is_exception(v)) goto exception;
  *sp++ = v;
  NEXT;
}

  // Stack shuffles.
l_pop:
  // The shuffles move references instead of counting them: a value is retained when it ends up in
  // one more slot than before, and released when it loses its last one here.
  release_value_rt(rt, *--sp);
  NEXT;
l_pop_second:
  release_value_rt(rt, sp[-2]);
  sp[-2] = sp[-1];
  sp--;
  NEXT;
l_pop_third:
  release_value_rt(rt, sp[-3]);
  sp[-3] = sp[-2];
  sp[-2] = sp[-1];
  sp--;
  NEXT;
l_dup_top:
  sp[0] = retain_value(sp[-1]);
  sp++;
  NEXT;
l_dup_second:  // a b -> a a b
  sp[0] = sp[-1];
  sp[-1] = retain_value(sp[-2]);
  sp++;
  NEXT;
l_dup_pair:
  sp[0] = retain_value(sp[-2]);
  sp[1] = retain_value(sp[-1]);
  sp += 2;
  NEXT;
l_dup_triple:
  sp[0] = retain_value(sp[-3]);
  sp[1] = retain_value(sp[-2]);
  sp[2] = retain_value(sp[-1]);
  sp += 3;
  NEXT;
l_insert_top_2:  // a b -> b a b
  sp[0] = sp[-1];
  sp[-1] = sp[-2];
  sp[-2] = retain_value(sp[0]);
  sp++;
  NEXT;
l_insert_top_3:  // a b c -> c a b c
  sp[0] = sp[-1];
  sp[-1] = sp[-2];
  sp[-2] = sp[-3];
  sp[-3] = retain_value(sp[0]);
  sp++;
  NEXT;
l_insert_top_4:  // a b c d -> d a b c d
  sp[0] = sp[-1];
  sp[-1] = sp[-2];
  sp[-2] = sp[-3];
  sp[-3] = sp[-4];
  sp[-4] = retain_value(sp[0]);
  sp++;
  NEXT;
l_swap_under_top: {  // a b c -> b a c
  const script_value t = sp[-3];
  sp[-3] = sp[-2];
  sp[-2] = t;
  NEXT;
}
l_permute_4: {  // a b c d -> c a b d
  const script_value a = sp[-4], bb = sp[-3], c = sp[-2];
  sp[-4] = c;
  sp[-3] = a;
  sp[-2] = bb;
  NEXT;
}
l_permute_5: {  // a b c d e -> d a b c e
  const script_value a = sp[-5], bb = sp[-4], c = sp[-3], d = sp[-2];
  sp[-5] = d;
  sp[-4] = a;
  sp[-3] = bb;
  sp[-2] = c;
  NEXT;
}
l_swap_top: {
  const script_value t = sp[-1];
  sp[-1] = sp[-2];
  sp[-2] = t;
  NEXT;
}
l_swap_pairs: {  // a b c d -> c d a b
  const script_value a = sp[-4], bb = sp[-3];
  sp[-4] = sp[-2];
  sp[-3] = sp[-1];
  sp[-2] = a;
  sp[-1] = bb;
  NEXT;
}
l_rotate3_left: {  // a b c -> b c a
  const script_value a = sp[-3];
  sp[-3] = sp[-2];
  sp[-2] = sp[-1];
  sp[-1] = a;
  NEXT;
}
l_rotate3_right: {  // a b c -> c a b
  const script_value c = sp[-1];
  sp[-1] = sp[-2];
  sp[-2] = sp[-3];
  sp[-3] = c;
  NEXT;
}
l_rotate4_left: {
  const script_value a = sp[-4];
  sp[-4] = sp[-3];
  sp[-3] = sp[-2];
  sp[-2] = sp[-1];
  sp[-1] = a;
  NEXT;
}
l_rotate5_left: {
  const script_value a = sp[-5];
  sp[-5] = sp[-4];
  sp[-4] = sp[-3];
  sp[-3] = sp[-2];
  sp[-2] = sp[-1];
  sp[-1] = a;
  NEXT;
}

  // Calls.
l_construct: {
  const int n = read_u16(pc);
  pc += 2;
  SAVE_PC;
  // The function lies at args[-2] and new.target at args[-1], below the arguments.
  script_value* args = sp - n;
  const script_value r = construct_internal(ctx, args[-2], args[-1], n, args, 0);
  for (script_value* p = args - 2; p < sp; p++) release_value_rt(rt, *p);
  sp = args - 2;
  if (value_is_exception(r)) goto exception;
  *sp++ = r;
  NEXT;
}
l_call_0:
l_call_1:
l_call_2:
l_call_3: {
  // The opcodes are consecutive, so op_call_2 gives n = 2 without an operand to read.
  const int n = pc[-1] - op_call_0;
  SAVE_PC;
  script_value* args = sp - n;
  // The callee may use these stack slots as its own parameters. They are released after it
  // returns, with whatever values it left there.
  const script_value r = run(ctx, args[-1], value_undefined, value_undefined, n, args, 0, nullptr);
  for (script_value* p = args - 1; p < sp; p++) release_value_rt(rt, *p);
  sp = args - 1;
  if (value_is_exception(r)) goto exception;
  *sp++ = r;
  NEXT;
}
l_call_function:
l_tail_call_function: {
  // A tail call joins the call and the return into one instruction. It still nests on the native
  // stack, and this frame is released after the callee has returned.
  const bool tail = pc[-1] == op_tail_call_function;
  const int n = read_u16(pc);
  pc += 2;
  SAVE_PC;
  script_value* args = sp - n;
  const script_value r = run(ctx, args[-1], value_undefined, value_undefined, n, args, 0, nullptr);
  for (script_value* p = args - 1; p < sp; p++) release_value_rt(rt, *p);
  sp = args - 1;
  if (value_is_exception(r)) goto exception;
  if (tail) {
    result = r;
    goto done;
  }
  *sp++ = r;
  NEXT;
}
l_call_with_this:
l_tail_call_with_this: {
  const bool tail = pc[-1] == op_tail_call_with_this;
  const int n = read_u16(pc);
  pc += 2;
  SAVE_PC;
  script_value* args = sp - n;
  // The method is compared with the built-in one because script can replace it. A tail call is
  // left out, as no store follows it. `s` is on the stack once, hence the 1. For a template of `s`
  // and `x`, args[0] is `s` and only `x` is appended.
  if (!tail && n >= 2 && is_empty_string(args[-2]) && value_is_string(args[0]) &&
      may_append_in_place(ctx, pc, var_buf, var_refs, value_string(args[0]), 1) &&
      is_string_concat(args[-1])) {
    // A template literal `${s}...` stored straight back into `s`.
    const script_value r = append_operands(ctx, args[0], args + 1, n - 1);
    // Undefined means that nothing was consumed, so the stack is still whole and the ordinary call
    // below can run.
    if (!value_is_undefined(r)) {
      release_value_rt(rt, args[-1]);
      release_value_rt(rt, args[-2]);
      sp = args - 2;
      if (value_is_exception(r)) goto exception;
      *sp++ = r;
      NEXT;
    }
  }
  const script_value r = run(ctx, args[-1], args[-2], value_undefined, n, args, 0, nullptr);
  for (script_value* p = args - 2; p < sp; p++) release_value_rt(rt, *p);
  sp = args - 2;
  if (value_is_exception(r)) goto exception;
  if (tail) {
    result = r;
    goto done;
  }
  *sp++ = r;
  NEXT;
}
l_array_from_stack: {
  const int n = read_u16(pc);
  pc += 2;
  const script_value array = create_array(ctx);
  if (value_is_exception(array)) goto exception;
  script_value* values = sp - n;
  int failed = 0;
  for (int i = 0; i < n; i++) {
    // Each definition consumes its value, even when it fails. After the first failure the
    // remaining values are released by hand, so `sp` can drop below all of them before the error
    // is raised.
    if (!failed) {
      failed = define_property_int64_flags(ctx, array, i, values[i], prop_cwe | flag_throw) < 0;
    } else {
      release_value_rt(rt, values[i]);
    }
  }
  sp = values;
  if (failed) {
    release_value_rt(rt, array);
    goto exception;
  }
  *sp++ = array;
  NEXT;
}
l_call_with_array: {  // f this args -> result
  const int mode = read_u16(pc);
  pc += 2;
  SAVE_PC;
  script_value* list;
  uint32_t count;
  // Mode 2 refuses null or undefined as the list; the other modes take them as no arguments. On
  // failure all three operands are still on the stack and the exception path releases them.
  if (arg_list_of(ctx, &list, &count, sp[-1], mode != 2) < 0) goto exception;
  // Bit 0 of the mode selects a construct call, for which the middle operand is new.target rather
  // than `this`. The ordinary call asks for copied arguments, so a callee assigning to its
  // parameters does not write into `list`.
  const script_value r = (mode & 1) ? construct_internal(ctx, sp[-3], sp[-2], static_cast<int>(count), list, 0)
                                    : run(ctx, sp[-3], sp[-2], value_undefined, static_cast<int>(count), list,
                                          interpret_copy_args, nullptr);
  free_arg_list(ctx, list, count);
  release_value_rt(rt, sp[-1]);
  release_value_rt(rt, sp[-2]);
  release_value_rt(rt, sp[-3]);
  sp -= 3;
  if (value_is_exception(r)) goto exception;
  *sp++ = r;
  NEXT;
}
l_direct_eval: {
  const int n = read_u16(pc);
  // The scope index is stored plus one, so that 0 in the code stands for -1.
  const int scope = read_u16(pc + 2) - 1;
  pc += 4;
  SAVE_PC;
  script_value* args = sp - n;
  script_value r;
  // A call written as `eval(...)` is a direct eval only if the name still refers to the realm's
  // own function, which can be known only now. Otherwise it is an ordinary call with an undefined
  // `this`.
  if (same_value(ctx, args[-1], ctx->eval_function)) {
    r = eval_object(ctx, this_value, n > 0 ? args[0] : value_undefined, eval_flag_direct, scope);
  } else {
    r = run(ctx, args[-1], value_undefined, value_undefined, n, args, 0, nullptr);
  }
  for (script_value* p = args - 1; p < sp; p++) release_value_rt(rt, *p);
  sp = args - 1;
  if (value_is_exception(r)) goto exception;
  *sp++ = r;
  NEXT;
}
l_direct_eval_spread: {  // f args -> result
  const int scope = read_u16(pc) - 1;
  pc += 2;
  SAVE_PC;
  script_value* list;
  uint32_t count;
  if (arg_list_of(ctx, &list, &count, sp[-1], true) < 0) goto exception;
  script_value r;
  if (same_value(ctx, sp[-2], ctx->eval_function)) {
    r = eval_object(ctx, this_value, count > 0 ? list[0] : value_undefined, eval_flag_direct, scope);
  } else {
    r = run(ctx, sp[-2], value_undefined, value_undefined, static_cast<int>(count), list, interpret_copy_args,
            nullptr);
  }
  free_arg_list(ctx, list, count);
  release_value_rt(rt, sp[-1]);
  release_value_rt(rt, sp[-2]);
  sp -= 2;
  if (value_is_exception(r)) goto exception;
  *sp++ = r;
  NEXT;
}
l_make_regexp: {
  // Each evaluation of a literal makes a new object sharing the program.
  SAVE_PC;
  // Both operands are taken over by the call, also when it fails, so they leave the stack without
  // a release.
  const script_value r = regexp_create(ctx, value_undefined, sp[-2], sp[-1]);
  sp -= 2;
  if (value_is_exception(r)) goto exception;
  *sp++ = r;
  NEXT;
}
l_dynamic_import: {
  SAVE_PC;
  const script_value promise = dynamic_import(ctx, sp[-1], value_undefined);
  if (value_is_exception(promise)) goto exception;
  release_value_rt(rt, sp[-1]);
  sp[-1] = promise;
  NEXT;
}
l_dynamic_import_with: {  // specifier options -> promise
  SAVE_PC;
  const script_value promise = dynamic_import(ctx, sp[-2], sp[-1]);
  if (value_is_exception(promise)) goto exception;
  release_value_rt(rt, sp[-1]);
  release_value_rt(rt, sp[-2]);
  sp -= 1;
  sp[-1] = promise;
  NEXT;
}
l_get_prototype_of: {
  const script_value v = get_prototype(ctx, sp[-1]);
  if (value_is_exception(v)) goto exception;
  release_value_rt(rt, sp[-1]);
  sp[-1] = v;
  NEXT;
}

  // Returns and class checks.
l_return_value:
  // The result is moved off the stack first, so that `done`, which releases everything below `sp`,
  // leaves it alone.
  result = *--sp;
  goto done;
l_return_undefined:
  result = value_undefined;
  goto done;
l_check_constructor_result: {
  const script_value v = sp[-1];
  // The result stays on the stack and a flag goes above it: true when the constructor returned
  // undefined, so that `this` has to be used instead.
  if (value_is_object(v)) {
    *sp++ = value_false;
  } else if (value_is_undefined(v)) {
    *sp++ = value_true;
  } else {
    // The result is checked once the call has ended: the caller's realm.
    raise_type_error(f->ctx, "derived class constructor must return an object or undefined");
    goto exception;
  }
  NEXT;
}
l_check_called_as_constructor:
  if (value_is_undefined(new_target)) {
    raise_type_error(ctx, "class constructors must be invoked with 'new'");
    goto exception;
  }
  NEXT;
l_check_private_brand:
  CHECK(check_brand(ctx, sp[-2], sp[-1]));
  NEXT;
l_private_in: {  // obj binding -> bool
  // The outcome is saved and both operands are dropped before it is checked, so the exception path
  // finds a stack without them.
  const int r = has_private(ctx, sp[-2], sp[-1]);
  release_value_rt(rt, sp[-1]);
  release_value_rt(rt, sp[-2]);
  sp -= 2;
  CHECK(r);
  *sp++ = value_from_bool(r != 0);
  NEXT;
}
l_add_private_brand: {
  const int r = add_brand(ctx, sp[-2], sp[-1]);
  release_value_rt(rt, sp[-1]);
  release_value_rt(rt, sp[-2]);
  sp -= 2;
  CHECK(r);
  NEXT;
}
l_async_function_end:
  // The function's final value stays on top of the kept stack for the code that resumes the state.
  // An undefined result sets this end apart from the integer codes of await and yield.
  result = value_undefined;
  goto suspend;
l_throw_value:
  raise_value(ctx, *--sp);
  goto exception;
l_throw_error_kind: {
  const atom name = read_u32(pc);
  const int kind = pc[4];
  pc += 5;
  switch (kind) {
    case 0: raise_type_error_atom(ctx, name, "'%s' is read-only"); break;
    case 1: raise_syntax_error_atom(ctx, name, "redeclaration of '%s'"); break;
    case 2: raise_uninitialized_error(ctx, name); break;
    case 3: raise_reference_error(ctx, "unsupported reference to 'super'"); break;
    case 4: raise_type_error(ctx, "iterator does not have a throw method"); break;
    default: raise_internal_error(ctx, "invalid throw var type %d", kind); break;
  }
  goto exception;
}

  // Globals.
l_check_global_defined: {
  const int r = has_global_var(ctx, read_u32(pc));
  pc += 4;
  CHECK(r);
  *sp++ = value_from_bool(r);
  NEXT;
}
l_get_global_or_undefined:
l_get_global: {
  const bool throw_error = pc[-1] == op_get_global;
  SAVE_PC;
  const script_value v = get_global_var(ctx, read_u32(pc), throw_error);
  pc += 4;
  if (value_is_exception(v)) goto exception;
  *sp++ = v;
  NEXT;
}
l_put_global:
l_init_global: {
  const bool initialize = pc[-1] == op_init_global;
  SAVE_PC;
  // The value is popped before the call because put_global_var consumes it, whether or not the
  // store succeeds.
  const int r = put_global_var(ctx, read_u32(pc), *--sp, initialize);
  pc += 4;
  CHECK(r);
  NEXT;
}
l_put_global_strict: {  // exists v ->
  const atom name = read_u32(pc);
  pc += 4;
  SAVE_PC;
  const script_value v = *--sp;
  const script_value exists = *--sp;
  // The flag was taken before the right side was evaluated. If `x` did not exist then, `x = f()`
  // throws in strict code even when `f` has created it in the meantime.
  if (!truth(ctx, exists)) {
    release_value_rt(rt, v);
    raise_not_defined(ctx, name);
    goto exception;
  }
  CHECK(put_global_var(ctx, name, v, false));
  NEXT;
}
l_get_reference_value: {  // obj key -> obj key value
  SAVE_PC;
  const atom name = value_to_atom(ctx, sp[-1]);
  if (!name) goto exception;
  script_value v;
  // An undefined base marks a name that was not found when the reference was made. Reading it is
  // an error; l_put_reference_value treats the same base according to strictness.
  if (value_is_undefined(sp[-2])) {
    v = raise_not_defined(ctx, name);
  } else {
    v = get_property(ctx, sp[-2], name);
  }
  release_atom(ctx, name);
  if (value_is_exception(v)) goto exception;
  *sp++ = v;
  NEXT;
}
l_put_reference_value: {  // obj key value ->
  SAVE_PC;
  const atom name = value_to_atom(ctx, sp[-2]);
  if (!name) goto exception;
  script_value object = sp[-3];
  const bool strict = b->mode & mode_strict;
  int r = 0;
  if (value_is_undefined(object)) {
    if (strict) {
      raise_not_defined(ctx, name);
      r = -1;
    } else {
      object = ctx->global_object;
    }
  } else if (strict) {
    // The property may have been deleted while the right side ran. Strict code must then throw
    // instead of creating it anew.
    r = has_property(ctx, object, name);
    if (r == 0) {
      raise_not_defined(ctx, name);
      r = -1;
    }
  }
  if (r >= 0) {
    r = set_property_full(ctx, object, name, sp[-1], object, flag_throw_strict);
    // The store has consumed the value. The slot is overwritten so that neither the exception path
    // nor the cleanup releases it a second time. If the store was not reached, the value stays and
    // is released with the stack.
    sp[-1] = value_undefined;
  }
  release_atom(ctx, name);
  CHECK(r);
  release_value_rt(rt, sp[-2]);
  release_value_rt(rt, sp[-3]);
  sp -= 3;
  NEXT;
}
l_define_global_var: {
  const int r = define_global_var(ctx, read_u32(pc), pc[4]);
  pc += 5;
  CHECK(r);
  NEXT;
}
l_check_define_global: {
  const int r = check_global_define(ctx, read_u32(pc), pc[4]);
  pc += 5;
  CHECK(r);
  NEXT;
}
l_define_global_function: {
  const int r = define_global_function(ctx, read_u32(pc), sp[-1], pc[4]);
  pc += 5;
  release_value_rt(rt, *--sp);
  CHECK(r);
  NEXT;
}

  // Properties.
l_get_named_property:
l_get_named_property_keep:
l_get_length_property: {
  // The length form carries no operand. The keep form leaves the object below the value, ready to
  // serve as `this` of a method call.
  const uint8_t op = pc[-1];
  atom name = atom_length;
  if (op != op_get_length_property) {
    name = read_u32(pc);
    pc += 4;
  }
  SAVE_PC;
  const script_value v = get_property(ctx, sp[-1], name);
  if (value_is_exception(v)) goto exception;
  if (op == op_get_named_property_keep) {
    *sp++ = v;
  } else {
    release_value_rt(rt, sp[-1]);
    sp[-1] = v;
  }
  NEXT;
}
l_put_named_property: {  // obj v ->
  const atom name = read_u32(pc);
  pc += 4;
  SAVE_PC;
  // The value is consumed by the call, so only the object is released here.
  const int r = set_property_full(ctx, sp[-2], name, sp[-1], sp[-2], flag_throw_strict);
  release_value_rt(rt, sp[-2]);
  sp -= 2;
  CHECK(r);
  NEXT;
}
l_get_private: {  // obj name -> value
  const script_value v = get_private_field(ctx, sp[-2], sp[-1]);
  release_value_rt(rt, sp[-1]);
  release_value_rt(rt, sp[-2]);
  sp -= 2;
  if (value_is_exception(v)) goto exception;
  *sp++ = v;
  NEXT;
}
l_put_private: {  // obj v name ->
  const int r = set_private_field(ctx, sp[-3], sp[-1], sp[-2]);
  release_value_rt(rt, sp[-1]);
  release_value_rt(rt, sp[-3]);
  sp -= 3;
  CHECK(r);
  NEXT;
}
l_define_private: {  // obj name v -> obj
  const int r = define_private_field(ctx, sp[-3], sp[-2], sp[-1]);
  release_value_rt(rt, sp[-2]);
  sp -= 2;
  CHECK(r);
  NEXT;
}
l_get_element:
l_get_element_keep_object: {
  const bool keep = pc[-1] == op_get_element_keep_object;
  SAVE_PC;
  const script_value key = sp[-1];
  // The lookup consumes the key even when it throws, so its slot is cleared beforehand. The
  // exception path would otherwise release the key again.
  sp[-1] = value_undefined;
  const script_value v = get_property_value(ctx, sp[-2], key);
  if (value_is_exception(v)) goto exception;
  if (keep) {
    sp[-1] = v;
  } else {
    release_value_rt(rt, sp[-2]);
    sp[-2] = v;
    sp--;
  }
  NEXT;
}
l_put_element: {  // obj key v ->
  SAVE_PC;
  // Key and value are both consumed by the call, which leaves the object to release.
  const int r = set_property_value(ctx, sp[-3], sp[-2], sp[-1], flag_throw_strict);
  release_value_rt(rt, sp[-3]);
  sp -= 3;
  CHECK(r);
  NEXT;
}
l_get_super_element: {  // this home key -> value
  SAVE_PC;
  const atom name = value_to_atom(ctx, sp[-1]);
  if (!name) goto exception;
  // The search starts at sp[-2], but the receiver is `this`, so an inherited getter runs on the
  // current object.
  const script_value v = get_property_full(ctx, sp[-2], name, sp[-3], false);
  release_atom(ctx, name);
  if (value_is_exception(v)) goto exception;
  release_value_rt(rt, sp[-1]);
  release_value_rt(rt, sp[-2]);
  release_value_rt(rt, sp[-3]);
  sp -= 3;
  *sp++ = v;
  NEXT;
}
l_put_super_element: {  // this home key v ->
  SAVE_PC;
  if (!value_is_object(sp[-3])) {
    raise_not_an_object(ctx);
    goto exception;
  }
  const atom name = value_to_atom(ctx, sp[-2]);
  if (!name) goto exception;
  // As in the read above, the search and the receiver differ: a setter, or a newly created
  // property, applies to `this`.
  const int r = set_property_full(ctx, sp[-3], name, sp[-1], sp[-4], flag_throw_strict);
  sp[-1] = value_undefined;
  release_atom(ctx, name);
  CHECK(r);
  release_value_rt(rt, sp[-2]);
  release_value_rt(rt, sp[-3]);
  release_value_rt(rt, sp[-4]);
  sp -= 4;
  NEXT;
}
l_define_named_property: {  // obj v -> obj
  const atom name = read_u32(pc);
  pc += 4;
  const int r = define_property_value(ctx, sp[-2], name, sp[-1], prop_cwe | flag_throw);
  sp--;
  CHECK(r);
  NEXT;
}
l_set_function_name: {
  const int r = set_function_name(ctx, read_u32(pc), sp[-1]);
  pc += 4;
  CHECK(r);
  NEXT;
}
l_set_function_name_computed:
  CHECK(set_function_name_from_key(ctx, sp[-1], sp[-2]));
  NEXT;
l_set_object_prototype: {  // obj proto -> obj
  const script_value proto = sp[-1];
  int r = 0;
  // A `__proto__` entry in a literal has an effect for an object or null; other values are dropped
  // without an error.
  if (value_is_object(proto) || value_is_null(proto)) r = set_prototype_internal(ctx, true, sp[-2], proto);
  release_value_rt(rt, proto);
  sp--;
  CHECK(r);
  NEXT;
}
l_bind_home_object:  // home f -> home f
  set_home_object(ctx, sp[-1], sp[-2]);
  NEXT;
l_define_element: {  // obj key v -> obj key
  // The key is retained because the definition consumes one reference and the key also stays on
  // the stack for the next instruction.
  const int r = define_property_by_value(ctx, sp[-3], retain_value(sp[-2]), sp[-1], prop_cwe | flag_throw);
  sp--;
  CHECK(r);
  NEXT;
}
l_append_iterable: {  // array pos iterable -> array pos'
  SAVE_PC;
  // The position is advanced in its stack slot. The iterable is popped after success, so a failure
  // leaves it for the exception path.
  CHECK(append_iterable(ctx, sp));
  release_value_rt(rt, *--sp);
  NEXT;
}
l_copy_own_properties: {
  // Three stack depths packed into one byte, in fields of two, three and three bits, each counted
  // down from the top. A mask of 6 has the fields 2, 1 and 0, so the values passed are sp[-3],
  // sp[-2] and sp[-1].
  const int mask = *pc++;
  SAVE_PC;
  CHECK(copy_data_properties(ctx, false, sp[-1 - (mask & 3)], sp[-1 - ((mask >> 2) & 7)],
                             sp[-1 - ((mask >> 5) & 7)]));
  NEXT;
}
l_define_method:
l_define_method_computed: {  // obj [key] f -> obj
  const bool computed = pc[-1] == op_define_method_computed;
  atom name;
  int method_flags;
  if (computed) {
    method_flags = *pc++;
    name = value_to_atom(ctx, sp[-2]);
    if (!name) goto exception;
  } else {
    name = retain_atom(ctx, read_u32(pc));
    method_flags = pc[4];
    pc += 5;
  }
  script_value object = sp[computed ? -3 : -2];
  const script_value fn = sp[-1];
  // The low two bits give the kind (0 method, 1 getter, otherwise setter) and bit 2 makes the
  // property enumerable: 5 is an enumerable getter.
  const int kind = method_flags & 3;
  const int enumerable = (method_flags & 4) ? int{property_enumerable} : 0;
  int r;
  if (kind == 0) {
    r = set_method_name(ctx, name, fn, 0, object);
    if (r >= 0) r = define_property_value(ctx, object, name, retain_value(fn), prop_cw | enumerable | flag_throw);
  } else {
    // Only the half being defined is announced. A getter followed by a setter of the same name
    // thus ends as one accessor with both halves.
    const int has = kind == 1 ? flag_has_get : flag_has_set;
    r = set_method_name(ctx, name, fn, has, object);
    if (r >= 0) {
      r = define_property(ctx, object, name, value_undefined, kind == 1 ? fn : value_undefined,
                          kind == 2 ? fn : value_undefined,
                          has | flag_has_configurable | flag_has_enumerable | property_configurable | enumerable |
                              flag_throw);
    }
  }
  release_atom(ctx, name);
  release_value_rt(rt, *--sp);
  if (computed) release_value_rt(rt, *--sp);
  CHECK(r);
  NEXT;
}
l_create_class:
l_create_class_computed_name: {
  const bool computed = pc[-1] == op_create_class_computed_name;
  const atom name = read_u32(pc);
  const int class_flags = pc[4];
  pc += 5;
  CHECK(define_class(ctx, sp, name, class_flags, var_refs, f, computed));
  NEXT;
}

  // Locals, arguments and closure variables.
l_get_local:
  *sp++ = retain_value(var_buf[read_u16(pc)]);
  pc += 2;
  NEXT;
l_put_local:
  replace_slot(rt, &var_buf[read_u16(pc)], *--sp);
  pc += 2;
  NEXT;
l_set_local:
  replace_slot(rt, &var_buf[read_u16(pc)], retain_value(sp[-1]));
  pc += 2;
  NEXT;
l_get_local_short:
  local_value = var_buf[*pc++];
  // *pc is now the next opcode. An int32 local followed by a suitable operand may start a fused
  // test; otherwise it is pushed as usual.
  if (value_is_int(local_value) && is_compared_operand(*pc)) goto local_test;
  *sp++ = retain_value(local_value);
  NEXT;
l_put_local_short:
  replace_slot(rt, &var_buf[*pc++], *--sp);
  NEXT;
l_set_local_short:
  replace_slot(rt, &var_buf[*pc++], retain_value(sp[-1]));
  NEXT;
l_get_local_0:
l_get_local_1:
l_get_local_2:
l_get_local_3:
  local_value = var_buf[pc[-1] - op_get_local_0];
  if (value_is_int(local_value) && is_compared_operand(*pc)) goto local_test;
  *sp++ = retain_value(local_value);
  NEXT;
  // An int32 local compared with an int32 operand (a constant, an argument
  // or a local) and tested by the conditional jump right after: the usual
  // test of a loop or an `if`, taken in one step without the stack, the
  // jump's interrupt poll included. `pc` is at the operand. Anything else
  // pushes the local and goes on one instruction at a time.
local_test: {
  // The operand is read ahead through `at` while `pc` stays put. If the pattern does not fit after
  // all, push_local pushes the first value and the operand instruction is dispatched normally.
  const uint8_t operand = *pc;
  const uint8_t* at = pc + 1;
  script_value other;
  if (operand == op_push_int32) {
    other = value_from_int32(read_i32(at));
    at += 4;
  } else if (operand == op_push_int8) {
    other = value_from_int32(static_cast<int8_t>(*at++));
  } else if (operand == op_push_int16) {
    other = value_from_int32(read_i16(at));
    at += 2;
  } else if (operand <= op_push_small_7) {
    other = value_from_int32(operand - op_push_small_0);
  } else if (operand == op_get_local_short) {
    other = var_buf[*at++];
  } else if (operand <= op_get_local_3) {
    other = var_buf[operand - op_get_local_0];
  } else {
    other = arg_buf[operand - op_get_argument_0];
  }
  if (!value_is_int(other)) goto push_local;
  // The outcomes (bit 0 less, 1 equal, 2 greater) on which the jump is taken.
  unsigned taken_on = local_tests.outcomes[at[0]];
  // at[0] is the comparison and at[1] the jump that should follow. Zero means some other
  // instruction uses the two values.
  if (!taken_on) goto push_local;
  const uint8_t jump = at[1];
  const bool short_jump = jump == op_jump_if_true_short || jump == op_jump_if_false_short;
  if (jump == op_jump_if_false_short || jump == op_jump_if_false) {
    // Jumping on false takes the opposite outcomes. For `i < 10` the table gives 1, which becomes
    // 6, equal or greater. With i = 3 the outcome is 1, 6 & 1 is 0, and the code goes on behind
    // the jump.
    taken_on ^= 7;
  } else if (!short_jump && jump != op_jump_if_true) {
    goto push_local;
  }
  const int32_t x = value_to_int32(local_value), y = value_to_int32(other);
  const unsigned outcome = x < y ? 1 : x == y ? 2 : 4;
  if (short_jump) {
    // Offsets count from the offset's own first byte at at + 2, as in the separate jump handlers.
    // Without a jump, the comparison, the jump and its one-byte offset are skipped: three bytes,
    // or six with a four-byte offset.
    pc = (taken_on & outcome) ? at + 2 + static_cast<int8_t>(at[2]) : at + 3;
  } else {
    pc = (taken_on & outcome) ? at + 2 + read_i32(at + 2) : at + 6;
  }
  // The counter is decremented inline and the full check is made when it runs out, which keeps the
  // cost of a loop round small.
  if (--ctx->interrupt_counter <= 0 && check_interrupt(ctx) < 0) goto exception;
  NEXT;
}
push_local:
  *sp++ = local_value;  // an int32: nothing to retain
  NEXT;
l_put_local_0:
l_put_local_1:
l_put_local_2:
l_put_local_3:
  replace_slot(rt, &var_buf[pc[-1] - op_put_local_0], *--sp);
  NEXT;
l_set_local_0:
l_set_local_1:
l_set_local_2:
l_set_local_3:
  replace_slot(rt, &var_buf[pc[-1] - op_set_local_0], retain_value(sp[-1]));
  NEXT;
l_get_argument:
  *sp++ = retain_value(arg_buf[read_u16(pc)]);
  pc += 2;
  NEXT;
l_put_argument:
  replace_slot(rt, &arg_buf[read_u16(pc)], *--sp);
  pc += 2;
  NEXT;
l_set_argument:
  replace_slot(rt, &arg_buf[read_u16(pc)], retain_value(sp[-1]));
  pc += 2;
  NEXT;
l_get_argument_0:
l_get_argument_1:
l_get_argument_2:
l_get_argument_3:
  *sp++ = retain_value(arg_buf[pc[-1] - op_get_argument_0]);
  NEXT;
l_put_argument_0:
l_put_argument_1:
l_put_argument_2:
l_put_argument_3:
  replace_slot(rt, &arg_buf[pc[-1] - op_put_argument_0], *--sp);
  NEXT;
l_set_argument_0:
l_set_argument_1:
l_set_argument_2:
l_set_argument_3:
  replace_slot(rt, &arg_buf[pc[-1] - op_set_argument_0], retain_value(sp[-1]));
  NEXT;
l_get_captured:
  *sp++ = retain_value(*var_refs[read_u16(pc)]->slot);
  pc += 2;
  NEXT;
l_put_captured:
  replace_slot(rt, var_refs[read_u16(pc)]->slot, *--sp);
  pc += 2;
  NEXT;
l_set_captured:
  replace_slot(rt, var_refs[read_u16(pc)]->slot, retain_value(sp[-1]));
  pc += 2;
  NEXT;
l_get_captured_0:
l_get_captured_1:
l_get_captured_2:
l_get_captured_3:
  *sp++ = retain_value(*var_refs[pc[-1] - op_get_captured_0]->slot);
  NEXT;
l_put_captured_0:
l_put_captured_1:
l_put_captured_2:
l_put_captured_3:
  replace_slot(rt, var_refs[pc[-1] - op_put_captured_0]->slot, *--sp);
  NEXT;
l_set_captured_0:
l_set_captured_1:
l_set_captured_2:
l_set_captured_3:
  replace_slot(rt, var_refs[pc[-1] - op_set_captured_0]->slot, retain_value(sp[-1]));
  NEXT;
l_mark_local_uninitialized:
  replace_slot(rt, &var_buf[read_u16(pc)], value_uninitialized);
  pc += 2;
  NEXT;
l_get_local_checked:
l_put_local_checked: {
  const int index = read_u16(pc);
  // From here the opcode is at pc[-3], behind the two-byte index, and *pc is the next instruction.
  pc += 2;
  if (value_is_uninitialized(var_buf[index])) {
    // A derived constructor's implicit `this` result is read once the call
    // has ended: its error belongs to the caller's realm.
    const bool is_result = (b->kind & kind_derived_class) && pc[-3] == op_get_local_checked && *pc == op_return_value;
    raise_var_ref_uninitialized(is_result ? f->ctx : ctx, b, index, false);
    goto exception;
  }
  if (pc[-3] == op_get_local_checked) {
    *sp++ = retain_value(var_buf[index]);
  } else {
    replace_slot(rt, &var_buf[index], *--sp);
  }
  NEXT;
}
l_init_local_checked: {
  const int index = read_u16(pc);
  pc += 2;
  // In a derived constructor `this` gets its value from super(). A second super() finds it set
  // already and must fail.
  if (!value_is_uninitialized(var_buf[index])) {
    raise_reference_error(ctx, "'this' can be initialized only once");
    goto exception;
  }
  // A plain store is enough, because the uninitialized marker replaced here owns no reference.
  var_buf[index] = *--sp;
  NEXT;
}
l_get_captured_checked:
l_put_captured_checked: {
  const int index = read_u16(pc);
  pc += 2;
  script_value* slot = var_refs[index]->slot;
  if (value_is_uninitialized(*slot)) {
    raise_var_ref_uninitialized(ctx, b, index, true);
    goto exception;
  }
  if (pc[-3] == op_get_captured_checked) {
    *sp++ = retain_value(*slot);
  } else {
    replace_slot(rt, slot, *--sp);
  }
  NEXT;
}
l_init_captured_checked: {
  script_value* slot = var_refs[read_u16(pc)]->slot;
  pc += 2;
  if (!value_is_uninitialized(*slot)) {
    raise_reference_error(ctx, "'this' can be initialized only once");
    goto exception;
  }
  *slot = *--sp;
  NEXT;
}
l_close_local:
  // Closures that captured this local keep the value it has now in a binding of their own, so that
  // closures from the next round of a loop do not share it.
  close_lexical_var(ctx, f, read_u16(pc));
  pc += 2;
  NEXT;

  // Jumps: the only instructions besides calls that poll for interrupts.
l_jump_if_false:
l_jump_if_true: {
  const bool on_true = pc[-1] == op_jump_if_true;
  // Offsets are relative to the operand, where `pc` stands now, not to the next instruction.
  const int32_t offset = read_i32(pc);
  const int t = truth(ctx, *--sp);
  if (t == on_true) {
    // With `pc` at offset 100 and an operand of 20, execution goes on at 120; without the jump it
    // goes on at 104.
    pc += offset;
  } else {
    pc += 4;
  }
  if (poll_interrupt(ctx) < 0) goto exception;
  NEXT;
}
l_jump:
  pc += read_i32(pc);
  if (poll_interrupt(ctx) < 0) goto exception;
  NEXT;
l_jump_if_false_short:
l_jump_if_true_short: {
  const bool on_true = pc[-1] == op_jump_if_true_short;
  const int t = truth(ctx, *--sp);
  if (t == on_true) {
    pc += static_cast<int8_t>(*pc);
  } else {
    pc += 1;
  }
  if (poll_interrupt(ctx) < 0) goto exception;
  NEXT;
}
l_jump_short:
  pc += static_cast<int8_t>(*pc);
  if (poll_interrupt(ctx) < 0) goto exception;
  NEXT;
l_jump_medium:
  pc += read_i16(pc);
  if (poll_interrupt(ctx) < 0) goto exception;
  NEXT;
l_push_catch_target:
  *sp++ = value_from_catch_offset(static_cast<uint32_t>(pc + read_i32(pc) - code));
  // The mark just pushed holds the handler's distance from the start of the code, and the
  // exception path looks for it on the stack. Offset 0 is reserved for iterators, so a handler
  // cannot stand there.
  pc += 4;
  NEXT;
l_drop_to_height: {  // x... v -> v, the stack `height` values below v
  const uint32_t height = read_u32(pc);
  pc += 4;
  // The value is popped first, so `height` counts what stays beneath it. With height 2 and five
  // values below, three are released and the value lands on the third slot.
  const script_value v = *--sp;
  while (sp - stack_base > static_cast<ptrdiff_t>(height)) release_value_rt(rt, *--sp);
  *sp++ = v;
  NEXT;
}
l_call_finally: {
  // The finally block is run like a subroutine. The position behind this instruction is pushed as
  // an int32, and l_return_from_finally jumps back to it.
  const uint8_t* target = pc + read_i32(pc);
  pc += 4;
  *sp++ = value_from_int32(static_cast<int32_t>(pc - code));
  pc = target;
  NEXT;
}
l_return_from_finally: {
  const script_value v = *--sp;
  // The unsigned comparison rejects negative positions along with those beyond the end of the
  // code.
  if (!value_is_int(v) || static_cast<uint32_t>(value_to_int32(v)) >= static_cast<uint32_t>(b->byte_code_length)) {
    release_value_rt(rt, v);
    raise_internal_error(ctx, "invalid ret value");
    goto exception;
  }
  pc = code + value_to_int32(v);
  NEXT;
}

  // Conversions.
l_convert_to_object: {
  const script_value v = to_object(ctx, sp[-1]);
  if (value_is_exception(v)) goto exception;
  release_value_rt(rt, sp[-1]);
  sp[-1] = v;
  NEXT;
}
l_to_property_key:
l_to_property_key_keep: {
  // The base is checked before the key is converted, since the conversion may run a script's
  // toString and must not do so for null or undefined.
  if (pc[-1] == op_to_property_key_keep && (value_is_null(sp[-2]) || value_is_undefined(sp[-2]))) {
    raise_type_error(ctx, "value has no property");
    goto exception;
  }
  const uint32_t tag = value_tag(sp[-1]);
  // Integers, strings and symbols are usable as keys already. Converting others once here means
  // that a compound assignment such as `o[k] += 1` calls k's conversion a single time.
  if (tag != tag_int && tag != tag_string && tag != tag_symbol) {
    const script_value key = to_property_key(ctx, sp[-1]);
    if (value_is_exception(key)) goto exception;
    release_value_rt(rt, sp[-1]);
    sp[-1] = key;
  }
  NEXT;
}

  // with statements: the counts describe the fall-through path.
l_with_scope_get:
l_with_scope_put:
l_with_scope_delete:
l_with_scope_make_ref:
l_with_scope_get_ref:
l_with_scope_get_ref_undefined: {
  const uint8_t op = pc[-1];
  const atom name = read_u32(pc);
  // The operands are a four-byte name, a four-byte offset counted from its own position, and a
  // flag byte, nine bytes in all. The jump is taken when the object has the name.
  const uint8_t* target = pc + 4 + read_i32(pc + 4);
  const bool check = pc[8] & 1;
  pc += 9;
  SAVE_PC;
  const script_value object = sp[-1];
  const int has = with_scope_has(ctx, object, name, check);
  CHECK(has);
  // Without the name the object is dropped and the code falls through, where the next outer scope
  // can be tried.
  if (!has) {
    release_value_rt(rt, *--sp);
    NEXT;
  }
  switch (op) {
    case op_with_scope_get: {
      const script_value v = get_property(ctx, object, name);
      if (value_is_exception(v)) goto exception;
      release_value_rt(rt, object);
      sp[-1] = v;
      break;
    }
    case op_with_scope_put: {  // v obj
      const int r = set_property_full(ctx, object, name, sp[-2], object, flag_throw_strict);
      release_value_rt(rt, object);
      // The value was consumed by the store and the object has been released, so both slots go
      // before the result is checked.
      sp -= 2;
      CHECK(r);
      break;
    }
    case op_with_scope_delete: {
      const int r = delete_property_value(ctx, object, name, flag_throw_strict);
      CHECK(r);
      release_value_rt(rt, object);
      sp[-1] = value_from_bool(r);
      break;
    }
    case op_with_scope_make_ref: {
      const script_value key = atom_to_value(ctx, name);
      if (value_is_exception(key)) goto exception;
      *sp++ = key;
      break;
    }
    default: {
      const script_value v = get_property(ctx, object, name);
      if (value_is_exception(v)) goto exception;
      // The object normally stays below the value to act as `this` of a call. This variant puts
      // undefined there instead.
      if (op == op_with_scope_get_ref_undefined) {
        release_value_rt(rt, object);
        sp[-1] = value_undefined;
      }
      *sp++ = v;
      break;
    }
  }
  pc = target;
  NEXT;
}
l_make_local_reference:
l_make_argument_reference:
l_make_captured_reference: {
  const uint8_t op = pc[-1];
  const atom name = read_u32(pc);
  const int index = read_u16(pc + 4);
  pc += 6;
  var_ref* ref;
  if (op == op_make_captured_reference) {
    ref = var_refs[index];
    // The captured variable is shared with the closure, so it gets a further reference for
    // make_reference_object to consume.
    ref->header.ref_count++;
  } else {
    ref = get_var_ref(ctx, f, index, op == op_make_argument_reference);
    if (!ref) goto exception;
  }
  const script_value object = make_reference_object(ctx, ref, name);
  if (value_is_exception(object)) goto exception;
  *sp++ = object;
  const script_value key = atom_to_value(ctx, name);
  if (value_is_exception(key)) goto exception;
  *sp++ = key;
  NEXT;
}
l_make_global_reference: {
  const atom name = read_u32(pc);
  pc += 4;
  script_value base, key;
  CHECK(get_global_var_ref(ctx, name, &base, &key));
  *sp++ = base;
  *sp++ = key;
  NEXT;
}

  // Iteration.
l_for_in_begin:
  SAVE_PC;
  CHECK(for_in_start(ctx, sp));
  NEXT;
l_for_of_begin:
l_for_await_of_begin:
  SAVE_PC;
  CHECK(for_of_start(ctx, sp, pc[-1] == op_for_await_of_begin));
  // The iterator and its next method now take two slots. The mark 0 above them tells the exception
  // path that this iterator has to be closed if the loop's body throws.
  sp++;
  *sp++ = value_from_catch_offset(0);
  NEXT;
l_for_in_step:
  SAVE_PC;
  CHECK(for_in_next(ctx, sp));
  sp += 2;
  NEXT;
l_for_of_step: {
  // Distance from the top to the iterator: three slots for iterator, method and mark, plus the
  // values that lie above them. An operand of 2 gives -5. The value and the done flag are then
  // pushed.
  const int offset = -3 - *pc++;
  SAVE_PC;
  CHECK(for_of_next(ctx, sp, offset));
  sp += 2;
  NEXT;
}
l_check_iterator_result:
  if (!value_is_object(sp[-1])) {
    raise_type_error(ctx, "iterator must return an object");
    goto exception;
  }
  NEXT;
l_iterator_result_unpack:  // iterator next mark result -> iterator next mark value done
  SAVE_PC;
  CHECK(iterator_unpack_result(ctx, sp));
  sp++;
  sp[-3] = value_from_catch_offset(0);  // stepped: the loop's body closes it again
  NEXT;
l_close_iterator: {  // iterator next mark ->
  SAVE_PC;
  // The three slots leave the stack before the iterator is closed. An error from its return method
  // then unwinds past this loop without closing the iterator again. An undefined iterator has
  // nothing to close.
  sp--;  // the mark holds nothing
  release_value_rt(rt, *--sp);
  const script_value iterator = *--sp;
  int r = 0;
  if (!value_is_undefined(iterator)) r = iterator_close(ctx, iterator, false);
  release_value_rt(rt, iterator);
  CHECK(r);
  NEXT;
}
l_iterator_close_on_return: {
  // A return from inside a loop releases what lies above the nearest mark, then moves the result
  // below the loop's slots: `iterator next mark` becomes `ret iterator next mark`. The iterator
  // can then be closed in the ordinary way with the result kept beneath.
  const script_value ret = *--sp;
  while (sp > stack_base && value_tag(sp[-1]) != tag_catch_offset) release_value_rt(rt, *--sp);
  if (sp - stack_base < 3) {
    release_value_rt(rt, ret);
    raise_internal_error(ctx, "iterator_close_return");
    goto exception;
  }
  sp[0] = sp[-1];
  sp[-1] = sp[-2];
  sp[-2] = sp[-3];
  sp[-3] = ret;
  sp++;
  NEXT;
}
l_call_iterator_next: {  // iterator next mark v -> iterator next mark result
  SAVE_PC;
  // An iterator that fails to step is not closed: neither next() throwing
  // nor (for await) the result's rejection closes it.
  sp[-2] = value_from_catch_offset(stepping_iterator_mark);
  // The next method is called with the iterator as `this` and the top value as its argument. The
  // mark keeps its stepping value until l_iterator_result_unpack resets it, so an await in between
  // is covered too.
  const script_value r = call_function(ctx, sp[-3], sp[-4], 1, &sp[-1]);
  if (value_is_exception(r)) goto exception;
  release_value_rt(rt, sp[-1]);
  sp[-1] = r;
  NEXT;
}
l_iterator_call_method: {  // iterator next mark v -> iterator next mark result flag
  const int method_flags = *pc++;
  SAVE_PC;
  // Bit 0 of the flags chooses `throw` over `return`, and bit 1 calls the method without an
  // argument. If the method does not exist, the value stays in place and the pushed flag is true.
  const script_value method = get_property(ctx, sp[-4], (method_flags & 1) ? atom_throw : atom_return);
  if (value_is_exception(method)) goto exception;
  if (value_is_undefined(method) || value_is_null(method)) {
    *sp++ = value_true;
    NEXT;
  }
  const script_value r = (method_flags & 2) ? call_function(ctx, method, sp[-4], 0, nullptr)
                                            : call_function(ctx, method, sp[-4], 1, &sp[-1]);
  release_value_rt(rt, method);
  if (value_is_exception(r)) goto exception;
  release_value_rt(rt, sp[-1]);
  sp[-1] = r;
  *sp++ = value_false;
  NEXT;
}

  // Suspension points.
l_generator_start:
  // The call that creates the generator runs as far as this point, and the body goes on from here
  // when it is resumed.
  result = value_undefined;
  goto suspend;
l_yield_value:
  // The result tells the resuming code why the frame stopped: 0 for await, 1 for yield, 2 for a
  // delegating yield. The yielded or awaited value is not popped and stays on top of the kept
  // stack.
  result = value_from_int32(1);
  goto suspend;
l_yield_delegate:
l_async_yield_delegate:
  result = value_from_int32(2);
  goto suspend;
l_await_value:
  result = value_from_int32(0);
  goto suspend;

  // Operators: int32 and double cases inline, the rest in the slow paths.
l_negate: {
  const script_value v = sp[-1];
  if (value_is_int(v)) {
    // Two int32 values have no int32 negative: 0 becomes the double -0, and INT32_MIN becomes
    // 2147483648.
    const int32_t i = value_to_int32(v);
    sp[-1] = i == 0 ? value_from_float64(-0.0)
             : i == INT32_MIN ? value_from_float64(2147483648.0)
                              : value_from_int32(-i);
  } else if (is_double(v)) {
    sp[-1] = value_from_float64(-value_to_float64(v));
  } else {
    SAVE_PC;
    CHECK(unary_arith_slow(ctx, sp, op_negate));
  }
  NEXT;
}
l_unary_plus:
  if (!value_is_int(sp[-1]) && !is_double(sp[-1])) {
    SAVE_PC;
    CHECK(unary_arith_slow(ctx, sp, op_unary_plus));
  }
  NEXT;
l_decrement:
  if (value_is_int(sp[-1]) && value_to_int32(sp[-1]) != INT32_MIN) {
    sp[-1] = value_from_int32(value_to_int32(sp[-1]) - 1);
  } else {
    SAVE_PC;
    CHECK(unary_arith_slow(ctx, sp, op_decrement));
  }
  NEXT;
l_increment:
  if (value_is_int(sp[-1]) && value_to_int32(sp[-1]) != INT32_MAX) {
    sp[-1] = value_from_int32(value_to_int32(sp[-1]) + 1);
  } else {
    SAVE_PC;
    CHECK(unary_arith_slow(ctx, sp, op_increment));
  }
  NEXT;
l_post_decrement:
l_post_increment: {
  const bool inc = pc[-1] == op_post_increment;
  // The excluded limit is the one number whose step leaves the int32 range. The old number stays
  // where it is and the new one goes above it, so the expression can still use the old.
  if (value_is_int(sp[-1]) && value_to_int32(sp[-1]) != (inc ? INT32_MAX : INT32_MIN)) {
    sp[0] = value_from_int32(value_to_int32(sp[-1]) + (inc ? 1 : -1));
    sp++;
    NEXT;
  }
  SAVE_PC;
  CHECK(post_inc_slow(ctx, sp, pc[-1]));
  sp++;
  NEXT;
}
  // A loop counter's step: the int32 case is inline in each, the rest shared.
l_increment_local: {
  // `pc` is left at the index until the step has succeeded, because step_local_slow reads the
  // index again. Stepping past INT32_MAX also goes there.
  script_value& local = var_buf[*pc];
  int32_t stepped;
  if (!value_is_int(local) || __builtin_add_overflow(value_to_int32(local), 1, &stepped)) goto step_local_slow;
  local = local_value = value_from_int32(stepped);
  goto stepped_local;
}
l_decrement_local: {
  script_value& local = var_buf[*pc];
  int32_t stepped;
  if (!value_is_int(local) || __builtin_sub_overflow(value_to_int32(local), 1, &stepped)) goto step_local_slow;
  local = local_value = value_from_int32(stepped);
  goto stepped_local;
}
  // A step that left the int32 `local_value` (the whole word is stored: a
  // later read of it then comes straight from the store). When the loop's
  // test of the same counter follows, it runs at once (see local_test).
stepped_local: {
  const uint8_t index = *pc++;
  const uint8_t* next = pc;
  // Locals 0 to 3 have one-byte reads and others use the short form with an index. Only a read of
  // the very local just stepped may be skipped, since `local_value` holds that one.
  if (index < 4 && *next == op_get_local_0 + index) {
    next += 1;
  } else if (*next == op_get_local_short && next[1] == index) {
    next += 2;
  } else {
    NEXT;
  }
  if (!is_compared_operand(*next)) NEXT;
  // In a loop such as `for (...; i < n; i++)`, the step, the test and the jump back are thus done
  // from a single dispatch.
  pc = next;
  goto local_test;
}
step_local_slow: {
  const bool inc = pc[-1] == op_increment_local;
  script_value& local = var_buf[*pc++];
  SAVE_PC;
  *sp++ = retain_value(local);
  // The step works on a copy, as converting an object may run script while the local must stay
  // readable. On failure the copy's slot is dropped without a release, which relies on the helper
  // having disposed of it.
  if (unary_arith_slow(ctx, sp, inc ? op_increment : op_decrement) < 0) {
    sp--;
    goto exception;
  }
  replace_slot(rt, &local, *--sp);
  NEXT;
}
l_add_to_local: {
  script_value& local = var_buf[*pc++];
  const script_value v = sp[-1];
  if (value_is_int(local) && value_is_int(v)) {
    // The sum of two int32 values fits in 64 bits, so comparing it with its own truncation detects
    // overflow without causing it.
    const int64_t sum = int64_t{value_to_int32(local)} + value_to_int32(v);
    if (sum == static_cast<int32_t>(sum)) {
      local = value_from_int32(static_cast<int32_t>(sum));
      sp--;
      NEXT;
    }
  }
  SAVE_PC;
  if (value_is_string(local)) {
    // The right side is converted before the local is read for joining, since the conversion may
    // run script. It consumes the operand, so the slot is dropped at once.
    const script_value primitive = to_primitive_free(ctx, v, hint_default);
    sp--;
    if (value_is_exception(primitive)) goto exception;
    const script_value joined = concat_values(ctx, local, primitive);
    // The join has consumed the local's own reference, not a copy. The local is cleared before the
    // error check so that leaving the frame does not release the old string again.
    local = value_undefined;
    if (value_is_exception(joined)) goto exception;
    local = joined;
    NEXT;
  }
  // The local's copy goes below the operand because the order matters to an add that may still
  // join strings: `v` becomes `local v`.
  sp[0] = sp[-1];
  sp[-1] = retain_value(local);
  sp++;
  if (add_slow(ctx, sp) < 0) {
    sp -= 2;
    goto exception;
  }
  replace_slot(rt, &local, sp[-2]);
  sp -= 2;
  NEXT;
}
l_bitwise_not:
  if (value_is_int(sp[-1])) {
    sp[-1] = value_from_int32(~value_to_int32(sp[-1]));
  } else {
    SAVE_PC;
    CHECK(bitwise_not_slow(ctx, sp));
  }
  NEXT;
l_logical_not:
  sp[-1] = value_from_bool(!truth(ctx, sp[-1]));
  NEXT;
l_type_of: {
  const script_value v = atom_to_value(ctx, typeof_atom(ctx, sp[-1]));
  release_value_rt(rt, sp[-1]);
  sp[-1] = v;
  NEXT;
}
l_delete_property:
  SAVE_PC;
  CHECK(delete_operator(ctx, sp));
  sp--;
  NEXT;
l_delete_global: {
  const atom name = read_u32(pc);
  pc += 4;
  SAVE_PC;
  const int r = delete_property_value(ctx, ctx->global_object, name, flag_throw_strict);
  CHECK(r);
  *sp++ = value_from_bool(r);
  NEXT;
}

// The helper leaves its result in sp[-2], and the second slot goes after success. On failure both
// slots are still covered by `sp`, so the helper must leave values there that the exception path
// can release.
#define BINARY_SLOW(call) \
  do {                    \
    SAVE_PC;              \
    CHECK(call);          \
    sp--;                 \
    NEXT;                 \
  } while (0)

l_multiply: {
  const script_value a = sp[-2], c = sp[-1];
  if (value_is_int(a) && value_is_int(c)) {
    const int64_t p = int64_t{value_to_int32(a)} * value_to_int32(c);
    // A zero product with a negative factor is -0, as in -3 * 0, which an int32 cannot hold.
    if (p == 0 && (value_to_int32(a) < 0 || value_to_int32(c) < 0)) {
      sp[-2] = value_from_float64(-0.0);
      sp--;
      NEXT;
    }
    if (p == static_cast<int32_t>(p)) {
      sp[-2] = value_from_int32(static_cast<int32_t>(p));
      sp--;
      NEXT;
    }
    // The 64-bit product is exact, and converting it rounds once, as a double multiplication
    // would. In math mode a product of 2^53 or more in size goes to the slow path instead of being
    // rounded.
    if (!(b->mode & mode_math) || (p > -(int64_t{1} << 53) && p < (int64_t{1} << 53))) {
      sp[-2] = value_from_float64(static_cast<double>(p));
      sp--;
      NEXT;
    }
  } else if (is_double(a) && is_double(c) && !(b->mode & mode_math)) {
    sp[-2] = value_from_float64(value_to_float64(a) * value_to_float64(c));
    sp--;
    NEXT;
  }
  BINARY_SLOW(binary_arith_slow(ctx, sp, op_multiply));
}
l_divide: {
  const script_value a = sp[-2], c = sp[-1];
  if (value_is_int(a) && value_is_int(c) && !(b->mode & mode_math)) {
    // 6 / 3 gives 2.0, equal to its truncation, and is stored as an int32; 7 / 2 gives 3.5, which
    // differs from 3.0, and stays a double. The range test keeps quotients such as INT32_MIN / -1
    // out of the cast to int32.
    const double q = static_cast<double>(value_to_int32(a)) / value_to_int32(c);
    // An int32 only when the quotient's bits are those of its int32 (so -0 stays a double).
    const double truncated = (q >= -2147483648.0 && q <= 2147483647.0) ? static_cast<double>(static_cast<int32_t>(q)) : NAN;
    if (std::memcmp(&q, &truncated, sizeof q) == 0) {
      sp[-2] = value_from_int32(static_cast<int32_t>(q));
    } else {
      sp[-2] = value_from_float64(q);
    }
    sp--;
    NEXT;
  }
  BINARY_SLOW(binary_arith_slow(ctx, sp, op_divide));
}
l_remainder:
l_math_remainder: {
  const uint8_t op = pc[-1];
  const script_value a = sp[-2], c = sp[-1];
  // Negative dividends are left out because their remainder can be -0, as in -4 % 2, and a zero
  // divisor because the result is not an int32.
  if (value_is_int(a) && value_is_int(c) && value_to_int32(a) >= 0 && value_to_int32(c) > 0) {
    sp[-2] = value_from_int32(value_to_int32(a) % value_to_int32(c));
    sp--;
    NEXT;
  }
  BINARY_SLOW(binary_arith_slow(ctx, sp, op));
}
l_add: {
  const script_value a = sp[-2], c = sp[-1];
  if (value_is_int(a) && value_is_int(c)) {
    const int64_t s = int64_t{value_to_int32(a)} + value_to_int32(c);
    if (s == static_cast<int32_t>(s)) {
      sp[-2] = value_from_int32(static_cast<int32_t>(s));
      sp--;
      NEXT;
    }
  } else if (is_double(a) && is_double(c)) {
    sp[-2] = value_from_float64(value_to_float64(a) + value_to_float64(c));
    sp--;
    // No string with more than three references can pass may_append_in_place: the stack, the
    // binding and a completion value are all it allows. The cheap test spares other strings the
    // scan below.
    NEXT;
  } else if (value_is_string(a) && value_is_string(c) && value_string(a)->ref_count <= 3) {
    // `s += t`, `s = s + t`: the sum goes straight back into the binding
    // that holds the other reference, so `s` may grow in place.
    if (may_append_in_place(ctx, pc, var_buf, var_refs, value_string(a), 1)) {
      SAVE_PC;
      // Both operands are consumed by the append, so the stack shrinks first and the remaining
      // slot takes the result.
      sp--;
      sp[-1] = append_to_bound_string(ctx, a, c);
      if (value_is_exception(sp[-1])) {
        sp--;
        goto exception;
      }
      NEXT;
    }
    // `s = s + a + b ...`: the further operands are plain reads, so they are
    // appended here and their code skipped.
    script_value operands[max_chain_operands + 1];
    const uint8_t* store = nullptr;
    // Slot 0 is kept for the operand already on the stack. In `s = s + a + b` the first add sees
    // `s` and `a`, and the scan finds `b` and the store behind the second add. Both are appended
    // to `s`, and execution goes on at the store.
    if (const int count = scan_append_chain(ctx, pc, b, arg_buf, var_buf, var_refs, operands + 1, &store)) {
      operands[0] = c;
      if (may_append_in_place(ctx, store, var_buf, var_refs, value_string(a), 1)) {
        SAVE_PC;
        const script_value r = append_operands(ctx, a, operands, count + 1);
        if (!value_is_undefined(r)) {
          sp -= 2;
          if (value_is_exception(r)) goto exception;
          *sp++ = r;
          pc = store;
          NEXT;
        }
      }
      // Nothing was consumed on this way out. The scanned operands are released, while operands[0]
      // still belongs to the stack for the ordinary add.
      for (int i = 1; i <= count; i++) release_value_rt(rt, operands[i]);
    }
  }
  BINARY_SLOW(add_slow(ctx, sp));
}
l_subtract: {
  const script_value a = sp[-2], c = sp[-1];
  if (value_is_int(a) && value_is_int(c)) {
    const int64_t s = int64_t{value_to_int32(a)} - value_to_int32(c);
    if (s == static_cast<int32_t>(s)) {
      sp[-2] = value_from_int32(static_cast<int32_t>(s));
      sp--;
      NEXT;
    }
  } else if (is_double(a) && is_double(c)) {
    sp[-2] = value_from_float64(value_to_float64(a) - value_to_float64(c));
    sp--;
    NEXT;
  }
  BINARY_SLOW(binary_arith_slow(ctx, sp, op_subtract));
}
l_power:
  BINARY_SLOW(binary_arith_slow(ctx, sp, op_power));
l_multiply_power_of_ten:
  SAVE_PC;
  CHECK(rt->big_float_operations.mul_pow10(ctx, sp));
  sp--;
  NEXT;
l_shift_left:
  if (value_is_int(sp[-2]) && value_is_int(sp[-1])) {
    const int32_t a = value_to_int32(sp[-2]);
    const uint32_t count = static_cast<uint32_t>(value_to_int32(sp[-1]));
    // Outside math mode the count is taken modulo 32, so 1 << 33 is 2, and the shift is done
    // unsigned to let high bits fall off. In math mode no bits may be lost, so the inline result
    // must fit an int32.
    if (!(b->mode & mode_math)) {
      sp[-2] = value_from_int32(static_cast<int32_t>(static_cast<uint32_t>(a) << (count & 31)));
      sp--;
      NEXT;
    }
    if (count < 32) {
      const int64_t r = int64_t{a} * (int64_t{1} << count);
      if (r == static_cast<int32_t>(r)) {
        sp[-2] = value_from_int32(static_cast<int32_t>(r));
        sp--;
        NEXT;
      }
    }
  }
  BINARY_SLOW(binary_logic_slow(ctx, sp, op_shift_left));
l_shift_right:
  if (value_is_int(sp[-2]) && value_is_int(sp[-1])) {
    // As an unsigned number a negative count is large, so in math mode it fails the test below
    // together with counts over 31.
    const uint32_t count = static_cast<uint32_t>(value_to_int32(sp[-1]));
    if (!(b->mode & mode_math) || count <= 31) {
      sp[-2] = value_from_int32(value_to_int32(sp[-2]) >> (count & 31));
      sp--;
      NEXT;
    }
  }
  BINARY_SLOW(binary_logic_slow(ctx, sp, op_shift_right));
l_shift_right_unsigned:
  if (value_is_int(sp[-2]) && value_is_int(sp[-1])) {
    const uint32_t r = static_cast<uint32_t>(value_to_int32(sp[-2])) >> (value_to_int32(sp[-1]) & 31);
    // The result is an unsigned 32-bit number: -1 >>> 0 is 4294967295, which needs a double.
    sp[-2] = r <= INT32_MAX ? value_from_int32(static_cast<int32_t>(r)) : value_from_float64(r);
    sp--;
    NEXT;
  }
  BINARY_SLOW(unsigned_shift_slow(ctx, sp));
l_bitwise_and:
l_bitwise_xor:
l_bitwise_or: {
  const uint8_t op = pc[-1];
  if (value_is_int(sp[-2]) && value_is_int(sp[-1])) {
    const int32_t a = value_to_int32(sp[-2]), c = value_to_int32(sp[-1]);
    sp[-2] = value_from_int32(op == op_bitwise_and ? (a & c) : op == op_bitwise_xor ? (a ^ c) : (a | c));
    sp--;
    NEXT;
  }
  BINARY_SLOW(binary_logic_slow(ctx, sp, op));
}
// The boolean `r` of a comparison of two int32 operands (nothing to
// release). When a conditional jump follows, it is taken here at once, its
// interrupt poll included, and the boolean is never pushed; a jump reached
// from elsewhere still runs on its own.
#define COMPARE_RESULT(r)                                                                    \
  do {                                                                                       \
    const bool result_ = (r);                                                                \
    const uint8_t next_ = *pc;                                                               \
    if (next_ == op_jump_if_false_short || next_ == op_jump_if_true_short) {                 \
      sp -= 2;                                                                               \
      pc += result_ == (next_ == op_jump_if_true_short) ? 1 + static_cast<int8_t>(pc[1]) : 2; \
    } else if (next_ == op_jump_if_false || next_ == op_jump_if_true) {                      \
      sp -= 2;                                                                               \
      pc += result_ == (next_ == op_jump_if_true) ? 1 + read_i32(pc + 1) : 5;               \
    } else {                                                                                 \
      sp[-2] = value_from_bool(result_);                                                     \
      sp--;                                                                                  \
      NEXT;                                                                                  \
    }                                                                                        \
    if (--ctx->interrupt_counter <= 0 && check_interrupt(ctx) < 0) goto exception;           \
    NEXT;                                                                                    \
  } while (0)

l_less:
  if (value_is_int(sp[-2]) && value_is_int(sp[-1])) COMPARE_RESULT(value_to_int32(sp[-2]) < value_to_int32(sp[-1]));
  BINARY_SLOW(relational_slow(ctx, sp, op_less));
l_less_equal:
  if (value_is_int(sp[-2]) && value_is_int(sp[-1])) COMPARE_RESULT(value_to_int32(sp[-2]) <= value_to_int32(sp[-1]));
  BINARY_SLOW(relational_slow(ctx, sp, op_less_equal));
l_greater:
  if (value_is_int(sp[-2]) && value_is_int(sp[-1])) COMPARE_RESULT(value_to_int32(sp[-2]) > value_to_int32(sp[-1]));
  BINARY_SLOW(relational_slow(ctx, sp, op_greater));
l_greater_equal:
  if (value_is_int(sp[-2]) && value_is_int(sp[-1])) COMPARE_RESULT(value_to_int32(sp[-2]) >= value_to_int32(sp[-1]));
  BINARY_SLOW(relational_slow(ctx, sp, op_greater_equal));
l_loose_equal:
l_strict_equal:
  if (value_is_int(sp[-2]) && value_is_int(sp[-1])) COMPARE_RESULT(value_to_int32(sp[-2]) == value_to_int32(sp[-1]));
  // The macro ends with a dispatch, so the lines after it run for the strict form alone. Strict
  // comparison converts nothing, and no error is checked for.
  if (pc[-1] == op_loose_equal) BINARY_SLOW(loose_equal_slow(ctx, sp, false));
  strict_equal_slow(ctx, sp, false);
  sp--;
  NEXT;
l_loose_not_equal:
l_strict_not_equal:
  if (value_is_int(sp[-2]) && value_is_int(sp[-1])) COMPARE_RESULT(value_to_int32(sp[-2]) != value_to_int32(sp[-1]));
  if (pc[-1] == op_loose_not_equal) BINARY_SLOW(loose_equal_slow(ctx, sp, true));
  strict_equal_slow(ctx, sp, true);
  sp--;
  NEXT;
#undef COMPARE_RESULT
l_instance_of:
  BINARY_SLOW(instanceof_operator(ctx, sp));
l_has_property:
  BINARY_SLOW(in_operator(ctx, sp));
l_is_nullish: {
  const bool r = value_is_null(sp[-1]) || value_is_undefined(sp[-1]);
  release_value_rt(rt, sp[-1]);
  sp[-1] = value_from_bool(r);
  NEXT;
}
l_test_undefined:
l_test_null: {
  const bool r = pc[-1] == op_test_undefined ? value_is_undefined(sp[-1]) : value_is_null(sp[-1]);
  release_value_rt(rt, sp[-1]);
  sp[-1] = value_from_bool(r);
  NEXT;
}
l_typeof_equals_undefined:
l_typeof_equals_function: {
  const atom want = pc[-1] == op_typeof_equals_undefined ? atom(atom_undefined) : atom(atom_function);
  // Compares the type's atom directly, so `typeof x === "function"` needs no string pushed or
  // compared.
  const bool r = typeof_atom(ctx, sp[-1]) == want;
  release_value_rt(rt, sp[-1]);
  sp[-1] = value_from_bool(r);
  NEXT;
}

  // Debugging and the rest.
l_line_marker: {
  const uint32_t line = read_u32(pc);
  pc += 4;
  // The hook is called when the function has a file name in its debug data and its caller runs in
  // the same realm.
  if (ctx->debugger_hook && caller_ctx == ctx && b->has_debug && b->debug.file_name)
    ctx->debugger_hook(ctx, b->debug.file_name, static_cast<int>(line), pc, 0);
  NEXT;
}
l_debugger_break:
  if (ctx->debugger_hook && caller_ctx == ctx && b->has_debug && b->debug.file_name) {
    // `pc` is one past this instruction's opcode, hence the step back before looking up its
    // position.
    const int line = find_line_number(b, static_cast<uint32_t>(pc - 1 - code));
    ctx->debugger_hook(ctx, b->debug.file_name, line, pc, 1);  // the table's lines count from 1
  }
  NEXT;
l_push_jsx_driver:
  // An ended realm let its default driver go: this realm makes its own.
  if (value_is_undefined(rt->jsx_factory) && install_default_jsx_driver(ctx) < 0) goto exception;
  *sp++ = retain_value(rt->jsx_factory);
  NEXT;
l_no_operation:
  NEXT;
l_push_minus_one:
l_push_small_0:
l_push_small_1:
l_push_small_2:
l_push_small_3:
l_push_small_4:
l_push_small_5:
l_push_small_6:
l_push_small_7:
  *sp++ = value_from_int32(pc[-1] - op_push_small_0);
  NEXT;
l_push_int8:
  *sp++ = value_from_int32(static_cast<int8_t>(*pc++));
  NEXT;
l_push_int16:
  *sp++ = value_from_int32(read_i16(pc));
  pc += 2;
  NEXT;
l_push_constant_short:
  *sp++ = retain_value(b->cpool[*pc++]);
  NEXT;
l_make_closure_short: {
  const script_value fn = create_closure(ctx, retain_value(b->cpool[*pc++]), var_refs, f);
  if (value_is_exception(fn)) goto exception;
  *sp++ = fn;
  NEXT;
}
l_push_empty_string:
  *sp++ = atom_to_value(ctx, atom_empty_string);
  NEXT;

#undef BINARY_SLOW
#undef CHECK
#undef SAVE_PC
#undef NEXT

exception: {
  // Stored before the backtrace is built, because this frame is part of it and needs its current
  // position.
  f->current_pc = pc;
  script_value error = rt->current_exception;
  if (error_lacks_stack(ctx, error)) build_backtrace(ctx, error, nullptr, 0, 0);
  // An uncatchable error skips the unwinding: no handler, finally block or iterator close runs,
  // and the frame is left at once.
  if (!is_uncatchable_error(rt->current_exception)) {
    while (sp > stack_base) {
      const script_value v = *--sp;
      if (value_tag(v) != tag_catch_offset) {
        release_value_rt(rt, v);
        continue;
      }
      // With a handler at 140 and two values above its mark, both values are released, the error
      // takes the mark's slot, and execution goes on at code + 140. The offsets 0 and
      // stepping_iterator_mark belong to iterators instead.
      const uint32_t offset = v.low;
      if (offset && offset != stepping_iterator_mark) {
        *sp++ = take_exception(ctx);
        pc = code + offset;
        goto *dispatch_table[*pc++];
      }
      // An iterator being looped over: close it with a throw completion,
      // unless stepping it failed.
      release_value_rt(rt, *--sp);  // its next method
      const script_value iterator = *--sp;
      // The error being thrown outranks any failure while closing, so the outcome is ignored. The
      // iterator is off the stack by now and cannot be met a second time.
      if (!value_is_undefined(iterator) && offset == 0) (void)iterator_close(ctx, iterator, true);
      release_value_rt(rt, iterator);
    }
  }
  result = value_exception;
  // Generator and async frames live in their async_state, which outlasts this call, so they are
  // handed back through `suspend` and not released here.
  if (bytecode_function_kind(b) != function_ordinary) goto suspend;
  goto done;
}

suspend:
  // The frame stays in its async_state: position and values are kept.
  f->current_pc = pc;
  // Nothing is released and no captured variable is closed: closures may go on using the kept
  // slots until the frame is resumed.
  f->stack_pointer = sp;
  rt->current_frame = f->prev;
  return result;

done:
  // Captured variables are moved out to their closures first, as the loop below gives up the
  // locals' references.
  if (!list_empty(&f->var_refs)) close_var_refs(rt, f);
  // Covers copied arguments, locals and what is left of the operand stack. Arguments used in place
  // lie outside the buffer and stay with the caller.
  for (script_value* p = buffer; p < sp; p++) release_value_rt(rt, *p);
  rt->current_frame = f->prev;
  return result;
}

}  // namespace

script_value interpret(JSContext* ctx, script_value function, script_value this_value, script_value new_target,
                       int argc, script_value* argv, int flags) {
  // No async_state is needed for a fresh call, so `flags` must not contain interpret_resume here.
  return run(ctx, function, this_value, new_target, argc, argv, flags, nullptr);
}

script_value interpret_resume_state(JSContext* ctx, async_state* state) {
  // The function is passed as undefined because `run` takes it from the kept frame. The state must
  // hold a frame that is not running. The returned value is a suspension code, undefined, or
  // value_exception.
  return run(ctx, value_undefined, state->this_value, value_undefined, state->argc, state->frame.arg_buf,
             interpret_resume, state);
}

int install_interpreter(JSRuntime* rt) {
  // Static because the class table keeps a pointer to it. Defining a property is the one operation
  // arguments objects override here; the null entries name no hook.
  static const exotic_methods arguments_exotic = {nullptr, nullptr, nullptr, arguments_define_own_property,
                                                  nullptr, nullptr, nullptr};
  rt->class_array[class_bytecode_function].call = nullptr;  // runs inline in `interpret`
  rt->class_array[class_bound_function].call = call_bound_function;
  rt->class_array[class_arguments].exotic = &arguments_exotic;
  // The class table must already have room for the classes set above. A failure of either
  // installation is returned as a negative number, and the hooks set before it stay in place.
  if (install_promise_class(rt) < 0) return -1;
  return install_generator_classes(rt);
}

}  // namespace vjs
