/*
 * Drives the button-like behaviors with mouse, keys and values, and checks element states, values
 * and the events they raise. The view of the widget_page logs events as text such as "post 1 b<b
 * r0": queued or sent at once, the event code, element ids and a reason. In these logs 1 is a
 * press, 0 a click, 2 a change of state and 128 a link click. take() returns the log and empties
 * it, so each check sees just what happened since the last one.
 */
#include <gtest/gtest.h>

#include "html/behavior/buttons.h"
#include "html/dom/names.h"
#include "tests/html/behavior/widget_page.h"

namespace {

using widget_test::widget_page;
namespace b = html::behavior;

TEST(buttons, master_sheet_gives_the_behaviors) {
  widget_page page(
      "<button id=b>Go</button><input id=c type=checkbox><input id=r type=radio><a id=a href=x.htm>x</a>"
      "<progress id=p></progress><toggle id=t><option>a</option><option>b</option></toggle>");
  // No behavior is named in the markup, so these have to come from the default styles. check and
  // toggle share kind 6.
  const struct {
    const char* selector;
    const char* behavior;
    int32_t kind;
  } cases[] = {{"#b", "button", 5},   {"#c", "check", 6},   {"#r", "radio", 7},
               {"#a", "hyperlink", 26}, {"#p", "progress", 14}, {"#t", "toggle", 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selector);
    html::element* el = page.find(c.selector);
    ASSERT_TRUE(el);
    EXPECT_TRUE(el->find_behavior(tool::chars::from_cstr(c.behavior)));
    EXPECT_EQ(el->control_type(), c.kind);
  }
}

TEST(buttons, press_and_click_by_mouse) {
  widget_page page("<button id=b>Go</button> <div id=away>elsewhere</div>");
  html::element* btn = page.find("#b");
  page.mouse(btn, html::MOUSE_DOWN);
  EXPECT_EQ(page.states(btn), ":pressed");
  // The press itself moves the focus to the button, before the release.
  EXPECT_EQ(page.view->get_focus(), btn);
  page.mouse(btn, html::MOUSE_UP);
  EXPECT_EQ(page.view->take(), "post 1 b<b r0; post 0 b<b r1");
  // A double click presses again, never clicks again.
  page.mouse(btn, html::MOUSE_DCLICK);
  EXPECT_EQ(page.view->take(), "post 1 b<b r0");
  // Held: each tick over the button presses.
  page.mouse(btn, html::MOUSE_DOWN);
  page.mouse(btn, html::MOUSE_TICK);
  EXPECT_EQ(page.view->take(), "post 1 b<b r0; post 1 b<b r0");
  // Leaving before the release: no click.
  page.mouse(btn, html::MOUSE_LEAVE);
  page.mouse(btn, html::MOUSE_UP);
  EXPECT_EQ(page.view->take(), "");
}

TEST(buttons, keys_press_every_kind_unless_a_modifier_is_held) {
  widget_page page(
      "<button id=b>b</button><input id=c type=checkbox><input id=r type=radio><toggle id=t></toggle>"
      "<div id=s style='behavior:switch'>s</div>");
  for (const char* id : {"#b", "#c", "#r", "#t"}) {
    SCOPED_TRACE(id);
    html::element* el = page.find(id);
    ASSERT_TRUE(el);
    for (int32_t key : {b::KEY_SPACE, b::KEY_ENTER, b::KEY_NUMPAD_ENTER}) {
      page.view->log.clear();
      EXPECT_TRUE(page.press_key(el, key));
      const std::string log = page.view->take();
      // Searches for the press and the click separately, since checkable kinds post a change event
      // between them.
      EXPECT_NE(log.find("post 1 "), std::string::npos) << log;
      EXPECT_NE(log.find("post 0 "), std::string::npos) << log;
      // With Ctrl held the key is neither handled nor logged, leaving it free for shortcuts.
      EXPECT_FALSE(page.press_key(el, key, html::MOD_CTRL));
      EXPECT_EQ(page.view->take(), "");
    }
  }
}

TEST(buttons, arrows_move_focus_among_enabled_siblings_wrapping) {
  widget_page page("<div><button id=a>a</button><button id=b disabled>b</button><button id=c>c</button></div>");
  html::element* a = page.find("#a");
  html::element* c = page.find("#c");
  page.view->set_focus(a, 0, false);
  // b is disabled and passed over, so right goes from a to c. The next right wraps from c to a,
  // and left from a wraps back to c.
  EXPECT_TRUE(page.press_key(a, b::KEY_RIGHT));
  EXPECT_EQ(page.view->get_focus(), c);
  EXPECT_TRUE(page.press_key(c, b::KEY_RIGHT));
  EXPECT_EQ(page.view->get_focus(), a);
  EXPECT_TRUE(page.press_key(a, b::KEY_LEFT));
  EXPECT_EQ(page.view->get_focus(), c);
}

TEST(check, three_state_cycle_and_values) {
  widget_page page("<input id=c type=checkbox mixed checked> <input id=v type=checkbox value=yes>");
  html::element* c = page.find("#c");
  EXPECT_EQ(page.states(c), ":checked");
  EXPECT_EQ(page.value(c), "true");
  // The mixed attribute adds the empty state: from checked the clicks lead to unchecked, empty,
  // and checked again, with null as the value of the empty state.
  const char* cycle[][2] = {{":unchecked", "false"}, {":empty", "null"}, {":checked", "true"}};
  for (const auto& step : cycle) {
    page.click(c);
    EXPECT_EQ(page.states(c), step[0]);
    EXPECT_EQ(page.value(c), step[1]);
  }
  // Three clicks give nine events, in the order press, change, click each time, so the state has
  // already changed when the click arrives.
  EXPECT_EQ(page.view->take(), "post 1 c<c r0; post 2 c<c r1; post 0 c<c r1; post 1 c<c r0; post 2 c<c r1; "
                               "post 0 c<c r1; post 1 c<c r0; post 2 c<c r1; post 0 c<c r1");
  html::element* v = page.find("#v");
  // A checkbox with a value attribute has that string as its value while checked, and undefined
  // while unchecked.
  EXPECT_EQ(page.value(v), "undefined");
  page.click(v);
  EXPECT_EQ(page.value(v), "\"yes\"");
  // Setting a string sets the "value" attribute; booleans set the state.
  ASSERT_TRUE(v->set_value_via_view(page.view.ptr(), tool::value::from_string(tool::ustring(u"on")), false));
  EXPECT_EQ(page.value(v), "\"on\"");
  ASSERT_TRUE(v->set_value_via_view(page.view.ptr(), tool::value::from_bool(false), false));
  EXPECT_EQ(page.states(v), ":unchecked");
}

TEST(toggle, values_come_from_its_options) {
  widget_page page("<toggle id=t value=on><option>off</option><option>on</option></toggle>");
  html::element* t = page.find("#t");
  // value=on matches the second option, which stands for the checked state; a click goes back to
  // the first option, "off".
  EXPECT_EQ(page.states(t), ":checked");
  EXPECT_EQ(page.value(t), "\"on\"");
  page.click(t);
  EXPECT_EQ(page.value(t), "\"off\"");
  ASSERT_TRUE(t->set_value_via_view(page.view.ptr(), tool::value::from_string(tool::ustring(u"on")), false));
  EXPECT_EQ(page.states(t), ":checked");
}

TEST(radio, groups_by_form_and_by_tag) {
  widget_page page(
      "<form><input id=a1 type=radio name=g checked><input id=a2 type=radio name=g></form>"
      "<form><input id=b1 type=radio name=g checked></form>"
      "<div><input id=n1 type=radio checked><input id=n2 type=radio><button id=n3 type=radio checked>x</button>"
      "</div>");
  html::element* a2 = page.find("#a2");
  page.click(a2);
  // a1 and a2 share a name within one form, so checking one unchecks the other. The log below
  // names a2 alone: unchecking a1 posts nothing.
  EXPECT_EQ(page.states(page.find("#a1")), ":unchecked");
  EXPECT_EQ(page.states(a2), ":checked");
  EXPECT_EQ(page.states(page.find("#b1")), ":checked");  // another form
  EXPECT_EQ(page.view->take(), "post 1 a2<a2 r0; post 2 a2<a2 r1; post 0 a2<a2 r1");
  // Clicking a checked radio only clicks.
  page.click(a2);
  // Code 2 is missing because the state did not change.
  EXPECT_EQ(page.view->take(), "post 1 a2<a2 r0; post 0 a2<a2 r1");
  // These inputs have no name and no form; n1 gives way to n2 as its sibling with the same tag.
  page.click(page.find("#n2"));
  EXPECT_EQ(page.states(page.find("#n1")), ":unchecked");
  EXPECT_EQ(page.states(page.find("#n3")), ":checked");  // another tag
  EXPECT_EQ(page.value(page.find("#n2")), "true");
}

TEST(radio, switch_checks_on_press_radio_on_release) {
  widget_page page(
      "<div><b id=s1 style='behavior:switch'>1</b><b id=s2 style='behavior:switch'>2</b></div>"
      "<input id=r type=radio>");
  html::element* s2 = page.find("#s2");
  page.mouse(s2, html::MOUSE_DOWN);
  // The switch is checked before the button is released, so its change event precedes the click
  // and carries r0, while the click carries r1.
  EXPECT_EQ(page.states(s2), ":checked:pressed");
  page.mouse(s2, html::MOUSE_UP);
  EXPECT_EQ(page.view->take(), "post 1 s2<s2 r0; post 2 s2<s2 r0; post 0 s2<s2 r1");
  html::element* r = page.find("#r");
  page.mouse(r, html::MOUSE_DOWN);
  // A radio is just pressed at this point; its check waits for the release.
  EXPECT_EQ(page.states(r), ":pressed");
  page.mouse(r, html::MOUSE_UP);
  EXPECT_EQ(page.states(r), ":checked");
}

TEST(label, forwards_the_click_unless_the_control_is_disabled) {
  widget_page page(
      "<label id=l for=c>check it</label><input id=c type=checkbox>"
      "<label id=d for=x>disabled</label><input id=x type=checkbox disabled>");
  page.click(page.find("#l"));
  EXPECT_EQ(page.states(page.find("#c")), ":checked");
  page.click(page.find("#d"));
  // The disabled checkbox keeps its empty state, showing that the label's click did not get
  // through.
  EXPECT_EQ(page.states(page.find("#x")), "");
}

TEST(hyperlink, enter_posts_128_and_value_is_the_url) {
  widget_page page("<a id=a href=next.htm>next</a> <a id=h href=#top>top</a>");
  html::element* a = page.find("#a");
  // A relative address is resolved against that of the page, while a bare fragment such as #top is
  // returned as written.
  EXPECT_EQ(page.value(a), "\"test://widgets.htm/next.htm\"");
  EXPECT_EQ(page.value(page.find("#h")), "\"#top\"");
  EXPECT_TRUE(page.press_key(a, b::KEY_ENTER));
  EXPECT_EQ(page.view->take(), "post 128 a<a r1");
  // Setting an undefined value removes the href attribute altogether.
  ASSERT_TRUE(a->set_value_via_view(page.view.ptr(), tool::value(), false));
  EXPECT_FALSE(a->attributes.contains(html::attribute_id("href")));
}

// The element defaults give the link :hover on entering and :pressed on the
// press; the link clicks only when both hold at the release.
TEST(hyperlink, a_release_over_the_pressed_link_posts_128) {
  widget_page page("<a id=a href=next.htm>next</a>");
  html::element* a = page.find("#a");
  // Without this step the link would have no :hover, and the release would not count as a click.
  page.mouse(a, html::MOUSE_ENTER);
  page.mouse(a, html::MOUSE_DOWN);
  page.mouse(a, html::MOUSE_UP);
  EXPECT_EQ(page.view->take(), "post 128 a<a r0");
  // Released after the pointer left: no click.
  page.mouse(a, html::MOUSE_DOWN);
  page.mouse(a, html::MOUSE_LEAVE);
  page.mouse(a, html::MOUSE_UP);
  EXPECT_EQ(page.view->take(), "");
}

TEST(clickable, sends_press_at_once_and_posts_click) {
  widget_page page("<div id=k style='behavior:clickable'>k</div>");
  html::element* k = page.find("#k");
  page.click(k);
  // The press is sent, so it is delivered before the click is even queued.
  EXPECT_EQ(page.view->take(), "send 1 k<k r0; post 0 k<k r0");
  // The default action and method call 0 click too.
  html::method_params click;
  // Unlike an element without behaviors, this one handles method 0 and answers true. The log shows
  // a click with no press before it.
  EXPECT_TRUE(k->call_behavior_method(page.view.ptr(), click));
  EXPECT_EQ(page.view->take(), "post 0 k<k r0");
}

TEST(buttons, click_from_a_descendant_stops_at_the_button) {
  widget_page page("<button id=b><span id=inner>x</span></button>");
  html::element* inner = page.find("#inner");
  html::event_behavior evt(inner, inner, b::EVT_BUTTON_CLICK, 0);
  // True means the button consumes a click coming from the span inside it, so the event does not
  // travel on to the button's ancestors.
  EXPECT_TRUE(page.view->on_behavior_event(page.find("#b"), evt));
}

}  // namespace
