/*
 * Connects a debugger written in script to the interpreter. Scripts store handlers, a breakpoint
 * list and, through the handler's answers, a step mode in the full context; the line hook reads
 * that state, decides whether a line stops and calls the handler. While the handler runs, the
 * stop's position is kept in the same state, where the call stack function reads it. The hook is
 * attached only by setting a callable breakpoint handler, and setting anything else detaches it
 * and clears the breakpoints and stepping.
 */
#include "xdomjs/debug_module.h"

#include <iterator>
#include <tuple>
#include <utility>

#include "html/dom/view.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/module.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/vm/debugger.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/console.h"
#include "xdomjs/host/context.h"
#include "xdomjs/inspector_functions.h"
#include "xdomjs/native_module.h"

namespace vjs {

namespace {

// Used as the peer's file when setBreakpointHandler gets no file name or an empty one.
constexpr const char* default_peer_file = "vorlix:debug-peer.js";

// These are the numbers a breakpoint handler returns, so peer scripts depend on the values and not
// on the names.
enum step_mode : int32_t { step_continue = 0, step_in = 1, step_out = 2, step_over = 3 };

// Stores `handler` in `slot` and answers the previous value.
script_value exchange_handler(hvalue& slot, script_value handler) {
  // The old value is moved out before the new one takes the slot. The caller gets a count of its
  // own, because `old` gives up its count when the function ends.
  hvalue old = std::exchange(slot, hvalue(handler));
  return old.is_empty() ? value_undefined : old.retained();
}

script_value set_unhandled_exception_handler(xcontext& c, script_value, int argc, script_value* argv) {
  context* full = c.full();
  if (!full) return value_undefined;
  return exchange_handler(full->unhandled_exception_handler, arg(argc, argv, 0));
}

// The context becomes the view's debug-output sink: it first receives what
// the view kept while in debug mode, then every new message.
script_value set_console_output_handler(xcontext& c, script_value, int argc, script_value* argv) {
  context* full = c.full();
  if (!full) return value_undefined;
  // The handler is stored before the view learns of its new sink, so that messages delivered
  // during set_debug_sink already find it in place.
  const script_value old = exchange_handler(full->console_output_handler, arg(argc, argv, 0));
  if (html::view* v = full->get_view()) v->set_debug_sink(full);
  return old;
}

script_value set_resource_arrival_handler(xcontext& c, script_value, int argc, script_value* argv) {
  // The previous handler is dropped here instead of being returned, and the answer is true even
  // when there is no full context.
  if (context* full = c.full()) full->resource_arrival_handler = hvalue(arg(argc, argv, 0));
  return value_true;
}

script_value set_breakpoint_handler(xcontext& c, script_value, int argc, script_value* argv) {
  context* full = c.full();
  if (!full || !full->ctx) return value_true;
  auto& d = full->debugger;
  const script_value handler = arg(argc, argv, 0);
  d.breakpoint_handler = hvalue(handler);
  if (is_callable(c.ctx, handler)) {
    const script_value name = arg(argc, argv, 1);
    tool::string file = value_is_undefined(name) ? tool::string() : js_to_string(c.ctx, name);
    // The hook never stops in this file, which keeps the debugger from halting in its own code.
    // The name is stored as an atom because the hook receives file names as atoms and compares
    // them directly.
    if (file.is_empty()) file = tool::string(default_peer_file);
    d.peer_file = held_atom::adopt(atom_from_cstring(c.ctx, file.c_str()));
    full->ctx->debugger_hook = [](JSContext* ctx, atom file_name, int line, const uint8_t* pc, int kind) {
      breakpoint_hook(ctx, file_name, line, pc, kind);
    };
  } else {
    // Clearing these keeps a handler set later from inheriting old breakpoints or a half-finished
    // step. stop_depth can stay as it is: it is read only in the step_out and step_over modes, and
    // the hook writes it whenever it stores one of those.
    full->ctx->debugger_hook = nullptr;
    d.breakpoints.clear();
    d.last_stop_file.clear();
    d.last_stop_line = 0;
    d.step_mode = step_continue;
  }
  return value_true;
}

script_value set_breakpoints(xcontext& c, script_value, int argc, script_value* argv) {
  context* full = c.full();
  if (!full) return value_true;
  // The new list is built aside and moved in whole, so a getter or conversion that throws halfway
  // leaves the old breakpoints in force. A value that is not an array produces an empty list and
  // so removes all breakpoints.
  std::vector<std::pair<held_atom, int32_t>> list;
  const script_value items = arg(argc, argv, 0);
  if (is_array(c.ctx, items) > 0) {
    for (const hvalue& item : array_to_values(c.ctx, items)) {
      hvalue name = hvalue::adopt(checked(get_property_named(c.ctx, item.get(), "filename")));
      const tool::string file = js_to_string(c.ctx, name.get());
      hvalue line = hvalue::adopt(checked(get_property_named(c.ctx, item.get(), "lineno")));
      // Interning the file name here lets the hook compare atoms at a line instead of text. The
      // match is exact, so the name must be spelled as the interpreter reports it.
      list.emplace_back(held_atom::adopt(atom_from_cstring(c.ctx, file.c_str())), js_to_int(c.ctx, line.get()));
    }
  }
  full->debugger.breakpoints = std::move(list);
  return value_true;
}

// Turns the engine's negative status into a C++ exception, so that the holders in the caller
// release a half-built object while the stack unwinds. Callers pass a value with a count to give
// away, hence the retained() calls.
void set_named(JSContext* ctx, script_value o, const char* name, script_value v) {
  if (set_property_named(ctx, o, name, v) < 0) throw exec_exception();
}

script_value frame_variables(xcontext& c, script_value, int argc, script_value* argv) {
  const int32_t level = js_to_int(c.ctx, arg(argc, argv, 0));
  context* owner = c.full();
  hvalue out = hvalue::adopt(checked(create_plain_object(c.ctx)));
  hvalue locals = hvalue::adopt(checked(debug_frame_variables(c.ctx, level)));
  hvalue closure = hvalue::adopt(checked(debug_frame_closure_variables(c.ctx, level)));
  set_named(c.ctx, out.get(), "local", sublimate(c, owner, locals.get(), true));
  set_named(c.ctx, out.get(), "closure", sublimate(c, owner, closure.get(), true));
  // The global object is borrowed from the context and must not be adopted, unlike the two
  // variable objects made above for this call.
  set_named(c.ctx, out.get(), "global", sublimate(c, owner, c.ctx->global_object, false));
  return out.retained();
}

script_value call_stack_at(xcontext& c, script_value, int argc, script_value* argv) {
  const int32_t level = js_to_int(c.ctx, arg(argc, argv, 0));
  // INT32_MAX is refused because level + 1 below would overflow.
  if (level < 0 || level == INT32_MAX) return value_undefined;
  debug_frame_record frame{};
  frame.current_line = INT32_MIN;  // stays so when there is no such frame
  (void)debug_frame_info(c.ctx, level + 1, &frame);
  if (frame.current_line == INT32_MIN) return value_undefined;
  // Adopted only after the check for a missing frame; from here on the holders release both names
  // on whichever path leaves the function.
  hvalue name = hvalue::adopt(frame.function_name);
  hvalue file = hvalue::adopt(frame.file_name);
  // The paused frame's own position is stale while the handler runs: its
  // line is the stop's.
  int32_t line = frame.current_line;
  // current_pc is set only during a stop, and the depth picks out the stopped frame. If the stop
  // was at depth 5 and the stack is now 8 deep, level 2 gives 8 - 3 = 5 and takes the stop's line;
  // other levels keep their own. A negative line is left alone.
  if (context* full = c.full(); full && full->debugger.current_pc && line >= 0 &&
                                debug_stack_depth(c.ctx) - (level + 1) == full->debugger.current_depth)
    line = full->debugger.current_line;
  hvalue out = hvalue::adopt(checked(create_plain_object(c.ctx)));
  set_named(c.ctx, out.get(), "isNative", value_from_bool(frame.is_native));
  set_named(c.ctx, out.get(), "functionName", name.retained());
  set_named(c.ctx, out.get(), "functionLineNo", value_from_int32(frame.first_line));
  // A negative line marks a frame without a source position, so no file name is given for it
  // either.
  set_named(c.ctx, out.get(), "fileName", line < 0 ? value_undefined : file.retained());
  set_named(c.ctx, out.get(), "lineNo", value_from_int32(line));
  return out.retained();
}

// Exported in this order; the misspelt name is the same function as the
// right one.
const function_list_entry debug_functions[] = {
    list_entry_function("setUnhandledExeceptionHandler", native_entry<set_unhandled_exception_handler>, 1, 0),
    list_entry_function("setUnhandledExceptionHandler", native_entry<set_unhandled_exception_handler>, 1, 0),
    list_entry_function("setConsoleOutputHandler", native_entry<set_console_output_handler>, 1, 0),
    list_entry_function("setResourceArrivalHandler", native_entry<set_resource_arrival_handler>, 1, 0),
    list_entry_function("setBreakpointHandler", native_entry<set_breakpoint_handler>, 2, 0),
    list_entry_function("setBreakpoints", native_entry<set_breakpoints>, 1, 0),
    list_entry_function("getElementByUID", native_entry<get_element_by_uid>, 1, 0),
    list_entry_function("elementNodes", native_entry<element_nodes>, 1, 0),
    list_entry_function("nodeParent", native_entry<node_parent>, 1, 0),
    list_entry_function("getUIDofElement", native_entry<get_uid_of_element>, 1, 0),
    list_entry_function("highlightElement", native_entry<highlight_element>, 1, 0),
    list_entry_function("highlightedElement", native_entry<highlighted_element>, 0, 0),
    list_entry_function("getStyleRulesOfElement", native_entry<get_style_rules_of_element>, 1, 0),
    list_entry_function("containerId", native_entry<container_id>, 0, 0),
    list_entry_function("objectKind", native_entry<object_kind>, 1, 0),
    list_entry_function("sublimatedValue", native_entry<sublimated_value>, 2, 0),
    list_entry_function("sublimatedValueElements", native_entry<sublimated_value_elements>, 1, 0),
    list_entry_function("sublimatedPrint", native_entry<sublimated_print>, 1, 0),
    list_entry_function("frameVariables", native_entry<frame_variables>, 1, 0),
    list_entry_function("callStackAt", native_entry<call_stack_at>, 1, 0),
};

// The list export skips the first two table entries, which are exported by hand below. The offset
// 2 relies on both spellings staying at the head of debug_functions.
int init_debug_module(JSContext* ctx, JSModuleDef* m) {
  // The two spellings share one function object.
  if (assign_list_exports(ctx, m, debug_functions + 2, int(std::size(debug_functions)) - 2) < 0) return -1;
  script_value fn = create_native_function(ctx, native_entry<set_unhandled_exception_handler>,
                                           "setUnhandledExceptionHandler", 1);
  if (value_is_exception(fn)) return -1;
  if (assign_module_export(ctx, m, "setUnhandledExceptionHandler", retain_value(fn)) < 0) {
    // The extra count went with the first export; the one from creation is still held here and has
    // to be released. When the first export succeeds, the second one takes it.
    release_value(ctx, fn);
    return -1;
  }
  return assign_module_export(ctx, m, "setUnhandledExeceptionHandler", fn);
}

}  // namespace

void breakpoint_hook(JSContext* ctx, uint32_t file_name, int line, const uint8_t* pc, int kind) {
  xcontext x(ctx);
  context* full = x.full();
  if (!full || !full->ctx) return;
  auto& d = full->debugger;
  const atom file = atom(file_name);
  // Tested before anything else, so that even a stop with a non-zero kind is ignored in the peer's
  // own file.
  if (file == d.peer_file.get()) return;
  // A non-zero kind stops by itself; breakpoints and the step mode are consulted only for kind 0.
  bool stop = kind != 0;
  for (size_t i = 0; !stop && i < d.breakpoints.size(); ++i)
    stop = d.breakpoints[i].first.get() == file && d.breakpoints[i].second == line;
  // -1 means not measured yet. The stack depth is taken only when a step mode compares it or a
  // stop is certain.
  int32_t depth = -1;
  if (!stop) {
    // After a stop at depth 4, step_over halts at depth 4 or less, so a called function at depth 5
    // runs through; step_out waits for depth 3 or less. step_in halts at any depth once the file
    // or line differs from the last stop.
    switch (d.step_mode) {
      case step_in: stop = !(file == d.last_stop_file.get() && line == d.last_stop_line); break;
      case step_out: stop = (depth = debug_stack_depth(ctx)) < d.stop_depth; break;
      case step_over: stop = (depth = debug_stack_depth(ctx)) <= d.stop_depth; break;
      default: break;
    }
  }
  if (!stop) return;
  // A counted copy, because the handler may call setBreakpointHandler and replace the stored one
  // while it is still running.
  const hvalue handler = d.breakpoint_handler;
  if (!is_callable(ctx, handler.get())) return;
  if (depth < 0) depth = debug_stack_depth(ctx);
  // Stops may nest (the handler's loop runs other scripts): the outer
  // stop's position comes back after the inner one.
  const auto outer = std::make_tuple(d.current_pc, d.current_line, d.current_depth);
  d.current_pc = pc;
  d.current_line = line;
  d.current_depth = depth;
  // Both kinds of error end here in a report instead of passing into the interrupted script. An
  // om::error is first raised as a script exception, so that one reporting path serves both.
  try {
    hvalue file_text = hvalue::adopt(checked(atom_to_string(ctx, file)));
    hvalue stack = hvalue::adopt(checked(debug_backtrace(ctx, pc)));
    script_value args[3] = {file_text.get(), value_from_int32(line), stack.get()};
    const hvalue answer = x.call(handler.get(), value_undefined, 3, args);
    // The mode changes only after the handler has returned and its answer has been converted. A
    // number outside step_mode, such as 7, is stored as it is and stops at no line, since the
    // switch above ignores it.
    const int32_t mode = js_to_int(ctx, answer.get());
    d.step_mode = mode;
    if (mode != step_continue) {
      // The hook is only lent the atom, so it is retained before the holder adopts it.
      d.last_stop_file = held_atom::adopt(retain_atom(ctx, file));
      d.last_stop_line = line;
      d.stop_depth = depth;
    } else {
      d.last_stop_file.clear();
      d.last_stop_line = 0;
      d.stop_depth = 0;
    }
  } catch (const exec_exception&) {
    (void)x.report_exception();
  } catch (om::error& e) {
    (void)e.raise(ctx);
    (void)x.report_exception();
  }
  // Reached after a caught error as well; otherwise current_pc would stay set and call_stack_at
  // would go on replacing lines after the stop has ended.
  std::tie(d.current_pc, d.current_line, d.current_depth) = outer;
}

// Declares each name of the table, both spellings included; init_debug_module later gives these
// exports their values.
void register_debug_module(xcontext& c) {
  declare_list_module(c.ctx, "@debug", init_debug_module, debug_functions, int(std::size(debug_functions)),
                      default_export::none);
}

}  // namespace vjs
