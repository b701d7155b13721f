#pragma once
// Signals: observable values of the component model. A source holds a
// value scripts read and write; a computed signal derives its value from a
// function of other signals; an effect runs a function whenever a signal it
// read changes. Components that read a signal while rendering are rendered
// again when it changes. Scripts see them through the class "Signal".

#include <cstdint>
#include <vector>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"
#include "tool/resource.h"
#include "xdomjs/host/hvalue.h"

namespace html {
class element;
class view;
}

namespace tool {
class value;
}

namespace vjs {

class xcontext;

// A script value a signal keeps. Signals live outside the collector's
// sight, so the cycles they close through their functions and values are
// cut when their realm shuts down: every signal is registered with its
// realm, which empties their slots then.
class signal_slot {
 public:
  script_value get() const { return value_.get(); }
  void set(JSContext*, script_value v) { value_ = hvalue(v); }
  void clear() { value_ = hvalue(); }
  bool is_empty() const { return value_.is_empty(); }

 private:
  hvalue value_;
};

class signal : public tool::resource, public tool::weakable {
 public:
  signal_slot value;
  signal_slot function;
  uint8_t busy = 0;

  // Assignment (sources only); false when refused or unchanged.
  virtual bool set_value(xcontext& c, script_value v);
  // Assignment without the sameness test (sources and computed signals).
  virtual bool send(xcontext& c, script_value v);
  // The value, recording the read for the render or computation running now.
  script_value get_tracked(xcontext& c);
  // Recomputes (computed signals), runs (effects) or answers the value.
  virtual hvalue compute(xcontext& c);
  hvalue current() const { return hvalue(value.get()); }
  virtual void dispose(xcontext& c);
  // Lets the value and the function go (the realm shuts down).
  void clear_slots();
  void add_observing_element(html::element* el);
  void add_value_element(html::element* el);
  // `dependent` read this signal: it runs again when this one changes.
  void add_dependent(signal* dependent);

  std::vector<html::element*> live_observing_elements() const;
  std::vector<html::element*> live_value_elements() const;

  tool::chars class_name() const override { return tool::chars("signal"); }

 protected:
  ~signal() override = default;
  // Stores the value and tells dependents, observing and value elements.
  void update(xcontext& c, script_value v);
  // A guarded assignment; `force` skips the sameness test.
  bool assign(xcontext& c, script_value v, bool force);
  // Calls the function with a Signal object of this as `this`; an
  // exception is reported and undefined answered (`ok` false).
  hvalue run_function(xcontext& c, bool& ok);

  struct element_entry {
    const html::element* key;
    tool::weak_handle<html::element> el;
  };
  struct dependent_entry {
    const signal* key;
    tool::weak_handle<signal> dependent;
  };
  std::vector<element_entry> observing_;
  std::vector<element_entry> value_elements_;
  std::vector<dependent_entry> dependents_;
};

tool::handle<signal> make_source_signal(JSContext* ctx, script_value initial);
// Computed signals and effects run once at creation, recording the signals
// they read then; later runs do not add dependencies.
tool::handle<signal> make_computed_signal(xcontext& c, script_value fn);
tool::handle<signal> make_effect(xcontext& c, script_value fn);

// A new Signal object for `s` (each call makes a new one).
script_value signal_to_js(JSContext* ctx, signal* s);
// The signal of a Signal object; null for other values.
signal* js_to_signal(script_value v);

// Element.signal: the signal of the calling script position, kept on the
// element object; made with `initial` on the first call from there.
script_value element_signal(xcontext& c, html::element* el, script_value self, script_value initial);

// While one lives, the signals read are recorded; at its end `el` observes
// them (a component render).
class render_tracking {
 public:
  explicit render_tracking(html::element* el);
  ~render_tracking();
  render_tracking(const render_tracking&) = delete;
  render_tracking& operator=(const render_tracking&) = delete;
  void note(signal* s);

 private:
  html::element* el_;
  render_tracking* outer_;
  std::vector<tool::handle<signal>> read_;
};

// Element values bound to signals (two-way): setting an element's value to
// a Signal, when the element has a behavior, links the element to it and
// makes it a value element; the element shows the signal's value, and its
// "input" events write its own value back into the signal.
//
// The value a value setter passes on: a Signal as its signal (a resource
// value), anything else converted as usual.
tool::value js_to_element_value(JSContext* ctx, script_value v);
// Sets the element's value the native way (the view's `native_set_value`,
// past any value the element's script class defines), binding it when `val`
// holds a signal (the signal's current value, read with tracking, is what
// the element gets). Answers what the element's value setting answered.
bool native_set_value(xcontext& c, html::view* v, html::element* el, const tool::value& val);
// When `val` holds a signal and the element has a behavior once styled for
// `v`: links the element to the signal, makes it a value element and gives
// the signal's current value (read with tracking) in `current`.
bool bind_value_signal(xcontext& c, html::view* v, html::element* el, const tool::value& val, tool::value& current);
// The signal the element's value is bound to; null when none is alive.
signal* bound_value_signal(html::element* el);
// An "input" event at a bound element: its value goes into the signal.
void write_value_to_signal(xcontext& c, html::view* v, html::element* el);

// The class "Signal" with its global constructor, and Reactor.signal,
// Reactor.computed and Reactor.effect on `reactor`.
void register_signal_class(xcontext& c, script_value reactor);

}  // namespace vjs
