#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "../dom/geometry_fixture.h"
#include "html/dom/event.h"
#include "html/dom/names.h"
#include "html/dom/known_names.h"
#include "html/dom/window_owner.h"
#include "hand_laid.h"
#include "html/view/init_engine.h"
#include "html/view/popup.h"
#include "html/view/posted_event.h"
#include "html/view/test_view.h"

namespace {

std::string attr(html::element* el, const char* name) {
  return test::narrow(el->attributes.get(html::attribute_id(name)));
}

using test::no_layout_engine;

// A hand-laid page on a 1920 x 1080 monitor: an anchor (80 x 20) and a
// popup element (100 x 200) that the tests show against it.
struct popup_page {
  no_layout_engine hand_laid;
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

// An element shown in a popup is placed in the popup's window; everything
// else in the view's (whose owner is the topmost element).
TEST(view_popups, the_window_owner_is_the_shown_popup_or_the_document) {
  popup_page page(500, 500);
  html::element* item = test::block(page.menu, html::TAG_DIV, 7, 9, 10, 10);
  html::element* outside = test::block(page.doc.ptr(), html::TAG_DIV, 30, 40, 10, 10);
  EXPECT_EQ(html::window_owner(page.v.ptr(), *item, true), page.doc.ptr());
  EXPECT_EQ(html::enclosing_window(page.v.ptr(), *item, true), nullptr);
  ASSERT_TRUE(page.v->show_popup(page.menu, page.anchor, 2, 2, 0, 0, 0));
  EXPECT_EQ(html::window_owner(page.v.ptr(), *item, true), page.menu);
  EXPECT_EQ(html::window_owner(page.v.ptr(), *page.menu, false), page.menu);
  EXPECT_EQ(html::window_owner(page.v.ptr(), *page.menu, true), page.doc.ptr());
  EXPECT_EQ(html::enclosing_window(page.v.ptr(), *item, false), page.v->find_popup(page.menu).ptr());
  EXPECT_EQ(html::enclosing_window(page.v.ptr(), *page.menu, false), nullptr);
  const gool::point in_view = item->view_pos(page.v.ptr()), menu_at = page.menu->view_pos(page.v.ptr());
  EXPECT_EQ(item->pos_in_container(page.v.ptr()), gool::point(in_view.x - menu_at.x, in_view.y - menu_at.y));
  EXPECT_EQ(outside->pos_in_container(page.v.ptr()), outside->view_pos(page.v.ptr()));
  EXPECT_EQ(html::window_owner(page.v.ptr(), *outside, true), page.doc.ptr());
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
    // Command queries: "bold" is checked, "cut" disabled, others unknown.
    if (group == html::EVENT_GROUP_COMMAND && !evt.is_sinking()) {
      tool::ustring name = evt.command_name();
      if (name.chars() == tool::wchars(u"bold")) evt.set_result(tool::value::from_int(1));
      else if (name.chars() == tool::wchars(u"cut")) evt.set_result(tool::value::from_int(2));
      else return false;
      return true;
    }
    if (group != html::EVENT_GROUP_BEHAVIOR || evt.cmd() != 16 || evt.is_sinking() || !menu) return false;
    static_cast<html::event_behavior&>(evt).source_element = menu;
    if (!answer_data.is_undefined()) evt.data = answer_data;
    return true;
  }
};

TEST(view_popups, keyboard_context_menu_opens_below_the_target) {
  no_layout_engine hand_laid;
  auto v = menu_view::create();
  tool::handle<html::document> doc = test::make_document();
  doc->layout_record()->content_width = 1920;
  doc->layout_record()->content_height = 1080;
  v->set_document(doc.ptr());
  html::element* target = test::block(doc.ptr(), html::TAG_DIV, 300, 300, 80, 20);
  html::element* menu = test::block(doc.ptr(), html::TAG_DIV, 0, 0, 100, 50);
  (void)menu->attributes.set(html::ATTR_TABINDEX, tool::wchars(u"0"));  // menus take the focus
  v->focus = target;
  EXPECT_FALSE(v->exec_command(-1, -1));  // nobody provides a menu
  v->menu = menu;
  ASSERT_TRUE(v->exec_command(-1, -1));
  tool::handle<html::iwindow> w = v->find_popup(menu);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->get_window_rect(), gool::rect(300, 320, 400, 370));
  v->popup_windows.release();
}

