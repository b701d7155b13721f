/*
 * Pins down the order in which key and mouse events visit a view, its behaviors and its elements.
 * Most tests build the same small tree in a logging view, send one event and compare the whole log
 * with an expected list. On the normal path the view and its subscribed behaviors are asked first
 * and again last, with a sinking pass from the top down and a bubbling pass back up in between.
 * Disabled elements, a focus scope or a target from another view change that path.
 */
#include "html/view/event_routes.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "html/css/style_bag.h"
#include "html/view/test_view.h"
#include "tests/html/dom/geometry_fixture.h"
#include "tests/html/view/view_helpers.h"

using namespace test_support;
using tool::handle;

namespace {

// doc > root > form > input, all in one view.
struct tree {
  // Must stay ahead of view: members are initialized in declaration order, and the view is created
  // with this log.
  call_log log;
  handle<logging_view> view = logging_view::create("view", log);
  handle<html::document> doc = html::document::create(tool::wchars(u"test:doc"));
  handle<html::element> root, form, input;
  tree() {
    view->set_document(doc.ptr());
    root = make_element(u"root", doc.ptr(), view.ptr());
    form = make_element(u"form", root.ptr(), view.ptr());
    input = make_element(u"input", form.ptr(), view.ptr());
    // Runs whatever building the tree queued before the log is cleared, so that expected lists
    // start with the event under test.
    view->pump();
    log.clear();
  }
  ~tree() { view->set_document(nullptr); }
  // The log without the document's own key defaults (its id is empty).
  call_log without_doc() const {
    call_log out;
    for (const auto& l : log)
      if (l != ":sink" && l != ":bubble") out.push_back(l);
    return out;
  }
};

// Key events bubble; a non-bubbling one is told so through a subclass.
html::event_key key() { return html::event_key(nullptr, 0, 65, 0); }

struct still_key : html::event_key {
  still_key() : html::event_key(nullptr, 0, 65, 0) {}
  bool bubbles() const override { return false; }
  // Copies the whole still_key. A clone made as a plain event_key would lose the override of
  // bubbles.
  tool::handle<html::event> clone() const override { return tool::handle<html::event>(new still_key(*this)); }
};

}  // namespace

TEST(key_route, bubbling_event_visits_ancestors_and_the_target_twice) {
  tree t;
  handle<logging_behavior> keys(new logging_behavior("keys", t.log, html::ctl::HANDLE_KEY));
  // Subscribed to mouse events only, so its name must not turn up anywhere in the expected key
  // log.
  handle<logging_behavior> mouse(new logging_behavior("mouse-only", t.log, html::ctl::HANDLE_MOUSE));
  t.view->attach_behavior(keys.ptr());
  t.view->attach_behavior(mouse.ptr());
  html::event_key evt = key();
  html::key_route route(*t.view);
  EXPECT_FALSE(route.send(t.input.ptr(), evt, true));
  EXPECT_EQ(t.without_doc(), (call_log{"view:key", "keys:key", "root:sink", "form:sink", "input:sink",
                                       "input:bubble", "form:bubble", "root:bubble", "keys:key", "view:key"}));
  // The event is left in its bubbling state after the send, and with no default answering true
  // there is no first handler.
  EXPECT_FALSE(evt.is_sinking());
  EXPECT_EQ(route.first_handler(), nullptr);
}

TEST(key_route, non_bubbling_event_reaches_only_the_target_twice) {
  tree t;
  still_key evt;
  html::key_route route(*t.view);
  route.send(t.input.ptr(), evt, false);
  // Compares the full log, which also shows that the document is skipped along with root and form.
  EXPECT_EQ(t.log, (call_log{"view:key", "input:sink", "input:bubble", "view:key"}));
}

TEST(key_route, first_handler_is_the_first_default_that_answered_true) {
  tree t;
  t.view->handles_keys = {"form", "input"};
  html::event_key evt = key();
  html::key_route route(*t.view);
  EXPECT_TRUE(route.send(t.input.ptr(), evt, true));
  EXPECT_EQ(route.first_handler(), t.form.ptr());  // form sinks before input
  EXPECT_TRUE(evt.is_handled());
}

