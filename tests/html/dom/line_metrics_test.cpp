#include <gtest/gtest.h>

#include <vector>

#include "geometry_fixture.h"
#include "html/dom/airborn_ctx.h"
#include "html/dom/element.h"
#include "html/dom/layout_engine.h"

namespace {

using test::block;
using test::make_document;
using test::restyle;

// A layout engine with fixed answers: min- and max-content widths 40 and
// 120, heights 30 and 50 once laid out at a width, fonts 16 + 4 px high
// (FONT elements 8 + 2). It records the widths it lays out at.
class fixed_engine : public html::layout_engine {
 public:
  std::vector<int32_t> widths;
  void update_layout(html::view*, html::element& el) override {
    if (el.layout_record() != html::layout_data::empty_instance()) el.layout_record()->measured = 1;
  }
  void ensure_layout(html::view* v, html::element& el) override { update_layout(v, el); }
  int32_t set_width(html::view*, html::element& el, int32_t width) override {
    widths.push_back(width);
    html::layout_data* ld = el.layout_record();
    ld->content_width = width;
    ld->height_for_last_width = 30;
    ld->laid_out_height = 50;
    return ld->content_height;
  }
  int32_t set_height(html::view*, html::element& el, int32_t height) override {
    el.layout_record()->content_height = height;
    return el.layout_record()->content_width;
  }
  void layout_to_size(html::view*, html::document&, int32_t, int32_t) override {}
  void compute_intrinsic_widths(html::view*, html::element& el) override {
    el.layout_record()->min_content_width = 40;
    el.layout_record()->max_content_width = 120;
  }
  bool font_metrics(html::view*, html::element& el, int32_t& ascent, int32_t& descent) override {
    const bool small = el.tag_id() == html::TAG_FONT;
    ascent = small ? 8 : 16;
    descent = small ? 2 : 4;
    return true;
  }
};

// Installs the fixed engine for one test.
struct engine_scope {
  fixed_engine engine;
  html::layout_engine* previous = html::installed_layout_engine();
  engine_scope() { html::set_layout_engine(&engine); }
  ~engine_scope() { html::set_layout_engine(previous); }
};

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
  engine_scope engine;
  tool::handle<html::document> doc = make_document();
  html::element* el = text_block(doc.ptr(), 0, 0, 2);
  // The used height is the declared one.
  el->used_style->box.height = html::length_spec(html::LU_PX, 40000);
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
  el->used_style->box.height = html::length_spec(html::LU_PX, 40000);
  el->baseline_metrics(nullptr, ascent, descent, height);
  EXPECT_EQ(ascent, 6 + 35);
  EXPECT_EQ(height, 0);
  // Values beyond 9 leave zeros.
  el->used_style->box.vertical_align = 12;
  el->baseline_metrics(nullptr, ascent, descent, height);
  EXPECT_EQ(ascent + descent + height, 0);
}

TEST(line_metrics, line_breaks_and_sub_super_shifts_use_the_font) {
  engine_scope engine;
  tool::handle<html::document> doc = make_document();
  html::element* para = block(doc.ptr(), html::TAG_P, 0, 0, 200, 40);
  html::element* br = block(para, html::TAG_BR, 0, 10, 0, 20);
  restyle(br, html::display_inline);
  int32_t top = -1, bottom = -1, baseline = -1;
  ASSERT_TRUE(para->last_line_metrics(nullptr, top, bottom, baseline));
  EXPECT_EQ(top, 10);
  EXPECT_EQ(baseline, 10 + 16);
  EXPECT_EQ(bottom, 10 + 20);

  html::element* sup = block(para, html::TAG_FONT, 0, 0, 10, 10);
  html::element* sub = block(sup, html::TAG_DIV, 0, 0, 10, 10);
  sup->used_style->box.vertical_align = html::vertical_align_super;
  sub->used_style->box.vertical_align = html::vertical_align_sub;
  // Super: up by half the paragraph's 20 px less its own descent + 1; sub
  // inside it: down by half the 10 px of its parent, plus the parent's shift.
  EXPECT_EQ(sup->valign_shift(nullptr, nullptr), -(10 - 3));
  EXPECT_EQ(sub->valign_shift(nullptr, nullptr), 5 - 7);
  EXPECT_EQ(sub->valign_shift(nullptr, sup), 5);
  EXPECT_EQ(para->valign_shift(nullptr, nullptr), 0);
}

