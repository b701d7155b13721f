/*
 * Connects scripts to an element's events, commands, timers and signals through members placed on
 * the Element prototype. A member first turns `this` into an element, then converts its arguments
 * and acts on the element or on the context's view; without a view several of them answer false or
 * undefined. The listener members share the add and remove helpers, while the global ones edit the
 * view's subscription list directly. Synchronous dispatch branches on the event group and reads
 * the outcome back from the event, whereas posting takes only behavior events. Registration needs
 * the Element class to have its id already.
 */
#include "xdomjs/element_events.h"

#include <string>

#include "html/dom/command_routes.h"
#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/subscription.h"
#include "html/dom/view.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/function_call.h"
#include "jsengine/runtime/object.h"
#include "tool/utf8.h"
#include "xdomjs/dom_binding.h"
#include "xdomjs/event_class.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/object_proxy.h"
#include "xdomjs/host/style_bindings.h"
#include "xdomjs/host/timers.h"
#include "xdomjs/host/value_conversion.h"
#include "xdomjs/host/xview.h"
#include "xdomjs/listeners.h"
#include "xdomjs/signal_class.h"

namespace vjs {

namespace {

// Second flag word: a quiet editing command runs for the element, so the
// view drops the value-change notices posted for it meanwhile.
constexpr uint32_t EF2_QUIET_COMMAND = 0x20000;

// The std::string copies the characters while the temporary from js_to_string still lives, so the
// result stays valid after this statement.
std::string text_of(xcontext& c, script_value v) { return js_to_string(c.ctx, v).c_str(); }

// The names are added only when given: a listener of 5 for "click" reads "5 is not an event
// handler for click", and a null `names` leaves out the last part.
[[noreturn]] void not_a_handler(xcontext& c, script_value handler, const char* names) {
  std::string message = text_of(c, handler) + " is not an event handler";
  if (names) message += std::string(" for ") + names;
  throw om::type_error(message.c_str());
}

}  // namespace

script_value element_add_event_listener(xcontext& c, script_value self, int argc, script_value* argv) {
  html::element* el = this_element_to_change(c.ctx, self);
  const tool::ustring names = js_to_wstring(c.ctx, arg(argc, argv, 0));
  const script_value listener = arg(argc, argv, 1);
  listener_flags flags = read_listener_options(c, arg(argc, argv, 2));
  // Set only on this path; on() hands add_listeners default flags, so the two ways of subscribing
  // differ here even for the same handler.
  flags.in_added_order = 1;
  // A null listener removes instead of adding. The options are read before this test because their
  // capture flag selects what is removed.
  if (value_is_null(listener)) {
    each_event_name(names.chars(),
                    [&](tool::wchars name) { (void)remove_listeners(c.ctx, el, name, value_undefined, flags.capture); });
    // The caller owns the returned value, so `self` needs a reference of its own. Answering the
    // element lets calls be chained.
    return retain_value(self);
  }
  if (!is_event_listener(c.ctx, listener)) not_a_handler(c, listener, tool::to_utf8(names.chars()).c_str());
  add_listeners(c.ctx, el, names.chars(), tool::wchars(), listener, flags);
  return retain_value(self);
}

script_value element_remove_event_listener(xcontext& c, script_value self, int argc, script_value* argv) {
  html::element* el = this_element_to_change(c.ctx, self);
  const tool::ustring names = js_to_wstring(c.ctx, arg(argc, argv, 0));
  // Only the capture flag of the options matters for a removal; the others are read but not
  // compared.
  const listener_flags flags = read_listener_options(c, arg(argc, argv, 2));
  each_event_name(names.chars(),
                  [&](tool::wchars name) { (void)remove_listeners(c.ctx, el, name, arg(argc, argv, 1), flags.capture); });
  return retain_value(self);
}

namespace {

script_value element_on(xcontext& c, script_value self, int argc, script_value* argv) {
  html::element* el = this_element_to_change(c.ctx, self);
  const tool::ustring names = js_to_wstring(c.ctx, arg(argc, argv, 0));
  tool::ustring selector;
  script_value handler = arg(argc, argv, 1);
  // Two forms: (names, handler) and (names, selector, handler). The count of arguments decides, so
  // an explicit third argument turns the second into a selector even if it is a function.
  if (argc > 2) {
    selector = js_to_wstring(c.ctx, argv[1]);
    handler = argv[2];
  }
  if (!is_event_listener(c.ctx, handler)) not_a_handler(c, handler, nullptr);
  add_listeners(c.ctx, el, names.chars(), selector.chars(), handler, listener_flags());
  return retain_value(self);
}

script_value element_off(xcontext& c, script_value self, int argc, script_value* argv) {
  html::element* el = this_element_to_change(c.ctx, self);
  const script_value what = arg(argc, argv, 0);
  // A listener removes by identity whatever the event name. Anything else is converted to text and
  // taken as names, with 255 passed where removeEventListener passes the capture flag.
  if (is_event_listener(c.ctx, what)) (void)remove_listeners_of(el, what);
  else (void)remove_listeners(c.ctx, el, js_to_wstring(c.ctx, what).chars(), value_undefined, 255);
  return retain_value(self);
}

// ---- global subscriptions ----

script_value element_on_global_event(xcontext& c, script_value self, int argc, script_value* argv) {
  html::element* el = this_element_to_change(c.ctx, self);
  const script_value handler = arg(argc, argv, 1);
  // The handler is checked before the view, so a bad handler gives its own error even for an
  // element outside a view.
  if (!is_event_listener(c.ctx, handler)) not_a_handler(c, handler, nullptr);
  auto* v = dynamic_cast<xview*>(c.get_view());
  // The cast gives null both for no view and for a view that is not an xview, and both end in this
  // error.
  if (!v) throw om::type_error("element is not in DOM");
  const tool::ustring names = js_to_wstring(c.ctx, arg(argc, argv, 0));
  each_event_name(names.chars(), [&](tool::wchars name) {
    // One subscription is made per name, so offGlobalEvent can later remove a single name from a
    // list that was added in one call.
    tool::handle<html::subscription> s(new html::subscription());
    s->parse(name);
    s->receiver = el;
    s->handler.set_native_object(new object_proxy(c.ctx, handler), 0);
    v->subscriptions.push(s);
    el->flags2 |= EF2_WINDOW_SUBSCRIPTIONS;
    v->note_listener(name);
  });
  return retain_value(self);
}

script_value element_off_global_event(xcontext& c, script_value self, int argc, script_value* argv) {
  html::element* el = this_element_to_change(c.ctx, self);
  auto* v = dynamic_cast<xview*>(c.get_view());
  if (!v) return retain_value(self);
  const script_value what = arg(argc, argv, 0);
  // Three cases follow: a handler removes its own subscriptions, a string removes those that match
  // its parsed name, and any other value sets no filter, so all subscriptions of this element go.
  const bool by_handler = is_event_listener(c.ctx, what);
  html::subscription pattern;
  const bool by_name = !by_handler && value_is_string(what);
  if (by_name) pattern.parse(js_to_wstring(c.ctx, what).chars());
  // Walked from the end because a removal moves the later entries down; going forward would skip
  // the one after each removed entry.
  for (int32_t i = v->subscriptions.length() - 1; i >= 0; --i) {
    const html::subscription& s = *v->subscriptions[i];
    if (s.receiver.ptr() != el) continue;
    if (by_handler && !has_handler(s, what)) continue;
    if (by_name && !s.same_as(pattern)) continue;
    (void)v->subscriptions.remove(i);
  }
  return retain_value(self);
}

// ---- sending and posting ----

bool post_behavior(xcontext& c, html::element* el, html::event& evt) {
  // Events of the other groups are not posted; they are left untouched.
  if (evt.event_group() != html::EVENT_GROUP_BEHAVIOR) return false;
  html::view* v = c.get_view();
  if (!v) return false;
  auto& b = static_cast<html::event_behavior&>(evt);
  b.set_target(el);
  b.set_source(el);
  v->post_event(b, false);
  return false;
}

}  // namespace

script_value element_dispatch_event(xcontext& c, script_value self, int argc, script_value* argv) {
  html::element* el = this_element_to_change(c.ctx, self);
  html::event* evt = js_to_event(arg(argc, argv, 0));
  // A truthy second argument posts the event instead of sending it, and then the target is set by
  // post_behavior.
  const bool async = c.value_to_bool(arg(argc, argv, 1));
  if (async) return value_from_bool(post_behavior(c, el, *evt));
  auto* v = dynamic_cast<xview*>(c.get_view());
  if (!v) return value_false;
  // Handlers can drop the last outside reference to the view, the element or the event, so all
  // three are held until the result is read. `nesting` is declared after the view's handle and so
  // is destroyed while the view is still held.
  tool::handle<xview> hold_view(v);
  xview::dispatch_nesting nesting(*v);
  tool::handle<html::element> hold(el);
  tool::handle<html::event> hold_event(evt);
  // False exactly when a handler called preventDefault on a cancelable event.
  const auto result = [&] { return value_from_bool(!(evt->cancelable() && (evt->type & html::event_cancelled))); };
  switch (evt->event_group()) {
    case html::EVENT_GROUP_MOUSE: {
      auto& m = static_cast<html::event_mouse&>(*evt);
      m.set_target(el);
      // A bubbling event takes the view's route. One that does not bubble goes only to the
      // element's own default handling, and the handled bit is then set here.
      if (m.bubbles()) (void)v->send_mouse_event(el, m);
      else if (el->on_mouse_default(v, m)) m.type |= html::event_handled;
      return result();
    }
    case html::EVENT_GROUP_KEY: {
      auto& k = static_cast<html::event_key&>(*evt);
      k.set_target(el);
      // Key events go straight to the element's default handling; unlike mouse events, they do not
      // test bubbles().
      if (el->on_key_default(v, k)) k.type |= html::event_handled;
      return result();
    }
    case html::EVENT_GROUP_FOCUS: {
      evt->set_target(el);
      (void)v->send_focus_event(el, static_cast<html::event_focus&>(*evt), false);
      return result();
    }
    case html::EVENT_GROUP_BEHAVIOR: {
      auto& b = static_cast<html::event_behavior&>(*evt);
      b.set_target(el);
      b.set_source(el);
      (void)v->send_event(b);
      return result();
    }
    // Events of any other group are not delivered, and the answer is the same false as for a
    // cancelled one.
    default: return value_false;
  }
}

namespace {

script_value element_post_event(xcontext& c, script_value self, int argc, script_value* argv) {
  html::element* el = this_element_to_change(c.ctx, self);
  return value_from_bool(post_behavior(c, el, *js_to_event(arg(argc, argv, 0))));
}

script_value element_post(xcontext& c, script_value self, int argc, script_value* argv) {
  html::element* el = this_element_to_change(c.ctx, self);
  const script_value what = arg(argc, argv, 0);
  // post() takes either a function or an event; what is not callable is treated as an event and
  // goes the way of postEvent.
  if (!is_callable(c.ctx, what)) return value_from_bool(post_behavior(c, el, *js_to_event(what)));
  const script_value flag = arg(argc, argv, 1);
  // Uniqueness is the default: post(fn) and post(fn, undefined) are unique, while post(fn, null)
  // and post(fn, false) are not.
  const bool unique = argc < 2 || value_is_undefined(flag) || c.value_to_bool(flag);
  auto* v = dynamic_cast<xview*>(c.get_view());
  if (!v) return value_false;
  v->post_script_call(el, what, unique);
  return value_true;
}

// ---- widget methods and commands ----

script_value element_xcall(xcontext& c, script_value self, int argc, script_value* argv) {
  html::element* el = this_element_to_change(c.ctx, self);
  html::method_params call;
  call.id = html::method_params::script_call;
  call.name = js_to_string(c.ctx, arg(argc, argv, 0));
  // Argument 0 is the method name, so the method's own arguments start at 1.
  for (int i = 1; i < argc; ++i) call.arguments.push(js_to_value(c.ctx, argv[i]));
  tool::handle<html::element> hold(el);
  if (!el->call_behavior_method(c.get_view(), call))
    throw om::type_error((std::string("unknown name '") + call.name.c_str() + "'").c_str());
  return value_to_js(c.ctx, std::move(call.result));
}

script_value element_query_command(xcontext& c, script_value self, int argc, script_value* argv) {
  html::element* el = this_element_to_change(c.ctx, self);
  const tool::ustring name = js_to_wstring(c.ctx, arg(argc, argv, 0));
  const tool::value value = js_to_value(c.ctx, arg(argc, argv, 1));
  html::view* v = c.get_view();
  if (!v) return value_undefined;
  tool::handle<html::element> hold(el);
  html::command_state state = html::query_command(v, el, el, name.chars(), value);
  // Undefined means that nothing handled the query, which keeps it apart from a handled command
  // whose state is false.
  return state.handled ? value_to_js(c.ctx, std::move(state.state)) : value_undefined;
}

script_value element_exec_command(xcontext& c, script_value self, int argc, script_value* argv) {
  html::element* el = this_element_to_change(c.ctx, self);
  const tool::ustring name = js_to_wstring(c.ctx, arg(argc, argv, 0));
  const tool::value value = js_to_value(c.ctx, arg(argc, argv, 1));
  const bool quiet = c.value_to_bool(arg(argc, argv, 2));
  html::view* v = c.get_view();
  // Undefined here means the command was never tried; a command that was tried answers true or
  // false.
  if (name.is_empty() || !v) return value_undefined;
  tool::handle<html::element> hold(el);
  // Layout is brought up to date before the command runs, for an element whose layout is marked
  // invalid.
  if (!(el->flags & html::EF_LAYOUT_VALID)) v->ensure_size(el);
  // The earlier bit is kept for nested commands: if an outer quiet command set 0x20000, an inner
  // one ends with it still set. An inner command that is not quiet also runs with the outer bit
  // on.
  const uint32_t saved = el->flags2 & EF2_QUIET_COMMAND;
  if (quiet) el->flags2 |= EF2_QUIET_COMMAND;
  const bool done = html::execute_command(v, el, name.chars(), value);
  // Only this one bit is put back, so other changes the command made to flags2 survive.
  el->flags2 = (el->flags2 & ~EF2_QUIET_COMMAND) | saved;
  return value_from_bool(done);
}

// ---- timers and signals ----

// A timer's identity: the two words of its function value.
uint64_t timer_identity(script_value fn) { return uint64_t(fn.high) << 32 | fn.low; }

script_value element_timer(xcontext& c, script_value self, int argc, script_value* argv) {
  html::element* el = this_element_to_change(c.ctx, self);
  const script_value period = arg(argc, argv, 0);
  if (!value_is_number(period)) throw om::type_error("int expected");
  const int32_t ms = js_to_int(c.ctx, period);
  const script_value fn = arg(argc, argv, 1);
  html::view* v = c.get_view();
  if (!is_callable(c.ctx, fn) || !v) return value_false;
  // The function value itself identifies the timer. A closure created anew on each call has
  // another key, so it neither replaces nor stops the earlier timer.
  const uint64_t key = timer_identity(fn);
  // Stopping first makes a second call with the same function restart the timer with the new
  // period; with a period of 0 the stop is all that happens.
  v->stop_timer(el, key, html::TIMER_SCRIPT);
  if (ms == 0) return value_false;
  (void)v->start_timer(el, ms, key, html::TIMER_SCRIPT);
  // start_timer takes no callback, so the new record is looked up by element, key and kind, and
  // the function is attached to it here.
  for (int32_t i = v->timers.length() - 1; i >= 0; --i) {
    html::timer_record& t = v->timers[i];
    if (t.el.ptr() == el && t.key == key && t.kind == html::TIMER_SCRIPT) {
      t.attachment = tool::handle<tool::resource>(new timer_callback(fn));
      break;
    }
  }
  return value_false;
}

script_value element_signal_member(xcontext& c, script_value self, int argc, script_value* argv) {
  html::element* el = this_element_to_change(c.ctx, self);
  return element_signal(c, el, self, arg(argc, argv, 0));
}

const function_list_entry element_event_members[] = {
    list_entry_function("addEventListener", native_entry<element_add_event_listener>, 3),
    list_entry_function("removeEventListener", native_entry<element_remove_event_listener>, 3),
    list_entry_function("on", native_entry<element_on>, 3),
    list_entry_function("off", native_entry<element_off>, 1),
    list_entry_function("onGlobalEvent", native_entry<element_on_global_event>, 2),
    list_entry_function("offGlobalEvent", native_entry<element_off_global_event>, 1),
    list_entry_function("dispatchEvent", native_entry<element_dispatch_event>, 2),
    list_entry_function("postEvent", native_entry<element_post_event>, 1),
    list_entry_function("post", native_entry<element_post>, 2),
    list_entry_function("xcall", native_entry<element_xcall>, 2),
    list_entry_function("queryCommand", native_entry<element_query_command>, 2),
    list_entry_function("execCommand", native_entry<element_exec_command>, 3),
    list_entry_function("timer", native_entry<element_timer>, 2),
    list_entry_function("signal", native_entry<element_signal_member>, 1),
};

}  // namespace

void register_element_event_members(xcontext& c) {
  // A class id of 0 means Element is not registered, and there is no prototype to extend.
  if (!dom_ids().element) return;
  const script_value proto = get_class_prototype(c.ctx, dom_ids().element);
  if (value_is_object(proto)) define_function_list(c.ctx, proto, element_event_members, int(std::size(element_event_members)));
  // The prototype came as an owned reference, so it is released whether or not the members were
  // defined.
  release_value(c.ctx, proto);
}

}  // namespace vjs
