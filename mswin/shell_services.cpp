// Shell services of a native window: the tray icon, taskbar flashing and
// the cursors shown while dragging data out of a document.

#include <algorithm>
#include <cstring>

#include "gool/application.h"
#include "gool/bitmap.h"
#include "gool/graphics.h"
#include "gool/image.h"
#include "gool/paint_hooks.h"
#include "mswin/window.h"
#include "platform/shell32.h"
#include "platform/user32.h"

namespace mswin {

namespace {

constexpr int32_t tray_icon_side = 64;
// The shell tells tray icons apart by window and id, so with one fixed id each window has at most
// one icon.
constexpr UINT tray_id = 0;
constexpr uint32_t click_kind = 255, double_click_kind = 5;
// Holds UINT(-1) until the first tray icon is added. Registered messages lie between 0xC000 and
// 0xFFFF, so no real message equals it before then.
UINT taskbar_created = UINT(-1);

// The part that adding, changing and deleting share. Callers set a further flag for each field
// they fill, since the shell ignores fields without their flag.
NOTIFYICONDATAW tray_record(HWND hwnd) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = hwnd;
  data.uID = tray_id;
  data.uCallbackMessage = tray_message();
  data.uFlags = NIF_MESSAGE;
  return data;
}

// szTip holds 128 units with its terminator: 127 characters at most.
void copy_tip(NOTIFYICONDATAW& data, const tool::ustring& tip) {
  // A tip of 200 characters is cut to 127 and its terminator goes to index 127; one of 10 is
  // copied whole.
  const size_t n = std::min<size_t>(size_t(tip.length()), std::size(data.szTip) - 1);
  std::memcpy(data.szTip, tip.c_str(), n * sizeof(WCHAR));
  data.szTip[n] = 0;
  data.uFlags |= NIF_TIP;
}

tool::handle<gool::image> sign_image(const char16_t* name) {
  gool::application* app = gool::process_application();
  // The application's own resources are asked when there is an application, the engine's
  // otherwise. A sign that is not found gives null, and the cursor is then made without it.
  const tool::bytes data = app ? app->builtin_resource(tool::wchars(name)) : gool::engine_resource(tool::wchars(name));
  if (data.empty()) return nullptr;
  return gool::image::decode(data, tool::string("vorlix:sign.png"));
}

}  // namespace

UINT taskbar_created_message() { return taskbar_created; }

// Adds the icon, or changes it when there is one already. A null image, a failed conversion or an
// empty tip leaves that field out of the record, so a change keeps what the tray shows.
bool window::add_tray_icon(gool::image* img, tool::wchars tip) {
  NOTIFYICONDATAW data = tray_record(handle());
  if (img) {
    if (HICON made = icon_of_image(img, tray_icon_side, false)) {
      // The window owns the icon handle, so the previous one is destroyed when a new one takes its
      // place.
      if (tray_icon_) DestroyIcon(tray_icon_);
      tray_icon_ = made;
      data.hIcon = made;
      data.uFlags |= NIF_ICON;
    }
  }
  if (!tip.empty()) {
    tray_tip_ = tool::ustring(tip);
    copy_tip(data, tray_tip_);
  }
  (void)Shell_NotifyIconW(tray_added_ ? NIM_MODIFY : NIM_ADD, &data);
  tray_added_ = true;
  // Registered once for the process, and the number is shared by all windows through
  // taskbar_created_message.
  if (taskbar_created == UINT(-1)) taskbar_created = RegisterWindowMessageW(u"TaskbarCreated");
  return true;
}

// Puts the icon back from the kept handle and tip. It adds and does not modify, because a newly
// created taskbar knows none of the earlier icons.
bool window::update_tray_icon() {
  if (!tray_added_) return false;
  NOTIFYICONDATAW data = tray_record(handle());
  if (tray_icon_) {
    data.hIcon = tray_icon_;
    data.uFlags |= NIF_ICON;
  }
  if (!tray_tip_.is_empty()) copy_tip(data, tray_tip_);
  (void)Shell_NotifyIconW(NIM_ADD, &data);
  return true;
}

bool window::remove_tray_icon() {
  if (!tray_added_) return true;
  NOTIFYICONDATAW data = tray_record(handle());
  (void)Shell_NotifyIconW(NIM_DELETE, &data);
  tray_added_ = false;
  // The handle is destroyed only after the shell was told to drop the icon, and cleared so that a
  // later add does not destroy it again.
  if (tray_icon_) DestroyIcon(tray_icon_);
  tray_icon_ = nullptr;
  return true;
}

bool window::get_tray_icon_rect(gool::rect&) {
  return false;  // no notification area to measure on this platform
}

