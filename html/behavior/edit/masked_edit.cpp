/*
 * Runs an input field whose content follows a mask: literal text nodes with one span for each
 * group of editable characters. get_mask_text builds the groups from the "mask" attribute on first
 * need, or a script hands a list to set_structured_mask; mask_text and each group's start and
 * width must then agree on offsets. The spans hold the only copy of the entered text, so
 * group_text reads it back, parse_value spreads a whole text over the groups and get_value gathers
 * it. The shared index current names the group being edited, with -1 for the field as a whole, and
 * set_current runs leave_group on the old group before enter_group on the new one. Keys, mouse,
 * focus, commands and script calls are translated into these steps.
 */
#include "html/behavior/edit/masked_edit.h"

#include <algorithm>
#include <cwctype>

#include "html/behavior/behavior.h"
#include "html/behavior/edit/textarea.h"
#include "html/behavior/named_calls.h"
#include "html/dom/clipboard.h"
#include "html/dom/edit_commands.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/names.h"
#include "html/dom/node.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "tool/unicode.h"

namespace html::behavior {

namespace {

// A group's span shows at most this many characters; wider groups are
// made this wide.
constexpr int32_t max_group_width = 100;
constexpr int32_t largest_int = 0x7FFFFFFF;
constexpr uint32_t evt_changing = 3;
constexpr uint32_t evt_input = 4;
constexpr uint32_t evt_spin = 20;
constexpr uint32_t evt_state_change = 149;
constexpr uint32_t key_down = 0, key_press = 2;
constexpr int32_t key_backspace = 259, key_insert = 260, key_delete = 261, key_left_shift = 340,
                  key_right_shift = 344;
constexpr uint32_t focus_out = 0, focus_in = 1;
constexpr int32_t reason_mouse = 1;
constexpr uint32_t cmd_query = 0, cmd_execute = 1;

// The underscore belongs to the word characters but is excluded, so in a parsed text it counts as
// a separator, or as the placeholder when the field uses it for that.
bool is_letter_or_digit(char16_t c) { return tool::uchar_is(c, tool::umask_word_char, 0) && c != u'_'; }
bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }
// iswalpha answers by the current C locale, so which letters beyond ASCII a GROUP_LETTERS group
// takes can differ between locales.
bool is_letter(char16_t c) { return std::iswalpha(wint_t(c)) != 0; }

// 0 means a literal character. is_group_char tests for exactly that, so no group type may have the
// value 0.
int32_t type_of_mask_char(char16_t c) {
  switch (c) {
    case u'#': return masked_edit_ctl::GROUP_INTEGER;
    case u'0': return masked_edit_ctl::GROUP_ZEROS;
    case u'@': return masked_edit_ctl::GROUP_LETTERS;
    case u'_': return masked_edit_ctl::GROUP_TEXT;
    default: return 0;
  }
}

bool is_group_char(char16_t c) { return type_of_mask_char(c) != 0; }

bool is_integer_group(int32_t type) {
  return type == masked_edit_ctl::GROUP_INTEGER || type == masked_edit_ctl::GROUP_ZEROS;
}

// Strips white space and one further character from both ends, never from the middle. With '_' as
// the extra character "__5_" becomes "5". A text of nothing else comes back empty, because the
// second loop stops where the first one ended.
tool::ustring trimmed(tool::wchars text, char16_t also = u' ') {
  int32_t a = 0, b = text.size();
  while (a < b && (tool::is_space(text[a]) || text[a] == also)) ++a;
  while (b > a && (tool::is_space(text[b - 1]) || text[b - 1] == also)) --b;
  return tool::ustring(text.substr(a, b - a));
}

// The decimal number of a text, saturating at the int32 range; false when
// the text holds no number.
bool parse_int(tool::wchars text, int64_t& out) {
  const tool::ustring t = trimmed(text);
  int32_t i = 0;
  bool negative = false;
  if (i < t.length() && (t.chars()[i] == u'-' || t.chars()[i] == u'+')) negative = t.chars()[i++] == u'-';
  // An empty text or a lone sign ends here and is no number.
  if (i >= t.length()) return false;
  int64_t n = 0;
  for (; i < t.length(); ++i) {
    const char16_t c = t.chars()[i];
    if (!is_digit(c)) return false;
    // Capping at 2147483648 on each digit keeps n * 10 far inside int64 however long the text is.
    // The cap is one above the int32 maximum so that the negative end is reachable: "-99999999999"
    // gives -2147483648, while "99999999999" is cut to 2147483647 below.
    n = std::min<int64_t>(n * 10 + (c - u'0'), int64_t(largest_int) + 1);
  }
  out = negative ? -n : std::min<int64_t>(n, largest_int);
  return true;
}

tool::ustring decimal(int64_t n) {
  const std::string s = std::to_string(n);
  tool::ustring out;
  for (char c : s) out.append(char16_t(c));
  return out;
}

// 10^width - 1, bounded by the int32 range.
int64_t widest_number(int32_t width) {
  int64_t n = 0;
  // Width 3 gives 999. At width 10 the ninth round leaves 999999999, the tenth 9999999999, which
  // ends the loop and is cut to 2147483647, so a very wide group cannot overflow n.
  for (int32_t i = 0; i < width && n <= largest_int; ++i) n = n * 10 + 9;
  return std::min<int64_t>(n, largest_int);
}

// A limit that was not given is replaced by what the group can show: a "##" group without limits
// runs from 0 to 99.
int64_t group_max(const masked_edit_ctl::group& g) { return g.max != masked_edit_ctl::unset ? g.max : widest_number(g.width); }
int64_t group_min(const masked_edit_ctl::group& g) { return g.min != masked_edit_ctl::unset ? g.min : 0; }

// Only adds characters: a text already longer than width comes back whole, so callers that need a
// cut make it themselves. With left set the padding goes in front, so "7" at width 3 padded with
// '0' becomes "007".
tool::ustring padded(tool::wchars chars, int32_t width, char16_t pad, bool left) {
  tool::ustring out;
  const int32_t missing = std::max(0, width - chars.size());
  if (left)
    for (int32_t i = 0; i < missing; ++i) out.append(pad);
  out.append(chars);
  if (!left)
    for (int32_t i = 0; i < missing; ++i) out.append(pad);
  return out;
}

int32_t param_int(const tool::value& map, const char* key, int32_t fallback) {
  const tool::value v = map.get_item(tool::chars::from_cstr(key));
  // A null entry counts as absent, so a script can write min: null to leave the limit unset.
  if (v.is_undefined() || v.is_null()) return fallback;
  return v.to_int();
}

}  // namespace

