// The X11 window back-end: top-level windows as X windows (32-bit ARGB
// visuals when the server has one, so layered pixels keep their alpha),
// presentation with XPutImage or MIT-SHM, input shapes from alpha, window
// manager drags, freedesktop cursors, and X events turned into input.

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/Xrender.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/user32_internal.h"
#include "platform/utf.h"
#include "platform/virtual_desktops.h"
#include "platform/window_backend.h"
#include "platform/x11_clipboard.h"

namespace platform {
namespace {

// One window's X resources.
struct x_window {
  ::Window id = 0;
  // Graphics context for the put requests of present; made in create_window and freed by release.
  GC gc = nullptr;
  // Bits per pixel of the window's visual: 32 on the ARGB visual, otherwise the screen's default
  // depth. Images put into the window must carry the same depth, or the server rejects the
  // request.
  int depth = 24;
  // True for a window the window manager does not control; set_window_state and raise then send it
  // no window manager messages.
  bool override_redirect = false;
  XIC ic = nullptr;  // text input context: key presses to UTF-8
  // MIT-SHM image of the window's size, when the server shares memory.
  XShmSegmentInfo shm{};
  // Null while there is no segment. Its data points into the shared segment, not the heap, so
  // drop_shm is the way to give it up.
  XImage* shm_image = nullptr;
  bool shm_pending = false;  // the server may still read the segment
};

// One flag for the whole back-end. Once io_error_exit sets it, find returns null and the methods
// that test it return early; make_x11_backend clears it for a new connection.
std::atomic<bool> connection_lost{false};

// Xlib's default handler prints the error and ends the process. Requests are asynchronous, so a
// window destroyed in the meantime can easily make one fail.
int quiet_error_handler(Display*, XErrorEvent*) { return 0; }  // a failed request is not fatal
int quiet_io_error_handler(Display*) { return 0; }
// Xlib calls this after the I/O error handler returns; its default counterpart would exit the
// process. The exchange lets the first call through and stops repeats, so native_connection_lost
// runs once per connection.
void io_error_exit(Display*, void*) {
  // The server is gone: every loop ends. Returning keeps the process alive;
  // later calls on the display only come back here.
  if (!connection_lost.exchange(true)) native_connection_lost();
}

// One pair of X keysym and Windows virtual key. The extended flag tells apart keys that share a
// virtual key, such as the main Return (false) and the keypad's Enter (true).
struct key_map_entry {
  KeySym sym;
  int vk;
  bool extended;
};
// Searched from the top in both directions, so order matters where a virtual key appears twice:
// keysym_of(VK_RETURN) finds XK_Return before XK_KP_Enter, and VK_RMENU gives XK_Alt_R before
// XK_ISO_Level3_Shift. Put the preferred keysym first.
constexpr key_map_entry key_map[] = {
    {XK_BackSpace, VK_BACK, false},      {XK_Tab, VK_TAB, false},          {XK_ISO_Left_Tab, VK_TAB, false},
    {XK_Return, VK_RETURN, false},       {XK_KP_Enter, VK_RETURN, true},   {XK_Escape, VK_ESCAPE, false},
    {XK_space, VK_SPACE, false},         {XK_Prior, VK_PRIOR, true},       {XK_Next, VK_NEXT, true},
    {XK_End, VK_END, true},              {XK_Home, VK_HOME, true},         {XK_Left, VK_LEFT, true},
    {XK_Up, VK_UP, true},                {XK_Right, VK_RIGHT, true},       {XK_Down, VK_DOWN, true},
    {XK_Insert, VK_INSERT, true},        {XK_Delete, VK_DELETE, true},     {XK_Shift_L, VK_LSHIFT, false},
    {XK_Shift_R, VK_RSHIFT, false},      {XK_Control_L, VK_LCONTROL, false}, {XK_Control_R, VK_RCONTROL, true},
    {XK_Alt_L, VK_LMENU, false},         {XK_Alt_R, VK_RMENU, true},       {XK_ISO_Level3_Shift, VK_RMENU, true},
    {XK_Super_L, VK_LWIN, true},         {XK_Super_R, VK_RWIN, true},      {XK_Menu, VK_APPS, true},
    {XK_Caps_Lock, VK_CAPITAL, false},   {XK_Num_Lock, VK_NUMLOCK, false}, {XK_Scroll_Lock, VK_SCROLL, false},
    {XK_Pause, VK_PAUSE, false},         {XK_Print, VK_SNAPSHOT, true},    {XK_KP_Multiply, VK_MULTIPLY, false},
    {XK_KP_Add, VK_ADD, false},          {XK_KP_Subtract, VK_SUBTRACT, false}, {XK_KP_Decimal, VK_DECIMAL, false},
    {XK_KP_Divide, VK_DIVIDE, true},     {XK_semicolon, VK_OEM_1, false},  {XK_equal, VK_OEM_PLUS, false},
    {XK_comma, VK_OEM_COMMA, false},     {XK_minus, VK_OEM_MINUS, false},  {XK_period, VK_OEM_PERIOD, false},
    {XK_slash, VK_OEM_2, false},         {XK_grave, VK_OEM_3, false},      {XK_bracketleft, VK_OEM_4, false},
    {XK_backslash, VK_OEM_5, false},     {XK_bracketright, VK_OEM_6, false}, {XK_apostrophe, VK_OEM_7, false},
    {XK_less, VK_OEM_102, false},
};

// The virtual key of an unshifted keysym; 0 when it has none.
int virtual_key_of(KeySym sym, bool& extended) {
  extended = false;
  // Letters and digits have virtual keys equal to their ASCII capitals and digits, so ranges are
  // mapped by offset: XK_c is XK_a + 2 and gives 'A' + 2 = 'C'. The extended flag stays false for
  // all the ranges; the table alone can set it.
  if (sym >= XK_a && sym <= XK_z) return int('A' + (sym - XK_a));
  if (sym >= XK_A && sym <= XK_Z) return int('A' + (sym - XK_A));
  if (sym >= XK_0 && sym <= XK_9) return int('0' + (sym - XK_0));
  if (sym >= XK_F1 && sym <= XK_F24) return int(VK_F1 + (sym - XK_F1));
  if (sym >= XK_KP_0 && sym <= XK_KP_9) return int(VK_NUMPAD0 + (sym - XK_KP_0));
  for (const auto& e : key_map)
    if (e.sym == sym) {
      extended = e.extended;
      return e.vk;
    }
  return 0;
}

// The keysym of a virtual key (the reverse of virtual_key_of); 0 when none.
KeySym keysym_of(int vk) {
  // Letters go to the lower-case keysym, the one a key gives without shift: 'C' becomes XK_a + 2 =
  // XK_c.
  if (vk >= 'A' && vk <= 'Z') return XK_a + KeySym(vk - 'A');
  if (vk >= '0' && vk <= '9') return XK_0 + KeySym(vk - '0');
  if (vk >= VK_F1 && vk <= VK_F24) return XK_F1 + KeySym(vk - VK_F1);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return XK_KP_0 + KeySym(vk - VK_NUMPAD0);
  for (const auto& e : key_map)
    if (e.vk == vk) return e.sym;
  return 0;
}

// Freedesktop cursor names of the system cursor ids.
const char* cursor_name(int id) {
  // Several ids may share a name (32761 and 32646 are both "move"), and set_cursor caches by name,
  // so they share one cursor too. Unlisted ids, negative ones included, fall through to "default".
  switch (id) {
    case 32513: return "text";
    case 32516: return "up-arrow";
    case 32760: return "copy";
    case 32761: return "move";
    case 32514: return "wait";
    case 32515: return "crosshair";
    case 32642: return "nwse-resize";
    case 32643: return "nesw-resize";
    case 32644: return "ew-resize";
    case 32645: return "ns-resize";
    case 32646: return "move";
    case 32648: return "not-allowed";
    case 32649: return "pointer";
    case 32650: return "progress";
    case 32651: return "help";
  }
  return "default";
}

// FIXME: the window tables are not locked: windows of this back-end belong
// to the thread that pumps it (the UI thread), as the engine's windows do.
class x11_backend final : public window_backend {
 public:
  // Order matters here: the error handlers go in before the first requests that may fail, and the
  // atoms are interned before current_desktop reads a property through one of them.
  explicit x11_backend(Display* display) : dpy_(display) {
    screen_number_ = DefaultScreen(dpy_);
    root_ = RootWindow(dpy_, screen_number_);
    XSetErrorHandler(&quiet_error_handler);
    XSetIOErrorHandler(&quiet_io_error_handler);
    XSetIOErrorExitHandler(dpy_, &io_error_exit, this);
    // Depth 32 alone does not promise transparency. The RENDER extension describes what the bits
    // of a visual mean, so the first 32-bit TrueColor visual whose format has an alpha mask is
    // taken. With none, argb_visual_ stays null and windows use the default visual.
    XVisualInfo wanted{};
    wanted.screen = screen_number_;
    wanted.depth = 32;
    wanted.c_class = TrueColor;
    int count = 0;
    if (XVisualInfo* infos = XGetVisualInfo(dpy_, VisualScreenMask | VisualDepthMask | VisualClassMask, &wanted, &count)) {
      for (int i = 0; i < count && !argb_visual_; ++i) {
        XRenderPictFormat* f = XRenderFindVisualFormat(dpy_, infos[i].visual);
        if (f && f->type == PictTypeDirect && f->direct.alphaMask) argb_visual_ = infos[i].visual;
      }
      XFree(infos);
    }
    // A window whose visual differs from its parent's needs a colormap made for that visual;
    // create_window passes this one.
    if (argb_visual_) argb_colormap_ = XCreateColormap(dpy_, root_, argb_visual_, AllocNone);
    int major = 0, minor = 0;
    Bool pixmaps = False;
    // Shared memory is used when the server has the extension and the environment variable is not
    // set; any value of the variable turns it off. ensure_shm may still clear the flag later.
    shm_ = XShmQueryVersion(dpy_, &major, &minor, &pixmaps) && !std::getenv("VORLIX_NO_SHM");
    int rr_error = 0;
    // The extension's events are numbered from a base the server picks at run time, so handle
    // compares against randr_event_base_ plus the event's offset.
    randr_ = XRRQueryExtension(dpy_, &randr_event_base_, &rr_error);
    if (randr_) XRRSelectInput(dpy_, root_, RRScreenChangeNotifyMask);
    wm_protocols_ = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    wm_delete_ = XInternAtom(dpy_, "WM_DELETE_WINDOW", False);
    net_wm_name_ = XInternAtom(dpy_, "_NET_WM_NAME", False);
    utf8_string_ = XInternAtom(dpy_, "UTF8_STRING", False);
    motif_hints_ = XInternAtom(dpy_, "_MOTIF_WM_HINTS", False);
    move_resize_ = XInternAtom(dpy_, "_NET_WM_MOVERESIZE", False);
    active_window_ = XInternAtom(dpy_, "_NET_ACTIVE_WINDOW", False);
    work_area_ = XInternAtom(dpy_, "_NET_WORKAREA", False);
    wm_state_ = XInternAtom(dpy_, "_NET_WM_STATE", False);
    wm_state_max_vert_ = XInternAtom(dpy_, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    wm_state_max_horz_ = XInternAtom(dpy_, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    wm_state_full_screen_ = XInternAtom(dpy_, "_NET_WM_STATE_FULLSCREEN", False);
    current_desktop_atom_ = XInternAtom(dpy_, "_NET_CURRENT_DESKTOP", False);
    wm_desktop_ = XInternAtom(dpy_, "_NET_WM_DESKTOP", False);
    // The window manager announces desktop switches on the root window.
    XSelectInput(dpy_, root_, PropertyChangeMask);
    // Read after the event selection, so a switch that happens in between still arrives as a
    // PropertyNotify and is compared with this value.
    last_desktop_ = current_desktop();
    // Without a supported locale or an input method im_ stays null, windows get no input context,
    // and key falls back to XLookupString.
    if (XSupportsLocale()) {
      XSetLocaleModifiers("");
      im_ = XOpenIM(dpy_, nullptr, nullptr, nullptr);
    }
    dpi_ = read_dpi();
    clipboard_ = std::make_unique<x11_clipboard>(dpy_);
  }

  // Teardown runs from dependents to what they depend on: input contexts go with their windows
  // before the input method closes, and the clipboard goes before the display it was given.
  ~x11_backend() override {
    // Also after a lost connection: the calls fail at once but free the
    // client-side memory.
    for (auto& [hwnd, w] : windows_) release(w);
    for (auto& [name, cursor] : cursors_) XFreeCursor(dpy_, cursor);
    clipboard_.reset();
    if (im_) XCloseIM(im_);
    XCloseDisplay(dpy_);
  }

  std::string_view name() const override { return "x11"; }

  // Display size and work area in root coordinates. The window manager's property is optional;
  // without it the work area is the whole screen. After a lost connection the result is a default
  // screen_info.
  screen_info screen() override {
    screen_info s;
    if (connection_lost) return s;
    s.bounds = RECT{0, 0, DisplayWidth(dpy_, screen_number_), DisplayHeight(dpy_, screen_number_)};
    s.work_area = s.bounds;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, root_, work_area_, 0, 4, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
            Success &&
        data && format == 32 && items >= 4) {
      // The property holds x, y, width and height for each desktop, and the first four values are
      // used. Xlib returns 32-bit items as longs. Values 0, 30, 1920, 1050 become the rectangle 0,
      // 30, 1920, 1080.
      auto* v = reinterpret_cast<long*>(data);
      s.work_area = RECT{int(v[0]), int(v[1]), int(v[0] + v[2]), int(v[1] + v[3])};
    }
    if (data) XFree(data);
    s.dpi = dpi_;
    return s;
  }

  // Desktop index counted from 0, or -1 when the window manager does not publish one or the
  // connection is gone.
  int current_desktop() override {
    long index = -1;
    // A number past int's range is no desktop the manager can mean.
    return read_cardinal(root_, current_desktop_atom_, index) && index >= 0 && index <= INT_MAX ? int(index) : -1;
  }

  int window_desktop(window_object& window) override {
    x_window* w = find(window);
    long index = -1;
    // 0xFFFFFFFF: shown on every desktop.
    if (!w || !read_cardinal(w->id, wm_desktop_, index) || index < 0 || index > INT_MAX) return -1;
    return int(index);
  }

  // Descriptor for the caller to wait on; -1 once the connection is lost. Events Xlib has already
  // read into its queue do not make it readable, which is why pump empties the queue each time.
  int event_fd() override { return connection_lost ? -1 : ConnectionNumber(dpy_); }

  void pump() override {
    // XPending also sends buffered requests and reads what has arrived. The flag is tested on
    // every round because handling an event can itself discover that the server is gone.
    while (!connection_lost && XPending(dpy_)) {
      XEvent e;
      XNextEvent(dpy_, &e);
      // The input method sees each event first. An event it keeps, such as a key that is part of a
      // composed character, must not be handled again here.
      if (XFilterEvent(&e, None)) continue;
      handle(e);
    }
  }

  // Makes the X window unmapped; show_window maps it. If the connection is lost or no id comes
  // back, window.native is left alone and later calls for this window do nothing, because find has
  // no entry for it.
  void create_window(window_object& window) override {
    if (connection_lost) return;
    x_window w;
    bool use_argb = argb_visual_ != nullptr;
    XSetWindowAttributes attrs{};
    unsigned long mask = CWEventMask | CWBorderPixel | CWBackPixel;
    attrs.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                       ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask | FocusChangeMask;
    // The border pixel must be given explicitly: the default copies the parent's border, which the
    // server refuses when the depths differ. On the ARGB visual a background of 0 is fully
    // transparent.
    attrs.border_pixel = 0;
    attrs.background_pixel = 0;
    Visual* visual = CopyFromParent;
    if (use_argb) {
      visual = argb_visual_;
      attrs.colormap = argb_colormap_;
      mask |= CWColormap;
      w.depth = 32;
    } else {
      w.depth = DefaultDepth(dpy_, screen_number_);
    }
    // Owned, non-activating popups sit outside the window manager's control.
    w.override_redirect = (window.style & WS_POPUP) && window.owner && (window.ex_style & WS_EX_NOACTIVATE);
    if (w.override_redirect) {
      attrs.override_redirect = True;
      mask |= CWOverrideRedirect;
    }
    // X rejects a width or height of 0, so empty windows are created with a side of at least 1.
    w.id = XCreateWindow(dpy_, root_, window.rect.left, window.rect.top, unsigned(std::max(1, window.width())),
                         unsigned(std::max(1, window.height())), 0, w.depth, InputOutput, visual, mask, &attrs);
    if (!w.id) return;
    w.gc = XCreateGC(dpy_, w.id, 0, nullptr);
    // One input context per window, with the input method drawing any composition itself. It may
    // come back null, and key handles that.
    if (im_)
      w.ic = XCreateIC(im_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, w.id, XNFocusWindow,
                       w.id, nullptr);
    // With this protocol set, a close button sends a ClientMessage instead of cutting the client
    // off; handle turns it into native_window_close_request.
    XSetWMProtocols(dpy_, w.id, &wm_delete_, 1);
    if (window.owner)
      if (auto owner = find_window(window.owner); owner && owner->native) XSetTransientForHint(dpy_, w.id, ::Window(owner->native));
    window.native = uintptr_t(w.id);
    // Both maps must be filled before set_style and set_title, which look the window up with find
    // and would otherwise return without doing anything.
    windows_[window.hwnd()] = w;
    by_id_[w.id] = window.hwnd();
    set_style(window);
    set_title(window);
    XFlush(dpy_);
  }

  void destroy_window(window_object& window) override {
    // Looks in the map directly rather than through find, so client-side memory is freed after a
    // lost connection as well. With the id gone from by_id_, events still queued for the window no
    // longer find an HWND and are dropped by handle.
    auto it = windows_.find(window.hwnd());
    if (it == windows_.end()) return;
    by_id_.erase(it->second.id);
    release(it->second);
    if (!connection_lost) XFlush(dpy_);
    windows_.erase(it);
    window.native = 0;
  }

  void show_window(window_object& window, bool visible) override {
    x_window* w = find(window);
    if (!w) return;
    if (visible)
      XMapWindow(dpy_, w->id);
    else
      XUnmapWindow(dpy_, w->id);
    XFlush(dpy_);
  }

  void place_window(window_object& window) override {
    x_window* w = find(window);
    if (!w) return;
    XMoveResizeWindow(dpy_, w->id, window.rect.left, window.rect.top, unsigned(std::max(1, window.width())),
                      unsigned(std::max(1, window.height())));
    // The segment was sized for the old surface; the next present builds a new one through
    // ensure_shm.
    drop_shm(*w);
    // A fixed-size window has its minimum and maximum set to its current size, so a new size needs
    // new hints or the window manager may hold it to the old one.
    if (!(window.style & WS_THICKFRAME)) set_size_hints(window, *w);
    XFlush(dpy_);
  }

  void set_title(window_object& window) override {
    x_window* w = find(window);
    if (!w) return;
    std::string title = to_utf8(window.text);
    // The title is stored twice: the UTF-8 property for window managers that follow EWMH, and the
    // older WM_NAME through XStoreName for the rest.
    XChangeProperty(dpy_, w->id, net_wm_name_, utf8_string_, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
    XStoreName(dpy_, w->id, title.c_str());
  }

  void set_style(window_object& window) override {
    x_window* w = find(window);
    if (!w) return;
    // Managed windows are undecorated unless they have a caption.
    struct {
      // Xlib takes 32-bit property data as an array of longs, so each field must be as wide as a
      // long even where that is 64 bits. The count of 5 below is in items, not bytes.
      unsigned long flags, functions, decorations;
      long input_mode;
      unsigned long status;
    } hints{2, 0, (window.style & WS_CAPTION) == WS_CAPTION ? 1ul : 0ul, 0, 0};
    XChangeProperty(dpy_, w->id, motif_hints_, motif_hints_, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&hints), 5);
    update_input_shape(window, *w);
    set_size_hints(window, *w);
  }

  // Copies the dirty part of the surface to the window, through the shared segment if possible and
  // otherwise through a temporary buffer. The loops index the surface by dirty directly, so it has
  // to lie inside the surface.
  void present(window_object& window, const RECT& dirty) override {
    x_window* w = find(window);
    if (!w || window.surface.empty()) return;
    window.settle_surface();
    int width = dirty.right - dirty.left, height = dirty.bottom - dirty.top;
    if (width <= 0 || height <= 0) return;
    // The alpha byte of a window that is not layered carries no meaning, yet on an ARGB visual a
    // compositor would honour it. It is forced to full: 0x00336699 is sent as 0xFF336699.
    bool opaque = !(window.ex_style & WS_EX_LAYERED);
    if (shm_ && ensure_shm(window, *w)) {
      // The server reads the segment after the request: wait for the last
      // one before writing over it.
      if (w->shm_pending) XSync(dpy_, False);
      auto* out = reinterpret_cast<uint32_t*>(w->shm_image->data);
      for (int y = dirty.top; y < dirty.bottom; ++y) {
        const uint32_t* from = window.surface.data() + size_t(y) * size_t(window.surface_width);
        // The image's rows may be padded, so its stride comes from bytes_per_line, in 4-byte
        // pixels, and not from the surface's width.
        uint32_t* to = out + size_t(y) * size_t(w->shm_image->bytes_per_line / 4);
        for (int x = dirty.left; x < dirty.right; ++x) to[x] = opaque ? (from[x] | 0xFF000000u) : from[x];
      }
      // The last argument asks for no completion event, so nothing reports when the server has
      // finished reading. shm_pending records that, and the next present waits with XSync.
      XShmPutImage(dpy_, w->id, w->gc, w->shm_image, dirty.left, dirty.top, dirty.left, dirty.top, unsigned(width),
                   unsigned(height), False);
      w->shm_pending = true;
    } else {
      std::vector<uint32_t> pixels(size_t(width) * size_t(height));
      for (int y = 0; y < height; ++y) {
        const uint32_t* from = window.surface.data() + size_t(dirty.top + y) * size_t(window.surface_width) + dirty.left;
        for (int x = 0; x < width; ++x) pixels[size_t(y) * size_t(width) + size_t(x)] = opaque ? (from[x] | 0xFF000000u) : from[x];
      }
      // The image header lives on the stack and borrows the vector's memory, so it must not go to
      // XDestroyImage. XInitImage checks the fields and fills in the function pointers XPutImage
      // needs. XPutImage copies the pixels into the request, so the vector may go afterwards.
      XImage image{};
      image.width = width;
      image.height = height;
      image.format = ZPixmap;
      image.data = reinterpret_cast<char*>(pixels.data());
      image.byte_order = LSBFirst;
      image.bitmap_unit = 32;
      image.bitmap_bit_order = LSBFirst;
      image.bitmap_pad = 32;
      image.depth = w->depth;
      image.bytes_per_line = width * 4;
      image.bits_per_pixel = 32;
      image.red_mask = 0xFF0000;
      image.green_mask = 0xFF00;
      image.blue_mask = 0xFF;
      if (XInitImage(&image))
        XPutImage(dpy_, w->id, w->gc, &image, 0, 0, dirty.left, dirty.top, unsigned(width), unsigned(height));
    }
    // The input shape follows the pixels' alpha, so new layered content can change which parts
    // take the mouse.
    if (window.layered_content) update_input_shape(window, *w);
    XFlush(dpy_);
  }

  void begin_drag(window_object& window, LRESULT hit, POINT p) override {
    x_window* w = find(window);
    if (!w) return;
    // The numbers are those of _NET_WM_MOVERESIZE: the sizing edges run clockwise from 0 at the
    // top left to 7 at the left, and 8 is a move. Other hit codes start no drag.
    long direction;
    switch (hit) {
      case HTCAPTION: direction = 8; break;
      case HTTOPLEFT: direction = 0; break;
      case HTTOP: direction = 1; break;
      case HTTOPRIGHT: direction = 2; break;
      case HTRIGHT: direction = 3; break;
      case HTBOTTOMRIGHT: direction = 4; break;
      case HTBOTTOM: direction = 5; break;
      case HTBOTTOMLEFT: direction = 6; break;
      case HTLEFT: direction = 7; break;
      default: return;
    }
    // The window manager runs the drag; it needs the pointer free.
    XUngrabPointer(dpy_, CurrentTime);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w->id;
    e.xclient.message_type = move_resize_;
    e.xclient.format = 32;
    e.xclient.data.l[0] = p.x;
    e.xclient.data.l[1] = p.y;
    e.xclient.data.l[2] = direction;
    e.xclient.data.l[3] = Button1;
    e.xclient.data.l[4] = 1;
    XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(dpy_);
    // The button is released in the window manager's hands.
    set_key_state(VK_LBUTTON, false);
  }

  void set_cursor(window_object& window, int id) override {
    x_window* w = find(window);
    if (!w) return;
    const char* name = cursor_name(id);
    auto it = cursors_.find(name);
    Cursor cursor = 0;
    if (it != cursors_.end()) {
      cursor = it->second;
    } else {
      cursor = XcursorLibraryLoadCursor(dpy_, name);
      // A failed load is cached as 0 too, so it is not tried again at each call. The cursors live
      // until the destructor frees them.
      cursors_[name] = cursor;
    }
    // With no cursor of its own the window shows its parent's.
    if (id < 0 || !cursor)
      XUndefineCursor(dpy_, w->id);
    else
      XDefineCursor(dpy_, w->id, cursor);
    XFlush(dpy_);
  }

  bool read_screen(const RECT& area, uint32_t* pixels) override {
    if (connection_lost) return false;
    int width = area.right - area.left, height = area.bottom - area.top;
    if (width <= 0 || height <= 0) return false;
    // The server refuses an area that reaches outside the root window; the quiet error handler
    // lets that come back as null, and the method returns false.
    XImage* image = XGetImage(dpy_, root_, area.left, area.top, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return false;
    // The caller's buffer must hold width * height pixels, written row by row without padding.
    // Alpha is set to full, as the screen's own pixels need not carry any.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) pixels[size_t(y) * size_t(width) + size_t(x)] = uint32_t(XGetPixel(image, x, y)) | 0xFF000000u;
    XDestroyImage(image);
    return true;
  }

  void bell() override {
    XBell(dpy_, 0);
    XFlush(dpy_);
  }

  void grab_hot_key(UINT vk, UINT modifiers, bool grab) override {
    // Two steps: virtual key to keysym, then keysym to the keycode of the current keyboard layout.
    // If either has no answer, nothing is grabbed or released.
    const KeySym sym = keysym_of(int(vk));
    const KeyCode code = sym ? XKeysymToKeycode(dpy_, sym) : 0;
    if (!code) return;
    unsigned mask = ((modifiers & MOD_ALT) ? Mod1Mask : 0) | ((modifiers & MOD_CONTROL) ? ControlMask : 0) |
                    ((modifiers & MOD_SHIFT) ? ShiftMask : 0) | ((modifiers & MOD_WIN) ? Mod4Mask : 0);
    // The same keys with caps lock or num lock on.
    for (unsigned locks : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)}) {
      if (grab)
        XGrabKey(dpy_, code, mask | locks, root_, True, GrabModeAsync, GrabModeAsync);
      else
        XUngrabKey(dpy_, code, mask | locks, root_);
    }
    XFlush(dpy_);
  }

