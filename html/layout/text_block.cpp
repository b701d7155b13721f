// Text blocks: the element that lays out a run of inline content through
// its text flow, and its caret and hit queries.

#include "html/layout/block_layout_internal.h"

#include <algorithm>
#include <climits>

#include "html/dom/document.h"
#include "html/dom/element_script_hooks.h"
#include "html/dom/names.h"
#include "html/dom/view.h"
#include "html/layout/box_metrics.h"
#include "html/layout/cell_placement.h"
#include "html/layout/floats_ctx.h"
#include "html/layout/lazy_flow.h"
#include "html/layout/positioned_table.h"
#include "html/layout/relayout.h"
#include "html/layout/scroll_ctx.h"
#include "html/layout/text_block_ops.h"

namespace html {

using namespace layout_detail;

// ---------------------------------------------------------------------------
// Text blocks: the text flow measures, breaks and places the lines.

tool::handle<element> make_marker(view* v, element* list_item, tool::wchars marker_text) {
  tool::handle<element> marker = element::create(TAG_MARKER);
  if (marker_text.size() > 0) marker->append_child(text::create(marker_text).ptr(), nullptr);
  marker->set_parent(list_item, -1);
  marker->set_owner(list_item);
  marker->flags |= EF_MADE_MARKER;
  tool::array<tool::handle<node>> run;
  for (const auto& c : marker->children) run.push(c);
  make_text_block(marker.ptr(), std::move(run));
  if (text_block_data* d = text_record(marker.ptr())) d->ensure_text(v, marker.ptr());
  return marker;
}

node* first_inline_node(element* block) {
  if (!block) return nullptr;
  if (const text_block_data* d = text_record(block)) return d->runs.is_empty() ? nullptr : d->runs[0].source.ptr();
  return block->children.is_empty() ? nullptr : block->children[0].ptr();
}

node* last_inline_node(element* block) {
  if (!block) return nullptr;
  if (const text_block_data* d = text_record(block)) return d->runs.is_empty() ? nullptr : d->runs.last().source.ptr();
  return block->children.is_empty() ? nullptr : block->children.last().ptr();
}

void text_block_data::ensure_text(view* v, element* block) {
  if (text_built && !text.is_empty()) return;
  // The run stays as it is until the next build: the flow need not copy it.
  build_from_kept(v, block, run.as_slice());
  text_built = true;
}

void text_block_data::reset() {
  text_flow::reset();
  if (!in_layout && !busy) text_built = false;
}

void text_block_data::drop_intrinsics() {
  text_flow::drop_intrinsics();
  // The run's text or styles may have changed: measure it afresh.
  if (!in_layout && !busy) text_built = false;
}

// The flow places lines inside the inner border and padding; the caret
// queries answer in content coordinates, which start after them.
namespace {
gool::point flow_origin(const layout_data* d) {
  return gool::point(d->inner_border[side_left] + d->padding_inside[side_left],
                     d->inner_border[side_top] + d->padding_inside[side_top]);
}

// The block's record once a flow that left `self` pending has laid it out:
// geometry read from the record is then exact.
const layout_data* settled(view* v, const element& block, const layout_data* self) {
  if (block.layout_record() != self || (!(self->flags & layout_data::layout_pending) && !in_stretch(block))) return self;
  settle_geometry(v, const_cast<element&>(block));
  return block.layout_record();
}
}  // namespace

bool text_block_data::caret_rect(view* v, const element& block, const bookmark& bm, gool::rect& out) const {
  if (const layout_data* now = settled(v, block, this); now != this) return now->caret_rect(v, block, bm, out);
  if (!text_built || busy || (block.flags & EF_HIDDEN_FROM_LAYOUT)) return false;
  ensure_glyphs();
  const int32_t index = char_index_of(bm, true);
  if (index < 0) return false;
  tflow::flow_pos pos;
  pos.run = last_bookmark_run();  // the run char_index_of found: locate starts there
  locate(pos, index);
  tflow::caret_info c;
  auto* self = const_cast<text_block_data*>(this);  // the hit walk marks the flow busy
  if (!self->caret_metrics(v, glyph_index(pos), c, pos.run)) return false;
  const gool::point o = flow_origin(this);
  const int32_t x = int32_t(std::floor(c.caret_x)) - o.x;
  out = gool::rect(x, c.glyph_top - o.y, x + 1, std::max(c.glyph_top + 1, c.glyph_bottom) - o.y);
  return true;
}

bool text_block_data::position_at(view* v, element& block, gool::point p, bookmark& out) const {
  if (const layout_data* now = settled(v, block, this); now != this) return now->position_at(v, block, p, out);
  if (!text_built || busy || (block.flags & EF_HIDDEN_FROM_LAYOUT)) return false;
  ensure_glyphs();
  const gool::point o = flow_origin(this);
  bool after = false;
  auto* self = const_cast<text_block_data*>(this);
  gool::point local;
  if (element* box = self->box_at_point(v, float(p.x + o.x), p.y + o.y, local)) {
    // An atomic box or an inline-block is one caret stop: before it left
    // of its middle, after it right of it. Other boxes answer themselves.
    const style* bs = box->used_style_of(v);
    if (box->is_atomic() || (bs && bs->box.display == display_inline_block)) {
      out = local.x < layout_value(box->layout_record()->content_width) / 2 ? box->start_position()
                                                                             : box->end_position();
      return out.valid();
    }
    bookmark inner;
    if (box->layout_record()->position_at(v, *box, local, inner) && inner.valid()) {
      out = inner;
      return true;
    }
  }
  const int32_t index = self->char_at_point(float(p.x + o.x), p.y + o.y, after);
  return hit_position(index, after, out);
}

bool text_block_data::line_edge_position(const element& block, const bookmark& bm, bool right,
                                         bookmark& out) const {
  if (!text_built || busy || (block.flags & EF_HIDDEN_FROM_LAYOUT)) return false;
  ensure_glyphs();
  const int32_t index = char_index_of(bm, true);
  if (index < 0) return false;
  tflow::flow_pos pos;
  pos.run = last_bookmark_run();
  locate(pos, index);
  const int32_t line = caret_line(glyph_index(pos), pos.run);
  if (line < 0) return false;
  // Beyond every run of the line: its outermost run answers.
  constexpr float far_away = 1e6f;
  bool after = false;
  auto* self = const_cast<text_block_data*>(this);  // the hit walk marks the flow busy
  const int32_t edge = self->char_on_line(line, right ? far_away : -far_away, after);
  return hit_position(edge, after, out);
}

bool text_block_data::hit_position(int32_t index, bool after, bookmark& out) const {
  if (index < 0) return false;
  if (after) next_char_index(index);
  bookmark bm = bookmark_of_char(index, after);
  if (!bm.valid()) return false;
  out = bm;
  return true;
}

element* text_block_data::inline_element_at(view* v, element& block, gool::point p) {
  if (settled(v, block, this) != this) return block.layout_record()->inline_element_at(v, block, p);
  if (!text_built || busy || in_layout) return nullptr;
  ensure_glyphs();
  const gool::point o = flow_origin(this);
  return element_at_point(v, float(p.x + o.x), p.y + o.y);
}

bool text_block_data::contains_bookmark(const bookmark& bm) const {
  if (!text_built || text.is_empty()) return true;
  if (!text_flow::contains_bookmark(bm)) return false;
  ensure_glyphs();
  if (bm.after) return true;
  const int32_t index = char_index_of(bm, false);
  return index <= 0 || cluster_of_char(index - 1) != cluster_of_char(index);
}

bool text_block_data::line_metrics(view* v, const element& block, bool last, int32_t& top, int32_t& bottom,
                                   int32_t& baseline) const {
  if (const layout_data* now = settled(v, block, this); now != this) return now->line_metrics(v, block, last, top, bottom, baseline);
  if (lines.is_empty() || (block.flags & EF_HIDDEN_FROM_LAYOUT)) return false;
  const tflow::line_box& line = last ? lines[lines.length() - 1] : lines[0];
  const int32_t y = flow_origin(this).y;
  top = line.top - y;
  bottom = line.top + line.height - y;
  baseline = line.top + line.baseline - y;
  return true;
}

void layout_detail::text_intrinsic_widths(view* v, element* el) {
  text_block_data* d = text_record(el);
  if (!d || (el->flags & EF_HIDDEN_FROM_LAYOUT)) return;
  d->ensure_text(v, el);
  int32_t min_width = 0, max_width = 0;
  d->intrinsic_widths(v, el, min_width, max_width);
  int32_t e = inner_width_extras(d);
  d->min_content_width = layout_add(layout_value(min_width), e);
  d->max_content_width = layout_add(layout_value(max_width), e);
}

namespace {

// Where the lines of a text block may lie beside the floats of its
// formatting root. Lines work in the block's flow coordinates (its content
// origin); the float context in its owner's.
class float_line_spans : public tflow::line_spans {
 public:
  // `context`: the owner's float context as the caller found it (null: none yet).
  float_line_spans(view* v, element* block, element* owner, floats_ctx* context, int32_t left, int32_t right)
      : v_(v), block_(block), owner_(owner), context_(context), left_(left), right_(right) {
    if (owner_ != block_) position_in(block_, owner_, ox_, oy_);
  }
  span free_span_at(int32_t y) override {
    if (!reaches(y)) return {left_, right_};
    const html::span s = context_->free_span(v_, layout_add(y, oy_), layout_add(y, oy_), block_);
    span out{std::max(left_, s.left - ox_), std::min(right_, s.right - ox_)};
    if (out.right < out.left) out.right = out.left;
    if (out.left != left_ || out.right != right_) touched_ = true;
    return out;
  }
  int32_t find_y_for_width(int32_t width, int32_t y) override {
    if (!reaches(y)) return y;
    // The context measures the block's whole content box.
    const int32_t box = layout_add(width, left_ + (layout_value(block_->layout_record()->content_width) - right_));
    const int32_t at = layout_add(y, oy_);
    const int32_t found = std::max(y, context_->find_y_for_width(v_, box, block_, at, at) - oy_);
    if (found != y) touched_ = true;
    return found;
  }
  void place_float(view* v, element* el, int32_t side, int32_t y) override {
    if (!context_) context_ = floats_ctx::of(owner_, true);
    if (!context_) return;
    placed_ = true;
    if (side == 1)
      context_->place_left(v, layout_add(y, oy_), el);
    else
      context_->place_right(v, layout_add(y, oy_), el);
  }
  // Floats shaped the lines: the height holds only at this position.
  bool beside_floats() const { return placed_ || touched_; }
  // The owner's float context, made when the lines placed a float.
  floats_ctx* context() const { return context_; }
  // Some float reaches down to the block's line at y.
  bool reaches(int32_t y) const {
    return context_ && !context_->is_empty() && layout_add(y, oy_) < context_->lowest_bottom();
  }