// ---- the widget base ----------------------------------------------------------------

bool masked_edit_ctl::is_readonly(view*, html::element* el) const {
  return el && el->effective_state().has_low(STATE_READONLY);
}

bool masked_edit_ctl::is_disabled(view*, html::element* el) const {
  return el && el->effective_state().has_low(STATE_DISABLED);
}

bool masked_edit_ctl::is_focusable(const html::element* el) const { return el && el->tag_id() != tag("caption"); }

int32_t masked_edit_ctl::edit_kind(html::element* el, int32_t) {
  return el && el->effective_state().has_low(STATE_READONLY) ? 0 : 1;
}

bool masked_edit_ctl::attach(view* v, html::element* el) {
  // Set before the value is parsed: parse_value reaches get_mask_text, which reads the mask and
  // placeholder attributes from owner and gives up without it.
  owner = el;
  (void)parse_value(v, attribute_text(el, "value").chars());
  remeasure(v);
  current = 0;  // makes the -1 below a change
  // When the mask produced groups, this runs leave_group on group 0, which fills, clamps and
  // validates it, and then posts the state change.
  set_current(v, -1);
  return true;
}

void masked_edit_ctl::detach(view*, html::element*) {
  // The groups refer to spans of the element, so they go together with owner. Input handlers and
  // script calls test owner first and do nothing once it is null.
  groups = tool::array<group>();
  owner = nullptr;
}

void masked_edit_ctl::remeasure(view* v) {
  if (!owner || !v) return;
  // The old layout is dropped before a new one is requested, since the spans may have been
  // replaced or have changed width.
  owner->drop_layout(v);
  (void)v->request_relayout(owner, 0);
  v->refresh_element(owner);
}

// ---- the mask -----------------------------------------------------------------------

tool::ustring masked_edit_ctl::get_mask_text(view* v) {
  // The attribute is read only while mask_text is empty. Once a mask is set, by attribute or by
  // script, later calls return it without touching the content.
  if (!mask_text.is_empty() || !owner) return mask_text;
  if (!has_attribute(owner, "mask")) return mask_text;
  mask_text = attribute_text(owner, "mask");
  const tool::ustring p = attribute_text(owner, "placeholder");
  placeholder = p.is_empty() ? u' ' : p.chars()[0];
  // build_simple works from mask_text, so the member has to be filled before this call.
  build_simple(v);
  return mask_text;
}

// Replaces the whole content of the element by what mask_text describes. A run of one and the same
// mask character forms one group: "##/##/####" gives groups at offsets 0, 3 and 6 with widths 2, 2
// and 4, with "/" text nodes between them. Two different mask characters side by side, as in
// "##00", start separate groups.
void masked_edit_ctl::build_simple(view* v) {
  if (!owner) return;
  owner->unload_children(v);
  owner->remove_children(0, owner->children.length(), v);
  // The old groups refer to spans that were just removed, so the array is emptied with them.
  groups = tool::array<group>();
  const tool::wchars mask = mask_text.chars();
  tool::ustring literal;
  auto flush = [&] {
    if (literal.is_empty()) return;
    owner->append_child(text::create(literal.chars()).ptr(), v);
    literal = tool::ustring();
  };
  for (int32_t i = 0; i < mask.size();) {
    const char16_t c = mask[i];
    if (!is_group_char(c)) {
      literal.append(c);
      ++i;
      continue;
    }
    // Pending literal text has to be appended before the span, or the children would no longer
    // stand in mask order.
    flush();
    int32_t run = i;
    while (run < mask.size() && mask[run] == c) ++run;
    group g;
    // An offset into the mask, literals included. parse_value and char_fits use the same counting.
    g.start = i;
    g.width = run - i;
    g.type = type_of_mask_char(c);
    tool::handle<html::element> span = html::element::create(tag("span"));
    const tool::ustring spaces = padded(tool::wchars(), std::min(g.width, max_group_width), u' ', false);
    span->append_child(text::create(spaces.chars()).ptr(), v);
    owner->append_child(span.ptr(), v);
    g.span = span.ptr();
    groups.push(g);
    i = run;
  }
  flush();
  remeasure(v);
}

// Builds the field from a list in which a string is literal text, a nested list is a choice of
// items and a record describes one group by its "type". Entries of another kind are skipped. The
// text collected in built becomes the mask, so that parse_value can handle both kinds of mask the
// same way.
bool masked_edit_ctl::set_structured_mask(view* v, const tool::value& given) {
  // A script's array and its items are read as array and map values.
  const tool::value mask = list_of(given);
  if (!owner || !v || !mask.is_array()) return false;
  const tool::ustring old_text = mask_text;
  owner->unload_children(v);
  owner->remove_children(0, owner->children.length(), v);
  groups = tool::array<group>();
  tool::ustring built;
  for (const tool::value& item : mask.elements()) {
    if (item.is_string()) {
      owner->append_child(text::create(item.get_string().chars()).ptr(), v);
      built.append(item.get_string().chars());
      continue;
    }
    group g;
    tool::ustring span_class;
    if (const tool::value choices = list_of(item); choices.is_array()) {
      g.type = GROUP_ENUM;
      for (const tool::value& e : choices.elements()) g.items.push(e.to_string());
    } else if (is_record(item)) {
      const tool::ustring type = item.get_item(tool::chars("type", 4)).to_string();
      // Widths outside 1..100 are held to that range.
      g.width = std::clamp(param_int(item, "width", 1), 1, max_group_width);
      if (type.equals(tool::wchars(u"integer", 7))) {
        // Both types hold numbers; "leading-zero" only decides whether the group is filled with
        // zeros or with blanks.
        g.type = item.get_item(tool::chars("leading-zero", 12)).to_int() != 0 ? GROUP_ZEROS : GROUP_INTEGER;
        g.min = param_int(item, "min", unset);
        g.max = param_int(item, "max", unset);
        g.step = param_int(item, "step", unset);
      } else if (type.equals(tool::wchars(u"enum", 4))) {
        g.type = GROUP_ENUM;
        const tool::value items = list_of(item.get_item(tool::chars("items", 5)));
        if (items.is_array())
          for (const tool::value& e : items.elements()) g.items.push(e.to_string());
        else
          g.items.push(tool::ustring(u"{no items!}"));
      } else {
        // A missing or unknown type ends up here as a text group, whose "min" is a number of
        // characters and not a value.
        g.type = GROUP_TEXT;
        g.filter = item.get_item(tool::chars("filter", 6)).is_undefined() ? tool::ustring()
                                                                          : item.get_item(tool::chars("filter", 6)).to_string();
        g.min = param_int(item, "min", unset);
      }
      const tool::value cls = item.get_item(tool::chars("class", 5));
      if (!cls.is_undefined()) span_class = cls.to_string();
    } else {
      continue;
    }
    if (g.type == GROUP_ENUM) {
      // Starts at 1 so that a choice without items, or with only empty ones, still has a cell to
      // show. Otherwise the longest item sets the width, up to max_group_width.
      int32_t widest = 1;
      for (const auto& s : g.items) widest = std::max(widest, s.length());
      g.width = std::min(widest, max_group_width);
    }
    g.start = built.length();
    // Choices share '_' with text groups. The character only marks the offset as belonging to a
    // group; which input fits is decided by the group's type in char_fits, not by this character.
    const char16_t mask_char = g.type == GROUP_INTEGER ? u'#' : g.type == GROUP_ZEROS ? u'0' : u'_';
    for (int32_t i = 0; i < g.width; ++i) built.append(mask_char);
    tool::handle<html::element> span = html::element::create(tag("span"));
    if (!span_class.is_empty()) (void)span->set_attribute(attr("class"), span_class.chars(), v);
    span->append_child(text::create(padded(tool::wchars(), g.width, u' ', false).chars()).ptr(), v);
    owner->append_child(span.ptr(), v);
    g.span = span.ptr();
    groups.push(g);
  }
  if (groups.is_empty()) {
    mask_text = old_text;
    return false;
  }
  mask_value = mask;
  // Must be in place before parse_value, which walks mask_text and cuts the groups out by their
  // start. With the former mask still there the offsets would not match the new groups.
  mask_text = built;
  // From here on get_value answers with a list of group values instead of one text.
  structured = true;
  (void)parse_value(v, whole_text().chars());
  owner->request_update(v, 5);
  return true;
}

