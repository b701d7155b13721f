/*
 * Checks what happens when attributes of an element are set, replaced or removed, and which style
 * declarations they turn into. Most tests hang elements under a body in a document with a
 * recording view, because an attached element runs hooks that a detached one skips. Tests of hooks
 * go through set_attribute and read the state bits. Tests of styles write to the attribute list
 * directly, call apply_attribute_styles with the document, and search the declarations it fills in
 * by property number and keyword.
 */
#include <gtest/gtest.h>

#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/values/keyword_sets.h"
#include "tests/html/dom/fake_view.h"

namespace {

// The length leaves out the terminator, so u"" becomes an attribute value of length 0, which is
// present but empty.
tool::wchars w(const char16_t* s) { return tool::wchars(s, int32_t(std::char_traits<char16_t>::length(s))); }

tool::handle<html::element> make(int32_t tag) { return html::element::create(tag); }

// Keeps the document, the view and the body alive for the whole test. The body joins the document
// after the view is attached, and child() adds below the body, so its elements count as attached
// from the start.
struct attached : ::testing::Test {
  tool::handle<html::document> doc = html::document::create(w(u"this://app/a.htm"));
  tool::handle<test::recording_view> view = test::recording_view::create();
  tool::handle<html::element> body = make(html::TAG_BODY);
  void SetUp() override {
    doc->attach_view(view.ptr());
    doc->append_child(body.ptr(), nullptr);
  }
  tool::handle<html::element> child(int32_t tag) {
    tool::handle<html::element> e = make(tag);
    body->append_child(e.ptr(), nullptr);
    return e;
  }
};

TEST_F(attached, set_attribute_steps) {
  tool::handle<html::element> a = child(html::TAG_A);
  // The result tells whether a hook handled the change, not whether the value was stored: the
  // data-x case below stores its value and still answers false.
  EXPECT_TRUE(a->set_attribute(html::ATTR_HREF, w(u"x"), nullptr));  // hook handled it
  EXPECT_TRUE(a->state.low & html::STATE_LINK);
  EXPECT_FALSE(a->set_attribute(html::ATTR_HREF, w(u"x"), nullptr));  // same text: no hook
  // An empty href is still a change of text, so the hook runs, and it takes the link state away
  // again.
  EXPECT_TRUE(a->set_attribute(html::ATTR_HREF, w(u""), nullptr));
  EXPECT_FALSE(a->state.low & html::STATE_LINK);
  EXPECT_FALSE(a->set_attribute(html::attribute_id("data-x"), w(u"1"), nullptr));  // stored, not handled
  EXPECT_TRUE(a->attributes.contains(html::attribute_id("data-x")));
  // Geometry attributes ask for a re-layout of the element.
  view->clear();
  // The log was cleared just before, so the exact comparison sees the calls of this one change.
  // Passing a view is what lets the request be recorded; the earlier calls passed null.
  a->set_attribute(html::ATTR_WIDTH, w(u"10"), view.ptr());
  EXPECT_EQ(view->calls, (std::vector<std::string>{"add_to_update(a,4)"}));
  // A detached element stores and answers true.
  tool::handle<html::element> loose = make(html::TAG_INPUT);
  // The true here does not mean that a hook ran, since the disabled bit stays clear.
  EXPECT_TRUE(loose->set_attribute(html::ATTR_DISABLED, w(u"no"), nullptr));
  EXPECT_FALSE(loose->state.low & html::STATE_DISABLED);
}

TEST_F(attached, disabled_follows_the_attribute_text) {
  tool::handle<html::element> input = child(html::TAG_INPUT);
  // Empty text switches the state on, as a bare attribute does in HTML, while the text "no"
  // switches it off although the attribute is still there.
  input->set_attribute(html::ATTR_DISABLED, w(u""), nullptr);
  EXPECT_TRUE(input->state.low & html::STATE_DISABLED);
  input->set_attribute(html::ATTR_DISABLED, w(u"no"), nullptr);
  EXPECT_FALSE(input->state.low & html::STATE_DISABLED);
  input->set_attribute(html::ATTR_READONLY, w(u"yes"), nullptr);
  EXPECT_TRUE(input->remove_attribute(html::ATTR_READONLY, nullptr));
  EXPECT_FALSE(input->state.low & html::STATE_READONLY);
  // The first removal took the attribute away, so there is nothing left to handle and the answer
  // is false.
  EXPECT_FALSE(input->remove_attribute(html::ATTR_READONLY, nullptr));
  input->set_attribute(html::ATTR_DIR, w(u"rtl"), nullptr);
  EXPECT_FALSE(input->remove_attribute(html::ATTR_DIR, nullptr));  // no hook for dir removal
  input->set_attribute(html::ATTR_STYLE, w(u"color:red"), nullptr);
  EXPECT_TRUE(input->flags & html::EF_STYLE_ATTRIBUTE_CHANGED);
}

TEST_F(attached, set_attributes_removes_what_the_list_lacks) {
  tool::handle<html::element> e = child(html::TAG_DIV);
  // Written straight into the list, which sets up the starting attributes without going through
  // set_attribute.
  e->attributes.set(html::ATTR_ID, w(u"a"));
  e->attributes.set(html::ATTR_NAME, w(u"n"));
  html::attribute_list next;
  next.set(html::ATTR_ID, w(u"b"));
  // The new list replaces the old one as a whole: id changes from "a" to "b", and name goes
  // because the list has no entry for it. Applying the same list again finds no difference and
  // answers false.
  EXPECT_TRUE(e->set_attributes(next, nullptr));
  EXPECT_FALSE(e->attributes.contains(html::ATTR_NAME));
  EXPECT_EQ(e->get_id(), tool::ustring(u"b"));
  EXPECT_FALSE(e->set_attributes(next, nullptr));
}

TEST_F(attached, lang_and_theme_inherit_and_cache) {
  body->attributes.set(html::ATTR_LANG, w(u"DE"));
  tool::handle<html::element> p = child(html::TAG_P);
  // The paragraph has no lang of its own, so the value comes from the body, in lower case. The
  // result is then kept in the paragraph's own cache.
  EXPECT_EQ(p->get_lang(nullptr), tool::ustring(u"de"));
  EXPECT_EQ(p->rare().lang_cache, tool::ustring(u"de"));
  body->set_attribute(html::ATTR_LANG, w(u"fr"), nullptr);
  // Empties the caches below the body. The next get_lang on the paragraph finds its cache empty,
  // climbs again and picks up "fr".
  body->on_lang_changed(nullptr);
  EXPECT_TRUE(p->rare().lang_cache.is_empty());
  EXPECT_EQ(p->get_lang(nullptr), tool::ustring(u"fr"));
  EXPECT_TRUE(p->get_theme(nullptr).is_empty());
}

// A declaration of `property` with a keyword of `set` and `code`.
bool has_keyword(const html::attribute_declarations& d, int32_t property, const html::keyword_set& set, int32_t code) {
  // The keyword set is compared by address, as the same code can occur in several sets and means
  // something else in each.
  for (const auto& x : d)
    if (x.property == property && x.value.is_enum() && x.value.get_enum_def() == &set && x.value.units() == code)
      return true;
  return false;
}

// Returns the first match, or null when the property was not declared. The pointer leads into the
// list, so it holds only while the list is not changed.
const html::attribute_declaration* find(const html::attribute_declarations& d, int32_t property) {
  for (const auto& x : d)
    if (x.property == property) return &x;
  return nullptr;
}

TEST_F(attached, lists_by_depth_and_type) {
  tool::handle<html::element> ul1 = child(html::TAG_UL);
  tool::handle<html::element> ul2 = make(html::TAG_UL);
  ul1->append_child(ul2.ptr(), nullptr);
  tool::handle<html::element> ul3 = make(html::TAG_UL);
  ul2->append_child(ul3.ptr(), nullptr);
  // The same tag gives different declarations by nesting depth: the marker codes are 1, 2 and 3
  // from the outside in. Property 98 is missing on the outermost list and present on the one
  // inside it.
  html::attribute_declarations d1, d2, d3;
  ul1->apply_attribute_styles(d1, doc.ptr());
  ul2->apply_attribute_styles(d2, doc.ptr());
  ul3->apply_attribute_styles(d3, doc.ptr());
  EXPECT_TRUE(has_keyword(d1, 107, html::list_style_type_keywords(), 1));
  EXPECT_EQ(find(d1, 98), nullptr);
  EXPECT_TRUE(has_keyword(d2, 107, html::list_style_type_keywords(), 2));
  EXPECT_NE(find(d2, 98), nullptr);
  EXPECT_NE(find(d2, 95), nullptr);
  EXPECT_TRUE(has_keyword(d3, 107, html::list_style_type_keywords(), 3));

  struct type_case {
    const char16_t* type;
    int32_t code;
  };
  // Letter case matters: "a" gives code 7 and "A" gives 8. The code -1 marks a type that is not
  // recognised, which must leave property 107 undeclared instead of falling back to a default.
  const type_case cases[] = {{u"1", 4}, {u"a", 7}, {u"A", 8}, {u"i", 5}, {u"I", 6},
                             {u"disc", 1}, {u"circle", 2}, {u"square", 3}, {u"x", -1}};
  for (const auto& c : cases) {
    tool::handle<html::element> ol = child(html::TAG_OL);
    ol->attributes.set(html::ATTR_TYPE, w(c.type));
    html::attribute_declarations d;
    ol->apply_attribute_styles(d, doc.ptr());
    if (c.code < 0)
      EXPECT_EQ(find(d, 107), nullptr);
    else
      EXPECT_TRUE(has_keyword(d, 107, html::list_style_type_keywords(), c.code)) << c.code;
  }
}

TEST_F(attached, font_sizes) {
  struct size_case {
    const char16_t* text;
    int32_t unit;
    int32_t payload;
  };
  // A sign makes the size relative, with unit 5 and the signed number as payload. Without a sign
  // the unit is 6 and the payload is one more than the size held to 1..7: "2" gives 3, "11" is
  // held to 7 and gives 8, "0" is raised to 1 and gives 2.
  const size_case cases[] = {{u"+2", 5, 2}, {u"-1", 5, -1}, {u"2", 6, 3}, {u"11", 6, 8}, {u"0", 6, 2}};
  for (const auto& c : cases) {
    tool::handle<html::element> font = child(html::TAG_FONT);
    font->attributes.set(html::ATTR_SIZE, w(c.text));
    html::attribute_declarations d;
    font->apply_attribute_styles(d, doc.ptr());
    const html::attribute_declaration* size = find(d, 9);
    // An assertion that stops the test, because the next lines read through the pointer.
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->value.units(), c.unit);
    EXPECT_EQ(int32_t(size->value.payload_int64()), c.payload);
  }
}

