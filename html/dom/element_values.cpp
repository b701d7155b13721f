// An element's value and text: typed from its attributes, read and written
// through its behaviors first, and its plain text.

#include <cstdint>

#include "html/dom/ctl.h"
#include "html/dom/element.h"
#include "html/dom/known_names.h"
#include "html/dom/node.h"
#include "html/dom/value_converter.h"
#include "html/dom/view.h"
#include "html/dom/layout_engine.h"

namespace html {

namespace {

// Exact comparison, case included. The loop ends at b's terminator, and the length test after it
// rejects a text that only begins with b, so "integers" does not equal "integer".
bool equals(tool::wchars a, const char* b) {
  int32_t n = 0;
  for (; b[n]; ++n)
    if (n >= int32_t(a.size()) || a.start[n] != char16_t(uint8_t(b[n]))) return false;
  return n == int32_t(a.size());
}

}  // namespace

// Answers false with out untouched when there is no value attribute, which lets get_value go on to
// its next source.
bool element::value_from_attribute(tool::value& out) const {
  tool::ustring text;
  if (!attributes.try_get(ATTR_VALUE, text)) return false;
  tool::ustring as;
  bool has_as = attributes.try_get(known::attr_as, as);
  // Exact words; any other word goes to the variant's own parser.
  value_converter kind = value_converter::automatic;
  // Without the type word the value is a string, so number-like text is not guessed at. The
  // automatic kind remains only for a word outside the four tested here.
  if (!has_as || equals(as.chars(), "string"))
    kind = value_converter::string;
  else if (equals(as.chars(), "integer"))
    kind = value_converter::integer;
  else if (equals(as.chars(), "float"))
    kind = value_converter::floating;
  else if (equals(as.chars(), "numeric"))
    kind = value_converter::numeric;
  tool::value result = convert_text(kind, text);
  tool::wchars t = text.chars();
  // Text that does not fit the asked kind may come back undefined. The raw text then stands in, so
  // the attribute's content is not lost.
  if (result.is_undefined()) result = tool::value::from_chars(t);
  out = result;
  return true;
}

// The sources are tried in a fixed order: image, value attribute, key attribute, text. The first
// that answers wins, so a value attribute hides the element's text.
bool element::get_value(view* v, tool::value& out, bool no_text) {
  // An image box answers its image.
  if (get_layout_class() == layout_class::image)
    if (layout_engine* engine = installed_layout_engine(); engine && engine->image_value(v, *this, out)) return true;
  if (value_from_attribute(out)) return true;
  tool::ustring key;
  if (attributes.try_get(ATTR_KEY, key)) {
    out = tool::value::from_chars(key.chars(), tool::value::string_symbol);
    return true;
  }
  // Everything above is declared on the element; no_text stops here, before behaviors are asked
  // for text.
  if (no_text) return false;
  out = tool::value::from_string(get_text_via_behaviors(v));
  return true;
}

bool element::set_value(view* v, const tool::value& val, bool attribute_only) {
  if (get_layout_class() == layout_class::image)
    if (layout_engine* engine = installed_layout_engine()) {
      bool result = false;
      // Two separate answers: the call tells whether the engine took the value over, result tells
      // whether setting it worked. If it did not take over, the general path below runs.
      if (engine->set_image_value(v, *this, val, result)) return result;
    }
  int32_t t = tag_id();
  // These tags keep their value in the attribute, the place get_value looks before the text. This
  // also works under attribute_only, which bars only the text path below.
  if (t == TAG_INPUT || t == TAG_OPTION) {
    tool::ustring text = val.to_string();
    set_attribute(ATTR_VALUE, text.chars(), v);
    return true;
  }
  if (attribute_only) return false;
  tool::ustring text = val.to_string();
  set_text(v, text.chars());
  return true;
}

bool element::get_value_via_view(view* v, tool::value& out, bool no_text) {
  // A behavior's code may drop the last outside reference to this element; the handle keeps it
  // alive until the method returns.
  tool::handle<element> keep(this);
  if (v) return v->get_value(this, out, no_text);
  // The next behavior is fetched and held before the current one is called, so the loop can go on
  // even if that call unlinks the current one.
  for (tool::handle<ctl> b = behaviors, after = next_of(b); b; b = after, after = next_of(b))
    if (b->get_value(v, this, out)) return true;
  return get_value(v, out, no_text);
}

bool element::set_value_via_view(view* v, const tool::value& val, bool attribute_only) {
  tool::handle<element> keep(this);
  if (v) return v->set_value(this, val, attribute_only);
  for (tool::handle<ctl> b = behaviors, after = next_of(b); b; b = after, after = next_of(b))
    if (b->set_value(v, this, val)) return true;
  return set_value(v, val, attribute_only);
}

tool::ustring element::get_text_via_behaviors(view* v) {
  tool::handle<element> keep(this);
  tool::ustring out;
  for (tool::handle<ctl> b = behaviors, after = next_of(b); b; b = after, after = next_of(b))
    if (b->get_text(v, this, out)) return out;
  if (children.is_empty()) return out;
  // The common case of a single text child is copied directly, without the tree walk.
  if (children.length() == 1 && children[0]->is_text()) return tool::ustring(children[0]->text_chars());
  append_plain_text(out, true);
  return out;
}

bool element::set_text_via_behaviors(view* v, tool::wchars text_chars) {
  tool::handle<element> keep(this);
  for (tool::handle<ctl> b = behaviors, after = next_of(b); b; b = after, after = next_of(b))
    if (b->set_text(v, this, text_chars)) return true;
  // Runs before the text is replaced, so it sees the element as it stood before the change.
  refresh_area(v);
  set_text(v, text_chars);
  return true;
}

void element::append_plain_text(tool::ustring& out, bool all) const {
  // Explicit stack: deep trees must not deepen the call stack.
  tool::array<const node*> stack;
  stack.push(this);
  while (!stack.is_empty()) {
    const node* n = stack.pop();
    if (!n->is_element()) {
      if (!n->is_comment()) n->append_text(out);
      continue;
    }
    const element* el = static_cast<const element*>(n);
    if (el->is_br()) {
      out.append(u"\r\n");
      continue;
    }
    tool::ustring alt;
    // An alt text stands for the whole element: its children are not pushed.
    if (el->attributes.try_get(known::attr_alt, alt)) {
      out.append(alt.chars());
      continue;
    }
    bool element_children = false;
    for (const auto& c : el->children)
      if (c->is_element()) element_children = true;
    // With all set, each element reaching this test is entered. Otherwise an atomic one is entered
    // only if it has children and none is an element; the rest give their value attribute below.
    if (all || !el->is_atomic() || (!el->children.is_empty() && !element_children)) {
      // Pushed last to first because the stack pops the newest: children A, B, C go in as C, B, A
      // and come out in document order.
      for (int32_t i = el->children.length() - 1; i >= 0; --i) stack.push(el->children[i].ptr());
      continue;
    }
    tool::ustring value;
    if (el->attributes.try_get(ATTR_VALUE, value)) out.append(value.chars());
  }
}

}  // namespace html
