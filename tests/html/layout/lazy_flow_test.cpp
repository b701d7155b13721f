// Long flows in a scroll view: children far from what shows wait with
// estimated heights, and whatever reads their geometry finds what laying
// the whole flow out gives.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "html/dom/element_script_hooks.h"
#include "html/dom/flow_stretch.h"
#include "html/dom/selection_ctx.h"
#include "html/layout/block_hit.h"
#include "html/layout/block_paint.h"
#include "html/layout/lazy_flow.h"
#include "html/layout/relayout.h"
#include "layout_fixture.h"

namespace {

constexpr int paragraphs = 600;

// Paragraphs of one to six lines (estimates are off) in a scroller 200
// high. A width of 300px lets the flow wait; 50% of the 600 wide page is
// the same box, laid out whole (a width read from the parent keeps it so).
// `special` styles one paragraph, p500, far past what shows.
std::string long_flow(const char* width, const char* special = "") {
  std::string page = "<style>body{margin:0} p{margin:0 0 4px;font:10px monospace} #p500{" + std::string(special) +
                     "}</style><div id=s style='overflow:auto;height:200px;width:" + std::string(width) + "'>";
  for (int i = 0; i < paragraphs; ++i) {
    page += "<p id=p" + std::to_string(i) + ">";
    for (int w = 0; w <= (i * 7) % 23; ++w) page += "word" + std::to_string(w) + " ";
    page += "</p>";
  }
  return page + "</div>";
}

// Placed with an estimated height, or not placed at all (in the stretch
// that ends a long flow).
bool is_pending(html::element* el) {
  return (el->layout_record()->flags & html::layout_data::layout_pending) || html::in_stretch(*el);
}

int pending_children(html::element* s) {
  int n = 0;
  for (html::element* c = s->first_element_child(); c; c = c->next_element_sibling()) n += is_pending(c);
  return n;
}

std::string id_of(html::element* el) {
  std::string out;
  if (el)
    for (char16_t c : el->get_id().chars()) out += char(c);
  return out;
}

// Logs the flow children painted, with where they are painted.
struct recording_painter final : html::box_painter {
  std::string log;
  void paint(html::view*, html::element* el, gool::point at, op what) override {
    if (what == op::paint) log += " " + id_of(el) + "@" + std::to_string(at.x) + "," + std::to_string(at.y);
  }
};

struct flow_page : layout_test::page {
  html::element* s;
  explicit flow_page(const char* width, const char* special = "") : flow_page(long_flow(width, special)) {}
  // `markup`: a page of long_flow's kind.
  explicit flow_page(const std::string& markup, tool::handle<html::test_view> own_view = nullptr)
      : page(markup, 600, 600, own_view), s(find("s")) {
    view->update(false);
  }
  html::element* para(int i) { return find(("p" + std::to_string(i)).c_str()); }
  // Scrolls the paragraph's border box to the top of what shows (reading
  // its box lays it out and the view height around it).
  void scroll_to(int i) {
    (void)para(i)->content_box(view.ptr(), html::element::space_content);
    const html::layout_data* d = para(i)->layout_record();
    ASSERT_TRUE(s->scroll_to_y(view.ptr(), d->content_y - d->padding_outside[1] - d->border[1], 0));
    (void)view->process_updates();
  }
  std::string painted() {
    recording_painter painter;
    html::draw_block_children(view.ptr(), nullptr, *s, gool::point(0, 0), html::clip_children::yes, painter);
    return painter.log;
  }
  // The paragraph under a point of the shown part (from its top).
  std::string hit(int32_t y) {
    const gool::point p(20, s->scroll_offset().y + y);
    return id_of(html::hit_test_children(view.ptr(), *s, p, html::hit_mode::nearest));
  }
  // Where the paragraph's content box shows, from the scroller's shown top
  // (reading its box first lays it out if it waits).
  gool::rect shown_at(int i) {
    (void)para(i)->content_box(view.ptr(), html::element::space_content);
    const html::layout_data* d = para(i)->layout_record();
    const int32_t top = d->content_y - s->scroll_offset().y;
    return gool::rect(d->content_x, top, d->content_x + d->content_width, top + d->content_height);
  }
};

// Scrolled to each paragraph (one an edit removed is passed over), both
// pages show, paint and hit what they show alike.
void expect_alike_scrolled_to(flow_page& lazy, flow_page& whole, std::initializer_list<int> targets) {
  for (int target : targets) {
    SCOPED_TRACE("scrolled to p" + std::to_string(target));
    if (!lazy.para(target)) continue;
    lazy.scroll_to(target);
    whole.scroll_to(target);
    EXPECT_EQ(lazy.shown_at(target), whole.shown_at(target));
    EXPECT_EQ(lazy.painted(), whole.painted());
    for (int32_t y : {1, 103, 199}) EXPECT_EQ(lazy.hit(y), whole.hit(y)) << "at " << y;
  }
}

// Scrolled to far paragraphs, the waiting flow paints, hits and places
// what it shows as the whole layout does; a dump shows the whole layout.
TEST(lazy_flow, a_scrolled_long_flow_reads_as_laid_out_whole) {
  flow_page lazy("300px"), whole("50%");
  ASSERT_EQ(lazy.s->layout_record()->content_width, whole.s->layout_record()->content_width);
  EXPECT_GT(pending_children(lazy.s), paragraphs / 2);
  EXPECT_EQ(pending_children(whole.s), 0);
  EXPECT_EQ(lazy.painted(), whole.painted());
  for (int target : {300, 598, 20, 599, 451}) {
    SCOPED_TRACE("scrolled to p" + std::to_string(target));
    lazy.scroll_to(target);
    whole.scroll_to(target);
    ASSERT_GT(lazy.s->scroll_offset().y, 0);
    EXPECT_EQ(lazy.painted(), whole.painted());
    EXPECT_EQ(lazy.shown_at(target), whole.shown_at(target));
    for (int32_t y : {1, 47, 103, 160, 199}) EXPECT_EQ(lazy.hit(y), whole.hit(y)) << "at " << y;
  }
  EXPECT_GT(pending_children(lazy.s), 0);
  EXPECT_EQ(lazy.dump(), whole.dump());
  EXPECT_EQ(pending_children(lazy.s), 0);
}

// Reading a waiting paragraph's box lays it out, moves those after it by
// the difference, and one above what shows leaves the shown part in place.
TEST(lazy_flow, a_pending_child_is_laid_out_when_reached) {
  flow_page lazy("300px"), whole("50%");
  html::view* v = lazy.view.ptr();
  html::element* p450 = lazy.para(450);
  ASSERT_TRUE(is_pending(p450));
  (void)p450->content_box(v, html::element::space_content);
  EXPECT_FALSE(is_pending(p450));
  const html::layout_data* a = p450->layout_record();
  const html::layout_data* b = whole.para(450)->layout_record();
  EXPECT_EQ(a->content_height, b->content_height);
  EXPECT_EQ(lazy.para(451)->layout_record()->content_y - a->content_y,
            whole.para(451)->layout_record()->content_y - b->content_y);

  lazy.scroll_to(300);
  const gool::rect shown = lazy.shown_at(300);
  html::element* p100 = lazy.para(100);
  ASSERT_TRUE(is_pending(p100));
  html::bookmark end = p100->first_child()->end_position();
  gool::rect caret;
  EXPECT_TRUE(p100->caret_rect(v, end, caret));
  EXPECT_FALSE(is_pending(p100));
  EXPECT_EQ(lazy.shown_at(300), shown);
  whole.scroll_to(300);
  EXPECT_EQ(lazy.painted(), whole.painted());
}

// A size listener that, the first time it is told, removes paragraphs from
// the scroller and reads the scroller's box: the flow changes under a walk
// that is laying one of its children out.
class flow_changing_view final : public html::test_view {
 public:
  html::element* scroller = nullptr;
  std::vector<tool::handle<html::element>> removed;
  bool ran = false;
  void size_changing_hook(html::element*, bool, int32_t) override {
    if (ran || !scroller) return;
    ran = true;
    for (const auto& p : removed) (void)p->remove(true, this);
    (void)scroller->content_box(this, html::element::space_content);
  }

