// The script class Document: its parts (body, head, the document element),
// queries from the document, the ready state, URL resolution, image
// binding and the factories of nodes, node iterators, ranges and
// documents. Document.prototype chains to Element.prototype.
#include <iterator>
#include <mutex>

#include "gool/image.h"
#include "html/dom/detached_element.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/dom/ready_states.h"
#include "html/dom/node.h"
#include "html/dom/style.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "tool/url.h"
#include "tool/utf8.h"
#include "xdomjs/dom_binding.h"
#include "xdomjs/dom_classes.h"
#include "xdomjs/graphics_classes.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/errors.h"
#include "xdomjs/host/hvalue.h"
#include "xdomjs/host/value_conversion.h"
#include "xdomjs/native_module.h"
#include "xdomjs/node_lists.h"
#include "xdomjs/range_class.h"
#include "html/css/selector_query.h"
#include "xdomjs/system_module.h"
#include "xdomjs/host/document_context.h"
#include "xdomjs/location_class.h"

namespace vjs {

namespace {

// The placeholder behind Document.prototype: a document of its own that no
// view shows, built on first use and kept until exit.
html::document* document_proto() {
  static html::document* placeholder = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    // detach() leaves the count with the static pointer. The exit handler gives it back and clears
    // the pointer, so a call made later during exit gets null instead of a released document.
    placeholder = html::document::create(tool::wchars::from_cstr(u"about:blank")).detach();
    std::atexit([] {
      if (placeholder) placeholder->release();
      placeholder = nullptr;
    });
  });
  return placeholder;
}

// `this` of a Document member: its document, the placeholder for
// Document.prototype; "Document was deleted" for anything else.
html::document* this_document(JSContext* ctx, script_value this_value) {
  // The class id is zero until the class is registered, and then there is no prototype to compare
  // with. The prototype comes back counted, so it is released right after the comparison.
  if (value_is_object(this_value) && dom_ids().document) {
    const script_value proto = get_class_prototype(ctx, dom_ids().document);
    const bool is_proto = proto == this_value;
    release_value(ctx, proto);
    if (is_proto) return document_proto();
  }
  // The lookup that answers null is used so that a value without a node and a node of another kind
  // both end in the same message.
  html::node* n = js_to_node_or_null(this_value);
  if (!n || !n->is_document()) throw om::type_error("Document was deleted");
  return static_cast<html::document*>(n);
}

// The same for members that would change the document.
html::document* this_document_to_change(JSContext* ctx, script_value this_value) {
  html::document* d = this_document(ctx, this_value);
  // The placeholder is shared by all callers in the process, so a change made through
  // Document.prototype would show up everywhere.
  if (d == document_proto()) throw om::type_error("Document was deleted");
  return d;
}

script_value document_body(xcontext& c, script_value this_value) {
  // Uses the stricter check, so reading body on Document.prototype throws, while most other
  // getters answer from the placeholder.
  return checked(element_to_js(c.ctx, this_document_to_change(c.ctx, this_value)->body_element()));
}

script_value document_head(xcontext& c, script_value this_value) {
  return checked(element_to_js(c.ctx, this_document_to_change(c.ctx, this_value)->head_element()));
}

script_value document_element(xcontext& c, script_value this_value) {
  // A document is itself an element here, the root of its own tree, so documentElement answers the
  // document and not a child of it.
  return checked(document_to_js(c.ctx, this_document(c.ctx, this_value)));
}

script_value document_global(xcontext& c, script_value this_value) {
  html::document* d = this_document(c.ctx, this_value);
  // This is the context that belongs to the document, which need not be the one running the call.
  // A document without a script context answers null.
  context* other = script_context_of(d);
  if (!other || !other->ctx) return value_null;
  return retain_value(other->ctx->global_object);
}

script_value document_query_first(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::document* d = this_document(c.ctx, this_value);
  const script_value v = arg(argc, argv, 0);
  // A missing selector becomes empty text; without this test it would be converted like any other
  // value and searched for as the word "undefined".
  const tool::ustring selector = value_is_undefined(v) ? tool::ustring() : js_to_wstring(c.ctx, v);
  return checked(element_to_js(c.ctx, html::find_first_element(c.get_view(), d, false, false, selector.chars())));
}

script_value document_query_all(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::document* d = this_document(c.ctx, this_value);
  const script_value v = arg(argc, argv, 0);
  const tool::ustring selector = value_is_undefined(v) ? tool::ustring() : js_to_wstring(c.ctx, v);
  // The array holds counted handles, so the elements found stay alive while their wrappers are
  // being made.
  tool::array<tool::handle<html::element>> found;
  html::find_all_elements(c.get_view(), found, d, selector.chars());
  return checked(elements_to_js(c.ctx, found));
}

