/*
 * Holds values that scripts read and write, and pushes each change on to whatever read them. A
 * read through get_tracked records the reader, which is either the render_tracking now open or the
 * signal held by the context. A write goes through assign to update, which stores the value,
 * recomputes the dependents depth first, posts re-renders for observing elements and sets the
 * value of bound ones. The links to dependents and elements are weak, so something else has to
 * keep those alive. Signal objects, the realm's held list and the per-element holder of
 * element_signal do that for signals. The last part binds an element's value to a signal in both
 * directions.
 */
#include "xdomjs/signal_class.h"

#include <cinttypes>
#include <algorithm>
#include <cstdio>

#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/view.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/vm/function_bytecode.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/style_bindings.h"
#include "xdomjs/host/thread_runtime.h"
#include "xdomjs/host/value_conversion.h"
#include "xdomjs/reactor.h"

namespace vjs {

namespace {

// Handed by address to register_host_class. The conversions between signals and Signal objects use
// it, so register_signal_class has to run before them.
uint32_t signal_class_id = 0;

// The innermost render_tracking on this thread. Trackers nest by saving the previous pointer and
// putting it back when they end.
thread_local render_tracking* current_tracking = nullptr;

class signal_source final : public signal {};

class signal_computed final : public signal {
 public:
  // Plain assignment is refused, but the inherited send still works: it replaces the value and
  // tells the dependents, and the next recomputation may overwrite it.
  bool set_value(xcontext&, script_value) override { return false; }
  hvalue compute(xcontext& c) override {
    // A computation that comes back to itself, through its own function or through a dependent,
    // gets the stored value here, which ends the recursion.
    if (busy) return current();
    busy = 1;
    struct clear_busy {
      uint8_t& b;
      ~clear_busy() { b = 0; }
    } guard{busy};
    // The function slot is empty after dispose or after the realm's shutdown; the signal then
    // keeps answering what is stored.
    if (function.is_empty()) return current();
    bool ok = false;
    hvalue r = run_function(c, ok);
    // Dependents hear of a recomputation only when it succeeded and gave a different value. When
    // the function throws, the old value stays and nothing is passed on. The busy flag is still
    // set during update, so a dependent that leads back here cannot start a second run.
    if (ok && !same_value(c.ctx, value.get(), r.get())) update(c, r.get());
    return r;
  }
};

class signal_effect final : public signal {
 public:
  bool set_value(xcontext&, script_value) override { return false; }
  bool send(xcontext&, script_value) override { return false; }
  hvalue compute(xcontext& c) override {
    if (function.is_empty()) return current();
    bool ok = false;
    return run_function(c, ok);
  }
  // Besides emptying the slots, this drops the owning handle that make_effect put in the held
  // list. That may be the last one, so the caller must hold a handle of its own, as signal_dispose
  // does. The loop runs backwards so that a removal does not shift entries still to be visited.
  void dispose(xcontext& c) override {
    signal::dispose(c);
    if (auto* list = c.held_list())
      for (int32_t i = list->length() - 1; i >= 0; --i)
        if ((*list)[i].ptr() == this) (void)list->remove(i);
  }
};

}  // namespace

// ---- signal ----

namespace {

// The signals of one realm, kept first in its held list; when the realm
// shuts down the list goes, and the signals let their values go.
class signal_registry final : public tool::resource {
 public:
  // Weak, so being registered does not keep a signal alive.
  std::vector<tool::weak_handle<signal>> signals;
  size_t next_prune = 64;
  tool::chars class_name() const override { return tool::chars("signal_registry"); }

