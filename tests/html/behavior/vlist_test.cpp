/*
 * Runs a virtual list of a million rows against a scripted row supplier and checks which rows it
 * holds, the indexes it reports and the span of its scrollbar. The list asks for rows with a
 * content_required event; row_source records the request, changes the list's children and writes
 * back how many items remain before and after them. list_page joins the two and calls the list's
 * methods by name, and the tests compare the answers with the recorded requests. The source has to
 * be attached before the class switches the behavior on, or the first request would find no
 * handler.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/behavior/vlist.h"
#include "html/dom/names.h"
#include "html/layout/scroll_ctx.h"
#include "html/view/behavior_calls.h"
#include "html/view/scroll_animator.h"
#include "tests/html/behavior/widget_page.h"
#include "tool/truth.h"

namespace {

using html::behavior::vlist_ctl;
using widget_test::widget_page;

// Serves "contentrequired" from a list of `total` rows, as a script would:
// appends, inserts or replaces rows and writes the counts back.
class row_source : public html::ctl {
 public:
  // The sign of where picks the kind of request: positive appends rows from start onwards,
  // negative inserts rows ending with start, zero replaces all rows. A start of INT32_MIN records
  // that the event gave none.
  struct request {
    int32_t length, where, start;
  };
  int64_t total = 1000000;
  std::vector<request> requests;
  // Hostile answers: counts written back as they are.
  bool lie = false;
  double lie_before = 0, lie_after = 0;

  row_source() : html::ctl(HANDLE_BEHAVIOR_EVENT) {}
  bool keep() const override { return true; }

  // The row's text is its logical index, so a test can tell which item an element stands for,
  // wherever the window has moved.
  static tool::handle<html::element> row(html::view* v, int64_t index) {
    tool::handle<html::element> r = html::element::create(html::TAG_DIV);
    std::string text = std::to_string(index);
    tool::ustring wide;
    for (char c : text) wide.append(char16_t(c));
    r->set_text(v, wide.chars());
    return r;
  }

  bool on_behavior_event(html::view* v, html::element* el, html::event& evt) override {
    // The sinking pass is left alone, so that one request is not served in both passes.
    if (evt.cmd() != vlist_ctl::content_required || evt.is_sinking()) return false;
    const tool::value& d = evt.data;
    const tool::value start_value = d.get_item(tool::chars("start"));
    request r{d.get_item(tool::chars("length")).get_int(), d.get_item(tool::chars("where")).get_int(),
              start_value.is_undefined() ? INT32_MIN : start_value.get_int()};
    requests.push_back(r);
    // A lying answer adds no rows and changes only the counts, so the children stay as the last
    // honest answer left them.
    if (lie) {
      tool::value data = d;
      data.set_item_by_name(tool::chars("morebefore"), tool::value::from_float(lie_before));
      data.set_item_by_name(tool::chars("moreafter"), tool::value::from_float(lie_after));
      return true;
    }
    int64_t first = 0, last = 0;  // [first, last)
    if (r.where > 0) {
      first = r.start;
      last = std::min<int64_t>(total, first + r.length);
      for (int64_t i = first; i < last; ++i) el->append_child(row(v, i).ptr(), v);
    } else if (r.where < 0) {
      // Here start is the last row wanted, so the exclusive end is one past it: start 500 with
      // length 80 gives rows 421 to 500. Without a start the rows end with the list, 999920 to
      // 999999.
      last = r.start == INT32_MIN ? total : int64_t(r.start) + 1;
      first = std::max<int64_t>(0, last - r.length);
      // Each row goes in at position 0, so counting down leaves the rows in ascending order.
      for (int64_t i = last - 1; i >= first; --i) el->insert_child(0, row(v, i).ptr(), v);
    } else {
      first = r.start;
      last = std::min<int64_t>(total, first + r.length);
      el->remove_children(0, el->children.length(), v);
      for (int64_t i = first; i < last; ++i) el->append_child(row(v, i).ptr(), v);
    }
    // What is left before the first child and after the last one.
    tool::value data = d;
    const int64_t count = int64_t(el->children.length());
    // After an append the children end at last, and older rows may stand before the new ones, so
    // the first child's index is counted back from the end: 80 rows plus rows 80 to 159 give 160 -
    // 160 = 0. In the other cases the first row added is the first child.
    const int64_t first_child = r.where > 0 ? last - count : first;
    data.set_item_by_name(tool::chars("morebefore"), tool::value::from_int(int32_t(std::max<int64_t>(0, first_child))));
    data.set_item_by_name(tool::chars("moreafter"),
                          tool::value::from_int(int32_t(std::max<int64_t>(0, total - (first_child + count)))));
    return true;
  }
};

// Rows of 20px in a 200px box make ten visible at a time, which the pixel sums in the tests rest
// on. Animation is off so that a scroll takes effect within the call. The behavior hangs on class
// v, which list_page sets later.
const char* list_markup =
    "<style>body{margin:0} #list.v{behavior:virtual-list} #list{overflow-y:auto;height:200px;width:200px;"
    "scroll-manner-y:scroll-manner(animation:false)} #list>div{height:20px}</style>"
    "<div id=list></div>";

// Members are initialized in the order declared, so page has to stay ahead of list, whose
// initializer searches it.
struct list_page {
  widget_page page{list_markup};
  html::element* list = page.find("#list");
  vlist_ctl* ctl = nullptr;
  tool::handle<row_source> source{new row_source()};

  // The source is there before the list behavior attaches, as a page's
  // script handlers are.
  explicit list_page(bool with_source = true) {
    if (with_source) (void)list->append_behavior(page.view.ptr(), source.ptr());
    (void)list->set_attribute(html::attribute_id("class"), tool::wchars(u"v"), page.view.ptr());
    page.update();
    ctl = widget_test::behavior_of<vlist_ctl>(list);
  }
  tool::value call(const char* name, std::vector<tool::value> args = {}) {
    tool::value result;
    EXPECT_TRUE(html::call_behavior_method(page.view.ptr(), list, tool::chars::from_cstr(name),
                                           tool::slice<tool::value>(args.data(), int32_t(args.size())), result));
    return result;
  }
  int32_t first_index() { return call("firstVisibleItemIndex").get_int(-1); }
  int32_t last_index() { return call("lastVisibleItemIndex").get_int(-1); }
  // The logical index a row shows as its text.
  std::string text_of(const tool::value& v) {
    // Gives "-" for a value that holds no element, which keeps it apart from a row without text.
    auto* el = dynamic_cast<html::element*>(v.get_vbase_resource());
    if (!el) return "-";
    tool::ustring t;
    el->append_text(t);
    return t.is_empty() ? std::string() : widget_test::narrow(t.chars());
  }
};

TEST(virtual_list, initial_fill_counts_and_the_scrollbar_span) {
  list_page p;
  ASSERT_TRUE(p.ctl);
  ASSERT_FALSE(p.source->requests.empty());
  EXPECT_EQ(p.source->requests[0].where, 1);
  EXPECT_EQ(p.source->requests[0].start, 0);
  EXPECT_EQ(p.source->requests[0].length, 80);  // no metrics yet: the batch
  EXPECT_EQ(p.ctl->child_count(), 80);
  EXPECT_EQ(p.call("itemsTotal").get_int(), 1000000);
  EXPECT_EQ(p.call("itemsAfter").get_int(), 1000000 - 80);
  EXPECT_EQ(p.first_index(), 0);
  // The bar spans the whole list at the average row height.
  html::scroll_ctx* sc = html::scroll_ctx::of(p.list, false);
  ASSERT_TRUE(sc && sc->vscrollbar());
  // The span is 20,000,000 pixels, although the 80 rows present cover only 1,600.
  EXPECT_EQ(sc->vscrollbar()->max(), 20 * 1000000);
  EXPECT_EQ(sc->vscrollbar()->page(), 200);
}

TEST(virtual_list, scrolling_down_slides_the_window_without_jumps) {
  list_page p;
  for (int32_t step = 0; step < 40; ++step) {
    const int32_t before = p.first_index();
    ASSERT_TRUE(tool::get_bool(p.call("scrollBy", {tool::value::from_int(100)}), false));
    // 100 pixels are five rows, whatever the window did meanwhile.
    EXPECT_EQ(p.first_index(), before + 5) << "step " << step;
    // The limit is two batches of 80. The 40 steps pass 200 rows, so the list can stay within it
    // only by dropping rows from the far end.
    EXPECT_LE(p.ctl->child_count(), 160);
  }
  EXPECT_EQ(p.first_index(), 200);
  EXPECT_GT(p.ctl->items_before(), 0);
  // The text was written by the source while the index is worked out by the list, so their
  // agreement shows that dropping rows kept the counts right.
  EXPECT_EQ(p.text_of(p.call("firstVisibleItem")), "200");
  EXPECT_EQ(p.call("itemsTotal").get_int(), 1000000);
  // Back up: items arrive before the first child, the view stays put.
  for (int32_t step = 0; step < 40; ++step) {
    const int32_t before = p.first_index();
    ASSERT_TRUE(tool::get_bool(p.call("scrollBy", {tool::value::from_int(-100)}), false));
    EXPECT_EQ(p.first_index(), before - 5) << "step " << step;
    EXPECT_LE(p.ctl->child_count(), 160);
  }
  EXPECT_EQ(p.first_index(), 0);
}

TEST(virtual_list, advance_to_asks_from_the_item_or_ending_with_it) {
  list_page p;
  EXPECT_EQ(p.text_of(p.call("advanceTo", {tool::value::from_int(500)})), "500");
  EXPECT_EQ(p.source->requests.back().where, 0);
  EXPECT_EQ(p.source->requests.back().start, 500);
  (void)p.call("advanceTo", {tool::value::from_int(900)});
  // Cleared so that the request examined below must come from the backward jump.
  p.source->requests.clear();
  // Backwards: the new window ends with the item.
  EXPECT_EQ(p.text_of(p.call("advanceTo", {tool::value::from_int(500)})), "500");
  ASSERT_FALSE(p.source->requests.empty());
  // 500 - 80 + 1 = 421, so a full batch from there has item 500 as its last row.
  EXPECT_EQ(p.source->requests.back().start, 500 - 80 + 1);
  EXPECT_GE(p.last_index(), 500);
  EXPECT_LE(p.first_index(), 500);
  // Outside the list: null.
  EXPECT_TRUE(p.call("advanceTo", {tool::value::from_int(1000000)}).is_null());
  EXPECT_TRUE(p.call("advanceTo", {tool::value::from_int(-1)}).is_null());
}

TEST(virtual_list, navigate_end_shows_the_last_item_at_the_bottom) {
  list_page p;
  EXPECT_TRUE(tool::get_bool(p.call("navigate", {tool::value::from_string(tool::ustring(u"end"))}), false));
  EXPECT_EQ(p.source->requests.back().where, -1);
  // No start was given: together with where -1 this asks for the last rows without naming an
  // index.
  EXPECT_EQ(p.source->requests.back().start, INT32_MIN);
  EXPECT_EQ(p.last_index(), 999999);
  EXPECT_EQ(p.call("itemsAfter").get_int(), 0);
  // And back to the start.
  EXPECT_TRUE(tool::get_bool(p.call("navigate", {tool::value::from_string(tool::ustring(u"start"))}), false));
  EXPECT_EQ(p.first_index(), 0);
  // The fallback is true, so the check passes only if the call really answers false.
  EXPECT_FALSE(tool::get_bool(p.call("navigate", {tool::value::from_string(tool::ustring(u"sideways"))}), true));
}

TEST(virtual_list, without_a_handler_the_list_stays_empty) {
  list_page p(false);
  EXPECT_EQ(p.ctl->child_count(), 0);
  EXPECT_EQ(p.call("itemsTotal").get_int(), 0);
  EXPECT_TRUE(p.call("firstBufferIndex").is_undefined());
  EXPECT_FALSE(tool::get_bool(p.call("navigate", {tool::value::from_string(tool::ustring(u"pagenext"))}), true));
}

TEST(virtual_list, hostile_counts_are_clamped) {
  list_page p;
  // Counts below zero must come out as 0, and those above the 32-bit range, such as 1e12, as
  // INT32_MAX.
  struct lie_case {
    const char* name;
    double before, after;
    int32_t items_before, items_after;
  };
  const lie_case cases[] = {
      {"negative", -5, -1e9, 0, 0},
      {"huge", 1e300, 1e12, INT32_MAX, INT32_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Lying starts only after the page is built, so the list already holds its 80 honest rows.
    p.source->lie = true;
    p.source->lie_before = c.before;
    p.source->lie_after = c.after;
    (void)p.ctl->request_content(p.page.view.ptr(), 10, 1, 0);
    EXPECT_EQ(p.ctl->items_before(), c.items_before);
    EXPECT_EQ(p.ctl->items_after(), c.items_after);
    // Totals and the bar's span saturate instead of wrapping.
    EXPECT_GE(p.call("itemsTotal").get_int(), 0);
    p.ctl->report_position(p.page.view.ptr());
    html::scroll_ctx* sc = html::scroll_ctx::of(p.list, false);
    if (sc && sc->vscrollbar()) {
      EXPECT_GE(sc->vscrollbar()->max(), 0);
    }
  }
}

}  // namespace

namespace {

// A fling (a wheel notch included) goes to the list's own animator, whose
// top edge asks for the items before the window.
TEST(virtual_list, flings_fill_before_the_window) {
  list_page p;
  (void)p.call("navigate", {tool::value::from_int(500)});
  ASSERT_EQ(p.ctl->items_before(), 500);
  // Remembers how many requests came before, so that requests[asked] is the first one caused by
  // the fling.
  const size_t asked = p.source->requests.size();
  EXPECT_TRUE(html::fling(p.page.view.ptr(), p.list, 4, 0.f, 240.f));
  EXPECT_TRUE(dynamic_cast<html::behavior::vlist_animator*>(html::find_scroll_animator(p.list)));
  // The clock is moved by hand, 40 frames of 16 ms or 640 ms in all, so the animation runs without
  // real waiting.
  for (int i = 0; i < 40; ++i) {
    p.page.view->clock_ms += 16;
    p.page.update();
  }
  ASSERT_GT(p.source->requests.size(), asked);
  EXPECT_EQ(p.source->requests[asked].where, -1);
  // A positive delta moves towards the start of the list, so rows taken in ahead of the window
  // lower the count from 500.
  EXPECT_LT(p.ctl->items_before(), 500);
}

}  // namespace
