/*
 * Reads and converts the time zone, language, number and :invalid settings of date and number
 * inputs, and builds and drives the caption they are edited in. An owner first calls build, which
 * creates the parts and attaches the caption's behaviors early. Then give_mask can reach that
 * editor with groups such as those integer_group makes. Later commands and focus changes go from
 * the owner to the caption found by find. No state is kept between calls except an attribute id
 * looked up once.
 */
#include "html/behavior/dates/dates.h"

#include "html/behavior/behavior.h"
#include "html/behavior/dates/calendar.h"
#include "html/behavior/dates/date_input.h"
#include "html/behavior/dates/time_input.h"
#include "html/css/element_style.h"
#include "html/dom/style.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/view/behavior_calls.h"
#include "html/dom/ui_state.h"
#include "html/dom/view.h"
#include <climits>

#include "tool/date_time.h"
#include "tool/utf8.h"

namespace html::behavior {

int64_t timezone_of(element* el) {
  static const int32_t timezone_id = attr("timezone");
  tool::ustring text;
  if (!el || !el->attributes.try_get(timezone_id, text)) return tool::date_time::local_offset();
  const tool::string narrow = tool::to_utf8(text.chars());
  if (narrow.chars() == tool::chars("local")) return tool::date_time::local_offset();
  return tool::date_time::zone_offset_of(narrow.chars());
}

tool::ustring language_of(view* v, element* el) { return el ? el->get_lang(v) : tool::ustring(); }

void set_invalid(view* v, element* el, bool invalid) {
  // Leaving early when the flag already matches avoids a state change on the element for nothing.
  if (!el || el->state.has_high(STATE2_INVALID) == invalid) return;
  if (invalid) (void)el->set_state(v, 0, STATE2_INVALID);
  else (void)el->clear_state(v, 0, STATE2_INVALID);
}

bool is_number_value(const tool::value& v) { return v.is_int() || v.is_float() || v.tag() == tool::value::t_big_int; }

double number_as_double(const tool::value& v) {
  // The 64-bit payload is rounded once its magnitude passes 2^53, the limit for exact integers in
  // a double.
  if (v.tag() == tool::value::t_big_int) return double(v.payload_int64());
  return v.get_double(0.0);
}

int32_t truncated_int32(double d) {
  // NaN is the one value that differs from itself. It and out-of-range values must be caught
  // before the cast, which would be undefined for them; -3.9 gives -3.
  if (!(d == d)) return 0;
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return int32_t(d);
}

void register_date_behaviors() {
  register_one<calendar_ctl>("calendar");
  register_one<date_ctl>("date");
  register_one<time_ctl>("time");
}

}  // namespace html::behavior

namespace html::behavior {

// Looks at the first child alone, so a caption in another position counts as absent and makes
// build start over.
element* masked_caption::find(element* owner) {
  element* first = owner ? owner->nth_element_child(0) : nullptr;
  return first && first->tag_id() == tag("caption") ? first : nullptr;
}

bool masked_caption::build(view* v, element* owner, int32_t buttons, const char16_t* const* button_classes) {
  // The date input's popup lives beside its parts and is not one of them.
  int32_t parts = owner->element_child_count();
  // With one button, the children caption, button, popup count as 3, then 2 = 1 + 1, so the shape
  // is kept and an edit in progress survives.
  if (parts > 0 && owner->nth_element_child(parts - 1)->tag_id() == tag("popup")) --parts;
  bool keep = parts == 1 + buttons && find(owner);
  for (int32_t i = 1; keep && i <= buttons; ++i) keep = owner->nth_element_child(i)->tag_id() == tag("button");
  if (keep) return false;
  owner->unload_children(v);
  auto make = [&](const char* name, const char16_t* class_name) {
    tool::handle<element> part = element::create(tag(name));
    part->state.add(0, STATE2_NOT_TABBABLE);
    if (class_name) (void)part->set_attribute(ATTR_CLASS, tool::wchars::from_cstr(class_name), v);
    owner->append_child(part.ptr(), v);
    return part;
  };
  tool::handle<element> caption = make("caption", nullptr);
  // The caption's editor is wanted at once, to take the mask: its style
  // is resolved now and the behaviors it names attached.
  if (document* doc = owner->get_document()) {
    // Skipped when behaviors are already attached. An owner outside a document gets no editor
    // here, so a mask has to be given later.
    if (style* s = resolve_style(*caption, v, doc, true, false); s && !caption->behaviors)
      caption->update_behaviors(v, tool::chars(), s->box.behavior.chars());
  }
  for (int32_t i = 0; i < buttons; ++i) (void)make("button", button_classes ? button_classes[i] : nullptr);
  if (v) (void)v->add_to_update(owner, 5);
  return true;
}

bool masked_caption::give_mask(view* v, element* caption, const tool::value& mask) {
  if (!caption || !v) return false;
  tool::value result;
  return call_behavior_method(v, caption, tool::chars("mask"), tool::slice<tool::value>(&mask, 1), result);
}

bool masked_caption::forward_command(view* v, element* owner, event& evt) {
  element* caption = find(owner);
  // A command already aimed at the caption is not passed on, or its editor would be given the same
  // command again.
  return caption && v && evt.target.ptr() != caption && v->on_command_event(caption, evt);
}

void masked_caption::focus_look(view* v, element* caption, bool on, int32_t cause) {
  if (!caption || !v) return;
  // The bit is set directly on the state, so the style and layout that depend on it are refreshed
  // by hand before the editor hears of the focus.
  caption->state.set(on, STATE_CURRENT, 0);
  restyle(v, caption);
  caption->drop_layout(v);
  constexpr uint32_t focus_out = 0, focus_in = 1;
  event_focus look(caption, nullptr, on ? focus_in : focus_out, cause, 0);
  (void)v->on_focus_event(caption, look);
}

tool::value integer_group(const char* class_name, int32_t min, int32_t max, int32_t width, bool leading_zero) {
  tool::value g = tool::value::from_map();
  g.set_item_by_name(tool::chars("type"), tool::value::from_string(tool::ustring(u"integer")));
  g.set_item_by_name(tool::chars("class"), tool::value::from_string(tool::from_utf8(tool::chars::from_cstr(class_name))));
  // INT32_MIN marks a missing bound for both min and max; the key is then left out of the map
  // instead of being set to that number.
  if (min != INT32_MIN) g.set_item_by_name(tool::chars("min"), tool::value::from_int(min));
  if (max != INT32_MIN) g.set_item_by_name(tool::chars("max"), tool::value::from_int(max));
  g.set_item_by_name(tool::chars("width"), tool::value::from_int(width));
  if (leading_zero) g.set_item_by_name(tool::chars("leading-zero"), tool::value::from_bool(true));
  return g;
}

}  // namespace html::behavior
