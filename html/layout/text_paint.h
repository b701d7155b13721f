#pragma once
// Painting a text block: its glyph runs between the two layers of its
// positioned descendants, with the highlight and caret of a text selection
// that covers it; and spell checking, which marks misspelled ranges with the
// character mark "misspell" that the painter shows.
//
// The glyphs themselves are drawn by the text-flow painter that painting
// installs (`set_text_flow_painter`); layout hands it the flow, the origin
// and the highlight.

#include <cstdint>
#include <functional>

#include "gool/argb.h"
#include "gool/geom.h"
#include "html/dom/bookmark.h"
#include "tool/slice.h"

namespace gool {
class graphics;
}
namespace tool {
class spell_checker;
}

namespace html {

class box_painter;
class element;
class node;
class selection_ctx;
class view;

namespace tflow {
class text_flow;
}

// What the flow painter highlights: two glyph ranges [start, end) (the
// selection and the selection's second range) and three colours.
struct text_highlight {
  struct range {
    int32_t start = 0, end = 0;
    bool is_empty() const { return end <= start; }
  };
  range ranges[2];
  gool::argb back_color = initial_color();
  gool::argb back_color_inactive = initial_color();
  gool::argb text_color = initial_color();

  static constexpr gool::argb initial_color() { return gool::argb::from_word(0xFF000000); }
};

// Draws a flow's glyph runs; `at` is where the flow's origin lands on the
// graphics. Painting installs one at start-up; tests record the calls.
class text_flow_painter {
 public:
  virtual void paint_text_flow(view* v, gool::graphics* g, element& block, tflow::text_flow& flow, gool::point at,
                               const text_highlight* highlight) = 0;

 protected:
  ~text_flow_painter() = default;
};

void set_text_flow_painter(text_flow_painter* painter);
text_flow_painter* installed_text_flow_painter();
// Hands the flow to the installed painter; nothing without one.
void paint_text_flow(view* v, gool::graphics* g, element& block, tflow::text_flow& flow, gool::point at,
                     const text_highlight* highlight);

// The view's probe for the first text block painted inside a band of the
// graphics' clip: set `collecting` and the band; the first block whose
// origin lies in the band is recorded.
struct first_text_block_probe {
  bool collecting = false;
  int32_t band_top = 0, band_bottom = 0;
  tool::handle<element> block;
};

// What a paint call needs besides the block: the painter of positioned
// descendants (none: they are not painted), the view's selection and its
// first-block probe.
struct text_paint_context {
  box_painter* boxes = nullptr;
  selection_ctx* selection = nullptr;
  first_text_block_probe* probe = nullptr;
};

enum class clip_overflow : uint8_t { no, yes };

// Paints a text block whose content origin lands at `at`: positioned
// descendants of layer 0, the glyph runs (with the selection when one
// covers the block), positioned descendants of layer 1. A block that clips
// its overflow paints inside its padding box when `clip` allows.
void draw_text_block(view* v, gool::graphics* g, element& block, gool::point at, clip_overflow clip,
                     const text_paint_context& context = {});
// Paints the block's glyph runs with the selection's highlight, then its
// caret when the caret (or the keeper) lies in the block.
void draw_text_block_caret(view* v, gool::graphics* g, element& block, gool::point at,
                           selection_ctx& selection, const text_paint_context& context = {});

// The caret of a selection that holds `block` as a whole: a square at its
// border box's left edge, at the bottom when the caret is after the
// element, else at the top; `at` is the block's content origin.
void draw_element_caret(view* v, gool::graphics* g, element& block, gool::point at, selection_ctx& selection);

// The glyph range [start, end] the selection from `a` to `b` covers in the
// block's flow; false when it covers none of it or an end is not valid.
[[nodiscard]] bool selection_range(view* v, tflow::text_flow& flow, element& block, const bookmark& a,
                                   const bookmark& b, int32_t& start, int32_t& end);

// Spell-checks the element's descendants in painting order and, once per
// layout generation, the element itself when it is a text block.
void spell_check(view* v, element& el, tool::spell_checker& checker);
// Clears "misspell" over [start, end] of a text block, then checks the text
// of each visible text node of the range and marks what the checker reports.
void spell_check_range(view* v, element& block, tool::spell_checker& checker, const bookmark& start,
                       const bookmark& end);
// Whether the block was checked since its layout was last dropped.
bool is_spell_checked(const element& block);

// Adds / removes one named character mark over the characters of
// [start, end) (the selection state's mark operations); answers the number
// of positions visited.
int32_t set_char_mark_range(const bookmark& start, const bookmark& end, tool::chars mark, view* v);
int32_t clear_char_mark_range(const bookmark& start, const bookmark& end, tool::chars mark, view* v);

// The element's nodes (in painting order) / a flow's nodes, passed to the
// callback until it answers true; the result says whether one did.
bool visit_nodes(const element& el, const std::function<bool(node*)>& callback);
namespace tflow {
bool visit_flow_nodes(const text_flow& flow, const std::function<bool(node*)>& callback);
}

}  // namespace html
