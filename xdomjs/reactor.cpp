// The Reactor: realizing virtual nodes as DOM (props, kids, class and
// function components) and the global "Reactor" object.
#include "xdomjs/reactor.h"

#include <cstdio>
#include <cstring>

#include "html/css/style_bag.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/holders.h"
#include "html/dom/names.h"
#include "html/dom/node.h"
#include "html/dom/state_names.h"
#include "html/dom/subscription.h"
#include "html/dom/view.h"
#include "jsengine/compiler/jsx_driver.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "tool/text_ops.h"
#include "tool/truth.h"
#include "tool/unicode.h"
#include "tool/utf8.h"
#include "xdomjs/asset_class.h"
#include "xdomjs/dom_binding.h"
#include "xdomjs/dom_classes.h"
#include "xdomjs/element_content.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/object_proxy.h"
#include "xdomjs/host/style_bindings.h"
#include "xdomjs/host/thread_runtime.h"
#include "xdomjs/host/value_conversion.h"
#include "xdomjs/host/xview.h"
#include "xdomjs/listeners.h"
#include "xdomjs/reactor_internal.h"
#include "xdomjs/signal_class.h"
#include "xdomjs/style_class.h"

namespace vjs {

namespace {

// Turns an engine error value into a C++ exec_exception, so a failed engine call leaves the caller
// at once. Any other value passes through with its reference still owned by the caller, which is
// why most uses wrap the result in hvalue::adopt.
script_value checked(script_value v) {
  if (value_is_exception(v)) throw exec_exception();
  return v;
}

atom name_of(vjs::name n) { return thread_runtime::current().name_atom(n); }

// The text of a tag value: a string's text, empty for anything else.
tool::string tag_text(JSContext* ctx, script_value tag) {
  // A function tag also gives the empty text, which is_fragment_tag takes for a fragment. Callers
  // that may hold a function tag therefore test value_is_string first.
  return value_is_string(tag) ? js_to_string(ctx, tag) : tool::string();
}

bool is_fragment_tag(const tool::string& text) { return text.is_empty() || text == "fragment"; }

// Ids that are zero or negative all become 0, so the rest of the code has one value for a text
// without a usable tag id.
int32_t tag_id_of(const tool::string& text) {
  const int32_t id = html::tag_id(text, true);
  return id > 0 ? id : 0;
}

// A new marked array [tag, props, kids], as the "JSX" function makes it.
script_value make_vnode(JSContext* ctx, script_value tag, script_value props, script_value kids) {
  script_value argv[3] = {tag, props, kids};
  return jsx_node_builder(ctx, value_undefined, 3, argv);
}

// A class component is told by its shape: a callable whose prototype is an object with a callable
// `render`. An arrow function has no prototype and so counts as a plain function component. Both
// reads can run script getters, so a throw from either is passed on.
bool is_class_component(JSContext* ctx, script_value tag) {
  if (!is_callable(ctx, tag)) return false;
  hvalue proto = hvalue::adopt(checked(get_property(ctx, tag, atom_prototype)));
  if (!value_is_object(proto.get())) return false;
  hvalue render = hvalue::adopt(checked(get_property(ctx, proto.get(), name_of(name::render))));
  return is_callable(ctx, render.get());
}

// An array walked item by item; nested arrays stack up explicitly.
struct array_cursor {
  // The cursor holds its own reference, so the array stays alive while its items are walked, even
  // if script drops it meanwhile.
  hvalue array;
  int32_t length;
  int32_t next;
};

// The length is read once, here. Items appended while the walk runs are not visited, and slots
// removed meanwhile read as undefined, which both walkers drop.
array_cursor open_array(JSContext* ctx, script_value array) {
  hvalue length = hvalue::adopt(checked(get_property(ctx, array, atom_length)));
  return array_cursor{hvalue(array), js_to_int(ctx, length.get()), 0};
}

// An id of 0 means no native object class at all, so it is ruled out before the comparison with
// the element classes.
bool is_element_object(script_value v) {
  void* opaque = nullptr;
  const uint32_t id = get_opaque_any(v, &opaque);
  return id && (id == dom_ids().element || id == dom_ids().svg_element);
}

}  // namespace

// ---- virtual node parts ----

bool is_vnode(JSContext* ctx, script_value v) {
  // The mark alone is not enough, since a marked array is still an ordinary array that script can
  // change. The shape is checked as well: exactly three items, props null or an object, kids null
  // or an array. [tag, undefined, null] is therefore no vnode. The tag itself is not checked, so
  // users of the tag must test its type.
  if (!is_virtual_node(v)) return false;
  hvalue length = hvalue::adopt(get_property(ctx, v, atom_length));
  if (!value_is_int(length.get()) || value_to_int32(length.get()) != 3) return false;
  hvalue props = hvalue::adopt(get_property_index(ctx, v, 1));
  hvalue kids = hvalue::adopt(get_property_index(ctx, v, 2));
  if (!value_is_null(props.get()) && !value_is_object(props.get())) return false;
  if (value_is_null(kids.get())) return true;
  return is_array(ctx, kids.get()) > 0;
}

// Reads the slots in the fixed order tag, props, kids. Each part holds its own reference, so the
// parts stay valid when script that runs later changes the array. Call it on values that passed
// is_vnode, as nothing is checked here.
vnode_parts vnode_parts::of(JSContext* ctx, script_value v) {
  vnode_parts p;
  p.tag = hvalue::adopt(checked(get_property_index(ctx, v, 0)));
  p.props = hvalue::adopt(checked(get_property_index(ctx, v, 1)));
  p.kids = hvalue::adopt(checked(get_property_index(ctx, v, 2)));
  return p;
}

script_value object_of_element(JSContext* ctx, html::element* el) { return checked(element_to_js(ctx, el)); }

hvalue symbol_property(JSContext* ctx, html::element* el, name n) {
  // An element without a script object cannot carry such a property, so the answer is an empty
  // hvalue and no object is made just for the lookup.
  if (el->script_object.is_empty()) return hvalue();
  hvalue object = hvalue::adopt(object_of_element(ctx, el));
  return hvalue::adopt(checked(get_property(ctx, object.get(), name_of(n))));
}

// Outer props: the identity the parent gave a component goes to its root.
void inherit_outer_props(JSContext* ctx, script_value root_props, script_value outer) {
  // Does nothing unless both sides are objects, so a root written without props inherits nothing.
  // Otherwise root_props is changed in place: id, name, type and key from outside replace the
  // root's own, while classes are joined.
  if (!value_is_object(root_props) || !value_is_object(outer)) return;
  static const name identity[] = {name::id, name::name, name::type, name::key};
  bool present = false;
  hvalue outer_class = hvalue::adopt(checked(get_property(ctx, outer, name_of(name::class_name))));
  if (!value_is_undefined(outer_class.get())) present = true;
  for (name n : identity) {
    hvalue v = hvalue::adopt(checked(get_property(ctx, outer, name_of(n))));
    if (!value_is_undefined(v.get())) present = true;
  }
  if (!present) return;
  for (name n : identity) {
    hvalue v = hvalue::adopt(checked(get_property(ctx, outer, name_of(n))));
    // set_property consumes the reference it is given, hence retained(): `v` still releases its
    // own at the end of the loop body.
    if (!value_is_undefined(v.get()) && set_property(ctx, root_props, name_of(n), v.retained()) < 0)
      throw exec_exception();
  }
  if (value_is_undefined(outer_class.get())) return;
  hvalue own_class = hvalue::adopt(checked(get_property(ctx, root_props, name_of(name::class_name))));
  script_value merged;
  if (value_is_undefined(own_class.get())) {
    merged = outer_class.retained();
  } else {
    // The root's own classes come first, the parent's after them: own "card" and outer "wide" give
    // "card wide". The merged text is a new value, handed over to set_property below without
    // another retain.
    tool::string text = js_to_string(ctx, own_class.get());
    text.append(' ');
    text.append(js_to_string(ctx, outer_class.get()).chars());
    merged = checked(string_to_js(ctx, text.chars()));
  }
  if (set_property(ctx, root_props, name_of(name::class_name), merged) < 0) throw exec_exception();
}

// ---- flattening ----

namespace {

void flatten_into(xcontext& c, script_value list, html::element* parent, tool::array<hvalue>& out);

// One kid of the flattening: plain function components run now, fragments
// and arrays open up, texts and vnodes stay, the rest becomes text.
void flatten_item(xcontext& c, script_value item, html::element* parent, tool::array<hvalue>& out) {
  JSContext* ctx = c.ctx;
  // A plain function tag may return a function node again: bounded.
  hvalue current(item);
  // Each round looks at one value. Only a plain function component leads to another round, with
  // its result as the new value; every other case returns. A function whose result is always
  // another function component thus ends in the range error below.
  for (int32_t round = 0; round < max_component_depth; ++round) {
    const script_value v = current.get();
    // Only false drops out among the booleans. true and 0 go on to the end of the loop and become
    // the texts "true" and "0", so `count && node` with a count of 0 shows "0".
    if (value_is_undefined(v) || value_is_null(v) || (value_is_bool(v) && !value_to_bool(v))) return;
    if (value_is_string(v)) {
      out.push(current);
      return;
    }
    if (is_vnode(ctx, v)) {
      vnode_parts p = vnode_parts::of(ctx, v);
      // A plain function met as a kid gets no element of its own: it runs here with an undefined
      // `this`, and its result takes its place in the list. render_component, by contrast, makes
      // an element for a function. Class components are left in the list, because they need an
      // element and are rendered when their frame opens.
      if (is_callable(ctx, p.tag.get()) && !is_class_component(ctx, p.tag.get())) {
        hvalue parent_object = parent ? hvalue::adopt(object_of_element(ctx, parent)) : hvalue(value_null);
        script_value argv[3] = {p.props.get(), p.kids.get(), parent_object.get()};
        hvalue r = c.call(p.tag.get(), value_undefined, 3, argv);
        if (is_vnode(ctx, r.get())) {
          vnode_parts rp = vnode_parts::of(ctx, r.get());
          inherit_outer_props(ctx, rp.props.get(), p.props.get());
        }
        current = r;
        continue;
      }
      if (value_is_string(p.tag.get()) && is_fragment_tag(tag_text(ctx, p.tag.get()))) {
        flatten_into(c, p.kids.get(), parent, out);
        return;
      }
      out.push(current);
      return;
    }
    const int a = is_array(ctx, v);
    if (a < 0) throw exec_exception();
    if (a) {
      flatten_into(c, v, parent, out);
      return;
    }
    out.push(hvalue::adopt(checked(string_to_js(ctx, js_to_string(ctx, v).chars()))));
    return;
  }
  throw om::range_error("components nested too deeply");
}

// Arrays inside arrays open up with an explicit stack: hand-built kids may
// nest deeper than the call stack allows.
void flatten_into(xcontext& c, script_value list, html::element* parent, tool::array<hvalue>& out) {
  JSContext* ctx = c.ctx;
  if (value_is_null(list) || value_is_undefined(list)) return;
  tool::array<array_cursor> stack;
  auto open = [&](script_value array) { stack.push(open_array(ctx, array)); };
  // A lone value is handled like a list of one item. From here on the list is a real array.
  if (is_array(ctx, list) <= 0) return flatten_item(c, list, parent, out);
  open(list);
  while (!stack.is_empty()) {
    // This reference must not be used after open(), since a push may move the stack's storage. The
    // index is advanced before that, and the loop takes a new reference on each turn.
    array_cursor& top = stack[stack.length() - 1];
    if (top.next >= top.length) {
      stack.pop();
      continue;
    }
    hvalue item = hvalue::adopt(checked(get_property_index(ctx, top.array.get(), uint32_t(top.next++))));
    const int a = is_array(ctx, item.get());
    if (a < 0) throw exec_exception();
    // A virtual node is an array too, so the mark decides: marked arrays go to flatten_item, the
    // others are opened here. [a, [b, c], d] gives a, b, c, d, because the inner cursor is emptied
    // before the outer one goes on.
    if (a && !is_virtual_node(item.get())) {
      if (stack.length() >= max_kid_nesting) throw om::range_error("kids nested too deeply");
      open(item.get());
      continue;
    }
    flatten_item(c, item.get(), parent, out);
  }
}

}  // namespace

// The result holds strings and vnodes with element or class tags, in document order. Function
// components among the kids have already run when this returns, and `parent` is what they received
// as their third argument.
tool::array<hvalue> flatten_kids(xcontext& c, script_value kids, html::element* parent) {
  tool::array<hvalue> out;
  flatten_into(c, kids, parent, out);
  return out;
}

// ---- props ----

namespace {

struct state_prop {
  const char* name;
  uint32_t bit;
};
constexpr state_prop boolean_states[] = {
    {"disabled", html::STATE_DISABLED}, {"checked", html::STATE_CHECKED}, {"expanded", html::STATE_EXPANDED},
    {"collapsed", html::STATE_COLLAPSED}, {"readonly", html::STATE_READONLY},
};

// Markup writes these props as text, so "false", "no" and "off" count as false. Other strings, the
// empty one included, are true, so disabled="" disables. Values that are not strings follow the
// script rules for truth.
bool truth_of_prop(JSContext* ctx, script_value v) {
  if (value_is_string(v)) {
    const tool::string text = js_to_string(ctx, v);
    return !(text == "false" || text == "no" || text == "off");
  }
  return to_boolean(ctx, v) > 0;
}

}  // namespace

// Props that are not an object leave the sorter empty. A later apply() then removes all attributes
// of the element, as none is listed. `tag` serves only the error message in add().
void props_sorter::sort(xcontext& c, script_value props, const tool::string& tag) {
  JSContext* ctx = c.ctx;
  if (!value_is_object(props)) return;
  property_enum* table = nullptr;
  uint32_t count = 0;
  if (list_own_property_keys(ctx, &table, &count, props, keys_string | keys_symbol | keys_enumerable_only) < 0)
    throw exec_exception();
  // Frees the key table on the way out, also when a getter or add() throws in the middle of the
  // loop.
  struct table_guard {
    JSContext* ctx;
    property_enum* table;
    uint32_t count;
    ~table_guard() { free_property_enum(ctx, table, count); }
  } guard{ctx, table, count};
  for (uint32_t i = 0; i < count; ++i) {
    char buffer[128];
    const char* name = atom_to_cstring(ctx->rt, buffer, sizeof buffer, table[i].name);
    hvalue v = hvalue::adopt(checked(get_property(ctx, props, table[i].name)));
    add(c, name ? name : "", v.get(), tag);
  }
}

// Puts one prop into the bin that apply() later works through. The order of the tests matters:
// "value" and "state-" names come first, so that they accept null, objects and functions, which
// the later tests would drop, reject or take for handlers.
void props_sorter::add(xcontext& c, const char* name, script_value v, const tool::string& tag) {
  JSContext* ctx = c.ctx;
  if (std::strcmp(name, "value") == 0) {
    values.push(named_value{tool::string(name), js_to_element_value(ctx, v)});
    return;
  }
  if (std::strncmp(name, "state-", 6) == 0) {
    // Stored without the prefix: "state-checked" becomes the value "checked", which
    // state_bit_named looks up later.
    values.push(named_value{tool::string(name + 6), js_to_value(ctx, v)});
    return;
  }
  // Only an object is taken here. A style given as a string goes on and ends up as the plain
  // attribute.
  if (std::strcmp(name, "style") == 0 && value_is_object(v)) {
    style_object = hvalue(v);
    return;
  }
  const bool style_set_prop = std::strcmp(name, "styleset") == 0 && !value_is_string(v);
  if (style_set_prop) {
    // A style set made by CSS.set; a string names one (an attribute).
    if (auto* set = dynamic_cast<html::style_bag*>(asset_of(v))) {
      style_bag = set;
      return;
    }
  }
  // Handler names are compared in lower case, so onClick and onclick are one handler and the
  // function that comes later wins. Names without an "on" or "window-on" prefix are stored too,
  // but apply() passes over them.
  if (is_callable(ctx, v)) {
    tool::ustring lower = tool::from_utf8(tool::chars::from_cstr(name));
    tool::to_lower(lower);
    for (auto& h : handlers)
      if (h.name == lower) {
        h.function = hvalue(v);
        return;
      }
    handlers.push(handler{lower, hvalue(v)});
    return;
  }
  // A null or undefined prop is the same as one not written: it is not listed, so sync_attributes
  // removes the attribute if an earlier render set it. A styleset that gets this far is not a
  // style bag and goes on to the type error.
  if (!style_set_prop && (value_is_undefined(v) || value_is_null(v))) return;
  if (style_set_prop || (!value_is_string(v) && !value_is_number(v) && !value_is_bigint(v) && !value_is_bool(v))) {
    char message[512];
    std::snprintf(message, sizeof message, "JSX:invalid property value of type %s for attribute %s of %s element\n",
                  value_type_name(ctx, v).c_str(), name, tag.c_str());
    throw om::type_error(message);
  }
  // These names go two ways: a state value here and, where the name is a known attribute, the text
  // below. disabled={false} lists the attribute with the text "false" and the state as off;
  // apply() sets the state last, so the element ends up enabled.
  for (const auto& s : boolean_states)
    if (std::strcmp(name, s.name) == 0) values.push(named_value{tool::string(name), tool::value::from_bool(truth_of_prop(ctx, v))});
  // Names without an attribute id are ignored without an error.
  const int32_t id = html::attribute_id(name);
  if (id <= 0) return;
  const tool::ustring text = js_to_wstring(ctx, v);
  // One entry per attribute id, so two spellings of the same attribute cannot both be applied; the
  // later value wins.
  for (auto& a : attributes)
    if (a.id == id) {
      a.value = text;
      return;
    }
  attributes.push(html::attribute{id, text});
}

namespace {

// Attributes made equal to the sorted list: missing ones removed (last to
// first), listed ones set (last to first), each change notified.
void sync_attributes(html::element* el, const tool::array<html::attribute>& list, html::view* v) {
  for (int32_t i = el->attributes.size() - 1; i >= 0; --i) {
    // Removal notifies the view, and the attribute list may be shorter than expected afterwards.
    // The index is checked again before it is used.
    if (i >= el->attributes.size()) continue;
    const int32_t id = el->attributes.items[i].id;
    bool listed = false;
    for (const auto& a : list) listed = listed || a.id == id;
    if (!listed) (void)el->remove_attribute(id, v);
  }
  for (int32_t i = list.length() - 1; i >= 0; --i) {
    tool::ustring current;
    // An equal value is skipped, so rendering the same props again causes no notifications.
    if (el->attributes.try_get(list[i].id, current) && current == list[i].value) continue;
    el->set_attribute(list[i].id, list[i].value.chars(), v);
  }
}

// The five boolean props are looked up first, then the general table of state names. 0 means the
// name is unknown, and apply_values skips it.
uint32_t state_bit_named(const tool::string& name) {
  for (const auto& s : boolean_states)
    if (name == s.name) return s.bit;
  for (const auto& row : html::state_name_rows())
    if (row.script && name == row.script) return row.bits.low;
  return 0;
}

// Values are applied in the order the props were listed. For states, a value that does not convert
// to a bool counts as false and clears the state.
void apply_values(xcontext& c, html::element* el, const tool::array<named_value>& values, html::view* v) {
  for (const auto& nv : values) {
    if (nv.name == "value") {
      (void)native_set_value(c, v, el, nv.value);
      continue;
    }
    const uint32_t bit = state_bit_named(nv.name);
    if (!bit) continue;
    if (tool::get_bool(nv.value, false))
      (void)el->set_state(v, bit);
    else
      (void)el->clear_state(v, bit);
  }
}

// Props-made subscriptions are kept and get the newest function; props
// never remove one.
void subscribe(xcontext& c, tool::array<tool::handle<html::subscription>>& list, tool::wchars event_name,
               script_value fn, tool::resource* receiver) {
  // A fresh subscription is parsed only to have something to compare with. When a props-made one
  // for the same event exists, just its handler is replaced, so rendering ten times with ten new
  // closures still leaves one subscription, in its old place in the list.
  tool::handle<html::subscription> s(new html::subscription());
  s->parse(event_name);
  tool::value handler;
  handler.set_native_object(new object_proxy(c.ctx, fn), 0);
  for (auto& existing : list)
    if (existing->once == 2 && existing->same_as(*s)) {
      existing->handler = handler;
      return;
    }
  s->handler = handler;
  s->once = 2;  // marks a props-made subscription; it stays until the element goes
  s->receiver = receiver;
  list.push(s);
}

}  // namespace

// Brings the element in line with the sorted props. Attributes are synchronized fully, including
// removals. Handlers, a style object and a style set are only added or replaced: a render that
// omits them leaves the earlier ones in force.
void props_sorter::apply(xcontext& c, html::element* el) {
  html::view* v = c.get_view();
  sync_attributes(el, attributes, v);
  // States follow the attributes first, once; the values then win over them.
  el->sync_state_from_attributes();
  apply_values(c, el, values, v);
  for (const auto& h : handlers) {
    tool::wchars name = h.name.chars();
    // The name is already in lower case. "window-onresize" subscribes to "resize" in the view's
    // list, "onclick" to "click" in the element's own. The length tests leave out a bare prefix
    // with no event name after it.
    if (name.length > 9 && name.substr(0, 9) == tool::wchars(u"window-on")) {
      if (auto* xv = dynamic_cast<xview*>(v)) subscribe(c, xv->subscriptions, name.substr(9), h.function.get(), nullptr);
    } else if (name.length > 2 && name.substr(0, 2) == tool::wchars(u"on")) {
      subscribe(c, listeners_of(el, true)->items, name.substr(2), h.function.get(), nullptr);
    }
  }
  if (style_object.is_defined()) apply_style_object(c, el, style_object.get());
  // The element's own style set: its rules reach the element's subtree.
  html::style_set_holder* own = el->style_set_cache.ptr();
  // The work is skipped only when the holder belongs to this very element and already carries the
  // same bag. Rendering again with an unchanged style set therefore drops no styles and asks for
  // no new measuring.
  if (style_bag && !(own && own->belongs_to(el) && own->released_with == style_bag)) {
    html::style_set_holder* holder = el->set_style_set(tool::chars(), tool::chars(), 0);
    holder->released_with = style_bag;
    el->drop_style();
    el->request_update(v, html::UPDATE_REMEASURE);
  }
}

// ---- components ----

namespace {

// The component element's script object becomes `instance` (an Element
// object of its class): the old object loses its element.
void bind_instance(xcontext& c, html::element* el, script_value instance) {
  // The element holds its script object and an element object holds a reference to its element.
  // When the object changes, the old link is undone on both sides: the pointer is cleared first,
  // then the reference it stood for is released. If the instance is already bound, nothing
  // changes.
  if (!el->script_object.is_empty()) {
    hvalue old = hvalue::adopt(object_of_element(c.ctx, el));
    if (old.get() == instance) return;
    if (is_element_object(old.get())) {
      set_opaque(old.get(), nullptr);
      el->release();
    }
  }
  set_element_object(el, instance);
}

void post_did_mount(xcontext& c, html::element* el) {
  html::view* v = c.get_view();
  if (!v) return;
  // The handle keeps the element alive until the posted call runs. Without a view nothing is
  // posted, and the pending flag stays set.
  tool::handle<html::element> hold(el);
  JSContext* ctx = c.ctx;
  v->post_call([hold, ctx] { call_did_mount(ctx, hold.ptr()); });
}

tool::handle<html::element> new_placeholder(xcontext& c) {
  // A component needs an element before it has rendered, because the element's script object is
  // the `this` of the call. It starts with the "object" tag; render_component replaces the tag
  // once the root is known.
  tool::handle<html::element> el = html::element::create(tag_id_of("object"));
  el->flags2 |= EF2_COMPONENT | EF2_PENDING_MOUNT;
  c.adopt_detached_node(el.ptr());
  post_did_mount(c, el.ptr());
  return el;
}

}  // namespace

// Ties both directions: the instance points to the element and holds a reference to it, and the
// element's slot retains the instance. If the instance pointed to another element before, that
// element's reference is released first. An instance that is no element object is only stored in
// the slot.
void set_element_object(html::element* el, script_value instance) {
  if (is_element_object(instance)) {
    void* opaque = nullptr;
    get_opaque_any(instance, &opaque);
    if (opaque) static_cast<html::element*>(opaque)->release();
    set_opaque(instance, el);
    el->add_ref();
  }
  el->script_object.set(slot_word_of(retain_value(instance)));
}

void call_did_mount(JSContext* ctx, html::element* el) {
  if (!(el->flags2 & EF2_PENDING_MOUNT) || el->script_object.is_empty()) return;
  // Not attached yet: the flag is kept, so a later call can still report the mount. Once attached,
  // the flag is cleared before the script call, so neither a second posted call nor one made from
  // inside the handler reports it twice.
  if (!el->is_attached()) return;
  el->flags2 &= ~EF2_PENDING_MOUNT;
  call_did_mount_now(ctx, el);
}

// Resolves a component vnode down to one with a string tag. `el` goes in and out: given, the
// component renders again into that element; empty, a placeholder is made on the first component
// met. A vnode that already has a string tag comes back as the same value and leaves `el` alone.
// Null means there is nothing to show, and a function's array result is returned as it is.
hvalue render_component(xcontext& c, script_value vnode, tool::handle<html::element>& el, html::element* parent) {
  JSContext* ctx = c.ctx;
  hvalue node(vnode);
  for (int32_t round = 0; round < max_component_depth; ++round) {
    vnode_parts p = vnode_parts::of(ctx, node.get());
    if (value_is_string(p.tag.get())) return node;
    if (!is_callable(ctx, p.tag.get())) return hvalue(value_null);
    hvalue props = value_is_object(p.props.get()) ? p.props : hvalue(value_undefined);
    hvalue kids = component_kids(c, p.kids.get());
    hvalue parent_object = parent ? hvalue::adopt(object_of_element(ctx, parent)) : hvalue(value_null);
    script_value argv[3] = {props.get(), kids.get(), parent_object.get()};
    hvalue result;
    if (is_class_component(ctx, p.tag.get())) {
      hvalue instance;
      if (el) {
        hvalue current = hvalue::adopt(object_of_element(ctx, el.ptr()));
        // An instance of the same class is kept, so its fields survive the new render. With
        // another class, the old object's componentWillUnmount runs while it is still bound to the
        // element; then the new instance is made and bound, and the mount is pending again.
        const int is = instance_of(ctx, current.get(), p.tag.get());
        if (is < 0) throw exec_exception();
        if (is) {
          instance = current;
        } else {
          if (auto* xv = dynamic_cast<xview*>(c.get_view())) (void)xv;
          hvalue unmount = hvalue::adopt(checked(get_property(ctx, current.get(), name_of(name::component_will_unmount))));
          if (is_callable(ctx, unmount.get())) (void)c.call(unmount.get(), current.get(), 0, nullptr);
          instance = hvalue::adopt(checked(call_constructor(ctx, p.tag.get(), p.tag.get(), 2, argv)));
          el->flags2 |= EF2_COMPONENT | EF2_PENDING_MOUNT;
          bind_instance(c, el.ptr(), instance.get());
          post_did_mount(c, el.ptr());
        }
      } else {
        el = new_placeholder(c);
        // The constructor gets props and kids only. The method named "this" and render() below get
        // the parent object as a third argument.
        instance = hvalue::adopt(checked(call_constructor(ctx, p.tag.get(), p.tag.get(), 2, argv)));
        bind_instance(c, el.ptr(), instance.get());
      }
      hvalue proto = hvalue::adopt(checked(get_property(ctx, p.tag.get(), atom_prototype)));
      hvalue before = hvalue::adopt(checked(get_property_named(ctx, proto.get(), "this")));
      // An optional prototype method named "this" runs before every render, on new and kept
      // instances alike, so it can take over fresh props that a kept instance's constructor never
      // sees.
      if (is_callable(ctx, before.get())) (void)c.call(before.get(), instance.get(), 3, argv);
      hvalue render = hvalue::adopt(checked(get_property(ctx, instance.get(), name_of(name::render))));
      {
        // The tracking scope closes right after the script call. Components nested in the result
        // are rendered outside it and open scopes of their own.
        render_tracking reads(el.ptr());
        result = c.call(render.get(), instance.get(), 3, argv);
      }
      if (!is_vnode(ctx, result.get())) throw om::type_error("render() must return vnode");
      // render() may return another component. The recursion gets the element already in use, so
      // the whole chain shares one element instead of making a second.
      tool::handle<html::element> same = el;
      hvalue rendered = render_component(c, result.get(), same, parent);
      if (!is_vnode(ctx, rendered.get())) throw om::type_error("render() must return vnode");
      vnode_parts rp = vnode_parts::of(ctx, rendered.get());
      const tool::string text = tag_text(ctx, rp.tag.get());
      if (is_fragment_tag(text)) throw om::type_error("render() must not return fragment");
      // The placeholder becomes the element that was rendered: for a root of <section>, the
      // "object" tag gives way to section. A fragment is refused above because it has no tag to
      // take over.
      el->tag = tag_id_of(text);
      inherit_outer_props(ctx, rp.props.get(), p.props.get());
      return rendered;
    }
    // Later rounds find the element already set, so a function that returns another function
    // component still yields one element.
    if (!el) el = new_placeholder(c);
    hvalue self = hvalue::adopt(object_of_element(ctx, el.ptr()));
    {
      render_tracking reads(el.ptr());
      result = c.call(p.tag.get(), self.get(), 3, argv);
    }
    if (is_vnode(ctx, result.get())) {
      vnode_parts rp = vnode_parts::of(ctx, result.get());
      inherit_outer_props(ctx, rp.props.get(), p.props.get());
      if (value_is_string(rp.tag.get())) {
        const tool::string text = tag_text(ctx, rp.tag.get());
        // A fragment has no tag to give, so the element keeps the one it has and the fragment's
        // kids become its own.
        if (!is_fragment_tag(text)) el->tag = tag_id_of(text);
        return result;
      }
      node = result;
      continue;
    }
    const int a = is_array(ctx, result.get());
    if (a < 0) throw exec_exception();
    return a ? result : hvalue(value_null);
  }
  throw om::range_error("components nested too deeply");
}

// Gives components a flat kids array. The first pass only looks for a fragment or a non-empty
// array among the direct items; without one the very same array is returned, null and false
// included. [null, "a"] comes back unchanged, while [null, ["b"]] becomes the new array ["b"].
hvalue component_kids(xcontext& c, script_value kids) {
  JSContext* ctx = c.ctx;
  if (is_array(ctx, kids) <= 0) return hvalue(kids);
  hvalue length = hvalue::adopt(checked(get_property(ctx, kids, atom_length)));
  const int32_t n = js_to_int(ctx, length.get());
  bool nested = false;
  for (int32_t i = 0; i < n && !nested; ++i) {
    hvalue item = hvalue::adopt(checked(get_property_index(ctx, kids, uint32_t(i))));
    if (is_vnode(ctx, item.get())) {
      vnode_parts p = vnode_parts::of(ctx, item.get());
      nested = value_is_string(p.tag.get()) && is_fragment_tag(tag_text(ctx, p.tag.get()));
    } else if (is_array(ctx, item.get()) > 0) {
      hvalue l = hvalue::adopt(checked(get_property(ctx, item.get(), atom_length)));
      nested = js_to_int(ctx, l.get()) > 0;
    }
  }
  if (!nested) return hvalue(kids);
  // Fragments and arrays open up; null, undefined and false drop out.
  hvalue out = hvalue::adopt(checked(create_array(ctx)));
  uint32_t at = 0;
  tool::array<array_cursor> stack;
  stack.push(array_cursor{hvalue(kids), n, 0});
  while (!stack.is_empty()) {
    // Valid only until the next push, which may move the stack; every push below is followed by
    // `continue`.
    array_cursor& top = stack[stack.length() - 1];
    if (top.next >= top.length) {
      stack.pop();
      continue;
    }
    hvalue item = hvalue::adopt(checked(get_property_index(ctx, top.array.get(), uint32_t(top.next++))));
    const script_value v = item.get();
    if (value_is_null(v) || value_is_undefined(v) || (value_is_bool(v) && !value_to_bool(v))) continue;
    script_value open = value_uninitialized;
    if (is_vnode(ctx, v)) {
      vnode_parts p = vnode_parts::of(ctx, v);
      if (value_is_string(p.tag.get()) && is_fragment_tag(tag_text(ctx, p.tag.get()))) open = p.kids.get();
      // A fragment without a kids array is not opened but stays in the list as an item.
      if (!value_is_uninitialized(open) && is_array(ctx, open) > 0) {
        if (stack.length() >= max_kid_nesting) throw om::range_error("kids nested too deeply");
        stack.push(open_array(ctx, open));
        continue;
      }
    } else if (is_array(ctx, v) > 0) {
      if (stack.length() >= max_kid_nesting) throw om::range_error("kids nested too deeply");
      stack.push(open_array(ctx, v));
      continue;
    }
    // `at` counts only the items kept, so the new array has no holes where null or false dropped
    // out.
    if (set_property_index(ctx, out.get(), at++, item.retained()) < 0) throw exec_exception();
  }
  return out;
}

// ---- realizing ----

namespace {

// One virtual node being realized: its element and the nodes of its kids.
struct build_frame {
  hvalue vnode;                      // the rendered element node
  hvalue written_tag, written_props, written_kids;  // as the parent gave them (components)
  tool::handle<html::element> el;
  bool is_target = false;            // a fragment: the nodes go to the target
  bool is_component = false;
  // `kids` is the flattened list and `next` the index of the kid to handle next. `nodes` collects
  // the finished nodes in the same order, because a kid's frame closes before the next kid is
  // looked at.
  tool::array<hvalue> kids;
  int32_t next = 0;
  tool::array<tool::handle<html::node>> nodes;
};

// Renders and prepares a frame; false when the node renders to nothing.
bool open_frame(xcontext& c, script_value vnode, html::element* target, build_frame& f,
                tool::handle<html::element> given = tool::handle<html::element>()) {
  JSContext* ctx = c.ctx;
  vnode_parts written = vnode_parts::of(ctx, vnode);
  tool::handle<html::element> el = given;
  hvalue rendered = render_component(c, vnode, el, target);
  if (!is_vnode(ctx, rendered.get())) return false;
  vnode_parts p = vnode_parts::of(ctx, rendered.get());
  const tool::string text = tag_text(ctx, p.tag.get());
  f.vnode = rendered;
  // An element from a component comes first, so a component whose root is a fragment still keeps
  // its own element. A bare fragment pours its nodes into the target; without a target it gets an
  // element of its own.
  if (el) {
    f.el = el;
  } else if (is_fragment_tag(text) && target) {
    f.el = target;
    f.is_target = true;
  } else {
    f.el = html::element::create(tag_id_of(text));
  }
  // render_component returns the vnode itself when there was nothing to render, so a different
  // value means a component ran. What the parent wrote is then kept for record_component.
  f.is_component = rendered.get() != vnode && !f.is_target;
  if (f.is_component) {
    f.written_tag = written.tag;
    f.written_props = written.props;
    f.written_kids = written.kids;
  }
  // With a bare fragment the element is the caller's target. Applying props there would strip the
  // target's attributes, as none of them is listed.
  if (!f.is_target) {
    props_sorter sorter;
    sorter.sort(c, p.props.get(), text);
    sorter.apply(c, f.el.ptr());
  }
  // Props come before kids: function components among the kids run during this call and receive
  // this element's object as their parent.
  f.kids = flatten_kids(c, p.kids.get(), f.el.ptr());
  return true;
}

// Keeps the vnode as the parent wrote it, not as it was rendered, on the component's script
// object. These are the slots that symbol_property can read back.
void record_component(xcontext& c, build_frame& f) {
  JSContext* ctx = c.ctx;
  hvalue object = hvalue::adopt(object_of_element(ctx, f.el.ptr()));
  if (set_property(ctx, object.get(), name_of(name::symbol_factory), f.written_tag.retained()) < 0 ||
      set_property(ctx, object.get(), name_of(name::symbol_props), f.written_props.retained()) < 0 ||
      set_property(ctx, object.get(), name_of(name::symbol_kids), f.written_kids.retained()) < 0)
    throw exec_exception();
}

}  // namespace

// Builds depth first: a frame opens, its kids open above it, and its element joins the parent's
// nodes when it closes. For <ul><li>a</li></ul>, ul opens, li opens, the text goes to li, li
// closes into ul, and ul is returned. The handle is empty for a value that is no vnode, for a
// render that gives nothing, and for a root fragment whose nodes went into `target`.
tool::handle<html::node> build_virtual_node(xcontext& c, script_value vnode, html::element* target, bool at_front) {
  JSContext* ctx = c.ctx;
  if (!is_vnode(ctx, vnode)) return tool::handle<html::node>();
  // Frames form an explicit stack: hand-built trees nest deeper than calls.
  tool::array<build_frame> frames;
  // Elements made here that are in no tree yet: on failure the context's
  // keeper takes them, so their script objects and nodes still part.
  tool::array<tool::handle<html::element>> made;
  auto open = [&](script_value v, html::element* parent_target) {
    build_frame f;
    if (!open_frame(c, v, parent_target, f)) return false;
    if (!f.is_target) made.push(f.el);
    frames.push(std::move(f));
    return true;
  };
  try {
    if (!open(vnode, target)) return tool::handle<html::node>();
    tool::handle<html::node> result;
    while (!frames.is_empty()) {
      // Not to be used after open(), which pushes a frame and may move the others; the branch ends
      // with `continue`.
      build_frame& top = frames[frames.length() - 1];
      if (top.next < top.kids.length()) {
        hvalue kid = top.kids[top.next++];
        const script_value v = kid.get();
        if (is_vnode(ctx, v)) {
          if (frames.length() >= max_build_depth) throw om::range_error("virtual nodes nested too deeply");
          (void)open(v, top.el.ptr());
        } else if (value_is_string(v)) {
          top.nodes.push(tool::handle<html::node>(html::text::create(js_to_wstring(ctx, v).chars()).ptr()));
        } else if (html::node* n = js_to_node_or_null(v)) {
          if (!is_placeholder(n)) top.nodes.push(tool::handle<html::node>(n));
        } else if (!value_is_null(v) && !value_is_undefined(v) && !(value_is_bool(v) && !value_to_bool(v))) {
          top.nodes.push(tool::handle<html::node>(html::text::create(js_to_wstring(ctx, v).chars()).ptr()));
        }
        continue;
      }
      // The frame is moved out before the pop, so its element and nodes outlive it on the stack
      // and the parent is now the last frame.
      build_frame done = std::move(frames[frames.length() - 1]);
      frames.pop();
      const bool root = frames.is_empty();
      // An inner fragment shares its parent's element, so its nodes are passed up to be inserted
      // together with their siblings, in order.
      if (done.is_target && !root) {
        for (auto& n : done.nodes) frames[frames.length() - 1].nodes.push(n);
        continue;
      }
      if (!done.nodes.is_empty()) {
        // All nodes are checked before the first one is inserted, so a refused node leaves this
        // element's content as it was.
        for (const auto& n : done.nodes) check_no_cycle(done.el.ptr(), n.ptr());
        // The view is passed only when the nodes enter the caller's target or an element that is
        // already in a document. Subtrees still being put together are filled without one.
        html::view* v = (root && done.is_target) || done.el->get_document() ? c.get_view() : nullptr;
        // Only the root can go to the front. Inner elements are filled from empty in kid order,
        // where appending is right.
        if (at_front && root)
          (void)done.el->insert_nodes(0, done.nodes.as_slice(), v);
        else
          (void)done.el->append_nodes(done.nodes.as_slice(), v);
      }
      if (done.is_component) record_component(c, done);
      if (root) {
        if (!done.is_target) result = done.el.ptr();
      } else {
        frames[frames.length() - 1].nodes.push(tool::handle<html::node>(done.el.ptr()));
      }
    }
    return result;
  } catch (...) {
    for (auto& el : made)
      if (!el->parent_element()) c.adopt_detached_node(el.ptr());
    throw;
  }
}

// Nothing is filtered here: a kid that is no vnode becomes a text node, whereas build_virtual_node
// drops null, undefined and false. The handle may be empty when a vnode renders to nothing or is a
// fragment poured into `container`.
tool::handle<html::node> create_node_for_kid(xcontext& c, script_value kid, html::element* container) {
  if (is_vnode(c.ctx, kid)) return build_virtual_node(c, kid, container);
  return tool::handle<html::node>(html::text::create(js_to_wstring(c.ctx, kid).chars()).ptr());
}

// ---- the Reactor object ----

namespace {

vnode_parts parts_or_throw(xcontext& c, int argc, script_value* argv) {
  const script_value v = arg(argc, argv, 0);
  if (!is_vnode(c.ctx, v)) throw om::type_error("not VNode");
  return vnode_parts::of(c.ctx, v);
}

script_value reactor_is_node(xcontext& c, script_value, int argc, script_value* argv) {
  return value_from_bool(is_vnode(c.ctx, arg(argc, argv, 0)));
}
script_value reactor_tag_of(xcontext& c, script_value, int argc, script_value* argv) {
  return parts_or_throw(c, argc, argv).tag.retained();
}
script_value reactor_props_of(xcontext& c, script_value, int argc, script_value* argv) {
  vnode_parts p = parts_or_throw(c, argc, argv);
  // Script sees undefined where the node has null props; reactor_kids_of does the same for kids.
  return value_is_object(p.props.get()) ? p.props.retained() : value_undefined;
}
script_value reactor_kids_of(xcontext& c, script_value, int argc, script_value* argv) {
  vnode_parts p = parts_or_throw(c, argc, argv);
  return is_array(c.ctx, p.kids.get()) > 0 ? p.kids.retained() : value_undefined;
}

// Copies the own enumerable properties of `from` into `to` (except `skip`).
void copy_own(JSContext* ctx, script_value to, script_value from, atom skip) {
  property_enum* table = nullptr;
  uint32_t count = 0;
  if (list_own_property_keys(ctx, &table, &count, from, keys_string | keys_symbol | keys_enumerable_only) < 0)
    throw exec_exception();
  bool failed = false;
  for (uint32_t i = 0; i < count && !failed; ++i) {
    if (table[i].name == skip) continue;
    // The value read is owned here and set_property consumes it, so no release is needed. The
    // first failure ends the loop, and the table is freed before the exception leaves.
    const script_value v = get_property(ctx, from, table[i].name);
    failed = value_is_exception(v) || set_property(ctx, to, table[i].name, v) < 0;
  }
  free_property_enum(ctx, table, count);
  if (failed) throw exec_exception();
}

// Makes a new node with copied props, so changing the clone's props leaves the original alone. The
// copy is shallow: prop values, and the kids unless an array is given as third argument, are
// shared. Extra props win over the copied ones except `key`: a node with id "a" and key 1, cloned
// with {id: "b", key: 2}, has id "b" and key 1.
script_value reactor_clone_of(xcontext& c, script_value, int argc, script_value* argv) {
  JSContext* ctx = c.ctx;
  vnode_parts p = parts_or_throw(c, argc, argv);
  hvalue props;
  if (is_array(ctx, p.props.get()) > 0) {
    props = hvalue::adopt(checked(create_array(ctx)));
    copy_own(ctx, props.get(), p.props.get(), 0);
  } else if (value_is_object(p.props.get())) {
    props = hvalue::adopt(checked(create_plain_object(ctx)));
    copy_own(ctx, props.get(), p.props.get(), 0);
  } else {
    props = p.props;
  }
  const script_value extra = arg(argc, argv, 1);
  if (value_is_object(extra)) {
    if (!value_is_object(props.get())) props = hvalue::adopt(checked(create_plain_object(ctx)));
    copy_own(ctx, props.get(), extra, name_of(name::key));
  }
  const script_value kids = is_array(ctx, arg(argc, argv, 2)) > 0 ? arg(argc, argv, 2) : p.kids.get();
  return make_vnode(ctx, p.tag.get(), props.get(), kids);
}

// Joins class names with single spaces. Strings are taken whole; from an object, the names of its
// truthy properties are taken. classes("a", {b: true, c: 0}, null, "d") gives "a b d", as null and
// other plain values are passed over. Without any name the result is the empty string.
script_value reactor_classes(xcontext& c, script_value, int argc, script_value* argv) {
  JSContext* ctx = c.ctx;
  tool::string out;
  auto add = [&](tool::chars part) {
    if (!out.is_empty()) out.append(' ');
    out.append(part);
  };
  for (int i = 0; i < argc; ++i) {
    const script_value v = argv[i];
    if (value_is_string(v)) {
      add(js_to_string(ctx, v).chars());
    } else if (value_is_object(v)) {
      property_enum* table = nullptr;
      uint32_t count = 0;
      // Symbol keys are left out, unlike in copy_own, since only string keys can serve as class
      // names.
      if (list_own_property_keys(ctx, &table, &count, v, keys_string | keys_enumerable_only) < 0) throw exec_exception();
      bool failed = false;
      for (uint32_t k = 0; k < count && !failed; ++k) {
        const script_value item = get_property(ctx, v, table[k].name);
        if (value_is_exception(item)) {
          failed = true;
          break;
        }
        if (to_boolean(ctx, item) > 0) {
          char buffer[128];
          const char* name = atom_to_cstring(ctx->rt, buffer, sizeof buffer, table[k].name);
          if (name) add(tool::chars::from_cstr(name));
        }
        // The value was only read for its truth, so its reference is given back here. The error
        // branch above leaves earlier because there is no value to release.
        release_value(ctx, item);
      }
      free_property_enum(ctx, table, count);
      if (failed) throw exec_exception();
    }
  }
  return string_to_js(ctx, out.chars());
}

const function_list_entry reactor_members[] = {
    list_entry_function("isNode", native_entry<reactor_is_node>, 1),
    list_entry_function("tagOf", native_entry<reactor_tag_of>, 1),
    list_entry_function("propsOf", native_entry<reactor_props_of>, 1),
    list_entry_function("kidsOf", native_entry<reactor_kids_of>, 1),
    list_entry_function("cloneOf", native_entry<reactor_clone_of>, 3),
    list_entry_function("classes", native_entry<reactor_classes>, 1),
};

}  // namespace

void register_reactor(xcontext& c) {
  const script_value object = create_plain_object(c.ctx);
  if (value_is_exception(object)) {
    // The pending exception is taken and released, so context set-up goes on without a Reactor
    // object rather than with an error left behind.
    release_value(c.ctx, take_exception(c.ctx));
    return;
  }
  define_function_list(c.ctx, object, reactor_members, int(std::size(reactor_members)));
  // The signal class adds its members to the same object, before it becomes global. The property
  // is then defined as configurable only: script cannot overwrite it by assignment, and it does
  // not show up when the global's properties are enumerated.
  register_signal_class(c, object);
  (void)define_property_value_named(c.ctx, c.ctx->global_object, "Reactor", object, property_configurable);
}

}  // namespace vjs
