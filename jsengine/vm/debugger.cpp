/*
 * Reads the runtime's linked list of stack frames, from the current frame outwards through `prev`,
 * and copies what it finds into new script objects or a plain record. Names and values come from
 * pairing a frame's slots with the tables of its bytecode record, so a native frame yields no
 * variables. The builders own their result until they return it; when a step fails they release it
 * through `fail` and pass on the exception marker. The last two functions start from an object
 * instead and reach a class name through its prototype and `constructor`.
 */
#include "jsengine/vm/debugger.h"

#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/vm/function_bytecode.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/string.h"

namespace vjs {

namespace {

constexpr int prop_cwe = property_configurable | property_writable | property_enumerable;

stack_frame* frame_at(JSContext* ctx, int level) {
  stack_frame* sf = ctx->rt->current_frame;
  for (int i = 0; sf && i < level; i++) sf = sf->prev;
  return sf;
}

// The script function of a frame, or null for a native one.
JSFunctionBytecode* script_of(stack_frame* sf) {
  JSObject* p = object_or_null(sf->current_function);
  return p && class_is_bytecode_function(p->class_id()) ? function_bytecode_of(sf->current_function) : nullptr;
}

// Looks up the byte before `pc`, so a position at an instruction's end still falls inside that
// instruction: byte_code + 5 searches offset 4. A `pc` at or before the start takes offset 1 and
// so searches 0, which keeps the unsigned subtraction from wrapping. Without debug data or a
// position the line is -1.
int line_at(const JSFunctionBytecode* b, const uint8_t* pc) {
  if (!b->has_debug || !pc) return -1;
  const uint32_t offset = pc > b->byte_code ? static_cast<uint32_t>(pc - b->byte_code) : 1;
  return find_line_number(b, offset - 1);
}

// Adds `value` (borrowed) unless it is not yet initialised. 0 or -1.
int put(JSContext* ctx, script_value object, atom name, script_value value) {
  // A zero name or a binding still in its dead zone counts as success and is left out. The define
  // call consumes the reference it gets, hence the retain of the borrowed value.
  if (!name || value_is_uninitialized(value)) return 0;
  return define_property_value(ctx, object, name, retain_value(value), prop_cwe) < 0 ? -1 : 0;
}

script_value fail(JSContext* ctx, script_value object) {
  release_value(ctx, object);
  return value_exception;
}

}  // namespace

// A native frame, or a level deeper than the stack, is no error: the object comes back with at
// most the pending exception in it.
script_value debug_frame_variables(JSContext* ctx, int level) {
  const script_value result = create_plain_object(ctx);
  if (value_is_exception(result)) return result;
  const script_value pending = ctx->rt->current_exception;
  if (level == 0 && !value_is_null(pending) && !value_is_undefined(pending)) {
    const atom name = atom_from_cstring(ctx, "<exception>");
    // `put` skips a zero name and reports success, so a failed atom creation has to be turned into
    // -1 here.
    const int r = name ? put(ctx, result, name, pending) : -1;
    release_atom(ctx, name);
    if (r < 0) return fail(ctx, result);
  }
  stack_frame* sf = frame_at(ctx, level);
  JSFunctionBytecode* b = sf ? script_of(sf) : nullptr;
  if (!b) return result;
  const JSObject* global = object_or_null(ctx->global_object);
  // One index runs over both groups, as `vardefs` lists arguments before locals: with 2 arguments,
  // i = 3 is var_buf[1]. When two slots share a name, the later one redefines the property.
  for (int i = 0; i < b->arg_count + b->var_count; i++) {
    const var_def& vd = b->vardefs[i];
    const script_value v = i < b->arg_count ? sf->arg_buf[i] : sf->var_buf[i - b->arg_count];
    // "this" is one of the frame's variables; the global object is left out.
    if (vd.name == atom_this && object_or_null(v) == global) continue;
    if (put(ctx, result, vd.name, v) < 0) return fail(ctx, result);
  }
  return result;
}

script_value debug_frame_closure_variables(JSContext* ctx, int level) {
  const script_value result = create_plain_object(ctx);
  if (value_is_exception(result)) return result;
  stack_frame* sf = frame_at(ctx, level);
  JSFunctionBytecode* b = sf ? script_of(sf) : nullptr;
  if (!b) return result;
  // `script_of` returned a record, so the current function is known to be an object of a bytecode
  // function class and its `u.function` part may be read.
  var_ref** refs = value_object(sf->current_function)->u.function.var_refs;
  for (int i = 0; refs && i < b->closure_var_count; i++) {
    if (!refs[i]) continue;
    // The value is read through the reference's slot pointer, so it is the variable's present
    // value and not the one at the time of capture.
    if (put(ctx, result, b->closure_vars[i].name, *refs[i]->slot) < 0) return fail(ctx, result);
  }
  return result;
}

script_value debug_backtrace(JSContext* ctx, const uint8_t* pc) {
  const script_value result = create_array(ctx);
  if (value_is_exception(result)) return result;
  int id = 0;
  for (stack_frame* sf = ctx->rt->current_frame; sf; sf = sf->prev, id++) {
    const script_value entry = create_plain_object(ctx);
    if (value_is_exception(entry)) return fail(ctx, result);
    // The array takes over `entry` here, before it is filled. From now on `entry` is only
    // borrowed, and a later failure needs to release nothing but `result`.
    if (define_property_value_index(ctx, result, static_cast<uint32_t>(id), entry, prop_cwe) < 0) {
      return fail(ctx, result);
    }
    if (define_property_value_named(ctx, entry, "id", value_from_int32(id), prop_cwe) < 0) return fail(ctx, result);
    JSFunctionBytecode* b = script_of(sf);
    script_value name;
    if (!b) {
      name = string_from_cstring(ctx, "(native)");
    } else {
      const char* text = function_name_cstring(ctx, sf->current_function);
      // A function without a name gives an empty text, which is shown as "<anonymous>" just like a
      // null one.
      name = string_from_cstring(ctx, text && *text ? text : "<anonymous>");
      if (text) release_cstring(ctx, text);
    }
    if (value_is_exception(name) || define_property_value_named(ctx, entry, "name", name, prop_cwe) < 0) {
      return fail(ctx, result);
    }
    if (b && b->has_debug) {
      if (define_property_value_named(ctx, entry, "filename", atom_to_string(ctx, b->debug.file_name), prop_cwe) <
          0)
        return fail(ctx, result);
      // Only the innermost frame (id 0) uses the caller's `pc`; the outer frames, and id 0 when
      // `pc` is null, use the position saved in the frame. An unknown line leaves "lineno" out.
      const int line = line_at(b, id == 0 && pc ? pc : sf->current_pc);
      if (line != -1 && define_property_value_named(ctx, entry, "lineno", value_from_int32(line), prop_cwe) < 0) {
        return fail(ctx, result);
      }
    }
  }
  return result;
}

int debug_stack_depth(JSContext* ctx) {
  int depth = 0;
  for (stack_frame* sf = ctx->rt->current_frame; sf; sf = sf->prev) depth++;
  return depth;
}

// `out` is filled only if the walk reaches `index`. With 3 frames, index 5 returns 3 and leaves
// `out` untouched, so a caller must compare the count with the index before it reads or releases
// anything.
int debug_frame_info(JSContext* ctx, int index, debug_frame_record* out) {
  int count = 0;
  for (stack_frame* sf = ctx->rt->current_frame; sf; sf = sf->prev) {
    JSFunctionBytecode* b = script_of(sf);
    if (count++ != index) continue;
    out->is_native = b == nullptr;
    out->function_name = function_name_value(ctx, sf->current_function);
    out->first_line = 0;
    out->file_name = value_undefined;
    out->current_line = -1;
    if (b && b->has_debug) {
      out->first_line = b->debug.first_line;
      out->file_name = atom_to_string(ctx, b->debug.file_name);
      out->current_line = line_at(b, sf->current_pc);
    }
    // After the wanted frame the walk goes on merely to count the rest; a barrier on that frame
    // ends it, and the result is then index + 1.
    if (b && b->backtrace_barrier) break;
  }
  return count;
}

script_value constructor_function_name(JSContext* ctx, script_value v) {
  JSObject* p = object_or_null(v);
  if (!p || !class_is_bytecode_function(p->class_id()) || !is_constructor(v)) return value_undefined;
  // This is an ordinary property read, so a static member called `name` is what it finds, and a
  // getter there can run script or throw.
  return get_property(ctx, v, atom_name);
}

script_value object_class_name(JSContext* ctx, script_value object) {
  const script_value proto = get_prototype(ctx, object);
  if (value_is_exception(proto)) return proto;
  // Identity with this context's Object.prototype decides. An object without a prototype is not
  // plain by this test and goes on to the `constructor` lookup.
  const bool plain = value_is_object(proto) && value_object(proto) == value_object(ctx->class_prototypes[class_object]);
  release_value(ctx, proto);
  if (plain) return value_undefined;
  const script_value constructor = get_property(ctx, object, atom_constructor);
  if (value_is_exception(constructor)) return constructor;
  const script_value name = constructor_function_name(ctx, constructor);
  release_value(ctx, constructor);
  return name;
}

}  // namespace vjs