 protected:
  // Clearing the slots releases the functions and values, which may themselves refer back to
  // Signal objects; signals still alive afterwards are left with empty slots.
  ~signal_registry() override {
    for (auto& w : signals)
      if (signal* s = w.ptr()) s->clear_slots();
  }
};

void register_with_realm(xcontext& c, signal* s) {
  auto* list = c.held_list();
  // Without a held list the signal stays unregistered, and no registry will clear its slots.
  if (!list) return;
  signal_registry* registry = nullptr;
  for (int32_t i = 0; i < list->length() && !registry; ++i)
    registry = dynamic_cast<signal_registry*>((*list)[i].ptr());
  if (!registry) {
    registry = new signal_registry();
    list->push(tool::handle<tool::resource>(registry));
  }
  // The check comes before the push. For example, at 64 entries of which 40 are alive, the dead
  // ones go and the next pruning waits for max(64, 80) = 80 entries; with 10 alive it waits for 64
  // again. This spreads the cost of the scan over many registrations.
  if (registry->signals.size() >= registry->next_prune) {
    // Drop the dead entries whenever the list doubled.
    std::vector<tool::weak_handle<signal>> live;
    for (auto& w : registry->signals)
      if (w.ptr()) live.push_back(w);
    registry->signals.swap(live);
    registry->next_prune = std::max<size_t>(64, registry->signals.size() * 2);
  }
  registry->signals.push_back(tool::weak_handle<signal>(s));
}

}  // namespace

// Unlike dispose, this leaves the lists of dependents and elements alone.
void signal::clear_slots() {
  value.clear();
  function.clear();
}

bool signal::set_value(xcontext& c, script_value v) { return assign(c, v, false); }
bool signal::send(xcontext& c, script_value v) { return assign(c, v, true); }

bool signal::assign(xcontext& c, script_value v, bool force) {
  // A signal refuses writes while its own change is being passed on. An effect that reads a source
  // and also writes it therefore stops: its write runs the effect again, and the nested write is
  // turned down here.
  if (busy) return false;
  busy = 1;
  struct clear_busy {
    uint8_t& b;
    ~clear_busy() { b = 0; }
  } guard{busy};
  if (!force && same_value(c.ctx, value.get(), v)) return false;
  update(c, v);
  return true;
}

// Two recorders work side by side: an open render notes the signal for its element, and a signal
// held by the context, as during first_run, becomes a dependent. The result carries its own
// reference, which the caller must adopt or return to the engine.
script_value signal::get_tracked(xcontext& c) {
  if (current_tracking) current_tracking->note(this);
  tool::handle<tool::resource> held = c.get_held_resource();
  if (auto* reader = dynamic_cast<signal*>(held.ptr())) add_dependent(reader);
  return retain_value(value.get());
}

hvalue signal::compute(xcontext&) { return current(); }

void signal::dispose(xcontext&) {
  value.clear();
  function.clear();
  observing_.clear();
  dependents_.clear();
}

// Repeated renders of one element call this again and again; the search by key keeps them from
// adding further entries.
void signal::add_observing_element(html::element* el) {
  for (const element_entry& e : observing_)
    if (e.key == el) return;
  observing_.push_back({el, el});
}

void signal::add_value_element(html::element* el) {
  for (const element_entry& e : value_elements_)
    if (e.key == el) return;
  value_elements_.push_back({el, el});
}

void signal::add_dependent(signal* dependent) {
  // A signal that reads itself during its first run must not become its own dependent.
  if (dependent == this) return;
  for (const dependent_entry& e : dependents_)
    if (e.key == dependent) return;
  dependents_.push_back({dependent, dependent});
}

std::vector<html::element*> signal::live_observing_elements() const {
  std::vector<html::element*> out;
  for (const element_entry& e : observing_)
    if (html::element* el = e.el.ptr()) out.push_back(el);
  return out;
}

std::vector<html::element*> signal::live_value_elements() const {
  std::vector<html::element*> out;
  for (const element_entry& e : value_elements_)
    if (html::element* el = e.el.ptr()) out.push_back(el);
  return out;
}

void signal::update(xcontext& c, script_value v) {
  // Dependents run script, which may drop the last outside handle to this signal while the loop
  // still uses it.
  tool::handle<signal> hold(this);
  // The store comes first because dependents read the new value through get_tracked. As nothing is
  // batched, a signal reached by two paths runs twice. Take a = s + 1, b = s * 10 and c = a + b,
  // created in that order with s = 1, so c is 12. Setting s to 2 makes a 3, and c is recomputed as
  // 3 + 10 = 13; then b becomes 20 and c becomes 23.
  value.set(c.ctx, v);
  // Depth first, in the order they were recorded: no batching.
  {
    // A copy, because a running function may create new dependents or dispose this signal, and
    // either changes dependents_. Dependents added meanwhile are not run in this pass.
    const std::vector<dependent_entry> snapshot = dependents_;
    bool dead = false;
    for (const dependent_entry& e : snapshot) {
      tool::handle<signal> d(e.dependent.ptr());
      if (d) (void)d->compute(c);
      else dead = true;
    }
    if (dead) {
      std::vector<dependent_entry> live;
      for (const dependent_entry& e : dependents_)
        if (e.dependent.ptr()) live.push_back(e);
      dependents_.swap(live);
    }
  }
  html::view* view = c.get_view();
  auto prune = [](std::vector<element_entry>& list) {
    std::vector<element_entry> live;
    for (const element_entry& e : list)
      if (e.el.ptr()) live.push_back(e);
    list.swap(live);
  };
  // Elements that have died are dropped here, on each change, so the list does not fill up with
  // dead entries.
  prune(observing_);
  if (view)
    for (html::element* el : live_observing_elements()) {
      // One re-render waits per element, however many changes come first.
      if (el->flags2 & EF2_RERENDER_QUEUED) continue;
      el->flags2 |= EF2_RERENDER_QUEUED;
      html::event_behavior evt(el, el, BEHAVIOR_COMPONENT_RENDER, 1);
      evt.bubbles_override = 0;
      view->post_event(evt, false);
    }
  prune(value_elements_);
  if (view && !value_elements_.empty()) {
    // Converted once and shared by all bound elements, and skipped when there are none.
    const tool::value data = js_to_value(c.ctx, v);
    for (html::element* el : live_value_elements()) {
      tool::handle<html::element> hold_el(el);
      (void)el->set_value_via_view(view, data, false);
    }
  }
}

// Leaves ok false on a script exception, so that a caller can tell a failed run from a function
// that returned undefined.
hvalue signal::run_function(xcontext& c, bool& ok) {
  ok = false;
  try {
    hvalue self = hvalue::adopt(signal_to_js(c.ctx, this));
    // Failing to make the `this` object takes the same way out as an exception thrown by the
    // function.
    if (value_is_exception(self.get())) throw exec_exception();
    // A reference of its own, since the function may dispose its signal and so empty the slot
    // while it is still running.
    hvalue fn(function.get());
    hvalue r = c.call(fn.get(), self.get(), 0, nullptr);
    ok = true;
    return r;
  } catch (const exec_exception&) {
    (void)c.report_exception();
    return hvalue(value_undefined);
  }
}

tool::handle<signal> make_source_signal(JSContext* ctx, script_value initial) {
  tool::handle<signal> s(new signal_source());
  // Set directly rather than through update: a new signal has no dependents or elements to tell.
  s->value.set(ctx, initial);
  xcontext c(ctx);
  register_with_realm(c, s.ptr());
  return s;
}

namespace {

// Runs the first evaluation with the new signal held by the context, so
// the signals it reads record it as their dependent.
hvalue first_run(xcontext& c, signal* s) {
  tool::handle<tool::resource> before = c.exchange_held_resource(tool::handle<tool::resource>(s));
  struct restore {
    xcontext& c;
    tool::handle<tool::resource> before;
    ~restore() { (void)c.exchange_held_resource(std::move(before)); }
  } guard{c, std::move(before)};
  return s->compute(c);
}

void require_function(xcontext& c, script_value fn) {
  if (!is_callable(c.ctx, fn)) throw om::type_error("function expected");
}

}  // namespace

tool::handle<signal> make_computed_signal(xcontext& c, script_value fn) {
  // Checked before anything is created, so a wrong argument leaves no signal in the registry.
  require_function(c, fn);
  tool::handle<signal> s(new signal_computed());
  register_with_realm(c, s.ptr());
  s->function.set(c.ctx, fn);
  // compute has already stored a successful result that differs from the empty slot. This store
  // also covers a first run that threw: the value then becomes undefined.
  s->value.set(c.ctx, first_run(c, s.ptr()).get());
  return s;
}

tool::handle<signal> make_effect(xcontext& c, script_value fn) {
  require_function(c, fn);
  tool::handle<signal> s(new signal_effect());
  register_with_realm(c, s.ptr());
  s->function.set(c.ctx, fn);
  (void)first_run(c, s.ptr());
  // The signals an effect reads refer to it weakly, so this handle keeps it running after the
  // script drops the returned object. dispose removes it again. Computed signals get no such
  // handle and last only as long as someone holds them.
  if (auto* list = c.held_list()) list->push(tool::handle<tool::resource>(s.ptr()));
  return s;
}

// ---- render tracking ----

render_tracking::render_tracking(html::element* el) : el_(el), outer_(current_tracking) { current_tracking = this; }

// Observers are added at the end of the render, not at each read. Trackers have to end in the
// reverse order of their creation, or current_tracking would be left pointing at the wrong one.
// With a null element the reads are simply forgotten.
render_tracking::~render_tracking() {
  current_tracking = outer_;
  if (!el_) return;
  for (const auto& s : read_) s->add_observing_element(el_);
}

void render_tracking::note(signal* s) {
  for (const auto& r : read_)
    if (r.ptr() == s) return;
  // An owning handle, so a signal read early in the render is still there when the destructor
  // walks the list.
  read_.push_back(tool::handle<signal>(s));
}

// ---- the script class ----

namespace {

// Gives back the reference that signal_to_js or the constructor took for the object.
void finalize_signal(JSRuntime*, script_value object) {
  if (void* opaque = get_opaque(object, signal_class_id)) static_cast<signal*>(opaque)->release();
}

signal& this_signal(script_value v) {
  signal* s = js_to_signal(v);
  if (!s) throw om::type_error("Signal expected");
  return *s;
}

script_value signal_get_value(xcontext& c, script_value self) {
  return this_signal(self).get_tracked(c);
}
script_value signal_set_value(xcontext& c, script_value self, script_value v) {
  // Held because the dependents run script that may let go of the Signal object. The answer of
  // set_value is dropped, so assigning to the value of a computed signal or an effect does nothing
  // and raises no error.
  tool::handle<signal> s(&this_signal(self));
  (void)s->set_value(c, v);
  return value_undefined;
}
script_value signal_send(xcontext& c, script_value self, int argc, script_value* argv) {
  tool::handle<signal> s(&this_signal(self));
  // Scripts see whether the send was accepted: false for an effect, or for a signal in the middle
  // of its own change. Without an argument, undefined is sent.
  return value_from_bool(s->send(c, argc > 0 ? argv[0] : value_undefined));
}
// Tracked like a read of value, so an expression such as `s + 1` in a render also makes the
// component observe s.
script_value signal_value_of(xcontext& c, script_value self, int, script_value*) {
  return this_signal(self).get_tracked(c);
}
script_value signal_to_string(xcontext& c, script_value self, int, script_value*) {
  hvalue v = hvalue::adopt(this_signal(self).get_tracked(c));
  return to_string(c.ctx, v.get());
}
script_value signal_dispose(xcontext& c, script_value self, int, script_value*) {
  tool::handle<signal> s(&this_signal(self));
  s->dispose(c);
  return value_undefined;
}
// Reads without recording: an effect that only peeks at a signal does not run again when that
// signal changes.
script_value signal_peek(xcontext&, script_value self, int, script_value*) {
  return retain_value(this_signal(self).value.get());
}
script_value elements_to_js(xcontext& c, const std::vector<html::element*>& list) {
  hvalue out = hvalue::adopt(create_array(c.ctx));
  if (value_is_exception(out.get())) throw exec_exception();
  uint32_t i = 0;
  for (html::element* el : list)
    if (set_property_index(c.ctx, out.get(), i++, element_to_js(c.ctx, el)) < 0) throw exec_exception();
  return out.retained();
}
script_value signal_value_elements(xcontext& c, script_value self) {
  return elements_to_js(c, this_signal(self).live_value_elements());
}
script_value signal_observing_elements(xcontext& c, script_value self) {
  return elements_to_js(c, this_signal(self).live_observing_elements());
}

constexpr uint8_t accessor = property_configurable | property_enumerable;

const function_list_entry signal_members[] = {
    list_entry_string("[Symbol.toStringTag]", "Signal", property_configurable),
    list_entry_getset("value", getter_entry<signal_get_value>, setter_entry<signal_set_value>, accessor),
    list_entry_function("send", native_entry<signal_send>, 1),
    list_entry_function("valueOf", native_entry<signal_value_of>, 0),
    list_entry_function("toString", native_entry<signal_to_string>, 0),
    list_entry_function("dispose", native_entry<signal_dispose>, 0),
    list_entry_function("peek", native_entry<signal_peek>, 0),
    list_entry_getset("valueElements", getter_entry<signal_value_elements>, nullptr, accessor),
    list_entry_getset("observingElements", getter_entry<signal_observing_elements>, nullptr, accessor),
};

// Arguments are ignored: `new Signal()` starts at null, whereas Reactor.signal() without an
// argument starts at undefined.
script_value signal_constructor(JSContext* ctx, script_value new_target, int, script_value*) {
  tool::handle<signal> s = make_source_signal(ctx, value_null);
  signal* raw = s.ptr();
  // This reference belongs to the script object and is released by finalize_signal. If the object
  // cannot be made, no finalizer will run for it, so it is released below.
  raw->add_ref();
  const script_value o = create_host_object(ctx, signal_class_id, raw, new_target);
  if (value_is_exception(o)) raw->release();
  return o;
}

script_value reactor_signal(xcontext& c, script_value, int argc, script_value* argv) {
  tool::handle<signal> s = make_source_signal(c.ctx, argc > 0 ? argv[0] : value_undefined);
  return signal_to_js(c.ctx, s.ptr());
}
script_value reactor_computed(xcontext& c, script_value, int argc, script_value* argv) {
  tool::handle<signal> s = make_computed_signal(c, arg(argc, argv, 0));
  return signal_to_js(c.ctx, s.ptr());
}
script_value reactor_effect(xcontext& c, script_value, int argc, script_value* argv) {
  tool::handle<signal> s = make_effect(c, arg(argc, argv, 0));
  return signal_to_js(c.ctx, s.ptr());
}

const function_list_entry reactor_signal_members[] = {
    list_entry_function("signal", native_entry<reactor_signal>, 1),
    list_entry_function("computed", native_entry<reactor_computed>, 1),
    list_entry_function("effect", native_entry<reactor_effect>, 1),
};

// The key of the calling script position: the function's bytecode record
// and the instruction offset in it; empty outside script functions.
std::string call_site_key(JSContext* ctx) {
  for (stack_frame* f = ctx->rt->current_frame; f; f = f->prev) {
    JSFunctionBytecode* b = function_bytecode_of(f->current_function);
    if (!b) continue;
    const uint64_t offset = f->current_pc && f->current_pc >= b->byte_code ? uint64_t(f->current_pc - b->byte_code) : 0;
    char text[48];
    std::snprintf(text, sizeof text, "%" PRIxPTR ":%" PRIx64, reinterpret_cast<uintptr_t>(b), offset);
    return text;
  }
  return "0";
}

}  // namespace

script_value signal_to_js(JSContext* ctx, signal* s) {
  if (!s) return value_null;
  // Taken before the object exists, so that its finalizer always has a reference to release. On
  // failure the exception value is returned, and the caller has to check for it.
  s->add_ref();
  const script_value o = create_host_object(ctx, signal_class_id, s);
  if (value_is_exception(o)) s->release();
  return o;
}

signal* js_to_signal(script_value v) { return static_cast<signal*>(get_opaque(v, signal_class_id)); }

// Signals are kept in a plain object under a symbol property of the element object, one entry per
// call site. When a position calls with 0, the signal is then set to 5, and a re-render calls with
// 0 again, the entry is found and the value stays 5.
script_value element_signal(xcontext& c, html::element*, script_value self, script_value initial) {
  JSContext* ctx = c.ctx;
  const std::string key = call_site_key(ctx);
  const atom holder_name = thread_runtime::current().name_atom(name::symbol_signals);
  hvalue holder = hvalue::adopt(get_property(ctx, self, holder_name));
  if (value_is_exception(holder.get())) throw exec_exception();
  if (!value_is_undefined(holder.get())) {
    hvalue kept = hvalue::adopt(get_property_named(ctx, holder.get(), key.c_str()));
    if (value_is_exception(kept.get())) throw exec_exception();
    if (signal* s = js_to_signal(kept.get())) return signal_to_js(ctx, s);
  } else {
    holder = hvalue::adopt(create_plain_object(ctx));
    if (value_is_exception(holder.get())) throw exec_exception();
    // The property receives a reference of its own; the local holder keeps one for the rest of the
    // function.
    if (set_property(ctx, self, holder_name, holder.retained()) < 0) throw exec_exception();
  }
  // The property may hold something other than an object; then there is nowhere to keep the signal
  // and null is answered.
  if (!value_is_object(holder.get())) return value_null;
  tool::handle<signal> s = make_source_signal(ctx, initial);
  hvalue object = hvalue::adopt(signal_to_js(ctx, s.ptr()));
  if (value_is_exception(object.get())) throw exec_exception();
  // The stored Signal object keeps the signal alive between renders for as long as the holder
  // lives.
  if (set_property_named(ctx, holder.get(), key.c_str(), object.retained()) < 0) throw exec_exception();
  return object.retained();
}

void register_signal_class(xcontext& c, script_value reactor) {
  const script_value proto =
      register_host_class(c.ctx, {&signal_class_id, "Signal", finalize_signal, signal_members,
                                  int(std::size(signal_members)), signal_constructor, 0, nullptr, 0});
  // A failed registration is not passed on: its exception is taken and released so that it does
  // not stay pending in the context.
  if (value_is_exception(proto)) release_value(c.ctx, take_exception(c.ctx));
  else release_value(c.ctx, proto);
  if (value_is_object(reactor))
    define_function_list(c.ctx, reactor, reactor_signal_members, int(std::size(reactor_signal_members)));
}

// ---- element values bound to signals ----

namespace {

// The link from a bound element to its signal, kept among the element's
// holders.
class value_binding final : public tool::resource {
 public:
  // The address of tag_ identifies the type, so `of` can compare it before the static_cast.
  static const void* type_tag() { return &tag_; }
  bool is_of_type(const void* t) const override { return t == &tag_; }
  // Weak, and the signal's list of value elements is weak too, so neither side of a binding keeps
  // the other alive.
  tool::weak_handle<signal> bound;

