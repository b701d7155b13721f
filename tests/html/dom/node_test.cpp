/*
 * Builds small trees of documents, elements, texts and comments, runs one operation on them and
 * checks the return value together with the state left behind. The tests hold their nodes in
 * handles and pass raw pointers into the tree, so a handle must outlive the calls that use its
 * pointer. Where notifications are checked, a recording view takes the place of a real one and
 * keeps the calls as text; elsewhere the view argument is mostly null. A bookmark combines a node,
 * a position and an after flag, and the caret tests follow how these three change together. Node
 * ids and remembered documents reach beyond one test, so checks on them compare relative values or
 * first set up the answer they need.
 */
#include <gtest/gtest.h>

#include <thread>

#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/node.h"
#include "tests/html/dom/fake_view.h"

namespace {

// The length is counted up to the first zero character, so a literal with a zero inside would be
// cut short there.
tool::wchars w(const char16_t* s) { return tool::wchars(s, int32_t(std::char_traits<char16_t>::length(s))); }

// Returns an owned copy, which stays comparable after the node's characters change. A null start
// must come with size 0: the empty literal that replaces it has no characters to read.
std::u16string str(tool::wchars s) { return std::u16string(s.start ? s.start : u"", size_t(s.size())); }

TEST(node, uids_count_down_from_minus_1001) {
  // Other tests in this process may have made nodes first.
  tool::handle<html::text> a = html::text::create(w(u"a"));
  // No other node may be made between these two lines, because the last check wants ids exactly
  // one apart, for example -1001 and then -1002.
  tool::handle<html::text> b = html::text::create(w(u"b"));
  EXPECT_LE(a->uid(), -1001);
  EXPECT_EQ(b->uid(), a->uid() - 1);
}

TEST(text, identity) {
  tool::handle<html::text> t = html::text::create(w(u"x"));
  tool::handle<html::comment> c = html::comment::create(w(u"note"));
  // 3 and 8 are the nodeType numbers the DOM standard gives to text and comment nodes.
  EXPECT_EQ(t->node_type(), 3);
  EXPECT_EQ(c->node_type(), 8);
  EXPECT_TRUE(t->class_name().equals(tool::chars("text", 4)));
  EXPECT_TRUE(t->is_text());
  // is_text() is false for a comment, although is_of_type() accepts the same comment as a text
  // further down. The two queries cannot replace each other.
  EXPECT_FALSE(c->is_text());
  EXPECT_TRUE(c->is_comment());
  EXPECT_TRUE(c->is_blank());
  EXPECT_EQ(str(c->node_name().chars()), u"#comment");
  // A node that was never inserted has no place among siblings, which reads as index -1.
  EXPECT_EQ(t->node_index(), -1);
  EXPECT_FALSE(t->is_attached());
}

struct blank_case {
  const char16_t* text;
  bool blank;
};
TEST(text, blank) {
  // Blank does not mean every kind of space: the no-break space U+00A0 counts as content, while
  // the ideographic space U+3000 is blank like a tab or a newline. An empty string is blank too.
  const blank_case cases[] = {{u"", true}, {u"  \n", true}, {u"\u00A0", false}, {u" a ", false}, {u"\u3000\t", true}};
  for (const auto& c : cases) EXPECT_EQ(html::text::create(w(c.text))->is_blank(), c.blank) << str(w(c.text)).size();
}

TEST(text, set_chars_notifies_the_nearest_block_once) {
  tool::handle<html::document> doc = html::document::create(w(u"this://app/t.htm"));
  tool::handle<html::element> p = html::element::create(html::TAG_P);
  doc->append_child(p.ptr(), nullptr);
  tool::handle<html::text> t = html::text::create(w(u"ab"));
  p->append_child(t.ptr(), nullptr);
  auto v = test::recording_view::create();
  // Setting equal characters is no change, so the call returns false and the view hears nothing.
  EXPECT_FALSE(t->set_text_chars(w(u"ab"), v.ptr()));
  EXPECT_TRUE(v->calls.empty());
  // Both P and the document lie above the text, yet a real change must reach the view as a single
  // call. The search upwards passes over P and stops at the document.
  EXPECT_TRUE(t->set_text_chars(w(u"abc"), v.ptr()));
  ASSERT_EQ(v->calls.size(), 1u);
  EXPECT_EQ(v->calls[0], "add_to_update(Document(html),5)");  // P is no block container yet
}

TEST(text, split_and_merge) {
  tool::handle<html::element> p = html::element::create(html::TAG_P);
  tool::handle<html::text> t = html::text::create(w(u"abc"));
  EXPECT_EQ(t->split_at(nullptr, 1, false), nullptr);  // no parent
  p->append_child(t.ptr(), nullptr);
  // A split at 0 or at the length would leave one side empty, so both ends are refused. For "abc"
  // that leaves 1 and 2 as usable positions.
  EXPECT_EQ(t->split_at(nullptr, 0, false), nullptr);
  EXPECT_EQ(t->split_at(nullptr, 3, false), nullptr);
  // Position 1 keeps "a" in the node itself and puts "bc" into a new sibling directly behind it,
  // at index 1.
  tool::handle<html::node> tail = t->split_at(nullptr, 1, false);
  ASSERT_TRUE(tail);
  EXPECT_EQ(str(t->text_chars()), u"a");
  EXPECT_EQ(str(tail->text_chars()), u"bc");
  EXPECT_EQ(tail->node_index(), 1);
  // Merging undoes the split: the characters return to the first node and the tail leaves the
  // tree. The tail's handle keeps the object alive, so it can still be asked whether it is
  // attached.
  EXPECT_EQ(t->merge_with_next(nullptr), 1);
  EXPECT_EQ(str(t->text_chars()), u"abc");
  EXPECT_EQ(p->children.length(), 1);
  EXPECT_FALSE(tail->is_attached());
  // A next sibling that is not a text: failure, nothing changes.
  tool::handle<html::element> b = html::element::create(3);  // B
  p->append_child(b.ptr(), nullptr);
  EXPECT_EQ(t->merge_with_next(nullptr), html::merge_failed);
  EXPECT_EQ(p->children.length(), 2);
  // A text without a parent has no next sibling either and reports the same failure value.
  EXPECT_EQ(html::text::create(w(u"x"))->merge_with_next(nullptr), html::merge_failed);
}

// Characters start in the node's own block and move out when they outgrow
// it; copies from the text's own characters stay intact either way.
TEST(text, characters_outgrow_their_room) {
  tool::handle<html::text> t = html::text::create(w(u"ab"));
  tool::handle<html::comment> c = html::comment::create(tool::wchars());
  EXPECT_TRUE(c->text_chars().empty());
  EXPECT_TRUE(t->set_text_chars(t->text_chars().substr(1), nullptr));  // own characters, in place
  EXPECT_EQ(str(t->text_chars()), u"b");
  EXPECT_TRUE(t->set_text_chars(w(u"longer than the room"), nullptr));
  EXPECT_EQ(str(t->text_chars()), u"longer than the room");
  // The 20 characters double to 40 while the source slice still points into the old block, so that
  // block must stay readable until its characters are copied.
  ASSERT_TRUE(t->data.append(t->data.as_slice()));  // own characters, block replaced
  EXPECT_EQ(str(t->text_chars()), u"longer than the roomlonger than the room");
  // Shrinking to 3 and growing to 5 must not bring back the old "ge" behind "lon". The two
  // regained places read as zero.
  ASSERT_TRUE(t->data.size(3));
  ASSERT_TRUE(t->data.size(5));
  // The explicit length 5 is needed because the zeros would otherwise end the expected string
  // after "lon".
  EXPECT_EQ(str(t->text_chars()), std::u16string(u"lon\0\0", 5));
  ASSERT_TRUE(t->data.append(t->data.as_slice()));  // fits the spare room
  EXPECT_EQ(t->data.length(), 10);
  // Index 10 is one past the 10 characters. A zero is kept there even after an append that stays
  // in the same block.
  EXPECT_EQ(t->data[10], 0);
  EXPECT_TRUE(c->set_text_chars(w(u"a comment that grew"), nullptr));
  EXPECT_EQ(str(c->text_chars()), u"a comment that grew");
  // The copy comes back as a plain node handle but keeps its kind, and it carries the characters
  // the comment holds now, not those it was created with.
  tool::handle<html::node> copy = c->clone();
  EXPECT_TRUE(copy->is_comment());
  EXPECT_EQ(str(copy->text_chars()), u"a comment that grew");
}

TEST(text, positions) {
  tool::handle<html::element> p = html::element::create(html::TAG_P);
  tool::handle<html::text> t = html::text::create(w(u"ab"));
  p->append_child(t.ptr(), nullptr);
  html::bookmark bm(t.ptr(), 0, false);
  char16_t passed = 0;
  // Stepping forward from before 'a' crosses that character and lands behind it: the index stays 0
  // and only the after flag changes.
  ASSERT_TRUE(t->next_position(bm, &passed));
  EXPECT_EQ(passed, u'a');
  EXPECT_EQ(bm.pos, 0);
  EXPECT_TRUE(bm.after);
  bm = html::bookmark(t.ptr(), 1, true);
  // Behind the last character there is nothing left to cross, so the step leaves the text. The
  // bookmark moves to P, behind the child at 0, and the passed character is reset to 0.
  ASSERT_TRUE(t->next_position(bm, &passed));
  EXPECT_EQ(passed, 0);
  EXPECT_EQ(bm.target, p.ptr());
  EXPECT_EQ(bm.pos, 0);
  EXPECT_TRUE(bm.after);
  bm = html::bookmark(t.ptr(), 0, false);
  // The mirror case: from the very start, a backward step also moves to P, this time in front of
  // the child.
  ASSERT_TRUE(t->prev_position(bm, &passed));
  EXPECT_EQ(bm.target, p.ptr());
  EXPECT_FALSE(bm.after);
  bm = html::bookmark(t.ptr(), 9, false);
  // Position 9 is far beyond "ab", so it is pulled back to the last index, 1, and the after flag
  // is set to keep it at the end.
  EXPECT_EQ(t->clamp_position(bm), 1);
  EXPECT_TRUE(bm.after);
  bm = html::bookmark(t.ptr(), 0, true);
  // Behind character 0 and before character 1 are the same place; normalizing picks the second
  // form.
  t->normalize_position(bm);
  EXPECT_EQ(bm.pos, 1);
  EXPECT_FALSE(bm.after);
  // An unset position reads the first character, while one beyond the end reads 0.
  EXPECT_EQ(t->char_at(html::bookmark(t.ptr(), html::bookmark::unset, false)), u'a');
  EXPECT_EQ(t->char_at(html::bookmark(t.ptr(), 5, false)), 0);
  EXPECT_TRUE(t->end_position().equals_exact(html::bookmark(t.ptr(), 1, true)));
  tool::handle<html::text> empty = html::text::create(w(u""));
  // An empty text has no last character to stand behind, so its end is position 0 with the after
  // flag clear.
  EXPECT_TRUE(empty->end_position().equals_exact(html::bookmark(empty.ptr(), 0, false)));
}

TEST(text, normalize_steps_over_a_whole_cluster) {
  // e + combining acute, then a surrogate pair.
  tool::handle<html::text> t = html::text::create(w(u"e\u0301\U0001F600"));
  // Behind 'e' would be before index 1, but the accent there belongs to the same cluster, so the
  // result is 2.
  html::bookmark bm(t.ptr(), 0, true);
  t->normalize_position(bm);
  EXPECT_EQ(bm.pos, 2);
  // Index 2 is the first half of the surrogate pair, so normalizing skips both halves. The result
  // 4 equals the length: a normalized position may lie one past the last character.
  bm = html::bookmark(t.ptr(), 2, true);
  t->normalize_position(bm);
  EXPECT_EQ(bm.pos, 4);
  EXPECT_FALSE(bm.after);
}

TEST(text, marks) {
  tool::handle<html::text> t = html::text::create(w(u"abc"));
  html::mark_set m;
  m.add(html::mark_set::id_of(tool::chars("found", 5)));
  // Index 3 equals the length of "abc" and is out of range, so nothing is marked.
  EXPECT_FALSE(t->set_char_mark(nullptr, 3, m));
  EXPECT_TRUE(t->set_char_mark(nullptr, 1, m));
  // The mark is already there, so the second call reports no change.
  EXPECT_FALSE(t->set_char_mark(nullptr, 1, m));
  EXPECT_TRUE(t->char_mark_matches(1, tool::chars("found", 5)));
  EXPECT_FALSE(t->char_mark_matches(0, tool::chars("found", 5)));
  // Reading marks out of range gives an empty set instead of failing.
  EXPECT_TRUE(t->get_char_mark(9).is_empty());
  EXPECT_TRUE(t->clone()->get_char_mark(1).is_empty());  // clones carry no marks
}

TEST(node, remove_keeps_a_document_link_unless_detached) {
  tool::handle<html::document> doc = html::document::create(w(u"this://app/t.htm"));
  tool::handle<html::element> div = html::element::create(html::TAG_DIV);
  doc->append_child(div.ptr(), nullptr);
  tool::handle<html::text> a = html::text::create(w(u"a"));
  tool::handle<html::text> b = html::text::create(w(u"b"));
  div->append_child(a.ptr(), nullptr);
  div->append_child(b.ptr(), nullptr);
  // With false, the parent link is redirected to the document, but the node is not one of its
  // children: it has no index and does not count as attached.
  EXPECT_TRUE(a->remove(false, nullptr));
  EXPECT_EQ(a->parent_element(), doc.ptr());
  EXPECT_EQ(a->node_index(), -1);
  EXPECT_FALSE(a->is_attached());
  // The sibling behind the removed node moves up from index 1 to 0.
  EXPECT_EQ(b->node_index(), 0);
  EXPECT_TRUE(b->remove(true, nullptr));
  EXPECT_EQ(b->parent_element(), nullptr);
  // The first removal cut the parent link, so there is nothing left to remove from.
  EXPECT_FALSE(b->remove(true, nullptr));
}

// The document answer one thread remembers is dropped when another thread
// moves the node.
TEST(node, a_move_on_another_thread_drops_the_remembered_document) {
  tool::handle<html::document> first = html::document::create(w(u"this://app/a.htm"));
  tool::handle<html::document> second = html::document::create(w(u"this://app/b.htm"));
  tool::handle<html::element> from = html::element::create(html::TAG_DIV);
  tool::handle<html::element> to = html::element::create(html::TAG_DIV);
  first->append_child(from.ptr(), nullptr);
  second->append_child(to.ptr(), nullptr);
  tool::handle<html::text> moved = html::text::create(w(u"x"));
  from->append_child(moved.ptr(), nullptr);
  // This call makes the current thread remember the first document. Without it, the last check
  // would pass even if stale answers were kept.
  ASSERT_EQ(moved->get_document(), first.ptr());
  // join() returns after the move has finished, so the two threads do not touch the tree at the
  // same time. Only the remembered answer is under test.
  std::thread([&] {
    EXPECT_TRUE(moved->remove(true, nullptr));
    to->append_child(moved.ptr(), nullptr);
  }).join();
  EXPECT_EQ(moved->get_document(), second.ptr());
}

// Asking up a chain that crosses into an inner document: each node answers
// its own document, whether asked from the top or from the bottom.
TEST(node, documents_asked_down_and_up_a_nested_chain) {
  tool::handle<html::document> outer = html::document::create(w(u"this://app/outer.htm"));
  tool::handle<html::element> frame = html::element::create(html::TAG_DIV);
  tool::handle<html::element> frame_child = html::element::create(html::TAG_DIV);
  outer->append_child(frame.ptr(), nullptr);
  frame->append_child(frame_child.ptr(), nullptr);
  tool::handle<html::document> inner = html::document::create(w(u"this://app/inner.htm"));
  frame_child->append_child(inner.ptr(), nullptr);
  tool::handle<html::element> a = html::element::create(html::TAG_DIV);
  tool::handle<html::element> b = html::element::create(html::TAG_DIV);
  tool::handle<html::text> leaf = html::text::create(w(u"x"));
  inner->append_child(a.ptr(), nullptr);
  a->append_child(b.ptr(), nullptr);
  b->append_child(leaf.ptr(), nullptr);
  // Rows run from the leaf up to the outermost element, which gives the loops below their
  // directions. The inner document answers itself, not the document it is nested in.
  const std::pair<html::node*, html::document*> chain[] = {
      {leaf.ptr(), inner.ptr()}, {b.ptr(), inner.ptr()}, {a.ptr(), inner.ptr()}, {inner.ptr(), inner.ptr()},
      {frame_child.ptr(), outer.ptr()}, {frame.ptr(), outer.ptr()}};
  // The second round repeats the questions after answers have been remembered, so a result left by
  // one node must not leak into another's.
  for (int round = 0; round < 2; ++round) {
    for (const auto& [n, doc] : chain) EXPECT_EQ(n->get_document(), doc);  // upwards
    // 5 is the index of the last row and has to follow when rows are added.
    for (int i = 5; i >= 0; --i) EXPECT_EQ(chain[i].first->get_document(), chain[i].second);  // downwards
  }
}

// Weak links to an element (a child's parent link, a handle kept elsewhere)
// answer null once the element is freed, for derived elements too, and the
// element's block is kept only while such links remain.
TEST(node, weak_links_answer_null_after_the_element_is_freed) {
  tool::handle<html::element> parent = html::element::create(html::TAG_DIV);
  tool::handle<html::text> child = html::text::create(w(u"x"));
  parent->append_child(child.ptr(), nullptr);
  tool::weak_handle<html::element> link(parent);
  tool::handle<html::document> doc = html::document::create(w(u"about:blank"));
  tool::weak_handle<html::element> doc_link(doc.ptr());
  EXPECT_EQ(doc_link.ptr(), doc.ptr());
  EXPECT_EQ(child->parent_element(), parent.ptr());

  // The child's link to its parent is weak, so dropping this handle frees the element while the
  // child lives on.
  parent.release();
  doc.release();
  EXPECT_EQ(link.ptr(), nullptr);
  EXPECT_EQ(doc_link.ptr(), nullptr);
  EXPECT_EQ(child->parent_element(), nullptr);
  // Copying a link whose element is already gone must give another null link.
  link = tool::weak_handle<html::element>(link);
  EXPECT_EQ(link.ptr(), nullptr);
}

TEST(node, deep_equality_uses_tag_key_and_children) {
  auto make = [](const char16_t* id, const char16_t* text) {
    tool::handle<html::element> e = html::element::create(html::TAG_DIV);
    // A null id leaves the attribute out altogether, which differs from setting an empty one.
    if (id) e->attributes.set(html::ATTR_ID, w(id));
    e->attributes.set(html::attribute_id("title"), w(u"ignored"));
    // The text's own handle ends with this statement, so from here on the tree must keep the text
    // alive.
    e->append_child(html::text::create(w(text)).ptr(), nullptr);
    return e;
  };
  EXPECT_TRUE(make(u"a", u"x")->is_equal_node(make(u"a", u"x").ptr()));
  EXPECT_FALSE(make(u"a", u"x")->is_equal_node(make(u"b", u"x").ptr()));
  EXPECT_FALSE(make(nullptr, u"x")->is_equal_node(make(nullptr, u"y").ptr()));
  // Equal characters are not enough: an element never equals a bare text node.
  EXPECT_FALSE(make(nullptr, u"x")->is_equal_node(html::text::create(w(u"x")).ptr()));
}

TEST(bookmark, queries) {
  tool::handle<html::document> doc = html::document::create(w(u"this://app/t.htm"));
  auto v = test::recording_view::create();
  doc->attach_view(v.ptr());
  tool::handle<html::element> p = html::element::create(html::TAG_P);
  doc->append_child(p.ptr(), nullptr);
  tool::handle<html::text> t = html::text::create(w(u"ab"));
  p->append_child(t.ptr(), nullptr);
  html::bookmark none;
  EXPECT_FALSE(none.valid());
  EXPECT_FALSE(none.normalize());
  html::bookmark bm(t.ptr(), 1, true);
  EXPECT_TRUE(bm.valid());
  // The linear position is the index plus one for the after flag: 1 + 1 = 2.
  EXPECT_EQ(bm.linear_pos(), 2);
  EXPECT_TRUE(bm.at_end());
  // The end of the text is not yet the end of its element; that needs a bookmark on the element
  // itself, as below.
  EXPECT_FALSE(bm.at_element_end());
  EXPECT_TRUE(bm.normalize());
  EXPECT_TRUE(bm.equals_exact(html::bookmark(t.ptr(), 2, false)));
  html::bookmark end_of_p(p.ptr(), 0, true);
  EXPECT_TRUE(end_of_p.at_element_end());
  EXPECT_TRUE(html::bookmark(t.ptr(), 0, false).is_before(html::bookmark(t.ptr(), 0, true)));
  // Before character 1 and behind character 0 both have linear position 1, so neither comes before
  // the other.
  EXPECT_FALSE(html::bookmark(t.ptr(), 1, false).is_before(html::bookmark(t.ptr(), 0, true)));
  // The start of an element comes before the start of the text inside it.
  EXPECT_TRUE(html::bookmark(p.ptr(), 0, false).is_before(html::bookmark(t.ptr(), 0, false)));
  html::bookmark detached(html::text::create(w(u"z")).ptr(), 0, false);
  EXPECT_FALSE(detached.valid());
}

}  // namespace

