#pragma once
// The "frame-set" behavior: lays its children (panes) side by side along
// the element's flow and lets the user drag the separators (HR or SPLITTER
// children) between them. Sizes are runtime "width" (columns) or "height"
// (rows) values of the panes, so the layout engine places them; initial
// sizes come from "cols" or "rows", and the sizes can be read and restored
// as a state array.

#include <cstdint>

#include "html/behavior/behavior.h"

namespace html::behavior {

class frame_set_ctl : public ctl {
 public:
  static constexpr int32_t no_drag = int32_t(0x80000000);

  frame_set_ctl() : ctl(default_subscription | HANDLE_SIZE) {}

  tool::string name() const override { return tool::string("frame-set"); }
  int32_t control_type() const override { return 32; }
  bool attach(view* v, element* el) override;
  // Script class "frameset": its members run the named calls of the same names.
  const vom_passport_t* om_describe() const override;
  bool on_script_call(view* v, element* el, method_params& params) override;
  void on_size(view* v, element* el) override;
  bool is_focusable(const element* el) const override { return !el->state.has_low(0x80); }
  bool on_behavior_event(view* v, element* el, event& evt) override;
  bool on_mouse(view* v, element* el, event& evt) override;

  // The panes in order: visible element children that are not separators.
  static void panes(view* v, element* el, tool::array<element*>& out);
  static bool is_columns(view* v, element* el);
  // The state: one length per pane (auto and percentages as pixels).
  tool::value state(view* v, element* el);
  // False (nothing changed) unless an array with one item per pane.
  bool set_state(view* v, element* el, const tool::value& lengths);
  using ctl::set_state;
  // The reference pane takes "1*", the others their current extents.
  void normalize_sizes(view* v, element* el);

  tool::chars class_name() const override { return tool::chars("html::behavior::frame_set_ctl"); }

 protected:
  ~frame_set_ctl() override = default;

 private:
  void apply_sizes(view* v, element* el, tool::wchars list, bool columns);
  bool drag_step(view* v, element* el, event& evt, int32_t pointer);
  void fit_to_extent(view* v, element* el);

  int32_t drag_origin_ = 0;
  int32_t splitter_ = no_drag;
  bool resize_before_ = false;
  int32_t last_extent_ = 0;
  tool::array<tool::value> remembered_widths_;
};

void register_frame_set_behavior();

}  // namespace html::behavior
