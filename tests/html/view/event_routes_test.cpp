#include "html/view/event_routes.h"

#include <gtest/gtest.h>

#include "tests/html/view/fake_view.h"

using namespace test_support;
using tool::handle;

namespace {

// root > form > input, all in one view.
struct tree {
  call_log log;
  handle<fake_view> view{new fake_view("view", log)};
  handle<fake_element> root{new fake_element("root", log, view.ptr())};
  handle<fake_element> form{new fake_element("form", log, view.ptr(), root.ptr())};
  handle<fake_element> input{new fake_element("input", log, view.ptr(), form.ptr())};
  tree() { view->root = root; }
};

}  // namespace

TEST(key_route, bubbling_event_visits_ancestors_and_the_target_twice) {
  tree t;
  t.view->behaviors = new fake_behavior("keys", t.log, html::view_behavior::subscribes_keys);
  t.view->behaviors->next = new fake_behavior("mouse-only", t.log, html::view_behavior::subscribes_mouse);
  handle<fake_key_event> evt(new fake_key_event(true));
  html::key_route route(*t.view);
  EXPECT_FALSE(route.send(t.input.ptr(), *evt, true));
  EXPECT_EQ(t.log, (call_log{"view:key", "keys:key", "root:sink", "form:sink", "input:sink", "input:bubble",
                             "form:bubble", "root:bubble", "keys:key", "view:key"}));
  EXPECT_FALSE(evt->is_sinking());
  EXPECT_EQ(route.first_handler(), nullptr);
}

TEST(key_route, non_bubbling_event_reaches_only_the_target_twice) {
  tree t;
  handle<fake_key_event> evt(new fake_key_event(false));
  html::key_route route(*t.view);
  route.send(t.input.ptr(), *evt, false);
  EXPECT_EQ(t.log, (call_log{"view:key", "input:sink", "input:bubble", "view:key"}));
}

TEST(key_route, first_handler_is_the_first_default_that_answered_true) {
  tree t;
  t.form->handles_keys = true;
  t.input->handles_keys = true;
  handle<fake_key_event> evt(new fake_key_event(true));
  html::key_route route(*t.view);
  EXPECT_TRUE(route.send(t.input.ptr(), *evt, true));
  EXPECT_EQ(route.first_handler(), t.form.ptr());  // form sinks before input
  EXPECT_TRUE(evt->is_handled());
}

TEST(key_route, disabled_target_hands_over_to_the_lowest_enabled_ancestor) {
  tree t;
  t.form->enabled = false;
  handle<fake_key_event> evt(new fake_key_event(true));
  html::key_route route(*t.view);
  route.send(t.input.ptr(), *evt, true);
  EXPECT_EQ(t.log, (call_log{"view:key", "root:sink", "root:bubble", "view:key"}));

  t.log.clear();
  t.root->enabled = false;
  EXPECT_FALSE(route.send(t.input.ptr(), *evt, true));
  EXPECT_TRUE(t.log.empty());
}

TEST(key_route, target_outside_the_event_root_goes_to_the_root_first) {
  // The event root is "form"; "other" hangs under root beside the form.
  const call_log to_root = {"view:key", "root:sink", "form:sink", "form:bubble", "root:bubble", "view:key"};
  const call_log to_other = {"view:key", "root:sink", "other:sink", "other:bubble", "root:bubble", "view:key"};
  const call_log to_input = {"view:key",     "root:sink",   "form:sink", "input:sink",
                             "input:bubble", "form:bubble", "root:bubble", "view:key"};
  struct root_case {
    const char* name;
    bool root_handles;
    bool target_inside;
    call_log expected;
  };
  call_log root_then_other = to_root;
  root_then_other.insert(root_then_other.end(), to_other.begin(), to_other.end());
  const root_case cases[] = {
      {"outside, root does not handle", false, false, root_then_other},
      {"outside, root handles", true, false, to_root},
      {"inside the root", false, true, to_input},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tree t;
    handle<fake_element> other(new fake_element("other", t.log, t.view.ptr(), t.root.ptr()));
    t.view->event_root_el = t.form;
    t.form->handles_keys = c.root_handles;
    handle<fake_key_event> evt(new fake_key_event(true));
    html::key_route route(*t.view);
    route.send_with_event_root(c.target_inside ? t.input.ptr() : other.ptr(), *evt);
    EXPECT_EQ(t.log, c.expected);
  }
}

TEST(key_route, target_of_another_view_only_bubbles_from_itself) {
  tree t;
  call_log other_log;
  handle<fake_view> other(new fake_view("other", other_log));
  handle<fake_element> foreign(new fake_element("foreign", t.log, other.ptr()));
  handle<fake_key_event> bubbling(new fake_key_event(true));
  html::key_route route(*t.view);
  route.send(foreign.ptr(), *bubbling, false);
  EXPECT_EQ(t.log, (call_log{"view:key", "view:key"}));

  t.log.clear();
  handle<fake_key_event> direct(new fake_key_event(false));
  route.send(foreign.ptr(), *direct, false);
  EXPECT_EQ(t.log, (call_log{"view:key", "foreign:bubble", "view:key"}));
}

TEST(key_route, deep_chains_sink_without_recursion) {
  call_log log;
  handle<fake_view> view(new fake_view("view", log));
  std::vector<handle<fake_element>> chain;
  chain.emplace_back(new fake_element("e", log, view.ptr()));
  for (int i = 1; i < 100000; ++i) chain.emplace_back(new fake_element("e", log, view.ptr(), chain.back().ptr()));
  handle<fake_key_event> evt(new fake_key_event(true));
  html::key_route route(*view);
  route.send(chain.back().ptr(), *evt, false);
  EXPECT_EQ(log.size(), 2u * 100000 + 2);
}

TEST(dispatch_mouse_event, asks_view_behaviors_with_the_root_and_runs_both_passes) {
  tree t;
  auto* mouse = new fake_behavior("mouse", t.log, html::view_behavior::subscribes_mouse);
  t.view->behaviors = new fake_behavior("keys-only", t.log, html::view_behavior::subscribes_keys);
  t.view->behaviors->next = mouse;
  handle<fake_mouse_event> evt(new fake_mouse_event);
  EXPECT_FALSE(html::dispatch_mouse_event(*t.view, t.input.ptr(), *evt));
  EXPECT_EQ(t.log, (call_log{"view:mouse", "mouse:mouse", "sink:input", "bubble:input", "mouse:mouse",
                             "view:mouse"}));
  EXPECT_EQ(mouse->last_target, t.root.ptr());

  mouse->answer = true;
  EXPECT_TRUE(html::dispatch_mouse_event(*t.view, t.input.ptr(), *evt));
}

TEST(dispatch_mouse_event, fully_disabled_chain_gets_nothing) {
  tree t;
  t.root->enabled = false;
  handle<fake_mouse_event> evt(new fake_mouse_event);
  EXPECT_FALSE(html::dispatch_mouse_event(*t.view, t.input.ptr(), *evt));
  EXPECT_FALSE(html::dispatch_mouse_event(*t.view, nullptr, *evt));
  EXPECT_TRUE(t.log.empty());
}
