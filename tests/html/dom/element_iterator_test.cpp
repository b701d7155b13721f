/*
 * Checks converting text to typed values by converter name, walking a small tree by element, by
 * node and by text position, and reading an attribute that may come from the element or its style.
 * Each tree test builds its nodes by hand and compares what the walk gives with the expected nodes
 * or counts. The conversion test runs from a table instead.
 */
#include <gtest/gtest.h>

#include "html/dom/document.h"
#include "html/dom/element_iterator.h"
#include "html/dom/value_converter.h"

namespace {

tool::wchars w(const char16_t* s) { return tool::wchars(s, int32_t(std::char_traits<char16_t>::length(s))); }

// With both is_int and is_float false the value must come back as a string holding the whole
// input, and number is not looked at.
struct convert_case {
  const char* name;
  const char16_t* as;
  const char16_t* text;
  bool is_int;
  bool is_float;
  double number;
};
const convert_case convert_cases[] = {
    {"integer plus", u"integer", u"+12", true, false, 12},
    {"integer minus", u"integer", u"-7", true, false, -7},
    {"integer with unit", u"integer", u"12px", false, false, 0},
    {"float", u"float", u"2.5", false, true, 2.5},
    {"float junk", u"float", u"2.5x", false, false, 0},
    {"numeric int", u"numeric", u"3", true, false, 3},
    {"numeric float", u"numeric", u"1.5", false, true, 1.5},
    {"string", u"string", u"12", false, false, 0},
    {"unknown as", u"whatever", u"12", false, false, 0},
};

TEST(value_converter, cases) {
  for (const auto& c : convert_cases) {
    SCOPED_TRACE(c.name);
    // An unknown converter name has to work too: "whatever" leaves 12 as the string 12.
    tool::value v = html::convert_text(html::converter_by_name(w(c.as)), tool::ustring(w(c.text)));
    EXPECT_EQ(v.is_int(), c.is_int);
    EXPECT_EQ(v.is_float(), c.is_float);
    if (c.is_int || c.is_float) {
      EXPECT_EQ(v.get_double(), c.number);
    }
    if (!c.is_int && !c.is_float) {
      EXPECT_EQ(v.get_string(), tool::ustring(w(c.text)));
    }
  }
  EXPECT_FALSE(html::convert_text(html::value_converter::automatic, tool::ustring(u"42")).is_string());
}

TEST(element_iterator, filters_and_children) {
  tool::handle<html::element> root = html::element::create(html::TAG_DIV);
  // The handles here are temporaries that end with their statement, so the nodes live on through
  // the parent alone.
  root->append_child(html::text::create(w(u"t")).ptr(), nullptr);
  for (int32_t tag : {html::TAG_P, html::TAG_DIV, html::TAG_P}) root->append_child(html::element::create(tag).ptr(), nullptr);
  html::element* el = nullptr;
  int n = 0;
  html::child_element_iterator all(root.ptr());
  while (all.next(el)) ++n;
  EXPECT_EQ(n, 3);
  html::element_iterator paragraphs(root.ptr(), [](uint32_t, html::element* e) { return e->tag_id() == html::TAG_P; });
  n = 0;
  while (paragraphs.next(el)) {
    EXPECT_EQ(el->tag_id(), html::TAG_P);
    ++n;
  }
  EXPECT_EQ(n, 2);
  // The second argument is the accepting filter, left empty here, and the third rejects: three
  // elements less the one DIV leave 2.
  html::element_iterator not_div(root.ptr(), {}, [](uint32_t, html::element* e) { return e->tag_id() == html::TAG_DIV; });
  n = 0;
  while (not_div.next(el)) ++n;
  EXPECT_EQ(n, 2);
}

TEST(element_iterator, document_order_steps_stay_in_the_root) {
  tool::handle<html::element> root = html::element::create(html::TAG_DIV);
  tool::handle<html::element> a = html::element::create(html::TAG_P);
  root->append_child(a.ptr(), nullptr);
  tool::handle<html::text> inner = html::text::create(w(u"x"));
  a->append_child(inner.ptr(), nullptr);
  tool::handle<html::text> after = html::text::create(w(u"y"));
  root->append_child(after.ptr(), nullptr);
  EXPECT_EQ(html::next_node_in(inner.ptr(), root.ptr()), after.ptr());
  EXPECT_EQ(html::next_node_in(after.ptr(), root.ptr()), nullptr);
  // Going back from after lands on a, not on inner, so this step is not the reverse of the one
  // from inner to after.
  EXPECT_EQ(html::prev_node_in(after.ptr(), root.ptr()), a.ptr());
  // The same start node ends the walk at once when a is the root, because after lies outside a.
  EXPECT_EQ(html::next_node_in(inner.ptr(), a.ptr()), nullptr);
}

TEST(bookmark_iterator, walks_between_ordered_ends) {
  tool::handle<html::document> doc = html::document::create(w(u"x"));
  tool::handle<html::element> p = html::element::create(html::TAG_P);
  doc->append_child(p.ptr(), nullptr);
  tool::handle<html::text> t = html::text::create(w(u"abc"));
  p->append_child(t.ptr(), nullptr);
  // Ends given the wrong way round are swapped.
  html::bookmark_iterator it(html::bookmark(t.ptr(), 2, false), html::bookmark(t.ptr(), 0, false));
  std::u16string passed;
  html::bookmark bm;
  char16_t c = 0;
  int positions = 0;
  while (it.next(bm, c)) {
    ++positions;
    // c is zero at positions that pass no character; of the five positions two carry one, so each
    // letter is added once.
    if (c) passed += c;
  }
  EXPECT_EQ(passed, u"ab");
  EXPECT_EQ(positions, 5);  // before and after each character, then the end
  html::bookmark_iterator invalid{html::bookmark(), html::bookmark()};
  EXPECT_FALSE(invalid.next(bm, c));
}

TEST(element_attributes, attribute_with_style) {
  tool::handle<html::element> parent = html::element::create(html::TAG_DIV);
  tool::handle<html::element> el = html::element::create(html::TAG_P);
  parent->append_child(el.ptr(), nullptr);
  int32_t title = html::attribute_id("title");
  tool::ustring out;
  EXPECT_FALSE(el->get_attribute_with_style(title, out));
  el->ensure_rare().style_attributes.set(title, tool::value::from_string(tool::ustring(u"from style")));
  EXPECT_EQ(html::element::attr_text(el.ptr(), title), tool::ustring(u"from style"));
  // An own attribute wins over a style one, so the same call changes its answer while the style
  // entry stays.
  el->attributes.set(title, w(u"own"));
  EXPECT_EQ(html::element::attr_text(el.ptr(), title), tool::ustring(u"own"));
}

}  // namespace