  static value_binding* of(html::element* el) {
    if (el->rare().holders.is_empty()) return nullptr;
    for (const auto& h : el->rare().holders)
      if (h->is_of_type(type_tag())) return static_cast<value_binding*>(h.ptr());
    return nullptr;
  }
  // An element carries one binding at most; binding it again overwrites `bound` in the existing
  // one.
  static value_binding* ensure(html::element* el) {
    if (value_binding* b = of(el)) return b;
    auto* b = new value_binding();
    el->ensure_rare().holders.push(tool::handle<tool::resource>(b));
    return b;
  }

 private:
  static inline const char tag_ = 0;
};

}  // namespace

tool::value js_to_element_value(JSContext* ctx, script_value v) {
  if (signal* s = js_to_signal(v)) {
    tool::value out;
    // The signal travels as a resource value, which bind_value_signal recognizes later by its
    // dynamic type.
    out.set_object(s, 0);
    return out;
  }
  return js_to_value(ctx, v);
}

bool native_set_value(xcontext& c, html::view* v, html::element* el, const tool::value& val) {
  tool::handle<html::element> hold_el(el);
  // Has to last until the value is set, so it covers both the path with a view and the paths
  // without one.
  native_value_scope native(el);
  if (v) return v->native_set_value(el, val, false);
  tool::value current;
  // Without a view no style can be worked out here, so binding succeeds only if the element
  // already has its behaviors. Otherwise the value is passed on as it came.
  if (bind_value_signal(c, nullptr, el, val, current)) return el->set_value_via_view(nullptr, current, false);
  return el->set_value_via_view(nullptr, val, false);
}

bool bind_value_signal(xcontext& c, html::view* v, html::element* el, const tool::value& val, tool::value& current) {
  auto* s = dynamic_cast<signal*>(val.get_resource());
  // When false is answered, `current` is untouched and the caller must use `val` instead.
  if (!s) return false;
  // The behaviors come with the style: a script may set the value before
  // the element was ever styled.
  if (v) (void)el->used_style_of(v);
  if (!el->behaviors) return false;
  tool::handle<signal> hold(s);
  // Both directions are linked: the element finds its signal for writing back, and the signal
  // finds the element when it changes.
  value_binding::ensure(el)->bound = s;
  s->add_value_element(el);
  // Because this read is tracked, a component that binds a signal while rendering also observes
  // it.
  hvalue tracked = hvalue::adopt(s->get_tracked(c));
  current = js_to_value(c.ctx, tracked.get());
  return true;
}

signal* bound_value_signal(html::element* el) {
  value_binding* b = value_binding::of(el);
  return b ? b->bound.ptr() : nullptr;
}

// Does nothing when the element is unbound, its signal has died or its value cannot be read. It
// writes with set_value rather than send, so an equal value stops here, and so does a write
// arriving while the signal is still passing on its own change, which keeps the two directions
// from looping. An element bound to a computed signal shows its value but cannot change it.
void write_value_to_signal(xcontext& c, html::view* v, html::element* el) {
  tool::handle<signal> s(bound_value_signal(el));
  if (!s) return;
  tool::value now;
  if (!el->get_value_via_view(v, now, false)) return;
  hvalue js = hvalue::adopt(value_to_js(c.ctx, now));
  if (value_is_exception(js.get())) {
    (void)c.report_exception();
    return;
  }
  (void)s->set_value(c, js.get());
}

}  // namespace vjs
