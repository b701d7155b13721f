#include "html/view/view_table.h"

#include <atomic>
#include <memory>

#include "tool/startup.h"

namespace html {

namespace {

// The views registered now, last entered first, each with a reference.
tool::array<tool::handle<event_view>> registered_views_newest_first() {
  tool::array<tool::handle<event_view>> views;
  tool::cs_guard guard(views_lock());
  const auto& items = view_table().values();
  for (int32_t i = items.length() - 1; i >= 0; --i)
    if (items[i]) views.push(items[i]);
  return views;
}

}  // namespace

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

void attach_view_to_hwnd(window_handle hwnd, event_view* view) {
  tool::cs_guard guard(views_lock());
  if (tool::handle<event_view>* slot = view_table().get_ptr(hwnd, true)) *slot = view;
}

void detach_view_from_hwnd(window_handle hwnd) {
  tool::cs_guard guard(views_lock());
  if (tool::handle<event_view>* slot = view_table().get_ptr(hwnd)) slot->release();
}

bool find_by_hwnd(window_handle hwnd, tool::handle<event_view>& out) {
  int32_t index = static_cast<const view_table_type&>(view_table()).find(hwnd);
  if (index < 0) return false;
  const tool::handle<event_view>& view = view_table().values()[index];
  if (!view) return false;  // detached
  out = view;
  return true;
}

tool::handle<event_view> from_hwnd(window_handle hwnd) {
  tool::handle<event_view> view;
  tool::cs_guard guard(views_lock());
  if (!find_by_hwnd(hwnd, view)) return nullptr;
  return view;
}

void post_event_to_all(const event& evt) {
  tool::array<tool::handle<event_view>> views = registered_views_newest_first();
  for (const auto& view : views) view->post_event(evt, true);
}

void send_event_to_all(event& evt, bool& handled) {
  tool::array<tool::handle<event_view>> views = registered_views_newest_first();
  tool::handle<event> held(&evt);
  for (const auto& view : views) {
    // Shared with the delivery: it may still run after a timed-out wait.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    tool::handle<event_view> target = view;
    view->call_in_ui_thread([target, held, answered]() -> bool {
      bool h = target->send_event(*held);
      if (h) answered->store(true);
      return h;
    });
    if (answered->load()) handled = true;
  }
}

}  // namespace html
