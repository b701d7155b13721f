/*
 * Gives scripts an ElementState object for an element: state flags, box measurements, coordinate
 * mapping, content sizes, gestures and capture. Reading `state` or `elementState` on an element
 * wraps it with a counted reference, and the members get back to the element through state_element
 * and to a view through view_of, which may yield null. Flag accessors share one getter and one
 * setter that pick their row of the state name table by index. Gesture and reconciliation choices
 * live in a holder on the element, not in the wrapper, so they outlast it. Registration needs the
 * global Element constructor to exist already.
 */
#include "xdomjs/element_state_class.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "html/css/element_context.h"
#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/holders.h"
#include "html/dom/state_names.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/values/length_spec.h"
#include "html/values/pixels.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "xdomjs/dom_binding.h"
#include "xdomjs/dom_classes.h"
#include "xdomjs/geometry_values.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/value_conversion.h"
#include "xdomjs/native_module.h"
#include "xdomjs/query_members.h"
#include "xdomjs/signal_class.h"

namespace vjs {

namespace {

// Zero until the class is registered. state_element tests for a nonzero id first, so a value with
// no class id can't match by accident.
uint32_t element_state_class = 0;

// The per-element switches scripts set, kept among the element's holders.
class element_switches final : public tool::resource {
 public:
  // The address of tag_ identifies the type; its value is irrelevant. This is what makes the
  // static_cast in of() valid on a list of mixed resources.
  static const void* type_tag() { return &tag_; }
  bool is_of_type(const void* t) const override { return t == &tag_; }
  // Bit mask filled by wantsGestures: 1 pan-horizontal, 2 pan-vertical, 4 zoom, 8 rotation. Bits
  // are only added, not cleared.
  uint8_t gestures = 0;
  reconciliation_mode reconciliation = reconciliation_mode::automatic;

  // Searches the holders in order and returns null when there is no entry. The pointer is borrowed
  // from the element's holder list, so it must not be freed by the caller.
  static const element_switches* of(const html::element* el) {
    for (const auto& h : el->rare().holders)
      if (h->is_of_type(type_tag())) return static_cast<const element_switches*>(h.ptr());
    return nullptr;
  }
  // Pushes an entry only after of() finds none, which keeps it to one per element. The const_cast
  // is valid because the object is created non-const just below.
  static element_switches* ensure(html::element* el) {
    if (const element_switches* s = of(el)) return const_cast<element_switches*>(s);
    auto* s = new element_switches();
    el->ensure_rare().holders.push(tool::handle<tool::resource>(s));
    return s;
  }

