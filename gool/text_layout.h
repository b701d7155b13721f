#pragma once
// A piece of text laid out and drawn by the engine's own HTML layout. gool
// links no html library, so this is the interface: the document layer
// implements it over a detached text element and installs the factory.

#include <cstdint>

#include "gool/argb.h"
#include "gool/geom.h"
#include "tool/resource.h"
#include "tool/slice.h"

namespace gool {

class graphics;

class text_layout : public tool::resource {
 public:
  // One laid-out line: first position, length, baseline offset, line
  // height and top.
  struct line_metrics {
    int32_t first = 0;
    int32_t length = 0;
    float baseline = 0;
    float height = 0;
    float top = 0;
  };

  // Replaces the content by one text node holding `text`.
  virtual void set_text(tool::wchars text) = 0;
  // The characters of the first child when it is a text node; else empty.
  virtual tool::wchars get_text() const = 0;
  virtual void set_class(tool::wchars text) = 0;
  virtual void set_style(tool::wchars text) = 0;
  // The text after "font:" when the style attribute begins with it; else empty.
  virtual tool::wchars font_of_style() const = 0;
  // Measures when needed; false when the layout belongs to no view or has
  // no line.
  [[nodiscard]] virtual bool ensure_laid_out() = 0;
  // The content size when laid out; else 0 x 0.
  virtual sizef get_size() = 0;
  // The three intrinsic widths/heights (minimum width, maximum width,
  // height), each 0 when not laid out or unset.
  virtual float min_width() = 0;
  virtual float max_width() = 0;
  virtual float min_height() = 0;
  // The first line's baseline offset; 0 when not laid out.
  virtual float ascent() = 0;
  virtual int32_t line_count() = 0;
  // False for a line that does not exist.
  virtual bool line_info(int32_t n, line_metrics& out) = 0;
  // The text position under a point of the laid-out text (its content
  // coordinates): a character index of the text, past a character when the
  // point lies in its trailing half. False when the text is not laid out or
  // has nothing there. The first form lays the text out at `width` first.
  [[nodiscard]] virtual bool hit_test_at_width(float width, pointf p, int32_t& position) = 0;
  // Lays the text out at a content width (lines wrap to it), or gives it a
  // content height; false when it cannot be laid out.
  virtual bool set_width(float width) { return (void)width, false; }
  virtual bool set_height(float height) { return (void)height, false; }
  [[nodiscard]] virtual bool hit_test(pointf p, int32_t& position) = 0;
  // Draws at (x, y); a colour word other than 0 sets the text colour. Draws
  // nothing without a view.
  virtual void draw(graphics* gfx, float x, float y, argb color) = 0;

 protected:
  ~text_layout() override = default;
};

// Makes a layout holding `text`; installed by the document layer.
using text_layout_factory = tool::handle<text_layout> (*)(tool::wchars text);
void set_text_layout_factory(text_layout_factory factory);
// A layout from the installed factory; null when none is installed.
tool::handle<text_layout> make_text_layout(tool::wchars text);

}  // namespace gool