TEST(key_route, disabled_target_hands_over_to_the_lowest_enabled_ancestor) {
  tree t;
  // Disabling form takes input out as well, because an element needs its whole ancestor chain
  // enabled. Root is the lowest one left, so the event runs as if root were the target.
  t.form->state.add(html::STATE_DISABLED, 0);
  html::event_key evt = key();
  html::key_route route(*t.view);
  route.send(t.input.ptr(), evt, true);
  EXPECT_EQ(t.without_doc(), (call_log{"view:key", "root:sink", "root:bubble", "view:key"}));

  t.log.clear();
  // With the top of the tree disabled no element can take the event, and then even the view's own
  // handler is not asked.
  t.doc->state.add(html::STATE_DISABLED, 0);
  EXPECT_FALSE(route.send(t.input.ptr(), evt, true));
  EXPECT_TRUE(t.log.empty());
}

TEST(key_route, target_outside_the_focus_scope_goes_to_the_scope_first) {
  const call_log to_scope = {"view:key", "root:sink", "form:sink", "form:bubble", "root:bubble", "view:key"};
  const call_log to_other = {"view:key", "root:sink", "other:sink", "other:bubble", "root:bubble", "view:key"};
  const call_log to_input = {"view:key",     "root:sink",   "form:sink",   "input:sink",
                             "input:bubble", "form:bubble", "root:bubble", "view:key"};
  struct scope_case {
    const char* name;
    bool scope_handles;
    bool target_inside;
    call_log expected;
  };
  // When the scope does not handle the key, the event makes two complete trips, six entries each,
  // so the view's handler is asked four times in all.
  call_log scope_then_other = to_scope;
  scope_then_other.insert(scope_then_other.end(), to_other.begin(), to_other.end());
  const scope_case cases[] = {
      {"outside, scope does not handle", false, false, scope_then_other},
      {"outside, scope handles", true, false, to_scope},
      {"inside the scope", false, true, to_input},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new tree, so the scope and the handling elements of one case cannot leak
    // into the next.
    tree t;
    handle<html::element> other = make_element(u"other", t.root.ptr(), t.view.ptr());
    // The scope is form: input lies inside it, while other is its sibling under root.
    t.view->set_focus_scope(t.form.ptr());
    t.view->pump();
    t.log.clear();
    if (c.scope_handles) t.view->handles_keys = {"form"};
    html::event_key evt = key();
    html::key_route route(*t.view);
    route.send_with_event_root(c.target_inside ? t.input.ptr() : other.ptr(), evt);
    EXPECT_EQ(t.without_doc(), c.expected);
  }
}

TEST(key_route, target_of_another_view_only_bubbles_from_itself) {
  tree t;
  call_log other_log;
  handle<logging_view> other = logging_view::create("other", other_log);
  handle<html::document> other_doc = html::document::create(tool::wchars(u"test:other"));
  other->set_document(other_doc.ptr());
  handle<html::element> foreign = make_element(u"foreign", other_doc.ptr(), other.ptr());
  html::event_key bubbling = key();
  html::key_route route(*t.view);
  route.send(foreign.ptr(), bubbling, false);
  // The bubbling event skips the foreign element altogether; only the two calls to this view's
  // handler remain.
  EXPECT_EQ(t.log, (call_log{"view:key", "view:key"}));

  t.log.clear();
  still_key direct;
  route.send(foreign.ptr(), direct, false);
  // A non-bubbling event does reach foreign, but only in the bubbling pass. The entry is expected
  // in this view's log although the element was made in the other view.
  EXPECT_EQ(t.log, (call_log{"view:key", "foreign:bubble", "view:key"}));
  other->set_document(nullptr);
}

TEST(send_mouse_event, asks_view_behaviors_with_the_root_and_runs_both_passes) {
  tree t;
  handle<logging_behavior> keys(new logging_behavior("keys-only", t.log, html::ctl::HANDLE_KEY));
  handle<logging_behavior> mouse(new logging_behavior("mouse", t.log, html::ctl::HANDLE_MOUSE));
  t.view->attach_behavior(keys.ptr());
  t.view->attach_behavior(mouse.ptr());
  html::event_mouse evt(t.input.ptr(), html::MOUSE_MOVE);
  EXPECT_FALSE(t.view->send_mouse_event(t.input.ptr(), evt));
  // "sink:" and "bubble:" with nothing after the colon are the document, whose id is empty. The
  // key behavior is absent because it did not subscribe to mouse events.
  EXPECT_EQ(t.log, (call_log{"view:mouse", "mouse:mouse", "sink:", "sink:root", "sink:form", "sink:input",
                             "bubble:input", "bubble:form", "bubble:root", "bubble:", "mouse:mouse", "view:mouse"}));
  // Behaviors are handed the document at the top of the tree, not the input element the event was
  // sent to.
  EXPECT_EQ(mouse->last_target, t.doc.ptr());

  // A true answer from a behavior is enough to make the whole send report true.
  mouse->answer = true;
  EXPECT_TRUE(t.view->send_mouse_event(t.input.ptr(), evt));
}

