/*
 * Shows a long list through a sliding window of child elements, while items_before_ and
 * items_after_ count the items that have no element. request_content asks the element's handlers
 * for more items and reads back the two counts. The fill and go_to methods call it, lay the list
 * out again and end in set_position, which clamps the offset and reports it. Since unloaded items
 * have no height, report_position sizes the scroll bar from the average height of the loaded ones,
 * and handle_command turns bar positions back into items by the same estimate.
 */
#include "html/behavior/vlist.h"

#include <algorithm>
#include <cmath>

#include "html/dom/layout_data.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/layout/scroll_ctx.h"
#include "html/values/value_conversions.h"

namespace html::behavior {

namespace {

// Stands for "no start index", since 0 is a real index. request_content then hands the handler an
// empty start value.
constexpr int32_t unset_start = INT32_MIN;
// Lies above cmd_position, so on_scroll refuses these notifications as commands.
constexpr uint32_t scroll_notification = 13;
constexpr int16_t source_animator = 3;
// cmd_position must stay the highest value, because on_scroll rejects anything above it.
enum : uint32_t {
  cmd_home = 0, cmd_end = 1, cmd_step_plus = 2, cmd_step_minus = 3,
  cmd_page_plus = 4, cmd_page_minus = 5, cmd_position = 6,
};
// Overscroll edge flags.
constexpr uint32_t top_flag = 1, bottom_flag = 2;

// Sums and products of counts and heights are formed in 64 bits and pass through here, so a huge
// list pins at the limit instead of wrapping.
int32_t saturate(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// A count a script wrote back: numbers only, never negative, saturated.
bool read_count(const tool::value& data, const char* key, int32_t& out) {
  // On failure `out` is left untouched and the caller decides what a missing count means. A value
  // of -3 gives 0, and 1e12 gives INT32_MAX.
  const tool::value v = data.get_item(tool::chars::from_cstr(key));
  if (!v.is_number()) return false;
  const double d = v.as_double(0.0);
  if (std::isnan(d)) return false;
  out = int32_t(std::clamp(d, 0.0, double(INT32_MAX)));
  return true;
}

int32_t to_int(const tool::value& v) {
  const double d = v.as_double(0.0);
  // Infinity and NaN become 0, because converting them to an integer is undefined.
  if (!std::isfinite(d)) return 0;
  return int32_t(std::clamp(d, double(INT32_MIN), double(INT32_MAX)));
}

}  // namespace

// ---- animator ----

bool vlist_animator::at_top_edge(view* v, element*) { return owner_ && owner_->fill_before(v); }
bool vlist_animator::at_bottom_edge(view* v, element*) { return owner_ && owner_->fill_after(v); }
void vlist_animator::on_scroll_event(view* v, element* el, int32_t moved_x, int32_t moved_y) {
  if (owner_ && moved_y) owner_->report_position(v);
  else scroll_animator::on_scroll_event(v, el, moved_x, moved_y);
}

// ---- the list ----

vlist_ctl::vlist_ctl() : ctl(uint32_t(-1)), animator_(new vlist_animator(this)) {}

// The animator is counted separately and may still be running, so it must lose its pointer to the
// list before the list goes.
vlist_ctl::~vlist_ctl() { animator_->forget_owner(); }

bool vlist_ctl::attach(view* v, element* el) {
  if (!el) return true;
  element_ = el;
  animator_->scrolled = el;
  el->flags2 |= list_manages_scrolling;
  // The first fill is posted, not run here, so it happens after attach has returned. The weak
  // handles let the element or view die meanwhile, and the list() test drops the call if this
  // object now serves another element.
  if (v && !filled_) {
    tool::weak_handle<element> target(el);
    tool::weak_handle<view> in_view(v);
    tool::handle<vlist_ctl> self(this);
    v->post_function([target, in_view, self]() {
      view* now = in_view.ptr();
      if (!target.ptr() || !now || self->list() != target.ptr()) return false;
      self->initial_fill(now);
      return true;
    }, false);
  }
  return true;
}

void vlist_ctl::detach(view*, element* el) {
  if (el) el->flags2 &= ~list_manages_scrolling;
  // Stops any motion under way, so the animator does not go on scrolling an element the list no
  // longer manages.
  animator_->mode_y = scroll_animator::idle;
  animator_->velocity_y = 0;
}

element* vlist_ctl::child_at(int32_t i) const {
  element* el = list();
  if (!el || i < 0) return nullptr;
  int32_t k = 0;
  // Indexes count elements only: text and other nodes are skipped, since k advances only when
  // is_element() holds.
  for (const auto& n : el->children)
    if (n && n->is_element() && k++ == i) return static_cast<element*>(n.ptr());
  return nullptr;
}

int32_t vlist_ctl::child_count() const {
  element* el = list();
  if (!el) return 0;
  int32_t k = 0;
  for (const auto& n : el->children) k += n && n->is_element();
  return k;
}

int32_t vlist_ctl::items_total() const {
  if (!list()) return 0;
  return saturate(int64_t(items_before_) + child_count() + items_after_);
}

int32_t vlist_ctl::view_height(view* v) const {
  element* el = list();
  scroll_info info;
  if (!el || !el->get_scroll_info(v, info)) return 0;
  return info.page.height;
}

int32_t vlist_ctl::content_height(view* v) const {
  element* el = list();
  scroll_info info;
  if (!el || !el->get_scroll_info(v, info)) return 0;
  return std::max(0, info.content.height());
}

int32_t vlist_ctl::average_height(view* v) const {
  const int32_t n = child_count();
  // Integer division rounds down, so 1000 pixels over 48 items gives 20. Zero means there is no
  // estimate, and callers must handle it before dividing.
  return n > 0 ? content_height(v) / n : 0;
}

int32_t vlist_ctl::wanted_length(view* v, bool before) const {
  const int32_t average = average_height(v), height = view_height(v);
  // With nothing loaded or no height there is no estimate, so the default batch is used.
  if (average <= 0 || height <= 0) return batch_;
  // Asks for about one view of items above and two below. A view of 210 with an average of 20
  // gives 10 before and 21 after.
  return before ? std::max(1, height / average) : std::max(2, 2 * height / average);
}

void vlist_ctl::relayout(view* v) {
  element* el = list();
  if (!el) return;
  // Removing every child drops the list's layout: it is laid out again at
  // the size it had.
  // The children changed: the view's update lays the list out anew.
  el->invalidate_layout(v, true);
  if (v) v->update(false);
  const layout_data* d = el->layout_record();
  // An empty record or a lost width means the layout was dropped, so the last known size is put
  // back before laying out again.
  if (d == layout_data::empty_instance() || (d->content_width <= 0 && box_width_ > 0)) {
    (void)el->ensure_layout(v);
    (void)el->set_width(v, box_width_);
    (void)el->set_height(v, box_height_);
  }
  (void)el->relayout_at_current_size(v);
  // Remembered after each layout, for the next time the record is dropped.
  box_width_ = el->layout_record()->content_width;
  box_height_ = el->layout_record()->content_height;
}

int32_t vlist_ctl::first_visible(view* v) const {
  element* el = list();
  if (!el) return -1;
  const int32_t top = el->scroll_offset().y, height = view_height(v);
  const int32_t n = child_count();
  for (int32_t i = 0; i < n; ++i) {
    // Item boxes and the scroll offset are both in content space. An item counts as visible if any
    // part of it lies inside the view.
    const gool::rect r = child_at(i)->margin_box(v, element::space_content);
    if (r.bottom > top && r.top < top + height) return i;
  }
  return -1;
}

int32_t vlist_ctl::last_visible(view* v) const {
  element* el = list();
  if (!el) return -1;
  const int32_t top = el->scroll_offset().y, height = view_height(v);
  for (int32_t i = child_count() - 1; i >= 0; --i) {
    const gool::rect r = child_at(i)->margin_box(v, element::space_content);
    if (r.bottom > top && r.top < top + height) return i;
  }
  return -1;
}

int32_t vlist_ctl::request_content(view* v, int32_t length, int32_t where, int32_t start) {
  element* el = list();
  if (!el || !v) return 0;
  // Handlers run inside this call and may detach or release the list, so both the element and this
  // object are held until it returns.
  tool::handle<element> hold(el);
  tool::handle<vlist_ctl> self(this);
  const int32_t before = child_count();
  tool::value data = tool::value::from_map();
  data.set_item_by_name(tool::chars("length"), tool::value::from_int(length > 0 ? length : batch_));
  data.set_item_by_name(tool::chars("start"), start == unset_start ? tool::value() : tool::value::from_int(start));
  data.set_item_by_name(tool::chars("where"), tool::value::from_int(where));
  event_behavior evt(el, el, content_required, 0);
  evt.name = tool::ustring(u"contentrequired");
  evt.data = data;
  // The element's behaviors (script handlers among them), then its default.
  const bool handled = v->element_behavior_event(el, evt);
  const int32_t after = child_count();
  // A jump makes `start` the index of the first loaded item. A "morebefore" from the handler, read
  // below, overrides it.
  if (where == 0 && start != unset_start) items_before_ = std::max(0, start);
  if ((handled || after > before) && (evt.data.is_map() || evt.data.is_object())) {
    int32_t n = 0;
    if (where > 0) {
      // When loading downwards, a missing "moreafter" means the end was reached and the count
      // becomes 0. A missing "morebefore" leaves that count as it was. Loading upwards mirrors
      // this.
      items_after_ = read_count(evt.data, "moreafter", n) ? n : 0;
      if (read_count(evt.data, "morebefore", n)) items_before_ = n;
    } else if (where < 0) {
      items_before_ = read_count(evt.data, "morebefore", n) ? n : 0;
      if (read_count(evt.data, "moreafter", n)) items_after_ = n;
    } else {
      if (read_count(evt.data, "morebefore", n)) items_before_ = n;
      if (read_count(evt.data, "moreafter", n)) items_after_ = n;
    }
  }
  // Counts the growth in children, so a handler that replaces them with as many or fewer yields 0.
  return std::max(0, after - before);
}

int32_t vlist_ctl::trim(view* v, int32_t n, bool from_start) {
  element* el = list();
  if (!el || n <= 0) return 0;
  int32_t height = 0;
  tool::array<tool::handle<node>> gone;
  const int32_t count = child_count();
  // All children are picked and measured before the first removal, because removing one would
  // shift the indexes child_at uses and upset the layout.
  for (int32_t k = 0; k < n && k < count; ++k) {
    element* c = child_at(from_start ? k : count - 1 - k);
    height += std::max(0, c->margin_box(v, element::space_content).height());
    gone.push(tool::handle<node>(c));
  }
  for (const auto& c : gone) (void)el->remove_child(c.ptr(), true, v);
  return height;
}

bool vlist_ctl::fill_after(view* v) {
  element* el = list();
  // filling_ refuses a nested fill, which could otherwise start while the handler or the layout
  // below is running.
  if (!el || !v || filling_) return false;
  tool::handle<element> hold(el);
  ++filling_;
  const int32_t y = el->scroll_offset().y;
  // The start is the index just past the loaded items: with 100 before and 40 loaded, it is 140.
  const int32_t added = request_content(v, wanted_length(v, false), 1, saturate(int64_t(items_before_) + child_count()));
  int32_t shift = 0;
  if (added > 0) {
    relayout(v);
    // With window_ 40 and 60 children after the load, 20 leave at the top and an items_before_ of
    // 100 becomes 120.
    const int32_t excess = child_count() - window_;
    if (excess > 0) {
      // The trimmed top items leave the window: the visible ones stay put.
      shift = trim(v, excess, true);
      items_before_ = saturate(int64_t(items_before_) + excess);
      relayout(v);
    }
  }
  --filling_;
  // The trimmed height is taken off the old offset: at 900 with 400 pixels removed, the same items
  // stay in view at 500.
  if (added > 0) set_position(v, y - shift);
  return added > 0;
}

bool vlist_ctl::fill_before(view* v) {
  element* el = list();
  if (!el || !v || filling_ || items_before_ <= 0) return false;
  tool::handle<element> hold(el);
  ++filling_;
  const int32_t y = el->scroll_offset().y;
  // Must be read before the request, since the growth in height is the only measure of what came
  // in above.
  const int32_t height_before = content_height(v);
  const int32_t added = request_content(v, wanted_length(v, true), -1, items_before_ - 1);
  int32_t shift = 0;
  if (added > 0) {
    relayout(v);
    // The new items above push the visible ones down by their height.
    shift = content_height(v) - height_before;
    // Trimmed only after the shift is measured. Dropping items at the bottom earlier would make
    // the growth look too small.
    const int32_t excess = child_count() - window_;
    if (excess > 0) {
      (void)trim(v, excess, false);
      items_after_ = saturate(int64_t(items_after_) + excess);
      relayout(v);
    }
  }
  --filling_;
  // If the content grew from 800 to 1200, an offset of 0 becomes 400, and the items seen before
  // stay in place.
  if (added > 0) set_position(v, y + shift);
  return added > 0;
}

void vlist_ctl::set_position(view* v, int32_t y) {
  element* el = list();
  if (!el || !v) return;
  tool::handle<element> hold(el);
  const int32_t view_h = view_height(v), content_h = content_height(v);
  // A content of 1000 in a view of 300 allows offsets from 0 to 700. Content shorter than the view
  // pins the offset at 0.
  y = std::clamp(y, 0, std::max(0, content_h - view_h));
  (void)el->scroll_to(v, el->scroll_offset().x, y, 0, 0);
  v->refresh_element(el);
  report_position(v);
}

void vlist_ctl::report_position(view* v) {
  element* el = list();
  if (!el || !v) return;
  tool::handle<element> hold(el);
  const int64_t average = average_height(v);
  // With an average of 20, 100 items before and an offset of 50, the bar stands at 2000 + 50 =
  // 2050 pixels.
  const int32_t before_h = saturate(average * items_before_);
  const int32_t after_h = saturate(average * items_after_);
  const int32_t content_h = content_height(v), view_h = view_height(v);
  const int32_t y = el->scroll_offset().y;
  if (scroll_ctx* sc = scroll_ctx::of(el, true))
    (void)sc->set_vscroll(v, *el, view_h, saturate(int64_t(y) + before_h), 0,
                          saturate(int64_t(before_h) + content_h + after_h));
  v->refresh_element(el);
  event_scroll evt(el, scroll_notification);
  evt.pos = saturate(int64_t(y) + before_h);
  evt.vertical = true;
  // Marks the event as the list's own, so on_scroll does not take this report for a user command.
  evt.source_kind = source_animator;
  (void)el->on_scroll_default(v, evt);
}

bool vlist_ctl::go_to_item(view* v, int32_t index, double fraction) {
  element* el = list();
  if (!el || !v) return false;
  tool::handle<element> hold(el);
  index = std::max(0, index);
  const int32_t added = request_content(v, batch_, 0, index);
  relayout(v);
  int32_t y = 0;
  // Relies on the requested item being the first child now. A fraction of 0.5 on an item 30 high
  // starts 15 pixels into it.
  if (element* first = child_at(0))
    y = int32_t(std::clamp(fraction, 0.0, 1.0) * first->margin_box(v, element::space_content).height());
  set_position(v, y);
  return added > 0 || child_count() > 0;
}

bool vlist_ctl::go_to_end(view* v) {
  element* el = list();
  if (!el || !v) return false;
  tool::handle<element> hold(el);
  // The size must be saved before the children go, because relayout restores it if their removal
  // drops the layout.
  box_width_ = el->layout_record()->content_width;
  box_height_ = el->layout_record()->content_height;
  el->remove_children(0, el->children.length(), v);
  // No index is known at the end, so both counts start from 0 and the handler supplies the real
  // ones.
  items_before_ = items_after_ = 0;
  const int32_t added = request_content(v, wanted_length(v, true), -1, unset_start);
  relayout(v);
  set_position(v, content_height(v) - view_height(v));
  return added > 0;
}

bool vlist_ctl::handle_command(view* v, uint32_t cmd, int32_t position) {
  const int32_t f = first_visible(v), l = last_visible(v);
  // Zero when nothing is visible, since both lookups then return -1.
  const int32_t visible = f >= 0 && l >= f ? l - f + 1 : 0;
  const int64_t total = items_total();
  switch (cmd) {
    case cmd_home: return go_to_item(v, 0, 0);
    case cmd_end: return go_to_end(v);
    case cmd_step_plus: {
      const int64_t next = int64_t(items_before_) + std::max(f, 0) + 1;
      // With 100 before and the fourth child first in view, next is 104. If a full view no longer
      // fits after it, the list goes to its end.
      if (next + visible < total) return go_to_item(v, saturate(next), 0);
      return go_to_end(v);
    }
    case cmd_step_minus: return go_to_item(v, std::max(0, saturate(int64_t(items_before_) + std::max(f, 0) - 1)), 0);
    case cmd_page_plus: {
      const int64_t d = int64_t(std::max(l, 1)) + items_before_;
      if (d + visible >= total) return go_to_end(v);
      return go_to_item(v, saturate(d), 0);
    }
    case cmd_page_minus: return go_to_item(v, std::max(0, items_before_ - std::max(1, l - f)), 0);
    case cmd_position: {
      // At least 1, because it is used as a divisor below.
      const int64_t average = std::max(1, average_height(v));
      const int64_t before_h = average * items_before_, content_h = content_height(v);
      const int64_t p = position;
      // With an average of 20 and 100 items before, position 1510 lies above the loaded part and
      // maps to item 75, half way in.
      if (p < before_h) return go_to_item(v, saturate(p / average), double(p % average) / double(average));
      if (p < before_h + content_h) {
        set_position(v, saturate(p - before_h));
        return true;
      }
      // Below the loaded part: with 100 before and 50 children 1000 high, position 3100 gives 50 +
      // 100 / 20 + 100 = item 155.
      return go_to_item(v, saturate(child_count() + (p - content_h - before_h) / average + items_before_), 0);
    }
    default: return false;
  }
}

bool vlist_ctl::on_scroll(view* v, element* el, event& evt) {
  auto* s = dynamic_cast<event_scroll*>(&evt);
  // Skips the reports sent by report_position, which would otherwise loop back into the list as
  // commands.
  if (!s || !s->vertical || s->source_kind == source_animator || el != list() || evt.is_sinking()) return false;
  if (evt.cmd() > cmd_position) return false;
  return handle_command(v, evt.cmd(), s->pos);
}

bool vlist_ctl::on_behavior_event(view*, element*, event&) { return false; }

bool vlist_ctl::on_gesture(view* v, element*, event& evt) {
  if (evt.cmd() == 0 && v) gesture_start_ = uint32_t(v->animation_clock());
  return false;
}

bool vlist_ctl::on_kinetic_scroll(view* v, element* el, float, float vy, int32_t kind) {
  if (!v || !el) return false;
  const bool raw = kind == 2 || kind == 3 || kind == 5;
  animator_->velocity_y = raw ? vy : vy / scroll_animator::velocity_divisor;
  animator_->elastic = raw;
  animator_->decay = raw ? scroll_animator::elastic_decay : scroll_animator::default_decay;
  animator_->mode_y = scroll_animator::kinetic;
  // An animation already running picks up the new velocity and mode set above and is not started
  // twice.
  if (find_scroll_animator(el) != animator_.ptr()) (void)v->start_animation(el, animator_.ptr());
  return true;
}

bool vlist_ctl::adjust_scroll_flags(view*, uint32_t& flags) {
  // While items remain unloaded on a side, the loaded content's edge is not the list's edge, so
  // that overscroll flag is cleared.
  if (items_before_ != 0) flags &= ~top_flag;
  if (items_after_ != 0) flags &= ~bottom_flag;
  return false;
}

void vlist_ctl::on_size(view* v, element*) {
  if (child_count() == 0 || !v) return;
  tool::weak_handle<element> target(list());
  tool::weak_handle<view> in_view(v);
  tool::handle<vlist_ctl> self(this);
  // Posted so that the offset is clamped after the resize, not during it.
  v->post_function([target, in_view, self]() {
    view* now = in_view.ptr();
    if (!target.ptr() || !now) return false;
    self->reclamp(now);
    return true;
  }, false);
}

void vlist_ctl::reclamp(view* v) {
  element* el = list();
  if (!el) return;
  set_position(v, el->scroll_offset().y);  // set_position clamps into the window
}

void vlist_ctl::initial_fill(view* v) {
  if (filled_) return;
  // Set first, so a second posted call, from attaching twice before the first ran, does nothing.
  filled_ = true;
  element* el = list();
  if (!el) return;
  const style* s = el->used_style_of(v);
  // A list aligned to the bottom starts at its last items, the others at index 0.
  bottom_anchored_ = s && s->box.vertical_align == vertical_align_bottom;
  if (bottom_anchored_) {
    (void)go_to_end(v);
    return;
  }
  (void)request_content(v, wanted_length(v, false), 1, 0);
  relayout(v);
  set_position(v, 0);
}

bool vlist_ctl::scroll_by(view* v, int32_t delta) {
  element* el = list();
  if (!el || !v || delta == 0) return false;
  tool::handle<element> hold(el);
  const int32_t from = el->scroll_offset().y;
  int64_t wanted = int64_t(from) + delta;
  // Load at the edge the move runs into, a few times at most.
  for (int32_t round = 0; round < 4; ++round) {
    const int32_t last = std::max(0, content_height(v) - view_height(v));
    const int32_t at = el->scroll_offset().y;
    // `wanted` may lie outside the loaded content. Each round loads at that edge, and when no
    // items come the final set_position clamps the move.
    if (wanted > last && items_after_ > 0) {
      if (!fill_after(v)) break;
      // Wanting 1200 from 900, a load that trims 400 pixels moves the offset to 500 and the target
      // to 800.
      wanted += el->scroll_offset().y - at;  // trimming moved the window
    } else if (wanted < 0 && items_before_ > 0) {
      if (!fill_before(v)) break;
      wanted += el->scroll_offset().y - at;
    } else {
      break;
    }
  }
  set_position(v, saturate(wanted));
  return el->scroll_offset().y != from;
}

element* vlist_ctl::advance_to(view* v, int32_t index) {
  element* el = list();
  if (!el || !v || index < 0 || index >= items_total()) return nullptr;
  const int32_t count = child_count();
  // An item above the window is loaded as the last of its batch: index 50 with a batch of 20
  // starts at 31.
  if (index < items_before_) (void)go_to_item(v, std::max(0, saturate(int64_t(index) - batch_ + 1)), 0);
  else if (int64_t(index) >= int64_t(items_before_) + count) (void)go_to_item(v, index, 0);
  // items_before_ is read again here, because the jump above changes it.
  element* item = child_at(index - items_before_);
  if (!item) return nullptr;
  // Bring the item into the view.
  const gool::rect r = item->margin_box(v, element::space_content);
  const int32_t top = el->scroll_offset().y, height = view_height(v);
  // Moves just far enough: an item above the view is aligned to its top, one below to its bottom.
  if (r.top < top) set_position(v, r.top);
  else if (r.bottom > top + height) set_position(v, r.bottom - height);
  return item;
}

bool vlist_ctl::set_count(view* v, int32_t& field, int32_t n) {
  element* el = list();
  if (!el || !v || n == field) return false;
  field = std::max(0, n);
  // The bar counts items until the next position change counts pixels.
  const int32_t f = first_visible(v), l = last_visible(v);
  // Page, position and range are all given in items here, so the three agree although the changed
  // count has no pixel height yet.
  if (scroll_ctx* sc = scroll_ctx::of(el, true))
    (void)sc->set_vscroll(v, *el, std::max(1, f >= 0 ? l - f + 1 : 0),
                          saturate(int64_t(items_before_) + std::max(f, 0)), 0, items_total());
  v->refresh_element(el);
  return true;
}

bool vlist_ctl::set_items_before(view* v, int32_t n) { return set_count(v, items_before_, n); }
bool vlist_ctl::set_items_after(view* v, int32_t n) { return set_count(v, items_after_, n); }

void vlist_ctl::set_window_size(int32_t n) {
  if (n <= 0) {
    window_ = default_window;
    batch_ = default_batch;
    return;
  }
  // At least 2, so that half a window is still a batch of 1. A size of 41 gives batches of 20.
  window_ = std::max(2, n);
  batch_ = std::max(1, window_ / 2);
}

bool vlist_ctl::on_script_call(view* v, element*, method_params& params) {
  const tool::array<tool::value>& a = params.arguments;
  const tool::chars name = params.name.chars();
  tool::value& out = params.result;
  // A lookup that found nothing returns -1, which becomes an empty value instead of an index just
  // before the window.
  auto index_value = [&](int32_t i) { return i >= 0 && list() ? tool::value::from_int(saturate(int64_t(items_before_) + i)) : tool::value(); };
  auto element_value = [&](int32_t i) {
    element* c = child_at(i);
    return c ? html::value::from_object(c) : tool::value();
  };
  if (name == tool::chars("navigate") || name == tool::chars("navigateTo")) {
    bool moved = false;
    if (a.length() > 0 && a[0].is_number()) {
      moved = go_to_item(v, to_int(a[0]), 0);
    } else if (a.length() > 0 && a[0].is_string()) {
      const tool::ustring where = a[0].get_string();
      const struct {
        const char16_t* name;
        uint32_t cmd;
      } words[] = {{u"start", cmd_home},         {u"end", cmd_end},           {u"itemnext", cmd_step_plus},
                   {u"itemprior", cmd_step_minus}, {u"pagenext", cmd_page_plus}, {u"pageprior", cmd_page_minus}};
      for (const auto& w : words)
        if (where == tool::ustring(w.name)) moved = handle_command(v, w.cmd, 0);
      if (where == tool::ustring(u"position") && a.length() > 1 && a[1].is_number())
        moved = go_to_item(v, to_int(a[1]), 0);
    }
    out = tool::value::from_bool(moved);
  } else if (name == tool::chars("advanceTo")) {
    element* item = a.length() > 0 ? advance_to(v, to_int(a[0])) : nullptr;
    out = item ? html::value::from_object(item) : tool::value::make_null();
  } else if (name == tool::chars("scrollBy")) {
    const double dips = a.length() > 0 ? a[0].as_double(0.0) : 0.0;
    // Scripts pass device-independent units, while offsets are in pixels. Without a view the
    // number is used as it is.
    const double px = v ? double(v->dips_to_pixels_f(1.0f, float(dips)).height) : dips;
    out = tool::value::from_bool(scroll_by(v, int32_t(std::clamp(px, -1e9, 1e9))));
  } else if (name == tool::chars("firstVisibleItem")) {
    out = element_value(first_visible(v));
  } else if (name == tool::chars("lastVisibleItem")) {
    out = element_value(last_visible(v));
  } else if (name == tool::chars("firstVisibleItemIndex")) {
    out = index_value(first_visible(v));
  } else if (name == tool::chars("lastVisibleItemIndex")) {
    out = index_value(last_visible(v));
  } else if (name == tool::chars("firstBufferIndex")) {
    out = child_count() ? tool::value::from_int(items_before_) : tool::value();
  } else if (name == tool::chars("lastBufferIndex")) {
    out = child_count() ? tool::value::from_int(saturate(int64_t(items_before_) + child_count() - 1)) : tool::value();
  } else if (name == tool::chars("itemsBefore")) {
    // An argument makes the call a setter that returns whether it took effect. Without one the
    // count is returned.
    if (a.length() > 0) out = tool::value::from_bool(set_items_before(v, to_int(a[0])));
    else out = tool::value::from_int(list() ? items_before_ : 0);
  } else if (name == tool::chars("itemsAfter")) {
    if (a.length() > 0) out = tool::value::from_bool(set_items_after(v, to_int(a[0])));
    else out = tool::value::from_int(list() ? items_after_ : 0);
  } else if (name == tool::chars("itemsTotal")) {
    out = tool::value::from_int(items_total());
  } else if (name == tool::chars("slidingWindowSize")) {
    if (a.length() > 0) set_window_size(to_int(a[0]));
    out = tool::value::from_int(window_);
  } else {
    // Tells the caller that the name is not one of the list's methods.
    return false;
  }
  return true;
}

void register_vlist_behavior() { register_one<vlist_ctl>("virtual-list"); }

}  // namespace html::behavior
