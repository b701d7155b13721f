/*
 * Keeps one script runtime per thread and connects it to the host: module loading, unit suffixes,
 * character entities, promise rejections and work from other threads. The first current() on a
 * thread creates the record and its runtime; a thread_local owner tears them down when the thread
 * ends. Other threads hand over work through a table of queues under a mutex, keyed by runtime. A
 * drain runs that work first, then the script jobs, then reports the rejections nobody handled
 * meanwhile. Teardown has to empty all holders of values and atoms while the runtime still exists.
 */
#include "xdomjs/host/thread_runtime.h"

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "html/dom/fragment_navigation.h"
#include "html/values/length_spec.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/job.h"
#include "jsengine/runtime/list.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/string.h"
#include "html/dom/node.h"
#include "tool/char_ref.h"
#include "tool/engine_api.h"
#include "tool/utf8.h"
#include "html/dom/document.h"
#include "xdomjs/dom_classes.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/modules.h"
#include "xdomjs/host/style_bindings.h"
#include "xdomjs/location_class.h"
#include "xdomjs/media_query_list.h"
#include "xdomjs/units.h"

namespace vjs {

namespace {

// The runtime pointer outlives the record: holders released after the
// thread's record ended find null here and do nothing.
thread_local JSRuntime* thread_rt = nullptr;
thread_local thread_runtime* thread_record = nullptr;

// Names in native class descriptions are the calling thread's atoms, so
// scripts find the members a native object describes.
uint64_t runtime_name_atom(const char* utf8) { return uint64_t(thread_runtime::current().name_atom(utf8)); }

// Owns the record and destroys it when the thread ends.
struct record_owner {
  std::unique_ptr<thread_runtime> record;
  ~record_owner() {
    // thread_record is still set while the destructor runs, so posted work executed there reaches
    // this record through current() instead of creating a second one.
    record.reset();
    thread_record = nullptr;
  }
};
thread_local record_owner owner;

void rejection_tracker(JSContext* ctx, script_value promise, script_value reason, bool is_handled, void* opaque) {
  // `opaque` is the record that init_runtime() stored beside this hook.
  static_cast<thread_runtime*>(opaque)->track_rejection(ctx, promise, reason, is_handled);
}

char* normalize_hook(JSContext* ctx, const char* base, const char* name, void*) {
  return normalize_module_name(ctx, base, name);
}

JSModuleDef* loader_hook(JSContext* ctx, const char* name, void*) { return load_module(ctx, name); }

char* source_hook(JSContext* ctx, const char* name, size_t* length, void*) {
  return load_module_text(ctx, name, length);
}

// A character reference of JSX text: HTML's names and numbers, then the
// entities the context's document declares. The text lives in the
// context's buffer until the next call; null when unknown.
const char16_t* resolve_entity(JSContext* ctx, const char16_t* name, int length, int* out_length) {
  context* c = xcontext(ctx).full();
  // Without a full context there is no buffer to keep the text in, so the reference counts as
  // unknown.
  if (!c) return nullptr;
  tool::ustring& buffer = c->entity_text;
  const uint32_t cp = tool::html_char_ref(name, size_t(length));
  // Code points above the 16-bit range need a surrogate pair: U+1F600 becomes D83D DE00.
  if (cp >= 0x10000) {
    const char16_t pair[2] = {char16_t(0xD800 + ((cp - 0x10000) >> 10)), char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF))};
    buffer = tool::ustring(pair, 2);
  } else if (cp) {
    const char16_t unit = char16_t(cp);
    buffer = tool::ustring(&unit, 1);
  } else {
    html::document* d = c->get_document();
    // Filled separately, so an unknown name leaves the context's buffer as it was.
    tool::ustring text;
    if (!d || !d->entity_text(text, tool::to_utf8(tool::wchars(name, length)).chars())) return nullptr;
    buffer = text;
  }
  *out_length = buffer.length();
  return buffer.c_str();
}

// The comparison stops at the first difference, so a zero-terminated `p` may be shorter than the
// prefix.
bool starts_with(const char* p, const char* prefix) { return std::strncmp(p, prefix, std::strlen(prefix)) == 0; }