  // The window manager's states (EWMH): maximised, full screen, or neither;
  // minimising iconifies. Without a window manager nothing changes.
  void set_window_state(window_object& window, window_state state) override {
    x_window* w = find(window);
    // An override-redirect window has no window manager looking after it, so the states mean
    // nothing for it.
    if (!w || w->override_redirect) return;
    if (state == window_state::minimized) {
      XIconifyWindow(dpy_, w->id, DefaultScreen(dpy_));
      XFlush(dpy_);
      return;
    }
    const Window id = w->id;
    // Asks the window manager by a message to the root window, since a mapped window's state
    // property is the manager's to change. Two atoms can go in one message, which lets both
    // maximised directions change together.
    auto change = [this, id](long action, Atom first, Atom second) {
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = id;
      e.xclient.message_type = wm_state_;
      e.xclient.format = 32;
      e.xclient.data.l[0] = action;  // 0 remove, 1 add
      e.xclient.data.l[1] = long(first);
      e.xclient.data.l[2] = long(second);
      e.xclient.data.l[3] = 1;  // from an application
      XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    };
    const bool full = state == window_state::full_screen, maximized = state == window_state::maximized;
    // Both states are sent every time, so the old one is cleared: going from full screen to
    // maximised removes full screen and adds the two maximised atoms, while a normal window has
    // all three removed.
    change(full ? 1 : 0, wm_state_full_screen_, 0);
    change(maximized ? 1 : 0, wm_state_max_vert_, wm_state_max_horz_);
    // Mapping brings an iconified window back; for one already mapped it has no effect.
    if (window.style & WS_VISIBLE) XMapWindow(dpy_, id);
    XFlush(dpy_);
  }

