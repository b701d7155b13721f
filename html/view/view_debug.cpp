// Routing of diagnostics: the view's sink, its handler, the process-wide
// handler, and the ring kept for a debugger that attaches later.

#include <cstdarg>
#include <mutex>

#include "html/dom/view.h"
#include "html/view/host_services.h"
#include "tool/format.h"

namespace html {

namespace {

// The handler that was installed before the view layer's: the host's, or
// the default one.
tool::debug_output_handler process_handler;

void to_process(int32_t subsystem, int32_t severity, const char16_t* text, int32_t length) {
  if (process_handler.function) process_handler.function(process_handler.parameter, subsystem, severity, text, length);
}

// F2's channel forwards to the thread's current view, so diagnostics of the
// DOM and style code reach the view that runs them.
void forward_to_view(void*, int subsystem, int severity, const char16_t* text, int32_t length) {
  if (view* v = current_view_scope::current()) v->output_debug(subsystem, severity, text, length);
  else to_process(subsystem, severity, text, length);
}

}  // namespace

void install_debug_forwarding() {
  static std::once_flag once;
  std::call_once(once, [] {
    process_handler = tool::set_debug_output(tool::debug_output_handler{&forward_to_view, nullptr});
  });
}

void set_process_debug_handler(tool::debug_output_handler handler) {
  install_debug_forwarding();
  process_handler = handler;
}

void debug_printf(int32_t subsystem, int32_t severity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  tool::string narrow = tool::format_v(format, args);
  va_end(args);
  tool::ustring text(narrow.c_str(), narrow.length());
  if (view* v = current_view_scope::current()) v->output_debug(subsystem, severity, text.c_str(), text.length());
  else to_process(subsystem, severity, text.c_str(), text.length());
}

void view::output_debug_text(int32_t subsystem, int32_t severity, tool::chars text) {
  tool::ustring wide(text.start, text.size());
  output_debug(subsystem, severity, wide.c_str(), wide.length());
}

void view::output_debug(int32_t subsystem, int32_t severity, const char16_t* text, int32_t length) {
  if (debug_sink) {
    // Out of the field while it runs: what the sink writes takes the other
    // path instead of reaching the sink again.
    tool::handle<view_debug_output> sink = std::move(debug_sink);
    debug_sink = nullptr;
    sink->output(subsystem, severity, text, length);
    debug_sink = sink;
    return;
  }
  const bool keep = is_debug_mode();
  emit_debug_output(subsystem, severity, text, length);
  if (keep) debug_ring.push(debug_record{subsystem, severity, tool::ustring(text, length)});
}

void view::emit_debug_output(int32_t subsystem, int32_t severity, const char16_t* text, int32_t length) {
  if (debug_handler) debug_handler->output(subsystem, severity, text, length);
  else to_process(subsystem, severity, text, length);
}

void view::set_debug_sink(view_debug_output* sink) {
  debug_sink = sink;
  if (!sink) return;
  tool::array<debug_record> kept;
  for (int32_t i = 0; i < debug_ring.count(); ++i) kept.push(debug_ring[i]);
  debug_ring.clear();
  for (const auto& r : kept)
    if (debug_sink) debug_sink->output(r.subsystem, r.severity, r.text.c_str(), r.text.length());
}

}  // namespace html
