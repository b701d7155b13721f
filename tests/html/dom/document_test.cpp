/*
 * Tests the document as the root of an element tree: its default state, the lookup of elements,
 * entities and names, cloning, unloading, and the counting of requests still under way. Further
 * tests cover the block code that wraps loose inline content, both in the flow list of a layout
 * and in the tree itself, and the walkers that visit descendants. A recording view stands in where
 * the document has to report something, and its list of calls is what gets checked. Elements are
 * held by handles, so raw pointers can be compared even after an element has left the tree.
 */
#include <gtest/gtest.h>

#include "html/dom/block.h"
#include "html/dom/document.h"
#include "html/dom/element_walker.h"
#include "tests/html/dom/fake_view.h"

#include <cstring>
#include <map>
#include <string>

namespace {

tool::wchars w(const char16_t* s) { return tool::wchars(s, int32_t(std::char_traits<char16_t>::length(s))); }

// The id is set before the element has a parent, so it is already there when the element is added
// to a document.
tool::handle<html::element> make(int32_t tag, const char16_t* id = nullptr) {
  tool::handle<html::element> e = html::element::create(tag);
  if (id) e->attributes.set(html::ATTR_ID, w(id));
  return e;
}

TEST(document, construction) {
  tool::handle<html::document> doc = html::document::create(w(u"this://app/main.htm"));
  EXPECT_EQ(doc->tag_id(), html::TAG_HTML);
  EXPECT_EQ(doc->url(), tool::ustring(u"this://app/main.htm"));
  EXPECT_EQ(doc->base_url(), doc->url());
  // The base starts out equal to the document's URL and can then be changed by itself.
  doc->set_base_url(w(u"this://app/sub/"));
  EXPECT_EQ(doc->base_url(), tool::ustring(u"this://app/sub/"));
  EXPECT_EQ(doc->sheet_counter, 64);
  EXPECT_EQ(doc->ready_state, 255);
  // The counter starts at the lowest 32-bit value, -2147483648, not at 0. It is a mark and not an
  // amount to add to: the request test at the end reads 2 after two counted requests.
  EXPECT_EQ(doc->pending_requests, int32_t(0x80000000));
  EXPECT_EQ(doc->node_type(), 9);
  EXPECT_EQ(doc->layout_kind(), 1);
  EXPECT_TRUE(doc->class_name().equals(tool::chars("document", 8)));
  EXPECT_EQ(doc->debug_name(), tool::ustring(u"Document(html)"));
  EXPECT_EQ(doc->get_document(), doc.ptr());
  EXPECT_FALSE(doc->is_attached());
  EXPECT_FALSE(doc->is_top_document());
  auto v = test::recording_view::create();
  // Attaching a view to a document without an outer one makes it both attached and the top
  // document.
  doc->attach_view(v.ptr());
  EXPECT_TRUE(doc->is_attached());
  EXPECT_TRUE(doc->is_top_document());
  EXPECT_EQ(doc->get_view(), v.ptr());
}

TEST(document, body_and_head_are_found_or_made) {
  tool::handle<html::document> doc = html::document::create(w(u"x"));
  tool::handle<html::element> body = make(html::TAG_BODY);
  doc->append_child(body.ptr(), nullptr);
  EXPECT_EQ(doc->body_element(), body.ptr());
  // No head was added, so this call creates one and puts it under the document. The second call
  // below must return that same element and not make another.
  html::element* head = doc->head_element();
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->tag_id(), html::TAG_HEAD);
  EXPECT_EQ(head->parent_element(), doc.ptr());
  EXPECT_EQ(doc->head_element(), head);
}

TEST(document, large_at_65_body_children) {
  tool::handle<html::document> doc = html::document::create(w(u"x"));
  html::element* body = doc->body_element();
  // The temporary handle from make() ends with the statement, so from then on the tree's own
  // reference keeps the child alive. With 64 children the document is not yet large; the next one
  // crosses the limit.
  for (int i = 0; i < 64; ++i) body->append_child(make(html::TAG_P).ptr(), nullptr);
  EXPECT_FALSE(doc->is_large());
  body->append_child(make(html::TAG_P).ptr(), nullptr);
  EXPECT_TRUE(doc->is_large());
}

