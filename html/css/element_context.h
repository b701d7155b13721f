#pragma once
// An element seen by value evaluation and length conversion: its CSS
// variables, current colour and expressions (style_value_context), and its
// font sizes, zoom and layout figures (pixels_element).

#include "html/values/pixels.h"
#include "html/values/style_value_context.h"

namespace html {

class element;
class style;
class view;

// Borrows the element for its own lifetime; build it on the stack.
class element_context final : public style_value_context, public pixels_element {
 public:
  explicit element_context(element* el) : element_(el) {}
  // While `computing` (the element's new record) is being filled: its
  // variables stand for the element's style's.
  element_context(element* el, const style* computing) : element_(el), computing_(computing) {}

  // The element's own variable first, then its style's, then those of its
  // ancestors (variables inherit).
  bool get_css_variable(tool::wchars name, tool::value& out) override;
  bool current_color(color_value& out) override;
  tool::value eval_style_value(const tool::value& v) override;
  tool::string intern_name(const tool::string& name) override;
  tool::ustring intern_wide_name(const tool::ustring& name) override;
  image_rec* image_record(const tool::string& url) override;
  image_rec* path_image_record(tool::wchars path) override;
  image_rec* image_map_record(tool::wchars map, tool::wchars cell) override;

  length_spec font_size(pixels_view* view) override;
  length_spec root_font_size(pixels_view* view) override;
  length_spec declared_height(pixels_view* view) override;
  uint32_t flags() const override;
  bool has_parent() const override;
  float parent_zoom() const override;
  element_layout_metrics layout_metrics() const override;
  gool::size content_dim() override;
  float ch_width(pixels_view* view) override;
  int eval_style_expression(tool::resource* expression, bool horizontal, pixels& converter) override;

  // Whether anything asked for more than the computing record, the rules
  // and the document could tell: the element's earlier style, its
  // ancestors' variables, its measures or flags. A record computed so is
  // the element's own.
  bool read_element() const { return read_element_; }

 private:
  element* element_;
  const style* computing_ = nullptr;
  mutable bool read_element_ = false;
};

// A view seen by length conversion: its resolution, viewport mark and
// monitor. Without a view the screen's defaults answer.
class view_pixels final : public pixels_view {
 public:
  explicit view_pixels(view* v) : view_(v) {}
  void set_resolution(int dpi_x, int dpi_y) override;
  gool::point get_resolution() override;
  gool::point pixels_per_inch() override;
  gool::size viewport_size() override;
  void set_viewport_dependent() override;
  gool::rect monitor_rect() override;

 private:
  view* view_;
};

}  // namespace html
