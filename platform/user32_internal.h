#pragma once

// The objects behind the window stand-ins: window classes, windows and the
// per-thread message queue. Shared by the user32 sources, the back-ends, the
// GDI stand-ins and the test driver; not for the engine.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/handle_table.h"
#include "platform/zeroed_allocator.h"
#include "platform/user32.h"

namespace platform {

class thread_queue;

struct window_class {
  std::u16string name;
  WNDCLASSEXW info{};
  ATOM atom = 0;
};

// One window. Its fields are touched on the owning thread; the handle table
// and the window lists are guarded by the window lock.
class window_object : public handle_object {
 public:
  static constexpr object_kind kind_tag = object_kind::window;
  window_object() : handle_object(kind_tag) {}

  HWND hwnd() const { return handle_of<HWND>(*this); }
  bool is_child() const { return (style & WS_CHILD) != 0; }
  bool is_top_level() const { return !is_child(); }
  int width() const { return rect.right - rect.left; }
  int height() const { return rect.bottom - rect.top; }
  // The client area lies below the menu bar band of a top-level window.
  int client_height() const { return height() > menu_band ? height() - menu_band : 0; }

  std::shared_ptr<window_class> cls;
  std::weak_ptr<thread_queue> queue;
  DWORD thread_id = 0;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD ex_style = 0;
  HWND parent = nullptr;  // children
  HWND owner = nullptr;   // top-levels
  HINSTANCE instance = nullptr;
  // Screen coordinates for top-levels, the parent's client coordinates for
  // children. The only non-client part is a top-level's menu bar band.
  RECT rect{};
  RECT normal_rect{};  // before minimising or maximising
  std::u16string text;
  LONG_PTR user_data = 0;
  LONG_PTR id = 0;  // children: their id; top-levels: the menu bar's HMENU
  // Top-levels with a menu bar: the height of its band, the top rows of the
  // surface above the client area (0 without a bar). Set only by SetMenu.
  int menu_band = 0;
  bool menu_band_dirty = false;  // the band's pixels are drawn at the next present
  std::vector<uint8_t> extra;
  std::map<std::u16string, HANDLE> props;
  std::vector<HWND> children;  // bottom to top
  HICON icon_small = nullptr;
  HICON icon_big = nullptr;

  // Update region, kept as its bounding rectangle.
  RECT update{};
  bool has_update = false;
  bool erase_pending = false;
  bool in_paint = false;

  bool destroying = false;
  bool created = false;        // WM_CREATE answered
  bool native_change = false;  // the window system moved it: do not place it back
  int show_command = SW_HIDE;

  // Top-levels: premultiplied BGRA pixels of the client area, rows top to
  // bottom, width() * height() of them. Made only by fit_surface.
  pixel_block<uint32_t> surface;
  int surface_width = 0;
  int surface_height = 0;
  // A new surface is clear, but its clear is put off: a first copy that
  // covers every pixel makes it unneeded. While set, the pixels are
  // unspecified and read as transparent; settle_surface clears them.
  bool surface_unset = false;
  // The back-end shows the surface's pixels as the last presented frame
  // without a copy of its own yet: before_surface_change has it take one.
  std::atomic<bool> snapshot_pending{false};
  bool layered_content = false;  // UpdateLayeredWindow gave the pixels
  BYTE layered_alpha = 255;
  int cursor_id = 0;
  SCROLLINFO scroll[2]{};  // SB_HORZ, SB_VERT

  // Back-end data of top-levels.
  uintptr_t native = 0;
  void* native_data = nullptr;