script_value document_by_id(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::document* d = this_document(c.ctx, this_value);
  const tool::ustring id = js_to_wstring(c.ctx, arg(argc, argv, 0));
  return checked(element_to_js(c.ctx, d->get_element_by_id(id.chars())));
}

script_value document_ready_state(xcontext& c, script_value this_value) {
  html::document* d = this_document(c.ctx, this_value);
  // This default stands for a loaded document and for one in any other state with nothing pending.
  // A document built by a parser with 2 pending requests is "interactive"; with 0, or with the
  // count unset, it is "complete".
  const char* state = "complete";
  if (d->ready_state == html::ready_state_loading) {
    state = "loading";
  } else if (d->ready_state == html::ready_state_ready) {
    state = "interactive";
  } else if (d->ready_state != html::ready_state_loaded) {
    // A document no view loaded (built, or made by a parser): complete
    // unless it still waits for resources.
    const int32_t pending = d->pending_requests;
    if (pending != html::document::unset && pending > 0) state = "interactive";
  }
  return checked(string_to_js(c.ctx, tool::chars::from_cstr(state)));
}

// The realm's Location for its own document; null for documents the realm
// made (they show in no view), as in browsers.
script_value document_location(xcontext& c, script_value this_value) {
  html::document* d = this_document(c.ctx, this_value);
  if (d != c.get_document()) return value_null;
  return location_object(c);
}

script_value document_url_text(xcontext& c, script_value this_value) {
  return checked(wstring_to_js(c.ctx, this_document(c.ctx, this_value)->url().chars()));
}

// The first <title> of the document, in tree order.
html::element* title_element(html::document* d) {
  static const int32_t title = html::tag_id("title", 5);
  // An explicit stack takes the place of recursion, so a deeply nested tree does not use up the
  // call stack. The pointers are not counted, which is enough because nothing in the walk changes
  // the tree.
  tool::array<html::element*> stack;
  stack.push(d);
  while (!stack.is_empty()) {
    html::element* el = stack.pop();
    if (el != d && el->tag_id() == title) return el;
    // Children go on the stack last to first, so the first is taken off first. With children A and
    // B, all of A's subtree is searched before B, which gives tree order.
    for (int32_t i = el->children.length() - 1; i >= 0; --i) {
      html::node* n = el->children[i].ptr();
      // A nested document is not entered, so the title of a framed page is never taken for the
      // title of the outer one.
      if (n->is_element() && !n->is_document()) stack.push(static_cast<html::element*>(n));
    }
  }
  return nullptr;
}

// The title's text with white space stripped and collapsed.
tool::ustring title_text(html::document* d) {
  html::element* el = title_element(d);
  if (!el) return tool::ustring();
  const tool::ustring raw = el->text_content();
  tool::ustring out;
  // White space only sets this flag, and the next other character turns it into one space. "  a \n
  // b " gives "a b": the leading run is dropped because the output is still empty, and the
  // trailing run because nothing follows it.
  bool space = false;
  for (char16_t ch : raw.chars()) {
    if (ch == u' ' || ch == u'\t' || ch == u'\n' || ch == u'\r' || ch == u'\f') {
      space = out.length() > 0;
      continue;
    }
    if (space) out.append(u' ');
    space = false;
    out.append(ch);
  }
  return out;
}

script_value document_title(xcontext& c, script_value this_value) {
  return checked(wstring_to_js(c.ctx, title_text(this_document(c.ctx, this_value)).chars()));
}

// Writes the text of the document's <title> (made in <head> when missing);
// the view that shows the document takes it as its window's caption.
script_value document_set_title(xcontext& c, script_value this_value, script_value v) {
  html::document* d = this_document(c.ctx, this_value);
  // Converted before the title is looked up: converting an object can run script, which might
  // change the tree and leave `el` pointing at a removed element.
  const tool::ustring text = js_to_wstring(c.ctx, v);
  html::view* view = d->get_view();
  html::element* el = title_element(d);
  if (!el) {
    html::element* head = d->head_element();
    // Without a head there is nowhere to put a title, and the assignment is dropped without an
    // error.
    if (!head) return value_undefined;
    tool::handle<html::element> made = html::element::create(html::tag_id("title", 5));
    head->append_child(made.ptr(), view);
    // `el` outlives the handle `made` because the head's child list holds the new element from the
    // append on.
    el = made.ptr();
  }
  (void)el->set_text_content(text.chars(), view);
  // A framed document can share the view without being the one it shows, and must not rename the
  // window. The caption is read back through title_text, so "  A   B " becomes "A B" there, just
  // as the title getter reports it.
  if (view && view->get_document() == d) view->set_caption(title_text(d).chars());
  return value_undefined;
}

