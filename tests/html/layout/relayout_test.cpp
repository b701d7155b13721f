// Re-measuring in place, sizing into an area, scrollbars and scroll
// containers.
#include <gtest/gtest.h>

#include <string>

#include "html/layout/block_layout.h"
#include "html/layout/relayout.h"
#include "html/layout/scroll_ctx.h"
#include "html/layout/text_flow.h"
#include "layout_fixture.h"

namespace {

TEST(relayout, scrollbar_modes_follow_overflow) {
  const struct {
    int32_t overflow, mode;
  } cases[] = {{0, 0}, {-1, 0}, {1, 0}, {2, 2}, {3, 1}, {4, 0}, {5, 3}, {html::style_unset, 0}};
  for (const auto& c : cases) EXPECT_EQ(html::scrollbar_mode(c.overflow), c.mode) << c.overflow;
}

TEST(relayout, content_dependence_of_sizes) {
  layout_test::page p(
      "<div id=a style='width:max-content;height:10px'></div>"
      "<div id=b style='width:10px;height:10px'></div>"
      "<div id=c style='width:10px;height:50%'></div>"
      "<div id=d style='width:10px;max-height:min-content;height:10px'></div>"
      "<div id=e style='min-width:min-content'></div>",
      200);
  const struct {
    const char* id;
    bool width, height;
  } cases[] = {{"a", true, false}, {"b", false, false}, {"c", false, true}, {"d", false, true}, {"e", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const html::style& s = *p.find(c.id)->used_style_of(p.view.ptr());
    EXPECT_EQ(html::width_depends_on_content(s), c.width);
    EXPECT_EQ(html::height_depends_on_content(s), c.height);
  }
}

TEST(relayout, remeasuring_reports_changed_intrinsic_sizes) {
  layout_test::page p("<style>body{margin:0} p{margin:0;font-size:10px}</style><div id=d><p id=t>ab</p></div>", 200);
  html::view* v = p.view.ptr();
  html::element* t = p.find("t");
  EXPECT_FALSE(html::layout_if_needed(v, *t));  // same content, same sizes
  // New content: the element's layout goes stale (as the view's update
  // would mark it), its place in the parent stays.
  t->set_text(v, u"a much longer line of text");
  const int32_t old_width = t->layout_record()->min_content_width;
  t->invalidate_layout(v, true);
  EXPECT_TRUE(html::layout_if_needed(v, *t));
  EXPECT_GT(t->layout_record()->min_content_width, old_width);
  EXPECT_FALSE(html::layout_if_needed(v, *t));
  // Without a laid-out parent nothing is measured.
  tool::handle<html::element> loose = html::element::create(html::TAG_DIV);
  EXPECT_FALSE(html::layout_if_needed(v, *loose));
  EXPECT_FALSE(html::relayout_in_place(v, *loose));
}

// A changed element is laid out by the view's pending updates before it
// answers; one the view has no work for stays as it is.
TEST(relayout, query_after_update_runs_the_pending_updates) {
  layout_test::page p("<style>body{margin:0} p{margin:0;font-size:10px}</style><div id=d><p id=t>ab</p></div>", 200);
  html::view* v = p.view.ptr();
  html::element* t = p.find("t");
  EXPECT_TRUE(html::query_after_update(v, *t));
  t->set_text(v, u"a much longer line of text that wraps in two hundred pixels");
  t->invalidate_layout(v, true);
  ASSERT_FALSE(t->flags & html::EF_LAYOUT_VALID);
  EXPECT_TRUE(html::query_after_update(v, *t));
  EXPECT_GT(t->layout_record()->content_height, 10);
  tool::handle<html::element> loose = html::element::create(html::TAG_DIV);
  EXPECT_FALSE(html::query_after_update(v, *loose));
}

TEST(relayout, auto_overflow_gets_a_vertical_bar_and_hidden_none) {
  layout_test::page p(
      "<style>body{margin:0} div{margin:0}</style>"
      "<div id=s style='overflow-y:auto;height:50px;width:100px'><div style='height:200px'></div></div>"
      "<div id=f style='overflow-y:auto;height:50px;width:100px'><div style='height:20px'></div></div>"
      "<div id=h style='overflow:hidden;height:50px;width:100px'><div style='height:200px'></div></div>"
      "<div id=a style='overflow:scroll;height:50px;width:100px'></div>",
      300);
  html::view* v = p.view.ptr();
  html::element* s = p.find("s");
  // Layout made the bars: the stock set's 16-pixel bar narrows the content.
  EXPECT_TRUE(s->has_vscrollbar());
  EXPECT_FALSE(s->has_hscrollbar());
  EXPECT_EQ(s->content_extent(v), gool::rect(0, 0, 100 - 16, 50));
  EXPECT_EQ(static_cast<html::element*>(s->children[0].ptr())->layout_record()->content_width, 100 - 16);
  // Content that fits gets no bar; `scroll` shows both always.
  EXPECT_FALSE(p.find("f")->has_vscrollbar());
  EXPECT_TRUE(p.find("a")->has_vscrollbar());
  EXPECT_TRUE(p.find("a")->has_hscrollbar());
  // `hidden` never makes bars, and takes away bars made before.
  html::element* h = p.find("h");
  EXPECT_FALSE(h->has_vscrollbar());
  (void)html::scroll_ctx::of(h, true)->update_vscrollbar(v, *h, 0, 500, 50, html::scroll_ctx::always);
  EXPECT_TRUE(h->has_vscrollbar());
  html::update_scrollbars(v, *h);
  EXPECT_FALSE(h->has_vscrollbar());
  // An element that does not manage its bars keeps them as they are.
  s->flags2 |= 0x8000;
  (void)html::scroll_ctx::of(s, false)->remove_vscrollbar(v, *s);
  html::update_scrollbars(v, *s);
  EXPECT_FALSE(s->has_vscrollbar());
}

// Counts what it is told about its scrollbars.
class bar_watching_element : public html::element {
 public:
  static tool::handle<bar_watching_element> make() { return tool::handle<bar_watching_element>(new bar_watching_element()); }
  void on_hscrollbar_changed(html::view*) override { ++horizontal; }
  void on_vscrollbar_changed(html::view*) override { ++vertical; }
  int32_t horizontal = 0, vertical = 0;

 protected:
  bar_watching_element() : element(html::TAG_DIV) {}
};

TEST(relayout, an_element_is_told_when_a_bar_changes_its_room) {
  layout_test::page p("<style>body{margin:0}</style><div id=host></div>", 300);
  html::view* v = p.view.ptr();
  tool::handle<bar_watching_element> el = bar_watching_element::make();
  tool::handle<html::element> tall = html::element::create(html::TAG_DIV);
  el->append_child(tall.ptr(), v);
  p.find("host")->append_child(el.ptr(), v);
  (void)el->set_attribute(html::ATTR_STYLE, tool::wchars(u"overflow-y:auto;height:50px;width:100px"), v);
  (void)tall->set_attribute(html::ATTR_STYLE, tool::wchars(u"height:200px"), v);
  el->drop_style();
  tall->drop_style();
  (void)html::update_layout(v, p.find("host"));
  p.doc->layout_to_size(v, 301, 600);
  ASSERT_TRUE(el->has_vscrollbar());
  EXPECT_GE(el->vertical, 1);
  EXPECT_EQ(el->horizontal, 0);
  // Content that fits again takes the bar away: told once more.
  const int32_t before = el->vertical;
  (void)tall->set_attribute(html::ATTR_STYLE, tool::wchars(u"height:10px"), v);
  tall->drop_style();
  (void)html::update_layout(v, el.ptr());
  p.doc->layout_to_size(v, 300, 600);
  html::update_scrollbars(v, *el);
  EXPECT_FALSE(el->has_vscrollbar());
  EXPECT_GT(el->vertical, before);
  // Nothing changed: nothing told.
  const int32_t settled = el->vertical;
  html::update_scrollbars(v, *el);
  EXPECT_EQ(el->vertical, settled);
  EXPECT_EQ(el->horizontal, 0);
}

// A box of its own height that scrolls as needed takes its vertical bar as
// soon as its flow runs past that height: content added to two boxes, one
// scrolling as needed, one always, stands at the same places in both, and
// the element hears of the bar once.
TEST(relayout, a_flow_past_the_height_takes_the_bar_early) {
  layout_test::page p("<style>body{margin:0} p{margin:0 0 3px;font:10px monospace}</style>"
                      "<div id=auto style='overflow-y:auto;height:100px;width:150px'><p>one</p></div>"
                      "<div id=always style='overflow-y:scroll;height:100px;width:150px'><p>one</p></div>"
                      "<div id=host></div>",
                      400);
  html::view* v = p.view.ptr();
  html::element* a = p.find("auto");
  html::element* b = p.find("always");
  // A third box that counts what it is told of its bars.
  tool::handle<bar_watching_element> watched = bar_watching_element::make();
  p.find("host")->append_child(watched.ptr(), v);
  (void)watched->set_attribute(html::ATTR_STYLE, tool::wchars(u"overflow-y:auto;height:100px;width:150px"), v);
  v->update(false);
  ASSERT_FALSE(a->has_vscrollbar());
  ASSERT_FALSE(watched->has_vscrollbar());
  auto add_paragraphs = [&](html::element* to, int count) {
    for (int i = 0; i < count; ++i) {
      tool::handle<html::element> para = html::element::create(html::TAG_P);
      para->append_child(html::text::create(tool::wchars(u"words that wrap across the box", 30)).ptr(), nullptr);
      to->append_child(para.ptr(), v);
    }
  };
  add_paragraphs(a, 30);
  add_paragraphs(b, 30);
  add_paragraphs(watched.ptr(), 30);
  v->update(false);

  ASSERT_TRUE(a->has_vscrollbar());
  ASSERT_TRUE(b->has_vscrollbar());
  auto record = [](html::element* parent, int32_t i) {
    return static_cast<html::element*>(parent->children[i].ptr())->layout_record();
  };
  EXPECT_LT(record(a, 0)->content_width, 150);
  for (int32_t i = 0; i < a->children.length(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(record(a, i)->content_width, record(b, i)->content_width);
    EXPECT_EQ(record(a, i)->content_y, record(b, i)->content_y);
    EXPECT_EQ(record(a, i)->content_height, record(b, i)->content_height);
  }
  EXPECT_EQ(a->content_extent(v), b->content_extent(v));
  // The bar taken during the layout is news the element hears once.
  EXPECT_TRUE(watched->has_vscrollbar());
  EXPECT_EQ(watched->vertical, 1);
}

TEST(relayout, scroll_container_is_the_nearest_clipping_block_or_the_document) {
  layout_test::page p(
      "<div id=outer style='overflow:auto;height:40px'><div id=mid><div id=in>x</div></div></div><p id=free>y</p>", 200);
  html::view* v = p.view.ptr();
  EXPECT_EQ(html::scroll_container(v, *p.find("in"), false), p.find("outer"));
  EXPECT_EQ(html::scroll_container(v, *p.find("outer"), true), p.find("outer"));
  EXPECT_EQ(html::scroll_container(v, *p.find("free"), false), static_cast<html::element*>(p.doc.ptr()));
  EXPECT_TRUE(html::fits_in_ancestors(v, *p.find("in")));
}

TEST(relayout, starred_popup_width_shares_the_reference_width) {
  layout_test::page p(
      "<style>body{margin:0}</style><div id=pop style='width:1*;padding:0 5px;border:0'>tip</div>"
      "<div id=auto style='padding:0 5px;border:0'>a fairly long tooltip text that wants room</div>",
      400);
  html::view* v = p.view.ptr();
  html::element* pop = p.find("pop");
  pop->layout_as_popup(v, gool::size(300, 100), gool::size(1000, 1000));
  EXPECT_EQ(pop->layout_record()->content_width, 290);
  // Without `*` an auto width stays within the area less the paddings.
  html::element* tip = p.find("auto");
  tip->layout_as_popup(v, gool::size(300, 100), gool::size(200, 1000));
  EXPECT_LE(tip->layout_record()->content_width, 190);
}

}  // namespace

namespace {

// A script reading or changing an element brings its layout up to date
// (element::ensure_layout): a text block its parent set up and measured keeps
// its lines and glyphs, so the text still paints.
TEST(relayout, ensure_layout_keeps_what_the_parent_measured) {
  layout_test::page p("<p id=a>one</p><p id=b>two</p>", 200);
  html::view* v = p.view.ptr();
  html::element* a = p.find("a");
  ASSERT_TRUE(a);
  auto* flow = dynamic_cast<html::tflow::text_flow*>(a->layout_record());
  ASSERT_TRUE(flow);
  ASSERT_EQ(flow->lines.length(), 1);
  flow->ensure_glyphs();
  const int32_t glyphs = flow->glyph_runs.length();
  ASSERT_GT(glyphs, 0);
  (void)a->ensure_layout(v);
  flow = dynamic_cast<html::tflow::text_flow*>(a->layout_record());
  ASSERT_TRUE(flow);
  EXPECT_EQ(flow->lines.length(), 1);
  EXPECT_EQ(flow->glyph_runs.length(), glyphs);
}

}  // namespace

namespace {

// A paragraph with inline boxes whose text changed is laid out by itself
// inside a scroller of fixed height; when its height changed the siblings
// below move. Either way the page ends as a fresh layout of the final
// markup; a float below leaves it to the full layout.
TEST(relayout, a_block_laid_out_alone_ends_as_a_fresh_layout) {
  const std::string one_line = " z", two_lines = " z and a tail of words long enough to wrap twice";
  auto markup = [](const std::string& tail, const std::string& below) {
    return "<style>body{margin:0} p{margin:2px 0;font:10px monospace}</style>"
           "<div id=s style='overflow:auto;height:60px;width:200px'>"
           "<p>one <b>two</b></p><p>three</p><p id=t>x <b>y</b>" + tail + "</p>" + below +
           "<p>six <b>seven</b></p><p>eight</p></div>";
  };
  const struct {
    const char* name;
    std::string before, after, below;
    bool alone;
  } cases[] = {
      {"same height", one_line, one_line + "z", "", true},
      {"taller", one_line, two_lines, "", true},
      {"shorter", two_lines, one_line, "", true},
      {"a float below", one_line, two_lines, "<div style='float:left;width:20px;height:5px'></div>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    layout_test::page p(markup(c.before, c.below), 300);
    html::view* v = p.view.ptr();
    html::element* t = p.find("t");
    ASSERT_TRUE(t && t->children.last()->is_text());
    auto* tail = static_cast<html::text*>(t->children.last().ptr());
    const std::u16string after(c.after.begin(), c.after.end());
    ASSERT_TRUE(tail->set_text_chars(tool::wchars(after.data(), int32_t(after.size())), v));
    EXPECT_EQ(html::relayout_block_alone(v, *t), c.alone);
    (void)p.view->process_updates();
    layout_test::page fresh(markup(c.after, c.below), 300);
    EXPECT_EQ(p.dump(), fresh.dump());
  }
}

}  // namespace

TEST(relayout, a_box_grown_past_its_content_loses_its_bar) {
  layout_test::page p("<style>body{margin:0} p{margin:0 0 3px;font:10px monospace}</style>"
                      "<div id=auto style='overflow-y:auto;height:100px;width:150px'></div>",
                      400);
  html::view* v = p.view.ptr();
  html::element* a = p.find("auto");
  for (int i = 0; i < 6; ++i) {
    tool::handle<html::element> para = html::element::create(html::TAG_P);
    para->append_child(html::text::create(tool::wchars(u"words that wrap across the box", 30)).ptr(), nullptr);
    a->append_child(para.ptr(), v);
  }
  v->update(false);
  ASSERT_TRUE(a->has_vscrollbar());
  const int32_t narrow = static_cast<html::element*>(a->children[0].ptr())->layout_record()->content_width;
  (void)a->set_attribute(html::ATTR_STYLE, tool::wchars(u"overflow-y:auto;height:1000px;width:150px"), v);
  v->update(false);
  EXPECT_FALSE(a->has_vscrollbar());
  EXPECT_GT(static_cast<html::element*>(a->children[0].ptr())->layout_record()->content_width, narrow);
}