  // Makes the surface match the window size (contents cleared when it changes).
  void fit_surface();
  // Carries out a put-off clear: call before reading or partly writing the
  // surface.
  void settle_surface();
  // Call before the surface is written or replaced.
  void before_surface_change();
};

// A message sent to a window of another thread; the sender waits for `done`.
struct sent_message {
  HWND hwnd;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  LRESULT result = 0;
  bool done = false;
  bool failed = false;
  std::weak_ptr<thread_queue> sender;
};

// Raw input waiting for its window's thread; hit testing and the client or
// non-client form are settled when it is retrieved.
struct input_record {
  enum kind_t { mouse, key, wheel } kind = mouse;
  HWND target = nullptr;
  UINT message = 0;  // the client form: WM_MOUSEMOVE, WM_LBUTTONDOWN, ..., WM_KEYDOWN
  WPARAM wparam = 0;
  LPARAM lparam = 0;
  POINT screen{};
  DWORD time = 0;
  LPARAM extra_info = 0;
  std::u16string text;  // characters a key produces (TranslateMessage)
  bool captured = false;
  bool control = false;  // Ctrl was down when the key was routed
  bool drag = false;  // moves or sizes the target (DefWindowProc drag)
  LRESULT drag_hit = 0;
  POINT drag_start{};
  RECT drag_rect{};
};

struct timer_record {
  HWND hwnd;
  UINT_PTR id;
  UINT elapse;
  TIMERPROC proc;
  int64_t due;
};

struct hook_record : handle_object {
  static constexpr object_kind kind_tag = object_kind::hook;
  hook_record() : handle_object(kind_tag) {}
  int id = 0;
  HOOKPROC proc = nullptr;
  DWORD thread_id = 0;
};

// The message queue of one thread, created on first use. Another thread
// reaches it through `of_thread` or a window's weak link.
class thread_queue : public std::enable_shared_from_this<thread_queue> {
 public:
  ~thread_queue();
  static const std::shared_ptr<thread_queue>& current();
  static std::shared_ptr<thread_queue> of_thread(DWORD thread_id);
  // Every live queue (driver: clock advance wakes them all).
  static std::vector<std::shared_ptr<thread_queue>> all();

  void wake();
  void drain_wake();
  int wake_fd() const { return wake_fd_; }

  DWORD thread_id = 0;
  std::mutex lock;
  bool ended = false;                                 // guarded by lock
  std::deque<std::shared_ptr<sent_message>> sent;     // guarded by lock
  std::deque<MSG> posted;                             // guarded by lock
  std::deque<input_record> input;                     // guarded by lock
  std::vector<timer_record> timers;                   // guarded by lock
  UINT_PTR next_timer_id = 1;                         // guarded by lock
  bool quit_pending = false;                          // guarded by lock
  int quit_code = 0;                                  // guarded by lock

  // Owner-thread state.
  std::vector<std::shared_ptr<hook_record>> hooks;
  MSG last_message{};
  LPARAM last_extra_info = 0;
  int send_depth = 0;
  std::u16string pending_text;  // of the last retrieved key-down
  MSG pending_text_for{};
  HWND focus = nullptr;
  HWND active = nullptr;
  HWND capture = nullptr;
  HCURSOR cursor = nullptr;