tool::ustring masked_edit_ctl::whole_text() const { return owner ? owner->text_content() : tool::ustring(); }

// ---- groups -------------------------------------------------------------------------

tool::ustring masked_edit_ctl::group_text(const group& g) const {
  html::element* span = g.span.ptr();
  return span ? span->text_content() : tool::ustring();
}

// The type decides first and the filter can only narrow it: a filter that lists letters still
// admits none into a digit group. An empty filter restricts nothing.
bool masked_edit_ctl::group_accepts(const group& g, char16_t c) const {
  bool ok = false;
  switch (g.type) {
    case GROUP_TEXT: ok = is_letter_or_digit(c); break;
    case GROUP_LETTERS: ok = is_letter(c); break;
    case GROUP_INTEGER:
    case GROUP_ZEROS: ok = is_digit(c); break;
    // The space is let through because type_char takes it as the order to move on to the next
    // item.
    case GROUP_ENUM: ok = c == u' ' || is_letter_or_digit(c); break;
    default: return false;
  }
  return ok && (g.filter.is_empty() || char_filter(g.filter.chars()).contains(c));
}

// A group covers the offsets from start up to but not including start + width. In "##/##" offset 2
// is the literal, lies in no group and fits nothing.
bool masked_edit_ctl::char_fits(char16_t c, int32_t mask_offset) const {
  for (const group& g : groups)
    if (mask_offset >= g.start && mask_offset < g.start + g.width) return group_accepts(g, c);
  return false;
}

// Pads the text by the group's type before writing it. At width 4 "7" becomes "   7" in an integer
// group and "0007" in a zero-filled one, while "ab" in a text group becomes "ab  ". An empty text
// is written as it is, without padding. g.selected is left alone, so callers that pick an item set
// it themselves.
void masked_edit_ctl::set_group_text(view* v, group& g, tool::wchars chars) {
  html::element* span = g.span.ptr();
  if (!span) return;
  tool::ustring text(chars);
  if (!chars.empty()) {
    if (g.type == GROUP_ENUM) (void)span->set_attribute(attr("value"), chars, v);
    const int32_t width = std::min(g.width, max_group_width);
    if (g.type == GROUP_INTEGER) text = padded(chars, width, u' ', true);
    else if (g.type == GROUP_ZEROS) text = padded(chars, width, u'0', true);
    else text = padded(chars, width, u' ', false);
  }
  span->set_text(v, text.chars());
  if (v) {
    if (html::element* parent = span->parent_element()) v->refresh_element(parent);
    span->drop_layout(v);
    (void)v->request_relayout(span, 0);
  }
}

// Judges the text now in the span, without its blanks. It changes nothing; leave_group and
// get_value act on the answer.
bool masked_edit_ctl::group_valid(const group& g) const {
  const tool::ustring text = trimmed(group_text(g).chars());
  switch (g.type) {
    case GROUP_TEXT:
    // A minimum above the width could never be met by typing, so it is ignored. With min 3 and
    // width 5, "ab" is invalid and "abc" is valid.
    case GROUP_LETTERS: return g.min == unset || g.min > g.width || text.length() >= g.min;
    case GROUP_INTEGER:
    case GROUP_ZEROS: {
      // Without limits even an empty group is valid. As soon as one limit is given, an empty group
      // fails, because parse_int finds no number in it.
      if (g.min == unset && g.max == unset) return true;
      int64_t n = 0;
      return parse_int(text.chars(), n) && n >= group_min(g) && n <= group_max(g);
    }
    case GROUP_ENUM:
      for (const auto& item : g.items)
        if (item.equals(text)) return true;
      return false;
    default: return true;
  }
}

// Prepares a group for editing: placeholders at the ends are stripped and replaced by blanks, so
// typing appends to the real characters only. Numbers stand at the right edge, other text at the
// left. leave_group is the counterpart and brings the placeholders back.
void masked_edit_ctl::enter_group(view* v, group& g) {
  html::element* span = g.span.ptr();
  if (!span) return;
  const tool::ustring text = trimmed(group_text(g).chars(), placeholder);
  const int32_t width = std::min(g.width, max_group_width);
  if (g.type == GROUP_ENUM && !text.is_empty()) (void)span->set_attribute(attr("value"), text.chars(), v);
  span->set_text(v, padded(text.chars(), width, u' ', is_integer_group(g.type)).chars());
  (void)span->set_state(v, STATE_CURRENT);
  if (v) v->refresh_element(span);
}

