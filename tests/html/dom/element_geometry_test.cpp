/*
 * Checks the questions an element answers about its own display, position, boxes and names, and
 * the searches and hit tests that run over a tree. Trees are laid out by hand with the fixture
 * helpers, which place content boxes and give out styles, so expected numbers follow directly from
 * the figures in each test. Most calls pass a null view. Positions add up parent offsets, scroll
 * offsets and transforms, and hit tests walk the same chain the other way, so several tests go
 * there and back.
 */
#include <gtest/gtest.h>

#include <vector>

#include "geometry_fixture.h"
#include "html/dom/child_hit_index.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/known_names.h"
#include "html/values/keyword_sets.h"
#include "html/values/transform_functions.h"

namespace {

using test::block;
using test::make_document;
using test::place;
using test::restyle;
using test::wide;

// The float property holds a keyword value, not a bare code as display and position do, so it
// needs wrapping in its set.
tool::value float_of(int32_t code) { return tool::value::from_enum(&html::float_keywords(), code); }

// The code of a keyword the style header names no constant for.
int32_t keyword_code(const html::keyword_set& set, tool::wchars name) {
  int32_t code = -1;
  EXPECT_TRUE(html::find_keyword(set, name, code));
  return code;
}
// These must stand above the table of cases, which reads them: constants in one source file are
// initialised from top to bottom.
const int32_t display_block = keyword_code(html::display_keywords(), u"block");
const int32_t float_left = keyword_code(html::float_keywords(), u"left");

// One style and the five answers expected for it. A float_code of 0 leaves the float property
// untouched.
struct display_case {
  const char* name;
  int32_t display;
  int32_t float_code;
  int32_t position;
  int32_t visibility;
  bool inline_, inline_block, block_box, visible, rendered;
};
// Floating or absolute position turns an inline element into an inline block that is also a block
// box; relative position does not. The two visibility rows differ as well: none takes the element
// out altogether, while collapse hides it but leaves it rendered as a block box.
const display_case display_cases[] = {
    {"inline", html::display_inline, 0, html::style_unset, html::style_unset, true, false, false, true, true},
    {"floated inline", html::display_inline, float_left, html::style_unset, html::style_unset, false, true, true, true,
     true},
    {"absolute inline", html::display_inline, 0, html::position_absolute, html::style_unset, false, true, true, true,
     true},
    {"relative inline stays inline", html::display_inline, 0, html::position_relative, html::style_unset, true, false,
     false, true, true},
    {"inline-table", html::display_inline_table, 0, html::style_unset, html::style_unset, false, true, true, true, true},
    {"block", display_block, 0, html::style_unset, html::style_unset, false, false, true, true, true},
    {"display unset reads none", html::style_unset, 0, html::style_unset, html::style_unset, false, false, false,
     false, false},
    {"display inherit reads none", html::style_inherit, 0, html::style_unset, html::style_unset, false, false, false,
     false, false},
    {"visibility none", display_block, 0, html::style_unset, html::visibility_none, false, false, false, false, false},
    {"visibility collapse", display_block, 0, html::style_unset, html::visibility_collapse, false, false, true, false,
     true},
};

TEST(element_display, answers_from_the_used_style) {
  for (const auto& c : display_cases) {
    SCOPED_TRACE(c.name);
    // A fresh element without a parent or view, so the answers can come from nothing but the style
    // set below.
    tool::handle<html::element> el = html::element::create(html::TAG_DIV);
    html::style& s = restyle(el.ptr(), c.display);
    if (c.float_code) s.box.float_value = float_of(c.float_code);
    s.box.position = c.position;
    s.box.visibility = c.visibility;
    EXPECT_EQ(el->is_inline(nullptr), c.inline_);
    EXPECT_EQ(el->is_inline_block(nullptr), c.inline_block);
    EXPECT_EQ(el->is_block_box(nullptr), c.block_box);
    EXPECT_EQ(el->is_visible(nullptr), c.visible);
    EXPECT_EQ(el->is_rendered(nullptr), c.rendered);
  }
}

TEST(element_display, view_owned_floats_cells_and_roots) {
  tool::handle<html::element> popup = html::element::create(html::TAG_DIV);
  restyle(popup.ptr(), html::display_none);
  EXPECT_FALSE(popup->is_visible(nullptr));
  popup->state.low |= html::STATE_POPUP;
  EXPECT_TRUE(popup->is_visible(nullptr));  // view-owned: shown by the view even with display none
  // The popup bit is set, but the kind is still 0 while there is no parent.
  EXPECT_EQ(popup->popup_kind(), 0);        // no parent yet

  tool::handle<html::element> left = html::element::create(html::TAG_DIV);
  html::style& s = restyle(left.ptr());
  s.box.float_value = float_of(float_left);
  // The side follows the text direction: a left float gives 1 by default and 2 once the direction
  // is right to left.
  EXPECT_EQ(left->float_side(nullptr), 1);
  s.character.direction = html::direction_rtl;
  EXPECT_EQ(left->float_side(nullptr), 2);

  // A TD counts as a cell by its tag even outside a table row.
  tool::handle<html::element> div = html::element::create(html::TAG_DIV);
  tool::handle<html::element> td = html::element::create(html::TAG_TD);
  div->append_child(td.ptr(), nullptr);
  EXPECT_TRUE(td->is_table_cell());

  // These tags start a formatting context of their own even when the style says inline.
  for (int32_t tag : {int32_t(html::TAG_HTML), int32_t(html::TAG_BODY), html::known::tag_fieldset,
                      html::known::tag_fragment}) {
    tool::handle<html::element> root = html::element::create(tag);
    restyle(root.ptr(), html::display_inline);
    EXPECT_TRUE(root->is_formatting_root(nullptr)) << tag;
  }
  tool::handle<html::element> plain = html::element::create(html::TAG_DIV);
  div->append_child(plain.ptr(), nullptr);
  html::style& ps = restyle(plain.ptr());
  restyle(div.ptr());
  EXPECT_FALSE(plain->is_formatting_root(nullptr));
  // Clipping on one axis is enough to make an ordinary block a formatting root.
  ps.box.overflow_y = html::overflow_hidden;
  EXPECT_TRUE(plain->is_formatting_root(nullptr));
}

TEST(element_display, chain_tests_stop_before_reading_styles) {
  tool::handle<html::document> doc = make_document();
  html::element* outer = block(doc.ptr(), html::TAG_DIV, 0, 0, 100, 100);
  html::element* inner = block(outer, html::TAG_DIV, 0, 0, 10, 10);
  // A null stop checks the whole chain up to the root. With a stop the walk ends before that
  // element, so the hidden outer box no longer counts.
  EXPECT_TRUE(inner->is_visible_chain(nullptr, nullptr));
  restyle(outer, html::display_none);
  EXPECT_FALSE(inner->is_visible_chain(nullptr, nullptr));
  EXPECT_TRUE(inner->is_visible_chain(nullptr, outer));  // stops at `stop`
  // An element without any style: stopping at itself never reads one.
  tool::handle<html::element> bare = html::element::create(html::TAG_DIV);
  EXPECT_TRUE(bare->is_visible_chain(nullptr, bare.ptr()));
}

// doc > div (10, 20), scrolled down 5 > p (3, 4) 50 x 20 with padding 2,
// border 1, margin 4.
gool::point entry_origin(const html::layout_data::positioned_entry* e) {
  // A missing entry becomes (-1, -1), so the test fails with a readable mismatch and does not
  // follow a null pointer.
  return e ? gool::point(e->x, e->y) : gool::point(-1, -1);
}

struct positions : ::testing::Test {
  tool::handle<html::document> doc = make_document();
  html::element* div = block(doc.ptr(), html::TAG_DIV, 10, 20, 200, 100);
  html::element* p = block(div, html::TAG_P, 3, 4, 50, 20);
  void SetUp() override {
    div->layout_record()->scroll.exists = true;
    // Scrolled down by 5, so the content of the div appears 5 higher.
    div->layout_record()->scroll.stored_y = 5;
    html::layout_data* ld = p->layout_record();
    for (int i = 0; i < 4; ++i) {
      ld->padding_outside[i] = 2;
      ld->border[i] = 1;
      ld->margin[i] = 4;
    }
  }
};

TEST_F(positions, every_space) {
  // x is 10 + 3, and y is 20 + 4 less the scroll of 5, so 19. Relative to the div the same sum
  // gives (3, -1).
  EXPECT_EQ(p->view_pos(nullptr), gool::point(13, 19));
  EXPECT_EQ(p->pos_in_parent(nullptr), gool::point(13, 19));
  EXPECT_EQ(p->pos_relative_to(nullptr, div), gool::point(3, -1));
  EXPECT_EQ(p->pos_relative_to(nullptr, p), gool::point(0, 0));
  struct space_case {
    int32_t space;
    gool::rect box;
  };
  // The content and layout spaces give the position as stored, without the scroll, so y is 4. The
  // parent and view spaces take in the scroll and the div's own place, so y is 19.
  const space_case cases[] = {
      {html::element::space_self, {0, 0, 50, 20}},   {html::element::space_content, {3, 4, 53, 24}},
      {html::element::space_layout, {3, 4, 53, 24}}, {html::element::space_parent, {13, 19, 63, 39}},
      {html::element::space_view, {13, 19, 63, 39}},
  };
  for (const auto& c : cases) EXPECT_EQ(p->content_box(nullptr, c.space), c.box) << c.space;
  // From the content outwards each box adds its layer on all sides: padding 2, then border 1 for
  // 3, then margin 4 for 7. The two insets below are the same sums, 3 up to the border and 7 up to
  // the margin.
  EXPECT_EQ(p->padding_box(nullptr, 0), gool::rect(-2, -2, 52, 22));
  EXPECT_EQ(p->border_box(nullptr, 0), gool::rect(-3, -3, 53, 23));
  EXPECT_EQ(p->margin_box(nullptr, 0), gool::rect(-7, -7, 57, 27));
  EXPECT_EQ(p->content_insets(), gool::rect(3, 3, 3, 3));
  EXPECT_EQ(p->frame_insets(), gool::rect(7, 7, 7, 7));
  // The transform up to the view agrees with the positions.
  EXPECT_EQ(p->local_to_view(nullptr, gool::point(1, 1)), gool::point(14, 20));
  gool::point back(14, 20);
  ASSERT_TRUE(p->view_to_local(nullptr, back));
  EXPECT_EQ(back, gool::point(1, 1));
}

TEST_F(positions, scrollbar_or_stored_offset) {
  html::layout_data::scroll_state& sc = div->layout_record()->scroll;
  sc.has_vscrollbar = true;
  sc.vscrollbar_pos = 30;
  // With a scrollbar its position counts and the stored 5 is ignored.
  EXPECT_EQ(div->scroll_offset(), gool::point(0, 30));
  div->flags2 |= 0x8000;  // the stored value rules
  EXPECT_EQ(div->scroll_offset(), gool::point(0, 5));
  sc.has_hscrollbar = true;
  sc.hscrollbar_pos = 7;
  sc.stored_x = 2;
  // The axes are decided separately: x comes from its scrollbar while y still follows the stored
  // value. The second flag then does for x what the first did for y.
  EXPECT_EQ(div->scroll_offset(), gool::point(7, 5));
  div->flags2 |= 0x10000;
  EXPECT_EQ(div->scroll_offset(), gool::point(2, 5));
}

// A transform list with a single scaling in it. Factors of 0 give a transform that has no inverse.
tool::handle<html::transforms> scale(float sx, float sy) {
  tool::handle<html::transforms> t(new html::transforms());
  tool::handle<html::x_scaling> s(new html::x_scaling());
  s->sx = sx;
  s->sy = sy;
  t->items.push(tool::handle<html::transform_t>(s.ptr()));
  return t;
}

TEST_F(positions, singular_transform_misses_instead_of_dividing_by_zero) {
  EXPECT_EQ(p->transform_point(nullptr, gool::point(5, 5)), gool::point(5, 5));  // no transform: unchanged
  gool::point q(5, 5);
  // Without a transform the inverse also succeeds and leaves the point alone.
  EXPECT_TRUE(p->untransform_point(nullptr, q));
  EXPECT_EQ(q, gool::point(5, 5));

  p->used_style->transform = scale(0, 0);
  gool::point at(20, 25);
  // On failure the point must stay as it was, so a caller can go on using it.
  EXPECT_FALSE(p->view_to_local(nullptr, at));
  EXPECT_EQ(at, gool::point(20, 25));
  EXPECT_FALSE(p->untransform_point(nullptr, at));
  // The point lies on p's box in the div, but p cannot be hit.
  EXPECT_EQ(div->element_at(nullptr, gool::point(10, 10), 0), div);
  EXPECT_EQ(p->element_at(nullptr, gool::point(1, 1), 0), nullptr);
}

// The div's own transform applies after p's offset in it and before the
// div's place in the document: scaling by 2 about its middle (100, 50)
// takes p's (1, 1), at (4, 0) in the scrolled div, to (-92, -50).
TEST_F(positions, a_transform_between_offsets_applies_in_order) {
  div->used_style->transform = scale(2, 2);
  // The scaled point (-92, -50) plus the div's place at (10, 20). Adding that place before scaling
  // would give another result.
  EXPECT_EQ(p->local_to_view(nullptr, gool::point(1, 1)), gool::point(-82, -30));
  gool::point back(-82, -30);
  ASSERT_TRUE(p->view_to_local(nullptr, back));
  EXPECT_EQ(back, gool::point(1, 1));
}

TEST_F(positions, relative_offset_prefers_left_and_top) {
  html::style& s = *p->used_style;
  s.box.position = html::position_relative;
  // Lengths are in thousandths, so 7000 is 7 pixels. Left is set, so the 100 of right is ignored.
  // Top is not set, so bottom counts and moves the box up by 3.
  s.box.left = html::length_spec(html::LU_PX, 7000);
  s.box.right = html::length_spec(html::LU_PX, 100000);
  s.box.bottom = html::length_spec(html::LU_PX, 3000);
  EXPECT_EQ(p->relative_offset(nullptr, div), gool::point(7, -3));
}

TEST_F(positions, popup_offset_parent_is_the_root) {
  p->state.low |= html::STATE_POPUP;
  // A popup skips the div it sits in: both questions go straight to the root.
  EXPECT_EQ(p->offset_parent(nullptr), doc.ptr());
  EXPECT_EQ(p->containing_block(nullptr), doc.ptr());
}

TEST_F(positions, absolute_elements_register_with_their_containing_box) {
  html::element* abs = block(p, html::TAG_DIV, 1, 2, 5, 5);
  abs->used_style->box.position = html::position_absolute;
  // The paragraph in between is not positioned, so the search passes over it and ends at the div.
  div->used_style->box.position = html::position_relative;  // the nearest containing box
  EXPECT_EQ(abs->containing_block(nullptr), div);
  EXPECT_EQ(abs->find_positioned_ancestor(nullptr, true), div);
  EXPECT_TRUE(div->layout_record()->has_positioned(abs));
  // Its content position counts from its layout parent (p at 3, 4); the
  // div's list records the origin (4, 6), which positions and hit tests use.
  EXPECT_EQ(entry_origin(div->layout_record()->find_positioned(abs)), gool::point(4, 6));
  // The recorded origin (4, 6) plus the div's (10, 20), less the scroll of 5 on y.
  EXPECT_EQ(abs->view_pos(nullptr), gool::point(14, 21));
  // With the scroll the box covers x from 4 to 9 and y from 1 to 6 in the div. The first point is
  // inside and the second is left of it.
  EXPECT_EQ(div->element_at(nullptr, gool::point(5, 2), 0), abs);
  EXPECT_NE(div->element_at(nullptr, gool::point(2, 0), 0), abs);
}

TEST(element_hit, visibility_children_and_generated) {
  tool::handle<html::document> doc = make_document();
  html::element* list = block(doc.ptr(), html::TAG_DIV, 0, 0, 100, 100);
  html::element* a = block(list, html::TAG_DIV, 0, 0, 100, 50);
  html::element* b = block(list, html::TAG_DIV, 0, 50, 100, 50);
  html::element* inner = block(b, html::TAG_DIV, 10, 10, 20, 20);
  struct hit_case {
    gool::point p;
    html::element* expect;
  };
  // Points are in the space of the list. (15, 65) is (15, 15) inside b, which falls in the inner
  // box from 10 to 30. A point outside the list finds nothing, not even the list.
  const hit_case cases[] = {{{5, 5}, a}, {{5, 55}, b}, {{15, 65}, inner}, {{200, 200}, nullptr}};
  for (const auto& c : cases) EXPECT_EQ(list->element_at(nullptr, c.p, 0), c.expect) << c.p.x << "," << c.p.y;
  // An invisible element is never hit, whatever its children show.
  restyle(b, html::display_none);
  EXPECT_EQ(b->element_at(nullptr, gool::point(15, 15), 0), nullptr);
  // With b hidden its whole subtree drops out, inner box included, and the parent underneath
  // answers.
  EXPECT_EQ(list->element_at(nullptr, gool::point(15, 65), 0), list);
}

// A parent wide enough to hit-test its children through their index: a
// 10 x 10 grid of 10 px cells, then later children on top of it.
TEST(element_hit, wide_parent_keeps_paint_order_and_follows_changes) {
  tool::handle<html::document> doc = make_document();
  html::element* grid = block(doc.ptr(), html::TAG_DIV, 0, 0, 400, 400);
  std::vector<html::element*> cells;
  // Row by row: i % 10 is the column and i / 10 the row, so cells[11] starts at (10, 10) and
  // cells[55] at (50, 50).
  for (int i = 0; i < 100; ++i) cells.push_back(block(grid, html::TAG_DIV, (i % 10) * 10, (i / 10) * 10, 10, 10));
  // Taller than the bands: found from any row it spans.
  html::element* tall = block(grid, html::TAG_DIV, 200, 0, 10, 300);
  // Later than the cell it covers, so on top of it.
  html::element* over = block(grid, html::TAG_DIV, 12, 12, 6, 6);
  // A child whose generated box reaches left of it takes the general test;
  // a plain child painted after it wins where both are hit.
  html::element* wide_hit = block(grid, html::TAG_DIV, 300, 300, 10, 10);
  wide_hit->content = new html::css_content();
  wide_hit->content->before = html::element::create(html::TAG_BEFORE);
  restyle(wide_hit->content->before.ptr());
  // Placed relative to its owner at 300, so the generated box covers x from 270 to 280, wholly
  // outside the owner's own box.
  place(wide_hit->content->before.ptr(), -30, 0, 10, 10);
  html::element* before = wide_hit->content->before.ptr();
  html::element* later = block(grid, html::TAG_DIV, 280, 300, 5, 5);
  html::element* hidden = block(grid, html::TAG_DIV, 350, 0, 10, 10);
  restyle(hidden, html::display_none);
  struct hit_case {
    const char* name;
    gool::point p;
    html::element* expect;
  };
  // The point (282, 302) lies within the span from the generated box to its owner, 270 to 310, and
  // also on the later child at 280. Paint order decides, so the later child wins although the two
  // are tested in different ways.
  const hit_case cases[] = {
      {"first cell", {5, 5}, cells[0]},          {"last cell", {95, 95}, cells[99]},
      {"shared edge: later cell", {10, 10}, cells[11]}, {"covered cell", {15, 15}, over},
      {"tall child low down", {205, 290}, tall}, {"general child", {275, 305}, before},
      {"plain child over it", {282, 302}, later}, {"hidden child", {355, 5}, grid},
      {"no child", {150, 350}, grid},            {"outside the parent", {500, 5}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(grid->element_at(nullptr, c.p, 0), c.expect);
  }
  // Moved, replaced, restyled, added and removed children are seen at once.
  cells[0]->set_content_pos(350, 350);
  EXPECT_EQ(grid->element_at(nullptr, gool::point(355, 355), 0), cells[0]);
  // The old spot is empty now, so the grid itself answers; a stale index would still find the
  // cell.
  EXPECT_EQ(grid->element_at(nullptr, gool::point(5, 5), 0), grid);
  place(cells[1], 360, 200, 10, 10);
  EXPECT_EQ(grid->element_at(nullptr, gool::point(365, 205), 0), cells[1]);
  restyle(cells[99], html::display_none);
  EXPECT_EQ(grid->element_at(nullptr, gool::point(95, 95), 0), grid);
  html::element* added = block(grid, html::TAG_DIV, 50, 50, 20, 20);
  EXPECT_EQ(grid->element_at(nullptr, gool::point(55, 55), 0), added);
  // Once removed the element may be gone, so its pointer is not used again. The cell it covered is
  // found in its place.
  ASSERT_TRUE(added->remove(true, nullptr));
  EXPECT_EQ(grid->element_at(nullptr, gool::point(55, 55), 0), cells[55]);
}

// Siblings sharing a style are checked for a plain box once per run of
// them: a sibling of another style right after a run (with hit margins,
// which only the general test takes in) is still tested on its own style.
TEST(element_hit, runs_of_one_style_keep_each_style_own_test) {
  tool::handle<html::document> doc = make_document();
  html::element* column = block(doc.ptr(), html::TAG_DIV, 0, 0, 100, 400);
  // Rows share these two records by reference, which is what makes neighbours count as a run of
  // one style.
  tool::handle<html::style> plain = test::style_of();
  tool::handle<html::style> margined = test::style_of();
  // Widens the hit area by 3 pixels on each side, beyond the visible box.
  for (html::length_spec& m : margined->box.hit_margin) m.set_number(html::LU_PX, 3);
  // Runs of each style, in both orders and of one and of several.
  const char* pattern = "ppmmmpmppmmpppmpmmmppppmpmpmmmmppppmmp";
  std::vector<html::element*> rows;
  for (int i = 0; pattern[i]; ++i) {
    html::element* row = block(column, html::TAG_DIV, 10, i * 10, 50, 10);
    row->set_used_style(pattern[i] == 'm' ? margined.ptr() : plain.ptr());
    rows.push_back(row);
  }
  // With fewer children the index would not come into use, and the test would pass without
  // checking it.
  ASSERT_GE(int(rows.size()), html::child_hit_index::min_children);
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    // Left of the box, inside a hit margin's reach.
    const gool::point beside(8, int32_t(i) * 10 + 5);
    EXPECT_EQ(column->element_at(nullptr, beside, 0), pattern[i] == 'm' ? rows[i] : column);
    EXPECT_EQ(column->element_at(nullptr, gool::point(30, int32_t(i) * 10 + 5), 0), rows[i]);
  }
}

TEST(element_boxes, hit_box_takes_in_the_before_element) {
  tool::handle<html::element> el = html::element::create(html::TAG_DIV);
  restyle(el.ptr());
  place(el.ptr(), 0, 0, 10, 10);
  el->content = new html::css_content();
  el->content->before = html::element::create(html::TAG_BEFORE);
  restyle(el->content->before.ptr());
  place(el->content->before.ptr(), -30, 0, 10, 10);
  // The box of the generated element runs from -30 to -20 and the element's own from 0 to 10. The
  // result is one rectangle around both, gap included.
  EXPECT_EQ(el->hit_box(nullptr), gool::rect(-30, 0, 10, 10));
  EXPECT_EQ(el->ink_box(nullptr), gool::rect(-30, 0, 10, 10));
}

TEST(element_boxes, ink_box_outline_and_shadows) {
  tool::handle<html::element> el = html::element::create(html::TAG_DIV);
  html::style& s = restyle(el.ptr());
  place(el.ptr(), 0, 0, 100, 50);
  tool::handle<html::shadow_def> flat(new html::shadow_def());
  s.box.box_shadow = flat;
  EXPECT_EQ(el->ink_box(nullptr), gool::rect(0, 0, 100, 50));  // blur 0, spread 0: no growth
  flat->blur = html::length_spec(html::LU_PX, 4000);
  flat->x = html::length_spec(html::LU_PX, 2000);
  // The blur of 4 grows every side. The x offset of 2 widens left and right alike, giving 6 across
  // and 4 up and down.
  EXPECT_EQ(el->ink_box(nullptr), gool::rect(-6, -4, 106, 54));
  // Taken off first, so the next numbers come from the outline alone.
  s.box.box_shadow = nullptr;
  s.box.outline_style = html::border_style_solid;
  s.box.outline_width = html::length_spec(html::LU_PX, 1000);
  // 2 x 1 + 30, then offset 0 + 1.
  EXPECT_EQ(el->ink_box(nullptr), gool::rect(-33, -33, 133, 83));
  EXPECT_EQ(el->shadow_box(nullptr), gool::rect(-33, -33, 133, 83));
}

TEST(element_names, debug_name_and_selector_text) {
  tool::handle<html::element> div = html::element::create(html::TAG_DIV);
  div->attributes.set(html::ATTR_ID, wide(u"a"));
  div->attributes.set(html::ATTR_CLASS, wide(u" x  y "));
  // The debug name splits the class text at blanks and puts a dot before each name. The selector
  // text adds the attribute after one dot just as it is written, spaces included.
  EXPECT_EQ(test::narrow(div->debug_name()), "Element(div#a.x.y)");
  EXPECT_EQ(test::narrow(div->selector_text()), "div#a. x  y ");
  tool::handle<html::element> p = html::element::create(html::TAG_P);
  p->attributes.set(html::ATTR_CLASS, wide(u"   "));
  // A class made up of blanks holds no names, so no dot is added.
  EXPECT_EQ(test::narrow(p->debug_name()), "Element(p)");
}

TEST(element_lookup, searches) {
  tool::handle<html::element> root = html::element::create(html::TAG_DIV);
  root->attributes.set(html::ATTR_ID, wide(u"x"));
  tool::handle<html::element> left = html::element::create(html::TAG_DIV);
  tool::handle<html::element> deep = html::element::create(html::TAG_P);
  tool::handle<html::element> sibling_label = html::element::create(html::known::tag_label);
  tool::handle<html::element> far_label = html::element::create(html::known::tag_label);
  tool::handle<html::element> right = html::element::create(html::TAG_DIV);
  // The right branch goes in first, so a plain search in document order would meet far_label
  // before sibling_label. That makes the order of the label search visible.
  root->append_child(right.ptr(), nullptr);
  root->append_child(left.ptr(), nullptr);
  left->append_child(deep.ptr(), nullptr);
  left->append_child(sibling_label.ptr(), nullptr);
  right->append_child(far_label.ptr(), nullptr);
  sibling_label->attributes.set(html::known::attr_for, wide(u"n"));
  far_label->attributes.set(html::known::attr_for, wide(u"n"));
  // The sibling subtree is searched before the rest of the document.
  EXPECT_EQ(deep->find_for_target(wide(u"n"), nullptr), sibling_label.ptr());
  // The second argument says whether the starting element may match itself.
  EXPECT_EQ(root->find_by_id(wide(u"x"), false, true), nullptr);
  EXPECT_EQ(root->find_by_id(wide(u"x"), true, true), root.ptr());
  EXPECT_EQ(root->find_by_tag(html::TAG_P, false, true), deep.ptr());
  deep->attributes.set(html::ATTR_NAME, wide(u"q"));
  // The same text is now the name of the deep element and the id of none. The last argument
  // decides whether names count, so the first call finds nothing.
  EXPECT_EQ(left->find_by_id_or_name(wide(u"q"), nullptr, false), nullptr);
  EXPECT_EQ(left->find_by_id_or_name(wide(u"q"), nullptr, true), deep.ptr());
}

}  // namespace
