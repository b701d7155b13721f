// Element members that search the tree by selector, read and write
// attributes, and answer what lies under a point or in one of the element's
// boxes. Names given to getElementsByName and getElementsByClassName are
// compared as text, never spliced into selector text.
#include "xdomjs/query_members.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "html/css/selector_query.h"
#include "html/dom/bookmark.h"
#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/layout_data.h"
#include "html/dom/selection_ctx.h"
#include "html/dom/names.h"
#include "html/dom/view.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "xdomjs/dom_binding.h"
#include "xdomjs/dom_classes.h"
#include "xdomjs/geometry_values.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/errors.h"
#include "xdomjs/host/hvalue.h"
#include "xdomjs/host/value_conversion.h"
#include "xdomjs/native_module.h"
#include "xdomjs/range_class.h"
#include "xdomjs/system_module.h"

namespace vjs {

namespace {

// A selector or name argument: missing and undefined give the empty text.
tool::ustring text_arg(xcontext& c, int argc, script_value* argv, int i) {
  const script_value v = arg(argc, argv, i);
  if (value_is_undefined(v)) return tool::ustring();
  return js_to_wstring(c.ctx, v);
}

tool::ustring selector_arg(xcontext& c, int argc, script_value* argv) { return text_arg(c, argc, argv, 0); }

// An attribute name argument: interned on first use; 0 for the empty name.
int32_t attribute_arg(xcontext& c, int argc, script_value* argv) {
  // Reads the name as narrow text. Undefined, empty text and an id that is not positive all become
  // 0, so callers need a single test for "no usable name".
  const script_value v = arg(argc, argv, 0);
  if (value_is_undefined(v)) return 0;
  const tool::string name = js_to_string(c.ctx, v);
  if (name.length() == 0) return 0;
  const int32_t id = html::attribute_id(name.c_str());
  return id > 0 ? id : 0;
}

// ---- selector queries ----

script_value element_query_first(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = this_element(c.ctx, this_value);
  const tool::ustring selector = selector_arg(c, argc, argv);
  // The element whose method was called is the starting point of the search. When nothing is
  // found, the null element is passed to the same conversion as a hit.
  return checked(element_to_js(c.ctx, html::find_first_element(c.get_view(), el, false, false, selector.chars())));
}

script_value element_query_all(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = this_element(c.ctx, this_value);
  const tool::ustring selector = selector_arg(c, argc, argv);
  // The hits are gathered completely before any script value is made from them, so creating
  // wrappers does not mix with the walk through the tree.
  tool::array<tool::handle<html::element>> found;
  html::find_all_elements(c.get_view(), found, el, selector.chars());
  return checked(elements_to_js(c.ctx, found));
}

// The elements below the root (never the root, nested documents not
// entered) that `test` accepts, in document order.
template <class Test>
script_value elements_where(xcontext& c, html::element* root, Test&& test) {
  // Plugs a C++ predicate into the walker that normally serves selectors. The base gets empty
  // selector text, because accept() is overridden and decides by `test` alone. The predicate is
  // held by reference, which is enough since the context does not outlive this call.
  struct literal_context : html::selector_context {
    literal_context(html::element* r, Test& t) : selector_context(r, false, false, tool::wchars()), test(t) {}
    bool accept(html::view*, html::element* el) override { return test(el); }
    Test& test;
  } visitor(root, test);
  tool::array<tool::handle<html::element>> found;
  html::query_walker walk(c.get_view(), root, visitor);
  while (html::element* e = walk.next()) found.push(tool::handle<html::element>(e));
  return checked(elements_to_js(c.ctx, found));
}

// The pieces of a space-separated name list; empty pieces are dropped.
tool::array<tool::ustring> split_names(tool::wchars text) {
  tool::array<tool::ustring> out;
  int32_t start = 0;
  // The loop runs one step past the last character, so the end of the text closes a name just as a
  // space does. For "a  b" it pushes "a" at 1, finds nothing between the spaces at 2, and pushes
  // "b" at 4. The length test comes first, so the character past the end is not read.
  for (int32_t i = 0; i <= text.length; ++i) {
    if (i < text.length && text[i] != u' ' && text[i] != u'\t' && text[i] != u'\n' && text[i] != u'\r' &&
        text[i] != u'\f')
      continue;
    if (i > start) out.push(tool::ustring(tool::wchars(text.start + start, i - start)));
    start = i + 1;
  }
  return out;
}

script_value element_by_class_name(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* root = this_element(c.ctx, this_value);
  const tool::array<tool::ustring> names = split_names(text_arg(c, argc, argv, 0).chars());
  // An empty list must stop here: the predicate below rejects an element only for a name it lacks,
  // so with no names it would accept every element.
  if (names.is_empty()) return checked(create_array(c.ctx));
  // An element needs all the names, in any order: "a b" accepts the classes "b x a" but not "a"
  // alone.
  return elements_where(c, root, [&](html::element* el) {
    const html::class_name_list classes = el->attributes.class_names();
    for (const tool::ustring& name : names) {
      bool found = false;
      for (tool::wchars cls : classes)
        if (cls == name.chars()) {
          found = true;
          break;
        }
      if (!found) return false;
    }
    return true;
  });
}

script_value element_by_name(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* root = this_element(c.ctx, this_value);
  const tool::array<tool::ustring> names = split_names(text_arg(c, argc, argv, 0).chars());
  if (names.is_empty()) return checked(create_array(c.ctx));
  return elements_where(c, root, [&](html::element* el) {
    tool::ustring value;
    // An element without the attribute is rejected at once. Otherwise the whole value is compared,
    // without being split into pieces as the classes are.
    if (!el->attributes.try_get(html::ATTR_NAME, value)) return false;
    for (const tool::ustring& name : names)
      if (value.chars() != name.chars()) return false;
    return true;
  });
}

script_value element_closest(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = this_element(c.ctx, this_value);
  const tool::ustring selector = selector_arg(c, argc, argv);
  // The last argument is 0 here and 1 in element_matches, which asks about the element alone.
  return checked(element_to_js(c.ctx, html::closest(el, selector.chars(), 0)));
}

script_value element_matches(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = this_element(c.ctx, this_value);
  const tool::ustring selector = selector_arg(c, argc, argv);
  // An element never inserted, or taken out, hangs under the context's
  // keeper of detached nodes: it has a document but is not in its tree.
  html::document* d = el->get_document();
  if (!d || !el->is_descendant_of(d, false)) return value_false;
  // The result is compared with the element itself, so a hit on one of its ancestors would not
  // count as a match.
  return value_from_bool(html::closest(el, selector.chars(), 1) == el);
}

script_value element_closest_through_owners(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = this_element(c.ctx, this_value);
  const tool::ustring selector = selector_arg(c, argc, argv);
  html::document* d = el->get_document();
  return checked(element_to_js(
      c.ctx, html::closest_through_owners(c.get_view(), d, el, 0, selector.chars())));
}

// ---- attributes ----

script_value element_get_attribute(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = this_element(c.ctx, this_value);
  const int32_t id = attribute_arg(c, argc, argv);
  tool::ustring text;
  // Null is returned only for an absent attribute or an unusable name; an attribute that exists
  // with an empty value gives empty text.
  if (!id || !el->attributes.try_get(id, text)) return value_null;
  return checked(wstring_to_js(c.ctx, text.chars()));
}

script_value element_get_attribute_names(xcontext& c, script_value this_value, int, script_value*) {
  html::element* el = this_element(c.ctx, this_value);
  const script_value a = checked(create_array(c.ctx));
  // The holder owns the array while it is being filled, so a throw in the loop frees it, and
  // release() passes it to the caller at the end.
  hvalue hold = hvalue::adopt(a);
  for (int32_t i = 0; i < el->attributes.size(); ++i) {
    const tool::string name = el->attributes.name_at(i);
    if (set_property_index(c.ctx, a, uint32_t(i), checked(string_to_js(c.ctx, name.chars()))) < 0)
      throw exec_exception();
  }
  return hold.release();
}

// Returns whether the stored text differs from before, not whether the call succeeded. A missing
// second argument writes empty text, and an unusable name changes nothing and gives false.
script_value element_set_attribute(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = this_element_to_change(c.ctx, this_value);
  const int32_t id = attribute_arg(c, argc, argv);
  if (!id) return value_false;
  const tool::ustring text = text_arg(c, argc, argv, 1);
  html::view* v = c.get_view();
  // The style is current before the change, so transitions see the old
  // one; only an element that this view shows is brought up to date.
  if (v && el->is_attached() && el->get_view() == v) (void)el->ensure_layout(v);
  tool::ustring old;
  // Has to be worked out before set_attribute replaces the old text. An attribute that was absent
  // counts as changed even when the new text is empty. The write below happens whether or not the
  // texts differ.
  const bool changed = !el->attributes.try_get(id, old) || old.chars() != text.chars();
  (void)el->set_attribute(id, text.chars(), v);
  return value_from_bool(changed);
}

script_value element_remove_attribute(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = this_element_to_change(c.ctx, this_value);
  const int32_t id = attribute_arg(c, argc, argv);
  if (!id) return value_false;
  // Looked up before the removal, since afterwards the answer would be lost.
  const bool had = el->attributes.contains(id);
  (void)el->remove_attribute(id, c.get_view());
  return value_from_bool(had);
}

script_value element_has_attribute(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = this_element(c.ctx, this_value);
  const int32_t id = attribute_arg(c, argc, argv);
  // An id of 0 ends the test before the attribute list is asked.
  return value_from_bool(id && el->attributes.contains(id));
}

script_value element_has_attributes(xcontext& c, script_value this_value, int, script_value*) {
  return value_from_bool(!this_element(c.ctx, this_value)->attributes.is_empty());
}

// ---- hit testing ----

// The element of a hit-test member; a null `this` is the "disconnected
// element" case.
html::element* hit_element(xcontext& c, script_value this_value) {
  if (value_is_null(this_value) || value_is_undefined(this_value)) throw om::type_error("disconnected element");
  return this_element(c.ctx, this_value);
}

// The point in device pixels: dips times the resolution over 96, truncated.
gool::point device_point(xcontext& c, int argc, script_value* argv) {
  // A missing coordinate counts as 0. At 120 pixels per inch, 10.5 becomes 10.5 * 120 / 96 =
  // 13.125 and so 13. Without a view the resolution is taken as 96, which leaves the scale at 1.
  const script_value xv = arg(argc, argv, 0), yv = arg(argc, argv, 1);
  const double x = value_is_undefined(xv) ? 0 : js_to_double(c.ctx, xv);
  const double y = value_is_undefined(yv) ? 0 : js_to_double(c.ctx, yv);
  html::view* v = c.get_view();
  const gool::point ppi = v ? v->pixels_per_inch() : gool::point(96, 96);
  return gool::point(saturate_to_int32(x * ppi.x / 96.0), saturate_to_int32(y * ppi.y / 96.0));
}

script_value element_from_point(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = hit_element(c, this_value);
  // The arguments are converted before the layout is updated, because converting an object can run
  // its valueOf, and that script may change the tree. The hit test then works on the layout as it
  // is after such changes.
  const gool::point p = device_point(c, argc, argv);
  html::view* v = c.get_view();
  if (!v) return value_null;
  v->update_layout_now();
  return checked(element_to_js(c.ctx, el->element_at(v, p, 0)));
}

script_value element_range_from_point(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = hit_element(c, this_value);
  const gool::point p = device_point(c, argc, argv);
  html::view* v = c.get_view();
  if (!v) return value_null;
  v->update_layout_now();
  // A point that hits nothing has no position under it, and only a text
  // position counts: an element's own start is no hit.
  if (!el->element_at(v, p, 0)) return value_null;
  const html::bookmark at = el->bookmark_at(v, p);
  if (!at.valid() || !at.target->is_text()) return value_null;
  // The same position serves as start and end, so the range is collapsed.
  return checked(range_to_js(c.ctx, at, at));
}

// ---- box ----

enum class box_part { none, inner, border, padding, margin, client, content, clip, caret, selection, icon };

// No argument at all gives `none` and so an empty rectangle, while an explicit undefined means the
// inner box. A name missing from the table gives `none` as well, without an exception.
box_part part_of(xcontext& c, int argc, script_value* argv) {
  if (argc < 1) return box_part::none;
  if (value_is_undefined(argv[0])) return box_part::inner;
  const tool::string name = js_to_string(c.ctx, argv[0]);
  static constexpr struct {
    const char* name;
    box_part part;
  } parts[] = {{"inner", box_part::inner},     {"border", box_part::border}, {"padding", box_part::padding},
               {"margin", box_part::margin},   {"client", box_part::client}, {"content", box_part::content},
               {"clip", box_part::clip},       {"caret", box_part::caret},   {"selection", box_part::selection},
               {"icon", box_part::icon}};
  // The names are compared exactly, so "Border" is not "border".
  for (const auto& p : parts)
    if (std::strcmp(name.c_str(), p.name) == 0) return p.part;
  return box_part::none;
}

// The rectangle of a part in element-local device pixels (the content box's
// top-left corner at 0, 0).
gool::rect part_rect(html::view* v, html::element* el, box_part part) {
  if (!v) return gool::rect();
  switch (part) {
    case box_part::inner: return el->content_box(v, html::element::space_self);
    case box_part::border: return el->border_box(v, html::element::space_self);
    case box_part::padding: return el->padding_box(v, html::element::space_self);
    case box_part::margin: return el->margin_box(v, html::element::space_self);
    case box_part::client: {
      // The padding box less what scrollbars take: the visible page.
      gool::rect r = el->padding_box(v, html::element::space_self);
      html::scroll_info info;
      // The left and top edges stay, and the other two are measured from them: a padding box
      // starting at -5 with a page 185 wide ends at 180.
      if (el->get_scroll_info(v, info)) r = gool::rect(r.left, r.top, r.left + info.page.width, r.top + info.page.height);
      return r;
    }
    case box_part::content: {
      html::scroll_info info;
      if (!el->get_scroll_info(v, info)) return el->content_box(v, html::element::space_self);
      // Moved against the scroll position, so the rectangle stays relative to the element's own
      // origin: content that starts at 0 and is scrolled down by 40 starts at -40. An element
      // without scroll data uses its content box, above.
      return info.content.moved(-info.pos.x, -info.pos.y);
    }
    case box_part::clip: return el->clip_box(v);
    case box_part::caret: {
      gool::rect r;
      // The element's behaviors are asked for the caret; when none reports one, the result is
      // empty and not whatever `r` may hold.
      return el->behaviors_caret_box(v, r) ? r : gool::rect();
    }
    case box_part::selection: return selection_box(v, el);
    case box_part::icon: return icon_box(el);
    case box_part::none: break;
  }
  return gool::rect();
}

gool::point doc_pos(html::view* v, html::element* el) {
  html::document* d = el->get_document();
  // The document itself, and an element that has no document, count as being at 0, 0.
  return d && d != el ? el->pos_relative_to(v, d) : gool::point();
}

// Works in three steps: takes the part's rectangle in element-local device pixels, moves it by the
// offset that `origin` calls for, and scales it to dips unless device pixels are wanted. The
// arguments are the part, the origin (an element or a word) and the device-pixel flag.
script_value element_box(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = this_element(c.ctx, this_value);
  html::view* v = c.get_view();
  if (v) v->update_layout_now();
  const box_part part = part_of(c, argc, argv);
  gool::rect r = part_rect(v, el, part);
  bool device_pixels = false;
  const script_value origin = arg(argc, argv, 1);
  // With no view or no valid part there is nothing to place, so the origin argument is not even
  // converted to text.
  if (v && part != box_part::none) {
    gool::point offset;
    // Nodes are tried before words, because converting a node to text would turn it into a word
    // that matches nothing. With an undefined origin or an unknown word the offset stays 0, 0 and
    // the rectangle stays local to the element.
    if (js_to_node_or_null(origin)) {
      html::element* other = js_to_element(c.ctx, origin);
      if (other) offset = el->pos_relative_to(v, other);
    } else if (!value_is_undefined(origin)) {
      const tool::string name = js_to_string(c.ctx, origin);
      const auto is = [&](const char* word) { return std::strcmp(name.c_str(), word) == 0; };
      html::element* parent = el->parent_element();
      if (is("window")) {
        offset = el->view_pos(v);
      } else if (is("document")) {
        offset = doc_pos(v, el);
      } else if (is("parent") || is("content")) {
        if (parent) {
          // The offset from the parent is the difference of two document positions: 120, 80 for
          // the element and 100, 50 for its parent give 20, 30.
          const gool::point a = doc_pos(v, el), b = doc_pos(v, parent);
          offset = gool::point(a.x - b.x, a.y - b.y);
          if (is("content")) {
            // "content" also adds the parent's scroll position, so the result does not shift as
            // the parent scrolls. That position is scaled from dips to device pixels first: 40 at
            // 120 pixels per inch adds 50.
            const gool::point s = parent->scroll_position(v);
            const gool::point ppi = v->pixels_per_inch();
            offset.x += saturate_to_int32(s.x * ppi.x / 96.0);
            offset.y += saturate_to_int32(s.y * ppi.y / 96.0);
          }
        }
      } else if (is("container")) {
        // An element without a containing block keeps the offset 0, 0.
        if (el->containing_block(v)) offset = el->pos_in_container(v);
      } else if (is("screen")) {
        offset = el->screen_pos(v);
        // Screen coordinates come back in device pixels by default; the other origins default to
        // dips.
        device_pixels = true;
      }
    }
    r = r.moved(offset.x, offset.y);
  }
  const script_value flag = arg(argc, argv, 2);
  // An explicit flag overrides the default chosen by the origin, in both directions, so false with
  // "screen" gives dips.
  if (!value_is_undefined(flag)) device_pixels = c.value_to_bool(flag);
  if (device_pixels || !v) return checked(rect_to_js(c.ctx, gool::rectf(float(r.left), float(r.top), float(r.right),
                                                                         float(r.bottom))));
  const gool::point ppi = v->pixels_per_inch();
  // The reverse of the scaling in device_point, but without rounding: at 120 pixels per inch the
  // factor is 0.8, and an edge at 126 becomes 100.8. A resolution that is not positive leaves the
  // numbers unscaled and avoids a division by zero.
  const double sx = ppi.x > 0 ? 96.0 / ppi.x : 1.0, sy = ppi.y > 0 ? 96.0 / ppi.y : 1.0;
  return checked(rect_to_js(c.ctx, gool::rectf(float(r.left * sx), float(r.top * sy), float(r.right * sx),
                                               float(r.bottom * sy))));
}

// Several names share one function, so a change to element_query_first affects both querySelector
// and "$". getElementsByTagName runs element_query_all, so its argument is read as a selector, in
// which a plain tag name is already valid.
const function_list_entry query_members[] = {
    list_entry_function("querySelector", native_entry<element_query_first>, 1),
    list_entry_function("querySelectorAll", native_entry<element_query_all>, 1),
    list_entry_function("$", native_entry<element_query_first>, 1),
    list_entry_function("$$", native_entry<element_query_all>, 1),
    list_entry_function("$p", native_entry<element_closest>, 1),
    list_entry_function("$o", native_entry<element_closest_through_owners>, 1),
    list_entry_function("$is", native_entry<element_matches>, 1),
    list_entry_function("closest", native_entry<element_closest>, 1),
    list_entry_function("matches", native_entry<element_matches>, 1),
    list_entry_function("getElementsByClassName", native_entry<element_by_class_name>, 1),
    list_entry_function("getElementsByTagName", native_entry<element_query_all>, 1),
    list_entry_function("getElementsByName", native_entry<element_by_name>, 1),
    list_entry_function("getAttribute", native_entry<element_get_attribute>, 1),
    list_entry_function("getAttributeNames", native_entry<element_get_attribute_names>, 0),
    list_entry_function("setAttribute", native_entry<element_set_attribute>, 2),
    list_entry_function("removeAttribute", native_entry<element_remove_attribute>, 1),
    list_entry_function("hasAttribute", native_entry<element_has_attribute>, 1),
    list_entry_function("hasAttributes", native_entry<element_has_attributes>, 0),
    list_entry_function("elementFromPoint", native_entry<element_from_point>, 2),
    list_entry_function("rangeFromPoint", native_entry<element_range_from_point>, 2),
    list_entry_function("box", native_entry<element_box>, 3),
};

}  // namespace

void define_element_query_members(xcontext& c) {
  const script_value proto = get_class_prototype(c.ctx, dom_ids().element);
  // The members go on the prototype, so all element wrappers that use it share them. If there is
  // no prototype object, nothing is defined; the reference is released either way.
  if (value_is_object(proto)) define_function_list(c.ctx, proto, query_members, int(std::size(query_members)));
  release_value(c.ctx, proto);
}

gool::rect selection_box(html::view* v, html::element* el) {
  if (!v) return gool::rect();
  html::selection_ctx* sel = nullptr;
  // The walk stops at the first behavior that offers a selection context; an element without one
  // has no selection box.
  for (tool::handle<html::ctl> b = el->behaviors; b && !sel; b = html::next_of(b)) sel = b->as_selection_ctx();
  if (!sel) return gool::rect();
  gool::rect out;
  bool any = false;
  // Carets may be thin: a rectangle counts when it has any height.
  auto take = [&](const gool::rect& r) {
    if (r.bottom <= r.top || r.right < r.left) return;
    // The first rectangle is taken as it is. Uniting it with the empty starting value would
    // stretch the result to 0, 0.
    if (!any) out = r;
    else out = gool::rect(std::min(out.left, r.left), std::min(out.top, r.top), std::max(out.right, r.right),
                          std::max(out.bottom, r.bottom));
    any = true;
  };
  switch (sel->selection_kind(v)) {
    case html::selection_caret:
    case html::selection_text:
      // For text, the two ends are measured and united: a caret at 10, 0, 10, 20 and an anchor at
      // 50, 20, 50, 40 give 10, 0, 50, 40. A single valid end is enough for a result.
      if (sel->caret.valid()) take(sel->caret.caret_rect_in_view(v));
      if (sel->anchor.valid()) take(sel->anchor.caret_rect_in_view(v));
      break;
    case html::selection_element:
    case html::selection_cells:
      // The list can hold empty entries, which are skipped.
      for (const auto& selected : sel->selected_elements)
        if (selected) take(selected->border_box(v, html::element::space_view));
      break;
    default: return gool::rect();
  }
  if (!any) return gool::rect();
  // The rectangles were collected in view coordinates, but part_rect promises element-local ones,
  // so the element's own view position is subtracted from all four edges.
  const gool::point origin = el->view_pos(v);
  return gool::rect(out.left - origin.x, out.top - origin.y, out.right - origin.x, out.bottom - origin.y);
}

gool::rect icon_box(html::element* el) {
  const html::layout_data* ld = el->layout_record();
  // Compared by address: an element that has only the shared empty layout record gets an empty
  // rectangle.
  return ld == html::layout_data::empty_instance() ? gool::rect() : ld->marker_area;
}

}  // namespace vjs
