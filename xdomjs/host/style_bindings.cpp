/*
 * Ties an element's used style to script: the style's prototype names a class to bind to the
 * element, and its aspect list names functions to run on it. style_bindings_changed reacts to one
 * element's new style, and bind_document runs the same path over a whole tree. Binding finds the
 * class in the realm or a module, makes its instance the element's script object, recomputes the
 * capability flags and then calls the mount hook. The hook object near the end carries sizing, hit
 * testing and value access back into those script classes. Script run at any of these steps may
 * change the style or the lists, so state is read again after calls.
 */
#include "xdomjs/host/style_bindings.h"

#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/layout_data.h"
#include "html/dom/ready_states.h"
#include "html/dom/style.h"
#include "html/dom/subscription.h"
#include "html/values/handler_list.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "xdomjs/dom_binding.h"
#include "xdomjs/dom_classes.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/errors.h"
#include "xdomjs/host/thread_runtime.h"
#include "xdomjs/host/value_conversion.h"
#include "xdomjs/host/xview.h"
#include "xdomjs/native_module.h"
#include "xdomjs/reactor.h"
#include "xdomjs/reactor_internal.h"
#include "xdomjs/host/document_context.h"

namespace vjs {

namespace {

using aspect_item = html::handler_list_v::item;

// The aspects applied to an element, in application order; kept among the
// element's holders.
class applied_aspects final : public tool::resource {
 public:
  // The address of the tag identifies the class, so its content does not matter.
  static const void* type_tag() { return &tag_; }
  bool is_of_type(const void* t) const override { return t == &tag_; }
  tool::array<tool::handle<aspect_item>> list;

  // Null when no aspect was ever applied. The pointer is borrowed from the holder list, so fetch
  // it again after script has run.
  static applied_aspects* of(html::element* el) {
    for (const auto& h : el->rare().holders)
      if (h->is_of_type(type_tag())) return static_cast<applied_aspects*>(h.ptr());
    return nullptr;
  }
  static applied_aspects* ensure(html::element* el) {
    if (applied_aspects* a = of(el)) return a;
    auto* a = new applied_aspects();
    // The holder list owns the new record; the returned pointer is borrowed.
    el->ensure_rare().holders.push(tool::handle<tool::resource>(a));
    return a;
  }

