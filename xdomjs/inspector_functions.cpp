/*
 * Turns live elements and script values into plain descriptions that an inspector can show, and
 * leads from a description back to the thing described. For elements, element_uid spells a
 * selector path and get_element_by_uid runs such a path as a query. For values, sublimate replaces
 * an object or symbol with a small summary that carries a number, and sublimated_value_elements
 * takes that number and opens one more level. The numbers live in a bounded table in the owning
 * context's debugger state, so a number has to be used before newer ones push it out.
 * sublimated_print builds console output from the same summaries.
 */
#include "xdomjs/inspector_functions.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "html/behavior/highlighter.h"
#include "html/css/element_style.h"
#include "html/css/selector_query.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/dom/view.h"
#include "jsengine/bignum/bigint.h"
#include "jsengine/builtins/builtin_json.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/vm/debugger.h"
#include "tool/utf8.h"
#include "xdomjs/dom_classes.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/console.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/value_conversion.h"
#include "xdomjs/native_module.h"
#include "xdomjs/node_lists.h"

namespace vjs {

// ---- element UIDs ----

tool::ustring element_uid(html::element* el) {
  // Collected from the element upwards and then read in reverse, so the path starts at the topmost
  // element. A result can look like "html>body:nth-child(2)>div#main:nth-child(1)". A null element
  // leaves the chain empty and gives an empty string.
  std::vector<html::element*> chain;
  for (html::element* e = el; e; e = e->parent_element()) chain.push_back(e);
  tool::ustring uid;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    html::element* e = *it;
    if (!uid.is_empty()) uid += u">";
    uid += tool::from_utf8(html::tag_name(e->tag).chars()).chars();
    const tool::ustring id = e->get_id();
    if (!id.is_empty()) {
      uid += u"#";
      uid += id.chars();
    }
    if (!e->parent_element()) continue;  // the top gets no position
    // A key replaces the position, so the path of a keyed element still matches after its siblings
    // are reordered.
    const tool::ustring key = e->attributes.get(html::ATTR_KEY);
    if (!key.is_empty()) {
      uid += u"[key='";
      uid += key.chars();
      uid += u"']";
    } else {
      // element_index() counts from 0 while nth-child counts from 1, hence the added 1: index 0
      // becomes ":nth-child(1)".
      const std::string nth = ":nth-child(" + std::to_string(e->element_index() + 1) + ")";
      uid += tool::from_utf8(tool::chars(nth.c_str(), int32_t(nth.size()))).chars();
    }
  }
  return uid;
}

