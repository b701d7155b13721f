/*
 * Tests a popup window's hit testing, the words for its hit areas and attachments, and what
 * happens when the user moves or resizes it. The owner's view stands in for page handlers: it
 * answers hit tests with a preset value and logs the behavior events sent to it. A hit test leaves
 * its code in the popup, and that code later decides whether a user operation is a move or a
 * resize. The operation runs from on_replacement_start through window changes to
 * on_replacement_end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../dom/geometry_fixture.h"
#include "hand_laid.h"
#include "html/css/style_prop_list.h"
#include "html/dom/airborn_ctx.h"
#include "html/dom/event.h"
#include "html/view/popup.h"
#include "html/view/posted_event.h"
#include "html/view/test_view.h"

namespace {

// The owner's handlers answer the hit test with `answer`; sent behavior
// events are logged by name.
class hit_view : public html::test_view {
 public:
  static tool::handle<hit_view> create() { return tool::handle<hit_view>(new hit_view()); }
  // While undefined, hit tests go unanswered.
  tool::value answer;
  std::vector<std::string> sent;
  bool element_mouse_default(html::element*, html::event_mouse& evt) override {
    if (evt.cmd() != 0xFFE || answer.is_undefined()) return false;
    evt.data = answer;
    return true;
  }
  // Events on their sinking pass are skipped, so one that passes both ways is logged once.
  // Returning false leaves the event unhandled.
  bool on_view_event(uint32_t group, html::event& evt) override {
    if (group == html::EVENT_GROUP_BEHAVIOR && !evt.is_sinking())
      sent.push_back(test::narrow(static_cast<html::event_behavior&>(evt).name));
    return false;
  }
};

TEST(popup_vocabulary, hit_areas_and_attachment_text) {
  struct word_case {
    const char16_t* word;
    int32_t code;
  };
  // The words are case-sensitive: "caption" gives 2 but "Caption" gives 0, the same as an empty
  // word.
  const word_case words[] = {{u"transparent", -1}, {u"caption", 2}, {u"topleft", 13}, {u"auto", 18},
                             {u"close", 20},       {u"Caption", 0}, {u"", 0}};
  for (const auto& w : words) EXPECT_EQ(html::hit_area_code(tool::wchars::from_cstr(w.word)), w.code);
  // An integer is taken as the code itself, a string is looked up as a word, and a boolean gives
  // 0.
  EXPECT_EQ(html::hit_area_of(tool::value::from_int(17)), 17);
  EXPECT_EQ(html::hit_area_of(tool::value::from_string(tool::ustring(u"maxbutton"))), 9);
  EXPECT_EQ(html::hit_area_of(tool::value::from_bool(true)), 0);
  EXPECT_EQ(test::narrow(html::popup_attachment_text(int32_t(0x80000000u))), "");
  EXPECT_EQ(test::narrow(html::popup_attachment_text(int32_t(0x80000001u))), "inherit");
  EXPECT_EQ(test::narrow(html::popup_attachment_text(7)), "bottom-right");
  EXPECT_EQ(test::narrow(html::popup_attachment_text(13)), "{unknown}");
}

// A window around an owner that is laid out by hand. The layout switch is the first member, so it
// is in place before the document is built and goes away last.
struct popup_window_page {
  test::no_layout_engine hand_laid;
  tool::handle<hit_view> v = hit_view::create();
  tool::handle<html::document> doc = test::make_document();
  html::element* owner = nullptr;
  tool::handle<html::popup> w = html::popup::create();
  popup_window_page() {
    v->set_document(doc.ptr());
    owner = test::block(doc.ptr(), html::TAG_DIV, 0, 0, 100, 60);
    // Negative margins reach out: 5 px of ink left of and above the box.
    owner->layout_record()->margin[0] = owner->layout_record()->margin[1] = -5;
    w->owner = owner;
    // The window is 105 x 65: the 100 x 60 box plus 5 px of ink on the left and at the top.
    w->set_window_rect(gool::rect(200, 100, 305, 165));
  }
};

TEST(popup_window, hit_test_answers_and_auto_sides) {
  popup_window_page page;
  EXPECT_EQ(page.w->hit_test(page.v.ptr(), gool::point(50, 30)), html::HIT_NOWHERE);  // nobody answers
  page.v->answer = tool::value::from_string(tool::ustring(u"auto"));
  struct auto_case {
    const char* name;
    gool::point p;
    int32_t code;
  };
  // Points are relative to the window, whose first 5 px on the left and at the top are ink. At (2,
  // 2) both coordinates fall in it, which gives the corner; (50, 30) falls in neither.
  const auto_case cases[] = {
      {"3 px left of the inner area and above it", {2, 2}, html::HIT_TOPLEFT},
      {"above, within", {50, 2}, html::HIT_TOP},
      {"left, within", {2, 30}, html::HIT_LEFT},
      {"inside", {50, 30}, html::HIT_CLIENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(page.w->hit_test(page.v.ptr(), c.p), c.code);
    // The code is also kept in the popup, where the start of a user move reads it.
    EXPECT_EQ(page.w->hit_code, c.code);
  }
  page.v->answer = tool::value::from_string(tool::ustring(u"caption"));
  EXPECT_EQ(page.w->hit_test(page.v.ptr(), gool::point(50, 30)), html::HIT_CAPTION);
}

TEST(popup_window, user_moves_and_resizes) {
  popup_window_page page;
  // Without a placement record, and outside a user move, nothing happens.
  page.w->on_moved();
  tool::handle<html::airborn_ctx> rec(new html::airborn_ctx());
  page.owner->ensure_rare().placement = rec;
  page.w->on_moved();
  EXPECT_TRUE(page.v->sent.empty());
  EXPECT_EQ(rec->x, 0);

  // Set directly in place of a hit test; a caption hit makes the coming operation a move.
  page.w->hit_code = html::HIT_CAPTION;
  page.w->on_replacement_start();
  {
    // Posted events are read under the view's lock, and the block ends before the window is
    // touched again.
    tool::cs_guard g(page.v->lock);
    ASSERT_EQ(page.v->posted_events.length(), 1);
    EXPECT_EQ(page.v->posted_events[0]->data, tool::value::from_string(tool::ustring(u"move")));
  }
  // Same size, new place. The record gets the box corner: 300 + 5 and 120 + 5.
  page.w->set_window_rect(gool::rect(300, 120, 405, 185));
  page.w->on_moved();
  EXPECT_EQ(rec->x, 305);  // the border box: the 5 px of ink left of it are outside
  EXPECT_EQ(rec->y, 125);
  EXPECT_EQ(page.v->sent, (std::vector<std::string>{"move"}));
  page.w->on_replacement_end();
  EXPECT_FALSE(page.w->in_replacement);

  // Dragging a border says "size"; the record takes the new size.
  page.w->hit_code = html::HIT_BOTTOMRIGHT;
  {
    tool::cs_guard g(page.v->lock);
    // Drops the earlier "move" event, so the count of one below is the new event alone.
    page.v->posted_events.release();
  }
  page.w->on_replacement_start();
  {
    tool::cs_guard g(page.v->lock);
    ASSERT_EQ(page.v->posted_events.length(), 1);
    EXPECT_EQ(page.v->posted_events[0]->data, tool::value::from_string(tool::ustring(u"size")));
  }
  // Now 155 x 105; without the 5 px of ink on each axis the box is 150 x 100.
  page.w->set_window_rect(gool::rect(300, 120, 455, 225));
  page.w->on_sized();
  EXPECT_EQ(rec->width, 150);
  EXPECT_EQ(rec->height, 100);
  // The size sticks as the owner's runtime style, in device pixels.
  auto* runtime = dynamic_cast<html::style_prop_list*>(page.owner->rare().runtime_style.ptr());
  // Fatal, because the list is dereferenced next.
  ASSERT_TRUE(runtime);
  tool::value listed;
  runtime->to_value(listed);
  tool::value properties = listed.get_item(tool::chars("properties"));
  EXPECT_EQ(properties.get_item(tool::chars("width")), tool::value::from_length(150, tool::value::unit_ppx));
  EXPECT_EQ(properties.get_item(tool::chars("height")), tool::value::from_length(100, tool::value::unit_ppx));
  {
    tool::cs_guard g(page.v->lock);
    page.v->posted_events.release();
  }
}

}  // namespace