// The focused element of the document, else its body.
script_value document_active_element(xcontext& c, script_value this_value) {
  html::document* d = this_document(c.ctx, this_value);
  html::view* v = c.get_view();
  html::element* focus = v ? v->get_focus() : nullptr;
  // Focus may lie in another document of the same view, or on the document itself; both cases fall
  // back to the body.
  if (focus && focus->get_document() == d && focus != d) return checked(element_to_js(c.ctx, focus));
  return checked(element_to_js(c.ctx, d->body_element()));
}

script_value document_url(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::document* d = this_document(c.ctx, this_value);
  const script_value v = arg(argc, argv, 0);
  // Null counts as missing here, unlike in the query functions. An empty string ends up the same
  // way: all three answer the document's own URL, unresolved.
  const tool::ustring relative = value_is_undefined(v) || value_is_null(v) ? tool::ustring() : js_to_wstring(c.ctx, v);
  if (relative.length() == 0) return checked(wstring_to_js(c.ctx, d->url().chars()));
  const tool::string base = tool::to_utf8(d->url().chars());
  const tool::string rel = tool::to_utf8(relative.chars());
  return checked(string_to_js(c.ctx, tool::combine_url(base.chars(), rel.chars()).chars()));
}

// Images bound by scripts need the Image class of script graphics; until it
// is there no image can be given or answered.
// Binds an Image to a URL of the document's image table, so that styles
// and elements naming the URL show it; null unbinds; no image reads the
// bound one back.
script_value document_bind_image(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::document* d = this_document(c.ctx, this_value);
  const script_value image = arg(argc, argv, 1);
  // The table's keys are absolute, as the image references resolve them.
  const tool::string given = js_to_string(c.ctx, arg(argc, argv, 0));
  const tool::string resolved = tool::combine_url(tool::to_utf8(d->url().chars()).chars(), given.chars());
  // When combining gives nothing, the text is used as it was given. Reading, binding and unbinding
  // share this one key, so an image is found again under the URL it was bound with.
  const tool::string key = resolved.is_empty() ? given : resolved;
  // An explicit undefined reads the bound image just as a missing argument does; only null
  // unbinds.
  if (argc < 2 || value_is_undefined(image)) {
    tool::handle<html::image_rec> rec;
    // A record can exist without an image, so both are tested, and either lack answers null.
    if (!d->image_table.get(key, rec) || !rec || !rec->image) return value_null;
    return checked(image_to_js(c.ctx, rec->image.ptr()));
  }
  const bool is_null = value_is_null(image);
  // A value of the wrong type is answered with false and not with an exception, and the table
  // stays untouched.
  if (!is_null && !is_image_object(image)) return value_false;
  // Checked only here, after the reading branch, so that Document.prototype can be asked for an
  // image but not changed.
  if (d == document_proto()) throw om::type_error("Document was deleted");
  // The answer tells whether the table removed an entry for the key.
  if (is_null) return value_from_bool(d->image_table.remove(key));
  gool::image* img = js_to_image(image);
  // An object of the Image class may have no image behind it; that counts as a failed binding.
  if (!img) return value_false;
  // bind_image is given no key, so the image must carry its URL before the call. Binding one Image
  // under a second URL therefore overwrites the URL it had.
  img->set_url(key);
  d->bind_image(c.get_view(), img);
  return value_true;
}

