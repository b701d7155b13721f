/*
 * Exercises the behaviors attached to elements: the registry of factories, the chain of behaviors
 * on one element, calls by number or name, parameter lookup, and the windowed behavior. Elements
 * come from a widget_page, which loads markup and feeds in events. Small ctl subclasses stand in
 * for real behaviors and detach themselves in mid-call, because the chain has to survive changes
 * while it is being walked. Where a named call is refused, the tests also check that the result
 * value is left alone.
 */
#include <gtest/gtest.h>

#include "html/behavior/behavior.h"
#include "html/css/element_style.h"
#include "html/dom/drawing_layers.h"
#include "html/dom/iwindow.h"
#include "html/dom/names.h"
#include "html/layout/block_layout.h"
#include "html/view/behavior_calls.h"
#include "tests/html/behavior/widget_page.h"

namespace {

using widget_test::widget_page;

// A factory that counts the factories alive.
int32_t factories_alive = 0;
class counted_factory : public html::ctl_factory {
 public:
  explicit counted_factory(const char* n) : html::ctl_factory(tool::chars::from_cstr(n)) { ++factories_alive; }
  // Returning null is enough here: the registry test that uses this class does not create
  // behaviors from it.
  tool::handle<html::ctl> create(html::element*) override { return nullptr; }

 protected:
  // Protected, so a factory cannot live on the stack or be deleted directly; it goes when its last
  // reference is released.
  ~counted_factory() override { --factories_alive; }
};

// The registry is process-wide: each test puts back what it found.
class behavior_registry : public ::testing::Test {
 private:
  // gtest builds a new fixture for each test, so this member is constructed before the test body
  // and destroyed after it.
  widget_test::kept_registry kept_;
};

TEST_F(behavior_registry, order_of_first_registration_and_replacement) {
  html::ctl_factory::clear_registry();
  // A plain pointer, held alive by the registry alone once registered.
  auto* first = new counted_factory("alpha");
  html::ctl_factory::register_factory(first);
  html::ctl_factory::register_factory(new counted_factory("beta"));
  EXPECT_EQ(factories_alive, 2);
  // The same factory again changes nothing.
  html::ctl_factory::register_factory(first);
  EXPECT_EQ(factories_alive, 2);
  // A second factory of a name releases the first and keeps the place.
  auto* second = new counted_factory("alpha");
  html::ctl_factory::register_factory(second);
  // Three factories have been built by now and the count is back at 2, so the replaced one is
  // already deleted and first must not be used from here on.
  EXPECT_EQ(factories_alive, 2);
  EXPECT_EQ(html::ctl_factory::find(tool::chars("alpha", 5)), second);
  tool::array<tool::handle<html::ctl_factory>> all;
  html::ctl_factory::registered(all);
  ASSERT_EQ(all.length(), 2);
  // alpha is still listed before beta, although its present factory was registered last.
  EXPECT_EQ(all[0]->name, tool::string("alpha"));
  EXPECT_EQ(all[1]->name, tool::string("beta"));
  // Drops the handles in the array first. They would keep both factories alive past
  // clear_registry(), and the count below would not reach 0.
  all = tool::array<tool::handle<html::ctl_factory>>();
  html::ctl_factory::clear_registry();
  EXPECT_EQ(factories_alive, 0);
  EXPECT_EQ(html::ctl_factory::find(tool::chars("beta", 4)), nullptr);
}

TEST_F(behavior_registry, every_family_registers_its_names) {
  html::ctl_factory::clear_registry();
  html::behavior::install_behaviors();
  for (const char* name : {"windowed", "clickable", "button", "check", "toggle", "radio", "switch", "label",
                           "hyperlink", "progress"}) {
    SCOPED_TRACE(name);
    html::ctl_factory* f = html::ctl_factory::find(tool::chars::from_cstr(name));
    ASSERT_TRUE(f);
    // Behaviors are made here without an element, so create() in these factories has to accept
    // null.
    tool::handle<html::ctl> made = f->create(nullptr);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->name(), tool::string(name));
  }
}

