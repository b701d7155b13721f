// Patching: an existing element made to match a new virtual node, keeping
// the nodes that can stay; component updates and re-renders.
#include <cstring>

#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/names.h"
#include "html/dom/node.h"
#include "html/dom/view.h"
#include "jsengine/compiler/jsx_driver.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "xdomjs/dom_binding.h"
#include "xdomjs/dom_classes.h"
#include "xdomjs/element_content.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/value_conversion.h"
#include "xdomjs/reactor.h"
#include "xdomjs/element_state_class.h"
#include "xdomjs/reactor_internal.h"
#include "xdomjs/signal_class.h"

namespace vjs {

namespace {

// Turns an exception value into a C++ throw. The script exception itself stays pending in the
// context, where the catching function takes or reports it.
script_value checked(script_value v) {
  if (value_is_exception(v)) throw exec_exception();
  return v;
}

atom name_of(name n) { return thread_runtime::current().name_atom(n); }

// Component tags are functions or classes and give an empty text here.
tool::string tag_text(JSContext* ctx, script_value tag) {
  return value_is_string(tag) ? js_to_string(ctx, tag) : tool::string();
}

// For other tags a changed value does not change the key, so the element can still be matched and
// kept.
bool keys_value(int32_t tag) { return tag == html::TAG_BUTTON || tag == html::TAG_OPTION; }

// The first non-empty of id, key, value (BUTTON, OPTION) and name.
tool::ustring key_of_props(JSContext* ctx, script_value props, int32_t tag) {
  if (!value_is_object(props)) return tool::ustring();
  // The order decides which prop wins and is the same as in key_of_element: {key: "a", name: "b"}
  // gives "a".
  const name names[] = {name::id, name::key, name::value, name::name};
  for (name n : names) {
    if (n == name::value && !keys_value(tag)) continue;
    hvalue v = hvalue::adopt(checked(get_property(ctx, props, name_of(n))));
    if (value_is_undefined(v.get())) continue;
    // Keys are compared as text, so a numeric key of 5 equals a "5" in the attribute.
    tool::ustring text = js_to_wstring(ctx, v.get());
    if (!text.is_empty()) return text;
  }
  return tool::ustring();
}

// The counterpart of key_of_props for a node already in the tree, read from its attributes. Two
// empty keys compare equal in matches, so elements without keys pair up by tag alone.
tool::ustring key_of_element(html::element* el) {
  const int32_t ids[] = {html::ATTR_ID, html::ATTR_KEY, html::ATTR_VALUE, html::ATTR_NAME};
  for (int32_t id : ids) {
    if (id == html::ATTR_VALUE && !keys_value(el->tag_id())) continue;
    tool::ustring text;
    if (el->attributes.try_get(id, text) && !text.is_empty()) return text;
  }
  return tool::ustring();
}

hvalue factory_of(JSContext* ctx, html::node* n) {
  // Tested first so that matching does not create script objects for plain elements, which have no
  // factory to find.
  if (!n->is_element() || n->script_object.is_empty()) return hvalue();
  return symbol_property(ctx, static_cast<html::element*>(n), name::symbol_factory);
}

// What matching asks of a kid, read once per morph of a child list: the
// search steps compare each kid with many nodes.
struct kid_info {
  bool element = false;
  bool component = false;
  int32_t tag = 0;
  hvalue tag_value;
  tool::ustring key;   // element kids
  tool::ustring text;  // text kids
};

// Fills what matches needs for one kid. A component kid keeps tag 0 and is compared by tag_value;
// a text kid has just its text, with the key left empty.
kid_info info_of(JSContext* ctx, script_value kid) {
  kid_info k;
  k.element = is_vnode(ctx, kid);
  if (!k.element) {
    if (value_is_string(kid)) k.text = js_to_wstring(ctx, kid);
    return k;
  }
  vnode_parts p = vnode_parts::of(ctx, kid);
  k.tag_value = p.tag;
  k.component = !value_is_string(p.tag.get());
  if (!k.component) k.tag = html::tag_id(tag_text(ctx, p.tag.get()), false);
  k.key = key_of_props(ctx, p.props.get(), k.tag);
  return k;
}

// Tells whether a node can stay for this kid. Texts must be equal, plain elements need the same
// tag and key, components the same factory and key: an LI with key "a" matches <li key="a"> but
// not <li key="b">.
bool matches(xcontext& c, const kid_info& kid, html::node* n) {
  JSContext* ctx = c.ctx;
  if (kid.element != n->is_element()) return false;
  if (!kid.element) return n->text_chars() == kid.text.chars();
  auto* el = static_cast<html::element*>(n);
  if (!kid.component) return el->tag_id() == kid.tag && kid.key == key_of_element(el);
  hvalue factory = factory_of(ctx, n);
  // The function or class itself is compared, so two components that merely share a name do not
  // match.
  if (!factory.is_defined() || !(factory.get() == kid.tag_value.get())) return false;
  // A component's key comes from the props recorded on its script object, since its rendered root
  // need not carry them as attributes.
  hvalue props = symbol_property(ctx, el, name::symbol_props);
  return kid.key == key_of_props(ctx, props.is_defined() ? props.get() : value_undefined, el->tag_id());
}

// A weaker test than matches, for use after the searches have failed: it looks for a key in the
// root element's attributes and not in the recorded props. A component whose recorded id never
// reached its root can so be kept when the new kid has no key.
bool same_unkeyed_component(xcontext& c, const kid_info& kid, html::node* n) {
  if (!kid.element || !n->is_element()) return false;
  if (!kid.key.is_empty() || !key_of_element(static_cast<html::element*>(n)).is_empty()) return false;
  hvalue factory = factory_of(c.ctx, n);
  return factory.is_defined() && factory.get() == kid.tag_value.get();
}

// The element whose children a patch rebuilds; null leaves them alone.
html::element* reconciliation_target(html::element* el) {
  // An explicit mode decides before behaviors are looked at; the default depends on whether the
  // element has any.
  switch (get_reconciliation_mode(el)) {
    case reconciliation_mode::off: return nullptr;
    case reconciliation_mode::on: return el;
    default: break;
  }
  if (!el->behaviors) return el;
  // FIXME: widgets name no reconciliation target yet: an element with a
  // widget keeps its children.
  return nullptr;
}

// One morph run. Children are morphed through a work list, not by
// recursion: hand-built trees nest deeper than the call stack allows.
class morpher {
 public:
  explicit morpher(xcontext& c) : c_(c) {}

