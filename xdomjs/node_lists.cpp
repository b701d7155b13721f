// Live lists and iterators. A list object holds its element and reads the
// element's current children or attributes at every call, so a list kept
// in a variable follows later changes.
#include "xdomjs/node_lists.h"

#include <cstring>
#include <iterator>

#include "html/dom/ctl.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/dom/node.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "xdomjs/dom_binding.h"
#include "xdomjs/dom_classes.h"
#include "xdomjs/element_content.h"
#include "xdomjs/held_objects.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/errors.h"
#include "xdomjs/host/hvalue.h"
#include "xdomjs/host/value_conversion.h"
#include "xdomjs/native_module.h"

namespace vjs {

namespace {

// Class ids start at 0 and are filled through their addresses by the register functions below. The
// lookups that need a class test for 0 first, so an object is never matched against an id that was
// not yet reserved.
uint32_t element_list_class = 0;
uint32_t node_list_class = 0;
uint32_t attribute_list_class = 0;
uint32_t iterator_class = 0;
uint32_t node_iterator_class = 0;

constexpr uint8_t accessor = property_enumerable | property_configurable;

// ---- native cursors ----

// A cursor whose next makes a new result object: {value} or {done: true}.
struct cursor : tool::resource {
  // Moves one step and answers a new object owned by the caller. The end is an ordinary answer,
  // not an error, and a cursor may be called again after it.
  virtual script_value next(xcontext& c) = 0;
};

// Sets just one of the two properties. A missing "done" reads as undefined, which the JavaScript
// iteration protocol takes as "not finished", so {value} alone is a complete answer. `value` is
// ignored when `done` is true.
script_value result_object(xcontext& c, script_value value, bool done) {
  const script_value o = checked(create_plain_object(c.ctx));
  // The holder drops the half-made object if a property cannot be set and the throw below runs;
  // release hands the finished object to the caller.
  hvalue hold = hvalue::adopt(o);
  const int r = done ? set_property_named(c.ctx, o, "done", value_true) : set_property_named(c.ctx, o, "value", value);
  if (r < 0) throw exec_exception();
  return hold.release();
}

// {name, value} of attribute i.
script_value attribute_entry(xcontext& c, html::element* el, int32_t i, const tool::string& given_name) {
  // There is no range check on `i` here: each caller compares it with attributes.size() first.
  const script_value o = checked(create_plain_object(c.ctx));
  hvalue hold = hvalue::adopt(o);
  // A non-empty given name is echoed back as the script spelled it, which is what getNamedItem
  // wants. The callers that go by index pass an empty one and get the name stored for the
  // attribute.
  const tool::string name = given_name.length() ? given_name : el->attributes.name_at(i);
  if (set_property_named(c.ctx, o, "name", checked(string_to_js(c.ctx, name.chars()))) < 0 ||
      set_property_named(c.ctx, o, "value", checked(wstring_to_js(c.ctx, el->attributes.items[i].value.chars()))) < 0)
    throw exec_exception();
  return hold.release();
}

// Null for an index outside the children, negative ones included, so callers can pass script
// numbers straight in.
html::node* child_node_at(html::element* el, int32_t i) {
  return i >= 0 && i < el->children.length() ? el->children[i].ptr() : nullptr;
}

// The element's children, child nodes or attributes, one index at a time.
struct list_cursor : cursor {
  enum kind_t { elements, nodes, attributes };
  list_cursor(html::element* e, kind_t k) : el(e), kind(k) {}
  // The index counts positions, not nodes, and the element is read afresh at each call. Removing
  // an item already passed shifts the rest down, so the walk steps over one. The index also
  // advances on a call that reports the end: with two children the third call leaves it at 2, and
  // a child appended then at position 2 is not visited.
  script_value next(xcontext& c) override {
    ++index;
    switch (kind) {
      case elements:
        if (html::element* child = el->nth_element_child(index))
          return result_object(c, checked(element_to_js(c.ctx, child)), false);
        break;
      case nodes:
        if (html::node* child = child_node_at(el.ptr(), index))
          return result_object(c, checked(node_to_js(c.ctx, child)), false);
        break;
      case attributes:
        if (index < el->attributes.size()) return result_object(c, attribute_entry(c, el.ptr(), index, {}), false);
        break;
    }
    return result_object(c, value_undefined, true);
  }
  // The counted handle keeps the element for as long as the iterator exists, even when the list
  // object it came from is gone.
  tool::handle<html::element> el;
  kind_t kind;
  // Starts one before the first item because next increments before it reads.
  int32_t index = -1;
};

// A document-order walk below a root, filtered by node type and a script
// filter. Objects bound to one walk share its position; each object holds
// the filter values itself (see node_iterator_object), so the collector
// sees every edge once.
struct node_walk : tool::resource {
  tool::handle<html::node> root;
  // The node last stepped to, null before the first step. It may be one the mask or the filter
  // turned down.
  tool::handle<html::node> current;
  // Bit (node type - 1) admits that type.
  uint32_t mask = 0;
  // Set when the filter rejects a subtree; holds for the one step that follows.
  bool skip_children = false;