  void claim_clipboard() override {
    if (!connection_lost) clipboard_->claim();
  }

  bool read_foreign_clipboard(foreign_clipboard& out) override {
    return !connection_lost && clipboard_->read(out);
  }

  void raise(window_object& window) override {
    x_window* w = find(window);
    if (!w) return;
    XRaiseWindow(dpy_, w->id);
    // Stacking alone does not give a managed window the focus, so the window manager is asked to
    // activate it. Hidden windows are left out.
    if (!w->override_redirect && (window.style & WS_VISIBLE)) {
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = w->id;
      e.xclient.message_type = active_window_;
      e.xclient.format = 32;
      e.xclient.data.l[0] = 1;  // from an application
      e.xclient.data.l[1] = CurrentTime;
      XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    }
    XFlush(dpy_);
  }

 private:
  // Null for a window without X resources and for every window after a lost connection, so callers
  // that test the result also skip their X requests then.
  x_window* find(window_object& window) {
    if (connection_lost) return nullptr;
    auto it = windows_.find(window.hwnd());
    return it == windows_.end() ? nullptr : &it->second;
  }

  // Frees what the window holds but leaves the maps alone; destroy_window erases the entries
  // itself.
  void release(x_window& w) {
    drop_shm(w);
    if (w.ic) XDestroyIC(w.ic);
    w.ic = nullptr;
    if (w.gc) XFreeGC(dpy_, w.gc);
    XDestroyWindow(dpy_, w.id);
    w.gc = nullptr;
  }

