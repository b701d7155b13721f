#include <gtest/gtest.h>

#include <utility>

#include "html/behavior/dropdown.h"
#include "html/behavior/select.h"
#include "html/dom/names.h"
#include "tests/html/behavior/widget_page.h"

namespace {

using widget_test::widget_page;
namespace b = html::behavior;

const char* dropdown =
    "<select id=d><option id=a>alpha</option><option id=b selected>beta</option>"
    "<option id=c>gamma</option></select>";

std::string caption_text(widget_page& page, html::element* dd) {
  html::element* caption = page.find("#d > caption");
  (void)dd;
  return caption ? widget_test::narrow(caption->text_content().chars()) : "(none)";
}

TEST(dropdown, generates_its_parts_and_shows_the_selected_option) {
  widget_page page(dropdown);
  html::element* d = page.find("#d");
  ASSERT_TRUE(d->find_behavior(tool::chars("dropdown-select", 15)));
  ASSERT_TRUE(page.find("#d > popup.list"));
  ASSERT_TRUE(page.find("#d > [role='dropdown']"));
  EXPECT_TRUE(page.find("#d > popup.list")->find_behavior(tool::chars("select", 6)));
  EXPECT_EQ(caption_text(page, d), "beta");
  EXPECT_EQ(page.value(d), "\"beta\"");
  // The copy keeps neither id nor name.
  EXPECT_FALSE(page.find("#d > caption")->attributes.contains(html::ATTR_ID));
}

TEST(dropdown, arrow_down_selects_at_once_alt_arrow_opens) {
  widget_page page(dropdown);
  html::element* d = page.find("#d");
  EXPECT_TRUE(page.key(d, 0, b::KEY_DOWN));
  EXPECT_EQ(page.value(d), "\"gamma\"");
  EXPECT_EQ(caption_text(page, d), "gamma");
  EXPECT_NE(page.view->take("post").find("post 6 d<"), std::string::npos);
  EXPECT_FALSE(page.find("#d > popup")->state.has_low(html::STATE_POPUP));
  EXPECT_TRUE(page.key(d, 0, b::KEY_DOWN, html::MOD_ALT));
  EXPECT_TRUE(page.find("#d > popup")->state.has_low(html::STATE_POPUP));
}

TEST(dropdown, button_opens_and_the_dismissing_press_does_not_reopen) {
  widget_page page(dropdown);
  html::element* d = page.find("#d");
  html::element* list = page.find("#d > popup");
  html::element* button = page.find("#d > [role='dropdown']");
  page.mouse(button, html::MOUSE_DOWN);
  EXPECT_TRUE(list->state.has_low(html::STATE_POPUP));
  EXPECT_TRUE(d->state.has_low(html::STATE_EXPANDED));
  auto* dd = static_cast<b::dd_select_ctl*>(d->find_behavior(tool::chars("dropdown-select", 15)));
  page.view->clock_ms = 10000;
  dd->close_popup(page.view.ptr(), d, false);
  page.view->pump();
  EXPECT_FALSE(list->state.has_low(html::STATE_POPUP));
  EXPECT_TRUE(d->state.has_low(html::STATE_COLLAPSED));
  page.view->clock_ms = 10300;
  page.mouse(button, html::MOUSE_DOWN);
  EXPECT_FALSE(list->state.has_low(html::STATE_POPUP));
  page.view->clock_ms = 10500;
  page.mouse(button, html::MOUSE_DOWN);
  EXPECT_TRUE(list->state.has_low(html::STATE_POPUP));
}

TEST(dropdown, escape_restores_enter_keeps) {
  for (int32_t key : {b::KEY_ESCAPE, b::KEY_ENTER}) {
    SCOPED_TRACE(key);
    widget_page page(dropdown);
    html::element* d = page.find("#d");
    auto* dd = static_cast<b::dd_select_ctl*>(d->find_behavior(tool::chars("dropdown-select", 15)));
    dd->open_popup(page.view.ptr(), d, true);
    page.view->pump();
    EXPECT_TRUE(page.key(d, 0, b::KEY_DOWN));
    EXPECT_EQ(caption_text(page, d), "gamma");
    EXPECT_TRUE(page.key(d, 0, key));
    EXPECT_FALSE(page.find("#d > popup")->state.has_low(html::STATE_POPUP));
    EXPECT_EQ(page.value(d), key == b::KEY_ESCAPE ? "\"beta\"" : "\"gamma\"");
  }
}

TEST(dropdown, placeholder_shows_a_blank_caption) {
  widget_page page("<select id=d placeholder='pick one'><option>alpha</option><option>beta</option></select>");
  html::element* d = page.find("#d");
  EXPECT_EQ(caption_text(page, d), " ");
  EXPECT_EQ(page.value(d), "undefined");
}

TEST(dropdown_multi, counts_the_further_checked_options) {
  widget_page page(
      "<select id=d multiple><option selected>one</option><option selected>two</option><option>x</option>"
      "<option selected>three</option></select>");
  html::element* d = page.find("#d");
  ASSERT_TRUE(d->find_behavior(tool::chars("dropdown-multi-select", 21)));
  EXPECT_EQ(caption_text(page, d), "one");
  html::element* counter = page.find("#d > var");
  ASSERT_TRUE(counter);
  EXPECT_EQ(widget_test::narrow(counter->text_content().chars()), "+2");
  EXPECT_EQ(page.value(d), "[\"one\",\"two\",\"three\"]");
}

}  // namespace