// With the layout engine a popup is laid out for its anchor: percentages of
// the anchor's box, a drop-down limited to the larger room beside the anchor,
// and flags 3 keeping the size it has.
TEST(view_popups, popups_take_their_laid_out_size) {
  html::init_engine();
  auto v = html::test_view::create();
  v->client_width = 1920;
  v->client_height = 1080;
  const char markup[] =
      "<body style='margin:0'><div id=anchor style='width:200px;height:20px;margin-top:700px'></div>"
      "<div id=half style='width:50%;height:40px'></div>"
      "<div id=tall style='width:10px;height:2000px'></div></body>";
  ASSERT_TRUE(v->load_pushed(test::wide(u"file:///p.htm"),
                             tool::bytes(reinterpret_cast<const uint8_t*>(markup), int32_t(sizeof(markup) - 1))));
  ASSERT_TRUE(v->root);
  html::element* anchor = v->root->get_element_by_id(test::wide(u"anchor"));
  html::element* half = v->root->get_element_by_id(test::wide(u"half"));
  html::element* tall = v->root->get_element_by_id(test::wide(u"tall"));
  ASSERT_TRUE(anchor && half && tall);
  const gool::rect a = anchor->border_box(v.ptr(), html::element::space_view);
  ASSERT_EQ(a.width(), 200);

  ASSERT_TRUE(v->show_popup(half, anchor, 2, 0x12, 0, 0, 0));
  gool::rect r = v->find_popup(half)->get_window_rect();
  EXPECT_EQ(r.width(), 100);  // 50% of the anchor's border box
  EXPECT_EQ(r.height(), 40);

  // Placement 2: the popup may take the larger room, here above the anchor.
  ASSERT_TRUE(v->show_popup(tall, anchor, 2, 2, 0, 0, 0));
  r = v->find_popup(tall)->get_window_rect();
  EXPECT_EQ(r.width(), 10);
  EXPECT_EQ(r.height(), std::max(1080 - a.bottom, a.top));

  // Flags 3 take the current border box as it is.
  v->close_popup(half);
  half->set_content_dim(30, 30);
  ASSERT_TRUE(v->show_popup(half, anchor, 2, 0x12, 0, 0, 3));
  EXPECT_EQ(v->find_popup(half)->get_window_rect().size(), gool::size(30, 30));
  v->popup_windows.release();
  v->shutdown();
}

// A menu the style names by URL opens for the element, and the events of
// its items travel on to that element.
TEST(view_popups, a_menu_named_by_url_opens_and_its_items_events_reach_the_element) {
  html::init_engine();
  auto v = html::test_view::create();
  v->client_width = 400;
  v->client_height = 300;
  const char markup[] =
      "<body><div id=t tabindex=0 style='height: 20px; context-menu: "
      "url(data:text/html,%3Cmenu%3E%3Cli%3Eone%3C/li%3E%3C/menu%3E)'>x</div></body>";
  ASSERT_TRUE(v->load_pushed(test::wide(u"file:///p.htm"),
                             tool::bytes(reinterpret_cast<const uint8_t*>(markup), int32_t(sizeof(markup) - 1))));
  v->on_size(400, 300);
  (void)v->pump();
  html::element* target = v->root->get_element_by_id(test::wide(u"t"));
  ASSERT_TRUE(target);
  (void)v->set_focus(target, 0, false);
  ASSERT_TRUE(v->exec_command(-1, -1));
  html::element* menu = v->get_focus();  // the menu takes the focus
  ASSERT_TRUE(menu && menu != target && menu->state.has_low(html::STATE_POPUP));
  EXPECT_EQ(v->owner_of(menu), target);
  html::element* item = menu;
  while (item && item->tag_id() != html::TAG_LI) {
    html::element* next = nullptr;
    for (const auto& c : item->children)
      if (c->is_element()) next = static_cast<html::element*>(c.ptr());
    item = next;
  }
  ASSERT_TRUE(item);
  v->trace_events = true;
  v->event_trace.clear();
  html::event_behavior click(item, item, 11, 0);
  (void)v->send_event(click);
  bool reached = false;
  for (const auto& line : v->event_trace) reached = reached || line.rfind("click bubble #t li", 0) == 0;
  EXPECT_TRUE(reached) << ::testing::PrintToString(v->event_trace);
  v->popup_windows.release();
  v->shutdown();
}

