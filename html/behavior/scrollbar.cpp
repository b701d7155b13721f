/*
 * Lets an element act as a scrollbar by wrapping a bar object and feeding it range, position and
 * box. attach() picks one of two modes: with a controlled element, synchronise() copies that
 * element's scroll range and offset into the bar; without one, the bar keeps a fixed initial range
 * until a value or script call changes it. Mouse input goes to the bar, while scroll events are
 * applied to the controlled element first and then mirrored back. Range comes before position, and
 * box before layout, on each of these paths.
 */
#include "html/behavior/scrollbar.h"

#include <algorithm>
#include <cmath>

#include "html/dom/layout_data.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/layout/scroll_ctx.h"

namespace html::behavior {

namespace {

// Range of a standalone bar.
constexpr int32_t standalone_max = 100, standalone_page = 25, standalone_step = 10;
// System metrics of the bar thickness.
constexpr int32_t metric_vscroll_width = 19, metric_hscroll_height = 18;
// Thickness used when there is no view or the system reports no positive size.
constexpr int32_t no_window_metric = 10;

// The widget's bar: scroll contexts take it for a bar that takes no room
// and that they do not paint or feed with mouse input.
class widget_bar : public scrollbar {
 public:
  explicit widget_bar(bool vertical) : scrollbar(vertical, false) {}
  bool is_behavior() const override { return true; }

