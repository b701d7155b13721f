// The document model's box queries answered by the layout engine: used
// widths, inline elements' content boxes and texts' line boxes.
#include <gtest/gtest.h>

#include <string>

#include "html/dom/element.h"
#include "html/dom/layout_engine.h"
#include "html/layout/text_line_query.h"
#include "tests/html/layout/layout_fixture.h"

namespace {

const char* fixed_style =
    "<style>html, body { margin: 0; padding: 0 } div, p { font-size: 10px; margin: 0 }</style>";

// One rule for both sides: the element's used width is the engine's, and an
// auto width is the width it was laid out at.
TEST(element_boxes, used_width_is_the_layout_engine_s) {
  layout_test::page p(std::string(fixed_style) +
                          "<style>#a { width: 100px; min-width: 150px } #b { width: 300px; max-width: 120px }"
                          "#c { width: min-content } #d { margin: 0 20px } #e { width: 50% }</style>"
                          "<div id=a>x</div><div id=b>x</div><div id=c>abc de</div><div id=d>abc de</div>"
                          "<div id=e>x</div>",
                      400);
  struct width_case {
    const char* id;
    int32_t expect;
  };
  const width_case cases[] = {
      {"a", 150},  // min-width above the width
      {"b", 120},  // max-width caps
      {"c", 30},   // the min-content width: "abc"
      {"d", 360},  // auto: the laid-out width, not min-content
      {"e", 200},  // a percentage of the container
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    html::element* el = p.find(c.id);
    ASSERT_NE(el, nullptr);
    EXPECT_EQ(el->used_width(p.view.ptr(), 400), c.expect) << p.dump();
    EXPECT_EQ(el->used_width(p.view.ptr(), 400), html::used_width(p.view.ptr(), el, 400, html::auto_width_rule::laid_out));
  }
  // During layout an auto width still reads its floor.
  EXPECT_EQ(html::used_width(p.view.ptr(), p.find("d"), 400), 30);
}

// An inline element's content box is the union of its line runs; a text's
// box is its own line boxes, not its block's content box.
TEST(element_boxes, inline_and_text_boxes_are_their_line_runs) {
  layout_test::page p(std::string(fixed_style) + "<p id=q style='width: 60px'>ab <span id=s>cd ef gh</span></p>", 400);
  html::view* v = p.view.ptr();
  html::element* q = p.find("q");
  html::element* s = p.find("s");
  html::layout_engine::text_line first, second;
  ASSERT_TRUE(html::text_line_at(q, 0, first)) << p.dump();
  ASSERT_TRUE(html::text_line_at(q, 1, second));

  const gool::rect span = s->content_box(v, html::element::space_layout);
  EXPECT_EQ(span.left, 0);
  EXPECT_EQ(span.top, first.top);
  EXPECT_EQ(span.bottom, second.top + second.height);
  EXPECT_GE(span.right, 50);
  EXPECT_LE(span.right, 60);

  html::node* text = q->first_child();
  ASSERT_TRUE(text && text->is_text());
  const gool::rect box = text->box_rect(v);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.top, first.top);
  EXPECT_EQ(box.bottom, first.top + first.height);  // one line, not the block's two
  EXPECT_GE(box.right, 20);
  EXPECT_LE(box.right, 30);
  // The span answers as a node the same way.
  EXPECT_EQ(static_cast<html::node*>(s)->box_rect(v), span);
}

}  // namespace

// Scripts read the clip box by the `clip-box` keyword.
TEST(element_boxes, the_clip_box_follows_the_clip_box_keyword) {
  layout_test::page p(std::string(fixed_style) +
                          "<style>div { width: 100px; height: 50px; padding: 5px; border: 2px solid; margin: 10px;"
                          " hit-margin: 3px }</style>"
                          "<div id=d>x</div><div id=c style='clip-box: content-box'>x</div>"
                          "<div id=p style='clip-box: padding-box'>x</div><div id=b style='clip-box: border-box'>x</div>"
                          "<div id=m style='clip-box: margin-box'>x</div><div id=h style='clip-box: hit-margin-box'>x</div>",
                      400);
  struct clip_case {
    const char* id;
    gool::rect expect;
  };
  const clip_case cases[] = {
      {"d", {-7, -7, 107, 57}},    // default: the border box
      {"c", {0, 0, 100, 50}},      // the content box
      {"p", {-5, -5, 105, 55}},    // the padding box
      {"b", {-7, -7, 107, 57}},    // the border box
      {"m", {-17, -17, 117, 67}},  // the margin box
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    html::element* el = p.find(c.id);
    ASSERT_NE(el, nullptr);
    EXPECT_EQ(el->clip_box(p.view.ptr()), c.expect);
  }
  html::element* h = p.find("h");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->clip_box(p.view.ptr()), h->hit_box(p.view.ptr()));
}