namespace {

// Lists and popup menus take no room in the page until shown: a select is
// one line high and a menu before a paragraph leaves it at the top.
TEST(dropdown, unshown_popups_take_no_room) {
  widget_page page(
      "<body style='margin:0'><menu.popup id=m><li>one</li><li>two</li></menu>"
      "<select id=d><option>alpha</option><option>beta</option><option>gamma</option></select>"
      "<p id=after style='margin:0'>after</p></body>");
  html::element* d = page.find("#d");
  html::element* after = page.find("#after");
  ASSERT_TRUE(d && after);
  const gool::rect select_box = d->border_box(page.view.ptr(), html::element::space_view);
  EXPECT_EQ(select_box.top, 0);
  EXPECT_LT(select_box.height(), 40);
  EXPECT_EQ(after->border_box(page.view.ptr(), html::element::space_view).top, select_box.bottom);
  // Shown, the list has its own box: the three options.
  html::element* list = page.find("#d > popup");
  page.mouse(page.find("#d > [role='dropdown']"), html::MOUSE_DOWN);
  ASSERT_TRUE(list->state.has_low(html::STATE_POPUP));
  EXPECT_GT(list->border_box(page.view.ptr(), html::element::space_self).height(), 2 * select_box.height());
}

}  // namespace

// Counts every "change" sent and every "input" delivered at the dropdown,
// however deep in the widgets' own handling they arise.
class counting_view : public widget_test::logging_view {
 public:
  static tool::handle<counting_view> create() { return tool::handle<counting_view>(new counting_view()); }
  int changes = 0;
  int inputs = 0;
  html::element* watched = nullptr;
  bool send_event(html::event_behavior& evt) override {
    if (evt.cmd() == html::BEHAVIOR_CHANGE && evt.get_target() == watched) ++changes;
    return widget_test::logging_view::send_event(evt);
  }
  void deliver_posted_event(tool::handle<html::posted_event> evt) override {
    if (evt->cmd() == 6 && evt->get_target() == watched) ++inputs;
    widget_test::logging_view::deliver_posted_event(evt);
  }
};

