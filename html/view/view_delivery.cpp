// The delivery core: events to the behaviors of one element per group, the
// drain of posted events and functors, and the content-change flush.

#include "html/dom/ctl.h"
#include "html/dom/disabled_state.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/event_walk.h"
#include "html/dom/style_resolution.h"
#include "html/dom/subscription.h"
#include "html/dom/view.h"
#include "html/dom/view_transform_cache.h"
#include "html/view/posted_event.h"

namespace html {

namespace {

using handler_fn = bool (ctl::*)(view*, element*, event&);

bool is_disabled(element* el) { return is_disabled_in_chain(el); }

}  // namespace

// Walks the element's behaviors subscribed to `group`; each sees the event.
static bool deliver_to_behaviors(view* v, element* el, event& evt, uint32_t group, handler_fn fn) {
  if (!el) return false;
  // Most elements an event passes carry no behavior: nothing to hold or walk.
  if (!el->behaviors) return evt.is_handled();
  tool::handle<element> hold(held_element::is_held(el) ? nullptr : el);
  // The successor is read before each call; the open walk keeps both alive
  // when a handler detaches either.
  behavior_walk walk;
  for (ctl* b = el->behaviors.ptr(); b;) {
    ctl* after = b->next.ptr();
    if ((b->subscription & group) && (b->*fn)(v, el, evt)) {
      evt.type |= event_handled;
      if (el->get_view() != v) break;
    }
    b = after;
  }
  return evt.is_handled();
}

bool view::on_mouse_event(element* el, event& evt) {
  if (!el || is_disabled(el)) return false;
  return deliver_to_behaviors(this, el, evt, ctl::HANDLE_MOUSE, &ctl::on_mouse);
}

bool view::on_key_event(element* el, event& evt) {
  if (!el || is_disabled(el)) return false;
  return deliver_to_behaviors(this, el, evt, ctl::HANDLE_KEY, &ctl::on_key);
}

bool view::on_focus_event(element* el, event& evt) {
  if (!el || is_disabled(el)) return false;
  return deliver_to_behaviors(this, el, evt, ctl::HANDLE_FOCUS, &ctl::on_focus);
}

bool view::on_scroll_event(element* el, event& evt) {
  if (!el || is_disabled(el)) return false;
  return deliver_to_behaviors(this, el, evt, ctl::HANDLE_SCROLL, &ctl::on_scroll);
}

bool view::on_command_event(element* el, event& evt) {
  if (!el || is_disabled(el)) return false;
  return deliver_to_behaviors(this, el, evt, 0x8000, &ctl::on_command);
}

bool view::on_behavior_event(element* el, event& evt) {
  if (!el) return false;
  if (evt.type == BEHAVIOR_CONTENT_CHANGED) {
    // A changed live region tells assistive technology once per drain.
    if (int32_t live = el->accessible_live_setting(this)) {
      event_behavior notice(el, el, BEHAVIOR_LIVE_REGION_CHANGED, live);
      post_event(notice, true);
    }
  } else if (evt.type == BEHAVIOR_CHECKED_SIBLING) {
    on_accessibility_event(evt.source());
  }
  return deliver_to_behaviors(this, el, evt, ctl::HANDLE_BEHAVIOR_EVENT, &ctl::on_behavior_event);
}

bool view::on_exchange_event(element* el, event& evt) {
  if (!el) return false;
  switch (evt.type) {
    case 0:  // dragenter: a handled one makes the element a drop target
      if (!deliver_to_behaviors(this, el, evt, ctl::HANDLE_EXCHANGE, &ctl::on_exchange)) return false;
      el->state.add(STATE_DROP_TARGET, 0);
      return true;
    case 1: case 6: case 0x8001: case 0x8006:
      if (el->state.has_low(STATE_DROP_TARGET)) {
        el->state.remove(STATE_DROP_TARGET, 0);
        refresh_element(el);
      }
      break;
    default: break;
  }
  return deliver_to_behaviors(this, el, evt, ctl::HANDLE_EXCHANGE, &ctl::on_exchange);
}

bool view::on_gesture_event(element* el, event& evt) {
  return deliver_to_behaviors(this, el, evt, ctl::HANDLE_GESTURE, &ctl::on_gesture);
}

bool view::element_behavior_event(element* el, event_behavior& evt) {
  if (!el) return false;
  tool::handle<element> hold(held_element::is_held(el) ? nullptr : el);
  evt.current_target = el;
  bool handled = on_behavior_event(el, evt);
  if (el->on_behavior_event_default(this, evt)) handled = true;
  evt.current_target = nullptr;
  return handled;
}

bool view::on_view_event(uint32_t, event&) { return false; }

void view::offer_to_view_behaviors(uint32_t group, event& evt) {
  element* doc = root.ptr();
  for (tool::handle<ctl> b = view_behaviors, after = next_of(b); b; b = after, after = next_of(b)) {
    if (!(b->subscription & group)) continue;
    bool handled = false;
    switch (group) {
      case EVENT_GROUP_MOUSE: handled = b->on_mouse(this, doc, evt); break;
      case EVENT_GROUP_KEY: handled = b->on_key(this, doc, evt); break;
      case EVENT_GROUP_FOCUS: handled = b->on_focus(this, doc, evt); break;
      default: handled = b->on_behavior_event(this, doc, evt); break;
    }
    if (handled) evt.type |= event_handled;
  }
}

namespace {

// A value is read or written with the element's style and layout current:
// behaviors answer from state their style and layout set up (a script may
// ask before the element was ever styled). Elements of other views,
// elements inside their own layout and reads made while styles resolve
// (selector matching asks some behaviors for their value) are left as
// they are.
void prepare_for_value(view* v, element* el) {
  if (style_resolution_running() || v->is_closing() || el->get_view() != v) return;
  (void)el->ensure_layout(v);
}

}  // namespace

bool view::native_get_value(element* el, tool::value& out, bool no_text) {
  if (!el) return false;
  tool::handle<element> keep(el);
  prepare_for_value(this, el);
  for (tool::handle<ctl> b = el->behaviors, after = next_of(b); b; b = after, after = next_of(b))
    if (b->get_value(this, el, out)) return true;
  return el->get_value(this, out, no_text);
}

bool view::native_set_value(element* el, const tool::value& val, bool attribute_only) {
  if (!el) return false;
  tool::handle<element> keep(el);
  prepare_for_value(this, el);
  for (tool::handle<ctl> b = el->behaviors, after = next_of(b); b; b = after, after = next_of(b))
    if (b->set_value(this, el, val)) return true;
  return el->set_value(this, val, attribute_only);
}

bool view::wants_size_events(element* el) {
  (void)el->used_style_of(this);
  for (const ctl* b = el->behaviors.ptr(); b; b = b->next.ptr())
    if (b->subscription & ctl::HANDLE_SIZE) return true;
  return false;
}

void view::on_size_event(element* el) {
  // Every subscribed behavior, also after one detached itself or the next.
  tool::handle<element> hold(el);
  for (tool::handle<ctl> b = el->behaviors, after = next_of(b); b; b = after, after = next_of(b))
    if (b->subscription & ctl::HANDLE_SIZE) b->on_size(this, el);
}

void view::deliver_posted_event(tool::handle<posted_event> evt) {
  if (!evt) return;
  if (evt->target_only) {
    if (element* t = evt->target.ptr()) focus_on_event(t, *evt);
    return;
  }
  send_event_and_release(tool::handle<event_behavior>(evt.ptr()));
}

void view::flush_content_changes(element* top, uint32_t& accumulated) {
  // Post-order over the subtree with an explicit stack: a node's flags join
  // its own change flags and those of its children.
  struct frame {
    tool::handle<element> el;
    int32_t next_child;
    uint32_t children_flags;
  };
  tool::array<frame> stack;
  stack.push(frame{tool::handle<element>(top), 0, 0});
  while (!stack.is_empty()) {
    frame& f = stack[stack.length() - 1];
    element* el = f.el.ptr();
    if (f.next_child < el->children.length()) {
      node* n = el->children[f.next_child++].ptr();
      if (n && n->is_element()) stack.push(frame{tool::handle<element>(static_cast<element*>(n)), 0, 0});
      continue;
    }
    uint32_t flags = take_change_flags(el) | f.children_flags;
    tool::handle<element> done = f.el;
    stack.pop();
    if (!stack.is_empty()) stack[stack.length() - 1].children_flags |= flags;
    if (!flags) continue;
    if (stack.is_empty()) accumulated |= flags;
    event_behavior evt(done.ptr(), done.ptr(), BEHAVIOR_CONTENT_CHANGED, int32_t(flags));
    done->on_behavior_event_default(this, evt);
  }
}

void view::process_posted(bool requeue) {
  tool::handle<element> change_root;
  {
    tool::cs_guard g(lock);
    change_root = content_change_root.ptr();
    content_change_root = nullptr;
  }
  if (change_root) {
    uint32_t flags = 0;
    flush_content_changes(change_root.ptr(), flags);
    {
      tool::cs_guard g(lock);
      bool left = false;
      for (const auto& item : content_changes.items()) left = left || item.val.flags != 0;
      if (!left) content_changes.clear();
    }
    if (flags) {
      event_behavior evt(change_root.ptr(), change_root.ptr(), BEHAVIOR_CONTENT_CHANGED, int32_t(flags));
      send_event(evt);
    }
  }
  // Functors that answered false wait for the next drain, not the next pass.
  tool::array<tool::handle<tool::functor>> again;
  for (int pass = 0; pass < max_drain_passes; ++pass) {
    // FIXME: each pass runs inside an update batch once the update queue
    // exists.
    tool::array<tool::handle<posted_event>> events;
    tool::array<tool::handle<tool::functor>> functors;
    {
      tool::cs_guard g(lock);
      events = std::move(posted_events);
      functors = std::move(queued_functors);
      if (events.is_empty() && functors.is_empty()) break;
    }
    const bool animating = animations_running != 0 && animations_running != -1 && animations_running != tri_unset;
    for (int32_t i = 0; i < events.length(); ++i) {
      tool::handle<posted_event> e = events[i];
      events[i] = nullptr;
      if (animating && e->cmd() == BEHAVIOR_ANIMATION && e->reason_code == 0) {
        tool::cs_guard g(lock);
        posted_events.push(e);
        continue;
      }
      deliver_posted_event(e);
    }
    if (is_closing()) continue;  // a closing view releases functors uncalled
    for (int32_t i = 0; i < functors.length(); ++i) {
      tool::handle<tool::functor> f = functors[i];
      functors[i] = nullptr;
      if (!(*f)() && requeue) again.push(f);
    }
  }
  if (again.is_empty()) return;
  tool::cs_guard g(lock);
  if (queued_functors.is_empty()) schedule_updates();
  for (auto& f : again) queued_functors.push(f);
}

int32_t view::pending_work_count() {
  tool::cs_guard g(lock);
  int32_t n = posted_events.length() + queued_functors.length();
  if (content_change_root) ++n;
  if (has_pending_calls()) ++n;
  return n;
}

}  // namespace html

