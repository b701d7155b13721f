#include "d2d/popup.h"

#include <algorithm>

#include "gool/application.h"
#include "html/dom/element.h"
#include "platform/user32.h"

namespace d2d {

window_graphics* popup::ensure_surface() {
  HWND h = handle();
  if (!h) return nullptr;
  const bool layered = (DWORD(GetWindowLongW(h, GWL_EXSTYLE)) & WS_EX_LAYERED) != 0;
  if (surface_ && surface_->is_layered() != layered) surface_ = nullptr;
  if (surface_) return surface_.ptr();
  int32_t kind = 2;
  if (gool::application* app = gool::process_application()) kind = std::clamp(app->backend_kind(), 2, 3);
  if (layered) surface_ = layered_window_graphics::create(h, kind);
  else surface_ = window_graphics::create_for_hwnd(false, h, kind);
  return surface_.ptr();
}

void popup::paint(HDC dc, gool::rect area) {
  html::element* el = owner_element();
  if (!el || !handle()) return;
  tool::handle<popup> hold(this);
  window_graphics* s = ensure_surface();
  if (!s) {
    // No surface (no memory): the plain popup's way still draws.
    render_to_dc(dc, area);
    return;
  }
  RECT client{};
  GetClientRect(handle(), &client);
  const gool::rect whole(0, 0, client.right, client.bottom);
  if (whole.is_empty()) return;
  s->resize(whole.width(), whole.height());
  gool::rect r = whole;
  if (!area.is_empty() && !s->is_layered()) r = area, r &= whole;
  if (r.is_empty()) return;
  // Opaque popups fill every pixel; layered ones start transparent.
  const d2d1::color_f fill = s->is_layered() ? d2d1::color_f{1, 1, 1, 0} : d2d1::color_f{1, 1, 1, 1};
  s->begin(r, &fill);
  (void)draw_element(s);
  const d2d1::result result = s->end();
  if (d2d1::succeeded(result)) {
    (void)s->present(dc, r);
    return;
  }
  // A lost device or a failed drawing: a new surface draws everything.
  surface_ = nullptr;
  invalidate_all();
}

}  // namespace d2d
