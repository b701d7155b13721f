// The Style class: element.style.
#include "xdomjs/style_class.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "gool/bitmap.h"
#include "gool/cursor.h"
#include "gool/image.h"
#include "html/css/css_scanner.h"
#include "html/css/element_context.h"
#include "html/css/declaration_values.h"
#include "html/css/element_style.h"
#include "html/css/function_values.h"
#include "html/css/style_prop_list.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/values/color_functions.h"
#include "html/values/color_value.h"
#include "html/values/pixels.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "tool/utf8.h"
#include "xdomjs/dom_binding.h"
#include "xdomjs/dom_classes.h"
#include "xdomjs/graphics_classes.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/value_conversion.h"

namespace vjs {

namespace {

// Gives script an element's style object and the separate objects that describe computed style.
// Reads go through current_value or, for CSS names used as properties, declared_text; most writes
// end in modify_runtime_style, while cssText and removeProperty also edit the style attribute.
// Both classes answer CSS names through an own-property hook that maps the name to a property id,
// so no property is stored on the objects. The class ids here are zero until registration, and the
// opaque lookups give null until then. A Style object made for an element holds a reference on it,
// which the finalizer gives back.
uint32_t style_class = 0;

// Longer names are no CSS property.
constexpr int32_t max_property_name = 64;

// The engine reports failure by returning an exception value. Turning it into a C++ throw lets
// callers nest the call and use its result without a test of their own.
script_value checked(script_value v) {
  if (value_is_exception(v)) throw exec_exception();
  return v;
}

// A null element becomes a script type error here, so the methods below can use the result without
// testing it.
html::element* this_style_element(script_value this_value) {
  html::element* el = style_element_of(this_value);
  if (!el) throw om::type_error("Element was deleted");
  return el;
}

// Writes refuse the prototype's placeholder element: every context shares it.
html::element* this_style_element_to_change(script_value this_value) {
  html::element* el = this_style_element(this_value);
  // This test is all that separates a write from a read: reads still accept the placeholder, so
  // looking at a property on the prototype doesn't throw for this reason.
  if (is_placeholder(el)) throw om::type_error("Element was deleted");
  return el;
}

html::style* computed(html::element* el) { return html::current_style(*el); }

// Colours whose initial value is currentcolor: the record leaves them
// unset (or keeps inherit or currentcolor itself) and painting takes the
// element's colour.
bool paints_in_text_color(int32_t id) {
  // The lookups run once, on the first call. A name that the property table lacks gives a negative
  // id, which the loop skips so that it can't match anything.
  static const int32_t ids[] = {
      html::css_property_find(tool::chars("border-top-color")),   html::css_property_find(tool::chars("border-right-color")),
      html::css_property_find(tool::chars("border-bottom-color")), html::css_property_find(tool::chars("border-left-color")),
      html::css_property_find(tool::chars("outline-color")),      html::css_property_find(tool::chars("text-decoration-color")),
      html::css_property_find(tool::chars("list-marker-color"))};
  for (const int32_t known : ids)
    if (known >= 0 && known == id) return true;
  return false;
}

// The property's value in the element's computed style; such a colour
// reads back as the colour used, the element's own.
tool::value current_value(html::element* el, int32_t id) {
  // Stays undefined when the element has no computed style; callers turn that into an empty string
  // or undefined for script.
  tool::value out;
  html::style* s = computed(el);
  if (!s) return out;
  s->get_property_value(out, id);
  if (paints_in_text_color(id)) {
    const html::color_value c = html::color_value::from_value(out);
    const bool follows = c.is_undefined() || c.is_inherit() ||
                         (c.is_system() && c.word == html::color_value::current_color_code);
    // With border-top-color unset on an element whose color is red, this returns red. If the
    // element's own colour is undefined too, the value read above is returned as it is.
    if (follows && !s->character.color.is_undefined()) out = s->character.color.to_value();
  }
  return out;
}

// An element without a document gives an empty URL, so callers can pass the result on without a
// test.
tool::string document_url_of(html::element* el) {
  html::document* d = el->get_document();
  return d ? tool::to_utf8(d->url().chars()) : tool::string();
}

// Parses one property's text into the runtime style map; false when the
// element has no document and view.
bool set_runtime_text(html::element* el, int32_t id, tool::wchars text, bool important) {
  html::document* doc = el->get_document();
  html::view* v = doc ? doc->get_view() : nullptr;
  if (!doc || !v) return false;
  const tool::string url = document_url_of(el);
  // The callback returns true only when the text was accepted for the property. Rejected text
  // leaves before importance is touched, so it can't make an older declaration important.
  return html::modify_runtime_style(*el, v, doc, [&](html::style_prop_map& map) {
    html::css_scanner s(text.start, text.size(), url, 1);
    if (html::set_property_text(url, map, s, id) != html::set_property_result::set) return false;
    (void)(important && map.make_important(id));
    return true;
  }, false);
}

// ---- members ----

script_value style_get_property_value(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = this_style_element(this_value);
  // A call without arguments looks up an empty name.
  const tool::string name = argc > 0 ? js_to_string(c.ctx, argv[0]) : tool::string();
  const int32_t id = html::css_property_find(name.chars());
  // An unknown name and a property without a value both read as an empty string, so script can't
  // tell the two apart.
  if (id < 0) return string_to_js(c.ctx, tool::chars());
  const tool::value v = current_value(el, id);
  if (v.is_undefined()) return string_to_js(c.ctx, tool::chars());
  return wstring_to_js(c.ctx, v.to_string().chars());
}

// Returns false only for an unknown property name. The outcome of the parse is dropped, so for a
// known name script gets true even when the text was rejected or the element has no view.
script_value style_set_property(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = this_style_element_to_change(this_value);
  const tool::string name = js_to_string(c.ctx, arg(argc, argv, 0));
  const int32_t id = html::css_property_find(name.chars());
  if (id < 0) return value_false;
  const tool::ustring text = js_to_wstring(c.ctx, arg(argc, argv, 1));
  // Only a result above zero counts as true; a negative one is taken as not important.
  const bool important = to_boolean(c.ctx, arg(argc, argv, 2)) > 0;
  (void)set_runtime_text(el, id, text.chars(), important);
  return value_true;
}

// Returns true whatever the argument is: apply_style_object ignores anything that isn't an object,
// and skips names that aren't CSS properties.
script_value style_set(xcontext& c, script_value this_value, int argc, script_value* argv) {
  apply_style_object(c, this_style_element_to_change(this_value), arg(argc, argv, 0));
  return value_true;
}

script_value style_remove_properties(xcontext&, script_value this_value, int, script_value*) {
  html::clear_runtime_style(*this_style_element_to_change(this_value));
  return value_true;
}

// The inline style text as (name, value) pairs: cut at ";", each at its
// first ":", trimmed; a later pair of a name replaces the earlier.
struct inline_pair {
  // Kept as written apart from trimmed ends. Case isn't folded, so "Color" and "color" are two
  // names to without_name.
  tool::ustring name;
  // Everything after the first colon, unparsed, so further colons and a trailing "!important" stay
  // part of the text.
  tool::ustring value;
};

// Narrows the slice from both ends without copying, so the result points into the caller's text
// and must not outlive it.
tool::wchars trimmed(tool::wchars s) {
  while (s.length && (s[0] == u' ' || s[0] == u'\t' || s[0] == u'\n' || s[0] == u'\r')) s = s.substr(1);
  // The length is tested before the last character is read, so a text of blanks ends as an empty
  // slice instead of being indexed before its start.
  while (s.length && (s[s.length - 1] == u' ' || s[s.length - 1] == u'\t' || s[s.length - 1] == u'\n' ||
                      s[s.length - 1] == u'\r'))
    s.length--;
  return s;
}

// Copies every pair whose name differs, in the old order. Callers compare the lengths of input and
// result to learn whether the name was there.
tool::array<inline_pair> without_name(const tool::array<inline_pair>& pairs, tool::wchars name) {
  tool::array<inline_pair> kept;
  for (const auto& p : pairs)
    if (!(p.name.chars() == name)) kept.push(p);
  return kept;
}

// Later declarations win and move to the end: "a:1; b:2; a:3" first gives a and b, then the second
// a removes the first and is appended, leaving b:2, a:3.
tool::array<inline_pair> parse_inline_style(tool::wchars text) {
  tool::array<inline_pair> pairs;
  int32_t start = 0;
  // Runs one step past the last character so that the end of the text closes the final item as a
  // ";" would. The character itself is read only while i is inside the text.
  for (int32_t i = 0; i <= text.length; ++i) {
    if (i < text.length && text[i] != u';') continue;
    tool::wchars item = text.substr(start, i - start);
    // Moved on before the colon test, so that a skipped item doesn't become part of the next one.
    start = i + 1;
    int32_t colon = -1;
    for (int32_t k = 0; k < item.length && colon < 0; ++k)
      if (item[k] == u':') colon = k;
    // Drops items without a colon, among them the empty one after a trailing ";".
    if (colon < 0) continue;
    inline_pair p{tool::ustring(trimmed(item.substr(0, colon))), tool::ustring(trimmed(item.substr(colon + 1)))};
    pairs = without_name(pairs, p.name.chars());
    pairs.push(p);
  }
  return pairs;
}

// Writes the compact form without blanks or a closing ";", so " color : red ; " comes back from a
// parse and join as "color:red".
tool::ustring join_inline_style(const tool::array<inline_pair>& pairs) {
  tool::ustring out;
  for (int32_t i = 0; i < pairs.length(); ++i) {
    if (i) out.append(u';');
    out.append(pairs[i].name.chars());
    out.append(u':');
    out.append(pairs[i].value.chars());
  }
  return out;
}

// A declaration can live in the style attribute and in the runtime map, so both are cleaned. The
// attribute is searched by name as text and loses even a name that is no known CSS property; the
// runtime map needs a property id.
script_value style_remove_property(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = this_style_element_to_change(this_value);
  const tool::string name = js_to_string(c.ctx, arg(argc, argv, 0));
  const tool::ustring wide_name = tool::from_utf8(name.chars());
  tool::ustring inline_text;
  if (el->attributes.try_get(html::ATTR_STYLE, inline_text)) {
    const tool::array<inline_pair> pairs = parse_inline_style(inline_text.chars());
    const tool::array<inline_pair> kept = without_name(pairs, wide_name.chars());
    // The attribute is written only if a pair went away. Both counts are taken after parsing, so
    // duplicates merged by the parser don't look like a removal. Removing "color" from
    // "color:red;top:1px" goes from two pairs to one and stores "top:1px".
    if (kept.length() != pairs.length()) el->set_attribute(html::ATTR_STYLE, join_inline_style(kept).chars(), c.get_view());
  }
  const int32_t id = html::css_property_find(name.chars());
  if (id < 0) return string_to_js(c.ctx, tool::chars());
  // The value handed back to script has to be read before the runtime declaration is removed, as
  // nothing keeps it afterwards.
  const tool::value before = current_value(el, id);
  if (before.is_undefined()) return string_to_js(c.ctx, tool::chars());
  (void)html::remove_runtime_style_property(*el, id);
  return wstring_to_js(c.ctx, before.to_string().chars());
}

// Reads the style attribute alone, not the runtime map. The text is parsed and joined again, so
// script sees it without duplicates or stray blanks; without the attribute it gets an empty
// string.
script_value style_get_css_text(xcontext& c, script_value this_value) {
  html::element* el = this_style_element(this_value);
  tool::ustring text;
  (void)el->attributes.try_get(html::ATTR_STYLE, text);
  return wstring_to_js(c.ctx, join_inline_style(parse_inline_style(text.chars())).chars());
}

script_value style_set_css_text(xcontext& c, script_value this_value, script_value v) {
  html::element* el = this_style_element_to_change(this_value);
  // Converting an object can run its script toString, so it's done before any style is cleared.
  const tool::ustring text = js_to_wstring(c.ctx, v);
  // Scripted declarations go first; left in place, they would still be found by declared_text
  // ahead of the new attribute text.
  html::clear_runtime_style(*el);
  el->ensure_rare().runtime_style = nullptr;
  el->set_attribute(html::ATTR_STYLE, text.chars(), c.get_view());
  return value_undefined;
}

// Gives undefined for an unknown name and for a value that is neither a colour nor a colour
// function. Whatever gets past those tests is returned as a colour.
script_value style_color_of(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = this_style_element(this_value);
  const tool::string name = js_to_string(c.ctx, arg(argc, argv, 0));
  const int32_t id = html::css_property_find(name.chars());
  if (id < 0) return value_undefined;
  tool::value v = current_value(el, id);
  if (!v.is_color() && !v.is_color_function()) return value_undefined;
  // Colour functions and currentcolor resolve for this element.
  html::element_context context(el);
  if (v.is_color_function()) v = html::eval_color_function(context, v);
  // Made only after a colour function has been evaluated, so that it holds the function's result.
  html::color_value color = html::color_value::from_value(v);
  // current_color replaces the keyword in place and reports success. If it fails, the colour
  // becomes undefined instead of staying a keyword when it is converted below.
  if (color.is_system() && color.word == html::color_value::current_color_code && !context.current_color(color))
    color.set_undefined();
  return color_to_js(c.ctx, color.to_argb());
}

// A length of the element's style in dips: converted to device pixels for
// the element on its view (the element gives font-relative units, its
// parent's content box percentages), then to 1/96 inch.
script_value style_pixels_of(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = this_style_element(this_value);
  const tool::string name = js_to_string(c.ctx, arg(argc, argv, 0));
  const int32_t id = html::css_property_find(name.chars());
  if (id < 0) return value_undefined;
  const tool::value v = current_value(el, id);
  if (!v.is_length() && !v.is_length_function()) return value_undefined;
  const html::length_spec length = html::length_spec::from_value(v);
  if (length.is_empty()) return value_undefined;
  html::document* doc = el->get_document();
  html::view* view = doc ? doc->get_view() : nullptr;
  gool::size base;
  // Percentages need the parent's content box, which takes both a parent and a view. Without
  // either, the base keeps its default size.
  if (html::element* parent = el->parent_element(); parent && view) base = parent->content_box(view, 0).size();
  html::view_pixels pv(view);
  html::element_context context(el);
  html::pixels converter(&pv, &context, length, base.width, base.height);
  const std::string_view n(name.chars().start, size_t(name.chars().length));
  // The axis is picked from the name, as device pixels may have a different density each way.
  // "border-top-width" counts as vertical because of "top", while "margin-left" and "font-size"
  // contain none of the three words and are horizontal.
  const bool vertical = n.find("top") != n.npos || n.find("bottom") != n.npos || n.find("height") != n.npos;
  const double device = vertical ? converter.height() : converter.width();
  const gool::point ppi = pv.pixels_per_inch();
  const double per_inch = vertical ? ppi.y : ppi.x;
  // At 144 pixels per inch, 30 device pixels give 30 * 96 / 144 = 20 dips. When no positive
  // density is known the device value is returned unscaled, which also avoids a division by zero.
  return double_to_js(per_inch > 0 ? device * 96.0 / per_inch : device);
}

script_value style_image_of(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = this_style_element(this_value);
  const tool::string name = js_to_string(c.ctx, arg(argc, argv, 0));
  return style_image_to_js(c.ctx, el, c.get_view(), name.chars());
}

// A cursor made from an Image's pixels with the hot spot (x, y) in the
// runtime style; anything but a valid image clears the runtime cursor.
script_value style_set_cursor(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = this_style_element_to_change(this_value);
  // A coordinate that is left out or undefined counts as 0, so the hot spot defaults to the top
  // left corner.
  const int32_t x = argc > 1 && !value_is_undefined(argv[1]) ? js_to_int(c.ctx, argv[1]) : 0;
  const int32_t y = argc > 2 && !value_is_undefined(argv[2]) ? js_to_int(c.ctx, argv[2]) : 0;
  static const int32_t cursor_id = html::css_property_find(tool::chars("cursor"));
  html::document* doc = el->get_document();
  html::view* v = doc ? doc->get_view() : nullptr;
  tool::handle<gool::cursor> cursor;
  if (gool::image* img = js_to_image(arg(argc, argv, 0)); img && img->is_valid()) {
    // The bitmap is made at the image's own pixel size, so x and y are passed on without scaling.
    const gool::size s = img->pixel_size();
    if (tool::handle<gool::bitmap> b = img->rasterize(nullptr, s.width, s.height))
      cursor = gool::cursor::from_bitmap(img->url(), x, y, b.ptr());
  }
  // Stays undefined unless a cursor was made, and the callback below then stores undefined, which
  // is how the cursor is cleared.
  tool::value cursor_value;
  if (cursor) cursor_value.set_object(cursor.ptr(), 0);
  (void)html::modify_runtime_style(*el, v, doc, [&](html::style_prop_map& map) {
    return map.set_value(cursor_id, cursor_value);
  }, !cursor);
  // The cursor style has just changed, so the view is asked to look at the hovered element again.
  if (v) v->recheck_hover(true);
  return value_true;
}

// One value token: no space or comma outside parentheses and quotes. The
// value parser reads only the first token, so longer texts stay text.
bool is_one_token(tool::wchars text) {
  // Blanks around the text don't count. "10px" and "rgb(1, 2, 3)" are one token, the second
  // because its commas and spaces sit at depth 1; "1px solid" and "a,b" are not.
  text = trimmed(text);
  int32_t depth = 0;
  char16_t quote = 0;
  for (char16_t ch : text) {
    if (quote) {
      // Only the character that opened the quote closes it. Parentheses, commas and the other kind
      // of quote inside it are passed over, so they can't upset the depth.
      if (ch == quote) quote = 0;
    } else if (ch == u'"' || ch == u'\'') {
      quote = ch;
    } else if (ch == u'(') {
      ++depth;
    } else if (ch == u')') {
      --depth;
    } else if (depth == 0 && (ch == u' ' || ch == u',' || ch == u'\t' || ch == u'\n')) {
      return false;
    }
  }
  // Empty or blank text is no token, so variable_value keeps it as a plain string.
  return text.length > 0;
}

// A string that parses as a CSS value is stored parsed; anything else as
// its plain value.
tool::value variable_value(xcontext& c, script_value v) {
  // "12px" is thus stored as a length, while "1px solid red" fails the one-token test and stays a
  // string. Values that aren't strings skip the parser altogether.
  if (value_is_string(v)) {
    const tool::ustring text = js_to_wstring(c.ctx, v);
    tool::value parsed;
    if (is_one_token(text.chars()) &&
        html::parse_style_value_text(tool::string(), parsed, text.chars().start, text.chars().size()) &&
        !parsed.is_undefined())
      return parsed;
  }
  return js_to_value(c.ctx, v);
}

// Reads all values before touching the element and hands them over in one call, so a getter that
// throws halfway leaves the variables as they were.
void set_variables(xcontext& c, html::element* el, script_value object) {
  JSContext* ctx = c.ctx;
  property_enum* table = nullptr;
  uint32_t count = 0;
  if (list_own_property_keys(ctx, &table, &count, object, keys_string | keys_enumerable_only) < 0)
    throw exec_exception();
  tool::array<html::css_variable_pair> pairs;
  bool failed = false;
  for (uint32_t i = 0; i < count && !failed; ++i) {
    char buffer[128];
    const char* name = atom_to_cstring(ctx->rt, buffer, sizeof buffer, table[i].name);
    // This may run a script getter, so it can fail for any key.
    const script_value v = get_property(ctx, object, table[i].name);
    if (value_is_exception(v)) {
      failed = true;
      break;
    }
    pairs.push(html::css_variable_pair{tool::string(name ? name : ""), variable_value(c, v)});
    release_value(ctx, v);
  }
  // The key table is freed before the failure is raised, so both outcomes release it.
  free_property_enum(ctx, table, count);
  if (failed) throw exec_exception();
  (void)html::set_css_variables(*el, c.get_view(), pairs.as_slice());
}

// Works both ways: an object argument sets its properties as variables, and anything else, or no
// argument, returns a new object with the current variables.
script_value style_variables(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = this_style_element(this_value);
  const script_value object = arg(argc, argv, 0);
  if (value_is_object(object)) {
    // The placeholder is refused only on this branch; listing variables is a read and stays
    // allowed.
    set_variables(c, this_style_element_to_change(this_value), object);
    return value_undefined;
  }
  // Owned by the local handle, so the half-filled object is released if put throws.
  hvalue out = hvalue::adopt(checked(create_plain_object(c.ctx)));
  html::style* s = computed(el);
  // Adds one variable by id and skips an id for which no value is found. The conversion is checked
  // before storing, so an exception value never becomes a property.
  auto put = [&](int32_t id) {
    tool::value value;
    if (!html::get_css_variable(*el, c.get_view(), id, value, s)) return;
    const tool::string name = html::attribute_name(id);
    if (set_property_named(c.ctx, out.get(), name.c_str(), checked(value_to_js(c.ctx, std::move(value)))) < 0)
      throw exec_exception();
  };
  // The computed style's variables, then the element's own, which win.
  if (s)
    for (const auto& v : s->css_variables.items) put(v.id);
  for (const auto& v : el->rare().variables.items) put(v.id);
  return out.retained();
}

script_value style_variable(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = this_style_element(this_value);
  const tool::string name = js_to_string(c.ctx, arg(argc, argv, 0));
  // An explicit undefined as second argument counts as a read, so it can't be used to clear a
  // variable.
  if (argc > 1 && !value_is_undefined(argv[1])) {
    el = this_style_element_to_change(this_value);
    (void)html::set_css_variable(*el, c.get_view(), name.chars(), variable_value(c, argv[1]), false);
    return value_undefined;
  }
  // A name without an id can't belong to a variable, so it reads as undefined.
  const int32_t id = html::attribute_find_str(name);
  tool::value value;
  if (id <= 0 || !html::get_css_variable(*el, c.get_view(), id, value, computed(el))) return value_undefined;
  return value_to_js(c.ctx, std::move(value));
}

// ---- CSS names as properties ----

// The element's own declaration of the property, as the web reads
// `element.style.name`: "" when its style attribute and scripts declare
// none, else the text of the property's value (the computed one: what the
// declaration made of it). The style is resolved first (as the engine's
// reads always did), which moves the attribute's declarations into the
// runtime map; an element outside a document keeps its attribute.
tool::ustring declared_text(html::element* el, int32_t id) {
  (void)computed(el);
  // Important declarations are searched before normal ones and each list from its end, so the
  // first match is the declaration that wins.
  if (const auto* map = static_cast<const html::style_prop_map*>(el->rare().runtime_style.ptr()))
    for (const auto* list : {&map->important, &map->normal})
      for (int32_t i = list->length() - 1; i >= 0; --i)
        if ((*list)[i].id == id) {
          // An entry whose value is undefined counts as not declared, and the search ends here
          // instead of trying older entries or the attribute.
          if ((*list)[i].value.is_undefined()) return tool::ustring();
          const tool::value v = current_value(el, id);
          return v.is_undefined() ? tool::ustring() : v.to_string();
        }
  // Reached when the runtime map has no entry for the property. The attribute's text is then
  // returned as written, not in its computed form.
  tool::ustring inline_text;
  if (!el->attributes.try_get(html::ATTR_STYLE, inline_text)) return tool::ustring();
  const tool::ustring name = tool::from_utf8(html::css_property_name(id).chars());
  for (const auto& pair : parse_inline_style(inline_text.chars()))
    if (pair.name.chars() == name.chars()) return pair.value;
  return tool::ustring();
}

// One native function serves all CSS names; id is the number bound to it when
// style_get_own_property created it. The engine calls it directly, and this_style_element may
// throw, hence guarded_call.
script_value css_property_getter(JSContext* ctx, script_value this_value, int id) {
  return guarded_call(ctx, [&] { return wstring_to_js(ctx, declared_text(this_style_element(this_value), id).chars()); });
}

// Shares the id scheme of the getter. Text that the property rejects raises no script error, since
// the result is dropped, and this path never asks for importance; setProperty does.
script_value css_property_setter(JSContext* ctx, script_value this_value, script_value v, int id) {
  return guarded_call(ctx, [&] {
    html::element* el = this_style_element_to_change(this_value);
    const tool::ustring text = js_to_wstring(ctx, v);
    (void)set_runtime_text(el, id, text.chars(), false);
    return value_undefined;
  });
}

// Makes every CSS name look like an own accessor property, though none is stored. Returns 1 when
// found, 0 for any other name, so that lookup goes on to the prototype's methods, and -1 after an
// exception.
int style_get_own_property(JSContext* ctx, property_descriptor* desc, script_value, atom prop) {
  char buffer[max_property_name + 1];
  const char* name = atom_to_cstring(ctx->rt, buffer, sizeof buffer, prop);
  if (!name) return 0;
  const int32_t id = css_name_to_property_id(tool::chars::from_cstr(name));
  if (id < 0) return 0;
  // A null descriptor only asks whether the property exists, so the answer is given before any
  // function is created.
  if (!desc) return 1;
  // The property id travels as the function's 16-bit magic number and comes back as the last
  // argument of css_property_getter.
  const script_value getter = create_native_function(ctx, reinterpret_cast<void*>(&css_property_getter), "style::getter",
                                                     0, call_kind_getter_magic, int16_t(id));
  if (value_is_exception(getter)) return -1;
  const script_value setter = create_native_function(ctx, reinterpret_cast<void*>(&css_property_setter), "style::setter",
                                                     1, call_kind_setter_magic, int16_t(id));
  if (value_is_exception(setter)) {
    // The descriptor doesn't hold the getter yet, so it has to be released here or it would leak.
    release_value(ctx, getter);
    return -1;
  }
  // Neither enumerable nor configurable, so CSS names don't show up when script enumerates the
  // object. Both functions now belong to the descriptor.
  desc->flags = property_getset;
  desc->value = value_undefined;
  desc->getter = getter;
  desc->setter = setter;
  return 1;
}

const exotic_methods style_exotic = {style_get_own_property, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// Gives back the reference that element_style_object took. The element is null for objects made by
// the constructor.
void finalize_style(JSRuntime*, script_value object) {
  if (html::element* el = style_element_of(object)) el->release();
}

// An object made from script with "new" has no element, so its methods throw the type error of
// this_style_element.
script_value style_constructor(JSContext* ctx, script_value new_target, int, script_value*) {
  return create_host_object(ctx, style_class, nullptr, new_target);
}

// Only the methods and cssText are listed; single CSS names are answered by
// style_get_own_property. The number after each function is its script-visible argument count.
const function_list_entry style_members[] = {
    list_entry_string("[Symbol.toStringTag]", "Element.Style", property_configurable),
    list_entry_function("getPropertyValue", native_entry<style_get_property_value>, 1),
    list_entry_function("setProperty", native_entry<style_set_property>, 3),
    list_entry_function("set", native_entry<style_set>, 1),
    list_entry_function("removeProperties", native_entry<style_remove_properties>, 0),
    list_entry_function("removeProperty", native_entry<style_remove_property>, 1),
    list_entry_function("colorOf", native_entry<style_color_of>, 1),
    list_entry_function("pixelsOf", native_entry<style_pixels_of>, 1),
    list_entry_function("imageOf", native_entry<style_image_of>, 1),
    list_entry_function("variables", native_entry<style_variables>, 1),
    list_entry_function("variable", native_entry<style_variable>, 2),
    list_entry_function("setCursor", native_entry<style_set_cursor>, 3),
    list_entry_getset("cssText", getter_entry<style_get_css_text>, setter_entry<style_set_css_text>,
                      property_configurable),
};

// ---- computed styles ----

uint32_t computed_style_class = 0;

// What a computed-style object describes: an element or one of its
// pseudo-elements (`owner` is the element the pseudo-element belongs to,
// which also gives the view).
struct computed_target {
  // Both handles hold references, so the elements outlive their removal from the document for as
  // long as script keeps the object.
  tool::handle<html::element> element;
  tool::handle<html::element> owner;
};

// Gives null while the class has no id yet.
computed_target* computed_target_of(script_value v) {
  return computed_style_class ? static_cast<computed_target*>(get_opaque(v, computed_style_class)) : nullptr;
}

// Deleting the target releases both element handles; a null target needs no test.
void finalize_computed_style(JSRuntime*, script_value object) { delete computed_target_of(object); }

// A used value from the layout, or undefined for other properties.
enum used_property {
  // used_none has to stay first and so be zero: computed_property uses the lookup result directly
  // as a condition.
  used_none, used_width, used_height, used_min_width, used_min_height,
  used_margin_top, used_margin_right, used_margin_bottom, used_margin_left,
  used_padding_top, used_padding_right, used_padding_bottom, used_padding_left,
  used_top, used_right, used_bottom, used_left
};

// Expects the dashed CSS spelling and compares exactly; the caller passes the canonical name of
// the property id, never the script's own spelling.
used_property used_property_of(tool::chars css_name) {
  static const struct {
    const char* name;
    used_property p;
  } table[] = {
      {"width", used_width}, {"height", used_height}, {"min-width", used_min_width},
      {"min-height", used_min_height}, {"margin-top", used_margin_top}, {"margin-right", used_margin_right},
      {"margin-bottom", used_margin_bottom}, {"margin-left", used_margin_left},
      {"padding-top", used_padding_top}, {"padding-right", used_padding_right},
      {"padding-bottom", used_padding_bottom}, {"padding-left", used_padding_left}, {"top", used_top},
      {"right", used_right}, {"bottom", used_bottom}, {"left", used_left},
  };
  for (const auto& row : table)
    if (css_name == tool::chars::from_cstr(row.name)) return row.p;
  return used_none;
}

// Layout sides are left, top, right, bottom.
int32_t side_of(used_property p) {
  // Meant for margins and paddings only; the default stands for the bottom side. With this order
  // the odd sides, top 1 and bottom 3, are the vertical ones, which used_value relies on in its
  // side % 2 test.
  switch (p) {
    case used_margin_left: case used_padding_left: return 0;
    case used_margin_top: case used_padding_top: return 1;
    case used_margin_right: case used_padding_right: return 2;
    default: return 3;
  }
}

// At 192 pixels per inch, 200 device pixels become 200 * 96 / 192 = 100px. The view is used
// without a test, so callers must have checked it.
tool::value px_length(html::view* v, double device_pixels, bool vertical) {
  const gool::point ppi = v->pixels_per_inch();
  const double per_inch = vertical ? ppi.y : ppi.x;
  return tool::value::from_length(per_inch > 0 ? device_pixels * 96.0 / per_inch : device_pixels,
                                  tool::value::unit_px);
}

tool::value used_value(html::view* v, html::element* el, used_property p) {
  // Layout must be current before anything is read, or the sizes would be those from before the
  // latest style change.
  v->update_layout_now();
  (void)el->offset_size(v);  // lays the element out when it still has no layout
  // Fetched after both calls, since an element without a layout gets one only there.
  const html::layout_data* ld = el->layout_record();
  // Two marker values stand for sizes that were never worked out. They become 0, so that a marker
  // isn't converted as if it were a length.
  auto known = [](int32_t n) {
    return n == html::layout_data::unset || n == html::layout_data::unset_zero ? 0 : n;
  };
  switch (p) {
    case used_width: return px_length(v, el->content_box(v, html::element::space_self).width(), false);
    case used_height: return px_length(v, el->content_box(v, html::element::space_self).height(), true);
    // Minimum sizes come from the layout record, not from the declared min-width and min-height.
    case used_min_width: return px_length(v, known(ld->min_content_width), false);
    case used_min_height: return px_length(v, known(ld->height_for_last_width), true);
    case used_margin_top: case used_margin_right: case used_margin_bottom: case used_margin_left: {
      const int32_t side = side_of(p);
      return px_length(v, known(ld->margin[side]), side % 2 == 1);
    }
    case used_padding_top: case used_padding_right: case used_padding_bottom: case used_padding_left: {
      const int32_t side = side_of(p);
      return px_length(v, std::max(ld->padding_outside[side], ld->padding_inside[side]), side % 2 == 1);
    }
    case used_top: case used_right: case used_bottom: case used_left: {
      // Offsets are the gaps between the element's border box and the content box of its
      // positioned ancestor. Without such an ancestor the value is undefined.
      html::element* anchor = el->find_positioned_ancestor(v, false);
      if (!anchor) return tool::value();
      // Both boxes are taken in view space, so they can be subtracted. With left edges at 50 and
      // 20 the left offset is 30; right and bottom subtract the other way round, so a gap inside
      // the ancestor is positive there too.
      const gool::rect box = el->border_box(v, html::element::space_view);
      const gool::rect base = anchor->content_box(v, html::element::space_view);
      if (p == used_top) return px_length(v, box.top - base.top, true);
      if (p == used_left) return px_length(v, box.left - base.left, false);
      if (p == used_right) return px_length(v, base.right - box.right, false);
      return px_length(v, base.bottom - box.bottom, true);
    }
    default: return tool::value();
  }
}

// The named property of the described element; false for an unknown name.
// A name with "-" is a CSS name, any other is converted from camel case.
bool computed_property(computed_target* t, tool::chars name, tool::value& out) {
  const bool css_name = name.index_of('-') >= 0;
  // A one-word name such as "color" has no dash, but the camel-case conversion leaves it
  // unchanged, so it's found as well.
  const int32_t id = css_name ? html::css_property_find(name) : css_name_to_property_id(name);
  if (id < 0) return false;
  html::document* doc = t->owner ? t->owner->get_document() : nullptr;
  html::view* v = doc ? doc->get_view() : nullptr;
  // The name is known but there is nothing to measure: the property exists with an undefined
  // value, which differs from the false given for unknown names.
  if (!v || !t->element) {
    out = tool::value();
    return true;
  }
  // Going back from the id to the CSS name lets "marginTop" and "margin-top" reach the same row.
  // Layout values take precedence over the computed style for these properties.
  if (const used_property p = used_property_of(html::css_property_name(id).chars())) {
    out = used_value(v, t->element.ptr(), p);
    return true;
  }
  out = current_value(t->element.ptr(), id);
  return true;
}

// A number as browsers print it in computed values: at most six
// significant digits, no trailing zeros.
std::string web_number(double n) {
  // 20.0 prints as "20" and 33.333333 as "33.3333". Six digits with sign, point and exponent fit
  // easily into the buffer.
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", n);
  return buffer;
}

// The web's text of a computed value: colours as "rgb(r, g, b)" or, when not
// opaque, "rgba(r, g, b, a)", absolute lengths in px; other values keep the
// engine's text.
tool::ustring web_computed_text(const tool::value& v) {
  if (v.is_color()) {
    const gool::argb c = html::color_value::from_value(v).to_argb();
    char buffer[64];
    if (c.a == 255) {
      std::snprintf(buffer, sizeof buffer, "rgb(%d, %d, %d)", c.r, c.g, c.b);
    } else if (c.a == 0) {
      std::snprintf(buffer, sizeof buffer, "rgba(0, 0, 0, 0)");  // "transparent", whatever its channels
    } else {
      // Two decimals when they name the byte (the style reader keeps alpha
      // x 255 cut to an integer), else three.
      double alpha = std::round(c.a / 255.0 * 100) / 100;
      // Alpha byte 128 rounds to 0.5, and 0.5 * 255 = 127.5 is less than 1 away, so two decimals
      // do. Byte 1 rounds to 0, which is a full step off, so it is printed as 0.004.
      if (std::fabs(alpha * 255 - c.a) >= 1) alpha = std::round(c.a / 255.0 * 1000) / 1000;
      std::snprintf(buffer, sizeof buffer, "rgba(%d, %d, %d, %s)", c.r, c.g, c.b, web_number(alpha).c_str());
    }
    return tool::from_utf8(tool::chars::from_cstr(buffer));
  }
  if (v.is_length()) {
    // Zero marks a unit that isn't absolute; such lengths fall through to the engine's own text at
    // the end.
    double per_unit = 0;  // px per unit of the absolute units
    switch (v.units()) {
      case tool::value::unit_px: case tool::value::unit_dip: per_unit = 1; break;
      // There are 72 points to an inch, so 12pt gives 12 * 96 / 72 = 16px.
      case tool::value::unit_pt: per_unit = 96.0 / 72; break;
      case tool::value::unit_pc: per_unit = 16; break;
      case tool::value::unit_in: per_unit = 96; break;
      case tool::value::unit_cm: per_unit = 96 / 2.54; break;
      case tool::value::unit_mm: per_unit = 96 / 25.4; break;
      default: break;
    }
    if (per_unit > 0) {
      const std::string text = web_number(v.length_as_double() * per_unit) + "px";
      return tool::from_utf8(tool::chars(text.data(), int32_t(text.size())));
    }
  }
  return v.to_string();
}

// The value is worked out anew on each call, so the object follows later style changes. Unknown
// names and undefined values both give an empty string.
script_value computed_get_property_value(xcontext& c, script_value this_value, int argc, script_value* argv) {
  computed_target* t = computed_target_of(this_value);
  if (!t) throw om::type_error("Element was deleted");
  const tool::string name = js_to_string(c.ctx, arg(argc, argv, 0));
  tool::value v;
  if (!computed_property(t, name.chars(), v) || v.is_undefined()) return string_to_js(c.ctx, tool::chars());
  return wstring_to_js(c.ctx, web_computed_text(v).chars());
}

// Offers every known CSS name as a read-only data property whose value is computed during the
// lookup. An object without a target has no name to look up here, so it reports nothing as its
// own.
int computed_get_own_property(JSContext* ctx, property_descriptor* desc, script_value object, atom prop) {
  computed_target* t = computed_target_of(object);
  char buffer[max_property_name + 1];
  const char* name = t ? atom_to_cstring(ctx->rt, buffer, sizeof buffer, prop) : nullptr;
  if (!name) return 0;
  tool::value v;
  // The value is computed even when only existence is asked for, so a simple test for "width" can
  // bring the layout up to date.
  if (!computed_property(t, tool::chars::from_cstr(name), v)) return 0;
  if (!desc) return 1;
  // A known property without a value reads as undefined here, whereas getPropertyValue gives an
  // empty string.
  const script_value value = v.is_undefined() ? value_undefined : wstring_to_js(ctx, web_computed_text(v).chars());
  if (value_is_exception(value)) return -1;
  // Enumerable but neither writable nor configurable.
  desc->flags = property_enumerable;
  desc->value = value;
  desc->getter = value_undefined;
  desc->setter = value_undefined;
  return 1;
}

const exotic_methods computed_style_exotic = {computed_get_own_property, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr};

const function_list_entry computed_style_members[] = {
    list_entry_function("getPropertyValue", native_entry<computed_get_property_value>, 1),
};

// The context's prototype of computed-style objects, made on first use.
script_value computed_style_prototype(JSContext* ctx) {
  reserve_class_id(&computed_style_class);
  // The class belongs to the runtime and is registered once there, while the prototype below is
  // made for each context.
  if (!is_class_registered(ctx->rt, computed_style_class)) {
    const class_def def{"computed_style", finalize_computed_style, nullptr, nullptr, &computed_style_exotic};
    if (register_class(ctx->rt, computed_style_class, def) < 0) throw exec_exception();
  }
  script_value proto = get_class_prototype(ctx, computed_style_class);
  // Either way the caller gets a reference of its own, which it must release.
  if (value_is_object(proto)) return proto;
  release_value(ctx, proto);
  proto = checked(create_plain_object(ctx));
  define_function_list(ctx, proto, computed_style_members, int(std::size(computed_style_members)));
  // The context keeps one reference and the caller gets the other, so the count is raised before
  // storing.
  set_class_prototype(ctx, computed_style_class, retain_value(proto));
  return proto;
}

}  // namespace

// Puts a dash before each capital and lowers it: "borderTopWidth" becomes "border-top-width", and
// a leading capital gives a leading dash. Returns a negative id when the result is no CSS property
// or doesn't fit the buffer.
int32_t css_name_to_property_id(tool::chars name) {
  char css[max_property_name * 2 + 1];
  int32_t at = 0;
  for (int32_t i = 0; i < name.length; ++i) {
    const char ch = name[i];
    // One character may need two places. At the highest index let through, 126, they fill 126 and
    // 127, still inside the 129 bytes.
    if (at > max_property_name * 2 - 2) return -1;
    if (ch >= 'A' && ch <= 'Z') {
      css[at++] = '-';
      css[at++] = char(ch - 'A' + 'a');
    } else {
      css[at++] = ch;
    }
  }
  return html::css_property_find(tool::chars(css, at));
}

// Works in two passes: it first reads all values as text, which can run script, then writes them
// in a single change of the runtime map. If reading a property fails, nothing has been applied.
// Anything but an object is ignored.
void apply_style_object(xcontext& c, html::element* el, script_value object) {
  JSContext* ctx = c.ctx;
  if (!value_is_object(object)) return;
  html::document* doc = el->get_document();
  html::view* v = doc ? doc->get_view() : nullptr;
  property_enum* table = nullptr;
  uint32_t count = 0;
  if (list_own_property_keys(ctx, &table, &count, object, keys_string | keys_enumerable_only) < 0)
    throw exec_exception();
  struct declaration {
    int32_t id;
    tool::ustring text;
  };
  tool::array<declaration> list;
  bool failed = false;
  for (uint32_t i = 0; i < count && !failed; ++i) {
    char buffer[max_property_name + 1];
    const char* name = atom_to_cstring(ctx->rt, buffer, sizeof buffer, table[i].name);
    const int32_t id = name ? css_name_to_property_id(tool::chars::from_cstr(name)) : -1;
    // Names that are no CSS property are skipped without reading their value, so their getters
    // don't run and no error is raised.
    if (id < 0) continue;
    const script_value value = get_property(ctx, object, table[i].name);
    if (value_is_exception(value)) {
      failed = true;
      break;
    }
    list.push(declaration{id, js_to_wstring(ctx, value)});
    release_value(ctx, value);
  }
  // Freed before the throw below, so a failing getter doesn't leak the table.
  free_property_enum(ctx, table, count);
  if (failed) throw exec_exception();
  // Tested only after the object has been read, so getters run, and may throw, even for an element
  // that has no view.
  if (list.is_empty() || !doc || !v) return;
  const tool::string url = document_url_of(el);
  (void)html::modify_runtime_style(*el, v, doc, [&](html::style_prop_map& map) {
    bool changed = false;
    for (const auto& d : list) {
      html::css_scanner s(d.text.chars().start, d.text.chars().size(), url, 1);
      // The call has to stand left of the ||. The other way round, the first accepted declaration
      // would short-circuit the rest and they would never be set.
      changed = html::set_property_text(url, map, s, d.id) == html::set_property_result::set || changed;
    }
    return changed;
  }, false);
}

// Accepts "before", "after" and "marker" without colons; any other string, or a value that isn't a
// string, describes the element itself. Gives undefined when there is no element or the named
// pseudo-element doesn't exist.
script_value computed_style_of(xcontext& c, html::element* el, script_value pseudo) {
  if (!el) return value_undefined;
  // Both handles start as the element. A pseudo-element replaces only the first, so the second
  // still leads to the document and view.
  computed_target target{tool::handle<html::element>(el), tool::handle<html::element>(el)};
  if (value_is_string(pseudo)) {
    const tool::string name = js_to_string(c.ctx, pseudo);
    const tool::chars n = name.chars();
    if (n == tool::chars("before") || n == tool::chars("after") || n == tool::chars("marker")) {
      html::css_content* generated = el->content.ptr();
      if (!generated) return value_undefined;
      target.element = n == tool::chars("before") ? generated->before : n == tool::chars("after") ? generated->after
                                                                                                 : generated->marker;
      if (!target.element) return value_undefined;
    }
  }
  // Adopting the returned reference releases it at the end of this function.
  hvalue proto = hvalue::adopt(computed_style_prototype(c.ctx));
  const script_value object = checked(create_object_with_proto(c.ctx, proto.get(), computed_style_class));
  // From here the script object owns the target, and finalize_computed_style deletes it.
  set_opaque(object, new computed_target(std::move(target)));
  return object;
}

// Class id 0 means that the class isn't registered yet, so no value can be a Style object.
html::element* style_element_of(script_value v) {
  return style_class ? static_cast<html::element*>(get_opaque(v, style_class)) : nullptr;
}

script_value element_style_object(xcontext& c, script_value this_value) {
  html::element* el = this_element(c.ctx, this_value);
  const script_value o = create_host_object(c.ctx, style_class, el);
  // The reference is taken only once the object exists: after a failure no finalizer would run to
  // give it back.
  if (!value_is_exception(o)) el->add_ref();
  return o;
}

// The class is registered once for the runtime, the rest runs for each context. Element has to be
// defined on the global object before, as Style is placed on that constructor; if it isn't there,
// the function returns quietly.
void register_style_class(xcontext& c) {
  reserve_class_id(&style_class);
  if (!is_class_registered(c.ctx->rt, style_class)) {
    // This definition carries style_exotic, which the register_host_class call below isn't given,
    // so it has to be registered first.
    const class_def def{"Style", finalize_style, nullptr, nullptr, &style_exotic};
    if (register_class(c.ctx->rt, style_class, def) < 0) return;
  }
  hvalue element_ctor = hvalue::adopt(get_property_named(c.ctx, c.ctx->global_object, "Element"));
  if (!value_is_object(element_ctor.get())) return;
  const script_value proto = register_host_class(
      c.ctx, {&style_class, "Style", finalize_style, style_members, int(std::size(style_members)), style_constructor, 2,
              nullptr, 0},
      value_undefined, element_ctor.get());
  // A failure is taken from the context and dropped, so that it doesn't surface later in unrelated
  // script.
  if (value_is_exception(proto)) release_value(c.ctx, take_exception(c.ctx));
  else release_value(c.ctx, proto);
}

}  // namespace vjs