// The mouse message arrives in `lparam`. Windows sends a button-up both before and after a
// double-click message, so one double click is passed on as click, double click, click. Other
// messages are left unhandled.
void window::on_tray_callback(WPARAM, LPARAM lparam, bool& handled) {
  uint32_t button = 0, kind = 0;
  switch (UINT(lparam)) {
    case WM_LBUTTONUP: button = 1, kind = click_kind; break;
    case WM_LBUTTONDBLCLK: button = 1, kind = double_click_kind; break;
    case WM_RBUTTONUP: button = 2, kind = click_kind; break;
    case WM_RBUTTONDBLCLK: button = 2, kind = double_click_kind; break;
    default: handled = false; return;
  }
  POINT at{};
  // The position is the cursor's at this moment, in screen coordinates.
  GetCursorPos(&at);
  handled = on_tray_icon_event(at.x, at.y, button, kind);
}

bool window::flash_window(int32_t mode) {
  FLASHWINFO info{sizeof(FLASHWINFO), handle(), 0, 0, 0};
  // Any other mode leaves the flags at 0, which stops the flashing and restores the window.
  // FlashWindowEx answers with the window's state before the call, so false does not mean failure.
  if (mode == 1) info.dwFlags = 6, info.uCount = 1000;       // tray button, until foreground
  else if (mode == 2) info.dwFlags = 7, info.uCount = 1000;  // caption too
  return FlashWindowEx(&info) != FALSE;
}

// Builds three cursor pictures of equal size and one hot spot for them all. `offset` is the point
// of the dragged picture that lies under the pointer. On failure `out` is not touched.
bool window::get_drag_cursors(gool::image* img, gool::point offset, drag_cursors& out) {
  // A shared system cursor, which must not be destroyed, so it is loaded once and kept.
  static HCURSOR arrow_handle = LoadCursorW(nullptr, IDC_ARROW);
  if (!arrow_handle || !img) return false;
  gool::point arrow_hot;
  tool::handle<gool::bitmap> arrow = gool::bitmap::from_hicon(arrow_handle, arrow_hot);
  tool::handle<gool::bitmap> picture = img->rasterize(nullptr, img->pixel_size().width, img->pixel_size().height);
  if (!arrow || !picture || picture->pixels().is_empty() || arrow->pixels().is_empty()) return false;
  // The picture goes where the offset lies under the arrow's hot spot;
  // both start at 0 or more.
  const gool::point arrow_at(std::max(0, offset.x - arrow_hot.x), std::max(0, offset.y - arrow_hot.y));
  // With a hot spot at x = 4, an offset of 20 puts the arrow at 16 and the picture at 0; an offset
  // of 2 puts the arrow at 0 and the picture at 2.
  const gool::point picture_at(arrow_at.x + arrow_hot.x - offset.x, arrow_at.y + arrow_hot.y - offset.y);
  // The extra 16 pixels make room for the sign, which starts at the arrow's middle. A 32 pixel
  // arrow leaves the sign 32 pixels to the right.
  const int32_t w = std::max(picture_at.x + picture->width(), arrow_at.x + arrow->width() + 16);
  const int32_t h = std::max(picture_at.y + picture->height(), arrow_at.y + arrow->height() + 16);
  // The dragged picture shows at half strength under the arrow.
  tool::handle<gool::bitmap> faded(new gool::bitmap(*picture));
  const gool::pixel_view fade = faded->ensure_pixels();
  for (int64_t i = 0; i < fade.length(); ++i) {
    gool::argb& p = fade.pixels[i];
    // Colour is halved together with alpha, rounding down: 255 becomes 127.
    p.r = uint8_t(p.r / 2), p.g = uint8_t(p.g / 2), p.b = uint8_t(p.b / 2), p.a = uint8_t(p.a / 2);
  }
  // Later layers cover earlier ones: picture, arrow, sign. Each call draws on a canvas of its own,
  // so the three results stay independent.
  auto compose = [&](const char16_t* sign) {
    tool::handle<gool::bitmap> canvas(new gool::bitmap(w, h, true));
    canvas->blend_region(picture_at, *faded, gool::rect(0, 0, faded->width(), faded->height()));
    canvas->blend_region(arrow_at, *arrow, gool::rect(0, 0, arrow->width(), arrow->height()));
    if (sign)
      if (tool::handle<gool::image> s = sign_image(sign))
        if (tool::handle<gool::bitmap> b = s->rasterize(nullptr, s->pixel_size().width, s->pixel_size().height))
          canvas->blend_region(gool::point(arrow_at.x + arrow->width() / 2, arrow_at.y + arrow->height() / 2), *b,
                               gool::rect(0, 0, b->width(), b->height()));
    return canvas;
  };
  out.move = compose(nullptr);
  out.copy = compose(u"icon-copy-sign.png");
  out.none = compose(u"icon-none-sign.png");
  // The arrow's hot spot in canvas coordinates. In the example above, 16 + 4 = 20, the same point
  // as the offset within the picture.
  out.hot_spot = gool::point(arrow_at.x + arrow_hot.x, arrow_at.y + arrow_hot.y);
  return true;
}

}  // namespace mswin