script_value document_create_element(xcontext& c, script_value this_value, int argc, script_value* argv) {
  // Called for its check alone: a wrong `this` throws before any argument is converted. The other
  // factories do the same.
  this_document(c.ctx, this_value);
  const tool::string name = js_to_string(c.ctx, arg(argc, argv, 0));
  const int32_t tag = html::tag_id(name, true);
  // A name for which no tag id is found answers null; no exception is thrown.
  if (tag <= 0) return value_null;
  tool::handle<html::element> el(html::detached_element::create(tag).ptr());
  const script_value attributes = arg(argc, argv, 1);
  if (value_is_object(attributes) && argc >= 2) {
    property_enum* keys = nullptr;
    uint32_t count = 0;
    // Only own enumerable properties with string keys are taken, so neither symbols nor inherited
    // members become attributes.
    if (get_own_property_names(c.ctx, &keys, &count, value_object(attributes), keys_string | keys_enumerable_only) < 0)
      throw exec_exception();
    // Frees the key array on each way out of the block, including an exception from a property
    // getter or a string conversion inside the loop.
    struct key_list {
      JSContext* ctx;
      property_enum* keys;
      uint32_t count;
      ~key_list() { free_property_enum(ctx, keys, count); }
    } hold{c.ctx, keys, count};
    for (uint32_t i = 0; i < count; ++i) {
      char buffer[256];
      const char* key = atom_to_cstring(c.ctx->rt, buffer, sizeof buffer, keys[i].name);
      const int32_t id = key && *key ? html::attribute_id(key) : 0;
      // A key without an attribute id is skipped silently, before its value is read, so its getter
      // does not run.
      if (id <= 0) continue;
      hvalue value = hvalue::adopt(checked(get_property(c.ctx, attributes, keys[i].name)));
      const tool::ustring text = js_to_wstring(c.ctx, value.get());
      el->attributes.set(id, text.chars());
    }
  }
  // The context is told of the node before it is wrapped, as in the other factories. The local
  // handle keeps the element alive up to that point and lets go at return.
  c.adopt_detached_node(el.ptr());
  return checked(element_to_js(c.ctx, el.ptr()));
}

// The namespace in argument 0 is ignored and the qualified name is used as the tag name. Because
// just one argument is passed on, a third argument cannot be mistaken for an attribute object.
script_value document_create_element_ns(xcontext& c, script_value this_value, int argc, script_value* argv) {
  script_value args[1] = {arg(argc, argv, 1)};
  return document_create_element(c, this_value, 1, args);
}

// The flag chooses between a comment and a text node at compile time. Both branches are converted
// to a node handle because the conditional operator needs one common type.
template <bool Comment>
script_value document_create_text(xcontext& c, script_value this_value, int argc, script_value* argv) {
  this_document(c.ctx, this_value);
  const tool::ustring text = js_to_wstring(c.ctx, arg(argc, argv, 0));
  tool::handle<html::node> n = Comment ? tool::handle<html::node>(html::comment::create(text.chars()).ptr())
                                       : tool::handle<html::node>(html::text::create(text.chars()).ptr());
  c.adopt_detached_node(n.ptr());
  return checked(node_to_js(c.ctx, n.ptr()));
}

script_value document_create_fragment(xcontext& c, script_value this_value, int, script_value*) {
  this_document(c.ctx, this_value);
  tool::handle<html::node> n(html::document_fragment::create().ptr());
  c.adopt_detached_node(n.ptr());
  return checked(node_to_js(c.ctx, n.ptr()));
}

script_value document_create_node_iterator(xcontext& c, script_value this_value, int argc, script_value* argv) {
  this_document(c.ctx, this_value);
  html::node* root = js_to_node(c.ctx, arg(argc, argv, 0));
  if (!root) throw om::type_error("Node expected");
  const script_value mask_value = arg(argc, argv, 1);
  // All bits set means every kind of node, and it stays so for undefined, for null and for a value
  // that gives no number.
  uint32_t mask = 0xFFFFFFFFu;
  if (!value_is_undefined(mask_value) && !value_is_null(mask_value)) {
    const int32_t m = js_to_int_or_none(c.ctx, mask_value);
    // 0x80000000 is how js_to_int_or_none reports that there is no number, so it cannot be used as
    // a mask. A mask of 0 is a number and is kept.
    if (m != int32_t(0x80000000)) mask = uint32_t(m);
  }
  // All ones, whether by default or from a script's -1, is cut to the low 28 bits; other masks
  // pass through unchanged.
  if (mask == 0xFFFFFFFFu) mask = 0x0FFFFFFF;
  return make_node_iterator(c, root, mask, arg(argc, argv, 2));
}

