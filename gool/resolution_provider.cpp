/*
 * Converts between units of 1/96 inch and device pixels with a cached dots-per-inch pair, read
 * from the screen when first needed. The conversions get the pair through `get_resolution`, which
 * treats a zero x as not yet known. A per-thread pointer selects the provider that answers, with
 * the process-wide one as fallback.
 */
#include "gool/resolution_provider.h"

#include <cstdlib>

#include "platform/gdi32.h"
#include "platform/mul_div.h"
#include "platform/user32.h"

namespace gool {

constinit default_resolution_provider _resolution_provider;

namespace {
// Not owned: a provider set here has to be replaced before it is destroyed.
thread_local resolution_provider* thread_provider = nullptr;
}  // namespace

resolution_provider& current_resolution_provider() {
  return thread_provider ? *thread_provider : _resolution_provider;
}

void set_current_resolution_provider(resolution_provider* provider) { thread_provider = provider; }

namespace {

// The screen device context's dots per inch; {0, 0} when there is no screen
// to ask, which the provider turns into 96.
point screen_pixels_per_inch() {
  HDC screen = GetDC(nullptr);
  if (!screen) return {0, 0};
  point dpi{GetDeviceCaps(screen, LOGPIXELSX), GetDeviceCaps(screen, LOGPIXELSY)};
  ReleaseDC(nullptr, screen);
  if (dpi.x <= 0 || dpi.y <= 0) return {0, 0};
  return dpi;
}

// Scales the magnitude and restores the sign, so negative lengths mirror positive ones: at 120
// dpi, 5 gives 6 and -5 gives -6.
int scale_dips(int v, int dpi) {
  int pixels = platform::mul_div(std::abs(v), dpi, 96);
  return v < 0 ? -pixels : pixels;
}

}  // namespace

point resolution_provider::get_resolution() {
  if (dpi_.x == 0) refresh_resolution();
  return dpi_;
}

void resolution_provider::refresh_resolution() {
  point screen = screen_pixels_per_inch();
  if (screen.x == 0) screen = {96, 96};
  dpi_ = screen;
}

bool resolution_provider::option_flag() const { return false; }

point resolution_provider::pixels_per_inch() { return get_resolution(); }

size resolution_provider::dips_to_pixels_size(int w, int h) {
  point dpi = get_resolution();
  return {scale_dips(w, dpi.x), scale_dips(h, dpi.y)};
}

int resolution_provider::system_metric(int) { return 10; }

size resolution_provider::viewport_size() { return {300, 150}; }

pointf resolution_provider::point_to_dips(float x, float y) {
  point dpi = get_resolution();
  return {x * 96 / float(dpi.x), y * 96 / float(dpi.y)};
}

pointf resolution_provider::maybe_point_to_dips(float x, float y) {
  return option_flag() ? point_to_dips(x, y) : pointf(x, y);
}

sizef resolution_provider::dips_to_pixels_f(float w, float h) {
  point dpi = get_resolution();
  return {w * float(dpi.x) / 96, h * float(dpi.y) / 96};
}

// The stored pair lasts until the next refresh; an x of 0 makes the next `get_resolution` query
// the screen.
void default_resolution_provider::set_resolution(int dpi_x, int dpi_y) { dpi_ = {dpi_x, dpi_y}; }

}  // namespace gool
