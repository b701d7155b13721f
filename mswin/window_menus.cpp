// The native menus of "sys-menu-bar" and "sys-menu" over the window
// system's menu calls; choosing an item reaches the view as WM_COMMAND.
#include "mswin/window_menus.h"

#include <algorithm>
#include <cmath>

#include "gool/application.h"
#include "gool/bitmap.h"
#include "gool/graphics.h"
#include "gool/text_layout.h"
#include "html/behavior/sys_menu.h"
#include "html/dom/view.h"
#include "html/view/view_table.h"
#include "platform/menu_text.h"
#include "platform/user32.h"

namespace mswin {

namespace {

using html::behavior::native_menus;

// Puts the engine's menu behaviors on top of native Windows menus and draws the text of those
// menus with the engine's own layout. install_window_menus registers one object for each job; from
// then on menu handles travel through the engine as plain integers and are cast back here.
// Measuring and drawing both go through layout_of, so the size reported for a text fits what is
// later drawn. A chosen item returns through on_menu_command.
HMENU menu_of(intptr_t handle) { return reinterpret_cast<HMENU>(handle); }
HWND window_of(html::view* v) { return v ? reinterpret_cast<HWND>(v->get_hwnd()) : nullptr; }

class window_menus final : public native_menus {
 public:
  intptr_t create_menu() override { return reinterpret_cast<intptr_t>(CreateMenu()); }
  // DestroyMenu also destroys the submenus still attached, so their handles are dead after this.
  void destroy_menu(intptr_t menu) override { (void)DestroyMenu(menu_of(menu)); }
  bool insert_item(intptr_t menu, int32_t position, const item& it) override {
    // InsertMenuW takes a submenu's handle in place of the command id when MF_POPUP is set.
    const UINT_PTR id = (it.flags & MF_POPUP) ? UINT_PTR(it.submenu) : UINT_PTR(it.id);
    return InsertMenuW(menu_of(menu), UINT(position), it.flags, id, it.text.c_str()) != FALSE;
  }
  // GetMenuItemCount gives -1 on failure; callers see an empty menu instead.
  int32_t item_count(intptr_t menu) override { return std::max(0, GetMenuItemCount(menu_of(menu))); }
  void remove_item(intptr_t menu, int32_t position) override {
    (void)RemoveMenu(menu_of(menu), UINT(position), MF_BYPOSITION);
  }
  intptr_t window_menu(html::view* v) override { return reinterpret_cast<intptr_t>(GetMenu(window_of(v))); }
  void set_window_menu(html::view* v, intptr_t menu) override {
    // SetMenu doesn't destroy the menu it replaces, so that one still has to be destroyed by its
    // owner.
    if (SetMenu(window_of(v), menu_of(menu))) (void)DrawMenuBar(window_of(v));
  }
};

// The texts of the window system's menus, set by the engine's own text
// layout in the view of the window that owns the menu.
class menu_texts final : public platform::menu_text_painter {
 public:
  SIZE measure(HWND owner, std::u16string_view text) override {
    tool::handle<gool::text_layout> layout = layout_of(owner, text);
    // Without a layout the size is an estimate of 7 pixels per UTF-16 unit and 15 high, so ten
    // units give 70 by 15.
    if (!layout) return SIZE{LONG(text.size() * 7), 15};
    const gool::sizef size = layout->get_size();
    // Rounded up so that a fraction of a pixel isn't cut off: a width of 41.2 becomes 42.
    return SIZE{LONG(std::ceil(size.width)), LONG(std::ceil(size.height))};
  }

  void draw(HWND owner, std::u16string_view text, POINT at, uint32_t color, uint32_t* pixels, int width, int height,
            const RECT& clip) override {
    tool::handle<gool::text_layout> layout = layout_of(owner, text);
    gool::application* app = gool::process_application();
    const int w = clip.right - clip.left, h = clip.bottom - clip.top;
    // The clip must lie wholly inside the pixel buffer, because the blend loop below indexes it
    // without further checks.
    if (!layout || !app || w <= 0 || h <= 0 || clip.left < 0 || clip.top < 0 || clip.right > width ||
        clip.bottom > height)
      return;
    // The text on a clear bitmap of the clipped area, then laid over the
    // pixels ("over", both premultiplied).
    tool::handle<gool::bitmap> ink = app->create_bitmap(w, h);
    if (!ink) return;
    ink->fill_region(gool::rect(0, 0, w, h), gool::argb(0, 0, 0, 0));
    {
      // The inner block releases the graphics before the bitmap's pixels are read.
      tool::handle<gool::graphics> g = app->create_bitmap_graphics(ink.ptr(), gool::argb(0, 0, 0, 0));
      if (!g) return;
      // The bitmap starts at the clip's corner, so the text position is shifted by it: x 30 with a
      // clip starting at 20 is drawn at 10.
      layout->draw(g.ptr(), float(at.x - clip.left), float(at.y - clip.top), gool::argb::from_word(color));
    }
    const gool::pixel_view drawn = ink->pixels();
    if (drawn.is_empty()) return;
    for (int y = 0; y < h; ++y) {
      const gool::argb* from = drawn.row(y);
      uint32_t* to = pixels + size_t(clip.top + y) * size_t(width) + size_t(clip.left);
      for (int x = 0; x < w; ++x) {
        const uint32_t s = from[x].word();
        const uint32_t keep = 255 - (s >> 24);
        // A source alpha of 0 leaves the pixel as it was.
        if (keep == 255) continue;
        uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
          // Adding 127 rounds the division to the nearest value. Half-opaque black (alpha 128,
          // keep 127) over a channel of 200 gives (25400 + 127) / 255 = 100, and over an alpha of
          // 255 it gives 128 + 127 = 255.
          const uint32_t channel = ((s >> shift) & 0xFF) + (((to[x] >> shift) & 0xFF) * keep + 127) / 255;
          // The cap stops a channel above 255 from spilling into its neighbour.
          out |= std::min<uint32_t>(channel, 255) << shift;
        }
        to[x] = out;
      }
    }
  }

 private:
  // A layout of the text in the menu font, in the owner window's view; null
  // when the window has no view.
  static tool::handle<gool::text_layout> layout_of(HWND owner, std::u16string_view text) {
    tool::handle<html::view> v = html::from_hwnd(html::window_handle(owner));
    if (!v || !v->root) return nullptr;
    tool::handle<gool::text_layout> layout =
        v->create_text_layout(tool::wchars(text.data(), int32_t(text.size())));
    if (!layout) return nullptr;
    // Preformatted white space keeps runs of spaces in a menu text from collapsing.
    layout->set_style(tool::wchars(u"font: 12px sans-serif; white-space: pre"));
    if (!layout->ensure_laid_out()) return nullptr;
    return layout;
  }
};

}  // namespace

void install_window_menus() {
  // Both objects are static because their addresses are handed out and used after this function
  // returns.
  static window_menus menus;
  html::behavior::set_native_menus(&menus);
  static menu_texts texts;
  platform::set_menu_text_painter(&texts);
}

bool on_menu_command(html::view* v, WPARAM wparam, LPARAM lparam) {
  return html::behavior::sys_menu_command(v, uintptr_t(wparam), intptr_t(lparam));
}

}  // namespace mswin