  void drop_shm(x_window& w) {
    if (!w.shm_image) return;
    XShmDetach(dpy_, &w.shm);
    // Waits until the server has carried out pending puts and the detach, so it no longer reads
    // the segment when it is unmapped below.
    if (!connection_lost) XSync(dpy_, False);
    // The pixels belong to the segment and not to the image, so the pointer is cleared before the
    // image goes and shmdt gives up the memory.
    w.shm_image->data = nullptr;
    XDestroyImage(w.shm_image);
    shmdt(w.shm.shmaddr);
    w.shm_image = nullptr;
  }

  // Makes sure the window has a segment of exactly the surface's size, keeping a fitting one. On
  // false, present sends a plain image instead; where shm_ is cleared as well, no window tries
  // again.
  bool ensure_shm(window_object& window, x_window& w) {
    if (w.shm_image && w.shm_image->width == window.surface_width && w.shm_image->height == window.surface_height)
      return true;
    drop_shm(w);
    Visual* visual = w.depth == 32 ? argb_visual_ : DefaultVisual(dpy_, screen_number_);
    // The image keeps a pointer to w.shm, so w must be the entry inside windows_ and not a copy.
    XImage* image = XShmCreateImage(dpy_, visual, unsigned(w.depth), ZPixmap, nullptr, &w.shm,
                                    unsigned(window.surface_width), unsigned(window.surface_height));
    if (!image) return false;
    w.shm.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * size_t(image->height), IPC_CREAT | 0600);
    if (w.shm.shmid < 0) {
      XDestroyImage(image);
      shm_ = false;
      return false;
    }
    w.shm.shmaddr = image->data = static_cast<char*>(shmat(w.shm.shmid, nullptr, 0));
    w.shm.readOnly = False;
    bool attached = w.shm.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(dpy_, &w.shm);
    // The server has to attach before the segment is marked for removal on the next line. Marking
    // it this early means it does not outlive the two processes, even after a crash.
    XSync(dpy_, False);
    shmctl(w.shm.shmid, IPC_RMID, nullptr);  // freed once both sides detach
    if (!attached) {
      if (w.shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(w.shm.shmaddr);
      image->data = nullptr;
      XDestroyImage(image);
      shm_ = false;  // a remote server: plain images from now on
      return false;
    }
    w.shm_image = image;
    w.shm_pending = false;
    return true;
  }

