// Host-driven behaviors: every behavior call becomes one call of the
// embedding layer's forwarder, which speaks to the host's procedure.
#include <atomic>

#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/view/behavior_plugins.h"

namespace html {

namespace {

// One pointer for every ext_ctl of the process. While it is null, forward answers false and
// host-driven behaviors do nothing.
std::atomic<ext_forwarder> installed_forwarder{nullptr};

}  // namespace

void set_ext_forwarder(ext_forwarder forwarder) { installed_forwarder.store(forwarder); }

// The single way out to the host: each handler below fills an ext_call and ends here. The pointer
// is loaded once, so the one tested is the one called even if another thread replaces it in
// between.
bool ext_ctl::forward(ext_call& call) const {
  ext_forwarder forwarder = installed_forwarder.load();
  if (!forwarder || !event_proc_) return false;
  // Host code may remove the element from its document during the call; this reference keeps it
  // alive until the forwarder returns.
  tool::handle<element> hold(call.el);
  return forwarder(const_cast<ext_ctl&>(*this), call);
}

// Two calls in a fixed order. The first, with all group bits set, asks which event groups the host
// wants; a nonzero mask replaces `subscription`, while a refusal or a zero mask leaves it as it
// was. The second, group 0 with command 1, announces the attachment. Its answer is ignored, so
// attaching succeeds whatever the host says.
bool ext_ctl::attach(view* v, element* el) {
  ext_call query;
  query.group = 0xFFFFFFFFu;
  query.v = v;
  query.el = el;
  if (forward(query) && query.mask) subscription = query.mask;
  ext_call attached;
  attached.group = 0;
  attached.command = 1;
  attached.v = v;
  attached.el = el;
  (void)forward(attached);
  return true;
}

// Shared by the two object-model getters, which differ only in `command`: 0 asks for the passport,
// 1 for the asset. The host answers through `asset`, which counts only when the call was handled;
// otherwise the result is null.
void* ext_ctl::object_model_query(view* v, element* el, uint32_t command) const {
  ext_call query;
  query.group = 0x8000;
  query.command = command;
  query.v = v;
  query.el = el;
  return forward(query) ? query.asset : nullptr;
}

const vom_passport_t* ext_ctl::om_describe(view* v, element* el) const {
  return static_cast<const vom_passport_t*>(object_model_query(v, el, 0));
}

void* ext_ctl::object_model_asset(view* v, element* el) const { return object_model_query(v, el, 1); }

// The counterpart of the attach notice: the same group 0, with command 0 in place of 1.
void ext_ctl::detach(view* v, element* el) {
  ext_call detached;
  detached.group = 0;
  detached.command = 0;
  detached.v = v;
  detached.el = el;
  (void)forward(detached);
}

namespace {

// Carries the address of the caller's event, not a copy, so changes made on the host's side show
// in the event being routed. The call must not outlive `evt`.
ext_call event_call(uint32_t group, view* v, element* el, event& evt) {
  ext_call call;
  call.group = group;
  call.v = v;
  call.el = el;
  call.evt = &evt;
  return call;
}

}  // namespace

bool ext_ctl::on_mouse(view* v, element* el, event& evt) {
  ext_call call = event_call(HANDLE_MOUSE, v, el, evt);
  return forward(call);
}

bool ext_ctl::on_key(view* v, element* el, event& evt) {
  ext_call call = event_call(HANDLE_KEY, v, el, evt);
  return forward(call);
}

bool ext_ctl::on_focus(view* v, element* el, event& evt) {
  ext_call call = event_call(HANDLE_FOCUS, v, el, evt);
  return forward(call);
}

// Scroll, exchange and gesture events are checked against `subscription` here, so an unsubscribed
// host is not called. The mouse, key, focus and behavior-event handlers forward without such a
// check.
bool ext_ctl::on_scroll(view* v, element* el, event& evt) {
  if (!(subscription & HANDLE_SCROLL)) return false;
  ext_call call = event_call(HANDLE_SCROLL, v, el, evt);
  return forward(call);
}

bool ext_ctl::on_behavior_event(view* v, element* el, event& evt) {
  ext_call call = event_call(HANDLE_BEHAVIOR_EVENT, v, el, evt);
  return forward(call);
}

bool ext_ctl::on_exchange(view* v, element* el, event& evt) {
  if (!(subscription & HANDLE_EXCHANGE)) return false;
  ext_call call = event_call(HANDLE_EXCHANGE, v, el, evt);
  return forward(call);
}

bool ext_ctl::on_gesture(view* v, element* el, event& evt) {
  if (!(subscription & HANDLE_GESTURE)) return false;
  ext_call call = event_call(HANDLE_GESTURE, v, el, evt);
  return forward(call);
}

bool ext_ctl::on_timer(view* v, element* el, uint64_t id, int32_t kind) {
  if (kind != TIMER_HOST) return false;  // only the element timers a host started
  ext_call call;
  call.group = HANDLE_TIMER;
  call.v = v;
  call.el = el;
  call.timer_id = id;
  return forward(call);
}

void ext_ctl::on_size(view* v, element* el) {
  ext_call call;
  call.group = HANDLE_SIZE;
  call.v = v;
  call.el = el;
  (void)forward(call);
}

// `params` travels by address, so whatever the host writes into it is visible to the caller on
// return.
bool ext_ctl::on_method_call(view* v, element* el, method_params& params) {
  ext_call call;
  call.group = HANDLE_METHOD_CALL;
  call.v = v;
  call.el = el;
  call.params = &params;
  return forward(call);
}

bool ext_ctl::on_script_call(view* v, element* el, method_params& params) {
  ext_call call;
  call.group = HANDLE_SCRIPT_CALL;
  call.v = v;
  call.el = el;
  call.params = &params;
  return forward(call);
}

bool ext_ctl::on_data_arrived(view* v, element* el, request* rq) {
  ext_call call;
  call.group = HANDLE_DATA_ARRIVED;
  call.v = v;
  call.el = el;
  call.rq = rq;
  return forward(call);
}

void ext_ctl::on_attribute_change(view* v, element* el, int32_t attribute) {
  if (!(subscription & HANDLE_ATTRIBUTE_CHANGE)) return;
  ext_call call;
  call.group = HANDLE_ATTRIBUTE_CHANGE;
  call.v = v;
  call.el = el;
  call.attribute = attribute;
  (void)forward(call);
}

// The four draw_ methods meet here, and the layer number becomes the command: 0 background, 1
// content, 2 foreground, 3 outline. The null checks come first because the layout record is read
// through `el`.
bool ext_ctl::draw(uint32_t layer, view* v, gool::graphics* g, element* el, gool::point pos) {
  if (!(subscription & HANDLE_DRAW) || !g || !el) return false;
  // The content box where the element is drawn: its origin is `pos`.
  const layout_data* ld = el->layout_record();
  // With `pos` at 10,20 and a content box of 100 by 50, the host gets the corners 10,20 and
  // 110,70.
  const gool::rect area(pos.x, pos.y, pos.x + ld->content_width, pos.y + ld->content_height);
  ext_call call;
  call.group = HANDLE_DRAW;
  call.command = layer;
  call.v = v;
  call.el = el;
  call.graphics = g;
  call.area = area;
  return forward(call);
}

bool ext_ctl::draw_background(view* v, gool::graphics* g, element* el, const gool::rect&, gool::point pos) {
  return draw(0, v, g, el, pos);
}
bool ext_ctl::draw_content(view* v, gool::graphics* g, element* el, const gool::rect&, gool::point pos) {
  return draw(1, v, g, el, pos);
}
bool ext_ctl::draw_foreground(view* v, gool::graphics* g, element* el, const gool::rect&, gool::point pos) {
  return draw(2, v, g, el, pos);
}
bool ext_ctl::draw_outline(view* v, gool::graphics* g, element* el, const gool::rect&, gool::point pos) {
  return draw(3, v, g, el, pos);
}

// Value access shares the method-call group and is told apart by reserved commands: 0xFE sets,
// 0xFD gets, 0xFC asks for emptiness. The host receives a pointer to a mutable value, so a copy is
// passed and the caller's const value stays untouched.
bool ext_ctl::set_value(view* v, element* el, const tool::value& value) {
  if (!(subscription & HANDLE_METHOD_CALL)) return false;
  tool::value copy = value;
  ext_call call;
  call.group = HANDLE_METHOD_CALL;
  call.command = 0xFE;
  call.v = v;
  call.el = el;
  call.value = &copy;
  return forward(call);
}

// Here the caller's own value is handed over, so the host writes its result straight into it.
bool ext_ctl::get_value(view* v, element* el, tool::value& value) {
  if (!(subscription & HANDLE_METHOD_CALL)) return false;
  ext_call call;
  call.group = HANDLE_METHOD_CALL;
  call.command = 0xFD;
  call.v = v;
  call.el = el;
  call.value = &value;
  return forward(call);
}

// `answer` is written only when the host handled the question; on false it keeps what the caller
// put there. No view is passed, since none is known here. The const_cast is needed because
// ext_call holds a mutable element pointer.
bool ext_ctl::is_empty(const element* el, bool& answer) const {
  if (!(subscription & HANDLE_METHOD_CALL)) return false;
  ext_call call;
  call.group = HANDLE_METHOD_CALL;
  call.command = 0xFC;
  call.el = const_cast<element*>(el);
  if (!forward(call)) return false;
  answer = call.flag;
  return true;
}

}  // namespace html