// Turns what was typed into its resting form: padding, then correction by type, then the invalid
// mark. Since typing leaves numbers padded with blanks, this is where " 7" in a zero-filled group
// becomes "07".
void masked_edit_ctl::leave_group(view* v, group& g) {
  html::element* span = g.span.ptr();
  if (!span) return;
  tool::ustring text = trimmed(group_text(g).chars());
  // An empty group is filled to its full width with placeholders, so set_group_text has nothing
  // left to pad and a blank zero-filled group does not turn into zeros.
  if (text.is_empty()) text = padded(tool::wchars(), std::min(g.width, max_group_width), placeholder, false);
  set_group_text(v, g, text.chars());
  if (span->state.has_low(STATE_CURRENT)) (void)span->clear_state(v, STATE_CURRENT);
  if (is_integer_group(g.type)) {
    int64_t n = 0;
    if (parse_int(trimmed(group_text(g).chars()).chars(), n)) {
      // The upper bound is raised to the lower one if need be, because std::clamp requires ordered
      // bounds. With max 31 a 45 becomes 31. A group that holds no number is not touched.
      const int64_t clamped = std::clamp(n, group_min(g), std::max(group_min(g), group_max(g)));
      if (clamped != n) set_group_text(v, g, decimal(clamped).chars());
    }
  } else if (g.type == GROUP_ENUM) {
    // A text that matches no item falls back to the first one, so a choice that has items shows
    // one of them after it is left.
    if (!group_valid(g)) set_group_text(v, g, g.items.is_empty() ? tool::wchars() : g.items[0].chars());
  }
  // Checked after the corrections above, so the mark stays for what they cannot repair, such as a
  // text shorter than its minimum or an empty number with limits.
  if (!group_valid(g))
    (void)span->set_state(v, 0, STATE2_INVALID);
  else if (span->state.has_high(STATE2_INVALID))
    (void)span->clear_state(v, 0, STATE2_INVALID);
  if (v) v->refresh_element(span);
}

// The old group is left while current still names it, and current is updated before the new one is
// entered. Any index is stored, even one past the last group, so code that uses current as an
// index has to check its range. The state change is posted even when the index stays the same.
void masked_edit_ctl::set_current(view* v, int32_t index) {
  if (index != current) {
    if (current >= 0 && current < groups.length()) leave_group(v, groups[current]);
    current = index;
    if (index >= 0 && index < groups.length()) enter_group(v, groups[index]);
  }
  if (owner) post_event(v, owner, owner, evt_state_change, index, true);
}

// Adds one character to a group's text, or picks an item in a choice. It does not ask
// group_accepts; on_key does that for the typed character. False means that nothing was changed.
bool masked_edit_ctl::type_char(view* v, int32_t index, char16_t c) {
  if (index < 0 || index >= groups.length()) return false;
  group& g = groups[index];
  html::element* span = g.span.ptr();
  if (!span) return false;
  const int32_t width = std::min(g.width, max_group_width);
  switch (g.type) {
    case GROUP_TEXT:
    case GROUP_LETTERS: {
      tool::ustring text = trimmed(group_text(g).chars());
      // A full group starts over: with "12" in a two-digit group, typing 5 gives "5" and not
      // "125".
      if (text.length() >= width) text = tool::ustring();
      text.append(c);
      span->set_text(v, padded(text.chars(), width, u' ', false).chars());
      break;
    }
    case GROUP_INTEGER:
    case GROUP_ZEROS: {
      tool::ustring text = trimmed(group_text(g).chars());
      if (text.length() >= width) text = tool::ustring();
      text.append(c);
      int64_t n = 0;
      if (parse_int(text.chars(), n)) {
        // Limits given in the mask apply while typing: with max 31, a 4 followed by a 5 gives 45
        // and is shown as 31.
        if (g.max != unset && n > g.max) text = decimal(g.max);
        else if (g.min != unset && n < g.min) text = decimal(g.min);
      }
      // Padded with blanks even in a zero-filled group. With "07" the text would count as full and
      // the next digit would start over instead of making 75.
      span->set_text(v, padded(text.chars(), width, u' ', true).chars());
      if (span->state.has_high(STATE2_INVALID)) (void)span->clear_state(v, 0, STATE2_INVALID);
      break;
    }
    case GROUP_ENUM: {
      const int32_t count = g.items.length();
      // Without items a space (or any character) selects nothing.
      if (count == 0) return false;
      if (c == u' ') {
        // Starts at the first item when none is selected and wraps from the last to the first.
        const int32_t next = g.selected < 0 ? 0 : (g.selected + 1) % count;
        set_group_text(v, g, g.items[next].chars());
        g.selected = next;
        return true;
      }
      const char16_t wanted = char16_t(tool::uchar_to_upper(c));
      bool found = false;
      // Looks for an item with the typed first letter, ignoring case, beginning behind the
      // selected one and reaching the selected one last. With "May", "March", "June" and May
      // selected, m finds March, and a second m comes back to May. With nothing selected, -1 + 1
      // makes the search begin at item 0.
      for (int32_t i = 1; i <= count && !found; ++i) {
        const int32_t at = ((g.selected < 0 ? -1 : g.selected) + i) % count;
        const tool::ustring& item = g.items[at];
        if (item.is_empty() || char16_t(tool::uchar_to_upper(item.chars()[0])) != wanted) continue;
        span->set_text(v, padded(item.chars(), width, u' ', false).chars());
        g.selected = at;
        found = true;
      }
      if (!found) return false;
      break;
    }
    default: return false;
  }
  if (v) {
    if (html::element* parent = span->parent_element()) v->refresh_element(parent);
    span->drop_layout(v);
    (void)v->request_relayout(span, 0);
  }
  return true;
}