TEST(behavior_chain, the_last_named_runs_first_and_a_change_detaches_only_the_dropped) {
  widget_page page("<div id=d style='behavior: button clickable'>x</div>");
  html::element* d = page.find("#d");
  ASSERT_TRUE(d->behaviors);
  // The style names button first and clickable second; the chain holds them the other way round,
  // with clickable at its head.
  EXPECT_EQ(d->behaviors->name(), tool::string("clickable"));
  ASSERT_TRUE(d->behaviors->next);
  // Holding the button behavior lets the later pointer comparison show that the same object stayed
  // attached, rather than a new one of the same name.
  tool::handle<html::ctl> kept = d->behaviors->next;
  EXPECT_EQ(kept->name(), tool::string("button"));
  (void)d->set_attribute(html::attribute_id("style"), tool::wchars(u"behavior: button", 16), page.view.ptr());
  page.update();
  ASSERT_TRUE(d->behaviors);
  EXPECT_EQ(d->behaviors, kept);
  EXPECT_FALSE(d->behaviors->next);
  // A plain behavior kind (1) does not hide a later kind.
  EXPECT_EQ(d->control_type(), 5);
}

// Detaches itself and its successor from inside a key call.
class self_detaching : public html::ctl {
 public:
  bool on_key(html::view* v, html::element* el, html::event&) override {
    ++calls;
    // Detaching may release the last reference to this object while its own method is running; the
    // local handle keeps it alive until the return.
    tool::handle<html::ctl> me(this);
    // The successor goes first, while next can still be read from a behavior that is attached.
    if (next) el->detach_behavior(v, next.ptr());
    el->detach_behavior(v, this);
    // Reports the key as not handled, the harder case for the caller: it would go on to the next
    // behavior, and that one has just been detached too.
    return false;
  }
  int32_t calls = 0;
};

TEST(behavior_chain, a_call_may_detach_the_current_and_next_behavior) {
  widget_page page("<div id=d>x</div>");
  html::element* d = page.find("#d");
  // These handles keep both objects alive after they leave the chain, so that calls can still be
  // read.
  tool::handle<self_detaching> a(new self_detaching()), b(new self_detaching());
  ASSERT_TRUE(d->append_behavior(page.view.ptr(), a.ptr()));
  ASSERT_TRUE(d->append_behavior(page.view.ptr(), b.ptr()));
  page.key(d, 0, 'x');
  // a was appended first, so it gets the key while b is its successor, and removes both in that
  // one call.
  EXPECT_EQ(a->calls, 1);
  EXPECT_FALSE(d->behaviors);
  // Calls after detach find no element and do no harm.
  html::method_params p;
  EXPECT_FALSE(a->dispatch_method(page.view.ptr(), nullptr, p));
}

TEST(behavior_calls, method_zero_unhandled_focuses_and_answers_false) {
  widget_page page("<div id=d tabindex=0>x</div>");
  html::element* d = page.find("#d");
  html::method_params click;
  // A default method_params asks for method 0. With no behavior to take it the answer is false,
  // yet the element, focusable through its tabindex, still receives the focus.
  EXPECT_FALSE(d->call_behavior_method(page.view.ptr(), click));
  EXPECT_EQ(page.view->get_focus(), d);
}

// Detaches itself when asked for a width; answers none.
class leaves_on_sizing : public html::ctl {
 public:
  bool intrinsic_width(html::view* v, html::element* el, int32_t&) override {
    // Keeps the object alive through its own detachment, as in self_detaching.
    tool::handle<html::ctl> me(this);
    el->detach_behavior(v, this);
    return false;
  }
};

// Answers a width of 77.
class sized : public html::ctl {
 public:
  bool intrinsic_width(html::view*, html::element*, int32_t& out) override {
    out = 77;
    return true;
  }
};

TEST(behavior_chain, sizing_goes_on_past_a_behavior_that_left) {
  widget_page page("<div id=d>x</div>");
  html::element* d = page.find("#d");
  tool::handle<leaves_on_sizing> a(new leaves_on_sizing());
  tool::handle<sized> b(new sized());
  ASSERT_TRUE(d->append_behavior(page.view.ptr(), a.ptr()));
  ASSERT_TRUE(d->append_behavior(page.view.ptr(), b.ptr()));
  // a leaves the chain during the call and gives no width, so the 77 shows that the walk still
  // reached b, which is at the head afterwards.
  EXPECT_EQ(html::behavior_intrinsic_width(page.view.ptr(), d), 77);
  EXPECT_EQ(d->behaviors.ptr(), b.ptr());
}

