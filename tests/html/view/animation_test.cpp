/*
 * Tests how a view runs animations, from the start through timed steps to the finish. No real time
 * passes: a test sets clock_ms itself and then calls animation_tick or animation_step. The counted
 * animation logs each call it gets, while the start and end events are read from the view's queue
 * as 160:1 and 160:0. Animations of one element form a chain with the newest first, and the view
 * lists the element once however long that chain is.
 */
#include "html/dom/animation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/view/posted_event.h"
#include "tests/html/view/view_helpers.h"

using namespace test_support;
using tool::handle;

namespace {

// Steps `steps` times at `period` ms, then ends; logs its calls.
class counted_animation : public html::animation {
 public:
  // first is the delay start answers with and period the one step answers with, both in
  // milliseconds; zero ends the animation. The log is held by reference and must outlive the
  // animation.
  counted_animation(std::vector<std::string>& log, int32_t first, int32_t period, int steps, bool stoppable = true)
      : log_(log), first_(first), period_(period), steps_(steps), stoppable_(stoppable) {}
  tool::chars name() const override { return tool::chars("counted"); }
  bool can_stop(html::view*, html::element*) override { return stoppable_; }
  int32_t start(html::view*, html::element*, tool::resource*, tool::resource*) override {
    log_.push_back("start");
    return first_;
  }
  int32_t step(html::view*, html::element*, uint32_t time) override {
    log_.push_back("step@" + std::to_string(time));
    // Counts down before testing: with steps 2 the first call leaves 1 and asks for another
    // period, and the second leaves 0 and ends. Steps 0 or 1 end at the first call.
    return --steps_ > 0 ? period_ : 0;
  }
  void finish(html::view* v, html::element* el) override {
    log_.push_back("finish");
    // The base class has its own work at the end, so an override has to pass the call on.
    html::animation::finish(v, el);
  }