 private:
  static inline const char tag_ = 0;
};

// Parameters are part of the identity. When a style goes from an aspect with parameter 1 to the
// same aspect with parameter 2, update_aspects first applies the second as new and then tries to
// detach the first.
bool same_aspect(const aspect_item& a, const aspect_item& b) {
  return a.name == b.name && a.url == b.url && a.params == b.params;
}

bool lists_aspect(const html::handler_list_v& list, const aspect_item& item) {
  for (int32_t i = 0; i < list.size(); ++i)
    if (same_aspect(*list.at(i), item)) return true;
  return false;
}

context* context_of(html::element* el) {
  html::document* d = el->get_document();
  return script_context_of(d);
}

// Bindings apply only in a document whose context is alive and whose
// bindings are on.
context* binding_context(html::element* el) {
  html::document* d = el->get_document();
  context* c = context_of(el);
  return c && c->ctx && d->bind_prototypes ? c : nullptr;
}

// An element without a document counts as not ready.
bool is_document_ready(html::element* el) {
  html::document* d = el->get_document();
  return d && html::is_ready_state_ready(d->ready_state);
}

atom name_atom(name n) { return thread_runtime::current().name_atom(n); }

// The value `text` names: first as an expression of the document's realm,
// else as an export of `url`. Empty when neither gives one (no URL, or an
// expression that failed); throws exec_exception when the module does not
// load or lacks a callable export (the TypeError `missing` pending).
hvalue resolve_named(xcontext& c, const tool::string& text, const tool::string& url, const char* missing) {
  try {
    hvalue v = c.eval(c.ctx->global_object, text.chars(), "<eval>");
    // Any defined value is accepted here, callable or not; only a module export is checked for
    // being callable.
    if (v.is_defined()) return v;
  } catch (const exec_exception&) {
    // A name that exists only in the module usually fails as an expression first. That exception
    // is taken and dropped so that the module lookup starts with none pending.
    release_value(c.ctx, take_exception(c.ctx));
  }
  // Without a URL the name simply stays unresolved: callers see an empty value and report nothing.
  if (url.is_empty()) return hvalue();
  context* full = c.full();
  hvalue ns = full ? full->import_module_cached(url.chars()) : hvalue();
  if (ns.is_empty() || value_is_exception(ns.get())) {
    // The import may have left its own exception, which is kept. Otherwise one is raised here,
    // because callers that catch exec_exception report the pending exception.
    if (!has_exception(c.ctx)) (void)raise_reference_error(c.ctx, "could not load module '%s'", url.c_str());
    throw exec_exception();
  }
  hvalue exported = hvalue::adopt(checked(get_property_named(c.ctx, ns.get(), text.c_str())));
  if (!is_callable(c.ctx, exported.get())) {
    (void)raise_type_error(c.ctx, missing, text.c_str(), url.c_str());
    throw exec_exception();
  }
  return exported;
}

// The class id of an element-carrying object, 0 for others.
uint32_t element_class_of(script_value v) {
  void* opaque = nullptr;
  const uint32_t id = get_opaque_any(v, &opaque);
  const dom_class_ids& ids = dom_ids();
  return id && (id == ids.element || id == ids.svg_element || id == ids.document) ? id : 0;
}

// The unmount hook has to run before the prototype is replaced, since afterwards the class's
// method could no longer be found through the object. The script object itself stays the same and
// only loses its class.
void unbind_class(context& c, html::element* el) {
  JSContext* ctx = c.ctx;
  update_capability_flags(ctx, el);
  call_will_unmount(ctx, el);
  // The hook ran script, so the script object is tested after it.
  if (el->script_object.is_empty()) return;
  hvalue object = hvalue::adopt(element_to_js(ctx, el));
  const uint32_t id = element_class_of(object.get());
  // A document gets the document prototype, an object with a known element class keeps its kind
  // (an SVG element stays one), and anything else becomes a plain element.
  const uint32_t plain = el->is_document() ? dom_ids().document : id ? id : dom_ids().element;
  hvalue proto = hvalue::adopt(get_class_prototype(ctx, plain));
  if (set_prototype(ctx, object.get(), proto.get()) < 0) (void)c.report_exception();
}

void bind_class(html::element* el, const tool::string& text, const tool::string& previous) {
  context* c = binding_context(el);
  if (!c) return;
  JSContext* ctx = c->ctx;
  // Constructors and hooks may take the element out of the tree; the handle keeps it alive until
  // the end of the call.
  tool::handle<html::element> hold(el);
  // Going from class A to class B unmounts A before B is looked up. An unchanged name, or an
  // element without a script object, skips this.
  if (text != previous && !previous.is_empty() && !el->script_object.is_empty()) unbind_class(*c, el);
  // Both an empty name and "none" end here, after the old class was unbound.
  if (text.is_empty() || text == tool::string("none")) return;
  // Only new bindings wait for a ready document and an element that is not unloading; the
  // unbinding above does not.
  if ((el->flags & html::EF_UNLOADING) || !is_document_ready(el)) return;
  try {
    if (!el->script_object.is_empty()) {
      hvalue object = hvalue::adopt(checked(element_to_js(ctx, el)));
      hvalue ctor = hvalue::adopt(checked(get_property(ctx, object.get(), name_atom(name::constructor))));
      if (value_is_object(ctor.get())) {
        hvalue ctor_name = hvalue::adopt(checked(get_property(ctx, ctor.get(), name_atom(name::name))));
        // The constructor's name is compared with the style text, so an element already bound to
        // class Slider returns here when its style changes for another reason, instead of getting
        // a second instance.
        if (value_is_string(ctor_name.get()) && js_to_string(ctx, ctor_name.get()) == text) return;
      }
    }
    // Copied, because the script run while resolving may replace the used style that owns the
    // string.
    const tool::string url = el->used_style->box.prototype_source;
    hvalue cls = resolve_named(*c, text, url, "Cannot find export '%s' class/function in module '%s'");
    if (cls.is_empty()) return;
    hvalue instance = hvalue::adopt(checked(call_constructor(ctx, cls.get(), cls.get(), 0, nullptr)));
    // What scripts held before keeps its element and works as a plain Element.
    set_element_object(el, instance.get());
    if (html::view* v = c->get_view()) (void)v->add_to_update(el, 5);
    // The flags are read from the members of the script object, so this must follow
    // set_element_object. The mount hook comes last and runs with the flags already set.
    update_capability_flags(ctx, el);
    call_did_mount_now(ctx, el);
  } catch (const exec_exception&) {
    (void)c->report_exception();
  }
}

// The parameters of an aspect as a script object.
hvalue aspect_parameters(JSContext* ctx, const aspect_item& item) {
  return hvalue::adopt(checked(value_to_js(ctx, item.params)));
}

void apply_aspect(context& c, html::element* el, aspect_item* item) {
  try {
    hvalue fn = resolve_named(c, item->name, item->url, "Cannot find export '%s' in module '%s'");
    // An aspect that cannot be resolved is not recorded, so the next style update tries it again.
    if (fn.is_empty()) return;
    // Recorded before the call: if the function changes the style and update_aspects runs again
    // inside it, the aspect is found present and not applied twice. One that throws also stays
    // recorded and is not repeated.
    applied_aspects::ensure(el)->list.push(tool::handle<aspect_item>(item));
    hvalue self = hvalue::adopt(checked(element_to_js(c.ctx, el)));
    hvalue params = aspect_parameters(c.ctx, *item);
    script_value argv[1] = {params.get()};
    (void)c.call(fn.get(), self.get(), 1, argv);
  } catch (const exec_exception&) {
    (void)c.report_exception();
  }
}

// Whether an applied aspect leaves the element now (its "detached" ran).
bool detach_aspect(context& c, html::element* el, const aspect_item& item, const html::handler_list_v& now) {
  if (lists_aspect(now, item)) return false;
  try {
    hvalue fn = resolve_named(c, item.name, item.url, "Cannot find export '%s' in module '%s'");
    // When the function can no longer be found, the record is dropped without a call.
    if (fn.is_empty()) return true;
    hvalue detached = hvalue::adopt(checked(get_property(c.ctx, fn.get(), name_atom(name::detached))));
    // Without a callable "detached" its truth value decides. If the property is absent, undefined
    // gives false and the aspect stays recorded, so listing it again later does not run it again;
    // a plain true lets it leave silently.
    if (!is_callable(c.ctx, detached.get())) return c.value_to_bool(detached.get());
    hvalue self = hvalue::adopt(checked(element_to_js(c.ctx, el)));
    hvalue params = aspect_parameters(c.ctx, item);
    script_value argv[1] = {params.get()};
    (void)c.call(detached.get(), self.get(), 1, argv);
    return true;
  } catch (const exec_exception&) {
    (void)c.report_exception();
    // After an exception the aspect stays recorded, and a later update tries to detach it again.
    return false;
  }
}

// Works in two passes, applying what is new before detaching what is gone. Returns early whenever
// the context has lost its realm during a script call.
void update_aspects(html::element* el) {
  context* c = binding_context(el);
  if (!c || !is_document_ready(el)) return;
  tool::handle<html::element> hold(el);
  // The style may change while aspects run: work on this one.
  tool::handle<html::style> style(el->used_style.ptr());
  const html::handler_list_v& now = style->aspect;
  for (int32_t i = 0; i < now.size(); ++i) {
    auto* item = const_cast<aspect_item*>(now.at(i));
    // Looked up on each round, since the first applied aspect creates the record and script may
    // change it.
    const applied_aspects* applied = applied_aspects::of(el);
    bool present = false;
    for (int32_t k = 0; applied && k < applied->list.length() && !present; ++k)
      present = same_aspect(*applied->list[k], *item);
    if (!present) apply_aspect(*c, el, item);
    if (!c->ctx) return;
  }
  applied_aspects* applied = applied_aspects::of(el);
  // The index moves on only past an aspect that stays, because a removal shifts the next one into
  // its place. With A, B and C applied and only B listed, A leaves at 0, B stays at 0, and C
  // leaves at 1, provided both agree to detach.
  for (int32_t k = 0; applied && k < applied->list.length();) {
    // The handle keeps the record alive through the detach call and serves as its identity in the
    // search below.
    tool::handle<aspect_item> item = applied->list[k];
    if (!detach_aspect(*c, el, *item, now)) {
      ++k;
      continue;
    }
    if (!c->ctx) return;
    // The detach call may have changed the list: find the record again.
    applied = applied_aspects::of(el);
    if (!applied) return;
    for (int32_t j = 0; j < applied->list.length(); ++j)
      if (applied->list[j] == item) {
        (void)applied->list.remove(j);
        break;
      }
  }
}

// Ties a script property to one bit; the member pointer selects which of the element's flag words
// holds it.
struct capability {
  name property;
  uint32_t html::element::*word;
  uint32_t bit;
};
// The foreground and outline painters are missing here because their bits are kept in the rare
// record; update_capability_flags handles them separately.
const capability capabilities[] = {
    {name::paint_background, &html::element::flags, html::EF_DRAW_BACKGROUND_HOOK},
    {name::paint_content, &html::element::flags, html::EF_DRAW_CONTENT_HOOK},
    {name::onsizechange, &html::element::flags, html::EF_SIZE_LISTENER},
    {name::onvisibilitychange, &html::element::flags, html::EF_VISUAL_STATE_LISTENER},
    {name::onsizechanging, &html::element::flags2, EF2_SIZE_CHANGING_LISTENER},
    {name::oncontentchange, &html::element::flags2, EF2_CONTENT_CHANGE_LISTENER},
    {name::is_point_inside, &html::element::flags2, EF2_POINT_TEST},
};

void set_bit(uint32_t& word, uint32_t bit, bool on) { word = on ? word | bit : word & ~bit; }

}  // namespace

// Each property is read through normal lookup, so methods of a bound class count and getters run.
// Without a script object the flags keep their old state.
void update_capability_flags(JSContext* ctx, html::element* el) {
  if (el->script_object.is_empty()) return;
  xcontext c(ctx);
  hvalue object = hvalue::adopt(element_to_js(ctx, el));
  if (!value_is_object(object.get())) return;
  // A throwing getter counts as false and is reported.
  auto truth = [&](name n) {
    const script_value v = get_property(ctx, object.get(), name_atom(n));
    if (value_is_exception(v)) {
      (void)c.report_exception();
      return false;
    }
    const bool on = c.value_to_bool(v);
    release_value(ctx, v);
    return on;
  };
  // Kept from before the loop, which may change the bit, so that a change can be detected
  // afterwards.
  const uint32_t point_test = el->flags2 & EF2_POINT_TEST;
  for (const capability& cap : capabilities) set_bit(el->*cap.word, cap.bit, truth(cap.property));
  // Hit indexes took the element's box alone: they are built again.
  if ((el->flags2 & EF2_POINT_TEST) != point_test) html::layout_data::geometry_changed();
  // The foreground and outline hooks live in the rare record: made only
  // when one is on.
  const bool foreground = truth(name::paint_foreground), outline = truth(name::paint_outline);
  // The last test matters when both painters are gone but bits are still set: the record is then
  // entered to clear them.
  if (foreground || outline || el->rare().draw_hooks) {
    uint32_t& hooks = el->ensure_rare().draw_hooks;
    set_bit(hooks, html::DRAW_FOREGROUND_HOOK, foreground);
    set_bit(hooks, html::DRAW_OUTLINE_HOOK, outline);
  }
}

// A null previous style counts as having no class name, so nothing is unbound in that case.
void style_bindings_changed(html::element* el, const html::style* previous) {
  html::document* d = el->get_document();
  html::view* v = d ? d->get_view() : nullptr;
  if (!v || v->is_closing() || el->used_style.is_null() || !el->is_attached()) return;
  if ((el->flags2 & EF2_PENDING_MOUNT) && d) {
    // A Reactor component: mounted once it has its first style, when the
    // posted event reaches its script side.
    el->flags2 &= ~EF2_PENDING_MOUNT;
    if (context* c = context_of(el); c && c->ctx) update_capability_flags(c->ctx, el);
    html::event_behavior mount(el, el, BEHAVIOR_DID_MOUNT, 0);
    v->post_event(mount, false);
  }
  // Remembered as an identity: if the element has another used style after the class was bound,
  // this run stops.
  const html::style* now = el->used_style.ptr();
  const tool::string& text = now->box.prototype;
  const tool::string previous_text = previous ? previous->box.prototype : tool::string();
  if (!text.is_empty() || !previous_text.is_empty()) bind_class(el, text, previous_text);
  if (el->used_style.ptr() != now) return;  // a binding restyled it: that run handles the rest
  // Applied aspects are considered even when the new style lists none, since that is when they
  // have to be detached.
  const applied_aspects* applied = applied_aspects::of(el);
  if (now->aspect.size() > 0 || (applied && applied->list.length() > 0)) update_aspects(el);
}

// The element must already have a used style; bind_document checks that before calling.
bool has_style_bindings(html::element* el) {
  const html::style* now = el->used_style.ptr();
  if (!now->box.prototype.is_empty() || now->aspect.size() > 0) return true;
  const applied_aspects* applied = el->rare().holders.is_empty() ? nullptr : applied_aspects::of(el);
  return applied && applied->list.length() > 0;
}

void bind_document(html::document* d) {
  // Depth first with an explicit stack: trees may be very deep.
  tool::array<tool::handle<html::element>> stack;
  stack.push(tool::handle<html::element>(d));
  while (!stack.is_empty()) {
    tool::handle<html::element> el = stack.pop();
    // The document's own element is skipped; only its descendants are bound.
    if (el.ptr() != d && !el->used_style.is_null() && has_style_bindings(el.ptr()))
      style_bindings_changed(el.ptr(), nullptr);
    // Children are pushed last to first so that they are popped in document order: for a, b, c the
    // stack receives c, b, a and yields a next. They are read after the element was bound, so
    // children added by its class are visited too. Nested documents are not entered.
    for (int32_t i = el->children.length() - 1; i >= 0; --i) {
      html::node* n = el->children[i].ptr();
      if (n && n->is_element() && !n->is_document()) stack.push(tool::handle<html::element>(static_cast<html::element*>(n)));
    }
  }
}

// Calls the hook directly for classes bound from style, whereas style_bindings_changed posts an
// event for a component with a pending mount. An object without the method is simply skipped.
void call_did_mount_now(JSContext* ctx, html::element* el) {
  if (el->script_object.is_empty()) return;
  xcontext c(ctx);
  try {
    hvalue object = hvalue::adopt(checked(element_to_js(ctx, el)));
    hvalue fn = hvalue::adopt(checked(get_property(ctx, object.get(), name_atom(name::component_did_mount))));
    if (is_callable(ctx, fn.get())) (void)c.call(fn.get(), object.get(), 0, nullptr);
  } catch (const exec_exception&) {
    (void)c.report_exception();
  }
}

void call_will_unmount(JSContext* ctx, html::element* el) {
  xcontext c(ctx);
  // Done before the script object is tested, so subscriptions go even for an element that has no
  // object.
  remove_window_subscriptions(c.get_view(), el);
  if (el->script_object.is_empty()) return;
  try {
    hvalue object = hvalue::adopt(checked(element_to_js(ctx, el)));
    hvalue fn = hvalue::adopt(checked(get_property(ctx, object.get(), name_atom(name::component_will_unmount))));
    if (is_callable(ctx, fn.get())) (void)c.call(fn.get(), object.get(), 0, nullptr);
  } catch (const exec_exception&) {
    (void)c.report_exception();
  }
}

// Going through binding_context means that no hook runs once the realm is gone or bindings are
// turned off.
void element_will_unmount(html::element* el) {
  if (el->script_object.is_empty()) return;
  if (context* c = binding_context(el)) call_will_unmount(c->ctx, el);
}

void remove_window_subscriptions(html::view* v, html::element* el) {
  // The flag spares elements that never subscribed a scan of the view's whole list.
  if (!(el->flags2 & EF2_WINDOW_SUBSCRIPTIONS)) return;
  el->flags2 &= ~EF2_WINDOW_SUBSCRIPTIONS;
  auto* xv = dynamic_cast<xview*>(v);
  if (!xv) return;
  // Runs backwards so that a removal does not shift entries still to be visited. The index is
  // checked against the length again in case a removal shortened the list further.
  for (int32_t i = xv->subscriptions.length() - 1; i >= 0; --i)
    if (i < xv->subscriptions.length() && xv->subscriptions[i]->receiver.ptr() == el) (void)xv->subscriptions.remove(i);
}

namespace {

// The element's script hooks that layout and hit testing call: only for
// an element of a document whose realm is alive and shown in `v`.
class script_element_hooks final : public html::element_script_hooks {
 public:
  void size_changing(html::view* v, html::element* el, bool width_axis, int32_t size) override {
    context* c = hook_context(v, el);
    if (!c) return;
    JSContext* ctx = c->ctx;
    try {
      hvalue object = hvalue::adopt(checked(element_to_js(ctx, el)));
      hvalue fn = hvalue::adopt(checked(get_property(ctx, object.get(), name_atom(name::onsizechanging))));
      if (!is_callable(ctx, fn.get())) return;
      // Cleared during the call: a size the function gives re-enters nothing.
      el->flags2 &= ~EF2_SIZE_CHANGING_LISTENER;
      const gool::point ppi = v->get_resolution();
      const int32_t per_inch = width_axis ? ppi.x : ppi.y;
      // Converts device pixels to units of 1/96 inch along the changing axis: 300 pixels at 144
      // per inch become 200. Without a known resolution the size is passed unchanged.
      const double dips = per_inch > 0 ? double(size) * 96.0 / per_inch : double(size);
      script_value argv[2] = {value_from_bool(width_axis), value_from_number(dips)};
      (void)c->call(fn.get(), object.get(), 2, argv);
      el->flags2 |= EF2_SIZE_CHANGING_LISTENER;
    } catch (const exec_exception&) {
      (void)c->report_exception();
    }
  }