// Work other threads posted, by the runtime it is for. A runtime is listed
// from its creation until its record ends; posts to others are refused.
// Never destroyed: threads may post while the process exits.
struct posted_work {
  std::mutex lock;
  // The presence of a key is what counts: an empty queue means a listed runtime without work, a
  // missing key means that posts are refused.
  std::unordered_map<JSRuntime*, std::vector<std::function<void()>>> queues;
};

posted_work& posted() {
  static posted_work* work = new posted_work();
  return *work;
}

// Takes the queue of `rt` out; `close` also unlists the runtime.
std::vector<std::function<void()>> take_posted(JSRuntime* rt, bool close) {
  posted_work& w = posted();
  std::lock_guard<std::mutex> hold(w.lock);
  auto it = w.queues.find(rt);
  if (it == w.queues.end()) return {};
  // The tasks are moved out under the lock and run by the caller without it, so a task may call
  // post() itself without deadlock.
  std::vector<std::function<void()>> tasks = std::move(it->second);
  if (close) w.queues.erase(it);
  else it->second.clear();
  return tasks;
}

}  // namespace

JSRuntime* thread_js_runtime() { return thread_rt; }

// The runtime is looked up by thread, so this has to be called on the thread the value belongs to.
void release_held_value(script_value v) {
  if (JSRuntime* rt = thread_rt) release_value_rt(rt, v);
}

thread_runtime& thread_runtime::current() {
  if (thread_record) return *thread_record;
  owner.record.reset(new thread_runtime());
  // Published before init_runtime(), so that setup code asking for current() gets this record
  // rather than starting another.
  thread_record = owner.record.get();
  thread_record->init_runtime();
  return *thread_record;
}

thread_runtime* thread_runtime::current_if_any() { return thread_record; }

void thread_runtime::init_runtime() {
  if (runtime) return;
  runtime = create_runtime();
  if (!runtime) throw std::runtime_error("vjs: Cannot create runtime");
  // From here on release_held_value() has a runtime to release into on this thread.
  thread_rt = runtime;
  runtime->module_normalize = normalize_hook;
  runtime->module_loader = loader_hook;
  runtime->module_source = source_hook;
  runtime->module_loader_opaque = nullptr;
  runtime->rejection_tracker = rejection_tracker;
  runtime->rejection_tracker_opaque = this;
  runtime->number_suffix = parse_unit_literal;
  runtime->entity = resolve_entity;
  runtime->host_opaque = this;
  {
    posted_work& w = posted();
    std::lock_guard<std::mutex> hold(w.lock);
    // The lookup alone inserts an empty queue, and with that entry post() starts to accept work
    // for this runtime.
    w.queues[runtime];
  }
  // Wrappers live in node slots once a runtime exists.
  html::script_slot::set_release_hook(release_script_slot_word);
  // Layout and hit testing reach element objects' hooks from now on.
  install_element_hooks();
  // Fragment moves reach the realm's history and "hashchange".
  html::set_fragment_navigation_hook(&record_fragment_navigation);
  install_media_query_lists();
  vorlix::set_name_atom_hook(&runtime_name_atom);
  // Expanded from the same list as the enum `name`, so texts[i] belongs to name(i). A name added
  // to the list reaches both.
  static const char* const texts[] = {
#define VJS_NAME_TEXT(id, text) text,
      VJS_INTERNED_NAMES(VJS_NAME_TEXT)
#undef VJS_NAME_TEXT
  };
  for (int32_t i = 0; i < int32_t(name::count); ++i) names_[i] = intern(texts[i], std::strlen(texts[i]));
}

// The members' own destructors run after this body, when the runtime is gone, so whatever holds
// values or atoms is emptied here by hand. The posted work comes first because it may still use
// all of it.
thread_runtime::~thread_runtime() {
  if (runtime) {
    // Later posts are refused; what came before still runs here.
    for (auto& task : take_posted(runtime, true)) task();
    shared_object.clear();
    module_url_resolver.clear();
    rejections_.clear();
    globals_.clear();
    // The references are owned by registered_atoms_; name_table_ holds just indexes into it and
    // needs no release.
    for (atom a : registered_atoms_) release_atom_rt(runtime, a);
    registered_atoms_.clear();
    name_table_.clear();
    for (atom& a : names_) {
      release_atom_rt(runtime, a);
      a = 0;
    }
    clear_runtime_roots(runtime);
    // Objects that refer to each other in a cycle go away only in a collection. It has to precede
    // the check below, which would otherwise take such garbage for objects still in use.
    run_gc(runtime);
    // A context somebody never released keeps its records: the runtime is
    // abandoned then rather than freed under them.
    if (list_empty(&runtime->gc_object_list)) destroy_runtime(runtime);
    runtime = nullptr;
  }
  // Cleared last: values released through release_held_value() during the teardown still need the
  // runtime, while later releases become no-ops.
  thread_rt = nullptr;
}

