// The element and node slots on a document shown by an API window.
#include <string>
#include <vector>

#include "tests/api/api_fixture.h"

namespace api_test {
namespace {

// Keeps only the low byte of each unit, so the result is exact for ASCII text, which is all these
// pages contain.
std::string narrow_of(const vorlix_wchar* text, uint32_t length) {
  std::string out;
  for (uint32_t i = 0; i < length; ++i) out += char(text[i]);
  return out;
}

// Receiver for the text slots: param is the std::string to fill. The old content is replaced, so
// one string can serve several queries in a row.
void to_string(const vorlix_wchar* text, uint32_t length, void* param) {
  *static_cast<std::string*>(param) = narrow_of(text, length);
}
void to_narrow(const char* text, uint32_t length, void* param) { static_cast<std::string*>(param)->assign(text, length); }
// Markup is delivered as bytes rather than wide text, so it needs a receiver of its own; the bytes
// are stored unchanged.
void to_bytes(const uint8_t* bytes, uint32_t length, void* param) {
  static_cast<std::string*>(param)->assign(reinterpret_cast<const char*>(bytes), length);
}

// Uses EXPECT because the ASSERT macros return without a value and cannot be used in a function
// that returns a string. A failed read is recorded and the caller goes on.
std::string text_of(vorlix_element e) {
  std::string out;
  EXPECT_EQ(engine()->element_get_text(e, &to_string, &out), VORLIX_OK);
  return out;
}

using engine_api_elements = window_test;

TEST_F(engine_api_elements, tree_queries) {
  const vorlix_engine_api* api = engine();
  vorlix_element root = page_root("<html><body><ul id=list><li>a</li><li>b</li><li>c</li></ul></body></html>");
  ASSERT_NE(root, nullptr);
  vorlix_element list = select_first(root, "#list");
  ASSERT_NE(list, nullptr);
  uint32_t count = 0;
  ASSERT_EQ(api->element_child_count(list, &count), VORLIX_OK);
  EXPECT_EQ(count, 3u);
  // A marker that is no element and is never followed. It lets the check after the failed call
  // tell an untouched output from one cleared to null.
  vorlix_element out = reinterpret_cast<vorlix_element>(uintptr_t(1));
  // Three children have the indexes 0 to 2, so 3 is the first one out of range.
  EXPECT_EQ(api->element_nth_child(list, 3, &out), VORLIX_INVALID_PARAMETER);
  EXPECT_EQ(out, reinterpret_cast<vorlix_element>(uintptr_t(1)));  // untouched
  vorlix_element second = nullptr;
  ASSERT_EQ(api->element_nth_child(list, 1, &second), VORLIX_OK);
  EXPECT_EQ(text_of(second), "b");
  // Starts at a value that cannot be the answer, so the 1 below must have been written by the
  // call.
  uint32_t index = 9;
  ASSERT_EQ(api->element_index(second, &index), VORLIX_OK);
  EXPECT_EQ(index, 1u);
  vorlix_element parent = nullptr;
  ASSERT_EQ(api->element_parent(second, &parent), VORLIX_OK);
  EXPECT_EQ(parent, list);
  vorlix_element closest = nullptr;
  // The start is an li, so the match is found further up, at its parent.
  ASSERT_EQ(api->element_closest_narrow(second, "ul", 10, &closest), VORLIX_OK);
  EXPECT_EQ(closest, list);
  uint32_t uid = 0;
  ASSERT_EQ(api->element_uid(second, &uid), VORLIX_OK);
  vorlix_element by_uid = nullptr;
  // page_root made this window through the fixture, so it is the last one in the list.
  vorlix_window w = made.back();
  ASSERT_EQ(api->window_element_by_uid(w, uid, &by_uid), VORLIX_OK);
  EXPECT_EQ(by_uid, second);
  // A uid that matches nothing is reported as a failed operation, not as success with a null
  // element.
  EXPECT_EQ(api->window_element_by_uid(w, 0x7FFFFFF0u, &by_uid), VORLIX_OPERATION_FAILED);
  // Selection stops when the receiver says so.
  int seen = 0;
  // The counter is 1 after the first call, so the receiver answers 1 and the search ends; the
  // other two li elements are not visited.
  ASSERT_EQ(api->element_select(root, u"li", [](vorlix_element, void* p) -> int32_t { return ++*static_cast<int*>(p) == 1; }, &seen),
            VORLIX_OK);
  EXPECT_EQ(seen, 1);
  // Null handles and outputs.
  EXPECT_EQ(api->element_child_count(nullptr, &count), VORLIX_INVALID_HANDLE);
  EXPECT_EQ(api->element_child_count(list, nullptr), VORLIX_INVALID_PARAMETER);
  EXPECT_EQ(api->element_select(list, nullptr, nullptr, nullptr), VORLIX_INVALID_PARAMETER);
  EXPECT_EQ(api->window_root_element(nullptr, &out), VORLIX_INVALID_WINDOW);
  EXPECT_EQ(api->window_root_element(w, nullptr), VORLIX_INVALID_PARAMETER);
}

TEST_F(engine_api_elements, highlighted_element) {
  const vorlix_engine_api* api = engine();
  vorlix_window w = nullptr;
  vorlix_element root = page_root("<html><body><p id=a>a</p><p id=b>b</p></body></html>", &w);
  vorlix_element a = select_first(root, "#a");
  vorlix_element b = select_first(root, "#b");
  ASSERT_TRUE(a && b);
  // Starts as a, so the null checked below must have been written by the call.
  vorlix_element out = a;
  ASSERT_EQ(api->window_highlighted_element(w, &out), VORLIX_OK);
  EXPECT_EQ(out, nullptr);  // never highlighted
  ASSERT_EQ(api->window_set_highlighted_element(w, a), VORLIX_OK);
  ASSERT_EQ(api->window_set_highlighted_element(w, b), VORLIX_OK);  // moves, one at a time
  ASSERT_EQ(api->window_highlighted_element(w, &out), VORLIX_OK);
  EXPECT_EQ(out, b);
  // An element of another window is refused and the old mark is gone.
  vorlix_element other = select_first(page_root("<html><body><p id=c>c</p></body></html>"), "#c");
  // This failure is not without effect: b was highlighted before the call, and afterwards nothing
  // is.
  EXPECT_EQ(api->window_set_highlighted_element(w, other), VORLIX_OPERATION_FAILED);
  ASSERT_EQ(api->window_highlighted_element(w, &out), VORLIX_OK);
  EXPECT_EQ(out, nullptr);
  // Highlights a again so that the null in the next call has a mark to clear.
  ASSERT_EQ(api->window_set_highlighted_element(w, a), VORLIX_OK);
  ASSERT_EQ(api->window_set_highlighted_element(w, nullptr), VORLIX_OK);  // null clears
  ASSERT_EQ(api->window_highlighted_element(w, &out), VORLIX_OK);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(api->window_highlighted_element(nullptr, &out), VORLIX_INVALID_WINDOW);
  EXPECT_EQ(api->window_highlighted_element(w, nullptr), VORLIX_INVALID_PARAMETER);
  EXPECT_EQ(api->window_set_highlighted_element(nullptr, a), VORLIX_INVALID_WINDOW);
}

TEST_F(engine_api_elements, create_insert_detach_and_delete) {
  const vorlix_engine_api* api = engine();
  vorlix_element root = page_root("<html><body><div id=box>lead<p>x</p></div></body></html>");
  vorlix_element box = select_first(root, "#box");
  ASSERT_NE(box, nullptr);
  vorlix_element made_el = nullptr;
  ASSERT_EQ(api->element_create("span", u"new", &made_el), VORLIX_OK);
  // A non-null marker, so the check shows that the call succeeds and writes null for an element
  // that is in no tree.
  vorlix_element parent = reinterpret_cast<vorlix_element>(uintptr_t(1));
  ASSERT_EQ(api->element_parent(made_el, &parent), VORLIX_OK);
  EXPECT_EQ(parent, nullptr);
  // Index 0 goes before the first element child, after the leading text.
  ASSERT_EQ(api->element_insert(made_el, box, 0), VORLIX_OK);
  std::string html;
  ASSERT_EQ(api->element_get_html(box, 0, &to_bytes, &html), VORLIX_OK);
  EXPECT_EQ(html, "lead<span>new</span><p>x</p>");
  // Past the end appends.
  vorlix_element tail = nullptr;
  // A tag name the engine does not know is accepted, and so is null in place of the text.
  ASSERT_EQ(api->element_create("no-such-tag-here", nullptr, &tail), VORLIX_OK);
  ASSERT_EQ(api->element_insert(tail, box, 99), VORLIX_OK);
  uint32_t count = 0;
  ASSERT_EQ(api->element_child_count(box, &count), VORLIX_OK);
  // The span, the p and the appended element. The leading text is not counted, since this slot
  // counts elements only.
  EXPECT_EQ(count, 3u);
  // Detaching keeps the element for the host; detaching again does nothing.
  ASSERT_EQ(api->element_detach(made_el), VORLIX_OK);
  ASSERT_EQ(api->element_detach(made_el), VORLIX_OK);
  ASSERT_EQ(api->element_child_count(box, &count), VORLIX_OK);
  EXPECT_EQ(count, 2u);
  // The detached element is still alive and keeps its text, because the host holds it.
  EXPECT_EQ(text_of(made_el), "new");
  // Deleting takes the element out of the box, but the host's handle still has to be given back
  // below.
  ASSERT_EQ(api->element_delete(tail), VORLIX_OK);
  ASSERT_EQ(api->element_child_count(box, &count), VORLIX_OK);
  EXPECT_EQ(count, 1u);
  // Both elements came from element_create, so the test gives back both, whether they were
  // detached or deleted.
  EXPECT_EQ(api->element_unuse(made_el), VORLIX_OK);
  EXPECT_EQ(api->element_unuse(tail), VORLIX_OK);
  EXPECT_EQ(api->element_create(nullptr, nullptr, &tail), VORLIX_INVALID_PARAMETER);
  EXPECT_EQ(api->element_insert(nullptr, box, 0), VORLIX_INVALID_HANDLE);
}

TEST_F(engine_api_elements, sort_and_swap) {
  const vorlix_engine_api* api = engine();
  vorlix_element root = page_root("<html><body><ol id=o><li>c</li><li>a</li><li>b</li></ol></body></html>");
  vorlix_element list = select_first(root, "#o");
  // The sign of compare orders the pair: negative puts a first. It captures nothing, so it fits
  // the plain function pointer.
  auto by_text = [](vorlix_element a, vorlix_element b, void*) -> int32_t { return text_of(a).compare(text_of(b)); };
  ASSERT_EQ(api->element_sort_children(list, 2, 1, by_text, nullptr), VORLIX_OK);  // first >= end: nothing
  EXPECT_EQ(text_of(list), "cab");
  // The end may lie past the last child: with three children, 0 to 100 sorts them all and cab
  // becomes abc.
  ASSERT_EQ(api->element_sort_children(list, 0, 100, by_text, nullptr), VORLIX_OK);
  EXPECT_EQ(text_of(list), "abc");
  vorlix_element first = nullptr, last = nullptr;
  ASSERT_EQ(api->element_nth_child(list, 0, &first), VORLIX_OK);
  ASSERT_EQ(api->element_nth_child(list, 2, &last), VORLIX_OK);
  // An element cannot be swapped with itself; this is refused, not treated as a swap that changes
  // nothing.
  EXPECT_EQ(api->element_swap(first, first), VORLIX_INVALID_PARAMETER);
  // Exchanges the two ends and leaves the middle in place, so abc becomes cba.
  ASSERT_EQ(api->element_swap(first, last), VORLIX_OK);
  EXPECT_EQ(text_of(list), "cba");
  uint32_t index = 0;
  // The handle stays with its element, not with the position: first held index 0 and now reports
  // 2.
  ASSERT_EQ(api->element_index(first, &index), VORLIX_OK);
  EXPECT_EQ(index, 2u);
  EXPECT_EQ(api->element_sort_children(list, 0, 3, nullptr, nullptr), VORLIX_INVALID_PARAMETER);
}

TEST_F(engine_api_elements, attributes_text_markup_and_state) {
  const vorlix_engine_api* api = engine();
  vorlix_element root = page_root("<html><body><p id=status class=note>ready</p></body></html>");
  vorlix_element status = select_first(root, "#status");
  ASSERT_NE(status, nullptr);
  uint32_t count = 0;
  ASSERT_EQ(api->element_attribute_count(status, &count), VORLIX_OK);
  // The id and the class, numbered in the order they are written: 1 is the class and 2 is already
  // out of range.
  EXPECT_EQ(count, 2u);
  std::string name, value;
  ASSERT_EQ(api->element_nth_attribute_name(status, 1, &to_narrow, &name), VORLIX_OK);
  EXPECT_EQ(name, "class");
  EXPECT_EQ(api->element_nth_attribute_name(status, 2, &to_narrow, &name), VORLIX_INVALID_PARAMETER);
  ASSERT_EQ(api->element_get_attribute(status, "class", &to_string, &value), VORLIX_OK);
  EXPECT_EQ(value, "note");
  // A missing attribute has a result of its own, so a host can tell it from an attribute that is
  // present but empty.
  EXPECT_EQ(api->element_get_attribute(status, "title", &to_string, &value), VORLIX_OK_NOT_HANDLED);
  ASSERT_EQ(api->element_set_attribute(status, "title", u"tip"), VORLIX_OK);
  ASSERT_EQ(api->element_get_attribute(status, "title", &to_string, &value), VORLIX_OK);
  EXPECT_EQ(value, "tip");
  // A null value removes the attribute, as the next query shows.
  ASSERT_EQ(api->element_set_attribute(status, "title", nullptr), VORLIX_OK);
  EXPECT_EQ(api->element_get_attribute(status, "title", &to_string, &value), VORLIX_OK_NOT_HANDLED);
  const char* tag = nullptr;
  ASSERT_EQ(api->element_tag(status, &tag), VORLIX_OK);
  EXPECT_STREQ(tag, "p");
  ASSERT_EQ(api->element_set_text(status, u"done", 4), VORLIX_OK);
  EXPECT_EQ(text_of(status), "done");
  const char markup[] = "<b>bold</b>";
  // Mode 2 adds the markup after the present content, so done becomes donebold.
  ASSERT_EQ(api->element_set_html(status, reinterpret_cast<const uint8_t*>(markup), uint32_t(sizeof markup - 1), 2),
            VORLIX_OK);
  EXPECT_EQ(text_of(status), "donebold");
  // A length of 0 is refused even though the pointer is good.
  EXPECT_EQ(api->element_set_html(status, reinterpret_cast<const uint8_t*>(markup), 0, 2), VORLIX_INVALID_PARAMETER);
  std::string html;
  // Mode 1 includes the element's own tag, so the markup starts with the p. Mode 0, used on the
  // box in an earlier test, gives the content only.
  ASSERT_EQ(api->element_get_html(status, 1, &to_bytes, &html), VORLIX_OK);
  EXPECT_EQ(html.rfind("<p", 0), 0u);
  // State bits: 0x80 disabled.
  ASSERT_EQ(api->element_set_state(status, 0x80, 0, 1), VORLIX_OK);
  int32_t enabled = 1;
  ASSERT_EQ(api->element_is_enabled(status, &enabled), VORLIX_OK);
  EXPECT_EQ(enabled, 0);
  // The first mask holds the bits to set and the second the bits to clear, so this undoes the call
  // above.
  ASSERT_EQ(api->element_set_state(status, 0, 0x80, 1), VORLIX_OK);
  // All bits start set, so a clear 0x80 must have come from the call.
  uint32_t bits = 0xFFFFFFFFu;
  ASSERT_EQ(api->element_get_state(status, &bits), VORLIX_OK);
  EXPECT_EQ(bits & 0x80u, 0u);
  // Removes the id too. The handle goes on working, though the selector it was found with would no
  // longer match.
  ASSERT_EQ(api->element_clear_attributes(status), VORLIX_OK);
  ASSERT_EQ(api->element_attribute_count(status, &count), VORLIX_OK);
  EXPECT_EQ(count, 0u);
}

TEST_F(engine_api_elements, nodes) {
  const vorlix_engine_api* api = engine();
  vorlix_element root = page_root("<html><body><div id=d>one<!--c--><i>two</i></div></body></html>");
  vorlix_element d = select_first(root, "#d");
  vorlix_node n = nullptr;
  ASSERT_EQ(api->node_from_element(d, &n), VORLIX_OK);
  uint32_t count = 0;
  ASSERT_EQ(api->node_child_count(n, &count), VORLIX_OK);
  // The text, the comment and the i element. The node slots count all three, unlike the element
  // slots, which would see one child.
  EXPECT_EQ(count, 3u);
  vorlix_node first = nullptr, comment = nullptr, last = nullptr;
  ASSERT_EQ(api->node_first_child(n, &first), VORLIX_OK);
  ASSERT_EQ(api->node_next_sibling(first, &comment), VORLIX_OK);
  ASSERT_EQ(api->node_last_child(n, &last), VORLIX_OK);
  uint32_t type = 9;
  ASSERT_EQ(api->node_type(comment, &type), VORLIX_OK);
  // The comment reports type 2 and the element below type 0.
  EXPECT_EQ(type, 2u);
  ASSERT_EQ(api->node_type(last, &type), VORLIX_OK);
  EXPECT_EQ(type, 0u);
  std::string text;
  ASSERT_EQ(api->node_get_text(first, &to_string, &text), VORLIX_OK);
  EXPECT_EQ(text, "one");
  // The i element contains text, but an element node has none of its own to give, so the slot
  // answers not handled.
  EXPECT_EQ(api->node_get_text(last, &to_string, &text), VORLIX_OK_NOT_HANDLED);
  vorlix_element as_element = nullptr;
  EXPECT_EQ(api->node_to_element(first, &as_element), VORLIX_OK_NOT_HANDLED);
  vorlix_node none = nullptr;
  // Stepping off the end of the sibling chain is not handled, while an index past the last child
  // is a parameter error.
  EXPECT_EQ(api->node_prev_sibling(first, &none), VORLIX_OK_NOT_HANDLED);
  EXPECT_EQ(api->node_nth_child(n, 3, &none), VORLIX_INVALID_PARAMETER);
  ASSERT_EQ(api->node_set_text(first, u"ONE", 3), VORLIX_OK);
  EXPECT_EQ(text_of(d), "ONEtwo");  // text content leaves comments out
  // A new text node, inserted after the first, then removed.
  vorlix_node added = nullptr;
  // A zero length is refused, so a text node cannot be created empty.
  EXPECT_EQ(api->node_create_text(u"x", 0, &added), VORLIX_INVALID_PARAMETER);
  ASSERT_EQ(api->node_create_text(u"+", 1, &added), VORLIX_OK);
  // Place 1 puts the new node right after the first, which is ahead of the comment.
  ASSERT_EQ(api->node_insert(first, 1, added), VORLIX_OK);
  EXPECT_EQ(text_of(d), "ONE+two");
  EXPECT_EQ(api->node_insert(first, 1, added), VORLIX_INVALID_HANDLE);  // already placed
  // The refusal does not depend on the place asked for: a node that is already in a tree has to be
  // removed first.
  EXPECT_EQ(api->node_insert(first, 2, added), VORLIX_INVALID_HANDLE);
  ASSERT_EQ(api->node_remove(added, 1), VORLIX_OK);
  EXPECT_EQ(text_of(d), "ONEtwo");  // text content leaves comments out
  // The removed node still belongs to the host, which gives it back itself.
  EXPECT_EQ(api->node_release(added), VORLIX_OK);
  vorlix_node loose = nullptr;
  ASSERT_EQ(api->node_create_comment(u"c", 1, &loose), VORLIX_OK);
  // Here the node to insert is the one at fault: first still sits in the document.
  EXPECT_EQ(api->node_insert(loose, 0, first), VORLIX_INVALID_HANDLE);
  vorlix_node other = nullptr;
  ASSERT_EQ(api->node_create_text(u"t", 1, &other), VORLIX_OK);
  // Both nodes are loose now. With no parent around the comment there is nowhere to put a sibling,
  // and that has its own code.
  EXPECT_EQ(api->node_insert(loose, 0, other), VORLIX_PASSIVE_HANDLE);
  // The same pair with place 2 is refused as a bad parameter instead, so the result depends on the
  // place.
  EXPECT_EQ(api->node_insert(loose, 2, other), VORLIX_INVALID_PARAMETER);
  EXPECT_EQ(api->node_release(loose), VORLIX_OK);
  EXPECT_EQ(api->node_release(other), VORLIX_OK);
}

TEST_F(engine_api_elements, runtime_styles_values_and_kinds) {
  const vorlix_engine_api* api = engine();
  vorlix_element root = page_root("<html><body><div id=d>x</div><input id=i value=start></body></html>");
  vorlix_element d = select_first(root, "#d");
  vorlix_element input = select_first(root, "#i");
  ASSERT_EQ(api->element_set_style_attribute(d, "width", u"77px"), VORLIX_OK);
  // Brings the layout up to date with the new width; the location read next depends on it.
  ASSERT_EQ(api->element_update_now(d, 1), VORLIX_OK);
  vorlix_rect r{};
  ASSERT_EQ(api->element_location(d, &r, 0x42), VORLIX_OK);
  // The right edge equals the width, so the rectangle asked for is measured from the element's own
  // left edge and not from the page's.
  EXPECT_EQ(r.right, 77);
  // A null value is accepted in place of a style text, and further down so is a null name.
  ASSERT_EQ(api->element_set_style_attribute(d, "width", nullptr), VORLIX_OK);
  ASSERT_EQ(api->element_set_style_attribute(d, "var(accent)", u"#ff0000"), VORLIX_OK);
  ASSERT_EQ(api->element_set_style_attribute(d, nullptr, nullptr), VORLIX_OK);
  EXPECT_EQ(api->element_set_style_attribute(nullptr, "width", u"1px"), VORLIX_INVALID_HANDLE);
  // The value through the element's behaviors.
  vorlix_value v{};
  ASSERT_EQ(api->element_get_value(input, &v), VORLIX_OK);
  const vorlix_wchar* chars = nullptr;
  uint32_t length = 0;
  // The text comes as a pointer and a length, so the string compared below is built from both and
  // not from a terminator.
  ASSERT_EQ(api->value_string_data(&v, &chars, &length), 0);
  EXPECT_EQ(std::u16string(chars, length), u"start");
  // The same value record is refilled and passed back, so it needs no clearing in between.
  ASSERT_EQ(api->value_set_string_data(&v, u"next", 4, 0), 0);
  ASSERT_EQ(api->element_set_value(input, &v), VORLIX_OK);
  ASSERT_EQ(api->element_get_value(input, &v), VORLIX_OK);
  ASSERT_EQ(api->value_string_data(&v, &chars, &length), 0);
  EXPECT_EQ(std::u16string(chars, length), u"next");
  EXPECT_EQ(api->element_get_value(input, nullptr), VORLIX_INVALID_PARAMETER);
  // Starts at -1 so that any kind the call writes can be told from none; which kind it is does not
  // matter here.
  int32_t kind = -1;
  ASSERT_EQ(api->element_control_kind(input, &kind), VORLIX_OK);
  EXPECT_NE(kind, -1);
  // The retired entries keep their places and report failure.
  EXPECT_EQ(api->element_expando_stub(d, &v), VORLIX_INVALID_HANDLE);
  // The value held a string before the call, so the entry has reset it even though it reports
  // failure.
  EXPECT_EQ(v.t, uint32_t(VORLIX_T_UNDEFINED));
  EXPECT_EQ(api->element_unsupported_2(1, 2), VORLIX_OPERATION_FAILED);
  (void)api->value_clear(&v);
}

}  // namespace
}  // namespace api_test
