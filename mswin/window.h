#pragma once
// The native window of a view. It turns the window system's messages into
// view calls (the window procedure), and answers what the view asks of the
// window: geometry, state, caption, icon, styles, capture, focus, timers,
// modal loops, dialogs, custom frames, size limits, painting and hot keys.
// It is a script-enabled view: documents in it run their scripts, and the
// Window class reaches the window through the operations marked override.

#include <cstdint>
#include <functional>
#include <mutex>

#include "gool/argb.h"
#include "html/dom/view.h"
#include "html/dom/window_params.h"
#include "xdomjs/host/xview.h"
#include "mswin/ime_context.h"
#include "mswin/touch_context.h"
#include "platform/win32_types.h"
#include "tool/array.h"
#include "tool/string.h"

namespace gool {
class bitmap;
class cursor;
class graphics;
}

namespace mswin {

class window_controls;
class drop_target;
class popup;

// The class of engine windows and the registered messages.
inline constexpr char16_t child_class_name[] = u"R-VANTA-CHILD";
// Registers the messages and the class once; later calls return at once.
void register_window_classes();
UINT whois_message();
UINT idle_message();
UINT tray_message();
// "TaskbarCreated", once a tray icon registered it; UINT(-1) before.
UINT taskbar_created_message();
// What "VorlixWhois" answers.
inline constexpr LRESULT whois_answer = 0xAF;
// The update and animation timers of a window.
inline constexpr UINT_PTR update_timer_id = UINT_PTR(-84);
inline constexpr UINT_PTR animation_timer_id = UINT_PTR(-86);
// Fewer pending items than this flush through the update timer; more
// through a posted "VorlixIdle".
inline constexpr int32_t idle_message_threshold = 100;

// Where and how a native window for the parameters is made: the styles
// (layered added when asked), the rectangle (a client rectangle grown by
// the frame; CW_USEDEFAULT for what is not given) and the parent window.
struct native_geometry {
  int x, y, width, height;
  DWORD style, ex_style;
  HWND parent;
};
native_geometry native_geometry_of(const window_params& params);

// An icon of the image (a bitmap at its own size when `keep_bitmap_size`,
// anything else drawn at side x side); the caller owns it. Null when the
// image has no pixels.
HICON icon_of_image(gool::image* img, int32_t side, bool keep_bitmap_size);

// The view's window states.
enum : int32_t { STATE_NONE = 0, STATE_SHOWN = 1, STATE_MINIMIZED = 2, STATE_MAXIMIZED = 3, STATE_HIDDEN = 4,
                 STATE_FULL_SCREEN = 5 };

// Hands a new automation root provider of `root` to the asking client.
LRESULT return_uia_root(HWND h, WPARAM wparam, LPARAM lparam, html::element* root);

class window : public vjs::xview {
 public:
  // A window object for the parameters; the native window comes with
  // create_native (or from a host that created one with the class).
  static tool::handle<window> create(window_params& params);
  // Creates the native window with the parameters' styles and rectangle
  // and attaches it; false when none could be made.
  [[nodiscard]] bool create_native(window_params& params);
  HWND handle() const { return reinterpret_cast<HWND>(hwnd); }

  // ---- the window procedure ----

  static LRESULT class_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  // Clears `handled` first; the result counts only when it is set.
  virtual LRESULT handle_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, bool& handled);
  // The window create_native is making on this thread (its first message
  // attaches it), or null.
  static window*& being_created();
  // Makes a view for a window a host created with the engine's class.
  static void create_view_for(HWND hwnd, WPARAM wparam, LPARAM lparam);
  // Runs a destruction the window's view asked for while it was busy.
  // `known` is the view the message went to: while it still owns the
  // handle the registry need not be searched again.
  static void finish_pending_destroy(HWND hwnd, html::view* known = nullptr);

  // ---- set-up and shutdown ----

  void setup(window_params& params) override;
  void shutdown() override;
  void on_hwnd_attached() override;
  void on_hwnd_detached() override;
  // The view's media variables plus the screen, input devices,
  // accessibility switches and theme.
  void update_media_vars() override;

  // ---- geometry and state ----