namespace {

// An undefined argument becomes a null pointer, which the callers treat as "no element" and answer
// without an error.
html::element* element_arg(xcontext& c, int argc, script_value* argv, int i) {
  const script_value v = arg(argc, argv, i);
  return value_is_undefined(v) ? nullptr : js_to_element(c.ctx, v);
}

script_value element_or_null(xcontext& c, html::element* el) {
  return el ? checked(node_to_js(c.ctx, el)) : value_null;
}

// ---- references ----

// The key of `v` in the context's table, adding it (and dropping the
// oldest beyond the limit) when new. Same object, same key.
uint64_t reference_of(context* owner, script_value v) {
  // Without an owner there is no table, and 0 stands for "no reference".
  if (!owner) return 0;
  auto& refs = owner->debugger.references;
  for (const auto& r : refs)
    if (r.second.get() == v) return r.first;
  // New entries go to the back, so the front one is the oldest. Its number is not handed out
  // again: the counter just keeps rising, and an object that was dropped and is then seen again
  // gets a fresh number.
  if (refs.size() >= max_inspector_references) refs.erase(refs.begin());
  refs.emplace_back(++owner->debugger.last_reference, hvalue(v));
  return owner->debugger.last_reference;
}

// Returns a pointer into the table itself, or null for a number that was dropped or never given.
// Copy the value before anything calls reference_of, which may erase entries.
const hvalue* referenced(context* owner, uint64_t key) {
  if (!owner) return nullptr;
  for (const auto& r : owner->debugger.references)
    if (r.first == key) return &r.second;
  return nullptr;
}

// Turns a failed set into an exception, so callers can build an object step by step without
// testing each result. Callers do not release the value they pass in.
void set_named(JSContext* ctx, script_value o, const char* name, script_value v) {
  if (set_property_named(ctx, o, name, v) < 0) throw exec_exception();
}

// The class name shown for a value: "Function", "Array", a constructor's
// name, "Object" for plain objects; a primitive's typeof name.
tool::string kind_of(xcontext& c, script_value v) {
  if (value_is_symbol(v)) return tool::string("Symbol");
  if (!value_is_object(v)) return js_to_string(c.ctx, hvalue::adopt(checked(atom_to_string(c.ctx, typeof_atom(c.ctx, v)))).get());
  if (is_callable(c.ctx, v)) return tool::string("Function");
  if (is_array(c.ctx, v) > 0) return tool::string("Array");
  // A script class's name, else its constructor's (host classes), else
  // "Object".
  hvalue name = hvalue::adopt(object_class_name(c.ctx, v));
  // A failure while finding the name must not stay pending in the context, or a later engine call
  // would appear to have failed. It is taken and released, and the generic name is used.
  if (value_is_exception(name.get())) {
    release_value(c.ctx, take_exception(c.ctx));
    return tool::string("Object");
  }
  if (value_is_string(name.get())) return js_to_string(c.ctx, name.get());
  // These are ordinary property reads, so script can influence or fail them. Either read may fail,
  // or the name may be missing, not a string or empty, and each of these cases falls through to
  // "Object".
  hvalue ctor = hvalue::adopt(get_property_named(c.ctx, v, "constructor"));
  if (!value_is_exception(ctor.get()) && value_is_object(ctor.get())) {
    name = hvalue::adopt(get_property_named(c.ctx, ctor.get(), "name"));
    if (!value_is_exception(name.get()) && value_is_string(name.get())) {
      const tool::string text = js_to_string(c.ctx, name.get());
      if (!text.is_empty()) return text;
    }
  }
  if (has_exception(c.ctx)) release_value(c.ctx, take_exception(c.ctx));
  return tool::string("Object");
}

// The own enumerable keys of an object (string and symbol keys).
std::vector<held_atom> enumerable_keys(JSContext* ctx, script_value v) {
  std::vector<held_atom> keys;
  if (!value_is_object(v)) return keys;
  property_enum* table = nullptr;
  uint32_t length = 0;
  // A failed listing counts as an object without keys: the exception is dropped and the empty
  // vector is returned.
  if (list_own_property_keys(ctx, &table, &length, v, keys_string | keys_symbol | keys_enumerable_only) < 0) {
    release_value(ctx, take_exception(ctx));
    return keys;
  }
  // Each atom gets a reference of its own before the table is freed, because freeing the table
  // gives up the references it holds.
  for (uint32_t i = 0; i < length; ++i) keys.push_back(held_atom::adopt(retain_atom(ctx, table[i].name)));
  free_property_enum(ctx, table, length);
  return keys;
}

// The length is read as a property and clamped to 0 through UINT32_MAX, so the loops and counts
// built on it never see a negative number.
int64_t array_length(JSContext* ctx, script_value v) {
  hvalue length = hvalue::adopt(checked(get_property(ctx, v, atom_length)));
  int64_t n = 0;
  if (to_int64_clamp(ctx, &n, length.get(), 0, int64_t(UINT32_MAX), 0) < 0) throw exec_exception();
  return n;
}

// The array of an array's elements, or the object of an object's own
// enumerable properties, each sublimated without expansion.
script_value sublimated_contents(xcontext& c, context* owner, script_value v) {
  // Items are summarised with expansion off, which keeps the copy one level deep. An object that
  // contains itself therefore ends in a numbered summary and not in endless recursion.
  if (is_array(c.ctx, v) > 0) {
    hvalue out = hvalue::adopt(checked(create_array(c.ctx)));
    const int64_t n = array_length(c.ctx, v);
    for (int64_t i = 0; i < n; ++i) {
      hvalue item = hvalue::adopt(checked(get_property_int64(c.ctx, v, i)));
      if (set_property_index64(c.ctx, out.get(), i, sublimate(c, owner, item.get(), false)) < 0)
        throw exec_exception();
    }
    return out.retained();
  }
  hvalue out = hvalue::adopt(checked(create_plain_object(c.ctx)));
  // A symbol also lands here. It has no keys to list, so the result is an empty object.
  for (const held_atom& key : enumerable_keys(c.ctx, v)) {
    hvalue item = hvalue::adopt(checked(get_property(c.ctx, v, key.get())));
    // Defining the property, as opposed to setting it, makes a key such as "__proto__" an own
    // property of the copy and keeps it from changing the copy's prototype.
    if (define_property_value(c.ctx, out.get(), key.get(), sublimate(c, owner, item.get(), false),
                              property_configurable | property_writable | property_enumerable) < 0)
      throw exec_exception();
  }
  return out.retained();
}

// ---- printing ----

bool is_integer_conversion(char16_t ch) {
  switch (ch) {
    case 'c': case 'C': case 'd': case 'i': case 'o': case 'x': case 'X': case 'b': case 'u': return true;
    default: return false;
  }
}
bool is_double_conversion(char16_t ch) {
  return ch == 'f' || ch == 'g' || ch == 'G' || ch == 'e' || ch == 'E';
}

// The conversion letter has to fit the type of the value, since snprintf cannot check it.
std::string format_narrow(const std::string& conversion, auto value) {
  char buffer[512];
  const int n = std::snprintf(buffer, sizeof buffer, conversion.c_str(), value);
  if (n < 0) return std::string();
  // snprintf returns the length the whole text would have had, which may exceed the buffer. The
  // result is held to the 511 characters that were really written before the terminator.
  return std::string(buffer, size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1);
}

// Digits and "." of a conversion, without the "%" and the letter: the
// width before any ".".
int32_t width_of(const std::string& spec) {
  int32_t w = 0;
  for (char ch : spec) {
    if (ch == '.') break;
    w = w * 10 + (ch - '0');
    if (w > 4096) w = 4096;
  }
  return w;
}

// Works one UTF-16 unit at a time. Control characters below 32 become numeric references, so a
// newline (10) is written as "&#10;".
tool::ustring escape_markup(const tool::ustring& text) {
  tool::ustring out;
  for (char16_t ch : text.chars()) {
    switch (ch) {
      case '"': out += u"&quot;"; break;
      case '&': out += u"&amp;"; break;
      case '\'': out += u"&apos;"; break;
      case '<': out += u"&lt;"; break;
      case '>': out += u"&gt;"; break;
      default:
        if (ch < 32) {
          const std::string code = "&#" + std::to_string(int(ch)) + ";";
          out += tool::from_utf8(tool::chars(code.c_str(), int32_t(code.size()))).chars();
        } else {
          out += ch;
        }
    }
  }
  return out;
}

tool::ustring widen(const std::string& s) { return tool::from_utf8(tool::chars(s.c_str(), int32_t(s.size()))); }

}  // namespace

