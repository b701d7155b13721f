// Timers, update scheduling, nested loops and the file and folder dialogs
// of a native window.
#include <algorithm>
#include <string>
#include <vector>

#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/view/view_table.h"
#include "mswin/window.h"
#include "platform/comdlg32.h"
#include "platform/kernel32.h"
#include "platform/ole32.h"
#include "platform/user32.h"
#include "tool/async_dispatch.h"

namespace mswin {

namespace {

constexpr int32_t file_buffer_size = 2601;
constexpr int32_t folder_buffer_size = 257;
constexpr UINT browse_flags = 0xD0;

tool::handle<window> window_of(HWND hwnd) {
  tool::handle<html::view> v = html::from_hwnd(html::window_handle(hwnd));
  return tool::handle<window>(dynamic_cast<window*>(v.ptr()));
}

void timer_procedure(HWND hwnd, UINT, UINT_PTR id, DWORD) {
  tool::handle<window> w = window_of(hwnd);
  if (!w) {
    // With no window behind the HWND, no later tick could be handled either, yet the timer would
    // keep firing, so it is stopped here.
    KillTimer(hwnd, id);
    return;
  }
  html::current_view_scope scope(w.ptr());
  if (id == update_timer_id) {
    (void)w->flush_updates();
    // Counted before the update lock: schedulers take the view's lock first.
    const bool work_left = w->pending_work_count() != 0;
    // schedule_updates sets update_timer_ under this same lock, so killing the timer and zeroing
    // the field cannot interleave with a new SetTimer.
    std::lock_guard<std::mutex> guard(w->update_lock_);
    // The flush may have cost the window its HWND. Its timers went with it, so just the field is
    // cleared.
    if (!w->hwnd) {
      w->update_timer_ = 0;
    } else if (work_left) {
      // Leftover work keeps the timer running and the next tick flushes again, except in a closing
      // window, which gives the work up.
      if (w->closing_) {
        KillTimer(hwnd, id);
        w->update_timer_ = 0;
      }
    } else {
      KillTimer(hwnd, id);
      w->update_timer_ = 0;
    }
    return;
  }
  if (id == animation_timer_id) {
    (void)w->animation_step();
    const bool animating = w->has_animations();
    // The second test runs with animating false, so it holds when animation_frame_pending is 0.
    // The timer therefore stops once nothing animates and no frame request is outstanding; with
    // the flag at 1 it ticks on.
    if (!animating && (w->animation_frame_pending != 0) == animating) {
      KillTimer(hwnd, id);
      w->animation_timer_ = 0;
    }
    return;
  }
  (void)w->on_timer(uint32_t(id));
}

// Filter, translate and dispatch one message unless a filter claims it.
void dispatch(MSG& msg) {
  if (CallMsgFilterW(&msg, 0)) return;
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

std::u16string backslashes(tool::wchars text) {
  std::u16string out(text.start, size_t(text.size()));
  for (char16_t& c : out)
    if (c == u'/') c = u'\\';
  return out;
}

tool::ustring forward_slashes(const std::u16string& text) {
  std::u16string out = text;
  for (char16_t& c : out)
    if (c == u'\\') c = u'/';
  return tool::ustring(out.data(), int32_t(out.size()));
}

}  // namespace

void window::schedule_updates() {
  if (!hwnd) return;
  const int32_t pending = pending_work_count();
  std::lock_guard<std::mutex> guard(update_lock_);
  // Work posted from another thread (a cross-thread call waits for it) wakes
  // the loop at once; the window's own updates coalesce on the timer.
  const bool foreign_thread = dispatcher && !dispatcher->is_owner_thread();
  if (pending < idle_message_threshold && !foreign_thread) {
    // SetTimer with an id already in use on this window restarts that timer, so a burst of calls
    // leaves one timer, due about 10 ms after the last call.
    update_timer_ = SetTimer(handle(), update_timer_id, 10, &timer_procedure);
  } else {
    PostMessageW(handle(), idle_message(), 0, 0);
  }
}

// A period of zero or less stops the timer. Ids share one space with the window's own timers:
// timer_procedure checks update_timer_id and animation_timer_id first, so an id equal to either
// does not reach on_timer.
void window::set_system_timer(uint32_t id, int32_t ms, int32_t) {
  if (!hwnd) return;
  if (ms > 0)
    SetTimer(handle(), UINT_PTR(id), UINT(ms), &timer_procedure);
  else
    KillTimer(handle(), UINT_PTR(id));
}

bool window::request_animation_frame() {
  if (hwnd && !animation_timer_ && animation_suppression() == 0)
    animation_timer_ = SetTimer(handle(), animation_timer_id, 10, &timer_procedure);
  // Recorded even when no timer was started, as without an HWND or under suppression. While set,
  // it also keeps timer_procedure from killing the animation timer.
  animation_frame_pending = 1;
  return true;
}

bool window::start_animation(html::element* el, html::animation* anim, tool::resource* p1, tool::resource* p2) {
  if (!hwnd || is_iconic()) return false;
  return html::view::start_animation(el, anim, p1, p2);
}

// Runs one turn of a nested message loop. In modes 0 to 3, false means the loop cannot go on
// (window unusable or quit received), while true with go_on false means mouse tracking was broken
// off. The first check returns before go_on is written.
bool window::track_modal_loop(int32_t mode, bool& go_on) {
  if (!IsWindow(handle()) || !root || closing_) return false;
  go_on = true;
  MSG msg;
  switch (mode) {
    case 0:
      if (GetMessageW(&msg, nullptr, 0, 0) <= 0 || msg.message == WM_QUIT) {
        PostQuitMessage(int(msg.wParam));
        return false;
      }
      dispatch(msg);
      return true;
    case 1:
      if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
          // PeekMessageW has taken WM_QUIT off the queue, so it is posted again with its exit code
          // for the loops outside this one to see.
          PostQuitMessage(int(msg.wParam));
          return false;
        }
        dispatch(msg);
        return true;
      }
      Sleep(1);
      return true;
    case 2:
      // Drains the queue and then sleeps in any case, whereas mode 1 handles at most one message
      // and sleeps only when there was none.
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
          PostQuitMessage(int(msg.wParam));
          return false;
        }
        dispatch(msg);
      }
      Sleep(1);
      return true;
    case 3: {
      // The weak handle shows whether the captured element outlives each dispatch. If it dies,
      // tracked.ptr() no longer equals first and tracking ends with go_on false; the raw pointer
      // is only compared, not dereferenced.
      tool::weak_handle<html::element> tracked(get_capture());
      html::element* const first = get_capture();
      SetCapture(handle());
      for (;;) {
        if (GetMessageW(&msg, nullptr, 0, 0) <= 0 || msg.message == WM_QUIT) {
          SetCapture(nullptr);
          PostQuitMessage(int(msg.wParam));
          return false;
        }
        dispatch(msg);
        // Releasing the button is the normal end and leaves go_on true. The key state is checked
        // too, because the button-up message may never come through this loop.
        if (msg.message == WM_LBUTTONUP || !(GetAsyncKeyState(VK_LBUTTON) & 0x8000)) break;
        if (msg.message == WM_KEYDOWN && msg.wParam == WPARAM(VK_ESCAPE)) {
          go_on = false;
          break;
        }
        html::element* now = tracked.ptr();
        if (now != first || get_capture() != first || (now && now->get_view() != this)) {
          go_on = false;
          break;
        }
      }
      SetCapture(nullptr);
      return true;
    }
    case 4: return vjs::xview::track_modal_loop(mode, go_on);
    default: return false;
  }
}

