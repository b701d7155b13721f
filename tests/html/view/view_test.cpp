/*
 * Drives a view without a real window, through a test view whose queued work runs when a test
 * calls pump or process_posted. The fixture builds a three-level tree; many tests hang small
 * behaviors on it that log their calls, then compare the log with the expected order. A behavior
 * chain starts at an element's behaviors field and continues through next, so the helpers that
 * prepend make the last attached behavior run first. Other threads may post to the same queues, so
 * tests that read posted_events directly take the view's lock.
 */
#include "html/dom/view.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/names.h"
#include "html/view/posted_event.h"
#include "html/dom/iwindow.h"
#include "html/dom/style.h"
#include "html/view/test_view.h"
#include "html/view/view_table.h"
#include "tool/cabinet.h"

namespace {

using tool::handle;

std::string narrow(tool::wchars s) {
  std::string out;
  for (char16_t c : s) out += char(c);
  return out;
}

// A view over a small tree: document > div#outer > p#inner.
struct view_fixture : ::testing::Test {
  handle<html::test_view> v = html::test_view::create();
  handle<html::document> doc = html::document::create(tool::wchars(u"test:doc"));
  handle<html::element> outer = html::element::create(html::TAG_DIV);
  handle<html::element> inner = html::element::create(html::TAG_P);

  view_fixture() {
    v->set_document(doc.ptr());
    doc->append_child(outer.ptr(), v.ptr());
    outer->append_child(inner.ptr(), v.ptr());
    outer->attributes.set(html::ATTR_ID, tool::wchars(u"outer"));
    inner->attributes.set(html::ATTR_ID, tool::wchars(u"inner"));
    // Emptying the queue here lets the tests expect exact counts, such as a pending_work_count of
    // 0 or 1, from their own posts alone.
    v->pump();  // the content changes of building the tree
  }
  ~view_fixture() override { v->set_document(nullptr); }
};

std::string name_of(html::element* el) {
  if (!el) return "view";
  if (el->is_document()) return "doc";
  return narrow(el->get_id());
}

// A behavior that logs "tag:element:phase" for each event it sees and
// answers `answer`.
class logging_ctl : public html::ctl {
 public:
  // The log is held by reference, so the vector has to outlive any delivery to the behavior. The
  // mask decides which of the three handlers the view calls, and all three end in note.
  logging_ctl(std::vector<std::string>& log, std::string tag, uint32_t mask, bool answer)
      : html::ctl(mask), log_(log), tag_(std::move(tag)), answer_(answer) {}
  bool on_behavior_event(html::view*, html::element* el, html::event& evt) override { return note(el, evt); }
  bool on_mouse(html::view*, html::element* el, html::event& evt) override { return note(el, evt); }
  bool on_key(html::view*, html::element* el, html::event& evt) override { return note(el, evt); }

