/*
 * Moves pixels between the engine's premultiplied bitmaps and GDI objects, in both directions.
 * Both exports fill a top-down 32-bit DIB section made from the same header helper: the cursor
 * gets straight alpha, the plain bitmap gets the pixels unchanged. The import uses an icon's own
 * 32-bit colour bitmap when it has one, and otherwise draws the icon twice to recover colour and
 * alpha. Handles returned by the exports belong to the caller.
 */
#include <cstring>

#include "gool/application.h"
#include "gool/bitmap.h"
#include "gool/dib32.h"
#include "gool/graphics.h"
#include "platform/gdi32.h"
#include "platform/user32.h"

// Conversions between engine bitmaps and the platform's icon, cursor and
// bitmap handles.

namespace gool {

namespace {

// A header for a top-down 32-bit DIB with explicit channel masks.
BITMAPINFO bitfields_header(int32_t width, int32_t height) {
  BITMAPINFO info{};
  // The negative height puts the top row first, so callers can fill the section in the order of
  // the engine's own pixels.
  info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_BITFIELDS,
                                    DWORD(width) * DWORD(height) * 4, 0, 0, 0, 0};
  return info;
}

}  // namespace

HICON__* bitmap::to_hcursor(int32_t hot_x, int32_t hot_y) const {
  pixel_view px = pixels();
  if (px.is_empty() || px.width <= 0 || px.height <= 0) return nullptr;
  BITMAPINFO info = bitfields_header(px.width, px.height);
  HDC screen = GetDC(nullptr);
  void* bits = nullptr;
  HBITMAP color = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!color || !bits) return nullptr;
  HBITMAP mask = CreateBitmap(px.width, px.height, 1, 1, nullptr);
  argb* out = static_cast<argb*>(bits);
  // Icon and cursor bitmaps carry straight alpha, so the premultiplication is undone for each
  // pixel.
  for (int64_t i = 0; i < px.length(); ++i) out[i] = px.pixels[i].unpremultiplied();
  // FALSE asks for a cursor; for an icon the system would ignore the hot spot.
  ICONINFO ii{FALSE, DWORD(hot_x), DWORD(hot_y), mask, color};
  HICON h = CreateIconIndirect(&ii);
  // CreateIconIndirect copies both bitmaps, so they are still ours to delete, whether or not it
  // succeeded.
  DeleteObject(color);
  if (mask) DeleteObject(mask);
  return h;
}

// `hot_spot` is written as soon as the icon's data can be read, even if the result is null
// afterwards.
tool::handle<bitmap> bitmap::from_hicon(HICON__* icon, point& hot_spot) {
  ICONINFO ii{};
  if (!icon || !GetIconInfo(icon, &ii)) return nullptr;
  hot_spot = point(int(ii.xHotspot), int(ii.yHotspot));
  tool::handle<bitmap> result;
  BITMAP header{};
  HBITMAP source = ii.hbmColor ? ii.hbmColor : ii.hbmMask;
  if (source && GetObjectW(source, sizeof header, &header) && header.bmWidth > 0 && header.bmHeight > 0) {
    if (ii.hbmColor && header.bmBitsPixel == 32) {
      result = new bitmap(ii.hbmColor, true);
    } else {
      // Without 32-bit colour: the mask drawn over white gives the alpha
      // (255 - its red byte), the image drawn over black the colour.
      size sz(header.bmWidth, header.bmHeight);
      tool::handle<dib32> mask_dib(new dib32(sz)), image_dib(new dib32(sz));
      if (mask_dib->pixels() && image_dib->pixels()) {
        for (int32_t y = 0; y < sz.height; ++y)
          for (int32_t x = 0; x < sz.width; ++x) {
            mask_dib->row(y)[x] = argb::from_word(0xFFFFFFFFu);
            image_dib->row(y)[x] = argb::from_word(0);
          }
        constexpr UINT draw_mask = 1, draw_image = 2;
        // Zero width and height without the default-size flag draw the icon at its actual size.
        // Where the mask is transparent the white stays, so red 255 gives alpha 0; where it is
        // opaque the red is 0 and alpha is 255.
        DrawIconEx(mask_dib->get_dc(), 0, 0, icon, 0, 0, 0, nullptr, draw_mask);
        DrawIconEx(image_dib->get_dc(), 0, 0, icon, 0, 0, 0, nullptr, draw_image);
        for (int32_t y = 0; y < sz.height; ++y)
          for (int32_t x = 0; x < sz.width; ++x) image_dib->row(y)[x].a = uint8_t(255 - mask_dib->row(y)[x].r);
        result = new bitmap(*image_dib, true);
      }
    }
  }
  // GetIconInfo creates these bitmaps for the caller, so each path after its success must come
  // through here.
  if (ii.hbmColor) DeleteObject(ii.hbmColor);
  if (ii.hbmMask) DeleteObject(ii.hbmMask);
  return result;
}

HBITMAP__* image::to_hbitmap() {
  tool::handle<bitmap> source;
  if (is_bitmap() && !static_cast<bitmap*>(this)->pixels().is_empty()) {
    source = static_cast<bitmap*>(this);
  } else {
    size sz = pixel_size();
    application* app = process_application();
    if (!app || sz.width <= 0 || sz.height <= 0 || !image_limits::current().allows(sz.width, sz.height))
      return nullptr;
    source = new bitmap(sz.width, sz.height, true, true);
    tool::handle<graphics> gfx = app->create_bitmap_graphics(source.ptr(), argb::from_word(0xFF000000u));
    if (!gfx) return nullptr;
    gfx->draw_image_at(this, point(0, 0), 255);
    gfx->commit();
  }
  pixel_view px = source->pixels();
  if (px.is_empty()) return nullptr;
  BITMAPINFO info = bitfields_header(px.width, px.height);
  HDC screen = GetDC(nullptr);
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!section || !bits) return nullptr;
  // One copy is enough because 32-bit rows need no padding and both sides start at the top row.
  std::memcpy(bits, px.pixels, size_t(px.length()) * 4);
  return section;
}

}  // namespace gool
