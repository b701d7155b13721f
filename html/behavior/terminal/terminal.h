#pragma once
// The "terminal" behavior: feeds written bytes to its screen model and
// mirrors the model's rows into the element: one TEXT child per row with
// one text node, the cell attributes as character marks ("bold", "red",
// "background-blue" ...), so that style sheets decide how they look. It
// draws a blinking block caret at the cursor while focused.

#include <cstdint>
#include <memory>

#include "html/behavior/behavior.h"
#include "html/behavior/terminal/vt_screen.h"

namespace html::behavior {

inline constexpr int32_t TERMINAL_CTL_TYPE = 40;
// Largest row and column counts.
inline constexpr int32_t terminal_max_cells_side = 3000;

class terminal_ctl final : public ctl {
 public:
  static constexpr int32_t unset = int32_t(0x80000000);

  terminal_ctl() : ctl(default_subscription | HANDLE_SIZE) {}
  tool::chars class_name() const override { return tool::chars("html::behavior::terminal_ctl"); }
  tool::string name() const override { return tool::string("terminal"); }
  int32_t control_type() const override { return TERMINAL_CTL_TYPE; }

  bool attach(view* v, element* el) override;
  void detach(view* v, element* el) override;
  bool on_timer(view* v, element* el, uint64_t key, int32_t kind) override;
  void on_size(view* v, element* el) override;
  bool intrinsic_width(view* v, element* el, int32_t& out) override;
  bool intrinsic_height(view* v, element* el, int32_t width, int32_t& out) override;
  bool draw_foreground(view* v, gool::graphics* g, element* el, const gool::rect& r, gool::point p) override;
  bool set_value(view*, element*, const tool::value&) override { return true; }
  bool get_value(view*, element*, tool::value&) override { return true; }
  bool on_focus(view* v, element* el, event& evt) override;
  // The script class "terminal": write, resize, clear, rows, columns.
  // Script class "terminal": its members run the named calls of the same names.
  const vom_passport_t* om_describe() const override;
  bool on_script_call(view* v, element* el, method_params& params) override;
  bool is_focusable(const element*) const override { return true; }

  // Whether an input method may run while focused.
  virtual bool ime_allowed(view* v) const;

  // Writes bytes to the screen (nothing without one).
  void write(const uint8_t* bytes, size_t length);
  // Mirrors the screen into the element's rows now (what a queued render does).
  void render(view* v);
  // The caret rectangle relative to the element's content box; empty when
  // the caret row has no child yet.
  gool::rect caret_rect(view* v) const;

  vt_screen* screen() const { return screen_.get(); }
  int32_t caret_state() const { return caret_state_; }

 protected:
  ~terminal_ctl() override;

 private:
  static void on_screen_message(int32_t message, vt_screen* screen, const char* text, void* user);
  void queue(bool& pending, void (terminal_ctl::*run)(view*));
  void update_caret(view* v);
  void switch_caret(view* v, bool on);
  bool caret_may_show(view* v) const;
  void apply_marks(view* v, element* row_element, uint32_t row);
  int32_t character_width(view* v) const;

  element* element_ = nullptr;
  std::unique_ptr<vt_screen> screen_;
  int32_t rows_ = unset;
  int32_t columns_ = unset;
  int32_t caret_row_ = unset;
  int32_t caret_column_ = unset;
  bool moved_pending_ = false;
  bool update_pending_ = false;
  int32_t caret_state_ = unset;
};

}  // namespace html::behavior
