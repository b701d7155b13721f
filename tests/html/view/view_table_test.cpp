/*
 * Checks the process-wide table that maps window handles to views: lookup, misses, removal, and
 * the two broadcasts that walk its entries. Tests enter views through the registered helper, which
 * takes them out when the test ends, so that the shared table carries nothing into the next test.
 * Both broadcasts start at the newest entry; the posting one goes on to the oldest, while the
 * sending one stops at the view that handled the event and can cross to a view's own thread.
 */
#include "html/view/view_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/html/view/view_helpers.h"
#include "tool/async_dispatch.h"

using namespace test_support;
using tool::handle;

namespace {

struct fake_event : html::event_behavior {
  fake_event() : html::event_behavior(nullptr, nullptr, 0, 0) {}
};

// A thread that owns its views' queues and pumps them until stopped.
class view_thread {
 public:
  // The thread sets each view's dispatcher to its own before it raises ready_, and the constructor
  // waits for that flag. Without the wait a test could send an event before the views belonged to
  // this thread.
  explicit view_thread(std::vector<logging_view*> views) : views_(std::move(views)) {
    thread_ = std::thread([this] {
      handle<tool::async::dispatch> d = tool::async::dispatch::current();
      for (logging_view* v : views_) v->dispatcher = d;
      ready_ = true;
      while (!stop_) {
        for (logging_view* v : views_) v->pump(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    while (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~view_thread() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::vector<logging_view*> views_;
  std::atomic<bool> ready_{false}, stop_{false};
  std::thread thread_;
};

// Enters views under windows for one test and takes them out again.
struct registered {
  std::vector<html::window_handle> windows;
  void add(html::window_handle w, html::view* v) {
    html::attach_view_to_hwnd(w, v);
    windows.push_back(w);
  }
  // A handle that a test has already detached, such as 302 below, is detached again here, so
  // detaching an absent handle has to be harmless. Declared after the view handles, the struct is
  // destroyed before them, while the views still live.
  ~registered() {
    for (auto w : windows) html::detach_view_from_hwnd(w);
  }
};

}  // namespace

TEST(view_table, finds_views_by_their_64_bit_window_handle) {
  call_log log;
  handle<logging_view> a = logging_view::create("a", log), b = logging_view::create("b", log);
  // Adding 2^32 turns 0x7F1234567890 into 0x7F1334567890, so a key cut to 32 bits would be
  // 0x34567890 for both.
  const html::window_handle wa = 0x00007F12'3456'7890, wb = 0x00007F12'3456'7890 + (uint64_t(1) << 32);
  registered reg;
  reg.add(wa, a.ptr());
  reg.add(wb, b.ptr());  // same low 32 bits: must not collide
  EXPECT_EQ(html::from_hwnd(wa).ptr(), a.ptr());
  EXPECT_EQ(html::from_hwnd(wb).ptr(), b.ptr());
  EXPECT_EQ(html::from_hwnd(0x1234).ptr(), nullptr);

  handle<html::view> out(a.ptr());
  {
    // find_by_hwnd is called with the table's lock held; the block ends the hold before the detach
    // below.
    tool::cs_guard guard(html::views_lock());
    EXPECT_FALSE(html::find_by_hwnd(0x1234, out));
  }
  EXPECT_EQ(out.ptr(), a.ptr());  // untouched on a miss

  html::detach_view_from_hwnd(wa);
  EXPECT_EQ(html::from_hwnd(wa).ptr(), nullptr);
  html::attach_view_to_hwnd(wa, b.ptr());
  EXPECT_EQ(html::from_hwnd(wa).ptr(), b.ptr());
}

TEST(view_table, post_event_to_all_goes_from_the_last_entered_view_to_the_first) {
  call_log log;
  handle<logging_view> a = logging_view::create("a", log), b = logging_view::create("b", log), c = logging_view::create("c", log);
  registered reg;
  reg.add(101, a.ptr());
  reg.add(102, b.ptr());
  reg.add(103, c.ptr());
  handle<fake_event> evt(new fake_event);
  html::post_event_to_all(*evt);
  EXPECT_EQ(log, (call_log{"c:post", "b:post", "a:post"}));
  EXPECT_TRUE(a->last_post_unique);
}

TEST(view_table, send_event_to_all_stops_at_the_first_view_that_handled_it) {
  call_log log;
  handle<logging_view> a = logging_view::create("a", log), b = logging_view::create("b", log), c = logging_view::create("c", log);
  b->handles_view_events = true;
  registered reg;
  reg.add(201, a.ptr());
  reg.add(202, b.ptr());
  reg.add(203, c.ptr());
  // Two views live on another thread; the third on this one runs at once.
  view_thread other({a.ptr(), b.ptr()});
  handle<fake_event> evt(new fake_event);
  bool handled = false;
  html::send_event_to_all(*evt, handled);
  EXPECT_TRUE(handled);
  // Newest first: c, then b handles it on its own thread; a never sees it.
  EXPECT_EQ(c->sent, 1);
  EXPECT_EQ(b->sent, 1);
  EXPECT_EQ(a->sent, 0);

  b->handles_view_events = false;
  html::send_event_to_all(*evt, handled);
  EXPECT_TRUE(handled);  // never set back to false
  bool fresh = false;
  handle<fake_event> unhandled(new fake_event);  // a sent event keeps its handled bit
  html::send_event_to_all(*unhandled, fresh);
  EXPECT_FALSE(fresh);
}

TEST(view_table, removing_a_window_keeps_the_others_on_their_views) {
  call_log log;
  handle<logging_view> a = logging_view::create("a", log), b = logging_view::create("b", log),
                       c = logging_view::create("c", log);
  registered reg;
  reg.add(301, a.ptr());
  reg.add(302, b.ptr());
  reg.add(303, c.ptr());
  // The test compares with the size read here rather than with a fixed 3, since other entries may
  // share the table.
  const int32_t before = html::view_table().size();
  html::detach_view_from_hwnd(302);
  EXPECT_EQ(html::view_table().size(), before - 1);  // no empty entry left behind
  EXPECT_EQ(html::from_hwnd(301).ptr(), a.ptr());
  EXPECT_EQ(html::from_hwnd(302).ptr(), nullptr);
  EXPECT_EQ(html::from_hwnd(303).ptr(), c.ptr());
}