  // The node after `n` in document order, or null at the end. With a root holding a and c, and b
  // inside a, the order is a, b, c: b has neither child nor next sibling, so the loop climbs to a
  // and finds c. The climb stops at the root, so siblings of the root are not reached.
  html::node* step_forward(html::node* n) const {
    // A null position means the walk has not begun; the root itself is passed over.
    if (!n) return root->first_child();
    // With skip_children set the descent is left out and the search goes on from the siblings of
    // `n`, which drops the whole subtree below it.
    if (!skip_children)
      if (html::node* child = n->first_child()) return child;
    for (; n && n != root.ptr(); n = n->parent_element())
      if (html::node* sibling = n->next_sibling()) return sibling;
    return nullptr;
  }
  // The reverse of step_forward: from c in the tree a(b), c it goes to b, then a, then null. A
  // walk that has not begun has nothing behind it.
  html::node* step_backward(html::node* n) const {
    if (!n || n == root.ptr()) return nullptr;
    // The node just before `n` in document order is the deepest last descendant of its previous
    // sibling, so the loop follows last children down.
    if (html::node* prev = n->prev_sibling()) {
      while (html::node* last = prev->last_child()) prev = last;
      return prev;
    }
    // A first child is preceded by its parent, but the root is outside the walk and ends it.
    html::node* parent = n->parent_element();
    return parent == root.ptr() ? nullptr : parent;
  }
};

// A NodeIterator object: its walk and the filter as given with the
// "acceptNode" read when the walk was made, both counted and marked.
struct node_iterator_object {
  // May be shared with other iterator objects, which then move together.
  tool::handle<node_walk> walk;
  // Passed as the this value when `accept` is called, and returned by the "filter" getter.
  script_value filter = value_undefined;
  script_value accept = value_undefined;

