// What an element tells screen readers: its control type, name,
// description, value and children. aria-* attributes (own or supplied by
// the style) come first, then the behaviors, then the element's own text.

#include <cstdint>

#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/known_names.h"
#include "html/dom/view.h"

namespace html {

namespace {

// Plain is treated as no answer: control_type() passes over a behavior that reports it, and
// accessible_name() gives no control-based name for it.
constexpr int32_t control_type_plain = 1;
constexpr int32_t control_type_tooltip = 33;
constexpr int32_t control_type_image = 39;
constexpr int32_t control_type_hidden_input = 34;
constexpr int32_t control_type_button_like = 26;
constexpr int32_t control_type_labelling_parent = 38;
// accessible_children() lists elements with these two tags even while they are not visible.
constexpr int32_t tag_menu = 42;
constexpr int32_t tag_popup = 102;

// Exact, case-sensitive comparison. The test of s[i] stops the loop at the literal's end, and the
// final test refuses a text that is only a prefix: "tool" against "tooltip" leaves s[4] as 't', so
// false.
bool equals_ascii(tool::wchars text, const char* s) {
  int32_t i = 0;
  for (; i < text.size(); ++i)
    if (!s[i] || text.start[i] != char16_t(uint8_t(s[i]))) return false;
  return s[i] == 0;
}

bool is_space(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xA0; }

// The result is a view into the caller's text, so that text must outlive it. An all-blank text
// gives an empty view.
tool::wchars trimmed(tool::wchars t) {
  while (t.size() && is_space(t.start[0])) t = tool::wchars(t.start + 1, t.size() - 1);
  while (t.size() && is_space(t.start[t.size() - 1])) t = tool::wchars(t.start, t.size() - 1);
  return t;
}

tool::ustring rendered_text(const element* el) {
  tool::ustring out;
  el->append_plain_text(out, true);
  // A new string is made here because the trimmed view points into the local `out`.
  return tool::ustring(trimmed(out.chars()));
}

// The texts of the elements a blank-separated id list names, trimmed and
// joined by one blank; ids that name nothing are skipped.
bool texts_of_ids(element* from, view* v, tool::wchars ids, tool::ustring& out) {
  // Cleared up front, so a false return leaves `out` empty whatever it held before.
  out.clear();
  document* doc = from->get_document();
  int32_t i = 0, n = ids.size();
  while (i < n) {
    while (i < n && ids.start[i] == u' ') ++i;
    int32_t start = i;
    while (i < n && ids.start[i] != u' ') ++i;
    // Reached with an empty id only after trailing blanks, when i is already n and the loop ends.
    // Only U+0020 separates ids; a tab stays part of one.
    if (i == start) continue;
    tool::wchars id(ids.start + start, i - start);
    // With a document the whole document is searched by id, otherwise the search starts at `from`.
    // The second lookup also accepts a name.
    element* found = doc ? doc->get_element_by_id(id) : from->find_by_id(id, true, true);
    if (!found) found = from->find_by_id_or_name(id, nullptr, true);
    if (!found) continue;
    tool::ustring text = found->get_text_via_behaviors(v);
    tool::wchars t = trimmed(text.chars());
    if (t.size() == 0) continue;
    // The blank is added only before a later non-empty text, so the result never starts with a
    // separator, and skipped ids leave no double one.
    if (!out.is_empty()) out.append(u' ');
    out.append(t);
  }
  return !out.is_empty();
}

}  // namespace

// The first behavior with a type other than plain decides. After that come the tooltip role
// (view-owned elements only), the image layout class and the hidden input type, in that order; 0
// means no control type.
int32_t element::control_type() const {
  // The next behavior is fetched before the current one is called, so the walk does not depend on
  // the current one still being linked afterwards. The other behavior loops here do the same.
  for (tool::handle<ctl> b = behaviors, after = next_of(b); b; b = after, after = next_of(b)) {
    int32_t t = b->control_type();
    if (t != control_type_plain) return t;
  }
  tool::ustring text;
  if (is_view_owned() && attributes.try_get(known::attr_role, text) && equals_ascii(text.chars(), "tooltip"))
    return control_type_tooltip;
  if (get_layout_class() == layout_class::image) return control_type_image;
  int32_t t = tag_id();
  if ((t == TAG_INPUT || t == known::tag_widget) && attributes.try_get(ATTR_TYPE, text) &&
      equals_ascii(text.chars(), "hidden"))
    return control_type_hidden_input;
  return 0;
}

// The result of used_style_of is dropped; it is called for its effect, and must come before
// control_type() reads the behaviors and the layout class.
int32_t element::control_type_for_view(view* v) {
  (void)used_style_of(v);
  return control_type();
}

// Sources are tried from the most explicit to the least: aria-label, aria-labelledby, a text
// block's own text, then sources that depend on the control type. An empty aria-label counts as
// absent.
bool element::accessible_name(view* v, tool::ustring& out) {
  tool::ustring text;
  if (get_attribute_with_style(known::attr_aria_label, text) && !text.is_empty()) {
    out = text;
    return true;
  }
  if (is_text_block()) {
    // A text block falls back to its own text when the labels give none.
    if (get_attribute_with_style(known::attr_aria_labelledby, text) && texts_of_ids(this, v, text.chars(), out))
      return true;
    out = rendered_text(this);
    if (!out.is_empty() || focus_tab_index(v)) return !out.is_empty();
  } else if (get_attribute_with_style(known::attr_aria_labelledby, text)) {
    // For anything but a text block, aria-labelledby is final: if its ids give no text, the
    // element has no name and nothing below is tried.
    return texts_of_ids(this, v, text.chars(), out);
  }
  int32_t t = control_type_for_view(v);
  if (t == 0 || t == control_type_plain) return false;
  // Buttons are named by their own content, before any label element is looked for.
  if (t == control_type_button_like || tag_id() == TAG_BUTTON) {
    out = rendered_text(this);
    return !out.is_empty();
  }
  tool::ustring id = get_id();
  // An element with an id relies on its label alone: without a label the parent below is not
  // tried, and with one the answer is true even if the label's text is empty.
  if (!id.is_empty()) {
    element* label = find_for_target(id.chars(), nullptr);
    if (!label) return false;
    out = rendered_text(label);
    return true;
  }
  element* p = parent_element();
  // Without an id, a parent of the labelling type lends its whole rendered text.
  if (p && p->control_type() == control_type_labelling_parent) {
    out = rendered_text(p);
    return true;
  }
  return false;
}

bool element::accessible_description(view* v, tool::ustring& out) {
  tool::ustring text;
  if (get_attribute_with_style(known::attr_aria_description, text) && !text.is_empty()) {
    out = text;
    return true;
  }
  // Once aria-describedby is present its outcome is the answer, with no further fallback.
  if (get_attribute_with_style(known::attr_aria_describedby, text)) return texts_of_ids(this, v, text.chars(), out);
  return false;
}

bool element::accessible_value(view* v, tool::ustring& out) {
  // Holds the element while behaviors run, since their code could release the last other reference
  // to it.
  tool::handle<element> keep(this);
  for (tool::handle<ctl> b = behaviors, after = next_of(b); b; b = after, after = next_of(b))
    if (b->value_as_text(v, this, out)) return true;
  return false;
}

bool element::accessible_children(tool::array<tool::handle<node>>& out) {
  // A text block with text is read as one piece of text.
  if (is_text_block() && !rendered_text(this).is_empty()) {
    // An empty list with a true result tells the caller that there is nothing to descend into.
    out.size(0);
    return true;
  }
  // Behaviors that present their own children (a dropdown's list) first.
  for (tool::handle<ctl> b = behaviors, after = next_of(b); b; b = after, after = next_of(b))
    if (b->accessible_children(this, out)) return true;
  // Blank text and non-text, non-element nodes such as comments are left out. An element needs a
  // view, and must be visible unless it is one of the two tags above.
  for (const auto& c : children) {
    if (!c->is_element()) {
      if (c->is_text() && !c->is_blank()) out.push(c);
      continue;
    }
    element* el = static_cast<element*>(c.ptr());
    view* v = el->get_view();
    if (!v) continue;
    int32_t t = el->tag_id();
    if (el->is_visible(v) || t == tag_menu || t == tag_popup) out.push(c);
  }
  return true;
}

namespace {

// Children laid out side by side: a horizontal flow's, or a text block's
// inline content.
bool lays_out_in_a_row(const element* el) {
  const element::layout_class c = el->get_layout_class();
  return el->is_horizontal_block() || c == element::layout_class::horizontal ||
         c == element::layout_class::text_block;
}

}  // namespace

// Directions 1 and 2 step back and forward where the parent stacks its children, 3 and 4 where it
// lays them in a row; the wrong axis gives null. In a horizontal parent, 1 gives null and 3 the
// previous sibling. Directions 5 to 8 ignore the parent's layout.
node* element::accessible_navigate(view* v, int32_t direction) {
  element* p = parent_element();
  switch (direction) {
    case 1:
    case 2:
      if (!p || !p->is_block() || lays_out_in_a_row(p)) return nullptr;
      return direction == 1 ? prev_layout_sibling() : next_layout_sibling();
    case 3:
    case 4:
      if (!p || !lays_out_in_a_row(p)) return nullptr;
      return direction == 3 ? prev_layout_sibling() : next_layout_sibling();
    case 5: return next_layout_sibling();
    case 6: return prev_layout_sibling();
    case 7: return first_rendered_node();
    case 8: return last_rendered_node();
    default: (void)v; return nullptr;
  }
}

element* element::accessible_selection(view* v) {
  // A behavior's current item answers first (the list's current option).
  for (tool::handle<ctl> b = behaviors, after = next_of(b); b; b = after, after = next_of(b)) {
    tool::handle<element> item;
    if (b->current_item(v, this, item)) return item.ptr();
  }
  // Without a current item from a behavior, the element counts as its own selection only while it
  // has the focus state.
  return state.has_low(STATE_FOCUS) ? this : nullptr;
}

}  // namespace html