namespace html {

namespace {

// The view position in the element's own space; a transform that cannot be
// undone leaves the view position.
gool::point local_mouse_pos(view_transform_cache& transforms, element* el, gool::point at) {
  gool::point p = at;
  return transforms.view_to_local(el, p) ? p : at;
}

// The elements from `el` up to (not including) `stop` within the view,
// gathered once (no recursion: documents may nest deeply) and held while an
// event's passes walk them.
class mouse_path {
 public:
  mouse_path(view* v, element* el, element* stop) {
    constexpr int32_t usual_depth = 64;
    (void)steps_.reserve(usual_depth);
    for (element* e = el; e && e != stop && e->get_view() == v; e = e->owner_or_parent(v)) {
      step s;
      s.el = e;
      steps_.push(std::move(s));
    }
  }
  int32_t length() const { return steps_.length(); }
  element* at(int32_t i) const { return steps_[i].el.ptr(); }
  // The event position in the element's space, found once per event (the
  // transform cache would give the same answer again).
  gool::point local_pos(int32_t i, view_transform_cache& transforms, gool::point view_pos) {
    step& s = steps_[i];
    if (!s.found || s.view_pos != view_pos) {
      s.pos = local_mouse_pos(transforms, s.el.ptr(), view_pos);
      s.view_pos = view_pos;
      s.found = true;
    }
    return s.pos;
  }

