#include <gtest/gtest.h>

#include <map>
#include <string>

#include "../dom/geometry_fixture.h"
#include "html/dom/event.h"
#include "html/dom/names.h"
#include "html/dom/known_names.h"
#include "html/view/popup.h"
#include "html/view/posted_event.h"
#include "html/view/test_view.h"

namespace {

std::string attr(html::element* el, const char* name) {
  return test::narrow(el->attributes.get(html::attribute_id(name)));
}

// A hand-laid page on a 1920 x 1080 monitor: an anchor (80 x 20) and a
// popup element (100 x 200) that the tests show against it.
struct popup_page {
  tool::handle<html::test_view> v = html::test_view::create();
  tool::handle<html::document> doc = test::make_document();
  html::element* anchor = nullptr;
  html::element* menu = nullptr;

  popup_page(int32_t ax, int32_t ay, int32_t menu_height = 200) {
    doc->layout_record()->content_width = 1920;
    doc->layout_record()->content_height = 1080;
    v->set_document(doc.ptr());
    anchor = test::block(doc.ptr(), html::TAG_DIV, ax, ay, 80, 20);
    menu = test::block(doc.ptr(), html::TAG_DIV, 0, 0, 100, menu_height);
  }
  // Hand-laid records are not the layout engine's: the page is released
  // without unloading the document through them.
  ~popup_page() { v->popup_windows.release(); }

