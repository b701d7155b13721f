#pragma once
// The process-wide window registry: native window handles to the views that
// own them, in the order they were entered.

#include <cstdint>

#include "html/dom/view.h"
#include "tool/hash_table.h"
#include "tool/mutex.h"
#include "tool/resource.h"

namespace html {

class event_behavior;

// A native window handle, the key of the window-to-view table.
using window_handle = uintptr_t;

// The table (it keeps every registered view alive until its window is
// detached) and the views lock that guards it.
using view_table_type = tool::hash_table<window_handle, tool::handle<view>>;
view_table_type& view_table();
tool::mutex& views_lock();

// Enters `v` under its window (the view's on_hwnd_attached), under the views
// lock. A window entered again gets the new view.
void attach_view_to_hwnd(window_handle hwnd, view* v);
// Removes the window's entry, under the views lock; the other windows keep
// their views.
void detach_view_from_hwnd(window_handle hwnd);

// Counts the changes of the table (entries made, replaced or removed): a
// lookup remembered under one count answers the same while it holds.
uint64_t view_table_generation();

// Looks the window up without taking the lock: the caller holds the views
// lock. False, with `out` untouched, when the window has no view.
[[nodiscard]] bool find_by_hwnd(window_handle hwnd, tool::handle<view>& out);
// The locked lookup: the window's view with a new reference, or null.
tool::handle<view> from_hwnd(window_handle hwnd);

// Queues a copy of `evt` on every registered view, from the last entered to
// the first, replacing an equal event still pending there.
void post_event_to_all(const event_behavior& evt);

// Delivers `evt` at once on each registered view's thread, from the last
// entered to the first, waiting for each, until one handled it: then sets
// `handled` (never clears it) and stops. The views are taken under the lock and
// served outside it; `evt` must be held by a handle (the deliveries take
// references to it).
void send_event_to_all(event_behavior& evt, bool& handled);

// Installed as the dispatch wake handler: schedules updates on the views of
// the calling process so that their threads run their queues.
void wake_top_view();

}  // namespace html
