/*
 * Tests script-driven animations and the effect transitions that run between two pictures of an
 * element. Time is not awaited: tests set the view's clock and call step with chosen times, then
 * check the returned delay, where 0 means finished. The first fixture logs the progress values a
 * callback receives. The second replaces the process application with a recording one, so that
 * picture requests can be counted, and puts the old one back afterwards.
 */
#include "html/view/script_animations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "html/css/style_objects.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/view/test_view.h"
#include "tests/gool/recording_application.h"
#include "tests/html/view/input_page.h"
#include "tests/html/view/view_helpers.h"

using tool::handle;

namespace {

// A test view whose effect-transition switch can be set.
class switch_view : public html::test_view {
 public:
  // Any value but 0 used here as a switch: 1 makes effect transitions apply their change at once.
  int32_t suppression = 0;
  int32_t animation_suppression() const override { return suppression; }
  static handle<switch_view> make() { return handle<switch_view>(new switch_view()); }
};

struct script_page : ::testing::Test {
  handle<switch_view> v = switch_view::make();
  handle<html::document> doc = html::document::create(tool::wchars(u"test:script-animation"));
  handle<html::element> box;
  std::vector<double> seen;
  script_page() {
    v->set_document(doc.ptr());
    box = test_support::make_element(u"box", doc.ptr(), v.ptr());
    // Animations started by the tests count from this time, so a step at 1200 is 200 ms in.
    v->clock_ms = 1000;
  }
  ~script_page() override { v->set_document(nullptr); }
  // The callback logs each progress value and returns the given answer. It captures the fixture,
  // so the animator must not run after the fixture is gone.
  handle<html::script_animator> animator(uint32_t duration, bool answer) {
    handle<html::script_animator> a(new html::script_animator());
    a->duration = duration;
    a->callback = [this, answer](html::view*, html::element*, double progress) {
      seen.push_back(progress);
      return answer;
    };
    return a;
  }
};

// Starting already calls back with 0.0. At 1200, 200 of 400 ms give 0.5 and a delay of 16 until
// the next step. At 1450 the run is 50 ms over, but progress is held at 1.0 and the step returns
// 0.
TEST_F(script_page, a_timed_animation_ends_with_exactly_one) {
  handle<html::script_animator> a = animator(400, true);
  ASSERT_TRUE(v->start_animation(box.ptr(), a.ptr()));
  EXPECT_TRUE(a->can_stop(v.ptr(), box.ptr()));
  EXPECT_EQ(a->step(v.ptr(), box.ptr(), 1200), 16);
  EXPECT_EQ(a->step(v.ptr(), box.ptr(), 1450), 0);
  EXPECT_EQ(seen, (std::vector<double>{0.0, 0.5, 1.0}));
}

// Without an end there is no fraction to report, so progress stays 0.0 however late the step. The
// animator's interval comes back as the delay, and can_stop is false.
TEST_F(script_page, an_endless_animation_runs_until_its_callback_says_no) {
  handle<html::script_animator> a = animator(html::script_animator::endless, true);
  a->interval = 40;
  ASSERT_TRUE(v->start_animation(box.ptr(), a.ptr()));
  EXPECT_FALSE(a->can_stop(v.ptr(), box.ptr()));
  EXPECT_EQ(a->step(v.ptr(), box.ptr(), 99999), 40);
  // Swapped in mid-run: the first false answer ends the animation, after one last logged call.
  a->callback = [this](html::view*, html::element*, double p) {
    seen.push_back(p);
    return false;
  };
  EXPECT_EQ(a->step(v.ptr(), box.ptr(), 100000), 0);
  EXPECT_EQ(seen, (std::vector<double>{0.0, 0.0, 0.0}));
}

TEST_F(script_page, effect_transitions_run_at_once_when_switched_off_or_without_an_effect) {
  int changes = 0;
  auto change = [&](html::view*, html::element*) {
    ++changes;
    return true;
  };
  handle<html::animated_effect> fx(new html::animated_effect(html::transition_item(), 1));
  // In both cases the change has run by the time the call returns, and no animation is handed
  // back.
  v->suppression = 1;
  EXPECT_FALSE(html::start_effect_transition(v.ptr(), box.ptr(), change, fx.ptr()));
  EXPECT_EQ(changes, 1);
  v->suppression = 0;
  EXPECT_FALSE(html::start_effect_transition(v.ptr(), box.ptr(), change, nullptr));
  EXPECT_EQ(changes, 2);
  // Neither call left an animation on the element.
  EXPECT_EQ(html::animation::chain_of(box.ptr()), nullptr);
}

TEST_F(script_page, an_effect_transition_that_cannot_capture_still_changes) {
  int changes = 0;
  handle<html::animated_effect> fx(new html::animated_effect(html::transition_item(), 5));
  fx->item.duration = 100;
  v->fake_handle = 0;  // no window: no pictures
  // The change has to run exactly once even though no animation comes of it; otherwise the content
  // would be lost along with the effect.
  EXPECT_FALSE(html::start_effect_transition(
      v.ptr(), box.ptr(),
      [&](html::view*, html::element*) {
        ++changes;
        return true;
      },
      fx.ptr()));
  EXPECT_EQ(changes, 1);
}

// The pictures of an effect go through the process application; this one
// records what it is asked for.
struct capturing_page : ::testing::Test {
  tool::handle<gool_test::recording_application> app{new gool_test::recording_application()};
  // Read while members are initialized, before the constructor body installs the recorder. The
  // destructor restores it while the recorder is still alive, so later tests don't meet a dangling
  // application.
  gool::application* previous = gool::process_application();
  capturing_page() { gool::set_process_application(app.ptr()); }
  ~capturing_page() override { gool::set_process_application(previous); }
};

TEST_F(capturing_page, an_effect_transition_changes_the_content_between_its_pictures) {
  test::input_page p("<body><div id=box style='width: 60px; height: 30px'>before</div></body>");
  html::element* box = p.el("box");
  ASSERT_TRUE(box);
  handle<html::animated_effect> fx(new html::animated_effect(html::transition_item(), 5));  // slide-left
  fx->item.duration = 200;
  fx->item.easing.fn = html::ease::find(tool::chars::from_cstr("linear"));
  int changes = 0;
  size_t pictures_before_change = 0;
  handle<html::animation> a = html::start_effect_transition(
      p.v.ptr(), box,
      [&](html::view*, html::element*) {
        ++changes;
        // Counted inside the change: each picture asks for one bitmap graphics, so the count shows
        // how many were taken before the content changed.
        pictures_before_change = size_t(std::count(app->calls.begin(), app->calls.end(), "bitmap-graphics"));
        return true;
      },
      fx.ptr());
  ASSERT_TRUE(a);
  // Relies on the transition being run by an effect_animator_worker; the captured size and layer
  // are kept there.
  auto* worker = static_cast<html::effect_animator_worker*>(a.ptr());
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(pictures_before_change, 1u);  // the before picture, then the change, then the after one
  EXPECT_EQ(std::count(app->calls.begin(), app->calls.end(), "bitmap-graphics"), 2);
  EXPECT_EQ(worker->capture_width, 60);
  EXPECT_EQ(worker->capture_height, 30);
  EXPECT_EQ(worker->snapshot_layer, 1);
  // 300 ms into a run of 200 ms, so the step reports the end.
  EXPECT_EQ(a->step(p.v.ptr(), box, uint32_t(p.v->clock_ms + 300)), 0);  // past the end
}

// A class change starts the element's effect; changing back while it runs
// turns the same run back; a change to a third style replaces it.
TEST_F(capturing_page, restyles_during_an_effect_reverse_or_replace_it) {
  test::input_page p(
      "<style>#box { width: 60px; height: 30px; transition: slide-top 400ms linear }"
      "#box.on { background: rgb(255,0,0) } #box.other { background: rgb(0,0,255) }</style>"
      "<body><div id=box></div></body>");
  html::element* box = p.el("box");
  ASSERT_TRUE(box);
  // Restyling is done inside process_updates, so the effect has started or turned by the time this
  // returns.
  auto set_class = [&](const char16_t* name) {
    (void)box->set_attribute(html::ATTR_CLASS, tool::wchars(name), p.v.ptr());
    (void)p.v->process_updates();
  };
  set_class(u"on");
  // The handle keeps the first animator alive, so the pointer comparisons below can't be fooled by
  // reused memory.
  handle<html::effect_animator> first = html::find_effect_animator(*box);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->mode, html::effect_forward);
  // A quarter of the 400 ms, which leaves the effect running when the class is taken away.
  p.v->clock_ms += 100;
  (void)first->step(p.v.ptr(), box, uint32_t(p.v->clock_ms));
  set_class(u"");
  // Going back to the starting style keeps the same animator and just changes its mode.
  EXPECT_EQ(html::find_effect_animator(*box), first.ptr());
  EXPECT_EQ(first->mode, html::effect_forward_back);
  // This style is neither the start nor the end of the running effect, so turning it round can't
  // reach it and a new forward run takes over.
  set_class(u"other");
  handle<html::effect_animator> replaced = html::find_effect_animator(*box);
  ASSERT_TRUE(replaced);
  EXPECT_NE(replaced.ptr(), first.ptr());
  EXPECT_EQ(replaced->mode, html::effect_forward);
}

}  // namespace