// Erases one step backwards while the text keeps its length, so the group does not shrink on
// screen. A choice is blanked at once, as its items are not edited by character.
void masked_edit_ctl::clear_group(view* v, group& g) {
  html::element* span = g.span.ptr();
  if (!span) return;
  tool::ustring text = group_text(g);
  if (trimmed(text.chars()).is_empty()) return;
  tool::ustring out;
  switch (g.type) {
    case GROUP_TEXT:
    case GROUP_LETTERS: {
      out = text;
      // The last character that is not blank is overwritten with a blank: "abc " becomes "ab  ".
      for (int32_t i = out.length() - 1; i >= 0; --i)
        if (!tool::is_space(out.chars()[i])) {
          tool::ustring changed(out.chars().substr(0, i));
          changed.append(u' ');
          changed.append(out.chars().substr(i + 1));
          out = changed;
          break;
        }
      break;
    }
    case GROUP_INTEGER:
    case GROUP_ZEROS:
      // Digits move one place to the right and the last one drops out: "12" becomes " 1", or "01"
      // in a zero-filled group.
      out.append(g.type == GROUP_ZEROS ? u'0' : u' ');
      out.append(text.chars().substr(0, std::max(0, text.length() - 1)));
      break;
    case GROUP_ENUM: out = padded(tool::wchars(), text.length(), u' ', false); break;
    default: return;
  }
  span->set_text(v, out.chars());
  if (v) v->refresh_element(span);
}

bool masked_edit_ctl::spin(view* v, int32_t key, bool ctrl, bool shift) {
  // 1 and -1 move by one, 2 and -2 go to the upper and lower end.
  int32_t step = 0;
  switch (key) {
    case KEY_DOWN: step = -1; break;
    case KEY_UP: step = 1; break;
    case KEY_HOME: step = -2; break;
    case KEY_END: step = 2; break;
    default: return false;
  }
  if (ctrl || shift || current < 0 || current >= groups.length() || !owner) return false;
  {
    // Keeps the element alive while handlers run, since they may remove it from the document.
    tool::handle<html::element> hold(owner);
    // The step sits in the upper 16 bits and the group index in the lower 16. Going through
    // uint16_t keeps a negative step from spreading: step -1 in group 2 gives 0xFFFF0002.
    event_behavior evt(owner, owner, evt_spin, int32_t(uint32_t(uint16_t(int16_t(step))) << 16 | uint32_t(current & 0xFFFF)));
    tool::value value;
    (void)get_value(v, owner, value);
    evt.data = value;
    // A handler that takes the event supplies the new value in evt.data, and the built-in stepping
    // below is skipped.
    if (v && v->send_event(evt)) return set_value(v, owner, evt.data);
  }
  group& g = groups[current];
  if (is_integer_group(g.type)) {
    int64_t n = 0;
    // A blank group counts as 0, so Up in an empty "##" group without limits gives 1.
    if (!parse_int(group_text(g).chars(), n)) n = 0;
    const int64_t lo = group_min(g), hi = group_max(g);
    switch (step) {
      case -2: n = lo; break;
      case 2: n = hi; break;
      // Steps wrap at the limits: in a "##" group without limits, Up from 99 gives 0 and Down from
      // 0 gives 99.
      case 1: n = n + 1 > hi ? lo : n + 1; break;
      default: n = n - 1 < lo ? hi : n - 1; break;
    }
    set_group_text(v, g, decimal(n).chars());
    return true;
  }
  if (g.type == GROUP_ENUM) {
    const int32_t count = g.items.length();
    if (count == 0) {
      set_group_text(v, g, tool::wchars());
      return true;
    }
    const tool::ustring text = trimmed(group_text(g).chars());
    // The position is found from the shown text and not from g.selected, because parse_value
    // changes the text without updating that index. A text that matches no item counts as item 0.
    int32_t at = 0;
    for (int32_t i = 0; i < count; ++i)
      if (g.items[i].equals(text)) at = i;
    switch (step) {
      case -2: at = 0; break;
      case 2: at = count - 1; break;
      case 1: at = (at + 1) % count; break;
      // Adding count before the remainder keeps the result from going negative: with 3 items, Down
      // from 0 gives (0 + 3 - 1) % 3 = 2.
      default: at = (at + count - 1) % count; break;
    }
    set_group_text(v, g, g.items[at].chars());
    g.selected = at;
    return true;
  }
  return false;
}

// ---- values -------------------------------------------------------------------------

bool masked_edit_ctl::parse_value(view* v, tool::wchars text) {
  const tool::ustring mask = get_mask_text(v);
  if (mask.is_empty()) return false;
  tool::ustring shown;
  int32_t next = 0;
  for (int32_t i = 0; i < mask.length(); ++i) {
    const char16_t m = mask.chars()[i];
    if (!is_group_char(m)) {
      shown.append(m);
      continue;
    }
    while (next < text.size() && !is_letter_or_digit(text[next]) && text[next] != placeholder) ++next;
    // A text that is too short leaves the remaining places to the placeholder.
    if (next >= text.size()) {
      shown.append(placeholder);
      continue;
    }
    // The character is consumed even if it does not fit; its place is then left blank and the next
    // one goes to the next place.
    const char16_t c = text[next++];
    if (c == placeholder) shown.append(placeholder);
    else if (!char_fits(c, i)) shown.append(u' ');
    else shown.append(c);
  }
  for (group& g : groups) {
    // shown has one character for each one of the mask, so a group's start and width cut out its
    // part directly.
    const int32_t from = std::clamp(g.start, 0, shown.length());
    const int32_t count = std::clamp(g.width, 0, shown.length() - from);
    set_group_text(v, g, shown.chars().substr(from, count));
  }
  return true;
}

tool::value masked_edit_ctl::group_value(int32_t index) const {
  if (index < 0 || index >= groups.length()) return tool::value();
  const group& g = groups[index];
  const tool::ustring text = trimmed(group_text(g).chars());
  // An empty group gives undefined, which a caller can tell apart from the number 0.
  if (text.is_empty()) return tool::value();
  if (is_integer_group(g.type)) {
    int64_t n = 0;
    if (!parse_int(text.chars(), n)) return tool::value();
    return tool::value::from_int(int32_t(std::clamp<int64_t>(n, -int64_t(largest_int) - 1, largest_int)));
  }
  return tool::value::from_string(text);
}

bool masked_edit_ctl::set_group_value(view* v, int32_t index, const tool::value& value) {
  if (index < 0 || index >= groups.length()) return false;
  group& g = groups[index];
  if (is_integer_group(g.type)) {
    // Undefined empties the group. Limits are not applied here; a number out of range is corrected
    // by leave_group.
    set_group_text(v, g, value.is_undefined() ? tool::wchars() : decimal(value.get_int()).chars());
    return true;
  }
  if (g.type != GROUP_TEXT && g.type != GROUP_LETTERS && g.type != GROUP_ENUM) return false;
  const tool::ustring text = value.to_string();
  if (g.type == GROUP_ENUM) {
    // Reset first, so that a text matching no item leaves nothing selected and the next letter
    // typed searches from the first item.
    g.selected = -1;
    for (int32_t i = 0; i < g.items.length(); ++i)
      if (g.items[i].equals(text)) g.selected = i;
  }
  set_group_text(v, g, text.chars().substr(0, std::min(text.length(), g.width)));
  return true;
}

