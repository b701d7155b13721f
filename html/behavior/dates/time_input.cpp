/*
 * Edits a time of day through a masked caption whose groups follow the locale's clock. The hour,
 * minute and second fields hold the time in 24-hour form, with -1 for unset; caption_value turns
 * them into the caption's array and read_value turns that array back. Edits, keys and steps go to
 * the caption first, and the fields are then read from it. zone_offset has to be set before
 * anything uses the present time or a date, which is why attach reads it first.
 */
#include "html/behavior/dates/time_input.h"

#include <cstdio>
#include <cstring>

#include "html/behavior/behavior.h"
#include "html/behavior/dates/dates.h"
#include "html/css/selector_query.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/dom/ui_state.h"
#include "html/dom/view.h"
#include "html/view/behavior_calls.h"
#include "tool/date_time.h"
#include "tool/locale_dates.h"
#include "tool/utf8.h"

namespace html::behavior {

namespace {

constexpr uint32_t EVT_GROUP_STEP = 20;
constexpr uint32_t focus_out = 0, focus_in = 1;
constexpr int64_t ticks_per_hour = 60 * tool::date_time::ticks_per_minute;

const char16_t* const button_classes[] = {u"plus", u"minus"};

tool::value text_value(const tool::ustring& s) { return tool::value::from_string(s); }

}  // namespace

struct time_ctl::clock {
  bool is_24_hour = true;
  int32_t marker_position = 0;  // 0 after the time, 1 before
  tool::ustring am, pm;
};

// Looked up afresh on each call, so a changed language takes effect without any cached clock to
// reset.
time_ctl::clock time_ctl::clock_of(view* v, element* el) const {
  const tool::time_format f = tool::locale_time_format(language_of(v, el).chars());
  clock c;
  c.is_24_hour = f.is_24_hour;
  c.marker_position = f.marker_position;
  c.am = f.am;
  c.pm = f.pm;
  return c;
}

bool time_ctl::seconds_shown(element* el) const {
  tool::ustring text;
  // Presence alone hides the seconds, as attribute or style; the text found is not looked at.
  return !el->get_attribute_with_style(attr("no-seconds"), text);
}

// The group order here has to match caption_value and read_value. A 12-hour clock with the marker
// after and seconds shown gives hour ":" minute ":" second " " marker. The separators exist only
// in the mask; the value arrays hold just the groups.
tool::value time_ctl::mask(const clock& c, bool seconds) const {
  tool::value out = tool::value::make_array(0);
  auto separator = [&](const char16_t* s) { out.push(text_value(tool::ustring(s))); };
  const tool::value hour_group = c.is_24_hour ? integer_group("hour", 0, 23, 2, false) : integer_group("hour", 1, 12, 2, false);
  tool::value marker = tool::value::from_map();
  marker.set_item_by_name(tool::chars("type"), text_value(tool::ustring(u"enum")));
  marker.set_item_by_name(tool::chars("class"), text_value(tool::ustring(u"ampm")));
  tool::value items = tool::value::make_array(0);
  items.push(text_value(c.am));
  items.push(text_value(c.pm));
  marker.set_item_by_name(tool::chars("items"), items);
  const bool before = !c.is_24_hour && c.marker_position == 1;
  if (before) {
    out.push(marker);
    separator(u" ");
  }
  out.push(hour_group);
  separator(u":");
  out.push(integer_group("minute", 0, 59, 2, true));
  if (seconds) {
    separator(u":");
    out.push(integer_group("second", 0, 59, 2, true));
  }
  if (!c.is_24_hour && !before) {
    separator(u" ");
    out.push(marker);
  }
  return out;
}

tool::value time_ctl::caption_value(const clock& c, bool seconds, int32_t h, int32_t m, int32_t s) const {
  tool::value out = tool::value::make_array(0);
  // Hours 0 and 12 both show as 12, told apart by the marker: 0 gives 12 with am, 12 gives 12 with
  // pm, 15 gives 3 with pm.
  const int32_t twelve = h % 12 == 0 ? 12 : h % 12;
  const tool::ustring& marker = h < 12 ? c.am : c.pm;
  if (c.is_24_hour) {
    out.push(tool::value::from_int(h));
  } else if (c.marker_position == 1) {
    out.push(text_value(marker));
    out.push(tool::value::from_int(twelve));
  } else if (c.marker_position == 0) {
    out.push(tool::value::from_int(twelve));
  } else {
    return tool::value();
  }
  out.push(tool::value::from_int(m));
  if (seconds) out.push(tool::value::from_int(s));
  if (!c.is_24_hour && c.marker_position == 0) out.push(text_value(marker));
  return out;
}

// Writes h, m and s only after the length and all items have passed, so they keep the caller's
// values on failure.
bool time_ctl::read_value(const clock& c, bool seconds, const tool::value& value, int32_t& h, int32_t& m, int32_t& s,
                          positions& where) const {
  if (!value.is_array()) return false;
  const tool::slice<tool::value> items = value.elements();
  const int32_t numbers = seconds ? 3 : 2;
  // With seconds, a 24-hour value has 3 items and a 12-hour one has 4.
  const int32_t expected = c.is_24_hour ? numbers : numbers + 1;
  if (items.size() != expected) return false;
  // A leading marker takes index 0 and moves the time groups up by one.
  const int32_t first = !c.is_24_hour && c.marker_position == 1 ? 1 : 0;
  where = positions{first, first + 1, first + 2};
  // One unfilled group makes the whole time unreadable.
  for (const tool::value& item : items)
    if (item.is_undefined()) return false;
  h = items[first].get_int(0);
  m = items[first + 1].get_int(0);
  s = seconds ? items[first + 2].get_int(0) : 0;
  if (!c.is_24_hour) {
    const tool::value& marker = items[first == 1 ? 0 : expected - 1];
    if (marker.is_string()) {
      // Twelve becomes 0 before the pm shift, so 12 am reads as 0, 12 pm as 12 and 3 pm as 15. A
      // marker string other than the pm text counts as am.
      if (h == 12) h = 0;
      if (marker.get_string().chars() == c.pm.chars()) h += 12;
    }
  }
  return true;
}

void time_ctl::set_now() {
  const tool::date_time::fields f = tool::date_time(tool::date_time::now().ticks + zone_offset).split();
  hour = f.hour;
  minute = f.minute;
  second = f.second;
}

bool time_ctl::parse(tool::chars text) {
  if (text == tool::chars("now")) {
    set_now();
    return true;
  }
  char buffer[64];
  // sscanf needs a terminated string, so the text is copied; at most 63 bytes fit beside the
  // terminator, and longer text takes the present-time path below.
  if (text.size() > 0 && text.size() < int32_t(sizeof buffer)) {
    std::memcpy(buffer, text.start, size_t(text.size()));
    buffer[text.size()] = 0;
    int h = 0, m = 0, s = 0;
    const int n = std::sscanf(buffer, "%d:%d:%d", &h, &m, &s);
    // "7:05" leaves the seconds at 0. "25:10" is also accepted and stored, but is_valid() then
    // fails and the caption is shown without a time.
    if (n >= 2) {
      hour = h;
      minute = m;
      second = n == 3 ? s : 0;
      return true;
    }
  }
  set_now();
  return false;
}

void time_ctl::build(view* v, element* el) {
  // When the masked caption reports a build, the mask has to be given again. The flag stays false
  // until give_mask succeeds, so each later call tries once more.
  if (masked_caption::build(v, el, 2, button_classes)) mask_given_ = false;
  if (!mask_given_) mask_given_ = masked_caption::give_mask(v, masked_caption::find(el), mask(clock_of(v, el), seconds_shown(el)));
}

void time_ctl::show(view* v, element* el) {
  build(v, el);  // a caption whose editor arrived late gets its mask now
  element* caption = masked_caption::find(el);
  if (!caption) return;
  // An unset or out-of-range time goes to the caption as an undefined value.
  const tool::value value = is_valid() ? caption_value(clock_of(v, el), seconds_shown(el), hour, minute, second) : tool::value();
  (void)caption->set_value_via_view(v, value, false);
}

void time_ctl::apply(view* v, element* el) {
  show(v, el);
  // Without a view the caption is still updated; only the refresh and layout steps are skipped.
  if (!v) return;
  v->refresh_element(el);
  el->drop_layout(v);
  v->refresh_element(el);
}

bool time_ctl::read_caption(view* v, element* el) {
  element* caption = masked_caption::find(el);
  tool::value value;
  if (!caption || !caption->get_value_via_view(v, value, true)) return false;
  // Read into locals first, so an incomplete caption leaves the stored time as it was.
  int32_t h = -1, m = -1, s = -1;
  positions where;
  if (!read_value(clock_of(v, el), seconds_shown(el), value, h, m, s, where)) return false;
  hour = h;
  minute = m;
  second = s;
  return true;
}

bool time_ctl::attach(view* v, element* el) {
  // Has to come before parse, which uses the offset when the text is "now".
  zone_offset = timezone_of(el);
  mask_given_ = false;
  build(v, el);
  const tool::ustring text = el->attributes.get(ATTR_VALUE);
  if (!text.is_empty() && parse(tool::to_utf8(text.chars()).chars())) show(v, el);
  if (v) (void)v->add_to_update(el, 4);
  return true;
}

void time_ctl::on_lang_change(view* v, element* el) {
  // The clock type and marker position may differ in the new language, so the parts are rebuilt
  // with a new mask. The stored time does not depend on the locale and is simply shown again.
  el->unload_children(v);
  mask_given_ = false;
  build(v, el);
  show(v, el);
  if (v) (void)v->add_to_update(el, 5);
}

bool time_ctl::set_value(view* v, element* el, const tool::value& value) {
  if (value.is_date()) {
    const tool::date_time::fields f = tool::date_time(value.get_date().ticks + zone_offset).split();
    hour = f.hour;
    minute = f.minute;
    second = f.second;
  } else if (value.is_string()) {
    (void)parse(tool::to_utf8(value.get_string().chars()).chars());
  } else {
    // Any other kind of value, undefined included, clears the time.
    hour = minute = second = -1;
  }
  apply(v, el);
  return true;
}

// Joins the stored time to today's date in the element's zone, then takes the offset off again:
// with an offset of two hours, 14:30 is returned as 12:30. An unset time gives undefined and still
// counts as answered.
bool time_ctl::get_value(view* v, element* el, tool::value& out) {
  if (!is_valid()) {
    out = tool::value();
    return true;
  }
  tool::date_time::fields f = tool::date_time(tool::date_time::now().ticks + zone_offset).split();
  f.hour = hour;
  f.minute = minute;
  f.second = second;
  f.millisecond = f.microsecond = f.nanosecond = 0;
  tool::date_time local;
  if (!local.compose(f)) {
    out = tool::value();
    return true;
  }
  const bool seconds = seconds_shown(el);
  (void)v;
  // The two flag values differ in bit 0x04, which is set only when the seconds are shown.
  out = tool::value::from_date(local.ticks - zone_offset, seconds ? 0x16 : 0x12);
  return true;
}

bool time_ctl::on_script_call(view* v, element* el, method_params& params) {
  if (params.name != tool::string("now") || params.arguments.length() != 0) return false;
  set_now();
  apply(v, el);
  params.result = tool::value::from_bool(true);
  return true;
}

// Steps the time in the event's data, not the stored fields, and writes the result back into that
// data for the sender. False leaves the event to others.
bool time_ctl::step_group(view* v, element* el, event& evt) {
  const clock c = clock_of(v, el);
  const bool seconds = seconds_shown(el);
  int32_t h = 0, m = 0, s = 0;
  positions where;
  if (!read_value(c, seconds, evt.data, h, m, s, where)) return false;
  const int32_t index = evt.reason() & 0xFFFF;
  // The low half of the reason is the group index and the high half a signed step: 0xFFFF0001
  // means group 1, step -1.
  const int32_t step = int16_t(uint32_t(evt.reason()) >> 16);
  // The fixed date only gives the arithmetic room to carry. 10:59 plus a minute becomes 11:00, and
  // 23:59 plus a minute becomes 0:00 with the new day dropped.
  tool::date_time dt(2000, 1, 1, h, m, s);
  // Steps of 1 and -1 move by one unit, while 2 and -2 jump to the group's last value and to zero:
  // at hour 14, step 2 adds 23 - 14 = 9 hours.
  auto change = [&](int64_t unit, int32_t current, int32_t last) {
    switch (step) {
      case -2: dt.ticks -= int64_t(current) * unit; break;
      case 2: dt.ticks += int64_t(last - current) * unit; break;
      case -1: dt.ticks -= unit; break;
      case 1: dt.ticks += unit; break;
      default: break;
    }
  };
  if (index == where.hour) change(ticks_per_hour, h, 23);
  else if (index == where.minute) change(tool::date_time::ticks_per_minute, m, 59);
  else if (seconds && index == where.second) change(tool::date_time::ticks_per_second, s, 59);
  else return false;
  const tool::date_time::fields f = dt.split();
  evt.data = caption_value(c, seconds, f.hour, f.minute, f.second);
  return true;
}

bool time_ctl::on_behavior_event(view* v, element* el, event& evt) {
  element* caption = masked_caption::find(el);
  if (!caption) return false;
  const uint32_t code = evt.cmd();
  // The caption's own notice is consumed and posted again in the element's name. The reposted
  // event targets the element, not the caption, so this test does not take it twice.
  if (code == EVT_EDIT_VALUE_CHANGED && evt.is_sinking() && evt.target.ptr() == caption) {
    (void)read_caption(v, el);
    post_event(v, el, el, EVT_EDIT_VALUE_CHANGED, evt.reason());
    return true;
  }
  if (evt.is_sinking()) return false;
  if (code == EVT_GROUP_STEP && (evt.target.ptr() == caption || evt.source() == caption)) return step_group(v, el, evt);
  if (code == EVT_BUTTON_PRESS && evt.source() && evt.source()->parent_element() == el && v) {
    element* source = evt.source();
    // Relies on the build order of caption, plus, minus. A button press becomes an arrow key for
    // the caption, so buttons and keyboard share one stepping path.
    const int32_t key = source == el->nth_element_child(2) ? KEY_DOWN : source == el->nth_element_child(1) ? KEY_UP : 0;
    if (!key) return false;
    event_key down(caption, 0, key, 0);
    return v->on_key_event(caption, down);
  }
  return false;
}

bool time_ctl::on_command(view* v, element* el, event& evt) { return masked_caption::forward_command(v, el, evt); }

void time_ctl::focus_look(view* v, element* el, bool on, int32_t cause) {
  element* caption = masked_caption::find(el);
  if (on && caption && v) {
    const tool::ustring group = attribute_text(el, "default-group");
    // The default group is chosen only when no group is current, so returning focus does not move
    // the user's place. "minute" looks for a span whose class begins with that word.
    if (!group.is_empty() && !find_first_element(v, el, false, false, tool::wchars(u"span:current"))) {
      const tool::ustring selector = tool::ustring(u"span[class^='") + group + tool::wchars(u"']");
      if (element* span = find_first_element(v, el, false, false, selector.chars())) {
        // selectGroup takes a position, so the span's index among its parent's child elements is
        // counted.
        int32_t index = 0;
        for (element* parent = span->parent_element(); parent && index < parent->element_child_count(); ++index)
          if (parent->nth_element_child(index) == span) break;
        const tool::value arg = tool::value::from_int(index);
        tool::value result;
        (void)call_behavior_method(v, caption, tool::chars("selectGroup"), tool::slice<tool::value>(&arg, 1), result);
      }
    }
  }
  masked_caption::focus_look(v, caption, on, cause);
}

bool time_ctl::on_focus(view* v, element* el, event& evt) {
  if (evt.is_sinking() || evt.target.ptr() != el) return false;
  if (evt.cmd() == focus_in) focus_look(v, el, true, evt.reason());
  else if (evt.cmd() == focus_out) focus_look(v, el, false, evt.reason());
  else return false;
  return true;
}

bool time_ctl::on_key(view* v, element* el, event& evt) {
  element* caption = masked_caption::find(el);
  // Keys already aimed at the caption are left alone; forwarding them would send them round again
  // through this handler.
  if (evt.is_sinking() || !caption || !v || evt.target.ptr() == caption) return false;
  (void)v->on_key_event(caption, evt);
  (void)read_caption(v, el);
  v->refresh_element(el);
  (void)v->add_to_update(el, 5);
  // The key goes on to other handlers even when the caption used it.
  return false;
}

bool time_ctl::on_mouse(view* v, element* el, event& evt) {
  const uint32_t code = evt.cmd();
  if (evt.is_sinking() || (code != MOUSE_DOWN && code != MOUSE_DCLICK) || !v) return false;
  element* target = evt.target.ptr();
  if (!target || !is_within(target, el)) return false;
  (void)v->set_focus(el, 1, false);
  // A press on a button or a single group still focuses the element but stays unhandled; only one
  // on the caption itself is consumed.
  if (target != masked_caption::find(el)) return false;
  focus_look(v, el, true, 1);
  return true;
}

}  // namespace html::behavior