  // The window manager sizes within WM_GETMINMAXINFO's track limits; a
  // window without WS_THICKFRAME keeps its size.
  void set_size_hints(window_object& window, x_window& w) {
    XSizeHints* hints = XAllocSizeHints();
    if (!hints) return;
    hints->flags = PMinSize | PMaxSize | PPosition;
    hints->x = window.rect.left;
    hints->y = window.rect.top;
    if (window.style & WS_THICKFRAME) {
      MINMAXINFO limits = query_min_max(window.hwnd());
      hints->min_width = std::max(1, int(limits.ptMinTrackSize.x));
      hints->min_height = std::max(1, int(limits.ptMinTrackSize.y));
      // The maximum is never let below the minimum: limits of 300 minimum and 200 maximum give 300
      // for both.
      hints->max_width = std::max(hints->min_width, int(limits.ptMaxTrackSize.x));
      hints->max_height = std::max(hints->min_height, int(limits.ptMaxTrackSize.y));
    } else {
      hints->min_width = hints->max_width = std::max(1, window.width());
      hints->min_height = hints->max_height = std::max(1, window.height());
    }
    XSetWMNormalHints(dpy_, w.id, hints);
    XFree(hints);
  }

  // Pixels of alpha 0 of a layered window take no input.
  void update_input_shape(window_object& window, x_window& w) {
    // Without layered pixels the shape is reset, and the whole window takes input again.
    if (!window.layered_content || window.surface.empty()) {
      XShapeCombineMask(dpy_, w.id, ShapeInput, 0, 0, None, ShapeSet);
      return;
    }
    window.settle_surface();
    // Each row is cut into runs of pixels with some alpha, one rectangle of height 1 per run.
    // Alphas 0, 0, 255, 128, 0 in row 5 give x 2, y 5, width 2. If no pixel has alpha the list is
    // empty and the window takes no input at all.
    std::vector<XRectangle> runs;
    for (int y = 0; y < window.surface_height; ++y) {
      const uint32_t* row = window.surface.data() + size_t(y) * size_t(window.surface_width);
      for (int x = 0; x < window.surface_width;) {
        if ((row[x] >> 24) == 0) {
          ++x;
          continue;
        }
        int start = x;
        while (x < window.surface_width && (row[x] >> 24) != 0) ++x;
        runs.push_back(XRectangle{short(start), short(y), (unsigned short)(x - start), 1});
      }
    }
    XShapeCombineRectangles(dpy_, w.id, ShapeInput, 0, 0, runs.data(), int(runs.size()), ShapeSet, Unsorted);
  }