bool masked_edit_ctl::get_value(view* v, html::element*, tool::value& out) {
  if (get_mask_text(v).is_empty()) {
    out = tool::value();
    return true;
  }
  if (structured) {
    // A structured mask gives one entry per group, undefined for an empty one, and does not check
    // validity.
    out = tool::value::make_array(groups.length());
    for (int32_t i = 0; i < groups.length(); ++i) (void)out.set_element(i, group_value(i));
    return true;
  }
  // For a plain mask a single invalid group makes the whole value undefined; otherwise the value
  // is the shown text with its literals, such as "12/34".
  for (const group& g : groups)
    if (!group_valid(g)) {
      out = tool::value();
      return true;
    }
  out = tool::value::from_string(whole_text());
  return true;
}

bool masked_edit_ctl::set_group_values(view* v, const tool::value& values) {
  const tool::value list = list_of(values);
  // Checked before the first group is written, so a list of another length changes nothing.
  if (!list.is_array() || list.size() != groups.length()) return false;
  bool all = true;
  for (int32_t i = 0; i < groups.length() && all; ++i) all = set_group_value(v, i, list.elements()[i]);
  remeasure(v);
  return all;
}

bool masked_edit_ctl::set_value(view* v, html::element*, const tool::value& value) {
  // A list with one entry per group is written group by group; anything else is taken as text and
  // spread over the mask.
  if (set_group_values(v, value)) return true;
  const tool::ustring text = value.is_undefined() ? tool::ustring() : value.to_string();
  return parse_value(v, text.chars());
}

// ---- notifications and the clipboard -------------------------------------------------

void masked_edit_ctl::post_input(view* v, int32_t reason) {
  // The reasons used here are 0 for typing and spinning, 1 for a paste, 2 for erasing inside a
  // group and 3 for clearing the whole field.
  if (owner) post_event(v, owner, owner, evt_input, reason);
}

// Offers the incoming text to handlers before it is used. It is replaced only if a handler takes
// the event; otherwise text stays as it was and the answer is false. Callers ignore that answer,
// so false does not stop the input.
bool masked_edit_ctl::send_changing(view* v, int32_t reason, tool::ustring& text) {
  if (!v || !owner) return false;
  tool::handle<html::element> hold(owner);
  event_behavior evt(owner, owner, evt_changing, reason);
  evt.data = tool::value::from_string(text);
  if (!v->send_event(evt)) return false;
  text = evt.data.to_string();
  return true;
}

bool masked_edit_ctl::copy(view* v) {
  if (get_mask_text(v).is_empty()) return false;
  return clipboard::put_text(whole_text().chars());
}

bool masked_edit_ctl::cut(view* v) {
  // Nothing is cleared unless the text has reached the clipboard.
  if (!copy(v)) return false;
  (void)parse_value(v, tool::wchars());
  return true;
}

bool masked_edit_ctl::paste(view* v) {
  if (!owner || is_readonly(v, owner) || !clipboard::has_formats(clipboard::FORMAT_TEXT)) return false;
  tool::ustring text = clipboard::get_text();
  (void)send_changing(v, 1, text);
  if (!parse_value(v, text.chars())) return false;
  remeasure(v);
  post_input(v, 1);
  return true;
}

// ---- input --------------------------------------------------------------------------

bool masked_edit_ctl::on_key(view* v, html::element* el, event& evt) {
  if (evt.is_sinking() || !owner || el != owner) return false;
  html::element* target = evt.get_target();
  if (!(target && is_within(target, el)) && !el->state.has_low(STATE_CURRENT)) return false;
  const int32_t mods = evt.modifiers() & ~MOD_EXTENDED;
  const bool ctrl = (mods & MOD_CTRL) != 0, shift = (mods & MOD_SHIFT) != 0;
  if (evt.cmd() == key_press) {
    const char16_t c = char16_t(evt.key_code());
    // Control codes and DEL are not text; erasing is done by the Backspace and Delete keys in the
    // key_down part.
    if (c == 0x7F || c < 0x20 || !editable(v) || evt.is_alt_only()) return false;
    if (current < 0) current = 0;
    if (groups.is_empty()) return false;
    // current may lie past the last group, as set_current stores any index. The array is known not
    // to be empty here.
    const int32_t at = std::min(current, groups.length() - 1);
    if (!group_accepts(groups[at], c)) {
      beep(0x30);
      return false;
    }
    tool::ustring text(&c, 1);
    (void)send_changing(v, 0, text);
    bool taken = false;
    bool move_focus = false;
    for (char16_t ch : text.chars()) {
      if (!type_char(v, at, ch)) continue;
      taken = true;
      const group& g = groups[at];
      // A full group hands over to the next: in "##" a 1 stays and a following 2 moves on. Choices
      // are left out, because the length of an item says nothing about whether the user is done.
      // After the last group the focus goes to the next element in tab order.
      if (g.type >= GROUP_TEXT && g.type <= GROUP_ZEROS &&
          trimmed(group_text(g).chars()).length() >= std::min(g.width, max_group_width)) {
        if (at + 1 < groups.length()) set_current(v, at + 1);
        else move_focus = true;
      }
    }
    if (move_focus && v) {
      bool wrapped = false;
      if (html::element* next = v->next_in_tab_order(0, el, wrapped)) (void)v->set_focus(next, 2, false);
    }
    // Posted once per key, however many characters a handler put in place of the typed one.
    if (taken) post_input(v, 0);
    return true;
  }
  if (evt.cmd() != key_down) return false;
  if (mods & MOD_ALT) return false;
  const int32_t key = evt.key_code();
  switch (key) {
    case KEY_A:
      if (ctrl) {
        // -1 stands for the whole field, so a following Backspace clears all groups and not just
        // one.
        set_current(v, -1);
        return true;
      }
      break;
    case 67:
      if (ctrl && copy(v)) return true;
      break;
    case 86:
      if (ctrl && editable(v) && paste(v)) return true;
      break;
    case 88:
      if (ctrl && editable(v) && cut(v)) return true;
      break;
    case key_insert:
      if (shift && editable(v) && paste(v)) return true;
      if (ctrl && editable(v) && cut(v)) return true;
      break;
    case key_backspace:
      if (!editable(v)) return false;
      if (current >= 0 && current < groups.length()) {
        clear_group(v, groups[current]);
        post_input(v, 2);
        // Once the group is blank, editing goes on in the one before it. A zero-filled group ends
        // at "00", which is not blank, so it stays current.
        if (trimmed(group_text(groups[current]).chars()).is_empty() && current > 0) set_current(v, current - 1);
      } else {
        (void)parse_value(v, tool::wchars());
        post_input(v, 3);
      }
      if (v) v->refresh_element(el);
      return true;
    case key_delete:
      if (!editable(v)) return false;
      (void)parse_value(v, tool::wchars());
      post_input(v, 3);
      return true;
    case KEY_RIGHT:
      // At the last group the key is reported as not handled. From -1 Right enters the first
      // group, and Left the last one.
      if (groups.is_empty() || current >= groups.length() - 1) return false;
      set_current(v, current < 0 ? 0 : current + 1);
      return true;
    case KEY_LEFT:
      if (groups.is_empty() || current == 0) return false;
      set_current(v, current < 0 ? groups.length() - 1 : current - 1);
      return true;
    case key_left_shift:
    case key_right_shift: {
      style* s = el->used_style_of(v);
      if (ctrl && s && s->character.direction != style_unset) {
        (void)el->set_attribute(attr("dir"), key == key_left_shift ? tool::wchars(u"ltr", 3) : tool::wchars(u"rtl", 3), v);
        if (v) v->ensure_size(el);
        return true;
      }
      break;
    }
    default: break;
  }
  // Without a current group the arrow keys work on the first one.
  if (current < 0) current = 0;
  if (current < groups.length() && editable(v) && spin(v, key, ctrl, shift)) {
    if (v) v->refresh_element(el);
    post_input(v, 0);
    return true;
  }
  return false;
}