  gool::rect shown_rect() {
    tool::handle<html::iwindow> w = v->find_popup(menu);
    return w ? w->get_window_rect() : gool::rect();
  }
};

struct placement_case {
  const char* name;
  gool::point anchor;
  uint32_t placement;
  int32_t attachment;  // 0: none
  int32_t direction;
  gool::rect expect;
  const char* attachment_attr;
  const char* hpos;
  const char* vpos;
};

// Anchors near each monitor edge; the popup flips once, and keeps the
// second try's place when neither side fits.
const placement_case placement_cases[] = {
    {"below, fits", {500, 500}, 0x12, 0, 0, {500, 520, 600, 720}, "", "at-left", "at-bottom"},
    {"below near the bottom flips above", {500, 1000}, 0x12, 0, 0, {500, 800, 600, 1000}, "", "at-left", "at-top"},
    {"above near the top flips below", {500, 10}, 0x18, 0, 0, {500, 30, 600, 230}, "", "at-left", "at-bottom"},
    {"2 near the bottom does not flip", {500, 1000}, 2, 0, 0, {500, 880, 600, 1080}, "", "at-left", "at-bottom"},
    {"right to left mirrors 2", {500, 500}, 2, 0, html::direction_rtl, {480, 520, 580, 720}, "", "at-right",
     "at-bottom"},
    {"right to left mirrors 0x18", {500, 500}, 0x18, 0, html::direction_rtl, {480, 300, 580, 500}, "", "at-right",
     "at-top"},
    {"left of an anchor at the left edge flips right", {20, 500}, 0x14, 0, 0, {100, 410, 200, 610}, "", "at-right",
     "at-middle"},
    {"right at the right edge flips left", {1830, 500}, 0x19, 0, 0, {1730, 500, 1830, 700}, "", "at-left",
     "at-top"},
    {"4 keeps at-left whichever side", {20, 500}, 4, 0, 0, {100, 410, 200, 610}, "", "at-left", "at-center"},
    {"inside the anchor, point 5", {500, 500}, 5, 0, 0, {490, 410, 590, 610}, "", "", ""},
    {"popup point 9 on anchor point 3", {500, 500}, 0x90003, 0, 0, {480, 520, 580, 720}, "", "", ""},
    {"attachment bottom-left fits", {500, 500}, 2, 9, 0, {500, 520, 600, 720}, "bottom-left", "", ""},
    {"attachment bottom-left at the bottom becomes top-left", {500, 1000}, 2, 9, 0, {500, 800, 600, 1000},
     "top-left", "", ""},
    {"attachment right-middle at the right edge becomes left-middle", {1830, 500}, 2, 5, 0, {1730, 410, 1830, 610},
     "left-middle", "", ""},
};

TEST(view_popups, placements_near_the_monitor_edges) {
  for (const auto& c : placement_cases) {
    SCOPED_TRACE(c.name);
    popup_page page(c.anchor.x, c.anchor.y);
    html::style* s = page.menu->used_style_of(page.v.ptr());
    s->character.direction = c.direction ? c.direction : html::style_unset;
    if (c.attachment) s->box.popup_attachment = c.attachment;
    ASSERT_TRUE(page.v->show_popup(page.menu, page.anchor, 2, c.placement, 0, 0, 0));
    EXPECT_EQ(page.shown_rect(), c.expect);
    EXPECT_TRUE(page.menu->state.has_low(html::STATE_POPUP));
    EXPECT_TRUE(page.anchor->state.has_low(html::STATE_OWNS_POPUP));
    EXPECT_EQ(attr(page.menu, "popup-attachment"), c.attachment_attr);
    EXPECT_EQ(attr(page.menu, "hpos"), c.hpos);
    EXPECT_EQ(attr(page.menu, "vpos"), c.vpos);
    // The popup's content box follows its window (view coordinates).
    EXPECT_EQ(page.menu->view_pos(page.v.ptr()), c.expect.origin());
  }
}

TEST(view_popups, attachment_failing_both_sides_keeps_the_second_place_and_the_first_word) {
  popup_page page(500, 500, 700);  // 700 high: neither below nor above fits
  page.menu->used_style_of(page.v.ptr())->box.popup_attachment = 9;
  ASSERT_TRUE(page.v->show_popup(page.menu, page.anchor, 2, 2, 0, 0, 0));
  EXPECT_EQ(page.shown_rect(), gool::rect(500, 0, 600, 700));  // above, pushed down into the monitor
  EXPECT_EQ(attr(page.menu, "popup-attachment"), "bottom-left");
}

TEST(view_popups, second_monitor_and_client_origin) {
  popup_page page(500, 1000);
  page.v->monitors.push(gool::rect(0, 0, 1920, 1080));
  page.v->monitors.push(gool::rect(1920, 0, 3840, 2160));
  page.v->client_origin = gool::point(1920, 0);  // the window sits on the tall monitor
  ASSERT_TRUE(page.v->show_popup(page.menu, page.anchor, 2, 0x12, 0, 0, 0));
  EXPECT_EQ(page.shown_rect(), gool::rect(2420, 1020, 2520, 1220));  // room below there: no flip
  EXPECT_EQ(attr(page.menu, "vpos"), "at-bottom");
  EXPECT_EQ(page.menu->view_pos(page.v.ptr()), gool::point(500, 1020));
}

TEST(view_popups, fitting_only_for_fit_modes_1_and_2) {
  popup_page page(1900, 1000);
  ASSERT_TRUE(page.v->show_popup(page.menu, page.anchor, 3, 2, 0, 0, 0));
  EXPECT_EQ(page.shown_rect(), gool::rect(1900, 1020, 2000, 1220));
}

TEST(view_popups, refusals_and_unknown_placements) {
  popup_page page(500, 500);
  // The anchor inside the popup: nothing shown.
  html::element* inner = test::block(page.menu, html::TAG_DIV, 0, 0, 10, 10);
  EXPECT_FALSE(page.v->show_popup(page.menu, inner, 2, 2, 0, 0, 0));
  EXPECT_FALSE(page.menu->state.has_low(html::STATE_POPUP));
  // A named placement outside the table places nothing and posts no
  // "popupready".
  page.v->posted_events.release();
  ASSERT_TRUE(page.v->show_popup(page.menu, page.anchor, 2, 0x33, 0, 0, 0));
  EXPECT_EQ(page.menu->view_pos(page.v.ptr()), gool::point(0, 0));
  EXPECT_TRUE(page.v->posted_events.is_empty());
}

TEST(view_popups, overflow_tooltip_covers_the_anchor_text) {
  popup_page page(500, 500);
  html::layout_data* ald = page.anchor->layout_record();
  ald->padding_outside[0] = ald->padding_outside[1] = 4;
  html::layout_data* tld = page.menu->layout_record();
  tld->border[0] = tld->border[1] = tld->border[2] = tld->border[3] = 1;
  page.menu->attributes.set(html::known::attr_role, tool::wchars(u"overflow-tooltip"));
  ASSERT_TRUE(page.v->show_popup(page.menu, page.anchor, 2, 7, 0, 0, 0));
  EXPECT_EQ(tld->content_width, 80);
  EXPECT_EQ(tld->content_height, 20);
  // The tooltip's content box lies on the anchor's.
  EXPECT_EQ(page.menu->view_pos(page.v.ptr()), page.anchor->view_pos(page.v.ptr()));
}

TEST(view_popups, closing_returns_the_focus_and_forgets_the_window) {
  popup_page page(500, 500);
  html::element* item = test::block(page.menu, html::TAG_DIV, 0, 0, 10, 10);
  ASSERT_TRUE(page.v->show_popup(page.menu, page.anchor, 2, 2, 0, 0, 0));
  page.v->focus = item;
  tool::handle<html::iwindow> w = page.v->find_popup(page.menu);
  ASSERT_TRUE(w);
  page.v->close_popup(page.menu);
  EXPECT_EQ(page.v->get_focus(), page.anchor);
  EXPECT_FALSE(page.menu->state.has_low(html::STATE_POPUP));
  EXPECT_FALSE(page.anchor->state.has_low(html::STATE_OWNS_POPUP));
  EXPECT_FALSE(page.v->find_popup(page.menu));
  EXPECT_FALSE(page.v->on_popup_closed(w.ptr()));  // a second report is refused
}

TEST(view_popups, closing_an_anchor_closes_the_popups_anchored_in_it) {
  popup_page page(500, 500);
  html::element* sub = test::block(page.doc.ptr(), html::TAG_DIV, 0, 0, 50, 50);
  html::element* item = test::block(page.menu, html::TAG_DIV, 0, 0, 10, 10);
  ASSERT_TRUE(page.v->show_popup(page.menu, page.anchor, 2, 2, 0, 0, 0));
  ASSERT_TRUE(page.v->show_popup(sub, item, 1, 6, 0, 0, 0));  // a submenu of the menu's item
  (void)page.v->close_popup_if_shown(page.anchor);
  EXPECT_FALSE(page.v->find_popup(sub));
  EXPECT_FALSE(page.v->find_popup(page.menu));
}

// A view whose element filter moves the focus along a ring of elements.
class redirecting_view : public html::test_view {
 public:
  static tool::handle<redirecting_view> create() { return tool::handle<redirecting_view>(new redirecting_view()); }
  std::map<html::element*, html::element*> next;
  html::element* focus_redirect(html::element* el) override {
    auto it = next.find(el);
    return it == next.end() ? nullptr : it->second;
  }
};

TEST(view_popups, focusable_for_follows_the_filters_32_steps) {
  auto v = redirecting_view::create();
  tool::handle<html::document> doc = test::make_document();
  v->set_document(doc.ptr());
  html::element* a = test::block(doc.ptr(), html::TAG_DIV, 0, 0, 10, 10);
  html::element* b = test::block(doc.ptr(), html::TAG_DIV, 0, 0, 10, 10);
  html::element* inner = test::block(a, html::TAG_DIV, 0, 0, 5, 5);
  a->attributes.set(html::attribute_id("tabindex"), tool::wchars(u"0"));
  EXPECT_EQ(v->focusable_for(inner), a);  // up to the first focusable ancestor
  v->next[a] = b;
  EXPECT_EQ(v->focusable_for(inner), b);
  v->next[b] = a;  // a ring never settles
  EXPECT_EQ(v->focusable_for(inner), nullptr);
}

// A view-level handler that answers the context-menu request with a menu.
class menu_view : public html::test_view {
 public:
  static tool::handle<menu_view> create() { return tool::handle<menu_view>(new menu_view()); }
  tool::handle<html::element> menu;
  tool::value answer_data;
  bool on_view_event(uint32_t group, html::event& evt) override {
    if (group != html::EVENT_GROUP_BEHAVIOR || evt.cmd() != 16 || evt.is_sinking() || !menu) return false;
    static_cast<html::event_behavior&>(evt).source_element = menu;
    if (!answer_data.is_undefined()) evt.data = answer_data;
    return true;
  }
};

TEST(view_popups, keyboard_context_menu_opens_below_the_target) {
  auto v = menu_view::create();
  tool::handle<html::document> doc = test::make_document();
  doc->layout_record()->content_width = 1920;
  doc->layout_record()->content_height = 1080;
  v->set_document(doc.ptr());
  html::element* target = test::block(doc.ptr(), html::TAG_DIV, 300, 300, 80, 20);
  html::element* menu = test::block(doc.ptr(), html::TAG_DIV, 0, 0, 100, 50);
  v->focus = target;
  EXPECT_FALSE(v->exec_command(-1, -1));  // nobody provides a menu
  v->menu = menu;
  ASSERT_TRUE(v->exec_command(-1, -1));
  tool::handle<html::iwindow> w = v->find_popup(menu);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->get_window_rect(), gool::rect(300, 320, 400, 370));
  v->popup_windows.release();
}

}  // namespace
