/*
 * Gives scripts their Event objects: wrappers over engine events, and events that scripts
 * construct themselves. A wrapper's native side is a script_event_proxy that refers weakly to the
 * live event and strongly to a clone, so the object still answers after the event has gone.
 * Getters and setters go through proxy_of, which first takes any clone still owed and throws when
 * neither event nor clone is left. event_to_js makes a wrapper with its clone settled at once,
 * while handler_event_objects delays the clone and reuses a wrapper that no script kept.
 * Constructed events take the other way in: the type name is parsed, a maker for its group builds
 * the event, and the proxy holds it as its copy alone.
 */
#include "xdomjs/event_class.h"

#include <cmath>

#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/subscription.h"
#include "html/dom/view.h"
#include "html/view/gesture.h"
#include "html/view/key_names.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "tool/utf8.h"
#include "xdomjs/dom_classes.h"
#include "xdomjs/element_events.h"
#include "xdomjs/geometry_values.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/value_conversion.h"
#include "xdomjs/units.h"
#include "xdomjs/web_element_members.h"
#include "xdomjs/web_keys.h"

namespace vjs {

namespace {

// Class id, filled in by register_event_class. The object creation and the lookups of the native
// side below use it, so registration has to come first.
uint32_t event_class = 0;

// The clone a mouse event's wrappers keep. The handlers of one dispatch
// share it while the event stays as it was cloned (writes through a
// wrapper reach the live event and the clone alike).
tool::handle<html::event> mouse_snapshot(html::event_mouse& evt) {
  // What the event looked like when it was last cloned. `target` is kept for comparison alone and
  // is not dereferenced, so it may outlive its element.
  struct snapshot {
    tool::weak_handle<html::event> source;
    tool::weak_handle<html::event> copy;  // kept alive by the wrappers only
    uint32_t type = 0;
    gool::point pos, view_pos;
    uint32_t buttons = 0;
    int32_t modifiers = 0;
    const html::element* target = nullptr;
  };
  // One slot per thread: cloning a second event replaces the record, and the first event's next
  // wrapper then gets a new clone.
  thread_local snapshot last;
  // A cancelled or handled bit set since the clone was made changes evt.type, so the record no
  // longer matches and the next wrapper gets its own clone. The last test also rejects a clone
  // whose own type word has moved away from the event's.
  if (last.source.ptr() == &evt && last.type == evt.type && last.pos == evt.pos && last.view_pos == evt.view_pos &&
      last.buttons == evt.buttons_word && last.modifiers == evt.modifiers() && last.target == evt.target.ptr() &&
      last.copy.ptr() && last.copy.ptr()->type == evt.type)
    return tool::handle<html::event>(last.copy.ptr());
  // The local handle keeps the new clone alive; the record holds it weakly, and without this
  // handle it would go before it could be returned.
  tool::handle<html::event> copy = evt.clone();
  last.copy = copy.ptr();
  last.source = &evt;
  last.type = evt.type;
  last.pos = evt.pos;
  last.view_pos = evt.view_pos;
  last.buttons = evt.buttons_word;
  last.modifiers = evt.modifiers();
  last.target = evt.target.ptr();
  return copy;
}

// The Event object's native side: the live event, and its clone once the
// event died (the event hands it over from its destructor). The event
// points at its newest wrapper; the wrappers of one live event are linked
// newest to oldest, so every one of them receives the clone.
class script_event_proxy final : public html::event_proxy {
 public:
  script_event_proxy() = default;
  // Binds the proxy to `evt` as a new proxy of it. Mouse events are reused
  // by the input code, so their wrappers keep a clone as the event was
  // when the wrapper was made. It is taken on the first use of any wrapper
  // of the event (`settle_pending_snapshot`) or when the call ends with
  // the object kept; until then nothing changes the event, so the clone
  // holds what one taken now would. The event points at the pending proxy
  // meanwhile.
  void bind(html::event& evt) {
    // The old event may still point at this proxy, so the proxy leaves that event's list before
    // `live` changes.
    html::event* before = live.ptr();
    unlink(before);
    if (before != &evt) live = &evt;
    copy = nullptr;
    // Has to run before evt.proxy is replaced: settling looks at the newest wrapper alone, and an
    // older one that still owed a clone could not be reached afterwards.
    settle_pending_snapshot(evt);
    // Recomputed on each bind. A reused wrapper that was not settled drops its old debt here, so
    // no clone is made for an event whose wrapper nobody looked at.
    snapshot_pending_ = evt.event_group() == html::EVENT_GROUP_MOUSE;
    // Puts this proxy at the head of the list: the former newest becomes its older neighbour, and
    // the event then points here.
    if (auto* newest = static_cast<script_event_proxy*>(evt.proxy)) {
      older_ = newest;
      newest->newer_ = this;
    }
    evt.proxy = this;
  }
  void take_pending_snapshot() {
    if (!snapshot_pending_) return;
    // Cleared first, so the clone is taken once. If the event has already died, `copy` stays empty
    // and proxy_of later reports the event as deleted.
    snapshot_pending_ = false;
    html::event* e = live.ptr();
    if (!e) return;
    // The cast holds because the pending flag is set for mouse events alone. `live` is kept, so
    // the wrapper goes on reading the live event until that dies.
    copy = mouse_snapshot(static_cast<html::event_mouse&>(*e));
    // Mouse events never hand a clone over from their destructor.
    unlink(e);
  }
  // Takes the clone a wrapper of the live mouse event `e` still owes.
  static void settle_pending_snapshot(html::event& e) {
    if (e.proxy && e.event_group() == html::EVENT_GROUP_MOUSE)
      static_cast<script_event_proxy*>(e.proxy)->take_pending_snapshot();
  }
  // Called on the newest wrapper of a dying event: all its wrappers keep the
  // same clone.
  void take_copy(tool::handle<html::event> clone) override {
    // Walks from newest to oldest. The next link is read before the links are cleared, and `live`
    // is dropped so that current() turns to the clone.
    for (script_event_proxy* p = this; p;) {
      script_event_proxy* older = p->older_;
      p->copy = clone;
      p->live = nullptr;
      p->older_ = p->newer_ = nullptr;
      p = older;
    }
  }
  // Prefers the live event, so changes made during dispatch are seen; null when the event is gone
  // and no clone was taken.
  html::event* current() const {
    html::event* e = live.ptr();
    return e ? e : copy.ptr();
  }
  // The writes that keep the live event and the held copy equal.
  template <typename F>
  void write_both(F&& write) {
    // The callable can run twice, once on the live event and once on the clone, so it must give
    // the same result each time and must not use up its captured values. A constructed event has
    // just the copy, and a live event not yet cloned just the first.
    if (html::event* e = live.ptr()) write(*e);
    if (html::event* e = copy.ptr()) write(*e);
  }
  tool::handle<html::event> copy;

