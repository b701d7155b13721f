/*
 * Checks how an element's value and text are read and written, with a null view throughout. The
 * table test feeds a value attribute and an optional as attribute to value_from_attribute and
 * compares the type and content that come back. Later tests cover what get_value falls back on,
 * what set_value does to a plain element and to an input, and how an attached behavior answers
 * ahead of the attributes. The last test flattens one subtree to text in two ways. Each test
 * builds its own elements, so nothing carries over between them.
 */
#include <gtest/gtest.h>

#include "geometry_fixture.h"
#include "html/dom/ctl.h"
#include "html/dom/element.h"
#include "html/dom/known_names.h"

namespace {

using test::narrow;
using test::wide;

// The kind picks which expectation is compared: number for "int" and "float", text for "string".
// The other one stays 0 or empty and is never read.
struct typing_case {
  const char* name;
  const char16_t* value;
  const char16_t* as;  // null: absent
  const char* kind;    // "int", "float" or "string"
  // A double holds every int32 exactly, so the cast back to int32_t loses nothing, even for
  // -2147483648.
  double number;
  const char* text;
};
const typing_case typing_cases[] = {
    {"integer", u"12", u"integer", "int", 12, ""},
    {"integer with plus", u"+7", u"integer", "int", 7, ""},
    {"fraction is no integer", u"12.5", u"integer", "string", 0, "12.5"},
    {"numeric takes the float", u"12.5", u"numeric", "float", 12.5, ""},
    {"numeric prefers the integer", u"-3", u"numeric", "int", -3, ""},
    {"lowest int32", u"-2147483648", u"integer", "int", -2147483648.0, ""},
    {"beyond int32 stays text", u"99999999999", u"integer", "string", 0, "99999999999"},
    {"float", u"1e3", u"float", "float", 1000, ""},
    {"float with junk", u"1.5x", u"float", "string", 0, "1.5x"},
    {"words are case-sensitive", u"12", u"Integer", "int", 12, ""},  // parsed by the variant instead
    {"string", u"12", u"string", "string", 0, "12"},
    {"no as", u"12", nullptr, "string", 0, "12"},
    {"empty with integer", u"", u"integer", "string", 0, ""},
    {"empty with another word", u"", u"json", "string", 0, ""},
};

TEST(element_value, typed_by_as) {
  for (const auto& c : typing_cases) {
    SCOPED_TRACE(c.name);
    tool::handle<html::element> el = html::element::create(html::TAG_DIV);
    el->attributes.set(html::ATTR_VALUE, wide(c.value));
    if (c.as) el->attributes.set(html::known::attr_as, wide(c.as));
    tool::value v;
    // Success is required for empty text too: a present but empty attribute gives an empty string,
    // while a missing one returns false, as the next test shows.
    ASSERT_TRUE(el->value_from_attribute(v));
    std::string kind = c.kind;
    if (kind == "int") {
      // The type is asserted before the number is read. A failed ASSERT leaves the whole test, so
      // later rows do not run.
      ASSERT_TRUE(v.is_int());
      EXPECT_EQ(v.get_int(), int32_t(c.number));
    } else if (kind == "float") {
      ASSERT_TRUE(v.is_float());
      EXPECT_DOUBLE_EQ(v.get_double(), c.number);
    } else {
      ASSERT_TRUE(v.is_string());
      EXPECT_EQ(narrow(v.to_string()), c.text);
    }
  }
}

TEST(element_value, fallbacks_and_setting) {
  tool::handle<html::element> el = html::element::create(html::TAG_DIV);
  tool::value v;
  EXPECT_FALSE(el->value_from_attribute(v));
  EXPECT_FALSE(el->get_value(nullptr, v, true));
  el->append_child(html::text::create(wide(u"hi")).ptr(), nullptr);
  ASSERT_TRUE(el->get_value(nullptr, v, false));
  EXPECT_EQ(narrow(v.to_string()), "hi");
  el->attributes.set(html::ATTR_KEY, wide(u"k"));
  // No value attribute is set, so the key attribute supplies the answer. The string_symbol units
  // tell it apart from the plain text "hi".
  ASSERT_TRUE(el->get_value(nullptr, v, true));
  EXPECT_EQ(v.units(), int32_t(tool::value::string_symbol));

  // Other elements refuse attribute-only values and keep their children.
  EXPECT_FALSE(el->set_value(nullptr, tool::value::from_int(5), true));
  EXPECT_EQ(narrow(el->text_content()), "hi");
  // Gives set_value two children to replace, the text and this P, so the single text child
  // expected afterwards proves that the old content went.
  el->append_child(html::element::create(html::TAG_P).ptr(), nullptr);
  EXPECT_TRUE(el->set_value(nullptr, tool::value::from_int(5), false));
  ASSERT_EQ(el->children.length(), 1);
  EXPECT_TRUE(el->children[0]->is_text());
  EXPECT_EQ(narrow(el->text_content()), "5");

  tool::handle<html::element> input = html::element::create(html::TAG_INPUT);
  EXPECT_TRUE(input->set_value(nullptr, tool::value::from_int(7), true));
  EXPECT_EQ(narrow(input->attributes.get(html::ATTR_VALUE)), "7");
}

// A behavior that keeps its own value and text.
class keeper : public html::ctl {
 public:
  tool::value held = tool::value::from_int(42);
  bool get_value(html::view*, html::element*, tool::value& out) override {
    out = held;
    return true;
  }
  bool set_value(html::view*, html::element*, const tool::value& v) override {
    held = v;
    return true;
  }
  bool get_text(html::view*, html::element*, tool::ustring& out) override {
    out = tool::ustring(u"kept");
    return true;
  }
};

TEST(element_value, behaviors_answer_first) {
  tool::handle<html::element> el = html::element::create(html::TAG_DIV);
  // A competing answer: if the element looked at its attribute first, the read below would not
  // give 42.
  el->attributes.set(html::ATTR_VALUE, wide(u"attr"));
  tool::handle<keeper> k(new keeper());
  el->behaviors = k.ptr();
  tool::value v;
  ASSERT_TRUE(el->get_value_via_view(nullptr, v, false));
  EXPECT_EQ(v.get_int(), 42);
  ASSERT_TRUE(el->set_value_via_view(nullptr, tool::value::from_int(3), false));
  EXPECT_EQ(k->held.get_int(), 3);
  // The unchanged attribute shows that the write ended at the behavior.
  EXPECT_EQ(narrow(el->attributes.get(html::ATTR_VALUE)), "attr");
  EXPECT_EQ(narrow(el->get_text_via_behaviors(nullptr)), "kept");
}

TEST(element_text, plain_text) {
  tool::handle<html::element> p = html::element::create(html::TAG_P);
  p->append_child(html::text::create(wide(u"a")).ptr(), nullptr);
  p->append_child(html::element::create(html::TAG_BR).ptr(), nullptr);
  tool::handle<html::element> img = html::element::create(html::TAG_IMG);
  img->attributes.set(html::known::attr_alt, wide(u"[pic]"));
  p->append_child(img.ptr(), nullptr);
  p->append_child(html::comment::create(wide(u"no")).ptr(), nullptr);
  tool::handle<html::element> button = html::element::create(html::TAG_BUTTON);
  button->attributes.set(html::ATTR_VALUE, wide(u"go"));
  // The empty P separates the two results: append_plain_text takes the button's value "go", while
  // the other call takes its children, which hold no text.
  button->append_child(html::element::create(html::TAG_P).ptr(), nullptr);
  p->append_child(button.ptr(), nullptr);
  tool::ustring out;
  p->append_plain_text(out, false);
  EXPECT_EQ(narrow(out), "a\r\n[pic]go");
  EXPECT_EQ(narrow(p->get_text_via_behaviors(nullptr)), "a\r\n[pic]");  // all: the button's children
}

}  // namespace