namespace {

struct blocked_windows {
  window* dialog;
  tool::array<HWND> list;
};

// Whether `v` is an ancestor view of the dialog's, stopping at a view that
// survives its parent.
bool is_blocked_by(html::view* dialog, html::view* v) {
  // With a dialog D, parent P and grandparent G, both P and G match. If P has survives_parent set,
  // P still matches, being compared before the flag is read, but the walk ends there and G does
  // not.
  for (html::view* p = dialog; p; p = p->get_parent_view()) {
    if (p != dialog && p == v) return true;
    if (p->survives_parent) break;
  }
  return false;
}

}  // namespace

bool window::show_modal() {
  HWND h = handle();
  if (!IsWindow(h)) return false;
  RECT r{};
  GetWindowRect(h, &r);
  if (r.right - r.left <= 0 || r.bottom - r.top <= 0) {
    output_debug_text(0, 2, tool::chars("dialog window of zero size"));
    return false;
  }
  ShowWindow(h, SW_SHOWNORMAL);
  HWND owner = GetWindow(h, GW_OWNER);
  if (owner) UpdateWindow(owner);
  UpdateWindow(h);
  SetForegroundWindow(h);
  blocked_windows blocked{this, {}};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND other, LPARAM param) -> BOOL {
        auto* b = reinterpret_cast<blocked_windows*>(param);
        const DWORD style = DWORD(GetWindowLongW(other, GWL_STYLE));
        // Windows that are already disabled stay off the list, so the closing loop does not enable
        // one that an outer dialog had blocked.
        if (other == b->dialog->handle() || (style & WS_CHILD) || !IsWindowVisible(other) || !IsWindowEnabled(other))
          return TRUE;
        if (style & WS_POPUP) {
          RECT c{};
          GetClientRect(other, &c);
          if (c.right <= c.left || c.bottom <= c.top) return TRUE;
        }
        tool::handle<html::view> v = html::from_hwnd(html::window_handle(other));
        if (v && is_blocked_by(b->dialog, v.ptr())) b->list.push(other);
        return TRUE;
      },
      LPARAM(&blocked));
  for (HWND other : blocked.list) EnableWindow(other, FALSE);
  // A dispatched message may drop other references to this window; this one keeps the object alive
  // for the has_modal_result call after the loop.
  tool::handle<window> hold(this);
  MSG msg;
  while (IsWindow(h) && IsWindowVisible(h)) {
    if (GetMessageW(&msg, nullptr, 0, 0) <= 0 || msg.message == WM_QUIT) {
      if (owner) EnableWindow(owner, TRUE);
      PostQuitMessage(int(msg.wParam));
      break;
    }
    dispatch(msg);
  }
  for (HWND other : blocked.list)
    if (IsWindow(other)) EnableWindow(other, TRUE);
  return has_modal_result();
}

