#include "xdomjs/listeners.h"

#include <cstring>
#include <typeinfo>
#include <vector>

#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/subscription.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/runtime.h"
#include "tool/utf8.h"
#include "xdomjs/dom_binding.h"
#include "xdomjs/event_class.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/errors.h"
#include "xdomjs/host/object_proxy.h"
#include "xdomjs/host/thread_runtime.h"
#include "xdomjs/host/value_conversion.h"

namespace vjs {

namespace {

void remove_entry(listener_list& list, const html::subscription* s) {
  for (int32_t k = list.items.length() - 1; k >= 0; --k)
    if (list.items[k].ptr() == s) {
      list.remove_at(k);
      return;
    }
}

bool context_closed(xcontext& c) {
  context* full = c.full();
  return !full || !full->ctx;
}

// An Event object from `events` for one call, given back when the call ends.
class event_argument {
 public:
  event_argument(handler_event_objects& events, html::event& evt) : events_(events), object_(events.acquire(evt)) {
    if (value_is_exception(object_.get())) throw exec_exception();
  }
  ~event_argument() { events_.give_back(std::move(object_)); }
  event_argument(const event_argument&) = delete;
  event_argument& operator=(const event_argument&) = delete;
  script_value get() const { return object_.get(); }

 private:
  handler_event_objects& events_;
  hvalue object_;
};

// Calls `fn` with this and (event object, element object); the result held,
// empty after an exception (reported).
hvalue call_with_event(xcontext& c, handler_event_objects& events, script_value fn, script_value this_value,
                       html::event& evt, html::element* el) {
  event_argument event_object(events, evt);
  hvalue element_object = hvalue::adopt(element_to_js(c.ctx, el));
  script_value argv[2] = {event_object.get(), element_object.get()};
  // The call asks the view to run the jobs it left.
  return c.call(fn, this_value, 2, argv);
}

bool is_true(const hvalue& r) { return value_is_bool(r.get()) && value_to_bool(r.get()); }

// Calls a listener: a function with `self` as this, an object's
// "handleEvent" with the object as this. Throws exec_exception.
hvalue call_listener(xcontext& c, handler_event_objects& events, script_value handler, script_value self,
                     html::event& evt, html::element* el) {
  if (is_callable(c.ctx, handler)) return call_with_event(c, events, handler, self, evt, el);
  hvalue method = hvalue::adopt(get_property(c.ctx, handler, thread_runtime::current().name_atom(name::handle_event)));
  if (value_is_exception(method.get())) throw exec_exception();
  if (!is_callable(c.ctx, method.get())) {
    (void)raise_type_error(c.ctx, "handleEvent is not a function");
    throw exec_exception();
  }
  return call_with_event(c, events, method.get(), handler, evt, el);
}

// The order one pass visits a list in: the engine's listeners newest
// first; those added by addEventListener, within the places they hold in
// that order, oldest first, as pages written for browsers expect.
void visiting_order(const tool::array<tool::handle<html::subscription>>& items,
                    std::vector<html::subscription*>& out) {
  const int32_t n = items.length();
  out.clear();
  out.reserve(size_t(n));
  int32_t next_added = 0;
  for (int32_t i = n - 1; i >= 0; --i) {
    if (!items[i]->in_added_order) {
      out.push_back(items[i].ptr());
      continue;
    }
    while (!items[next_added]->in_added_order) ++next_added;
    out.push_back(items[next_added++].ptr());
  }
}

bool still_listed(const listener_list& list, const html::subscription* s) {
  for (const auto& item : list.items)
    if (item.ptr() == s) return true;
  return false;
}

// Step 1: the element's listeners in visiting order. Only the entries
// present when the pass began run, each at most once, and none a handler
// removed before its turn.
bool run_listeners(xcontext& c, handler_event_objects& events, html::element* el, html::event& evt,
                   script_value self, bool& closed) {
  listener_list* list = listeners_of(el, false);
  if (!list || list->items.is_empty()) return false;
  tool::handle<listener_list> hold(list);
  bool result = false;
  // They stay alive until the pass ends: an entry added under the pass
  // could otherwise take the place of one removed, and pass for it.
  const tool::array<tool::handle<html::subscription>> held = list->items;
  std::vector<html::subscription*> order;
  visiting_order(held, order);
  const uint32_t removals = list->removals;
  for (html::subscription* candidate : order) {
    if (list->removals != removals && !still_listed(*list, candidate)) continue;
    if (candidate->own_target_only && evt.event_group() == html::EVENT_GROUP_BEHAVIOR && !evt.is_target_of(el))
      continue;
    tool::handle<html::element> runs_for;
    if (!evt.find_subscription_target(*candidate, runs_for)) continue;
    object_proxy* p = subscription_handler(*candidate);
    if (!p) continue;
    tool::handle<html::subscription> s(candidate);
    hvalue handler(p->value());
    try {
      hvalue r = call_listener(c, events, handler.get(), self, evt, runs_for.ptr());
      if (context_closed(c)) {
        closed = true;
        return false;
      }
      if (is_true(r)) evt.type |= html::event_handled;
      if (evt.is_handled()) result = true;
      if (s->once == 1) remove_entry(*list, s.ptr());
    } catch (const exec_exception&) {
      if (context_closed(c)) {
        closed = true;
        return false;
      }
      (void)c.report_exception();
      remove_entry(*list, s.ptr());
    }
  }
  return result;
}

// The events of the web's window that an "on" property of the global
// object handles.
bool is_window_event(tool::wchars type) {
  static const char16_t* const names[] = {u"hashchange", u"popstate", u"storage", u"load"};
  for (const char16_t* n : names)
    if (type == tool::wchars::from_cstr(n)) return true;
  return false;
}

// Step 2: the "on" + type property, at the target only.
bool run_property_handler(xcontext& c, handler_event_objects& events, html::element* el, html::event& evt,
                          script_value self, bool& closed) {
  if (evt.type & (html::event_sinking | html::event_handled | html::event_cancelled)) return false;
  if (evt.get_target() != el) return false;
  const tool::ustring type = evt.type_name();
  if (type.is_empty()) return false;
  const tool::string name = tool::to_utf8((tool::ustring(u"on") + type.chars()).chars());
  hvalue fn = hvalue::adopt(c.get_property_named(self, name.c_str()));
  try {
    if (value_is_exception(fn.get())) throw exec_exception();
    // The window's events reach the document: `window.onhashchange = f`
    // is the handler property of the window, the global object.
    if (value_is_undefined(fn.get()) && is_window_event(type.chars()) && el->is_document() &&
        el == c.get_document()) {
      self = c.ctx->global_object;
      fn = hvalue::adopt(c.get_property_named(self, name.c_str()));
      if (value_is_exception(fn.get())) throw exec_exception();
    }
    if (value_is_undefined(fn.get())) return false;
    hvalue this_value(self);
    if (!is_callable(c.ctx, fn.get())) {
      if (!value_is_object(fn.get())) return false;
      this_value = fn;
      fn = hvalue::adopt(get_property(c.ctx, this_value.get(), thread_runtime::current().name_atom(name::handle_event)));
      if (value_is_exception(fn.get())) throw exec_exception();
      if (!is_callable(c.ctx, fn.get())) return false;
    }
    hvalue r;
    {
      event_argument event_object(events, evt);
      script_value argv[1] = {event_object.get()};
      r = c.call(fn.get(), this_value.get(), 1, argv);
    }
    if (is_true(r)) evt.type |= html::event_handled;
  } catch (const exec_exception&) {
    if (context_closed(c)) {
      closed = true;
      return false;
    }
    (void)c.report_exception();
  }
  if (context_closed(c)) {
    closed = true;
    return false;
  }
  return evt.is_handled();
}

// Whether `proto` is the prototype of one of the native DOM classes, where
// the class-method scan ends.
bool is_native_dom_prototype(JSContext* ctx, script_value proto) {
  const dom_class_ids& ids = dom_ids();
  // Element first: the prototype of nearly every element object.
  for (uint32_t id : {ids.element, ids.document, ids.svg_element, ids.node}) {
    if (!id) continue;
    const script_value p = get_class_prototype(ctx, id);
    const bool same = p == proto;
    release_value(ctx, p);
    if (same) return true;
  }
  return false;
}

// Step 3: the "on <event>[ at <selector>]" methods of script classes.
bool run_class_methods(xcontext& c, handler_event_objects& events, html::element* el, html::event& evt,
                       script_value self, bool& closed) {
  JSContext* ctx = c.ctx;
  hvalue proto = hvalue::adopt(get_prototype(ctx, self));
  for (int32_t depth = 0; depth < 64 && value_is_object(proto.get()); ++depth) {
    if (is_native_dom_prototype(ctx, proto.get())) break;
    property_enum* keys = nullptr;
    uint32_t count = 0;
    if (get_own_property_names(ctx, &keys, &count, value_object(proto.get()), keys_string) < 0) {
      release_value(ctx, take_exception(ctx));
      break;
    }
    std::vector<held_atom> names;
    for (uint32_t k = 0; k < count; ++k) names.push_back(held_atom::adopt(retain_atom(ctx, keys[k].name)));
    free_property_enum(ctx, keys, count);
    for (const held_atom& key : names) {
      char buffer[260];
      const char* text = atom_to_cstring(ctx->rt, buffer, sizeof buffer, key.get());
      html::subscription pattern;
      if (!text || !parse_method_name(text, pattern)) continue;
      tool::handle<html::element> runs_for;
      if (!evt.find_subscription_target(pattern, runs_for, el)) continue;
      try {
        hvalue method = hvalue::adopt(get_property(ctx, self, key.get()));
        if (value_is_exception(method.get())) throw exec_exception();
        if (!is_callable(ctx, method.get())) continue;
        hvalue r = call_with_event(c, events, method.get(), self, evt, runs_for.ptr());
        if (is_true(r)) evt.type |= html::event_handled;
      } catch (const exec_exception&) {
        if (!context_closed(c)) (void)c.report_exception();
      }
      if (context_closed(c)) {
        closed = true;
        return false;
      }
      if (evt.is_handled()) return true;
    }
    proto = hvalue::adopt(get_prototype(ctx, proto.get()));
  }
  return false;
}

}  // namespace

object_proxy* subscription_handler(const html::subscription& s) {
  if (!s.handler.is_object()) return nullptr;
  // The proxy class is final: a type comparison answers as a cast would,
  // at a fraction of its cost on the Window route's per-handler path.
  tool::value_object* o = s.handler.get_native_object();
  if (!o || typeid(*o) != typeid(object_proxy)) return nullptr;
  auto* p = static_cast<object_proxy*>(o);
  return !p->is_detached() ? p : nullptr;
}

bool has_handler(const html::subscription& s, script_value handler) {
  object_proxy* p = subscription_handler(s);
  return p && p->value() == handler;
}

bool parse_method_name(const char* key, html::subscription& out) {
  if (std::strncmp(key, "on ", 3) != 0 || std::strlen(key) <= 3) return false;
  const tool::ustring text = tool::from_utf8(tool::chars::from_cstr(key + 3));
  // " at " after the event name's first character splits off a selector.
  const tool::wchars rest = text.chars();
  for (int32_t i = 1; i + 4 <= rest.size(); ++i)
    if (rest.substr(i, 4) == tool::wchars(u" at ")) {
      out.parse(rest.substr(0, i));
      out.selector = tool::ustring(rest.substr(i + 4));
      return true;
    }
  out.parse(rest);
  return true;
}

listener_list* listeners_of(html::element* el, bool create) {
  if (!el) return nullptr;
  if (!create) {
    const html::element_rare* r = el->rare_if_made();
    return r ? static_cast<listener_list*>(r->event_handlers.ptr()) : nullptr;
  }
  html::element_rare& r = el->ensure_rare();
  if (!r.event_handlers) r.event_handlers = tool::handle<tool::resource>(new listener_list());
  return static_cast<listener_list*>(r.event_handlers.ptr());
}

void add_listeners(JSContext* ctx, html::element* el, tool::wchars names, tool::wchars selector, script_value handler,
                   listener_flags flags) {
  listener_list* list = listeners_of(el, true);
  each_event_name(names, [&](tool::wchars name) {
    tool::handle<html::subscription> s(new html::subscription());
    s->parse(name);
    if (flags.capture) s->sinking = 1;
    s->in_added_order = flags.in_added_order;
    s->once = flags.once;
    s->passive = flags.passive;
    s->selector = tool::ustring(selector);
    // The same handler for the same type, phase and selector runs once.
    for (const auto& other : list->items)
      if (other->group == s->group && other->command == s->command && other->name == s->name &&
          other->name_space == s->name_space && other->reason == s->reason && other->sinking == s->sinking && other->selector == s->selector &&
          has_handler(*other, handler))
        return;
    s->handler.set_native_object(new object_proxy(ctx, handler), 0);
    html::on_subscribe(el, s->group, s->command);
    list->items.push(s);
  });
}

bool remove_listeners(JSContext* ctx, html::element* el, tool::wchars name, script_value handler, uint8_t capture) {
  listener_list* list = listeners_of(el, false);
  if (!list) return false;
  html::subscription pattern;
  pattern.parse(name);
  const bool by_handler = is_event_listener(ctx, handler);
  bool removed = false;
  for (int32_t i = list->items.length() - 1; i >= 0; --i) {
    const html::subscription& s = *list->items[i];
    if (!s.same_as(pattern)) continue;
    if (capture != 255 && s.sinking != capture) continue;
    if (by_handler && !has_handler(s, handler)) continue;
    list->remove_at(i);
    removed = true;
  }
  return removed;
}

bool remove_listeners_of(html::element* el, script_value handler) {
  listener_list* list = listeners_of(el, false);
  if (!list) return false;
  bool removed = false;
  for (int32_t i = list->items.length() - 1; i >= 0; --i)
    if (has_handler(*list->items[i], handler)) {
      list->remove_at(i);
      removed = true;
    }
  return removed;
}

bool is_event_listener(JSContext* ctx, script_value v) {
  if (is_callable(ctx, v)) return true;
  if (!value_is_object(v)) return false;
  return has_property(ctx, v, thread_runtime::current().name_atom(name::handle_event)) > 0;
}

listener_flags read_listener_options(xcontext& c, script_value options) {
  listener_flags f;
  if (value_is_bool(options)) {
    f.capture = value_to_bool(options) ? 1 : 0;
  } else if (value_is_object(options)) {
    thread_runtime& tr = thread_runtime::current();
    f.once = c.get_bool_property(options, tr.name_atom(name::once)) ? 1 : 0;
    f.capture = c.get_bool_property(options, tr.name_atom(name::capture)) ? 1 : 0;
    f.passive = c.get_bool_property(options, tr.name_atom(name::passive)) ? 1 : 0;
  }
  return f;
}

// The element's script object, or false after reporting why it could not be made.
static bool element_self(xcontext& c, html::element* el, hvalue& self) {
  self = hvalue::adopt(element_to_js(c.ctx, el));
  if (!value_is_exception(self.get())) return true;
  (void)c.report_exception();
  return false;
}

bool call_capture_listeners(xcontext& c, html::element* el, html::event& evt) {
  if (context_closed(c) || !el) return false;
  const listener_list* list = listeners_of(el, false);
  if (!list || list->items.is_empty()) return false;
  tool::handle<html::element> hold(el);
  hvalue self;
  if (!element_self(c, el, self)) return false;
  bool closed = false;
  handler_event_objects events(c.ctx);
  return run_listeners(c, events, el, evt, self.get(), closed);
}

bool call_script_handlers(xcontext& c, html::element* el, html::event& evt) {
  if (context_closed(c) || !el) return false;
  const listener_list* list = listeners_of(el, false);
  const bool has_listeners = list && !list->items.is_empty();
  // Most elements on an event's way never met a script.
  if (!has_listeners && el->script_object.is_empty()) return false;
  // An event without a type name matches no listener and no method; the
  // property step checks the name itself.
  tool::handle<html::element> hold(el);
  hvalue self;
  if (!element_self(c, el, self)) return false;
  bool closed = false;
  handler_event_objects events(c.ctx);
  if (run_listeners(c, events, el, evt, self.get(), closed)) return true;
  if (closed) return false;
  if (run_property_handler(c, events, el, evt, self.get(), closed)) return true;
  if (closed) return false;
  return run_class_methods(c, events, el, evt, self.get(), closed);
}

}  // namespace vjs