namespace {

TEST(node, type_queries_and_script_part) {
  tool::handle<html::comment> c = html::comment::create(w(u"c"));
  // A comment answers to its own tag and to those of text and node, so a type query also accepts
  // base types.
  EXPECT_TRUE(c->is_of_type(html::comment::type_tag()));
  EXPECT_TRUE(c->is_of_type(html::text::type_tag()));
  EXPECT_TRUE(c->is_of_type(html::node::type_tag()));
  EXPECT_FALSE(html::text::create(w(u"t"))->is_of_type(html::comment::type_tag()));
  tool::handle<html::element> e = html::element::create(html::TAG_DIV);
  EXPECT_TRUE(e->is_of_type(html::node::type_tag()));
  EXPECT_FALSE(e->is_of_type(html::text::type_tag()));
  void* part = nullptr;
  ASSERT_TRUE(e->get_interface(tool::chars("!seo", 4), &part));
  EXPECT_EQ(static_cast<html::script_expando_interface*>(part)->script_wrapper(), 0u);
  EXPECT_TRUE(e->class_name().equals(tool::chars("html::element", 13)));
  // An unknown name is refused through the return value, so callers must check that before using
  // the pointer.
  EXPECT_FALSE(e->get_interface(tool::chars("other", 5), &part));
}

}  // namespace

