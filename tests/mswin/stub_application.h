#pragma once

#include "gool/font.h"
#include "gool/graphics.h"
#include "gool/path.h"
#include "mswin/application.h"
#include "mswin/window_params.h"

namespace mswin_test {

// An application without graphics, standing for a back-end.
class stub_application final : public mswin::application {
 public:
  explicit stub_application(int32_t k) : kind(k) {}
  int32_t kind;
  tool::handle<gool::font> create_font(const gool::font_description&) override { return nullptr; }
  void release_fonts() override {}
  tool::ustring resolve_font_family(tool::wchars) override { return tool::ustring(); }
  bool install_font(tool::wchars, int32_t, bool, tool::bytes) override { return false; }
  void refresh_fonts() override {}
  gool::font_description system_font() override { return {}; }
  tool::handle<gool::path> create_path() override { return nullptr; }
  tool::handle<gool::graphics> create_bitmap_graphics(gool::bitmap*, gool::argb) override { return nullptr; }
  tool::handle<gool::graphics> create_bits_graphics(gool::bitmap*, gool::argb) override { return nullptr; }
  tool::handle<tool::resource> create_frame_window(mswin::window_params*) override { return nullptr; }
  tool::handle<tool::resource> create_dialog_window(mswin::window_params*) override { return nullptr; }
  bool realize_font(gool::font*) override { return false; }
};

}  // namespace mswin_test