TEST(dropdown, one_pick_is_one_change) {
  struct pick_case {
    const char* name;
    const char* option;  // the option clicked in the open list; null: ArrowDown, Enter
    bool open;           // false: ArrowDown on the closed dropdown
    int changes;
  };
  const pick_case cases[] = {{"another option", "#c", true, 1},
                             {"the selected option again", "#b", true, 0},
                             {"arrow then enter", nullptr, true, 1},
                             {"arrow while closed", nullptr, false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tool::handle<counting_view> view = counting_view::create();
    widget_page page(dropdown, 800, 600, view);
    html::element* d = page.find("#d");
    view->watched = d;
    html::element* button = page.find("#d > [role='dropdown']");
    page.view->clock_ms = 10000;
    if (!c.open) {
      page.key(d, 0, b::KEY_DOWN);
    } else {
      page.mouse(button, html::MOUSE_DOWN);
      page.mouse(button, html::MOUSE_UP);
      ASSERT_TRUE(page.find("#d > popup")->state.has_low(html::STATE_POPUP));
    }
    if (!c.open) {
      // nothing more: the arrow picked
    } else if (c.option) {
      html::element* option = page.find(c.option);
      page.mouse(option, html::MOUSE_DOWN);
      page.view->pressed_element = option;  // the press the window's input layer records
      page.mouse(option, html::MOUSE_UP);
    } else {
      page.key(d, 0, b::KEY_DOWN);
      page.key(d, 0, b::KEY_ENTER);
    }
    page.update();
    EXPECT_FALSE(page.find("#d > popup")->state.has_low(html::STATE_POPUP));
    EXPECT_EQ(view->changes, c.changes);
    EXPECT_EQ(view->inputs, c.changes);
  }
}

namespace {

// A dropdown's list is as high as its rows ("size" of the dropdown, else 8),
// at least the dropdown's height, at most two fifths of the monitor's work
// area less the dropdown; a dropdown taller than that bound sets it.
TEST(dropdown, list_height_is_bounded_by_the_monitor) {
  std::string options;
  for (int i = 0; i < 30; ++i) options += "<option style='height: 20px; display: block'>o</option>";
  const struct {
    const char* dropdown_style;
    int32_t monitor_height;
    int32_t expected;
  } cases[] = {
      {"height: 20px", 1080, 160},  // 8 rows
      {"height: 20px", 300, 111},   // (300 - 22) * 2 / 5, the border box 22 high
      {"height: 200px", 1080, 202}, // no list is lower than its dropdown
      {"height: 200px", 300, 202},  // the dropdown is taller than the bound
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dropdown_style) + " on " + std::to_string(c.monitor_height));
    widget_page page(std::string("<select id=d style='") + c.dropdown_style + "'>" + options + "</select>");
    page.view->monitors.push(gool::rect(0, 0, 800, c.monitor_height));
    html::element* list = page.find("#d > popup");
    ASSERT_TRUE(list);
    auto* behavior = widget_test::behavior_of<b::select_ctl>(list);
    ASSERT_TRUE(behavior);
    // Shown, the list's rows are laid out.
    ASSERT_TRUE(page.key(page.find("#d"), 0, b::KEY_DOWN, html::MOD_ALT));
    page.update();
    int32_t height = 0;
    ASSERT_TRUE(behavior->intrinsic_height(page.view.ptr(), list, 0, height));
    EXPECT_EQ(height, c.expected);
  }
}

}  // namespace

