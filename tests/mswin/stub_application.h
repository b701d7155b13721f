#pragma once

#include "gool/font.h"
#include "gool/graphics.h"
#include "gool/path.h"
#include "html/dom/window_params.h"
#include "mswin/application.h"

namespace mswin_test {

// An application without graphics, standing for a back-end.
class stub_application final : public mswin::application {
 public:
  explicit stub_application(int32_t k) : kind(k) {}
  int32_t kind;
  // The process lets go of the application: app() makes a new one after.
  void end() { finalize(); }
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

// Ends a stub that app() made as the process application: the makers are
// cleared and the process lets go of it, so a later app() in this process
// makes a real back-end's application.
class dropped_stub {
 public:
  explicit dropped_stub(mswin::application* made) : app_(static_cast<stub_application*>(made)) {}
  ~dropped_stub() {
    if (!app_) return;
    mswin::set_application_makers(nullptr, nullptr);
    app_->end();
    app_->release();  // the process's reference
  }
  dropped_stub(const dropped_stub&) = delete;
  dropped_stub& operator=(const dropped_stub&) = delete;

 private:
  stub_application* app_;
};

}  // namespace mswin_test