  // A 32-bit CARDINAL property of a window; false when it has none.
  bool read_cardinal(::Window id, Atom property, long& out) {
    // Also false after a lost connection or when the property has another type. The value is cut
    // to 32 bits unsigned, so where long is 64 bits 0xFFFFFFFF reads as 4294967295, past INT_MAX,
    // and window_desktop turns it into -1.
    if (connection_lost) return false;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(dpy_, id, property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
            Success &&
        data && format == 32 && items >= 1) {
      // Xlib hands 32-bit items over as longs.
      out = long(uint32_t(*reinterpret_cast<unsigned long*>(data)));
      found = true;
    }
    if (data) XFree(data);
    return found;
  }

  int read_dpi() {
    // Desktops publish the font resolution as the resource Xft.dpi; without it the answer is 96.
    // The string belongs to Xlib and is not freed.
    const char* resources = XResourceManagerString(dpy_);
    if (!resources) return 96;
    XrmInitialize();
    XrmDatabase db = XrmGetStringDatabase(resources);
    int dpi = 96;
    char* type = nullptr;
    XrmValue value{};
    if (db && XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
      double d = std::atof(value.addr);
      // Text that is not a number reads as 0 and falls outside the range, leaving 96. Accepted
      // values are rounded: 143.6 gives 144.
      if (d >= 48 && d <= 960) dpi = int(d + 0.5);
    }
    // Destroyed after the value has been read, because value.addr points into the database.
    if (db) XrmDestroyDatabase(db);
    return dpi;
  }

