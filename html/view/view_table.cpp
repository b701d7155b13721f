/*
 * Maps native windows to their views and hands events, timer runs and wake-ups to the registered
 * views. Attaching and detaching change the map under the views lock and then raise a change
 * count. Work for many views runs on a copy of the handles, made under the lock and used after its
 * release, so the map may change during the loop and the copied views stay alive.
 */
#include "html/view/view_table.h"

#include <atomic>
#include <memory>

#include "html/dom/event.h"
#include "html/view/registered_views.h"
#include "tool/async_dispatch.h"
#include "tool/startup.h"

namespace html {

tool::array<tool::handle<view>> registered_views_newest_first() {
  tool::array<tool::handle<view>> views;
  tool::cs_guard guard(views_lock());
  const auto& items = view_table().values();
  for (int32_t i = items.length() - 1; i >= 0; --i)
    if (items[i]) views.push(items[i]);
  return views;
}

// Built in its start-up row, or on first use when a program uses the table
// without running the start-up sequence (tests).
view_table_type& view_table() {
  static view_table_type table(32);
  return table;
}

tool::mutex& views_lock() { return tool::startup().views_lock; }

namespace {
const bool view_table_row_registered =
    tool::register_startup_row(tool::startup_row::view_table, [] { view_table(); }, nullptr);
}  // namespace

namespace {
std::atomic<uint64_t> table_generation{0};
}  // namespace

uint64_t view_table_generation() { return table_generation.load(std::memory_order_acquire); }

void attach_view_to_hwnd(window_handle hwnd, view* v) {
  tool::cs_guard guard(views_lock());
  if (tool::handle<view>* slot = view_table().get_ptr(hwnd, true)) *slot = v;
  // Raised after the entry is written and still under the lock, so a reader who sees the new count
  // and then takes the lock finds the new entry.
  table_generation.fetch_add(1, std::memory_order_acq_rel);
}

void detach_view_from_hwnd(window_handle hwnd) {
  // Locals are destroyed in reverse order: declared before the guard, this handle outlives it, so
  // a last release runs the view's teardown with the lock free.
  tool::handle<view> leaving;  // released outside the lock
  tool::cs_guard guard(views_lock());
  if (tool::handle<view>* slot = view_table().get_ptr(hwnd)) leaving = *slot;
  view_table().remove(hwnd);
  table_generation.fetch_add(1, std::memory_order_acq_rel);
}

bool find_by_hwnd(window_handle hwnd, tool::handle<view>& out) {
  int32_t index = static_cast<const view_table_type&>(view_table()).find(hwnd);
  if (index < 0) return false;
  const tool::handle<view>& v = view_table().values()[index];
  if (!v) return false;
  out = v;
  return true;
}

tool::handle<view> from_hwnd(window_handle hwnd) {
  tool::handle<view> v;
  tool::cs_guard guard(views_lock());
  if (!find_by_hwnd(hwnd, v)) return nullptr;
  return v;
}

void post_event_to_all(const event_behavior& evt) {
  tool::array<tool::handle<view>> views = registered_views_newest_first();
  for (const auto& v : views) v->post_event(evt, true);
}

void send_event_to_all(event_behavior& evt, bool& handled) {
  tool::array<tool::handle<view>> views = registered_views_newest_first();
  tool::handle<event_behavior> held(&evt);
  for (const auto& v : views) {
    // The delivery captures the flag, the view and the event by value, so it shares ownership of
    // each and holds no reference to this loop's locals.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    tool::handle<view> target = v;
    v->call_in_ui_thread([target, held, answered]() -> bool {
      bool h = target->send_event(*held);
      if (h) answered->store(true);
      return h;
    });
    // The windows after the first that handled it never see it.
    if (answered->load()) {
      handled = true;
      break;
    }
  }
}

void view::run_due_timers_of_thread() {
  static thread_local uint32_t calls = 0;
  // Each thread counts its own calls and goes on at every sixteenth: calls 1 to 15 return here,
  // call 16 gives 16 & 15 = 0.
  if ((++calls & 0xF) != 0) return;
  for (const auto& v : registered_views_newest_first())
    if (v->dispatcher && v->dispatcher->is_owner_thread()) v->run_due_timers();
}

void wake_top_view() {
  tool::array<tool::handle<view>> views = registered_views_newest_first();
  for (const auto& v : views) {
    tool::cs_guard g(v->lock);
    v->schedule_updates();
  }
}

}  // namespace html
