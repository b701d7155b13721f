#include "xdomjs/dom_classes.h"

#include "xdomjs/dom_binding.h"
#include "xdomjs/reactor_internal.h"

#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/dom/node.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/document_context.h"
#include "xdomjs/host/thread_runtime.h"
#include "xdomjs/host/value_conversion.h"

namespace vjs {

namespace {

bool is_node_class(uint32_t id) {
  const dom_class_ids& ids = dom_ids();
  return id && (id == ids.node || id == ids.text || id == ids.comment || id == ids.element ||
                id == ids.svg_element || id == ids.document);
}

// The object's reference on its node goes with it.
void finalize_node(JSRuntime*, script_value object) {
  void* opaque = nullptr;
  get_opaque_any(object, &opaque);
  if (opaque) static_cast<html::node*>(opaque)->release();
}

uint64_t slot_word(script_value v) { return uint64_t(v.high) << 32 | v.low; }
script_value slot_value(uint64_t word) { return {uint32_t(word), uint32_t(word >> 32)}; }

// The node and its wrapper hold each other until the node is unloaded: its
// document unloads it, or the removal that took it out of the document did.
// A node outside any document that gets a wrapper afterwards (a listener
// reaching the target its predecessor removed, a script walking into a
// removed subtree) would keep that pair for good, and the realm with it:
// the top of its subtree goes to the context's keeper, which unloads it
// when the context ends unless it is inserted again.
void keep_until_unloaded(JSContext* ctx, html::node* n) {
  html::node* top = n;
  while (html::element* p = top->parent_element()) top = p;
  if (top->is_document() || top->is_document_fragment()) return;
  xcontext(ctx).adopt_detached_node(top);
}

// A new wrapper for a node in the node's slot; answers it with a reference.
script_value wrap_node(JSContext* ctx, html::node* n, uint32_t class_id) {
  const script_value o = create_host_object(ctx, class_id, n);
  if (value_is_exception(o)) return o;
  n->add_ref();
  n->script_object.set(slot_word(retain_value(o)));
  keep_until_unloaded(ctx, n);
  return o;
}

}  // namespace

dom_class_ids& dom_ids() {
  static dom_class_ids ids;
  return ids;
}

uint64_t slot_word_of(script_value v) { return slot_word(v); }

void release_script_slot_word(uint64_t word) { release_held_value(slot_value(word)); }

html::node* js_to_node_or_null(script_value v) {
  void* opaque = nullptr;
  const uint32_t id = get_opaque_any(v, &opaque);
  return is_node_class(id) ? static_cast<html::node*>(opaque) : nullptr;
}

html::element* js_to_element(JSContext*, script_value v) {
  if (value_is_null(v) || value_is_undefined(v)) return nullptr;
  void* opaque = nullptr;
  const uint32_t id = get_opaque_any(v, &opaque);
  if (id == dom_ids().element || id == dom_ids().svg_element || id == dom_ids().document) {
    if (!opaque) throw om::type_error("Element was deleted");
    return static_cast<html::element*>(opaque);
  }
  throw om::type_error("Element expected");
}

script_value node_to_js(JSContext* ctx, html::node* n) {
  if (!n) return value_null;
  if (n->is_document()) return document_to_js(ctx, static_cast<html::document*>(n));
  if (n->is_element()) return element_to_js(ctx, static_cast<html::element*>(n));
  if (!n->script_object.is_empty()) return retain_value(slot_value(n->script_object.word()));
  return wrap_node(ctx, n, n->is_comment() ? dom_ids().comment : n->is_text() ? dom_ids().text : dom_ids().node);
}

script_value element_to_js(JSContext* ctx, html::element* el) {
  if (!el) return value_null;
  if (el->is_document()) return document_to_js(ctx, static_cast<html::document*>(el));
  if (!el->script_object.is_empty()) return retain_value(slot_value(el->script_object.word()));
  if (el->flags & html::EF_UNLOADING) return value_null;
  // Every element of SVG content, not only its root, is an SVGElement.
  return wrap_node(ctx, el, el->is_svg() || el->in_svg() ? dom_ids().svg_element : dom_ids().element);
}

script_value element_to_js_release(JSContext* ctx, html::element* el) {
  const script_value v = element_to_js(ctx, el);
  if (el) el->release();
  return v;
}

script_value document_to_js(JSContext* ctx, html::document* d) {
  if (!d) return value_null;
  // A document's object belongs to its own realm, which makes it first.
  if (d->script_object.is_empty()) (void)script_context_of(d);
  if (!d->script_object.is_empty()) return retain_value(slot_value(d->script_object.word()));
  return wrap_node(ctx, d, dom_ids().document);
}

void register_dom_class(xcontext& c, const class_spec& spec, uint32_t parent_class) {
  const script_value parent = parent_class ? get_class_prototype(c.ctx, parent_class) : value_undefined;
  const script_value proto = register_host_class(c.ctx, spec, parent);
  release_value(c.ctx, parent);
  if (value_is_exception(proto)) release_value(c.ctx, take_exception(c.ctx));
  else release_value(c.ctx, proto);
}

void finalize_node_object(JSRuntime* rt, script_value object) { finalize_node(rt, object); }

}  // namespace vjs
