#include <gtest/gtest.h>

#include "geometry_fixture.h"
#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/known_names.h"

namespace {

using test::narrow;
using test::wide;

// A behavior that reports a control type and a value.
class control : public html::ctl {
 public:
  explicit control(int32_t type) : type_(type) {}
  int32_t control_type() const override { return type_; }
  bool get_value(html::view*, html::element*, tool::value& out) override {
    out = tool::value::from_int(9);
    return true;
  }

 private:
  int32_t type_;
};

tool::handle<html::element> add(html::element* parent, int32_t tag, const char16_t* id, const char16_t* text) {
  tool::handle<html::element> el = html::element::create(tag);
  parent->append_child(el.ptr(), nullptr);
  if (id) el->attributes.set(html::ATTR_ID, wide(id));
  if (text) el->append_child(html::text::create(wide(text)).ptr(), nullptr);
  return el;
}

struct a11y : ::testing::Test {
  tool::handle<html::document> doc = html::document::create(wide(u"file:///form.htm"));
  tool::handle<html::element> first = add(doc.ptr(), html::TAG_P, u"first", u"  Install to  ");
  tool::handle<html::element> second = add(doc.ptr(), html::TAG_P, u"second", u"the disk");
  tool::handle<html::element> label = add(doc.ptr(), html::known::tag_label, nullptr, u"Folder");
  tool::handle<html::element> input = add(doc.ptr(), html::TAG_INPUT, u"folder", nullptr);
  void SetUp() override {
    label->attributes.set(html::known::attr_for, wide(u"folder"));
    input->behaviors = new control(5);
  }
};

TEST_F(a11y, text_blocks_name_themselves_by_their_text) {
  tool::handle<html::element> para = add(doc.ptr(), html::TAG_P, u"para", u" Read  me ");
  para->retype(html::element::layout_class::text_block);
  tool::ustring name;
  ASSERT_TRUE(para->accessible_name(nullptr, name));
  EXPECT_EQ(narrow(name), "Read  me");
  // Labels first; ids that name nothing leave no leading blank, and when
  // none names anything the text answers.
  para->attributes.set(html::known::attr_aria_labelledby, wide(u"missing second"));
  ASSERT_TRUE(para->accessible_name(nullptr, name));
  EXPECT_EQ(narrow(name), "the disk");
  para->attributes.set(html::known::attr_aria_labelledby, wide(u"missing"));
  ASSERT_TRUE(para->accessible_name(nullptr, name));
  EXPECT_EQ(narrow(name), "Read  me");
  // Its text is read as one piece: no children.
  tool::array<tool::handle<html::node>> children;
  ASSERT_TRUE(para->accessible_children(children));
  EXPECT_TRUE(children.is_empty());
  // The same element as a plain block names nothing and lists its text.
  second->attributes.set(html::known::attr_aria_labelledby, wide(u"missing"));
  EXPECT_FALSE(second->accessible_name(nullptr, name));
  ASSERT_TRUE(second->accessible_children(children));
  EXPECT_EQ(children.length(), 1);
}

TEST_F(a11y, names_from_aria_then_labels) {
  tool::ustring name;
  ASSERT_TRUE(input->accessible_name(nullptr, name));
  EXPECT_EQ(narrow(name), "Folder");  // the label that targets the id

  // An empty aria-label does not count; labelledby joins trimmed texts with
  // one blank, skipping ids that name nothing.
  input->attributes.set(html::known::attr_aria_label, wide(u""));
  input->attributes.set(html::known::attr_aria_labelledby, wide(u"missing first  second"));
  ASSERT_TRUE(input->accessible_name(nullptr, name));
  EXPECT_EQ(narrow(name), "Install to the disk");
  input->attributes.set(html::known::attr_aria_label, wide(u"Target"));
  ASSERT_TRUE(input->accessible_name(nullptr, name));
  EXPECT_EQ(narrow(name), "Target");

  // Plain elements (control type 0) have no name of their own.
  EXPECT_FALSE(second->accessible_name(nullptr, name));

  tool::ustring description;
  EXPECT_FALSE(input->accessible_description(nullptr, description));
  input->attributes.set(html::known::attr_aria_describedby, wide(u"second"));
  ASSERT_TRUE(input->accessible_description(nullptr, description));
  EXPECT_EQ(narrow(description), "the disk");

  tool::ustring value;
  ASSERT_TRUE(input->accessible_value(nullptr, value));
  EXPECT_EQ(narrow(value), "9");
}

TEST_F(a11y, control_types) {
  EXPECT_EQ(input->control_type(), 5);
  tool::handle<html::element> tip = add(doc.ptr(), html::TAG_DIV, nullptr, nullptr);
  tip->attributes.set(html::known::attr_role, wide(u"tooltip"));
  EXPECT_EQ(tip->control_type(), 0);
  tip->state.low |= html::STATE_POPUP;
  EXPECT_EQ(tip->control_type(), 33);
  tip->behaviors = new control(1);  // type 1 passes on to the next answer
  EXPECT_EQ(tip->control_type(), 33);
  tip->behaviors = new control(7);
  EXPECT_EQ(tip->control_type(), 7);

  for (int32_t tag : {int32_t(html::TAG_INPUT), html::known::tag_widget}) {
    tool::handle<html::element> hidden = html::element::create(tag);
    hidden->attributes.set(html::ATTR_TYPE, wide(u"hidden"));
    EXPECT_EQ(hidden->control_type(), 34);
    hidden->attributes.set(html::ATTR_TYPE, wide(u"Hidden"));
    EXPECT_EQ(hidden->control_type(), 0);
  }
}

}  // namespace
