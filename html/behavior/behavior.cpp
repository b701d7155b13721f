/*
 * Implements the helpers the widgets share: parameter lookup, event posting, tree tests and the
 * conversion of option values. A parameter comes from an attribute or else from a CSS variable,
 * and param_at and resolve_param_function call each other to follow attr() references from element
 * to element under one depth count. install_behaviors is the single entry that runs the
 * registration routines of the widget families.
 */
#include "html/behavior/behavior.h"

#include "html/behavior/dates/dates.h"
#include "html/behavior/edit/htmlarea.h"
#include "html/behavior/richtext/plaintext.h"
#include "html/behavior/richtext/richtext.h"
#include "html/behavior/edit/masked_edit.h"
#include "html/behavior/edit/textarea.h"

#include "html/css/element_style.h"
#include "html/dom/disabled_state.h"
#include "html/dom/names.h"
#include "html/dom/view.h"
#include "tool/parse_number.h"
#include "tool/utf8.h"

namespace html::behavior {

namespace {

// attr() and parent-attr() chains end after this many nested lookups.
constexpr int32_t max_param_depth = 16;

// Declared ahead because the two lookup functions recurse into each other.
tool::value param_at(view* v, element* el, tool::chars name, int32_t depth);

// A function value attr(name) or parent-attr(name) read through the same
// lookup on the owning or parent element; other values as they are.
tool::value resolve_param_function(view* v, element* el, const tool::value& val, int32_t depth) {
  const bool own = val.is_function_named(tool::chars("attr", 4));
  const bool parent = !own && val.is_function_named(tool::chars("parent-attr", 11));
  // A call with no argument or with several is handed back unresolved, as is one whose argument is
  // not a string.
  if ((!own && !parent) || val.size() != 1) return val;
  tool::value name_value;
  val.visit([&](const tool::value&, const tool::value& item) {
    name_value = item;
    return false;
  });
  if (!name_value.is_string()) return val;
  // For a pseudo-element the lookup starts at its layout parent, so parent-attr() there means the
  // parent of that element.
  element* source = element::pseudo_element_flag(el->tag_id()) & 0x7000000 ? el->layout_parent() : el;
  if (parent) source = source ? source->parent_element() : nullptr;
  if (!source) return tool::value();
  tool::string narrow = tool::to_utf8(name_value.get_string().chars());
  // Each hop adds one to the depth, so variables that refer to each other end as undefined instead
  // of recursing without end.
  return param_at(v, source, narrow.chars(), depth + 1);
}

tool::value param_at(view* v, element* el, tool::chars name, int32_t depth) {
  if (!el || depth > max_param_depth) return tool::value();
  const int32_t id = attribute_id_str(tool::string(name));
  tool::ustring text;
  if (el->attributes.try_get(id, text)) {
    tool::value parsed = tool::value::parse(text);
    if (!parsed.is_undefined()) return parsed;
  }
  tool::value var;
  // The variable is looked up by the same id as the attribute, so one name serves both.
  if (!get_css_variable(*el, v, id, var, nullptr) || var.is_undefined()) return tool::value();
  return resolve_param_function(v, el, var, depth);
}

}  // namespace

tool::value element_param(view* v, element* el, tool::chars name) { return param_at(v, el, name, 0); }

int32_t attr(const char* name) { return attribute_id(name); }

int32_t tag(const char* name) { return tag_id(name, int32_t(std::char_traits<char>::length(name))); }

bool attribute_number(element* el, int32_t attribute, double& out) {
  tool::ustring text;
  if (!el || !el->attributes.try_get(attribute, text)) return false;
  tool::value n = tool::value::parse_number(text.chars());
  if (!n.is_number() && !n.is_length()) return false;
  out = n.is_length() ? n.length_as_double() : n.get_double();
  return true;
}

bool has_attribute(element* el, const char* name) { return el && el->attributes.contains(attribute_id(name)); }

bool has_role(element* el, tool::wchars role) {
  // The id is looked up once and kept, since this runs for each element of a walk. Unlike in
  // has_attribute, the element must not be null.
  static const int32_t role_id = attribute_id("role");
  tool::ustring text;
  return el->attributes.try_get(role_id, text) && text.chars() == role;
}

tool::ustring attribute_text(element* el, const char* name) {
  return el ? el->attributes.get(attribute_id(name)) : tool::ustring();
}

void post_event(view* v, element* target, element* source, uint32_t cmd, int32_t reason, bool once) {
  if (!v || !target) return;
  event_behavior evt(target, source, cmd, reason);
  v->post_event(evt, once);
}

bool send_event(view* v, element* target, element* source, uint32_t cmd, int32_t reason) {
  if (!v || !target) return false;
  // Handlers run before send_event returns and may take the target out of the tree; the handle
  // keeps it alive until then.
  tool::handle<element> hold(target);
  event_behavior evt(target, source, cmd, reason);
  return v->send_event(evt);
}

bool inside_own_popup(element* el, element* target) {
  // The walk begins at the target and stops before el, so a widget that is itself a popup does not
  // count as lying inside one. If el is not an ancestor of the target, it runs to the root.
  for (element* e = target; e && e != el; e = e->parent_element())
    if (e->state.has_low(STATE_POPUP)) return true;
  return false;
}

bool is_within(const element* el, const element* ancestor) {
  for (const element* e = el; e; e = e->parent_element())
    if (e == ancestor) return true;
  return false;
}

tool::ustring trimmed_text(view* v, element* el) {
  tool::ustring text = el->get_text_via_behaviors(v);
  return tool::ustring(text.chars().trim());
}

void restyle(view* v, element* el) {
  if (!v || !el) return;
  el->register_with_view(v);
  v->refresh_element(el);
}

// The disabled bit alone: lists test it on every item they walk, and the
// whole effective state would also count children and behaviors.
bool is_disabled_element(element* el) { return el && is_disabled_in_chain(el); }

tool::value list_of(const tool::value& v) {
  if (v.is_array()) return v;
  if (!is_list(v)) return tool::value();
  // A script array answers its length and items itself; a length past the
  // cap is refused rather than walked.
  const int32_t count = v.size();
  if (count < 0 || count > tool::value::max_array_length) return tool::value();
  tool::value out = tool::value::make_array(0);
  const tool::value_object* items = v.get_native_object();
  // A value with no native object gives an empty array here, not undefined.
  for (int32_t i = 0; items && i < count; ++i) (void)out.set_element(i, items->get_element(i));
  return out;
}

value_kind value_kind_of(element* el) {
  tool::ustring as = attribute_text(el, "as");
  if (as == u"integer") return value_kind::integer;
  if (as == u"float") return value_kind::floating;
  if (as == u"numeric") return value_kind::numeric;
  if (as == u"auto") return value_kind::automatic;
  // An absent, empty or unknown "as" leaves the option's value a string.
  return value_kind::string;
}

// Text that does not convert as a whole stays a string, so nothing the page wrote is lost: as an
// integer, "12" gives 12 and "12px" stays the string "12px".
tool::value convert_value(value_kind kind, const tool::ustring& text) {
  auto as_string = [&] { return tool::value::from_string(text); };
  switch (kind) {
    case value_kind::string: return as_string();
    case value_kind::automatic: return tool::value::parse(text);
    case value_kind::integer: {
      int32_t n = 0;
      tool::wchars chars = text.chars();
      // The parser moves chars past what it read, so an empty rest means that the whole text was a
      // number.
      return tool::parse_int(chars, n, 10) && chars.size() == 0 ? tool::value::from_int(n) : as_string();
    }
    case value_kind::floating:
    case value_kind::numeric: {
      int32_t n = 0;
      tool::wchars chars = text.chars();
      // Numeric tries the integer first: "7" becomes the int 7, while "7.5" leaves a rest and goes
      // on to the float parse.
      if (kind == value_kind::numeric && tool::parse_int(chars, n, 10) && chars.size() == 0)
        return tool::value::from_int(n);
      double d = 0;
      // Starts again from the whole text, since the integer attempt may have moved chars.
      tool::wchars rest = text.chars();
      return tool::try_parse_double(rest, d) && rest.size() == 0 ? tool::value::from_float(d) : as_string();
    }
  }
  // Reached only by a kind outside the enum's named values.
  return as_string();
}

void install_behaviors() {
  register_windowed_behaviors();
  register_button_behaviors();
  register_hyperlink_behavior();
  register_slider_behaviors();
  // The lists, then the trees and the dropdowns built on them.
  register_select_behaviors();
  register_tree_behaviors();
  register_dropdown_behaviors();
  register_expandable_behaviors();
  register_menu_behaviors();
  register_scrollbar_behavior();
  register_vlist_behavior();
  register_swipe_behaviors();
  register_marquee_behaviors();
  register_column_resizer_behavior();
  register_sys_menu_behaviors();
  register_textarea_behavior();
  register_htmlarea_behavior();
  register_richtext_behavior();
  register_plaintext_behavior();
  register_masked_edit_behavior();
  register_lottie_behavior();
  register_video_behaviors();
  register_file_icon_behaviors();
  register_terminal_behavior();
  // Dates, times and numbers (html/behavior/dates/).
  register_date_behaviors();
  register_numeric_behaviors();
  register_output_behavior();
  register_frames_behaviors();
}

}  // namespace html::behavior
