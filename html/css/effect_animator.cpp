// Content transition effects: the element is painted before and after the
// change into two pictures, and for the length of the effect a composition
// of the two (a cross-fade, a slide, a removal or a scroll) is drawn in
// place of the element.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gool/application.h"
#include "gool/bitmap.h"
#include "gool/graphics.h"
#include "html/css/style_animators.h"
#include "html/css/style_objects.h"
#include "html/dom/drawing_layers.h"
#include "html/dom/element.h"
#include "html/dom/view.h"

namespace html {

namespace {

// The index is the effect's number in the enum below, so both must keep one order. Slot 0 is null
// because 0 means no effect.
const char* const effect_names[] = {
    nullptr,           "blend",            "blend-atop",       "slide-top",        "slide-bottom",
    "slide-left",      "slide-right",      "slide-over-top",   "slide-over-bottom", "slide-over-left",
    "slide-over-right", "remove-top",      "remove-bottom",    "remove-left",      "remove-right",
    "scroll-top",      "scroll-bottom",    "scroll-left",      "scroll-right",
};
constexpr int32_t effect_count = 18;

// The order carries meaning: from fx_slide_top on, the effects come in groups of four as top,
// bottom, left, right, and partner_of and draw_effect get the direction by arithmetic on the
// number.
enum : int32_t {
  fx_blend = 1, fx_blend_atop, fx_slide_top, fx_slide_bottom, fx_slide_left, fx_slide_right,
  fx_slide_over_top, fx_slide_over_bottom, fx_slide_over_left, fx_slide_over_right,
  fx_remove_top, fx_remove_bottom, fx_remove_left, fx_remove_right,
  fx_scroll_top, fx_scroll_bottom, fx_scroll_left, fx_scroll_right,
};

// -1 and -2 mean "not given"; other negative times read 0 as well.
int32_t effective_time(int32_t ms) { return ms < 0 ? 0 : ms; }

// A backward run of a directional effect draws as its partner (top with
// bottom, left with right); the blends have none.
int32_t partner_of(int32_t fx) {
  if (fx < fx_slide_top) return fx;
  // fx_slide_left is 5: (5 - 3) % 2 is 0, so its partner is 6, fx_slide_right, and 6 leads back to
  // 5.
  return (fx - fx_slide_top) % 2 == 0 ? fx + 1 : fx - 1;
}

// Tells how time is read, not which way the effect moves: effect_backward counts too, since its
// progress grows from the start time. The modes of a turned run, effect_forward_back and
// effect_backward_back, measure the time left instead.
bool is_forward_mode(int32_t mode) {
  return mode == effect_forward || mode == effect_backward || mode == effect_mode_unset ||
         mode == effect_mode_forward_alias;
}

bool same_style(const style* a, const style* b) { return a == b || (a && b && a->equals(*b)); }

void draw_picture(gool::graphics* g, gool::bitmap* picture, float x, float y, int32_t w, int32_t h,
                  uint8_t opacity) {
  if (x == std::floor(x) && y == std::floor(y)) {
    const int32_t ix = int32_t(x), iy = int32_t(y);
    g->draw_image_in(picture, gool::rect(ix, iy, ix + w, iy + h), opacity);
  } else {
    g->draw_image_in_f(picture, gool::rectf(x, y, x + float(w), y + float(h)), opacity);
  }
}

// The change dropped the styles of the element's descendants; while the
// before picture is painted they show the styles they had, and drop them
// again afterwards, so they resolve anew for the after picture.
class earlier_descendant_styles {
 public:
  // Walks the subtree with its own stack. Children are pushed before the test below, so an element
  // that is passed over still has its descendants visited.
  explicit earlier_descendant_styles(element& top) {
    tool::array<tool::handle<element>> stack;
    stack.push(tool::handle<element>(&top));
    while (!stack.is_empty()) {
      tool::handle<element> el = stack.pop();
      tool::array<tool::handle<node>> nodes;
      el->nodes_with_generated(nodes);
      for (const auto& n : nodes)
        if (n && n->is_element()) stack.push(tool::handle<element>(static_cast<element*>(n.ptr())));
      const bool dropped = el->used_style.is_null() && el->current_style.is_null();
      if (el.ptr() == &top || !dropped || el->previous_style.is_null()) continue;
      el->used_style = el->previous_style.ptr();
      el->current_style = el->previous_style.ptr();
      shown_.push(el);
    }
  }
  ~earlier_descendant_styles() {
    for (const auto& el : shown_) {
      el->used_style = style::null_style();
      el->current_style = style::null_style();
    }
  }
  earlier_descendant_styles(const earlier_descendant_styles&) = delete;
  earlier_descendant_styles& operator=(const earlier_descendant_styles&) = delete;

