/*
 * Runs a date field made of a masked caption with three number groups and a popup calendar that is
 * created when first opened. `current` holds the date: show() writes it into the caption,
 * read_caption() takes it back after typing, and a pick in the calendar goes through show() too.
 * The order of the groups follows the element's language, so code that moves numbers between date
 * and caption takes their positions from order_of(). The caption needs its mask before it gets a
 * value, which is why show() calls build() first. `saved` keeps the date from the opening of the
 * popup, for Escape to bring back.
 */
#include "html/behavior/dates/date_input.h"

#include <algorithm>

#include "html/behavior/behavior.h"
#include "html/behavior/dates/dates.h"
#include "html/css/selector_query.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/dom/ui_state.h"
#include "html/dom/view.h"
#include "tool/date_time.h"
#include "tool/locale_dates.h"
#include "tool/utf8.h"

namespace html::behavior {

namespace {

constexpr uint32_t EVT_DATE_INPUT = EVT_SELECT_STATE_CHANGED;  // 6, "input"
constexpr uint32_t EVT_GROUP_STEP = 20;
constexpr uint32_t EVT_CLOSE_POPUP = 158;
constexpr uint32_t focus_out = 0, focus_in = 1;
enum : int32_t { reason_mouse = 0, reason_keyboard = 1 };

}  // namespace

// Maps year, month and day to their index in the caption's value array. Order 0 gives month 0, day
// 1, year 2; order 1 gives day 0, month 1, year 2; order 2 gives year 0, month 1, day 2. The three
// positions must stay distinct, because build() and show() fill one slot with each.
struct date_ctl::order_info {
  int32_t order = 0;  // 0 month-day-year, 1 day-month-year, 2 year-month-day
  char16_t separator = u'/';
  // The caption positions of year, month and day.
  int32_t year_at() const { return order == 2 ? 0 : 2; }
  int32_t month_at() const { return order == 0 ? 0 : 1; }
  int32_t day_at() const { return order == 0 ? 1 : (order == 2 ? 2 : 0); }
};

date_ctl::order_info date_ctl::order_of(view* v, element* el) const {
  const tool::date_order o = tool::locale_date_order(language_of(v, el).chars());
  order_info info;
  // An order other than 0 or 2 becomes 1, so the position methods only see the three orders they
  // handle.
  info.order = o.order == 0 || o.order == 2 ? o.order : 1;
  info.separator = o.separator;
  return info;
}

// Can be called repeatedly: once the mask is accepted, later calls stop at the flag until the
// caption is rebuilt or the language changes.
void date_ctl::build(view* v, element* el) {
  if (masked_caption::build(v, el, 1, nullptr)) mask_given_ = false;
  if (mask_given_) return;
  const order_info o = order_of(v, el);
  tool::value groups[3];
  // Groups are stored by position, not by kind, so the loop below can emit them in display order.
  // With order 0 and '/', the mask becomes month, '/', day, '/', year.
  groups[o.day_at()] = integer_group("day", 1, 31, 2, true);
  groups[o.month_at()] = integer_group("month", 1, 12, 2, true);
  groups[o.year_at()] = integer_group("year", INT32_MIN, INT32_MIN, 4, true);
  tool::value mask = tool::value::make_array(0);
  const tool::value separator = tool::value::from_string(tool::ustring(&o.separator, 1));
  for (int32_t i = 0; i < 3; ++i) {
    if (i) mask.push(separator);
    mask.push(groups[i]);
  }
  // The result is kept as the flag, so a mask that was not taken is tried again by the next
  // build().
  mask_given_ = masked_caption::give_mask(v, masked_caption::find(el), mask);
}

// Stores the date even when it is invalid; the caption is then given an empty value and the field
// is marked invalid. Does nothing, not even to `current`, when there is no caption.
void date_ctl::show(view* v, element* el, const calendar_date& date) {
  build(v, el);
  element* caption = masked_caption::find(el);
  if (!caption) return;
  current = date;
  current.zone_offset = zone_offset;
  if (current.is_valid()) {
    const order_info o = order_of(v, el);
    tool::value value = tool::value::make_array(3);
    (void)value.set_element(o.year_at(), tool::value::from_int(current.year));
    (void)value.set_element(o.month_at(), tool::value::from_int(current.month));
    (void)value.set_element(o.day_at(), tool::value::from_int(current.day));
    set_invalid(v, el, false);
    (void)caption->set_value_via_view(v, value, false);
  } else {
    set_invalid(v, el, true);
    (void)caption->set_value_via_view(v, tool::value(), false);
  }
}

// Returns whether the caption holds a valid date. On an early false, `current` is untouched; once
// three groups are read, `current` is replaced even if the date is incomplete, so callers must
// check the result or the date itself.
bool date_ctl::read_caption(view* v, element* el) {
  element* caption = masked_caption::find(el);
  tool::value value;
  if (!caption || !caption->get_value_via_view(v, value, true) || !value.is_array() || value.size() != 3) return false;
  const tool::slice<tool::value> items = value.elements();
  const order_info o = order_of(v, el);
  calendar_date d;
  d.zone_offset = zone_offset;
  // Reading goes year, month, day whatever the display order. With order 0 and the groups 5, 12
  // and no year, the loop stops at the year, and the month and day are not taken either.
  const int32_t at[3] = {o.year_at(), o.month_at(), o.day_at()};
  int32_t* fields[3] = {&d.year, &d.month, &d.day};
  for (int32_t i = 0; i < 3; ++i) {
    if (items[at[i]].is_undefined()) break;  // a missing group ends the reading
    *fields[i] = items[at[i]].get_int(0);
  }
  current = d;
  return d.is_valid();
}

bool date_ctl::attach(view* v, element* el) {
  // The zone comes first, because the dates made below and in show() carry it.
  zone_offset = timezone_of(el);
  mask_given_ = false;
  build(v, el);
  // The field counts as invalid until show() gets a valid date, so a missing or unparsable value
  // attribute leaves it marked.
  set_invalid(v, el, true);
  calendar_date d;
  d.zone_offset = zone_offset;
  const tool::ustring text = el->attributes.get(ATTR_VALUE);
  if (!text.is_empty() && d.parse(tool::to_utf8(text.chars()).chars())) show(v, el, d);
  return true;
}

void date_ctl::on_lang_change(view* v, element* el) {
  const calendar_date kept = current;
  el->unload_children(v);
  // Group order and separator depend on the language, so the mask has to be made again by the
  // build() inside show().
  mask_given_ = false;
  show(v, el, kept);
  if (v) (void)v->add_to_update(el, 5);
}

// A value that is neither a date nor a string leaves `d` empty and so clears the field. The result
// is true even then.
bool date_ctl::set_value(view* v, element* el, const tool::value& value) {
  calendar_date d;
  d.zone_offset = zone_offset;
  // After a failed parse `d` is replaced by a fresh date, so no partly parsed fields reach show().
  if (value.is_date()) d = calendar_date::of_instant(value.get_date(), zone_offset);
  else if (value.is_string() && !d.parse(tool::to_utf8(value.get_string().chars()).chars())) d = calendar_date();
  show(v, el, d);
  return true;
}

bool date_ctl::get_value(view*, element*, tool::value& out) {
  out = is_empty_date(current) ? tool::value() : tool::value::from_date(current.midnight_utc().ticks, 0x10);
  return true;
}

// Answers only calls without arguments. Setting today's date here posts no input event, unlike a
// change made by the user.
bool date_ctl::on_script_call(view* v, element* el, method_params& params) {
  if (params.arguments.length() != 0) return false;
  if (params.name == tool::string("today") || params.name == tool::string("now")) {
    show(v, el, calendar_date::today(zone_offset));
    params.result = tool::value::from_bool(true);
    return true;
  }
  if (params.name == tool::string("showPopup")) {
    show_popup(v, el);
    params.result = tool::value::from_bool(true);
    return true;
  }
  return false;
}

bool date_ctl::step_group(view* v, element* el, event& evt) {
  if (!evt.data.is_array() || evt.data.size() != 3) return false;
  const order_info o = order_of(v, el);
  const tool::slice<tool::value> items = evt.data.elements();
  const tool::value y = items[o.year_at()], m = items[o.month_at()], d = items[o.day_at()];
  int32_t year = y.is_undefined() ? calendar_date::today(0).year : y.get_int(0);
  int32_t month = m.is_undefined() ? 1 : m.get_int(1);
  int32_t day = d.is_undefined() ? 1 : d.get_int(1);
  // The reason packs two numbers: the group index in the low 16 bits and a signed step in the high
  // 16. For example, 0xFFFF0002 means group 2, step -1. Steps -1 and 1 move by one, -2 goes to the
  // lowest number, and other steps go to the highest.
  const int32_t index = evt.reason() & 0xFFFF;
  const int32_t step = int16_t(uint32_t(evt.reason()) >> 16);
  int32_t result = 0;
  if (index == o.year_at()) {
    switch (step) {
      case -2: result = 0; break;
      // The year stops at 0 and 9999 instead of wrapping.
      case -1: result = std::max(year - 1, 0); break;
      case 1: result = std::min(year + 1, 9999); break;
      default: result = 9999; break;
    }
  } else if (index == o.month_at()) {
    switch (step) {
      case -2: month = 1; break;
      // A missing month starts at the end the step comes from: 1 when stepping down, 12 when
      // stepping up.
      case -1: month = m.is_undefined() ? 1 : month - 1; break;
      case 1: month = m.is_undefined() ? 12 : month + 1; break;
      default: month = 12; break;
    }
    result = month < 1 ? 12 : (month > 12 ? 1 : month);  // the month wraps, the year stays
  } else if (index == o.day_at()) {
    // The month is clamped because the length is asked for a month from 1 to 12. In February 2024
    // the length is 29, so stepping up from 29 gives 30, which is past the end and becomes 1.
    const int32_t length = tool::date_time::days_in_month(year, std::clamp(month, 1, 12));
    switch (step) {
      case -2: day = 1; break;
      case -1: day = d.is_undefined() ? 1 : day - 1; break;
      case 1: day = d.is_undefined() ? length : day + 1; break;
      default: day = length; break;
    }
    if (day < 1) {  // the last day of the month before
      result = tool::date_time::days_in_month(month == 1 ? year - 1 : year, month == 1 ? 12 : std::clamp(month - 1, 1, 12));
    } else {
      result = day > length ? 1 : day;
    }
  } else {
    return false;
  }
  (void)evt.data.set_element(index, tool::value::from_int(result));
  post_event(v, el, el, EVT_DATE_INPUT, reason_keyboard);
  return true;
}

element* date_ctl::calendar_of(element* popup) const { return popup ? popup->nth_element_child(0) : nullptr; }

element* date_ctl::popup_element(element* el) {
  return find_first_element(nullptr, el, false, false, tool::wchars(u"popup"));
}

// Takes the date from the value attribute of the calendar's current cell. The event is retargeted
// to the field, so that handlers further on see the field, not the inner calendar, as its target.
bool date_ctl::popup_pick(view* v, element* el, event& evt) {
  element* popup = popup_element(el);
  element* cal = calendar_of(popup);
  if (!cal || evt.target.ptr() != cal) return false;
  evt.set_target(el);
  // A read-only field keeps its date, but a mouse pick still closes the popup below.
  if (!is_readonly(v, el)) {
    if (element* cell = find_first_element(v, cal, false, false, tool::wchars(u"td:current"))) {
      calendar_date d;
      d.zone_offset = zone_offset;
      if (d.parse(tool::to_utf8(cell->attributes.get(ATTR_VALUE).chars()).chars())) show(v, el, d);
    }
  }
  // Only a mouse pick closes the popup. Keyboard picks leave it open, so the user can keep moving
  // through the days while the field follows.
  if (evt.reason() == reason_mouse) {
    post_event(v, popup, popup, EVT_CLOSE_POPUP, 0);
    if (v) (void)v->set_focus(el, 0, false);
    masked_caption::focus_look(v, masked_caption::find(el), true, 0);
  }
  post_event(v, el, el, EVT_DATE_INPUT, evt.reason());
  evt.type |= event_cancelled;  // the calendar's own "input" is not queued
  return true;
}

bool date_ctl::on_behavior_event(view* v, element* el, event& evt) {
  if (evt.is_sinking()) return false;
  element* caption = masked_caption::find(el);
  const uint32_t code = evt.cmd();
  // Tested before the caption check, since this event comes from the popup's calendar and not from
  // the caption.
  if (code == EVT_CHANGE) return popup_pick(v, el, evt);
  if (!caption || (evt.target.ptr() != caption && evt.source() != caption)) return false;
  if (code == EVT_EDIT_VALUE_CHANGED) {
    const bool valid = read_caption(v, el);
    // A caption with nothing usable in it resets `current` to a default date, while a partly typed
    // one stays as read.
    if (is_empty_date(current)) current = calendar_date();
    set_invalid(v, el, !valid);
    post_event(v, el, el, EVT_DATE_INPUT, reason_keyboard);
    return true;
  }
  if (code == EVT_GROUP_STEP) return step_group(v, el, evt);
  return false;
}

bool date_ctl::on_command(view* v, element* el, event& evt) { return masked_caption::forward_command(v, el, evt); }

void date_ctl::show_popup(view* v, element* el) {
  if (!v) return;
  element* popup = popup_element(el);
  (void)read_caption(v, el);
  // Taken after reading the caption, so Escape restores what was typed before opening, even if it
  // was incomplete.
  saved = current;
  // The popup is appended to the field itself, so popup_element() finds it on the next opening and
  // focus inside it counts as focus within the field.
  if (!popup) {
    tool::handle<element> made = element::create(tag("popup"));
    tool::handle<element> cal = element::create(tag("widget"));
    (void)cal->set_attribute(ATTR_TYPE, u"calendar", v);
    if (current.year != 0)
      (void)cal->set_attribute(ATTR_VALUE, tool::from_utf8(tool::chars::from_cstr(current.iso_text().c_str())).chars(), v);
    made->append_child(cal.ptr(), v);
    el->append_child(made.ptr(), v);
    popup = made.ptr();
  }
  masked_caption::focus_look(v, masked_caption::find(el), false, 0);
  if (popup->state.has_low(STATE_POPUP)) return;
  (void)v->show_popup(popup, el, 2, 18, 0, 0, 0);
  element* cal = calendar_of(popup);
  if (!cal) return;
  // The calendar is set on each opening because a reused popup may still show an older date.
  // Without a valid date it is left as it is.
  if (saved.is_valid()) (void)cal->set_value_via_view(v, tool::value::from_date(saved.midnight_utc().ticks, 0x10), false);
  (void)v->set_focus(cal, 0, false);
}

void date_ctl::hide_popup(view* v, element* el) {
  element* popup = popup_element(el);
  if (v && popup && popup->state.has_low(STATE_POPUP)) v->close_popup(popup);
}

bool date_ctl::on_focus(view* v, element* el, event& evt) {
  if (evt.is_sinking() || evt.target.ptr() != el) return false;
  if (evt.cmd() == focus_in) {
    masked_caption::focus_look(v, masked_caption::find(el), true, evt.reason());
    return true;
  }
  if (evt.cmd() != focus_out) return false;
  // Focus moving into the popup's calendar stays within the field, so the popup must not close
  // then. It closes when focus goes elsewhere or nowhere.
  element* next = evt.related();
  if (!next || !is_within(next, el)) hide_popup(v, el);
  masked_caption::focus_look(v, masked_caption::find(el), false, evt.reason());
  return true;
}

// With the popup open, keys serve the popup first and then its calendar; with it closed, they open
// it or go to the caption.
bool date_ctl::on_key(view* v, element* el, event& evt) {
  if (evt.is_sinking() || !v) return false;
  element* caption = masked_caption::find(el);
  element* popup = popup_element(el);
  const int32_t key = evt.key_code();
  const bool down = evt.cmd() == 0;
  if (popup && popup->state.has_low(STATE_POPUP)) {
    if (down && (key == KEY_ENTER || key == KEY_TAB)) {
      hide_popup(v, el);
      masked_caption::focus_look(v, caption, true, 0);
      (void)v->set_focus(el, 0, false);
      // Enter is consumed, while Tab is reported as unhandled so that it can still move the focus
      // on, starting from the field.
      return key == KEY_ENTER;
    }
    if (down && key == KEY_ESCAPE) {
      hide_popup(v, el);
      show(v, el, saved);
      masked_caption::focus_look(v, caption, true, 0);
      return true;
    }
    element* cal = calendar_of(popup);
    // An event already aimed at the calendar is not sent to it again, which would handle the same
    // key twice. The caption check further down does the same.
    if (!cal || evt.target.ptr() == cal) return false;
    return v->on_key_event(cal, evt);
  }
  const bool ctrl = (evt.modifiers() & 2) != 0;
  if (down && (key == KEY_ENTER || (key == KEY_DOWN && ctrl))) {
    show_popup(v, el);
    return true;
  }
  if (!caption || evt.target.ptr() == caption) return false;
  if (!v->on_key_event(caption, evt)) return false;
  (void)read_caption(v, el);
  return true;
}

bool date_ctl::on_mouse(view* v, element* el, event& evt) {
  const uint32_t code = evt.cmd();
  if (!v || (code != MOUSE_DOWN && code != MOUSE_DCLICK)) return false;
  element* target = evt.target.ptr();
  element* caption = masked_caption::find(el);
  // On the way down to the caption, a press moves focus to the field and is then reported as
  // unhandled, so the caption still receives it.
  if (evt.is_sinking()) {
    if (code == MOUSE_DOWN && target && target == caption) {
      (void)v->set_focus(el, 1, false);
      masked_caption::focus_look(v, caption, true, 1);
    }
    return false;
  }
  // The second element child acts as the button. A press on it while the field owns an open popup
  // is left alone, so show_popup() does not run again and overwrite `saved`.
  element* button = el->nth_element_child(1);
  if (!target || !button || !is_within(target, button) || el->state.has_low(STATE_OWNS_POPUP)) return false;
  show_popup(v, el);
  return true;
}

}  // namespace html::behavior