 protected:
  ~widget_bar() override = default;
};

// Infinite and NaN values become 0, and the rest is clamped before the cast, because converting an
// out-of-range double to an integer is undefined in C++. So 2.9 gives 2 and 1e12 gives 2147483647.
int32_t to_int(const tool::value& v) {
  if (v.is_int()) return v.get_int();
  const double d = v.as_double(0.0);
  if (!std::isfinite(d)) return 0;
  return int32_t(std::clamp(d, double(INT32_MIN), double(INT32_MAX)));
}

int32_t metric(view* v, int32_t index) {
  const int32_t m = v ? v->system_metric(index) : 0;
  return m > 0 ? m : no_window_metric;
}

// The overflow of an axis scrolls more than `hidden`.
bool scrolls(int32_t overflow) {
  const int32_t o = effective(overflow);
  return o == overflow_scroll || o == overflow_auto || o == overflow_hidden_scroll || o == overflow_scroll_indicator;
}

}  // namespace

// Starts with a horizontal bar so that bar_ is never null, as the methods use it unchecked;
// attach() replaces it once the orientation is known.
scrollbar_ctl::scrollbar_ctl() : ctl(uint32_t(-1)), bar_(new widget_bar(false)) {}

bool scrollbar_ctl::attach(view* v, element* el) {
  if (attached_ || !el) return true;
  attached_ = true;
  element_ = el;
  static const int32_t type_id = attr("type");
  tool::ustring type;
  // Only the exact text "vscrollbar" makes the bar vertical; a missing or different type means
  // horizontal.
  const bool vertical = el->attributes.try_get(type_id, type) && type == tool::ustring(u"vscrollbar");
  bar_ = new widget_bar(vertical);
  // A "for" that finds no element, or finds this one, falls through to the standalone setup below.
  element* target = has_attribute(el, "for") ? el->label_target(v) : el;
  if (target && target != el) {
    // Set before synchronise() runs, which reads the range from it. It stays set even when the
    // target yields no scroll context to attach the bar to.
    controlled_ = target;
    (void)target->ensure_layout(v);
    if (scroll_ctx* sc = scroll_ctx::of(target, true)) {
      if (vertical) sc->attach_vscrollbar(*target, bar_.ptr());
      else sc->attach_hscrollbar(*target, bar_.ptr());
    }
    synchronise(v, el);
    return true;
  }
  bar_->set_range(v, *el, 0, standalone_max, standalone_page, standalone_step);
  (void)bar_->set_position(v, *el, 0, false);
  fit_box(el);
  bar_->layout(v, *el);
  return true;
}

void scrollbar_ctl::detach(view*, element*) {
  // Only a controlled element has the bar hooked into its scroll context. Dropping the handle
  // afterwards stops this behavior from keeping that element alive.
  if (element* c = controlled_.ptr())
    if (scroll_ctx* sc = scroll_ctx::of(c, false)) sc->detach_scrollbar(*c, bar_.ptr());
  controlled_ = nullptr;
}

void scrollbar_ctl::on_style_dropped(element*) { bar_->release_parts(); }

void scrollbar_ctl::fit_box(element* el) {
  const layout_data* d = el->layout_record();
  // The box starts at the element's own origin, and negative content sizes count as 0.
  bar_->set_box(gool::rect(0, 0, std::max(0, d->content_width), std::max(0, d->content_height)));
}

void scrollbar_ctl::synchronise(view* v, element* el) {
  if (element* c = controlled_.ptr()) {
    const style* s = c->used_style_of(v);
    const bool vertical = bar_->is_vertical();
    // If the axis does not scroll, or no scroll info is available, the bar keeps its former range
    // and position, but its box and layout are still renewed below.
    if (s && scrolls(vertical ? s->box.overflow_y : s->box.overflow_x)) {
      scroll_info info;
      if (c->get_scroll_info(v, info)) {
        // The visible length is the page and a tenth of it the step: content from 0 to 1000 in a
        // view 200 high gives range 0 to 1000, page 200, step 20.
        const int32_t view_size = vertical ? info.page.height : info.page.width;
        if (vertical) bar_->set_range(v, *el, info.content.top, info.content.bottom, view_size, view_size / 10);
        else bar_->set_range(v, *el, info.content.left, info.content.right, view_size, view_size / 10);
        const gool::point at = c->scroll_offset();
        (void)bar_->set_position(v, *el, vertical ? at.y : at.x, false);
      }
    }
  }
  fit_box(el);
  bar_->layout(v, *el);
}

void scrollbar_ctl::on_size(view* v, element* el) {
  synchronise(v, el);
  if (element* c = controlled_.ptr()) c->refresh_area(v);
}

// Only the thickness is imposed: a vertical bar fixes its width here and a horizontal one its
// height in intrinsic_height(). For the other dimension the answer is false and `out` stays
// untouched.
bool scrollbar_ctl::intrinsic_width(view* v, element*, int32_t& out) {
  if (!bar_->is_vertical()) return false;
  out = metric(v, metric_vscroll_width);
  return true;
}

bool scrollbar_ctl::intrinsic_height(view* v, element*, int32_t, int32_t& out) {
  if (bar_->is_vertical()) return false;
  out = metric(v, metric_hscroll_height);
  return true;
}

bool scrollbar_ctl::draw_content(view* v, gool::graphics* g, element* el, const gool::rect&, gool::point at) {
  fit_box(el);
  bar_->layout(v, *el);
  // The box is shifted to the paint position for this call only; the bar's own box remains
  // relative to the element.
  bar_->paint(v, g, *el, bar_->box().moved(at.x, at.y), gool::rect());
  return true;
}

// A value that is not a number moves the bar to 0. The overscroll flag is not consulted here,
// unlike in set_position().
bool scrollbar_ctl::set_value(view* v, element* el, const tool::value& val) {
  (void)bar_->set_position(v, *el, val.is_int() || val.is_float() ? to_int(val) : 0, false);
  bar_->layout(v, *el);
  bar_->refresh(v, *el);
  return true;
}

bool scrollbar_ctl::get_value(view*, element*, tool::value& out) {
  out = tool::value::from_int(bar_->position());
  return true;
}

bool scrollbar_ctl::on_mouse(view* v, element* el, event& evt) {
  auto* mouse = dynamic_cast<event_mouse*>(&evt);
  return mouse && el && bar_->on_mouse(v, *el, *mouse);
}

bool scrollbar_ctl::on_scroll(view* v, element* el, event& evt) {
  element* c = controlled_.ptr();
  // A standalone bar moves only when its handlers set it; they receive the
  // event after this behavior.
  if (!c || !el) return false;
  // Keeps the element alive through the scroll, even if controlled_ is cleared meanwhile.
  tool::handle<element> hold(c);
  if (!c->on_scroll_default(v, evt)) return false;
  // The bar takes its position from the offset the element really reached, not from the event.
  // When the element declines the scroll, the bar is left as it was.
  synchronise(v, el);
  bar_->refresh(v, *el);
  return true;
}

// The range goes in first so that the position is judged against the new limits. On a bar with a
// controlled element that scrolls, the next synchronise() overwrites these numbers.
bool scrollbar_ctl::set_values(view* v, int32_t position, int32_t min, int32_t max, int32_t page, int32_t step) {
  element* el = element_.ptr();
  if (!el || !v) return false;
  bar_->set_range(v, *el, min, max, page, step);
  return set_position(v, position);
}

bool scrollbar_ctl::set_position(view* v, int32_t position) {
  // The element is held weakly, so it can be gone by the time a script calls; the answer is then
  // false and nothing changes.
  element* el = element_.ptr();
  if (!el || !v) return false;
  (void)bar_->set_position(v, *el, position, overscroll);
  fit_box(el);
  bar_->layout(v, *el);
  v->refresh_element(el);
  return true;
}

bool scrollbar_ctl::on_script_call(view* v, element*, method_params& params) {
  const tool::array<tool::value>& a = params.arguments;
  // Missing arguments count as 0, so "values" with a single argument sets the position and zeroes
  // the whole range, page and step.
  auto arg = [&](int32_t i) { return i < a.length() ? to_int(a[i]) : 0; };
  const tool::chars name = params.name.chars();
  if (name == tool::chars("values")) {
    params.result = tool::value::from_bool(set_values(v, arg(0), arg(1), arg(2), arg(3), arg(4)));
  } else if (name == tool::chars("position")) {
    if (a.length() > 0) (void)set_position(v, arg(0));
    // Read back from the bar after the optional move, so the caller sees the position the bar
    // accepted, which can differ from the one asked for.
    params.result = tool::value::from_int(bar_->position());
  } else if (name == tool::chars("overscroll")) {
    // Affects later moves through set_position() only; the current position is not adjusted when
    // the flag changes.
    if (a.length() > 0) overscroll = tool::get_bool(a[0], false);
    params.result = tool::value::from_bool(overscroll);
  } else if (name == tool::chars("min")) {
    params.result = tool::value::from_int(bar_->min());
  } else if (name == tool::chars("max")) {
    params.result = tool::value::from_int(bar_->max());
  } else if (name == tool::chars("page")) {
    params.result = tool::value::from_int(bar_->page());
  } else if (name == tool::chars("step")) {
    params.result = tool::value::from_int(bar_->step());
  } else {
    // An unknown name leaves the result untouched and reports the call as not handled.
    return false;
  }
  return true;
}

void register_scrollbar_behavior() { register_one<scrollbar_ctl>("scroll-bar"); }

}  // namespace html::behavior
