#pragma once
// A piece of text laid out and drawn by the engine's own layout: a detached
// TEXT element holding one text node, styled through its class and style
// attributes. The graphics layer sees it as a `gool::text_layout`.

#include <cstdint>

#include "gool/text_layout.h"
#include "html/dom/element.h"
#include "tool/string.h"

namespace html {

class element_text_layout final : public gool::text_layout {
 public:
  element_text_layout();

  // Gives the text block an owner it inherits styles from and belongs to
  // the owner's view through; a class text, when given, becomes its class.
  void attach(element* owner, tool::wchars class_text = tool::wchars());

  void set_text(tool::wchars text) override;
  tool::wchars get_text() const override;
  void set_class(tool::wchars text) override;
  void set_style(tool::wchars text) override;
  tool::wchars font_of_style() const override;
  [[nodiscard]] bool ensure_laid_out() override;
  gool::sizef get_size() override;
  float min_width() override;
  float max_width() override;
  float min_height() override;
  float ascent() override;
  int32_t line_count() override;
  bool line_info(int32_t n, line_metrics& out) override;
  [[nodiscard]] bool hit_test_at_width(float width, gool::pointf p, int32_t& position) override;
  bool set_width(float width) override;
  bool set_height(float height) override;
  [[nodiscard]] bool hit_test(gool::pointf p, int32_t& position) override;
  void draw(gool::graphics* gfx, float x, float y, gool::argb color) override;

  element* text_block() const { return block_.ptr(); }

  // The document model's start-up: installs the factory the graphics
  // application makes text layouts with. `html::init_engine` calls it
  // first; calling it again changes nothing.
  static void install();

 protected:
  ~element_text_layout() override;

 private:
  // The view the text block belongs to through its owner; null when none.
  view* view_of() const;
  // A layout field as a float; 0 when not laid out or unset.
  float metric(int32_t field);

  tool::handle<element> block_;
  // What font_of_style() hands out: the style attribute after "font:".
  mutable tool::ustring font_;
};

}  // namespace html