TEST(send_mouse_event, goes_to_the_nearest_enabled_ancestor_and_nowhere_under_a_disabled_root) {
  tree t;
  t.form->state.add(html::STATE_DISABLED, 0);
  html::event_mouse evt(t.input.ptr(), html::MOUSE_DOWN);
  t.view->send_mouse_event(t.input.ptr(), evt);
  EXPECT_EQ(t.log, (call_log{"view:mouse", "sink:", "sink:root", "bubble:root", "bubble:", "view:mouse"}));
  t.log.clear();
  t.doc->state.add(html::STATE_DISABLED, 0);
  EXPECT_FALSE(t.view->send_mouse_event(t.input.ptr(), evt));
  // A null target is accepted and answers false, again without asking the view.
  EXPECT_FALSE(t.view->send_mouse_event(nullptr, evt));
  EXPECT_TRUE(t.log.empty());
}

TEST(send_mouse_event, a_style_that_disables_hands_over_like_the_state) {
  // A sheet giving the form the style attribute "-disabled" a true value works
  // as its disabled state; a false one on the root changes nothing.
  tree t;
  ASSERT_TRUE(html::parse_style_sheet(t.doc.ptr(), tool::chars(" "), tool::wchars(u"test:doc"),
                                      tool::wchars(u"#form { attr(-disabled): true } #root { attr(-disabled): false }"),
                                      tool::wchars()));
  // Drops the styles the elements already have, so that the rules just parsed take effect.
  for (html::element* el : {t.root.ptr(), t.form.ptr(), t.input.ptr()}) el->drop_style();
  t.log.clear();
  html::event_mouse evt(t.input.ptr(), html::MOUSE_DOWN);
  t.view->send_mouse_event(t.input.ptr(), evt);
  EXPECT_EQ(t.log, (call_log{"view:mouse", "sink:", "sink:root", "bubble:root", "bubble:", "view:mouse"}));
}

namespace {

// Notes the position each element's mouse default hears.
class position_view : public html::test_view {
 public:
  static tool::handle<position_view> create() { return tool::handle<position_view>(new position_view()); }
  std::vector<std::pair<html::element*, gool::point>> heard;
  bool element_mouse_default(html::element* el, html::event_mouse& evt) override {
    // Copies the position during the visit, since the same event carries a different one for each
    // element.
    heard.emplace_back(el, evt.pos);
    return false;
  }
};

}  // namespace

TEST(send_mouse_event, defaults_hear_the_position_in_their_own_space) {
  handle<position_view> v = position_view::create();
  handle<html::document> doc = test::make_document();
  v->set_document(doc.ptr());
  html::element* box = test::block(doc.ptr(), html::TAG_DIV, 50, 60, 100, 100);
  html::element* inner = test::block(box, html::TAG_DIV, 10, 20, 30, 30);
  html::event_mouse evt(inner, html::MOUSE_DOWN);
  // Only the view position is set here; the local position of each visit has to come from the
  // route.
  evt.view_pos = gool::point(75, 95);
  (void)v->send_mouse_event(inner, evt);
  ASSERT_FALSE(v->heard.empty());
  for (const auto& [el, pos] : v->heard) {
    gool::point origin = el->view_pos(v.ptr());
    // Local position is view position minus the element's origin in the view, checked for each
    // visit in both passes.
    EXPECT_EQ(pos, gool::point(75 - origin.x, 95 - origin.y)) << test::narrow(el->short_debug_name());
  }
  int32_t inner_heard = 0;
  for (const auto& [el, pos] : v->heard)
    if (el == inner) {
      // The origin is 50 + 10 = 60 across and 60 + 20 = 80 down, so (75, 95) becomes (15, 15).
      EXPECT_EQ(pos, gool::point(15, 15));  // inner sits at (60, 80) in the view
      ++inner_heard;
    }
  EXPECT_EQ(inner_heard, 2);  // sinking and bubbling
  v->set_document(nullptr);
}
