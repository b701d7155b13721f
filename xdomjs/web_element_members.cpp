/*
 * Gives elements their web-style members: the live `dataset` map, the reflected `title` and
 * `hidden`, attribute toggling, focus and the form members. The callbacks are gathered in one
 * table that register_web_element_members puts on Element's prototype, so every element inherits
 * them and the form members must test for a form themselves. A dataset object holds only a handle
 * to its element; each access turns the property name into an attribute id and works on the
 * element's attributes directly, so nothing has to be kept in step. The radio and check box
 * helpers at the end share the tag and type tests of the form members. Tag ids are cached per
 * thread.
 */
#include "xdomjs/web_element_members.h"

#include <cstring>
#include <string>

#include "html/dom/ctl.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/dom/view.h"
#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "tool/utf8.h"
#include "xdomjs/dom_binding.h"
#include "xdomjs/dom_classes.h"
#include "xdomjs/element_content.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/value_conversion.h"

namespace vjs {

namespace {

// Its address goes into the class_spec at registration, and every map callback uses it to get the
// slot back from an object.
uint32_t string_map_class = 0;

// ---- dataset: a live map over the data-* attributes ----

struct string_map_slot {
  // A handle and not a plain pointer, because a script may keep the map longer than it keeps the
  // element.
  tool::handle<html::element> el;
};

// The slot belongs to the script object once that exists; before that, element_dataset deletes it
// itself. Deleting a null slot does nothing.
void finalize_string_map(JSRuntime*, script_value object) {
  delete static_cast<string_map_slot*>(get_opaque(object, string_map_class));
}

// Null when the object carries no slot. The callers then act as for an element without data
// attributes, except string_map_set, which raises a TypeError.
html::element* map_element(script_value object) {
  auto* slot = static_cast<string_map_slot*>(get_opaque(object, string_map_class));
  return slot ? slot->el.ptr() : nullptr;
}

// The attribute id of a property name: "fooBar" is "data-foo-bar". Zero for
// names that are no data attribute (symbols, "-" before a lower-case letter).
int32_t data_attribute_id(JSContext* ctx, atom prop, bool create) {
  char buffer[256];
  const char* name = atom_to_cstring(ctx->rt, buffer, sizeof buffer, prop);
  if (!name || !*name) return 0;
  std::string attribute = "data-";
  for (const char* p = name; *p; ++p) {
    // "a-b" is refused because "data-a-b" already belongs to "aB", and one attribute must not
    // answer to two names. A dash before anything else is kept: "a-1" is "data-a-1".
    if (*p == '-' && p[1] >= 'a' && p[1] <= 'z') return 0;
    // A capital in first place gets its dash too: "Foo" is "data--foo", which data_property_name
    // turns back into "Foo".
    if (*p >= 'A' && *p <= 'Z') {
      attribute += '-';
      attribute += char(*p - 'A' + 'a');
    } else {
      attribute += *p;
    }
  }
  // Only string_map_set asks for `create`. Reading, testing and deleting just look the name up, so
  // that probing for names does not register them.
  const int32_t id = create ? html::attribute_id(attribute.c_str()) : html::attribute_find_str(tool::string(attribute.c_str()));
  return id == html::ATTR_REFUSED ? 0 : id;
}

script_value string_map_get(JSContext* ctx, script_value object, atom prop, script_value) {
  html::element* el = map_element(object);
  const int32_t id = el ? data_attribute_id(ctx, prop, false) : 0;
  tool::ustring text;
  if (!id || !el->attributes.try_get(id, text)) return value_undefined;
  return wstring_to_js(ctx, text.chars());
}

// Returns 1 when done and -1 with an exception raised. The name is checked before the value is
// converted, so a bad name never runs the value's own conversion code.
int string_map_set(JSContext* ctx, script_value object, atom prop, script_value value, script_value, int) {
  html::element* el = map_element(object);
  const int32_t id = el ? data_attribute_id(ctx, prop, true) : 0;
  if (!id) {
    (void)raise_type_error(ctx, "not a data attribute name");
    return -1;
  }
  const tool::ustring text = js_to_wstring(ctx, value);
  // Converting an object can run a script's toString, which may throw; the attribute must stay
  // untouched then.
  if (has_exception(ctx)) return -1;
  (void)el->set_attribute(id, text.chars(), el->get_view());
  return 1;
}

int string_map_has(JSContext* ctx, script_value object, atom prop) {
  html::element* el = map_element(object);
  const int32_t id = el ? data_attribute_id(ctx, prop, false) : 0;
  return id && el->attributes.contains(id) ? 1 : 0;
}

// Answers 1 even when there was nothing to remove, as JavaScript's `delete` succeeds for a missing
// property.
int string_map_delete(JSContext* ctx, script_value object, atom prop) {
  html::element* el = map_element(object);
  const int32_t id = el ? data_attribute_id(ctx, prop, false) : 0;
  if (id && el->attributes.contains(id)) (void)el->remove_attribute(id, el->get_view());
  return 1;
}

// The property name of a data attribute ("data-foo-bar" is "fooBar"); false
// for other attributes and for names with capitals, which no property reaches.
bool data_property_name(const tool::string& attribute, std::string& out) {
  if (attribute.length() < 5 || std::strncmp(attribute.c_str(), "data-", 5) != 0) return false;
  out.clear();
  for (const char* p = attribute.c_str() + 5; *p; ++p) {
    if (*p >= 'A' && *p <= 'Z') return false;
    // The reverse of data_attribute_id. Only a dash before a lower-case letter folds into a
    // capital, so "data-a-1" stays "a-1" and both directions agree.
    if (*p == '-' && p[1] >= 'a' && p[1] <= 'z') {
      out += char(p[1] - 'a' + 'A');
      // Steps over the letter just written as a capital; the loop's own step passes the dash.
      ++p;
    } else {
      out += *p;
    }
  }
  return true;
}

// Answers 1 for present, 0 for absent and -1 for an exception. `desc` may be null when only
// presence is asked, and then no value is made.
int string_map_get_own(JSContext* ctx, property_descriptor* desc, script_value object, atom prop) {
  html::element* el = map_element(object);
  const int32_t id = el ? data_attribute_id(ctx, prop, false) : 0;
  tool::ustring text;
  if (!id || !el->attributes.try_get(id, text)) return 0;
  if (desc) {
    desc->flags = property_writable | property_enumerable | property_configurable;
    desc->value = wstring_to_js(ctx, text.chars());
    desc->getter = value_undefined;
    desc->setter = value_undefined;
    if (value_is_exception(desc->value)) return -1;
  }
  return 1;
}

// The names of the data attributes in attribute order, for Object.keys and
// for...in.
int string_map_own_keys(JSContext* ctx, property_enum** table, uint32_t* length, script_value object) {
  html::element* el = map_element(object);
  const int32_t n = el ? el->attributes.items.length() : 0;
  // Room for every attribute, an upper bound since only some are data attributes. At least one
  // entry is asked for, because a null answer to a request of zero bytes would look like lack of
  // memory.
  auto* list = static_cast<property_enum*>(ctx_alloc(ctx, sizeof(property_enum) * size_t(n ? n : 1)));
  if (!list) return -1;
  uint32_t count = 0;
  std::string name;
  for (int32_t i = 0; i < n; ++i) {
    if (!data_property_name(html::attribute_name(el->attributes.items[i].id), name)) continue;
    const atom a = atom_from_chars(ctx, name.data(), name.size());
    if (!a) {
      // Only the first `count` entries hold atoms; the rest of the block is still uninitialised
      // and must not be freed as names.
      free_property_enum(ctx, list, count);
      return -1;
    }
    list[count].is_enumerable = 1;
    list[count].name = a;
    ++count;
  }
  *table = list;
  *length = count;
  return 0;
}

// Filled by position, so the order has to match the fields of exotic_methods. The null entry
// leaves that operation without a handler of its own.
const exotic_methods string_map_exotic = {string_map_get_own, string_map_own_keys, string_map_delete, nullptr,
                                          string_map_has,     string_map_get,      string_map_set};

// Scripts cannot make a map that has no element; maps come from element_dataset.
script_value string_map_constructor(JSContext* ctx, script_value, int, script_value*) {
  return raise_type_error(ctx, "Illegal constructor");
}

// Runs on the first read. It then defines an own "dataset" property on the element's object, which
// hides this getter from later reads. A placeholder element stores nothing, so each read there
// makes a new map.
script_value element_dataset(xcontext& c, script_value self) {
  html::element* el = this_element(c.ctx, self);
  auto* slot = new string_map_slot{tool::handle<html::element>(el)};
  const script_value o = create_host_object(c.ctx, string_map_class, slot);
  if (value_is_exception(o)) {
    // No object took the slot over, so no finalizer will free it.
    delete slot;
    throw exec_exception();
  }
  // Kept on the element's object, so that every read answers the same map.
  if (value_is_object(self) && !is_placeholder(el) &&
      define_property_value_named(c.ctx, self, "dataset", retain_value(o), property_configurable) < 0) {
    release_value(c.ctx, o);
    throw exec_exception();
  }
  return o;
}

// ---- attributes ----

int32_t attribute_of_name(xcontext& c, script_value name) {
  // Lower-cases ASCII letters first, so that "HIDDEN" and "hidden" reach the same id. An empty or
  // refused name throws a TypeError, so callers always get a usable id.
  const tool::string text = js_to_string(c.ctx, name);
  std::string lower(text.c_str());
  for (char& ch : lower)
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
  const int32_t id = lower.empty() ? 0 : html::attribute_id(lower.c_str());
  if (!id || id == html::ATTR_REFUSED) throw om::type_error("invalid attribute name");
  return id;
}

// title: reflects the "title" attribute ("" when absent).
script_value element_get_title(xcontext& c, script_value self) {
  tool::ustring text;
  (void)this_element(c.ctx, self)->attributes.try_get(html::attribute_id("title"), text);
  return wstring_to_js(c.ctx, text.chars());
}

script_value element_set_title(xcontext& c, script_value self, script_value v) {
  html::element* el = this_element_to_change(c.ctx, self);
  const tool::ustring text = js_to_wstring(c.ctx, v);
  (void)el->set_attribute(html::attribute_id("title"), text.chars(), c.get_view());
  return value_undefined;
}

// Only the presence of the attribute counts; hidden="false" in markup still reads as true.
script_value element_get_hidden(xcontext& c, script_value self) {
  return value_from_bool(this_element(c.ctx, self)->attributes.contains(html::attribute_id("hidden")));
}

script_value element_set_hidden(xcontext& c, script_value self, script_value v) {
  html::element* el = this_element_to_change(c.ctx, self);
  const int32_t id = html::attribute_id("hidden");
  // True is stored as an attribute with an empty value, false as no attribute at all.
  if (c.value_to_bool(v)) (void)el->set_attribute(id, tool::wchars(), c.get_view());
  else (void)el->remove_attribute(id, c.get_view());
  return value_undefined;
}

// toggleAttribute(name, force): true when the attribute is there after.
script_value element_toggle_attribute(xcontext& c, script_value self, int argc, script_value* argv) {
  html::element* el = this_element_to_change(c.ctx, self);
  const int32_t id = attribute_of_name(c, arg(argc, argv, 0));
  const bool has = el->attributes.contains(id);
  const script_value force = arg(argc, argv, 1);
  // Without `force` the present state is flipped; with it the wanted state is given outright.
  const bool want = value_is_undefined(force) ? !has : c.value_to_bool(force);
  // Nothing is written when the state already fits. toggleAttribute("title", true) on an element
  // that has a title therefore keeps its text instead of emptying it.
  if (want && !has) (void)el->set_attribute(id, tool::wchars(), c.get_view());
  else if (!want && has) (void)el->remove_attribute(id, c.get_view());
  return value_from_bool(want);
}

// ---- focus ----

// blur(): the focus leaves the element for the document, when it has it.
script_value element_blur(xcontext& c, script_value self, int, script_value*) {
  html::element* el = this_element_to_change(c.ctx, self);
  html::view* v = c.get_view();
  if (!v) return value_undefined;
  html::element* focused = v->focus.ptr();
  // Focus on something inside the element counts as its own, so blurring a block also takes the
  // focus from an input within it.
  if (focused && (focused == el || focused->is_descendant_of(el, false))) (void)v->set_focus(nullptr, 0, false);
  return value_undefined;
}

// ---- forms ----

bool is_form(const html::element* el) {
  // Zero stands for "not found yet", so the look-up is tried again on the next call until the tag
  // has an id.
  static thread_local int32_t form_tag = 0;
  if (!form_tag) form_tag = html::tag_id(tool::string("form"), false);
  return form_tag && el->tag_id() == form_tag;
}

bool input_type_is(const html::element* el, const char* type);

// The controls a form lists: image buttons are not among them.
bool is_listed_control(const html::element* el) {
  static thread_local int32_t tags[7] = {};
  static const char* const names[7] = {"input", "select", "textarea", "button", "output", "fieldset", "object"};
  for (int i = 0; i < 7; ++i) {
    if (!tags[i]) tags[i] = html::tag_id(tool::string(names[i]), false);
    // Index 0 is "input", the one tag whose type has to be checked as well; the order of `names`
    // matters for this.
    if (tags[i] && el->tag_id() == tags[i]) return i != 0 || !input_type_is(el, "image");
  }
  return false;
}

// form.elements: the form's controls in tree order, also by name and id.
script_value element_form_elements(xcontext& c, script_value self) {
  html::element* form = this_element(c.ctx, self);
  // The getter is inherited by every element, and those that are no form answer undefined as if it
  // were not there.
  if (!is_form(form)) return value_undefined;
  hvalue list = hvalue::adopt(create_array(c.ctx));
  if (value_is_exception(list.get())) throw exec_exception();
  uint32_t count = 0;
  // Tree order with an explicit stack: forms may be deep.
  tool::array<html::element*> stack;
  // Pushed last to first, because the stack gives back the newest entry: for children a, b, c the
  // next pop is a, and a's own children come before b.
  const auto push_children = [&](html::element* parent) {
    for (int32_t i = parent->children.length() - 1; i >= 0; --i)
      if (parent->children[i]->is_element()) stack.push(static_cast<html::element*>(parent->children[i].ptr()));
  };
  push_children(form);
  while (!stack.is_empty()) {
    html::element* e = stack.pop();
    if (is_listed_control(e)) {
      hvalue item = hvalue::adopt(element_to_js(c.ctx, e));
      if (value_is_exception(item.get())) throw exec_exception();
      // The array gets a reference of its own here; `item` keeps one for the named properties
      // below.
      if (set_property_index(c.ctx, list.get(), count++, item.retained()) < 0) throw exec_exception();
      for (const int32_t id : {int32_t(html::ATTR_NAME), html::attribute_id("id")}) {
        tool::ustring key;
        if (!e->attributes.try_get(id, key) || key.is_empty()) continue;
        const tool::string name = tool::to_utf8(key.chars());
        const script_value present = c.get_property_named(list.get(), name.c_str());
        if (value_is_exception(present)) throw exec_exception();
        // The first holder of a name wins, and since the look-up also sees what arrays inherit, a
        // control named "length" or "push" cannot replace the array's own member. It stays
        // reachable by index.
        const bool taken = !value_is_undefined(present);
        release_value(c.ctx, present);
        if (!taken && define_property_value_named(c.ctx, list.get(), name.c_str(), item.retained(),
                                                  property_configurable) < 0)
          throw exec_exception();
      }
    }
    // Controls are searched too, so what stands inside a fieldset is listed right after it.
    push_children(e);
  }
  return list.release();
}

// requestSubmit() and reset(): the form behavior's own submission and reset,
// which send "submit" and "reset" to the form first.
template <int Reset>
script_value element_form_action(xcontext& c, script_value self, int, script_value*) {
  html::element* form = this_element_to_change(c.ctx, self);
  if (!is_form(form)) throw om::type_error("form expected");
  html::method_params call;
  call.id = html::method_params::script_call;
  call.name = Reset ? "reset" : "submit";
  // Handlers that run during the call may take the form out of its document; the handle keeps it
  // until the call is over.
  tool::handle<html::element> hold(form);
  const bool handled = form->call_behavior_method(c.get_view(), call);
  // reset() keeps the engine's answer (whether the form reset); the web's
  // requestSubmit() answers nothing.
  if (Reset) return handled ? value_true : value_false;
  return value_undefined;
}

// The value of attribute `id` of an input's "type", lower-cased in place.
bool input_type_is(const html::element* el, const char* type) {
  // True only for an input whose "type" attribute equals `type`, with ASCII case ignored on the
  // attribute's side; `type` itself must be given in lower case. An input without the attribute
  // matches nothing, not even "text".
  static thread_local int32_t input_tag = 0;
  if (!input_tag) input_tag = html::tag_id(tool::string("input"), false);
  if (!input_tag || el->tag_id() != input_tag) return false;
  tool::ustring text;
  if (!el->attributes.try_get(html::ATTR_TYPE, text)) return false;
  const tool::wchars t = text.chars();
  int32_t i = 0;
  for (; type[i]; ++i) {
    if (i >= t.size()) return false;
    char16_t ch = t[i];
    if (ch >= u'A' && ch <= u'Z') ch = char16_t(ch - u'A' + u'a');
    if (ch != char16_t(type[i])) return false;
  }
  // The loop proves only that the attribute starts with `type`. This refuses longer values, such
  // as "radiox" for "radio".
  return i == t.size();
}

constexpr uint8_t accessor = property_configurable | property_writable | property_enumerable;

// "before" and "after" share one callback and differ in the last number, 0 or 1. Members with a
// null setter are read-only accessors.
const function_list_entry web_element_members[] = {
    list_entry_getset("dataset", getter_entry<element_dataset>, nullptr, accessor),
    list_entry_getset("hidden", getter_entry<element_get_hidden>, setter_entry<element_set_hidden>, accessor),
    list_entry_getset("title", getter_entry<element_get_title>, setter_entry<element_set_title>, accessor),
    list_entry_function("toggleAttribute", native_entry<element_toggle_attribute>, 1),
    list_entry_function("blur", native_entry<element_blur>, 0),
    list_entry_function_magic("before", native_entry_magic<element_insert_beside>, 0, 0),
    list_entry_function_magic("after", native_entry_magic<element_insert_beside>, 0, 1),
    list_entry_getset("elements", getter_entry<element_form_elements>, nullptr, accessor),
    list_entry_function("requestSubmit", native_entry<element_form_action<0>>, 0),
    list_entry_function("reset", native_entry<element_form_action<1>>, 0),
};

}  // namespace

bool is_checkable_input(const html::element* el) {
  return el && (input_type_is(el, "checkbox") || input_type_is(el, "radio"));
}

void uncheck_radio_group(html::view* v, html::element* radio) {
  if (!radio || !input_type_is(radio, "radio")) return;
  tool::ustring name;
  // A radio button without a name, or with an empty one, belongs to no group, so nothing else is
  // unchecked.
  if (!radio->attributes.try_get(html::ATTR_NAME, name) || name.is_empty()) return;
  // The group's scope: the nearest form, else the root of the tree.
  html::element* scope = radio;
  // Ends with `scope` at the first form above the button, or at the topmost ancestor when there is
  // none.
  for (html::element* p = radio->parent_element(); p; p = p->parent_element()) {
    scope = p;
    if (is_form(p)) break;
  }
  tool::handle<html::element> hold(radio);
  tool::array<html::element*> stack;
  stack.push(scope);
  tool::array<tool::handle<html::element>> others;
  while (!stack.is_empty()) {
    html::element* e = stack.pop();
    if (e != radio && input_type_is(e, "radio") && e->state.has_low(html::STATE_CHECKED)) {
      tool::ustring other;
      if (e->attributes.try_get(html::ATTR_NAME, other) && other.chars() == name.chars())
        others.push(tool::handle<html::element>(e));
    }
    // Nested forms are groups of their own.
    if (e != scope && is_form(e)) continue;
    for (int32_t i = e->children.length() - 1; i >= 0; --i)
      if (e->children[i]->is_element()) stack.push(static_cast<html::element*>(e->children[i].ptr()));
  }
  // The states are cleared only after the walk. The stack holds plain pointers, which a change of
  // the tree during clear_state could leave dangling; `others` holds handles for the same reason.
  for (const auto& e : others) (void)e->clear_state(v, html::STATE_CHECKED);
}

void register_web_element_members(xcontext& c) {
  const class_spec spec{&string_map_class, "DOMStringMap", finalize_string_map, nullptr, 0, string_map_constructor, 0,
                        nullptr, 0, call_kind_constructor, &string_map_exotic};
  const script_value proto = register_host_class(c.ctx, spec);
  // A failed registration is dropped here, so that the rest of the context is still set up.
  if (value_is_exception(proto)) release_value(c.ctx, take_exception(c.ctx));
  else release_value(c.ctx, proto);
  // The id is zero until the Element class is registered, so running this too early would add no
  // members at all.
  if (!dom_ids().element) return;
  const script_value element_proto = get_class_prototype(c.ctx, dom_ids().element);
  if (value_is_object(element_proto))
    define_function_list(c.ctx, element_proto, web_element_members, int(std::size(web_element_members)));
  release_value(c.ctx, element_proto);
}

}  // namespace vjs