bool masked_edit_ctl::on_mouse(view* v, html::element* el, event& evt) {
  if (evt.is_sinking() || !owner || el != owner || evt.event_group() != EVENT_GROUP_MOUSE || !v) return false;
  auto& m = static_cast<event_mouse&>(evt);
  const bool main_button = m.buttons_word == 1;
  html::element* target = evt.get_target();
  // Only a hit on a group's span itself names that group. Literal text and the field around it
  // give -1, the whole field.
  auto group_of = [&](html::element* t) {
    for (int32_t i = 0; i < groups.length(); ++i)
      if (t && groups[i].span.ptr() == t) return i;
    return -1;
  };
  switch (evt.cmd()) {
    case MOUSE_DOWN:
      if (!main_button) return false;
      (void)v->set_focus(el, reason_mouse, false);
      // Comes after the focus, which was set with reason_mouse: on_focus then does not jump to the
      // first group, and the press decides which one is current.
      set_current(v, group_of(target));
      v->set_capture(el);
      return true;
    case MOUSE_MOVE:
      // Dragging off the group onto the field itself widens the selection to the whole field.
      if (main_button && target == el && current >= 0) set_current(v, -1);
      return false;
    case MOUSE_UP:
      if (main_button && target == el) v->release_capture(el);
      return false;
    case MOUSE_DCLICK:
      if (!main_button) return false;
      set_current(v, -1);
      return true;
    case MOUSE_WHEEL: {
      const double delta = evt.wheel_delta();
      if (delta == 0) return false;
      set_current(v, current < 0 ? 0 : current);
      // The wheel is played back as an Up or Down key, so on_key's checks, wrapping and input
      // notification apply to it as well.
      tool::handle<event_key> key(new event_key(el, key_down, delta < 0 ? KEY_DOWN : KEY_UP, 0));
      return on_key(v, el, *key);
    }
    default: return false;
  }
}

bool masked_edit_ctl::on_focus(view* v, html::element* el, event& evt) {
  if (evt.is_sinking() || !owner || el != owner) return false;
  if (v) v->refresh_element(el);
  const uint32_t code = evt.cmd();
  if (code != focus_out && code != focus_in) return false;
  // Losing the focus makes no group current, and that runs leave_group on the last edited one, so
  // its text is padded, clamped and validated at this point.
  if (code == focus_out) set_current(v, -1);
  else if (evt.reason() != reason_mouse) set_current(v, 0);
  el->register_with_view(v);
  if (el->tag_id() == tag("caption") && el->parent_element()) el->parent_element()->register_with_view(v);
  return true;
}

bool masked_edit_ctl::on_command(view* v, html::element* el, event& evt) {
  // The target hears commands in the sinking pass of the command route.
  if (!owner || el != owner || evt.event_group() != EVENT_GROUP_COMMAND) return false;
  const uint32_t phase = evt.cmd();
  if (phase != cmd_query && phase != cmd_execute) return false;
  const tool::ustring name = evt.command_name();
  const bool is_cut = name == commands::edit_cut(), is_copy = name == commands::edit_copy(),
             is_paste = name == commands::edit_paste();
  if (phase == cmd_query) {
    bool enabled = is_cut || is_copy;
    if (is_paste) enabled = editable(v) && clipboard::has_formats(clipboard::FORMAT_TEXT);
    // The answer to a query is 0 for an available command and 2 for one that is not.
    evt.set_result(tool::value::from_int(enabled ? 0 : 2));
    return true;
  }
  if (is_cut) return cut(v);
  if (is_copy) return copy(v);
  if (is_paste) return paste(v);
  return false;
}