  // isPointInside(x, y) in dips of the element's own space; a hook that is
  // no function, or throws, leaves the answer to the box.
  bool point_inside(html::view* v, html::element* el, gool::point p) override {
    context* c = hook_context(v, el);
    // True leaves the decision to the element's box, as it does for a missing or failing hook.
    if (!c) return true;
    JSContext* ctx = c->ctx;
    tool::handle<html::element> hold(el);
    try {
      hvalue object = hvalue::adopt(checked(element_to_js(ctx, el)));
      hvalue fn = hvalue::adopt(checked(get_property(ctx, object.get(), name_atom(name::is_point_inside))));
      if (!is_callable(ctx, fn.get())) return true;
      const gool::point ppi = v->get_resolution();
      // Each axis uses its own resolution: 30 pixels at 192 per inch give 15.
      const double x = ppi.x > 0 ? double(p.x) * 96.0 / ppi.x : double(p.x);
      const double y = ppi.y > 0 ? double(p.y) * 96.0 / ppi.y : double(p.y);
      script_value argv[2] = {value_from_number(x), value_from_number(y)};
      hvalue r = c->call(fn.get(), object.get(), 2, argv);
      // Only the truth of the result counts, so a function that returns nothing reports the point
      // as outside.
      return c->value_to_bool(r.get());
    } catch (const exec_exception&) {
      (void)c->report_exception();
      return true;
    }
  }

