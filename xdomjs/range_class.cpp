// Range and Selection. A Range is a value: two positions that change only
// through its own members; it also marks runs of text with named marks that
// `::mark()` rules show. A Selection reads and moves an editing behavior's
// selection context at each call.
#include "xdomjs/range_class.h"

#include <iterator>

#include "html/css/selector_query.h"
#include "html/dom/bookmark.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/element_iterator.h"
#include "html/dom/mark_names.h"
#include "html/dom/names.h"
#include "html/dom/selection_ctx.h"
#include "html/dom/tree_helpers.h"
#include "html/dom/view.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "xdomjs/array_items.h"
#include "xdomjs/dom_binding.h"
#include "xdomjs/dom_classes.h"
#include "xdomjs/held_objects.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/errors.h"
#include "xdomjs/host/hvalue.h"
#include "xdomjs/host/value_conversion.h"
#include "xdomjs/native_module.h"
#include "xdomjs/system_module.h"
#include "xdomjs/tokenizer_class.h"

namespace vjs {

namespace {

// Id of the Range class, which registration receives by address and fills in. Zero means not
// registered yet, and this_range then refuses any receiver without calling get_opaque.
uint32_t range_class = 0;
uint32_t selection_class = 0;

// Gets the record behind a Range object, or throws a type error when the value carries none.
// Members call it before they touch their arguments, so a wrong receiver is reported first.
range_record* this_range(script_value this_value) {
  auto* r = range_class ? static_cast<range_record*>(get_opaque(this_value, range_class)) : nullptr;
  if (!r) throw om::type_error("Range was deleted");
  return r;
}

// The counterpart of this_range for Selection. The pointer it gives is the behavior's own context,
// not a copy, so a member sees the caret and anchor as they are at that moment.
html::selection_ctx* this_selection(script_value this_value) {
  auto* s = selection_class ? static_cast<html::selection_ctx*>(get_opaque(this_value, selection_class)) : nullptr;
  if (!s) throw om::type_error("Selection was deleted");
  return s;
}

// ---- positions ----

// The offset scripts read of a range end: after-positions normalized to
// the before-position that follows; unset reads as 0.
int32_t normalized_offset(const html::bookmark& b) {
  // Works on a copy because normalize changes the bookmark it is called on; reading an offset must
  // leave the range's stored end alone.
  html::bookmark n = b;
  if (n.valid()) (void)n.normalize();
  return n.linear_pos();
}

// Builds the [node, offset] pair that js_to_position reads back.
script_value position_to_js(JSContext* ctx, const html::bookmark& b) {
  const script_value a = checked(create_array(ctx));
  // The holder owns the array while it is being filled, so an exception from node_to_js or a
  // failed store frees it. release() at the end passes that ownership to the caller.
  hvalue hold = hvalue::adopt(a);
  if (set_property_index(ctx, a, 0, checked(node_to_js(ctx, b.target.ptr()))) < 0 ||
      set_property_index(ctx, a, 1, value_from_int32(normalized_offset(b))) < 0)
    throw exec_exception();
  return hold.release();
}

// A [node, offset] array as a before-position; false for anything else.
bool js_to_position(xcontext& c, script_value v, html::bookmark& out) {
  // Anything at or below zero from is_array counts as "not a position". `out` is then left
  // untouched, and the constructor relies on this to put in its own default.
  if (!value_is_object(v) || is_array(c.ctx, v) <= 0) return false;
  hvalue node = hvalue::adopt(checked(get_property_index(c.ctx, v, 0)));
  hvalue offset = hvalue::adopt(checked(get_property_index(c.ctx, v, 1)));
  // When js_to_node gives null the result is still true, so the constructor keeps a position
  // without a node instead of falling back to the document's edge.
  out = html::bookmark(js_to_node(c.ctx, node.get()), js_to_int(c.ctx, offset.get()), false);
  return true;
}

// Makes a script array in the order of `nodes`. As in position_to_js, the holder frees a
// half-filled array if a conversion or a store fails.
script_value nodes_to_js(JSContext* ctx, const tool::array<tool::handle<html::node>>& nodes) {
  const script_value a = checked(create_array(ctx));
  hvalue hold = hvalue::adopt(a);
  for (int32_t i = 0; i < nodes.length(); ++i)
    if (set_property_index(ctx, a, uint32_t(i), checked(node_to_js(ctx, nodes[i].ptr()))) < 0)
      throw exec_exception();
  return hold.release();
}

script_value strings_to_js(JSContext* ctx, const tool::array<tool::string>& names) {
  const script_value a = checked(create_array(ctx));
  hvalue hold = hvalue::adopt(a);
  for (int32_t i = 0; i < names.length(); ++i)
    if (set_property_index(ctx, a, uint32_t(i), checked(string_to_js(ctx, names[i].chars()))) < 0)
      throw exec_exception();
  return hold.release();
}

// ---- Range ----

script_value range_collapsed(xcontext&, script_value this_value) {
  range_record* r = this_range(this_value);
  // Compares the two stored ends as they are, without the normalizing step that startOffset and
  // endOffset apply.
  return value_from_bool(r->start.equals_exact(r->end));
}

script_value range_common_ancestor(xcontext& c, script_value this_value) {
  range_record* r = this_range(this_value);
  // Both ends need a node before common_parent can be asked; a range with one unset end reads as
  // null.
  if (!r->start.target || !r->end.target) return value_null;
  return checked(node_to_js(c.ctx, html::common_parent(r->start.target.ptr(), r->end.target.ptr())));
}

template <bool End>
script_value range_container(xcontext& c, script_value this_value) {
  // End selects the member at compile time: startContainer and endContainer are the same code with
  // false and true.
  range_record* r = this_range(this_value);
  return checked(node_to_js(c.ctx, (End ? r->end : r->start).target.ptr()));
}

template <bool End>
script_value range_offset(xcontext&, script_value this_value) {
  range_record* r = this_range(this_value);
  return value_from_int32(normalized_offset(End ? r->end : r->start));
}

template <bool End>
script_value range_position(xcontext& c, script_value this_value) {
  range_record* r = this_range(this_value);
  return position_to_js(c.ctx, End ? r->end : r->start);
}

template <bool End>
script_value range_set(xcontext& c, script_value this_value, int argc, script_value* argv) {
  // The end is replaced with what the script gave: a null node is accepted, the offset is not
  // clamped to the node, and the two ends are not compared or swapped. Code that uses a range must
  // therefore cope with unset ends.
  range_record* r = this_range(this_value);
  html::node* n = js_to_node(c.ctx, arg(argc, argv, 0));
  const int32_t offset = js_to_int(c.ctx, arg(argc, argv, 1));
  (End ? r->end : r->start) = html::bookmark(n, offset, false);
  return value_true;
}

// setStartBefore (0), setStartAfter (1), setEndBefore (2), setEndAfter (3).
script_value range_set_beside(xcontext& c, script_value this_value, int argc, script_value* argv, int magic) {
  // The magic number holds two choices: 2 or more picks the end, and the lowest bit picks the side
  // after the node. For example setEndBefore is 2, so it sets r->end to position_in_parent(false).
  range_record* r = this_range(this_value);
  html::node* n = js_to_node(c.ctx, arg(argc, argv, 0));
  // Without a node there is no place in a parent to take, so the range stays unchanged and the
  // script gets false.
  if (!n) return value_false;
  (magic >= 2 ? r->end : r->start) = n->position_in_parent((magic & 1) != 0);
  return value_true;
}

script_value range_select_node(xcontext& c, script_value this_value, int argc, script_value* argv) {
  range_record* r = this_range(this_value);
  html::node* n = js_to_node(c.ctx, arg(argc, argv, 0));
  if (!n) return value_false;
  // Both positions lie in the parent, one on each side of the node, so the node itself falls
  // inside the range. range_select_contents differs in taking positions within the node.
  r->start = n->position_in_parent(false);
  r->end = n->position_in_parent(true);
  return value_true;
}

script_value range_select_contents(xcontext& c, script_value this_value, int argc, script_value* argv) {
  range_record* r = this_range(this_value);
  html::node* n = js_to_node(c.ctx, arg(argc, argv, 0));
  if (!n) return value_false;
  // These are the node's own first and last positions, so the range covers what is in the node but
  // not the node as an item of its parent.
  r->start = n->start_position();
  r->end = n->end_position();
  return value_true;
}

script_value range_collapse(xcontext& c, script_value this_value, int argc, script_value* argv) {
  range_record* r = this_range(this_value);
  if (c.value_to_bool(arg(argc, argv, 0))) r->start = r->end;
  else r->end = r->start;
  return value_true;
}

script_value range_clone(xcontext& c, script_value this_value, int, script_value*) {
  range_record* r = this_range(this_value);
  // range_to_js fills a new record from the two ends, so later setters on the clone and on the
  // original do not affect each other.
  return range_to_js(c.ctx, r->start, r->end);
}

// The mark names of applyMark and clearMark: one string taken whole, or
// an array of names.
tool::array<tool::string> mark_names_arg(xcontext& c, script_value v) {
  tool::array<tool::string> names;
  if (value_is_string(v)) {
    names.push(js_to_string(c.ctx, v));
    return names;
  }
  // Each item of the array becomes one name, converted with js_to_string, in array order.
  read_array_items(c.ctx, v, [&](script_value item) { names.push(js_to_string(c.ctx, item)); });
  return names;
}

template <bool Add>
script_value range_mark(xcontext& c, script_value this_value, int argc, script_value* argv) {
  // Shared by applyMark and highlight (Add is true) and by clearMark and clearHighlight (Add is
  // false). The result of the mark call is dropped, so true means that the call was made, not that
  // any text changed.
  range_record* r = this_range(this_value);
  html::view* v = c.get_view();
  if (!v) return value_false;
  // The names are read before the ends are checked, so a conversion that throws does so even for a
  // range with unset ends.
  const tool::array<tool::string> names = mark_names_arg(c, arg(argc, argv, 0));
  if (!r->start.valid() || !r->end.valid()) return value_false;
  // The spans refer to the characters held by `names`, and the slice below refers to `spans`. Both
  // arrays must stay alive and unchanged until the mark call returns.
  tool::array<tool::chars> spans;
  for (const tool::string& name : names) spans.push(name.chars());
  const tool::slice<tool::chars> list(spans.begin(), spans.length());
  if (Add) (void)html::set_char_marks(v, r->start, r->end, list);
  else (void)html::clear_char_marks(v, r->start, r->end, list);
  return value_true;
}

script_value range_marks(xcontext& c, script_value this_value, int, script_value*) {
  range_record* r = this_range(this_value);
  tool::array<tool::string> names;
  // A range with an unset end gives an empty array, not null or an error.
  if (r->start.valid() && r->end.valid()) {
    // A collapsed range covers no characters, so the marks are taken from the position itself;
    // otherwise they come from the characters between the ends.
    const html::mark_set marks = r->start.equals_exact(r->end)
                                     ? r->start.get_marks()
                                     : html::char_marks_of_range(c.get_view(), r->start, r->end);
    html::mark_names_of(marks, names);
  }
  return strings_to_js(c.ctx, names);
}

script_value range_set_to_mark(xcontext& c, script_value this_value, int argc, script_value* argv) {
  range_record* r = this_range(this_value);
  const tool::string name = js_to_string(c.ctx, arg(argc, argv, 0));
  // The start alone decides: it must carry the named mark. If it does not, the script gets an
  // empty string and the range keeps its ends.
  if (!r->start.valid() || !r->start.get_marks().contains(name.chars())) return checked(string_to_js(c.ctx, {}));
  const html::range run = html::extend_to_mark(r->start, name.chars());
  // The range moves to the whole marked run before the text is looked at, so it has moved even
  // when the bounds test below returns an empty string.
  r->start = run.start;
  r->end = run.end;
  const tool::wchars text = run.start.target->text_chars();
  // Offsets are checked against the text of the run's start node before slicing. With text
  // "abcdef", from 1 and to 4 give the three characters "bcd"; a `to` of 7 is past the size of 6
  // and gives an empty string.
  const int32_t from = run.start.effective_pos(), to = run.end.effective_pos();
  if (from < 0 || to > text.size() || from >= to) return checked(string_to_js(c.ctx, {}));
  return checked(wstring_to_js(c.ctx, tool::wchars(text.start + from, to - from)));
}

// The node after `n` in document order below `root`; null past the end.
html::node* next_in_order(html::node* n, html::node* root) {
  // Going to the first child before any sibling gives document order, parents ahead of their
  // content.
  if (html::node* child = n->first_child()) return child;
  // With no child, climbs until some ancestor has a next sibling. The test against root stops the
  // climb there, so the walk does not go on to root's own siblings.
  for (; n && n != root; n = n->parent_element())
    if (html::node* sibling = n->next_sibling()) return sibling;
  return nullptr;
}

script_value range_nodes(xcontext& c, script_value this_value, int, script_value*) {
  range_record* r = this_range(this_value);
  // Handles keep the collected nodes referenced until nodes_to_js has put them in the script
  // array.
  tool::array<tool::handle<html::node>> kept;
  if (r->start.target && r->end.target) {
    html::node* root = html::common_parent(r->start.target.ptr(), r->end.target.ptr());
    // The walk begins at root's first child, so the common ancestor itself is not in the list.
    for (html::node* n = root ? root->first_child() : nullptr; n; n = next_in_order(n, root)) {
      // Drops a node that ends before the range or starts at or after its end; a node covered in
      // part is kept. The walk still goes down into a dropped node, because next_in_order does not
      // depend on this test.
      if (n->end_position().is_before(r->start) || n->start_position().is_at_or_after(r->end)) continue;
      kept.push(tool::handle<html::node>(n));
    }
  }
  return nodes_to_js(c.ctx, kept);
}

script_value range_construct(JSContext* ctx, script_value new_target, int argc, script_value* argv) {
  // Members reach the engine through native_entry or getter_entry, but the constructor is
  // registered directly, so it does its throwing work inside guarded_call.
  return guarded_call(ctx, [&]() -> script_value {
    xcontext c(ctx);
    tool::handle<range_record> r(new range_record());
    html::document* d = c.get_document();
    // Each end falls back on its own. new Range([n, 2]) starts at offset 2 of n and ends at the
    // document's end; without a document, an end that was not given stays as the new record has
    // it.
    if (!js_to_position(c, arg(argc, argv, 0), r->start) && d) r->start = d->start_position();
    if (!js_to_position(c, arg(argc, argv, 1), r->end) && d) r->end = d->end_position();
    // new_target tells wrap_held which constructor the script called; range_to_js has none to give
    // and passes undefined.
    return wrap_held(ctx, range_class, r.ptr(), new_target);
  });
}

// Flags shared by the getters of both classes. Their entries have a null setter, so scripts can
// read these properties but not assign them.
constexpr uint8_t accessor = property_enumerable | property_configurable;

// The number before the brace is the argument count scripts see; in the magic entries the last one
// is the value range_set_beside decodes, so the two must be changed together.
const function_list_entry range_members[] = {
    list_entry_string("[Symbol.toStringTag]", "Range", property_configurable),
    list_entry_getset("collapsed", getter_entry<range_collapsed>, nullptr, accessor),
    list_entry_getset("commonAncestorContainer", getter_entry<range_common_ancestor>, nullptr, accessor),
    list_entry_getset("startContainer", getter_entry<range_container<false>>, nullptr, accessor),
    list_entry_getset("endContainer", getter_entry<range_container<true>>, nullptr, accessor),
    list_entry_getset("startOffset", getter_entry<range_offset<false>>, nullptr, accessor),
    list_entry_getset("endOffset", getter_entry<range_offset<true>>, nullptr, accessor),
    list_entry_getset("start", getter_entry<range_position<false>>, nullptr, accessor),
    list_entry_getset("end", getter_entry<range_position<true>>, nullptr, accessor),
    list_entry_function("setStart", native_entry<range_set<false>>, 2),
    list_entry_function("setEnd", native_entry<range_set<true>>, 2),
    list_entry_function_magic("setStartBefore", native_entry_magic<range_set_beside>, 1, 0),
    list_entry_function_magic("setStartAfter", native_entry_magic<range_set_beside>, 1, 1),
    list_entry_function_magic("setEndBefore", native_entry_magic<range_set_beside>, 1, 2),
    list_entry_function_magic("setEndAfter", native_entry_magic<range_set_beside>, 1, 3),
    list_entry_function("selectNode", native_entry<range_select_node>, 1),
    list_entry_function("selectNodeContents", native_entry<range_select_contents>, 1),
    list_entry_function("collapse", native_entry<range_collapse>, 1),
    list_entry_function("cloneRange", native_entry<range_clone>, 0),
    list_entry_function("applyMark", native_entry<range_mark<true>>, 1),
    list_entry_function("highlight", native_entry<range_mark<true>>, 1),
    list_entry_function("clearMark", native_entry<range_mark<false>>, 1),
    list_entry_function("clearHighlight", native_entry<range_mark<false>>, 1),
    list_entry_function("marks", native_entry<range_marks>, 0),
    list_entry_function("setToMark", native_entry<range_set_to_mark>, 1),
    list_entry_function("nodes", native_entry<range_nodes>, 0),
};

// ---- Selection ----

script_value selection_to_js(JSContext* ctx, html::selection_ctx* s) {
  // An element without an editing behavior around it has no context, and scripts read null instead
  // of an object whose members would all throw.
  if (!s) return value_null;
  return wrap_held(ctx, selection_class, s, value_undefined);
}

script_value selection_is_collapsed(xcontext&, script_value this_value) {
  html::selection_ctx* s = this_selection(this_value);
  return value_from_bool(s->anchor.equals_exact(s->caret));
}

script_value selection_common_ancestor(xcontext& c, script_value this_value) {
  html::selection_ctx* s = this_selection(this_value);
  // Both ends must be valid, so an editor with no selection reads as null here.
  if (!s->anchor.valid() || !s->caret.valid()) return value_null;
  return checked(node_to_js(c.ctx, html::common_parent(s->anchor.target.ptr(), s->caret.target.ptr())));
}

template <bool Caret>
script_value selection_node(xcontext& c, script_value this_value) {
  // Caret true serves focusNode and false serves anchorNode: the focus is the end that moves, the
  // anchor the one that stays.
  html::selection_ctx* s = this_selection(this_value);
  return checked(node_to_js(c.ctx, (Caret ? s->caret : s->anchor).target.ptr()));
}

template <bool Caret>
script_value selection_offset(xcontext&, script_value this_value) {
  html::selection_ctx* s = this_selection(this_value);
  // Gives the stored position directly, where a Range's offsets go through normalized_offset
  // first.
  return value_from_int32((Caret ? s->caret : s->anchor).linear_pos());
}

script_value selection_range_count(xcontext& c, script_value this_value) {
  // selection_kind is called below for its effect on the context, its result being dropped, so it
  // has to stay ahead of range_count. selection_range_at keeps the same order.
  html::selection_ctx* s = this_selection(this_value);
  (void)s->selection_kind(c.get_view());
  return value_from_int32(s->range_count());
}

script_value selection_type(xcontext& c, script_value this_value) {
  html::selection_ctx* s = this_selection(this_value);
  // Indexed by the value of selection_kind, so the order of the names must follow those values:
  // kind 3 reads as "Element". Kind 0 and anything outside 1 to 4 give an empty string.
  static const char* const names[] = {"", "Caret", "Range", "Element", "TableCells"};
  const int32_t kind = s->selection_kind(c.get_view());
  return checked(string_to_js(c.ctx, tool::chars::from_cstr(kind >= 1 && kind <= 4 ? names[kind] : "")));
}

// The table cell (td or th) around the caret, or null.
html::element* caret_cell(html::selection_ctx* s) {
  if (!s->caret.target) return nullptr;
  // The tag ids are looked up on the first call and kept in statics, so the climb below compares
  // numbers instead of names.
  static const int32_t td = html::tag_id(tool::string("td"), false), th = html::tag_id(tool::string("th"), false);
  // Starts at the caret's own element, or the parent when the caret is in text, and stops at the
  // first cell. In a table nested in a cell, that is the inner cell.
  for (html::element* e = s->caret.target->element_or_parent(); e; e = e->parent_element())
    if (e->tag_id() == td || e->tag_id() == th) return e;
  return nullptr;
}

script_value selection_table_cell(xcontext& c, script_value this_value) {
  return checked(element_to_js(c.ctx, caret_cell(this_selection(this_value))));
}

script_value selection_table_range(xcontext& c, script_value this_value) {
  html::selection_ctx* s = this_selection(this_value);
  // The kind is asked for before the four fields are read, as they describe a selection only when
  // it is one of cells.
  if (s->selection_kind(c.get_view()) != html::selection_cells) return value_null;
  // Column comes before row in each pair: a selection from column 1, row 0 to column 2, row 3
  // reads as [1, 0, 2, 3].
  const int32_t values[] = {s->first_col, s->first_row, s->last_col, s->last_row};
  const script_value a = checked(create_array(c.ctx));
  hvalue hold = hvalue::adopt(a);
  for (uint32_t i = 0; i < 4; ++i)
    if (set_property_index(c.ctx, a, i, value_from_int32(values[i])) < 0) throw exec_exception();
  return hold.release();
}

// Clamps a valid position with a set offset to its node's extent.
html::bookmark clamped(html::bookmark b) {
  // A bookmark that is not valid, or whose node is not attached, comes back as it was; the callers
  // pass it on to select_range in that state.
  if (b.valid() && b.target->is_attached()) (void)b.target->clamp_position(b);
  return b;
}

script_value selection_collapse(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::selection_ctx* s = this_selection(this_value);
  html::node* n = js_to_node(c.ctx, arg(argc, argv, 0));
  // An offset that is not given arrives as bookmark::unset and becomes 0 in the next line, so
  // collapse(node) puts the caret at offset 0.
  const int32_t offset = js_to_int_or_none(c.ctx, arg(argc, argv, 1));
  // The same position serves as caret and anchor, which is what makes the selection collapsed.
  const html::bookmark p = clamped(html::bookmark(n, offset == html::bookmark::unset ? 0 : offset, false));
  (void)s->select_range(c.get_view(), p, p);
  return value_true;
}

template <bool End>
script_value selection_collapse_to(xcontext& c, script_value this_value, int, script_value*) {
  html::selection_ctx* s = this_selection(this_value);
  if (!s->caret.valid()) return value_false;
  // The caret can stand before the anchor after a backward selection, so the ends are put in
  // document order first. With the anchor at 8 and the caret at 3 in one text, collapseToStart
  // goes to 3 and collapseToEnd to 8.
  const html::range ordered = s->ordered_range();
  (void)s->set_caret(c.get_view(), End ? ordered.end : ordered.start, false);
  return value_true;
}

script_value selection_contains_node(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::selection_ctx* s = this_selection(this_value);
  html::node* n = js_to_node(c.ctx, arg(argc, argv, 0));
  if (!n) return value_false;
  const bool partly = c.value_to_bool(arg(argc, argv, 1));
  // The answer rests on the node's first and last positions alone. If just one of them is
  // selected, the result is true with the second argument set and false without it.
  const bool a = s->is_selected(c.get_view(), n->start_position());
  const bool b = s->is_selected(c.get_view(), n->end_position());
  return value_from_bool(partly ? a || b : a && b);
}

script_value selection_empty(xcontext& c, script_value this_value, int, script_value*) {
  // Two default bookmarks, which have no node, stand for "no selection" in the call below.
  html::selection_ctx* s = this_selection(this_value);
  (void)s->select_range(c.get_view(), html::bookmark(), html::bookmark());
  return value_true;
}

script_value selection_extend(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::selection_ctx* s = this_selection(this_value);
  html::node* n = js_to_node(c.ctx, arg(argc, argv, 0));
  if (!n) return value_false;
  const int32_t offset = js_to_int_or_none(c.ctx, arg(argc, argv, 1));
  // Copied first, because select_range is about to change the context that holds the anchor. The
  // old anchor goes back in as it was, and only the caret end moves.
  const html::bookmark anchor = s->anchor;
  (void)s->select_range(c.get_view(), html::bookmark(n, offset, false), anchor);
  return value_true;
}

script_value selection_range_at(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::selection_ctx* s = this_selection(this_value);
  const int32_t index = js_to_int(c.ctx, arg(argc, argv, 0));
  (void)s->selection_kind(c.get_view());
  // The Range that scripts get is a copy of these two positions, so it does not follow later
  // changes of the selection.
  const html::range r = s->range_at(c.get_view(), index);
  return range_to_js(c.ctx, r.start, r.end);
}

script_value selection_select_content(xcontext& c, script_value this_value, int argc, script_value* argv, int magic) {
  html::selection_ctx* s = this_selection(this_value);
  // Magic 0 (selectElement) takes elements, while magic 1 takes any node, text included. In both
  // cases the selection covers the content of the node, with the anchor at its start and the caret
  // at its end.
  html::node* n = magic ? js_to_node(c.ctx, arg(argc, argv, 0)) : js_to_element(c.ctx, arg(argc, argv, 0));
  if (!n) return value_false;
  (void)s->select_range(c.get_view(), n->end_position(), n->start_position());
  return value_true;
}

script_value selection_set_base_and_extent(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::selection_ctx* s = this_selection(this_value);
  html::node* an = js_to_node(c.ctx, arg(argc, argv, 0));
  const int32_t ao = js_to_int(c.ctx, arg(argc, argv, 1));
  html::node* fn = js_to_node(c.ctx, arg(argc, argv, 2));
  const int32_t fo = js_to_int(c.ctx, arg(argc, argv, 3));
  // Scripts pass the anchor first, but select_range takes the caret first; mixing up the two would
  // reverse the direction of the selection.
  const html::bookmark anchor = clamped(html::bookmark(an, ao, false));
  const html::bookmark caret = clamped(html::bookmark(fn, fo, false));
  (void)s->select_range(c.get_view(), caret, anchor);
  return value_true;
}

// The elements under the editor's root that start inside the selection.
tool::array<tool::handle<html::element>> selected_matches(xcontext& c, html::selection_ctx* s, tool::wchars selector,
                                                          bool first_only) {
  tool::array<tool::handle<html::element>> found;
  html::element* root = s->root_element();
  if (!root || !s->anchor.valid() || !s->caret.valid()) return found;
  // A backward selection has its caret before its anchor, and the half-open test below needs the
  // earlier end as r.start.
  const html::range r = s->ordered_range();
  html::each_matching_element(
      c.get_view(), root,
      [&](html::element* el) {
        const html::bookmark at = el->position_in_parent(false);
        // Tests the position just before the element. One that starts exactly at the selection's
        // start is taken, one that starts exactly at its end is not, and an element that opened
        // earlier and reaches into the selection is left out.
        if (at.is_at_or_after(r.start) && at.is_before(r.end)) found.push(tool::handle<html::element>(el));
        return first_only && !found.is_empty();
      },
      selector);
  return found;
}

script_value selection_query_first(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::selection_ctx* s = this_selection(this_value);
  // Held in a local because selected_matches gets a view of its characters, which must last for
  // the whole search.
  const tool::ustring selector = js_to_wstring(c.ctx, arg(argc, argv, 0));
  // The last argument ends the search at the first hit, so `found` has at most one element.
  const auto found = selected_matches(c, s, selector.chars(), true);
  return found.is_empty() ? value_null : checked(element_to_js(c.ctx, found[0].ptr()));
}

script_value selection_query_all(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::selection_ctx* s = this_selection(this_value);
  const tool::ustring selector = js_to_wstring(c.ctx, arg(argc, argv, 0));
  return checked(elements_to_js(c.ctx, selected_matches(c, s, selector.chars(), false)));
}

// The characters passed on the way from the earlier end to the later one:
// the text of [start, end).
tool::ustring text_between(const html::bookmark& a, const html::bookmark& b) {
  tool::ustring out;
  if (!a.valid() || !b.valid()) return out;
  html::bookmark_iterator walk(a, b);
  html::bookmark at;
  // Each step reports at most one UTF-16 unit, and zero when no character was passed, which adds
  // nothing. A surrogate pair is appended in two steps and ends up whole.
  char16_t passed = 0;
  while (walk.next(at, passed))
    if (passed) out.append(tool::wchars(&passed, 1));
  return out;
}

script_value selection_to_string(xcontext& c, script_value this_value, int, script_value*) {
  html::selection_ctx* s = this_selection(this_value);
  // Kind 0 means nothing is selected and gives an empty string. For every other kind, cells
  // included, the text is what lies between anchor and caret.
  if (!s->selection_kind(c.get_view())) return checked(string_to_js(c.ctx, {}));
  return checked(wstring_to_js(c.ctx, text_between(s->anchor, s->caret).chars()));
}

// Scripts make no Selection objects.
script_value selection_construct(JSContext* ctx, script_value, int, script_value*) {
  // The error is raised in the engine and returned, not thrown as a C++ exception, so no
  // guarded_call is needed around it.
  return raise_type_error(ctx, "not a constructor");
}

// selectNodeContent and selectAllChildren are two names for one behavior and share magic 1;
// selectElement uses the same function with 0.
const function_list_entry selection_members[] = {
    list_entry_string("[Symbol.toStringTag]", "Selection", property_configurable),
    list_entry_getset("isCollapsed", getter_entry<selection_is_collapsed>, nullptr, accessor),
    list_entry_getset("commonAncestorContainer", getter_entry<selection_common_ancestor>, nullptr, accessor),
    list_entry_getset("anchorNode", getter_entry<selection_node<false>>, nullptr, accessor),
    list_entry_getset("focusNode", getter_entry<selection_node<true>>, nullptr, accessor),
    list_entry_getset("anchorOffset", getter_entry<selection_offset<false>>, nullptr, accessor),
    list_entry_getset("focusOffset", getter_entry<selection_offset<true>>, nullptr, accessor),
    list_entry_getset("rangeCount", getter_entry<selection_range_count>, nullptr, accessor),
    list_entry_getset("type", getter_entry<selection_type>, nullptr, accessor),
    list_entry_getset("isInTableCell", getter_entry<selection_table_cell>, nullptr, accessor),
    list_entry_getset("isTableCellRange", getter_entry<selection_table_range>, nullptr, accessor),
    list_entry_function("collapse", native_entry<selection_collapse>, 2),
    list_entry_function("collapseToEnd", native_entry<selection_collapse_to<true>>, 0),
    list_entry_function("collapseToStart", native_entry<selection_collapse_to<false>>, 0),
    list_entry_function("containsNode", native_entry<selection_contains_node>, 2),
    list_entry_function("empty", native_entry<selection_empty>, 0),
    list_entry_function("extend", native_entry<selection_extend>, 2),
    list_entry_function("getRangeAt", native_entry<selection_range_at>, 1),
    list_entry_function_magic("selectElement", native_entry_magic<selection_select_content>, 1, 0),
    list_entry_function_magic("selectNodeContent", native_entry_magic<selection_select_content>, 1, 1),
    list_entry_function_magic("selectAllChildren", native_entry_magic<selection_select_content>, 1, 1),
    list_entry_function("setBaseAndExtent", native_entry<selection_set_base_and_extent>, 4),
    list_entry_function("$", native_entry<selection_query_first>, 1),
    list_entry_function("$$", native_entry<selection_query_all>, 1),
    list_entry_function("toString", native_entry<selection_to_string>, 0),
};

// element.selection: the nearest editing behavior's selection, a new object
// per read.
script_value element_selection(xcontext& c, script_value this_value) {
  html::element* el = this_element(c.ctx, this_value);
  return selection_to_js(c.ctx, el->nearest_selection_context());
}

// Kept apart from the Selection table because it is added to Element.prototype, and its receiver
// is an element.
const function_list_entry element_selection_member[] = {
    list_entry_getset("selection", getter_entry<element_selection>, nullptr, accessor),
};

}  // namespace

script_value range_to_js(JSContext* ctx, const html::bookmark& start, const html::bookmark& end) {
  // The handle owns the new record until wrap_held has made the script object, so a failure in
  // between does not leak it.
  tool::handle<range_record> r(new range_record());
  r->start = start;
  r->end = end;
  return wrap_held(ctx, range_class, r.ptr(), value_undefined);
}

// Wraps the given record itself, without copying, so the script object and whoever else holds the
// record see the same two ends. The token range maker depends on this.
script_value range_record_to_js(JSContext* ctx, range_record* r) {
  return wrap_held(ctx, range_class, r, value_undefined);
}

void register_range_class(xcontext& c) {
  const script_value proto = register_host_class(
      c.ctx, {&range_class, "Range", finalize_held<range_record>, range_members, int(std::size(range_members)),
              range_construct, 2, nullptr, 0});
  // A failed registration leaves an exception pending in the engine. It is taken and released here
  // so that it does not surface in some later, unrelated call.
  if (value_is_exception(proto)) release_value(c.ctx, take_exception(c.ctx));
  else release_value(c.ctx, proto);
  // A Tokenizer's tokenRange is a Range over the token positions.
  set_token_range_maker([](JSContext* ctx, token_range* r) { return range_record_to_js(ctx, r); });
}

void register_selection_class(xcontext& c) {
  const script_value proto = register_host_class(
      c.ctx, {&selection_class, "Selection", finalize_held<html::selection_ctx>, selection_members,
              int(std::size(selection_members)), selection_construct, 2, nullptr, 0});
  // Unlike register_range_class, this one stops after a failure, since the steps that follow
  // publish the class that could not be made.
  if (value_is_exception(proto)) {
    release_value(c.ctx, take_exception(c.ctx));
    return;
  }
  release_value(c.ctx, proto);
  // Also Element.Selection, and element.selection on Element.prototype.
  hvalue element_ctor = hvalue::adopt(get_property_named(c.ctx, c.ctx->global_object, "Element"));
  // Both constructors are looked up on the global object, so Element must be registered before
  // this runs; otherwise the alias is skipped without an error.
  hvalue selection_ctor = hvalue::adopt(get_property_named(c.ctx, c.ctx->global_object, "Selection"));
  // retained() hands the property a reference of its own, while selection_ctor still releases the
  // one it adopted.
  if (value_is_object(element_ctor.get()) && value_is_object(selection_ctor.get()))
    (void)define_property_value_named(c.ctx, element_ctor.get(), "Selection", selection_ctor.retained(),
                                      property_configurable);
  // The prototype is found by class id, not through the global Element, so this part works even if
  // the lookup above found no constructor.
  const script_value element_proto_object = get_class_prototype(c.ctx, dom_ids().element);
  if (value_is_object(element_proto_object))
    define_function_list(c.ctx, element_proto_object, element_selection_member,
                         int(std::size(element_selection_member)));
  // get_class_prototype returned a reference that is owned here, and it is given back whether or
  // not the value was an object.
  release_value(c.ctx, element_proto_object);
}

}  // namespace vjs