 protected:
  // Neither the event nor a neighbouring wrapper may keep a pointer to this proxy once it is gone.
  // A dead event gives null here, which unlink accepts.
  ~script_event_proxy() override { unlink(live.ptr()); }

 private:
  // Leaves the wrappers of `e`, the event this proxy is bound to; the event
  // then points at the next older one when this was the newest.
  void unlink(html::event* e) {
    // With wrappers A, B, C from newest to oldest, removing B joins A and C, while removing A
    // makes the event point at B. A second call finds no neighbours and an event that points
    // elsewhere, so it changes nothing.
    if (newer_) newer_->older_ = older_;
    else if (e && e->proxy == this) e->proxy = older_;
    if (older_) older_->newer_ = newer_;
    older_ = newer_ = nullptr;
  }

  // True from bind until the clone of a mouse event is taken: the wrapper then depends wholly on
  // the live event.
  bool snapshot_pending_ = false;
  // Not owned: each unlinks itself before it goes.
  script_event_proxy* older_ = nullptr;
  script_event_proxy* newer_ = nullptr;
};

// Constructed events start with the modifiers their options give.
class constructed_mouse final : public html::event_mouse {
 public:
  constructed_mouse(uint32_t type_word, int32_t modifier_bits) : html::event_mouse(nullptr, type_word) {
    modifiers_ = modifier_bits;
  }
};
class constructed_behavior final : public html::event_behavior {
 public:
  constructed_behavior(uint32_t type_word, int32_t modifier_bits)
      : html::event_behavior(nullptr, nullptr, type_word, 0) {
    modifiers_ = modifier_bits;
  }
};
// A script's focus event: it bubbles only when its init says so.
class constructed_focus final : public html::event_focus {
 public:
  constructed_focus(uint32_t type_word, html::element* related) : html::event_focus(nullptr, related, type_word, 0, 0) {}
  // Copies bubbles_ too, so a clone answers `bubbles` as the original did.
  constructed_focus(const constructed_focus& other) = default;
  // Notifying from this destructor matters: the object is still a constructed_focus here, so a
  // virtual clone() yields one. Once the base destructor runs, the call would resolve to the base
  // class and lose bubbles_.
  ~constructed_focus() override { notify_proxy(); }
  tool::handle<html::event> clone() const override { return tool::handle<html::event>(new constructed_focus(*this)); }
  void set_bubbles(bool on) override { bubbles_ = on; }
  bool bubbles() const override { return bubbles_; }

