#pragma once
// The process-wide constant tables and shared objects built at start-up, and
// the registry through which later subsystems add their own start-up rows.
//
// The rows run once, in row order, single-threaded, before the first engine
// call: the tables of this library are built by the first call to startup()
// (their members are constructed in row order and destroyed in reverse at
// exit), and run_startup() then runs every registered row in order. Program
// entry points call run_startup() first thing.

#include <pthread.h>

#include <cstdint>

#include "tool/mutex.h"
#include "tool/pool.h"
#include "tool/slice.h"
#include "tool/string.h"

namespace tool {

// The rows of the start-up sequence, in order.
enum class startup_row : int {
  os_generation = 1,
  application_lock,
  default_cursor,
  global_lock,
  empty_wide_strings,
  quote_characters,
  thread_keys,
  view_table,
  views_lock,
  keyword_strings,
  default_style,
  default_layout_data,
  tag_name_table,
  default_style_parts,
  state_names,
  empty_narrow_strings,
  behavior_factory_table,
  window_state_constants,
  sys_module_list,
  font_table,
  name_pools,
  menu_labels,
  page_sizes,
  third_thread_key,
  third_name_pool,
  node_filter_constants,
  placeholder_element,
  script_module_lists,
  animation_thread_state,
  count = animation_thread_state,
};

// A constant a script class exposes: {name, definition word, value, 0}.
struct script_constant {
  const char* name;
  uint32_t definition;  // 1028: an enumerable 32-bit integer constant
  int32_t value;
  uint32_t reserved;
};
constexpr uint32_t script_constant_int32 = 0x0404;

// A function a script module exposes: {name, definition word, callback}.
struct script_function_entry {
  const char* name;
  uint32_t definition;
  void* callback;
};

// The function lists of the script modules, built on first request by the
// builder their module registers; empty until that module exists.
enum class script_function_list_id : int { sys, url, env, page, path, debug, count };
using script_function_list_builder = slice<script_function_entry> (*)();
bool register_script_function_list(script_function_list_id id, script_function_list_builder builder);
slice<script_function_entry> script_function_list(script_function_list_id id);

// A page size for paged media; lengths in thousandths of their unit.
struct page_length {
  int32_t thousandths;
  int32_t unit;  // 8 inches, 10 millimetres (the engine's length units)
};
struct page_size {
  chars name;
  page_length width;
  page_length height;
};
constexpr int32_t page_unit_in = 8;
constexpr int32_t page_unit_mm = 10;

// The objects of this library's rows.
struct startup_tables {
  int os_generation;            // 1 older than Windows 7, 2 Windows 7, 3 newer
  mutex application_lock;       // the graphics application's shared tables
  mutex global_lock;            // name registries and other process-wide tables
  ustring empty_wide[2];
  string quote_characters;      // "\"'"
  pthread_key_t thread_keys[2];
  bool thread_keys_ok[2];
  mutex views_lock;             // the window-to-view table
  ustring none_w, inherit_w;
  string none_a, inherit_a;
  string state_names[64];       // pseudo-class and pseudo-element names
  string empty_narrow[2];
  pool<string> font_family_names;
  pool<string> second_name_pool;
  ustring menu_option, menu_item, menu_many;
  pthread_key_t third_thread_key;
  bool third_thread_key_ok;
  pool<string> third_name_pool;

  startup_tables();
  ~startup_tables();
  startup_tables(const startup_tables&) = delete;
  startup_tables& operator=(const startup_tables&) = delete;
};

// This library's rows, built on the first call.
startup_tables& startup();

// Registers a row of a later subsystem: `init` runs in the row's place in the
// order when run_startup() runs, `exit` (may be null) at process exit in
// reverse order. Several registrations of one row run in registration order.
// False when called after run_startup() has run, or for a bad row.
bool register_startup_row(startup_row row, void (*init)(), void (*exit)());

// Runs the start-up sequence once; later calls do nothing.
void run_startup();

// The constant tables.
extern const char* const state_name_texts[64];
extern const script_constant window_state_constants[10];
extern const script_constant node_filter_constants[14];
extern const page_size page_sizes[39];
// The page size named `name` (exact), or null.
const page_size* find_page_size(chars name);

}  // namespace tool
