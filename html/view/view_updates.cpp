// The update queue, deferred-update scopes, update batches, timers and the
// view's update processing.

#include <algorithm>
#include <atomic>

#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/style.h"
#include "html/dom/tree_helpers.h"
#include "html/dom/view.h"
#include "html/layout/relayout.h"
#include "html/view/view_timers.h"

namespace html {

namespace {

bool is_popup(element* el) { return el->state.has_low(STATE_POPUP); }

// ::marker and ::shade only drop their intrinsic sizes.
bool pseudo_shortcut(view* v, element* el) {
  int32_t tag = el->tag_id();
  if (tag == TAG_MARKER) el->flags2 &= ~0x400u;
  else if (tag == TAG_SHADE) el->flags2 &= ~0x800u;
  else return false;
  v->invalidate_intrinsics(el);
  return true;
}

// A relayout root is laid out again at its size when the queue runs: a
// still valid layout would keep it (and what changed inside) as it was.
// Changes outside the tree (nodes an edit removed) reach the same root one
// after another: it is listed once, so the pending list stays short.
void push_relayout_root(tool::array<tool::handle<element>>& pending, element* el) {
  el->flags &= ~uint32_t(EF_LAYOUT_VALID);
  if (!pending.is_empty() && pending.last().ptr() == el) return;
  pending.push(tool::handle<element>(el));
}

bool has_element_child(const element* el) {
  for (const auto& c : el->children)
    if (c->is_element()) return true;
  return false;
}

void append_unique(tool::array<tool::handle<element>>& list, element* el) {
  for (const auto& e : list)
    if (e.ptr() == el) return;
  list.push(tool::handle<element>(el));
}

// The element's resolved style, or null while it has none.
const style* resolved_style(view* v, element* el) {
  const style* s = el->used_style_of(v);
  return s && !s->is_null() ? s : nullptr;
}

bool is_given(const length_spec& l) { return l.is_set() && !l.is_auto(); }

// Absolutely positioned with both offsets of one axis given: sized by its
// own box.
bool is_stretched_absolute(const style* s) {
  if (!s || effective(s->box.position) <= position_relative) return false;
  return (is_given(s->box.left) && is_given(s->box.right)) || (is_given(s->box.top) && is_given(s->box.bottom));
}

std::atomic<uint32_t> timer_counter{1000};

uint32_t next_timer_id() {
  uint32_t current = timer_counter.load();
  uint32_t id;
  do {
    id = current + 1;
    if (id < 1000) id = 1001;
  } while (!timer_counter.compare_exchange_weak(current, id));
  return id;
}

}  // namespace

void set_timer_id_counter(uint32_t value) { timer_counter.store(value); }

namespace {

// Drops the styles of a subtree; stops at subtrees dropped before (both
// style references null). Explicit stack: trees may be deep.
bool drop_styles_deep(element* top) {
  if (top->current_style.is_null() || top->used_style.is_null()) return false;
  // The top is taken first, outside the stack: a restyled element without
  // styled element children (a list item changing state) allocates nothing.
  tool::array<tool::handle<element>> stack;
  for (tool::handle<element> el(top); el; el = stack.is_empty() ? tool::handle<element>() : stack.pop()) {
    auto add_styled = [&](node* n) {
      if (!n || !n->is_element()) return;
      auto* child = static_cast<element*>(n);
      if (!child->current_style.is_null() && !child->used_style.is_null()) stack.push(tool::handle<element>(child));
    };
    // Without generated content the rendered nodes are the children: read
    // in place, not listed, so a long child list (just pasted, not styled
    // yet) is not walked twice to count references.
    if (!el->content) {
      for (const auto& c : el->children) add_styled(c.ptr());
    } else {
      tool::array<tool::handle<node>> nodes;
      el->nodes_with_generated(nodes);
      for (const auto& n : nodes) add_styled(n.ptr());
    }
    el->flags &= ~uint32_t(EF_STYLE_DIRTY);
    el->drop_style();
    el->current_style = style::null_style();
  }
  return true;
}

// Resolves again the styles dropped under `top`. Painting and layout ask
// only for the styles of boxes they show, so a box that a state change
// elsewhere shows (`li:hover .destroy { display: block }`) would keep its
// old box: resolved here, a changed display drops its layout. The insides
// of a box that shows nothing are left for when it shows. Explicit stack:
// trees may be deep.
void resolve_dropped_styles(view* v, element* top) {
  tool::array<tool::handle<element>> stack;
  stack.push(tool::handle<element>(top));
  while (!stack.is_empty()) {
    tool::handle<element> el = stack.pop();
    if (!el->is_attached() || el->get_view() != v) continue;
    const style* s = el->used_style_of(v);
    if (!s || s->is_null() || s->box.is_display_none()) continue;
    for (const auto& n : el->children)
      if (n && n->is_element()) stack.push(tool::handle<element>(static_cast<element*>(n.ptr())));
  }
}

}  // namespace

// ---- the queue ----

update_queue::update_queue() : items(item_buckets) {}
update_queue::~update_queue() = default;

void update_queue::add(view* v, element* el, int32_t mode) {
  if (pending.is_empty() && items.size() == 0) v->schedule_updates_locked();
  int32_t before = items.size();
  int32_t at = items.find(reinterpret_cast<uintptr_t>(el), true);
  if (at < 0) return;
  qitem& q = items.value_at(at);
  if (items.size() > before || !q.el) {
    q.el = el;
    q.mode = mode;
  } else if (mode > q.mode) {
    q.mode = mode;
  }
}

void update_queue::forget(element* el) {
  // Clearing the entry in place keeps the lookup constant-time; the run
  // passes over empty entries.
  const int32_t at = items.find(reinterpret_cast<uintptr_t>(el));
  if (at >= 0) items.value_at(at) = qitem();
}

bool update_queue::pending_ancestor_of(element* el, tool::handle<element>& out) {
  for (const auto& p : pending)
    if (p && p.ptr() != el && el->is_descendant_of(p.ptr(), false)) {
      out = p;
      return true;
    }
  return false;
}

void update_queue::set_scroll_request(element* el, int32_t x, int32_t y, int32_t z, uint8_t b) {
  for (auto& r : scroll_requests)
    if (r.el.ptr() == el) {
      r.kind = 255;
      r.x = x, r.y = y, r.z = z, r.b = b;
      return;
    }
  scroll_request r;
  r.el = el;
  r.x = x, r.y = y, r.z = z, r.b = b;
  scroll_requests.push(r);
}

void update_queue::add_scroll_into_view(element* el, uint8_t to_top, int32_t mode) {
  for (auto& r : scroll_requests)
    if (r.el.ptr() == el) {
      r.kind = to_top;
      r.z = mode;
      return;
    }
  scroll_request r;
  r.el = el;
  r.kind = to_top;
  r.z = mode;
  scroll_requests.push(r);
}

void update_queue::process_item(view* v, element* el, int32_t mode) {
  if (!el->is_attached()) return;
  ++hover_changes;
  switch (mode) {
    case 1:
      el->register_with_view(v);
      el->drop_layout(nullptr);
      v->refresh_style(el);
      break;
    case 3:
      if (element* pa = el->rare().positioned_ancestor.ptr()) {
        v->refresh_element(pa);
        reflow_up(v, pa);
      } else {
        reflow_up(v, el);
      }
      break;
    case 4: {
      element* p = el->layout_parent();
      if (p && p->is_text_block()) reflow_content(v, el);
      else reflow_up(v, el);
      break;
    }
    case 5: reflow_content(v, el); break;
    default:
      if (element* block = el->nearest_block(true)) {
        v->refresh_element(block);
        el->register_with_view(v);
      }
      break;
  }
}

// A box that moved or changed its own size: the blocks up to the relayout
// root keep their cached measures (a scroller re-measured here would lose
// its running scroll animation); content changes drop them (reflow_content).
void update_queue::reflow_up(view* v, element* el) {
  if (pseudo_shortcut(v, el)) return;
  tool::handle<element> stop;
  const bool has_ancestor = pending_ancestor_of(el, stop);
  for (tool::handle<element> h(el); h; h = v->containing_block_of(h.ptr())) {
    if (is_popup(h.ptr())) {
      append_unique(pending, h.ptr());
      return;
    }
    if (has_ancestor) {
      if (h.ptr() == stop.ptr()) return;
    } else if (h.ptr() != el && v->clips_content(h.ptr())) {
      v->refresh_element(h.ptr());
      push_relayout_root(pending, h.ptr());
      return;
    }
  }
  if (has_ancestor) return;
  if (element* root = v->get_document()) {
    v->invalidate();
    v->invalidate_intrinsics(root);
    push_relayout_root(pending, root);
  }
}

void update_queue::reflow_content(view* v, element* el) {
  if (pseudo_shortcut(v, el)) return;
  tool::handle<element> hold(el);
  el->register_with_view(v);
  // A shown popup is out of its parent's flow: the parent keeps its
  // measures and the popup is laid out again on its own.
  const bool popup = is_popup(el);
  // A block laid out by itself leaves its containers in place: what moved
  // is its inside (with text alone there, no box) or, when its height
  // changed, also the siblings below it. The hover stays unless the
  // pointer is over what moved.
  const int32_t height_before = el->layout_record()->content_height;
  if (!popup && !v->clips_content(el) && relayout_block_alone(v, *el)) {
    v->refresh_element(el);
    if (hover_changes > 0) {
      const bool moved_siblings = el->layout_record()->content_height != height_before;
      gool::rect moved = el->border_box(v, element::space_view);
      if (element* parent = el->layout_parent(); moved_siblings && parent) {
        const gool::rect area = parent->border_box(v, element::space_view);
        moved = gool::rect(area.left, std::max(area.top, moved.top), area.right, area.bottom);
      }
      if ((!moved_siblings && !has_element_child(el)) || !moved.contains(v->last_mouse_pos)) --hover_changes;
    }
    return;
  }
  if (!popup && !v->clips_content(el)) {
    element* lp = el->layout_parent();
    if (lp) {
      v->invalidate_intrinsics(lp);
      lp->flags &= ~uint32_t(EF_LAYOUT_VALID);
    }
    element* dp = el->parent_element();
    if (dp && dp != lp) {
      v->invalidate_intrinsics(dp);
      dp->flags &= ~uint32_t(EF_LAYOUT_VALID);
    }
  }
  el->drop_layout(v);
  el->flags &= ~uint32_t(EF_LAYOUT_VALID);
  element* from = el;
  if (!popup && v->is_inline_level(el)) {
    // An inline box has no size of its own: its block lays it out.
    if (element* block = v->nearest_sized_block(el)) {
      v->invalidate_intrinsics(block);
      block->flags &= ~uint32_t(EF_LAYOUT_VALID);
      from = block;
    }
  }
  reflow_from_container(v, from);
}

void update_queue::reflow_from_container(view* v, element* el) {
  if (pseudo_shortcut(v, el)) return;
  // A shown popup contains itself: it becomes the relayout root, which
  // the run lays out and places again against its anchor.
  if (is_popup(el)) {
    el->drop_layout(v);
    append_unique(pending, el);
    return;
  }
  tool::handle<element> stop;
  if (pending_ancestor_of(el, stop)) {
    // The pending ancestor lays out again, but a block between it and the
    // change whose measures stayed cached would keep its children as they
    // were, this one unmeasured: their measures go.
    for (element* h = v->containing_block_of(el); h && h != stop.ptr(); h = v->containing_block_of(h))
      v->invalidate_intrinsics(h);
    reflow_up(v, el);
    return;
  }
  for (tool::handle<element> h(v->containing_block_of(el)); h; h = v->containing_block_of(h.ptr())) {
    if (is_popup(h.ptr())) {
      h->drop_layout(v);
      append_unique(pending, h.ptr());
      return;
    }
    if (v->clips_content(h.ptr())) {
      v->refresh_element(h.ptr());
      v->invalidate_intrinsics(h.ptr());
      push_relayout_root(pending, h.ptr());
      return;
    }
    v->invalidate_intrinsics(h.ptr());
  }
  if (element* root = v->get_document()) {
    v->invalidate();
    v->invalidate_intrinsics(root);
    push_relayout_root(pending, root);
  }
}

void update_queue::run(view* v) {
  if (running) return;
  running = true;
  tool::handle<view> hold(v);
  tool::array<qitem> queued = items.values();
  // Clearing walks every bucket: most runs (one per input event) queued nothing.
  if (items.size() != 0) items.clear();
  for (const qitem& q : queued)
    if (q.el) process_item(v, q.el.ptr(), q.mode);
  for (int pass = 0; pass < max_passes && !pending.is_empty(); ++pass) {
    working.size(0);
    std::swap(working, pending);
    for (const auto& l : working) {
      if (!l->get_view()) continue;
      v->refresh_style(l.ptr());
      const style* st = resolved_style(v, l.ptr());
      element* u = l->layout_parent();
      if (is_popup(l.ptr()) && u && l->get_document()) {
        v->refresh_element(l.ptr());
        v->relayout_popup(l.ptr());
        v->refresh_element(l.ptr());
      } else if (is_stretched_absolute(st)) {
        if (st->box.is_visible()) v->ensure_size(l.ptr());
        v->refresh_element(l.ptr());
      } else if (st && effective(st->box.position) > position_relative) {
        if (element* cb = v->containing_block_of(l.ptr())) v->ensure_size(cb);
      } else if (!st || !st->box.is_display_none()) {
        // A cell is sized through its row, a row through its table (or
        // body), a body through its table.
        element* target = l.ptr();
        if (u && u != target && v->is_table_row(u)) target = u;
        if (v->is_table_row(target))
          if (element* p = target->layout_parent()) target = p;
        if (v->is_table_body(target))
          if (element* p = target->layout_parent()) target = p;
        v->ensure_size(target);
        v->refresh_element(target);
      }
    }
  }
  working.size(0);
  tool::array<scroll_request> scrolls = std::move(scroll_requests);
  for (const auto& r : scrolls) {
    element* el = r.el.ptr();
    if (el && el->get_view() == v) v->do_scroll(el, r);
  }
  if (hover_changes) {
    hover_changes = 0;
    recheck_hover(v);
  }
  v->update_windowed_children();
  if (!pending.is_empty() || items.size() != 0) v->schedule_updates_locked();
  running = false;
}

void update_queue::recheck_hover(view* v) {
  if (rechecking_hover) return;
  rechecking_hover = true;
  v->recheck_hover(true);
  rechecking_hover = false;
}

update_queue::batch::batch(view* v, element* el, bool defer, bool force)
    : view_(v), previous_view_(current_view_scope::current()), el_(el ? el : v->get_hover()),
      saved_depth_(v->updates.depth), defer_(defer), force_(force) {
  current_view_scope::set_current(v);
  ++v->updates.depth;
}

update_queue::batch::~batch() {
  update_queue& q = view_->updates;
  q.depth = saved_depth_;
  if (saved_depth_ == 0 || force_) {
    q.depth = 0;
    if (!defer_) q.run(view_);
    // A batch that closes inside the hover check leaves the flag to the
    // next one: checking there would nest without end.
    if (!q.rechecking_hover) {
      const bool recheck = q.style_state_changed && el_;
      q.style_state_changed = false;
      if (recheck) q.recheck_hover(view_);
    }
  }
  el_ = nullptr;
  current_view_scope::set_current(previous_view_);
}

// ---- the view's side ----

bool view::add_to_update(element* el, int32_t mode) {
  if (!el) return false;
  if (!el->is_attached()) {
    el->drop_layout(nullptr);
    el->drop_style();
    return false;
  }
  if (mode == 0 || el->get_view() != this) return false;
  if (mode == 1) {
    el->register_with_view(this);
    return true;
  }
  updates.add(this, el, mode);
  return true;
}

void view::invalidate_intrinsics(element* el) {
  if (el) el->layout_record()->drop_intrinsics();
}

void view::queue_restyle(element* el) { request_restyle_root(el); }

bool view::request_restyle_root(element* el) {
  if (!el) return false;
  element* current = restyle_root.ptr();
  if (!current) {
    restyle_root = el;
    schedule_updates_locked();
  } else if (current->is_descendant_of(el, false)) {
    restyle_root = el;
  } else if (!el->is_descendant_of(current, true)) {
    // Apart from the pending root (the hover leaving one row for the
    // next): their nearest common ancestor covers both.
    node* both = common_ancestor_element(current, el);
    if (both && both->is_element()) restyle_root = static_cast<element*>(both);
  }
  return drop_styles_deep(el);
}

element* view::containing_block_of(element* el) { return el->layout_parent(); }

bool view::is_inline_level(element* el) {
  const style* s = resolved_style(this, el);
  if (!s) return false;
  int32_t d = s->box.display;
  return d == display_inline || d == display_inline_block || d == display_inline_table;
}

// Layout's own answer: the element's layout class.
bool view::is_table_row(element* el) { return el && el->is_table_row(); }
bool view::is_table_body(element* el) { return el && el->is_table_body(); }

element* view::nearest_sized_block(element* el) {
  for (element* p = el->layout_parent(); p; p = p->layout_parent())
    if (p->has_own_layout()) return p;
  return get_document();
}

void view::queue_update(element* el, uint8_t to_top, int32_t mode) {
  updates.add_scroll_into_view(el, to_top, mode);
  schedule_updates_locked();
}

bool view::begin_update(element* el) {
  if (!deferred_updates.is_empty() && deferred_updates.last().el.ptr() == el) return false;
  deferred_updates.push(deferred_scope{tool::handle<element>(el), 0});
  return true;
}

void view::end_update() {
  if (deferred_updates.is_empty()) return;
  deferred_scope top = deferred_updates.pop();
  if (!top.flags || !top.el) return;
  bool outermost = true;
  for (const auto& d : deferred_updates)
    if (d.flags) outermost = false;
  top.el->children_changed(this, top.flags, outermost);
}

bool view::defer_update(element* el, uint32_t flags) {
  if (deferred_updates.is_empty()) return true;
  deferred_scope& top = deferred_updates[deferred_updates.length() - 1];
  if (el != top.el.ptr() && el->is_attached() && !el->is_descendant_of(top.el.ptr(), false)) return true;
  top.flags |= flags;
  el->drop_layout(nullptr);
  el->drop_style();
  // The scope's element is re-laid out when the scope ends; the boxes
  // between it and this element must be measured again too, or a parent
  // whose size did not change keeps its children as they were and this
  // element stays unmeasured.
  for (element* p = el == top.el.ptr() ? nullptr : el->layout_parent(); p && p != top.el.ptr(); p = p->layout_parent()) {
    invalidate_intrinsics(p);
    p->flags &= ~uint32_t(EF_LAYOUT_VALID);
  }
  return false;
}

bool view::in_update_scope() const { return !deferred_updates.is_empty(); }

void view::schedule_updates_locked() {
  tool::cs_guard g(lock);
  schedule_updates();
}

bool view::process_updates() {
  if (tool::handle<element> r = restyle_root.ptr()) {
    restyle_root = nullptr;
    refresh_style(r.ptr());
    resolve_dropped_styles(this, r.ptr());
  }
  if (pending_work_count() != 0) {
    update_queue::batch b(this, nullptr, false, true);
    process_posted(true);
    if (run_pending_calls()) schedule_updates_locked();
  } else if (updates.items.size() != 0 || !updates.pending.is_empty() || updates.scroll_requests.length() != 0) {
    update_queue::batch b(this, nullptr, false, true);
  }
  return pending_work_count() == 0;
}

void view::update_layout_now() {
  if (is_closing() || updates.running || !root) return;
  current_view_scope scope(this);
  tool::handle<view> hold(this);
  if (tool::handle<element> r = restyle_root.ptr()) {
    restyle_root = nullptr;
    refresh_style(r.ptr());
    resolve_dropped_styles(this, r.ptr());
  }
  if (updates.items.size() != 0 || !updates.pending.is_empty() || updates.scroll_requests.length() != 0)
    updates.run(this);
  layout_document();
}

bool view::flush_updates() {
  if (is_closing()) return true;
  current_view_scope scope(this);
  return process_updates();
}

// ---- timers ----

uint32_t view::start_element_timer(element* el, int32_t period, uint64_t key) {
  return start_timer(el, period, key, TIMER_ENGINE);
}

timer_record& start_new_timer(view& v, element* el, int32_t period, uint64_t key, int32_t kind) {
  timer_record t;
  t.el = el;
  t.id = next_timer_id();
  t.key = key;
  t.period = period;
  t.due = uint32_t(v.tick_count() + period);
  t.kind = kind;
  v.set_system_timer(t.id, period, t.platform_word);
  v.timers.push(t);
  return v.timers[v.timers.length() - 1];
}

uint32_t view::start_timer(element* el, int32_t period, uint64_t key, int32_t kind) {
  stop_timer(el, key, kind);
  return start_new_timer(*this, el, period, key, kind).id;
}

namespace {

// The element timers run_due_timers took out of the list and is running
// now. Stopping one of them before its turn marks it (kind 0), so that it
// does not run.
struct due_batch {
  const view* owner;
  tool::array<timer_record>* records;
  int32_t next;        // the first record not yet run
  due_batch* outer;    // a batch whose timer's work runs this one
};
thread_local due_batch* running_batch = nullptr;

template <typename Pred>
void cancel_in_batch(const view* v, Pred&& matches) {
  for (due_batch* b = running_batch; b; b = b->outer) {
    if (b->owner != v) continue;
    for (int32_t i = b->next; i < b->records->length(); ++i) {
      timer_record& t = (*b->records)[i];
      if (t.kind != 0 && matches(t)) t.kind = 0;
    }
  }
}

}  // namespace

void view::stop_timer(element* el, uint64_t key, int32_t kind) {
  cancel_in_batch(this, [&](const timer_record& t) { return t.el.ptr() == el && t.kind == kind && t.key == key; });
  for (int32_t i = timers.length() - 1; i >= 0; --i) {
    const timer_record& t = timers[i];
    if (t.el.ptr() == el && t.kind == kind && t.key == key) {
      set_system_timer(t.id, 0, t.platform_word);
      timers.remove(i);
      return;
    }
  }
}

void view::stop_timers_if(element* el, const std::function<bool(uint64_t, int32_t)>& pred) {
  cancel_in_batch(this, [&](const timer_record& t) { return t.el.ptr() == el && pred(t.key, t.kind); });
  for (int32_t i = timers.length() - 1; i >= 0; --i) {
    if (i >= timers.length()) continue;  // the predicate may have stopped some
    const timer_record& t = timers[i];
    if (t.el.ptr() == el && pred(t.key, t.kind)) {
      set_system_timer(t.id, 0, t.platform_word);
      timers.remove(i);
    }
  }
}

void view::stop_all_timers() {
  cancel_in_batch(this, [](const timer_record&) { return true; });
  while (!timers.is_empty()) {
    timer_record t = timers.remove(0);
    set_system_timer(t.id, 0, t.platform_word);
  }
}

namespace {

// Runs an element timer already taken out of the list; a timer its element
// keeps running goes back at the end with its next due time.
bool fire_element_timer(view& v, timer_record& t) {
  bool again = false;
  if (t.el->get_view() == &v && v.element_timer_default(t.el.ptr(), t)) {
    again = true;
    v.set_system_timer(t.id, t.period, t.platform_word);
    t.due = uint32_t(v.tick_count() + t.period);
    v.timers.push(t);
  }
  return again;
}

// Script timers: timeouts and posted calls (4), intervals (5), element
// timers (6).
bool script_timer_kind(int32_t kind) {
  return kind == TIMER_SCRIPT_ONCE || kind == TIMER_SCRIPT_REPEAT || kind == TIMER_SCRIPT;
}

}  // namespace

bool view::on_timer(uint32_t id) {
  if (id < 1000) return false;
  int32_t at = -1;
  for (int32_t i = timers.length() - 1; i >= 0; --i)
    if (timers[i].id == id) {
      at = i;
      break;
    }
  if (at < 0) return false;
  if (!timers[at].el) {
    const timer_record& t = timers[at];
    if (script_timer_kind(t.kind)) {
      set_system_timer(t.id, 0, t.platform_word);
      timers.remove(at);
      return false;
    }
    return on_view_timer(t.key, t.kind);
  }
  if (!root) return false;
  update_queue::batch b(this, nullptr, false, true);
  timer_record t = timers.remove(at);
  set_system_timer(t.id, 0, t.platform_word);
  return fire_element_timer(*this, t);
}

namespace {

// The cursor (the window's answer, in view coordinates) over the client.
bool cursor_in_window(const view* v) {
  const gool::point at = v->get_cursor_pos(), origin = v->screen_origin();
  return v->is_point_in_window(gool::point(at.x + origin.x, at.y + origin.y));
}

}  // namespace

bool view::on_view_timer(uint64_t key, int32_t kind) {
  if (kind != TIMER_ENGINE) return false;
  switch (key) {
    case 11:
      // The cursor left the window: the mouse leaves once.
      if (mouse_inside == 1 && !cursor_in_window(this)) {
        mouse_inside = 0;
        stop_timer(nullptr, 11, TIMER_ENGINE);
        stop_timer(nullptr, 12, TIMER_ENGINE);
        on_mouse(MOUSE_LEAVE, 0, uint32_t(current_modifiers()), last_mouse_pos, 4);
      }
      return true;
    case 12:
      if (mouse_inside == 1) {
        stop_timer(nullptr, 12, TIMER_ENGINE);
        on_mouse(MOUSE_IDLE, last_buttons, uint32_t(current_modifiers()), last_mouse_pos, 4);
      }
      return true;
    case 13:
      stop_timer(nullptr, 13, TIMER_ENGINE);
      if (on_mouse(MOUSE_TICK, last_buttons, uint32_t(current_modifiers()), last_mouse_pos, 4))
        start_timer(nullptr, 51, 14, TIMER_ENGINE);
      return true;
    case 14:
      if (on_mouse(MOUSE_TICK, last_buttons, uint32_t(current_modifiers()), last_mouse_pos, 4))
        start_timer(nullptr, 51, 14, TIMER_ENGINE);
      return true;
    case 15:
      stop_timer(nullptr, 15, TIMER_ENGINE);
      on_gesture_press();
      return true;
    default: return false;
  }
}

void view::run_due_timers() {
  update_queue::batch b(this, nullptr, false, true);
  const uint32_t now = uint32_t(tick_count());
  auto is_due = [now](const timer_record& t) { return int32_t(now - t.due) >= 0; };
  // One pass takes the due element timers out (the view's own stay in the
  // list, they run in place) and keeps the others in order; thousands of
  // timers falling due together cost no more than one walk of the list.
  tool::array<timer_record> due;
  tool::array<uint32_t> view_due;
  int32_t kept = 0;
  for (int32_t i = 0; i < timers.length(); ++i) {
    timer_record& t = timers[i];
    // Without a document element timers wait; an element-less script
    // timer is dropped.
    if (is_due(t) && (t.el ? bool(root) : script_timer_kind(t.kind))) {
      set_system_timer(t.id, 0, t.platform_word);
      if (t.el) due.push(std::move(t));
      continue;
    }
    if (is_due(t)) view_due.push(t.id);
    if (kept != i) timers[kept] = std::move(t);
    ++kept;
  }
  (void)timers.size(kept);
  // The longest overdue first; equal ones in the order they were started.
  std::stable_sort(due.begin(), due.end(),
                   [now](const timer_record& a, const timer_record& b) {
                     return int32_t(now - a.due) > int32_t(now - b.due);
                   });
  for (uint32_t id : view_due) on_timer(id);
  due_batch batch{this, &due, 0, running_batch};
  running_batch = &batch;
  struct restore {
    due_batch* outer;
    ~restore() { running_batch = outer; }
  } restore_outer{batch.outer};
  while (batch.next < due.length()) {
    timer_record t = std::move(due[batch.next++]);
    if (t.kind == 0) continue;  // stopped by an earlier timer's work
    (void)fire_element_timer(*this, t);
  }
  flush_updates();
}

}  // namespace html