TEST_F(attached, table_border_reaches_the_cells) {
  tool::handle<html::element> table = child(html::TAG_TABLE);
  // An empty border text still counts as a border. The cell has no border attribute, so the one it
  // declares must come from the table, two levels up.
  table->attributes.set(html::ATTR_BORDER, w(u""));
  table->attributes.set(html::ATTR_WIDTH, w(u"50%"));
  table->attributes.set(html::ATTR_CELLPADDING, w(u"4"));
  tool::handle<html::element> tr = make(78);
  table->append_child(tr.ptr(), nullptr);
  tool::handle<html::element> td = make(html::TAG_TD);
  tr->append_child(td.ptr(), nullptr);
  td->attributes.set(html::ATTR_NOWRAP, w(u""));
  td->attributes.set(html::ATTR_VALIGN, w(u"middle"));
  html::attribute_declarations dt, dc;
  table->apply_attribute_styles(dt, doc.ptr());
  td->apply_attribute_styles(dc, doc.ptr());
  // Table and cell must agree on the border style and give its width in dips.
  for (const auto* d : {&dt, &dc}) {
    EXPECT_TRUE(has_keyword(*d, 91, html::border_style_keywords(), 1));
    const html::attribute_declaration* width = find(*d, 92);
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(width->value.units(), tool::value::unit_dip);
  }
  EXPECT_NE(find(dt, 44), nullptr);
  EXPECT_NE(find(dc, 103), nullptr);
  // These two come from the cell's own nowrap and valign attributes.
  EXPECT_TRUE(has_keyword(dc, 29, html::white_space_keywords(), 1));
  EXPECT_TRUE(has_keyword(dc, 48, html::vertical_align_keywords(), 2));
}