 private:
  tool::array<tool::handle<element>> shown_;
};

// Lays the element out again with what it shows now: the change's own
// relayout request is still queued.
void relayout_now(view* v, element* el) {
  el->flags &= ~uint32_t(EF_LAYOUT_VALID);
  ensure_element_size(v, *el);
  (void)el->ensure_layout(v);
}

}  // namespace

// The length test comes first because `name` carries its own size and need not end in a zero; it
// also stops "slide" from matching "slide-top". An unknown name gives 0.
int32_t effect_animator::effect_by_name(tool::chars name) {
  for (int32_t i = 1; i <= effect_count; ++i)
    if (size_t(name.size()) == std::strlen(effect_names[i]) && std::memcmp(name.start, effect_names[i], name.size()) == 0)
      return i;
  return 0;
}

const char* effect_animator::effect_name(int32_t fx) {
  return fx >= 1 && fx <= effect_count ? effect_names[fx] : nullptr;
}

effect_animator::effect_animator(int32_t first_mode) : mode(first_mode) {}

effect_animator::~effect_animator() = default;

int32_t effect_animator::start(view* v, element* el, tool::resource* p1, tool::resource* p2) {
  const style* next = p1 ? dynamic_cast<style*>(p1) : nullptr;
  const style* previous = p2 ? dynamic_cast<style*>(p2) : nullptr;
  bool backward = false;
  if (is_worker() && effect) {
    backward = false;
  } else if (mode == effect_mode_unset) {
    // The new style's transition wins; without one the old style's is used, run backward. Going
    // from a style with an effect to one without thus still animates.
    if (!next || !next->content_transition) {
      mode = effect_backward;
      effect = previous ? previous->content_transition : nullptr;
      backward = true;
    } else {
      mode = effect_forward;
      effect = next->content_transition;
    }
  } else if (mode == effect_forward || mode == effect_mode_forward_alias) {
    effect = next ? next->content_transition : nullptr;
  } else {
    effect = previous ? previous->content_transition : nullptr;
    backward = true;
  }
  if (!effect || effect->effect < 1 || effect->effect > effect_count) return 0;
  const transition_item& item = effect->item;
  if (backward) {
    easing = item.easing_back.fn ? item.easing_back : item.easing;
    // -1 falls back to the forward time, while another negative value becomes 0: with a duration
    // of 400, a back duration of -1 gives 400 and -2 gives 0.
    duration = effective_time(item.back_duration == -1 ? item.duration : item.back_duration);
    delay = effective_time(item.back_delay == -1 ? item.delay : item.back_delay);
  } else {
    easing = item.easing;
    duration = effective_time(item.duration);
    delay = effective_time(item.delay);
  }
  reversed = easing.reserved;
  start_time_ms = now = int32_t(v->animation_clock());
  end_time = start_time_ms + std::max(0, duration);
  before_style = const_cast<style*>(previous);
  after_style = const_cast<style*>(next ? next : el->used_style.ptr());
  // Pictures need a window to paint for.
  if (!v->has_native_window()) return 0;
  capture(v, el, effect->effect == fx_blend || effect->effect == fx_blend_atop);
  return step(v, el, uint32_t(now));
}

// The area is refreshed even on the closing steps. With an end time of 1000, a step at 1000
// repaints and still returns 16, while draw_effect already declines; a step at 1016 repaints once
// more and returns 0.
int32_t effect_animator::step(view* v, element* el, uint32_t time) {
  if (!before_image || !after_image) return 0;
  now = int32_t(time);
  v->refresh_element_area(el, gool::rect(capture_dx, capture_dy, capture_dx + capture_width,
                                         capture_dy + capture_height));
  return end_time >= now ? 16 : 0;
}

// capture sets the layer: 0 for the blends, 1 for the rest, so for one effect just one of the two
// hooks draws.
bool effect_animator::paint_hook(view* v, gool::graphics* g, element* el, int32_t x, int32_t y) {
  return snapshot_layer == 0 && draw_effect(v, g, el, 0, x, y);
}

bool effect_animator::paint_hook_upper(view* v, gool::graphics* g, element* el, int32_t x, int32_t y) {
  return snapshot_layer == 1 && draw_effect(v, g, el, 1, x, y);
}

void effect_animator::use_before_style(view*, element* el) {
  if (!before_style.ptr()->is_null()) el->used_style = before_style.ptr();
}

bool effect_animator::use_after_style(view* v, element* el) {
  // The element's computed style already is the after style: show it and
  // lay it out with it (the change's own relayout is still queued), without
  // painting.
  el->used_style = after_style.ptr()->is_null() ? el->current_style.ptr() : after_style.ptr();
  relayout_now(v, el);
  v->update(false);
  return true;
}

bool effect_animator::paint_picture(view* v, element* el, gool::bitmap* target, bool blend) {
  gool::application* app = gool::process_application();
  // The capture bitmaps are new, so their kept pixels are transparent.
  tool::handle<gool::graphics> g = app ? app->create_graphics_for(target, gool::keep_pixels) : nullptr;
  if (!g) return false;
  // Moves the top left of the captured area to pixel 0,0: with capture_dx at -5 the element is
  // painted at x 5.
  const gool::point at(-capture_dx, -capture_dy);
  if (blend) {
    paint_element(v, g.ptr(), *el, at, false);
    draw_element_outlines(v, g.ptr(), *el, at, true, true, true);
  } else {
    draw_element_with_style(v, g.ptr(), *el, at, false);
  }
  return true;
}

// Takes both pictures at the one size that holds the element under either style. The order
// matters: measure as it stands, switch to the before style, measure and paint, then switch to the
// after style and paint. Both ways out after the first switch go through use_after_style, so the
// element is not left in its old style.
void effect_animator::capture(view* v, element* el, bool blend) {
  snapshot_layer = blend ? 0 : 1;
  // Boxes relative to the element's content-box origin.
  const gool::rect content = el->content_box(v, element::space_self);
  auto box_now = [&]() {
    gool::rect r = blend ? el->ink_box(v) : el->content_box(v, element::space_self);
    return r.moved(-content.left, -content.top);
  };
  gool::rect a = box_now();
  if (blend && a.is_empty()) return;
  use_before_style(v, el);
  gool::rect area = a;
  // Boxes of 0 to 100 and -5 to 80 unite to -5 to 100, giving capture_dx -5 and capture_width 105.
  area.unite(box_now());
  capture_dx = area.left;
  capture_dy = area.top;
  capture_width = area.width();
  capture_height = area.height();
  gool::application* app = gool::process_application();
  if (!app || capture_width <= 0 || capture_height <= 0) {
    (void)use_after_style(v, el);
    return;
  }
  before_image = app->create_bitmap(capture_width, capture_height);
  after_image = app->create_bitmap(capture_width, capture_height);
  bool ok = before_image && after_image;
  if (ok) {
    // The block ends this object's life before use_after_style runs; otherwise the descendants
    // would be laid out for the after picture in their earlier styles.
    earlier_descendant_styles earlier(*el);
    ok = paint_picture(v, el, before_image.ptr(), blend);
  }
  if (!use_after_style(v, el)) ok = false;
  // Taken from what the element uses after the update, since draw_effect compares the used style
  // with this one and draws nothing on a difference.
  after_style = el->used_style.ptr();
  ok = ok && paint_picture(v, el, after_image.ptr(), blend);
  if (!ok) {
    before_image = nullptr;
    after_image = nullptr;
  }
}

bool effect_animator::draw_effect(view*, gool::graphics* g, element* el, int32_t layer, int32_t x, int32_t y) {
  if (layer != snapshot_layer || !before_image || !after_image || now >= end_time || !effect) return false;
  if (!easing.fn) return false;
  double p;
  const double span = double(end_time - start_time_ms);
  if (is_forward_mode(mode)) {
    if (!same_style(el->used_style.ptr(), after_style.ptr())) return false;
    // With start 1000, end 1400 and now 1100 this gives 0.25; the turned modes below give 0.75,
    // falling to 0 at the end.
    p = span > 0 ? double(now - start_time_ms) / span : 1.0;
  } else {
    if (!same_style(el->used_style.ptr(), before_style.ptr())) return false;
    p = span > 0 ? double(end_time - now) / span : 0.0;
  }
  // A reversed easing is mirrored in time and value: for a curve t * t and p 0.25 it gives 1 -
  // 0.5625 = 0.4375 instead of 0.0625.
  double e = reversed ? 1.0 - easing.fn(easing.params, float(1.0 - p), 0, 1, 1)
                      : easing.fn(easing.params, float(p), 0, 1, 1);
  int32_t fx = effect->effect;
  if (fx < 1 || fx > effect_count) return false;
  // Opacity has no room for an easing that overshoots; the moving effects keep the overshoot in
  // their offsets.
  if (fx == fx_blend || fx == fx_blend_atop) e = std::clamp(e, 0.0, 1.0);
  // A turned backward run uses the partner as well, so it goes back along the path it came.
  if (mode == effect_backward || mode == effect_backward_back) fx = partner_of(fx);
  const float px = float(x + capture_dx), py = float(y + capture_dy);
  const float w = float(capture_width), h = float(capture_height);
  const int32_t k = int32_t(e * 255);
  const float rest = float(1.0 - e);
  const float ef = float(e);
  const bool moving = fx >= fx_slide_top;
  if (moving) g->push_clip_rect(gool::rect(x, y, x + capture_width, y + capture_height));
  gool::bitmap* before = before_image.ptr();
  gool::bitmap* after = after_image.ptr();
  const int32_t cw = capture_width, ch = capture_height;
  const uint8_t fading = uint8_t(std::clamp(int32_t(rest * 255), 0, 255));
  switch (fx) {
    case fx_blend:
      // The two opacities add up to 255: at e 0.5, k is 127, so before gets 128 and after 127.
      draw_picture(g, before, px, py, cw, ch, uint8_t(255 - std::clamp(k, 0, 255)));
      draw_picture(g, after, px, py, cw, ch, uint8_t(std::clamp(k, 0, 255)));
      break;
    case fx_blend_atop:
      draw_picture(g, before, px, py, cw, ch, 255);
      draw_picture(g, after, px, py, cw, ch, uint8_t(std::clamp(k, 0, 255)));
      break;
    case fx_slide_top: case fx_slide_bottom: case fx_slide_left: case fx_slide_right:
    case fx_slide_over_top: case fx_slide_over_bottom: case fx_slide_over_left: case fx_slide_over_right: {
      const bool over = fx >= fx_slide_over_top;
      // fx_slide_over_left is 9: (9 - 3) % 4 is 2. The shift shrinks with rest, so with h 200 and
      // e 0.25 a top slide stands 150 below its place and moves up.
      const int32_t dir = (fx - fx_slide_top) % 4;  // 0 top, 1 bottom, 2 left, 3 right
      draw_picture(g, before, px, py, cw, ch, over ? 255 : fading);
      const float dx = dir == 2 ? w * rest : dir == 3 ? -w * rest : 0;
      const float dy = dir == 0 ? h * rest : dir == 1 ? -h * rest : 0;
      draw_picture(g, after, px + dx, py + dy, cw, ch, 255);
      break;
    }
    case fx_remove_top: case fx_remove_bottom: case fx_remove_left: case fx_remove_right: {
      // The after picture lies still underneath while the before picture leaves by the eased part:
      // with h 200 and e 0.25 it has moved 50 up for fx_remove_top.
      const int32_t dir = fx - fx_remove_top;
      draw_picture(g, after, px, py, cw, ch, 255);
      const float dx = dir == 2 ? -w * ef : dir == 3 ? w * ef : 0;
      const float dy = dir == 0 ? -h * ef : dir == 1 ? h * ef : 0;
      draw_picture(g, before, px + dx, py + dy, cw, ch, 255);
      break;
    }
    default: {  // the scrolls
      const int32_t dir = fx - fx_scroll_top;
      float bx = 0, by = 0, ax = 0, ay = 0;
      switch (dir) {
        // The pictures stay edge to edge: with h 200 and e 0.25, before is at -50 and after at
        // 150, exactly h apart.
        case 0: by = h * rest - h; ay = h * rest; break;
        case 1: by = h - h * rest; ay = -h * rest; break;
        case 2: bx = w * rest - w; ax = w * rest; break;
        default: bx = w - w * rest; ax = -w * rest; break;
      }
      draw_picture(g, before, px + bx, py + by, cw, ch, 255);
      draw_picture(g, after, px + ax, py + ay, cw, ch, 255);
      break;
    }
  }
  if (moving) g->pop_clip();
  return true;
}

// Turns a running effect round if `s` is the style the turned run must end in; otherwise nothing
// changes and the result is false.
bool effect_animator::reverse(view* v, element* el, const style* s) {
  const style* expected = nullptr;
  int32_t turned;
  switch (mode) {
    case effect_forward:
    case effect_mode_unset:
    case effect_mode_forward_alias: turned = effect_forward_back; expected = before_style.ptr(); break;
    case effect_forward_back: turned = effect_forward; expected = after_style.ptr(); break;
    case effect_backward: turned = effect_backward_back; expected = before_style.ptr(); break;
    case effect_backward_back: turned = effect_backward; expected = after_style.ptr(); break;
    default: return false;
  }
  if (!same_style(s, expected)) return false;
  mode = turned;
  const int32_t old_start = start_time_ms;
  // Mirrors both times around now, so the picture does not jump. With start 1000, end 1400 and now
  // 1100 they become 800 and 1200; progress was 100 / 400 and, read as time left, still is 100 /
  // 400.
  start_time_ms = 2 * now - end_time;
  end_time = 2 * now - old_start;
  v->refresh_element_area(el, gool::rect(capture_dx, capture_dy, capture_dx + capture_width,
                                         capture_dy + capture_height));
  return true;
}

}  // namespace html
