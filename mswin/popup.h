#pragma once
// The native window of a popup: tooltips, menus and drop-downs shown in a
// window of their own. The window paints a piece of its owner view's
// document and never keeps the activation; its mouse input is handed back
// to the owner view's window by a per-thread message hook, which also
// closes popups when the user clicks elsewhere.

#include <cstdint>

#include "html/view/popup.h"
#include "platform/user32.h"

namespace html {
class view;
class style;
}

namespace mswin {

class window;

inline constexpr char16_t popup_class_name[] = u"R-VANTA-POPUP";
inline constexpr char16_t transparent_popup_class_name[] = u"R-VANTA-POPUP-TRANSPARENT";
// The foreground watch: a popup closes when another window came forward.
inline constexpr UINT_PTR foreground_watch_timer = 175;
inline constexpr UINT foreground_watch_ms = 20;

class popup : public html::popup {
 public:
  static tool::handle<popup> create() { return tool::handle<popup>(new popup()); }

  // Registers both popup classes once per process when `do_register` is
  // set; false when a class could not be registered.
  static bool register_classes(bool do_register);
  static LRESULT wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  // Offers a message being removed from the queue to the view's popups:
  // true when it was taken (retargeted to the view's window). Clicks
  // outside every popup close the view's root popup.
  static bool filter_message(html::view* v, MSG* msg);
  // Installs the calling thread's message hook unless it has one.
  static void install_hook();
  // Removes the calling thread's hook when no view is registered any more.
  static void remove_hook_if_idle();
  static bool has_hook();
  // Set between WM_ENTERMENULOOP and WM_EXITMENULOOP of a popup: popups
  // are not closed while a system menu runs.
  static bool in_menu_loop();
  // Whether an element of this style paints every pixel of its window: no
  // translucency, an opaque background, square corners, no outline or
  // shadow. Anything else gets the transparent class and a layered window.
  static bool is_opaque_style(const html::style* s);
  // The window that popups of this thread remembered as foreground when
  // the last one was created.
  static HWND remembered_foreground();
  static void remember_foreground(HWND h);

  HWND handle() const { return hwnd_; }
  void set_hwnd(HWND h) { hwnd_ = h; }
  // The owner element's view when it is a native window, else null.
  window* owner_window() const;

  // The view's placement flags (4 keeps the window topmost; above 2 a
  // click raises it among its siblings).
  int32_t placement_mode = 0;
  // 2 while the user moves the window through perform_move.
  int32_t replacement_state = 0;

  void invalidate_all();
  // WM_DESTROY: the owner view learns that the popup closed; the window
  // lets go of the object.
  void detach_from_owner();
  void on_paint();
  // Paints `area` (client pixels) of the window; the back-ends' popups
  // draw on a surface they keep. This one renders into a new bitmap.
  virtual void paint(HDC dc, gool::rect area) { render_to_dc(dc, area); }
  using html::iwindow::paint;
  // Paints the popup's element into `dc` over `area` (client pixels).
  virtual void render_to_dc(HDC dc, gool::rect area);
  // Runs the system's move loop; answers true when it ran. Sizing keeps
  // the base's answer: these windows are not resized by scripts.
  bool perform_move() override;

  void set_window_rect(gool::rect r) override;
  bool is_window_shown() const override;
  void destroy_window() override;
  void do_invalidate(rect area) override;
  void update_window();

  // Takes the window's rectangle after the system moved or sized it.
  void sync_rect();

 protected:
  popup() = default;
  ~popup() override = default;
  // Draws the element into `g`, the window's top-left corner at the
  // graphics' origin, as the owner view's painting. False without an
  // element or an owner window.
  bool draw_element(gool::graphics* g);

 private:
  HWND hwnd_ = nullptr;
};

}  // namespace mswin