  // Leaves the element's own attributes alone and works on its content, down to the last queued
  // descendant.
  void morph_children(html::element* el, script_value vnode) {
    jobs_.push(job{tool::handle<html::element>(el), hvalue(vnode)});
    run();
  }

  // The node made to match the kid (a new node, or null for nothing).
  tool::handle<html::node> morph_node(html::node* n, script_value kid) {
    // morph_one changes the node itself and just queues its children; run() then empties the list,
    // so the caller gets a finished subtree.
    tool::handle<html::node> result = morph_one(n, kid);
    run();
    return result;
  }

 private:
  // Both members are held because scripts run between queuing and processing a job, and could
  // otherwise free the element or the virtual node.
  struct job {
    tool::handle<html::element> el;
    hvalue vnode;
  };

  void run() {
    while (!jobs_.is_empty()) {
      // The job is taken off the list before it is processed, since children() pushes onto the
      // same list. The last pushed goes first: after kids A and B are queued, B and its
      // descendants are done before A.
      job j = jobs_.pop();
      children(j.el.ptr(), j.vnode.get());
    }
  }

  tool::handle<html::node> create(script_value kid, html::element* container) {
    return create_node_for_kid(c_, kid, container);
  }

  // Matches one node to one kid without going deeper. A null node gives a newly built one, an
  // undefined kid gives null, and otherwise the answer is the node itself or null when its
  // component rendered nothing. From children() it gets pairs of the same kind, as matches and
  // same_unkeyed_component demand.
  tool::handle<html::node> morph_one(html::node* n, script_value kid) {
    JSContext* ctx = c_.ctx;
    if (!n) return create(kid, nullptr);
    if (value_is_undefined(kid)) return tool::handle<html::node>();
    tool::handle<html::node> hold(n);
    html::view* v = c_.get_view();
    if (is_vnode(ctx, kid) && n->is_element()) {
      auto* el = static_cast<html::element*>(n);
      tool::handle<html::element> given(el);
      html::element* parent = el->is_attached() ? el->parent_element() : nullptr;
      // Runs component code until a virtual node with an element tag comes out; for a plain tag
      // there is no component to run. The parent is null for a detached element.
      hvalue rendered = render_component(c_, kid, given, parent);
      if (!is_vnode(ctx, rendered.get())) return tool::handle<html::node>();
      update_scope scope(v, el);
      vnode_parts p = vnode_parts::of(ctx, rendered.get());
      props_sorter sorter;
      // Sorting throws for a prop value it can't take, and comes before apply so that such a
      // failure leaves the element's attributes as they were.
      sorter.sort(c_, p.props.get(), tag_text(ctx, p.tag.get()));
      sorter.apply(c_, el);
      // The children are taken from the rendered node and not from the kid, whose tag may be a
      // component.
      jobs_.push(job{tool::handle<html::element>(el), rendered});
      return hold;
    }
    if (!n->is_element()) {
      const tool::ustring text = js_to_wstring(ctx, kid);
      // Equal text is not written again, which spares the view a needless change.
      if (!(n->text_chars() == text.chars())) (void)n->set_text_chars(text.chars(), v);
    }
    return hold;
  }