// Primitives other than symbols pass through as themselves, retained so that the caller owns one
// reference in either case. Objects and symbols become a new plain object whose "reference" number
// can later be handed to sublimated_value_elements.
script_value sublimate(xcontext& c, context* owner, script_value v, bool expanded) {
  if (!value_is_object(v) && !value_is_symbol(v)) return retain_value(v);
  hvalue out = hvalue::adopt(checked(create_plain_object(c.ctx)));
  const uint64_t key = reference_of(owner, v);
  // A BigInt carries the 64-bit key exactly, where a double would lose precision above 2^53.
  const script_value reference = checked(create_bigint_from_int64(c.ctx, int64_t(key)));
  if (value_is_object(v) && is_array(c.ctx, v) > 0) {
    set_named(c.ctx, out.get(), "type", checked(string_to_js(c.ctx, tool::chars("Array"))));
    // The length can reach UINT32_MAX, which does not fit an int32, so it goes through a double.
    set_named(c.ctx, out.get(), "length", encode_number(double(array_length(c.ctx, v))));
    set_named(c.ctx, out.get(), "reference", reference);
    if (expanded) set_named(c.ctx, out.get(), "elements", sublimated_contents(c, owner, v));
    return out.retained();
  }
  const tool::string kind = kind_of(c, v);
  set_named(c.ctx, out.get(), "type", checked(string_to_js(c.ctx, kind.chars())));
  set_named(c.ctx, out.get(), "reference", reference);
  tool::ustring caption = value_is_symbol(v) ? tool::ustring(u"Symbol") : js_to_wstring(c.ctx, v);
  const tool::wchars opening(u"[object ");
  // Cuts the wrapper off texts like "[object Foo]": the opening takes 8 of the 12 characters and
  // the closing bracket 1, so 12 - 8 - 1 = 3 are kept, "Foo". The length test makes sure that the
  // subtraction cannot go below zero.
  if (caption.chars().starts_with(opening) && caption.length() > opening.size())
    caption = tool::ustring(caption.chars().substr(opening.size(), caption.length() - opening.size() - 1));
  set_named(c.ctx, out.get(), "caption", checked(wstring_to_js(c.ctx, caption.chars())));
  // For anything but an array the length is the number of own enumerable keys, which is 0 for a
  // symbol.
  set_named(c.ctx, out.get(), "length", value_from_int32(int32_t(enumerable_keys(c.ctx, v).size())));
  if (expanded && value_is_object(v)) set_named(c.ctx, out.get(), "properties", sublimated_contents(c, owner, v));
  return out.retained();
}

