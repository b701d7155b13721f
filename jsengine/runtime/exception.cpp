/*
 * Raises script errors, keeps the one pending exception of the runtime, and turns bytecode
 * positions into line numbers for backtraces. The raising helpers format a message, build an error
 * object and store it through raise_value in the runtime's current_exception, then hand back the
 * exception marker or -1 for the caller to pass on. When memory runs out they fall back to an
 * error object kept ready in the context, which has to be prepared beforehand. Backtraces walk the
 * runtime's chain of stack frames and decode each bytecode function's compact line table.
 */
#include "jsengine/runtime/exception.h"

#include <cstdio>
#include <cstring>

#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/byte_buffer.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/vm/function_bytecode.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/string.h"

namespace vjs {

// Takes over the caller's reference to `v` and releases whatever was pending, so a later raise
// replaces an earlier one. The returned marker carries no details; the value itself waits in the
// runtime.
script_value raise_value(JSContext* ctx, script_value v) {
  JSRuntime* rt = ctx->rt;
  release_value_rt(rt, rt->current_exception);
  rt->current_exception = v;
  return value_exception;
}

// Moves the reference out to the caller, who must release it or raise it again. Null in the slot
// is the mark for nothing pending.
script_value take_exception(JSContext* ctx) {
  const script_value v = ctx->rt->current_exception;
  ctx->rt->current_exception = value_null;
  return v;
}

bool has_exception(JSContext* ctx) { return !value_is_null(ctx->rt->current_exception); }

script_value raise_error_kind(JSContext* ctx, native_error_kind kind, const char* format, va_list args,
                              bool add_backtrace) {
  char message[error_message_size];
  std::vsnprintf(message, sizeof message, format, args);  // cut at 255 bytes
  script_value error = create_object_with_proto(ctx, ctx->native_error_prototypes[kind], class_error);
  if (value_is_exception(error)) {
    // Out of memory while raising: the context's ready-made error, so that
    // an exception is always pending (null only in a context without one).
    return raise_value(ctx, retain_value(ctx->out_of_memory_error));
  }
  // The error object is complete before it becomes pending, so a failure here can drop it and
  // raise the prepared one instead.
  const script_value text = string_from_utf8(ctx, message, std::strlen(message));
  if (value_is_exception(text) ||
      define_property_value(ctx, error, atom_message, text, property_writable | property_configurable) < 0) {
    // No room for the message: the error raised is the lack of memory.
    release_value(ctx, error);
    return raise_value(ctx, retain_value(ctx->out_of_memory_error));
  }
  if (add_backtrace) build_backtrace(ctx, error, nullptr, 0, 0);
  return raise_value(ctx, error);
}

// Chooses whether the backtrace is built now. It is built at once when a native function is
// running or no frame exists.
script_value raise_error_va(JSContext* ctx, native_error_kind kind, const char* format, va_list args) {
  // Script frames get their backtrace from the interpreter while it unwinds.
  const stack_frame* frame = ctx->rt->current_frame;
  const bool script_frame = frame && function_bytecode_of(frame->current_function) != nullptr;
  // While "out of memory" is being raised the backtrace is left out, since it would need further
  // allocations.
  const bool out_of_memory = ctx->rt->in_out_of_memory;
  return raise_error_kind(ctx, kind, format, args, !out_of_memory && !script_frame);
}

// Each generated function wraps raise_error_va with a fixed error kind and returns the exception
// marker, so callers can raise and return in one statement.
#define VJS_RAISE_KIND(name, kind)                                       \
  script_value name(JSContext* ctx, const char* format, ...) {           \
    va_list args;                                                        \
    va_start(args, format);                                              \
    const script_value result = raise_error_va(ctx, kind, format, args); \
    va_end(args);                                                        \
    return result;                                                       \
  }

VJS_RAISE_KIND(raise_range_error, error_range)
VJS_RAISE_KIND(raise_reference_error, error_reference)
VJS_RAISE_KIND(raise_syntax_error, error_syntax)
VJS_RAISE_KIND(raise_type_error, error_type)
VJS_RAISE_KIND(raise_internal_error, error_internal)
VJS_RAISE_KIND(raise_assertion_error, error_assertion)
#undef VJS_RAISE_KIND

namespace {

// flag_throw demands an error in any mode; flag_throw_strict demands one when the running code is
// strict.
bool should_throw(JSContext* ctx, int flags) {
  return (flags & flag_throw) || ((flags & flag_throw_strict) && is_strict_mode(ctx));
}

}  // namespace

// Returns 0 when the flags ask for a silent failure and -1 when a TypeError is now pending, so the
// caller can tell the two apart.
int raise_type_error_if(JSContext* ctx, int flags, const char* format, ...) {
  if (!should_throw(ctx, flags)) return 0;
  va_list args;
  va_start(args, format);
  raise_error_va(ctx, error_type, format, args);
  va_end(args);
  return -1;
}

int raise_read_only_if(JSContext* ctx, int flags, atom name) {
  if (!should_throw(ctx, flags)) return 0;
  raise_type_error_atom(ctx, name, "'%s' is read-only");
  return -1;
}

// `format` must hold exactly one %s, which receives the atom's text. The stack buffer has to
// outlive the formatting, which is finished when the raise returns.
script_value raise_type_error_atom(JSContext* ctx, atom name, const char* format) {
  char buffer[64];
  return raise_type_error(ctx, format, atom_to_cstring(ctx->rt, buffer, sizeof buffer, name));
}

script_value raise_syntax_error_atom(JSContext* ctx, atom name, const char* format) {
  char buffer[64];
  return raise_syntax_error(ctx, format, atom_to_cstring(ctx->rt, buffer, sizeof buffer, name));
}

script_value raise_not_an_object(JSContext* ctx) { return raise_type_error(ctx, "not an object"); }

// Building the error allocates too, and a failure there can lead back here. The flag catches that
// second entry, which raises the context's prepared error without allocating, so the recursion
// ends.
script_value raise_out_of_memory(JSContext* ctx) {
  JSRuntime* rt = ctx->rt;
  if (!rt->in_out_of_memory) {
    rt->in_out_of_memory = 1;
    raise_internal_error(ctx, "out of memory");
    rt->in_out_of_memory = 0;
  } else {
    raise_value(ctx, retain_value(ctx->out_of_memory_error));
  }
  return value_exception;
}

// Must run while memory is still available, because the raising paths merely add a reference to
// this object. On failure it returns -1 and leaves the previous out_of_memory_error in place.
int prepare_out_of_memory_error(JSContext* ctx) {
  const script_value error = create_object_with_proto(ctx, ctx->native_error_prototypes[error_internal], class_error);
  if (value_is_exception(error)) return -1;
  const script_value text = string_from_cstring(ctx, "out of memory");
  if (value_is_exception(text) ||
      define_property_value(ctx, error, atom_message, text, property_writable | property_configurable) < 0) {
    release_value(ctx, error);
    return -1;
  }
  replace_value(ctx, &ctx->out_of_memory_error, error);
  return 0;
}

// An id beyond the class table falls back to atom_no_atom instead of reading past the array.
script_value raise_class_mismatch(JSContext* ctx, uint32_t class_id) {
  char buffer[64];
  const atom name = class_id < static_cast<uint32_t>(ctx->rt->class_count)
                        ? ctx->rt->class_array[class_id].class_name
                        : atom_no_atom;
  return raise_type_error(ctx, "%s object expected", atom_to_cstring(ctx->rt, buffer, sizeof buffer, name));
}

script_value raise_not_defined(JSContext* ctx, atom name) {
  char buffer[64];
  return raise_reference_error(ctx, "'%s' is not defined", atom_to_cstring(ctx->rt, buffer, sizeof buffer, name));
}

// A zero name means the variable could not be identified, and the message then speaks of a
// "lexical variable".
script_value raise_uninitialized_error(JSContext* ctx, atom name) {
  char buffer[64];
  const char* text = name ? atom_to_cstring(ctx->rt, buffer, sizeof buffer, name) : "lexical variable";
  return raise_reference_error(ctx, "%s is not initialized", text);
}

script_value raise_var_ref_uninitialized(JSContext* ctx, JSFunctionBytecode* b, int index, bool is_closure_var) {
  atom name = atom_no_atom;
  if (is_closure_var) {
    if (b->closure_vars && index >= 0 && index < b->closure_var_count) name = b->closure_vars[index].name;
  } else {
    // vardefs lists the arguments first and the locals after them, so a local's index is shifted:
    // with 2 arguments, local 1 is slot 3. An index out of range leaves the name unset.
    const int slot = b->arg_count + index;
    if (b->vardefs && index >= 0 && slot < b->arg_count + b->var_count) name = b->vardefs[slot].name;
  }
  return raise_uninitialized_error(ctx, name);
}

script_value raise_unsupported_operation(JSContext* ctx) { return raise_type_error(ctx, "unsupported operation"); }

script_value raise_stack_overflow(JSContext* ctx) { return raise_internal_error(ctx, "stack overflow"); }

int check_stack_overflow(JSContext* ctx, size_t extra) {
  if (!stack_would_overflow(ctx->rt, extra)) return 0;
  raise_stack_overflow(ctx);
  return -1;
}

// Line tables and LEB128.

int write_uleb128(byte_buffer* b, uint32_t v) {
  // Writes seven bits at a time, lowest first, with the top bit set on each byte that has a
  // successor. 300 becomes 0xAC 0x02, and 0 still takes one byte.
  for (;;) {
    const uint8_t byte = v & 0x7F;
    v >>= 7;
    if (v == 0) return b->append_byte(byte);
    if (b->append_byte(byte | 0x80) < 0) return -1;
  }
}

// Returns the number of bytes used, or -1 with `*out` zeroed when the input ends early or the
// fifth byte still announces another. Five groups of seven bits cover 32 bits. For 0xAC 0x02 it
// computes 44 + (2 << 7) = 300 and returns 2.
int read_uleb128(uint32_t* out, const uint8_t* p, const uint8_t* end) {
  uint32_t v = 0;
  for (int i = 0; i < 5; i++) {
    if (p + i >= end) break;
    const uint8_t byte = p[i];
    v |= static_cast<uint32_t>(byte & 0x7F) << (7 * i);
    if (!(byte & 0x80)) {
      *out = v;
      return i + 1;
    }
  }
  *out = 0;
  return -1;
}

// The sign sits in the lowest bit, which keeps small negative steps short: the stored values 0, 1,
// 2, 3 decode to 0, -1, 1, -2.
int read_sleb128(int32_t* out, const uint8_t* p, const uint8_t* end) {
  uint32_t v;
  const int used = read_uleb128(&v, p, end);
  if (used < 0) {
    *out = 0;
    return -1;
  }
  *out = static_cast<int32_t>((v >> 1) ^ (0u - (v & 1)));
  return used;
}

// Replays the table's steps from position 0 and the first line until an entry starts beyond `pc`.
// Returns -1 without debug data, and the function's first line when an entry is cut short.
int find_line_number(const JSFunctionBytecode* b, uint32_t pc) {
  if (!b->has_debug) return -1;
  // A function whose code all stands on its first line has an empty table.
  if (!b->debug.line_table) return b->debug.first_line;
  const uint8_t* p = b->debug.line_table;
  const uint8_t* end = p + b->debug.line_table_length;
  uint32_t position = 0;
  int line = b->debug.first_line;
  while (p < end) {
    const uint8_t op = *p++;
    uint32_t next_pc;
    int next_line;
    // A zero byte introduces an explicit entry: an unsigned position step followed by a signed
    // line step, for steps the one-byte form cannot hold.
    if (op == 0) {
      uint32_t pc_step;
      int32_t line_step;
      int used = read_uleb128(&pc_step, p, end);
      if (used < 0) return b->debug.first_line;
      p += used;
      used = read_sleb128(&line_step, p, end);
      if (used < 0) return b->debug.first_line;
      p += used;
      next_pc = position + pc_step;
      next_line = line + line_step;
    } else {
      // One byte packs both steps: a position step of 0 to 50 and a line step of -1 to 3. For
      // example 13 gives 12 / 5 = 2 positions and 12 % 5 - 1 = 1 line.
      next_pc = position + (op - 1) / 5;
      next_line = line + (op - 1) % 5 - 1;
    }
    // An entry takes effect from its own position on, so one starting exactly at `pc` still
    // counts.
    if (next_pc > pc) break;
    position = next_pc;
    line = next_line;
  }
  return line;
}

// Function names and backtraces.

script_value function_name_value(JSContext* /*ctx*/, script_value function) {
  // Reads the function's own name slot directly, without a prototype lookup or a getter call, so
  // no script code runs while an error is being described. The result is a new reference or
  // undefined.
  JSObject* p = object_or_null(function);
  if (!p) return value_undefined;
  int index;
  shape_property* pr = find_shape_property(p->shape, atom_name, &index);
  // Other property kinds do not keep a plain value in the slot, so they must be ruled out before
  // it is read.
  if (!pr || (pr->flags & property_kind_mask) != property_normal) return value_undefined;
  const script_value v = p->properties[index].value;
  return value_is_string(v) ? retain_value(v) : value_undefined;
}

// Returns null when there is no string name; otherwise the caller gives the text back with
// release_cstring.
const char* function_name_cstring(JSContext* ctx, script_value function) {
  const script_value name = function_name_value(ctx, function);
  if (value_is_undefined(name)) return nullptr;
  size_t length;
  const char* text = value_to_cstring(ctx, &length, name);
  release_value(ctx, name);
  return text;
}

void build_backtrace(JSContext* ctx, script_value error, const char* file_name, int line, int flags) {
  JSRuntime* rt = ctx->rt;
  // Held here: a failed allocation below raises "out of memory", which
  // replaces (and may free) the pending error being annotated.
  error = retain_value(error);
  // The text is built in memory that the runtime's limit does not govern, so
  // a failing allocation here cannot recurse into raising again.
  byte_buffer b;
  byte_buffer::init(&b, byte_buffer::default_realloc, nullptr);
  if (file_name) {
    (void)b.printf("    at %s", file_name);
    // A line of -1 is left out of the text, though the lineNumber property below still receives
    // it.
    if (line != -1) (void)b.printf(":%d", line);
    (void)b.append_byte('\n');
    const script_value file = string_from_cstring(ctx, file_name);
    if (!value_is_exception(file)) {
      (void)define_property_value(ctx, error, atom_fileName, file, property_writable | property_configurable);
    }
    (void)define_property_value(ctx, error, atom_lineNumber, value_from_int32(line),
                                property_writable | property_configurable);
  }
  if (!(file_name && (flags & backtrace_no_frames_with_file))) {
    // Drops just the innermost frame from the listing.
    bool skip = flags & backtrace_skip_first;
    for (stack_frame* sf = rt->current_frame; sf; sf = sf->prev) {
      if (skip) {
        skip = false;
        continue;
      }
      const char* name = function_name_cstring(ctx, sf->current_function);
      (void)b.printf("    at %s", name && *name ? name : "<anonymous>");
      if (name) release_cstring(ctx, name);
      JSObject* p = object_or_null(sf->current_function);
      JSFunctionBytecode* fb = function_bytecode_of(sf->current_function);
      if (fb) {
        if (fb->has_debug) {
          char atom_buffer[64];
          (void)b.printf(" (%s", atom_to_cstring(rt, atom_buffer, sizeof atom_buffer, fb->debug.file_name));
          const uint32_t pc = sf->current_pc ? static_cast<uint32_t>(sf->current_pc - fb->byte_code) : 0;
          // Looks up the byte before the saved position, so a table entry that begins exactly at
          // current_pc does not supply the line.
          const int line_number = find_line_number(fb, pc - 1);
          if (line_number != -1) (void)b.printf(":%d", line_number);
          (void)b.append_byte(')');
        }
      } else if (p) {
        (void)b.printf(" (native)");
      }
      (void)b.append_byte('\n');
      // The barrier function itself is listed, and its callers stay hidden.
      if (fb && fb->backtrace_barrier) break;
    }
  }
  script_value stack = value_null;
  // The terminating zero is counted in b.size, hence the minus one when the string is made. If the
  // buffer failed at some point, stack is defined as null rather than as a partial text.
  if (!b.error && b.append_byte(0) == 0) {
    stack = string_from_utf8(ctx, reinterpret_cast<const char*>(b.data), static_cast<size_t>(b.size - 1));
    if (value_is_exception(stack)) stack = value_null;
  }
  b.release();
  (void)define_property_value(ctx, error, atom_stack, stack, property_writable | property_configurable);
  release_value(ctx, error);
}

bool is_error(script_value v) {
  JSObject* p = object_or_null(v);
  return p && p->header.class_id == class_error;
}

// Looks at the object's own shape, so a stack property inherited from a prototype does not count.
bool error_lacks_stack(JSContext*, script_value v) {
  if (!is_error(v)) return false;
  return find_shape_property(value_object(v)->shape, atom_stack, nullptr) == nullptr;
}

bool is_uncatchable_error(script_value v) {
  return is_error(v) && (value_object(v)->header.flags & object_uncatchable);
}

// The mark lives in the object's header flags, and values that are not error objects are ignored.
void set_uncatchable_error(script_value v, bool on) {
  if (!is_error(v)) return;
  JSObject* p = value_object(v);
  if (on) {
    p->header.flags |= object_uncatchable;
  } else {
    p->header.flags &= static_cast<uint8_t>(~object_uncatchable);
  }
}

// Restarts the countdown before asking the handler, whose nonzero answer stops the script. The
// error has to be raised first, because the uncatchable mark is then set on the object found in
// current_exception.
int check_interrupt(JSContext* ctx) {
  JSRuntime* rt = ctx->rt;
  ctx->interrupt_counter = interrupt_counter_reset;
  if (rt->interrupt_handler && rt->interrupt_handler(rt, rt->interrupt_opaque)) {
    raise_internal_error(ctx, "interrupted");
    set_uncatchable_error(rt->current_exception, true);
    return -1;
  }
  return 0;
}

}  // namespace vjs
