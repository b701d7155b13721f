// The headless test view: an event and a functor posted from another thread
// run on the view's thread, changes coalesce in one batch, and a timer
// ticks by the test clock.
#include <thread>

#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/view/test_view.h"
#include "tools/vorlix-dev/self_check.h"

namespace {

// A behavior that counts the custom events and timer ticks reaching its element. The flags given
// to the base class name the two groups it handles.
class counting_ctl : public html::ctl {
 public:
  counting_ctl() : html::ctl(HANDLE_BEHAVIOR_EVENT | HANDLE_TIMER) {}
  int events = 0;
  int ticks = 0;
  bool on_behavior_event(html::view*, html::element*, html::event& e) override {
    // The same event can also arrive in its sinking phase; skipping that phase keeps one event
    // from being counted twice.
    if (!e.is_sinking() && e.cmd() == html::BEHAVIOR_CUSTOM) ++events;
    return false;
  }
  // True on the first tick and false on the second, which ends the timer.
  bool on_timer(html::view*, html::element*, uint64_t, int32_t) override { return ++ticks < 2; }
};

}  // namespace

VORLIX_SELF_CHECK(view) {
  tool::handle<html::test_view> v = html::test_view::create();
  tool::handle<html::document> doc = html::document::create(tool::wchars(u"check:view"));
  v->set_document(doc.ptr());
  tool::handle<html::element> el = html::element::create(html::TAG_DIV);
  doc->append_child(el.ptr(), v.ptr());
  tool::handle<counting_ctl> b(new counting_ctl);
  el->behaviors = b;
  // Flushes the updates caused by the setup, so the batch below starts without them.
  v->process_updates();

  bool ran_here = false;
  const std::thread::id view_thread = std::this_thread::get_id();
  // Both posts capture locals by reference. That works because the thread is joined and the queue
  // pumped before this function goes on.
  std::thread poster([&] {
    v->post_event(html::event_behavior(el.ptr(), el.ptr(), html::BEHAVIOR_CUSTOM, 0), false);
    v->post_functor(tool::handle<tool::functor>(new tool::function_functor([&] {
                      ran_here = std::this_thread::get_id() == view_thread;
                      return true;
                    })),
                    false);
  });
  // After the join both items are queued, so a single pump can deliver them.
  poster.join();
  v->pump();
  check.expect(b->events == 1, "a posted event is delivered once");
  check.expect(ran_here, "a posted functor runs on the view's thread");

  {
    html::update_queue::batch batch(v.ptr(), nullptr, true, false);
    // Asks for three different kinds of update, 2, 3 and 4, on one element; the queue must still
    // hold one entry.
    for (int i = 0; i < 3; ++i) v->add_to_update(el.ptr(), 2 + i);
    check.expect(v->updates.items.size() == 1, "requests for one element coalesce");
  }

  uint32_t id = v->start_timer(el.ptr(), 10, 1, html::TIMER_ENGINE);
  // Calls the timer directly instead of waiting for it; the handler's two answers come back in
  // order.
  check.expect(v->on_timer(id) && !v->on_timer(id), "a timer ticks while its handler answers true");
  v->set_document(nullptr);
}