// ---- module functions ----

script_value get_element_by_uid(xcontext& c, script_value, int argc, script_value* argv) {
  const script_value v = arg(argc, argv, 0);
  const tool::ustring uid = value_is_undefined(v) ? tool::ustring() : js_to_wstring(c.ctx, v);
  html::document* d = c.get_document();
  if (uid.is_empty() || !d) return value_null;
  // The path needs no parser of its own, because element_uid writes it in CSS selector syntax:
  // child combinators, ids, a key attribute and nth-child.
  return element_or_null(c, html::find_first_element(c.get_view(), d, false, false, uid.chars()));
}

script_value element_nodes(xcontext& c, script_value, int argc, script_value* argv) {
  html::element* el = element_arg(c, argc, argv, 0);
  return el ? element_list_to_js(c, el) : value_null;
}

// Takes any node, not just an element, so the parent of a text node can be found as well.
// Undefined, or a node without a parent element, gives null.
script_value node_parent(xcontext& c, script_value, int argc, script_value* argv) {
  const script_value v = arg(argc, argv, 0);
  html::node* n = value_is_undefined(v) ? nullptr : js_to_node(c.ctx, v);
  return element_or_null(c, n ? n->parent_element() : nullptr);
}

script_value get_uid_of_element(xcontext& c, script_value, int argc, script_value* argv) {
  html::element* el = element_arg(c, argc, argv, 0);
  return checked(wstring_to_js(c.ctx, el ? element_uid(el).chars() : tool::wchars()));
}

// The view's highlighter overlay (striped, over the border box) marks
// the element; null clears it and answers false, as the view does.
script_value highlight_element(xcontext& c, script_value, int argc, script_value* argv) {
  html::element* el = element_arg(c, argc, argv, 0);
  html::view* v = c.get_view();
  if (!v) return value_false;
  return value_from_bool(html::behavior::highlight_element(v, el));
}

script_value highlighted_element(xcontext& c, script_value, int, script_value*) {
  html::view* v = c.get_view();
  return element_or_null(c, v ? html::behavior::get_highlighted(v) : nullptr);
}

namespace {

// A copy of `v` whose colours and lengths (plain or as functions) are
// their text; arrays, maps and other functions are walked. In the used
// properties, currentcolor reads as the element's colour.
tool::value textual(const tool::value& v, const tool::value& current_color, int32_t depth = 0) {
  // The leaf tests come before the depth check, so a colour or length at the deepest level is
  // still turned into text. They must also precede the general function branch, or a length or
  // colour function would be copied as a function.
  if (v.is_color() || v.is_length() || v.is_length_function()) return tool::value::from_string(v.to_string());
  if (v.is_color_function()) {
    if (v.is_function_named(tool::chars("currentcolor")) && !current_color.is_undefined())
      return tool::value::from_string(current_color.to_string());
    return tool::value::from_string(v.to_string());
  }
  // Bounds the recursion: a container at the limit is returned unchanged.
  if (depth >= tool::value::max_resolve_depth) return v;
  if (v.is_array()) {
    tool::value out = tool::value::make_array(0);
    int32_t i = 0;
    for (const tool::value& item : v.elements()) (void)out.set_element(i++, textual(item, current_color, depth + 1));
    return out;
  }
  if (v.is_map() || v.is_function()) {
    // Maps and functions are both read as a named parameter list, so one copy serves both, and the
    // kind of the source decides how it is wrapped at the end.
    tool::handle<tool::function_value> copy(new tool::function_value(v.get_function()->name));
    v.visit([&](const tool::value& key, const tool::value& item) {
      (void)copy->params.push_pair(key, textual(item, current_color, depth + 1));
      return true;
    });
    return v.is_map() ? tool::value::from_map(copy.ptr()) : tool::value::from_function(copy.ptr());
  }
  return v;
}

}  // namespace

