/*
 * Gives tests an application that needs no window system: its slots return simple objects or fixed
 * answers, and some of them note the call as text. Code under test can receive it as an argument,
 * or find it as the process application while a process_application_scope is alive.
 */
#pragma once

#include <string>
#include <vector>

#include "gool/application.h"
#include "gool/bitmap.h"
#include "gool/flattened_path.h"
#include "tests/gool/recording_graphics.h"

namespace gool_test {

// An application whose back-end slots answer simply and record what was
// asked: paths are flattened paths, graphics record their calls.
class recording_application : public gool::application {
 public:
  // Only release_fonts(), create_path() and create_bitmap_graphics() add entries. A test can
  // therefore compare the whole list, and {"path"} means exactly one path was created, whatever
  // other slots ran.
  std::vector<std::string> calls;

  bool is_ready() override { return true; }
  tool::handle<font> create_font(const font_description& d) override { return new font(d); }
  void release_fonts() override { calls.push_back("release-fonts"); }
  tool::ustring resolve_font_family(tool::wchars list) override { return tool::ustring(list); }
  bool install_font(tool::wchars, int32_t, bool, tool::bytes) override { return true; }
  void refresh_fonts() override {}
  font_description system_font() override { return font_description{tool::ustring(u"sans-serif"), 12, 400, false}; }
  tool::handle<path> create_path() override {
    calls.push_back("path");
    return new flattened_path();
  }
  int32_t run_loop() override { return 0; }
  void quit(int32_t) override {}
  // A null target is logged with its own text and answered with null, so a test can tell the two
  // requests apart.
  tool::handle<graphics> create_bitmap_graphics(bitmap* target, argb) override {
    calls.push_back(target ? "bitmap-graphics" : "bitmap-graphics null");
    return target ? new recording_graphics() : nullptr;
  }
  tool::handle<graphics> create_bits_graphics(bitmap*, argb) override { return new recording_graphics(); }
  void* wic_factory() override { return nullptr; }
  tool::handle<tool::resource> create_frame_window(mswin::window_params*) override { return nullptr; }
  tool::handle<tool::resource> create_dialog_window(mswin::window_params*) override { return nullptr; }
  bool realize_font(font*) override { return true; }

 protected:
  // Protected, so the object cannot live on the stack; tests create it with new and hold it in a
  // handle.
  ~recording_application() override = default;
};

// Makes `app` the process's application for the scope; the previous one
// comes back after.
class process_application_scope {
 public:
  // The initializer reads the current application before the body replaces it.
  explicit process_application_scope(gool::application* app) : previous_(gool::process_application()) {
    gool::set_process_application(app);
  }
  // Nested scopes must end in reverse order, as block scopes do, or an older application would be
  // put back too early.
  ~process_application_scope() { gool::set_process_application(previous_); }
  process_application_scope(const process_application_scope&) = delete;
  process_application_scope& operator=(const process_application_scope&) = delete;

 private:
  // A plain pointer that keeps nothing alive, so the previous application must outlive the scope.
  gool::application* previous_;
};

}  // namespace gool_test
