/*
 * Builds the two kinds of script realm, one for a document and one for start-up scripts, from a
 * shared table of registration functions. Both creators make the JSContext first, then call
 * register_rows over the table, then define globals, with finish_globals last. The table is
 * process-wide and atomic, so a row replaced through set_registration affects realms made later
 * and leaves existing ones alone. drop_failure discards the exception of a failed step, so a realm
 * can lack that class or global. The bootstrap context loads its scripts here, through its loader
 * or from a file, and runs them as modules.
 */
#include "xdomjs/host/context_setup.h"

#include <array>
#include <atomic>
#include <cstring>
#include <stdexcept>

#include "html/dom/document.h"
#include "jsengine/bignum/bigfloat.h"
#include "jsengine/builtins/operator_set.h"
#include "jsengine/compiler/jsx_driver.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/vm/binary_image.h"
#include "storage/storage_module.h"
#include "tool/url.h"
#include "tool/utf8.h"
#include "xdomjs/asset_class.h"
#include "xdomjs/clipboard_object.h"
#include "xdomjs/css_object.h"
#include "xdomjs/dom_classes.h"
#include "xdomjs/element_state_class.h"
#include "xdomjs/event_class.h"
#include "xdomjs/fetch_classes.h"
#include "xdomjs/geometry_values.h"
#include "xdomjs/graphics_classes.h"
#include "xdomjs/node_lists.h"
#include "xdomjs/range_class.h"
#include "xdomjs/reactor.h"
#include "xdomjs/style_class.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/bjson_class.h"
#include "xdomjs/host/console.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/global_functions.h"
#include "xdomjs/host/native_functor.h"
#include "xdomjs/host/thread_runtime.h"
#include "xdomjs/host/value_conversion.h"
#include "xdomjs/host/window_class.h"
#include "xdomjs/env_module.h"
#include "xdomjs/locale_functions.h"
#include "xdomjs/media_query_list.h"
#include "xdomjs/navigator_object.h"
#include "xdomjs/path_module.h"
#include "xdomjs/process_module.h"
#include "xdomjs/system_module.h"
#include "xdomjs/url_class.h"
#include "xdomjs/units.h"
#include "xdomjs/audio_class.h"
#include "xdomjs/debug_module.h"
#include "xdomjs/tokenizer_class.h"
#include "xdomjs/websocket_class.h"
#include "xdomjs/zip_class.h"