 private:
  static inline const char tag_ = 0;
};

// Gives back the reference element_state_of took with add_ref. Objects made by the script
// constructor carry a null pointer and have nothing to release.
void finalize_element_state(JSRuntime*, script_value object) {
  if (auto* el = static_cast<html::element*>(get_opaque(object, element_state_class))) el->release();
}

// `this` of a member: an ElementState object's element, or the element of
// an element-carrying object.
html::element* state_element(JSContext* ctx, script_value this_value) {
  void* opaque = nullptr;
  const uint32_t id = get_opaque_any(this_value, &opaque);
  if (id && id == element_state_class) {
    // A null pointer is what element_state_construct stores, so calling a member on an
    // ElementState built by `new` ends here rather than dereferencing null.
    if (!opaque) throw om::type_error("Element was deleted");
    return static_cast<html::element*>(opaque);
  }
  html::element* el = js_to_element(ctx, this_value);
  if (!el) throw om::type_error("Element expected");
  return el;
}

// Prefers the view of the running context and falls back to that of the element's document. The
// result is null when neither has one, and callers must cope with that.
html::view* view_of(xcontext& c, html::element* el) {
  if (html::view* v = c.get_view()) return v;
  html::document* d = el->get_document();
  return d ? d->get_view() : nullptr;
}

// Replaces a missing view or a nonpositive resolution with 96, where one dip equals one pixel. The
// conversions below divide by these numbers, so they must not be zero.
gool::point ppi_of(html::view* v) {
  const gool::point p = v ? v->pixels_per_inch() : gool::point(96, 96);
  return gool::point(p.x > 0 ? p.x : 96, p.y > 0 ? p.y : 96);
}

// For example, 150 pixels at 120 ppi give 150 * 96 / 120 = 120 dips. The ppi must be nonzero,
// which ppi_of ensures.
double to_dips(int32_t px, int32_t ppi) { return double(px) * 96.0 / double(ppi); }

// Accepts only a real boolean true, not any truthy value. state_capture depends on this, since the
// string "strict" must go on to its own branch.
bool bool_arg_is_true(script_value v) { return value_is_bool(v) && value_to_bool(v); }

// ---- state flags ----

tool::slice<html::state_name_row> rows() { return html::state_name_rows(); }

// Matches by script name, so renaming a row in the state table needs the same change here. The
// name must not be null; members() skips unnamed rows before calling.
bool is_read_only_flag(const html::state_name_row& r) {
  static const char* const read_only[] = {"ownsfocus", "animating", "ownspopup", "empty", "isltr", "isrtl",
                                          "windowroot"};
  for (const char* name : read_only)
    if (std::strcmp(name, r.script) == 0) return true;
  return false;
}

// `magic` is the index into rows() that members() stored with the accessor. When a row covers
// several bits, one of them being set is enough for true.
script_value flag_get(JSContext* ctx, script_value this_value, int magic) {
  xcontext c(ctx);
  return guarded_call(ctx, [&] {
    html::element* el = state_element(ctx, this_value);
    const html::state_name_row& r = rows()[magic];
    // The focus bit reads the element's own set; all others the effective one.
    const html::ui_state s = r.bits.low == html::STATE_FOCUS ? el->state : el->effective_state();
    return value_from_bool((s.low & r.bits.low) != 0 || (s.high & r.bits.high) != 0);
  });
}

script_value flag_set(JSContext* ctx, script_value this_value, script_value v, int magic) {
  xcontext c(ctx);
  return guarded_call(ctx, [&] {
    html::element* el = state_element(ctx, this_value);
    const html::state_name_row& r = rows()[magic];
    const bool on = c.value_to_bool(v);
    html::view* view = view_of(c, el);
    // Holds a reference until the focus or state change has returned, so the element can't be
    // destroyed in the middle of the call.
    tool::handle<html::element> hold(el);
    if (r.bits.low == html::STATE_FOCUS) {
      // True moves the focus here, false takes it from whoever has it.
      if (view) (void)view->set_focus(on ? el : nullptr, 0, false);
    } else if (on) {
      (void)el->set_state(view, r.bits.low, r.bits.high);
    } else {
      (void)el->clear_state(view, r.bits.low, r.bits.high);
    }
    return value_undefined;
  });
}

// ---- other properties ----

script_value state_contenteditable(xcontext& c, script_value this_value) {
  html::element* el = state_element(c.ctx, this_value);
  // Reads the element's own state, not the effective one used by most flags. The non-editable bit
  // wins when both bits are set.
  const uint32_t high = el->state.high;
  return value_from_bool((high & html::STATE2_CONTENT_EDITABLE) && !(high & html::STATE2_CONTENT_NON_EDITABLE));
}

script_value state_synthetic(xcontext& c, script_value this_value) {
  html::element* el = state_element(c.ctx, this_value);
  return value_from_bool((el->flags & html::EF_MANAGED_CHILDREN) != 0);
}

// An explicit choice is returned as it is. In automatic mode the answer depends on whether the
// element has behaviors at the moment of reading, so it can change without a write.
script_value state_get_reconciliation(xcontext& c, script_value this_value) {
  html::element* el = state_element(c.ctx, this_value);
  switch (get_reconciliation_mode(el)) {
    case reconciliation_mode::off: return value_false;
    case reconciliation_mode::on: return value_true;
    default: break;
  }
  // Widgets keep their children unless they name a target (none does yet).
  return value_from_bool(!el->behaviors);
}

script_value state_set_reconciliation(xcontext& c, script_value this_value, script_value v) {
  html::element* el = state_element(c.ctx, this_value);
  reconciliation_mode mode = reconciliation_mode::automatic;
  // Undefined and the empty string both go back to automatic mode. Null does not: it is converted
  // to a truth value like other input and so turns reconciliation off.
  const bool empty = value_is_string(v) && js_to_string(c.ctx, v).is_empty();
  if (!value_is_undefined(v) && !empty) mode = c.value_to_bool(v) ? reconciliation_mode::on : reconciliation_mode::off;
  element_switches::ensure(el)->reconciliation = mode;
  return value_undefined;
}

script_value state_flow(xcontext& c, script_value this_value) {
  html::element* el = state_element(c.ctx, this_value);
  // Indexed by the number ensure_layout returns, so the order must follow the layout kinds: 5
  // gives "grid", 9 gives "stack". Inserting a name in the middle would shift the later ones.
  static const char* const kinds[] = {"default", "vertical", "horizontal", "horizontal-wrap", "vertical-wrap", "grid",
                                      "",        "table",    "table-fixed", "stack",          "text",          "table-row",
                                      "table-body", "columns", "null", "image", "svg", "svg-child"};
  html::view* v = view_of(c, el);
  // With no view nothing is laid out and kind 0 reports "default". A number outside the table
  // gives an empty name instead of reading past its end.
  const int32_t kind = v ? el->ensure_layout(v) : 0;
  const char* name = kind >= 0 && kind < int32_t(std::size(kinds)) ? kinds[kind] : "";
  return checked(string_to_js(c.ctx, tool::chars::from_cstr(name)));
}

script_value state_get_value(xcontext& c, script_value this_value) {
  html::element* el = state_element(c.ctx, this_value);
  // The call's result is ignored, so if nothing is written, the script receives the conversion of
  // a default-constructed value.
  tool::value out;
  (void)el->get_value_via_view(view_of(c, el), out, false);
  return checked(value_to_js(c.ctx, out));
}

script_value state_set_value(xcontext& c, script_value this_value, script_value v) {
  html::element* el = state_element(c.ctx, this_value);
  // Keeps the element alive while the new value is converted and applied.
  tool::handle<html::element> hold(el);
  (void)native_set_value(c, view_of(c, el), el, js_to_element_value(c.ctx, v));
  return value_undefined;
}

script_value state_occluded(xcontext& c, script_value this_value) {
  html::element* el = state_element(c.ctx, this_value);
  return value_from_int32(element_occlusion(view_of(c, el), el));
}

// One body serves both `visible` and `hidden`, so the two are exact opposites for the same element
// and view.
template <bool Visible>
script_value state_visible(xcontext& c, script_value this_value) {
  html::element* el = state_element(c.ctx, this_value);
  return value_from_bool(el->is_visible_chain(view_of(c, el), nullptr) == Visible);
}

// ---- box ----

gool::rect box_of_kind(html::view* v, html::element* el, const tool::string& kind) {
  // An empty name means the inner box, and an unknown name falls through to an empty rectangle
  // without raising an error.
  auto is = [&](const char* name) { return kind == tool::string(name); };
  if (kind.is_empty() || is("inner")) return el->content_box(v, html::element::space_self);
  if (is("border")) return el->border_box(v, html::element::space_self);
  if (is("padding")) return el->padding_box(v, html::element::space_self);
  if (is("margin")) return el->margin_box(v, html::element::space_self);
  if (is("client")) return el->content_extent(v);
  if (is("clip")) return el->clip_box(v);
  if (is("content")) {
    html::scroll_info info;
    // Without scroll information there is no separate content area, so the content box stands in.
    if (!el->get_scroll_info(v, info)) return el->content_box(v, html::element::space_self);
    gool::rect r = info.content;
    // A direction that cannot scroll keeps the content's own start.
    const int32_t dx = el->can_scroll_x(v, info.page, info.content) ? info.pos.x : r.left;
    // Subtracting the chosen offset moves the content rectangle by the scroll position: left 0,
    // right 500 and position 120 give -120 and 380. Where scrolling is impossible the offset
    // equals the start, so 10 to 110 becomes 0 to 100.
    const int32_t dy = el->can_scroll_y(v, info.page, info.content) ? info.pos.y : r.top;
    return gool::rect(r.left - dx, r.top - dy, r.right - dx, r.bottom - dy);
  }
  if (is("caret")) {
    gool::rect r;
    // Only a behavior can supply a caret box. Without one, or when it declines, the result is an
    // empty rectangle.
    if (el->behaviors && el->behaviors->caret_box(v, el, r)) return r;
    return gool::rect();
  }
  if (is("icon")) return icon_box(el);
  return gool::rect();
}

gool::rect moved(const gool::rect& r, gool::point d) {
  return gool::rect(r.left + d.x, r.top + d.y, r.right + d.x, r.bottom + d.y);
}

// The document itself, and an element with no document, count as lying at the origin.
gool::point document_pos(html::view* v, html::element* el) {
  html::document* d = el->get_document();
  return d && d != el ? el->pos_relative_to(v, d) : gool::point();
}

script_value ints_to_js_array(xcontext& c, std::initializer_list<int32_t> values) {
  // The holder owns the array while it is filled, so a failed store can throw without leaking it;
  // release() then passes ownership to the caller.
  hvalue a = hvalue::adopt(checked(create_array(c.ctx)));
  uint32_t i = 0;
  for (int32_t n : values)
    if (set_property_index(c.ctx, a.get(), i++, value_from_int32(n)) < 0) throw exec_exception();
  return a.release();
}

// Side widths: how far the reference box lies inside the box of `kind`.
script_value side_widths(xcontext& c, html::view* v, html::element* el, const tool::string& part, gool::rect r,
                         const tool::string& reference, bool device) {
  gool::rect base = box_of_kind(v, el, reference);
  // Both rectangles are converted before subtraction, and each edge is truncated to an integer. At
  // 144 ppi, edges 20 and 10 become 13 and 6, a width of 7, where converting the difference of 10
  // would give 6.
  if (!device) {
    const gool::point ppi = ppi_of(v);
    auto dips = [&](gool::rect& x) {
      x = gool::rect(int32_t(x.left * 96 / ppi.x), int32_t(x.top * 96 / ppi.y), int32_t(x.right * 96 / ppi.x),
                     int32_t(x.bottom * 96 / ppi.y));
    };
    dips(r);
    dips(base);
  }
  // Widths are positive when the reference box lies inside the box: a box starting at 0 with a
  // reference starting at 8 has a left width of 8. A reference reaching outside gives negative
  // numbers.
  if (part == tool::string("left")) return value_from_int32(base.left - r.left);
  if (part == tool::string("right")) return value_from_int32(r.right - base.right);
  if (part == tool::string("top")) return value_from_int32(base.top - r.top);
  if (part == tool::string("bottom")) return value_from_int32(r.bottom - base.bottom);
  // Any other part name, including an empty one, yields all four widths in the order left, top,
  // right, bottom.
  return ints_to_js_array(c, {base.left - r.left, base.top - r.top, r.right - base.right, r.bottom - base.bottom});
}

// Undefined and null give 255 (not given), else the value's truth.
uint8_t js_to_tristate(xcontext& c, script_value v) {
  if (value_is_undefined(v) || value_is_null(v)) return 255;
  // An empty string counts as not given too, so it doesn't turn into an explicit false.
  if (value_is_string(v) && js_to_string(c.ctx, v).is_empty()) return 255;
  return c.value_to_bool(v) ? 1 : 0;
}

// Arguments are the part to return, the box kind, what to measure against, and whether to answer
// in device pixels. The rectangle is first taken in the element's own space, then shifted to the
// requested origin, and converted only at the end.
script_value state_box(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = state_element(c.ctx, this_value);
  const tool::string part = argc > 0 && !value_is_undefined(argv[0]) ? js_to_string(c.ctx, argv[0]) : tool::string();
  const tool::string kind = argc > 1 && !value_is_undefined(argv[1]) ? js_to_string(c.ctx, argv[1]) : tool::string();
  const uint8_t as_ppx = argc > 3 ? js_to_tristate(c, argv[3]) : 255;
  html::view* v = view_of(c, el);
  tool::handle<html::element> hold(el);
  // Brings layout up to date before anything is measured; otherwise the boxes could reflect sizes
  // from before recent changes.
  if (v) v->update_layout_now();
  if (part == tool::string("intrinsics")) {
    const html::layout_data* ld = el->layout_record();
    // The two unset markers are reported as 0 so scripts don't see internal sentinels. These are
    // the recorded numbers without dip conversion, and the remaining arguments have no effect on
    // them.
    auto known = [](int32_t n) { return n == html::layout_data::unset || n == html::layout_data::unset_zero ? 0 : n; };
    return ints_to_js_array(c, {known(ld->min_content_width), known(ld->height_for_last_width),
                                known(ld->max_content_width), known(ld->laid_out_height)});
  }
  gool::rect r = box_of_kind(v, el, kind);
  bool device = false;
  if (argc > 2) {
    const script_value relative = argv[2];
    if (value_is_object(relative) && js_to_node_or_null(relative) && js_to_node_or_null(relative)->is_element()) {
      r = moved(r, el->pos_relative_to(v, js_to_element(c.ctx, relative)));
    } else {
      const tool::string to = js_to_string(c.ctx, relative);
      auto is = [&](const char* name) { return to == tool::string(name); };
      if (is("window")) {
        r = moved(r, el->view_pos(v));
        // Window and screen positions default to device pixels, unlike the other origins. A fourth
        // argument still overrides this below.
        device = true;
      } else if (is("screen")) {
        r = moved(r, el->screen_pos(v));
        device = true;
      } else if (is("document")) {
        r = moved(r, document_pos(v, el));
      } else if (is("parent") || is("content") || is("container")) {
        html::element* base = is("container") ? el->containing_block(v) : el->parent_element();
        // With no parent or containing block the rectangle stays in the element's own space.
        if (base) {
          const gool::point here = document_pos(v, el), there = document_pos(v, base);
          gool::point d(here.x - there.x, here.y - there.y);
          if (is("content")) {
            // "content" differs from "parent" only by the parent's scroll offset: a distance of 30
            // with the parent scrolled by 200 becomes 230.
            const gool::point scrolled = base->scroll_offset();
            d = gool::point(d.x + scrolled.x, d.y + scrolled.y);
          }
          r = moved(r, d);
        }
      } else if (is("inner") || is("padding") || is("border") || is("margin") || is("client")) {
        // A box name as the third argument asks for side widths instead of a position, so this
        // returns early. Device pixels are used only on explicit request here.
        return side_widths(c, v, el, part, r, is("inner") ? tool::string() : to, as_ppx == 1);
      }
    }
  }
  // Applied after the origin has been handled so that an explicit choice beats the default for
  // window and screen.
  if (as_ppx != 255) device = as_ppx == 1;
  return c.box_to_js(v, part.c_str(), r.left, r.top, r.right, r.bottom, device);
}

// ---- methods ----

template <bool ToLocal>
script_value state_map_point(xcontext& c, script_value this_value, int argc, script_value* argv) {
  // Coordinates go in and come out in dips, while the mapping itself works in whole pixels. At 144
  // ppi, an input of 100 is mapped as pixel 150, and the mapped pixel is scaled back by 96 / 144.
  html::element* el = state_element(c.ctx, this_value);
  const double x = js_to_double(c.ctx, arg(argc, argv, 0)), y = js_to_double(c.ctx, arg(argc, argv, 1));
  html::view* v = view_of(c, el);
  const gool::point ppi = ppi_of(v);
  gool::point p(saturate_to_int32(x * ppi.x / 96), saturate_to_int32(y * ppi.y / 96));
  if (ToLocal) {
    // A point that can't be mapped into the element gives an empty array, so callers should check
    // the length before reading coordinates.
    if (!el->view_to_local(v, p)) return checked(create_array(c.ctx));
  } else {
    p = el->local_to_view(v, p);
  }
  const float values[] = {float(to_dips(p.x, ppi.x)), float(to_dips(p.y, ppi.y))};
  return checked(c.floats_to_js_array(values, 2));
}

script_value state_content_widths(xcontext& c, script_value this_value, int, script_value*) {
  html::element* el = state_element(c.ctx, this_value);
  html::view* v = view_of(c, el);
  const int32_t ppi = ppi_of(v).x;
  hvalue a = hvalue::adopt(checked(create_array(c.ctx)));
  // The order is fixed for scripts: the minimum width first, then the maximum. Both are converted
  // with the horizontal resolution.
  const int32_t widths[] = {el->min_content_width(v), el->max_content_width(v)};
  for (uint32_t i = 0; i < 2; ++i)
    if (set_property_index(c.ctx, a.get(), i, double_to_js(to_dips(widths[i], ppi))) < 0) throw exec_exception();
  return a.release();
}

script_value state_content_height(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = state_element(c.ctx, this_value);
  html::view* v = view_of(c, el);
  const double width = js_to_double_or_inf(c.ctx, arg(argc, argv, 0));
  const int32_t ppi = ppi_of(v).x;
  tool::handle<html::element> hold(el);
  int32_t height = 0;
  // No finite width to try means no trial layout; the minimum content height is reported instead.
  if (std::isinf(width) || std::isnan(width)) {
    height = el->min_content_height(v);
  } else {
    // The height comes from really setting the width and reading the outcome, so the old width is
    // saved here and put back afterwards. Without that, a mere query would leave the element
    // resized. At 144 ppi a width of 200 is tried as 300 pixels.
    const int32_t previous = el->layout_record()->content_width;
    height = el->set_width(v, saturate_to_int32(width * ppi / 96));
    (void)el->set_width(v, previous);
  }
  return double_to_js(to_dips(height, ppi));
}

// Adds the named gestures to those already wanted and ignores unknown names. A first call with
// "zoom" returns false and stores 4; a later call with "zoom" and "rotation" asks for 12, returns
// true and stores 12.
script_value state_wants_gestures(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = state_element(c.ctx, this_value);
  uint8_t asked = 0;
  for (int i = 0; i < argc; ++i) {
    const tool::string name = js_to_string(c.ctx, argv[i]);
    if (name == tool::string("pan-horizontal")) asked |= 1;
    else if (name == tool::string("pan-vertical")) asked |= 2;
    else if (name == tool::string("zoom")) asked |= 4;
    else if (name == tool::string("rotation")) asked |= 8;
  }
  element_switches* s = element_switches::ensure(el);
  // Must be read before the new bits are merged, or the answer would be true for every recognized
  // name. One bit already present is enough.
  const bool had = (s->gestures & asked) != 0;
  s->gestures |= asked;
  return value_from_bool(had);
}

script_value state_pixels_in(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = state_element(c.ctx, this_value);
  html::length_spec length;
  // Text that isn't a length gives undefined rather than an exception. A number without a unit is
  // read as dips.
  if (!length.parse(js_to_wstring(c.ctx, arg(argc, argv, 0)).chars(), html::bare_number::dips))
    return value_undefined;
  const bool horizontal = argc > 1 && js_to_string(c.ctx, argv[1]) == tool::string("horizontal");
  html::view* v = view_of(c, el);
  // Both adapters are handed over by pointer, so they have to stay in scope until the width or
  // height has been read.
  html::view_pixels view_side(v);
  html::element_context element_side(el);
  const html::layout_data* ld = el->layout_record();
  html::dips dips(v ? &view_side : nullptr, &element_side, length, ld->content_width, ld->content_height);
  return double_to_js(horizontal ? dips.width() : dips.height());
}

script_value state_dips_in(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = state_element(c.ctx, this_value);
  // A missing argument counts as 0 pixels. For 144 pixels at 144 ppi the result is 96.
  const int32_t pixels = argc > 0 ? js_to_int(c.ctx, argv[0]) : 0;
  // Like pixelsIn: the horizontal resolution for "horizontal", else the vertical.
  const bool horizontal = argc > 1 && js_to_string(c.ctx, argv[1]) == tool::string("horizontal");
  const gool::point ppi = ppi_of(view_of(c, el));
  return double_to_js(to_dips(pixels, horizontal ? ppi.x : ppi.y));
}

script_value state_capture(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = state_element(c.ctx, this_value);
  html::view* v = view_of(c, el);
  // The answer is true even when there is no view to capture with, so it can't be used to tell
  // whether capture took effect.
  if (!v) return value_true;
  const script_value mode = arg(argc, argv, 0);
  // Only boolean true and the string "strict" start a capture. Everything else, including no
  // argument and other truthy values, releases it.
  if (bool_arg_is_true(mode)) v->set_capture(el);
  else if (!value_is_undefined(mode) && js_to_string(c.ctx, mode) == tool::string("strict")) v->set_capture_strict(el);
  else v->release_capture(el);
  return value_true;
}

script_value state_delayed_measure(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = state_element(c.ctx, this_value);
  (void)c.value_to_bool(arg(argc, argv, 0));
  html::view* v = view_of(c, el);
  // Without a view the answer is false and nothing is marked.
  return value_from_bool(v && el->mark_large_scrollables(v));
}

// Makes an object with no element attached. It has the right class, but its members throw until
// one is attached, and nothing here attaches one.
script_value element_state_construct(JSContext* ctx, script_value new_target, int, script_value*) {
  return create_host_object(ctx, element_state_class, nullptr, new_target);
}

// element.state and element.elementState: a new object each time; null
// for an element outside any document.
script_value element_state_of(xcontext& c, script_value this_value) {
  html::element* el = this_element(c.ctx, this_value);
  // Only elements in a document's tree: one made by a script and not yet
  // inserted has none.
  html::document* d = el->get_document();
  // Having a document isn't enough: the element must be the document itself or sit below it in the
  // tree.
  if (!d || (el != d && !el->is_descendant_of(d, false))) return value_null;
  // The reference is added only once the object exists. If creation fails, checked() throws first
  // and no count is left without a finalizer to undo it.
  const script_value o = checked(create_host_object(c.ctx, element_state_class, el));
  el->add_ref();
  return o;
}

constexpr uint8_t accessor = property_enumerable | property_configurable;

// `reconciliation` and `reactive` share the same getter and setter, so writing one changes what
// the other reads.
const function_list_entry fixed_members[] = {
    list_entry_string("[Symbol.toStringTag]", "ElementState", property_configurable),
    list_entry_getset("contenteditable", getter_entry<state_contenteditable>, nullptr, accessor),
    list_entry_getset("synthetic", getter_entry<state_synthetic>, nullptr, accessor),
    list_entry_getset("reconciliation", getter_entry<state_get_reconciliation>,
                      setter_entry<state_set_reconciliation>, accessor),
    list_entry_getset("reactive", getter_entry<state_get_reconciliation>, setter_entry<state_set_reconciliation>,
                      accessor),
    list_entry_getset("flow", getter_entry<state_flow>, nullptr, accessor),
    list_entry_getset("value", getter_entry<state_get_value>, setter_entry<state_set_value>, accessor),
    list_entry_getset("occluded", getter_entry<state_occluded>, nullptr, accessor),
    list_entry_getset("visible", getter_entry<state_visible<true>>, nullptr, accessor),
    list_entry_getset("hidden", getter_entry<state_visible<false>>, nullptr, accessor),
    list_entry_function("box", native_entry<state_box>, 4),
    list_entry_function("mapWindowToLocal", native_entry<state_map_point<true>>, 2),
    list_entry_function("mapLocalToWindow", native_entry<state_map_point<false>>, 2),
    list_entry_function("contentWidths", native_entry<state_content_widths>, 0),
    list_entry_function("contentHeight", native_entry<state_content_height>, 1),
    list_entry_function("wantsGestures", native_entry<state_wants_gestures>, 1),
    list_entry_function("pixelsIn", native_entry<state_pixels_in>, 2),
    list_entry_function("dipsIn", native_entry<state_dips_in>, 2),
    list_entry_function("capture", native_entry<state_capture>, 1),
    list_entry_function("requestDelayedMeasure", native_entry<state_delayed_measure>, 1),
};

// The members: the fixed ones and one accessor per script state name.
const std::vector<function_list_entry>& members() {
  // Built once and kept for the life of the program. Registration receives a pointer into this
  // vector, so it must not be a temporary or grow later.
  static const std::vector<function_list_entry> list = [] {
    std::vector<function_list_entry> out(std::begin(fixed_members), std::end(fixed_members));
    const tool::slice<html::state_name_row> all = rows();
    for (int32_t i = 0; i < all.size(); ++i) {
      const html::state_name_row& r = all[i];
      // Rows without a script name get no accessor. Skipping them also keeps a null name away from
      // the comparison in is_read_only_flag.
      if (!r.script) continue;
      // The index stored is the row's position in the whole table, not in this list, because
      // flag_get and flag_set look it up in rows(). It has to fit in 16 bits.
      out.push_back(list_entry_getset_magic(r.script, flag_get, is_read_only_flag(r) ? nullptr : flag_set,
                                            int16_t(i), accessor));
    }
    return out;
  }();
  return list;
}

const function_list_entry element_members[] = {
    list_entry_getset("state", getter_entry<element_state_of>, nullptr, accessor),
    list_entry_getset("elementState", getter_entry<element_state_of>, nullptr, accessor),
};

}  // namespace

// Answers automatic for an element that never had a switch set, without creating an entry just for
// the question.
reconciliation_mode get_reconciliation_mode(const html::element* el) {
  const element_switches* s = el->rare().holders.is_empty() ? nullptr : element_switches::of(el);
  return s ? s->reconciliation : reconciliation_mode::automatic;
}

// Returns the mask collected by wantsGestures, or 0 when the element has no entry.
uint8_t wanted_gestures(const html::element* el) {
  const element_switches* s = el->rare().holders.is_empty() ? nullptr : element_switches::of(el);
  return s ? s->gestures : 0;
}

// Returns a mask of the sides cut off by clipping ancestors: 1 left, 2 top, 4 right, 8 bottom. A
// box from 0 to 100 both ways, under a clip starting at left 20 and otherwise larger, gives 1.
int32_t element_occlusion(html::view* v, html::element* el) {
  if (v) v->update_layout_now();
  const gool::rect b = el->border_box(v, html::element::space_view);
  gool::rect visible = b;
  // Bounded: a containing-block chain ends at the root.
  html::element* block = el->containing_block(v);
  for (int32_t depth = 0; block && depth < 4096; ++depth, block = block->containing_block(v)) {
    // Blocks that don't clip their overflow hide nothing, but the walk goes on through them
    // because one further out may clip.
    if (!block->used_style->box.has_overflow_clip()) continue;
    const gool::rect clip = block->border_box(v, html::element::space_view);
    visible = gool::rect(std::max(visible.left, clip.left), std::max(visible.top, clip.top),
                         std::min(visible.right, clip.right), std::min(visible.bottom, clip.bottom));
  }
  // Has to come before the comparison of sides. A box from 0 to 50 under a clip from 60 to 200
  // leaves left 60 and right 50, which would otherwise report only the left side. A box with no
  // area also gives 15.
  if (visible.left >= visible.right || visible.top >= visible.bottom) return 15;
  int32_t sides = 0;
  if (visible.left != b.left) sides |= 1;
  if (visible.top != b.top) sides |= 2;
  if (visible.right != b.right) sides |= 4;
  if (visible.bottom != b.bottom) sides |= 8;
  return sides;
}

void register_element_state_class(xcontext& c) {
  JSContext* ctx = c.ctx;
  hvalue element_ctor = hvalue::adopt(get_property_named(ctx, ctx->global_object, "Element"));
  // Without an Element constructor there is nowhere to publish the class, so registration stops
  // quietly and clears any pending exception.
  if (!value_is_object(element_ctor.get())) {
    if (value_is_exception(element_ctor.get())) release_value(ctx, take_exception(ctx));
    return;
  }
  const std::vector<function_list_entry>& list = members();
  hvalue proto = hvalue::adopt(register_host_class(
      ctx, {&element_state_class, "ElementState", finalize_element_state, list.data(), int(list.size()), nullptr, 0,
            nullptr, 0}));
  if (value_is_exception(proto.get())) {
    release_value(ctx, take_exception(ctx));
    return;
  }
  // Published as Element.State under its own name "ElementState".
  const script_value ctor = create_native_function(ctx, reinterpret_cast<void*>(element_state_construct),
                                                   "ElementState", 2, call_kind_constructor, 0);
  if (value_is_exception(ctor)) {
    release_value(ctx, take_exception(ctx));
    return;
  }
  (void)link_constructor_prototype(ctx, ctor, proto.get(), 0, property_writable | property_configurable);
  (void)define_property_value_named(ctx, element_ctor.get(), "State", ctor, property_configurable);
  // The accessors go on the shared Element prototype, so this is possible only once the element
  // class has an id.
  if (dom_ids().element) {
    hvalue element_proto = hvalue::adopt(get_class_prototype(ctx, dom_ids().element));
    define_function_list(ctx, element_proto.get(), element_members, int(std::size(element_members)));
  }
}

bool set_element_property(const char* name, JSContext* ctx, html::element* el, const tool::value& value) {
  // An element no script has touched has no object to update. That counts as success and avoids
  // creating a wrapper just to set a property.
  if (el->script_object.is_empty()) return true;
  xcontext c(ctx);
  hvalue object = hvalue::adopt(element_to_js(ctx, el));
  hvalue converted = hvalue::adopt(value_to_js(ctx, value));
  // A failed conversion and a failing property setter are treated alike: the exception is reported
  // here and the caller sees only false.
  if (value_is_exception(object.get()) || value_is_exception(converted.get()) ||
      set_property_named(ctx, object.get(), name, converted.retained()) < 0) {
    (void)c.report_exception();
    return false;
  }
  return true;
}

}  // namespace vjs