  HWND hwnd_of(::Window id) {
    auto it = by_id_.find(id);
    return it == by_id_.end() ? nullptr : it->second;
  }

  // Sorts one event, from the general to the particular: screen changes, root window events, the
  // clipboard, then the window it belongs to. The early returns keep root events from reaching the
  // window part. Events for unknown windows are dropped.
  void handle(XEvent& e) {
    if (randr_ && e.type == randr_event_base_ + RRScreenChangeNotify) {
      // Xlib caches the screen size; this updates it, so screen() below returns the new one.
      XRRUpdateConfiguration(&e);
      screen_info s = screen();
      for (auto& [hwnd, w] : windows_)
        PostMessageW(hwnd, WM_DISPLAYCHANGE, 32, MAKELPARAM(s.bounds.right, s.bounds.bottom));
      return;
    }
    if (e.type == PropertyNotify && e.xproperty.window == root_) {
      if (e.xproperty.atom == current_desktop_atom_) {
        const int now = current_desktop();
        // Window managers may write the property again with the same value; only a real change is
        // passed on.
        if (now != last_desktop_) {
          last_desktop_ = now;
          current_desktop_changed();
        }
      }
      return;
    }
    if ((e.type == KeyPress || e.type == KeyRelease) && e.xany.window == root_) {
      // A grabbed hot key: the modifiers held elsewhere come with the event.
      set_key_state(VK_CONTROL, e.xkey.state & ControlMask);
      set_key_state(VK_SHIFT, e.xkey.state & ShiftMask);
      set_key_state(VK_MENU, e.xkey.state & Mod1Mask);
      set_key_state(VK_LWIN, e.xkey.state & Mod4Mask);
      // The root window has no input context, and one left from an earlier event would belong to
      // another window.
      current_ic_ = nullptr;
      key(e.xkey, e.type == KeyPress);
      return;
    }
    if (clipboard_->handle_event(e)) return;
    HWND hwnd = hwnd_of(e.xany.window);
    if (!hwnd) return;
    current_ic_ = nullptr;
    if (auto it = windows_.find(hwnd); it != windows_.end()) current_ic_ = it->second.ic;
    switch (e.type) {
      case Expose:
        native_window_exposed(hwnd, RECT{e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width,
                                         e.xexpose.y + e.xexpose.height});
        break;
      case ConfigureNotify: {
        int x = e.xconfigure.x, y = e.xconfigure.y;
        // An event sent by the window manager already carries root coordinates, as ICCCM requires.
        if (!e.xconfigure.send_event) {
          // Real events are relative to the window manager's frame.
          ::Window child;
          XTranslateCoordinates(dpy_, e.xconfigure.window, root_, 0, 0, &x, &y, &child);
        }
        native_window_moved(hwnd, RECT{x, y, x + e.xconfigure.width, y + e.xconfigure.height});
        break;
      }
      case ClientMessage:
        if (e.xclient.message_type == wm_protocols_ && Atom(e.xclient.data.l[0]) == wm_delete_)
          native_window_close_request(hwnd);
        break;
      case FocusIn: native_window_activated(hwnd, true); break;
      case FocusOut:
        // Keyboard grabs, such as a hot key or the window manager's key bindings, also send
        // FocusOut with another mode. The window is still the active one then, so those are
        // ignored.
        if (e.xfocus.mode == NotifyNormal) native_window_activated(hwnd, false);
        break;
      case MotionNotify:
        route_mouse(WM_MOUSEMOVE, POINT{e.xmotion.x_root, e.xmotion.y_root}, 0, 0);
        break;
      case ButtonPress:
      case ButtonRelease: button(e.xbutton, e.type == ButtonPress); break;
      case KeyPress:
      case KeyRelease: key(e.xkey, e.type == KeyPress); break;
    }
  }

