/*
 * Scrolls an element's content one pixel per animation step and wraps, turns or ends it at the
 * edges. Painting sets it going: draw_content posts a function that starts the animation, whose
 * steps call marquee_ctl::step, and each step answers the delay to the next or 0 to end.
 * Attributes are read once, on attach. The mouse handler only writes a pointer speed and
 * direction, which the following steps prefer to the attributes until the pointer leaves.
 */
#include "html/behavior/marquee.h"

#include <algorithm>

#include "html/css/element_style.h"
#include "html/dom/layout_data.h"
#include "html/dom/names.h"
#include "html/dom/style.h"
#include "html/dom/view.h"

namespace html::behavior {

namespace {

constexpr int32_t flow_horizontal = 2, flow_horizontal_wrap = 3;
// Delay of a paused marquee's next step.
constexpr int32_t paused_period_ms = 48;
constexpr int32_t first_step_ms = 16;

tool::ustring attribute(element* el, const char* name) { return element::attr_text(el, attribute_id(name)); }

bool is(const tool::ustring& text, const char16_t* word) { return text == tool::ustring(word); }

}  // namespace

int32_t marquee_animation::start(view* v, element* el, tool::resource*, tool::resource*) {
  // owner_ is a raw pointer that the behavior's destructor sets to null, so an animation that
  // outlives its behavior ends here.
  if (!owner_ || !el) return 0;
  (void)el->ensure_layout(v);
  return first_step_ms;
}

int32_t marquee_animation::step(view* v, element* el, uint32_t) {
  if (!owner_ || !el) return 0;
  // The step may lay the element out, and a restyle then can detach the
  // behavior: it stays alive until the step returns.
  tool::handle<marquee_ctl> hold(owner_);
  return owner_->step(v, el);
}

int32_t marquee_ctl::period_of(int32_t speed) {
  switch (speed) {
    case 1: return 48;
    case 2: return 32;
    case 3: return 16;
    default: return 0;
  }
}

void marquee_ctl::read_attributes(view* v, element* el) {
  const tool::ustring axis = attribute(el, "marquee");
  if (is(axis, u"horizontal")) {
    horizontal_ = true;
  } else if (is(axis, u"vertical")) {
    horizontal_ = false;
  } else {
    // Without an axis word the style decides. The marquee is vertical only when the flow is not
    // horizontal and overflow-y has a value other than visible or inherit; an element without a
    // style runs horizontally.
    const style* s = el->used_style_of(v);
    const int32_t flow = s ? s->box.flow : style_unset;
    const int32_t overflow_y = s ? s->box.overflow_y : style_unset;
    horizontal_ = flow == flow_horizontal || flow == flow_horizontal_wrap || overflow_y == style_unset ||
                  overflow_y == style_inherit || overflow_y == overflow_visible;
  }
  // The content scrolls without scrollbars.
  (void)set_runtime_style_text(*el, horizontal_ ? tool::chars("overflow-x") : tool::chars("overflow-y"),
                               tool::wchars(u"hidden-scroll"));
  forward_ = !is(attribute(el, "marquee-direction"), u"reverse");
  const tool::ustring speed = attribute(el, "marquee-speed");
  speed_ = is(speed, u"slow") ? 1 : is(speed, u"fast") ? 3 : 2;
  const tool::ustring count = attribute(el, "marquee-play-count");
  int32_t n = 0;
  // A missing or unreadable count leaves play_count_ unset, and step then uses default_loops.
  play_count_ = !count.is_empty() && !is(count, u"infinite") && el->get_int_attr_or_style(tool::chars("marquee-play-count"), n)
                    ? n
                    : unset;
  const tool::ustring kind = attribute(el, "marquee-style");
  style_ = is(kind, u"scroll") ? style_scroll : is(kind, u"slide") ? style_slide : is(kind, u"alternate") ? style_alternate : unset;
}

bool marquee_ctl::attach(view* v, element* el) {
  if (!el) return true;
  element_ = el;
  read_attributes(v, el);
  return true;
}

bool marquee_ctl::is_running(element* el) const {
  // Compared by pointer, so other animations in the element's chain do not count as this one.
  for (animation* a = animation::chain_of(el); a; a = a->next.ptr())
    if (a == animation_.ptr()) return true;
  return false;
}

void marquee_ctl::detach(view* v, element* el) {
  if (el) {
    (void)el->scroll_to(v, 0, 0, 0, 0);
    if (v && is_running(el)) v->remove_animation_of(el, animation_.ptr());
  }
  element_ = nullptr;
}

bool marquee_ctl::draw_content(view* v, gool::graphics*, element* el, const gool::rect&, gool::point) {
  if (!v || !el || element_.ptr() != el || is_running(el) || play_count_ == 0) return false;
  tool::weak_handle<element> target(el);
  tool::weak_handle<view> in_view(v);
  tool::handle<marquee_ctl> self(this);
  // Starting lays the element out, which does not belong in the middle of a paint, so it is
  // posted. Several paints may post before the first function runs, hence the second is_running
  // test; the element and view may be gone by then, while `self` keeps the behavior alive.
  v->post_function([target, in_view, self]() {
    element* e = target.ptr();
    view* now = in_view.ptr();
    if (!e || !now || self->element_.ptr() != e || self->is_running(e)) return false;
    return now->start_animation(e, self->animation_.ptr());
  }, false);
  return false;
}

int32_t marquee_ctl::step(view* v, element* el) {
  // A pause keeps the animation going with position and loop count untouched, so scrolling resumes
  // from the same place.
  if (pointer_speed_ == 0) return paused_period_ms;
  scroll_info info;
  if (!el->get_scroll_info(v, info)) return 0;
  // Laying out restyled the element and the behavior went with its style.
  if (element_.ptr() != el) return 0;
  const layout_data* d = el->layout_record();
  // `a` is the length of the scrolled content along the axis, `b` that of the element's content
  // box.
  const int32_t a = horizontal_ ? info.content.width() : info.content.height();
  const int32_t b = horizontal_ ? d->content_width : d->content_height;
  const bool forward = pointer_direction_ == automatic_direction ? forward_ : pointer_direction_ == 1;
  const int32_t previous = position_;
  const int32_t kind = style_ == unset ? style_scroll : style_;
  if (forward) {
    ++position_;
    // With a = 300 and b = 100, "scroll" runs until the content has left completely: step 301
    // jumps to -100, where it enters again from the other end.
    if (kind == style_scroll && position_ > a) {
      ++loop_count_;
      position_ = -b;
    } else if (kind != style_scroll && position_ > a - b) {
      // The other styles stop when the content's end meets the box's end: at 201, "slide" restarts
      // from -100 and "alternate" turns at 200. Content shorter than the box would give a negative
      // limit, so "alternate" then stays at 0.
      ++loop_count_;
      // "alternate" turns at the end: the content never overshoots it.
      if (kind == style_slide) position_ = -b;
      else forward_ = !forward_, position_ = std::max(0, a - b);
    }
  } else {
    // The mirror of the forward case: with the same numbers "scroll" goes from -101 to 300,
    // "slide" from -1 to 300, and "alternate" turns at 0.
    --position_;
    if (kind == style_scroll && position_ < -b) {
      ++loop_count_;
      position_ = a;
    } else if (kind == style_slide && position_ < 0) {
      ++loop_count_;
      position_ = a;
    } else if (kind == style_alternate && position_ < 0) {
      ++loop_count_;
      forward_ = !forward_;
      position_ = 0;
    }
  }
  // The loop limit applies only while the pointer is not steering, although steered loops are
  // counted too. The position goes back to the last one shown, so the content rests there and does
  // not jump to its wrapped position.
  if (pointer_direction_ == automatic_direction && loop_count_ >= (play_count_ != unset ? play_count_ : default_loops)) {
    position_ = previous;
    return 0;
  }
  if (horizontal_) (void)el->scroll_to_x(v, position_, 0);
  else (void)el->scroll_to_y(v, position_, 0);
  el->refresh_area(v);
  return period_of(pointer_speed_ != unset ? pointer_speed_ : speed_);
}

bool marquee_ctl::on_mouse(view* v, element* el, event& evt) {
  auto* mouse = dynamic_cast<event_mouse*>(&evt);
  if (!mouse || !el || evt.is_sinking()) return false;
  if (evt.cmd() == MOUSE_LEAVE) {
    pointer_direction_ = automatic_direction;
    pointer_speed_ = unset;
  } else if (evt.cmd() == MOUSE_MOVE) {
    const layout_data* d = el->layout_record();
    const int32_t length = std::max(1, horizontal_ ? d->content_width : d->content_height);
    gool::point at = mouse->view_pos;
    if (!el->view_to_local(v, at)) return false;
    // The box is cut into eight zones along the axis. With a length of 400, x = 30 falls in zone 0
    // (fast, backward), x = 200 in zone 4 (paused) and x = 390 in zone 7 (fast, forward). The
    // 64-bit product cannot overflow, and the minimum length of 1 avoids a division by zero.
    const int64_t z = int64_t(horizontal_ ? at.x : at.y) * 8 / length;
    static const int32_t zone_speed[8] = {3, 2, 1, 0, 0, 1, 2, 3};
    if (z >= 0 && z < 8) {
      pointer_speed_ = zone_speed[z];
      pointer_direction_ = z >= 5 ? 1 : 0;
    } else {
      pointer_speed_ = 0;
      pointer_direction_ = 1;
    }
  }
  return false;
}

void register_marquee_behaviors() {
  register_one<marquee_ctl>("marquee");
  ctl_factory::register_factory(new sticky_scroll_factory());
}

}  // namespace html::behavior
