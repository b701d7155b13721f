#pragma once

#include <cstdint>

#include "html/view/event_view.h"
#include "tool/hash_table.h"
#include "tool/mutex.h"
#include "tool/resource.h"

namespace html {

// A native window handle, the key of the window-to-view table.
using window_handle = uintptr_t;

// The process-wide table from window handles to the views that own them,
// listing the views in the order they were entered, and the views lock that
// guards it.
using view_table_type = tool::hash_table<window_handle, tool::handle<event_view>>;
view_table_type& view_table();
tool::mutex& views_lock();

// Enters `view` under its window (the view's on_hwnd_attached), under the
// views lock. A window entered again gets the new view.
void attach_view_to_hwnd(window_handle hwnd, event_view* view);
// Drops the view of a window that is going away, under the views lock; the
// entry stays but finds nothing any more.
void detach_view_from_hwnd(window_handle hwnd);

// Looks the window up without taking the lock: the caller holds the views
// lock. False, with `out` untouched, when the window has no view.
[[nodiscard]] bool find_by_hwnd(window_handle hwnd, tool::handle<event_view>& out);
// The locked lookup: the window's view with a new reference, or null.
tool::handle<event_view> from_hwnd(window_handle hwnd);

// Queues a copy of `evt` on every registered view, from the last entered to
// the first, replacing an equal event still pending there.
void post_event_to_all(const event& evt);

// Delivers `evt` at once on every registered view's thread, from the last
// entered to the first, waiting for each; sets `handled` when any view
// handled it (never clears it). The views are taken under the lock and
// served outside it; `evt` must be held by a handle (the deliveries take
// references to it).
void send_event_to_all(event& evt, bool& handled);

}  // namespace html
