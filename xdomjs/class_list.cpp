// Element.ClassList: tokens of the "class" attribute, edited through the
// ordinary attribute change so styles follow.
#include "xdomjs/class_list.h"

#include "html/dom/element.h"
#include "html/dom/names.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "xdomjs/dom_binding.h"
#include "xdomjs/dom_classes.h"
#include "xdomjs/host/binding.h"

namespace vjs {

namespace {

// Zero until register_class_list_class hands its address to the engine; this_list_element reads
// zero as "no class registered" and then throws.
uint32_t class_list_class = 0;

// Each method starts here, so a wrong receiver and a list with no element behind it fail alike.
// The second case is real: a list built by script through class_list_constructor carries a null
// element and throws on first use.
html::element* this_list_element(script_value this_value) {
  auto* el = class_list_class ? static_cast<html::element*>(get_opaque(this_value, class_list_class)) : nullptr;
  if (!el) throw om::type_error("Element was deleted");
  return el;
}

bool is_space(char16_t ch) { return ch == u' ' || ch == u'\t' || ch == u'\n' || ch == u'\r' || ch == u'\f'; }

// The lookup result is dropped, so callers cannot tell a missing attribute from an empty one;
// list_toggle does its own try_get because it needs that difference.
tool::ustring class_text(html::element* el) {
  tool::ustring text;
  (void)el->attributes.try_get(html::ATTR_CLASS, text);
  return text;
}

// Splits on runs of whitespace and keeps order and duplicates. The loop goes one step past the end
// so that a token touching the end is still closed. For " a  bc" (length 6), start is 1 and closes
// at 2 as "a", then start is 4 and closes at 6 as "bc".
tool::array<tool::ustring> tokens_of(tool::wchars text) {
  tool::array<tool::ustring> tokens;
  int32_t start = -1;
  for (int32_t i = 0; i <= text.length; ++i) {
    // The length test must come first: it stops text[i] from being read at i == length.
    const bool space = i == text.length || is_space(text[i]);
    if (!space && start < 0) start = i;
    if (space && start >= 0) {
      tokens.push(tool::ustring(text.substr(start, i - start)));
      start = -1;
    }
  }
  return tokens;
}

bool has_token(const tool::array<tool::ustring>& tokens, const tool::ustring& name) {
  for (const auto& t : tokens)
    if (t == name) return true;
  return false;
}

// Rebuilds the text with single spaces, so whatever spacing the attribute had before is lost; no
// tokens give an empty text.
tool::ustring joined(const tool::array<tool::ustring>& tokens) {
  tool::ustring out;
  for (int32_t i = 0; i < tokens.length(); ++i) {
    if (i) out.append(u' ');
    out.append(tokens[i].chars());
  }
  return out;
}

void set_class(xcontext& c, html::element* el, const tool::ustring& text) {
  // The prototype's placeholder element is shared by every context.
  if (is_placeholder(el)) throw om::type_error("Element was deleted");
  el->set_attribute(html::ATTR_CLASS, text.chars(), c.get_view());
}

// An index outside the list gives an empty string, not null or undefined, and a missing index
// reads token 0. The tokens are a copy split on this call, so they do not follow later changes.
script_value list_item(xcontext& c, script_value this_value, int argc, script_value* argv) {
  const tool::array<tool::ustring> tokens = tokens_of(class_text(this_list_element(this_value)).chars());
  const int32_t index = argc > 0 ? js_to_int(c.ctx, argv[0]) : 0;
  if (index < 0 || index >= tokens.length()) return string_to_js(c.ctx, tool::chars());
  return wstring_to_js(c.ctx, tokens[index].chars());
}

// Tokens hold no whitespace, so a name such as "a b" never matches, even when both words are
// present.
script_value list_contains(xcontext& c, script_value this_value, int argc, script_value* argv) {
  const tool::array<tool::ustring> tokens = tokens_of(class_text(this_list_element(this_value)).chars());
  return value_from_bool(has_token(tokens, js_to_wstring(c.ctx, arg(argc, argv, 0))));
}

// Returns true only if the attribute was written. The old text is trimmed at its ends but keeps
// its inner spacing: with class "  a  b ", add("b", "c") leaves just "c" as new, trims to "a  b"
// and writes "a  b c".
script_value list_add(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = this_list_element(this_value);
  const tool::ustring current = class_text(el);
  tool::array<tool::ustring> tokens = tokens_of(current.chars());
  tool::array<tool::ustring> fresh;
  for (int i = 0; i < argc; ++i) {
    const tool::ustring name = js_to_wstring(c.ctx, argv[i]);
    // Checking the new names as well as the present ones keeps add("x", "x") from writing x twice.
    if (!name.is_empty() && !has_token(tokens, name) && !has_token(fresh, name)) fresh.push(name);
  }
  // Leaves before set_class, so a call that adds nothing causes no attribute change and no style
  // work.
  if (fresh.is_empty()) return value_false;
  tool::ustring text(tokens_of(current.chars()).is_empty() ? tool::wchars() : current.chars());
  // Only a view into text, narrowed from both ends without copying; text has to stay alive until
  // out is built from it.
  tool::wchars trimmed = text.chars();
  while (trimmed.length && is_space(trimmed[0])) trimmed = trimmed.substr(1);
  while (trimmed.length && is_space(trimmed[trimmed.length - 1])) trimmed.length--;
  tool::ustring out(trimmed);
  for (const auto& name : fresh) {
    // No separator goes before the first name when the class was empty.
    if (!out.is_empty()) out.append(u' ');
    out.append(name.chars());
  }
  set_class(c, el, out);
  return value_true;
}

// Drops every copy of each given name and returns whether anything went. With class "a b a",
// remove("a") keeps one token of three, writes "b" and returns true. Removing the last token
// writes an empty attribute, whereas list_toggle takes the attribute away.
script_value list_remove(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = this_list_element(this_value);
  tool::array<tool::ustring> names;
  for (int i = 0; i < argc; ++i) names.push(js_to_wstring(c.ctx, argv[i]));
  const tool::array<tool::ustring> tokens = tokens_of(class_text(el).chars());
  tool::array<tool::ustring> kept;
  for (const auto& t : tokens)
    if (!has_token(names, t)) kept.push(t);
  // The kept tokens are a filtered copy of the old ones, so equal lengths prove that nothing was
  // removed and the write can be skipped.
  if (kept.length() == tokens.length()) return value_false;
  set_class(c, el, joined(kept));
  return value_true;
}

// The result tells whether the token is present afterwards. With class "a b", toggle("a") writes
// "b" and returns false, while toggle("a", true) changes nothing and returns true.
script_value list_toggle(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = this_list_element(this_value);
  const tool::ustring name = js_to_wstring(c.ctx, arg(argc, argv, 0));
  const tool::array<tool::ustring> tokens = tokens_of(class_text(el).chars());
  const bool has = has_token(tokens, name);
  const script_value force = arg(argc, argv, 1);
  // An undefined second argument flips the present state; any other value sets it, whatever the
  // state was.
  const bool add = value_is_undefined(force) ? !has : to_boolean(c.ctx, force) > 0;
  if (!add) {
    if (!has) return value_false;
    tool::array<tool::ustring> kept;
    for (const auto& t : tokens)
      if (!(t == name)) kept.push(t);
    if (kept.is_empty())
      (void)el->remove_attribute(html::ATTR_CLASS, c.get_view());
    else
      set_class(c, el, joined(kept));
    return value_false;
  }
  // The name is appended to the raw text, not to a joined list, so existing spacing survives. A
  // present but empty attribute gives a leading space, which tokens_of skips.
  if (!has) {
    tool::ustring text;
    if (el->attributes.try_get(html::ATTR_CLASS, text)) text.append(u' ');
    text.append(name.chars());
    set_class(c, el, text);
  }
  return value_true;
}

// Splits the attribute again on each read, so it follows changes made elsewhere; duplicates count,
// and "a a" gives 2.
script_value list_length(xcontext&, script_value this_value) {
  return value_from_int32(tokens_of(class_text(this_list_element(this_value)).chars()).length());
}

script_value list_get_value(xcontext& c, script_value this_value) {
  return wstring_to_js(c.ctx, class_text(this_list_element(this_value)).chars());
}

// Stores the text as given, without splitting or trimming, and an empty text removes the
// attribute.
script_value list_set_value(xcontext& c, script_value this_value, script_value v) {
  html::element* el = this_list_element(this_value);
  const tool::ustring text = js_to_wstring(c.ctx, v);
  if (text.is_empty())
    (void)el->remove_attribute(html::ATTR_CLASS, c.get_view());
  else
    set_class(c, el, text);
  return value_undefined;
}

// Returns a plain array filled at the time of the call. The hvalue owns it during the loop, so a
// throw halfway frees it; retained() then gives the caller a reference of its own.
script_value list_entries(xcontext& c, script_value this_value, int, script_value*) {
  const tool::array<tool::ustring> tokens = tokens_of(class_text(this_list_element(this_value)).chars());
  hvalue out = hvalue::adopt(create_array(c.ctx));
  if (value_is_exception(out.get())) throw exec_exception();
  for (int32_t i = 0; i < tokens.length(); ++i)
    if (set_property_index(c.ctx, out.get(), uint32_t(i), wstring_to_js(c.ctx, tokens[i].chars())) < 0)
      throw exec_exception();
  return out.retained();
}

// Gives back the reference that element_class_list took with add_ref. Lists made by script hold no
// element and have nothing to release.
void finalize_class_list(JSRuntime*, script_value object) {
  if (auto* el = static_cast<html::element*>(get_opaque(object, class_list_class))) el->release();
}

script_value class_list_constructor(JSContext* ctx, script_value new_target, int, script_value*) {
  return create_host_object(ctx, class_list_class, nullptr, new_target);
}

constexpr uint8_t accessor = property_enumerable | property_configurable;

// "length" has no setter and "value" has both; the number after each function is its
// script-visible argument count.
const function_list_entry class_list_members[] = {
    list_entry_string("[Symbol.toStringTag]", "Element.ClassList", property_configurable),
    list_entry_function("item", native_entry<list_item>, 1),
    list_entry_function("contains", native_entry<list_contains>, 1),
    list_entry_function("add", native_entry<list_add>, 1),
    list_entry_function("remove", native_entry<list_remove>, 1),
    list_entry_function("toggle", native_entry<list_toggle>, 2),
    list_entry_getset("length", getter_entry<list_length>, nullptr, accessor),
    list_entry_getset("value", getter_entry<list_get_value>, setter_entry<list_set_value>, accessor),
    list_entry_function("entries", native_entry<list_entries>, 0),
};

}  // namespace

// Builds a list that owns one reference to the element. For the placeholder nothing is stored, so
// each such read makes a new list.
script_value element_class_list(xcontext& c, script_value this_value) {
  html::element* el = this_element(c.ctx, this_value);
  const script_value list = create_host_object(c.ctx, class_list_class, el);
  if (value_is_exception(list)) throw exec_exception();
  // Taken only once the object exists, so the throw above has nothing to undo. From here the
  // finalizer balances it, also when the failure branch below releases the list.
  el->add_ref();
  // Kept on the object: later reads find the own property first. Not on
  // Element.prototype itself, which would hand every element its list.
  if (value_is_object(this_value) && !is_placeholder(el) &&
      define_property_value_named(c.ctx, this_value, "classList", retain_value(list),
                                  property_enumerable | property_configurable) < 0) {
    release_value(c.ctx, list);
    throw exec_exception();
  }
  return list;
}

// Needs the Element constructor on the global object and returns quietly without it, leaving
// class_list_class as it was.
void register_class_list_class(xcontext& c) {
  hvalue element_ctor = hvalue::adopt(get_property_named(c.ctx, c.ctx->global_object, "Element"));
  if (!value_is_object(element_ctor.get())) return;
  const script_value proto = register_host_class(
      c.ctx,
      {&class_list_class, "ClassList", finalize_class_list, class_list_members, int(std::size(class_list_members)),
       class_list_constructor, 2, nullptr, 0},
      value_undefined, element_ctor.get());
  // A failed registration is swallowed: the pending exception is taken and freed so that it does
  // not surface in a later, unrelated call.
  if (value_is_exception(proto)) release_value(c.ctx, take_exception(c.ctx));
  else release_value(c.ctx, proto);
}

}  // namespace vjs
