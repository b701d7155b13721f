#include <gtest/gtest.h>

#include "geometry_fixture.h"
#include "html/dom/element.h"

namespace {

using test::block;
using test::make_document;
using test::restyle;

// Text layout of a block as a fake: lines 20 high, baseline 15 below a
// line's top; `lines` of them.
class fake_lines : public html::layout_data {
 public:
  int32_t lines = 2;
  bool line_metrics(html::view*, const html::element&, bool last, int32_t& top, int32_t& bottom,
                    int32_t& baseline) const override {
    if (lines == 0) return false;
    top = last ? (lines - 1) * 20 : 0;
    bottom = top + 20;
    baseline = top + 15;
    return true;
  }
};

// A text block placed at (x, y) in its parent.
html::element* text_block(html::element* parent, int32_t x, int32_t y, int32_t lines) {
  html::element* el = block(parent, html::TAG_P, x, y, 100, lines * 20);
  tool::handle<fake_lines> ld(new fake_lines());
  ld->lines = lines;
  ld->content_x = x;
  ld->content_y = y;
  ld->content_width = 100;
  ld->content_height = lines * 20;
  el->set_layout_record(ld.ptr());
  return el;
}

TEST(line_metrics, first_and_last_lines_come_from_children_in_line_layout) {
  tool::handle<html::document> doc = make_document();
  html::element* outer = block(doc.ptr(), html::TAG_DIV, 0, 0, 200, 200);
  html::element* hidden = text_block(outer, 0, 0, 1);
  restyle(hidden, html::display_none);
  text_block(outer, 0, 10, 2);
  html::element* floating = text_block(outer, 0, 100, 1);
  floating->used_style->box.position = 2;  // out of flow: passed over
  int32_t top = 0, bottom = 0, baseline = 0;
  ASSERT_TRUE(outer->first_line_metrics(nullptr, top, bottom, baseline));
  EXPECT_EQ(top, 10);
  EXPECT_EQ(bottom, 30);
  EXPECT_EQ(baseline, 25);
  ASSERT_TRUE(outer->last_line_metrics(nullptr, top, bottom, baseline));
  EXPECT_EQ(top, 30);
  EXPECT_EQ(baseline, 45);
  // A box that scrolls vertically has no line for its parent.
  outer->used_style->box.overflow_y = html::overflow_auto;
  EXPECT_FALSE(outer->first_line_metrics(nullptr, top, bottom, baseline));
}

TEST(line_metrics, baseline_by_vertical_align) {
  tool::handle<html::document> doc = make_document();
  html::element* el = text_block(doc.ptr(), 0, 0, 2);
  html::layout_data* ld = el->layout_record();
  ld->margin[1] = 1;
  ld->border[1] = 2;
  ld->padding_outside[1] = 3;
  ld->margin[3] = 4;
  int32_t ascent = -1, descent = -1, height = -1;
  // Baseline alignment: the last line's baseline under the top insets, and
  // a block box's ascent raised to fill its height.
  el->baseline_metrics(nullptr, ascent, descent, height);
  EXPECT_EQ(descent, 5 + 4);
  EXPECT_EQ(height, 40 + 6 + 4);
  EXPECT_EQ(ascent, height - descent);
  // An inline-level box keeps the line's own ascent.
  restyle(el, html::display_inline);
  el->used_style->box.vertical_align = 0;
  el->baseline_metrics(nullptr, ascent, descent, height);
  EXPECT_EQ(ascent, 6 + 35);
  EXPECT_EQ(height, 0);
  // Values beyond 9 leave zeros.
  el->used_style->box.vertical_align = 12;
  el->baseline_metrics(nullptr, ascent, descent, height);
  EXPECT_EQ(ascent + descent + height, 0);
}

}  // namespace