namespace {

// An editable dropdown: its caption is an editor holding the chosen
// option's text, takes the focus for the dropdown, and what is typed there
// is the value, no option chosen.
TEST(dropdown, editable_caption_holds_the_text_and_the_focus) {
  widget_page page("<select id=d editable><option id=a>alpha</option><option id=b selected>beta</option></select>"
                   "<button id=other>x</button>");
  html::element* d = page.find("#d");
  html::element* caption = page.find("#d > caption");
  ASSERT_TRUE(caption && caption->find_behavior(tool::chars("edit", 4)));
  auto* dd = widget_test::behavior_of<b::dd_select_ctl>(d);
  ASSERT_TRUE(dd);
  EXPECT_FALSE(dd->is_focusable(d));
  EXPECT_TRUE(dd->is_editable(page.view.ptr(), d));
  EXPECT_EQ(page.value(d), "\"beta\"");
  EXPECT_EQ(page.value(caption), "\"beta\"");
  // The caption's focus shows on the dropdown.
  ASSERT_TRUE(page.view->set_focus(caption, 0, false));
  page.update();
  EXPECT_TRUE(d->state.has_low(html::STATE_FOCUS));
  // The option's whole text is selected: a typed letter replaces it.
  page.key(caption, 0, 'Z');
  page.key(caption, 2, 'z');
  page.update();
  EXPECT_EQ(page.value(d), "\"z\"");
  EXPECT_EQ(page.value(page.find("#d > popup")), "undefined");
  bool empty = true;
  EXPECT_TRUE(dd->is_empty(d, empty));
  EXPECT_FALSE(empty);
  // A value no option has goes to the editor; an option's value picks it.
  ASSERT_TRUE(d->set_value_via_view(page.view.ptr(), tool::value::from_string(tool::ustring(u"free")), false));
  EXPECT_EQ(page.value(d), "\"free\"");
  ASSERT_TRUE(d->set_value_via_view(page.view.ptr(), tool::value::from_string(tool::ustring(u"alpha")), false));
  EXPECT_EQ(page.value(caption), "\"alpha\"");
  // Opened and closed, the focus returns to the caption; moving it away
  // clears the dropdown's focus.
  ASSERT_TRUE(page.key(d, 0, b::KEY_DOWN, html::MOD_ALT));
  EXPECT_TRUE(page.find("#d > popup")->state.has_low(html::STATE_POPUP));
  ASSERT_TRUE(page.key(page.find("#d > popup"), 0, b::KEY_ESCAPE));
  EXPECT_EQ(page.view->get_focus(), caption);
  ASSERT_TRUE(page.view->set_focus(page.find("#other"), 0, false));
  page.update();
  EXPECT_FALSE(d->state.has_low(html::STATE_FOCUS));
}

// The focus leaving for an element outside closes the list where it stands.
TEST(dropdown, focus_leaving_closes_the_list) {
  widget_page page(std::string(dropdown) + "<button id=other>x</button>");
  html::element* d = page.find("#d");
  html::element* list = page.find("#d > popup");
  ASSERT_TRUE(page.key(d, 0, b::KEY_DOWN, html::MOD_ALT));
  ASSERT_TRUE(list->state.has_low(html::STATE_POPUP));
  ASSERT_TRUE(page.view->set_focus(page.find("#other"), 0, false));
  page.update();
  EXPECT_FALSE(list->state.has_low(html::STATE_POPUP));
  EXPECT_EQ(page.view->get_focus(), page.find("#other"));
}

}  // namespace

namespace {

// A dropdown is as wide as its longest option (the list hidden, its
// max-content width counts), its button and its caption's insets; a
// multiple one adds its counter.
TEST(dropdown, width_follows_the_longest_option_and_the_counter) {
  widget_page page("<select id=short><option>ab</option></select>"
                   "<select id=long><option>ab</option><option>abcdefghij</option></select>"
                   "<select id=multi multiple><option selected>ab</option><option selected>cd</option></select>");
  int32_t short_width = 0, long_width = 0;
  for (auto [id, out] : {std::pair{"#short", &short_width}, std::pair{"#long", &long_width}}) {
    html::element* d = page.find(id);
    auto* dd = widget_test::behavior_of<b::dd_select_ctl>(d);
    ASSERT_TRUE(dd);
    ASSERT_TRUE(dd->intrinsic_width(page.view.ptr(), d, *out));
  }
  // Eight more characters of the test font.
  EXPECT_GE(long_width - short_width, 8 * 8);
  html::element* multi = page.find("#multi");
  auto* dd = widget_test::behavior_of<b::dd_multi_select_ctl>(multi);
  ASSERT_TRUE(dd && dd->counter);
  int32_t with_counter = 0, without = 0;
  ASSERT_TRUE(dd->intrinsic_width(page.view.ptr(), multi, with_counter));
  ASSERT_TRUE(dd->dd_select_ctl::intrinsic_width(page.view.ptr(), multi, without));
  EXPECT_GT(dd->counter->margin_box(page.view.ptr(), 0).width(), 0);
  EXPECT_EQ(with_counter - without, dd->counter->margin_box(page.view.ptr(), 0).width());
}

}  // namespace