namespace {

// Null when the asset belongs to another kind of control; the callers test for that.
masked_edit_ctl* masked_of(vom_asset_t* self) { return dynamic_cast<masked_edit_ctl*>(ctl::from_vom_asset(self)); }

// "mask" takes a text or a list; other values are refused.
int32_t set_mask_member(vom_asset_t* self, const vorlix_value* value) {
  // The type is checked here because the call below accepts any single argument and quietly
  // ignores a value that is neither text nor list.
  const tool::value& given = *reinterpret_cast<const tool::value*>(value);
  if (!given.is_string() && !is_list(given)) return 0;
  tool::value answer;
  return run_named_call(self, "mask", 1, value, reinterpret_cast<vorlix_value*>(&answer));
}

// "value": every group's value in a list.
int32_t get_groups_member(vom_asset_t* self, vorlix_value* result) {
  masked_edit_ctl* editor = masked_of(self);
  if (!editor) return 0;
  // Gives a list for plain masks too, unlike get_value, which answers with one text for those.
  tool::value out = tool::value::make_array(0);
  for (int32_t i = 0; i < editor->groups.length(); ++i) (void)out.set_element(i, editor->group_value(i));
  *reinterpret_cast<tool::value*>(result) = out;
  return 1;
}

// Written as a list with one value per group; undefined clears the value.
int32_t set_groups_member(vom_asset_t* self, const vorlix_value* value) {
  masked_edit_ctl* editor = masked_of(self);
  // After detach owner is null and there is no view, so the write is refused.
  view* v = editor && editor->owner ? editor->owner->get_view() : nullptr;
  if (!v) return 0;
  const tool::value& given = *reinterpret_cast<const tool::value*>(value);
  if (given.is_undefined()) {
    (void)editor->parse_value(v, tool::wchars());
    v->refresh_element(editor->owner);
    return 1;
  }
  return editor->set_group_values(v, given) ? 1 : 0;
}

}  // namespace

const vom_passport_t* masked_edit_ctl::om_describe() const {
  // Atoms belong to the calling thread's script runtime.
  thread_local const vom_method_def_t methods[] = {
      VX_NAMED_METHOD("selectAll", 0),     VX_NAMED_METHOD("selectGroup", 1), VX_NAMED_METHOD("setGroupValue", 2),
      VX_NAMED_METHOD("getGroupValue", 1), VX_NAMED_METHOD("groupType", 1),
  };
  thread_local const vom_property_def_t properties[] = {
      VX_NAMED_PROPERTY("groupsCount"),
      VX_NAMED_RW_PROPERTY("currentGroup"),
      vom_property_def_t{0, vorlix::name_atom("mask"), VX_NAMED_GETTER("mask"), &set_mask_member},
      vom_property_def_t{0, vorlix::name_atom("value"), &get_groups_member, &set_groups_member},
  };
  // The passport keeps plain pointers to the two tables, so they need the same thread-long
  // lifetime. The counts 5 and 4 are written by hand and must follow each entry added or removed
  // above.
  thread_local const vom_passport_t passport{vorlix::name_atom("masked"), methods, 5, properties, 4,
                                             nullptr, nullptr, nullptr};
  return &passport;
}

// Members are told apart by name and number of arguments: "mask" without one reads the list given
// earlier, with one it sets the mask. The two-argument and optional-argument members have to be
// answered before the test that lets only single-argument calls through.
bool masked_edit_ctl::on_script_call(view* v, html::element* el, method_params& params) {
  if (!owner || el != owner) return false;
  const int32_t argc = params.arguments.length();
  const tool::string& name = params.name;
  auto is = [&](const char* n) { return name == tool::string(n); };
  if (is("mask") && argc == 0) {
    params.result = mask_value;
    return true;
  }
  // The script class's members (answered where their arity differs from
  // the older calls below).
  auto reply = [&](const tool::value& value) {
    params.result = value;
    return true;
  };
  // The group a member names: undefined (or no argument) for the current one.
  auto group_index = [&]() {
    return argc == 0 || params.arguments[0].is_undefined() ? current : params.arguments[0].to_int();
  };
  if (is("selectAll") && argc == 0) {
    if (!v) return reply(tool::value::from_bool(false));
    set_current(v, -1);
    v->refresh_element(el);
    return reply(tool::value::from_bool(true));
  }
  if (is("groupsCount") && argc == 0) return reply(tool::value::from_int(groups.length()));
  if (is("currentGroup") && argc == 0) return reply(tool::value::from_int(current));
  if (is("currentGroup") && argc == 1) {
    if (!v) return reply(tool::value::from_bool(false));
    set_current(v, params.arguments[0].to_int());
    v->refresh_element(el);
    return reply(tool::value::from_bool(true));
  }
  if (is("getGroupValue") && argc <= 1) return reply(group_value(group_index()));
  if (is("groupType") && argc <= 1) {
    const int32_t index = group_index();
    // Indexed by type - 1, so the order must match the group type constants; the range test below
    // guards the lookup.
    static const char16_t* const types[] = {u"_", u"@", u"#", u"0", u"|"};
    if (index < 0 || index >= groups.length() || groups[index].type < 1 || groups[index].type > 5)
      return reply(tool::value());
    return reply(tool::value::from_string(tool::ustring(types[groups[index].type - 1])));
  }
  if (is("setGroupValue") && argc == 2) {
    const int32_t index = group_index();
    if (index < 0 || index >= groups.length()) return reply(tool::value::from_bool(false));
    const bool ok = set_group_value(v, index, params.arguments[1]);
    if (ok && v) v->refresh_element(el);
    return reply(tool::value::from_bool(ok));
  }
  if (argc != 1) return false;
  const tool::value& arg = params.arguments[0];
  if (is("mask")) {
    if (arg.is_string()) {
      // Decided: a string mask rebuilds the groups and the content, as the
      // "mask" attribute does at attach.
      mask_text = arg.get_string();
      build_simple(v);
    } else if (is_list(arg)) {
      (void)set_structured_mask(v, arg);
    }
    return true;
  }
  if (is("copy")) {
    // An argument of 0 only asks whether the operation is possible; another number carries it out
    // and then focuses the field. "paste" below works the same way.
    if (arg.to_int() == 0) {
      params.result = tool::value::from_bool(true);
      return true;
    }
    params.result = tool::value::from_bool(copy(v));
    if (v) (void)v->set_focus(el, 0, false);
    return true;
  }
  if (is("paste")) {
    if (arg.to_int() == 0) {
      params.result = tool::value::from_bool(editable(v) && clipboard::has_formats(clipboard::FORMAT_TEXT));
      return true;
    }
    params.result = tool::value::from_bool(paste(v));
    if (v) (void)v->set_focus(el, 0, false);
    return true;
  }
  if (is("selectAll")) {
    if (arg.to_int() != 0) {
      set_current(v, -1);
      if (v) v->refresh_element(el);
    } else {
      params.result = tool::value::from_bool(true);
    }
    return true;
  }
  if (is("selectGroup")) {
    // Undefined selects the field as a whole.
    set_current(v, arg.is_undefined() ? -1 : arg.to_int());
    if (v) v->refresh_element(el);
    params.result = tool::value::from_bool(v != nullptr);
    return true;
  }
  return false;
}

void register_masked_edit_behavior() { register_one<masked_edit_ctl>("masked-edit"); }

}  // namespace html::behavior