TEST_F(attached, direction_and_svg_paint) {
  tool::handle<html::element> p = child(html::TAG_P);
  p->attributes.set(html::ATTR_DIR, w(u"rtl"));
  p->attributes.set(html::ATTR_ALIGN, w(u"center"));
  html::attribute_declarations d;
  p->apply_attribute_styles(d, doc.ptr());
  EXPECT_TRUE(has_keyword(d, 0, html::direction_keywords(), 1));
  EXPECT_TRUE(has_keyword(d, 19, html::text_align_keywords(), 2));
  EXPECT_NE(find(d, 50), nullptr);
  // Applying the styles does more than fill the list: it also records the direction in the
  // element's state bits.
  EXPECT_TRUE(p->state.low & html::STATE_IS_RTL);

  tool::handle<html::element> svg = child(html::TAG_SVG);
  svg->attributes.set(96, w(u"red"));                 // fill
  svg->attributes.set(116, w(u"central"));            // dominant-baseline
  html::attribute_declarations s;
  svg->apply_attribute_styles(s, doc.ptr());
  const html::attribute_declaration* fill = find(s, 162);
  ASSERT_NE(fill, nullptr);
  EXPECT_TRUE(fill->value.is_string() && fill->is_text);  // kept as text for the style side
  EXPECT_TRUE(has_keyword(s, 48, html::vertical_align_keywords(), 2));
}

TEST_F(attached, attr_functions) {
  tool::handle<html::element> p = child(html::TAG_P);
  p->attributes.set(html::attribute_id("title"), w(u"own"));
  body->attributes.set(html::attribute_id("title"), w(u"parent"));
  // An argument that is plain text or a number comes back as text. The title attributes on both
  // elements play no part in these two results.
  EXPECT_EQ(html::element::eval_attr_function(p.ptr(), tool::value::from_string(tool::ustring(u"plain"))),
            tool::ustring(u"plain"));
  EXPECT_EQ(html::element::eval_attr_function(p.ptr(), tool::value::from_int(7)), tool::ustring(u"7"));
}

}  // namespace