  // False tells the caller that script gave no value, which includes a getter that returned
  // undefined or threw.
  bool get_value(html::view* v, html::element* el, tool::value& out) override {
    context* c = value_context(v, el);
    if (!c) return false;
    JSContext* ctx = c->ctx;
    tool::handle<html::element> hold(el);
    try {
      hvalue object = hvalue::adopt(checked(element_to_js(ctx, el)));
      if (!defines_own_value(ctx, object.get())) return false;
      // Must be in place before the getter runs. If the class's getter asks for the element's
      // value itself, value_context sees the scope and declines, so the request does not recurse
      // into the same getter.
      native_value_scope guard(el);
      hvalue r = hvalue::adopt(checked(get_property(ctx, object.get(), name_atom(name::value))));
      if (value_is_undefined(r.get())) return false;
      out = js_to_value(ctx, r.get());
      return true;
    } catch (const exec_exception&) {
      (void)c->report_exception();
      return false;
    }
  }

  // False means that no script class handles the value; once one does, the answer is true even if
  // its setter throws.
  bool set_value(html::view* v, html::element* el, const tool::value& val) override {
    context* c = value_context(v, el);
    if (!c) return false;
    JSContext* ctx = c->ctx;
    tool::handle<html::element> hold(el);
    try {
      hvalue object = hvalue::adopt(checked(element_to_js(ctx, el)));
      if (!defines_own_value(ctx, object.get())) return false;
      native_value_scope guard(el);
      // The converted value is handed over to set_property, so it is not released here.
      if (set_property(ctx, object.get(), name_atom(name::value), checked(value_to_js(ctx, val))) < 0)
        throw exec_exception();
      return true;
    } catch (const exec_exception&) {
      (void)c->report_exception();
      return true;  // the class took the value and failed with it
    }
  }