 protected:
  ~flow_changing_view() override = default;
};

// Children removed while a waiting child is laid out: the walks over the
// flow read it in place, and the page then reads as one built without them.
TEST(lazy_flow, children_removed_while_a_waiting_child_is_laid_out) {
  // p105 holds an in-line box, sized (and its listener told) when p105 is
  // laid out.
  auto with_box = [](const char* width) {
    std::string markup = long_flow(width);
    const std::string at = "<p id=p105>";
    return markup.insert(markup.find(at) + at.size(), "<b id=box style='display:inline-block'>box</b> ");
  };
  tool::handle<flow_changing_view> own(new flow_changing_view());
  flow_page lazy(with_box("300px"), tool::handle<html::test_view>(own.ptr())), whole(with_box("50%"));
  html::view* v = lazy.view.ptr();
  lazy.scroll_to(300);
  html::element* p105 = lazy.para(105);
  ASSERT_TRUE(is_pending(p105));
  own->scroller = lazy.s;
  for (int i = 106; i < 166; ++i) own->removed.push_back(tool::handle<html::element>(lazy.para(i)));
  lazy.find("box")->flags2 |= html::EF2_SIZE_CHANGING_LISTENER;
  gool::rect caret;
  (void)p105->caret_rect(v, p105->first_child()->end_position(), caret);
  ASSERT_TRUE(own->ran);
  for (int i = 106; i < 166; ++i) (void)whole.para(i)->remove(true, whole.view.ptr());
  (void)v->process_updates();
  (void)whole.view->process_updates();
  expect_alike_scrolled_to(lazy, whole, {105, 200, 300});
}

// Past what shows, children get no layout record until something reaches
// them; a paragraph growing above moves them, one changing among them is
// found as changed when reached.
TEST(lazy_flow, children_past_the_band_wait_without_a_record) {
  flow_page lazy("300px"), whole("50%");
  html::view* v = lazy.view.ptr();
  html::element* last = lazy.para(paragraphs - 1);
  EXPECT_TRUE(html::in_stretch(*last));
  EXPECT_EQ(last->layout_record(), html::layout_data::empty_instance());
  EXPECT_FALSE(html::in_stretch(*lazy.para(0)));

  auto set_text = [&](int i, std::u16string_view text) {
    for (flow_page* page : {&lazy, &whole}) {
      ASSERT_TRUE(page->para(i)->first_child()->set_text_chars(tool::wchars(text.data(), int32_t(text.size())),
                                                               page->view.ptr()));
      page->view->update(false);
    }
  };
  // A paragraph before the stretch grows: the stretch moves with it.
  set_text(3, u"grown grown grown grown grown grown grown grown grown grown grown grown grown grown grown");
  EXPECT_TRUE(html::in_stretch(*last));
  EXPECT_EQ(lazy.shown_at(3), whole.shown_at(3));
  // One in the stretch changes before it is reached.
  set_text(550, u"short");
  EXPECT_TRUE(is_pending(last));
  (void)last->content_box(v, html::element::space_content);
  EXPECT_NE(last->layout_record(), html::layout_data::empty_instance());
  EXPECT_FALSE(is_pending(last));
  for (int target : {paragraphs - 1, 550, 549}) {
    SCOPED_TRACE("scrolled to p" + std::to_string(target));
    lazy.scroll_to(target);
    whole.scroll_to(target);
    EXPECT_EQ(lazy.shown_at(target), whole.shown_at(target));
    EXPECT_EQ(lazy.painted(), whole.painted());
  }
  EXPECT_EQ(lazy.dump(), whole.dump());
  EXPECT_EQ(lazy.s->layout_record()->height_for_last_width, whole.s->layout_record()->height_for_last_width);
}

// A child reached in the stretch that does not stack (floated, positioned,
// cleared, transformed) lays the flow out whole; others (a fixed height,
// hidden, relative without offsets) go on lazily. Either way every reader
// finds the whole layout's answers.
TEST(lazy_flow, a_child_reached_in_the_stretch_keeps_the_layout_exact) {
  const struct {
    const char* name;
    const char* style;
  } cases[] = {
      {"float", "float:left;width:80px"},
      {"absolute", "position:absolute;top:0"},
      {"relative", "position:relative;top:7px"},
      {"clear", "clear:both"},
      {"transform", "transform:translate(3px,4px)"},
      {"fixed height", "height:55px"},
      {"none", "display:none"},
      {"big margin", "margin:40px 0"},
      {"inline-block", "display:inline-block"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    flow_page lazy("300px", c.style), whole("50%", c.style);
    ASSERT_TRUE(html::in_stretch(*lazy.para(501)));
    expect_alike_scrolled_to(lazy, whole, {520, 480, 599});
    EXPECT_EQ(lazy.dump(), whole.dump());
  }
}

// Whether a position in an unreached paragraph is a caret stop is answered
// as the whole layout answers it, without laying the flow out to it.
TEST(lazy_flow, caret_stops_in_the_stretch_need_no_layout) {
  flow_page lazy("300px"), whole("50%");
  for (int i : {560, 599}) {
    SCOPED_TRACE("p" + std::to_string(i));
    ASSERT_TRUE(html::in_stretch(*lazy.para(i)));
    html::node* a = lazy.para(i)->first_child();
    html::node* b = whole.para(i)->first_child();
    const int32_t length = a->text_chars().length;
    for (int32_t pos : {0, 3, length - 1, length})
      for (bool after : {false, true}) {
        EXPECT_EQ(html::bookmark(a, pos, after).is_caret_stop(lazy.view.ptr()),
                  html::bookmark(b, pos, after).is_caret_stop(whole.view.ptr()))
            << pos << (after ? " after" : "");
      }
    EXPECT_TRUE(html::in_stretch(*lazy.para(i)));
  }
}

// Children removed, inserted or restyled before and inside the stretch:
// boxes, painting, hit tests, carets and scrolling into view still give
// what the whole layout gives.
TEST(lazy_flow, edits_before_and_inside_the_stretch_keep_readers_exact) {
  auto insert_at = [](flow_page& p, int32_t index) {
    html::view* v = p.view.ptr();
    tool::handle<html::element> added = html::element::create(html::TAG_P);
    tool::handle<html::text> words = html::text::create(tool::wchars(u"inserted words that wrap onto a line or two"));
    added->append_child(words.ptr(), v);
    p.s->insert_child(index, added.ptr(), v);
  };
  auto restyle = [](flow_page& p, int i, std::u16string_view style) {
    ASSERT_TRUE(p.para(i)->set_attribute(html::attribute_id("style"), tool::wchars(style.data(), int32_t(style.size())),
                                         p.view.ptr()));
  };
  const struct {
    const char* name;
    std::function<void(flow_page&)> apply;
  } cases[] = {
      {"remove before", [](flow_page& p) { (void)p.para(3)->remove(true, p.view.ptr()); }},
      {"remove inside", [](flow_page& p) { (void)p.para(550)->remove(true, p.view.ptr()); }},
      {"insert before", [&](flow_page& p) { insert_at(p, 2); }},
      {"insert inside", [&](flow_page& p) { insert_at(p, 520); }},
      {"restyle inside", [&](flow_page& p) { restyle(p, 540, u"font-size:20px;margin:9px 0 13px"); }},
      {"float inside", [&](flow_page& p) { restyle(p, 540, u"float:left;width:50px"); }},
      {"absolute inside", [&](flow_page& p) { restyle(p, 540, u"position:absolute;top:5px"); }},
      {"hidden inside", [&](flow_page& p) { restyle(p, 540, u"display:none"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    flow_page lazy("300px"), whole("50%");
    ASSERT_TRUE(html::in_stretch(*lazy.para(560)));
    for (flow_page* page : {&lazy, &whole}) {
      c.apply(*page);
      page->view->update(false);
    }
    // Read first, from the top: far carets and far paragraphs scrolled into view.
    for (int target : {590, 545}) {
      SCOPED_TRACE("caret and scroll into view of p" + std::to_string(target));
      gool::rect caret[2], in_view[2];
      int32_t scrolled[2] = {};
      flow_page* pages[2] = {&lazy, &whole};
      for (int k = 0; k < 2; ++k) {
        html::view* v = pages[k]->view.ptr();
        html::element* para = pages[k]->para(target);
        // Far from what shows, places count from the paragraph: those above
        // it may stand at estimates.
        in_view[k] = para->first_child()->end_position().caret_rect(v);
        const gool::rect box = para->content_box(v, html::element::space_view);
        in_view[k] = in_view[k].moved(-box.left, -box.top);
        EXPECT_TRUE(para->caret_rect(v, para->first_child()->end_position(), caret[k]));
        EXPECT_TRUE(html::scroll_into_view(v, *pages[k]->s, *para, false, 0));
        (void)v->process_updates();
        scrolled[k] = pages[k]->s->scroll_offset().y;
      }
      EXPECT_FALSE(in_view[0].is_empty());
      EXPECT_EQ(in_view[0], in_view[1]);
      EXPECT_EQ(caret[0], caret[1]);
      EXPECT_EQ(scrolled[0], scrolled[1]);
      EXPECT_EQ(lazy.painted(), whole.painted());
    }
    expect_alike_scrolled_to(lazy, whole, {530, 599, 10});
    EXPECT_EQ(lazy.dump(), whole.dump());
  }
}

void set_text(flow_page& p, int i, std::u16string_view text) {
  ASSERT_TRUE(p.para(i)->first_child()->set_text_chars(tool::wchars(text.data(), int32_t(text.size())), p.view.ptr()));
}

void set_style(flow_page& p, int i, std::u16string_view style) {
  ASSERT_TRUE(p.para(i)->set_attribute(html::attribute_id("style"), tool::wchars(style.data(), int32_t(style.size())),
                                       p.view.ptr()));
}

// Paragraphs [first, end) of a flow.
struct para_span {
  int first, end;
};

// The first run of paragraphs a long flow has not reached.
para_span first_gap(flow_page& p) {
  para_span gap{0, 0};
  while (gap.first < paragraphs && !html::in_stretch(*p.para(gap.first))) ++gap.first;
  gap.end = gap.first;
  while (gap.end < paragraphs && html::in_stretch(*p.para(gap.end))) ++gap.end;
  return gap;
}

// Carets read far inside the stretch lay out the bands around them and
// leave the children between as gaps with no records; whatever reaches into
// a gap, before or after edits before, inside or after it, finds the whole
// layout's answers.
TEST(lazy_flow, a_band_reached_far_inside_the_stretch_leaves_a_gap) {
  const std::u16string_view long_text = u"a much longer text that wraps onto several lines of the narrow scroller";
  const struct {
    const char* name;
    std::function<void(flow_page&, para_span)> apply;
  } cases[] = {
      {"no edit", [](flow_page&, para_span) {}},
      {"remove in the gap", [](flow_page& p, para_span) { (void)p.para(300)->remove(true, p.view.ptr()); }},
      {"text in the gap", [&](flow_page& p, para_span) { set_text(p, 310, long_text); }},
      {"restyle in the gap", [](flow_page& p, para_span) { set_style(p, 320, u"font-size:20px;margin:9px 0 13px"); }},
      {"float in the gap", [](flow_page& p, para_span) { set_style(p, 320, u"float:left;width:50px"); }},
      {"transform in the gap", [](flow_page& p, para_span) { set_style(p, 320, u"transform:translate(3px,4px)"); }},
      {"text before the gap", [&](flow_page& p, para_span) { set_text(p, 5, long_text); }},
      {"remove before the gap", [](flow_page& p, para_span) { (void)p.para(5)->remove(true, p.view.ptr()); }},
      {"text between gaps", [&](flow_page& p, para_span) { set_text(p, 331, long_text); }},
      {"text after the gaps", [&](flow_page& p, para_span) { set_text(p, 592, u"short"); }},
      {"text in the last gap", [&](flow_page& p, para_span) { set_text(p, 450, long_text); }},
      {"remove the gap's children",
       [](flow_page& p, para_span gap) {
         for (int i = gap.first; i < gap.end; ++i) (void)p.para(i)->remove(true, p.view.ptr());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    flow_page lazy("300px"), whole("50%");
    flow_page* pages[2] = {&lazy, &whole};
    for (int target : {590, 330}) {
      gool::rect caret[2];
      for (int k = 0; k < 2; ++k) {
        html::element* para = pages[k]->para(target);
        EXPECT_TRUE(para->caret_rect(pages[k]->view.ptr(), para->first_child()->end_position(), caret[k]));
      }
      EXPECT_EQ(caret[0], caret[1]) << "p" << target;
    }
    // The children between the placed start and the carets' bands wait
    // without records, in two gaps: the one the second caret reached into
    // is placed only around it. The bands are laid out.
    for (int i : {300, 400}) {
      EXPECT_TRUE(html::in_stretch(*lazy.para(i))) << "p" << i;
      EXPECT_EQ(lazy.para(i)->layout_record(), html::layout_data::empty_instance()) << "p" << i;
    }
    for (int i : {590, 330}) EXPECT_FALSE(is_pending(lazy.para(i))) << "p" << i;
    const para_span gap = first_gap(lazy);
    ASSERT_LT(gap.end, 330);
    for (flow_page* page : pages) {
      c.apply(*page, gap);
      page->view->update(false);
    }
    // A selection from before the gaps to the far caret: its caret and what
    // it covers inside the gaps.
    gool::point caret_in_para[2];
    std::string covered[2];
    for (int k = 0; k < 2; ++k) {
      html::view* v = pages[k]->view.ptr();
      tool::handle<layout_test::range_selection> range(new layout_test::range_selection());
      html::element* from = pages[k]->para(2);
      html::element* to = pages[k]->para(590);
      ASSERT_TRUE(range->select_range(v, to->first_child()->end_position(), from->first_child()->start_position()));
      EXPECT_EQ(range->selection_kind(v), html::selection_text);
      const gool::rect box = to->content_box(v, html::element::space_view);
      caret_in_para[k] = gool::point(range->caret_x - box.left, range->caret_y - box.top);
      for (int i : {1, 100, 300, 450, 595})
        if (html::element* para = pages[k]->para(i))
          covered[k] += range->is_selected(v, html::bookmark(para->first_child(), 2, false)) ? '1' : '0';
    }
    EXPECT_EQ(caret_in_para[0], caret_in_para[1]);
    EXPECT_EQ(covered[0], covered[1]);
    expect_alike_scrolled_to(lazy, whole, {590, 330, 100, 450, 599, 0});
    EXPECT_EQ(lazy.dump(), whole.dump());
    EXPECT_EQ(lazy.s->layout_record()->height_for_last_width, whole.s->layout_record()->height_for_last_width);
  }
}

// Children that kept records from an earlier pass, passed over on the way
// to a band far inside the stretch: the gap left before the band stands
// each record at its pitch, where readers that do not settle find it.
TEST(lazy_flow, records_kept_in_a_gap_stand_at_its_pitch) {
  flow_page lazy("300px");
  html::view* v = lazy.view.ptr();
  lazy.scroll_to(200);
  // Laid out anew from the top at another width: the children read so far
  // join the stretch with their records.
  ASSERT_TRUE(lazy.s->scroll_to_y(v, 0, 0));
  const std::u16string_view style = u"overflow:auto;height:200px;width:300px;padding-left:2px";
  ASSERT_TRUE(lazy.s->set_attribute(html::attribute_id("style"), tool::wchars(style.data(), int32_t(style.size())), v));
  v->update(false);
  ASSERT_TRUE(html::in_stretch(*lazy.para(100)));
  html::element* far = lazy.para(590);
  gool::rect caret;
  EXPECT_TRUE(far->caret_rect(v, far->first_child()->end_position(), caret));
  const auto* d = static_cast<const html::block_layout_data*>(lazy.s->layout_record());
  const html::flow_stretch* rest = html::find_flow_stretch(*d);
  ASSERT_TRUE(rest && !rest->gaps.empty());
  const html::flow_stretch& gap = rest->gaps[0];
  int kept = 0;
  for (int k = gap.first; k < gap.first + gap.count; ++k) {
    const html::layout_data* kd = lazy.para(k)->layout_record();
    if (kd == html::layout_data::empty_instance()) continue;
    ++kept;
    EXPECT_EQ(kd->content_y, gap.top + int32_t(int64_t(gap.height) * (k - gap.first) / gap.count)) << "p" << k;
  }
  EXPECT_GT(kept, 10);
}

// Scrolled into a gap, what shows is placed where the gap's estimate put it:
// the scroll position stays and the view is painted and hit.
TEST(lazy_flow, scrolled_into_a_gap_what_shows_stays) {
  flow_page lazy("300px");
  html::view* v = lazy.view.ptr();
  html::element* far = lazy.para(590);
  gool::rect caret;
  EXPECT_TRUE(far->caret_rect(v, far->first_child()->end_position(), caret));
  const para_span gap = first_gap(lazy);
  ASSERT_GT(gap.end - gap.first, 100);
  // Halfway down the gap, at its pitch.
  const html::layout_data* before = lazy.para(gap.first - 1)->layout_record();
  const html::layout_data* after = far->layout_record();
  const int32_t y = (before->content_y + after->content_y) / 2;
  ASSERT_TRUE(html::in_stretch(*lazy.para((gap.first + gap.end) / 2)));
  ASSERT_TRUE(lazy.s->scroll_to_y(v, y, 0));
  (void)v->process_updates();
  const std::string painted = lazy.painted();
  EXPECT_EQ(lazy.s->scroll_offset().y, y);
  EXPECT_FALSE(painted.empty());
  for (int32_t at : {1, 103, 199}) EXPECT_FALSE(lazy.hit(at).empty()) << "at " << at;
  // The gap is left around what shows.
  EXPECT_TRUE(html::in_stretch(*lazy.para(gap.first + 1)));
  EXPECT_TRUE(html::in_stretch(*lazy.para(gap.end - 1)));
}

// A short flow, or one in a box that does not scroll, is laid out whole.
TEST(lazy_flow, only_long_flows_in_fixed_scroll_views_wait) {
  const struct {
    const char* name;
    const char* style;
    int count;
    bool waits;
  } cases[] = {
      {"long scroller", "overflow:auto;height:100px;width:200px", 500, true},
      {"short scroller", "overflow:auto;height:100px;width:200px", 300, false},
      {"clipped", "overflow:hidden;height:100px;width:200px", 500, false},
      {"auto height", "overflow:auto;width:200px", 500, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string markup = "<style>p{margin:0;font:10px monospace}</style><div id=s style='" + std::string(c.style) + "'>";
    for (int i = 0; i < c.count; ++i) markup += "<p>line</p>";
    layout_test::page p(markup + "</div>", 400);
    EXPECT_EQ(pending_children(p.find("s")) > 0, c.waits);
  }
}

}  // namespace