 private:
  bool bubbles_ = false;
};

void finalize_event(JSRuntime*, script_value object) {
  // Gives back the reference taken with add_ref when the object was created; an object that has no
  // native side is skipped.
  void* opaque = get_opaque(object, event_class);
  if (opaque) static_cast<script_event_proxy*>(opaque)->release();
}

// The gate for member access: it throws a type error for an object that is no Event and for one
// whose event is gone. Setters call it before they convert their value.
script_event_proxy& proxy_of(script_value v) {
  void* opaque = get_opaque(v, event_class);
  auto* p = static_cast<script_event_proxy*>(opaque);
  if (p) {
    // This wrapper's clone must exist before the caller writes, or the clone would later be taken
    // from an event that had already moved on.
    p->take_pending_snapshot();
    // Another wrapper's clone first: this one may write the event or send it again.
    if (html::event* e = p->live.ptr()) script_event_proxy::settle_pending_snapshot(*e);
  }
  if (!p || !p->current()) throw om::type_error("Event was deleted");
  return *p;
}

// The reference belongs to the event or to the wrapper's clone, so it is for use within the
// current call.
html::event& this_event(script_value v) { return *proxy_of(v).current(); }

bool is_mouse(const html::event& e) { return e.event_group() == html::EVENT_GROUP_MOUSE; }
bool is_wheel(const html::event& e) { return is_mouse(e) && e.cmd() == html::MOUSE_WHEEL; }
// Command 2 is the character event; 0 and 1 are key down and key up. The key getters below branch
// on these numbers.
bool is_key(const html::event& e, uint32_t cmd) { return e.event_group() == html::EVENT_GROUP_KEY && e.cmd() == cmd; }
bool is_key_down_or_up(const html::event& e) { return is_key(e, 0) || is_key(e, 1); }
bool has_source(const html::event& e) {
  return e.event_group() == html::EVENT_GROUP_BEHAVIOR || e.event_group() == html::EVENT_GROUP_COMMAND;
}
// Positions are asked of these groups alone; for other events the coordinate helpers below start
// from (0, 0).
bool has_position(const html::event& e) {
  const uint32_t g = e.event_group();
  return g == html::EVENT_GROUP_MOUSE || g == html::EVENT_GROUP_EXCHANGE || g == html::EVENT_GROUP_GESTURE;
}

// A number's int32 value; om::type_error "int expected" for other values.
int32_t strict_int(JSContext* ctx, script_value v) {
  if (!value_is_number(v)) throw om::type_error("int expected");
  return js_to_int(ctx, v);
}

// -1 and -2 are "none" in reason words.
int32_t plain_reason(int32_t r) { return r == -1 || r == -2 ? 0 : r; }

// ---- coordinates ----

gool::point view_ppi(html::view* v) {
  // Falls back to 96 on each axis separately, which also keeps the divisions by these values away
  // from zero.
  gool::point ppi = v ? v->pixels_per_inch() : gool::point(96, 96);
  if (ppi.x <= 0) ppi.x = 96;
  if (ppi.y <= 0) ppi.y = 96;
  return ppi;
}

gool::pointf to_dips(html::view* v, float x, float y) {
  // Without a view there is no scale to apply, and the numbers pass through unchanged.
  return v ? v->maybe_point_to_dips(x, y) : gool::pointf(x, y);
}

script_value number(float f) { return float_to_js(f); }

gool::pointf client_position(xcontext& c, const html::event& e) {
  // Client coordinates count from the target's own document. For a document nested at (100, 50) in
  // the view, a pointer at (130, 70) gives (30, 20) before conversion to dips; for the root
  // document the origin stays (0, 0).
  html::view* v = c.get_view();
  gool::point at = has_position(e) ? e.view_position() : gool::point();
  gool::point origin;
  if (html::element* t = e.get_target())
    if (html::document* d = t->get_document(); d && v && d != v->root.ptr()) origin = v->element_view_pos(d);
  return to_dips(v, float(at.x - origin.x), float(at.y - origin.y));
}

// Screen coordinates are not converted to dips: the view position plus the view's screen origin,
// in whole numbers.
gool::point screen_position(xcontext& c, const html::event& e) {
  html::view* v = c.get_view();
  gool::point at = has_position(e) ? e.view_position() : gool::point();
  const gool::point origin = v ? v->screen_origin() : gool::point();
  return gool::point(at.x + origin.x, at.y + origin.y);
}

gool::pointf window_position(xcontext& c, const html::event& e) {
  gool::point at = has_position(e) ? e.view_position() : gool::point();
  return to_dips(c.get_view(), float(at.x), float(at.y));
}

gool::pointf element_position(xcontext& c, const html::event& e) {
  // Reads position(), which is separate from the view_position() that the client, screen and
  // window forms build on.
  gool::point at = has_position(e) ? e.position() : gool::point();
  return to_dips(c.get_view(), float(at.x), float(at.y));
}

// Axis 0 picks x and 1 picks y. The screen, window and offset templates below follow the same
// rule, so each pair of properties shares one calculation with its point form.
template <int Axis>
script_value event_client(xcontext& c, script_value self) {
  const gool::pointf p = client_position(c, this_event(self));
  return number(Axis ? p.y : p.x);
}
script_value event_client_position(xcontext& c, script_value self) {
  return point_to_js(c.ctx, client_position(c, this_event(self)));
}
template <int Axis>
script_value event_screen(xcontext& c, script_value self) {
  const gool::point p = screen_position(c, this_event(self));
  return value_from_int32(Axis ? p.y : p.x);
}
script_value event_screen_position(xcontext& c, script_value self) {
  const gool::point p = screen_position(c, this_event(self));
  return point_to_js(c.ctx, gool::pointf(float(p.x), float(p.y)));
}
template <int Axis>
script_value event_window(xcontext& c, script_value self) {
  const gool::pointf p = window_position(c, this_event(self));
  return number(Axis ? p.y : p.x);
}
script_value event_window_position(xcontext& c, script_value self) {
  return point_to_js(c.ctx, window_position(c, this_event(self)));
}
template <int Axis>
script_value event_offset(xcontext& c, script_value self) {
  const gool::pointf p = element_position(c, this_event(self));
  return number(Axis ? p.y : p.x);
}
script_value event_position(xcontext& c, script_value self) {
  return point_to_js(c.ctx, element_position(c, this_event(self)));
}
script_value event_content_position(xcontext& c, script_value self) {
  const html::event& e = this_event(self);
  gool::point at = has_position(e) ? e.position() : gool::point();
  // Adds the scroll offset of the element now handling the event: a position of (10, 20) in an
  // element scrolled down by 300 gives (10, 320) before conversion. With no current target it
  // equals `position`.
  if (html::element* cur = e.current_target.ptr()) {
    const gool::point scroll = cur->scroll_offset();
    at.x += scroll.x;
    at.y += scroll.y;
  }
  return point_to_js(c.ctx, to_dips(c.get_view(), float(at.x), float(at.y)));
}
script_value event_is_on_icon(xcontext& c, script_value self) {
  const html::event& e = this_event(self);
  return element_to_js(c.ctx, is_mouse(e) ? e.icon_element() : nullptr);
}

// ---- phase, targets, type ----

script_value event_bubbles(xcontext&, script_value self) {
  // The group and command test comes before the event's own answer. The cast lets events built by
  // scripts through, along with their clones, so these report what their options set.
  const html::event& e = this_event(self);
  // The engine sends focus and blur to their target alone.
  if (e.event_group() == html::EVENT_GROUP_FOCUS && (e.cmd() == 2 || e.cmd() == 3) &&
      !dynamic_cast<const constructed_focus*>(&e))
    return value_false;
  return value_from_bool(e.bubbles());
}
script_value event_cancelable(xcontext&, script_value self) { return value_from_bool(this_event(self).cancelable()); }
script_value event_phase(xcontext&, script_value self) {
  const html::event& e = this_event(self);
  // The numbers are the web's: 1 capturing, 2 at target, 3 bubbling. The sinking test comes first,
  // so a handler on the target itself reads 1 while the event is still on its way down.
  if (e.is_sinking()) return value_from_int32(1);
  return value_from_int32(e.current_target.ptr() == e.get_target() ? 2 : 3);
}
script_value event_type(xcontext& c, script_value self) {
  const tool::ustring name = this_event(self).type_name();
  return wstring_to_js(c.ctx, name.is_empty() ? tool::wchars(u"unknown") : name.chars());
}
script_value event_full_name(xcontext& c, script_value self) {
  return wstring_to_js(c.ctx, this_event(self).full_name().chars());
}
script_value event_namespace(xcontext& c, script_value self) {
  return wstring_to_js(c.ctx, this_event(self).event_namespace().chars());
}
script_value event_target(xcontext& c, script_value self) {
  return element_to_js(c.ctx, this_event(self).get_target());
}
script_value event_current_target(xcontext& c, script_value self) {
  return element_to_js(c.ctx, this_event(self).current_target.ptr());
}
script_value event_source(xcontext& c, script_value self) {
  const html::event& e = this_event(self);
  return element_to_js(c.ctx, has_source(e) ? e.source() : nullptr);
}
script_value event_related(xcontext& c, script_value self) {
  const html::event& e = this_event(self);
  // A focus event gives its related element and a behavior event its source; other groups give
  // null.
  if (e.event_group() == html::EVENT_GROUP_FOCUS) return element_to_js(c.ctx, e.related());
  if (e.event_group() == html::EVENT_GROUP_BEHAVIOR) return element_to_js(c.ctx, e.source());
  return value_null;
}
script_value event_set_source(xcontext& c, script_value self, script_value v) {
  script_event_proxy& p = proxy_of(self);
  // The element is converted once, before either write, so a failed conversion leaves both events
  // as they were; the handle keeps it alive across the two writes.
  tool::handle<html::element> el(js_to_element(c.ctx, v));
  p.write_both([&](html::event& e) {
    if (has_source(e)) e.set_source(el.ptr());
  });
  return value_undefined;
}
// Getter of both `data` and `detail`. Their setters differ: `data` goes through set_data and
// `detail` through set_script_data.
script_value event_data(xcontext& c, script_value self) {
  return value_to_js(c.ctx, this_event(self).script_data());
}
// Fields of the web's window events (hashchange, popstate, storage),
// carried by name in the event's data; undefined for other events.
constexpr const char* data_field_names[] = {"oldURL", "newURL", "state", "oldValue", "newValue", "url"};
// F indexes data_field_names, so the numbers in the member table must follow the order of that
// array.
template <int F>
script_value event_data_field(xcontext& c, script_value self) {
  const tool::value data = this_event(self).get_data();
  // Data that is not a map, and a map without the field, both read as undefined; a field that is
  // present is converted even when it holds null.
  if (!data.is_map()) return value_undefined;
  const tool::value v = data.get_item(tool::chars::from_cstr(data_field_names[F]));
  return v.is_undefined() ? value_undefined : value_to_js(c.ctx, v);
}
script_value event_set_data(xcontext& c, script_value self, script_value v) {
  script_event_proxy& p = proxy_of(self);
  // Converted once and then stored in both events, so the live event and the clone carry the same
  // value.
  const tool::value data = js_to_value(c.ctx, v);
  p.write_both([&](html::event& e) { e.set_data(data); });
  return value_undefined;
}
script_value event_set_detail(xcontext& c, script_value self, script_value v) {
  script_event_proxy& p = proxy_of(self);
  const tool::value data = js_to_value(c.ctx, v);
  p.write_both([&](html::event& e) { e.set_script_data(data); });
  return value_undefined;
}
script_value event_reason(xcontext&, script_value self) {
  return value_from_int32(plain_reason(this_event(self).reason()));
}
script_value event_set_reason(xcontext& c, script_value self, script_value v) {
  script_event_proxy& p = proxy_of(self);
  // The number check comes before the group check: a value that is not a number throws for events
  // of other groups too, while a number is ignored there.
  const int32_t r = strict_int(c.ctx, v);
  p.write_both([&](html::event& e) {
    if (e.event_group() == html::EVENT_GROUP_BEHAVIOR) e.set_reason(r);
  });
  return value_undefined;
}
script_value event_handled(xcontext&, script_value self) { return value_from_bool(this_event(self).is_handled()); }

template <int32_t Bit>
script_value event_modifier(xcontext&, script_value self) {
  return value_from_bool((this_event(self).modifiers() & Bit) != 0);
}

// ---- mouse buttons ----

bool reports_button(uint32_t cmd) { return cmd <= 5 || cmd == 7 || cmd == 15 || cmd == 255; }

script_value event_button(xcontext&, script_value self) {
  // Reports the lowest pressed button, counted from 1: a word of 6 has bits 1 and 2 set and gives
  // 2, an empty word gives 0. Bits above the eighth are not looked at.
  const html::event& e = this_event(self);
  if (!is_mouse(e) || !reports_button(e.cmd())) return value_undefined;
  const uint32_t word = e.buttons();
  for (int32_t bit = 0; bit < 8; ++bit)
    if (word & (1u << bit)) return value_from_int32(bit + 1);
  return value_from_int32(0);
}
script_value event_buttons(xcontext&, script_value self) {
  const html::event& e = this_event(self);
  return value_from_int32(is_mouse(e) ? int32_t(e.buttons()) : 0);
}

// ---- wheel deltas ----

gool::pointf wheel_dips(xcontext& c, const html::event& e) {
  // Converts pixels to dips by each axis's own resolution: 48 pixels at 192 per inch become 24.
  const gool::point d = e.wheel_deltas();
  const gool::point ppi = view_ppi(c.get_view());
  return gool::pointf(float(d.x) * 96.0f / float(ppi.x), float(d.y) * 96.0f / float(ppi.y));
}
// Gesture records carry their delta pair as recognised, passed through.
const html::gesture_record* gesture_of(const html::event& e) {
  // The group check makes the cast valid. The pointer leads into the event itself and must not be
  // kept after the call.
  if (e.event_group() != html::EVENT_GROUP_GESTURE) return nullptr;
  return &static_cast<const html::event_gesture&>(e).record;
}
// Zoom and rotation belong to pinch steps only.
const html::gesture_record* pinch_of(const html::event& e) {
  const html::gesture_record* g = gesture_of(e);
  return g && g->code == html::GESTURE_PINCH ? g : nullptr;
}
script_value event_delta_x(xcontext& c, script_value self) {
  const html::event& e = this_event(self);
  // Gestures are answered before the wheel test and without conversion; an event that is neither
  // gives undefined.
  if (const html::gesture_record* g = gesture_of(e)) return number(g->delta_x);
  return is_wheel(e) ? number(wheel_dips(c, e).x) : value_undefined;
}
script_value event_delta_y(xcontext& c, script_value self) {
  const html::event& e = this_event(self);
  if (const html::gesture_record* g = gesture_of(e)) return number(g->delta_y);
  // The wheel's vertical sign is turned round: a stored y of -120 at 96 pixels per inch reads as
  // 120.
  return is_wheel(e) ? number(-wheel_dips(c, e).y) : value_undefined;
}
script_value event_delta(xcontext& c, script_value self) {
  const html::event& e = this_event(self);
  if (const html::gesture_record* g = gesture_of(e)) return size_to_js(c.ctx, gool::sizef(g->delta_x, g->delta_y));
  if (!is_wheel(e)) return value_undefined;
  const gool::pointf d = wheel_dips(c, e);
  return size_to_js(c.ctx, gool::sizef(-d.x, -d.y));
}
script_value event_delta_rotation(xcontext& c, script_value self) {
  const html::gesture_record* g = pinch_of(this_event(self));
  // For other gestures, as for events that are no gesture, pinch_of gives null and the property
  // reads undefined.
  return g ? angle_to_js(c.ctx, angle_t{0, g->angle}) : value_undefined;
}
script_value event_delta_zoom(xcontext&, script_value self) {
  const html::gesture_record* g = pinch_of(this_event(self));
  return g ? number(g->scale) : value_undefined;
}
// Stores a wheel delta given in dips into its half of the buttons word;
// the other half is rewritten with the delta as it reads now.
template <int Axis>
script_value event_set_delta(xcontext& c, script_value self, script_value v) {
  html::event& e = this_event(self);
  if (!is_wheel(e)) return value_undefined;
  // Reached for wheel events alone; on other events the assigned value is dropped without being
  // converted.
  const double dips = js_to_double(c.ctx, v);
  const gool::point ppi = view_ppi(c.get_view());
  // Rounds toward zero to whole pixels: 25 dips at 144 per inch are 37.5 and become 37.
  const double px = std::trunc(dips * double(Axis ? ppi.y : ppi.x) / 96.0);
  // Each half of the word holds a signed 16-bit number, so 50000 is held at 32767; NaN and
  // infinities become 0, because casting them to an integer is undefined.
  const auto pixels = int16_t(std::isfinite(px) ? std::fmax(-32768.0, std::fmin(32767.0, px)) : 0.0);
  const gool::point now = e.wheel_deltas();
  const int16_t high = Axis ? int16_t(now.x) : pixels;
  const int16_t low = Axis ? pixels : int16_t(now.y);
  // The high half is x and the low half is y. Going through uint16_t stops sign extension: x = 2
  // and y = -1 give 0x0002FFFF, where a plain -1 would set the upper bits too and wipe out x.
  static_cast<html::event_mouse&>(e).buttons_word = uint32_t(uint16_t(high)) << 16 | uint16_t(low);
  return value_undefined;
}
// this_event is called for its checks: on an object whose event is gone the read throws like the
// other members do, and does not answer undefined.
script_value event_always_undefined(xcontext&, script_value self) {
  (void)this_event(self);
  return value_undefined;
}
script_value event_ignore_value(xcontext&, script_value self, script_value) {
  (void)this_event(self);
  return value_undefined;
}
script_value event_delta_mode(xcontext&, script_value self) {
  const html::event& e = this_event(self);
  if (!is_wheel(e)) return value_undefined;
  // These are the web's delta modes: 0 counts in pixels, 1 in lines.
  return value_from_int32((e.modifiers() & 0x40) ? 0 : 1);
}

// ---- keys ----

// Keys read as browsers give them: `key` the key value ("Enter", "a", "A"),
// `code` the physical key's name, `keyCode` and `which` the legacy numbers
// (a keypress gives its character). The engine's own code stays on the
// event record, behind `code`.
script_value event_code(xcontext& c, script_value self) {
  const html::event& e = this_event(self);
  // A character event carries no physical key, so the name is derived from the character. Down and
  // up look the engine's code up, and a code without a name gives an empty string, as do events
  // that are not key events.
  if (is_key(e, 2)) return wstring_to_js(c.ctx, code_of_character(uint32_t(e.key_code())).chars());
  const char* name = is_key_down_or_up(e) ? html::key_name_of(e.key_code()) : nullptr;
  return string_to_js(c.ctx, tool::chars::from_cstr(name ? name : ""));
}
script_value event_key_code(xcontext&, script_value self) {
  const html::event& e = this_event(self);
  // A character event's code is already the character and passes unchanged; down and up codes are
  // engine numbers that need mapping. Other events read undefined here but a number in `which`.
  if (is_key(e, 2)) return value_from_int32(e.key_code());
  return is_key_down_or_up(e) ? value_from_int32(web_key_code(e.key_code())) : value_undefined;
}
script_value event_which(xcontext&, script_value self) {
  const html::event& e = this_event(self);
  if (is_key(e, 2)) return value_from_int32(e.key_code());
  if (is_key_down_or_up(e)) return value_from_int32(web_key_code(e.key_code()));
  if (is_mouse(e)) {
    const uint32_t b = e.button();
    // A button value with the top bit set reads as 0; otherwise the cast would hand scripts a
    // negative number.
    return value_from_int32(b & 0x80000000u ? 0 : int32_t(b));
  }
  return value_from_int32(0);
}
script_value event_char_code(xcontext&, script_value self) {
  const html::event& e = this_event(self);
  return value_from_int32(is_key(e, 2) ? e.key_code() : 0);
}
script_value event_platform_key_code(xcontext&, script_value self) {
  const html::event& e = this_event(self);
  // -1 marks a key event that carries no platform code, and scripts see it as undefined.
  if (!is_key_down_or_up(e) || e.platform_key_code() == -1) return value_undefined;
  return value_from_int32(e.platform_key_code());
}
script_value event_key(xcontext& c, script_value self) {
  const html::event& e = this_event(self);
  // A "storage" event's key: the item's name (null for clear()).
  if (e.event_group() == html::EVENT_GROUP_BEHAVIOR && e.get_data().is_map()) {
    // A null key is returned as it is; just a map without the entry falls through, and since the
    // event is no key event it then reads as an empty string.
    const tool::value key = e.get_data().get_item(tool::chars("key"));
    if (!key.is_undefined()) return value_to_js(c.ctx, key);
  }
  if (is_key_down_or_up(e))
    return wstring_to_js(c.ctx, web_key_value(e.key_code(), (e.modifiers() & html::MOD_SHIFT) != 0).chars());
  if (!is_key(e, 2)) return string_to_js(c.ctx, tool::chars());
  const uint32_t cp = uint32_t(e.key_code());
  // Carriage return is given by its key name, not as a control character; make_key_event maps
  // "Enter" back to 13.
  if (cp == 13) return string_to_js(c.ctx, tool::chars("Enter"));
  char16_t units[2];
  int32_t n = 0;
  if (cp > 0xFFFF && cp <= 0x10FFFF) {
    // Splits a code point above 0xFFFF into a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
    // whose upper bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
    units[n++] = char16_t(0xD800 + ((cp - 0x10000) >> 10));
    units[n++] = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
  } else {
    units[n++] = char16_t(cp);
  }
  return wstring_to_js(c.ctx, tool::wchars(units, n));
}
// The first code point of a text; 0 for an empty one.
int32_t first_code_point(tool::wchars text) {
  if (text.size() == 0) return 0;
  const char16_t a = text[0];
  // The reverse of the split in event_key: 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 =
  // 0x1F600. A surrogate without its partner is returned as the single unit it is.
  if (a >= 0xD800 && a < 0xDC00 && text.size() > 1 && text[1] >= 0xDC00 && text[1] < 0xE000)
    return 0x10000 + ((a - 0xD800) << 10) + (text[1] - 0xDC00);
  return a;
}
script_value event_set_key(xcontext& c, script_value self, script_value v) {
  html::event& e = this_event(self);
  const tool::ustring text = js_to_wstring(c.ctx, v);
  // Character events alone can be rewritten, and they take the first code point: "ab" stores the
  // code of "a", an empty text stores 0.
  if (is_key(e, 2)) e.set_key_code(first_code_point(text.chars()));
  return value_undefined;
}

// ---- methods ----

script_value event_prevent_default(xcontext&, script_value self, int, script_value*) {
  // The mark is a bit in the type word, set on the live event for the engine and on the clone so
  // that a wrapper kept after dispatch still shows it.
  proxy_of(self).write_both([](html::event& e) { e.type |= html::event_cancelled; });
  return value_true;
}
// Registered as stopImmediatePropagation too, so both names set the same handled bit, which
// `handled` reads back.
script_value event_stop_propagation(xcontext&, script_value self, int, script_value*) {
  proxy_of(self).write_both([](html::event& e) { e.type |= html::event_handled; });
  return value_true;
}

constexpr uint8_t accessor = property_configurable | property_writable | property_enumerable;

// Several names share one getter: x and offsetX, y and offsetY, data and detail. A change to such
// a getter shows under both names.
const function_list_entry event_members[] = {
    list_entry_string("[Symbol.toStringTag]", "Event", property_configurable),
    list_entry_getset("bubbles", getter_entry<event_bubbles>, nullptr, accessor),
    list_entry_getset("cancelable", getter_entry<event_cancelable>, nullptr, accessor),
    list_entry_getset("currentTarget", getter_entry<event_current_target>, nullptr, accessor),
    list_entry_getset("eventPhase", getter_entry<event_phase>, nullptr, accessor),
    list_entry_getset("target", getter_entry<event_target>, nullptr, accessor),
    list_entry_getset("relatedTarget", getter_entry<event_related>, setter_entry<event_set_source>, accessor),
    list_entry_getset("source", getter_entry<event_source>, setter_entry<event_set_source>, accessor),
    list_entry_getset("type", getter_entry<event_type>, nullptr, accessor),
    list_entry_getset("fullName", getter_entry<event_full_name>, nullptr, accessor),
    list_entry_getset("namespace", getter_entry<event_namespace>, nullptr, accessor),
    list_entry_getset("detail", getter_entry<event_data>, setter_entry<event_set_detail>, accessor),
    list_entry_getset("data", getter_entry<event_data>, setter_entry<event_set_data>, accessor),
    list_entry_getset("oldURL", getter_entry<event_data_field<0>>, nullptr, accessor),
    list_entry_getset("newURL", getter_entry<event_data_field<1>>, nullptr, accessor),
    list_entry_getset("state", getter_entry<event_data_field<2>>, nullptr, accessor),
    list_entry_getset("oldValue", getter_entry<event_data_field<3>>, nullptr, accessor),
    list_entry_getset("newValue", getter_entry<event_data_field<4>>, nullptr, accessor),
    list_entry_getset("url", getter_entry<event_data_field<5>>, nullptr, accessor),
    list_entry_getset("reason", getter_entry<event_reason>, setter_entry<event_set_reason>, accessor),
    list_entry_getset("handled", getter_entry<event_handled>, nullptr, accessor),
    list_entry_getset("altKey", getter_entry<event_modifier<html::MOD_ALT>>, nullptr, accessor),
    list_entry_getset("ctrlKey", getter_entry<event_modifier<html::MOD_CTRL>>, nullptr, accessor),
    list_entry_getset("metaKey", getter_entry<event_modifier<html::MOD_META>>, nullptr, accessor),
    list_entry_getset("shiftKey", getter_entry<event_modifier<html::MOD_SHIFT>>, nullptr, accessor),
    list_entry_getset("button", getter_entry<event_button>, nullptr, accessor),
    list_entry_getset("buttons", getter_entry<event_buttons>, nullptr, accessor),
    list_entry_getset("clientX", getter_entry<event_client<0>>, nullptr, accessor),
    list_entry_getset("clientY", getter_entry<event_client<1>>, nullptr, accessor),
    list_entry_getset("clientPosition", getter_entry<event_client_position>, nullptr, accessor),
    list_entry_getset("screenX", getter_entry<event_screen<0>>, nullptr, accessor),
    list_entry_getset("screenY", getter_entry<event_screen<1>>, nullptr, accessor),
    list_entry_getset("screenPosition", getter_entry<event_screen_position>, nullptr, accessor),
    list_entry_getset("windowX", getter_entry<event_window<0>>, nullptr, accessor),
    list_entry_getset("windowY", getter_entry<event_window<1>>, nullptr, accessor),
    list_entry_getset("windowPosition", getter_entry<event_window_position>, nullptr, accessor),
    list_entry_getset("offsetX", getter_entry<event_offset<0>>, nullptr, accessor),
    list_entry_getset("x", getter_entry<event_offset<0>>, nullptr, accessor),
    list_entry_getset("offsetY", getter_entry<event_offset<1>>, nullptr, accessor),
    list_entry_getset("y", getter_entry<event_offset<1>>, nullptr, accessor),
    list_entry_getset("position", getter_entry<event_position>, nullptr, accessor),
    list_entry_getset("contentPosition", getter_entry<event_content_position>, nullptr, accessor),
    list_entry_getset("isOnIcon", getter_entry<event_is_on_icon>, nullptr, accessor),
    list_entry_getset("deltaX", getter_entry<event_delta_x>, setter_entry<event_set_delta<0>>, accessor),
    list_entry_getset("deltaY", getter_entry<event_delta_y>, setter_entry<event_set_delta<1>>, accessor),
    list_entry_getset("delta", getter_entry<event_delta>, nullptr, accessor),
    list_entry_getset("deltaZ", getter_entry<event_always_undefined>, nullptr, accessor),
    list_entry_getset("deltaV", getter_entry<event_always_undefined>, setter_entry<event_ignore_value>, accessor),
    list_entry_getset("deltaMode", getter_entry<event_delta_mode>, nullptr, accessor),
    list_entry_getset("deltaRotation", getter_entry<event_delta_rotation>, nullptr, accessor),
    list_entry_getset("deltaZoom", getter_entry<event_delta_zoom>, nullptr, accessor),
    list_entry_getset("code", getter_entry<event_code>, nullptr, accessor),
    list_entry_getset("keyCode", getter_entry<event_key_code>, nullptr, accessor),
    list_entry_getset("which", getter_entry<event_which>, nullptr, accessor),
    list_entry_getset("charCode", getter_entry<event_char_code>, nullptr, accessor),
    list_entry_getset("platformKeyCode", getter_entry<event_platform_key_code>, nullptr, accessor),
    list_entry_getset("key", getter_entry<event_key>, setter_entry<event_set_key>, accessor),
    list_entry_function("preventDefault", native_entry<event_prevent_default>, 0),
    list_entry_function("stopPropagation", native_entry<event_stop_propagation>, 0),
    list_entry_function("stopImmediatePropagation", native_entry<event_stop_propagation>, 0),
};

// ---- construction ----

// A property of the options object; undefined when absent.
hvalue option(xcontext& c, script_value options, const char* name) {
  // Reading an option can run a script getter that throws, so the marker is turned into a C++
  // exception before the value is used. The returned holder takes over the reference.
  const script_value v = c.get_property_named(options, name);
  if (value_is_exception(v)) throw exec_exception();
  return hvalue::adopt(v);
}
// Null counts as present, so `detail: null` stops the fallback to `data` in event_construct.
bool option_present(const hvalue& v) { return !value_is_undefined(v.get()); }

int32_t read_modifiers(xcontext& c, script_value options) {
  static const struct {
    const char* name;
    int32_t bit;
  } flags[] = {{"ctrlKey", html::MOD_CTRL}, {"shiftKey", html::MOD_SHIFT}, {"altKey", html::MOD_ALT},
               {"metaKey", html::MOD_META}};
  // Starts from the keys held now, and the options can just add bits: with Ctrl held, `ctrlKey:
  // false` still gives an event with Ctrl.
  int32_t bits = html::current_modifiers();
  for (const auto& f : flags)
    if (c.value_to_bool(option(c, options, f.name).get())) bits |= f.bit;
  return bits;
}

// Reads a numeric option in the constructor's order; the value is not kept.
bool read_number_option(xcontext& c, script_value options, const char* name) {
  const hvalue v = option(c, options, name);
  // The result tells whether the option was there. make_mouse_event uses it to read the y
  // coordinate just when x was given.
  if (!option_present(v)) return false;
  (void)js_to_double(c.ctx, v.get());
  return true;
}

tool::handle<html::event> make_mouse_event(xcontext& c, const html::subscription& s, script_value options) {
  // A subscription without a command carries -1 or -2, which becomes command 0 here and in the
  // other makers.
  const uint32_t cmd = uint32_t(plain_reason(s.command));
  int32_t mods = html::current_modifiers();
  uint32_t buttons = 0;
  if (value_is_object(options)) {
    mods = read_modifiers(c, options);
    if (read_number_option(c, options, "screenX")) (void)read_number_option(c, options, "screenY");
    if (read_number_option(c, options, "clientX")) (void)read_number_option(c, options, "clientY");
    const hvalue button = option(c, options, "button");
    // Turns a button number into its bit: 2 gives 4. The mask keeps the shift below 32, since a
    // larger or negative one would be undefined. `buttons`, read next, replaces the result when
    // both are given.
    if (option_present(button)) buttons = 1u << (uint32_t(strict_int(c.ctx, button.get())) & 31);
    const hvalue word = option(c, options, "buttons");
    if (option_present(word)) buttons = uint32_t(strict_int(c.ctx, word.get()));
  }
  tool::handle<html::event> e(new constructed_mouse(cmd, mods));
  static_cast<html::event_mouse&>(*e).buttons_word = buttons;
  // The starting value when no options object is given; with one, event_construct sets it again
  // from `cancelable`.
  e->set_cancelable(false);
  return e;
}

tool::handle<html::event> make_key_event(xcontext& c, const html::subscription& s, script_value options) {
  const uint32_t cmd = uint32_t(plain_reason(s.command));
  int32_t mods = html::current_modifiers();
  int32_t code = 0;
  if (value_is_object(options)) {
    mods = read_modifiers(c, options);
    const hvalue key = option(c, options, "key");
    // For a character event the code is the character itself, so "Enter" has to become 13 and
    // other texts give their first code point.
    if (option_present(key) && cmd == 2) {
      const tool::ustring text = js_to_wstring(c.ctx, key.get());
      code = text.chars() == tool::wchars(u"Enter") ? 13 : first_code_point(text.chars());
    } else {
      // Down and up: the key value ("Enter", "a"), else the key's name as a
      // whole ("KeyA", in any case), else the legacy number.
      if (option_present(key) && (cmd == 0 || cmd == 1)) code = engine_code_of_key_value(js_to_wstring(c.ctx, key.get()).chars());
      const hvalue name = option(c, options, "code");
      // The first source that gives a non-zero code wins. The option was still fetched above, so
      // script getters run whether or not `key` already decided.
      if (!code && option_present(name) && (cmd == 0 || cmd == 1)) {
        const tool::ustring text = js_to_wstring(c.ctx, name.get());
        code = html::key_code_by_name(text.c_str(), text.length());
      }
      // `which` is consulted just when `keyCode` is absent; a `keyCode` of 0 counts as given.
      hvalue legacy = option(c, options, "keyCode");
      if (!option_present(legacy)) legacy = option(c, options, "which");
      if (!code && option_present(legacy)) {
        const int32_t number = js_to_int(c.ctx, legacy.get());
        // A character event takes the number as its character; down and up events translate it
        // from the web's numbering to the engine's, the opposite way from event_key_code.
        code = cmd == 2 ? number : engine_code_of_web_key_code(number);
      }
    }
  }
  return tool::handle<html::event>(new html::event_key(nullptr, cmd, code, mods));
}

tool::handle<html::event> make_behavior_event(xcontext& c, const html::subscription& s, script_value options) {
  const int32_t mods = value_is_object(options) ? read_modifiers(c, options) : html::current_modifiers();
  tool::handle<html::event> e(new constructed_behavior(uint32_t(plain_reason(s.command)), mods));
  auto& b = static_cast<html::event_behavior&>(*e);
  // The parsed name goes onto the event because the command number alone does not carry it.
  b.name = s.name;
  b.bubbles_override = 0;
  e->set_cancelable(false);
  return e;
}

tool::handle<html::event> make_focus_event(xcontext& c, const html::subscription& s, script_value options) {
  tool::handle<html::element> related;
  if (value_is_object(options)) {
    const hvalue other = option(c, options, "relatedTarget");
    // Null, undefined and plain values leave the event without a related element; an object is
    // handed to the element conversion.
    if (value_is_object(other.get())) related = js_to_element(c.ctx, other.get());
  }
  tool::handle<html::event> e(new constructed_focus(uint32_t(plain_reason(s.command)), related.ptr()));
  e->set_cancelable(false);
  return e;
}

script_value event_construct(xcontext& c, script_value new_target, int argc, script_value* argv) {
  const script_value type = arg(argc, argv, 0);
  if (!value_is_string(type)) throw om::type_error("expecting event type name");
  // A second argument that is not an object counts as no options, so the block below that reads
  // bubbles, cancelable and data is skipped.
  const script_value options = value_is_object(arg(argc, argv, 1)) ? argv[1] : value_undefined;
  html::subscription s;
  // Splits the type text into group, command, name and name space; the group then picks the maker.
  s.parse(js_to_wstring(c.ctx, type).chars());
  tool::handle<html::event> e;
  switch (s.group) {
    case int32_t(html::EVENT_GROUP_MOUSE): e = make_mouse_event(c, s, options); break;
    case int32_t(html::EVENT_GROUP_KEY): e = make_key_event(c, s, options); break;
    case int32_t(html::EVENT_GROUP_BEHAVIOR): e = make_behavior_event(c, s, options); break;
    case int32_t(html::EVENT_GROUP_FOCUS): e = make_focus_event(c, s, options); break;
    default: throw om::type_error("unsupported event type");
  }
  e->name_space = s.name_space;
  if (value_is_object(options)) {
    // With an options object both flags are set even when absent from it: undefined converts to
    // false, so `{}` gives an event that neither bubbles nor can be cancelled.
    e->set_bubbles(c.value_to_bool(option(c, options, "bubbles").get()));
    e->set_cancelable(c.value_to_bool(option(c, options, "cancelable").get()));
    // `detail` wins over `data`, and `data` is read just when `detail` is absent.
    hvalue detail = option(c, options, "detail");
    if (!option_present(detail)) detail = option(c, options, "data");
    if (option_present(detail)) e->set_data(js_to_value(c.ctx, detail.get()));
  }
  auto* proxy = new script_event_proxy();
  // The proxy holds the event strongly and has no live event behind it, so the event lasts as long
  // as its script object. It is not linked into any event's wrapper list.
  proxy->copy = e;
  // This reference belongs to the script object and is given back by finalize_event, or just below
  // when the object could not be created.
  proxy->add_ref();
  const script_value o = create_host_object(c.ctx, event_class, proxy, new_target);
  if (value_is_exception(o)) {
    proxy->release();
    throw exec_exception();
  }
  return o;
}

script_value event_constructor(JSContext* ctx, script_value new_target, int argc, script_value* argv) {
  xcontext c(ctx);
  return guarded_call(ctx, [&] { return event_construct(c, new_target, argc, argv); });
}

// Event.keyState(name): whether the named key is down now (lock keys: or
// toggled on); undefined for a name the key table lacks.
script_value event_key_state(xcontext& c, script_value, int argc, script_value* argv) {
  const tool::ustring name = argc > 0 ? tool::ustring(js_to_string(c.ctx, argv[0]).chars()) : tool::ustring();
  const int32_t code = html::key_code_by_name(name.c_str(), name.length());
  // The key table answers 0 for an unknown name, so 0 must not reach key_state as if it were a
  // key.
  if (!code) return value_undefined;
  return value_from_bool(html::key_state(code));
}

const function_list_entry event_statics[] = {
    list_entry_function("keyState", native_entry<event_key_state>, 1),
};

}  // namespace

namespace {

// A new Event object over a new proxy bound to `evt`; the exception marker
// on failure.
script_value new_event_object(JSContext* ctx, html::event& evt) {
  auto* proxy = new script_event_proxy();
  // Binding comes before the object exists. If creation then fails, dropping the sole reference
  // destroys the proxy, and its destructor unlinks it from the event again.
  proxy->bind(evt);
  proxy->add_ref();
  const script_value o = create_host_object(ctx, event_class, proxy);
  if (value_is_exception(o)) proxy->release();
  return o;
}

}  // namespace

script_value event_to_js(JSContext* ctx, html::event& evt) {
  const script_value o = new_event_object(ctx, evt);
  // The caller may keep this object for any length of time, so the clone is taken now; acquire
  // below leaves it pending because give_back decides later.
  if (!value_is_exception(o)) static_cast<script_event_proxy*>(get_opaque(o, event_class))->take_pending_snapshot();
  return o;
}

// Throws for a value that is no Event and for one whose event is gone, so the result is not null.
// The pointer is borrowed from the wrapper.
html::event* js_to_event(script_value v) { return proxy_of(v).current(); }

// Tests the kind of object alone: a wrapper whose event was deleted still counts.
bool is_event_object(script_value v) { return get_opaque(v, event_class) != nullptr; }

handler_event_objects::~handler_event_objects() = default;

hvalue handler_event_objects::acquire(html::event& evt) {
  if (spare_.is_empty()) {
    hvalue o = hvalue::adopt(new_event_object(ctx_, evt));
    // Remembers the object handed out last, so give_back can find its proxy without a lookup. A
    // failed creation leaves both fields null and still returns the exception marker to the
    // caller.
    given_ = object_or_null(o.get());
    given_proxy_ = given_ ? get_opaque(o.get(), event_class) : nullptr;
    // Recorded from a fresh object, as the prototype that give_back compares against to notice a
    // script that replaced it.
    if (given_) proto_ = given_->shape->proto;
    return o;
  }
  given_ = object_or_null(spare_.get());
  given_proxy_ = spare_proxy_;
  // The spare may still be linked to the event it served before; bind unlinks it from there first.
  static_cast<script_event_proxy*>(spare_proxy_)->bind(evt);
  // Moves the spare out, so a handler that runs inside another one finds the slot empty and gets
  // an object of its own.
  return std::move(spare_);
}

void handler_event_objects::give_back(hvalue object) {
  if (!thread_js_runtime()) return;  // the runtime ended under the call: nothing left to read
  // The marker of a failed creation is no object, so there is nothing to take back.
  JSObject* p = object_or_null(object.get());
  if (!p) return;
  // The object handed out last: its record is known without a lookup.
  auto* proxy = static_cast<script_event_proxy*>(p == given_ ? given_proxy_ : get_opaque(object.get(), event_class));
  if (!proxy) return;
  // Unseen: only this holder refers to it, and scripts changed nothing a
  // later handler could tell apart from a new object.
  const bool unseen = p->header.ref_count == 1 && p->shape->count == 0 && p->shape->proto == proto_ &&
                      (p->flags() & object_extensible) && !p->first_weak_ref && !p->storage;
  // A reference kept by a script, an added property, another prototype, a frozen object or a weak
  // reference each rule out reuse. Such an object may be read later, when the input code has
  // reused the mouse event, so its clone is taken now.
  if (!unseen) {
    proxy->take_pending_snapshot();
    return;
  }
  // There is one slot. When nested handlers each return an unseen object, the first fills it and
  // later ones are released with their holder.
  if (!spare_.is_empty()) return;
  spare_ = std::move(object);
  spare_proxy_ = proxy;
}

void register_event_class(xcontext& c) {
  const script_value proto = register_host_class(
      c.ctx, {&event_class, "Event", finalize_event, event_members, int(std::size(event_members)), event_constructor,
              2, event_statics, int(std::size(event_statics))});
  // The pending exception is taken and dropped so that it does not surface in unrelated script
  // code; the aliases and element members are then not registered either.
  if (value_is_exception(proto)) {
    release_value(c.ctx, take_exception(c.ctx));
    return;
  }
  release_value(c.ctx, proto);
  // CustomEvent and the web's kinds of event are the same constructor: the
  // type name decides the kind.
  const script_value ctor = get_property_named(c.ctx, c.ctx->global_object, "Event");
  if (value_is_object(ctor))
    for (const char* name :
         {"CustomEvent", "KeyboardEvent", "MouseEvent", "FocusEvent", "InputEvent", "PointerEvent"})
      (void)define_property_value_named(c.ctx, c.ctx->global_object, name, retain_value(ctor),
                                        property_configurable | property_writable);
  release_value(c.ctx, ctor);
  register_element_event_members(c);
  register_web_element_members(c);
}

}  // namespace vjs
