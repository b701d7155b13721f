/*
 * Checks how a named parameter of an element is resolved: from its attribute first, then from its
 * style attributes, where the value may be an attr or parent-attr function that points at another
 * attribute. The boolean, integer, string and float readers go through this lookup but treat an
 * empty attribute differently. Most tests share a small tree of document, parent and element, so
 * that parent-attr has somewhere to look. A last test covers the raw boolean read and the
 * conversion of lengths to points.
 */
#include <gtest/gtest.h>

#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/element_float_param.h"
#include "html/dom/names.h"

namespace {

using tool::handle;

// Builds the value a style would hold for a call such as attr(other), with the name as its one
// string parameter. The function name is widened char by char, so it has to be ASCII.
tool::value attr_fn(const char* fn, const char16_t* name) {
  tool::ustring fn_name;
  for (const char* p = fn; *p; ++p) fn_name += char16_t(*p);
  auto* fv = new tool::function_value(fn_name);
  fv->params.push(tool::value::from_string(tool::ustring(name)));
  return tool::value::from_function(fv);
}

int32_t id(const char* name) { return html::attribute_id(name); }

struct lookup_tree : ::testing::Test {
  handle<html::document> doc = html::document::create(tool::wchars(u"test:doc"));
  handle<html::element> parent = html::element::create(html::TAG_DIV);
  handle<html::element> el = html::element::create(html::TAG_DIV);
  lookup_tree() {
    doc->append_child(parent.ptr(), nullptr);
    parent->append_child(el.ptr(), nullptr);
  }
};

// An attribute that is present but empty reads as true, while off and no read as false. A missing
// one makes the getter return false, and the output is then not compared.
TEST_F(lookup_tree, bool_text_and_missing_attributes) {
  struct bool_case {
    const char* name;
    const char16_t* text;  // null: no attribute
    bool found;
    bool value;
  };
  const bool_case cases[] = {
      {"off", u"off", true, false}, {"no", u"no", true, false}, {"empty", u"", true, true},
      {"yes", u"yes", true, true},  {"missing", nullptr, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    handle<html::element> e = html::element::create(html::TAG_DIV);
    if (c.text) e->attributes.set(id("flag"), tool::wchars(c.text));
    bool out = false;
    EXPECT_EQ(e->get_bool_attr_or_style(tool::chars("flag"), out), c.found);
    if (c.found) {
      EXPECT_EQ(out, c.value);
    }
  }
}

TEST_F(lookup_tree, empty_attributes_fall_to_the_style_for_integers_and_strings) {
  // For integers an empty attribute counts as absent, so the style's 7 is used. Once the attribute
  // holds 12, it wins over the style.
  el->attributes.set(id("count"), tool::wchars(u""));
  el->ensure_rare().style_attributes.set(id("count"), tool::value::from_int(7));
  int32_t n = 0;
  ASSERT_TRUE(el->get_int_attr_or_style(tool::chars("count"), n));
  EXPECT_EQ(n, 7);
  el->attributes.set(id("count"), tool::wchars(u"12"));
  ASSERT_TRUE(el->get_int_attr_or_style(tool::chars("count"), n));
  EXPECT_EQ(n, 12);
}

TEST_F(lookup_tree, floats_read_the_attribute_and_an_empty_one_ends_the_lookup) {
  el->ensure_rare().style_attributes.set(id("speed"), tool::value::from_float(0.25));
  float f = -1;
  ASSERT_TRUE(html::get_float_attr_or_style(el.ptr(), tool::chars("speed"), f));
  EXPECT_FLOAT_EQ(f, 0.25f);  // no attribute: the style's value
  el->attributes.set(id("speed"), tool::wchars(u"1.5"));
  ASSERT_TRUE(html::get_float_attr_or_style(el.ptr(), tool::chars("speed"), f));
  EXPECT_FLOAT_EQ(f, 1.5f);
  el->attributes.set(id("speed"), tool::wchars(u""));
  // Reset first, because f still holds 1.5 from the previous read and an untouched output could
  // not be told from a stale one.
  f = -1;
  EXPECT_FALSE(html::get_float_attr_or_style(el.ptr(), tool::chars("speed"), f));
  EXPECT_FLOAT_EQ(f, -1.0f);  // untouched, and the style is not asked
  parent->attributes.set(id("rate"), tool::wchars(u"3"));
  // The parent's rate is the text 3, so the result of the function must still be converted to a
  // float.
  el->ensure_rare().style_attributes.set(id("fps"), attr_fn("parent-attr", u"rate"));
  ASSERT_TRUE(html::get_float_attr_or_style(el.ptr(), tool::chars("fps"), f));
  EXPECT_FLOAT_EQ(f, 3.0f);
  EXPECT_FALSE(html::get_float_attr_or_style(el.ptr(), tool::chars("missing"), f));
}

TEST_F(lookup_tree, attr_reads_another_attribute_and_parent_attr_the_parent) {
  el->attributes.set(id("other"), tool::wchars(u"5"));
  // The lookup of count finds no attribute, takes the function from the style and follows it to
  // other on the same element, giving 5.
  el->ensure_rare().style_attributes.set(id("count"), attr_fn("attr", u"other"));
  int32_t n = 0;
  ASSERT_TRUE(el->get_int_attr_or_style(tool::chars("count"), n));
  EXPECT_EQ(n, 5);

  parent->attributes.set(id("kind"), tool::wchars(u"wide"));
  el->ensure_rare().style_attributes.set(id("kind"), attr_fn("parent-attr", u"kind"));
  tool::string s;
  ASSERT_TRUE(el->get_string_attr_or_style(tool::chars("kind"), s));
  EXPECT_EQ(s, tool::string("wide"));
}

TEST_F(lookup_tree, parent_attr_on_a_pseudo_element_reads_its_owners_parent) {
  handle<html::element> before = html::element::create(html::TAG_BEFORE);
  el->append_child(before.ptr(), nullptr);  // its layout parent is the owner
  // The owner el has no kind attribute. The lookup finds outer only by stepping past the owner to
  // the owner's parent.
  parent->attributes.set(id("kind"), tool::wchars(u"outer"));
  before->ensure_rare().style_attributes.set(id("kind"), attr_fn("parent-attr", u"kind"));
  tool::string s;
  ASSERT_TRUE(before->get_string_attr_or_style(tool::chars("kind"), s));
  EXPECT_EQ(s, tool::string("outer"));
}

TEST_F(lookup_tree, attr_of_a_missing_attribute_is_the_function_itself) {
  el->ensure_rare().style_attributes.set(id("flag"), attr_fn("attr", u"nothing"));
  // Starts as true so that the false written by the getter can be seen. The call still reports
  // success, because the unresolved function counts as a found value.
  bool b = true;
  ASSERT_TRUE(el->get_bool_attr_or_style(tool::chars("flag"), b));
  EXPECT_FALSE(b);
}

TEST_F(lookup_tree, an_attr_cycle_ends) {
  // a refers to b and b back to a, so following the names without a stop would never finish. The
  // integer getter reports success and overwrites 3 with 0, while evaluating the function directly
  // gives an empty value.
  el->ensure_rare().style_attributes.set(id("a"), attr_fn("attr", u"b"));
  el->ensure_rare().style_attributes.set(id("b"), attr_fn("attr", u"a"));
  int32_t n = 3;
  EXPECT_TRUE(el->get_int_attr_or_style(tool::chars("a"), n));  // the function value itself
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(html::element::eval_attr_function(el.ptr(), attr_fn("attr", u"a")).is_empty());
}

TEST(view_units, missing_bool_attributes_read_255_and_points_convert_px) {
  handle<html::element> e = html::element::create(html::TAG_DIV);
  // The raw read has three answers: 255 for no attribute, 0 for off and 1 for an empty one. A
  // caller that tests for nonzero would take a missing attribute as set.
  EXPECT_EQ(e->attributes.get_bool(id("flag")), 255);
  e->attributes.set(id("flag"), tool::wchars(u"off"));
  EXPECT_EQ(e->attributes.get_bool(id("flag")), 0);
  e->attributes.set(id("flag"), tool::wchars(u""));
  EXPECT_EQ(e->attributes.get_bool(id("flag")), 1);
  html::length_spec px;
  // A CSS pixel is 1/96 inch and a point 1/72 inch, so 12 px give 12 * 72 / 96 = 9 points.
  px.set_number(html::LU_PX, 12);
  EXPECT_DOUBLE_EQ(px.points(), 9.0);
  html::length_spec pt;
  pt.set_number(html::LU_PT, 12);
  EXPECT_DOUBLE_EQ(pt.points(), 12.0);
}

}  // namespace
