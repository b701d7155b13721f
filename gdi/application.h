#pragma once
// The application of the alternative back-end: starts and stops the 2-D
// stand-in, pools and realises GDI fonts, resolves family lists to
// installed families, installs fonts from memory, finds fallback fonts,
// and makes the back-end's paths, bitmap surfaces, windows, frames and
// print views.

#include <cstdint>

#include "gdi/font.h"
#include "gool/graphics.h"
#include "gool/application.h"
#include "mswin/application.h"
#include "tool/pool.h"

namespace gdi {

using gool::default_font_family;

// The one family a CSS list means (generic names mapped to Windows
// families, then the first installed one, else the default family).
tool::ustring resolve_family_list(tool::wchars list);
// Lower-cased name among the installed families or the memory fonts.
bool is_installed_family(tool::wchars name);
// The script default lists of fallback, by script class and serif.
const char16_t* script_default_families(int script_class, bool serif, tool::wchars language);
// Font linking through the multi-language service: absent here, so false.
bool font_link(gool::font* base, uint32_t code_point, tool::handle<gool::font>& out);

class application : public mswin::application {
 public:
  // Null when the 2-D stand-in cannot start.
  static tool::handle<application> create();
  static application* current_app();
  // Makes this back-end the one the platform layer's application is made
  // of for the GDI code (and for every code when `for_all`).
  static void install(bool for_all = false);

  bool is_ready() override { return started_; }
  tool::handle<gool::font> create_font(const gool::font_description& d) override;
  void release_fonts() override;
  tool::ustring resolve_font_family(tool::wchars family_list) override;
  bool install_font(tool::wchars family, int32_t weight, bool italic, tool::bytes data) override;
  void refresh_fonts() override {}
  gool::font_description system_font() override;
  bool realize_font(gool::font* f) override;
  // Out font for `code_point` when `base` lacks it; false when none.
  bool find_fallback_font(tool::handle<gool::font>& out, tool::wchars family_list, gool::font* base,
                          tool::wchars language, int script_class, uint32_t code_point) override;

  tool::handle<gool::path> create_path() override;
  tool::handle<gool::graphics> create_bitmap_graphics(gool::bitmap* target, gool::argb clear) override;
  tool::handle<gool::graphics> create_bits_graphics(gool::bitmap* target, gool::argb clear) override;
  tool::handle<gool::graphics> create_dc_graphics(HDC dc) override;
  int32_t backend_kind() const override { return 1; }
  bool is_gdi() const override { return true; }
  tool::handle<tool::resource> create_print_view() override;

  tool::handle<mswin::window> create_window(mswin::window_params& params) override;
  tool::handle<tool::resource> create_frame_window(mswin::window_params* params) override;
  tool::handle<tool::resource> create_dialog_window(mswin::window_params* params) override;

 protected:
  application() = default;
  ~application() override = default;
  void finalize() override;

 private:
  bool resolve_fallback(tool::handle<gool::font>& out, tool::wchars list, gool::font* base, tool::wchars language,
                        int script_class, uint32_t code_point, int& pass);
  tool::handle<gool::font> font_like(gool::font* base, tool::wchars family);
  ULONG_PTR token_ = 0;
  bool started_ = false;
  tool::handle_pool<font, 32> pool_;
};

}  // namespace gdi
