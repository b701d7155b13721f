#include "xdomjs/host/xview.h"

#include <poll.h>
#include <uv.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "html/dom/element_script_hooks.h"
#include "html/dom/ready_states.h"
#include "html/dom/window_params.h"
#include "html/view/posted_event.h"
#include "html/css/selector_query.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/request.h"
#include "html/dom/subscription.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/function_call.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/job.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/shape.h"
#include "tool/async_dispatch.h"
#include "tool/engine_options.h"
#include "tool/utf8.h"
#include "xdomjs/event_class.h"
#include "xdomjs/fetch_classes.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/document_context.h"
#include "xdomjs/host/errors.h"
#include "xdomjs/host/object_proxy.h"
#include "xdomjs/host/style_bindings.h"
#include "xdomjs/host/thread_runtime.h"
#include "xdomjs/host/timers.h"
#include "xdomjs/host/value_conversion.h"
#include "xdomjs/host/window_class.h"
#include "xdomjs/graphics_classes.h"
#include "xdomjs/listeners.h"
#include "xdomjs/native_module.h"
#include "xdomjs/reactor.h"
#include "xdomjs/reactor_behavior.h"
#include "xdomjs/signal_class.h"

namespace vjs {

void xview::deliver_posted_event(tool::handle<html::posted_event> evt) {
  const uint32_t cmd = evt ? evt->cmd() : 0;
  if ((cmd == html::BEHAVIOR_DOCUMENT_READY || cmd == html::BEHAVIOR_DOCUMENT_COMPLETE) && !evt->target_only &&
      evt->target && evt->target->is_document()) {
    tool::handle<html::document> d(static_cast<html::document*>(evt->target.ptr()));
    d->ready_state = cmd == html::BEHAVIOR_DOCUMENT_COMPLETE ? html::ready_state_loaded : html::ready_state_ready;
    html::event_behavior change(d.ptr(), tool::wchars::from_cstr(u"readystatechange"));
    (void)send_event(change);
  }
  html::view::deliver_posted_event(evt);
}

namespace {

// The behavior event of an element's default action (a button clicks).
constexpr uint32_t default_action_event = 146;
// The behavior event telling an element its size changed ("sizechange").
constexpr uint32_t size_change_event = 33;

context* context_of(html::document* d) { return script_context_of(d); }

html::document* as_document(html::element* el) {
  return el && el->is_document() ? static_cast<html::document*>(el) : nullptr;
}

// Content changes reach the script side of an element whose object has an
// "oncontentchange" (the capability flag) or that has listeners for them.
bool wants_content_changes(html::element* el) {
  if (el->flags2 & EF2_CONTENT_CHANGE_LISTENER) return true;
  const listener_list* listeners = listeners_of(el, false);
  if (!listeners) return false;
  for (const auto& s : listeners->items)
    if (s->group == int32_t(html::EVENT_GROUP_BEHAVIOR) && s->command == int32_t(html::BEHAVIOR_CONTENT_CHANGED))
      return true;
  return false;
}

// The script elements the view runs, in document order.
constexpr char16_t script_selector[] =
    u"script:not([type]),script[type='text/javascript'],script[type='module']";

// Calls `fn` with this and one argument; reports an exception and answers
// the exception marker then. The result is the caller's. The dispatch asks
// for the job run once, after its last call.
script_value call_reporting(JSContext* ctx, script_value fn, script_value this_value, script_value argument) {
  script_value argv[1] = {argument};
  const script_value r = call_function(ctx, fn, this_value, 1, argv);
  if (value_is_exception(r)) (void)xcontext(ctx).report_exception();
  return r;
}

// The Event objects of one dispatch, one per handler call (an object no
// handler kept or changed is bound again for the next call), and the
// Window object of their realm.
struct event_object_cache {
  explicit event_object_cache(html::event& e) : evt(e) {}
  ~event_object_cache() {
    if (ctx) xcontext(ctx).request_job_run();
  }
  html::event& evt;
  JSContext* ctx = nullptr;  // the realm of the objects held
  std::optional<handler_event_objects> objects;
  hvalue window;  // the Window object in that realm
  // The Window object in the realm of the last Event made.
  script_value window_in(JSContext* for_ctx, xview* v) {
    if (for_ctx != ctx) return value_undefined;
    if (window.is_empty()) window = hvalue::adopt(view_to_window_object(for_ctx, v));
    return window.get();
  }
  // An Event object for one handler call (undefined when none could be
  // made); `give_back` takes it after the call.
  hvalue acquire(JSContext* for_ctx) {
    if (ctx != for_ctx) {
      if (ctx) xcontext(ctx).request_job_run();
      window.clear();
      objects.reset();
      objects.emplace(for_ctx);
      ctx = for_ctx;
    }
    hvalue object = objects->acquire(evt);
    if (!value_is_exception(object.get())) return object;
    release_value(for_ctx, take_exception(for_ctx));
    return hvalue::adopt(value_undefined);
  }
  void give_back(hvalue object) {
    if (objects && value_is_object(object.get())) objects->give_back(std::move(object));
  }
};

}  // namespace

xview::xview() {
  ++thread_runtime::current().view_count;
  counted_ = true;
}

xview::~xview() {
  clear_method_cache();
  // A view dropped without shutdown still leaves the runtime's count.
  if (!counted_) return;
  if (thread_runtime* tr = thread_runtime::current_if_any())
    if (tr->view_count > 0) --tr->view_count;
}

xview* xview::window_from_value_or_null(script_value v) {
  void* opaque = get_opaque(v, window_class_id());
  if (!opaque) return nullptr;
  tool::weakable* target = static_cast<tool::weak::proxy*>(opaque)->target();
  if (!target) return nullptr;
  auto* view = static_cast<html::view*>(target);
  if (view->is_closing() && !view->get_document()) return nullptr;
  return dynamic_cast<xview*>(view);
}

xview* xview::window_from_value(script_value v) {
  xview* view = window_from_value_or_null(v);
  if (!view) throw om::type_error("Window was deleted");
  return view;
}

// ---- document life ----

void xview::eval_in_document(html::document* d, tool::chars source, tool::chars name) {
  context* c = context_of(d);
  if (!c || !c->ctx) return;
  (void)c->eval_source(source, name, false, 1);
}

void xview::setup(mswin::window_params& params) {
  creation_parameters = params.parameters;
  network_marked_documents = params.network_marked != 0;
  html::view::setup(params);
}

bool xview::load_start_document(mswin::window_params& params) {
  const bool loaded = html::view::load_start_document(params);
  if (root || params.content.is_undefined()) return loaded;
  // Script content lives at its opener's address (relative URLs resolve
  // there) unless the creator named one; without either it is about:blank.
  tool::string base = params.url;
  if (!base.length())
    if (html::view* parent = params.parent_view.ptr())
      if (html::document* d = parent->get_document()) base = tool::to_utf8(d->url().chars());
  render_content(params.content, base);
  return bool(root);
}

void xview::render_content(const tool::value& content, const tool::string& base_url) {
  static constexpr char blank[] = "<html><body></body></html>";
  const tool::ustring url = tool::from_utf8(base_url.length() ? base_url.chars() : tool::chars("about:blank"));
  if (!load_pushed(url.chars(), tool::bytes(reinterpret_cast<const uint8_t*>(blank), int32_t(sizeof blank - 1))))
    return;
  context* c = context_of(root.ptr());
  if (!c || !c->ctx) return;
  hvalue vnode = hvalue::adopt(value_to_js(c->ctx, content));
  try {
    if (!is_vnode(c->ctx, vnode.get())) throw om::type_error("script content expected");
    // An "html" or "body" node becomes that element of the document;
    // anything else the body's content.
    hvalue tag = hvalue::adopt(get_property_index(c->ctx, vnode.get(), 0));
    const tool::string name = js_to_string(c->ctx, tag.get());
    html::element* body = root->find_by_tag(html::TAG_BODY, false, true);
    if (name == tool::string("html")) {
      (void)patch_element(*c, root.ptr(), vnode.get(), 255);
    } else if (body && name == tool::string("body")) {
      (void)patch_element(*c, body, vnode.get(), 255);
    } else if (body) {
      tool::handle<html::node> built = build_virtual_node(*c, vnode.get(), body);
      if (built) body->append_child(built.ptr(), this);
    }
  } catch (const om::error& e) {
    c->print_error_line(tool::chars(e.what()));
  } catch (const exec_exception&) {
    (void)c->report_exception();
  }
}

namespace {

void offer_to_arrival_handler(html::request* rq, html::document* root);

// The request that loaded the document, which the document keeps among its
// held resources; null for a document made from script content.
html::request* load_request_of(html::document* d) {
  for (const auto& held : d->rare().holders)
    if (auto* rq = dynamic_cast<html::request*>(held.ptr())) return rq;
  return nullptr;
}

// Holds a document's context slot until its realm is made. The document
// drops it as it drops a realm (unloaded, detached, gone), so a document
// that went never gets one.
class deferred_context final : public html::context {
 public:
  explicit deferred_context(xview* v) : view(v) {}
  void shut_down() override {}
  tool::weak_handle<html::view> view;
  bool starting = false;  // the realm's set-up runs: no second one meanwhile
};

// The document's realm once made: the debug peer (debug mode), then the
// host's initialisation script (engine option 13).
void prepare_script_context(xview* v, html::document* d, context* c) {
  if (d->is_debug_mode() && d->scripts_enabled) {
    // The debug peer, when the host serves it; skipped silently otherwise.
    tool::handle<html::request> rq = html::request::create(tool::wchars(u"vorlix:debug-peer.js"), 4);
    rq->requester = d;
    rq->owner_view = v;
    // A module: its handlers are in place when it returns, so the page's
    // own load reaches them like any finished request.
    if (v->request_data(rq.ptr(), true) && rq->data.length()) {
      (void)c->eval_source(tool::chars(reinterpret_cast<const char*>(rq->data.begin()), rq->data.length()),
                           tool::chars("vorlix:debug-peer.js"), true, 1);
      if (html::request* own = load_request_of(d)) offer_to_arrival_handler(own, d);
    }
    if (c->ctx) c->ctx->keep_line_markers = true;
  }
  const tool::string init = vorlix::init_script();
  if (!init.is_empty()) v->eval_in_document(d, init.chars(), tool::chars("vorlix:init"));
}

// Makes and stores the document's realm; null (and no realm to wait for)
// when the runtime makes none.
context* start_script_context(xview* v, html::document* d) {
  tool::handle<context> c;
  try {
    c = context::set_up_for_document(v, d);
  } catch (const std::exception& e) {
    d->set_script_context(nullptr);
    const std::string text = std::string("cannot create script context: ") + e.what();
    const tool::ustring wide = tool::from_utf8(tool::chars(text.data(), int32_t(text.size())));
    v->output_debug(3, 2, wide.c_str(), wide.length());
    return nullptr;
  }
  d->set_script_context(c.ptr());
  prepare_script_context(v, d, c.ptr());
  // The preparation may have ended the realm (a script closed the window).
  return existing_script_context(d);
}

}  // namespace

context* existing_script_context(html::document* d) {
  return d ? dynamic_cast<context*>(d->script_context()) : nullptr;
}

context* script_context_of(html::document* d) {
  if (!d) return nullptr;
  html::context* slot = d->script_context();
  if (auto* c = dynamic_cast<context*>(slot)) return c;
  auto* waiting = dynamic_cast<deferred_context*>(slot);
  if (!waiting || waiting->starting) return nullptr;
  auto* v = dynamic_cast<xview*>(waiting->view.ptr());
  if (!v) return nullptr;
  tool::handle<deferred_context> hold(waiting);
  waiting->starting = true;
  tool::handle<xview> hold_view(v);
  return start_script_context(v, d);
}

void xview::notify_new_document(html::element* el) {
  html::document* d = as_document(el);
  if (d && network_marked_documents && !d->script_context()) d->mark_from_network();
  if (d && !d->script_context()) {
    // The debug peer and the host's initialisation script run before any
    // script of the document: such a document gets its realm now.
    if (d->is_debug_mode() || !vorlix::init_script().is_empty())
      (void)start_script_context(this, d);
    else
      d->set_script_context(new deferred_context(this));
  } else if (context* c = existing_script_context(d)) {
    prepare_script_context(this, d, c);
  }
  html::view::notify_new_document(el);
}

void xview::notify_document_ready(html::element* el, bool replaced) {
  tool::handle<xview> hold(this);
  tool::handle<html::element> hold_el(el);
  html::view::notify_document_ready(el, replaced);
  html::document* d = as_document(el);
  if (!d) return;
  tool::array<tool::handle<html::element>> scripts;
  if (d->scripts_enabled) html::find_all_elements(this, scripts, d, tool::wchars::from_cstr(script_selector));
  // A document without scripts whose object no script made has no "ready"
  // to call: its realm still waits.
  context* c = scripts.length() || !d->script_object.is_empty() ? context_of(d) : existing_script_context(d);
  if (c && d->scripts_enabled) {
    // The document's scripts run once it is parsed, where a browser runs
    // them while parsing: to them the document is still loading.
    d->ready_state = html::ready_state_loading;
    for (const auto& s : scripts) {
      if (s->flags & html::EF_SCRIPT_RUN) continue;
      c->run_script_element(s.ptr());
      // A script that closed the window ends the run: no more scripts, no ready.
      if (destroy_pending || !c->ctx) return;
    }
  }
  // Style-declared bindings wait for the ready document; they bind now.
  d->ready_state = html::ready_state_ready;
  if (d->bind_prototypes) bind_document(d);
  if (!c || !c->ctx || !d->scripts_enabled) return;
  hvalue doc_object = hvalue::adopt(document_to_js(c->ctx, d));
  if (value_is_exception(doc_object.get())) {
    (void)c->report_exception();
    return;
  }
  hvalue ready = hvalue::adopt(c->get_property_named(doc_object.get(), "ready"));
  if (value_is_exception(ready.get())) {
    (void)c->report_exception();
    return;
  }
  if (!is_callable(c->ctx, ready.get())) return;
  try {
    (void)c->call(ready.get(), doc_object.get(), 0, nullptr);
  } catch (const exec_exception&) {
    (void)c->report_exception();
  }
}

namespace {

// Calls `handler` with a Request or Response object for `rq`; what it
// throws is reported.
void call_with_record(context* c, script_value handler, script_value this_value, html::request* rq,
                      script_value (*make_record)(JSContext*, html::request*)) {
  hvalue record = hvalue::adopt(make_record(c->ctx, rq));
  if (value_is_exception(record.get())) {
    (void)c->report_exception();
    return;
  }
  script_value argv[1] = {record.get()};
  try {
    (void)c->call(handler, this_value, 1, argv);
  } catch (const exec_exception&) {
    (void)c->report_exception();
  }
}

// A finished request goes to the resource arrival handler of its
// requester's document (the debug peer's file records); a request without
// one (the document's own, handed over once it loaded) to the view's
// document. What the handler answers is not used, what it throws is
// reported.
void offer_to_arrival_handler(html::request* rq, html::document* root) {
  html::node* requester = rq->requester.ptr();
  html::document* d = requester ? requester->get_document() : root;
  context* c = existing_script_context(d);
  if (!c || !c->ctx || !is_callable(c->ctx, c->resource_arrival_handler.get())) return;
  const hvalue handler = c->resource_arrival_handler;  // the handler may replace itself
  call_with_record(c, handler.get(), value_undefined, rq, new_response_object);
}

// Calls the `handler_name` property of the element's script object (null:
// the window's) with a record made for `rq`. An element or a window that
// never met a script has no handler.
void call_request_handler(xview* v, html::document* root, html::element* el, html::request* rq,
                          const char* handler_name, script_value (*make_record)(JSContext*, html::request*)) {
  if (!rq || (el ? el->script_object.is_empty() : v->window_object.is_empty())) return;
  context* c = context_of(el ? el->get_document() : root);
  if (!c || !c->ctx) return;
  hvalue target;
  if (el) {
    target = hvalue::adopt(element_to_js(c->ctx, el));
  } else {
    target = hvalue::adopt(view_to_window_object(c->ctx, v));
  }
  if (value_is_exception(target.get())) {
    (void)c->report_exception();
    return;
  }
  hvalue handler = hvalue::adopt(c->get_property_named(target.get(), handler_name));
  if (value_is_exception(handler.get())) {
    (void)c->report_exception();
    return;
  }
  if (!is_callable(c->ctx, handler.get())) return;
  call_with_record(c, handler.get(), target.get(), rq, make_record);
}

}  // namespace

void xview::data_requested_hook(html::element* el, html::request* rq) {
  call_request_handler(this, root.ptr(), el, rq, "onrequest", new_request_object);
}

void xview::data_arrived_hook(html::element* el, html::request* rq) {
  if (!el && rq) offer_to_arrival_handler(rq, root.ptr());
  call_request_handler(this, root.ptr(), el, rq, "onrequestresponse", new_response_object);
}

bool xview::notify_close(html::element* el) {
  const bool r = html::view::notify_close(el);
  clear_method_cache();
  context* c = existing_script_context(as_document(el));
  if (c && c->ctx) {
    // Handlers made by the closing realm go with it; others (a parent
    // window's) stay.
    for (int32_t i = subscriptions.length() - 1; i >= 0; --i) {
      if (i >= subscriptions.length()) continue;
      object_proxy* p = subscription_handler(*subscriptions[i]);
      if (p && p->js_context() == c->ctx) (void)subscriptions.remove(i);
    }
    // Cross-thread calls only: the closing realm's jobs are not run now.
    (void)html::view::run_pending_calls();
    run_gc(c->ctx->rt);
  }
  return r;
}

void xview::shutdown() {
  tool::handle<xview> hold(this);
  html::view::shutdown();
  parameters.clear();
  creation_parameters = tool::value();
  subscriptions.release();
  posted_calls_.clear();
  clear_method_cache();
  if (close_all_children) return_value.clear();
  window_object.clear();
  if (!counted_) return;
  counted_ = false;
  thread_runtime* tr = thread_runtime::current_if_any();
  if (!tr) return;
  if (tr->view_count > 0) --tr->view_count;
  if (tr->view_count > 0) {
    if (tr->runtime) run_gc(tr->runtime);
  } else {
    tr->shared_object.clear();
  }
}

tool::value xview::get_return_value() {
  if (return_value.is_empty()) return tool::value();
  context* c = context_of(root.ptr());
  if (!c || !c->ctx) return tool::value();
  return js_to_value(c->ctx, return_value.get());
}

// ---- script jobs ----

// ---- script graphics ----

tool::handle<html::ctl> xview::create_behavior(html::element* el, tool::chars name) {
  if (name == tool::chars("graphics")) {
    tool::handle<tool::resource> made = create_canvas_behavior(el);
    return tool::handle<html::ctl>(dynamic_cast<html::ctl*>(made.ptr()));
  }
  if (name == tool::chars("reactor")) return create_reactor_behavior();
  return html::view::create_behavior(el, name);
}

bool xview::on_draw_hook(draw_hook which, gool::graphics* g, html::element* el, const gool::rect&,
                         gool::point offset) {
  const int32_t index = which == draw_hook::background ? 0
                        : which == draw_hook::content  ? 1
                        : which == draw_hook::foreground ? 2
                                                         : 3;
  return call_paint_hook(this, index, g, el, offset);
}

bool xview::has_pending_calls() {
  if (html::view::has_pending_calls()) return true;
  thread_runtime* tr = thread_runtime::current_if_any();
  return tr && tr->has_pending_jobs();
}

bool xview::run_pending_calls() {
  const bool ran = html::view::run_pending_calls();
  return run_script_jobs() || ran;
}

bool xview::run_script_jobs() {
  thread_runtime* tr = thread_runtime::current_if_any();
  if (!tr || !tr->runtime || !tr->has_pending_jobs()) return false;
  context* c = context_of(root.ptr());
  if (!c || !c->ctx || !root->scripts_enabled) return false;
  tool::handle<xview> hold(this);
  return tr->run_all_jobs();
}

// ---- timers ----

bool xview::element_timer_default(html::element* el, const html::timer_record& t) {
  if (t.kind != TIMER_SCRIPT_ONCE && t.kind != TIMER_SCRIPT_REPEAT && t.kind != html::TIMER_SCRIPT)
    return html::view::element_timer_default(el, t);
  auto* callback = dynamic_cast<timer_callback*>(t.attachment.ptr());
  html::document* d = el->get_document();
  context* c = context_of(d);
  // A timer of another view's document calls nothing.
  if (!callback || !c || !c->ctx || d->get_view() != this) return t.kind == TIMER_SCRIPT_REPEAT && callback;
  tool::handle<xview> hold(this);
  const html::timer_record* saved = current_timer;
  const bool saved_cleared = current_timer_cleared;
  current_timer = &t;
  current_timer_cleared = false;
  bool again = false;
  try {
    hvalue fn = callback->function;
    hvalue self = hvalue::adopt(element_to_js(c->ctx, el));
    // The arguments are copied: the callback may clear its own timer.
    std::vector<hvalue> held(callback->arguments.begin(), callback->arguments.end());
    std::vector<script_value> argv;
    for (const hvalue& a : held) argv.push_back(a.get());
    hvalue r = c->call(fn.get(), self.get(), int(argv.size()), argv.data());
    if (t.kind == html::TIMER_SCRIPT) again = value_is_bool(r.get()) && value_to_bool(r.get());
  } catch (const exec_exception&) {
    (void)c->report_exception();
  }
  if (t.kind == TIMER_SCRIPT_REPEAT) again = !current_timer_cleared;
  current_timer = saved;
  current_timer_cleared = saved_cleared;
  // The callback's promise reactions run before the next timer.
  (void)run_script_jobs();
  return again;
}

// ---- element events ----

namespace {

// Events the engine sends to their target alone: focus and blur, and
// events that do not bubble (load, error, a script's own non-bubbling
// events). Mouse enter and leave walk their own route.
bool routes_to_target_only(const html::event& evt) {
  switch (evt.event_group()) {
    case html::EVENT_GROUP_FOCUS: return evt.cmd() == 2 || evt.cmd() == 3;
    case html::EVENT_GROUP_BEHAVIOR:
    case html::EVENT_GROUP_KEY: return !evt.bubbles();
    default: return false;
  }
}

// Script capture listeners of the target's ancestors, from the document
// down, for an event whose engine route visits only its target: pages
// written for browsers hear such events on the way down (a list that
// listens for blur in capture to end an edit). The engine's own handlers
// of those ancestors are not called.
// The event whose capture phase ran at its target's sinking visit; the
// visit after it (the target's own) must not run it again.
thread_local const html::event* capture_phase_ran = nullptr;

void run_script_capture_phase(html::view* v, context& c, html::element* target, html::event& evt) {
  html::document* d = target->get_document();
  tool::array<tool::handle<html::element>> chain;
  for (html::element* p = target->owner_or_parent(v); p && p->get_view() == v; p = p->owner_or_parent(v)) {
    if (p != d && p->get_document() != d) break;
    chain.push(tool::handle<html::element>(p));
  }
  for (int32_t i = chain.length() - 1; i >= 0 && !evt.is_handled(); --i) {
    html::element* p = chain[i].ptr();
    if (!listeners_of(p, false)) continue;
    evt.current_target = p;
    (void)call_capture_listeners(c, p, evt);
    if (!c.ctx) return;
  }
  evt.current_target = target;
}

}  // namespace

bool xview::dispatch_to_script(html::element* el, html::event& evt) {
  if (!el) return false;
  html::document* d = el->get_document();
  context* c = existing_script_context(d);
  // Handlers hang on an element's object or its listener list: an element
  // with neither in a document whose realm still waits has none to run.
  if (!c && (!el->script_object.is_empty() || listeners_of(el, false))) c = context_of(d);
  if (!c || !c->ctx) return false;
  tool::handle<xview> hold(this);
  tool::handle<html::element> hold_el(el);
  tool::handle<html::element> saved = evt.current_target;
  evt.current_target = el;
  struct restore_current {
    html::event& evt;
    tool::handle<html::element>& saved;
    ~restore_current() { evt.current_target = saved; }
  } restore{evt, saved};
  if (evt.event_group() == html::EVENT_GROUP_BEHAVIOR) {
    // The Reactor's re-render and mount act once at their target, when the
    // event arrives there (not while it sinks towards it).
    const bool at_target = evt.get_target() == el && !(evt.type & html::event_sinking);
    switch (evt.cmd()) {
      case html::BEHAVIOR_CONTENT_CHANGED:
        // Frequent: only elements whose scripts listen for it run handlers.
        if (!wants_content_changes(el)) return false;
        break;
      case BEHAVIOR_COMPONENT_RENDER: {
        // componentUpdate (reason 0) or a signal it rendered changed (1).
        if (!at_target) return false;
        const int32_t reason = evt.reason();
        return rerender_component(c->ctx, el, reason == -1 || reason == -2 ? 0 : reason);
      }
      case BEHAVIOR_PATCH_ERROR:
        // On its way up from the patched element, until a component takes it.
        if ((evt.type & html::event_sinking) || evt.is_handled()) return false;
        return catch_component_error(c->ctx, el, evt.get_data());
      case BEHAVIOR_DID_MOUNT:
        if (!at_target) break;
        call_did_mount_now(c->ctx, el);
        return true;
      default:
        // Two-way binding: what the user put in goes into the bound signal.
        if (at_target && evt.is_input_change()) write_value_to_signal(*c, this, el);
        break;
    }
  }
  if (el == evt.get_target() && routes_to_target_only(evt)) {
    if (evt.is_sinking()) {
      run_script_capture_phase(this, *c, el, evt);
      capture_phase_ran = &evt;
    } else if (capture_phase_ran == &evt) {
      capture_phase_ran = nullptr;
    } else {
      // A route with no sinking visit (a non-bubbling behavior event): the
      // ancestors' and the target's capture listeners run first here.
      evt.type |= html::event_sinking;
      run_script_capture_phase(this, *c, el, evt);
      if (c->ctx && !evt.is_handled()) (void)call_capture_listeners(*c, el, evt);
      evt.type &= ~html::event_sinking;
    }
    if (!c->ctx) return false;
  }
  const bool handled = call_script_handlers(*c, el, evt);
  // Handlers that the view called (not a script's own dispatch, which goes
  // on when they return) have their promise reactions run now.
  thread_runtime* tr = thread_runtime::current_if_any();
  if (tr && !tr->is_running_script()) (void)run_script_jobs();
  return handled;
}

bool xview::on_mouse_event(html::element* el, html::event& evt) {
  return dispatch_to_script(el, evt) || html::view::on_mouse_event(el, evt);
}
bool xview::on_key_event(html::element* el, html::event& evt) {
  return dispatch_to_script(el, evt) || html::view::on_key_event(el, evt);
}
bool xview::on_focus_event(html::element* el, html::event& evt) {
  return dispatch_to_script(el, evt) || html::view::on_focus_event(el, evt);
}
bool xview::on_scroll_event(html::element* el, html::event& evt) {
  return dispatch_to_script(el, evt) || html::view::on_scroll_event(el, evt);
}
bool xview::on_behavior_event(html::element* el, html::event& evt) {
  const bool handled = dispatch_to_script(el, evt) || html::view::on_behavior_event(el, evt);
  // The first document on the way up reacts last, and only to what no
  // one consumed before it.
  if (&evt == default_action_ && el->is_document() && !(evt.type & html::event_sinking) && !handled &&
      !evt.is_handled())
    default_action_unclaimed_ = true;
  return handled;
}

bool xview::send_default_action(html::element* el) {
  tool::handle<xview> hold(this);
  tool::handle<html::element> hold_el(el);
  html::event_behavior action(el, el, default_action_event, 0);
  // A handler may click another element meanwhile.
  const html::event* outer = default_action_;
  const bool outer_unclaimed = default_action_unclaimed_;
  default_action_ = &action;
  default_action_unclaimed_ = false;
  const bool handled = send_event(action);
  const bool consumed = handled && !default_action_unclaimed_;
  default_action_ = outer;
  default_action_unclaimed_ = outer_unclaimed;
  return consumed;
}
bool xview::on_exchange_event(html::element* el, html::event& evt) {
  return dispatch_to_script(el, evt) || html::view::on_exchange_event(el, evt);
}
bool xview::on_gesture_event(html::element* el, html::event& evt) {
  return dispatch_to_script(el, evt) || html::view::on_gesture_event(el, evt);
}
bool xview::on_command_event(html::element* el, html::event& evt) {
  return dispatch_to_script(el, evt) || html::view::on_command_event(el, evt);
}

namespace {

// A posted script call waits in the posted-event queue as a behavior event
// of type 0 whose script value is the call's number (a unit word marks it).
constexpr int32_t posted_call_mark = 0x5c;

int32_t posted_call_number(uint64_t id) { return int32_t(id & 0x7fffffff); }

}  // namespace

void xview::post_script_call(html::element* el, script_value fn, bool unique) {
  context* c = context_of(el ? el->get_document() : nullptr);
  if (!c || !c->ctx) return;
  if (unique)
    for (const posted_script_call& p : posted_calls_)
      if (p.el.ptr() == el && same_function_data(c->ctx, p.fn.get(), fn)) return;
  const uint64_t id = ++next_posted_call_;
  posted_calls_.push_back({id, el, hvalue(fn)});
  tool::handle<html::posted_event> call(new html::posted_event(html::event_behavior(el, nullptr, 0, 0)));
  call->current_target = nullptr;
  call->script_value = tool::value::from_int(posted_call_number(id), posted_call_mark);
  tool::cs_guard g(lock);
  const bool was_empty = posted_events.is_empty();
  posted_events.push(call);
  if (was_empty) schedule_updates();
}

bool xview::send_event_and_release(tool::handle<html::event_behavior> evt) {
  if (!evt || !evt->is_posted()) return html::view::send_event_and_release(std::move(evt));
  const tool::value& mark = static_cast<html::posted_event*>(evt.ptr())->script_value;
  if (!mark.is_int() || mark.units() != posted_call_mark || evt->type != 0)
    return html::view::send_event_and_release(std::move(evt));
  const int32_t number = mark.get_int();
  evt = nullptr;
  for (size_t i = 0; i < posted_calls_.size(); ++i) {
    if (posted_call_number(posted_calls_[i].id) != number) continue;
    posted_script_call call = std::move(posted_calls_[i]);
    posted_calls_.erase(posted_calls_.begin() + std::ptrdiff_t(i));
    html::element* target = call.el.ptr();
    context* ctx = context_of(target ? target->get_document() : nullptr);
    if (!target || !ctx || !ctx->ctx) return false;
    tool::handle<xview> hold(this);
    tool::handle<html::element> hold_el(target);
    try {
      hvalue self = hvalue::adopt(element_to_js(ctx->ctx, target));
      (void)ctx->call(call.fn.get(), self.get(), 0, nullptr);
    } catch (const exec_exception&) {
      (void)ctx->report_exception();
    }
    ctx->request_job_run();
    return true;
  }
  return false;
}

bool xview::get_value(html::element* el, tool::value& out, bool no_text) {
  // A script class that defines the value answers first.
  if (el && !el->script_object.is_empty())
    if (html::element_script_hooks* hooks = html::installed_element_script_hooks(); hooks && hooks->get_value(this, el, out))
      return true;
  return native_get_value(el, out, no_text);
}

bool xview::set_value(html::element* el, const tool::value& val, bool attribute_only) {
  if (el && !el->script_object.is_empty())
    if (html::element_script_hooks* hooks = html::installed_element_script_hooks(); hooks && hooks->set_value(this, el, val))
      return true;
  return native_set_value(el, val, attribute_only);
}

bool xview::native_set_value(html::element* el, const tool::value& val, bool attribute_only) {
  if (el && val.get_resource())
    if (context* c = context_of(el->get_document()); c && c->ctx) {
      xcontext xc(c->ctx);
      tool::value current;
      if (bind_value_signal(xc, this, el, val, current))
        return html::view::native_set_value(el, current, attribute_only);
    }
  return html::view::native_set_value(el, val, attribute_only);
}

bool xview::wants_size_events(html::element* el) {
  return (el->flags & html::EF_SIZE_LISTENER) || html::view::wants_size_events(el);
}

void xview::on_size_event(html::element* el) {
  tool::handle<html::element> hold(el);
  html::view::on_size_event(el);
  if (!(el->flags & html::EF_SIZE_LISTENER)) return;
  // Told at the element only: an ancestor's handler is not asked about a
  // descendant's size.
  html::event_behavior evt(el, el, size_change_event, 0);
  (void)dispatch_to_script(el, evt);
}

void xview::notify_visual_state(html::element* el, int32_t reason) {
  if (!el || !(el->flags & html::EF_VISUAL_STATE_LISTENER)) return;
  html::event_behavior evt(el, el, html::BEHAVIOR_VISUAL_STATUS_CHANGED, reason);
  (void)dispatch_to_script(el, evt);
}

void xview::size_changing_hook(html::element* el, bool width_axis, int32_t size) {
  if (html::element_script_hooks* hooks = html::installed_element_script_hooks())
    hooks->size_changing(this, el, width_axis, size);
}

void xview::element_will_unmount(html::element* el) {
  html::view::element_will_unmount(el);
  vjs::element_will_unmount(el);
  remove_window_subscriptions(this, el);
}

void xview::on_style_applied(html::element* el, html::style* old_style) {
  // Most restyles concern no binding: answer those without a call.
  if (!(el->flags2 & EF2_PENDING_MOUNT) && (!old_style || old_style->box.prototype.is_empty()) &&
      !has_style_bindings(el))
    return;
  style_bindings_changed(el, old_style);
}

// ---- window events ----

bool xview::on_view_event(uint32_t group, html::event& evt) {
  // The Reactor's own notices (re-renders, patch errors and mounts) have
  // no name a Window handler could subscribe to.
  if (group == html::EVENT_GROUP_BEHAVIOR && evt.cmd() >= 242 && evt.cmd() <= 244) return false;
  const bool handled = html::view::on_view_event(group, evt);
  // The media notice the document's elements get is not the window's: the
  // window hears its own "mediachange" (or "spacechange") once.
  if (group == html::EVENT_GROUP_BEHAVIOR && evt.cmd() == html::BEHAVIOR_MEDIA_CHANGED && evt.get_target())
    return handled;
  return dispatch_to_window(evt) || handled;
}

bool xview::dispatch_to_window(html::event& evt) {
  // Without subscriptions and a Window object, a realm that still waits
  // has no handler for the event.
  context* c = existing_script_context(root.ptr());
  if (!c && (subscriptions.length() || !window_object.is_empty())) c = context_of(root.ptr());
  if (!c || !c->ctx) return false;
  tool::handle<xview> hold(this);
  event_object_cache event_object(evt);
  bool handled_here = false;
  // Phase 1: subscriptions, newest first; the index is re-read each step
  // so that a handler may add or remove subscriptions.
  for (int32_t i = subscriptions.length() - 1; i >= 0; --i) {
    if (i >= subscriptions.length()) continue;
    // Borrowed: a handler may remove it, so nothing of it is read after
    // the call, except of a once-subscription, which is held to be taken
    // out afterwards (holding every one costs two atomic operations each).
    html::subscription* s = subscriptions[i].ptr();
    const bool once = s->once;
    tool::handle<html::subscription> held;
    if (once) held = s;
    tool::handle<html::element> runs_for;
    const bool was_handled = evt.is_handled();
    object_proxy* p = nullptr;
    if (evt.find_subscription_target(*s, runs_for) && (p = subscription_handler(*s)) != nullptr) {
      JSContext* ctx = p->js_context();
      hvalue fn(p->value());
      hvalue event_arg = event_object.acquire(ctx);
      const script_value argument = event_arg.get();
      script_value r = value_undefined;
      if (is_callable(ctx, fn.get())) {
        auto* receiver = dynamic_cast<html::element*>(s->receiver.ptr());
        if (receiver) {
          hvalue self = hvalue::adopt(element_to_js(ctx, receiver));
          r = call_reporting(ctx, fn.get(), self.get(), argument);
        } else {
          r = call_reporting(ctx, fn.get(), event_object.window_in(ctx, this), argument);
        }
      } else {
        hvalue method = hvalue::adopt(xcontext(ctx).get_property_named(fn.get(), "handleEvent"));
        if (value_is_exception(method.get())) (void)xcontext(ctx).report_exception();
        else if (is_callable(ctx, method.get())) r = call_reporting(ctx, method.get(), fn.get(), argument);
      }
      if (value_is_bool(r) && value_to_bool(r)) evt.type |= html::event_handled;
      if (!value_is_exception(r)) release_value(ctx, r);
      event_object.give_back(std::move(event_arg));
    }
    if (once)
      for (int32_t k = subscriptions.length() - 1; k >= 0; --k)
        if (subscriptions[k].ptr() == s) {
          (void)subscriptions.remove(k);
          break;
        }
    if (!was_handled && evt.is_handled()) handled_here = true;
  }
  if (handled_here) return true;
  if (!c->ctx) return false;
  // Phase 2: methods "on <event>[ at <selector>]" of the Window's class.
  JSContext* ctx = c->ctx;
  hvalue window = hvalue::adopt(view_to_window_object(ctx, this));
  if (!value_is_object(window.get())) return false;
  hvalue proto = hvalue::adopt(get_prototype(ctx, window.get()));
  // Bounded: a prototype chain is finite, but a proxy may answer anew.
  for (size_t depth = 0; depth < 64 && value_is_object(proto.get()); ++depth) {
    const prototype_methods* found = methods_of(ctx, proto.get(), depth);
    if (!found) break;
    // The entries may be refreshed by a handler: take them by value.
    const std::vector<method_entry> methods = found->methods;
    for (const method_entry& m : methods) {
      tool::handle<html::element> runs_for;
      if (!evt.find_subscription_target(*m.pattern, runs_for)) continue;
      hvalue method = hvalue::adopt(get_property(ctx, window.get(), m.name.get()));
      if (value_is_exception(method.get())) {
        (void)xcontext(ctx).report_exception();
        continue;
      }
      if (!is_callable(ctx, method.get())) continue;
      hvalue event_arg = event_object.acquire(ctx);
      const script_value r = call_reporting(ctx, method.get(), window.get(), event_arg.get());
      if (value_is_bool(r) && !value_to_bool(r)) evt.type |= html::event_handled;
      if (!value_is_exception(r)) release_value(ctx, r);
      event_object.give_back(std::move(event_arg));
      if (evt.is_handled()) return true;
    }
    proto = hvalue::adopt(get_prototype(ctx, proto.get()));
  }
  return false;
}

const xview::prototype_methods* xview::methods_of(JSContext* ctx, script_value proto, size_t index) {
  JSShape* shape = value_object(proto)->shape;
  if (index < method_cache_.size() && method_cache_[index].prototype.get() == proto &&
      method_cache_[index].shape == shape)
    return &method_cache_[index];
  property_enum* keys = nullptr;
  uint32_t count = 0;
  if (get_own_property_names(ctx, &keys, &count, value_object(proto), keys_string) < 0) {
    release_value(ctx, take_exception(ctx));
    return nullptr;
  }
  prototype_methods entry;
  entry.prototype.set(proto);
  entry.shape = retain_shape(shape);
  for (uint32_t k = 0; k < count; ++k) {
    char buffer[260];
    const char* key = atom_to_cstring(ctx->rt, buffer, sizeof buffer, keys[k].name);
    tool::handle<html::subscription> s(new html::subscription());
    if (!key || !parse_method_name(key, *s)) continue;
    entry.methods.push_back({held_atom::adopt(retain_atom(ctx, keys[k].name)), s});
  }
  free_property_enum(ctx, keys, count);
  if (index >= method_cache_.size()) method_cache_.resize(index + 1);
  if (method_cache_[index].shape) release_shape(ctx->rt, method_cache_[index].shape);
  method_cache_[index] = std::move(entry);
  return &method_cache_[index];
}

void xview::clear_method_cache() {
  thread_runtime* tr = thread_runtime::current_if_any();
  for (auto& entry : method_cache_)
    if (entry.shape && tr && tr->runtime) release_shape(tr->runtime, entry.shape);
  method_cache_.clear();
}

xview::dispatch_nesting::dispatch_nesting(xview& v) : view_(v) {
  if (v.dispatch_depth > max_dispatch_depth) throw om::range_error("cyclic event");
  ++v.dispatch_depth;
}

bool xview::send_guarded(html::event_behavior& evt) {
  tool::handle<xview> hold(this);
  dispatch_nesting nesting(*this);
  return send_event(evt);
}

// ---- notifications ----

void xview::post_named(const char16_t* name, int32_t reason) {
  html::event_behavior evt{tool::wchars::from_cstr(name)};
  evt.reason_code = reason;
  post_event(evt, false);
}

void xview::on_size_changed() {
  html::view::on_size_changed();
  html::event_behavior evt{tool::wchars(u"size")};
  (void)send_event(evt);
}

void xview::on_moved() {
  update_windowed_children();
  html::event_behavior evt{tool::wchars(u"move")};
  (void)send_event(evt);
}

void xview::on_state_changed() {
  html::view::on_state_changed();
  post_named(u"statechange", 0);
}

bool xview::on_activate(bool active) {
  const bool r = html::view::on_activate(active);
  post_named(u"activate", active ? 1 : 0);
  return r;
}

void xview::begin_replacement() {
  replacing = true;
  post_named(u"replacementstart", 0);
}

void xview::end_replacement() {
  replacing = false;
  post_named(u"replacementend", 0);
}

// ---- headless window operations ----

bool xview::get_monitor_info(int32_t index, monitor_info& out) {
  const tool::array<gool::rect> areas = monitor_list();
  const gool::point ppi = pixels_per_inch();
  if (index < 0) {
    gool::rect all;
    for (int32_t i = 0; i < areas.length(); ++i) {
      const gool::rect& r = areas[i];
      if (i == 0) all = r;
      all = gool::rect(std::min(all.left, r.left), std::min(all.top, r.top), std::max(all.right, r.right),
                       std::max(all.bottom, r.bottom));
    }
    out = monitor_info();
    out.monitor = out.work_area = all;
    return true;
  }
  if (index >= areas.length()) return false;
  out.monitor = out.work_area = areas[index];
  out.primary = index == 0;
  out.device = tool::from_utf8(tool::chars::from_cstr(("monitor " + std::to_string(index)).c_str()));
  out.dpi_x = ppi.x > 0 ? ppi.x : 96;
  out.dpi_y = ppi.y > 0 ? ppi.y : 96;
  return true;
}

int32_t xview::monitor_count() { return monitor_list().length(); }

int32_t xview::window_monitor_index() {
  const tool::array<gool::rect> areas = monitor_list();
  const gool::point at = get_client_pos();
  for (int32_t i = 0; i < areas.length(); ++i) {
    const gool::rect& r = areas[i];
    if (at.x >= r.left && at.x < r.right && at.y >= r.top && at.y < r.bottom) return i;
  }
  return areas.length() ? 0 : -1;
}

bool xview::request_close(bool forced) {
  if (!forced && root && !ask_close(root.ptr(), 0)) return false;
  // The caller may be a script of this document: the window goes once it
  // returned, from the view's queued calls.
  destroy_pending = 1;
  tool::handle<xview> hold(this);
  post_function([hold] { hold->destroy_window(); return true; }, false);
  return true;
}

namespace {
// How long an "I/O" step with nothing left to run waits for I/O.
constexpr int io_wait_ms = 1;
}  // namespace

bool xview::track_modal_loop(int32_t mode, bool& go_on) {
  go_on = true;
  if (mode != 4 || !root || is_closing()) return false;
  const bool ran = run_pending_calls();
  // With no script job left, wait a moment for I/O to become ready: a
  // caller that turns this step in a loop (a debugger paused at a
  // breakpoint, waiting for its inspector) must not spin the processor.
  thread_runtime* tr = thread_runtime::current_if_any();
  if (dispatcher && dispatcher->loop() && !(tr && tr->has_pending_jobs())) {
    pollfd ready{uv_backend_fd(dispatcher->loop()), POLLIN, 0};
    if (ready.fd >= 0) (void)poll(&ready, 1, io_wait_ms);
  }
  return ran;
}

tool::array<tool::ustring> xview::file_dialog(int32_t, tool::wchars, tool::wchars, tool::wchars, tool::wchars) {
  return {};
}

bool xview::folder_dialog(tool::wchars, tool::ustring&) { return false; }

bool xview::on_media_changed() {
  const bool r = html::view::on_media_changed();
  post_named(u"mediachange", 0);
  return r;
}

void xview::on_workspace_changed() {
  (void)html::view::on_media_changed();
  post_named(u"spacechange", 0);
}

}  // namespace vjs