  gool::point get_window_pos() const override;
  gool::size get_window_size() const override;
  gool::size get_client_size() const override;
  gool::point get_cursor_pos() const override;
  gool::point screen_origin() const override;
  gool::rect get_window_rect() const override;
  gool::rect get_frame_margins() const override;
  void move_window(gool::rect r, bool client) override;
  gool::size get_work_area_size() const;
  gool::rect monitor_rect() override;
  gool::rect monitor_rect_of(gool::rect screen) override;
  tool::array<gool::rect> monitor_list() override;
  bool get_monitor_info(int32_t index, vjs::xview::monitor_info& out) override;
  int32_t monitor_count() override;
  int32_t window_monitor_index() override;
  int32_t get_window_state() const override;
  void set_window_state(int32_t state) override { (void)change_state(state); }
  bool change_state(int32_t state);
  bool show_normal();
  tool::ustring get_caption() const override;
  void set_caption(tool::wchars text) override;
  void set_window_icon(gool::image* img) override;
  gool::image* get_window_icon() const override { return icon_.ptr(); }
  tool::handle<gool::bitmap> snapshot_monitor(int32_t index) override;
  void set_window_resizable(bool on) override;
  bool is_window_resizable() const override;
  void set_minimizable(bool on) override;
  void set_maximizable(bool on) override;
  bool is_minimizable() const override;
  bool is_maximizable() const override;
  bool set_topmost(bool on) override;
  bool is_topmost() const override;
  void set_layered(bool on);
  void set_window_corners(int32_t code) override;
  int32_t get_window_corners() const;
  void enable_window(bool on) override;
  bool is_window_enabled() const override;
  void invalidate_area(gool::rect area) override;
  void invalidate() override { invalidate_area(gool::rect()); }
  void update_window() override;
  void update_frame() override;
  bool has_native_window() const override { return hwnd != 0; }
  bool is_window_shown() const override;
  bool request_close(bool forced) override;
  void destroy_window() override;
  void set_capture(html::element* el) override;
  // The cursor over the client area (null: the arrow); nothing while the
  // cursor is locked.
  void set_cursor(gool::cursor* c) override;
  gool::cursor* get_cursor() const { return cursor_.ptr(); }
  bool is_active() const override;
  // 1 on the current virtual desktop, 0 not, 255 when the application
  // cannot tell (or there is none).
  int32_t is_on_current_desktop() const;
  int32_t is_on_active_space() const override { return is_on_current_desktop(); }
  // A "spacechange" listener connects the application to the desktop
  // service, whose switches then reach this view.
  void note_listener(tool::wchars name) override;
  int32_t get_system_metric(int32_t index) const override;
  int32_t system_metric_kind(int32_t kind) const;
  // The style sheets' metric kinds (scroll bar sizes, caption and frame
  // sizes) as this window's system gives them.
  int system_metric(int kind) override { return system_metric_kind(kind); }
  int32_t caption_button_size(int32_t metric) const;
  gool::point get_resolution() override;
  void refresh_resolution() override;
  int32_t mirror_x(int32_t x) const;
  gool::point map_screen_to_window(gool::point p, bool client) const;
  gool::point map_window_to_screen(gool::point p, bool client) const;
  // The root document of an engine window of this thread; null otherwise.
  static html::document* document_of_hwnd(HWND other);
  bool is_point_in_window(gool::point screen) const override;
  html::element* element_at_cursor();
  void on_set_focus(HWND previous);
  void on_kill_focus(HWND next);
  // Destroys the windows of child views of type 1 (transient windows that
  // do not outlive a change of the system's settings).
  void close_transient_children();
  // Native scroll bars.
  bool set_hscroll(int32_t min, int32_t max, bool keep_visible, gool::size& client);
  bool set_vscroll(int32_t min, int32_t max, bool keep_visible, gool::size& client);
  gool::point get_scroll_pos() const;
  void set_scroll_pos(int32_t x, int32_t y);
  bool has_hscroll() const;
  bool has_vscroll() const;
  // Moves the host child windows bound to elements over their elements'
  // border boxes; a window whose element is hidden or gone is hidden.
  void update_windowed_children() override;

  // ---- custom frames ----

  void set_window_frame(int32_t kind) override { (void)change_frame(kind); }
  bool change_frame(int32_t kind);
  int32_t get_window_frame() const override;
  LRESULT hit_test_frame(WPARAM wparam, LPARAM lparam, bool& handled);
  LRESULT on_nc_calc_size(bool calc, LPARAM params, bool& handled);
  void extend_frame_into_client(bool on);
  void apply_frame_extension();
  // Extends the system frame over the client area as the frame type asks
  // (4 extended; 2 solid only with `flag`; 3 solid with a shadow); false
  // when the system has no frame extension (no compositor).
  bool set_glass_frame(int32_t frame_type, bool flag);
  bool is_child() const { return child_window_; }

  // ---- input ----