// Items naming a command take their disabled and checked states from the
// target's command queries when nobody handles the menu's set-up.
TEST(view_popups, context_menu_command_items_take_their_states) {
  no_layout_engine hand_laid;
  auto v = menu_view::create();
  tool::handle<html::document> doc = test::make_document();
  v->set_document(doc.ptr());
  html::element* target = test::block(doc.ptr(), html::TAG_DIV, 300, 300, 80, 20);
  html::element* menu = test::block(doc.ptr(), html::TAG_DIV, 0, 0, 100, 50);
  struct item_case {
    const char16_t* command;
    uint32_t before;
    uint32_t after;
  };
  const item_case items[] = {
      {u"bold", html::STATE_DISABLED, html::STATE_CHECKED},
      {u"cut", html::STATE_CHECKED, html::STATE_DISABLED},
      {u"unknown", html::STATE_CHECKED, html::STATE_CHECKED},  // unanswered: left alone
  };
  std::vector<html::element*> made;
  for (const auto& it : items) {
    html::element* el = test::block(menu, html::TAG_DIV, 0, 0, 10, 10);
    el->attributes.set(html::known::attr_command, test::wide(it.command));
    (void)el->set_state(v.ptr(), it.before);
    made.push_back(el);
  }
  v->focus = target;
  v->menu = menu;
  ASSERT_TRUE(v->exec_command(-1, -1));
  for (size_t i = 0; i < made.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(made[i]->state.has_low(html::STATE_CHECKED), (items[i].after & html::STATE_CHECKED) != 0);
    EXPECT_EQ(made[i]->state.has_low(html::STATE_DISABLED), (items[i].after & html::STATE_DISABLED) != 0);
  }
  v->popup_windows.release();
}

// Closing with keep_parent hands the focus to the window's parent element
// once the current call returns; without it the parent is forgotten.
TEST(view_popups, closing_with_keep_parent_posts_the_focus_to_the_parent) {
  popup_page page(500, 500);
  html::element* parent = test::block(page.doc.ptr(), html::TAG_DIV, 0, 0, 10, 10);
  (void)parent->attributes.set(html::ATTR_TABINDEX, tool::wchars(u"0"));  // focusable
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "keep" : "forget");
    page.v->focus = nullptr;
    ASSERT_TRUE(page.v->show_popup(page.menu, page.anchor, 2, 2, 0, 0, 0));
    tool::handle<html::iwindow> w = page.v->find_popup(page.menu);
    ASSERT_TRUE(w);
    static_cast<html::popup*>(w.ptr())->parent = parent;
    ASSERT_TRUE(page.v->close_popup_of(page.menu, keep));
    EXPECT_EQ(page.v->get_focus(), nullptr);  // not at once
    page.v->pump();
    EXPECT_EQ(page.v->get_focus(), keep ? parent : nullptr);
  }
}

