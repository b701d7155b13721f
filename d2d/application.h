#pragma once
// The graphics application of the 2-D back-end: the font pool, family
// lookup over the system collection and the fonts installed from memory,
// fallback for characters a font lacks, and the factories of paths and
// bitmap graphics. Windows and the message loop come from the platform
// layer's application, which this one extends.

#include <cstdint>
#include <string>
#include <vector>

#include "d2d/font.h"
#include "gool/application.h"
#include "mswin/application.h"
#include "gool/path.h"
#include "platform/d2d/dwrite.h"
#include "tool/pool.h"

namespace d2d {

using gool::default_font_family;

// Script classes of code points, for the fallback lists: 1 Cyrillic,
// 2 Han, 3 Kana, 4 Arabic, 5 Hebrew, 6 Hangul, 7 symbols and emoji, 0 any
// other.
int script_class_of(uint32_t code_point);

// The faces of one family installed from memory, at the positions of their
// weights and italic flags in `styles`.
class memory_family : public gool::application::memory_font_family {
 public:
  struct face {
    tool::handle<dwrite::font_collection> collection;
    dwrite::font_bytes bytes;
  };
  std::vector<face> faces;

 protected:
  ~memory_family() override = default;
};

class graphics;

// A text shadow of a glyph run, its lengths in pixels.
struct text_shadow {
  gool::argb color;
  float offset_x = 0, offset_y = 0;
  float blur = 0;
};

class application : public mswin::application {
 public:
  // Null when the font stand-in has no font at all.
  static tool::handle<application> create();
  // The process application when it is this back-end's.
  static application* current_app();
  // Makes this back-end the one the platform layer's application is made
  // of (for the Direct2D and, lacking another, the GDI codes).
  static void install();

  // ---- fonts ----
  // The family a CSS list means: the first name found among the memory
  // fonts or the system collection, the generic names mapped, the default
  // family otherwise. `collection` gets where it was found.
  tool::ustring find_font(tool::wchars family_list, int32_t weight, bool italic,
                          tool::handle<dwrite::font_collection>& collection);
  // The face of a memory family closest to the weight and italic flag
  // (gool::application::best_memory_face); null when the family has none.
  const memory_family::face* memory_face(tool::wchars family, int32_t weight, bool italic);
  // A font for `code_point` when `base` lacks it: the list's families
  // first, then the default list of the code point's script class, then a
  // scan of the collection. False (out untouched) when nothing was found.
  bool find_fallback_font(tool::handle<gool::font>& out, tool::wchars family_list, gool::font* base,
                          tool::wchars language, int script_class, uint32_t code_point) override;
  bool has_system_family(tool::wchars name);

  bool is_ready() override { return dwrite::font_collection::system() != nullptr; }
  tool::handle<gool::font> create_font(const gool::font_description& d) override;
  void release_fonts() override;
  tool::ustring resolve_font_family(tool::wchars family_list) override;
  bool install_font(tool::wchars family, int32_t weight, bool italic, tool::bytes data) override;
  void refresh_fonts() override;
  gool::font_description system_font() override;
  bool enum_font_families(const std::function<void(tool::wchars)>& family,
                          const std::function<void(tool::wchars, int32_t, bool)>& face) override;
  bool realize_font(gool::font* f) override;

  // ---- glyph runs ----
  // Draws the run's shadows in list order, then the run in `color`, its
  // origin on the baseline at (x, y). Colour glyphs keep their own colours.
  void draw_glyph_run(graphics* gfx, const d2d1::glyph_run& run, float x, float y, gool::argb color,
                      tool::slice<text_shadow> shadows = {});
  // One shadow: a plain run for a blur below 0.51, else outlines grown
  // ring by ring (about the blur radius wide) in a fainter colour.
  void draw_shadow_run(graphics* gfx, const d2d1::glyph_run& run, float x, float y, gool::argb color, float blur);

  // ---- factories ----
  tool::handle<gool::path> create_path() override;
  // A graphics drawing into the bitmap, its pixels replaced when the
  // graphics is released; null for a bitmap over the device limit. The
  // colour gool::keep_pixels keeps the bitmap's pixels instead of clearing.
  tool::handle<gool::graphics> create_bitmap_graphics(gool::bitmap* target, gool::argb clear) override;
  tool::handle<gool::graphics> create_bits_graphics(gool::bitmap* target, gool::argb clear) override;
  int32_t backend_kind() const override { return 2; }
  // Printed pages draw straight onto the printer's page surface.
  tool::handle<gool::graphics> create_dc_graphics(HDC dc) override;
  // Printers print through the print control (d2d_print_target).
  tool::handle<gool::print_target> create_print_target() override;
  tool::handle<tool::resource> create_print_view() override;
  bool supports_effects() const override { return true; }
  bool supports_layers() const override { return true; }
  bool is_direct2d() const override { return true; }

  // ---- the windowing layer's ----
  // Windows of this back-end paint through their own surfaces.
  tool::handle<mswin::window> create_window(mswin::window_params& params) override;
  // A top-level window with its native window made and its document
  // loaded; one without a native window when the system refused it (the
  // error is shown in a message box).
  tool::handle<tool::resource> create_frame_window(mswin::window_params* params) override;
  tool::handle<tool::resource> create_dialog_window(mswin::window_params* params) override;

 protected:
  application() = default;
  ~application() override = default;

 private:
  bool resolve_family_list(tool::handle<gool::font>& out, tool::wchars list, gool::font* base,
                           tool::wchars language, int script_class, uint32_t code_point, int& pass);
  tool::handle<gool::font> font_for(dwrite::font* f, gool::font* base);
  tool::handle<dwrite::font> family_with_glyph(uint32_t code_point);
  tool::handle_pool<font, 32> pool_;
};

}  // namespace d2d