  bool on_mouse_move(WPARAM wparam, LPARAM lparam);
  bool on_mouse_down(uint32_t button, LPARAM lparam);
  bool on_mouse_up(uint32_t button, LPARAM lparam);
  bool on_mouse_dblclick(uint32_t button, LPARAM lparam);
  bool on_mouse_wheel(WPARAM wparam, LPARAM lparam, bool horizontal);
  bool on_scroll_message(UINT message, WPARAM wparam);
  // The view's key entry: event 0 down, 1 up, 2 character; key code or
  // character, modifier flags, virtual key or -1.
  // Goes to the view's key entry (`view::on_key`).
  virtual bool on_key_input(uint32_t event, uint32_t code, uint32_t flags, int32_t virtual_key);
  // Between "gesture-start" and "gesture-end": mouse input carries the
  // touch flag and the wheel is ignored.
  bool is_gesture_active() const { return touch_.gestures.active != 0; }
  // The press timer fired: the finger stayed put.
  void on_gesture_press() override;
  touch_context touch_;

  // ---- timers, loops, dialogs ----

  void schedule_updates() override;
  void set_system_timer(uint32_t id, int32_t ms, int32_t word) override;
  bool request_animation_frame() override;
  bool start_animation(html::element* el, html::animation* anim, tool::resource* p1 = nullptr,
                       tool::resource* p2 = nullptr) override;
  // One turn of a nested loop in a mode 0-4 (see the .cpp); false ends it.
  bool track_modal_loop(int32_t mode, bool& go_on) override;
  bool show_modal() override;
  tool::array<tool::ustring> file_dialog(int32_t mode, tool::wchars caption, tool::wchars initial_path,
                                         tool::wchars default_extension, tool::wchars filter) override;
  bool folder_dialog(tool::wchars caption, tool::ustring& path) override;

  // ---- focus, size limits, painting, hot keys ----

  bool activate(bool foreground) override;
  bool is_iconic() const override { return minimized_itself_ != 255 && minimized_itself_ != -1 && minimized_itself_ != 0; }
  bool set_focus(html::element* el, int32_t cause, bool request) override;
  bool change_focus(html::element* el, int32_t cause, bool by_script) override;
  bool set_min_size(gool::size s) override;
  bool set_max_size(gool::size s) override;
  bool get_min_size(gool::size& out) const override;
  bool get_max_size(gool::size& out) const override;
  void on_paint();
  // Paints the area of the client into the device context; the back-ends
  // replace this. The plain window renders the document into a bitmap
  // through the process graphics application and copies it.
  virtual void paint(HDC dc, gool::rect area);
  // Lets go of the back-end's drawing surface and repaints everything: the
  // next paint makes a surface for the window as it is now.
  virtual void drop_graphics() {}
  // Runs `draw` with get_graphics() on a bitmap of the client size filled
  // with `background`, and copies the bitmap into `dc` (without graphics
  // the area is filled with the background).
  void render_into_dc(HDC dc, gool::size client, gool::rect area, gool::argb background,
                      const std::function<void()>& draw);
  gool::graphics* own_graphics() override { return paint_graphics_; }
  // Runs `draw` with get_graphics() answering `g` (a back-end's popup
  // surface) and the painting flag set; both restored afterwards.
  void render_with(gool::graphics* g, const std::function<void()>& draw);
  // Registers a hot key for an engine key code and modifier flags; the id,
  // or 0 when nothing was registered.
  int32_t register_hot_key(int32_t id, int32_t key_code, uint32_t flags) override;
  bool unregister_hot_key(int32_t id) override;
  virtual void on_hotkey(WPARAM id);

  // ---- popups ----

  // Popups of a native window get windows of their own (popup.cpp).
  tool::handle<html::iwindow> create_popup_window(html::element* p, html::element* anchor,
                                                  std::function<gool::rect()> placer, int32_t flags) override;
  // A popup window of the type (2 popup, 3 tool window) for `p`, placed by
  // `placer`; `mode` is the view's placement mode. Null when no window
  // could be made.
  tool::handle<html::iwindow> open_popup(html::element* p, html::element* anchor, int32_t type,
                                         std::function<gool::rect()> placer, int32_t mode);
  // The popup object of a new popup window; back-ends give their own.
  virtual tool::handle<popup> create_popup();
  // Refused while a popup's system menu runs; destroys the popup's window.
  bool close_popup_of(html::element* el, bool keep_parent) override;
  void invalidate_popups();
  // The system's corner preference of a window: 1 square, 2 small
  // rounding, 3 rounded, anything else the default.
  static void set_hwnd_corners(HWND h, int32_t code);

  // ---- tray icon, flashing, drag cursors ----