TEST(element_sizes, intrinsic_specified_used_and_declared) {
  engine_scope engine;
  tool::handle<html::document> doc = make_document();
  html::element* el = block(doc.ptr(), html::TAG_DIV, 0, 0, 100, 60);
  EXPECT_EQ(el->min_content_width(nullptr), 40);
  EXPECT_EQ(el->max_content_width(nullptr), 120);
  EXPECT_EQ(el->min_content_height(nullptr), 30);
  EXPECT_EQ(el->max_content_height(nullptr), 50);
  EXPECT_EQ(engine.engine.widths, std::vector<int32_t>{100});  // laid out at its own width

  auto px = [](int32_t n) { return html::length_spec(html::LU_PX, n * 1000); };
  auto keyword = [](int32_t k) { return html::length_spec(html::LU_KEYWORD, k); };
  const html::length_spec none;
  const html::length_spec share(html::LU_FLEX, 1000);
  constexpr int32_t unset = html::layout_data::unset;
  struct size_case {
    const char* name;
    html::length_spec size, least, most;
    int32_t overflow;
    int32_t specified, used;
  };
  const size_case cases[] = {
      {"nothing asked", none, none, none, html::style_unset, unset, 30},
      {"a length", px(70), none, none, html::style_unset, 70, 70},
      {"maximum lowers", px(70), none, px(20), html::style_unset, 20, 20},
      {"minimum wins over maximum", px(70), px(90), px(20), html::style_unset, 90, 20},
      {"share", share, none, none, html::style_unset, unset, 30},
      {"share, scrolling", share, none, none, html::overflow_auto, unset, 0},
      {"min-content", keyword(html::LK_MIN_CONTENT), none, none, html::style_unset, 30, 30},
      {"max-content", keyword(html::LK_MAX_CONTENT), none, none, html::style_unset, 50, 50},
      {"auto without widgets", keyword(html::LK_AUTO), none, none, html::style_unset, unset, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    html::style& s = *el->used_style;
    s.box.height = c.size;
    s.box.min_height = c.least;
    s.box.max_height = c.most;
    s.box.overflow_y = c.overflow;
    EXPECT_EQ(el->specified_height(nullptr, 0, 0), c.specified);
    EXPECT_EQ(el->used_height(nullptr, 0, 0), c.used);
  }
  html::style& s = *el->used_style;
  s.box.min_height = s.box.max_height = none;
  s.box.overflow_y = html::style_unset;
  s.box.width = px(100);
  s.box.max_width = px(80);
  EXPECT_EQ(el->specified_width(nullptr, 0, 0), 80);
  s.box.width = keyword(html::LK_MAX_CONTENT);
  s.box.max_width = none;
  EXPECT_EQ(el->specified_width(nullptr, 0, 0), 120);

  s.box.height = none;
  EXPECT_EQ(el->declared_height(nullptr, true), 0);  // no height property
  s.box.height = px(70);
  EXPECT_EQ(el->declared_height(nullptr, false), 0);
  EXPECT_EQ(el->declared_height(nullptr, true), 70);

  // A placement's forced size wins; content that does not scroll still fits.
  tool::handle<html::airborn_ctx> placed(new html::airborn_ctx());
  placed->width = 150;
  placed->height = 10;
  el->ensure_rare().placement = placed;
  EXPECT_EQ(el->specified_width(nullptr, 0, 0), 150);
  EXPECT_EQ(el->used_height(nullptr, 0, 0), 30);
  s.box.overflow_y = html::overflow_auto;
  EXPECT_EQ(el->used_height(nullptr, 0, 0), 10);
  // set_width lays out at the forced width and answers the forced height.
  EXPECT_EQ(el->set_width(nullptr, 500), 10);
  EXPECT_EQ(engine.engine.widths.back(), 150);
}

TEST(element_sizes, relayout_ends_a_deferred_layout) {
  engine_scope engine;
  tool::handle<html::document> doc = make_document();
  html::element* el = block(doc.ptr(), html::TAG_DIV, 0, 0, 100, 60);
  el->flags |= html::EF_DEFERRED_LAYOUT;
  EXPECT_EQ(el->set_width(nullptr, 80), 60);  // stored only while deferred
  EXPECT_TRUE(engine.engine.widths.empty());
  EXPECT_TRUE(el->relayout_at_current_size(nullptr));
  EXPECT_FALSE(el->flags & html::EF_DEFERRED_LAYOUT);
  EXPECT_EQ(engine.engine.widths, std::vector<int32_t>{80});
  EXPECT_EQ(el->set_height(nullptr, 90), 80);
  EXPECT_EQ(el->layout_record()->content_height, 90);
}

}  // namespace