script_value get_style_rules_of_element(xcontext& c, script_value, int argc, script_value* argv) {
  html::element* el = element_arg(c, argc, argv, 0);
  html::view* v = c.get_view();
  // These defaults stay in place when there is no element or no view, so the result has both
  // properties in every case, as an empty array and an empty map.
  tool::value rules = tool::value::make_array(0), used = tool::value::from_map();
  if (el && v) {
    // An undefined colour is passed here, so currentcolor in a rule keeps its own text; the used
    // properties below resolve it with the element's "color".
    rules = textual(html::applied_style_rules(*el, v), tool::value());
    const tool::value properties = html::used_style_properties(*el, v);
    used = textual(properties, properties.get_item(tool::chars("color")));
  }
  hvalue out = hvalue::adopt(checked(create_plain_object(c.ctx)));
  set_named(c.ctx, out.get(), "appliedStyleRules", checked(value_to_js(c.ctx, rules)));
  set_named(c.ctx, out.get(), "usedStyleProperties", checked(value_to_js(c.ctx, used)));
  return out.retained();
}

namespace {

// Numbers of hosts, handed out once per host: the same host, the same number.
uint64_t host_number(const void* host) {
  static std::mutex lock;
  static std::map<const void*, uint64_t> numbers;
  std::lock_guard<std::mutex> g(lock);
  // emplace leaves an existing entry alone, so a known host gets its old number back. Nothing is
  // erased from the map, so size + 1 is a new number each time: 1 for the first host, 2 for the
  // second. This leaves 0 free for "no host" in container_id.
  auto [it, added] = numbers.emplace(host, numbers.size() + 1);
  return it->second;
}

}  // namespace

script_value container_id(xcontext& c, script_value, int, script_value*) {
  html::document* d = c.get_document();
  // A document nested in an element is identified by that element, and a top-level one by its
  // view, so documents in one view but in different frames get different numbers.
  const void* host = d && d->parent_element() ? static_cast<const void*>(d->parent_element())
                                              : static_cast<const void*>(c.get_view());
  return checked(create_bigint_from_int64(c.ctx, int64_t(host ? host_number(host) : 0)));
}

script_value object_kind(xcontext& c, script_value, int argc, script_value* argv) {
  return checked(string_to_js(c.ctx, kind_of(c, arg(argc, argv, 0)).chars()));
}

script_value sublimated_value(xcontext& c, script_value, int argc, script_value* argv) {
  const bool expanded = argc > 1 && c.value_to_bool(argv[1]);
  return sublimate(c, c.full(), arg(argc, argv, 0), expanded);
}

script_value sublimated_value_elements(xcontext& c, script_value, int argc, script_value* argv) {
  const script_value v = arg(argc, argv, 0);
  if (value_is_undefined(v)) return value_undefined;
  const hvalue* target = referenced(c.full(), uint64_t(js_to_int64(c.ctx, v)));
  if (!target) return value_undefined;
  const hvalue held = *target;  // sublimation may drop the entry
  return sublimated_contents(c, c.full(), held.get());
}