tool::array<tool::ustring> window::file_dialog(int32_t mode, tool::wchars caption, tool::wchars initial_path,
                                               tool::wchars default_extension, tool::wchars filter) {
  tool::array<tool::ustring> out;
  // The initial path splits at its last backslash: the folder, and the
  // name proposed.
  const std::u16string path = backslashes(initial_path);
  std::u16string folder = path, name = path;
  // "C:/docs/a.txt" arrives here as "C:\docs\a.txt" and gives the folder "C:\docs" and the name
  // "a.txt".
  if (size_t cut = path.rfind(u'\\'); cut != std::u16string::npos) {
    folder = path.substr(0, cut);
    name = path.substr(cut + 1);
  }
  if (folder.size() > size_t(folder_buffer_size - 1)) folder.resize(folder_buffer_size - 1);
  std::u16string file(file_buffer_size, u'\0');
  name.resize(std::min(name.size(), size_t(file_buffer_size - 1)));
  std::copy(name.begin(), name.end(), file.begin());
  // "description|pattern|..." becomes NUL-separated pairs.
  std::u16string pairs(filter.start, size_t(filter.size()));
  // "Text|*.txt" gains a closing bar, its bars become NULs, and one more NUL ends the list: Text,
  // NUL, *.txt, NUL, NUL. An empty filter leaves a single NUL, size 1, and is passed as null
  // below.
  if (!pairs.empty() && pairs.back() != u'|') pairs += u'|';
  for (char16_t& c : pairs)
    if (c == u'|') c = u'\0';
  pairs += u'\0';
  std::u16string title(caption.start, size_t(caption.size()));
  std::u16string extension(default_extension.start, size_t(default_extension.size()));
  char16_t file_title[256] = {};
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = handle();
  ofn.hInstance = GetModuleHandleW(nullptr);
  ofn.lpstrFilter = pairs.size() > 1 ? pairs.c_str() : nullptr;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = file_buffer_size;
  ofn.lpstrFileTitle = file_title;
  ofn.nMaxFileTitle = 256;
  ofn.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
  ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
  ofn.lpstrInitialDir = folder.c_str();
  // With OFN_EXPLORER a multiple selection comes back separated by NULs, which the parsing below
  // relies on.
  ofn.Flags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
  if (mode == 1) ofn.Flags |= OFN_ALLOWMULTISELECT;
  if (mode == 2) ofn.Flags |= OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
  const BOOL chosen = mode == 2 ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
  if (!chosen) return out;
  // NUL-separated names, ended by an empty one.
  std::vector<std::u16string> names;
  // Choosing a.txt and b.txt in C:\docs yields three entries, "C:\docs", "a.txt" and "b.txt", and
  // so the results "C:/docs/a.txt" and "C:/docs/b.txt". A single choice is one entry holding the
  // full path, even in mode 1.
  for (size_t at = 0; at < file.size() && file[at];) {
    size_t end = file.find(u'\0', at);
    if (end == std::u16string::npos) end = file.size();
    names.emplace_back(file.substr(at, end - at));
    at = end + 1;
    if (mode != 1) break;
  }
  if (names.size() == 1) {
    out.push(forward_slashes(names[0]));
  } else {
    // Several: the first entry is the folder.
    for (size_t i = 1; i < names.size(); ++i) out.push(forward_slashes(names[0] + u"\\" + names[i]));
  }
  return out;
}

bool window::folder_dialog(tool::wchars caption, tool::ustring& path) {
  std::u16string title(caption.start, size_t(caption.size()));
  BROWSEINFOW info{};
  info.hwndOwner = handle();
  info.lpszTitle = title.c_str();
  info.ulFlags = browse_flags;
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
  if (!chosen) return false;
  char16_t folder[261] = {};
  const bool ok = SHGetPathFromIDListW(chosen, folder) != 0;
  // The id list belongs to the caller, so it is freed whether or not the conversion worked. On
  // failure path keeps its old value.
  CoTaskMemFree(chosen);
  if (ok) path = forward_slashes(std::u16string(folder));
  return ok;
}

}  // namespace mswin