 private:
  bool note(html::element* el, html::event& evt) {
    log_.push_back(tag_ + ":" + name_of(el) + (evt.is_sinking() ? ":sink" : ":bubble"));
    return answer_;
  }
  std::vector<std::string>& log_;
  std::string tag_;
  bool answer_;
};

handle<html::ctl> attach_logger(html::element* el, std::vector<std::string>& log, const std::string& tag,
                                uint32_t mask = html::ctl::HANDLE_BEHAVIOR_EVENT, bool answer = false) {
  handle<html::ctl> b(new logging_ctl(log, tag, mask, answer));
  // The new behavior goes in front of the existing chain, so attaching "c", "b" and "a" in that
  // order gives calls in the order a, b, c.
  b->next = el->behaviors;
  el->behaviors = b;
  return b;
}

TEST_F(view_fixture, object_defaults) {
  EXPECT_EQ(v->layered, 255);
  EXPECT_EQ(v->ppi_x, int32_t(0x80000000u));
  EXPECT_EQ(v->multi_click_interval(), 400);
  EXPECT_EQ(narrow(v->get_gfx_backend_name()), "{unknown}");
  EXPECT_EQ(v->monitor_rect(), html::test_view::monitor);
}

TEST_F(view_fixture, languages) {
  tool::ustring sys = v->system_language();
  EXPECT_FALSE(sys.is_empty());
  for (char16_t c : sys) EXPECT_FALSE(c >= u'A' && c <= u'Z');
  EXPECT_EQ(v->get_language(), sys);
  EXPECT_TRUE(v->parent_language().is_empty());
  handle<html::test_view> other = html::test_view::create();
  EXPECT_EQ(other->system_language(), sys);  // once per process

  std::vector<std::string> log;
  attach_logger(doc.ptr(), log, "doc");
  v->set_input_language(tool::wchars(u"de-de"));
  v->set_input_language(tool::wchars(u"fr-fr"));
  EXPECT_EQ(narrow(v->get_language()), "fr-fr");
  // Three calls lead to two deliveries, because the repeated fr-fr does not add to the one still
  // waiting. Each delivery is logged at the document once sinking and once bubbling, which makes
  // four entries.
  v->set_input_language(tool::wchars(u"fr-fr"));
  v->pump();
  // Posted with replacement: equal data replaces, other data stays.
  EXPECT_EQ(log, (std::vector<std::string>{"doc:doc:sink", "doc:doc:bubble", "doc:doc:sink", "doc:doc:bubble"}));
}

TEST_F(view_fixture, capture_focus_scope_and_frames) {
  v->set_capture(outer.ptr());
  // Releasing depends on the holder: inner does not hold the capture, so outer keeps it.
  v->release_capture(inner.ptr());
  EXPECT_EQ(v->get_capture(), outer.ptr());
  v->release_capture(outer.ptr());
  EXPECT_EQ(v->get_capture(), nullptr);

  v->set_focus_scope(doc.ptr());
  EXPECT_EQ(v->get_focus_scope(), nullptr);
  v->set_focus_scope(outer.ptr());
  EXPECT_EQ(v->get_focus_scope(), outer.ptr());

  EXPECT_TRUE(v->request_animation_frame());
  // A second request answers false while one is outstanding. The tick uses up the request,
  // although it answers false itself, so the next request answers true again.
  EXPECT_FALSE(v->request_animation_frame());
  EXPECT_FALSE(v->animation_tick());
  EXPECT_TRUE(v->request_animation_frame());
}

TEST_F(view_fixture, post_functor_once_schedules_but_does_not_queue_twice) {
  int runs = 0;
  handle<tool::functor> f(new tool::function_functor([&] {
    ++runs;
    return true;
  }));
  EXPECT_TRUE(v->post_functor(f, true));
  int32_t scheduled = v->schedule_count;
  // The second post answers false because the same functor object still waits, yet it raises the
  // schedule count by one. A caller can thus rely on a pump being scheduled even when nothing new
  // was queued.
  EXPECT_FALSE(v->post_functor(f, true));
  EXPECT_EQ(v->schedule_count, scheduled + 1);
  v->pump();
  EXPECT_EQ(runs, 1);
}

TEST_F(view_fixture, functors_that_answer_false_run_again_only_when_requeued) {
  int runs = 0;
  // The flag of process_posted decides what becomes of a functor that answers false: true puts it
  // back for a later call, false lets it go. A requeued functor waits for the next call instead of
  // running again in the same one. Here runs goes 1, 2, 3, and the third call answers true because
  // 3 >= 3, so the functor is done whatever the flag says.
  v->post_functor(handle<tool::functor>(new tool::function_functor([&] { return ++runs >= 3; })), false);
  v->process_posted(true);
  EXPECT_EQ(runs, 1);
  v->process_posted(true);
  EXPECT_EQ(runs, 2);
  v->process_posted(false);
  EXPECT_EQ(runs, 3);
  v->post_functor(handle<tool::functor>(new tool::function_functor([&] { return ++runs, false; })), false);
  v->process_posted(false);
  v->process_posted(true);
  EXPECT_EQ(runs, 4);  // released after the one call without requeue
}

TEST_F(view_fixture, a_closing_view_releases_functors_uncalled) {
  int runs = 0;
  v->post_functor(handle<tool::functor>(new tool::function_functor([&] { return ++runs, true; })), false);
  v->closing = 1;
  v->process_posted(true);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(v->pending_work_count(), 0);
}

TEST_F(view_fixture, call_in_ui_thread_on_the_view_thread_answers_the_result) {
  // On the view's own thread the function's answer comes straight back. Nothing pumps in this
  // test, so the call cannot have waited in the queue.
  EXPECT_FALSE(v->call_in_ui_thread([] { return false; }));
  EXPECT_TRUE(v->call_in_ui_thread([] { return true; }));
}

TEST_F(view_fixture, call_in_ui_thread_from_another_thread_runs_on_the_view_thread) {
  std::thread::id ran_on;
  std::atomic<bool> answered{false};
  bool result = false;
  std::thread worker([&] {
    // The worker blocks in this call until the view's thread pumps, so the main thread pumps until
    // answered is set and joins only then. Joining first would leave nobody to run the function.
    // result is a plain bool and is read after the join.
    result = v->call_in_ui_thread([&] {
      ran_on = std::this_thread::get_id();
      return false;  // the answer says only that it ran
    });
    answered = true;
  });
  while (!answered) v->pump();
  worker.join();
  EXPECT_TRUE(result);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST_F(view_fixture, a_timed_out_call_is_withdrawn_and_never_runs) {
  v->call_timeout = 30;
  std::atomic<int> runs{0};
  bool result = true;
  std::thread worker([&] {
    // The function refers to a local of the worker's lambda, which is gone once the worker ends.
    // If the timed-out call stayed in the queue, the later pump would read a dead stack slot.
    // result starts as true, so the false answer has to come from the call.
    int on_stack = 7;
    result = v->call_in_ui_thread([&runs, &on_stack] {
      runs += on_stack;
      return true;
    });
  });
  worker.join();  // nobody pumped: the call timed out
  EXPECT_FALSE(result);
  v->pump();
  EXPECT_EQ(runs, 0);
}

TEST_F(view_fixture, post_function_queues_even_on_the_view_thread) {
  int runs = 0;
  v->post_function([&] { return ++runs, false; }, false);
  EXPECT_EQ(runs, 0);
  v->pump();
  v->pump();
  EXPECT_EQ(runs, 1);  // answers true once done: not run again
}

TEST_F(view_fixture, dispatch_order_of_a_bubbling_behavior_event) {
  std::vector<std::string> log;
  attach_logger(doc.ptr(), log, "b");
  attach_logger(outer.ptr(), log, "b");
  attach_logger(inner.ptr(), log, "b");
  handle<html::ctl> vb(new logging_ctl(log, "vb", html::ctl::HANDLE_BEHAVIOR_EVENT, false));
  v->attach_behavior(vb.ptr());
  html::event_behavior evt(inner.ptr(), inner.ptr(), html::BEHAVIOR_CUSTOM, 0);
  // With inner as target, the event first sinks from the document to inner and then bubbles back
  // up. A behavior attached to the view brackets the whole walk: it is asked first and last, both
  // times with the document as element. Each logger answers false, and so does send_event.
  EXPECT_FALSE(v->send_event(evt));
  EXPECT_EQ(log, (std::vector<std::string>{"vb:doc:sink", "b:doc:sink", "b:outer:sink", "b:inner:sink",
                                           "b:inner:bubble", "b:outer:bubble", "b:doc:bubble", "vb:doc:bubble"}));
  v->detach_behavior(vb.ptr());
}

TEST_F(view_fixture, a_non_bubbling_event_reaches_only_its_target) {
  std::vector<std::string> log;
  attach_logger(outer.ptr(), log, "b");
  attach_logger(inner.ptr(), log, "b", html::ctl::HANDLE_BEHAVIOR_EVENT, true);
  handle<html::ctl> vb(new logging_ctl(log, "vb", html::ctl::HANDLE_BEHAVIOR_EVENT, false));
  v->attach_behavior(vb.ptr());
  // A load event skips the sinking phase and the ancestors, so neither outer nor the view's
  // behavior is asked, and the target sees it once, in the bubbling phase. Its true answer becomes
  // that of send_event.
  html::event_behavior load(inner.ptr(), inner.ptr(), html::BEHAVIOR_LOAD, 0);
  EXPECT_TRUE(v->send_event(load));
  EXPECT_EQ(log, (std::vector<std::string>{"b:inner:bubble"}));
  v->detach_behavior(vb.ptr());
}

TEST_F(view_fixture, every_subscribed_behavior_sees_the_event) {
  std::vector<std::string> log;
  attach_logger(inner.ptr(), log, "first", html::ctl::HANDLE_MOUSE, true);
  attach_logger(inner.ptr(), log, "second", html::ctl::HANDLE_MOUSE, true);
  attach_logger(inner.ptr(), log, "keys", html::ctl::HANDLE_KEY, true);
  html::event_mouse m(inner.ptr(), html::MOUSE_DOWN);
  // A true answer does not end the walk, so both mouse behaviors are called; the third is passed
  // over because its mask holds only keys.
  EXPECT_TRUE(v->on_mouse_event(inner.ptr(), m));
  EXPECT_EQ(log.size(), 2u);

  log.clear();
  inner->state.add(html::STATE_DISABLED, 0);
  html::event_key k(inner.ptr(), 0, 65, 0);
  // The "keys" logger would answer true if it were asked, so the false answer and the empty log
  // show that a disabled element gets no key events.
  EXPECT_FALSE(v->on_key_event(inner.ptr(), k));
  EXPECT_TRUE(log.empty());
  attach_logger(inner.ptr(), log, "b");
  html::event_behavior b(inner.ptr(), inner.ptr(), html::BEHAVIOR_CUSTOM, 0);
  v->on_behavior_event(inner.ptr(), b);
  EXPECT_EQ(log.size(), 1u);  // behavior events reach disabled elements
}

// Logs value reads and writes and size notices; answers values when asked
// to.
class value_ctl : public html::ctl {
 public:
  value_ctl(std::vector<std::string>& log, std::string tag, uint32_t mask, bool answer)
      : html::ctl(mask), log_(log), tag_(std::move(tag)), answer_(answer) {}
  // The layout flag is read at the moment of the call, so the suffix " laid out" records whether
  // the view had laid the element out before asking. out is written only together with a true
  // answer; otherwise it is left to the next behavior or to the element itself.
  bool get_value(html::view*, html::element* el, tool::value& out) override {
    log_.push_back(tag_ + " get" + (el->flags & html::EF_LAYOUT_VALID ? " laid out" : ""));
    if (answer_) out = tool::value::from_string(tool::ustring(u"from behavior"));
    return answer_;
  }
  bool set_value(html::view*, html::element* el, const tool::value& val) override {
    log_.push_back(tag_ + " set " + narrow(val.to_string()) +
                   (el->flags & html::EF_LAYOUT_VALID ? " laid out" : ""));
    return answer_;
  }
  void on_size(html::view*, html::element*) override { log_.push_back(tag_ + " size"); }

 private:
  std::vector<std::string>& log_;
  std::string tag_;
  bool answer_;
};

// The default mask of 0 is enough for values: get_value and set_value are called even so, while
// size notices need HANDLE_SIZE.
void attach_value_ctl(html::element* el, std::vector<std::string>& log, const std::string& tag, bool answer,
                      uint32_t mask = 0) {
  handle<html::ctl> b(new value_ctl(log, tag, mask, answer));
  b->next = el->behaviors;
  el->behaviors = b;
}

// Values go to the behaviors in chain order, the element being laid out
// first; the first that answers wins, else the element's own value.
TEST_F(view_fixture, values_go_through_the_behaviors_of_a_laid_out_element) {
  std::vector<std::string> log;
  handle<html::element> field = html::element::create(html::TAG_INPUT);
  field->attributes.set(html::ATTR_VALUE, tool::wchars(u"attr"));
  outer->append_child(field.ptr(), v.ptr());
  attach_value_ctl(field.ptr(), log, "second", false);
  attach_value_ctl(field.ptr(), log, "first", false);
  // Clearing the flag makes the layout stale, so the suffix in the log can only come from a layout
  // done by native_get_value.
  field->flags &= ~html::EF_LAYOUT_VALID;
  tool::value out;
  ASSERT_TRUE(v->native_get_value(field.ptr(), out, true));
  EXPECT_EQ(narrow(out.to_string()), "attr") << "none answered: the value attribute";
  EXPECT_EQ(log, (std::vector<std::string>{"first get laid out", "second get laid out"}));

  log.clear();
  EXPECT_TRUE(v->set_value(field.ptr(), tool::value::from_string(tool::ustring(u"typed")), true));
  // Then the changed "value" attribute offers its text to them again.
  EXPECT_EQ(log, (std::vector<std::string>{"first set typed laid out", "second set typed laid out",
                                           "first set typed laid out", "second set typed laid out"}));
  EXPECT_EQ(narrow(html::element::attr_text(field.ptr(), html::ATTR_VALUE)), "typed");
  EXPECT_TRUE(field->get_value_via_view(v.ptr(), out, true));
  EXPECT_EQ(narrow(out.to_string()), "typed");

  // A paragraph takes text unless only attributes may change.
  EXPECT_FALSE(v->native_set_value(inner.ptr(), tool::value::from_string(tool::ustring(u"words")), true));
  EXPECT_TRUE(inner->set_value_via_view(v.ptr(), tool::value::from_string(tool::ustring(u"words")), false));
  EXPECT_TRUE(v->native_get_value(inner.ptr(), out, false));
  EXPECT_EQ(narrow(out.to_string()), "words");

  // The first behavior that answers ends the walk.
  log.clear();
  attach_value_ctl(field.ptr(), log, "answering", true);
  ASSERT_TRUE(v->get_value(field.ptr(), out, true));
  EXPECT_EQ(narrow(out.to_string()), "from behavior");
  EXPECT_TRUE(v->native_set_value(field.ptr(), tool::value::from_int(3), false));
  EXPECT_EQ(log, (std::vector<std::string>{"answering get laid out", "answering set 3 laid out"}));
  EXPECT_EQ(narrow(html::element::attr_text(field.ptr(), html::ATTR_VALUE)), "typed") << "taken by the behavior";
}

// A size notice reaches every behavior subscribed to sizes, with no early
// stop; only such a behavior makes the plain view want the notices.
TEST_F(view_fixture, size_notices_reach_every_subscribed_behavior) {
  std::vector<std::string> log;
  EXPECT_FALSE(v->wants_size_events(inner.ptr()));
  // Each attach prepends, so the chain becomes a, b, c. The middle one subscribes to the mouse
  // only and is passed over, which leaves a and c.
  attach_value_ctl(inner.ptr(), log, "c", false, html::ctl::HANDLE_SIZE);
  attach_value_ctl(inner.ptr(), log, "b", false, html::ctl::HANDLE_MOUSE);
  attach_value_ctl(inner.ptr(), log, "a", false, html::ctl::HANDLE_SIZE);
  EXPECT_TRUE(v->wants_size_events(inner.ptr()));
  v->on_size_event(inner.ptr());
  EXPECT_EQ(log, (std::vector<std::string>{"a size", "c size"}));
}

// Moves its element out of the view when it handles an event.
class leaving_ctl : public html::ctl {
 public:
  explicit leaving_ctl(int& calls) : html::ctl(HANDLE_MOUSE), calls_(calls) {}
  bool on_mouse(html::view* v, html::element* el, html::event&) override {
    ++calls_;
    el->parent_element()->remove_child(el, true, v);
    return true;
  }
  int& calls_;
};

TEST_F(view_fixture, delivery_stops_when_the_element_leaves_the_view) {
  int calls = 0;
  handle<html::ctl> second(new leaving_ctl(calls));
  handle<html::ctl> first(new leaving_ctl(calls));
  // Both behaviors are alike and each would count itself, so calls would be 2 if the walk went on
  // after the first had removed the element. The view therefore has to check between behaviors
  // whether the element is still its own. The fixture's handle keeps inner alive once it has left
  // the tree.
  first->next = second;
  inner->behaviors = first;
  html::event_mouse m(inner.ptr(), html::MOUSE_DOWN);
  EXPECT_TRUE(v->on_mouse_event(inner.ptr(), m));
  EXPECT_EQ(calls, 1);
}

TEST_F(view_fixture, posting_once_replaces_an_equal_waiting_event) {
  std::vector<std::string> log;
  attach_logger(inner.ptr(), log, "b");
  // The names set the two events apart; both have the same target and command. The three posts
  // leave two entries: the second post of a replaces the waiting one with reason 1 and stands at
  // the end, so the queue reads b with 0, then a with 9.
  html::event_behavior a(inner.ptr(), inner.ptr(), html::BEHAVIOR_CUSTOM, 1);
  a.name = u"a";
  html::event_behavior b(inner.ptr(), inner.ptr(), html::BEHAVIOR_CUSTOM, 0);
  b.name = u"b";
  v->post_event(a, true);
  v->post_event(b, true);
  a.reason_code = 9;  // the reason is not compared
  v->post_event(a, true);
  std::vector<int32_t> order;
  {
    tool::cs_guard g(v->lock);
    for (const auto& e : v->posted_events) order.push_back(e->reason_code);
  }
  EXPECT_EQ(order, (std::vector<int32_t>{0, 9}));
}

// Refuses "change" events in the sinking phase.
class refusing_ctl : public html::ctl {
 public:
  refusing_ctl() : html::ctl(HANDLE_BEHAVIOR_EVENT) {}
  bool on_behavior_event(html::view*, html::element*, html::event& evt) override {
    if (evt.cmd() == html::BEHAVIOR_CHANGE) evt.type |= html::event_cancelled;
    return false;
  }
};

TEST_F(view_fixture, input_changes_are_dropped_when_refused_or_engine_made) {
  html::event_behavior value_changed(inner.ptr(), inner.ptr(), html::BEHAVIOR_EDIT_VALUE_CHANGED, 0);
  inner->flags |= html::EF_MANAGED_CHILDREN;
  v->post_event(value_changed, false);
  EXPECT_EQ(v->pending_work_count(), 0);
  inner->flags &= ~html::EF_MANAGED_CHILDREN;
  // An editor inside a script's "update" marks the second flag word.
  inner->flags2 |= 0x20000u;
  v->post_event(value_changed, false);
  EXPECT_EQ(v->pending_work_count(), 0);
  inner->flags2 &= ~0x20000u;
  v->post_event(value_changed, false);
  EXPECT_EQ(v->pending_work_count(), 1);

  handle<html::ctl> refuse(new refusing_ctl);
  v->attach_behavior(refuse.ptr());
  // Posting an input change first offers a "change" event to the behaviors. The refusing one
  // cancels it, so the state change is dropped and the count stays at 1, which is the value change
  // queued above.
  html::event_behavior state_changed(inner.ptr(), inner.ptr(), html::BEHAVIOR_BUTTON_STATE_CHANGED, 0);
  v->post_event(state_changed, false);
  EXPECT_EQ(v->pending_work_count(), 1);
  v->detach_behavior(refuse.ptr());
}

// Posts a further event from each delivery, `left` times.
class reposting_ctl : public html::ctl {
 public:
  explicit reposting_ctl(int left) : html::ctl(HANDLE_BEHAVIOR_EVENT), left_(left) {}
  bool on_behavior_event(html::view* v, html::element* el, html::event& evt) override {
    // Sinking deliveries are skipped so that each event counts once. The further event is posted
    // from inside the delivery, so it joins the queue while the view is draining it.
    if (evt.is_sinking() || evt.cmd() != html::BEHAVIOR_CUSTOM) return false;
    ++seen;
    if (left_-- > 0) v->post_event(html::event_behavior(el, el, html::BEHAVIOR_CUSTOM, 0), false);
    return true;
  }
  int seen = 0;

 private:
  int left_;
};

TEST_F(view_fixture, a_drain_makes_at_most_32_passes) {
  handle<reposting_ctl> b(new reposting_ctl(40));
  inner->behaviors = b;
  v->post_event(html::event_behavior(inner.ptr(), inner.ptr(), html::BEHAVIOR_CUSTOM, 0), false);
  // Each pass delivers one event, which posts the next. The first drain ends after 32 passes with
  // one event waiting. The first post and 40 reposts make 41 events, so the second drain delivers
  // the remaining 9. The limit keeps a behavior that reposts for ever from holding the thread.
  v->process_posted(true);
  EXPECT_EQ(b->seen, 32);
  EXPECT_EQ(v->pending_work_count(), 1);
  v->process_posted(true);
  EXPECT_EQ(b->seen, 41);
}

TEST_F(view_fixture, an_animation_end_waits_while_animations_run) {
  std::vector<std::string> log;
  attach_logger(inner.ptr(), log, "b");
  // The event stays queued while this counter is not zero. It is delayed, not dropped, and the
  // drain after the reset delivers it.
  v->animations_running = 1;
  v->post_event(html::event_behavior(inner.ptr(), inner.ptr(), html::BEHAVIOR_ANIMATION, 0), false);
  v->process_posted(true);
  EXPECT_TRUE(log.empty());
  v->animations_running = 0;
  v->process_posted(true);
  EXPECT_FALSE(log.empty());
}

// Records the reason of each "contentchange" an element handles by default.
class change_view : public html::test_view {
 public:
  static handle<change_view> create() { return handle<change_view>(new change_view()); }
  std::vector<std::string> seen;
  bool on_behavior_event_default(html::element* el, html::event_behavior& evt) override {
    if (evt.cmd() == html::BEHAVIOR_CONTENT_CHANGED)
      seen.push_back(name_of(el) + "=" + std::to_string(evt.reason_code) + (evt.is_sinking() ? "~" : ""));
    return false;
  }
};

TEST_F(view_fixture, default_style_is_made_once) {
  html::style* s = v->default_style();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s, v->default_style());
  EXPECT_EQ(narrow(s->character.font_family.chars()), "Verdana");
  EXPECT_EQ(s->character.font_size.points(), 10.0);
  // Opaque black (the colour word keeps transparency in its top byte).
  EXPECT_EQ(s->character.color.to_argb().word(), 0xFF000000u);
  EXPECT_EQ(s->character.color.flags, 0u);
  EXPECT_NE(s->character.direction, html::direction_rtl);
  handle<html::test_view> rtl = html::test_view::create();
  // The direction is set before the first call of default_style, because the style is made once
  // and later calls return the same object.
  rtl->rtl = 1;
  EXPECT_EQ(rtl->default_style()->character.direction, html::direction_rtl);
}

TEST_F(view_fixture, mounted_archives_serve_the_rest_of_the_url) {
  handle<tool::cabinet> app(new tool::cabinet());
  tool::array<uint8_t> bytes;
  bytes.push('h');
  app->add_item(tool::string("index.htm"), std::move(bytes), false);
  handle<html::test_view> parent = html::test_view::create();
  parent->mount(tool::wchars(u"app:"), app.ptr());
  v->set_parent_view(parent.ptr());
  struct serve_case {
    const char* name;
    html::view* from;
    const char16_t* url;
    bool served;
    size_t length;
  };
  const serve_case cases[] = {
      {"a file of the archive", parent.ptr(), u"app:/index.htm", true, 1},
      {"a missing file is served empty", parent.ptr(), u"app:/none.htm", true, 0},
      {"no prefix matches", parent.ptr(), u"other:/index.htm", false, 0},
      {"the parent view serves a child", v.ptr(), u"app:/index.htm", true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tool::array<uint8_t> out;
    // The stale byte shows that serving replaces the buffer instead of adding to it: the archive's
    // file gives length 1, not 2, and the missing file gives 0. When nothing is served, the
    // content of out is not checked.
    out.push('x');
    ASSERT_EQ(c.from->serve_mounted(tool::wchars(c.url), out), c.served);
    if (c.served) {
      EXPECT_EQ(size_t(out.length()), c.length);
    }
  }
  // v belongs to the fixture and outlives the local parent, so the link is cut before the parent
  // goes.
  v->set_parent_view(nullptr);
}

TEST_F(view_fixture, a_window_handle_registers_the_view_until_cleared) {
  // The value needs 39 bits, so a handle cut to 32 bits would not read back equal.
  const uintptr_t handle_value = 0x7F00001234ull;
  v->set_hwnd(handle_value);
  EXPECT_EQ(v->get_hwnd(), handle_value);
  EXPECT_EQ(html::from_hwnd(handle_value).ptr(), v.ptr());
  v->set_hwnd(0);
  EXPECT_EQ(v->get_hwnd(), 0u);
  EXPECT_EQ(html::from_hwnd(handle_value).ptr(), nullptr);
}

// A popup window that shows `owner` placed against `anchor_el`.
class fake_popup : public html::iwindow {
 public:
  // The elements are held as plain pointers, so a test has to keep them alive as long as the popup
  // is in the view's list.
  fake_popup(html::element* owner, html::element* anchor_el, bool shown) : owner_(owner), anchor_(anchor_el), shown_(shown) {
    set_window_type(POPUP);
  }
  html::element* owner_element() const override { return owner_; }
  html::element* anchor() const override { return anchor_; }
  bool is_window_shown() const override { return shown_; }

 private:
  html::element* owner_;
  html::element* anchor_;
  bool shown_;
};

TEST_F(view_fixture, popup_queries_read_the_shown_popups_newest_first) {
  handle<html::element> menu = html::element::create(html::TAG_DIV);
  v->popup_windows.push(handle<html::iwindow>(new fake_popup(menu.ptr(), outer.ptr(), true)));
  v->popup_windows.push(handle<html::iwindow>(new fake_popup(menu.ptr(), inner.ptr(), true)));
  v->popup_windows.push(handle<html::iwindow>(new fake_popup(inner.ptr(), outer.ptr(), false)));
  // menu has two shown popups, and the newer one, placed at inner, wins. For outer the newest
  // popup is the hidden one that shows inner; it is skipped, and the older one gives menu.
  EXPECT_EQ(v->popup_anchor_of(menu.ptr()), inner.ptr());
  EXPECT_EQ(v->popup_of_anchor(outer.ptr()), menu.ptr());
  EXPECT_EQ(v->popup_of_anchor(doc.ptr()), nullptr);
  EXPECT_FALSE(v->has_shown_popup(menu.ptr()));  // not in popup state
  menu->state.add(html::STATE_POPUP, 0);
  EXPECT_TRUE(v->has_shown_popup(menu.ptr()));
  inner->state.add(html::STATE_POPUP, 0);
  EXPECT_FALSE(v->has_shown_popup(inner.ptr()));  // its window is hidden
  // The list is emptied while menu is still alive, because the view outlives this test body and
  // the popups hold plain pointers to menu.
  v->popup_windows.release();
}

// Counts the accessibility notifications.
class accessible_view : public html::test_view {
 public:
  static handle<accessible_view> create() { return handle<accessible_view>(new accessible_view()); }
  std::vector<html::element*> notified;
  void on_accessibility_event(html::element* el) override { notified.push_back(el); }
};

TEST(view_live_regions, a_changed_live_region_posts_one_notice_with_its_setting) {
  handle<accessible_view> v = accessible_view::create();
  handle<html::document> doc = html::document::create(tool::wchars(u"test:doc"));
  v->set_document(doc.ptr());
  struct live_case {
    const char16_t* aria_live;
    int32_t posted_reason;  // -1: nothing posted
  };
  const live_case cases[] = {{u"assertive", 2}, {u"polite", 1}, {u"off", -1}, {nullptr, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.aria_live ? narrow(tool::wchars(c.aria_live)) : "none");
    handle<html::element> region = html::element::create(html::TAG_DIV);
    doc->append_child(region.ptr(), v.ptr());
    if (c.aria_live) region->attributes.set(html::attribute_id("aria-live"), tool::wchars(c.aria_live));
    for (int i = 0; i < 2; ++i) {
      html::event_behavior changed(region.ptr(), region.ptr(), html::BEHAVIOR_CONTENT_CHANGED, 0);
      v->on_behavior_event(region.ptr(), changed);
    }
    std::vector<int32_t> reasons;
    {
      tool::cs_guard g(v->lock);
      // The loop over the cases does not pump, so notices of earlier regions are still queued; the
      // target check keeps each case to its own region.
      for (const auto& e : v->posted_events)
        if (e->cmd() == html::BEHAVIOR_LIVE_REGION_CHANGED && e->target.ptr() == region.ptr())
          reasons.push_back(e->reason_code);
    }
    if (c.posted_reason < 0) {
      EXPECT_TRUE(reasons.empty());
    } else {
      EXPECT_EQ(reasons, std::vector<int32_t>{c.posted_reason});
    }
  }
  // A sinking content change is not a change notification.
  v->pump();
  handle<html::element> region = html::element::create(html::TAG_DIV);
  doc->append_child(region.ptr(), v.ptr());
  region->attributes.set(html::attribute_id("aria-live"), tool::wchars(u"polite"));
  html::event_behavior sinking(region.ptr(), region.ptr(), html::BEHAVIOR_CONTENT_CHANGED | html::event_sinking, 0);
  v->on_behavior_event(region.ptr(), sinking);
  {
    tool::cs_guard g(v->lock);
    EXPECT_EQ(v->posted_events.length(), 0);
  }

  // The second element given to the event, here doc, is the one reported to accessibility, not the
  // region that the event is delivered to. The content changes above reported nothing, since the
  // list holds just this entry.
  html::event_behavior checked(region.ptr(), doc.ptr(), html::BEHAVIOR_CHECKED_SIBLING, 0);
  v->on_behavior_event(region.ptr(), checked);
  EXPECT_EQ(v->notified, std::vector<html::element*>{doc.ptr()});
  v->set_document(nullptr);
}

TEST(view_content_changes, a_parent_gets_the_union_of_its_changed_children) {
  handle<change_view> v = change_view::create();
  handle<html::document> doc = html::document::create(tool::wchars(u"test:doc"));
  v->set_document(doc.ptr());
  handle<html::element> parent = html::element::create(html::TAG_DIV);
  handle<html::element> a = html::element::create(html::TAG_P);
  handle<html::element> b = html::element::create(html::TAG_P);
  parent->attributes.set(html::ATTR_ID, tool::wchars(u"parent"));
  a->attributes.set(html::ATTR_ID, tool::wchars(u"a"));
  b->attributes.set(html::ATTR_ID, tool::wchars(u"b"));
  doc->append_child(parent.ptr(), v.ptr());
  parent->append_child(a.ptr(), v.ptr());
  parent->append_child(b.ptr(), v.ptr());
  v->seen.clear();
  v->process_posted(true);
  v->seen.clear();
  v->request_relayout(a.ptr(), 1);
  v->request_relayout(b.ptr(), 4);
  // 0x12 & 0x0F leaves 2, which joins the 1 and 4 of the children: 1 | 2 | 4 = 7. a and b keep
  // their own reasons in the log, then the parent's 7 appears; the last four entries follow one
  // event down from doc to parent and up again.
  v->request_relayout(parent.ptr(), 0x12);  // only the low four bits count
  v->process_posted(true);
  EXPECT_EQ(v->seen, (std::vector<std::string>{"a=1", "b=4", "parent=7", "doc=7~", "parent=7~", "parent=7", "doc=7"}));
  v->set_document(nullptr);
}

TEST_F(view_fixture, four_threads_post_events_functors_and_calls_while_the_view_pumps) {
  constexpr int threads = 4;
  constexpr int per_thread = 2500;
  std::vector<std::vector<int>> functor_order(threads);
  std::vector<std::vector<int>> event_order(threads);
  std::atomic<int> off_thread{0};
  std::atomic<int> calls{0};
  std::atomic<int> finished{0};
  const std::thread::id view_thread = std::this_thread::get_id();

  class order_ctl : public html::ctl {
   public:
    explicit order_ctl(std::vector<std::vector<int>>& o) : html::ctl(HANDLE_BEHAVIOR_EVENT), order(o) {}
    bool on_behavior_event(html::view*, html::element*, html::event& evt) override {
      // The reason packs the thread number above the low 16 bits and the index into them: thread 3
      // with index 7 sends 0x30007, which puts 7 into order[3]. An index stays below 2500 and so
      // never reaches the upper half.
      if (!evt.is_sinking() && evt.cmd() == html::BEHAVIOR_CUSTOM) order[evt.reason() >> 16].push_back(evt.reason() & 0xFFFF);
      return true;
    }
    std::vector<std::vector<int>>& order;
  };
  inner->behaviors = handle<html::ctl>(new order_ctl(event_order));

  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < per_thread; ++i) {
        v->post_event(html::event_behavior(inner.ptr(), inner.ptr(), html::BEHAVIOR_CUSTOM, (t << 16) | i), false);
        v->post_functor(handle<tool::functor>(new tool::function_functor([&, t, i] {
                          if (std::this_thread::get_id() != view_thread) ++off_thread;
                          functor_order[t].push_back(i);
                          return true;
                        })),
                        false);
        // The indexes 0, 250 and so on up to 2250 make 10 calls per thread and 40 in all. Each
        // call holds its worker until the view has run it, so blocking calls are mixed in with the
        // plain posts.
        if (i % 250 == 0)
          v->call_in_ui_thread([&] {
            if (std::this_thread::get_id() != view_thread) ++off_thread;
            ++calls;
            return true;
          });
      }
      // Raised after the worker's last post, so once it reads 4 nothing more can be queued, and a
      // pending count of 0 then means that all work is done. The join has to come after that loop,
      // because a worker inside call_in_ui_thread needs the pump.
      ++finished;
    });
  while (finished < threads || v->pending_work_count() != 0) v->pump();
  for (auto& w : workers) w.join();
  v->pump();
  EXPECT_EQ(off_thread, 0);
  EXPECT_EQ(calls, threads * per_thread / 250);
  for (int t = 0; t < threads; ++t) {
    ASSERT_EQ(int(functor_order[t].size()), per_thread);
    ASSERT_EQ(int(event_order[t].size()), per_thread);
    for (int i = 0; i < per_thread; ++i) {
      ASSERT_EQ(functor_order[t][i], i);
      ASSERT_EQ(event_order[t][i], i);
    }
  }
}