namespace vjs {

namespace {

// A failed registration leaves its row out; the context goes on.
void drop_failure(xcontext& c) {
  // A failing step need not leave an exception, hence the test. Left pending, the exception would
  // be seen by the next has_exception check and blamed on a later step.
  if (has_exception(c.ctx)) release_value(c.ctx, take_exception(c.ctx));
}

void register_bigfloat(xcontext& c) {
  if (init_bigfloat(c.ctx) < 0) drop_failure(c);
}

void register_bigdecimal(xcontext& c) {
  if (init_bigdecimal(c.ctx) < 0) drop_failure(c);
}

void register_operators(xcontext& c) {
  if (init_operators(c.ctx) < 0) drop_failure(c);
}

// "@storage" opens database files by path, so pages from the network do not
// get it, as they get no file access through "@sys".
void register_storage_module(xcontext& c) {
  // The mark is read at registration, so setting it later does not take the module away. A
  // bootstrap realm keeps the default false and gets the module.
  if (context* full = c.full(); full && full->network_marked) return;
  if (::storage::declare_storage_module(c.ctx) < 0) drop_failure(c);
}

using row_table = std::array<std::atomic<registration>, registration_rows>;

// The host's own rows; the table is filled once, on first use.
void fill_host_rows(row_table& t) {
    // Each row starts null; node_iterator (5) and sys_module (43) get no function below and stay
    // null until set_registration fills them.
    for (auto& r : t) r.store(nullptr);
    auto set = [&](registration_row row, registration fn) { t[size_t(int32_t(row) - 1)].store(fn); };
    set(registration_row::node, register_node_class);
    set(registration_row::element, register_element_class);
    set(registration_row::style, register_style_class);
    set(registration_row::element_state, register_element_state_class);
    set(registration_row::document, register_document_class);
    set(registration_row::range, register_range_class);
    set(registration_row::iterator, register_iterator_classes);
    set(registration_row::node_list, register_node_list_class);
    set(registration_row::element_list, register_element_list_classes);
    set(registration_row::selection, register_selection_class);
    set(registration_row::graphics, register_graphics_class);
    set(registration_row::length, register_length_class);
    set(registration_row::angle, register_angle_class);
    set(registration_row::duration, register_duration_class);
    set(registration_row::console, register_console_class);
    set(registration_row::event, register_event_class);
    set(registration_row::request, register_request_class);
    set(registration_row::response, register_response_class);
    set(registration_row::websocket, register_websocket_class);
    set(registration_row::window, register_window_class);
    set(registration_row::native_functor, register_native_functor_class);
    set(registration_row::bjson, register_bjson_class);
    set(registration_row::reactor, register_reactor);
    set(registration_row::bigfloat, register_bigfloat);
    set(registration_row::bigdecimal, register_bigdecimal);
    set(registration_row::operators, register_operators);
    set(registration_row::system_module, register_system_module);
    set(registration_row::path_module, register_path_module);
    set(registration_row::env_module, register_env_module);
    set(registration_row::process_module, register_process_module);
    set(registration_row::url_module, register_url_module);
    set(registration_row::url_class, register_url_class);
    set(registration_row::asset, register_asset_class);
    set(registration_row::css, register_css_object);
    set(registration_row::navigator, register_navigator_object);
    set(registration_row::clipboard, register_clipboard_object);
    set(registration_row::intl, register_locale_functions);  // toLocaleString and Intl
    set(registration_row::zip, register_zip_classes);
    set(registration_row::tokenizer, register_tokenizer_class);
    set(registration_row::audio, register_audio_class);
    set(registration_row::debug_module, register_debug_module);
    set(registration_row::storage_module, register_storage_module);
}

// Both statics are initialised on the first call, which C++ guarantees happens once even with
// several threads. As set_registration goes through here too, the default rows are in place before
// its store and cannot overwrite it later.
row_table& rows() {
  static row_table table;
  static const bool filled = (fill_host_rows(table), true);
  (void)filled;
  return table;
}

// Callers do not release v afterwards. The exception marker is accepted, so a creation call can
// stand directly as the argument; the global is then left out.
void define_global(xcontext& c, const char* name, script_value v) {
  if (value_is_exception(v)) {
    drop_failure(c);
    return;
  }
  (void)define_property_value_named(c.ctx, c.ctx->global_object, name, v,
                                    property_writable | property_configurable);
}

// The JSX factory and the thread's globals (the last steps of both kinds).
void finish_globals(xcontext& c) {
  if (install_default_jsx_driver(c.ctx) < 0) drop_failure(c);
  // A value that cannot be converted loses only its own global. As this runs after the other
  // globals are defined, a thread global called "data" replaces the realm's own.
  for (const auto& [name, v] : thread_runtime::current().globals()) {
    const script_value js = c.tool_value_to_js(v);
    if (value_is_exception(js)) {
      drop_failure(c);
      continue;
    }
    (void)define_property_value(c.ctx, c.ctx->global_object, name.get(), js,
                                property_writable | property_configurable);
  }
}

}  // namespace

void set_registration(registration_row row, registration fn) {
  const int32_t i = int32_t(row) - 1;
  if (i >= 0 && i < registration_rows) rows()[size_t(i)].store(fn);
}

registration get_registration(registration_row row) {
  const int32_t i = int32_t(row) - 1;
  return i >= 0 && i < registration_rows ? rows()[size_t(i)].load() : nullptr;
}

bool is_bootstrap_row(registration_row row) {
  switch (row) {
    case registration_row::intl:
    case registration_row::iterator:
    case registration_row::length:
    case registration_row::angle:
    case registration_row::duration:
    case registration_row::asset:
    case registration_row::console:
    case registration_row::window: return true;
    default: break;
  }
  const int32_t n = int32_t(row);
  // 25 to 36 runs from system_module to reactor, and 40 upwards from bigfloat to storage_module;
  // css, clipboard and audio, 37 to 39, are left out. The test relies on the enum's order, so a
  // row inserted in the middle shifts which rows a bootstrap realm gets.
  return (n >= 25 && n <= 36) || n >= 40;
}

void register_rows(xcontext& c, bool bootstrap_only) {
  for (int32_t n = 1; n <= registration_rows; ++n) {
    const auto row = registration_row(n);
    // This stands before the bootstrap test, so both kinds of realm get the setting. Rows 40 to
    // 42, with the number types and operators, have already run by then.
    if (n == 43) c.ctx->big_number_extension = 1;
    if (bootstrap_only && !is_bootstrap_row(row)) continue;
    if (registration fn = get_registration(row)) fn(c);
  }
}

script_value xcontext::tool_value_to_js(tool::value v) { return value_to_js(ctx, std::move(v)); }

// ---- construction ----

tool::handle<context> context::set_up_for_document(html::view* v, html::document* d,
                                                   tool::array<uint8_t> startup_data) {
  tool::handle<context> c(new context(v, d));
  c->create_js_context();
  JSContext* ctx = c->ctx;
  // The mark comes first: the rows ("@sys" among them) read it.
  if (d) c->network_marked = d->from_network();
  register_rows(*c, false);
  define_global(*c, "console", console_to_js(ctx));
  script_value data = value_undefined;
  const tool::array<uint8_t> block = std::move(startup_data);
  if (block.length()) {
    // Plain values only: a data block never carries code.
    data = read_object(ctx, block.begin(), size_t(block.length()), 0, nullptr);
    if (value_is_exception(data)) {
      release_value(ctx, take_exception(ctx));
      data = value_undefined;
    }
  }
  // Catches three cases: no block, a failed decode and a block that holds undefined itself.
  if (value_is_undefined(data)) data = create_plain_object(ctx);
  define_global(*c, "data", data);
  define_document_globals(ctx);
  define_match_media(*c);
  finish_globals(*c);
  return c;
}

// ---- bootstrap ----

bootstrap_context::bootstrap_context(loader l) : context(nullptr, nullptr), loader_(std::move(l)) {}

tool::handle<bootstrap_context> bootstrap_context::create(loader l) {
  tool::handle<bootstrap_context> c(new bootstrap_context(std::move(l)));
  c->create_js_context();
  register_rows(*c, true);
  define_global(*c, "console", console_to_js(c->ctx));
  define_bootstrap_globals(c->ctx);
  define_application_object(c->ctx);
  finish_globals(*c);
  return c;
}

bool bootstrap_context::load_script_once(tool::chars url) {
  const std::string key(url.start, size_t(url.size()));
  // The key goes in before the script runs, so a script that asks for its own URL gets false
  // instead of running again without end. It stays after a failed load too, so a later call does
  // not retry. The key is the text as given: two spellings of one file count as two scripts.
  if (!script_table.try_emplace(key, tool::handle<script_def>(new script_def())).second) return false;
  return load_script_file(url);
}

bool bootstrap_context::load_script_file(tool::chars url_text) {
  tool::array<uint8_t> bytes;
  if (loader_) bytes = loader_(url_text);
  if (!bytes.length()) {
    // "home://" names a file under the program's folder.
    const tool::url u(url_text);
    if (u.scheme == tool::string("home") || u.is_file()) {
      const tool::ustring path = tool::url::file_url_to_path(url_text);
      FILE* f = std::fopen(tool::to_utf8(path.chars()).c_str(), "rb");
      if (f) {
        // Read in blocks, so the size need not be known: 10000 bytes arrive as 4096, 4096 and
        // 1808, and the next read answers 0 and ends the loop.
        uint8_t buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) (void)bytes.append(buffer, int32_t(n));
        std::fclose(f);
      }
    }
  }
  // An empty file counts as not found.
  if (!bytes.length()) return false;
  // bytes must outlive the evaluation, as the source passed is only a view of it. False also comes
  // back when the script raised, so the caller cannot tell that from a missing file.
  return eval_source(tool::chars(reinterpret_cast<const char*>(bytes.begin()), bytes.length()), url_text, true, 1);
}

}  // namespace vjs
