#pragma once
// The "scroll-bar" behavior: an element that is a scrollbar of its own. Its
// bar either drives the element its "for" attribute names (the bar takes
// the place of that element's own bar of the axis) or stands alone, moved
// by whoever handles its scroll events.

#include "html/behavior/behavior.h"
#include "html/layout/scrollbar.h"

namespace html::behavior {

class scrollbar_ctl : public ctl {
 public:
  scrollbar_ctl();

  tool::string name() const override { return tool::string("scroll-bar"); }
  int32_t control_type() const override { return 18; }
  bool attach(view* v, element* el) override;
  void detach(view* v, element* el) override;
  void on_style_dropped(element* el) override;
  void on_size(view* v, element* el) override;
  bool intrinsic_width(view* v, element* el, int32_t& out) override;
  bool intrinsic_height(view* v, element* el, int32_t width, int32_t& out) override;
  bool draw_content(view* v, gool::graphics* g, element* el, const gool::rect& clip, gool::point at) override;
  bool set_value(view* v, element* el, const tool::value& val) override;
  bool get_value(view* v, element* el, tool::value& out) override;
  bool on_mouse(view* v, element* el, event& evt) override;
  bool on_scroll(view* v, element* el, event& evt) override;
  // Script calls: "values"(position, min, max, page, step), and the
  // properties as calls: "position" (and with a value its setter),
  // "overscroll" (likewise), "min", "max", "page", "step".
  bool on_script_call(view* v, element* el, method_params& params) override;

  // Sets the range, then the position (unclamped with overscroll); false
  // without an attached element in a view.
  bool set_values(view* v, int32_t position, int32_t min, int32_t max, int32_t page, int32_t step);
  bool set_position(view* v, int32_t position);

  scrollbar& bar() { return *bar_; }
  element* controlled() const { return controlled_.ptr(); }
  bool overscroll = false;

 protected:
  ~scrollbar_ctl() override = default;

 private:
  // Follows the controlled element's range and position; boxes the bar to
  // the element's content.
  void synchronise(view* v, element* el);
  void fit_box(element* el);

  tool::handle<scrollbar> bar_;
  tool::weak_handle<element> element_;
  tool::handle<element> controlled_;
  bool attached_ = false;
};

}  // namespace html::behavior