atom thread_runtime::intern(const char* text, size_t length) {
  // A bare "Symbol." has exactly 7 characters and stays a string atom. The prefix remains part of
  // the text of a symbol atom.
  const bool symbol = length > 7 && std::strncmp(text, "Symbol.", 7) == 0;
  return new_atom_chars(runtime, text, length, symbol ? atom_type_symbol : atom_type_string);
}

// The first call for a text creates the atom and records its index; later calls return the same
// atom without adding a reference, so callers must not release it.
atom thread_runtime::name_atom(const char* text) {
  const std::string key(text);
  auto it = name_table_.find(key);
  if (it != name_table_.end()) return registered_atoms_[size_t(it->second)];
  const atom a = new_atom_chars(runtime, text, key.size(), atom_type_string);
  name_table_.emplace(key, int32_t(registered_atoms_.size()));
  registered_atoms_.push_back(a);
  return a;
}

tool::string thread_runtime::atom_name(atom a) {
  char buffer[65];
  return tool::string(atom_to_cstring(runtime, buffer, sizeof buffer, a));
}

void thread_runtime::set_global(const char* name, const tool::value& v) {
  const atom a = new_atom_chars(runtime, name, std::strlen(name), atom_type_string);
  for (auto& entry : globals_) {
    // Equal texts give the same atom, so comparing atoms compares names.
    if (entry.first.get() == a) {
      // The entry found has its own reference to the atom, so the one made for the lookup is
      // surplus.
      release_atom_rt(runtime, a);
      entry.second = v;
      return;
    }
  }
  // The new entry takes over the reference made above; nothing is released on this path.
  globals_.emplace_back(held_atom::adopt(a), v);
}

bool thread_runtime::remove_global(const char* name) {
  const atom a = new_atom_chars(runtime, name, std::strlen(name), atom_type_string);
  for (auto it = globals_.begin(); it != globals_.end(); ++it) {
    if (it->first.get() == a) {
      // Drops the reference of the lookup. The one of the entry goes with the erased pair.
      release_atom_rt(runtime, a);
      globals_.erase(it);
      return true;
    }
  }
  release_atom_rt(runtime, a);
  return false;
}

bool thread_runtime::has_pending_jobs() const { return runtime && !list_empty(&runtime->job_list); }

// `rt` serves only as a key and is not dereferenced, so the pointer may be that of a runtime that
// has ended.
bool thread_runtime::post(JSRuntime* rt, std::function<void()> work) {
  posted_work& w = posted();
  std::lock_guard<std::mutex> hold(w.lock);
  auto it = w.queues.find(rt);
  if (it == w.queues.end()) return false;
  it->second.push_back(std::move(work));
  return true;
}

// Asks again until the queue is found empty, so work posted by the tasks runs in the same call. A
// task that posts anew each time would keep this from returning.
bool thread_runtime::run_posted_work() {
  bool ran = false;
  for (;;) {
    std::vector<std::function<void()>> tasks = take_posted(runtime, false);
    if (tasks.empty()) return ran;
    for (auto& task : tasks) task();
    ran = true;
  }
}

bool thread_runtime::run_pending_jobs() {
  // Posted work goes first, so that script jobs it queues are run by the same drain.
  const bool posted = run_posted_work();
  // run_all_jobs() stands on the left because || would skip it if `posted` were tested first.
  return run_all_jobs() || posted;
}

bool thread_runtime::is_running_script() const { return runtime && runtime->current_frame; }