 private:
  thread_queue();
  int wake_fd_ = -1;
};

// The lock of the window and class tables and window trees.
std::recursive_mutex& window_lock();
std::shared_ptr<window_object> find_window(HWND hwnd);
// Top-levels bottom to top.
std::vector<HWND> top_level_order();
void raise_top_level(HWND hwnd);
// The top-level window of a window (itself for a top-level).
std::shared_ptr<window_object> top_level_of(const std::shared_ptr<window_object>& window);
// Offset of a window's client origin inside its top-level's surface (the
// top-level's menu bar band included).
POINT offset_in_top_level(const std::shared_ptr<window_object>& window);
// The window's rect in screen coordinates.
RECT screen_rect_of(const std::shared_ptr<window_object>& window);
// The window's client area in screen coordinates.
RECT client_screen_rect_of(const std::shared_ptr<window_object>& window);

// Asks the window for its size limits (WM_GETMINMAXINFO) over the defaults:
// maximised to the work area, tracked from 1×1 up to the screen's size ×2.
MINMAXINFO query_min_max(HWND hwnd);

// The clock of timers and message times: real, or the driver's virtual one.
int64_t clock_ms();
void set_virtual_clock(bool on);
void advance_virtual_clock(int64_t ms);

// Converts raw input into the message its window sees, on the window's
// thread; false to drop it.
bool cook_input(const input_record& in, MSG& out);

// Input routing (back-ends and the driver).
void route_mouse(UINT message, POINT screen, WPARAM wparam_high, LPARAM extra_info);
void route_key(int virtual_key, bool down, int scan_code, bool extended, std::u16string_view text);
void set_key_state(int virtual_key, bool down);
// Every key up, no drag, no hot keys, cursor at (0,0) (driver set-up).
void reset_input_state();
POINT cursor_position();
void set_cursor_position(POINT p);
// Hit test of a screen point as input sees it: top-level by z-order, skipping
// hidden, disabled-for-input and transparent (alpha 0 of layered) pixels,
// then the deepest visible child.
HWND hit_window(POINT screen);
// A back-end's window moved or resized by the window system.
void native_window_moved(HWND hwnd, const RECT& screen_rect);
void native_window_close_request(HWND hwnd);
// `area` is in the window's own coordinates (its menu bar band included).
void native_window_exposed(HWND hwnd, const RECT& area);
void native_window_activated(HWND hwnd, bool active);
// The window system went away: every queue gets WM_QUIT.
void native_connection_lost();
// A move or sizing drag that follows the routed mouse until the left button
// is released (back-ends without a window-manager drag: the null one).
void start_pointer_drag(HWND hwnd, LRESULT hit, POINT screen);
bool is_pointer_dragging();
// Presents the whole top-level surface of `hwnd`, or the given client part.
void present_window(HWND hwnd, const RECT* dirty);
// Presents a part of a top-level's surface given in surface coordinates
// (the menu bar band included).
void present_surface(HWND hwnd, const RECT& area);

// A copy of a menu's items (user32_menu.cpp); false, `out` empty, for no menu.
struct menu_item_info {
  UINT flags = 0;
  UINT_PTR id = 0;
  HMENU submenu = nullptr;
  std::u16string text;
};
bool menu_items_of(HMENU menu, std::vector<menu_item_info>& out);

// Menu bars and menu tracking (user32_menu_bar.cpp). The band of a window
// with a menu bar: its height for `menu` (0 for none).
int menu_band_height(HMENU menu);
// Draws the menu bar into the top rows of a top-level's surface.
void paint_menu_bar(window_object& window);
// Input while a menu is open, or a press on a menu bar: true when the menu
// took it (the input goes no further).
bool menu_takes_input(const input_record& in);
// Starts keyboard use of a window's menu bar: F10 (`mnemonic` 0) or an Alt
// combination with the item's mnemonic letter. False when nothing opened.
bool start_menu_from_key(HWND hwnd, char16_t mnemonic);
// The screen point at the middle of item `index` of `owner`'s menu bar
// (`depth` 0) or of the open menu `depth` - 1 of the thread's menus of that
// window; false when there is no such item shown.
bool menu_item_point(HWND owner, size_t depth, int index, POINT& out);
// Closes the thread's open menus without a command when they belong to
// `owner`'s menu bar.
void end_menu_tracking(HWND owner);

// The clipboard's content for other programs, as UTF-8: its text, and the
// fragment of its "HTML Format" data. False when it holds no such format.
bool clipboard_text_for_export(std::string& out);
bool clipboard_html_for_export(std::string& out);

// Makes the calling thread the reader of the back-end's events, unless a
// thread already is (the first window's thread: the UI thread).
void claim_backend_thread();

// A queued call records hooks for the driver: calls with no effect here.
using call_recorder = void (*)(const char* name, uintptr_t a, uintptr_t b, uintptr_t c);
void set_call_recorder(call_recorder recorder);
void record_call(const char* name, uintptr_t a, uintptr_t b, uintptr_t c);

}  // namespace platform