  void replace(html::element* container, html::node* old, html::node* fresh) {
    if (old == fresh || !fresh) return;
    // Checked before the tree is touched: a kid can resolve to a node that contains the container,
    // and inserting that would close a loop.
    check_no_cycle(container, fresh);
    container->replace_child(old, fresh, c_.get_view());
  }

  // Also moves a node that is already a child. children() moves nodes from behind the index, so
  // taking one out does not shift the place it goes to.
  void insert_at(html::element* container, int32_t index, html::node* n) {
    check_no_cycle(container, n);
    container->insert_child(index, n, c_.get_view());
  }

  // Walks the existing nodes with i and the new kids with k; nodes before i are settled. With
  // keyed nodes [A, B, C] and kids [C, A, D], C is found ahead and moved to 0, A then matches at
  // 1, and D finds no partner and replaces B, giving [C, A, D]. Matched elements queue their own
  // children as further jobs.
  void children(html::element* el, script_value vnode) {
    JSContext* ctx = c_.ctx;
    html::element* container = reconciliation_target(el);
    if (!container || value_is_undefined(vnode)) return;
    tool::handle<html::element> hold(container);
    html::view* v = c_.get_view();
    update_scope scope(v, container);
    vnode_parts p = vnode_parts::of(ctx, vnode);
    // Flattening runs plain function components and opens fragments, so k counts the nodes wanted,
    // not the items the script wrote.
    tool::array<hvalue> kids = flatten_kids(c_, p.kids.get(), container);
    tool::array<kid_info> infos;
    infos.reserve(kids.length());
    // Parallel to kids: infos[k] describes kids[k], and neither array changes during the walk.
    for (const auto& kid : kids) infos.push(info_of(ctx, kid.get()));
    int32_t i = 0, k = 0;
    for (;;) {
      // The length is read anew on each turn because the steps below insert and remove children.
      html::node* e = i < container->children.length() ? container->children[i].ptr() : nullptr;
      const bool has_kid = k < kids.length();
      if (!e && !has_kid) break;
      // The kids are used up and the remaining nodes go one by one. i stays, as each removal
      // brings the next node to it.
      if (e && !has_kid) {
        tool::handle<html::node> gone(e);
        (void)e->remove(true, v);
        if (!e->is_element()) e->unload(v);
        continue;
      }
      const script_value kid = kids[k].get();
      // The nodes are used up, so the remaining kids are appended. One that makes no node advances
      // k alone, keeping i at the end of the list.
      if (!e) {
        tool::handle<html::node> made = create(kid, container);
        if (made) {
          insert_at(container, container->children.length(), made.ptr());
          ++i;
        }
        ++k;
        continue;
      }
      // Rendering in the steps below can run script that drops the node from the tree.
      tool::handle<html::node> hold_e(e);
      if (matches(c_, infos[k], e)) {
        tool::handle<html::node> morphed = morph_one(e, kid);
        // A null answer, from a component that rendered nothing, leaves the old node in place.
        if (morphed && morphed.ptr() != e) replace(container, e, morphed.ptr());
        ++i, ++k;
        continue;
      }
      html::node* found = nullptr;
      // Starts behind i because earlier nodes already belong to earlier kids. With duplicate keys
      // the nearest match is taken. Each miss scans the rest of the list, so a full reorder costs
      // quadratic time.
      for (int32_t j = i + 1; j < container->children.length() && !found; ++j)
        if (matches(c_, infos[k], container->children[j].ptr())) found = container->children[j].ptr();
      if (found) {
        tool::handle<html::node> morphed = morph_one(found, kid);
        if (morphed) insert_at(container, i, morphed.ptr());
        ++i, ++k;
        continue;
      }
      bool later_kid = false;
      // Asks whether the current node is still wanted further on. If so, the new node goes in
      // front of it instead of replacing it: for [A] and kids [X, A], X is inserted at 0 and A
      // then matches at 1.
      for (int32_t j = k + 1; j < kids.length() && !later_kid; ++j) later_kid = matches(c_, infos[j], e);
      if (later_kid) {
        tool::handle<html::node> made = create(kid, container);
        // A kid that makes no node is skipped alone.
        if (made) {
          insert_at(container, i, made.ptr());
          ++i;
        }
        ++k;
        continue;
      }
      // Comes after both searches so that an exact match is preferred. Morphing here keeps the
      // component's element and script object, which a replacement would lose.
      if (same_unkeyed_component(c_, infos[k], e)) {
        tool::handle<html::node> morphed = morph_one(e, kid);
        if (morphed && morphed.ptr() != e) replace(container, e, morphed.ptr());
        ++i, ++k;
        continue;
      }
      // Nothing can be reused: the new node takes this one's place. When none is made the old node
      // goes and i stays, since the next node has moved up to it.
      tool::handle<html::node> made = create(kid, container);
      if (made) {
        replace(container, e, made.ptr());
        ++i;
      } else {
        (void)e->remove(true, v);
        if (!e->is_element()) e->unload(v);
      }
      ++k;
    }
  }

