#include "html/layout/text_line_query.h"

#include <algorithm>
#include <cmath>

#include "html/dom/element.h"
#include "html/dom/layout_data.h"
#include "html/layout/block_layout.h"

namespace html {

namespace {

const text_block_data* text_block_of(element* el) { return el ? text_block_data::of(el->layout_record()) : nullptr; }

}  // namespace

int32_t text_line_count(element* el) {
  const text_block_data* d = text_block_of(el);
  return d ? d->lines.length() : 0;
}

bool text_line_at(element* el, int32_t n, layout_engine::text_line& out) {
  const text_block_data* d = text_block_of(el);
  if (!d || n < 0 || n >= d->lines.length()) return false;
  const tflow::line_box& line = d->lines[n];
  out.first = line.start;
  out.length = std::max(0, line.end - line.start);
  out.baseline = line.baseline;
  out.height = line.height;
  out.top = line.top;
  return true;
}

namespace {

// The text block that lays `n` out: its nearest ancestor with a layout of
// its own when that is a text block, else the anonymous text block of that
// ancestor's flow whose run holds the node's inline ancestor.
element* text_block_holding(node& n) {
  node* top = &n;
  element* owner = n.parent_element();
  while (owner && !owner->has_own_layout()) {
    top = owner;
    owner = owner->parent_element();
  }
  if (!owner) return nullptr;
  if (text_block_of(owner)) return owner;
  const auto* blocks = dynamic_cast<const block_layout_data*>(owner->layout_record());
  if (!blocks) return nullptr;
  for (const tool::handle<element>& child : blocks->flow)
    if (const text_block_data* d = text_block_data::of(child->layout_record()))
      for (const tool::handle<node>& held : d->run)
        if (held.ptr() == top) return child.ptr();
  return nullptr;
}

// Whether a run's source is `n` or lies inside it, below `block`.
bool is_within(node* source, const node& n, const element* block) {
  for (node* s = source; s && s != block; s = s->parent_element())
    if (s == &n) return true;
  return false;
}

}  // namespace

bool line_runs_box(node& n, element*& block, gool::rect& out) {
  block = text_block_holding(n);
  const text_block_data* d = text_block_of(block);
  if (!d) return false;
  d->ensure_glyphs();
  gool::rect box;
  bool found = false;
  for (const tflow::glyph_run& g : d->glyph_runs) {
    if (g.line < 0 || g.line >= d->lines.length() || !is_within(g.source.ptr(), n, block)) continue;
    float width = 0;
    for (int32_t i = g.glyph_start; i < g.glyph_start + g.glyph_count && i < d->working_advances.length(); ++i)
      width += d->working_advances[i];
    const float left = g.level & 1 ? g.x - width : g.x;
    const tflow::line_box& line = d->lines[g.line];
    const gool::rect piece(int32_t(std::floor(left)), line.top, int32_t(std::ceil(left + width)), line.top + line.height);
    if (!found) box = piece;
    else box.unite(piece);
    found = true;
  }
  if (found) out = box;
  return found;
}

}  // namespace html