TEST(view_shutdown, a_released_view_frees_what_it_still_queues) {
  std::atomic<int> alive{0};
  struct counted {
    std::atomic<int>* n;
    explicit counted(std::atomic<int>* c) : n(c) { ++*n; }
    // Copies have to count too, since each functor captures its own copy of c and each destructor
    // takes one off. Without this the count would fall below zero.
    counted(const counted& o) : n(o.n) { ++*n; }
    ~counted() { --*n; }
  };
  {
    handle<html::test_view> v = html::test_view::create();
    handle<html::document> doc = html::document::create(tool::wchars(u"test:doc"));
    v->set_document(doc.ptr());
    counted c(&alive);
    // Nothing pumps in this block, so the ten functors are never called. Together with c they keep
    // at least 11 objects alive, and alive can end at 0 only if the view releases its queue when
    // it goes.
    for (int i = 0; i < 10; ++i) v->post_functor(handle<tool::functor>(new tool::function_functor([c] { return true; })), false);
    handle<html::element> target = html::element::create(html::TAG_DIV);
    doc->append_child(target.ptr(), v.ptr());
    v->post_event(html::event_behavior(target.ptr(), target.ptr(), html::BEHAVIOR_CUSTOM, 0), false);
    target->parent_element()->remove_child(target.ptr(), true, v.ptr());
    target = nullptr;  // the target dies while queued: the copy keeps it
    v->set_document(nullptr);
  }
  EXPECT_EQ(alive, 0);
}

}  // namespace
