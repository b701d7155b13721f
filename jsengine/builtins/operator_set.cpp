/*
 * Lets script objects define operators. An operator set holds functions for operands that share
 * the set, plus tables for operands carrying another set, and is stored on a prototype under a
 * symbol so that instances inherit it. create_operator_set builds one from script objects, and
 * init_operators installs the Operators function and gives the primitive prototypes default sets.
 * The call functions find the operands' sets, choose and call a function, and return 1 with a
 * result, 0 to let the caller use its ordinary behaviour, or -1 with an exception pending.
 */
#include "jsengine/builtins/operator_set.h"

#include <cstring>
#include <initializer_list>
#include <utility>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/function_call.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/vm/opcode.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/shape.h"

namespace vjs {

namespace {

// The position is the operator index used for every slot, so this order must match operator_index.
// The binary operators come first because the side tables read just the first
// binary_operator_count names.
const char* const operator_names[operator_count] = {"+", "-",  "*",   "/",  "%",   "**",  "|",  "&",  "^",  "<<",
                                                    ">>", ">>>", "==", "<", "pos", "neg", "++", "--", "~"};

// Wraps the pointer without taking a reference; callers that keep the value retain it.
script_value object_value(JSObject* p) { return value_from_ptr(tag_object, p); }

void release_slot(JSRuntime* rt, JSObject*& slot) {
  if (slot) release_value_rt(rt, object_value(slot));
  slot = nullptr;
}

// Reads `name` from `source` into `slot`: undefined leaves it empty, other
// values must be functions. False after raising.
bool read_operator(JSContext* ctx, script_value source, const char* name, JSObject** slot) {
  const script_value f = get_property_named(ctx, source, name);
  if (value_is_exception(f)) return false;
  // undefined leaves the slot null, meaning the operator is not defined. null is not accepted here
  // and fails the function check.
  if (value_is_undefined(f)) return true;
  if (check_function(ctx, f) < 0) {
    release_value(ctx, f);
    return false;
  }
  *slot = value_object(f);  // keeps the reference
  return true;
}

operator_set* set_of(script_value v) { return static_cast<operator_set*>(get_opaque(v, class_operator_set)); }

// The instruction's operator index, or -1.
int operator_index(int op) {
  switch (op) {
    case op_add: return 0;
    case op_subtract: return 1;
    case op_multiply: return 2;
    case op_divide: return 3;
    case op_remainder:
    case op_math_remainder: return 4;
    case op_power: return 5;
    case op_bitwise_or: return 6;
    case op_bitwise_and: return 7;
    case op_bitwise_xor: return 8;
    case op_shift_left: return 9;
    case op_shift_right: return 10;
    case op_shift_right_unsigned: return 11;
    case op_loose_equal:
    case op_loose_not_equal: return 12;
    // All four orderings share the "<" function; call_binary_operator_overload swaps the arguments
    // or negates the result to get the other three.
    case op_less:
    case op_less_equal:
    case op_greater:
    case op_greater_equal: return 13;
    case op_unary_plus: return 14;
    case op_negate: return 15;
    case op_increment: return 16;
    case op_decrement: return 17;
    case op_bitwise_not: return 18;
    default: return -1;
  }
}

// The first entry for the other set decides. The answer is null both when no entry matches and
// when the matching one does not define the operator.
JSObject* find_cross_operator(const operator_set_entry* table, int count, uint32_t other_index, int index) {
  for (int i = 0; i < count; ++i) {
    if (table[i].operator_index == other_index) return table[i].ops[index];
  }
  return nullptr;
}

// The operator set of a value: 1 found (*set), 0 none, -1 raised.
int find_operator_set(JSContext* ctx, script_value v, operator_set** set) {
  *set = nullptr;
  const script_value s = get_property(ctx, v, atom_symbol_operator_set);
  if (value_is_exception(s)) return -1;
  if (value_is_undefined(s)) return 0;
  *set = static_cast<operator_set*>(get_opaque_checked(ctx, s, class_operator_set));
  release_value(ctx, s);  // the prototype keeps the set alive
  return *set ? 1 : -1;
}

}  // namespace

void free_operator_set(JSRuntime* rt, script_value object) {
  // The set is absent when creation failed between making the object and attaching the set.
  auto* set = set_of(object);
  if (!set) return;
  for (JSObject*& slot : set->self_ops) release_slot(rt, slot);
  for (operator_set_entry* table : {set->left, set->right}) {
    // Picks the count by comparing pointers; if both tables are null the comparison gives
    // left_count twice, which is then 0.
    const int count = table == set->left ? set->left_count : set->right_count;
    for (int i = 0; i < count; ++i) {
      for (JSObject*& slot : table[i].ops) release_slot(rt, slot);
    }
    rt_free(rt, table);
  }
  rt_free(rt, set);
}

// Reports every function the set holds to the cycle collector. An operator function can refer back
// to the class whose prototype holds the set, and such a cycle could not be found without this.
void mark_operator_set(JSRuntime* rt, script_value object, mark_func mark) {
  auto* set = set_of(object);
  if (!set) return;
  for (JSObject* slot : set->self_ops) {
    if (slot) gc_mark_value(rt, object_value(slot), mark);
  }
  for (int side = 0; side < 2; ++side) {
    const operator_set_entry* table = side ? set->right : set->left;
    const int count = side ? set->right_count : set->left_count;
    for (int i = 0; i < count; ++i) {
      for (JSObject* slot : table[i].ops) {
        if (slot) gc_mark_value(rt, object_value(slot), mark);
      }
    }
  }
}

script_value create_operator_set(JSContext* ctx, int argc, script_value* argv, int is_primitive) {
  JSRuntime* rt = ctx->rt;
  // The counter is stored signed but used as unsigned. Stopping at the largest value keeps it from
  // wrapping to 0 and giving two sets the same index.
  if (uint32_t(rt->operator_set_count) == 0xFFFFFFFFu) return raise_type_error(ctx, "too many operators");
  const script_value object = create_object_with_proto(ctx, value_null, class_operator_set);
  if (value_is_exception(object)) return object;
  auto* set = static_cast<operator_set*>(rt_alloc_zeroed(rt, sizeof(operator_set)));
  if (!set) {
    release_value(ctx, object);
    return raise_out_of_memory(ctx);
  }
  // Attached while still zeroed, so that from here on releasing the object is the whole cleanup:
  // unread slots are null and the counts cover just the entries added.
  set_opaque(object, set);
  auto fail = [&] {
    release_value(ctx, object);
    return value_exception;
  };
  if (argc > 0) {
    for (int i = 0; i < operator_count; ++i) {
      if (!read_operator(ctx, argv[0], operator_names[i], &set->self_ops[i])) return fail();
    }
  }
  for (int a = 1; a < argc; ++a) {
    const script_value side = argv[a];
    // Each further argument names the other class as `left` or `right`, the side on which its
    // operand stands. `left` is looked at first and wins if both are present.
    script_value cls = get_property_named(ctx, side, "left");
    if (value_is_exception(cls)) return fail();
    bool into_right = true;  // a "left" class: this set's class is the right operand
    if (value_is_undefined(cls)) {
      cls = get_property_named(ctx, side, "right");
      if (value_is_exception(cls)) return fail();
      if (value_is_undefined(cls)) {
        raise_type_error(ctx, "left or right property must be present");
        return fail();
      }
      into_right = false;
    }
    const script_value proto = get_property(ctx, cls, atom_prototype);
    release_value(ctx, cls);
    if (value_is_exception(proto)) return fail();
    const script_value other = get_property(ctx, proto, atom_symbol_operator_set);
    release_value(ctx, proto);
    if (value_is_exception(other)) return fail();
    auto* other_set = static_cast<operator_set*>(get_opaque_checked(ctx, other, class_operator_set));
    const uint32_t other_index = other_set ? other_set->operator_index : 0;
    release_value(ctx, other);
    // The other class must already have an operator set; a failed check has raised. Its index,
    // copied above, is all that is kept, so the entry holds no reference to that set.
    if (!other_set) return fail();
    operator_set_entry*& table = into_right ? set->right : set->left;
    int32_t& count = into_right ? set->right_count : set->left_count;
    auto* grown = static_cast<operator_set_entry*>(rt_realloc(rt, table, sizeof(operator_set_entry) * (count + 1)));
    if (!grown) {
      raise_out_of_memory(ctx);
      return fail();
    }
    table = grown;
    // The entry is counted and cleared before its functions are read, so a failure midway frees
    // null slots rather than unset memory.
    operator_set_entry& entry = table[count++];
    std::memset(&entry, 0, sizeof entry);
    entry.operator_index = other_index;
    for (int i = 0; i < binary_operator_count; ++i) {
      if (!read_operator(ctx, side, operator_names[i], &entry.ops[i])) return fail();
    }
  }
  set->is_primitive = is_primitive;
  // The index is taken last, after all the sets named in the side tables got theirs. A set
  // therefore refers just to lower indexes, which the cross lookup relies on.
  set->operator_index = uint32_t(rt->operator_set_count);
  rt->operator_set_count = int32_t(uint32_t(rt->operator_set_count) + 1);
  return object;
}

// Attaches a set without functions, marked primitive: it lets operands of this type be recognised
// and matched in other sets' side tables. A prototype that is not an object is skipped as success.
int set_default_operator_set(JSContext* ctx, script_value prototype) {
  if (!value_is_object(prototype)) return 0;
  const script_value set = create_operator_set(ctx, 0, nullptr, 1);
  if (value_is_exception(set)) return -1;
  return define_property_value(ctx, prototype, atom_symbol_operator_set, set, 0) < 0 ? -1 : 0;
}

namespace {

// Building from new_target gives instances of a derived class that class's prototype, through
// which they inherit the operator set.
script_value operators_class_ctor(JSContext* ctx, script_value new_target, int, script_value*) {
  return create_from_constructor(ctx, new_target, class_object);
}

// Operators(selfOps, ...sideOps): a constructor whose prototype carries the new set.
script_value operators_function(JSContext* ctx, script_value, int argc, script_value* argv) {
  const script_value proto = create_object_of_class(ctx, class_object);
  if (value_is_exception(proto)) return proto;
  const script_value set = create_operator_set(ctx, argc, argv, 0);
  if (value_is_exception(set) ||
      define_property_value(ctx, proto, atom_symbol_operator_set, set, property_writable | property_configurable) <
          0) {
    release_value(ctx, proto);
    return value_exception;
  }
  const script_value ctor = create_native_function(ctx, reinterpret_cast<void*>(operators_class_ctor), "Operators",
                                                   0, call_kind_constructor, 0);
  if (value_is_exception(ctor)) {
    release_value(ctx, proto);
    return ctor;
  }
  (void)link_constructor_prototype(ctx, ctor, proto, 0, property_writable | property_configurable);
  release_value(ctx, proto);
  return ctor;
}

script_value operators_create(JSContext* ctx, script_value, int argc, script_value* argv) {
  return create_operator_set(ctx, argc, argv, 0);
}

script_value operators_update_bigint(JSContext* ctx, script_value, int argc, script_value* argv) {
  const script_value proto = get_class_prototype(ctx, class_big_int);
  const script_value s = value_is_object(proto) ? get_property(ctx, proto, atom_symbol_operator_set) : value_undefined;
  release_value(ctx, proto);
  if (value_is_exception(s)) return s;
  auto* set = static_cast<operator_set*>(get_opaque_checked(ctx, s, class_operator_set));
  release_value(ctx, s);
  if (!set) return value_exception;
  const script_value ops = argc > 0 ? argv[0] : value_undefined;
  // Indexes 3 and 5 are "/" and "**", the two BigInt operators that can be replaced. undefined
  // keeps the present function, null removes it, and a function takes its place.
  for (int index : {3, 5}) {
    const script_value f = get_property_named(ctx, ops, operator_names[index]);
    if (value_is_exception(f)) return f;
    if (value_is_undefined(f)) continue;
    if (!value_is_null(f) && check_function(ctx, f) < 0) {
      release_value(ctx, f);
      return value_exception;
    }
    release_slot(ctx->rt, set->self_ops[index]);
    if (!value_is_null(f)) set->self_ops[index] = value_object(f);
  }
  return value_undefined;
}

}  // namespace

int init_operators(JSContext* ctx) {
  ctx->operator_overloading = 1;
  const script_value f = create_native_function(ctx, operators_function, "Operators", 1);
  if (value_is_exception(f)) return -1;
  (void)define_property_value_named(ctx, f, "create", create_native_function(ctx, operators_create, "create", 1),
                                    property_writable | property_configurable);
  (void)define_property_value_named(
      ctx, f, "updateBigIntOperators",
      create_native_function(ctx, operators_update_bigint, "updateBigIntOperators", 2),
      property_writable | property_configurable);
  if (define_property_value_named(ctx, ctx->global_object, "Operators", f,
                                  property_writable | property_configurable) < 0) {
    return -1;
  }
  // These prototypes need sets so that an expression mixing a primitive with an overloading object
  // finds one on both sides.
  for (uint32_t class_id : {class_boolean, class_number, class_string, class_big_int, class_big_float,
                            class_big_decimal}) {
    const script_value proto = get_class_prototype(ctx, class_id);
    const int r = set_default_operator_set(ctx, proto);
    release_value(ctx, proto);
    if (r < 0) return -1;
  }
  return 0;
}

int call_binary_operator_overload(JSContext* ctx, script_value* out, script_value left, script_value right, int op,
                                  bool numeric, int hint) {
  if (!ctx->operator_overloading) return 0;
  operator_set *s1, *s2;
  int found = find_operator_set(ctx, left, &s1);
  // Both operands need a set. If either has none the result is 0 and the ordinary operator
  // applies; a failed lookup passes on its -1.
  if (found <= 0) return found;
  found = find_operator_set(ctx, right, &s2);
  if (found <= 0) return found;
  // Two primitive operands keep the built-in behaviour, whatever functions their sets hold.
  if (s1->is_primitive && s2->is_primitive) return 0;
  const int index = operator_index(op);
  if (index < 0 || index >= binary_operator_count) return 0;
  JSObject* f = nullptr;
  if (s1->operator_index == s2->operator_index) {
    f = s1->self_ops[index];
  } else {
    // The set with the higher index is the one that can name the other. With a vector set 7 and
    // Number's set 1, `v * 2` searches set 7's left table, filled from `{right: Number}`, and `2 *
    // v` its right table, filled from `{left: Number}`.
    if (s1->operator_index > s2->operator_index) {
      f = find_cross_operator(s1->left, s1->left_count, s2->operator_index, index);
    } else {
      f = find_cross_operator(s2->right, s2->right_count, s1->operator_index, index);
    }
    if (!f) f = s1->self_ops[index];
    if (!f) f = s2->self_ops[index];
  }
  // At least one operand overloads operators at this point, so a missing function is an error and
  // not a reason to use the built-in operator.
  if (!f) {
    raise_type_error(ctx, "operator %s: no function defined", operator_names[index]);
    return -1;
  }
  // Operands of overloading classes are passed unchanged; those with a primitive set are converted
  // first, so a Number object arrives as a number. Either way the result is owned and must be
  // released.
  auto convert = [&](script_value v, const operator_set* s) {
    if (!s->is_primitive) return retain_value(v);
    return numeric ? to_numeric(ctx, v) : to_primitive(ctx, v, hint);
  };
  script_value args[2];
  args[0] = convert(left, s1);
  if (value_is_exception(args[0])) return -1;
  args[1] = convert(right, s2);
  if (value_is_exception(args[1])) {
    release_value(ctx, args[0]);
    return -1;
  }
  // `a > b` is computed as `b < a`, and `a <= b` as the negation of `b < a`: 3 <= 5 asks whether 5
  // < 3, gets false and yields true. The swap follows the conversions so that they still run left
  // to right.
  const bool swapped = index == 13 && (op == op_less_equal || op == op_greater);
  if (swapped) std::swap(args[0], args[1]);
  const script_value function = retain_value(object_value(f));  // the call may replace the slot
  const script_value result = call_function(ctx, function, value_undefined, 2, args);
  release_value(ctx, function);
  release_value(ctx, args[0]);
  release_value(ctx, args[1]);
  if (value_is_exception(result)) return -1;
  if (index == 12 || index == 13) {
    int truth = 0;
    // An undefined answer from "<" means the operands are unordered. It skips the negation, so
    // `<=` and `>=` are false as well, as with NaN.
    if (!(index == 13 && value_is_undefined(result))) {
      truth = to_boolean(ctx, result);
      release_value(ctx, result);
      if (truth < 0) return -1;
      if (op == op_loose_not_equal || op == op_less_equal || op == op_greater_equal) truth = !truth;
    }
    *out = value_from_bool(truth);
    return 1;
  }
  *out = result;
  return 1;
}

// Takes the function from the set of a given prototype instead of from the operands, and does so
// even for a primitive set, which call_binary_operator_overload leaves alone when both sides are
// primitive. Both operands are converted to numeric values first.
int call_prototype_operator(JSContext* ctx, script_value* out, script_value prototype, script_value left,
                            script_value right, int op) {
  operator_set* s;
  const int found = find_operator_set(ctx, prototype, &s);
  if (found <= 0) return found;
  const int index = operator_index(op);
  JSObject* f = index >= 0 ? s->self_ops[index] : nullptr;
  // No function here means 0, not an error, so the caller goes on with its own arithmetic.
  if (!f) return 0;
  script_value args[2];
  args[0] = to_numeric(ctx, left);
  if (value_is_exception(args[0])) return -1;
  args[1] = to_numeric(ctx, right);
  if (value_is_exception(args[1])) {
    release_value(ctx, args[0]);
    return -1;
  }
  const script_value function = retain_value(object_value(f));
  const script_value result = call_function(ctx, function, value_undefined, 2, args);
  release_value(ctx, function);
  release_value(ctx, args[0]);
  release_value(ctx, args[1]);
  if (value_is_exception(result)) return -1;
  *out = result;
  return 1;
}

int call_unary_operator_overload(JSContext* ctx, script_value operand, int op, script_value* out) {
  if (!ctx->operator_overloading) return 0;
  operator_set* s;
  const int found = find_operator_set(ctx, operand, &s);
  if (found <= 0) return found;
  // Primitive operands keep the built-in unary operators, while an overloading class without the
  // requested one raises. "++" and "--" have slots of their own and are not derived from "+" or
  // "-".
  if (s->is_primitive) return 0;
  const int index = operator_index(op);
  if (index < 0) return 0;
  JSObject* f = s->self_ops[index];
  if (!f) {
    raise_type_error(ctx, "no overloaded operator %s", operator_names[index]);
    return -1;
  }
  const script_value function = retain_value(object_value(f));
  script_value arg = operand;
  const script_value result = call_function(ctx, function, value_undefined, 1, &arg);
  release_value(ctx, function);
  if (value_is_exception(result)) return -1;
  *out = result;
  return 1;
}

}  // namespace vjs