  xcontext& c_;
  // Work still to do; empty again whenever run() returns normally.
  tool::array<job> jobs_;
};

// A new props object for a re-render: the vnode's own, then the identity
// the parent gave the component element.
void keep_outer_identity(xcontext& c, html::element* el, script_value vnode) {
  JSContext* ctx = c.ctx;
  hvalue outer = symbol_property(ctx, el, name::symbol_props);
  // Without recorded props the element was not given any by a parent, and the virtual node stays
  // as rendered.
  if (!value_is_object(outer.get())) return;
  vnode_parts p = vnode_parts::of(ctx, vnode);
  // A fresh object is filled because the script may still hold the virtual node's own props
  // object, or use it for several nodes.
  hvalue props = hvalue::adopt(checked(create_plain_object(ctx)));
  if (value_is_object(p.props.get())) {
    hvalue assign = hvalue::adopt(checked(get_property_named(ctx, ctx->global_object, "Object")));
    hvalue fn = hvalue::adopt(checked(get_property_named(ctx, assign.get(), "assign")));
    // Object.assign copies the node's own props into the new object before the outer ones are
    // considered.
    script_value argv[2] = {props.get(), p.props.get()};
    (void)c.call(fn.get(), assign.get(), 2, argv);
  }
  inherit_outer_props(ctx, props.get(), outer.get());
  // Item 1 of a virtual node is its props. The call takes over a reference, hence retained().
  if (set_property_index(ctx, vnode, 1, props.retained()) < 0) throw exec_exception();
}

// An exception of a patch becomes a patch-error event {message, stack},
// sent at once to the patched element: it goes up to a componentDidCatch
// that takes it. What none takes is reported.
void catch_patch_error(xcontext& c, html::element* el) {
  JSContext* ctx = c.ctx;
  // Owned from here on and released at the end; taking it also clears the pending state, so the
  // property reads below can run.
  const script_value e = take_exception(ctx);
  tool::value data = tool::value::from_map();
  hvalue message = hvalue::adopt(get_property(ctx, e, atom_message));
  hvalue stack = hvalue::adopt(get_property_named(ctx, e, "stack"));
  // Reading the two properties can throw in turn, for instance after a script's throw null. That
  // second exception is dropped so that the first stays the one told about.
  if (has_exception(ctx)) release_value(ctx, take_exception(ctx));
  data.set_item_by_name(tool::chars::from_cstr("message"), js_to_value(ctx, message.get()));
  data.set_item_by_name(tool::chars::from_cstr("stack"), js_to_value(ctx, stack.get()));
  bool handled = false;
  // Without a view there is nobody to offer the error to, so handled stays false and the exception
  // is reported.
  if (html::view* v = c.get_view()) {
    html::event_behavior error(el, el, BEHAVIOR_PATCH_ERROR, 0);
    error.data = data;
    handled = v->send_event(error);
  }
  if (!handled) (void)c.report_exception(e);
  release_value(ctx, e);
}

}  // namespace

// Script errors and om::error don't leave this function: both end in catch_patch_error and a null
// answer. Callers therefore can't tell a failed patch from one that produced nothing by the answer
// alone.
html::element* patch_element(xcontext& c, html::element* el, script_value vnode, uint8_t only_children) {
  JSContext* ctx = c.ctx;
  tool::handle<html::element> hold(el);
  try {
    hvalue node(vnode);
    // 255 counts as false here, so by default the element's own props are patched along with its
    // children.
    bool children_only = only_children != 255 && only_children != 0;
    if (!is_vnode(ctx, vnode)) {
      // A plain array is accepted as a list of kids and wrapped in a fragment node. A fragment has
      // no props for the element, so just the children are patched. Any other value gives null
      // without an error.
      if (is_array(ctx, vnode) <= 0) return nullptr;
      script_value argv[3] = {value_uninitialized, value_null, vnode};
      hvalue tag = hvalue::adopt(checked(string_to_js(ctx, tool::chars::from_cstr("fragment"))));
      argv[0] = tag.get();
      node = hvalue::adopt(checked(jsx_node_builder(ctx, value_undefined, 3, argv)));
      children_only = true;
    }
    // A component's re-render returns a node without the props its parent gave it; they are merged
    // in before sorting and matching see the node.
    if (!el->script_object.is_empty()) keep_outer_identity(c, el, node.get());
    update_scope scope(c.get_view(), el);
    morpher m(c);
    if (children_only) {
      m.morph_children(el, node.get());
      return el;
    }
    tool::handle<html::node> result = m.morph_node(el, node.get());
    return result && result->is_element() ? static_cast<html::element*>(result.ptr()) : nullptr;
  } catch (om::error& e) {
    // The C++ error becomes a pending script exception, which is the state catch_patch_error
    // expects after either handler.
    release_value(ctx, e.raise(ctx));
  } catch (const exec_exception&) {
  }
  catch_patch_error(c, el);
  return nullptr;
}

namespace {

// Re-renders a component element: render() after componentUpdate (reason
// 0), render(props, kids) after a signal (reason 1); then the patch and
// componentDidUpdate. False when nothing was rendered.
bool component_rerender(JSContext* ctx, html::element* el, int32_t reason) {
  // Cleared before rendering, so that a signal changed during the render can queue the next one.
  el->flags2 &= ~EF2_RERENDER_QUEUED;
  if (!el->is_attached() && !el->get_document()) return false;
  xcontext c(ctx);
  try {
    hvalue object = hvalue::adopt(object_of_element(ctx, el));
    hvalue fn = hvalue::adopt(checked(get_property(ctx, object.get(), name_of(name::render))));
    // Class components bring a render method; for a function component the recorded factory is
    // itself the function to call.
    if (!is_callable(ctx, fn.get())) fn = symbol_property(ctx, el, name::symbol_factory);
    if (!is_callable(ctx, fn.get())) return false;
    hvalue result;
    // Set up before the call because the signals read while rendering are the ones whose later
    // changes render this element again.
    render_tracking reads(el);
    if (reason == 0) {
      result = c.call(fn.get(), object.get(), 0, nullptr);
    } else {
      hvalue props = symbol_property(ctx, el, name::symbol_props);
      hvalue kids = symbol_property(ctx, el, name::symbol_kids);
      script_value argv[2] = {props.get(), kids.get()};
      result = c.call(fn.get(), object.get(), 2, argv);
    }
    // A render that returns null or text changes nothing in the tree, and componentDidUpdate is
    // not called.
    if (!is_vnode(ctx, result.get())) return false;
    (void)patch_element(c, el, result.get(), 255);
    hvalue did_update = hvalue::adopt(checked(get_property(ctx, object.get(), name_of(name::component_did_update))));
    if (is_callable(ctx, did_update.get())) (void)c.call(did_update.get(), object.get(), 0, nullptr);
    return true;
  } catch (om::error& e) {
    release_value(ctx, e.raise(ctx));
  } catch (const exec_exception&) {
  }
  (void)c.report_exception();
  return false;
}

// Assigns the changed props to the script object; true when any changed.
bool assign_changed_values(xcontext& c, script_value object, script_value props) {
  JSContext* ctx = c.ctx;
  property_enum* table = nullptr;
  uint32_t count = 0;
  // Own enumerable keys, symbols included; inherited ones are not looked at. On failure there is
  // no table to free yet.
  if (list_own_property_keys(ctx, &table, &count, props, keys_string | keys_symbol | keys_enumerable_only) < 0)
    throw exec_exception();
  bool changed = false, failed = false;
  for (uint32_t i = 0; i < count && !failed; ++i) {
    // Not wrapped in checked(): a throw here would skip free_property_enum, so failures set a flag
    // and the throw waits until the table is freed.
    hvalue fresh = hvalue::adopt(get_property(ctx, props, table[i].name));
    hvalue old = hvalue::adopt(get_property(ctx, object, table[i].name));
    if (value_is_exception(fresh.get()) || value_is_exception(old.get())) {
      failed = true;
      break;
    }
    bool same = fresh.get() == old.get();
    // Equal strings can be separate script values and are compared by content. Objects compare by
    // identity, so an array changed in place and passed again counts as unchanged.
    if (!same && value_is_string(fresh.get()) && value_is_string(old.get()))
      same = js_to_wstring(ctx, fresh.get()) == js_to_wstring(ctx, old.get());
    if (same) continue;
    // With {count: 3, label: "a"} on an object holding count 3 and label "b", label alone is
    // assigned and the answer is true.
    if (set_property(ctx, object, table[i].name, fresh.retained()) < 0) failed = true;
    changed = true;
  }
  free_property_enum(ctx, table, count);
  if (failed) throw exec_exception();
  return changed;
}

}  // namespace

bool rerender_component(JSContext* ctx, html::element* el, int32_t reason) {
  return component_rerender(ctx, el, reason);
}

// An exception thrown by componentDidCatch itself is reported here and answers false, so the first
// error stays untaken.
bool catch_component_error(JSContext* ctx, html::element* el, const tool::value& data) {
  // Only an element with a script object can have the method.
  if (el->script_object.is_empty() || el->is_document()) return false;
  xcontext c(ctx);
  try {
    hvalue object = hvalue::adopt(element_to_js(ctx, el));
    hvalue fn = hvalue::adopt(checked(get_property(ctx, object.get(), name_of(name::component_did_catch))));
    if (!is_callable(ctx, fn.get())) return false;
    hvalue argument = hvalue::adopt(checked(value_to_js(ctx, data)));
    script_value argv[1] = {argument.get()};
    hvalue r = c.call(fn.get(), object.get(), 1, argv);
    // A handler without a return statement gives undefined and has taken the error; null and 0
    // count as taken too.
    return !(value_is_bool(r.get()) && !value_to_bool(r.get()));
  } catch (om::error& e) {
    release_value(ctx, e.raise(ctx));
  } catch (const exec_exception&) {
  }
  (void)c.report_exception();
  return false;
}

// Assigns the props at once but renders later, when the view delivers the posted event, so the
// returned element still shows its old content.
html::element* update_component(xcontext& c, html::element* el, script_value props) {
  JSContext* ctx = c.ctx;
  if (value_is_object(props)) {
    hvalue object = hvalue::adopt(object_of_element(ctx, el));
    // Unchanged props end the update without a render. A call without a props object skips this
    // comparison and asks for a render in any case.
    if (!assign_changed_values(c, object.get(), props)) return el;
  }
  // Posted in replacing mode: several updates before the view gets to the
  // event render once.
  if (html::view* v = c.get_view()) {
    html::event_behavior render(el, el, BEHAVIOR_COMPONENT_RENDER, 0);
    // The event concerns this element; components above it must not take it as their own render
    // request.
    render.bubbles_override = 0;
    v->post_event(render, true);
  }
  return el;
}

script_value element_patch(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = this_element_to_change(c.ctx, this_value);
  const script_value flag = arg(argc, argv, 1);
  // patch(v) and patch(v, undefined) give 255, patch(v, true) gives 1 and patch(v, 0) gives 0. A
  // failed conversion is negative and counts as 0.
  const uint8_t mode = argc < 2 || value_is_undefined(flag) ? 255 : (to_boolean(c.ctx, flag) > 0 ? 1 : 0);
  return element_to_js(c.ctx, patch_element(c, el, arg(argc, argv, 0), mode));
}

script_value element_component_update(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = this_element_to_change(c.ctx, this_value);
  // No argument is passed on as uninitialized, which update_component treats like any other
  // non-object.
  return element_to_js(c.ctx, update_component(c, el, argc > 0 ? argv[0] : value_uninitialized));
}

}  // namespace vjs