bool thread_runtime::run_all_jobs() {
  bool ran = false;
  for (;;) {
    JSContext* job_ctx = nullptr;
    // 0 means that no job was left, a negative result that the job threw. The exception is
    // reported in the job's context and the loop goes on with the next job.
    const int r = run_pending_job(runtime, &job_ctx);
    if (r == 0) break;
    ran = true;
    if (r < 0 && job_ctx) {
      (void)xcontext(job_ctx).report_exception();
    }
  }
  // Reported after the jobs, since a later job may still attach a handler, and track_rejection()
  // then takes the record off the list.
  report_unhandled_rejections();
  return ran;
}

// Called without `handled` when a promise is rejected with no handler, and with it when one is
// attached later. A promise already reported is no longer listed, so its late handling changes
// nothing.
void thread_runtime::track_rejection(JSContext* ctx, script_value promise, script_value reason, bool handled) {
  if (handled) {
    for (size_t i = 0; i < rejections_.size(); ++i) {
      if (rejections_[i].promise.get() == promise) {
        // The context is a plain counted pointer that erase() would not release.
        release_context(rejections_[i].ctx);
        rejections_.erase(rejections_.begin() + std::ptrdiff_t(i));
        return;
      }
    }
    return;
  }
  rejections_.push_back(rejection{retain_context(ctx), hvalue(promise), hvalue(reason)});
}

void thread_runtime::report_unhandled_rejections() {
  // Reporting may run script that rejects more promises: take the list.
  std::vector<rejection> pending = std::move(rejections_);
  rejections_.clear();
  for (rejection& r : pending) {
    xcontext(r.ctx).report_unhandled_rejection(r.reason.get());
    // Both values are let go before the context, which may be freed by the release that follows.
    r.promise.clear();
    r.reason.clear();
    release_context(r.ctx);
  }
}

// On entry `*end` points just behind the number; on success it is moved past the unit. When no
// unit matches, both outputs stay untouched. What follows the unit is not examined here.
bool parse_unit_literal(JSContext* ctx, double number, const char** end, script_value* out) {
  const char* p = *end;
  struct length_unit {
    const char* text;
    int32_t unit;
  };
  // "pct" before "pc", "vmin"/"vmax" before nothing shorter.
  static const length_unit lengths[] = {
      {"px", 7},   {"ppx", 23}, {"dip", 13}, {"pt", 11},   {"em", 1},    {"ch", 24}, {"rem", 22},
      {"ex", 2},   {"in", 8},   {"cm", 9},   {"mm", 10},   {"pct", 3},   {"pc", 12}, {"vw", 18},
      {"vh", 19},  {"vmin", 20}, {"vmax", 21}, {"fx", 4},   {"fr", 4},    {"%", 3},
  };
  for (const auto& l : lengths) {
    if (!starts_with(p, l.text)) continue;
    html::length_spec spec;
    spec.set_number(l.unit, number);
    *out = length_to_js(ctx, spec);
    *end = p + std::strlen(l.text);
    return true;
  }
  // Zero, negative and NaN input gives 0, as the comparison fails for them. Large input stops at
  // 4294967295, which keeps the cast in range, and fractions are cut: 1.9 gives 1.
  auto whole_ms = [](double ms) { return ms > 0 ? uint32_t(ms >= 4294967295.0 ? 4294967295.0 : ms) : 0u; };
  if (starts_with(p, "ms")) {
    *out = duration_to_js(ctx, duration_t{1, whole_ms(number)});
    *end = p + 2;
    return true;
  }
  // Both duration forms carry milliseconds, and the first member tells how they were written:
  // "1.5s" gives {0, 1500}, "1500ms" gives {1, 1500}.
  if (starts_with(p, "s")) {
    *out = duration_to_js(ctx, duration_t{0, whole_ms(number * 1000)});
    *end = p + 1;
    return true;
  }
  struct angle_unit {
    const char* text;
    int32_t unit;
  };
  // The unit is kept beside the converted value: "90deg" gives unit 1 with about 1.5708 radians.
  static const angle_unit angles[] = {{"rad", 0}, {"deg", 1}, {"turn", 3}, {"grad", 2}};
  for (const auto& a : angles) {
    if (!starts_with(p, a.text)) continue;
    *out = angle_to_js(ctx, angle_t{a.unit, angle_to_radians(a.unit, float(number))});
    *end = p + std::strlen(a.text);
    return true;
  }
  return false;
}

}  // namespace vjs