 private:
  std::vector<std::string>& log_;
  int32_t first_, period_;
  int steps_;
  bool stoppable_;
};

// Gives each test a view with a document and one box, with the clock at 1000, so due times in the
// tests count from there. The box is made after the document is set, and pumping first clears
// pending work so that the tests start from a settled view.
struct anim_tree : ::testing::Test {
  handle<html::test_view> v = html::test_view::create();
  handle<html::document> doc = html::document::create(tool::wchars(u"test:doc"));
  handle<html::element> box;
  std::vector<std::string> log;
  anim_tree() {
    v->set_document(doc.ptr());
    box = make_element(u"box", doc.ptr(), v.ptr());
    v->pump();
    v->clock_ms = 1000;
  }
  // Runs before the members are destroyed, so the view lets go of the document while the log and
  // the box still exist.
  ~anim_tree() override { v->set_document(nullptr); }
  // The animation events waiting in the view, as "command:reason".
  std::vector<std::string> posted() {
    std::vector<std::string> out;
    // The queue is read under the view's lock. Events are only looked at, not taken out, so a
    // later pump still delivers them.
    tool::cs_guard g(v->lock);
    for (const auto& e : v->posted_events)
      if (e->cmd() == html::BEHAVIOR_ANIMATION) out.push_back("160:" + std::to_string(e->reason()));
    return out;
  }
};

TEST_F(anim_tree, a_start_answering_zero_ends_at_once_with_only_the_end_event) {
  handle<counted_animation> a(new counted_animation(log, 0, 0, 0));
  EXPECT_FALSE(v->start_animation(box.ptr(), a.ptr()));
  EXPECT_EQ(log, (std::vector<std::string>{"start", "finish"}));
  EXPECT_EQ(html::animation::chain_of(box.ptr()), nullptr);
  EXPECT_TRUE(v->animating.is_empty());
  // The start event, reason 1, is missing: an animation that never got going reports its end
  // alone.
  EXPECT_EQ(posted(), (std::vector<std::string>{"160:0"}));
}

TEST_F(anim_tree, an_animation_posts_start_and_end_events_and_steps_when_due) {
  std::vector<std::string> seen;
  class event_ctl : public html::ctl {
   public:
    explicit event_ctl(std::vector<std::string>& s) : html::ctl(HANDLE_BEHAVIOR_EVENT), seen(s) {}
    bool on_behavior_event(html::view*, html::element*, html::event& e) override {
      // The sinking phase is left out, otherwise one event could be recorded twice on its way
      // through the box. Returning false leaves the event unhandled.
      if (!e.is_sinking() && e.cmd() == html::BEHAVIOR_ANIMATION) seen.push_back("160:" + std::to_string(e.reason()));
      return false;
    }
    std::vector<std::string>& seen;
  };
  box->behaviors = handle<html::ctl>(new event_ctl(seen));
  // Started at 1000 with a first delay of 20, so the first step is due at 1020.
  handle<counted_animation> a(new counted_animation(log, 20, 20, 2));
  EXPECT_TRUE(v->start_animation(box.ptr(), a.ptr()));
  // Here the start event is only queued; the box's handler sees it later, which is why the test
  // keeps both posted() and seen.
  EXPECT_EQ(posted(), (std::vector<std::string>{"160:1"}));
  EXPECT_TRUE(v->animation_frame_pending);
  v->clock_ms = 1011;  // due at 1020: 1011 + 8 is too early
  EXPECT_TRUE(v->animation_tick());
  EXPECT_EQ(log, (std::vector<std::string>{"start"}));
  v->clock_ms = 1016;  // the next 8 ms tick; 1016 + 8 >= 1020: steps now
  v->animation_tick();
  EXPECT_EQ(log.back(), "step@1016");
  // Past the second due time of 20 ms after the step at 1016. This step is the last, so finish
  // follows in the same pass and the tick answers that nothing is left to animate.
  v->clock_ms = 1040;
  EXPECT_FALSE(v->animation_tick());
  EXPECT_EQ(log, (std::vector<std::string>{"start", "step@1016", "step@1040", "finish"}));
  EXPECT_EQ(seen, (std::vector<std::string>{"160:1"}));  // the end waits while the step runs
  v->pump();
  EXPECT_EQ(seen, (std::vector<std::string>{"160:1", "160:0"}));
  EXPECT_TRUE(v->animating.is_empty());
}

TEST_F(anim_tree, one_pass_per_8_ms_tick) {
  handle<counted_animation> a(new counted_animation(log, 1, 1, 100));
  v->start_animation(box.ptr(), a.ptr());
  // The delay and period of 1 ms would make a step due at every tick, so only the limit of one
  // pass per 8 ms holds back the second call: 1016 / 8 and 1017 / 8 are both 127.
  v->clock_ms = 1016;
  v->animation_tick();
  v->clock_ms = 1017;  // same tick (1016 / 8 == 1017 / 8)
  EXPECT_TRUE(v->animation_tick());
  EXPECT_EQ(log, (std::vector<std::string>{"start", "step@1016"}));
}

TEST_F(anim_tree, without_a_native_window_one_pass_then_everything_finishes) {
  // A zero handle makes the view windowless. The animation still asks for 99 more steps, yet
  // finish comes right after the first.
  v->fake_handle = 0;
  handle<counted_animation> a(new counted_animation(log, 1, 1, 100));
  v->start_animation(box.ptr(), a.ptr());
  v->clock_ms = 1008;
  EXPECT_FALSE(v->animation_tick());
  EXPECT_EQ(log, (std::vector<std::string>{"start", "step@1008", "finish"}));
  EXPECT_TRUE(v->animating.is_empty());
}

TEST_F(anim_tree, stop_all_spares_animations_that_cannot_stop) {
  handle<counted_animation> image(new counted_animation(log, 10, 10, 100, false));
  handle<counted_animation> style(new counted_animation(log, 10, 10, 100, true));
  v->start_animation(box.ptr(), image.ptr());
  v->start_animation(box.ptr(), style.ptr());
  EXPECT_EQ(v->animating.length(), 1);  // one listing per element
  // The stoppable animation was started last and so heads the chain. Removing it must leave the
  // other as the head with no successor, and the box must stay listed because something still runs
  // on it.
  v->stop_all_animations();
  EXPECT_EQ(html::animation::chain_of(box.ptr()), image.ptr());
  EXPECT_EQ(image->next.ptr(), nullptr);
  EXPECT_EQ(v->animating.length(), 1);
}

TEST_F(anim_tree, switching_animations_off_stops_them_and_on_steps_them) {
  handle<counted_animation> a(new counted_animation(log, 10, 10, 100, true));
  v->start_animation(box.ptr(), a.ptr());
  v->clock_ms = 1016;
  // Switching on runs a pass at once: the step was due at 1010 and the clock shows 1016, with no
  // separate tick needed.
  v->enable_animations(true);
  EXPECT_EQ(log, (std::vector<std::string>{"start", "step@1016"}));
  v->enable_animations(false);
  EXPECT_EQ(log.back(), "finish");
  EXPECT_TRUE(v->animating.is_empty());
}

// A test view whose window can be hidden.
class hideable_view : public html::test_view {
 public:
  bool hidden = false;
  // A view whose window handle is gone doesn't count as shown either, whatever the hidden flag
  // says.
  bool is_window_shown() const override { return !hidden && has_native_window(); }
};

TEST(animation_step, a_window_animates_only_while_shown_and_painting_turns_animations_on) {
  handle<hideable_view> v(new hideable_view());
  handle<html::document> doc = html::document::create(tool::wchars(u"test:doc"));
  v->set_document(doc.ptr());
  handle<html::element> box = make_element(u"box", doc.ptr(), v.ptr());
  std::vector<std::string> log;
  handle<counted_animation> stoppable(new counted_animation(log, 10, 10, 100, true));
  handle<counted_animation> lasting(new counted_animation(log, 10, 10, 100, false));
  v->clock_ms = 1000;
  v->start_animation(box.ptr(), lasting.ptr());
  v->start_animation(box.ptr(), stoppable.ptr());
  // Drops the two start entries so that the checks below see only what the steps cause.
  log.clear();

  // Hidden: the stoppable one ends, the other waits without a step.
  v->hidden = true;
  v->clock_ms = 1016;
  // False means no further frame is wanted, although the lasting animation is still in the chain.
  EXPECT_FALSE(v->animation_step());
  EXPECT_EQ(log, (std::vector<std::string>{"finish"}));
  EXPECT_EQ(v->animations_enabled, 0);
  v->clock_ms = 1032;
  EXPECT_FALSE(v->animation_step());
  EXPECT_EQ(log.size(), 1u);

  // Shown again: the next tick steps what is left.
  v->hidden = false;
  v->clock_ms = 1048;
  EXPECT_TRUE(v->animation_step());
  EXPECT_EQ(log.back(), "step@1048");
  EXPECT_EQ(v->animations_enabled, 1);

  // A view without a window keeps what it was given; painting switches
  // animations on and runs a pass.
  v->fake_handle = 0;
  v->animations_enabled = 0;
  v->clock_ms = 1064;
  // Nothing ran: the log still ends with the step from 1048, and animations_enabled stays 0.
  EXPECT_FALSE(v->animation_step());
  EXPECT_EQ(log.back(), "step@1048");
  v->render_document(nullptr, false);
  EXPECT_EQ(v->animations_enabled, 1);
  // Guards the index below, since log.size() - 2 would wrap round for a shorter log.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "step@1064");  // then, windowless, everything finishes
  // There is no fixture here to do this. The log is declared after the view and is destroyed
  // before it, so the document is released while the log still exists.
  v->set_document(nullptr);
}

// Removes another animation of its element from the chain when stepped.
class remover : public html::animation {
 public:
  // Holds the victim as a plain pointer; the test's own handle must keep it alive.
  explicit remover(html::animation* victim) : victim_(victim) {}
  int32_t start(html::view*, html::element*, tool::resource*, tool::resource*) override { return 1; }
  int32_t step(html::view* v, html::element* el, uint32_t) override {
    html::animation* head = chain_of(el);
    // Unlink the victim quietly, as another path would.
    if (head == victim_) set_chain(el, victim_->next.ptr());
    // Handles a victim further down the chain. If it was the last one, next becomes null and the
    // loop ends there.
    for (html::animation* a = head; a && a->next; a = a->next.ptr())
      if (a->next.ptr() == victim_) a->next = victim_->next;
    (void)v;
    return 16;
  }

 private:
  html::animation* victim_;
};

// The pass must cope with a chain that changes under it: both animations are due at 1001, but by
// the time the remover returns, the victim is no longer linked.
TEST_F(anim_tree, an_animation_unlinked_during_the_pass_ends_without_a_step) {
  handle<counted_animation> victim(new counted_animation(log, 1, 1, 100));
  v->start_animation(box.ptr(), victim.ptr());
  handle<remover> r(new remover(victim.ptr()));
  v->start_animation(box.ptr(), r.ptr());  // newest first: steps before the victim
  v->clock_ms = 1008;
  v->animation_tick();
  // The log shows neither a step nor a finish for the victim, so the pass leaves an unlinked
  // animation alone.
  EXPECT_EQ(log, (std::vector<std::string>{"start"}));  // never stepped: the other path ends it
}

TEST_F(anim_tree, a_shut_down_view_frees_its_animations) {
  handle<counted_animation> a(new counted_animation(log, 10, 10, 100));
  v->start_animation(box.ptr(), a.ptr());
  v->finish_all_animations();
  EXPECT_EQ(log.back(), "finish");
  EXPECT_EQ(html::animation::chain_of(box.ptr()), nullptr);
}

}  // namespace
