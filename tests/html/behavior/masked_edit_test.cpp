/*
 * Drives the masked input control through a test page: a mask divides the field into groups with
 * literal characters between them, and the tests read the outcome back as shown text, as group
 * values or as the element's value. Masks come from the mask attribute or, through
 * set_structured_mask, as an array value. Typing and stepping keys act on the current group, so
 * the tests that use them call set_current first; cut and paste work on the whole field without
 * it.
 */
#include "html/behavior/edit/masked_edit.h"

#include <gtest/gtest.h>

#include "html/behavior/edit/textarea.h"
#include "html/dom/clipboard.h"
#include "html/dom/command_routes.h"
#include "html/dom/edit_commands.h"
#include "tests/html/behavior/widget_page.h"

namespace {

using html::behavior::masked_edit_ctl;
using widget_test::narrow;
using widget_test::widget_page;

masked_edit_ctl* mask_of(html::element* el) { return widget_test::behavior_of<masked_edit_ctl>(el); }

// Includes the literals and the padding blanks, so a left-filled group can be told from an aligned
// one.
std::string shown(masked_edit_ctl* m) { return narrow(m->whole_text().chars()); }

// Sends one key event of code 2 per UTF-16 unit, up to the terminating zero. The result of
// page.key is dropped, so a refused character does not fail here; callers check the effect
// afterwards.
void type(widget_page& page, html::element* el, const char16_t* chars) {
  for (const char16_t* c = chars; *c; ++c) page.key(el, 2, *c);
}

TEST(masked_edit, a_date_mask_spreads_the_value_over_its_groups) {
  widget_page page("<input id=m type=masked mask='##/##/####' value='12/31/2024'>");
  html::element* el = page.find("#m");
  masked_edit_ctl* m = mask_of(el);
  ASSERT_TRUE(m);
  // Each run of # forms one group and the slashes are literals, which gives widths 2, 2 and 4.
  ASSERT_EQ(m->groups.length(), 3);
  EXPECT_EQ(m->groups[2].width, 4);
  EXPECT_EQ(shown(m), "12/31/2024");
  EXPECT_EQ(m->group_value(1).get_int(), 31);
  EXPECT_EQ(page.value(el), "\"12/31/2024\"");
}

TEST(masked_edit, empty_groups_keep_their_width) {
  widget_page page(
      "<style>input { font: 10px monospace }</style>"
      "<input id=empty type=masked mask='##:##'><input id=full type=masked mask='##:##' value='12:34'>");
  html::view* v = page.view.ptr();
  // Both fields share one monospace font and one mask, so a difference in width could only come
  // from the missing value.
  const gool::rect empty = page.find("#empty")->content_box(v, html::element::space_self);
  const gool::rect full = page.find("#full")->content_box(v, html::element::space_self);
  EXPECT_GT(full.width(), 0);
  EXPECT_EQ(empty.width(), full.width());
}

TEST(masked_edit, integer_groups_pad_clamp_and_step) {
  widget_page page("<input id=a type=masked mask='###'><input id=z type=masked mask='000'><input id=s type=masked mask='##'>");
  html::view* v = page.view.ptr();
  masked_edit_ctl* a = mask_of(page.find("#a"));
  masked_edit_ctl* z = mask_of(page.find("#z"));
  ASSERT_TRUE(a && z);
  // The value 1 fills from the left; leaving the group aligns it.
  ASSERT_TRUE(a->parse_value(v, tool::wchars(u"1", 1)));
  EXPECT_EQ(shown(a), "1  ");
  // Alignment happens on leaving, so the group has to be current first: the blanks move to the
  // front as current goes from 0 to -1.
  a->set_current(v, 0);
  a->set_current(v, -1);
  EXPECT_EQ(shown(a), "  1");
  // A 0 mask pads with zeros where # pads with blanks, and set_group_value aligns at once although
  // this group was never current.
  ASSERT_TRUE(z->set_group_value(v, 0, tool::value::from_int(1)));
  EXPECT_EQ(shown(z), "001");
  // Width 2 without bounds: Up from 99 wraps to 0, Down from 0 to 99.
  masked_edit_ctl* s = mask_of(page.find("#s"));
  html::element* se = page.find("#s");
  s->set_current(v, 0);
  ASSERT_TRUE(s->set_group_value(v, 0, tool::value::from_int(99)));
  EXPECT_TRUE(page.key(se, 0, html::behavior::KEY_UP));
  EXPECT_EQ(s->group_value(0).get_int(), 0);
  EXPECT_TRUE(page.key(se, 0, html::behavior::KEY_DOWN));
  EXPECT_EQ(s->group_value(0).get_int(), 99);
  // Home jumps to the low end of the range; starting from 99 makes the change to 0 visible.
  EXPECT_TRUE(page.key(se, 0, html::behavior::KEY_HOME));
  EXPECT_EQ(s->group_value(0).get_int(), 0);
  // A letter in an integer group beeps and changes nothing.
  const int32_t beeps = html::behavior::beep_count();
  type(page, se, u"x");
  EXPECT_EQ(html::behavior::beep_count(), beeps + 1);
  EXPECT_EQ(s->group_value(0).get_int(), 0);
}

TEST(masked_edit, wide_integer_groups_saturate_instead_of_overflowing) {
  widget_page page("<input id=w type=masked mask='############'>");
  html::view* v = page.view.ptr();
  masked_edit_ctl* w = mask_of(page.find("#w"));
  ASSERT_TRUE(w);
  w->set_current(v, 0);
  // Twelve digits could reach 999999999999, far above the int limit of 2147483647, so End stops at
  // that limit, and so does the parsed text below.
  EXPECT_TRUE(page.key(page.find("#w"), 0, html::behavior::KEY_END));
  EXPECT_EQ(w->group_value(0).get_int(), 0x7FFFFFFF);
  ASSERT_TRUE(w->parse_value(v, tool::wchars(u"999999999999", 12)));
  EXPECT_EQ(w->group_value(0).get_int(), 0x7FFFFFFF);
}

TEST(masked_edit, typing_fills_a_group_then_moves_on) {
  widget_page page("<input id=m type=masked mask='##:##'><button id=after>b</button>");
  html::view* v = page.view.ptr();
  html::element* el = page.find("#m");
  masked_edit_ctl* m = mask_of(el);
  ASSERT_TRUE(m);
  m->set_current(v, 0);
  // The second digit fills the width of 2 and moves current on; the single 5 typed next leaves
  // group 1 half filled and current.
  type(page, el, u"12");
  EXPECT_EQ(m->current, 1);
  type(page, el, u"5");
  EXPECT_EQ(m->group_value(1).get_int(), 5);
  // Backspace empties the group and goes back, still posting input 2.
  page.view->take();
  // Group 1 holds just the 5, so one key press empties it. The take() before drops what typing
  // posted, so the match below stems from this key.
  EXPECT_TRUE(page.key(el, 0, 259));
  EXPECT_EQ(m->current, 0);
  EXPECT_NE(page.view->take("post 4").find("r2"), std::string::npos);
}

TEST(masked_edit, enumerations_cycle_by_space_letter_and_step) {
  widget_page page("<input id=m type=masked>");
  html::view* v = page.view.ptr();
  html::element* el = page.find("#m");
  masked_edit_ctl* m = mask_of(el);
  ASSERT_TRUE(m);
  tool::value colours = tool::value::make_array(3);
  (void)colours.set_element(0, tool::value::from_string(tool::ustring(u"red")));
  (void)colours.set_element(1, tool::value::from_string(tool::ustring(u"green")));
  (void)colours.set_element(2, tool::value::from_string(tool::ustring(u"blue")));
  // The outer array has one entry per group; an entry that is itself an array becomes an
  // enumeration of its elements.
  tool::value mask = tool::value::make_array(1);
  (void)mask.set_element(0, colours);
  ASSERT_TRUE(m->set_structured_mask(v, mask));
  ASSERT_EQ(m->groups.length(), 1);
  // The longest item, "green", sets the width.
  EXPECT_EQ(m->groups[0].width, 5);
  m->set_current(v, 0);
  type(page, el, u"b");
  EXPECT_EQ(narrow(m->group_value(0).get_string().chars()), "blue");
  // Space steps forward and wraps: blue is the last item, so red follows. The x after it starts no
  // item and leaves red in place.
  type(page, el, u" ");
  EXPECT_EQ(narrow(m->group_value(0).get_string().chars()), "red");
  type(page, el, u"x");
  EXPECT_EQ(narrow(m->group_value(0).get_string().chars()), "red");
  // Back to the last item, so that Up has to wrap as well.
  type(page, el, u"b");
  EXPECT_TRUE(page.key(el, 0, html::behavior::KEY_UP));
  EXPECT_EQ(narrow(m->group_value(0).get_string().chars()), "red");
  // The value of a structured mask is the array of group values.
  tool::value value;
  ASSERT_TRUE(m->get_value(v, el, value));
  ASSERT_TRUE(value.is_array());
  EXPECT_EQ(value.size(), 1);
}

TEST(masked_edit, a_map_without_item_array_and_bad_widths) {
  widget_page page("<input id=m type=masked mask='##'>");
  html::view* v = page.view.ptr();
  masked_edit_ctl* m = mask_of(page.find("#m"));
  ASSERT_TRUE(m);
  tool::value group = tool::value::from_map();
  group.set_item_by_name(tool::chars("type", 4), tool::value::from_string(tool::ustring(u"enum")));
  group.set_item_by_name(tool::chars("items", 5), tool::value::from_int(3));
  // Widths are held between 1 and 100: this one is cut to 100, and the -4 below is raised to 1.
  tool::value wide = tool::value::from_map();
  wide.set_item_by_name(tool::chars("type", 4), tool::value::from_string(tool::ustring(u"integer")));
  wide.set_item_by_name(tool::chars("width", 5), tool::value::from_int(0x7FFFFFFF));
  tool::value none = tool::value::from_map();
  none.set_item_by_name(tool::chars("width", 5), tool::value::from_int(-4));
  tool::value mask = tool::value::make_array(3);
  (void)mask.set_element(0, group);
  (void)mask.set_element(1, wide);
  (void)mask.set_element(2, none);
  ASSERT_TRUE(m->set_structured_mask(v, mask));
  ASSERT_EQ(m->groups.length(), 3);
  // Items given as the number 3 instead of an array still yield one placeholder entry, so the
  // enumeration is not empty.
  ASSERT_EQ(m->groups[0].items.length(), 1);
  EXPECT_EQ(narrow(m->groups[0].items[0].chars()), "{no items!}");
  EXPECT_EQ(m->groups[1].width, 100);
  EXPECT_EQ(m->groups[2].width, 1);
  // A mask with no group keeps the old mask text.
  const tool::ustring before = m->mask_text;
  tool::value literal_only = tool::value::make_array(1);
  (void)literal_only.set_element(0, tool::value::from_string(tool::ustring(u"-")));
  // A plain string entry is a literal, so this mask has no group to edit and is refused.
  EXPECT_FALSE(m->set_structured_mask(v, literal_only));
  EXPECT_TRUE(m->mask_text.equals(before));
}

TEST(masked_edit, ctrl_insert_cuts_and_shift_insert_pastes) {
  widget_page page("<input id=m type=masked mask='##-##' value='12-34'>");
  html::element* el = page.find("#m");
  masked_edit_ctl* m = mask_of(el);
  ASSERT_TRUE(m);
  // The clipboard receives the whole text with its dash; only the groups are blanked, the literal
  // stays.
  EXPECT_TRUE(page.key(el, 0, 260, html::MOD_CTRL));
  EXPECT_EQ(narrow(html::clipboard::get_text().chars()), "12-34");
  EXPECT_EQ(shown(m), "  -  ");
  ASSERT_TRUE(html::clipboard::put_text(tool::wchars(u"5678", 4)));
  // The pasted text needs no dash: 5678 is spread over the groups as 56 and 78.
  EXPECT_TRUE(page.key(el, 0, 260, html::MOD_SHIFT));
  EXPECT_EQ(shown(m), "56-78");
  const auto undo = html::query_command(page.view.ptr(), el, el, html::commands::edit_undo().chars(), tool::value());
  EXPECT_EQ(undo.state.get_int(), 2);
}

}  // namespace
