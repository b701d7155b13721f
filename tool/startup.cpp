#include "tool/startup.h"

#include <cstdlib>
#include <mutex>

namespace tool {

namespace {

// Thread-local slots hold the engine's per-thread current objects; their
// owners free what they put there.
bool create_key(pthread_key_t& key) { return pthread_key_create(&key, nullptr) == 0; }

struct registration {
  startup_row row;
  void (*init)();
  void (*exit)();
};

constexpr int max_registrations = 256;

// Plain arrays with constant initialisation: registrations may arrive from
// any translation unit's static initialisers, in any order.
struct registry {
  registration rows[max_registrations];
  int count;
  int exits_run_from;  // registrations whose exit handler is due, counted down at exit
  bool started;
};
constinit registry the_registry{};

std::mutex& registry_lock() {
  static std::mutex lock;
  return lock;
}

struct function_list_slot {
  script_function_list_builder builder;
};
constinit function_list_slot function_lists[static_cast<int>(script_function_list_id::count)]{};

void run_exits() {
  // Exit handlers in reverse start-up order.
  for (int i = the_registry.exits_run_from - 1; i >= 0; --i)
    if (the_registry.rows[i].exit) the_registry.rows[i].exit();
}

}  // namespace

startup_tables::startup_tables()
    : os_generation(3),  // the platform offers what Windows after 7 does
      quote_characters("\"'"),
      none_w(u"none"),
      inherit_w(u"inherit"),
      none_a("none"),
      inherit_a("inherit"),
      menu_option(u"option"),
      menu_item(u"menu-item"),
      menu_many(u"(many)") {
  for (int i = 0; i < 2; ++i) thread_keys_ok[i] = create_key(thread_keys[i]);
  for (int i = 0; i < 64; ++i) state_names[i] = state_name_texts[i];
  // The system module's function list is built at once; the others follow
  // with the script-module lists row.
  script_function_list(script_function_list_id::sys);
  third_thread_key_ok = create_key(third_thread_key);
  for (auto id : {script_function_list_id::url, script_function_list_id::env, script_function_list_id::page,
                  script_function_list_id::path, script_function_list_id::debug})
    script_function_list(id);
}

startup_tables::~startup_tables() {
  if (third_thread_key_ok) pthread_key_delete(third_thread_key);
  for (int i = 1; i >= 0; --i)
    if (thread_keys_ok[i]) pthread_key_delete(thread_keys[i]);
}

startup_tables& startup() {
  static startup_tables tables;
  return tables;
}

bool register_startup_row(startup_row row, void (*init)(), void (*exit)()) {
  int r = static_cast<int>(row);
  if (r < 1 || r > static_cast<int>(startup_row::count) || !init) return false;
  std::lock_guard<std::mutex> guard(registry_lock());
  if (the_registry.started || the_registry.count >= max_registrations) return false;
  the_registry.rows[the_registry.count++] = registration{row, init, exit};
  return true;
}

void run_startup() {
  {
    std::lock_guard<std::mutex> guard(registry_lock());
    if (the_registry.started) return;
    the_registry.started = true;
  }
  startup();
  // A stable sort by row keeps registrations of one row in their order.
  registration* rows = the_registry.rows;
  for (int i = 1; i < the_registry.count; ++i)
    for (int j = i; j > 0 && rows[j - 1].row > rows[j].row; --j) {
      registration t = rows[j];
      rows[j] = rows[j - 1];
      rows[j - 1] = t;
    }
  for (int i = 0; i < the_registry.count; ++i) {
    rows[i].init();
    the_registry.exits_run_from = i + 1;
  }
  std::atexit(run_exits);
}

bool register_script_function_list(script_function_list_id id, script_function_list_builder builder) {
  int i = static_cast<int>(id);
  if (i < 0 || i >= static_cast<int>(script_function_list_id::count)) return false;
  std::lock_guard<std::mutex> guard(registry_lock());
  function_lists[i].builder = builder;
  return true;
}

slice<script_function_entry> script_function_list(script_function_list_id id) {
  int i = static_cast<int>(id);
  if (i < 0 || i >= static_cast<int>(script_function_list_id::count)) return {};
  script_function_list_builder builder;
  {
    std::lock_guard<std::mutex> guard(registry_lock());
    builder = function_lists[i].builder;
  }
  // Each builder keeps its list in a function-local static: built on the first call.
  return builder ? builder() : slice<script_function_entry>();
}

const page_size* find_page_size(chars name) {
  for (const page_size& p : page_sizes)
    if (p.name == name) return &p;
  return nullptr;
}

}  // namespace tool
