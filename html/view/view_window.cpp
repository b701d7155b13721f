// The root element describes its window: parameters, caption and state.

#include <algorithm>
#include <cmath>

#include "gool/image.h"
#include "html/css/master_style.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/request.h"
#include "html/dom/style.h"
#include "tool/saturate.h"
#include "tool/utf8.h"
#include "html/dom/iwindow.h"
#include "html/dom/layout_data.h"
#include "html/dom/layout_engine.h"
#include "html/dom/names.h"
#include "html/dom/view.h"
#include "html/view/window_params.h"

namespace html {

namespace {

// Keeps `r` inside `bound`: a longer side is cut to the bound's (keeping
// the left or top), then the rectangle moves in without changing size.
gool::rect clamp_into(gool::rect r, gool::rect bound) {
  // The cut comes before the move, so the rectangle is no longer than its bound and one shift per
  // axis is enough. With a bound of 0 to 100, a side from 80 to 200 is cut to 80 to 180, then
  // moved by -80 to 0 to 100.
  if (r.width() > bound.width()) r.right = r.left + bound.width();
  if (r.height() > bound.height()) r.bottom = r.top + bound.height();
  if (r.left < bound.left) {
    r = r.moved(bound.left - r.left, 0);
  } else if (r.right > bound.right) {
    r = r.moved(bound.right - r.right, 0);
  }
  if (r.top < bound.top) {
    r = r.moved(0, bound.top - r.top);
  } else if (r.bottom > bound.bottom) {
    r = r.moved(0, bound.bottom - r.bottom);
  }
  return r;
}

// The first TITLE child of a HEAD child of the root ("head>title").
element* head_title(element* root) {
  static const int32_t title = tag_id("title", 5);
  for (const auto& head : root->children) {
    // A HEAD without a TITLE does not end the search: the next HEAD child is tried.
    if (!head || !head->is_element() || static_cast<element*>(head.ptr())->tag_id() != TAG_HEAD) continue;
    for (const auto& child : static_cast<element*>(head.ptr())->children)
      if (child && child->is_element() && static_cast<element*>(child.ptr())->tag_id() == title)
        return static_cast<element*>(child.ptr());
  }
  return nullptr;
}

}  // namespace

// Carries the root's parameters over to the window between begin_frame_update and
// end_frame_update. The early returns stand before that pair, so the depth count stays balanced; a
// return added inside it would have to close it.
void view::update_caption_and_icon(element* root_el) {
  if (!root_el) return;
  switch (window_type) {
    case iwindow::POPUP:
    case iwindow::TOOL:
    case iwindow::FRAME:
    case iwindow::DIALOG: break;
    default: return;
  }
  window_params p;
  p.read(root_el);
  begin_frame_update();
  // A parameter left at this value was not given, and the window keeps what it has.
  const int32_t unset = window_params::unset;
  if (p.frame_kind != unset) set_window_frame(p.frame_kind);
  // When resizable is given, the two buttons follow it unless they have values of their own:
  // resizable 0 with maximizable unset also turns maximizing off. When it is not given, each
  // button is set just by its own parameter.
  if (p.resizable == unset) {
    if (p.minimizable != unset) set_minimizable(p.minimizable != 0);
    if (p.maximizable != unset) set_maximizable(p.maximizable != 0);
  } else {
    set_window_resizable(p.resizable != 0);
    set_minimizable((p.minimizable == unset ? p.resizable : p.minimizable) != 0);
    set_maximizable((p.maximizable == unset ? p.resizable : p.maximizable) != 0);
  }
  if (p.blur_behind != unset) set_window_backdrop(p.blur_behind);
  gool::rect area = monitor_rect_of(get_window_rect());
  const style& rs = *root_el->used_style_of(this);
  // Each length gets the monitor's extent along its own axis and 0 for the other, with the root's
  // font size for lengths relative to it.
  auto px = [&](const length_spec& l, bool horizontal) {
    return l.to_pixels(rs.character.font_size, horizontal ? area.width() : 0, horizontal ? 0 : area.height(), this);
  };
  // Limits and sizes count only with both sides given.
  if (p.min_width.is_set() && p.min_height.is_set())
    (void)set_min_size(gool::size(px(p.min_width, true), px(p.min_height, false)));
  if (p.max_width.is_set() && p.max_height.is_set())
    (void)set_max_size(gool::size(px(p.max_width, true), px(p.max_height, false)));
  if (p.width.is_set() && p.height.is_set()) {
    // The window keeps its top left and changes size. This runs before the alignment below, which
    // reads the window's size again and so places the new one.
    gool::point at = get_window_rect().origin();
    move_window(gool::rect(at, gool::size(px(p.width, true), px(p.height, false))), true);
    moved = 0;
  }
  if (root_el->attributes.contains(attribute_id("window-alignment"))) {
    view* parent = get_parent_view();
    gool::rect bound = parent ? parent->monitor_rect_of(parent->get_window_rect()) : area;
    gool::rect r(gool::point(), get_window_rect().size());
    int32_t a = p.alignment;
    if (a >= 1 && a <= 9) {
      // Anchor `a` of the window is laid on the same anchor of the monitor.
      r.place_at(a, bound.point_at(a));
      r = clamp_into(r, bound);
    } else if (a <= -1 && a >= -9) {
      // Negative numbers align to the parent's window instead of its monitor: -3 puts anchor 3 of
      // this window on anchor 3 of the parent's. The result is still kept inside the monitor.
      gool::rect ref = parent ? parent->get_window_rect() : bound;
      r.place_at(-a, ref.point_at(-a));
      r = clamp_into(r, bound);
    }
    move_window(r, false);
    moved = 0;
  }
  tool::ustring icon = root_el->attributes.get(attribute_id("window-icon"));
  if (!icon.is_empty()) load_window_icon(icon.chars());
  if (element* title = head_title(root_el)) {
    tool::ustring caption = title->text_content();
    set_caption(caption.chars());
  }
  if (p.corners != unset) set_window_corners(p.corners);
  end_frame_update();
}

void view::end_frame_update() {
  // Updates nest, and the outermost end does the work: a depth of 2 drops to 1 and returns, a
  // depth of 1 drops to 0 and goes on. A child window counts down too but leaves its frame alone.
  if (--frame_update_depth > 0 || is_child_window()) return;
  if (frame_update_depth < 0) frame_update_depth = 0;
  bool want = false;
  // A window of frame kind 1 or with a backdrop is made transparent whatever the page paints;
  // otherwise the root's background decides.
  if (get_window_frame() == 1 || get_backdrop() != 0) {
    want = true;
  } else if (root) {
    want = !root->used_style_of(this)->is_background_opaque();
  }
  if (want != is_transparent()) set_transparent(want);
  update_frame();
}

void view::on_state_changed() {
  int32_t state = get_window_state();
  if (root) {
    (void)close_popup_if_shown(root.ptr());
    // Indexed by the window state, so the order matters. States 0 and 4 share one word, and a
    // state outside 0 to 5 writes an empty text.
    static constexpr const char16_t* names[] = {u"hidden", u"shown", u"minimized", u"maximized", u"hidden",
                                                u"full-screen"};
    const char16_t* text = state >= 0 && state <= 5 ? names[state] : u"";
    (void)root->set_attribute(attribute_id("window-state"), tool::wchars::from_cstr(text), this);
    if (state != 0 && state != 2 && state != 4) {
      recheck_hover(false);
      return;
    }
  } else if (state != 4 && state != 2) {
    recheck_hover(false);
    return;
  }
  // Hidden or minimised: the hover states end.
  if (element* hover = hover_element.ptr()) {
    // The hover is cleared before the events go out, so their handlers find it already gone; the
    // handle keeps the old element alive until both are sent.
    tool::handle<element> old(hover);
    set_hover_element(nullptr);
    send_mouse_event(old.ptr(), 0x8001);
    send_mouse_event(old.ptr(), 1);
  }
}

bool view::on_activate(bool active) {
  if (root) {
    if (active)
      root->state.add(0, STATE2_OWNS_FOCUS);
    else
      root->state.remove(0, STATE2_OWNS_FOCUS);
  }
  invalidate();
  return false;
}

void view::load_window_icon(tool::wchars url) {
  if (!root) return;
  tool::string target = root->resolve_url(tool::to_utf8(url).chars());
  tool::handle<request> rq = request::create(tool::from_utf8(target.chars()).chars(), 5);
  rq->requester = root.ptr();
  // The answer may come after the view is gone. A weak handle lets the callback notice that
  // without keeping the view alive.
  tool::weak_handle<view> self(this);
  add_request_callback(rq.ptr(), [self](request* done) {
    view* v = self.ptr();
    // A failed request, like data that gives no image, leaves the window's present icon in place.
    if (!v || !done->succeeded) return true;
    tool::handle<gool::image> img = gool::image::create(done->data, tool::to_utf8(done->url.chars()));
    if (img) v->set_window_icon(img.ptr());
    return true;
  });
  (void)request_data(rq.ptr(), false);
}

// Adjusts the rectangle of a window being dragged. Edges are numbered like a numeric keypad: 1, 2,
// 3 move the bottom, 7, 8, 9 the top, 1, 4, 7 the left and 3, 6, 9 the right. A media document
// with a usable ratio keeps that ratio; otherwise the root's own size limits apply.
bool view::on_sizing(int32_t edge, gool::rect& r) {
  int32_t kind = get_media_kind();
  if ((kind != 1 && kind != 2) || !root) return false;
  double ratio = get_aspect_ratio();
  if (std::isfinite(ratio) && ratio > 0.1) {
    // The ratio holds for the content, not the window: the frame margins are taken off here and
    // put back by grow at the end.
    gool::rect m = get_frame_margins();
    gool::rect c(r.left + m.left, r.top + m.top, r.right - m.right, r.bottom - m.bottom);
    double w = c.width(), h = c.height(), k = h > 0 ? w / h : 0;
    // The page sets the ratio: a side it gives may pass the integer range,
    // so sides are worked out in doubles and saturate.
    auto whole = [](double v) { return tool::saturate_cast<int32_t>(v); };
    const double across = std::trunc(w / ratio), along = std::trunc(h * ratio);
    switch (edge) {
      // At a corner the side that is too short for the ratio is lengthened, and the opposite
      // corner stays put. With ratio 2 and a content of 300 by 100, k is 3, so the height becomes
      // 150; at 100 by 100, k is 1 and the width becomes 200.
      case 1:
        if (k > ratio) c.bottom = whole(c.top + across);
        else c.left = whole(c.right - along);
        break;
      case 2:
      case 8: {
        // The height was dragged, so the width follows, half of the change on each side. With
        // ratio 1.5 and a content of 120 by 100 the width should be 150: g is 15 and both sides
        // move out by it. A negative g moves them in; an odd difference loses its last pixel to
        // the truncation.
        const double g = std::trunc((std::trunc(h * ratio + 0.5) - w) / 2);
        c.left = whole(c.left - g);
        c.right = whole(c.right + g);
        break;
      }
      case 3:
        if (ratio < k) c.bottom = whole(c.top + across);
        else c.right = whole(c.left + along);
        break;
      case 4:
      case 6: {
        // The same for a dragged left or right edge: the height follows the width, shared between
        // top and bottom.
        const double g = std::trunc((std::trunc(w / ratio + 0.5) - h) / 2);
        c.top = whole(c.top - g);
        c.bottom = whole(c.bottom + g);
        break;
      }
      case 7:
        if (k > ratio) c.top = whole(c.bottom - across);
        else c.left = whole(c.right - along);
        break;
      case 9:
        if (k > ratio) c.top = whole(c.bottom - across);
        else c.right = whole(c.left + along);
        break;
      default: break;
    }
    r = grow(c, m);
    return true;
  }
  if (!is_window_resizable()) return false;
  return limit_to_root_sizes(edge, r);
}

namespace {

// The root's margin, border and padding on one side; unset parts count 0.
int32_t side_inset(const layout_data* d, int32_t side) {
  // Margins can hold marker values instead of lengths. As a number 0x80000001 is about minus two
  // billion and would swamp the sum.
  auto part = [](int32_t n) { return n == layout_data::unset || n == int32_t(0x80000001) ? 0 : n; };
  return part(d->margin[side]) + d->border[side] + d->inner_border[side] + d->padding_outside[side] +
         d->padding_inside[side];
}

// Lays the root out at a content width; answers its content height.
int32_t lay_root_out_at(view* v, element* root_el, int32_t width) {
  layout_engine* engine = installed_layout_engine();
  // Without an engine nothing is laid out, and the height of the last layout stands in.
  if (!engine) return root_el->layout_record()->content_height;
  // The width is negative when the insets are wider than the window, so it is raised to 0.
  return engine->set_width(v, *root_el, width < 0 ? 0 : width);
}

}  // namespace

// Keeps a dragged window within the root's minimum and maximum sizes. Answers false, with `r`
// untouched, when the root's style lacks a min-width or a width; otherwise true, even if nothing
// had to change.
bool view::limit_to_root_sizes(int32_t edge, gool::rect& r) {
  element* root_el = root.ptr();
  if (!root_el) return false;
  const style* rs = root_el->used_style_of(this);
  if (!rs || !rs->box.min_width.is_set() || !rs->box.width.is_set()) return false;
  tool::handle<element> hold(root_el);
  const gool::rect frame = get_frame_margins();
  gool::rect monitor = monitor_rect_of(r);
  gool::rect area(monitor.left + frame.left, monitor.top + frame.top, monitor.right - frame.right,
                  monitor.bottom - frame.bottom);
  const layout_data* d = root_el->layout_record();
  // Limits are for the content while `r` is the whole window, so the root's insets and the frame
  // are added to each limit: a minimum of 300 with insets of 20 stops the window at 320.
  const int32_t ins_w = side_inset(d, 0) + side_inset(d, 2) + frame.left + frame.right;
  const int32_t ins_h = side_inset(d, 1) + side_inset(d, 3) + frame.top + frame.bottom;
  auto clamp_to = [](int32_t n, int32_t room) { return n < 0 ? 0 : n > room ? room : n; };
  const int32_t avail_w = std::max(0, area.width());
  const int32_t min_w = ins_w + clamp_to(root_el->min_width(this, avail_w), avail_w);
  const int32_t max_w = ins_w + clamp_to(std::min(root_el->max_width(this, avail_w), avail_w), avail_w);
  auto set_width_to = [&](int32_t w) {
    // The dragged side gives way and the opposite one stays. Edges 2 and 8 leave the width as it
    // is, even outside the limits.
    if (edge == 1 || edge == 4 || edge == 7) r.left = r.right - w;
    else if (edge == 3 || edge == 6 || edge == 9) r.right = r.left + w;
  };
  if (r.width() < min_w) set_width_to(min_w);
  else if (r.width() > max_w) set_width_to(max_w);
  // The heights the root allows depend on the width it gets.
  const int32_t width_before = d->content_width;
  (void)lay_root_out_at(this, root_el, r.width() - ins_w);
  // These limits must be read between the two layouts: the one above gives the root the width it
  // would get, the one below returns it to its earlier content width.
  const int32_t avail_h = std::max(0, area.height());
  const int32_t min_h = ins_h + clamp_to(root_el->min_height(this, avail_h), avail_h);
  const int32_t max_h = ins_h + clamp_to(std::min(root_el->max_height(this, avail_h), avail_h), avail_h);
  (void)lay_root_out_at(this, root_el, width_before);
  auto set_height_to = [&](int32_t h) {
    if (edge == 1 || edge == 2 || edge == 3) r.bottom = r.top + h;
    else if (edge == 7 || edge == 8 || edge == 9) r.top = r.bottom - h;
  };
  if (r.height() < min_h) set_height_to(min_h);
  else if (r.height() > max_h) set_height_to(max_h);
  return true;
}

// Works out where a new window opens: first the screen area, then the size, the frame and the
// alignment. Each step uses the results of those before it, so their order matters.
gool::rect view::initial_window_rect(const creation_params& params) {
  const int32_t unset = creation_params::unset;
  // A position counts only with both coordinates given.
  bool has_pos = params.x != unset && params.y != unset;
  // The screen area.
  gool::rect area;
  tool::array<gool::rect> monitors = monitor_list();
  if (params.screen != unset && monitors.length()) {
    // A negative screen number means the union of all monitors; a number past the last one falls
    // back to the first.
    if (params.screen < 0) {
      for (const auto& m : monitors) area.unite(m);
    } else {
      area = params.screen < monitors.length() ? monitors[params.screen] : monitors[0];
    }
  } else if (has_pos) {
    area = monitor_rect_of(gool::rect(params.x, params.y, params.x + 1, params.y + 1));
  } else if (params.parent) {
    area = params.parent->monitor_rect_of(params.parent->get_window_rect());
  } else {
    area = monitor_rect_of(get_window_rect());
  }
  int32_t w = params.width != unset ? params.width : area.width() / 2;
  int32_t h = params.height != unset ? params.height : area.height() / 2;
  gool::rect r(has_pos ? params.x : 0, has_pos ? params.y : 0, 0, 0);
  r.right = r.left + w;
  r.bottom = r.top + h;
  if (!has_pos) r.place_at(5, area.point_at(5));
  r = clamp_into(r, area);
  window_params p;
  if (element* root_el = root.ptr()) {
    p.read(root_el);
    const style& rs = *root_el->used_style_of(this);
    // Without a requested width the root is asked for both sizes, and these replace the values
    // worked out above.
    if (params.width == unset) {
      w = p.width.is_set() ? p.width.to_pixels(rs.character.font_size, area.width(), area.height(), this)
                           : root_el->used_width(this, area.width());
      // The root is laid out at that width: its height follows from it (the
      // height it was laid out to may be the viewport's, not its own).
      const int32_t laid_height = lay_root_out_at(this, root_el, w);
      h = p.height.is_set() ? p.height.to_pixels(rs.character.font_size, area.width(), area.height(), this)
                            : laid_height;
    }
    if (w == 0) w = 300;
    if (h == 0) h = 150;
    // The top left found above is kept, so a different size moves the right and bottom sides.
    r = gool::rect(r.left, r.top, r.left + w, r.top + h);
  }
  int32_t frame = p.frame_kind == window_params::unset ? 0 : p.frame_kind;
  set_window_frame(frame);
  // The frame kind is set before the margins are read, as they may depend on it. For kind 0 the
  // size so far is taken as the content's and the margins are added around it.
  if (get_window_frame() == 0) r = grow(r, get_frame_margins());
  int32_t a = params.alignment;
  if (a <= -1 && a >= -9) {
    view* parent = params.parent ? params.parent : get_parent_view();
    gool::rect ref = parent ? parent->get_window_rect() : area;
    r.place_at(-a, ref.point_at(-a));
  } else if (a >= 1 && a <= 9) {
    // With a position given, x and y say where anchor `a` of the window goes, not its top left.
    r.place_at(a, has_pos ? gool::point(params.x, params.y) : area.point_at(a));
  }
  // Clamped a second time, since the new size, the margins and the alignment may have pushed the
  // window out of the area.
  return clamp_into(r, area);
}

void view::apply_window_state_attr(element* root_el) {
  if (!root_el) return;
  int32_t id = attribute_id("window-state");
  if (!root_el->attributes.contains(id)) return;
  tool::ustring text = root_el->attributes.get(id);
  // An empty attribute leaves the window's state alone, unlike an unknown word.
  if (text.is_empty()) return;
  struct state_word {
    const char16_t* word;
    int32_t code;
  };
  // These codes match the order of the names in on_state_changed, which writes the same attribute.
  // "hidden" stands there for both 0 and 4; read back, it gives 4.
  static constexpr state_word words[] = {
      {u"hidden", 4}, {u"shown", 1}, {u"maximized", 3}, {u"minimized", 2}, {u"full-screen", 5},
  };
  int32_t code = 1;  // any other text shows the window
  for (const auto& w : words)
    if (text.chars() == tool::wchars(w.word)) code = w.code;
  set_window_state(code);
}

}  // namespace html