  // Adds the tray icon, or changes it once added; the image is drawn at
  // 64 x 64, the tip cut to 127 characters.
  bool add_tray_icon(gool::image* img, tool::wchars tip) override;
  // Adds the icon again (after the shell restarted); false when none.
  bool update_tray_icon();
  bool remove_tray_icon() override;
  bool get_tray_icon_rect(gool::rect& out) override;
  // "VorlixTrayCallback": clicks and double clicks go to the view.
  void on_tray_callback(WPARAM wparam, LPARAM lparam, bool& handled);
  // 1 flashes the taskbar button, 2 the caption too, anything else stops.
  bool flash_window(int32_t mode) override;
  struct drag_cursors {
    tool::handle<gool::bitmap> copy, move, none;
    gool::point hot_spot;
  };
  // Cursors of the drag image under the arrow, with copy and no-drop signs;
  // false without an image or an arrow.
  bool get_drag_cursors(gool::image* img, gool::point offset, drag_cursors& out);

  // ---- input method ----

  // WM_INPUTLANGCHANGE and the WM_IME_ messages.
  LRESULT on_ime_message(UINT message, WPARAM wparam, LPARAM lparam, bool& handled);
  // With an editor focused the input method places its list at the editor;
  // otherwise a composition in progress is finished and the input method
  // turned off for the window.
  void set_ime_enabled(bool on) override;
  // Text focus changes show or hide the touch keyboard.
  void notify_host_text(html::element* el, const tool::value& editing) override;
  ime_context ime_;

  // ---- drag and drop ----

  // Runs an OLE drag of the data from this window; true when it ended in a
  // drop or a cancel (last_drag_effect_ says which effect, 0 for none).
  bool start_drag(html::clipboard::data* data, int32_t effects, html::element* el, gool::image* img,
                  gool::point offset) override;
  mswin::drop_target* get_drop_target() const { return drop_target_; }
  int32_t last_drag_effect_ = 0;
  int32_t last_drag_effect() const override { return last_drag_effect_; }

  // ---- accessibility notifications ----

  // Raises a UI Automation event for the window when a client listens.
  void raise_uia_event(int32_t event_id);
  void raise_live_region_changed(html::element* el);
  // WinEvents and UIA events of the behavior event, then the view's delivery.
  bool send_event(html::event_behavior& evt) override;
  void close_popup_on_blur(html::element* el, bool keep) override;
  void on_accessibility_event(html::element* el) override;
  // Set when a client asked for the window's MSAA or UIA objects; 0, 255
  // and -1 count as unset.
  static bool is_used(int32_t flag) { return flag != 0 && flag != 255 && flag != -1; }
  int32_t msaa_used = 0;
  int32_t uia_used = 0;
  bool ole_initialized = false;  // WM_GETOBJECT started OLE on the thread
  // WM_GETOBJECT: the root element's accessible object for OBJID_CLIENT,
  // its automation root for UiaRootObjectId (when the option is on).
  LRESULT on_get_object(WPARAM wparam, LPARAM lparam, bool& handled);

  // ---- state ----

  int32_t client_w_ = 0, client_h_ = 0;    // cached client size
  int32_t dpi_x_ = int32_t(0x80000000u), dpi_y_ = int32_t(0x80000000u);
  bool closing_ = false;
  bool child_window_ = false;
  bool positioned_ = false;
  UINT show_command_ = 0;
  int32_t minimized_itself_ = 255;
  bool full_screen_ = false;
  bool focus_by_click_ = false;
  bool painting_ = false;
  bool cursor_locked_ = false;
  bool scrollbar_guard_ = false;
  bool scroll_pos_guard_ = false;
  bool non_client_ = false;
  int32_t resizable_ = int32_t(0x80000000u);
  gool::size min_size_{int32_t(0x80000000u), int32_t(0x80000000u)};
  gool::size max_size_{int32_t(0x80000000u), int32_t(0x80000000u)};
  uint16_t input_language_ = 0x0400;
  LONG last_message_time_ = 0;
  gool::point last_mouse_;
  UINT_PTR update_timer_ = 0;
  UINT_PTR animation_timer_ = 0;
  std::mutex update_lock_;
  tool::handle<window_controls> controls_;
  tool::handle<gool::image> icon_;
  tool::handle<gool::cursor> cursor_;
  HICON icon_handle_ = nullptr;
  tool::array<int32_t> hot_keys_;
  gool::graphics* paint_graphics_ = nullptr;  // only while painting
  mswin::drop_target* drop_target_ = nullptr;  // ours; the system holds references while registered
  bool tray_added_ = false;
  tool::ustring tray_tip_;
  HICON tray_icon_ = nullptr;

  tool::chars class_name() const override { return tool::chars("mswin::window"); }

 protected:
  explicit window(window_params& params);
  ~window() override;
  void restore_normal_styles();
  void notify_win_event(uint32_t event, html::element* el);
  void raise_focus_notices(html::element* el, bool with_win_event);
};

}  // namespace mswin
