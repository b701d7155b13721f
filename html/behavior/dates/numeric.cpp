/*
 * Edits a number as text in a caption, with plus and minus buttons when the element has a step.
 * The caption's text is the authority: caption_value parses it back, and current_ is a copy
 * refreshed from it. A value from attach, set_value or step goes through show into the caption,
 * then check_validity reads it back and sets the :invalid and empty states. Typing comes in the
 * other way, as an edit event from the caption that is checked and reposted for the owner.
 * numeric_kind decides whether values are held as integers, floats or a mix.
 */
#include "html/behavior/dates/numeric.h"

#include <cmath>
#include <cstdint>

#include "html/behavior/behavior.h"
#include "html/behavior/dates/dates.h"
#include "html/css/element_measures.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/dom/ui_state.h"
#include "html/dom/view.h"
#include "tool/number_text.h"

namespace html::behavior {

namespace {

// Two pairs of codes are in use: the owner's own focus events are compared with the first, and the
// caption is sent the second.
constexpr uint32_t focus_out = 0, focus_in = 1;
constexpr uint32_t focus_gained = 2, focus_lost = 3;
enum : int32_t { reason_wheel = 0, reason_keyboard = 1, reason_button = 2 };

element* caption_of(element* el) { return masked_caption::find(el); }

// A generated part: :synthetic, out of the tab order.
tool::handle<element> make_part(view* v, element* parent, const char* tag_name, const char16_t* class_name) {
  tool::handle<element> part = element::create(tag(tag_name));
  part->state.add(STATE_SYNTHETIC, STATE2_NO_TAB_INDEX);
  part->state.set(false, 0, STATE2_TAB_INDEX_ZERO);
  if (class_name) (void)part->set_attribute(ATTR_CLASS, tool::wchars::from_cstr(class_name), v);
  parent->append_child(part.ptr(), v);
  restyle(v, part.ptr());
  return part;
}

int32_t text_length(element* el, const char* name) { return attribute_text(el, name).length(); }

// f + g in 64 bits, saturated to the 32-bit range.
int32_t saturated_sum(int64_t f, int64_t g) {
  const int64_t r = f + g;
  if (r > INT32_MAX) return INT32_MAX;
  if (r < INT32_MIN) return INT32_MIN;
  return int32_t(r);
}

// A double truncated toward zero into 64 bits (NaN 0).
int64_t whole_of(double d) {
  if (!(d == d)) return 0;
  // The clamp to 4e18 stays inside the 64-bit range, about 9.2e18, so the cast is defined for
  // infinities too.
  return int64_t(std::trunc(std::fmax(std::fmin(d, 4e18), -4e18)));
}

}  // namespace

// Converts a number to the form this kind holds, and leaves a non-number untouched with a false
// result. Kind 1 gives integers, 255 a mix, and the rest, -1 included, floats.
bool numeric_ctl::normalize_value(tool::value& v) const {
  if (!is_number_value(v)) return false;
  int32_t kind = numeric_kind();
  if (kind == -1) kind = 0;
  if (kind == 255) {
    const double d = number_as_double(v);
    const double a = std::fabs(d);
    // The fraction is measured on the magnitude, so negatives behave like positives: -3.000004
    // becomes the integer -3, while 2.5 stays a float. A whole number beyond 32 bits, such as 5e9,
    // is kept as a float.
    if (a - std::floor(a) <= 1e-5) {
      const double whole = std::trunc(d);
      v = whole >= INT32_MIN && whole <= INT32_MAX ? tool::value::from_int(int32_t(whole)) : tool::value::from_float(whole);
    } else if (!v.is_float()) {
      v = tool::value::from_float(d);
    }
  } else if (kind == 1) {
    v = tool::value::from_int(v.is_float() ? truncated_int32(v.get_double()) : v.get_int(0));
  } else {
    v = tool::value::from_float(number_as_double(v));
  }
  return true;
}

// A parameter that is not a number comes back undefined, so an unreadable min or max acts as no
// limit at all.
tool::value numeric_ctl::param(view* v, element* el, const char* name) const {
  tool::value p = element_param(v, el, tool::chars::from_cstr(name));
  if (!normalize_value(p)) return tool::value();
  return p;
}

// Undefined stands both for a missing caption and for a failed read, and callers treat the two
// alike.
tool::value numeric_ctl::caption_value(view* v, element* el) const {
  element* caption = caption_of(el);
  if (!caption) return tool::value();
  tool::value raw;
  if (!caption->get_value_via_view(v, raw, true)) return tool::value();
  return tool::value::parse(raw.to_string());
}

bool numeric_ctl::attach(view* v, element* el) {
  const tool::value value = param(v, el, "value");
  // The mere presence of a step brings the buttons, even if it is not a number; step() then
  // refuses to move the value.
  const bool stepped = !element_param(v, el, tool::chars("step")).is_undefined();
  // Children that already have the right shape are kept, so attaching again does not discard them.
  bool rebuild;
  if (stepped) {
    rebuild = !(el->element_child_count() == 3 && caption_of(el) && el->nth_element_child(1)->tag_id() == tag("button") &&
                el->nth_element_child(2)->tag_id() == tag("button"));
  } else {
    rebuild = !(el->element_child_count() == 1 && caption_of(el));
  }
  if (rebuild) {
    el->unload_children(v);
    tool::handle<element> caption = make_part(v, el, "caption", nullptr);
    if (is_number_value(value)) caption->append_child(html::text::create(value.to_string().chars()), v);
    // The characters a number can have; the editor refuses others.
    (void)caption->set_attribute(attr("filter"), numeric_kind() == 1 ? tool::wchars(u"-+0~9") : tool::wchars(u"-+.,0~9"), v);
    if (numeric_kind() == 1) {
      // The longer of the two limit texts sets the length: min "-100" and max "50" allow 4
      // characters.
      const int32_t n = std::max(text_length(el, "min"), text_length(el, "max"));
      (void)caption->set_attribute(attr("maxlength"), tool::format_int_w(n).chars(), v);
    }
    // The order matters: on_behavior_event takes child 1 as plus and child 2 as minus, and
    // intrinsic_width measures child 2.
    if (stepped) {
      (void)make_part(v, el, "button", u"plus");
      (void)make_part(v, el, "button", u"minus");
    }
    if (v) (void)v->add_to_update(el, 5);
  }
  // Kept children need the value as well, so this runs with or without a rebuild. The check
  // follows in either case to give the element its first :invalid and empty states.
  if (is_number_value(value)) show(v, el, value);
  check_validity(v, el);
  return true;
}

void numeric_ctl::show(view* v, element* el, tool::value value) {
  if (v) v->refresh_element(el);
  current_ = value;
  // The result is ignored on purpose of the flow: a value that is not a number goes to the caption
  // as it is, and check_validity judges it afterwards.
  if (!current_.is_undefined()) (void)normalize_value(current_);
  if (element* caption = caption_of(el)) (void)caption->set_value_via_view(v, current_, false);
  if (v) (void)v->add_to_update(el, 5);
}

// Judges the text now in the caption, not the value last shown. Both limits are inclusive: with
// min 1 and max 10, 10 is valid and 10.5 is not.
void numeric_ctl::check_validity(view* v, element* el) {
  const tool::value value = caption_value(v, el);
  bool invalid = !is_number_value(value);
  if (!invalid) {
    const double d = number_as_double(value);
    const tool::value min = param(v, el, "min"), max = param(v, el, "max");
    if (!min.is_undefined() && number_as_double(min) > d) invalid = true;
    if (!max.is_undefined() && d > number_as_double(max)) invalid = true;
  }
  current_ = value;
  // An undefined result means empty, which is not an error: the invalid flag computed above is
  // dropped and :invalid cleared. Other content that is not a number stays invalid and counts as
  // non-empty.
  if (!value.is_undefined()) {
    set_invalid(v, el, invalid);
    if (el->state.has_low(STATE_EMPTY)) (void)el->clear_state(v, STATE_EMPTY);
  } else {
    set_invalid(v, el, false);
    if (!el->state.has_low(STATE_EMPTY)) (void)el->set_state(v, STATE_EMPTY);
  }
}

bool numeric_ctl::set_value(view* v, element* el, const tool::value& value) {
  tool::value copy = value;
  if (!copy.is_undefined()) (void)normalize_value(copy);
  show(v, el, copy);
  check_validity(v, el);
  return true;
}

bool numeric_ctl::get_value(view* v, element* el, tool::value& out) {
  const tool::value value = caption_value(v, el);
  // Without a number, out keeps what the caller put there although the result is still true, so
  // callers should initialize it.
  if (is_number_value(value)) out = value;
  return true;
}

bool numeric_ctl::intrinsic_width(view* v, element* el, int32_t& out) {
  // Room is made for the longer of the max and value texts plus one character. With max "100" and
  // a zero 7.6 pixels wide, rounded to 8, that is 4 * 8 = 32 pixels, before the caption's edges
  // and the minus button are added.
  const int32_t n = std::max(attribute_text(el, "max").length(), el->attributes.get(ATTR_VALUE).length());
  element* caption = caption_of(el);
  if (n > 0 && caption) {
    float zero = 0;
    if (element_measures* m = installed_element_measures()) zero = m->ch_width(v, caption);
    int32_t width = (n + 1) * int32_t(zero + 0.5f);
    width += caption->margin_box(v, 0).width() - caption->content_box(v, 0).width();
    if (element* minus = el->nth_element_child(2)) width += minus->margin_box(v, 0).width();
    out = width;
    return true;
  }
  // With no text to measure, the width is 64 pixels at 96 per inch, scaled with the display: 96 at
  // 144 per inch.
  const double ppi = v ? double(v->pixels_per_inch().x) : 96.0;
  out = int32_t(64.0 * ppi / 96.0 + 0.5);
  return true;
}

// Moves the value by one step and keeps it within the limits. False means there is no numeric
// step, which lets callers treat the input as unhandled; a value already at its limit still
// returns true.
bool numeric_ctl::step(view* v, element* el, bool up, int32_t reason) {
  const tool::value step_value = param(v, el, "step");
  if (!is_number_value(step_value)) return false;
  tool::value r = caption_value(v, el);
  // An empty or unreadable caption counts as 0, so the first step up with step 5 gives 5 if the
  // limits allow it.
  if (!is_number_value(r)) r = tool::value::from_int(0);
  const tool::value old = r;
  const tool::value max = param(v, el, "max"), min = param(v, el, "min");
  if (numeric_kind() == 1) {
    const int64_t f = r.is_float() ? whole_of(r.get_double())
                      : r.tag() == tool::value::t_big_int ? r.payload_int64()
                                                          : int64_t(r.get_int(0));
    const int64_t g = step_value.get_int(0);
    // From 8 with step 5 and max 10, the sum 13 is cut to 10. The minimum is applied last, so it
    // wins if the limits cross.
    int32_t n = saturated_sum(f, up ? g : -g);
    if (is_number_value(max) && n > max.get_int(0)) n = max.get_int(0);
    if (is_number_value(min) && n < min.get_int(0)) n = min.get_int(0);
    r = tool::value::from_int(n);
  } else {
    const double s = number_as_double(step_value);
    double d = number_as_double(r) + (up ? s : -s);
    if (is_number_value(max) && d > number_as_double(max)) d = number_as_double(max);
    if (is_number_value(min) && number_as_double(min) > d) d = number_as_double(min);
    r = tool::value::from_float(d);
  }
  show(v, el, r);
  check_validity(v, el);
  // current_ now holds what the caption gave back, so a step that changes nothing, such as up from
  // the maximum, posts no event.
  if (!current_.equal_to(old, false)) post_event(v, el, el, EVT_EDIT_VALUE_CHANGED, reason);
  return true;
}

bool numeric_ctl::on_behavior_event(view* v, element* el, event& evt) {
  if (evt.is_sinking()) return false;
  const uint32_t code = evt.cmd();
  element* source = evt.source();
  if (code == EVT_BUTTON_PRESS && source && source->parent_element() == el && source->tag_id() == tag("button")) {
    // The comma discards the step's result: a press on one of the buttons is consumed even if the
    // value could not move.
    if (source == el->nth_element_child(2)) return step(v, el, false, reason_button), true;
    if (source == el->nth_element_child(1)) return step(v, el, true, reason_button), true;
    return false;
  }
  // Typing is validated first, so listeners find :invalid up to date, and then announced in the
  // owner's name with the same reason. Matching the caption as source keeps the owner's own event
  // from being reposted.
  if (code == EVT_EDIT_VALUE_CHANGED && source && source == caption_of(el)) {
    check_validity(v, el);
    post_event(v, el, el, EVT_EDIT_VALUE_CHANGED, evt.reason());
    return true;
  }
  return false;
}

bool numeric_ctl::on_command(view* v, element* el, event& evt) { return masked_caption::forward_command(v, el, evt); }

// Differs from the masked caption's version in leaving the layout in place and sending the second
// pair of focus codes.
void numeric_ctl::focus_look(view* v, element* el, bool on, int32_t cause) {
  element* caption = caption_of(el);
  if (!caption || !v) return;
  caption->state.set(on, STATE_CURRENT, 0);
  restyle(v, caption);
  event_focus look(caption, nullptr, on ? focus_gained : focus_lost, cause, 0);
  (void)v->on_focus_event(caption, look);
}

bool numeric_ctl::on_focus(view* v, element* el, event& evt) {
  // Focus events for a descendant are left alone; the caption follows only those aimed at the
  // owner itself.
  if (evt.is_sinking() || evt.target.ptr() != el) return false;
  if (evt.cmd() == focus_in) focus_look(v, el, true, evt.reason());
  else if (evt.cmd() == focus_out) focus_look(v, el, false, evt.reason());
  return false;
}

bool numeric_ctl::on_key(view* v, element* el, event& evt) {
  if (evt.is_sinking() || evt.is_handled()) return false;
  const uint32_t key_down = 0;
  // Arrow keys step with any modifier held.
  if (evt.cmd() == key_down && (evt.key_code() == KEY_DOWN || evt.key_code() == KEY_UP)) {
    // Without a numeric step the arrow is not consumed and goes on to the caption as an ordinary
    // key.
    if (step(v, el, evt.key_code() == KEY_UP, reason_keyboard)) return true;
  }
  element* caption = caption_of(el);
  // A key aimed at the caption is not forwarded, since that would hand its editor the same key
  // again.
  if (!caption || !v || evt.target.ptr() == caption) return false;
  (void)v->on_key_event(caption, evt);
  // The editor may have changed the text, so the copy is read again. The limits are not tested
  // here but when the caption's edit event arrives.
  current_ = caption_value(v, el);
  v->refresh_element(el);
  (void)v->add_to_update(el, 5);
  return false;
}

bool numeric_ctl::on_mouse(view* v, element* el, event& evt) {
  const uint32_t code = evt.cmd();
  if (code == MOUSE_WHEEL && !evt.is_sinking()) {
    // The wheel changes the value only on an element able to take focus; otherwise the event is
    // left for others, as it is when there is no numeric step.
    if (!el->can_take_focus(v)) return false;
    return step(v, el, evt.wheel_delta() > 0, reason_wheel);
  }
  if ((code == MOUSE_DOWN || code == MOUSE_DCLICK) && !evt.is_sinking()) {
    element* target = evt.target.ptr();
    if (!target || !is_within(target, el) || !v) return false;
    (void)v->set_focus(el, 1, false);
    // A press on the caption is consumed once it has the focus look. One elsewhere inside, such as
    // on a button, still moves the focus to the owner but returns false so that it can be handled
    // further.
    if (target == caption_of(el)) {
      focus_look(v, el, true, 1);
      return true;
    }
  }
  return false;
}

void register_numeric_behaviors() {
  register_one<numeric_ctl>("number");
  register_one<integer_ctl>("integer");
  register_one<decimal_ctl>("decimal");
}

}  // namespace html::behavior