TEST(document, entities_resolve_through_outer_documents) {
  tool::handle<html::document> top = html::document::create(w(u"top"));
  tool::handle<html::element> frame = make(100);
  top->append_child(frame.ptr(), nullptr);
  tool::handle<html::document> inner = html::document::create(w(u"inner"));
  frame->append_child(inner.ptr(), nullptr);
  // The text is preset so that the failed lookup can be seen to leave the output alone.
  tool::ustring out(u"untouched");
  EXPECT_FALSE(inner->entity_text(out, tool::chars("nope", 4)));
  EXPECT_EQ(out, tool::ustring(u"untouched"));
  // Neither document defined this name, so it is answered from built-in entities.
  EXPECT_TRUE(inner->entity_text(out, tool::chars("platform-cmd-mod", 16)));
  EXPECT_EQ(out, tool::ustring(u"Ctrl"));
  top->set_entity(tool::chars("brand", 5), w(u"Vorlix"));
  top->set_entity(tool::chars("brand", 5), w(u"Other"));  // the first text stays
  // The lookup starts in the inner document, which has no such entity, and goes on through the
  // frame to the top one.
  EXPECT_TRUE(inner->entity_text(out, tool::chars("brand", 5)));
  EXPECT_EQ(out, tool::ustring(u"Vorlix"));
  EXPECT_EQ(inner->outer_document(), top.ptr());
  inner->level = 2;
  top->level = 1;
  // The levels add up along the chain of outer documents: 2 for the inner one plus 1 for the top
  // gives 3.
  EXPECT_EQ(inner->nesting_offset(), 3);
}

TEST(document, id_cache_follows_the_tree) {
  tool::handle<html::document> doc = html::document::create(w(u"x"));
  html::element* body = doc->body_element();
  tool::handle<html::element> first = make(html::TAG_DIV, u"dup");
  tool::handle<html::element> second = make(html::TAG_P, u"dup");
  tool::handle<html::element> other = make(html::TAG_P, u"other");
  body->append_child(first.ptr(), nullptr);
  body->append_child(other.ptr(), nullptr);
  body->append_child(second.ptr(), nullptr);
  // With two elements of the same id, the first in tree order is the answer.
  EXPECT_EQ(doc->get_element_by_id(w(u"dup")), first.ptr());
  EXPECT_EQ(doc->get_element_by_id(w(u"other")), other.ptr());
  EXPECT_EQ(doc->get_element_by_id(w(u"missing")), nullptr);
  // An element that left the document is never answered.
  first->remove(false, nullptr);
  EXPECT_EQ(doc->get_element_by_id(w(u"dup")), second.ptr());
  // A namesake inserted earlier in the tree wins.
  tool::handle<html::element> earlier = make(96, u"dup");
  // The cache holds `second` at this point. Inserting a namesake at index 0 has to displace that
  // answer.
  body->insert_child(0, earlier.ptr(), nullptr);
  EXPECT_EQ(doc->get_element_by_id(w(u"dup")), earlier.ptr());
  // Changing and removing ids.
  earlier->set_attribute(html::ATTR_ID, w(u"renamed"), nullptr);
  EXPECT_EQ(doc->get_element_by_id(w(u"dup")), second.ptr());
  EXPECT_EQ(doc->get_element_by_id(w(u"renamed")), earlier.ptr());
  earlier->remove_attribute(html::ATTR_ID, nullptr);
  EXPECT_EQ(doc->get_element_by_id(w(u"renamed")), nullptr);
}