// Returns an array of strings and summaries in print order. With the values "%s is %d", "n", 5 and
// an object, the format uses up two values and the result is "n is 5" followed by the object's
// summary.
script_value sublimated_print(xcontext& c, script_value, int argc, script_value* argv) {
  const tool::array<hvalue> values = array_to_values(c.ctx, arg(argc, argv, 0));
  context* owner = c.full();
  hvalue items = hvalue::adopt(checked(create_array(c.ctx)));
  uint32_t count = 0;
  auto add = [&](script_value item) {
    if (set_property_index(c.ctx, items.get(), count++, item) < 0) throw exec_exception();
  };
  int32_t next = 0;
  // A format needs at least one value after it. A lone string, even one containing "%", is
  // therefore printed as it is, and next stays 0 so that the final loop starts at the first value.
  if (values.length() >= 2 && value_is_string(values[0].get())) {
    const tool::ustring format = js_to_wstring(c.ctx, values[0].get());
    next = 1;
    // Conversions beyond the last value read undefined. The result is borrowed from the values
    // array, which stays alive for the whole call.
    auto next_value = [&]() { return next < values.length() ? values[next++].get() : value_undefined; };
    tool::ustring text;
    auto flush = [&] {
      if (!text.is_empty()) add(checked(wstring_to_js(c.ctx, text.chars())));
      text = tool::ustring();
    };
    const tool::wchars f = format.chars();
    for (int32_t i = 0; i < f.size();) {
      if (f[i] != '%') {
        text += f[i++];
        continue;
      }
      if (i + 1 < f.size() && f[i + 1] == '%') {
        text += u'%';
        i += 2;
        continue;
      }
      std::string spec;  // digits and "." after the "%"
      int32_t j = i + 1;
      // Reads one conversion. Digits, dots and stars continue the loop, and any other character
      // ends it with j just past that character, where the outer loop resumes. A star takes its
      // number from the values: "%*d" with 6 and 42 formats as "%6d".
      for (;; ++j) {
        if (j >= f.size()) break;  // the format's end: no output
        const char16_t ch = f[j];
        if (ch == '*') {
          spec += std::to_string(js_to_int(c.ctx, next_value()));
          continue;
        }
        if ((ch >= '0' && ch <= '9') || ch == '.') {
          spec += char(ch);
          continue;
        }
        ++j;
        if (ch == '%') break;  // another "%" ends it, consumed, without output
        if (ch == 's' || ch == 'S') {
          tool::ustring s = js_to_wstring(c.ctx, next_value());
          // Escaping comes before formatting, so a width counts the escaped text: "%4S" with "<"
          // gives "&lt;" without padding.
          if (ch == 'S') s = escape_markup(s);
          text += widen(format_narrow("%" + spec + "s", tool::to_utf8(s.chars()).c_str())).chars();
        } else if (ch == 'c' || ch == 'C') {
          const int32_t code = js_to_int(c.ctx, next_value());
          // Codes outside 1 to 0xFFFF do not fit a single UTF-16 unit or are zero; they print
          // nothing, though their value is used up.
          if (code > 0 && code < 0x10000) text += char16_t(code);
        } else if (ch == 'b') {
          uint32_t bits = uint32_t(js_to_int(c.ctx, next_value()));
          std::string digits;
          // Digits are put in front, lowest bit first. The do-while gives zero one digit, and the
          // unsigned type ends the shifting for negative numbers after 32 digits. With "%8b", 5
          // becomes "101" after five spaces.
          do {
            digits.insert(digits.begin(), char('0' + (bits & 1)));
            bits >>= 1;
          } while (bits);
          while (int32_t(digits.size()) < width_of(spec)) digits.insert(digits.begin(), ' ');
          text += widen(digits).chars();
        } else if (is_integer_conversion(ch)) {
          const int32_t n = js_to_int(c.ctx, next_value());
          const std::string conversion = "%" + spec + char(ch);
          text += widen(ch == 'd' || ch == 'i' ? format_narrow(conversion, n) : format_narrow(conversion, uint32_t(n)))
                      .chars();
        } else if (is_double_conversion(ch)) {
          text += widen(format_narrow("%" + spec + char(ch), js_to_double(c.ctx, next_value()))).chars();
        } else if (ch == 'v' || ch == 'V') {
          const script_value space = ch == 'V' ? value_from_int32(2) : value_undefined;
          hvalue json = hvalue::adopt(checked(json_stringify(c.ctx, next_value(), value_undefined, space)));
          // JSON has no text for values such as undefined or a function; the result is then
          // undefined and nothing is added.
          if (!value_is_undefined(json.get())) text += js_to_wstring(c.ctx, json.get()).chars();
        } else if (ch == 'O') {
          // The text so far has to become an item before the object does, to keep the order: "a %O
          // b" yields "a ", the summary and " b".
          flush();
          add(sublimate(c, owner, next_value(), false));
        } else {
          // Unknown: the conversion is copied as written.
          text += u'%';
          text += widen(spec).chars();
          text += ch;
        }
        break;
      }
      i = j;
    }
    flush();
  }
  // Values the format did not use follow as separate items; without a format, this loop handles
  // them all.
  for (int32_t i = next; i < values.length(); ++i) add(sublimate(c, owner, values[i].get(), false));
  return items.retained();
}

}  // namespace vjs
