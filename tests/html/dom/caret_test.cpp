/*
 * Checks how bookmarks step through a tree, which of them a caret may rest on, and how they map to
 * rectangles and back from points. The plain tests build small trees by hand, while the fixture
 * tests share one text block whose fake layout answers geometry questions with fixed arithmetic,
 * so expected numbers can be worked out on paper. A bookmark is compared by its described text or
 * by its linear position, which counts the after side of a character as one further.
 */
#include <gtest/gtest.h>

#include <string>

#include "geometry_fixture.h"
#include "html/dom/bookmark.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/known_names.h"

namespace {

using test::block;
using test::make_document;
using test::restyle;
using test::wide;

// Text layout of a text block as a fake: its text runs five characters a
// line, each character 10 pixels wide, each line 20 pixels high.
class fake_text_layout : public html::layout_data {
 public:
  static constexpr int32_t per_line = 5;
  bool caret_rect(html::view*, const html::element&, const html::bookmark& bm, gool::rect& out) const override {
    // Only text positions have a caret here; for others the caller gets false and out stays
    // untouched.
    if (!bm.target || !bm.target->is_text()) return false;
    int32_t linear = bm.linear_pos();
    int32_t line = linear < per_line ? 0 : 1;
    int32_t x = (linear - line * per_line) * 10;
    out = gool::rect(x, line * 20, x + 1, line * 20 + 20);
    return true;
  }
  bool position_at(html::view*, html::element& blk, gool::point p, html::bookmark& out) const override {
    // Relies on the block's first child being its text node, as SetUp builds it.
    auto* t = static_cast<html::text*>(blk.children[0].ptr());
    int32_t line = p.y < 20 ? 0 : 1;
    // Rounds to the nearest character edge: x 14 gives column 1, x 15 gives column 2.
    int32_t column = (p.x + 5) / 10;
    if (column > per_line) column = per_line;
    int32_t linear = line * per_line + column;
    // Points beyond the text fall back to its end. No character starts there, so the end is
    // written as the after side of the last one: for nine characters, position 8 with after set.
    // The text must not be empty.
    if (linear >= t->data.length()) linear = t->data.length();
    out = linear == t->data.length() ? html::bookmark(t, linear - 1, true) : html::bookmark(t, linear, false);
    return true;
  }
};

// A document with a text block P at (100, 50), 50 x 40, holding
// "abcd efgh" on two lines.
struct caret_fixture : ::testing::Test {
  void SetUp() override {
    doc = make_document();
    para = block(doc.ptr(), html::TAG_P, 100, 50, 50, 40);
    para->retype(html::element::layout_class::text_block);
    tool::handle<fake_text_layout> ld(new fake_text_layout());
    // The fake takes over as the layout record, so the box given to block() is written into it
    // again. Its local rectangles count from this corner.
    ld->content_x = 100;
    ld->content_y = 50;
    ld->content_width = 50;
    ld->content_height = 40;
    para->set_layout_record(ld.ptr());
    tool::handle<html::text> t = html::text::create(wide(u"abcd efgh"));
    para->append_child(t.ptr(), nullptr);
    // The raw pointer outlives the local handle because the paragraph's child list holds the node.
    text = t.ptr();
  }
  // Uses the same form for the end as the fake layout does: at(9) is character 8 with after set,
  // and its linear position is 9.
  html::bookmark at(int32_t linear) const {
    return linear == text->data.length() ? html::bookmark(text, linear - 1, true) : html::bookmark(text, linear, false);
  }
  tool::handle<html::document> doc;
  html::element* para = nullptr;
  html::text* text = nullptr;
};

// Gives the lower-case node name, the position and a plus for the after side, such as "text:0+".
std::string describe(const html::bookmark& bm) {
  if (!bm.target) return "unset";
  std::string who = bm.target->is_text() ? "text" : test::narrow(bm.target->node_name());
  for (char& c : who) c = char(tolower(c));
  return who + ":" + std::to_string(bm.pos) + (bm.after ? "+" : "");
}

// For an element, position n lies before child n and n+ behind it, so the walk goes from div:0
// into the first child and comes out at div:0+. The childless FONT still has 0 and 0+.
TEST(caret_positions, element_walk_enters_children_and_empty_elements_have_two_positions) {
  tool::handle<html::document> doc = make_document();
  tool::handle<html::element> div = html::element::create(html::TAG_DIV);
  doc->append_child(div.ptr(), nullptr);
  tool::handle<html::element> b = html::element::create(html::TAG_A);
  tool::handle<html::element> empty = html::element::create(html::TAG_FONT);
  div->append_child(b.ptr(), nullptr);
  div->append_child(empty.ptr(), nullptr);
  b->append_child(html::text::create(wide(u"x")).ptr(), nullptr);
  std::string walk;
  html::bookmark bm = div->start_position();
  // Ten positions are expected; the bound of 20 ends the loop even if stepping went round in
  // circles.
  for (int i = 0; i < 20 && bm.target; ++i) {
    walk += describe(bm) + " ";
    // Stops after the end is recorded, since a further step would leave the DIV.
    if (bm.target == div.ptr() && div->is_end_position(bm)) break;
    if (!bm.next()) break;
  }
  EXPECT_EQ(walk, "div:0 a:0 text:0 text:0+ a:0+ div:0+ div:1 font:0 font:0+ div:1+ ");
  // And back again, the mirror image.
  std::string back;
  bm = div->end_position();
  for (int i = 0; i < 20 && bm.target; ++i) {
    back += describe(bm) + " ";
    if (bm.target == div.ptr() && div->is_start_position(bm)) break;
    if (!bm.prev()) break;
  }
  EXPECT_EQ(back, "div:1+ font:0+ font:0 div:1 div:0+ a:0+ text:0+ text:0 a:0 div:0 ");
}

TEST(caret_positions, atomic_elements_are_one_step) {
  tool::handle<html::document> doc = make_document();
  tool::handle<html::element> div = html::element::create(html::TAG_DIV);
  doc->append_child(div.ptr(), nullptr);
  tool::handle<html::element> img = html::element::create(html::TAG_IMG);
  div->append_child(img.ptr(), nullptr);
  restyle(img.ptr(), html::display_inline);
  html::bookmark bm = img->start_position();
  EXPECT_TRUE(img->is_position_valid(nullptr, bm));
  EXPECT_TRUE(img->is_caret_stop(nullptr, bm));
  // Nothing inside the image can be entered, so one step leads from its start to its end and the
  // next one out to the parent's position behind it.
  ASSERT_TRUE(bm.next());
  EXPECT_EQ(describe(bm), "img:0+");
  ASSERT_TRUE(bm.next());
  EXPECT_EQ(describe(bm), "div:0+");
  EXPECT_TRUE(img->first_caret_position(nullptr).equals_exact(img->start_position()));
  EXPECT_FALSE(div->is_position_valid(nullptr, div->start_position()));  // not atomic
}

TEST(caret_positions, br_and_block_stops) {
  tool::handle<html::document> doc = make_document();
  html::element* blk = block(doc.ptr(), html::TAG_DIV, 0, 0, 100, 20);
  tool::handle<html::element> br = html::element::create(html::TAG_BR);
  blk->append_child(br.ptr(), nullptr);
  restyle(br.ptr(), html::display_inline);
  // Nothing after the BR: its end is a stop; a word after it takes that place.
  EXPECT_TRUE(br->is_caret_stop(nullptr, br->end_position()));
  blk->append_child(html::text::create(wide(u"w")).ptr(), nullptr);
  EXPECT_FALSE(br->is_caret_stop(nullptr, br->end_position()));
  // The only edges of the BR are the two sides of position 0.
  EXPECT_FALSE(br->is_caret_stop(nullptr, html::bookmark(br.ptr(), 3, false)));  // not an edge
  // A hidden element has no stops.
  restyle(br.ptr(), html::display_none);
  EXPECT_FALSE(br->is_caret_stop(nullptr, br->start_position()));
  // A list block ending its parent keeps a caret gap after it.
  html::element* list = block(doc.ptr(), html::TAG_UL, 0, 20, 100, 20);
  EXPECT_TRUE(list->is_caret_stop(nullptr, list->end_position()));
  // The DIV is no list and now has a sibling behind it, so its end offers no such gap.
  EXPECT_FALSE(blk->is_caret_stop(nullptr, blk->end_position()));
}

TEST_F(caret_fixture, caret_rectangles_in_view_and_ranges) {
  gool::rect local;
  ASSERT_TRUE(at(1).caret_rect_local(nullptr, local));
  EXPECT_EQ(local, gool::rect(10, 0, 11, 20));
  // Document coordinates add the content corner (100, 50) to the local (10, 20).
  EXPECT_EQ(at(6).caret_rect(nullptr), gool::rect(110, 70, 111, 90));
  // A scrolled block shows its carets shifted back by the offset.
  para->layout_record()->scroll.stored_y = 15;
  // The top 70 less the offset 15 gives 55.
  EXPECT_EQ(at(6).caret_rect_in_view(nullptr), gool::rect(110, 55, 111, 75));
  para->layout_record()->scroll.stored_y = 0;
  // Outside any text block there is no caret.
  EXPECT_TRUE(doc->start_position().caret_rect(nullptr).is_empty());
  // The range covers its positions, given either way round.
  EXPECT_EQ(html::range_rect(nullptr, at(3), at(1)), gool::rect(110, 50, 131, 70));
  // The left edge is 100 although neither end lies there: position 5, between them, starts the
  // second line at x 100. Joining just the two end carets would give 110.
  EXPECT_EQ(html::range_rect(nullptr, at(4), at(6)), gool::rect(100, 50, 141, 90));
  // An unset end leaves no range to measure.
  EXPECT_TRUE(html::range_rect(nullptr, html::bookmark(), at(2)).is_empty());
}

TEST_F(caret_fixture, positions_at_points) {
  // Through the document into the text block's layout.
  html::bookmark bm = doc->bookmark_at(nullptr, gool::point(121, 75));
  EXPECT_EQ(describe(bm), "text:7");
  // Beside every child: the document's own start, after it right of the middle.
  EXPECT_EQ(describe(doc->bookmark_at(nullptr, gool::point(10, 300))), "html:0");
  EXPECT_EQ(describe(doc->bookmark_at(nullptr, gool::point(700, 300))), "html:0+");
}

TEST_F(caret_fixture, lines_up_and_down_stop_at_the_edge) {
  html::bookmark bm = at(2);
  ASSERT_TRUE(para->advance_bookmark(nullptr, bm, html::element::step_line_down));
  // Moving down keeps x at 20, which is column 2 of the second line.
  EXPECT_EQ(bm.linear_pos(), 7);
  // No line below the last one: false, unchanged, and no endless search.
  EXPECT_FALSE(para->advance_bookmark(nullptr, bm, html::element::step_line_down));
  EXPECT_EQ(bm.linear_pos(), 7);
  ASSERT_TRUE(para->advance_bookmark(nullptr, bm, html::element::step_line_up));
  EXPECT_EQ(bm.linear_pos(), 2);
  EXPECT_FALSE(para->advance_bookmark(nullptr, bm, html::element::step_line_up));
}

TEST_F(caret_fixture, words_stops_and_ends) {
  struct step_case {
    const char* name;
    int32_t from;
    int32_t step;
    bool ok;
    // Expected position after the step. In the failing rows it equals the start, so a refused step
    // must leave the bookmark as it was.
    int32_t linear;
  };
  // In "abcd efgh" the blank is character 4 and the second word starts at 5, which fixes both word
  // rows.
  const step_case cases[] = {
      {"word forward ends before the blank", 0, html::element::step_word_forward, true, 4},
      {"word backward", 8, html::element::step_word_backward, true, 5},
      {"next stop", 1, html::element::step_next_stop, true, 2},
      {"previous stop", 3, html::element::step_prev_stop, true, 2},
      {"previous stop from the end", 9, html::element::step_prev_stop, true, 8},
      {"first", 6, html::element::step_first, true, 0},
      {"last", 2, html::element::step_last, true, 9},
      {"block first", 6, html::element::step_block_first, true, 0},
      {"block last", 2, html::element::step_block_last, true, 9},
      {"next stop at the end fails", 9, html::element::step_next_stop, false, 9},
      {"unknown step", 3, 12, false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    html::bookmark bm = at(c.from);
    EXPECT_EQ(para->advance_bookmark(nullptr, bm, c.step), c.ok);
    EXPECT_EQ(bm.linear_pos(), c.linear);
  }
}

TEST_F(caret_fixture, advance_within_keeps_the_bookmark_inside) {
  // Appended after the paragraph, so the document's first caret position stays in the text.
  html::element* other = block(doc.ptr(), html::TAG_DIV, 0, 200, 10, 10);
  html::bookmark bm = at(3);
  // The first caret position of the document lies in the text block, not in
  // the other element: refused, and the bookmark is restored.
  EXPECT_FALSE(html::element::advance_within(other, nullptr, bm, html::element::step_block_first));
  EXPECT_EQ(bm.linear_pos(), 3);
  EXPECT_TRUE(html::element::advance_within(para, nullptr, bm, html::element::step_block_first));
  EXPECT_EQ(bm.linear_pos(), 0);
}

TEST(caret_positions, character_classes) {
  tool::handle<html::document> doc = make_document();
  tool::handle<html::text> t = html::text::create(wide(u"a ,9\u00e9"));
  doc->append_child(t.ptr(), nullptr);
  // Letters, the digit and the accented letter share class 1, the blank is 0 and the comma 2.
  const int32_t expected[] = {1, 0, 2, 1, 1};
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(html::char_class_at(html::bookmark(t.ptr(), i, false)), expected[i]) << i;
  // A bookmark without a target has no character and yields -1.
  EXPECT_EQ(html::char_class_at(html::bookmark()), -1);
}

}  // namespace