namespace {

TEST(text, positions_are_accepted_inside_text_blocks_only) {
  tool::handle<html::document> doc = html::document::create(w(u"x"));
  auto v = test::recording_view::create();
  doc->attach_view(v.ptr());
  tool::handle<html::element> p = html::element::create(html::TAG_P);
  doc->append_child(p.ptr(), nullptr);
  tool::handle<html::text> t = html::text::create(w(u"ab"));
  p->append_child(t.ptr(), nullptr);
  // P does not lay out text yet, so even a position in the middle of "ab" is refused.
  EXPECT_FALSE(html::bookmark(t.ptr(), 1, false).is_position_valid(nullptr));
  p->retype(html::element::layout_class::text_block);
  EXPECT_EQ(t->text_block_container(), p.ptr());
  EXPECT_TRUE(html::bookmark(t.ptr(), 1, true).is_caret_stop(nullptr));
  // Behind index 1 is the last place in "ab"; index 2 has no character to stand behind.
  EXPECT_FALSE(html::bookmark(t.ptr(), 2, true).is_position_valid(nullptr));
  tool::handle<html::text> empty = html::text::create(w(u""));
  p->append_child(empty.ptr(), nullptr);
  // An empty text still offers one position, so a caret can stand in it.
  EXPECT_TRUE(html::bookmark(empty.ptr(), 0, false).is_position_valid(nullptr));
  p->attributes.set(html::ATTR_LANG, w(u"en"));
  // The language is set on P and found from the text, which has no attributes of its own.
  EXPECT_EQ(t->get_lang(nullptr), tool::ustring(u"en"));
  EXPECT_TRUE(t->is_layout_descendant_of(doc.ptr(), false));
  EXPECT_EQ(t->layout_document(), doc.ptr());
}

}  // namespace