 private:
  struct step {
    tool::handle<element> el;
    gool::point view_pos, pos;
    bool found = false;
  };
  tool::array<step> steps_;
};

// From the outermost element of the path down to its first.
bool sink_mouse_pass(view* v, mouse_path& path, event_mouse& evt, view_transform_cache& transforms) {
  for (int32_t i = path.length() - 1; i >= 0; --i) {
    element* e = path.at(i);
    held_element visiting(e);
    evt.pos = path.local_pos(i, transforms, evt.view_pos);
    if (e->on_mouse_default(v, evt)) evt.type |= event_handled;
  }
  return evt.is_handled();
}

// From `el` up to `stop`, following the tree as it is now (handlers of the
// sinking pass may have moved elements); the elements still in step with
// the path are held by it, others are held here.
bool bubble_mouse_pass(view* v, mouse_path& path, element* el, element* stop, event_mouse& evt,
                       view_transform_cache& transforms) {
  int32_t i = 0;
  tool::handle<element> off_path;
  for (element* e = el; e && e != stop && e->get_view() == v; e = e->owner_or_parent(v)) {
    if (i < path.length() && path.at(i) == e) {
      evt.pos = path.local_pos(i, transforms, evt.view_pos);
      ++i;
    } else {
      i = path.length();
      off_path = e;
      evt.pos = local_mouse_pos(transforms, e, evt.view_pos);
    }
    held_element visiting(e);
    if (e->on_mouse_default(v, evt)) evt.type |= event_handled;
  }
  return evt.is_handled();
}

}  // namespace

bool view::send_mouse_event(element* given, event_mouse& evt) {
  if (!given || !given->get_view()) return false;
  tool::handle<view> hold_view(this);
  element* scope = focus_scope.ptr();
  if (scope && !given->is_logical_descendant_of(this, scope, true)) given = scope;
  tool::handle<element> target(element::first_enabled_in_chain(this, given));
  if (!target) return false;
  evt.type |= event_sinking;
  if (on_view_event(EVENT_GROUP_MOUSE, evt)) evt.type |= event_handled;
  offer_to_view_behaviors(EVENT_GROUP_MOUSE, evt);
  // Both passes of the event walk the same chain: its elements are held
  // and its shifts taken once.
  mouse_path path(this, target.ptr(), nullptr);
  view_transform_cache transforms(this);
  (void)sink_mouse_pass(this, path, evt, transforms);
  evt.type &= ~event_sinking;
  (void)bubble_mouse_pass(this, path, target.ptr(), nullptr, evt, transforms);
  offer_to_view_behaviors(EVENT_GROUP_MOUSE, evt);
  if (on_view_event(EVENT_GROUP_MOUSE, evt)) evt.type |= event_handled;
  return evt.is_handled();
}

bool view::sink_mouse_event(element* el, element* stop, event_mouse& evt) {
  view_transform_cache transforms(this);
  mouse_path path(this, el, stop);
  return sink_mouse_pass(this, path, evt, transforms);
}

bool view::bubble_mouse_event(element* el, element* stop, event_mouse& evt) {
  view_transform_cache transforms(this);
  mouse_path path(this, el, stop);
  return bubble_mouse_pass(this, path, el, stop, evt, transforms);
}

bool view::post_focus_change(element* el, int32_t cause, bool request) {
  tool::handle<element> target(el);
  tool::weak_handle<view> self(this);
  post_call([target, self, cause, request] {
    if (view* v = self.ptr()) (void)v->set_focus(target.ptr(), cause, request);
  });
  return true;
}

// ---- behaviors of the data group ----

void view::notify_behaviors_attached(element* el) {
  if (!el) return;
  tool::handle<element> hold(el);
  for (tool::handle<ctl> b = el->behaviors; b;) {
    tool::handle<ctl> next = b->next;  // a callback may detach b
    b->on_behaviors_attached(this, el);
    b = next;
  }
}

bool view::deliver_data_arrived(element* el, request* rq) {
  if (!el || !rq) return false;
  tool::handle<element> hold(el);
  for (tool::handle<ctl> b = el->behaviors; b;) {
    tool::handle<ctl> next = b->next;
    if ((b->subscription & ctl::HANDLE_DATA_ARRIVED) && b->on_data_arrived(this, el, rq)) return true;
    b = next;
  }
  return false;
}

bool view::deliver_data_request(element* el, request* rq) {
  if (!el || !rq) return false;
  tool::handle<element> hold(el);
  for (tool::handle<ctl> b = el->behaviors; b;) {
    tool::handle<ctl> next = b->next;
    if ((b->subscription & ctl::HANDLE_DATA_ARRIVED) && b->on_data_request(this, el, rq)) return true;
    b = next;
  }
  return false;
}

void view::move_focus_out_of(element* el) {
  tool::weak_handle<element> from(el);
  tool::weak_handle<view> self(this);
  post_call([from, self] {
    view* v = self.ptr();
    element* f = v ? v->get_focus() : nullptr;
    if (f && from.ptr() && f->is_descendant_of(from.ptr(), true)) v->set_focus(nullptr, 0, false);
  });
}

}  // namespace html