  // Root coordinates serve as screen coordinates, and the cursor position is updated before the
  // message is routed.
  void button(XButtonEvent& b, bool down) {
    POINT p{b.x_root, b.y_root};
    set_cursor_position(p);
    switch (b.button) {
      case Button1: route_mouse(down ? WM_LBUTTONDOWN : WM_LBUTTONUP, p, 0, 0); break;
      case Button2: route_mouse(down ? WM_MBUTTONDOWN : WM_MBUTTONUP, p, 0, 0); break;
      case Button3: route_mouse(down ? WM_RBUTTONDOWN : WM_RBUTTONUP, p, 0, 0); break;
      case Button4:
      case Button5:
        // X reports one wheel step as a press and a release of a button, so the release is
        // skipped. The step sits in the high word of the WPARAM: 120 gives 0x00780000 and -120
        // gives 0xFF880000.
        if (down) route_mouse(WM_MOUSEWHEEL, p, WPARAM(uint16_t(int16_t(b.button == Button4 ? 120 : -120))) << 16, 0);
        break;
      case 6:
      case 7:
        if (down) route_mouse(WM_MOUSEHWHEEL, p, WPARAM(uint16_t(int16_t(b.button == 7 ? 120 : -120))) << 16, 0);
        break;
      case 8:
      case 9:
        route_mouse(down ? WM_XBUTTONDOWN : WM_XBUTTONUP, p, WPARAM(b.button == 8 ? XBUTTON1 : XBUTTON2) << 16, 0);
        break;
    }
  }

  void key(XKeyEvent& k, bool down) {
    // Auto-repeat arrives as release and press at one time: keep the key down.
    if (!down && XEventsQueued(dpy_, QueuedAfterReading)) {
      XEvent next;
      // The press is only looked at and stays queued, so it arrives next as a repeated key down
      // with no key up in between.
      XPeekEvent(dpy_, &next);
      if (next.type == KeyPress && next.xkey.keycode == k.keycode && next.xkey.time == k.time) return;
    }
    // Index 0 is the keysym without modifiers, so Shift + A still gives the key A; the shifted
    // character comes from the text lookup below.
    KeySym sym = XLookupKeysym(&k, 0);
    bool extended = false;
    int vk = virtual_key_of(sym, extended);
    std::u16string text;
    // Text is looked up for presses alone, as Xutf8LookupString is not defined for releases.
    if (down) {
      char buffer[64];
      KeySym ignored;
      Status status = 0;
      int n = current_ic_ ? Xutf8LookupString(current_ic_, &k, buffer, sizeof buffer - 1, &ignored, &status)
                          : XLookupString(&k, buffer, sizeof buffer - 1, &ignored, nullptr);
      // On overflow the returned length is the size needed, not what was written, so the buffer
      // must not be read.
      if (current_ic_ && status == XBufferOverflow) n = 0;
      if (n > 0 && current_ic_) {
        text = from_utf8(std::string_view(buffer, size_t(n)));
      } else {
        // Without an input context the bytes are Latin-1.
        for (int i = 0; i < n; ++i) text += char16_t(uint8_t(buffer[i]));
      }
      // Control characters come from WM_CHAR only for the keys that make them on the system.
      if (text.size() == 1 && text[0] < 0x20 && text[0] != u'\r' && text[0] != u'\b' && text[0] != u'\t' &&
          text[0] != 0x1B)
        text.clear();
    }
    if (!vk && text.empty()) return;
    if (!vk) vk = 0xE7;  // VK_PACKET: a character without a key of its own
    // X keycodes start at 8, so taking 8 away gives the scan code: keycode 38 becomes 30, the A
    // key on a PC keyboard.
    route_key(vk, down, int((k.keycode - 8) & 0xFF), extended, text);
  }

  Display* dpy_;
  int screen_number_ = 0;
  ::Window root_ = 0;
  Visual* argb_visual_ = nullptr;
  Colormap argb_colormap_ = 0;
  bool shm_ = false;
  bool randr_ = false;
  int randr_event_base_ = 0;
  int dpi_ = 96;
  XIM im_ = nullptr;
  // Input context of the window whose event is being handled, set anew by handle before key uses
  // it; borrowed from that window's entry.
  XIC current_ic_ = nullptr;
  Atom wm_protocols_, wm_delete_, net_wm_name_, utf8_string_, motif_hints_, move_resize_, active_window_, work_area_;
  Atom wm_state_, wm_state_max_vert_, wm_state_max_horz_, wm_state_full_screen_;
  Atom current_desktop_atom_, wm_desktop_;
  int last_desktop_ = -1;  // the current desktop as last read
  // A map keeps its entries in place while others come and go, so pointers from find and the
  // image's pointer to its segment record stay valid until the entry is erased.
  std::map<HWND, x_window> windows_;
  // The reverse of windows_, from X id to HWND, for incoming events. The two are filled and erased
  // together.
  std::map<::Window, HWND> by_id_;
  std::map<std::string, Cursor> cursors_;
  std::unique_ptr<x11_clipboard> clipboard_;
};

}  // namespace

// Returns null when no X server can be reached. The thread setup has to come before the other Xlib
// calls, and the back-end takes over the display and closes it.
std::unique_ptr<window_backend> make_x11_backend() {
  XInitThreads();
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  // Cleared before the constructor runs, because its first desktop read would return at once with
  // the flag still set from an earlier connection.
  connection_lost = false;
  return std::make_unique<x11_backend>(display);
}

}  // namespace platform
