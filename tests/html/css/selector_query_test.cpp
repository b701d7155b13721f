/*
 * Tests selector searches over a parsed page: searches below an element or a view's document, a
 * search that calls back for each match, and walks up from an element to its closest match. A
 * fixture parses the same small tree anew for each test, and two helpers turn results into id
 * strings, so a check covers the order of matches as well as the set. The last test stands apart:
 * it floods the attribute name table and runs in a child process.
 */
#include "html/css/selector_query.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "html/dom/style.h"
#include "html/view/test_view.h"
#include "tests/html/dom/markup_test_helpers.h"

namespace {

std::string ids(const tool::array<tool::handle<html::element>>& list) {
  std::string out;
  for (const auto& e : list) {
    if (!out.empty()) out += ",";
    out += test::utf8(e->attributes.get(html::ATTR_ID).chars());
  }
  return out;
}

// Gives "null" when there is no element, so a search that finds nothing can be compared as a
// string like any other result.
std::string id_of(const html::element* e) { return e ? test::utf8(e->attributes.get(html::ATTR_ID).chars()) : "null"; }

struct query_fixture : ::testing::Test {
  test::parsed p = test::parse(
      "<div #root class=x>"
      "<section #s1 class=x><p #p1 class=x>a</p><p #p2>b</p></section>"
      "<section #s2><p #p3 class=x>c</p></section>"
      "</div>");
  // Collects every element with * and compares ids one by one, so the lookup does not depend on
  // the id selectors under test. The raw pointer is good only while p holds the tree; an unknown
  // id gives null.
  html::element* by_id(const char* id) {
    std::u16string w(id, id + std::strlen(id));
    tool::array<tool::handle<html::element>> all;
    html::find_all_elements(nullptr, all, p.doc.ptr(), u"*");
    for (const auto& e : all)
      if (e->attributes.get(html::ATTR_ID).chars().equals(tool::wchars(w.data(), int32_t(w.size())))) return e.ptr();
    return nullptr;
  }
};

TEST_F(query_fixture, find_all_in_walk_order_without_the_root) {
  html::element* root = by_id("root");
  tool::array<tool::handle<html::element>> out;
  html::find_all_elements(nullptr, out, root, u".x");
  EXPECT_EQ(ids(out), "s1,p1,p3");
  // Emptied by hand between queries, so each expected list comes from one query.
  out.size(0);
  html::find_all_elements(nullptr, out, root, u"section > p, #s2");
  // Matches come in tree order, not in the order of the alternatives: s2 precedes its child p3
  // although section > p is written first.
  EXPECT_EQ(ids(out), "p1,p2,s2,p3");
  out.size(0);
  html::find_all_elements(nullptr, out, root, u"p[");
  EXPECT_EQ(out.length(), 0);  // a bad selector finds nothing
  html::find_all_elements(nullptr, out, root, u"");
  EXPECT_EQ(out.length(), 0);
}

TEST_F(query_fixture, leading_lt_moves_to_parent) {
  html::element* s1 = by_id("s1");
  EXPECT_EQ(id_of(html::find_first_element(nullptr, s1, false, false, u"p.x")), "p1");
  // s2 is a sibling of s1 and so not below it; the < moves the start up to #root, from where it
  // can be found.
  EXPECT_EQ(id_of(html::find_first_element(nullptr, s1, false, false, u"<#s2")), "s2");
  EXPECT_EQ(id_of(html::find_first_element(nullptr, s1, false, false, u"> p")), "p1");
  EXPECT_EQ(id_of(html::find_first_element(nullptr, s1, false, false, u"")), "null");
}

TEST_F(query_fixture, visible_only_skips_element_but_walks_children) {
  html::element* root = by_id("root");
  tool::handle<html::style> hidden(new html::style());
  hidden->box.display = html::display_none;
  by_id("s1")->used_style = hidden.ptr();
  // s1 would be the first match but is hidden. p1 inside it has no hidden style of its own and is
  // still returned.
  EXPECT_EQ(id_of(html::find_first_element(nullptr, root, true, false, u"section, p")), "p1");
  EXPECT_EQ(id_of(html::find_first_element(nullptr, root, false, false, u"section, p")), "s1");
  // visibility: hidden hides it as well.
  tool::handle<html::style> invisible(new html::style());
  // A fresh style replaces the first one, so display no longer hides s1 and the skip must come
  // from visibility.
  invisible->box.display = 3;
  invisible->box.visibility = 1;
  by_id("s1")->used_style = invisible.ptr();
  EXPECT_EQ(id_of(html::find_first_element(nullptr, root, true, false, u"section, p")), "p1");
}

TEST_F(query_fixture, each_stops_early) {
  std::vector<std::string> seen;
  html::each_matching_element(nullptr, by_id("root"), [&](html::element* e) {
    seen.push_back(id_of(e));
    // Returning true ends the walk, so p3 is never reported.
    return seen.size() == 2;
  }, u"p");
  EXPECT_EQ(seen, (std::vector<std::string>{"p1", "p2"}));
}

TEST_F(query_fixture, closest_variants_and_limits) {
  html::element* p1 = by_id("p1");
  html::element* root = by_id("root");
  EXPECT_EQ(id_of(html::closest_matching(root, p1, u"section", 0)), "s1");
  // The limit counts tested elements, with p1 itself as the first: 1 stops before s1 is tried,
  // while 0 sets no limit.
  EXPECT_EQ(id_of(html::closest_matching(root, p1, u"section", 1)), "null");
  EXPECT_EQ(id_of(html::closest_matching(root, p1, u".x", 1)), "p1");
  EXPECT_EQ(id_of(html::closest_matching(root, p1, u"div", 0)), "null");  // the root is not tested
  EXPECT_EQ(id_of(html::closest_matching_inclusive(root, p1, u"div")), "root");
  EXPECT_EQ(id_of(html::closest(p1, u"div", 0)), "root");
  // With s1 as the root the walk ends there, below the div; with a null root it goes on and finds
  // it.
  EXPECT_EQ(id_of(html::closest_through_owners(nullptr, by_id("s1"), p1, 0, u"div")), "null");
  EXPECT_EQ(id_of(html::closest_through_owners(nullptr, nullptr, p1, 0, u"div")), "root");
  auto lone = html::element::create(html::TAG_P);
  // The element would match p itself, yet without a parent the result is null.
  EXPECT_EQ(html::closest(lone.ptr(), u"p", 0), nullptr);
}

TEST_F(query_fixture, find_with_closest) {
  html::element* p1 = by_id("p1");
  // First goes up from p1 to the closest section, s1, then searches below it for the second child,
  // p2. An empty inner selector returns the section itself.
  EXPECT_EQ(id_of(html::find_with_closest(p1, nullptr, u"p:nth-child(2)", u"section")), "p2");
  EXPECT_EQ(id_of(html::find_with_closest(p1, nullptr, u"", u"section")), "s1");
  EXPECT_EQ(id_of(html::find_with_closest(p1, nullptr, u"", u"")), "null");
}

TEST_F(query_fixture, without_a_root_the_view_document_is_searched) {
  tool::handle<html::test_view> v = html::test_view::create();
  EXPECT_EQ(id_of(html::find_first_element(v.ptr(), nullptr, false, false, u"p.x")), "null");
  v->set_document(p.doc.ptr());
  EXPECT_EQ(id_of(html::find_first_element(v.ptr(), nullptr, false, false, u"p.x")), "p1");
  tool::array<tool::handle<html::element>> out;
  html::find_all_elements(v.ptr(), out, nullptr, u"section");
  EXPECT_EQ(ids(out), "s1,s2");
  EXPECT_EQ(id_of(html::find_first_element(nullptr, nullptr, false, false, u"p")), "null");
  v->set_document(nullptr);
}

TEST(selector_query, nested_documents_entered_on_request) {
  test::parsed p = test::parse("<frame #f></frame>");
  html::element* frame = static_cast<html::element*>(p.doc->children[0].ptr());
  auto inner = html::document::create(u"inner.htm");
  auto b = html::element::create(3);
  inner->append_child(b.ptr(), nullptr);
  frame->append_child(inner.ptr(), nullptr);
  EXPECT_EQ(html::find_first_element(nullptr, p.doc.ptr(), false, false, u"b"), nullptr);
  // The inner document hangs below the frame as a child, but the walk enters it only when the
  // fourth argument is true.
  EXPECT_EQ(html::find_first_element(nullptr, p.doc.ptr(), false, true, u"b"), b.ptr());
}

}  // namespace

