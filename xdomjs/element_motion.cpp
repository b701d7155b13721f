// The Element members that move content or the element itself: scrolling,
// popups, taking off, and script-driven animation and content transitions.
// Defined on Element.prototype by their own registration.
#include "xdomjs/element_motion.h"

#include <cmath>
#include <iterator>
#include <string_view>

#include "html/css/style_objects.h"
#include "html/css/transition_def.h"
#include "html/css/transition_properties.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/view.h"
#include "html/values/easing.h"
#include "html/view/script_animations.h"
#include "jsengine/builtins/promise.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "xdomjs/dom_binding.h"
#include "xdomjs/dom_classes.h"
#include "xdomjs/geometry_values.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/value_conversion.h"
#include "xdomjs/reactor.h"

namespace vjs {

namespace {

// The answer of js_to_int_or_none for a value it cannot convert. It is the lowest int32, so a real
// argument of that value reads as missing.
constexpr int32_t none = int32_t(0x80000000);

// ---- option readers ----

hvalue option(xcontext& c, script_value options, const char* name) {
  // Options that are not an object count as having no properties, so each reader falls back to its
  // default. A getter that throws is passed on as exec_exception and is not mistaken for an absent
  // option.
  if (!value_is_object(options)) return hvalue();
  hvalue v = hvalue::adopt(c.get_property_named(options, name));
  if (value_is_exception(v.get())) throw exec_exception();
  return v;
}

// Only undefined counts as absent; null is present, which is why uint_option tests for it
// separately.
bool present(const hvalue& v) { return v.is_defined(); }

// An integer that must be given as a number.
int32_t strict_int(xcontext& c, script_value v) {
  if (!is_numeric(v)) throw om::type_error("int expected");
  return js_to_int(c.ctx, v);
}

// A value of the wrong type throws instead of falling back; the default serves only an absent
// option.
int32_t int_option(xcontext& c, script_value options, const char* name, int32_t otherwise) {
  hvalue v = option(c, options, name);
  return present(v) ? strict_int(c, v.get()) : otherwise;
}

// Unlike int_option, this converts a present value of any type instead of insisting on a number.
double number_option(xcontext& c, script_value options, const char* name, double otherwise) {
  hvalue v = option(c, options, name);
  return present(v) ? js_to_double(c.ctx, v.get()) : otherwise;
}

// +infinity when absent or not a number.
float float_option(xcontext& c, script_value options, const char* name) {
  hvalue v = option(c, options, name);
  if (!present(v) || !value_is_number(v.get())) return INFINITY;
  return float(js_to_double(c.ctx, v.get()));
}

// -1 when absent, null or not convertible.
uint32_t uint_option(xcontext& c, script_value options, const char* name) {
  hvalue v = option(c, options, name);
  if (!present(v) || v.is_null()) return uint32_t(-1);
  const int32_t n = js_to_int_or_none(c.ctx, v.get());
  // An explicit -1 becomes 0xFFFFFFFF, the same as absent. Other negatives stay distinct: -2
  // becomes 0xFFFFFFFE, which effect_of sees as -2 again after the cast back to int32.
  return n == none ? uint32_t(-1) : uint32_t(n);
}

tool::string string_option(xcontext& c, script_value options, const char* name, const char* otherwise) {
  hvalue v = option(c, options, name);
  return present(v) ? js_to_string(c.ctx, v.get()) : tool::string(otherwise);
}

// The element and view of one call, as plain pointers that hold no reference. `v` can be null, so
// a member must test it before use.
struct element_frame {
  html::element* el;
  html::view* v;
};

element_frame this_frame(xcontext& c, script_value this_value) {
  html::element* el = this_element_to_change(c.ctx, this_value);
  // The element's own view comes first; the context's view stands in for an element that has none.
  html::view* v = el->get_view();
  if (!v) v = c.get_view();
  return {el, v};
}

gool::pointf to_dips(html::view* v, gool::point p) { return v->point_to_dips(float(p.x), float(p.y)); }
gool::point to_device(html::view* v, gool::pointf p) {
  const gool::sizef s = v->dips_to_pixels_f(p.x, p.y);
  // A coordinate that is not finite becomes 0 and large ones are clamped, since converting them
  // directly to int would be undefined. At two pixels per dip, (NaN, 100) gives (0, 200).
  return gool::point(saturate_to_int32(std::isfinite(s.width) ? s.width : 0),
                     saturate_to_int32(std::isfinite(s.height) ? s.height : 0));
}

// ---- scrolling ----

script_value element_scroll_to(xcontext& c, script_value this_value, int argc, script_value* argv) {
  element_frame f = this_frame(c, this_value);
  if (!f.v) return value_false;
  // The current offset is turned into dips, the unit scripts use, so a `left` or `top` that is
  // left out keeps its present value: {top: 50} scrolls only vertically.
  const gool::pointf now = to_dips(f.v, f.el->scroll_offset());
  gool::pointf target = now;
  int32_t mode = 2;
  const script_value first = arg(argc, argv, 0);
  if (value_is_object(first)) {
    hvalue position = option(c, first, "position");
    if (present(position)) {
      target = js_to_point(c.ctx, position.get());
    } else {
      target.x = float(number_option(c, first, "left", now.x));
      target.y = float(number_option(c, first, "top", now.y));
    }
    hvalue behavior = option(c, first, "behavior");
    // The object form gives mode 0 without a behavior, 3 for "smooth" and 2 for any other text.
    // The form with two numbers keeps the initial 2.
    mode = !present(behavior) ? 0 : std::string_view(js_to_string(c.ctx, behavior.get()).c_str()) == "smooth" ? 3 : 2;
  } else {
    target = gool::pointf(float(js_to_double(c.ctx, first)), float(js_to_double(c.ctx, arg(argc, argv, 1))));
  }
  const gool::point device = to_device(f.v, target);
  (void)f.el->set_scroll_pos(f.v, device.x, device.y, mode, 0);
  // True when the offset right after the call is not yet the requested one, for example because
  // the position was limited; false when it was reached at once.
  return value_from_bool(f.el->scroll_offset() != device);
}

script_value element_scroll_by(xcontext& c, script_value this_value, int argc, script_value* argv) {
  element_frame f = this_frame(c, this_value);
  if (!f.v) return value_false;
  const gool::point now = f.el->scroll_offset();
  gool::pointf by;
  const script_value first = arg(argc, argv, 0);
  if (value_is_object(first)) {
    by = gool::pointf(float(number_option(c, first, "left", 0)), float(number_option(c, first, "top", 0)));
    (void)option(c, first, "behavior");
  } else {
    by = gool::pointf(float(js_to_double(c.ctx, first)), float(js_to_double(c.ctx, arg(argc, argv, 1))));
  }
  const gool::point d = to_device(f.v, by);
  // The sum is made in device pixels and in double, so it cannot overflow before it is clamped:
  // 2147483000 plus 1000 ends at 2147483647.
  const gool::point target(saturate_to_int32(double(now.x) + d.x), saturate_to_int32(double(now.y) + d.y));
  (void)f.el->set_scroll_pos(f.v, target.x, target.y, 0, 0);
  return value_from_bool(f.el->scroll_offset() != target);
}

script_value element_scroll_into_view(xcontext& c, script_value this_value, int argc, script_value* argv) {
  element_frame f = this_frame(c, this_value);
  if (!f.v) return value_false;
  const script_value first = arg(argc, argv, 0);
  bool to_top = false;
  int32_t mode = 2;
  // A boolean chooses the top alignment directly; an object does so only with block "start". Any
  // other argument keeps the defaults: not to the top, mode 2.
  if (value_is_bool(first)) {
    to_top = c.value_to_bool(first);
  } else if (value_is_object(first)) {
    to_top = std::string_view(string_option(c, first, "block", "").c_str()) == "start";
    if (std::string_view(string_option(c, first, "behavior", "").c_str()) == "smooth") mode = 3;
  }
  // The request is handed to the view and the answer is true without looking at where the element
  // ended up.
  f.v->queue_update(f.el, to_top ? 1 : 0, mode);
  return value_true;
}

// ---- popups ----

script_value element_popup_at(xcontext& c, script_value this_value, int argc, script_value* argv) {
  element_frame f = this_frame(c, this_value);
  // The coordinates are read before the view is tested, so a call with arguments that are not
  // numbers throws even without a view. They are passed on as given, without conversion from dips.
  const int32_t x = strict_int(c, arg(argc, argv, 0)), y = strict_int(c, arg(argc, argv, 1));
  const int32_t placement = js_to_int_or_none(c.ctx, arg(argc, argv, 2));
  // The low half carries the placement and the high half is all ones: the default 7 gives
  // 0xFFFF0007. element_popup builds the same form when it is given x and y.
  const uint32_t word = uint32_t(placement == none ? 7 : placement) | ~uint32_t(0xFFFF);
  if (!f.v) return value_false;
  html::document* d = f.el->get_document();
  return value_from_bool(f.v->show_popup(f.el, d, 2, word, x, y, 0));
}

script_value element_popup_for(xcontext& c, script_value this_value, int argc, script_value* argv) {
  element_frame f = this_frame(c, this_value);
  html::element* anchor = js_to_element(c.ctx, arg(argc, argv, 0));
  const int32_t anchor_point = js_to_int_or_none(c.ctx, arg(argc, argv, 1));
  const int32_t popup_point = js_to_int_or_none(c.ctx, arg(argc, argv, 2));
  // The popup's point sits in the high half and the anchor's in the low half. With both left out
  // the word is 0x70001, which is also what element_popup builds from its defaults 7 and 1.
  const uint32_t word = (popup_point == none ? 0u : uint32_t(popup_point) << 16) |
                        (anchor_point == none ? 0x70001u : uint32_t(anchor_point));
  if (!f.v || !anchor) return value_false;
  return value_from_bool(f.v->show_popup(f.el, anchor, 2, word, 0, 0, 0));
}

script_value element_popup(xcontext& c, script_value this_value, int argc, script_value* argv) {
  element_frame f = this_frame(c, this_value);
  const script_value content = arg(argc, argv, 0);
  script_value options = arg(argc, argv, 1);
  tool::handle<html::element> shown;
  if (is_vnode(c.ctx, content)) {
    // Without an options object, the virtual node's own properties serve as options, so popupAt,
    // anchorAt, x and y can be written on the node itself.
    if (!value_is_object(options)) {
      hvalue props = hvalue::adopt(get_property_index(c.ctx, content, 1));
      if (value_is_exception(props.get())) throw exec_exception();
      options = props.get();  // the virtual node keeps it alive
    }
    tool::handle<html::node> built;
    {
      // The update is closed only if opening it answered true; an unmatched end_update would upset
      // the view's nesting.
      const bool opened = f.v && f.v->begin_update(f.el);
      built = build_virtual_node(c, content, nullptr);
      if (opened) f.v->end_update();
    }
    // A virtual node can also build something other than an element, such as text, which cannot be
    // shown as a popup.
    if (!built || !built->is_element()) throw om::type_error("expecting element to popup");
    shown = static_cast<html::element*>(built.ptr());
    if (html::document* d = f.el->get_document()) d->adopt_detached_root(shown.ptr());
    // The qualified call runs node's own set_parent without virtual dispatch.
    shown->node::set_parent(f.el, -2);
  } else {
    html::node* n = js_to_node_or_null(content);
    if (!n || !n->is_element()) throw om::type_error("expecting element to popup");
    shown = static_cast<html::element*>(n);
  }
  // The two points share one word, popupAt above and anchorAt below: the defaults give 7 << 16 |
  // 1, or 0x70001.
  uint32_t word = uint32_t(int_option(c, options, "popupAt", 7)) << 16 | uint32_t(int_option(c, options, "anchorAt", 1));
  int32_t x = 0, y = 0;
  hvalue ox = option(c, options, "x"), oy = option(c, options, "y");
  // A position is used only if both x and y are numbers; one alone is ignored and the popup stays
  // placed by its anchor.
  if (value_is_number(ox.get()) && value_is_number(oy.get()) && f.v) {
    const gool::point p = to_device(f.v, gool::pointf(float(js_to_double(c.ctx, ox.get())),
                                                      float(js_to_double(c.ctx, oy.get()))));
    x = p.x, y = p.y;
    // Placing by coordinates leaves anchorAt out of the word, though it was read above and a wrong
    // type there has already thrown. popupAt moves to the low half, under a high half of all ones.
    word = uint32_t(int_option(c, options, "popupAt", 7)) | ~uint32_t(0xFFFF);
  }
  if (f.v) (void)f.v->show_popup(shown.ptr(), f.el, 2, word, x, y, 0);
  // The element is answered even when there was no view to show it in.
  return element_to_js(c.ctx, shown.ptr());
}

script_value element_take_off(xcontext& c, script_value this_value, int argc, script_value* argv) {
  element_frame f = this_frame(c, this_value);
  const script_value options = arg(argc, argv, 0);
  if (!f.v) return value_true;
  // Calling without an options object brings the element back; an element without a parent takes
  // the same path whatever the options.
  if (!value_is_object(options) || !f.el->parent_element()) {
    f.v->land(f.el);
    return value_true;
  }
  const float fx = float_option(c, options, "x"), fy = float_option(c, options, "y");
  // Both coordinates are needed: with x alone the position falls back to the default point, though
  // x still counts for the mode chosen below.
  const bool has_position = std::isfinite(fx) && std::isfinite(fy);
  gool::pointf position = has_position ? gool::pointf(fx, fy) : gool::pointf();
  const float fw = float_option(c, options, "width"), fh = float_option(c, options, "height");
  gool::size size;
  // Width and height also count only as a pair; otherwise take_off gets a null size.
  const bool sized = std::isfinite(fw) && std::isfinite(fh);
  if (sized) {
    const gool::point s = to_device(f.v, gool::pointf(fw, fh));
    size = gool::size(s.x, s.y);
  }
  const tool::string relative_text = string_option(c, options, "relativeTo", "");
  // The view borrows the characters of relative_text, so that string has to stay alive as long as
  // the comparisons below.
  const std::string_view relative(relative_text.c_str());
  gool::point at(saturate_to_int32(position.x), saturate_to_int32(position.y));
  if (relative == "screen") {
    const gool::point origin = f.v->screen_origin();
    // Screen coordinates are made relative to the view by taking off its origin: (500, 400) with
    // an origin of (100, 50) gives (400, 350).
    at = gool::point(at.x - origin.x, at.y - origin.y);
  } else if (relative == "document" || relative == "window" || relative == "parent") {
    at = to_device(f.v, position);
    gool::point base;
    if (relative == "document" && f.el->get_document()) base = f.el->get_document()->view_pos(f.v);
    else if (relative == "parent") base = f.el->parent_element()->view_pos(f.v);
    at = gool::point(at.x + base.x, at.y + base.y);
  }
  const tool::string window_text = string_option(c, options, "window", "");
  const std::string_view window(window_text.c_str());
  const bool has_x = std::isfinite(fx);
  // Mode 2 is for "attached" with a finite x and 5 for "attached" without; "detached" is 3,
  // "popup" is 4, and any other text or none is 1.
  const int32_t mode = window == "attached" ? (has_x ? 2 : 5) : window == "detached" ? 3 : window == "popup" ? 4 : 1;
  f.v->take_off(f.el, at.x, at.y, sized ? &size : nullptr, mode, 0);
  return value_true;
}

// ---- animation ----

// Keeps a script function and its realm for calls from the engine.
struct held_call {
  // Declared before `fn` so that it is destroyed after it: the function is let go while its realm
  // is still held.
  tool::handle<context> realm;
  hvalue fn;
};

// Calls an end function with `done`; an exception is reported.
void call_end(const held_call& end, bool done) {
  // An empty function or realm means there is nobody to tell, which is not an error.
  if (!end.realm || !end.fn.is_defined()) return;
  xcontext c(end.realm->ctx);
  script_value args[1] = {value_from_bool(done)};
  try {
    (void)c.call(end.fn.get(), value_undefined, 1, args);
    // Resolving a Promise only queues its reactions as jobs, so without this request the script's
    // continuation would wait for some later run.
    c.request_job_run();
  } catch (const exec_exception&) {
    c.report_exception();
  }
}

// The end function, or a Promise's resolve function when none is callable
// (the Promise then goes to `result`).
held_call end_callback(xcontext& c, script_value end, hvalue& result) {
  held_call made{tool::handle<context>(c.full()), hvalue()};
  // With a callable end, `result` stays empty, and that is how animate knows to answer undefined.
  if (is_callable(c.ctx, end)) {
    made.fn.set(end);
    return made;
  }
  script_value functions[2];
  const script_value promise = create_promise(c.ctx, functions);
  if (value_is_exception(promise)) throw exec_exception();
  result = hvalue::adopt(promise);
  made.fn = hvalue::adopt(functions[0]);
  // The reject function is dropped at once: this Promise is only ever resolved, and an animation
  // that could not start shows as the value false.
  release_value(c.ctx, functions[1]);
  return made;
}

// Calls `step` with the element as `this` (and the progress when given);
// false when it threw (reported) or, for steps, answered falsy.
bool call_step(const held_call& step, html::element* el, const double* progress) {
  if (!step.realm) return false;
  xcontext c(step.realm->ctx);
  try {
    hvalue self = hvalue::adopt(element_to_js(c.ctx, el));
    // Without a progress the argument count below is 0, so the undefined in this array is never
    // passed.
    script_value args[1] = {progress ? double_to_js(*progress) : value_undefined};
    hvalue r = c.call(step.fn.get(), self.get(), progress ? 1 : 0, args);
    c.request_job_run();
    // A progress step that returns nothing answers false, like one that returns false. A call
    // without progress ignores the returned value and fails only by throwing.
    return progress ? c.value_to_bool(r.get()) : true;
  } catch (const exec_exception&) {
    c.report_exception();
    return false;
  }
}

// A transition effect of a name, or null for no name, an unknown one or a
// duration of 0 or -2.
tool::handle<html::animated_effect> effect_of(const tool::string& name, int32_t duration, const html::ease::easing& e) {
  int32_t code = 0;
  // Null is a normal answer: replaceContent then applies its change at once, while animate passes
  // the null on to start_effect_transition.
  if (name.length() == 0 || duration == 0 || duration == -2) return nullptr;
  if (!html::parse_transition_effect_name(name.chars(), code)) return nullptr;
  html::transition_item item;
  item.easing = e;
  item.duration = duration;
  return tool::handle<html::animated_effect>(new html::animated_effect(item, code));
}

html::ease::easing easing_named(const tool::string& name) {
  html::ease::easing e;
  e.fn = html::ease::find(name.chars());
  // An unknown name is no error: it falls back to the linear curve.
  if (!e.fn) e.fn = html::ease::find(tool::chars::from_cstr("linear"));
  return e;
}

// Starts a script animator running `step` on the element.
tool::handle<html::animation> start_stepper(xcontext& c, element_frame f, script_value step, uint32_t duration,
                                            const html::ease::easing& e, int32_t interval) {
  if (!f.v) return nullptr;
  tool::handle<html::script_animator> a(new html::script_animator());
  a->easing = e;
  // A duration that was left out makes the animator endless. morphContent puts in 200 before it
  // calls, so only animate can get here without one.
  a->duration = duration == uint32_t(-1) ? html::script_animator::endless : duration;
  a->interval = interval;
  held_call held{tool::handle<context>(c.full()), hvalue(step)};
  // The callback holds its own copy of the function and realm, because it runs after this call has
  // returned.
  a->callback = [held](html::view*, html::element* el, double progress) { return call_step(held, el, &progress); };
  if (!f.v->start_animation(f.el, a.ptr())) return nullptr;
  return tool::handle<html::animation>(a.ptr());
}

void attach_end(tool::handle<html::animation> started, const held_call& end) {
  // A failed start would never fire on_finish and would leave the Promise pending, so the end is
  // called now, with false.
  if (!started) {
    call_end(end, false);
    return;
  }
  started->on_finish.push_back([end](html::view*, html::element*, html::animation*) { call_end(end, true); });
}

script_value element_animate(xcontext& c, script_value this_value, int argc, script_value* argv) {
  element_frame f = this_frame(c, this_value);
  const script_value step = arg(argc, argv, 0), options = arg(argc, argv, 1);
  // A missing step is ignored quietly here, whereas morphContent throws for it.
  if (!is_callable(c.ctx, step)) return value_undefined;
  // The duration, ease and effect are read before end_callback creates a Promise, so a getter that
  // throws leaves none behind.
  const uint32_t duration = uint_option(c, options, "duration");
  const html::ease::easing e = easing_named(string_option(c, options, "ease", "linear"));
  const tool::string effect_name = string_option(c, options, "effect", "");
  (void)string_option(c, options, "direction", "forward");
  hvalue result;
  const held_call end = end_callback(c, arg(argc, argv, 2), result);
  tool::handle<html::animation> started;
  // An options object without an effect name runs the step repeatedly with its progress. With an
  // effect name, or without options, the step makes the content change for a transition and gets
  // no progress.
  if (value_is_object(options) && effect_name.length() == 0) {
    int32_t interval = -1;
    hvalue fps = option(c, options, "FPS");
    if (present(fps)) {
      const double n = js_to_double(c.ctx, fps.get());
      // The milliseconds per frame are cut to a whole number: 60 gives 16, 25 gives 40. Zero, a
      // negative number, NaN and infinity fall back to 16; without an FPS option the interval
      // stays -1.
      interval = n > 0 && std::isfinite(n) ? int32_t(1000 / n) : 16;
    }
    started = start_stepper(c, f, step, duration, e, interval);
  } else if (f.v) {
    // The transition path has its own default of 200, where the stepping path would be endless.
    const int32_t ms = duration == uint32_t(-1) ? 200 : int32_t(duration);
    tool::handle<html::animated_effect> effect = effect_of(effect_name, ms, e);
    held_call held{tool::handle<context>(c.full()), hvalue(step)};
    started = html::start_effect_transition(
        f.v, f.el, [held](html::view*, html::element* el) { return call_step(held, el, nullptr); }, effect.ptr());
  }
  attach_end(started, end);
  // release() hands the Promise's reference to the caller; it exists only if no end function was
  // given.
  return result.is_empty() ? value_undefined : result.release();
}

script_value element_morph_content(xcontext& c, script_value this_value, int argc, script_value* argv) {
  element_frame f = this_frame(c, this_value);
  const script_value step = arg(argc, argv, 0), options = arg(argc, argv, 1);
  if (!is_callable(c.ctx, step)) throw om::type_error("step function expected");
  uint32_t duration = uint_option(c, options, "duration");
  if (duration == uint32_t(-1)) duration = 200;
  const html::ease::easing e = easing_named(string_option(c, options, "ease", "linear"));
  (void)string_option(c, options, "direction", "forward");
  hvalue result;
  // No end function is accepted here, so end_callback always makes a Promise and `result` is never
  // empty on return.
  const held_call end = end_callback(c, value_undefined, result);
  attach_end(start_stepper(c, f, step, duration, e, -1), end);
  return result.release();
}

script_value element_replace_content(xcontext& c, script_value this_value, int argc, script_value* argv) {
  element_frame f = this_frame(c, this_value);
  const script_value content = arg(argc, argv, 0), options = arg(argc, argv, 1);
  const bool vnode = is_vnode(c.ctx, content);
  if (!vnode && !is_callable(c.ctx, content)) throw om::type_error("JSX/VDOM or function expected");
  uint32_t duration = uint_option(c, options, "duration");
  if (duration == uint32_t(-1)) duration = 200;
  const html::ease::easing e = easing_named(string_option(c, options, "ease", "linear"));
  const tool::string effect_name = string_option(c, options, "effect", "blend");
  (void)string_option(c, options, "direction", "forward");
  hvalue result;
  const held_call end = end_callback(c, value_undefined, result);
  // `fn` holds the content in either form, so it may be a virtual node; `vnode` records which, and
  // run_change must test it before calling.
  held_call change{tool::handle<context>(c.full()), hvalue(content)};
  // Both values are captured by copy, since the transition may run the change after this function
  // has returned.
  auto run_change = [change, vnode](html::view*, html::element* el) -> bool {
    if (!vnode) return call_step(change, el, nullptr);
    xcontext x(change.realm->ctx);
    try {
      (void)patch_element(x, el, change.fn.get(), 255);
      return true;
    } catch (const exec_exception&) {
      // Exceptions are reported here and become a false answer, so they do not travel into the
      // engine code that runs the change.
      x.report_exception();
    } catch (om::error& err) {
      (void)err.raise(x.ctx);
      // raise has turned the native error into a pending script exception, so it can be reported
      // the same way as one thrown by script.
      x.report_exception();
    }
    return false;
  };
  tool::handle<html::animated_effect> effect = effect_of(effect_name, int32_t(duration), e);
  tool::handle<html::animation> started;
  // An effect is missing for a duration of 0 or an unknown name. `started` then stays null, so the
  // Promise resolves with false although the change was made.
  if (effect && f.v) started = html::start_effect_transition(f.v, f.el, run_change, effect.ptr());
  else (void)run_change(f.v, f.el);  // no usable effect: the change applies at once
  attach_end(started, end);
  return result.release();
}

const function_list_entry motion_members[] = {
    list_entry_function("scrollTo", native_entry<element_scroll_to>, 2),
    list_entry_function("scrollBy", native_entry<element_scroll_by>, 2),
    list_entry_function("scrollIntoView", native_entry<element_scroll_into_view>, 1),
    list_entry_function("popupAt", native_entry<element_popup_at>, 3),
    list_entry_function("popupFor", native_entry<element_popup_for>, 3),
    list_entry_function("popup", native_entry<element_popup>, 2),
    list_entry_function("takeOff", native_entry<element_take_off>, 1),
    list_entry_function("animate", native_entry<element_animate>, 3),
    list_entry_function("morphContent", native_entry<element_morph_content>, 2),
    list_entry_function("replaceContent", native_entry<element_replace_content>, 2),
};

}  // namespace

void register_element_motion(xcontext& c) {
  const uint32_t id = dom_ids().element;
  // Without an Element class id there is no prototype, and the members are left undefined without
  // an error.
  if (!id) return;
  const script_value proto = get_class_prototype(c.ctx, id);
  if (value_is_object(proto)) define_function_list(c.ctx, proto, motion_members, int(std::size(motion_members)));
  release_value(c.ctx, proto);
}

}  // namespace vjs