TEST(document, clone_shares_entities_and_masks_state) {
  tool::handle<html::document> doc = html::document::create(w(u"this://app/c.htm"));
  doc->set_entity(tool::chars("e", 1), w(u"E"));
  doc->body_element()->append_child(make(html::TAG_P, u"p").ptr(), nullptr);
  // All bits are set so that the copy shows which ones survive. 0x8181 leaves bits 0, 7, 8 and 15
  // of the low word.
  doc->state = html::ui_state(0xFFFFFFFF, 0xFFFFFFFF);
  tool::handle<html::node> copy = doc->clone();
  ASSERT_TRUE(copy->is_document());
  // The cast is valid only because the ASSERT above has established that the copy is a document.
  auto* c = static_cast<html::document*>(copy.ptr());
  EXPECT_EQ(c->clone_mark, 1);
  EXPECT_EQ(c->url(), doc->url());
  EXPECT_EQ(c->state.low, 0x8181u);
  tool::ustring out;
  EXPECT_TRUE(c->entity_text(out, tool::chars("e", 1)));
  EXPECT_NE(c->get_element_by_id(w(u"p")), nullptr);
  // The copy has elements of its own, and its id lookup must find those and not the original's.
  EXPECT_NE(c->get_element_by_id(w(u"p")), doc->get_element_by_id(w(u"p")));
}

TEST(document, name_pools_share_one_copy) {
  tool::handle<html::document> doc = html::document::create(w(u"this://app/n.htm"));
  tool::ustring family(u"Sans Serif");
  tool::ustring stored = doc->names_nocase.intern(family);
  // This pool ignores case and returns the spelling stored first, so "SANS serif" comes back as
  // "Sans Serif" and the size stays 1.
  EXPECT_EQ(doc->names_nocase.intern(tool::ustring(u"SANS serif")), tool::ustring(u"Sans Serif"));
  EXPECT_EQ(doc->names_nocase.size(), 1);
  EXPECT_EQ(doc->wide_names.intern_index(tool::ustring(u"Sans Serif")), 0);
  // This pool is case-sensitive: the two spellings get indexes 0 and 1. A third spelling is not
  // found, and looking it up leaves the size at 2.
  EXPECT_EQ(doc->wide_names.intern_index(tool::ustring(u"SANS SERIF")), 1);
  EXPECT_EQ(doc->wide_names.find_index(tool::ustring(u"sans serif")), -1);  // looked up, not added
  EXPECT_EQ(doc->wide_names.size(), 2);
  tool::string reference("#gradient");
  EXPECT_EQ(doc->narrow_names.intern_index(reference), doc->narrow_names.intern_index(tool::string("#gradient")));
  tool::handle<html::node> copy = doc->clone();
  // A clone starts with an empty pool, so an index taken from one document means nothing in its
  // copy.
  EXPECT_EQ(static_cast<html::document*>(copy.ptr())->narrow_names.size(), 0);
}

TEST(document, detached_roots_and_unload) {
  tool::handle<html::document> doc = html::document::create(w(u"x"));
  auto v = test::recording_view::create();
  doc->attach_view(v.ptr());
  tool::handle<html::element> tip = make(102, u"tip");
  // The document becomes the parent, but the node index of -2 is no position among its children.
  // The element is listed in detached_roots() instead.
  doc->adopt_detached_root(tip.ptr());
  EXPECT_EQ(tip->parent_element(), doc.ptr());
  EXPECT_EQ(tip->node_index(), -2);
  EXPECT_EQ(doc->detached_roots().length(), 1);
  doc->unload(v.ptr());
  EXPECT_EQ(doc->ready_state, 0);
  EXPECT_EQ(doc->detached_roots().length(), 0);
  // No ordinary child was added, so apart from the document itself the tip is the element that has
  // to be reported. Unloading must therefore reach detached roots as well.
  EXPECT_EQ(v->only("element_unloaded").size(), 2u);
}