// One page may add only so many attribute names of its own, so that it
// cannot take the whole table while it lives. The page runs in a child
// process, so later tests keep their names.
TEST(attribute_names, a_page_past_its_name_quota_loses_names_never_merges_them) {
  // 70000 different names on the first element use up the quota, so the later p keeps its id but
  // loses data-role and aria-checked, and the selector finds nothing. The child exits with 0 only
  // if the names were dropped, the error was reported and a second page could still add data-role.
  EXPECT_EXIT(
      {
        std::string markup = "<div #filler";
        for (int i = 0; i < 70000; ++i) markup += " a" + std::to_string(i);
        markup += "></div><p #late data-role=x aria-checked=true></p><p #plain></p>";
        test::captured_output output;
        test::parsed p = test::parse(markup);
        tool::array<tool::handle<html::element>> out;
        html::find_all_elements(nullptr, out, p.doc.ptr(), u"[data-role]");
        const bool dropped = p.tree.find("<p id=late></p>") != std::string::npos &&
                             p.tree.find("UNKNOWN") == std::string::npos;
        const bool reported = !output.lines.empty() &&
                              output.lines.back().find("too many distinct attribute names") != std::string::npos;
        // The next page still adds its own names.
        test::parsed next = test::parse("<p #next data-role=x></p>");
        tool::array<tool::handle<html::element>> found;
        html::find_all_elements(nullptr, found, next.doc.ptr(), u"[data-role]");
        std::exit(dropped && reported && out.length() == 0 && found.length() == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
