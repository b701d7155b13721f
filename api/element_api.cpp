/*
 * Turns the opaque element and node handles of the C API into DOM objects, does the requested work
 * and answers with a status code. A call that changes a tree or runs a query usually checks its
 * arguments, takes counted handles on the element and its view, and runs the work on the view's
 * thread through in_view. Simple reads mostly run on the caller's thread. Creating and cloning
 * give the host one external reference, which it returns with element_unuse or node_release, while
 * lookups and tree steps add none. Text reaches the host mostly through receiver callbacks.
 */
#include "api/element_api.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "api/element_call.h"
#include "api/engine_api.h"
#include "gool/graphics.h"
#include "html/css/selector_query.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/html_emit.h"
#include "html/dom/html_ostream.h"
#include "html/css/element_style.h"
#include "html/behavior/highlighter.h"
#include "html/dom/ctl.h"
#include "html/dom/names.h"
#include "html/dom/node.h"
#include "tool/hash_table.h"
#include "tool/utf8.h"

namespace api {

namespace {

constexpr int32_t ok = VORLIX_OK;
constexpr int32_t invalid_window = VORLIX_INVALID_WINDOW;
constexpr int32_t invalid_handle = VORLIX_INVALID_HANDLE;
constexpr int32_t passive_handle = VORLIX_PASSIVE_HANDLE;
constexpr int32_t invalid_parameter = VORLIX_INVALID_PARAMETER;
constexpr int32_t operation_failed = VORLIX_OPERATION_FAILED;
// A valid request with nothing to give, such as a missing attribute or no next sibling. Hosts can
// tell it from both success and an error.
constexpr int32_t not_handled = VORLIX_OK_NOT_HANDLED;

// A node handle is the object's address, so these are plain casts: no lookup, no check that the
// node is still alive, and no change to its reference count.
html::node* node_of(vorlix_node n) { return reinterpret_cast<html::node*>(n); }
vorlix_node node_handle_of(html::node* n) { return reinterpret_cast<vorlix_node>(n); }

// Runs `work` on the view's thread, waiting for it; its answer is the result.
template <typename F>
int32_t in_view(html::view* v, F&& work) {
  // The result and the work are captured by reference from this frame, so this relies on
  // call_in_ui_thread not returning before the work is done. A false answer from it hides the
  // work's own status behind operation_failed.
  int32_t result = ok;
  if (!v->call_in_ui_thread([&] {
        result = work();
        return true;
      }))
    return operation_failed;
  return result;
}

// Runs `work` on the view's thread when there is a view, else here.
template <typename F>
int32_t in_view_or_here(html::view* v, F&& work) {
  // Work passed here must cope with a null view, because an element or node outside a document
  // window is changed directly on the caller's thread.
  return v ? in_view(v, std::forward<F>(work)) : work();
}

// Null and empty text look the same after this, so callers for which null means remove must test
// the original pointer.
tool::wchars wide(const vorlix_wchar* text) { return text ? tool::wchars::from_cstr(text) : tool::wchars(); }

// The text is lent only for the receiver's call, and callers may pass temporaries, so the host
// must copy what it keeps. The length leaves out the terminator.
void give_wide(vorlix_wide_receiver receiver, void* param, const tool::ustring& text) {
  receiver(text.c_str(), uint32_t(text.length()), param);
}
void give_narrow(vorlix_narrow_receiver receiver, void* param, const tool::string& text) {
  receiver(text.c_str(), uint32_t(text.length()), param);
}

// Tag names handed out by pointer: one stored copy per tag for the process.
const char* stored_tag_name(int32_t tag) {
  static std::mutex lock;
  static tool::hash_table<int32_t, tool::string> names(64);
  // Held over both the lookup and the fill, since calls from several threads share the table.
  std::lock_guard<std::mutex> guard(lock);
  tool::string* slot = names.get_ptr(tag, true);
  if (!slot) return "";
  // An empty slot marks a tag that has not been asked for yet, so its name is fetched at the first
  // request and reused afterwards.
  if (slot->is_empty()) *slot = html::tag_name(tag);
  return slot->c_str();
}

}  // namespace

int32_t element_use(vorlix_element e) {
  if (!e) return invalid_handle;
  // Each use must be paired with one element_unuse. The reference keeps the element alive for the
  // host even after it leaves the tree.
  element_of(e)->ext_add_ref();
  return ok;
}

// After giving back its last reference the host must not use the handle again, because the element
// may be gone.
int32_t element_unuse(vorlix_element e) {
  if (!e) return invalid_handle;
  (void)element_of(e)->ext_release();
  return ok;
}

namespace {

// The window functions' frame: no view gives 1, a null out 4.
template <typename F>
int32_t window_query(vorlix_window w, vorlix_element* out, F&& find) {
  tool::handle<html::view> v = view_of(w);
  if (!v) return invalid_window;
  if (!out) return invalid_parameter;
  // Finding nothing still gives ok, so a window without a focused element is not an error; the
  // host has to look at the output.
  return in_view(v.ptr(), [&] {
    *out = handle_of(find(v.ptr()));
    return ok;
  });
}

}  // namespace

int32_t window_root_element(vorlix_window w, vorlix_element* out) {
  return window_query(w, out, [](html::view* v) -> html::element* { return v->root.ptr(); });
}

int32_t window_focus_element(vorlix_window w, vorlix_element* out) {
  return window_query(w, out, [](html::view* v) { return v->focus.ptr(); });
}

int32_t window_highlighted_element(vorlix_window w, vorlix_element* out) {
  return window_query(w, out, [](html::view* v) { return html::behavior::get_highlighted(v); });
}

int32_t window_set_highlighted_element(vorlix_window w, vorlix_element e) {
  tool::handle<html::view> v = view_of(w);
  if (!v) return invalid_window;
  tool::handle<html::element> el(e ? element_of(e) : nullptr);
  // An element of another view cannot carry this view's overlay: that is a
  // failure, not a highlight.
  return in_view(v.ptr(), [&] {
    const bool marked = html::behavior::highlight_element(v.ptr(), el.ptr());
    // A null element is a valid request, so it succeeds whatever highlight_element answers. Only a
    // real element that could not be marked is a failure.
    return marked || !el ? ok : operation_failed;
  });
}

int32_t window_element_at(vorlix_window w, vorlix_point point, vorlix_element* out) {
  return window_query(w, out, [point](html::view* v) { return v->element_at(gool::point(point.x, point.y)); });
}

// Kept apart from window_query because here a uid that matches nothing must fail and leave the
// output alone.
int32_t window_element_by_uid(vorlix_window w, uint32_t uid, vorlix_element* out) {
  tool::handle<html::view> v = view_of(w);
  if (!v) return invalid_window;
  if (!out) return invalid_parameter;
  return in_view(v.ptr(), [&] {
    html::node* found = v->root ? v->root->find_by_uid(int32_t(uid)) : nullptr;
    // Uids are searched among nodes, so the match can be something other than an element; that
    // counts as not found.
    if (!found || !found->is_element()) return operation_failed;
    *out = handle_of(static_cast<html::element*>(found));
    return ok;
  });
}

// Counts element children only. For a paragraph holding text, a bold element and more text this
// gives 1, while node_child_count gives 3.
int32_t element_child_count(vorlix_element e, uint32_t* count) {
  if (!e) return invalid_handle;
  if (!count) return invalid_parameter;
  *count = uint32_t(element_of(e)->element_child_count());
  return ok;
}

int32_t element_nth_child(vorlix_element e, uint32_t n, vorlix_element* out) {
  if (!e) return invalid_handle;
  html::element* el = element_of(e);
  // With no element children the count is 0, so every n is refused. The output is written only for
  // an index that exists.
  if (!out || n >= uint32_t(el->element_child_count())) return invalid_parameter;
  *out = handle_of(el->nth_element_child(int32_t(n)));
  return ok;
}

// An element that is not attached gives ok with a null parent, unlike node_parent, which answers
// not_handled.
int32_t element_parent(vorlix_element e, vorlix_element* out) {
  if (!e) return invalid_handle;
  if (!out) return invalid_parameter;
  html::element* el = element_of(e);
  *out = el->is_attached() ? handle_of(el->parent_element()) : nullptr;
  return ok;
}

// The position is among element siblings. An element without a parent gives 0, the same as a first
// child, so 0 alone does not prove that there is a parent.
int32_t element_index(vorlix_element e, uint32_t* index) {
  if (!e) return invalid_handle;
  if (!index) return invalid_parameter;
  html::element* el = element_of(e);
  *index = el->parent_element() ? uint32_t(el->element_index()) : 0;
  return ok;
}

int32_t element_uid(vorlix_element e, uint32_t* uid) {
  if (!e) return invalid_handle;
  if (!uid) return invalid_parameter;
  *uid = uint32_t(element_of(e)->uid());
  return ok;
}

int32_t element_select(vorlix_element e, const vorlix_wchar* selector, vorlix_element_receiver receiver, void* param) {
  if (!e) return invalid_handle;
  if (!selector || !receiver) return invalid_parameter;
  tool::handle<html::element> el(element_of(e));
  html::view* v = el->get_view();
  if (!v) return passive_handle;
  // Keeps the view alive while this thread waits for the work on the view's thread. The same local
  // appears in the other calls below for the same reason.
  tool::handle<html::view> hold(v);
  return in_view(v, [&] {
    // All matches are collected as counted handles before the receiver is called, so a receiver
    // that changes the tree neither disturbs the loop nor frees an element still to be reported.
    tool::array<tool::handle<html::element>> found;
    html::find_all_elements(v, found, el.ptr(), wide(selector));
    // The receiver runs on the view's thread. A non-zero answer ends the walk early, and the call
    // still reports ok.
    for (const tool::handle<html::element>& match : found)
      if (receiver(handle_of(match.ptr()), param)) break;
    return ok;
  });
}

// Converts the selector from UTF-8 and passes on to element_select, which also makes the receiver
// check. The converted text lives until that call returns.
int32_t element_select_narrow(vorlix_element e, const char* selector, vorlix_element_receiver receiver, void* param) {
  if (!e) return invalid_handle;
  if (!selector) return invalid_parameter;
  const tool::ustring text = tool::from_utf8(tool::chars::from_cstr(selector));
  return element_select(e, text.c_str(), receiver, param);
}

int32_t element_closest(vorlix_element e, const vorlix_wchar* selector, uint32_t depth, vorlix_element* out) {
  if (!e) return invalid_handle;
  if (!selector || !out) return invalid_parameter;
  tool::handle<html::element> el(element_of(e));
  html::view* v = el->get_view();
  if (!v) return passive_handle;
  tool::handle<html::view> hold(v);
  return in_view(v, [&] {
    // The search takes a signed limit, so larger depths are clamped: 0xFFFFFFFF becomes INT32_MAX
    // and does not turn into -1.
    const int32_t limit = depth > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(depth);
    *out = handle_of(html::closest(el.ptr(), wide(selector), limit));
    return ok;
  });
}

int32_t element_closest_narrow(vorlix_element e, const char* selector, uint32_t depth, vorlix_element* out) {
  if (!e) return invalid_handle;
  if (!selector) return invalid_parameter;
  const tool::ustring text = tool::from_utf8(tool::chars::from_cstr(selector));
  return element_closest(e, text.c_str(), depth, out);
}

int32_t element_create(const char* tag, const vorlix_wchar* text, vorlix_element* out) {
  if (!tag || !out) return invalid_parameter;
  int32_t id = html::tag_id(tool::string(tag), false);
  // An unknown tag name does not fail the call; the element is created with tag id 0.
  if (id < 0) id = 0;
  tool::handle<html::element> el = html::element::create(id);
  if (!el) return operation_failed;
  if (text && *text) el->append_child(html::text::create(wide(text)).ptr(), nullptr);
  // This is the host's reference. The local handle lets go on return, and without this the new
  // element would be freed before the host could use it.
  el->ext_add_ref();
  *out = handle_of(el.ptr());
  return ok;
}

int32_t element_clone(vorlix_element e, vorlix_element* out) {
  if (!e) return invalid_handle;
  if (!out) return invalid_parameter;
  tool::handle<html::node> copy = element_of(e)->clone();
  if (!copy || !copy->is_element()) return operation_failed;
  // The copy is in no child list, so it must not claim a parent. The host gets a free-standing
  // element and the reference taken on the next line.
  copy->reset_parent();
  copy->ext_add_ref();
  *out = handle_of(static_cast<html::element*>(copy.ptr()));
  return ok;
}

int32_t element_insert(vorlix_element e, vorlix_element parent, uint32_t index) {
  if (!e || !parent) return invalid_handle;
  tool::handle<html::element> el(element_of(e)), to(element_of(parent));
  html::view* v = to->get_view();
  // A parent outside a view is reported as an invalid handle here, not as a passive one.
  if (!v) return invalid_handle;
  tool::handle<html::view> hold(v);
  return in_view(v, [&] {
    const uint32_t count = uint32_t(to->element_child_count());
    // The index counts element children, and any index at or past the count appends, so a very
    // large number is a simple way to say last.
    if (index < count) {
      // Before that element child: text and comments before it stay before.
      html::element* at = to->nth_element_child(int32_t(index));
      // The element index is translated to a node index. With children text, A, text, B, index 1
      // finds B, whose node index is 3, and the new element goes there, after the second text.
      to->insert_child(at->node_index(), el.ptr(), v);
    } else {
      to->append_child(el.ptr(), v);
    }
    return ok;
  });
}

int32_t element_detach(vorlix_element e) {
  if (!e) return invalid_handle;
  tool::handle<html::element> el(element_of(e));
  html::element* parent = el->parent_element();
  // An element without a parent is already detached, so repeating the call succeeds.
  if (!parent) return ok;
  // The parent is held because its update is requested after the child has been removed, when the
  // element no longer leads to it.
  tool::handle<html::element> hold_parent(parent);
  html::view* v = parent->get_view();
  if (!v) {
    (void)el->remove(true, nullptr);
    return ok;
  }
  tool::handle<html::view> hold(v);
  return in_view(v, [&] {
    (void)el->remove(true, nullptr);  // kept: the caller may insert it elsewhere
    (void)v->add_to_update(hold_parent.ptr(), 5);
    return ok;
  });
}

int32_t element_delete(vorlix_element e) {
  if (!e) return invalid_handle;
  tool::handle<html::element> el(element_of(e));
  html::view* v = el->get_view();
  if (!v) {
    (void)el->remove(true, nullptr);
    return ok;
  }
  tool::handle<html::view> hold(v);
  return in_view(v, [&] {
    // The parent has to be read before the removal, since afterwards the element no longer has
    // one. Then remove gets the view, unlike in element_detach, where it gets null and the element
    // is kept for reuse.
    if (html::element* parent = el->parent_element()) (void)v->add_to_update(parent, 5);
    (void)el->remove(true, v);
    return ok;
  });
}

// Sorts the element children in the half-open range from first to end. Text and comment nodes do
// not count towards these indexes and stay where they are.
int32_t element_sort_children(vorlix_element e, uint32_t first, uint32_t end, vorlix_element_comparator comparator,
                              void* param) {
  if (!e) return invalid_handle;
  if (!comparator) return invalid_parameter;
  tool::handle<html::element> el(element_of(e));
  html::view* v = el->get_view();
  if (!v) return passive_handle;
  tool::handle<html::view> hold(v);
  return in_view(v, [&] {
    // Parallel to items: places[i] is the slot that items[i] came from. For children text, C, A,
    // comment, B the places are 1, 2 and 4, and sorting everything puts A, B and C into those
    // slots.
    tool::array<int32_t> places;  // node positions of the element children
    tool::array<tool::handle<html::element>> items;
    for (int32_t i = 0; i < el->children.length(); ++i) {
      html::node* n = el->children[i].ptr();
      if (!n || !n->is_element()) continue;
      places.push(i);
      items.push(tool::handle<html::element>(static_cast<html::element*>(n)));
    }
    const uint32_t count = uint32_t(items.length());
    // Both ends are clamped to the count, so with 5 elements a range of 2 to 0xFFFFFFFF sorts the
    // last three. An empty or reversed range succeeds and changes nothing.
    first = std::min(first, count);
    end = std::min(end, count);
    if (first >= end) return ok;
    // The host's comparator must give a consistent order, as std::sort requires, with a negative
    // answer for a before b. Elements that compare equal may change places, because std::sort is
    // not stable.
    std::sort(items.begin() + first, items.begin() + end,
              [&](const tool::handle<html::element>& a, const tool::handle<html::element>& b) {
                return comparator(handle_of(a.ptr()), handle_of(b.ptr()), param) < 0;
              });
    for (uint32_t i = first; i < end; ++i) {
      // The items array still holds every element, so overwriting a slot cannot free one that is
      // yet to be placed. Each element's stored position is updated together with its slot.
      el->children[places[int32_t(i)]] = tool::handle<html::node>(items[int32_t(i)].ptr());
      items[int32_t(i)]->set_parent(el.ptr(), places[int32_t(i)]);
    }
    // Announced once, after all slots and stored positions agree again, so nothing reacts to a
    // half-sorted list.
    el->children_changed(v, 0xF, true);
    v->refresh_element(el.ptr());
    return ok;
  });
}

int32_t element_swap(vorlix_element a, vorlix_element b) {
  if (!a || !b) return invalid_handle;
  if (a == b) return invalid_parameter;
  tool::handle<html::element> ea(element_of(a)), eb(element_of(b));
  html::view* v = ea->get_view();
  if (!v) return passive_handle;
  tool::handle<html::view> hold(v);
  return in_view(v, [&] {
    // Both elements need a parent, and neither may contain the other, since the exchange would
    // then place an element inside itself.
    tool::handle<html::element> pa(ea->parent_element()), pb(eb->parent_element());
    if (!pa || !pb || ea->is_descendant_of(eb.ptr(), false) || eb->is_descendant_of(ea.ptr(), false))
      return operation_failed;
    // Both positions are read before either slot changes. For siblings at 1 and 3, b goes to slot
    // 1 and a to slot 3. The handles ea and eb matter here, as the first assignment takes a out of
    // its slot before it has a new one.
    const int32_t ia = ea->node_index(), ib = eb->node_index();
    pa->children[ia] = tool::handle<html::node>(eb.ptr());
    pb->children[ib] = tool::handle<html::node>(ea.ptr());
    eb->set_parent(pa.ptr(), ia);
    ea->set_parent(pb.ptr(), ib);
    pa->children_changed(v, 0xF, true);
    // Siblings share a parent, which is told only once.
    if (pb != pa) pb->children_changed(v, 0xF, true);
    return ok;
  });
}

int32_t element_get_html(vorlix_element e, int32_t outer, vorlix_byte_receiver receiver, void* param) {
  if (!e) return invalid_handle;
  if (!receiver) return invalid_parameter;
  html::ostream_8 out;
  if (outer) html::emit_html(out, element_of(e));
  else html::emit_children(out, element_of(e));
  // Taken before the zero is added, so the terminator is not counted: 5 bytes of markup are
  // reported as 5, with a zero after them.
  const int32_t length = out.data.length();
  out.data.push(0);
  receiver(out.data.begin(), uint32_t(length), param);
  return ok;
}

int32_t element_get_text(vorlix_element e, vorlix_wide_receiver receiver, void* param) {
  if (!e) return invalid_handle;
  if (!receiver) return invalid_parameter;
  give_wide(receiver, param, element_of(e)->text_content());
  return ok;
}

int32_t element_set_text(vorlix_element e, const vorlix_wchar* text, uint32_t length) {
  if (!e) return invalid_handle;
  tool::handle<html::element> el(element_of(e));
  html::view* v = el->get_view();
  if (!v) return passive_handle;
  // Null text means clear the text, whatever length came with it.
  if (!text) length = 0;
  // The slice takes a signed length, so a larger count would turn negative in the cast below.
  if (length > uint32_t(INT32_MAX)) return invalid_parameter;
  tool::handle<html::view> hold(v);
  return in_view(v, [&] {
    el->set_text(v, tool::wchars(text, int32_t(length)));
    return ok;
  });
}

int32_t element_attribute_count(vorlix_element e, uint32_t* count) {
  if (!e) return invalid_handle;
  if (!count) return invalid_parameter;
  *count = uint32_t(element_of(e)->attributes.size());
  return ok;
}

// The index follows the order of the stored list, so the name and the value for the same n belong
// together only as long as the attributes do not change between the two calls.
int32_t element_nth_attribute_name(vorlix_element e, uint32_t n, vorlix_narrow_receiver receiver, void* param) {
  if (!e) return invalid_handle;
  html::element* el = element_of(e);
  if (!receiver || n >= uint32_t(el->attributes.size())) return invalid_parameter;
  give_narrow(receiver, param, html::attribute_name(el->attributes.items[int32_t(n)].id));
  return ok;
}

int32_t element_nth_attribute_value(vorlix_element e, uint32_t n, vorlix_wide_receiver receiver, void* param) {
  if (!e) return invalid_handle;
  html::element* el = element_of(e);
  if (!receiver || n >= uint32_t(el->attributes.size())) return invalid_parameter;
  give_wide(receiver, param, el->attributes.items[int32_t(n)].value);
  return ok;
}

int32_t element_get_attribute(vorlix_element e, const char* name, vorlix_wide_receiver receiver, void* param) {
  if (!e) return invalid_handle;
  if (!name || !receiver) return invalid_parameter;
  const int32_t id = html::attribute_id_str(tool::string(name));
  tool::ustring value;
  // A name without a usable id and an attribute that is not set give the same answer, and the
  // receiver is not called. The host can thus tell a missing attribute from an empty one.
  if (id <= 0 || !element_of(e)->attributes.try_get(id, value)) return not_handled;
  give_wide(receiver, param, value);
  return ok;
}

int32_t element_set_attribute(vorlix_element e, const char* name, const vorlix_wchar* value) {
  if (!e) return invalid_handle;
  if (!name) return invalid_parameter;
  tool::handle<html::element> el(element_of(e));
  const int32_t id = html::attribute_id(name);
  html::view* v = el->get_view();
  tool::handle<html::view> hold(v);
  const tool::ustring text(wide(value));
  return in_view_or_here(v, [&] {
    // A null value removes the attribute, while an empty string sets it to empty. The original
    // pointer is tested because the converted text cannot show the difference.
    if (value) (void)el->set_attribute(id, text.chars(), v);
    else (void)el->remove_attribute(id, v);
    return ok;
  });
}

int32_t element_clear_attributes(vorlix_element e) {
  if (!e) return invalid_handle;
  element_of(e)->attributes = html::attribute_list();  // directly: no hooks, no restyle
  return ok;
}

// The pointer comes from the shared table and not from the element, so the host has nothing to
// free.
int32_t element_tag(vorlix_element e, const char** out) {
  if (!e) return invalid_handle;
  if (!out) return invalid_parameter;
  *out = stored_tag_name(element_of(e)->tag_id());
  return ok;
}

int32_t element_tag_cb(vorlix_element e, vorlix_narrow_receiver receiver, void* param) {
  if (!e) return invalid_handle;
  if (!receiver) return invalid_parameter;
  give_narrow(receiver, param, html::tag_name(element_of(e)->tag_id()));
  return ok;
}

int32_t element_set_html(vorlix_element e, const uint8_t* html, uint32_t length, uint32_t where) {
  if (!e) return invalid_handle;
  // Empty markup is refused, so this call cannot be used to clear an element by passing a zero
  // length.
  if (!html || !length || length > uint32_t(INT32_MAX)) return invalid_parameter;
  tool::handle<html::element> el(element_of(e));
  html::view* v = el->get_view();
  if (!v) return invalid_window;
  // Positions 0 to 5 are passed on to insert_html. A larger one reports ok and changes nothing.
  if (where > 5) return ok;
  tool::handle<html::view> hold(v);
  return in_view(v, [&] {
    return v->insert_html(el.ptr(), int32_t(where), tool::wchars(), tool::bytes(html, int32_t(length))) ? ok
                                                                                                       : operation_failed;
  });
}

int32_t element_get_state(vorlix_element e, uint32_t* bits) {
  if (!e) return invalid_handle;
  if (!bits) return invalid_parameter;
  *bits = element_of(e)->state.low;
  return ok;
}

int32_t element_set_state(vorlix_element e, uint32_t set, uint32_t clear, int32_t) {
  if (!e) return invalid_handle;
  tool::handle<html::element> el(element_of(e));
  html::view* v = el->get_view();
  tool::handle<html::view> hold(v);
  return in_view_or_here(v, [&] {
    // Setting comes before clearing, so a bit given in both masks ends up cleared.
    if (set) (void)el->set_state(v, set);
    if (clear) (void)el->clear_state(v, clear);
    return ok;
  });
}

int32_t element_is_visible(vorlix_element e, int32_t* out) {
  // Skipped for a null element, so that in_element_view decides the answer for a null handle. The
  // other calls built on it follow the same pattern.
  if (e && !out) return invalid_parameter;
  return in_element_view(e, passive_handle, [&](html::element* el, html::view* v) {
    *out = el->is_visible_chain(v, nullptr) ? 1 : 0;
    return ok;
  });
}

// Looks at the element's own disabled bit only; a disabled ancestor does not change the answer.
// The element must be in a view even though the view itself is not consulted.
int32_t element_is_enabled(vorlix_element e, int32_t* out) {
  if (!e) return invalid_handle;
  if (!out) return invalid_parameter;
  tool::handle<html::element> el(element_of(e));
  html::view* v = el->get_view();
  if (!v) return passive_handle;
  *out = (el->state.low & html::STATE_DISABLED) ? 0 : 1;
  return ok;
}

// The arguments select the request: a null name clears all runtime styles, a name of the form
// var(name) sets a CSS variable, a null value removes one property, and anything else sets one
// property from text.
int32_t element_set_style_attribute(vorlix_element e, const char* name, const vorlix_wchar* value) {
  if (!e) return invalid_handle;
  tool::handle<html::element> el(element_of(e));
  html::view* v = el->get_view();
  if (!v || !el->get_document()) return passive_handle;
  tool::handle<html::view> hold(v);
  const tool::string property(name ? name : "");
  const tool::ustring text(wide(value));
  return in_view(v, [&] {
    // Tests the original pointer, since the copied name is merely empty when null was passed.
    if (!name) {
      html::clear_runtime_style(*el);
      (void)v->add_to_update(el.ptr(), 2);
      return ok;
    }
    const tool::chars n = property.chars();
    // "var(name)": a CSS variable of the element.
    if (n.size() > 5 && n.starts_with(tool::chars("var(")) && n[n.size() - 1] == ')') {
      // A variable cannot be removed through this call: it needs a value, and text that parses to
      // undefined is refused as well.
      if (!value) return invalid_parameter;
      const tool::value parsed = tool::value::parse(text);
      if (parsed.is_undefined()) return invalid_parameter;
      (void)html::set_css_variable(*el, v, n.substr(4, n.size() - 5), parsed, true);
      return ok;
    }
    if (!value) {
      // An unknown property name has no id, so there is nothing to remove and the call still
      // succeeds.
      const int32_t id = html::css_property_id(property);
      if (id > 0) (void)html::remove_runtime_style_property(*el, id);
      return ok;
    }
    (void)html::set_runtime_style_text(*el, n, text.chars());
    return ok;
  });
}

int32_t element_get_style_attribute(vorlix_element e, const char* name, vorlix_wide_receiver receiver, void* param) {
  if (e && (!name || !receiver)) return invalid_parameter;
  return in_element_view(e, passive_handle, [&](html::element* el, html::view* v) {
    tool::value got;
    html::style* current = html::style_for_view(*el, v, el->get_document());
    if (current) (void)current->get_property_value_by_name(got, tool::chars::from_cstr(name));
    // The style is asked first, and only a name with two leading dashes falls back to variables.
    // For --gap the lookup tries --gap and then gap, and the first one that has a value is used.
    if (got.is_undefined() && name[0] == '-' && name[1] == '-') {
      // A CSS variable, stored under its name with or without the dashes.
      for (const char* n : {name, name + 2}) {
        const int32_t id = html::attribute_find_str(tool::string(n));
        if (id > 0 && html::get_css_variable(*el, v, id, got, current)) break;
      }
    }
    // The receiver is called even when nothing was found, with the undefined value turned into
    // text, so the host cannot read absence from the status.
    give_wide(receiver, param, got.to_string());
    return ok;
  });
}

int32_t element_control_kind(vorlix_element e, int32_t* kind) {
  if (e && !kind) return invalid_parameter;
  return in_element_view(e, invalid_handle, [&](html::element* el, html::view*) {
    // The first behavior whose kind is not 1 (host-defined) gives it.
    int32_t answer = 0;
    // An element with no behaviors, or only host-defined ones, reports 0. Skipping kind 1 keeps an
    // attached host procedure from hiding the control's own kind.
    for (tool::handle<html::ctl> b = el->behaviors; b; b = html::next_of(b))
      if (b->control_type() != 1) {
        answer = b->control_type();
        break;
      }
    *kind = answer;
    return ok;
  });
}

int32_t element_get_value(vorlix_element e, vorlix_value* out) {
  if (e && !out) return invalid_parameter;
  return in_element_view(e, invalid_handle, [&](html::element* el, html::view* v) {
    // The answer of the read is ignored, so the call reports ok even when no value was obtained.
    // The result is then assigned over the output, which must therefore already hold an
    // initialized value.
    tool::value got;
    (void)el->get_value_via_view(v, got, false);
    *reinterpret_cast<tool::value*>(out) = std::move(got);
    return ok;
  });
}

int32_t element_set_value(vorlix_element e, const vorlix_value* value) {
  if (e && !value) return invalid_parameter;
  return in_element_view(e, invalid_handle, [&](html::element* el, html::view* v) {
    (void)el->set_value_via_view(v, *reinterpret_cast<const tool::value*>(value), false);
    return ok;
  });
}

// A retired entry: it answers undefined and code 2.
int32_t element_expando_stub(vorlix_element e, vorlix_value* out) {
  if (e && !out) return invalid_parameter;
  // Clears the output even for a null element, so the host does not read a stale value after the
  // error.
  if (out) reinterpret_cast<tool::value*>(out)->clear();
  return invalid_handle;
}

// ---- nodes ----

int32_t node_add_ref(vorlix_node n) {
  if (!n) return invalid_handle;
  node_of(n)->ext_add_ref();
  return ok;
}

int32_t node_release(vorlix_node n) {
  if (!n) return invalid_handle;
  (void)node_of(n)->ext_release();
  return ok;
}

// An element is also a node, so the same object is handed back under the other handle type, with
// no reference added. Like the node calls below, this reports a null handle as an invalid
// parameter.
int32_t node_from_element(vorlix_element e, vorlix_node* out) {
  if (!e || !out) return invalid_parameter;
  *out = node_handle_of(node_of(e));
  return ok;
}

int32_t node_to_element(vorlix_node n, vorlix_element* out) {
  if (!n || !out) return invalid_parameter;
  // Text and comment nodes are no error: the answer is not_handled and the output keeps its old
  // content.
  if (!node_of(n)->is_element()) return not_handled;
  *out = handle_of(static_cast<html::element*>(node_of(n)));
  return ok;
}

namespace {

// Shared frame of the first, last, next and previous steps. At the end of a list the answer is
// not_handled and the output is untouched, so a host can walk siblings until the status is no
// longer ok.
template <typename F>
int32_t node_step(vorlix_node n, vorlix_node* out, F&& step) {
  if (!n || !out) return invalid_parameter;
  html::node* next = step(node_of(n));
  if (!next) return not_handled;
  *out = node_handle_of(next);
  return ok;
}

}  // namespace

int32_t node_first_child(vorlix_node n, vorlix_node* out) {
  return node_step(n, out, [](html::node* x) { return x->first_child(); });
}
int32_t node_last_child(vorlix_node n, vorlix_node* out) {
  return node_step(n, out, [](html::node* x) { return x->last_child(); });
}
int32_t node_next_sibling(vorlix_node n, vorlix_node* out) {
  return node_step(n, out, [](html::node* x) { return x->next_sibling(); });
}
int32_t node_prev_sibling(vorlix_node n, vorlix_node* out) {
  return node_step(n, out, [](html::node* x) { return x->prev_sibling(); });
}

int32_t node_parent(vorlix_node n, vorlix_element* out) {
  if (!n || !out) return invalid_parameter;
  html::node* x = node_of(n);
  // The attached check comes first, so a detached node reports no parent without asking for one.
  html::element* parent = x->is_attached() ? x->parent_element() : nullptr;
  if (!parent) return not_handled;
  *out = handle_of(parent);
  return ok;
}

int32_t node_nth_child(vorlix_node n, uint32_t index, vorlix_node* out) {
  if (!n || !out) return invalid_parameter;
  if (!node_of(n)->is_element()) return not_handled;
  html::element* el = static_cast<html::element*>(node_of(n));
  // The index runs over all child nodes, text and comments included, so it differs from the index
  // element_nth_child takes.
  if (index >= uint32_t(el->children.length())) return invalid_parameter;
  *out = node_handle_of(el->children[int32_t(index)].ptr());
  return ok;
}

// Nodes that cannot have children give 0 with ok, not an error.
int32_t node_child_count(vorlix_node n, uint32_t* count) {
  if (!n || !count) return invalid_parameter;
  html::node* x = node_of(n);
  *count = x->is_element() ? uint32_t(static_cast<html::element*>(x)->children.length()) : 0;
  return ok;
}

int32_t node_type(vorlix_node n, uint32_t* type) {
  if (!n || !type) return invalid_parameter;
  // Maps the node types to the numbers the API promises, so hosts do not depend on the internal
  // constants. Any other type leaves the output alone.
  switch (node_of(n)->node_type()) {
    case html::node::NODE_ELEMENT: *type = 0; return ok;
    case html::node::NODE_TEXT: *type = 1; return ok;
    case html::node::NODE_COMMENT: *type = 2; return ok;
    default: return not_handled;
  }
}

int32_t node_get_text(vorlix_node n, vorlix_wide_receiver receiver, void* param) {
  if (!n || !receiver) return invalid_parameter;
  html::node* x = node_of(n);
  // Elements are turned away here; their combined text comes from element_get_text.
  if (!x->is_text() && !x->is_comment()) return not_handled;
  give_wide(receiver, param, tool::ustring(x->text_chars()));
  return ok;
}

int32_t node_set_text(vorlix_node n, const vorlix_wchar* text, uint32_t length) {
  if (!n) return invalid_parameter;
  if (!text) length = 0;
  if (length > uint32_t(INT32_MAX)) return invalid_parameter;
  tool::handle<html::node> x(node_of(n));
  html::element* parent = x->parent_element();
  // The view is reached through the parent, so a loose text node is changed on the caller's
  // thread.
  html::view* v = parent ? parent->get_view() : nullptr;
  tool::handle<html::view> hold(v);
  return in_view_or_here(v, [&] {
    if (!x->is_text() && !x->is_comment()) return not_handled;
    (void)x->set_text_chars(tool::wchars(text, int32_t(length)), v);
    // The update is requested on the parent, because the changed text is laid out as part of that
    // element.
    if (v && parent) (void)v->add_to_update(parent, 5);
    return ok;
  });
}

int32_t node_insert(vorlix_node n, uint32_t where, vorlix_node what) {
  if (!n || !what) return invalid_parameter;
  tool::handle<html::node> at(node_of(n)), added(node_of(what));
  // A node that still has a parent is refused, so the host must remove it from its old place
  // before inserting it again.
  if (added->parent_element()) return invalid_handle;
  if (where > 3) return invalid_parameter;
  // Positions 0 and 1 mean before and after the given node and need its parent. Positions 2 and 3
  // mean last and first child and need the node itself to be an element.
  html::element* parent = where <= 1 ? at->parent_element() : nullptr;
  if (where <= 1 && !parent) return passive_handle;
  if (where >= 2 && !at->is_element()) return invalid_parameter;
  html::element* target = where <= 1 ? parent : static_cast<html::element*>(at.ptr());
  html::view* v = target->get_view();
  tool::handle<html::view> hold(v);
  tool::handle<html::element> hold_target(target);
  return in_view_or_here(v, [&] {
    switch (where) {
      // The position is read at the moment of insertion. For a node at index 2, the new one goes
      // to 2 when inserted before it and to 3 when inserted after it.
      case 0: target->insert_child(at->node_index(), added.ptr(), v); break;
      case 1: target->insert_child(at->node_index() + 1, added.ptr(), v); break;
      case 2: target->append_child(added.ptr(), v); break;
      default: target->insert_child(0, added.ptr(), v); break;
    }
    return ok;
  });
}

int32_t node_remove(vorlix_node n, int32_t finalize) {
  if (!n) return invalid_parameter;
  tool::handle<html::node> x(node_of(n));
  html::element* parent = x->parent_element();
  if (!parent) return ok;
  html::view* v = parent->get_view();
  tool::handle<html::view> hold(v);
  return in_view_or_here(v, [&] {
    // Requested before the removal, while the node is still in the parent's list.
    if (v) (void)v->add_to_update(parent, 5);
    (void)x->remove(true, finalize ? v : nullptr);
    return ok;
  });
}

namespace {

template <typename Make>
int32_t create_character_node(const vorlix_wchar* text, uint32_t length, vorlix_node* out, Make make) {
  // Empty text is refused, unlike in node_set_text, which accepts a zero length.
  if (!text || !out || !length || length > uint32_t(INT32_MAX)) return invalid_parameter;
  tool::handle<html::node> made = make(tool::wchars(text, int32_t(length)));
  if (!made) return operation_failed;
  // The host's reference, without which the node would be freed when the local handle goes away.
  // It is given back with node_release.
  made->ext_add_ref();
  *out = node_handle_of(made.ptr());
  return ok;
}

}  // namespace

// The small function passed along turns the handle of the concrete type into a plain node handle,
// so text and comments can share one creation path.
int32_t node_create_text(const vorlix_wchar* text, uint32_t length, vorlix_node* out) {
  return create_character_node(text, length, out,
                               [](tool::wchars t) { return tool::handle<html::node>(html::text::create(t).ptr()); });
}

int32_t node_create_comment(const vorlix_wchar* text, uint32_t length, vorlix_node* out) {
  return create_character_node(text, length, out,
                               [](tool::wchars t) { return tool::handle<html::node>(html::comment::create(t).ptr()); });
}

}  // namespace api