TEST(document, flow_list_wraps_inline_runs) {
  tool::handle<html::document> doc = html::document::create(w(u"x"));
  doc->update_layout(nullptr);
  html::block_layout_data* data = doc->block_layout();
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(data->flow.length(), 1);  // an anonymous TEXT for an empty document
  EXPECT_EQ(data->flow[0]->tag_id(), html::TAG_TEXT);
  // The three children give two flow entries: "hello" gets an anonymous TEXT around it, the DIV
  // stands for itself, and the run of blanks is dropped.
  doc->append_child(html::text::create(w(u"hello")).ptr(), nullptr);
  doc->append_child(make(html::TAG_DIV).ptr(), nullptr);
  doc->append_child(html::text::create(w(u"  ")).ptr(), nullptr);
  doc->update_layout(nullptr);
  ASSERT_EQ(data->flow.length(), 2);
  EXPECT_EQ(data->flow[0]->tag_id(), html::TAG_TEXT);
  EXPECT_EQ(data->flow[1]->tag_id(), html::TAG_DIV);
  EXPECT_EQ(data->next_in_flow(data->flow[0].ptr()), data->flow[1].ptr());
  EXPECT_EQ(data->next_in_flow(data->flow[1].ptr()), nullptr);
  EXPECT_EQ(data->prev_in_flow(data->flow[0].ptr()), nullptr);
  EXPECT_TRUE(data->flags & html::layout_data::flow_built);
  // The handle keeps the DIV independent of the flow list, which reset() empties below.
  tool::handle<html::element> div(data->flow[1].ptr());
  EXPECT_EQ(div->owner_element_link(), doc.ptr());
  // Resetting empties the list and also clears each entry's link to its owner. Otherwise the DIV
  // would go on naming the document as the owner of a flow it is no longer in.
  data->reset();
  EXPECT_EQ(data->flow.length(), 0);
  EXPECT_EQ(div->owner_element_link(), nullptr);
}

// A block holding a record of another kind has no flow list: the block's
// queries answer as for no record instead of reading one.
TEST(block, record_of_another_kind_has_no_flow) {
  tool::handle<html::document> doc = html::document::create(w(u"x"));
  auto v = test::recording_view::create();
  doc->attach_view(v.ptr());
  doc->append_child(make(html::TAG_DIV).ptr(), nullptr);
  // The record is a plain layout_data and not a block one, so block_layout() has to check the kind
  // and answer null.
  doc->set_layout_record(new html::layout_data());
  EXPECT_EQ(doc->block_layout(), nullptr);
  tool::array<tool::handle<html::element>> out;
  // This query reads the flow list and so finds nothing, whereas visit_children below still
  // reaches the DIV.
  doc->collect_element_children(out);
  EXPECT_EQ(out.length(), 0);
  int visited = 0;
  doc->visit_children([&visited](html::node*) {
    ++visited;
    return false;
  });
  EXPECT_EQ(visited, 1);  // the DIV
  doc->drop_layout(v.ptr());
  doc->unload(v.ptr());
}

TEST(block, wrap_inline_runs) {
  tool::handle<html::element> div = make(html::TAG_DIV);
  div->append_child(html::text::create(w(u"text")).ptr(), nullptr);
  div->append_child(make(96).ptr(), nullptr);  // SPAN
  div->append_child(make(html::TAG_P).ptr(), nullptr);
  // The text and the SPAN form one inline run and move into a single TEXT element, so three
  // children become two. The return value tells that the tree was changed.
  EXPECT_TRUE(html::wrap_inline_runs(div.ptr()));
  ASSERT_EQ(div->children.length(), 2);
  auto* wrapper = static_cast<html::element*>(div->children[0].ptr());
  EXPECT_EQ(wrapper->tag_id(), html::TAG_TEXT);
  EXPECT_TRUE(wrapper->flags & html::EF_MANAGED_CHILDREN);
  EXPECT_EQ(wrapper->children.length(), 2);
  // Moved nodes must have their parent updated, not just their place in the children list.
  EXPECT_EQ(wrapper->children[1]->parent_element(), wrapper);
  tool::handle<html::element> blank = make(html::TAG_DIV);
  blank->append_child(html::text::create(w(u" \n ")).ptr(), nullptr);
  blank->append_child(make(html::TAG_P).ptr(), nullptr);
  // A run of blanks alone is not wrapped. It is not removed either, so both children remain,
  // unlike in the flow list, which drops such a run.
  EXPECT_FALSE(html::wrap_inline_runs(blank.ptr()));
  EXPECT_EQ(blank->children.length(), 2);
}

