/*
 * Turns attributes, pointer, wheel, keys, gestures and script calls into one number kept in
 * value_, and shows it through a knob child, an optional buddy element and a style variable. The
 * handlers that change the value go through apply, which runs normalise, stores the result, writes
 * it to the knob and the buddy and has publish compute the offset. attach has to come first,
 * because it picks the knob's tag and creates a missing knob. normalise may also rewrite min_,
 * max_ and inverted_, so the range has to be read again after apply. real_ chooses between float
 * and integer arithmetic and is cleared only in attach.
 */
#include "html/behavior/slider.h"

#include <algorithm>
#include <cmath>

#include "html/css/element_style.h"
#include "html/dom/document.h"
#include "html/dom/layout_data.h"
#include "html/dom/names.h"
#include "html/dom/view.h"
#include "html/values/length_spec.h"
#include "tool/truth.h"

namespace html::behavior {

namespace {

// Behavior events the slider posts: "input" while the value moves,
// "change" when a gesture ends.
constexpr uint32_t input_event = 2, change_event = 0;
constexpr int32_t reason_mouse = 0, reason_keyboard = 1;

// An attribute read as a number: integers and floats only; `real` is set
// for a float.
bool attribute_value(element* el, int32_t attribute, double& out, bool& real) {
  tool::ustring text;
  if (!el->attributes.try_get(attribute, text)) return false;
  const tool::value v = tool::value::parse_number(text.chars());
  if (v.is_int() || v.tag() == tool::value::t_big_int) {
    out = v.as_double(0.0);
    return true;
  }
  // An infinite float is refused, because infinity is the mark of an unset field.
  if (v.is_float() && std::isfinite(v.as_double(0.0))) {
    out = v.as_double(0.0);
    // Raised here and not lowered on the other paths, so one float attribute puts the whole slider
    // in float mode.
    real = true;
    return true;
  }
  return false;
}

double finite_or(double d, double fallback) { return std::isfinite(d) ? d : fallback; }

}  // namespace

// Read from the element on each call, so a changed type or class takes effect without a new
// attach.
bool slider_ctl::is_vertical(element* el) const {
  static const int32_t type_id = attr("type");
  tool::ustring type;
  return (el->attributes.try_get(type_id, type) && type == tool::ustring(u"vslider")) ||
         el->has_class(tool::wchars(u"vertical"));
}

// Looks at direct children only and compares with knob_tag_, which attach must have set.
element* slider_ctl::knob(element* el) const {
  for (element* c = el->first_element_child(); c; c = c->next_element_sibling())
    if (c->tag_id() == knob_tag_) return c;
  return nullptr;
}

// A missing or unreadable attribute leaves the field unset, and the getters then answer 0.
void slider_ctl::read_attribute(element* el, int32_t attribute, double& field) {
  double d = 0;
  field = attribute_value(el, attribute, d, real_) ? d : unset;
}

bool slider_ctl::attach(view* v, element* el) {
  if (!el) return true;
  static const int32_t max_id = attr("max"), min_id = attr("min"), step_id = attr("step"),
                       inverted_id = attr("inverted"), buddy_id = attr("buddy");
  knob_tag_ = el->tag_id() == TAG_INPUT || el->tag_id() == tag("widget") ? TAG_BUTTON : tag("knob");
  // Cleared before the four reads, since any of them may raise it.
  real_ = false;
  read_attribute(el, max_id, max_);
  read_attribute(el, min_id, min_);
  read_attribute(el, ATTR_VALUE, value_);
  read_attribute(el, step_id, step_);
  tool::ustring inverted_text;
  if (el->attributes.try_get(inverted_id, inverted_text)) {
    inverted_ = inverted_text.is_empty() || tool::get_bool(tool::value::parse(inverted_text), true);
  } else if (!is_vertical(el) && el->state.has_low(STATE_IS_RTL)) {
    // Right to left: the value grows leftwards; the style mirrors the knob.
    inverted_ = true;
    (void)el->set_attribute(inverted_id, tool::wchars(), v);
  }
  if (!knob(el)) {
    tool::handle<element> made = element::create(knob_tag_);
    made->state.add(STATE_SYNTHETIC, 0);
    (void)made->set_attribute(attr("class"), tool::wchars(u"slider"), nullptr);
    el->append_child(made.ptr(), v);
  }
  (void)el->attributes.try_get(buddy_id, buddy_);
  // With no min, max, step or value, a range input gets (0 + 100) / 2 = 50; normalise then widens
  // the 0..0 range to 0..100, so 50 stands.
  double start = value_;
  // A range input without a value starts half way, as a browser's does.
  if (start == unset && el->tag_id() == TAG_INPUT && el->attributes.get(ATTR_TYPE).chars().equals(tool::wchars(u"range")))
    start = (min_value() + (max_ == unset ? 100 : max_)) / 2;
  value_ = unset;
  (void)apply(v, el, start == unset ? min_value() : start, true);
  return true;
}

double slider_ctl::normalise(double value) {
  double lo = min_value(), hi = max_value();
  // Ends given the wrong way round are exchanged and the slider becomes inverted: min 100 and max
  // 0 turn into 0..100.
  if (lo > hi) {
    std::swap(lo, hi);
    min_ = lo;
    max_ = hi;
    inverted_ = true;
  }
  // An empty range gets a width of 100, so a slider with neither attribute runs 0..100, since both
  // getters answer 0.
  if (lo == hi) {
    hi = lo + 100;
    max_ = hi;
  }
  value = finite_or(value, lo);
  if (real_) {
    // Half a step rounds up: with a step of 0.25, 0.6 gives 0.25 * floor(2.9) = 0.5.
    if (step_ != unset && step_ > 0) value = step_ * std::floor(value / step_ + 0.5);
  } else {
    // Without a step the value moves by 1: snapping to the whole range
    // would leave only the two ends.
    const double range = hi - lo;
    double s = 1;
    // A step wider than the range shrinks to the range, so that both ends stay reachable: on 0..5
    // with step 10, 3 snaps to 5 and 2 to 0.
    if (range > 1 && step_ != unset) s = step_ <= range ? std::max(1.0, step_) : range;
    value = std::trunc(value);
    if (s >= 2) {
      // Limited first, since converting a double beyond the int64_t range is undefined.
      const int64_t whole = int64_t(s), v = int64_t(std::clamp(value, -9e15, 9e15));
      // With a step of 10, 25 leaves r = 5 and falls to 20, 26 goes to 30, and -26 goes to -30
      // because the division truncates towards zero.
      const int64_t r = v % whole;
      // Integer division: a remainder of exactly half rounds down.
      if (r != 0) value = double(whole * (v / whole + (std::llabs(r) * 2 > whole ? (v < 0 ? -1 : 1) : 0)));
    }
  }
  // Multiples count from zero, not from the minimum, so snapping can leave the range: on 5..50
  // with step 10, 5 snaps to 0 and is brought back to 5.
  if (hi > lo) value = std::clamp(value, lo, hi);
  return value;
}

// Limits d before the cast, as a double outside int32_t has no defined conversion; the cast drops
// any fraction.
tool::value slider_ctl::as_value(double d) const {
  if (real_) return tool::value::from_float(d);
  return tool::value::from_int(int32_t(std::clamp(d, double(INT32_MIN), double(INT32_MAX))));
}

// Returns false when the normalised value equals the stored one, which is how callers avoid
// posting an input event for a move that went nowhere. The text goes to the knob's value
// attribute, not to the slider's own.
bool slider_ctl::apply(view* v, element* el, double value, bool force) {
  value = normalise(value);
  if (value == value_ && !force) return false;
  value_ = value;
  const tool::ustring text = as_value(value).to_string();
  if (element* k = knob(el)) (void)k->set_attribute(ATTR_VALUE, text.chars(), v);
  if (!buddy_.is_empty())
    if (document* doc = el->get_document())
      if (element* buddy = doc->find_by_id(buddy_.chars(), false, true)) buddy->set_text(v, text.chars());
  publish(v, el);
  if (v) v->refresh_element(el);
  return true;
}

void slider_ctl::publish(view* v, element* el) {
  const layout_data* d = el->layout_record();
  const int32_t w = d->content_width, h = d->content_height;
  if (w <= 0 || h <= 0 || !knob(el)) return;
  const double range = max_value() - min_value();
  if (range == 0) return;
  int32_t offset = 0;
  if (is_vertical(el)) {
    // Vertical values grow upwards: at height 200, 25 on 0..100 gives p = 50, so the offset is 150
    // from the top, or 50 when inverted.
    const double p = (value() - min_value()) * h / range;
    offset = inverted_ ? int32_t(p) : h - int32_t(p);
  } else {
    // Not mirrored for an inverted slider, unlike the vertical case: the style does that.
    offset = int32_t((value() - min_value()) * w / range);
  }
  (void)set_css_variable(*el, v, tool::chars("slider-position"), tool::value::from_length_payload(LU_PPX, offset * 1000),
                         false);
}

void slider_ctl::on_size(view* v, element* el) { publish(v, el); }

// A new range that leaves the value as it was makes apply return before publish, so the offset is
// worked out again at each paint.
bool slider_ctl::draw_background(view* v, gool::graphics*, element* el, const gool::rect&, gool::point) {
  publish(v, el);
  return false;
}

// An unreadable value attribute falls back to the minimum. A new range or step sends the current
// value through apply again, which may move it.
void slider_ctl::on_attribute_change(view* v, element* el, int32_t attribute) {
  static const int32_t max_id = attr("max"), min_id = attr("min"), step_id = attr("step");
  if (attribute == ATTR_VALUE) {
    double d = 0;
    (void)apply(v, el, attribute_value(el, ATTR_VALUE, d, real_) ? d : min_value(), false);
    return;
  }
  if (attribute == max_id) read_attribute(el, max_id, max_);
  else if (attribute == min_id) read_attribute(el, min_id, min_);
  else if (attribute == step_id) read_attribute(el, step_id, step_);
  else return;
  (void)apply(v, el, value(), false);
}

bool slider_ctl::set_value(view* v, element* el, const tool::value& val) {
  (void)apply(v, el, val.as_double(0.0), false);
  return true;
}

bool slider_ctl::get_value(view*, element*, tool::value& out) {
  out = value_ == unset ? tool::value() : as_value(value_);
  return true;
}

bool slider_ctl::set_text(view* v, element* el, tool::wchars text) {
  return set_value(v, el, tool::value::parse(tool::ustring(text)));
}

// The attribute's presence counts, whatever its text. on_mouse asks this for the wheel too, so a
// disabled slider ignores it.
bool slider_ctl::is_focusable(const element* el) const {
  static const int32_t disabled_id = attr("disabled");
  return !el || !el->attributes.contains(disabled_id);
}

void slider_ctl::notify(view* v, element* el, uint32_t cmd, bool by_mouse) {
  post_event(v, el, el, cmd, by_mouse ? reason_mouse : reason_keyboard);
}

void slider_ctl::from_pointer(view* v, element* el, gool::point p) {
  const bool vertical = is_vertical(el);
  const layout_data* d = el->layout_record();
  // At least 1, so that an element without size does not divide by zero.
  const int32_t n = std::max(vertical ? d->content_height : d->content_width, 1);
  const double o = vertical ? p.y : p.x;
  // Mirrored means counting from the far end, which is the normal case for a vertical track: at
  // height 200 on 0..100, y = 50 gives (200 - 50) * 100 / 200 = 75.
  const bool mirrored = vertical ? !inverted_ : inverted_;
  double value = (mirrored ? n - o : o) * (max_value() - min_value()) / n + min_value();
  // normalise truncates integers, so rounding here makes 24.6 land on 25 and not on 24.
  if (!real_) value = std::round(value);
  if (apply(v, el, value, false)) notify(v, el, input_event, true);
}

bool slider_ctl::step_by(view* v, element* el, int32_t direction) {
  // The direction is one on the screen, so an inverted slider flips it, jumps to the ends
  // included.
  if (inverted_) direction = -direction;
  const double step = step_ == unset ? 1 : step_;
  double value = this->value();
  switch (direction) {
    case 1: value += step; break;
    case -1: value -= step; break;
    // On 0..100 with step 10 a page is 100 / 6 = 16.67: from 0 that truncates to 16 and snaps to
    // 20.
    case 2: value += std::max(step, (max_value() - min_value()) / 6); break;
    case -2: value -= std::max(step, (max_value() - min_value()) / 6); break;
    case 3: value = max_value(); break;
    case -3: value = min_value(); break;
    default: return false;
  }
  return apply(v, el, value, false);
}

bool slider_ctl::on_mouse(view* v, element* el, event& evt) {
  auto* mouse = dynamic_cast<event_mouse*>(&evt);
  if (!mouse || !el || !knob(el)) return false;
  const bool sinking = evt.is_sinking();
  switch (evt.cmd()) {
    case MOUSE_ENTER:
    case MOUSE_LEAVE:
      if (v) v->refresh_element(el);
      return false;
    case MOUSE_MOVE:
      if (!dragging_ || sinking) return false;
      from_pointer(v, el, mouse->pos);
      return true;
    case MOUSE_DOWN:
    case MOUSE_DCLICK:
      if (sinking || mouse->buttons_word != 1) return false;
      if (v) (void)v->set_focus(el, 0, false);
      // A press on the track brings the value to the pointer at once; a press on the knob keeps it
      // until the pointer moves.
      if (evt.target.ptr() != knob(el)) from_pointer(v, el, mouse->pos);
      dragging_ = true;
      if (v) v->set_capture_strict(el);
      return true;
    case MOUSE_UP:
      if (sinking && !is_vertical(el)) return false;
      if (!dragging_) return false;
      dragging_ = false;
      if (v) {
        v->refresh_element(el);
        v->set_capture(nullptr);
      }
      // The change event goes out only if the element is still in its pressed state at release.
      if (el->state.has_low(STATE_PRESSED)) notify(v, el, change_event, true);
      return true;
    case MOUSE_WHEEL: {
      if (sinking || !is_focusable(el)) return false;
      const double delta = mouse->wheel_delta();
      const int32_t direction = delta > 0 ? 1 : delta < 0 ? -1 : 0;
      // The wheel posts input but no change event, and the handler returns true even when the
      // value is already at an end.
      if (direction && step_by(v, el, direction)) notify(v, el, input_event, true);
      return true;
    }
    default: return false;
  }
}

// Arrows across the track's axis give 0 and are left unhandled. Home means the left end or the
// top, so on a vertical slider it asks for the maximum.
bool slider_ctl::on_key(view* v, element* el, event& evt) {
  if (evt.cmd() != 0 || evt.is_sinking() || !no_modifiers(evt) || !el) return false;
  const bool vertical = is_vertical(el);
  int32_t direction = 0;
  switch (evt.key_code()) {
    case KEY_RIGHT: direction = vertical ? 0 : 1; break;
    case KEY_LEFT: direction = vertical ? 0 : -1; break;
    case KEY_UP: direction = vertical ? 1 : 0; break;
    case KEY_DOWN: direction = vertical ? -1 : 0; break;
    case KEY_PAGE_UP: direction = vertical ? 2 : -2; break;
    case KEY_PAGE_DOWN: direction = vertical ? -2 : 2; break;
    case KEY_HOME: direction = vertical ? 3 : -3; break;
    case KEY_END: direction = vertical ? -3 : 3; break;
    default: return false;
  }
  if (!direction) return false;
  if (step_by(v, el, direction)) notify(v, el, input_event, false);
  // Posted after each accepted key, even when the value could not move and no input event went
  // out.
  notify(v, el, change_event, false);
  return true;
}

bool slider_ctl::on_gesture(view* v, element* el, event& evt) {
  if (!el) return false;
  if (evt.cmd() == 2) {
    if (v) (void)v->set_focus(el, 0, false);
    return true;
  }
  if (evt.cmd() == 3) {
    // from_pointer measures from the element's own origin, so the view position is converted
    // first; if that fails the value stays.
    gool::point p = evt.view_position();
    if (!el->view_to_local(v, p)) return false;
    from_pointer(v, el, p);
    return true;
  }
  return false;
}

bool slider_ctl::on_script_call(view* v, element* el, method_params& params) {
  const tool::array<tool::value>& a = params.arguments;
  const tool::chars name = params.name.chars();
  auto number = [](const tool::value& x) { return x.is_number(); };
  if (name == tool::chars("sliderRange")) {
    if (a.length() == 3 && number(a[0]) && number(a[1]) && number(a[2])) {
      min_ = a[0].as_double(0.0), max_ = a[1].as_double(0.0), step_ = a[2].as_double(0.0);
    } else if (a.length() == 2 && number(a[0]) && number(a[1])) {
      min_ = a[0].as_double(0.0), max_ = a[1].as_double(0.0), step_ = unset;
    } else {
      // Two or three arguments of a wrong type count as handled, with false as the result; any
      // other count is not handled.
      params.result = tool::value::from_bool(false);
      return a.length() == 2 || a.length() == 3;
    }
    // One float argument switches to float mode, and later integers do not switch back.
    for (const auto& x : a) real_ = real_ || x.is_float();
    (void)apply(v, el, value(), false);
    params.result = tool::value::from_bool(true);
    return true;
  }
  // The properties: read with no argument, set with one.
  double* field = nullptr;
  // The fallback is what assigning undefined gives: 0 for the minimum, 100 for the maximum, 10 for
  // the step.
  double fallback = 0;
  if (name == tool::chars("min") || name == tool::chars("sliderMin")) field = &min_, fallback = 0;
  else if (name == tool::chars("max") || name == tool::chars("sliderMax")) field = &max_, fallback = 100;
  else if (name == tool::chars("step") || name == tool::chars("sliderStep")) field = &step_, fallback = 10;
  else return false;
  // Only the short names can be set; a slider-prefixed name with an argument ends in the false
  // return below.
  if (a.length() == 1 && !name.starts_with(tool::chars("slider"))) {
    *field = a[0].is_undefined() ? fallback : finite_or(a[0].as_double(fallback), fallback);
    real_ = real_ || a[0].is_float();
    (void)apply(v, el, value(), false);
  } else if (a.length() != 0) {
    return false;
  }
  // Read after apply, so the answer is what normalise left: with a range of 0..100, setting min to
  // 150 swaps the ends and returns 100.
  params.result = as_value(*field == unset ? 0 : *field);
  return true;
}

}  // namespace html::behavior