script_value document_create_range(xcontext& c, script_value this_value, int argc, script_value* argv) {
  this_document(c.ctx, this_value);
  // Both positions stay unset when argument 0 gives no node, and the range is made from them as
  // they are.
  html::bookmark start, end;
  if (html::node* n = js_to_node(c.ctx, arg(argc, argv, 0))) {
    const int32_t offset = js_to_int_or_none(c.ctx, arg(argc, argv, 1));
    // A node without an offset gives a range over the whole node, from its start position to its
    // end position.
    if (offset == html::bookmark::unset) {
      start = n->start_position();
      end = n->end_position();
    } else {
      start = html::bookmark(n, offset, false);
      // With an offset the range begins collapsed: (n, 3) alone gives start and end both at 3. The
      // end moves only when both an end node and an end offset are given; one without the other is
      // ignored. Offsets are not compared with the node's length here.
      end = start;
      html::node* end_node = js_to_node(c.ctx, arg(argc, argv, 2));
      const int32_t end_offset = js_to_int_or_none(c.ctx, arg(argc, argv, 3));
      if (end_node && end_offset != html::bookmark::unset) end = html::bookmark(end_node, end_offset, false);
    }
  }
  return range_to_js(c.ctx, start, end);
}

script_value document_create_html_document(xcontext& c, script_value this_value, int, script_value*) {
  this_document(c.ctx, this_value);
  // The results of head_element and body_element below are discarded; the calls are made for their
  // effect, head first, before the script gets the document.
  tool::handle<html::document> d = html::document::create(tool::wchars());
  c.adopt_detached_node(d.ptr());
  (void)d->head_element();
  (void)d->body_element();
  return checked(document_to_js(c.ctx, d.ptr()));
}

script_value document_create_document(xcontext& c, script_value this_value, int, script_value*) {
  this_document(c.ctx, this_value);
  return value_null;
}

// Shared by the getters of the table, so they show up in enumeration and scripts may redefine
// them.
constexpr uint8_t accessor = property_enumerable | property_configurable;

// title is the only accessor with a setter. implementation and documentElement share a getter that
// answers the document itself, which is why implementation.createHTMLDocument finds the factory
// listed here. globalThis and defaultView likewise share one getter.
const function_list_entry document_members[] = {
    list_entry_string("[Symbol.toStringTag]", "Document", property_configurable),
    list_entry_getset("body", getter_entry<document_body>, nullptr, accessor),
    list_entry_getset("head", getter_entry<document_head>, nullptr, accessor),
    list_entry_getset("documentElement", getter_entry<document_element>, nullptr, accessor),
    list_entry_getset("globalThis", getter_entry<document_global>, nullptr, accessor),
    list_entry_getset("defaultView", getter_entry<document_global>, nullptr, accessor),
    list_entry_function("querySelector", native_entry<document_query_first>, 1),
    list_entry_function("querySelectorAll", native_entry<document_query_all>, 1),
    list_entry_function("getElementById", native_entry<document_by_id>, 1),
    list_entry_getset("readyState", getter_entry<document_ready_state>, nullptr, accessor),
    list_entry_function("url", native_entry<document_url>, 1),
    list_entry_getset("URL", getter_entry<document_url_text>, nullptr, accessor),
    list_entry_getset("location", getter_entry<document_location>, nullptr, accessor),
    list_entry_getset("title", getter_entry<document_title>, setter_entry<document_set_title>, accessor),
    list_entry_getset("activeElement", getter_entry<document_active_element>, nullptr, accessor),
    list_entry_function("bindImage", native_entry<document_bind_image>, 2),
    list_entry_function("createElement", native_entry<document_create_element>, 2),
    list_entry_function("createElementNS", native_entry<document_create_element_ns>, 2),
    list_entry_function("createTextNode", native_entry<document_create_text<false>>, 1),
    list_entry_function("createComment", native_entry<document_create_text<true>>, 1),
    list_entry_function("createDocumentFragment", native_entry<document_create_fragment>, 0),
    list_entry_function("createNodeIterator", native_entry<document_create_node_iterator>, 3),
    list_entry_function("createRange", native_entry<document_create_range>, 4),
    list_entry_function("createHTMLDocument", native_entry<document_create_html_document>, 1),
    list_entry_function("createDocument", native_entry<document_create_document>, 0),
    list_entry_getset("implementation", getter_entry<document_element>, nullptr, accessor),
};

// `new Document` makes an object with no document behind it.
script_value document_construct(JSContext* ctx, script_value new_target, int, script_value*) {
  // The null pointer means that no node is found for this object, so the members that go through
  // this_document throw when called on it.
  return create_host_object(ctx, dom_ids().document, nullptr, new_target);
}

}  // namespace

// The last argument is the parent class id, read at the time of the call, so Element has to be
// registered before Document.
void register_document_class(xcontext& c) {
  register_dom_class(c,
                     {&dom_ids().document, "Document", finalize_node_object, document_members,
                      int(std::size(document_members)), document_construct, 2, nullptr, 0},
                     dom_ids().element);
}

}  // namespace vjs