// Tree:  r > (a > (a1, a2), b > (b1), c)
struct walker_tree : ::testing::Test {
  tool::handle<html::element> r = make(html::TAG_DIV, u"r");
  // Handles by id for all nodes but the root, which is in r. GoogleTest makes a new fixture object
  // for each test, so changes to the tree do not carry over.
  std::map<std::string, tool::handle<html::element>> by;
  void SetUp() override {
    // Ids are widened char by char, which suits these ASCII names. The returned raw pointer stays
    // valid because both the tree and `by` hold the element.
    auto add = [&](html::element* parent, const char* name) {
      std::u16string id(name, name + std::strlen(name));
      tool::handle<html::element> e = make(html::TAG_DIV, id.c_str());
      parent->append_child(e.ptr(), nullptr);
      by[name] = e;
      return e.ptr();
    };
    html::element* a = add(r.ptr(), "a");
    add(a, "a1");
    add(a, "a2");
    html::element* b = add(r.ptr(), "b");
    add(b, "b1");
    add(r.ptr(), "c");
  }
  // This runs the walker to its end. Each id is followed by a space, so the expected texts end in
  // one as well.
  static std::string ids(html::element_walker& w) {
    std::string out;
    html::element* el = nullptr;
    while (w.next(el)) {
      for (char16_t ch : el->get_id()) out += char(ch);
      out += ' ';
    }
    return out;
  }
  static bool id_is(html::element* el, const char16_t* id) { return el->get_id() == tool::ustring(id); }
};

TEST_F(walker_tree, forward_preorder_and_iterator) {
  // The root only bounds the walk and is not reported itself. Parents come before their children.
  html::element_walker all(nullptr, r.ptr());
  EXPECT_EQ(ids(all), "a a1 a2 b b1 c ");
  html::descendant_element_iterator it(r.ptr());
  std::string out;
  html::element* el = nullptr;
  while (it.next(el)) {
    for (char16_t ch : el->get_id()) out += char(ch);
    // Called right after `a` was returned, this leaves out a1 and a2, and the walk goes on with b.
    if (id_is(el, u"a")) it.skip_children();
  }
  EXPECT_EQ(out, "abb1c");
  html::descendant_element_iterator empty(make(html::TAG_P).ptr());
  EXPECT_FALSE(empty.next(el));
}

TEST_F(walker_tree, iterator_passes_texts_and_resumes_from_a_start) {
  // Texts around and between the elements are stepped over, also where a
  // subtree ends and the walk climbs to a parent's next element.
  for (const char* name : {"a", "a1", "b"}) {
    by[name]->insert_child(0, html::text::create(tool::wchars(u"t", 1)).ptr(), nullptr);
    by[name]->append_child(html::text::create(tool::wchars(u"t", 1)).ptr(), nullptr);
  }
  // This text sits between a and b, so stepping from one to the other has to pass over it.
  r->insert_child(1, html::text::create(tool::wchars(u"t", 1)).ptr(), nullptr);
  auto walk = [](html::descendant_element_iterator& it) {
    std::string out;
    html::element* el = nullptr;
    while (it.next(el))
      for (char16_t ch : el->get_id()) out += char(ch);
    return out;
  };
  html::descendant_element_iterator all(r.ptr());
  EXPECT_EQ(walk(all), "aa1a2bb1c");
  EXPECT_EQ(walk(all), "aa1a2bb1c");  // back at the start after the end
  // The start element is not reported. The walk goes on behind a1 with a2, then climbs to b and
  // covers the rest of the tree.
  html::descendant_element_iterator from_a1(r.ptr(), by["a1"].ptr());
  EXPECT_EQ(walk(from_a1), "a2bb1c");
  html::descendant_element_iterator inside_a(by["a"].ptr());
  EXPECT_EQ(walk(inside_a), "a1a2");  // never leaves its root
}

TEST_F(walker_tree, backward) {
  // Backward is not the forward order reversed: siblings run from last to first, but a parent
  // still comes before its children, so b precedes b1.
  html::element_walker back(nullptr, r.ptr(), {}, {}, false, html::element_walker::direction::backward);
  EXPECT_EQ(ids(back), "c b b1 a a2 a1 ");
}

