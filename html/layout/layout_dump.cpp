/*
 * Writes a laid-out element tree as indented text, one line for each box with its tag, id, layout
 * kind, position, content size and sides. The walk keeps its own stack instead of recursing, and
 * pushes children last to first so that they come out in order. Text lines, grid tracks and
 * wrapped lines are added only at the `lines` detail, while table columns, rows and image details
 * do not depend on it. Pending layout is settled before the walk begins, so the numbers are not
 * estimates.
 */
#include "html/layout/layout_dump.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/layout/block_grid.h"
#include "html/layout/block_layout.h"
#include "html/layout/floats_ctx.h"
#include "html/layout/image_box.h"
#include "html/layout/lazy_flow.h"
#include "html/layout/spring_list.h"
#include "html/layout/table_layout.h"
#include "html/layout/wrap_flow.h"
#include "tool/utf8.h"

namespace html {

namespace {

const char* class_word(const element* el) {
  // A document is shown as "vertical" whatever its own kind. A number without a case, such as 6,
  // gives "?".
  switch (el->is_document() ? 1 : el->layout_kind()) {
    case 0: return "block";
    case 1: return "vertical";
    case 2: return "horizontal";
    case 3: return "horizontal-wrap";
    case 4: return "vertical-wrap";
    case 5: return "grid";
    case 7: return "table";
    case 8: return "table-fixed";
    case 9: return "stack";
    case 10: return "text";
    case 11: return "table-row";
    case 12: return "table-body";
    case 13: return "columns";
    case 14: return "null";
    case 15: return "image";
    case 16: return "svg";
    case 17: return "svg-element";
    default: return "?";
  }
}

std::string four(const int32_t v[4]) {
  // Four 32-bit numbers of at most 11 characters, three spaces and the ending zero need 48 bytes,
  // so nothing is cut off.
  char buf[96];
  std::snprintf(buf, sizeof buf, "%d %d %d %d", int(v[0]), int(v[1]), int(v[2]), int(v[3]));
  return buf;
}

void dump_lines(const text_block_data* d, size_t indent, std::string& out) {
  // Has to come first: the loops below read the glyph runs and their advances.
  d->ensure_glyphs();
  for (int32_t i = 0; i < d->lines.length(); ++i) {
    const tflow::line_box& line = d->lines[i];
    float left = 0, right = 0;
    bool any = false;
    for (int32_t r = line.first_run; r <= line.last_run && r < d->glyph_runs.length(); ++r) {
      const tflow::glyph_run& g = d->glyph_runs[r];
      // The range from first_run to last_run may include runs of another line, which must not
      // widen this one.
      if (g.line != i) continue;
      const float w = tflow::sum_advances(g.glyph_start, g.glyph_start + g.glyph_count, d->working_advances);
      // An odd level is right-to-left text, whose x is the right edge: a run at x 100 with a width
      // of 30 covers 70 to 100.
      const float l = (g.level & 1) ? g.x - w : g.x;
      // The first run sets both edges. Starting from 0 instead would stretch a line that begins
      // further right; a line without runs prints x 0 and width 0.
      left = any ? std::min(left, l) : l;
      right = any ? std::max(right, l + w) : l + w;
      any = true;
    }
    char buf[160];
    std::snprintf(buf, sizeof buf, "| line top %d baseline %d height %d x %g width %g \"", int(line.top),
                  int(line.baseline), int(line.height), double(left), double(right - left));
    std::string text;
    for (int32_t c = line.start; c < line.end && c < d->text.length(); ++c) {
      const char16_t ch = d->text[c];
      // Inline boxes and line feeds are written as visible marks, so each text line stays on one
      // line of the dump.
      if (ch == tflow::inline_box_char)
        text += "[]";
      else if (ch == u'\n')
        text += "\\n";
      else
        text += tool::to_utf8(tool::wchars(&d->text[c], 1)).c_str();
    }
    out += std::string(indent, ' ') + buf + text + "\"\n";
  }
}

// The tracks of a grid and the lines or columns of a wrapping flow, in the
// `|` form of text lines.
void dump_arrangement(const layout_data* d, size_t indent, std::string& out) {
  char buf[160];
  if (const auto* g = dynamic_cast<const block_grid::layout_data*>(d)) {
    for (int32_t i = 0; i < g->columns.count(); ++i) {
      // The printed x adds up origin, track position and shift: 10, 40 and 5 give 55. The rows
      // below do the same for y.
      const block_grid::track t = g->columns.entry(i);
      std::snprintf(buf, sizeof buf, "| column %d x %d w %d gap %d\n", int(i),
                    int(layout_add(g->origin_x, layout_add(t.position, g->columns.shift))), int(t.size),
                    int(t.used_gap));
      out += std::string(indent, ' ') + buf;
    }
    for (int32_t i = 0; i < g->rows.count(); ++i) {
      const block_grid::track t = g->rows.entry(i);
      std::snprintf(buf, sizeof buf, "| row %d y %d h %d gap %d\n", int(i),
                    int(layout_add(g->origin_y, layout_add(t.position, g->rows.shift))), int(t.size), int(t.used_gap));
      out += std::string(indent, ' ') + buf;
    }
  } else if (const auto* h = dynamic_cast<const block_horizontal_wrap::layout_data*>(d)) {
    for (int32_t i = 0; i < h->lines.length(); ++i) {
      const block_horizontal_wrap::line& l = h->lines[i];
      std::snprintf(buf, sizeof buf, "| line %d top %d height %d items %d-%d\n", int(i), int(l.y), int(l.height),
                    int(l.first), int(l.last));
      out += std::string(indent, ' ') + buf;
    }
  } else if (const auto* w = dynamic_cast<const block_vertical_wrap::layout_data*>(d)) {
    for (int32_t i = 0; i < w->columns.length(); ++i) {
      std::snprintf(buf, sizeof buf, "| column %d items %d-%d\n", int(i), int(w->columns[i].first),
                    int(w->columns[i].last));
      out += std::string(indent, ' ') + buf;
    }
  }
}

}  // namespace

std::string dump_layout(view* v, element* root, dump_detail detail) {
  std::string out;
  if (!root) return out;
  // A dump shows every box as laid out, none estimated.
  settle_all_pending(v, *root);
  std::vector<std::pair<element*, int>> stack{{root, 0}};
  while (!stack.empty()) {
    // Copied, not referenced, because pop_back destroys the entry.
    auto [el, depth] = stack.back();
    stack.pop_back();
    // Done before the record is read, so that the row positions and heights printed further down
    // are the settled ones.
    if (el->is_table_body()) settle_table_rows(el);
    const layout_data* d = el->layout_record();
    int32_t x, y;
    position_in(el, nullptr, x, y);
    std::string line(size_t(depth) * 2, ' ');
    line += tag_name(el->tag_id()).c_str();
    tool::ustring id = el->get_id();
    if (!id.is_empty()) {
      tool::string narrow = tool::to_utf8(id.chars());
      line += "#";
      line += narrow.c_str();
    }
    char buf[160];
    std::snprintf(buf, sizeof buf, " %s (%d,%d %dx%d)", class_word(el), int(x), int(y),
                  int(layout_value(d->content_width)), int(layout_value(d->content_height)));
    line += buf;
    int32_t margin[4], border[4], padding[4];
    // Inner and outer parts are added up: an outer padding of 4 and an inner one of 6 print as 10.
    for (int32_t s = 0; s < 4; ++s) {
      margin[s] = layout_value(d->margin[s]);
      border[s] = d->border[s] + d->inner_border[s];
      padding[s] = d->padding_outside[s] + d->padding_inside[s];
    }
    line += " m " + four(margin) + " b " + four(border) + " p " + four(padding);
    out += line + "\n";
    if (detail == dump_detail::lines) {
      if (const auto* t = dynamic_cast<const text_block_data*>(d)) dump_lines(t, size_t(depth) * 2 + 2, out);
      dump_arrangement(d, size_t(depth) * 2 + 2, out);
    }
    // At the depth limit the box is still printed with its text lines and tracks, but its
    // children, table columns, rows and image details are left out.
    if (depth >= layout_depth_limit()) continue;
    // At other details this is null, so boxes set in text are not reached this way.
    if (const auto* t = detail == dump_detail::lines ? dynamic_cast<const text_block_data*>(d) : nullptr) {
      // The boxes set in the text (inline-blocks, images, floats) follow its lines.
      for (int32_t i = t->runs.length() - 1; i >= 0; --i) {
        const tflow::text_run& r = t->runs[i];
        if (r.is_inline_box(t->text.as_slice()) && r.source && r.source->is_element())
          stack.push_back({static_cast<element*>(r.source.ptr()), depth + 1});
      }
    }
    if (const auto* t = dynamic_cast<const table_layout_data*>(d)) {
      for (int32_t i = 0; i < t->columns.length(); ++i) {
        std::snprintf(buf, sizeof buf, "| column %d x %d w %d\n", int(i), int(t->columns[i].x), int(t->columns[i].width));
        out += std::string(size_t(depth) * 2 + 2, ' ') + buf;
      }
    }
    if (const auto* image = dynamic_cast<const image_box_data*>(d)) {
      // The URL asked for, the fetch states and the size the box asks for.
      const int32_t width = image_box_width(v, el);
      // Only the part with a bounded length goes through `buf`; the URL can be of any length and
      // is appended directly.
      std::snprintf(buf, sizeof buf, "\" incomplete %d busy %d size %dx%d\n", int(el->state.has_low(0x800)),
                    int(el->state.has_low(0x80000)), int(width), int(image_box_height(v, el, width)));
      out += std::string(size_t(depth) * 2 + 2, ' ') + "| image \"" + image->src.c_str() + buf;
    }
    if (const auto* g = dynamic_cast<const table_body_data*>(d)) {
      // Rows, then each row's element and its cells (kept by the grid).
      for (int32_t i = 0; i < g->rows.length(); ++i) {
        std::snprintf(buf, sizeof buf, "| row %d y %d h %d\n", int(i), int(g->rows[i].y), int(g->rows[i].height));
        out += std::string(size_t(depth) * 2 + 2, ' ') + buf;
      }
      for (int32_t i = g->rows.length() - 1; i >= 0; --i) {
        element* row = g->rows[i].el.ptr();
        if (row) stack.push_back({row, depth + 1});
      }
    }
    // This is for rows without a flow of their own, whose cells come from the element tree. Rows
    // with block layout data are walked through the flow below, so no cell is listed twice.
    if (el->is_table_row() && !dynamic_cast<const block_layout_data*>(d))
      for (element* cell = el->last_element_child(); cell; cell = cell->prev_element_sibling())
        stack.push_back({cell, depth + 1});
    // Pushed last and so taken first: the flow children come out ahead of boxes set in the text.
    if (const block_layout_data* b = dynamic_cast<const block_layout_data*>(d))
      for (int32_t i = b->flow.length() - 1; i >= 0; --i) stack.push_back({b->flow[i].ptr(), depth + 1});
  }
  return out;
}

}  // namespace html
