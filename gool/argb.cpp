/*
 * Converts colours between straight and premultiplied form, turns system colour codes into
 * colours, and maps back-end names to codes. System colours go through one process-wide resolver
 * that can be exchanged at run time; the default one asks the platform. The text colour for the
 * accent is not looked up but worked out from whatever accent the current resolver gives.
 */
#include "gool/argb.h"

#include <atomic>
#include <cstring>

#include "platform/sys_color.h"

namespace gool {

namespace {

int clamp_byte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// This is never null, because the setter puts the default in place of null; the resolver can
// therefore be called unchecked.
std::atomic<argb::system_color_resolver> current_resolver{&argb::from_system_color};

// Channel-wise average of two COLORREF words.
uint32_t average_colorref(uint32_t x, uint32_t y) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t a = (x >> shift) & 0xFF, b = (y >> shift) & 0xFF;
    // Each channel is averaged apart, so no carry reaches its neighbour; halves round down, as 255
    // and 0 give 127.
    out |= ((a + b) / 2) << shift;
  }
  return out;
}

}  // namespace

void argb::set_rgb(int red, int green, int blue) {
  r = uint8_t(clamp_byte(red));
  g = uint8_t(clamp_byte(green));
  b = uint8_t(clamp_byte(blue));
}

argb argb::premultiplied() const {
  if (a == 255) return *this;
  // Division truncates: 200 at alpha 128 becomes 25600 / 255 = 100.
  return argb(uint8_t(r * a / 255), uint8_t(g * a / 255), uint8_t(b * a / 255), a);
}

argb argb::unpremultiplied() const {
  if (a == 255) return *this;
  if (a == 0) return argb(0, 0, 0, 0);
  auto channel = [this](int c) {
    // Scaling by 256 makes up for the truncation: 100 at alpha 128 gives 200 again. A full channel
    // stored as 128 gives 256, hence the clamp.
    int v = c * 256 / a;
    return uint8_t(v > 255 ? 255 : v);
  };
  return argb(channel(r), channel(g), channel(b), a);
}

uint32_t system_color_code_to_colorref(uint32_t code) {
  if ((code & 0xFFFFFF00u) != 0xFF000000u) return code;
  int index = int(code & 0xFF);
  switch (index) {
    case 1: case 2: case 5: case 8: case 9:
    case 12: case 13: case 14: case 15: case 16: case 17: case 18:
    case 19: case 20: case 21: case 22: case 23: case 24: case 28:
      return platform::get_sys_color(index);
    case 34: return platform::get_sys_color(15);
    case 35: return platform::get_sys_color(18);
    case 36: return platform::get_sys_color(6);
    case 37: return platform::get_sys_color(16);
    case 38: return platform::get_sys_color(13);  // the accent colour: the highlight here
    case 39: return platform::get_sys_color(14);
    case 31: return average_colorref(platform::get_sys_color(15), platform::get_sys_color(20));
    case 32: return average_colorref(platform::get_sys_color(15), platform::get_sys_color(22));
    // An index without a case comes back as the code word itself, not as a colour looked up.
    default: return code;
  }
}

argb argb::from_system_color(uint32_t code) {
  // The mask clears the transparency byte, so from_colorref() yields alpha 255.
  return from_colorref(system_color_code_to_colorref(code) & 0x00FFFFFFu);
}

argb argb::resolve_system_color(uint32_t code) {
  system_color_resolver resolve = current_resolver.load(std::memory_order_acquire);
  if ((code & 0xFF) == 39 && (code & 0xFFFFFF00u) == 0xFF000000u) {
    argb accent = resolve(0xFF000000u | 38);
    // Green counts double, so the sum runs to 1020 and 512 is about its middle. An accent of (0,
    // 120, 215) sums to 455, cut to 452, and gets white text; (255, 200, 0) gives 652 and gets
    // black.
    int luma = (accent.r + 2 * accent.g + accent.b) & ~3;
    return luma < 512 ? argb(255, 255, 255) : argb(0, 0, 0);
  }
  return resolve(code);
}

argb::system_color_resolver argb::set_system_color_resolver(system_color_resolver resolver) {
  return current_resolver.exchange(resolver ? resolver : &argb::from_system_color);
}

int graphics_backend_code(const char* name, int length) {
  struct entry {
    const char* name;
    int code;
  };
  static constexpr entry names[] = {
      {"raster", 1}, {"software", 1}, {"direct2d-warp", 2}, {"direct2d", 3},
      {"opengl", 5}, {"vulkan", 5},   {"metal", 7},         {"gpu", 9},
  };
  if (!name || length < 0) return 0;
  // Lengths are compared first, so `name` needs no terminating zero and "direct2d" does not match
  // "direct2d-warp".
  for (const entry& e : names)
    if (std::strlen(e.name) == size_t(length) && std::memcmp(e.name, name, size_t(length)) == 0) return e.code;
  return 0;
}

}  // namespace gool