TEST_F(walker_tree, skip_accept_and_do_not_enter) {
  auto is_a = [](html::view*, html::element* e) { return id_is(e, u"a"); };
  auto not_a = [](html::view*, html::element* e) { return !id_is(e, u"a"); };
  // A skipped element takes its whole subtree with it, so a1 and a2 are gone too.
  html::element_walker skip(nullptr, r.ptr(), {}, is_a);
  EXPECT_EQ(ids(skip), "b b1 c ");
  // The accept filter only hides the element itself. The walk still enters a and reports a1 and
  // a2.
  html::element_walker accept(nullptr, r.ptr(), not_a);
  EXPECT_EQ(ids(accept), "a1 a2 b b1 c ");
  // With the last argument true, elements are reported but not entered, which leaves just the
  // root's direct children.
  html::element_walker shallow(nullptr, r.ptr(), {}, {}, true);
  EXPECT_EQ(ids(shallow), "a b c ");
}

TEST_F(walker_tree, selector_root_moves_up) {
  tool::wchars rest;
  // Each leading '<' moves one parent up and is taken off the selector. From a1, "<p" gives a with
  // "p" left over, and "<<p" gives r.
  EXPECT_EQ(html::selector_root(by["a1"].ptr(), w(u"<p"), rest), by["a"].ptr());
  EXPECT_EQ(rest.size(), 1);
  EXPECT_EQ(html::selector_root(by["a1"].ptr(), w(u"<<p"), rest), r.ptr());
  html::query_document_context ctx(by["a1"].ptr());
  // The fixture's tree hangs under a plain DIV, so there is no document to find.
  EXPECT_EQ(ctx.doc, nullptr);
}

}  // namespace

#include "html/dom/request.h"

namespace {

TEST(document, completed_requests_are_delivered_once) {
  // The two overrides only count deliveries, so the test can tell a second delivery from a first.
  struct counting_document : html::document {
    counting_document() : html::document(tool::wchars(u"x", 1), html::TAG_HTML) {}
    int images = 0, data = 0;
    void on_image_arrived(html::request*) override { ++images; }
    void on_data_arrived(html::request*) override { ++data; }
  };
  tool::handle<counting_document> doc(new counting_document());
  auto v = test::recording_view::create();
  doc->attach_view(v.ptr());
  tool::handle<html::request> image = html::request::create(w(u"a.png"), 1);
  tool::handle<html::request> data = html::request::create(w(u"b.css"), 2);
  tool::handle<html::request> raw = html::request::create(w(u"c.bin"), 5);
  // Counting the same request twice must add 1 only, since it will complete only once.
  doc->count_pending_request(image.ptr());
  doc->count_pending_request(image.ptr());  // counted once
  doc->count_pending_request(data.ptr());
  doc->count_pending_request(raw.ptr());    // raw data is not waited for
  EXPECT_EQ(doc->pending_requests, 2);
  // Of the two counted requests only b.css, the one of type 2, is also counted as a sheet.
  EXPECT_EQ(doc->pending_sheets, 1);
  // A completion the document never counted is delivered but not counted.
  tool::handle<html::request> stray = html::request::create(w(u"d.png"), 1);
  // Taking an uncounted request off the total would bring it to zero too early, while image and
  // data are still under way.
  doc->on_request_complete(stray.ptr());
  EXPECT_EQ(doc->pending_requests, 2);
  doc->on_request_complete(image.ptr());
  // The repeated completion must neither call on_image_arrived again nor lower the counter a
  // second time.
  doc->on_request_complete(image.ptr());  // already delivered
  EXPECT_EQ(doc->images, 2);              // the stray one and `image`
  EXPECT_EQ(image->delivery_state, 1);
  // One counted request is still open here, so the view has not been told of completion.
  EXPECT_TRUE(v->calls.empty());
  doc->on_request_complete(data.ptr());
  EXPECT_EQ(doc->data, 1);
  EXPECT_EQ(doc->pending_requests, 0);
  EXPECT_EQ(doc->pending_sheets, 0);
  // The last counted completion brings the total to 0 and notifies the view, once. The raw request
  // never completed, but it was not counted and so does not hold this back.
  EXPECT_EQ(v->calls, (std::vector<std::string>{"notify_document_complete(Document(html),0)"}));
}

}  // namespace
