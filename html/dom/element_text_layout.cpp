/*
 * Backs the graphics layer's text layouts with a private TEXT block that the installed layout
 * engine measures and paints. The block must be attached to an owner with a view first; until then
 * queries give zero or false and drawing does nothing. Each measuring call first passes through
 * one shared check that brings the layout up to date, then reads the block's layout record or asks
 * the engine about its lines. Setting a width or height writes into that same record, so the order
 * of those calls affects later sizes, line queries and hit tests.
 */
#include "html/dom/element_text_layout.h"

#include <algorithm>
#include <cmath>

#include "gool/graphics.h"
#include "html/dom/bookmark.h"
#include "html/dom/layout_data.h"
#include "html/dom/layout_engine.h"
#include "html/dom/names.h"
#include "html/dom/node.h"
#include "html/dom/style.h"
#include "html/dom/style_resolver.h"
#include "html/dom/view.h"

namespace html {

namespace {

// The layout comes back with text but no owner, so it measures as zero until attach() is called.
tool::handle<gool::text_layout> make_layout(tool::wchars text) {
  tool::handle<element_text_layout> layout(new element_text_layout());
  layout->set_text(text);
  return layout.ptr();
}

// Two sentinels mean "no value", and both must be caught before a field is used as a number.
bool is_unset(int32_t v) { return v == layout_data::unset || v == layout_data::unset_zero; }

// Wider than any laid-out text: the first pass finds the widest line.
constexpr int32_t unbounded_width = 1 << 25;

}  // namespace

void element_text_layout::install() { gool::set_text_layout_factory(&make_layout); }

element_text_layout::element_text_layout() : block_(element::create(TAG_TEXT)) {}

element_text_layout::~element_text_layout() {
  // The block never sits in its owner's child list: only its links go.
  block_->detach_from(block_->parent_element());
}

// An empty class text leaves the present class alone. The old layout is dropped because it was
// made without this owner.
void element_text_layout::attach(element* owner, tool::wchars class_text) {
  if (!class_text.empty()) block_->set_attribute(ATTR_CLASS, class_text, nullptr);
  block_->set_parent(owner, -1);
  (void)block_->set_owner_element(owner);
  block_->drop_layout();
}

view* element_text_layout::view_of() const { return block_->parent_element() ? block_->get_view() : nullptr; }

// All children go before the new node is added, which keeps the single text child that get_text()
// and hit_test() rely on.
void element_text_layout::set_text(tool::wchars text) {
  block_->remove_children(0, block_->children.length(), nullptr);
  block_->append_child(html::text::create(text).ptr(), nullptr);
  block_->drop_layout();
  if (block_->layout_record() != layout_data::empty_instance()) block_->layout_record()->reset();
}

tool::wchars element_text_layout::get_text() const {
  if (block_->children.is_empty() || !block_->children[0]->is_text()) return tool::wchars();
  return block_->children[0]->text_chars();
}

void element_text_layout::set_class(tool::wchars text) { block_->set_attribute(ATTR_CLASS, text, nullptr); }

void element_text_layout::set_style(tool::wchars text) { block_->set_attribute(ATTR_STYLE, text, nullptr); }

// Only a style text that begins with exactly "font:" counts: "font:12px Arial" gives "12px Arial",
// while "color:red" gives an empty result. Everything after the prefix is returned, later
// declarations included.
tool::wchars element_text_layout::font_of_style() const {
  // The returned slice points into this member, so it lasts only until the next call.
  font_ = block_->attributes.get(ATTR_STYLE);
  const tool::wchars style = font_.chars();
  constexpr int32_t prefix = 5;  // "font:"
  if (style.size() < prefix || !(style.start[0] == u'f' && style.start[1] == u'o' && style.start[2] == u'n' &&
                                 style.start[3] == u't' && style.start[4] == u':'))
    return tool::wchars();
  return tool::wchars(style.start + prefix, style.size() - prefix);
}

bool element_text_layout::ensure_laid_out() {
  view* v = view_of();
  layout_engine* engine = installed_layout_engine();
  if (!v || !engine) return false;
  element& el = *block_;
  engine->ensure_layout(v, el);
  layout_data* d = el.layout_record();
  if (d == layout_data::empty_instance()) return false;
  // A block that already has a height skips this, so repeated queries do not measure it again.
  if (is_unset(d->height_for_last_width)) {
    // Measure at the widest line first, then give the block that width.
    (void)engine->set_width(v, el, unbounded_width);
    const int32_t widest = is_unset(d->max_content_width) ? 0 : d->max_content_width;
    const int32_t height = engine->set_width(v, el, widest);
    (void)engine->set_height(v, el, height);
  }
  // A block without lines counts as not laid out, so its sizes read as 0.
  return engine->text_line_count(el) > 0;
}

gool::sizef element_text_layout::get_size() {
  if (!ensure_laid_out()) return gool::sizef(0, 0);
  const layout_data* d = block_->layout_record();
  return gool::sizef(float(d->content_width), float(d->content_height));
}

float element_text_layout::metric(int32_t field) { return is_unset(field) ? 0.0f : float(field); }

float element_text_layout::min_width() {
  return ensure_laid_out() ? metric(block_->layout_record()->min_content_width) : 0.0f;
}
float element_text_layout::max_width() {
  return ensure_laid_out() ? metric(block_->layout_record()->max_content_width) : 0.0f;
}
float element_text_layout::min_height() {
  return ensure_laid_out() ? metric(block_->layout_record()->height_for_last_width) : 0.0f;
}

float element_text_layout::ascent() {
  layout_engine::text_line first;
  if (!ensure_laid_out() || !installed_layout_engine()->text_line_at(*block_, 0, first)) return 0.0f;
  return float(first.baseline);
}

int32_t element_text_layout::line_count() {
  return ensure_laid_out() ? installed_layout_engine()->text_line_count(*block_) : 0;
}

// On failure nothing in the output is written.
bool element_text_layout::line_info(int32_t n, line_metrics& out) {
  layout_engine::text_line line;
  if (!ensure_laid_out() || !installed_layout_engine()->text_line_at(*block_, n, line)) return false;
  out.first = line.first;
  out.length = line.length;
  out.baseline = float(line.baseline);
  out.height = float(line.height);
  out.top = float(line.top);
  return true;
}

// The width stays set after the test and affects later queries.
bool element_text_layout::hit_test_at_width(float width, gool::pointf p, int32_t& position) {
  return set_width(width) && hit_test(p, position);
}

bool element_text_layout::set_width(float width) {
  view* v = view_of();
  layout_engine* engine = installed_layout_engine();
  if (!v || !engine || !ensure_laid_out()) return false;
  // Widths beyond what a layout can hold (or not numbers) are clamped.
  const float w = std::isfinite(width) ? std::clamp(width, 0.0f, float(unbounded_width)) : 0.0f;
  // The fraction is cut off, so 120.9 becomes 120. The resulting height is applied too, replacing
  // one given earlier through set_height().
  const int32_t height = engine->set_width(v, *block_, int32_t(w));
  (void)engine->set_height(v, *block_, height);
  return true;
}

bool element_text_layout::set_height(float height) {
  view* v = view_of();
  layout_engine* engine = installed_layout_engine();
  if (!v || !engine || !ensure_laid_out()) return false;
  const float h = std::isfinite(height) ? std::clamp(height, 0.0f, float(unbounded_width)) : 0.0f;
  (void)engine->set_height(v, *block_, int32_t(h));
  return true;
}

bool element_text_layout::hit_test(gool::pointf p, int32_t& position) {
  view* v = view_of();
  if (!v || !ensure_laid_out()) return false;
  // NaN and infinities are refused here, before the conversion to integers.
  if (!(std::isfinite(p.x) && std::isfinite(p.y))) return false;
  const float limit = float(unbounded_width);
  // Rounding goes down, so -0.5 becomes -1 and stays outside the block instead of landing on 0.
  const gool::point at(int32_t(std::floor(std::clamp(p.x, -limit, limit))),
                       int32_t(std::floor(std::clamp(p.y, -limit, limit))));
  bookmark bm;
  if (!block_->layout_record()->position_at(v, *block_, at, bm) || !bm.valid()) return false;
  // The block holds one text node: its positions are the text's.
  if (bm.target.ptr() != (block_->children.is_empty() ? nullptr : block_->children[0].ptr())) return false;
  // The position never exceeds the text's length, and is written only on success.
  position = std::min(bm.linear_pos(), get_text().size());
  return true;
}

void element_text_layout::draw(gool::graphics* gfx, float x, float y, gool::argb color) {
  view* v = view_of();
  if (!gfx || !v) return;
  (void)ensure_laid_out();
  // A colour word of 0 keeps the colour the style already has.
  if (color.word() != 0) {
    // The element's record may be shared with other elements or pooled:
    // the colour goes into a private copy.
    style* current = block_->used_style_of(v);
    style_resolver* resolver = installed_style_resolver();
    tool::handle<style> own;
    // A style that is already private is edited in place, so repeated draws need no new copy.
    // Without a resolver a shared style is left alone and the text keeps its own colour.
    if (current && current->private_flag) own = current;
    else if (current && resolver) own = resolver->private_copy(*current);
    if (own) {
      own->character.color = color_value(color);
      own->note_edit();
      block_->current_style = own.ptr();
      block_->set_used_style(own.ptr());
    }
  }
  gfx->save_state();
  // The offset goes into the transform because the engine's paint point is integral, which would
  // lose fractions of x and y.
  gfx->translate(x, y);
  if (layout_engine* engine = installed_layout_engine()) engine->paint_text_block(v, gfx, *block_, gool::point(0, 0));
  gfx->restore_state();
}

}  // namespace html