// Answers the named call "ping" with 42.
class pinger : public html::ctl {
 public:
  bool on_script_call(html::view*, html::element*, html::method_params& p) override {
    // Takes a second name as well, one the engine answers by itself, so the test can show which of
    // the two is asked first.
    if (p.name != tool::string("ping") && p.name != tool::string("_notifyWinEvent")) return false;
    p.result = tool::value::from_int(42);
    return true;
  }
};

TEST(behavior_calls, named_calls_and_the_engine_fallbacks) {
  widget_page page("<div id=d>x</div>");
  html::element* d = page.find("#d");
  // A marker value: calls that are refused must leave it as it is.
  tool::value result = tool::value::from_int(-1);
  tool::value one = tool::value::from_int(5);
  tool::value two[] = {tool::value::from_int(5), tool::value::from_int(6)};
  tool::value text = tool::value::from_string(tool::ustring(u"5"));
  EXPECT_FALSE(html::call_behavior_method(page.view.ptr(), d, tool::chars("ping", 4), {}, result));
  // The engine answers this name when given exactly one number: two arguments are refused, and so
  // is the string "5", even though it reads as a number.
  EXPECT_FALSE(html::call_behavior_method(page.view.ptr(), d, tool::chars("_notifyWinEvent", 15),
                                          tool::slice<tool::value>(two, 2), result));
  EXPECT_FALSE(html::call_behavior_method(page.view.ptr(), d, tool::chars("_notifyWinEvent", 15),
                                          tool::slice<tool::value>(&text, 1), result));
  EXPECT_EQ(result.get_int(), -1);  // untouched
  EXPECT_TRUE(html::call_behavior_method(page.view.ptr(), d, tool::chars("_notifyWinEvent", 15),
                                         tool::slice<tool::value>(&one, 1), result));
  // The engine's answer is a boolean, which sets it apart from the 42 that the behavior gives
  // below for the same call.
  EXPECT_TRUE(result.is_bool());
  // A behavior that takes the name comes first.
  tool::handle<pinger> p(new pinger());
  ASSERT_TRUE(d->append_behavior(page.view.ptr(), p.ptr()));
  EXPECT_TRUE(html::call_behavior_method(page.view.ptr(), d, tool::chars("_notifyWinEvent", 15),
                                         tool::slice<tool::value>(&one, 1), result));
  EXPECT_EQ(result.get_int(), 42);
}