  // 1 accept, 3 reject the subtree, others skip the node.
  int32_t judge(xcontext& c, html::node* n) {
    // Without a callable "acceptNode", each node that passed the mask is accepted.
    if (!is_callable(c.ctx, accept)) return 1;
    hvalue node_object = hvalue::adopt(checked(node_to_js(c.ctx, n)));
    script_value args[1] = {node_object.get()};
    hvalue answer = c.call(accept, filter, 1, args);
    return js_to_int(c.ctx, answer.get());
  }
  // Steps in one direction until a node passes both the type mask and the filter, and answers null
  // when the walk runs out. The mask is tested first, so script is called only for nodes of a
  // wanted type.
  html::node* advance(xcontext& c, bool forward) {
    // The filter is script and can do anything, dropping this iterator object included; the local
    // handle keeps the walk itself for the whole loop.
    tool::handle<node_walk> w = walk;
    for (;;) {
      html::node* n = forward ? w->step_forward(w->current.ptr()) : w->step_backward(w->current.ptr());
      // The flag has served the step just made and must not affect the next one, unless judge sets
      // it again below.
      w->skip_children = false;
      // The position stays on the last node visited, so a later call goes on from there and finds
      // nodes added after it in the meantime.
      if (!n) return nullptr;
      // Stored before the node is judged, so a refused node still counts as passed and the loop
      // cannot meet it again on its next step.
      w->current = n;
      const int32_t type = n->node_type();
      // Types outside 1 to 32 have no bit and are passed over; the range test also keeps the shift
      // defined. A text node has type 3, so it is tested against 1 << 2 = 4, the value of
      // SHOW_TEXT.
      if (type < 1 || type > 32 || !(w->mask & (1u << (type - 1)))) continue;
      const int32_t verdict = judge(c, n);
      if (verdict == 1) return n;
      // Matters to a forward walk only, since step_backward does not read the flag.
      if (verdict == 3) w->skip_children = true;
    }
  }
};

// Gives back the two counts taken in new_node_iterator_object; deleting the struct drops its
// handle on the walk. The runtime variant of release is used because a finalizer receives no
// context.
void finalize_node_iterator(JSRuntime* rt, script_value object) {
  void* opaque = nullptr;
  get_opaque_any(object, &opaque);
  auto* it = static_cast<node_iterator_object*>(opaque);
  if (!it) return;
  release_value_rt(rt, it->filter);
  release_value_rt(rt, it->accept);
  delete it;
}

// Reports the values this object holds to the collector, so that a filter which refers back to its
// own iterator can still be collected. A script value added to node_iterator_object has to be
// marked here and released in the finalizer too.
void mark_node_iterator(JSRuntime* rt, script_value object, mark_func mark) {
  void* opaque = nullptr;
  get_opaque_any(object, &opaque);
  auto* it = static_cast<node_iterator_object*>(opaque);
  if (!it) return;
  gc_mark_value(rt, it->filter, mark);
  gc_mark_value(rt, it->accept, mark);
}

// Makes an object of the class with `r` in its slot. T must be the type that the class's finalizer
// and its this_ function cast the slot back to.
template <class T>
script_value wrap(JSContext* ctx, uint32_t class_id, T* r) {
  return checked(wrap_held(ctx, class_id, r));
}

// The constructors of these classes make no object.
script_value no_object(JSContext* ctx, script_value, int, script_value*) {
  return raise_type_error(ctx, "not a constructor");
}

// ---- Iterator ----

cursor* this_cursor(script_value this_value) {
  // get_opaque answers only for objects of the given class, so a method borrowed for some other
  // object ends in the error below.
  auto* r = iterator_class ? static_cast<cursor*>(get_opaque(this_value, iterator_class)) : nullptr;
  if (!r) throw om::type_error("Iterator was deleted");
  return r;
}

script_value iterator_next(xcontext& c, script_value this_value, int, script_value*) {
  return this_cursor(this_value)->next(c);
}

const function_list_entry iterator_members[] = {
    list_entry_string("[Symbol.toStringTag]", "Iterator", property_configurable),
    list_entry_function("next", native_entry<iterator_next>, 0),
};

script_value new_iterator(xcontext& c, html::element* el, list_cursor::kind_t kind) {
  tool::handle<list_cursor> r(new list_cursor(el, kind));
  // Wrapped as the base type on purpose: this_cursor and finalize_held<cursor> read the slot as a
  // cursor, so the stored pointer must be a cursor pointer. The local handle frees the cursor if
  // wrapping throws.
  return wrap<cursor>(c.ctx, iterator_class, r.ptr());
}

// ---- NodeIterator ----

node_iterator_object* this_walk(script_value this_value) {
  auto* r = node_iterator_class ? static_cast<node_iterator_object*>(get_opaque(this_value, node_iterator_class))
                                : nullptr;
  if (!r) throw om::type_error("NodeIterator was deleted");
  return r;
}

// The iteration protocol's form of nextNode: the same forward step on the same position, with the
// node put in a result object. Calls to next, nextNode and previousNode can therefore be mixed.
script_value node_iterator_next(xcontext& c, script_value this_value, int, script_value*) {
  if (html::node* n = this_walk(this_value)->advance(c, true))
    return result_object(c, checked(node_to_js(c.ctx, n)), false);
  return result_object(c, value_undefined, true);
}

// nextNode and previousNode: the node itself rather than a result object. The direction is a
// template argument because each function list entry needs a plain function of its own.
template <bool Forward>
script_value node_iterator_step(xcontext& c, script_value this_value, int, script_value*) {
  return checked(node_to_js(c.ctx, this_walk(this_value)->advance(c, Forward)));
}

script_value node_iterator_filter(xcontext&, script_value this_value) {
  // A getter's result belongs to its caller, so it needs a count besides the one the iterator
  // keeps.
  return retain_value(this_walk(this_value)->filter);
}
script_value node_iterator_mask(xcontext&, script_value this_value) {
  // The unsigned mask is shown as a signed number: 0xFFFFFFFF comes back as -1, which equals
  // SHOW_ALL.
  return value_from_int32(int32_t(this_walk(this_value)->walk->mask));
}
script_value node_iterator_reference(xcontext& c, script_value this_value) {
  return checked(node_to_js(c.ctx, this_walk(this_value)->walk->current.ptr()));
}
script_value node_iterator_root(xcontext& c, script_value this_value) {
  return checked(node_to_js(c.ctx, this_walk(this_value)->walk->root.ptr()));
}

// Makes an object over an existing walk with its own counts on the two filter values, so objects
// that share a walk can be finalized in any order.
script_value new_node_iterator_object(JSContext* ctx, node_walk* walk, script_value filter, script_value accept) {
  auto* it = new node_iterator_object();
  it->walk = walk;
  it->filter = retain_value(filter);
  it->accept = retain_value(accept);
  const script_value o = create_host_object(ctx, node_iterator_class, it);
  // No object was made, so no finalizer will run: the counts and the struct have to be undone by
  // hand before the throw.
  if (value_is_exception(o)) {
    release_value(ctx, it->filter);
    release_value(ctx, it->accept);
    delete it;
    throw exec_exception();
  }
  return o;
}

// Lets for...of run over the iterator. The new object shares the walk, so the loop starts at the
// current position and moves the original too: after two calls of nextNode it begins with the
// third node.
script_value node_iterator_self(xcontext& c, script_value this_value, int, script_value*) {
  node_iterator_object* it = this_walk(this_value);
  return new_node_iterator_object(c.ctx, it->walk.ptr(), it->filter, it->accept);
}

const function_list_entry node_iterator_members[] = {
    list_entry_string("[Symbol.toStringTag]", "NodeIterator", property_configurable),
    list_entry_function("next", native_entry<node_iterator_next>, 0),
    list_entry_function("nextNode", native_entry<node_iterator_step<true>>, 0),
    list_entry_function("previousNode", native_entry<node_iterator_step<false>>, 0),
    list_entry_getset("filter", getter_entry<node_iterator_filter>, nullptr, accessor),
    list_entry_getset("mask", getter_entry<node_iterator_mask>, nullptr, accessor),
    list_entry_getset("referenceNode", getter_entry<node_iterator_reference>, nullptr, accessor),
    list_entry_getset("root", getter_entry<node_iterator_root>, nullptr, accessor),
    list_entry_function("[Symbol.iterator]", native_entry<node_iterator_self>, 0),
};

// ---- ElementList and NodeList ----

// Lists accept any object that carries an element (an element, a
// document, another list); the error names the list's class.
template <bool Nodes>
html::element* this_list_element(JSContext* ctx, script_value this_value) {
  void* opaque = nullptr;
  const uint32_t id = get_opaque_any(this_value, &opaque);
  // The two list classes keep the element pointer directly in the slot. The test for a non-zero id
  // matters before registration, when both class ids are still 0.
  if (opaque && id && (id == element_list_class || id == node_list_class)) return static_cast<html::element*>(opaque);
  try {
    return this_element(ctx, this_value);
  } catch (const om::error&) {
    throw om::type_error(Nodes ? "NodeList was deleted" : "ElementList was deleted");
  }
}

// An index argument: missing is 0; negatives compare as out of range.
int32_t index_arg(xcontext& c, int argc, script_value* argv) {
  return argc < 1 ? 0 : js_to_int(c.ctx, argv[0]);
}

template <bool Nodes>
script_value list_length(xcontext& c, script_value this_value) {
  html::element* el = this_list_element<Nodes>(c.ctx, this_value);
  // A NodeList counts text and comments, an ElementList does not: for an element holding a text
  // node and a <b> the lengths are 2 and 1.
  return value_from_int32(Nodes ? el->children.length() : el->element_child_count());
}

template <bool Nodes>
script_value list_item(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = this_list_element<Nodes>(c.ctx, this_value);
  const int32_t i = index_arg(c, argc, argv);
  // Negative indexes are answered here and do not reach the element lookup.
  if (i < 0) return value_null;
  return Nodes ? checked(node_to_js(c.ctx, child_node_at(el, i)))
               : checked(element_to_js(c.ctx, el->nth_element_child(i)));
}

template <bool Nodes>
script_value list_iterator(xcontext& c, script_value this_value, int, script_value*) {
  html::element* el = this_list_element<Nodes>(c.ctx, this_value);
  return new_iterator(c, el, Nodes ? list_cursor::nodes : list_cursor::elements);
}

// Looks through direct children only, and answers the first in document order whose "id", "name"
// or "key" equals the name. The child order comes before the attribute order: a first child
// matching by "key" wins over a second one matching by "id".
script_value element_list_named_item(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = this_list_element<false>(c.ctx, this_value);
  const tool::ustring name = js_to_wstring(c.ctx, arg(argc, argv, 0));
  // "key" has no constant like the other two, so its id is looked up once and kept.
  static const int32_t key_id = html::attribute_id("key");
  const int32_t ids[] = {html::ATTR_ID, html::ATTR_NAME, key_id};
  for (html::element* child = el->first_element_child(); child; child = el->element_child_after(child)) {
    for (int32_t id : ids) {
      tool::ustring value;
      if (child->attributes.try_get(id, value) && value.chars() == name.chars())
        return checked(element_to_js(c.ctx, child));
    }
  }
  return value_null;
}

// Passes the work to element_set_content in append mode, with the element's own script object as
// target. The result of that call is what the script gets.
script_value element_list_add(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = this_list_element<false>(c.ctx, this_value);
  hvalue target = hvalue::adopt(checked(element_to_js(c.ctx, el)));
  script_value args[2] = {arg(argc, argv, 0), value_undefined};
  const int32_t index = js_to_int_or_none(c.ctx, arg(argc, argv, 1));
  // 0x80000000 is the mark for "no index given", so an explicit index of -2147483648 is treated
  // the same way. Without an index just one argument is passed on, not a second undefined one.
  const bool has_index = index != int32_t(0x80000000);
  if (has_index) args[1] = value_from_int32(index);
  return element_set_content(c, target.get(), has_index ? 2 : 1, args, content_append);
}

script_value element_list_remove(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = this_list_element<false>(c.ctx, this_value);
  const int32_t i = index_arg(c, argc, argv);
  html::element* child = i >= 0 ? el->nth_element_child(i) : nullptr;
  if (!child) return value_false;
  // The parent's reference goes away with the removal, while the child is still used after it.
  tool::handle<html::element> keep(child);
  // As Node.remove: the removal unloads the subtree, so its script objects
  // let go of their nodes.
  html::view* v = c.get_view();
  const bool removed = child->remove(true, v);
  // With no view to work through, the unload is requested separately.
  if (!v) child->unload(v);
  return value_from_bool(removed);
}

const function_list_entry element_list_members[] = {
    list_entry_string("[Symbol.toStringTag]", "ElementList", property_configurable),
    list_entry_getset("length", getter_entry<list_length<false>>, nullptr, accessor),
    list_entry_function("item", native_entry<list_item<false>>, 1),
    list_entry_function("namedItem", native_entry<element_list_named_item>, 1),
    list_entry_function("add", native_entry<element_list_add>, 2),
    list_entry_function("remove", native_entry<element_list_remove>, 1),
    list_entry_function("[Symbol.iterator]", native_entry<list_iterator<false>>, 0),
};

const function_list_entry node_list_members[] = {
    list_entry_string("[Symbol.toStringTag]", "NodeList", property_configurable),
    list_entry_getset("length", getter_entry<list_length<true>>, nullptr, accessor),
    list_entry_function("item", native_entry<list_item<true>>, 1),
    list_entry_function("[Symbol.iterator]", native_entry<list_iterator<true>>, 0),
};

// An own data property (enumerable, writable, configurable) holding `v`;
// -1 for the exception marker.
int value_descriptor(property_descriptor* desc, script_value v) {
  if (value_is_exception(v)) return -1;
  desc->flags = property_enumerable | property_writable | property_configurable;
  desc->value = v;
  desc->getter = value_undefined;
  desc->setter = value_undefined;
  return 1;
}

// Index access: an array index below the count is an own property.
template <bool Nodes>
int list_get_own_property(JSContext* ctx, property_descriptor* desc, script_value object, atom prop) {
  uint32_t index = 0;
  // Names that are not array indexes, such as "length" or "item", are not own properties of the
  // list; the members on the prototype serve those.
  if (!atom_is_array_index(prop, ctx, &index)) return 0;
  void* opaque = nullptr;
  get_opaque_any(object, &opaque);
  auto* el = static_cast<html::element*>(opaque);
  if (!el) return 0;
  html::node* item = Nodes ? child_node_at(el, int32_t(index)) : el->nth_element_child(int32_t(index));
  // The unsigned test covers indexes from 0x80000000 up, which turned negative in the cast above
  // and cannot name an item.
  if (!item || index > 0x7FFFFFFF) return 0;
  // A null descriptor asks only whether the property exists, so no script object is made for the
  // node.
  return desc ? value_descriptor(desc, node_to_js(ctx, item)) : 1;
}

// Only the own-property lookup is special; the null slots supply no hook for the other operations.
const exotic_methods element_list_exotic = {list_get_own_property<false>, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr};
const exotic_methods node_list_exotic = {list_get_own_property<true>, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr};

// Serves both "children" and "childNodes". The parameter is the address of the class id, not its
// value, because the id is known only after registration; it is read at each call.
template <uint32_t* ClassId>
script_value element_list_object(xcontext& c, script_value this_value) {
  html::element* el = this_element(c.ctx, this_value);
  // Bound to the content element (a drop-down's popup list); null when a
  // behavior refuses content.
  html::element* content = el->behaviors ? el->behaviors->content_element(el) : el;
  if (!content) return value_null;
  return wrap(c.ctx, *ClassId, content);
}

}  // namespace

// Binds to `el` exactly as given, without the redirection to a content element that the "children"
// getter makes.
script_value element_list_to_js(xcontext& c, html::element* el) { return wrap(c.ctx, element_list_class, el); }

namespace {

// ---- AttributeList ----

html::element* this_attribute_list(script_value this_value) {
  auto* el = attribute_list_class ? static_cast<html::element*>(get_opaque(this_value, attribute_list_class)) : nullptr;
  if (!el) throw om::type_error("Element was deleted");
  return el;
}

script_value attribute_list_length(xcontext&, script_value this_value) {
  return value_from_int32(this_attribute_list(this_value)->attributes.size());
}

script_value attribute_list_item(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = this_attribute_list(this_value);
  const int32_t i = index_arg(c, argc, argv);
  if (i < 0 || i >= el->attributes.size()) return value_null;
  return attribute_entry(c, el, i, {});
}

// Goes from name to id and then to position, since attribute_entry needs an index. An empty name,
// or one without a positive id, gives null, as does an attribute the element lacks.
script_value attribute_list_named_item(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = this_attribute_list(this_value);
  const tool::string name = js_to_string(c.ctx, arg(argc, argv, 0));
  const int32_t id = name.length() ? html::attribute_id(name.c_str()) : 0;
  if (id <= 0) return value_null;
  for (int32_t i = 0; i < el->attributes.size(); ++i)
    if (el->attributes.items[i].id == id) return attribute_entry(c, el, i, name);
  return value_null;
}

script_value attribute_list_iterator(xcontext& c, script_value this_value, int, script_value*) {
  return new_iterator(c, this_attribute_list(this_value), list_cursor::attributes);
}

const function_list_entry attribute_list_members[] = {
    list_entry_string("[Symbol.toStringTag]", "Element.AttributeList", property_configurable),
    list_entry_getset("length", getter_entry<attribute_list_length>, nullptr, accessor),
    list_entry_function("item", native_entry<attribute_list_item>, 1),
    list_entry_function("getNamedItem", native_entry<attribute_list_named_item>, 1),
    list_entry_function("[Symbol.iterator]", native_entry<attribute_list_iterator>, 0),
};

// The attribute id a string-keyed property names; 0 for symbols and for
// names too long to be attributes.
int32_t attribute_of_atom(JSContext* ctx, atom prop) {
  if (atom_kind(ctx, prop) != atom_kind_result::string) return 0;
  char buffer[256];
  const char* name = atom_to_cstring(ctx->rt, buffer, sizeof buffer, prop);
  // A text that fills the buffer may have been cut short, and a cut name could match the wrong
  // attribute. With 256 bytes the longest name taken is 254 characters; 255 or more counts as no
  // attribute.
  if (!name || !*name || std::strlen(name) >= sizeof buffer - 1) return 0;
  const int32_t id = html::attribute_id(name);
  return id > 0 ? id : 0;
}

// Skips the class test because it is called only from the hooks in attribute_list_exotic, which is
// installed for AttributeList alone. It answers null instead of throwing, and the hooks treat that
// as having no attributes.
html::element* attribute_list_element(script_value object) {
  void* opaque = nullptr;
  get_opaque_any(object, &opaque);
  return static_cast<html::element*>(opaque);
}

int attribute_get_own_property(JSContext* ctx, property_descriptor* desc, script_value object, atom prop) {
  html::element* el = attribute_list_element(object);
  const int32_t id = el ? attribute_of_atom(ctx, prop) : 0;
  tool::ustring text;
  // An id alone is not enough: the element must have the attribute, otherwise the name is left to
  // the prototype.
  if (!id || !el->attributes.try_get(id, text)) return 0;
  return desc ? value_descriptor(desc, wstring_to_js(ctx, text.chars())) : 1;
}

int attribute_has_property(JSContext* ctx, script_value object, atom prop) {
  html::element* el = attribute_list_element(object);
  const int32_t id = el ? attribute_of_atom(ctx, prop) : 0;
  return id && el->attributes.contains(id) ? 1 : 0;
}

// The hooks get a bare engine context, so a temporary xcontext is built to find the view. The
// result can be null.
html::view* context_view(JSContext* ctx) {
  xcontext c(ctx);
  return c.get_view();
}

// Writes refuse the prototype's placeholder element: every context shares it.
bool refuses_writes(JSContext* ctx, html::element* el) {
  // A null element is not refused here: the write hooks then find no attribute id and finish
  // without changing anything.
  if (!el || !is_placeholder(el)) return false;
  (void)raise_type_error(ctx, "Element was deleted");
  // The error is already pending, so the calling hook must return -1 at once.
  return true;
}

int attribute_set_property(JSContext* ctx, script_value object, atom prop, script_value value, script_value, int) {
  html::element* el = attribute_list_element(object);
  if (refuses_writes(ctx, el)) return -1;
  const int32_t id = el ? attribute_of_atom(ctx, prop) : 0;
  // Symbols and unusable names are ignored, yet reported as success, so such an assignment does
  // not throw.
  if (!id) return 1;
  // Only undefined removes the attribute. Other values, null among them, are converted to text and
  // stored.
  if (value_is_undefined(value)) {
    (void)el->remove_attribute(id, context_view(ctx));
    return 1;
  }
  const tool::ustring text = js_to_wstring(ctx, value);
  (void)el->set_attribute(id, text.chars(), context_view(ctx));
  return 1;
}

int attribute_delete_property(JSContext* ctx, script_value object, atom prop) {
  html::element* el = attribute_list_element(object);
  if (refuses_writes(ctx, el)) return -1;
  const int32_t id = el ? attribute_of_atom(ctx, prop) : 0;
  if (id) (void)el->remove_attribute(id, context_view(ctx));
  // Deleting an attribute that is not there also succeeds, as delete does for ordinary objects.
  return 1;
}

// The slots go by position: own-property lookup first, delete third, has fifth and set seventh. A
// hook moved to another slot would serve a different operation.
const exotic_methods attribute_list_exotic = {attribute_get_own_property, nullptr, attribute_delete_property,
                                              nullptr, attribute_has_property, nullptr, attribute_set_property};

script_value element_attribute_list(xcontext& c, script_value this_value) {
  return wrap(c.ctx, attribute_list_class, this_element(c.ctx, this_value));
}

// The items of the element's popup (a drop-down's list): an ElementList
// over the popup element its first behavior names; null without one.
script_value element_options(xcontext& c, script_value this_value) {
  html::element* el = this_element(c.ctx, this_value);
  html::element* popup = el->behaviors ? el->behaviors->popup_element(el) : nullptr;
  if (!popup) return value_null;
  return wrap(c.ctx, element_list_class, popup);
}

const function_list_entry element_list_getters[] = {
    list_entry_getset("children", getter_entry<element_list_object<&element_list_class>>, nullptr, accessor),
    list_entry_getset("options", getter_entry<element_options>, nullptr, accessor),
    list_entry_getset("childNodes", getter_entry<element_list_object<&node_list_class>>, nullptr, accessor),
    list_entry_getset("attributes", getter_entry<element_attribute_list>, nullptr, accessor),
};

// Without the writable and configurable flags, scripts can list these constants but not change or
// remove them.
constexpr uint8_t constant = property_enumerable;

const function_list_entry node_filter_constants[] = {
    list_entry_int32("SHOW_ALL", -1, constant),
    list_entry_int32("SHOW_ATTRIBUTE", 2, constant),
    list_entry_int32("SHOW_TEXT", 4, constant),
    list_entry_int32("SHOW_ENTITY_REFERENCE", 8, constant),
    list_entry_int32("SHOW_ENTITY", 32, constant),
    list_entry_int32("SHOW_PROCESSING_INSTRUCTION", 64, constant),
    list_entry_int32("SHOW_COMMENT", 128, constant),
    list_entry_int32("SHOW_DOCUMENT", 256, constant),
    list_entry_int32("SHOW_DOCUMENT_TYPE", 512, constant),
    list_entry_int32("SHOW_DOCUMENT_FRAGMENT", 1024, constant),
    list_entry_int32("SHOW_NOTATION", 2048, constant),
    list_entry_int32("FILTER_ACCEPT", 1, constant),
    list_entry_int32("FILTER_REJECT", 2, constant),
    list_entry_int32("FILTER_SKIP", 3, constant),
};

// Registers a class; with a holder object the constructor goes there
// instead of on the global object.
void register_list_class(xcontext& c, const class_spec& spec, script_value holder = value_undefined) {
  const script_value proto = register_host_class(c.ctx, spec, value_undefined, holder);
  // A failed registration is not fatal: the pending exception is taken and dropped, so the set-up
  // that follows does not run with an error outstanding. On success only the count on the
  // prototype is given back.
  if (value_is_exception(proto)) release_value(c.ctx, take_exception(c.ctx));
  else release_value(c.ctx, proto);
}

void define_on_element_prototype(xcontext& c, const function_list_entry* list, int count) {
  // The Element class must already have its prototype in this context; without one the members are
  // not defined.
  const script_value proto = get_class_prototype(c.ctx, dom_ids().element);
  if (value_is_object(proto)) define_function_list(c.ctx, proto, list, count);
  release_value(c.ctx, proto);
}

}  // namespace

// `current` is left null, so the first step goes to the root's first child. The local handle owns
// the walk until the new object has taken its own, and frees it if reading "acceptNode" throws.
script_value make_node_iterator(xcontext& c, html::node* root, uint32_t mask, script_value filter) {
  tool::handle<node_walk> w(new node_walk());
  w->root = root;
  w->mask = mask;
  hvalue accept;
  if (value_is_object(filter)) accept = hvalue::adopt(checked(get_property_named(c.ctx, filter, "acceptNode")));
  // A filter that is not an object leaves `accept` empty, which is stored as undefined and makes
  // judge accept what the mask admits.
  return new_node_iterator_object(c.ctx, w.ptr(), filter, accept.is_empty() ? value_undefined : accept.get());
}

void register_iterator_classes(xcontext& c) {
  // Neither constructor is published: they go on a holder no script sees.
  hvalue hidden = hvalue::adopt(create_plain_object(c.ctx));
  if (!value_is_object(hidden.get())) return;
  register_list_class(c,
                      {&iterator_class, "Iterator", finalize_held<cursor>, iterator_members,
                       int(std::size(iterator_members)), no_object, 2, nullptr, 0},
                      hidden.get());
  // NodeIterator objects hold script values: the class marks them.
  reserve_class_id(&node_iterator_class);
  if (!is_class_registered(c.ctx->rt, node_iterator_class)) {
    const class_def def{"NodeIterator", finalize_node_iterator, mark_node_iterator, nullptr, nullptr};
    if (register_class(c.ctx->rt, node_iterator_class, def) < 0) return;
  }
  register_list_class(c,
                      {&node_iterator_class, "NodeIterator", finalize_node_iterator, node_iterator_members,
                       int(std::size(node_iterator_members)), no_object, 2, nullptr, 0},
                      hidden.get());
}

void register_node_list_class(xcontext& c) {
  register_list_class(c, {&node_list_class, "NodeList", finalize_held<html::element>, node_list_members,
                          int(std::size(node_list_members)), no_object, 2, nullptr, 0, call_kind_constructor,
                          &node_list_exotic});
}

void register_element_list_classes(xcontext& c) {
  register_list_class(c, {&element_list_class, "ElementList", finalize_held<html::element>, element_list_members,
                          int(std::size(element_list_members)), no_object, 2, nullptr, 0, call_kind_constructor,
                          &element_list_exotic});
  // AttributeList goes on the Element constructor, so that one must be on the global object before
  // this function runs.
  hvalue element_ctor = hvalue::adopt(get_property_named(c.ctx, c.ctx->global_object, "Element"));
  if (value_is_object(element_ctor.get()))
    register_list_class(c,
                        {&attribute_list_class, "AttributeList", finalize_held<html::element>,
                         attribute_list_members, int(std::size(attribute_list_members)), no_object, 2, nullptr, 0,
                         call_kind_constructor, &attribute_list_exotic},
                        element_ctor.get());
  // These getters read their class ids when called, so "childNodes" can be defined here whether or
  // not NodeList has been registered yet.
  define_on_element_prototype(c, element_list_getters, int(std::size(element_list_getters)));
  define_global_object(c, "NodeFilter", node_filter_constants, int(std::size(node_filter_constants)));
}

}  // namespace vjs