 private:
  view* v_;
  element* block_;
  element* owner_;
  floats_ctx* context_ = nullptr;
  int32_t left_, right_;
  int32_t ox_ = 0, oy_ = 0;
  bool placed_ = false;
  bool touched_ = false;
};

// Lines that stay as they are at any width: text that does not wrap, set
// from the left edge, with no inline boxes (sized by the room) and no
// floats of its own. A scrollbar that appears then costs no second pass
// over the lines.
bool lines_ignore_width(view* v, element* el, const text_block_data* d, bool own_root) {
  if (d->lines.is_empty()) return false;
  const style* s = el->used_style_of(v);
  if (!s || s->character.wraps_lines() || s->text_align_resolved() != text_align_left) return false;
  if (own_root)
    if (const floats_ctx* own = floats_ctx::of(el, false); own && !own->is_empty()) return false;
  for (const auto& r : d->runs)
    if (r.is_inline_box(d->text.as_slice())) return false;
  return true;
}

// Gives a text block whose lines stay the new width (content width of the
// lines `line_room`), as a width pass keeping them would, and reports the
// size.
void take_width_keeping_lines(view* v, element* el, layout_data* d, int32_t width, int32_t line_room) {
  d->content_width = width;
  d->last_size.width = line_room;
  el->notify_size_change(v);
}

}  // namespace

bool text_block_resize_in_place(view* v, element* el, int32_t width, text_resize_fit* fit) {
  text_block_data* d = text_record(el);
  if (!d || d->in_layout || (el->flags & EF_HIDDEN_FROM_LAYOUT) || !d->text_built || d->beside_floats ||
      d->lines.is_empty() || d->min_content_width == unset || d->max_content_width == unset ||
      d->height_for_last_width == unset || d->content_height == unset || !(d->given_size == d->last_size))
    return false;
  if (el->behaviors || (el->flags2 & EF2_SIZE_CHANGING_LISTENER) || el->has_runtime_size() ||
      !d->positioned.is_empty() || d->scroll_context || el->has_hscrollbar() || el->has_vscrollbar() ||
      is_anonymous_text_block(el))
    return false;
  const style* s = el->used_style_of(v);
  if (!s || scrollbar_mode(effective(s->box.overflow_x)) || scrollbar_mode(effective(s->box.overflow_y)))
    return false;
  // Floats of an enclosing root could reach the lines (a table cell is a
  // root); the block's own must be none.
  if (s->box.display != display_table_cell && !is_formatting_root(v, el)) return false;
  if (d->float_context && !static_cast<const floats_ctx*>(d->float_context.ptr())->is_empty()) return false;
  const int32_t extras = inner_width_extras(d);
  width = std::max(layout_value(width), extras);
  // The lines the last width left unbroken stay so at this one (as the
  // width pass itself decides); a block that does not wrap takes room for
  // them (see text_block_line_room).
  const int32_t unbroken = layout_value(d->max_content_width) - extras;
  const int32_t given = std::max(0, width - extras);
  const int32_t cw = s->character.wraps_lines() ? given : std::max(given, unbroken);
  if (unbroken > cw || unbroken > d->last_size.width || !d->keeps_lines_at(v, el, layout_add(cw, extras)))
    return false;
  take_width_keeping_lines(v, el, d, width, cw);
  if (fit) *fit = text_resize_fit{true, s->character.wraps_lines(), d->max_content_width};
  return true;
}

bool text_block_resize_by_fit(view* v, element* el, int32_t width, const text_resize_fit& fit) {
  layout_data* d = el->layout_record();
  tflow::text_flow* flow = tflow::text_flow::of(d);
  if (!fit.known || !flow || d->max_content_width != fit.max_content_width ||
      (el->flags2 & EF2_SIZE_CHANGING_LISTENER) || !(d->given_size == d->last_size))
    return false;
  const int32_t extras = inner_width_extras(d);
  width = std::max(layout_value(width), extras);
  const int32_t unbroken = layout_value(d->max_content_width) - extras;
  const int32_t given = std::max(0, width - extras);
  const int32_t cw = fit.wraps ? given : std::max(given, unbroken);
  if (unbroken > cw || unbroken > d->last_size.width) return false;
  flow->keep_lines_at(layout_add(cw, extras));
  take_width_keeping_lines(v, el, d, width, cw);
  return true;
}

int32_t layout_detail::text_layout_at_width(view* v, element* el, int32_t width) {
  text_block_data* d = text_record(el);
  // Asked again while its lines are being laid out: the lines stay as they
  // are. A block hidden from layout keeps what it had.
  if (!d || d->in_layout || (el->flags & EF_HIDDEN_FROM_LAYOUT)) return 0;
  int32_t given = d->content_width;
  d->content_width = width;
  int32_t given_cw = std::max(0, layout_value(width) - inner_width_extras(d));
  // A vertical scrollbar that takes room narrows the lines.
  if (d->scroll_context)
    if (scroll_ctx* sc = scroll_ctx::of(el, false)) given_cw = std::max(0, given_cw - sc->room(v, *el).width);
  int32_t cw = text_block_line_room(v, el, given_cw);
  // A root of its own keeps the floats of its text; else they go to the
  // enclosing root's context. A table cell always is one (its style says
  // so before the other questions are asked).
  const style* own_style = el->used_style_of(v);
  const bool own_root = (own_style && own_style->box.display == display_table_cell) || is_formatting_root(v, el);
  element* owner = own_root ? el : current_float_owner();
  if (!owner) owner = float_context_owner(v, el);
  // The block's own context is at hand in its record.
  floats_ctx* context = owner != el ? floats_ctx::of(owner, false)
                        : d->float_context ? static_cast<floats_ctx*>(d->float_context.ptr())
                                           : nullptr;
  bool floats_near = false;
  if (context && !context->is_empty() && !own_root) {
    int32_t ox = 0, oy = 0;
    position_in(el, owner, ox, oy);
    floats_near = oy < context->lowest_bottom();
  }
  if (d->min_content_width != unset && d->height_for_last_width != unset && d->text_built && !d->beside_floats &&
      !floats_near && ((d->last_size.width == cw && given == width) || lines_ignore_width(v, el, d, own_root))) {
    d->last_size = {cw, 0};
    return value_or_zero(d->height_for_last_width);
  }
  if (d->min_content_width == unset || d->max_content_width == unset || !d->text_built) {
    text_intrinsic_widths(v, el);
    cw = text_block_line_room(v, el, given_cw);
    // Measuring lays inline boxes out, which may have made the context.
    context = floats_ctx::of(owner, false);
  }
  // A new width that leaves every line unbroken, as the last width did,
  // keeps the lines: left-aligned text places them the same way.
  if (d->height_for_last_width != unset && d->last_size.width > 0 && d->text_built && !d->beside_floats &&
      !floats_near && !(own_root && context && !context->is_empty())) {
    const int32_t unbroken = layout_value(d->max_content_width) - inner_width_extras(d);
    if (unbroken <= cw && unbroken <= d->last_size.width &&
        d->keeps_lines_at(v, el, layout_add(cw, inner_width_extras(d)))) {
      d->last_size = {cw, 0};
      return value_or_zero(d->height_for_last_width);
    }
  }
  if (own_root && context) context->reset();
  float_owner_scope owner_scope(own_root ? el : nullptr);
  // Lines span the box inside its outer border and padding: the flow
  // places them between the inner border and padding itself.
  const int32_t flow_width = layout_add(cw, inner_width_extras(d));
  float_line_spans spans(v, el, owner, context, d->inner_border[side_left] + d->padding_inside[side_left],
                         flow_width - d->padding_inside[side_right] - d->inner_border[side_right]);
  int32_t h = layout_value(d->layout_lines(v, el, flow_width, &spans));
  d->beside_floats = spans.beside_floats();
  if (d->lines.is_empty()) h = layout_add(h, inner_height_extras(d));
  if (floats_ctx* own = own_root ? spans.context() : nullptr; own && !own->is_empty())
    h = std::max(h, own->clearance(v, el, true));
  d->baseline = d->lines.is_empty() ? unset : d->lines[0].top + d->lines[0].baseline;
  d->last_size = {cw, 0};
  d->height_for_last_width = h;
  d->laid_out_height = h;
  d->content_height = h;
  return h;
}

}  // namespace html