// The inspector's calls: the rules that apply to the element and its used
// properties, answered only when no behavior of the element takes them.
TEST(behavior_calls, style_rules_and_used_properties_fall_back_to_the_engine) {
  widget_page page("<style>#d { color: red }</style><div id=d>x</div>");
  html::element* d = page.find("#d");
  const struct {
    const char* name;
    const char* expected_text;
  } cases[] = {{"_applied_style_rules_", "#d"}, {"_used_style_properties_", "color"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tool::value result;
    ASSERT_TRUE(html::call_behavior_method(page.view.ptr(), d, tool::chars::from_cstr(c.name), {}, result));
    // Looks for a fragment of the printed value, so the test does not depend on the full layout of
    // the answer.
    const std::string printed = widget_test::narrow(result.to_json(tool::value::value_notation).chars());
    EXPECT_NE(printed.find(c.expected_text), std::string::npos) << printed;
  }
  // Without an element there is nothing to describe.
  tool::value result = tool::value::from_int(-1);
  EXPECT_FALSE(
      html::call_behavior_method(page.view.ptr(), nullptr, tool::chars("_applied_style_rules_", 21), {}, result));
  EXPECT_EQ(result.get_int(), -1);
}

// A function value name(argument), as the style sheet reader makes them.
tool::value function_of(const char16_t* name, const char16_t* argument) {
  tool::handle<tool::function_value> f(new tool::function_value(tool::ustring(name)));
  // The argument is stored as a string, for instance the attribute name "data-n".
  f->params.push(tool::value::from_string(tool::ustring(argument)));
  return tool::value::from_function(f.ptr());
}

TEST(element_param, attribute_then_css_variable_then_undefined) {
  widget_page page("<div id=p data-n=7><div id=a n=3>x</div><div id=b n='' data-o=12>y</div></div>");
  html::element* a = page.find("#a");
  html::element* b = page.find("#b");
  html::view* v = page.view.ptr();
  // Both elements get the variables n = 9 and m = 4, so an expected 9 or 4 below means that no
  // attribute supplied the value.
  for (html::element* el : {a, b}) {
    (void)html::set_css_variable(*el, v, tool::chars("n", 1), tool::value::from_int(9), false);
    (void)html::set_css_variable(*el, v, tool::chars("m", 1), tool::value::from_int(4), false);
  }
  (void)html::set_css_variable(*a, v, tool::chars("k", 1), function_of(u"parent-attr", u"data-n"), false);
  (void)html::set_css_variable(*b, v, tool::chars("o", 1), function_of(u"attr", u"data-o"), false);
  (void)html::set_css_variable(*page.doc, v, tool::chars("r", 1), function_of(u"parent-attr", u"n"), false);
  auto param = [&](html::element* el, const char* name) {
    tool::value val = html::behavior::element_param(v, el, tool::chars::from_cstr(name));
    return val.is_undefined() ? std::string("undefined") : widget_test::narrow(val.to_string().chars());
  };
  // a has both the attribute n=3 and the variable n = 9.
  EXPECT_EQ(param(a, "n"), "3");  // the attribute wins
  EXPECT_EQ(param(a, "m"), "4");  // the variable
  // The variable k on a names the parent's data-n, and the enclosing div has data-n=7.
  EXPECT_EQ(param(a, "k"), "7");  // parent-attr()
  EXPECT_EQ(param(b, "n"), "9");  // an empty attribute parses to nothing
  // attr() reads the element's own data-o=12, where parent-attr() looks one level up.
  EXPECT_EQ(param(b, "o"), "12");
  EXPECT_EQ(param(b, "nothing"), "undefined");
  EXPECT_EQ(param(page.doc.ptr(), "r"), "undefined");  // the root has no parent
}

TEST(windowed, opens_over_a_box_and_waits_for_a_size_when_empty) {
  widget_page page("<div id=w style='behavior: windowed; width: 100px; height: 50px'>w</div>");
  html::element* w = page.find("#w");
  html::ctl* b = w->find_behavior(tool::chars("windowed", 8));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->control_type(), 37);
  // Every bit is set, so no event group is filtered out.
  EXPECT_EQ(b->subscription, uint32_t(-1));
  // Attached while its box was still empty (before layout): the size
  // notice of its first layout opened the window.
  EXPECT_TRUE(w->flags & html::EF_WINDOWED);
  EXPECT_TRUE(page.view->find_popup(w));
  // Detaching has to clear the flag, or the element would go on counting as windowed without a
  // behavior behind it.
  w->detach_all_behaviors(page.view.ptr());
  EXPECT_FALSE(w->flags & html::EF_WINDOWED);
}

// In the document the element paints nothing (its window shows it); a
// graphics rendering that element by itself (its window) paints it.
TEST(windowed, paints_only_where_the_element_is_rendered_by_itself) {
  widget_page page("<div id=w style='behavior: windowed; width: 100px; height: 50px'>w</div>");
  html::element* w = page.find("#w");
  html::ctl* b = w->find_behavior(tool::chars("windowed", 8));
  ASSERT_TRUE(b);
  html::view* v = page.view.ptr();
  gool::graphics* g = page.surface.ptr();
  const gool::rect clip(0, 0, 100, 50);
  const struct {
    html::element* root;
    bool hidden;
  } cases[] = {{page.doc.ptr(), true}, {w, false}, {page.doc.ptr(), true}};
  // The document is rendered a second time after w, to show that the root of one frame does not
  // carry over into the next.
  for (const auto& c : cases) {
    html::begin_paint_frame(v, g, c.root);
    // True means the behavior claims the layer, so the element does not paint it.
    // begin_paint_frame has to run first, since the answer depends on the root given there.
    EXPECT_EQ(b->draw_background(v, g, w, clip, gool::point()), c.hidden);
    EXPECT_EQ(b->draw_content(v, g, w, clip, gool::point()), c.hidden);
    EXPECT_EQ(b->draw_foreground(v, g, w, clip, gool::point()), c.hidden);
    // The outline is not claimed in either case.
    EXPECT_FALSE(b->draw_outline(v, g, w, clip, gool::point()));
  }
}

}  // namespace