 private:
  static context* value_context(html::view* v, html::element* el) {
    if (native_value_scope::covers(el) || !v) return nullptr;
    return hook_context(v, el);
  }

  // Whether something other than Element.prototype's accessor answers
  // "value" for the object: its own property or a script class's.
  static bool defines_own_value(JSContext* ctx, script_value object) {
    const hvalue element_proto = hvalue::adopt(get_class_prototype(ctx, dom_ids().element));
    const atom value_atom = name_atom(name::value);
    hvalue at(object);
    // The walk is limited to 64 objects, so a very long prototype chain ends with the answer
    // false.
    for (int depth = 0; depth < 64 && value_is_object(at.get()); ++depth) {
      // Tested before the own-property search; otherwise the built-in accessor would count as a
      // script one on every element. A plain element stops here on its second step, while a class
      // with its own "value" between the object and Element.prototype is found first.
      if (at.get() == element_proto.get()) return false;
      property_value* slot = nullptr;
      if (find_own_property(&slot, value_object(at.get()), value_atom)) return true;
      at = hvalue::adopt(get_prototype(ctx, at.get()));
    }
    return false;
  }

  // Requires an existing script object, so that layout and hit testing do not create one for an
  // element script never touched.
  static context* hook_context(html::view* v, html::element* el) {
    html::document* d = el->get_document();
    context* c = context_of(el);
    return c && c->ctx && d->get_view() == v && !el->script_object.is_empty() ? c : nullptr;
  }
};

}  // namespace

namespace {
// One slot per thread, compared by address and never dereferenced.
thread_local const html::element* native_value_element = nullptr;
}  // namespace

// Scopes nest like a stack: one for B inside one for A hides A until B's ends, and then A is
// covered again. They must therefore be destroyed in reverse order of creation.
native_value_scope::native_value_scope(const html::element* el) : outer_(native_value_element) {
  native_value_element = el;
}
native_value_scope::~native_value_scope() { native_value_element = outer_; }
bool native_value_scope::covers(const html::element* el) { return el && native_value_element == el; }

void install_element_hooks() {
  // The hooks object has static storage and no state of its own, so the installed pointer stays
  // valid after this function returns, and a repeated call installs the same object.
  static script_element_hooks hooks;
  html::install_element_script_hooks(&hooks);
}

}  // namespace vjs
