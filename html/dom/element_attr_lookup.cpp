// Attribute settings with the computed style's values as fallback, through
// attr() and parent-attr().

#include "html/dom/element.h"
#include "html/dom/element_float_param.h"
#include "html/dom/names.h"
#include "tool/truth.h"

namespace html {

namespace {

// Reads a named setting from an element as a boolean, integer, float or string, taking the
// element's own attribute first and its computed style value second. The public getters turn the
// name into an id, pick a kind and call the recursive lookup, which fills the shared result. A
// style value written as attr() or parent-attr() restarts the lookup under another name, on the
// same element, its owner or a parent. The last getter stands apart and reads attributes alone.
enum class lookup_kind { boolean, integer, floating, text };

// Nested attr() lookups deeper than this count as not found: a cycle of
// attr() references ends here.
constexpr int max_attr_depth = 16;

// Only the field matching the requested kind is written; the others keep their defaults.
struct lookup_result {
  bool b = false;
  int32_t i = 0;
  float f = 0;
  tool::string s;
};

// Works per UTF-16 unit, so a character outside ASCII becomes one '?', and a surrogate pair
// becomes two.
tool::string narrow_of(const tool::ustring& u) {
  tool::string out;
  for (char16_t c : u) out.append(c < 0x80 ? char(c) : '?');
  return out;
}

// Strings and other types count as false, even the string "true"; a number such as 0.5 is true.
bool truth_of(const tool::value& v) {
  if (v.is_bool()) return v == tool::value::from_bool(true);
  if (v.is_number()) return v.get_double() != 0;
  return false;
}

bool is_owned_pseudo(element* el) {
  switch (el->tag_id()) {
    case TAG_BEFORE: case TAG_AFTER: case TAG_MARKER: return true;
    default: return false;
  }
}

bool lookup(element* el, int32_t id, lookup_kind kind, lookup_result& out, int depth);

// The single string argument of attr(A) or parent-attr(A).
bool function_argument(const tool::value& v, const char* name, int32_t name_length, tool::string& arg) {
  // The length must match the literal name, as 4 does for "attr" and 11 for "parent-attr".
  if (!v.is_function_named(tool::chars(name, name_length)) || v.size() != 1) return false;
  tool::value item;
  v.visit([&](const tool::value&, const tool::value& it) {
    item = it;
    return false;
  });
  if (!item.is_string()) return false;
  arg = narrow_of(item.get_string());
  return true;
}

// Every path that returns false leaves the result untouched, so a failed nested call cannot
// disturb the fallback that follows it.
bool lookup(element* el, int32_t id, lookup_kind kind, lookup_result& out, int depth) {
  if (!el || depth > max_attr_depth) return false;
  tool::ustring text;
  if (el->attributes.try_get(id, text)) {
    if (kind == lookup_kind::boolean) {
      // A present attribute settles a boolean even when it reads as false; the style is not
      // consulted.
      out.b = tool::attr_bool_value(text.chars());
      return true;
    }
    tool::value parsed = tool::value::parse(text);
    // A float attribute that parses to nothing is not looked for further.
    if (kind == lookup_kind::floating) {
      if (parsed.is_undefined()) return false;
      out.f = float(parsed.get_double());
      return true;
    }
    // For integers and text, an attribute that parses to undefined falls through to the style
    // value.
    if (!parsed.is_undefined()) {
      if (kind == lookup_kind::integer) out.i = parsed.get_int(0);
      else out.s = narrow_of(parsed.to_string());
      return true;
    }
  }
  tool::value v;
  if (!el->rare().style_attributes.try_get(id, v)) return false;
  tool::string arg;
  if (function_argument(v, "attr", 4, arg)) {
    // A pseudo-element's attr() reads from the element it belongs to. A null owner simply fails
    // the nested lookup.
    element* owner = is_owned_pseudo(el) ? el->layout_parent() : el;
    if (lookup(owner, attribute_id_str(arg), kind, out, depth + 1)) return true;
  } else if (function_argument(v, "parent-attr", 11, arg)) {
    // Step to the owner first, so parent-attr() on a pseudo-element means the owner's parent, not
    // the owner.
    element* self = is_owned_pseudo(el) ? el->layout_parent() : el;
    element* parent = self ? self->parent_element() : nullptr;
    if (parent && lookup(parent, attribute_id_str(arg), kind, out, depth + 1)) return true;
  }
  // Also reached when a reference finds nothing: the function value itself is then converted, and
  // the lookup still succeeds.
  switch (kind) {
    case lookup_kind::boolean: out.b = truth_of(v); break;
    case lookup_kind::integer: out.i = v.get_int(0); break;
    case lookup_kind::floating: out.f = float(v.get_double()); break;
    case lookup_kind::text: out.s = narrow_of(v.to_string()); break;
  }
  return true;
}

}  // namespace

bool element::get_bool_attr_or_style(tool::chars name, bool& out) {
  lookup_result r;
  if (!lookup(this, attribute_id_str(tool::string(name)), lookup_kind::boolean, r, 0)) return false;
  // The caller's variable is assigned only on success, so it can hold a default beforehand.
  out = r.b;
  return true;
}

bool element::get_int_attr_or_style(tool::chars name, int32_t& out) {
  lookup_result r;
  if (!lookup(this, attribute_id_str(tool::string(name)), lookup_kind::integer, r, 0)) return false;
  out = r.i;
  return true;
}

bool get_float_attr_or_style(element* el, tool::chars name, float& out) {
  lookup_result r;
  if (!lookup(el, attribute_id_str(tool::string(name)), lookup_kind::floating, r, 0)) return false;
  out = r.f;
  return true;
}

bool element::get_string_attr_or_style(tool::chars name, tool::string& out) {
  lookup_result r;
  if (!lookup(this, attribute_id_str(tool::string(name)), lookup_kind::text, r, 0)) return false;
  out = r.s;
  return true;
}

// Unlike the getters above, this ignores styles and fails if the attribute parses to undefined.
bool element::get_value_string(int32_t id, tool::string& out) const {
  tool::ustring text;
  if (!attributes.try_get(id, text)) return false;
  tool::value parsed = tool::value::parse(text);
  if (parsed.is_undefined()) return false;
  out = narrow_of(parsed.to_string());
  return true;
}

}  // namespace html