// A popup the engine made (a detached root of the document) is unloaded
// and forgotten when its window closes; the page's own popups stay.
TEST(view_popups, engine_made_popups_end_with_their_window) {
  popup_page page(500, 500);
  tool::handle<html::element> tip = html::element::create_synthetic(-1);
  EXPECT_EQ(tip->tag, 0);
  EXPECT_TRUE(tip->flags & html::EF_MANAGED_CHILDREN);
  EXPECT_EQ(tip->node_index(), -2);
  page.doc->adopt_detached_root(tip.ptr());
  tip->retype(html::element::layout_class::block);
  test::restyle(tip.ptr());
  ASSERT_TRUE(page.v->show_popup(tip.ptr(), page.anchor, 2, 2, 0, 0, 0));
  ASSERT_TRUE(page.v->show_popup(page.menu, page.anchor, 1, 0x12, 0, 0, 0));
  page.v->close_popup(tip.ptr());
  EXPECT_TRUE(page.doc->detached_roots().is_empty());
  page.v->close_popup(page.menu);
  EXPECT_EQ(page.menu->parent_element(), page.doc.ptr());
}

}  // namespace


// A shown popup is the view's to size and place: the flow it stands in
// takes no account of it (its parent measures as a twin without it, so the
// popup sits right below its anchor), and laying the page out again, from
// the document root or for a new view size, neither moves nor sizes it.
TEST(view_popups, a_shown_popup_keeps_its_place_when_its_parents_are_laid_out_again) {
  html::init_engine();
  // The parent's flow, and the popup's own display when it sets one (an
  // inline-block popup makes a default flow a text block).
  struct parent {
    const char* flow;
    const char* display;
  };
  const parent parents[] = {{"default", ""}, {"vertical", ""}, {"horizontal", ""}, {"horizontal-wrap", ""},
                            {"stack", ""},   {"grid", ""},     {"text", ""},       {"default", "inline-block"}};
  for (const auto& [flow, display] : parents) {
    SCOPED_TRACE(std::string(flow) + ", " + display);
    auto v = html::test_view::create();
    v->client_width = 800;
    v->client_height = 600;
    const std::string box = std::string("style='flow:") + flow + ";width:300px'><span>x</span>";
    const std::string markup = "<body style='margin:0'><div id=box " + box +
                               "<popup id=p style='" + (*display ? std::string("display:") + display + ";" : "") +
                               "width:50px;height:30px'>pop</popup></div>"
                               "<div id=twin " + box + "</div><div id=other style='width:100px'>y</div></body>";
    ASSERT_TRUE(v->load_pushed(test::wide(u"file:///p.htm"),
                               tool::bytes(reinterpret_cast<const uint8_t*>(markup.data()), int32_t(markup.size()))));
    html::element* anchor = v->root->get_element_by_id(test::wide(u"box"));
    html::element* p = v->root->get_element_by_id(test::wide(u"p"));
    html::element* twin = v->root->get_element_by_id(test::wide(u"twin"));
    html::element* other = v->root->get_element_by_id(test::wide(u"other"));
    ASSERT_TRUE(anchor && p && twin && other);
    v->update(false);
    ASSERT_TRUE(v->show_popup(p, anchor, 2, 0x12, 0, 0, 0));
    v->update(false);
    auto view_box = [&v](html::element* el) { return el->border_box(v.ptr(), html::element::space_view); };
    const gool::rect a = view_box(anchor), shown = view_box(p);
    EXPECT_EQ(a.size(), view_box(twin).size());
    EXPECT_EQ(shown, gool::rect(a.left, a.bottom, a.left + 52, a.bottom + 32));
    EXPECT_EQ(v->find_popup(p)->get_window_rect(), shown);

    struct relayout {
      const char* name;
      std::function<void()> run;
    };
    const relayout relayouts[] = {
        {"a sibling's width changes (the document root is the relayout root)",
         [&] {
           (void)other->set_attribute(html::attribute_id("style"), test::wide(u"width:150px"), v.ptr());
           v->update(false);
           EXPECT_EQ(view_box(other).width(), 150);
         }},
        {"the popup's parent changes its content", [&] {
           (void)v->add_to_update(anchor, 5);
           v->update(false);
         }},
        {"the view is resized", [&] { v->on_size(700, 500); }},
    };
    for (const relayout& r : relayouts) {
      SCOPED_TRACE(r.name);
      r.run();
      EXPECT_EQ(view_box(p), shown);
      EXPECT_EQ(view_box(anchor), a);
      EXPECT_EQ(v->find_popup(p)->get_window_rect(), shown);
    }
    v->close_popup(p);
    v->popup_windows.release();
    v->shutdown();
  }
}

// A shown popup follows its content: a change inside it lays it out again
// and resizes its window, the popup staying on its side of the anchor.
TEST(view_popups, a_shown_popup_follows_its_content) {
  html::init_engine();
  struct change {
    const char* name;
    uint32_t placement;
    std::function<void(html::view*, html::element* popup, html::element* item)> run;
    gool::size box;
  };
  auto restyle = [](const char16_t* css) {
    return [css](html::view* v, html::element*, html::element* item) {
      (void)item->set_attribute(html::attribute_id("style"), tool::ustring(css), v);
    };
  };
  const change changes[] = {
      {"an item grows", 0x12, restyle(u"width:80px;height:60px"), {80, 60}},
      {"an item shrinks", 0x12, restyle(u"width:20px;height:10px"), {20, 10}},
      {"an item grows above the anchor", 0x18, restyle(u"width:80px;height:60px"), {80, 60}},
      {"an item is added", 0x12,
       [](html::view* v, html::element* popup, html::element*) {
         tool::handle<html::element> more = html::element::create(html::TAG_DIV);
         (void)more->set_attribute(html::attribute_id("style"), tool::ustring(u"width:10px;height:25px"), nullptr);
         popup->append_child(more.ptr(), v);
       },
       {40, 55}},
      {"the popup's own padding changes", 0x12,
       [](html::view* v, html::element* popup, html::element*) {
         (void)popup->set_attribute(html::attribute_id("style"), tool::ustring(u"padding:5px;border:none"), v);
       },
       {50, 40}},
  };
  for (const change& c : changes) {
    SCOPED_TRACE(c.name);
    auto v = html::test_view::create();
    v->client_width = 800;
    v->client_height = 600;
    const std::string markup =
        "<body style='margin:0'><div style='height:200px'></div>"
        "<div id=anchor style='width:100px;height:20px'>a</div>"
        "<popup id=p style='padding:0;border:none'><div id=item style='width:40px;height:30px'></div></popup></body>";
    ASSERT_TRUE(v->load_pushed(test::wide(u"file:///p.htm"),
                               tool::bytes(reinterpret_cast<const uint8_t*>(markup.data()), int32_t(markup.size()))));
    html::element* anchor = v->root->get_element_by_id(test::wide(u"anchor"));
    html::element* p = v->root->get_element_by_id(test::wide(u"p"));
    html::element* item = v->root->get_element_by_id(test::wide(u"item"));
    ASSERT_TRUE(anchor && p && item);
    v->update(false);
    ASSERT_TRUE(v->show_popup(p, anchor, 2, c.placement, 0, 0, 0));
    v->update(false);
    auto view_box = [&v](html::element* el) { return el->border_box(v.ptr(), html::element::space_view); };
    const gool::rect a = view_box(anchor);
    ASSERT_EQ(view_box(p).size(), gool::size(40, 30));

    c.run(v.ptr(), p, item);
    // As the platform does while the view asks for updates: a restyle in
    // one run may queue a relayout for the next.
    for (int32_t run = 0; run < 4 && (run == 0 || v->updates.items.size() != 0 || !v->updates.pending.is_empty());
         ++run)
      (void)v->process_updates();
    const gool::rect shown = view_box(p);
    EXPECT_EQ(shown.size(), c.box);
    if (c.placement == 0x12)
      EXPECT_EQ(shown.origin(), gool::point(a.left, a.bottom));
    else
      EXPECT_EQ(gool::point(shown.left, shown.bottom), gool::point(a.left, a.top));
    EXPECT_EQ(v->find_popup(p)->get_window_rect(), shown);
    v->close_popup(p);
    v->popup_windows.release();
    v->shutdown();
  }
}
