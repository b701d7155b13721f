/*
 * Connects the document model and the style code to the layout functions. One engine object
 * answers calls about layout, hit tests, popups, pages, text and images, and one measures object
 * answers size questions from style evaluation; the install function registers both. Many methods
 * just forward to a free function, and several that may move boxes then call
 * layout_data::geometry_changed() so that cached hit indexes are not used with old positions.
 * Sizing the root and sizing a popup have logic of their own: both compute the box metrics first,
 * because the sums after them read margins, borders and paddings from the layout record.
 */
#include "html/layout/layout.h"

#include <algorithm>

#include "html/css/element_measures.h"
#include "html/dom/airborn_ctx.h"
#include "html/dom/document.h"
#include "html/dom/deferred_rows.h"
#include "html/dom/layout_engine.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/layout/block_hit.h"
#include "html/layout/block_layout.h"
#include "html/layout/block_stack.h"
#include "html/layout/box_metrics.h"
#include "html/layout/image_box.h"
#include "html/layout/lazy_flow.h"
#include "html/layout/page_breaks.h"
#include "html/layout/spring_list.h"
#include "html/layout/svg_drawing.h"
#include "html/layout/svg_image.h"
#include "html/layout/table_layout.h"
#include "html/layout/text_paint.h"
#include "html/layout/text_flow.h"
#include "html/layout/text_line_query.h"

namespace html {

namespace {

// A length given in units (not auto, a keyword or a flex share).
bool is_plain_length(const length_spec& l) { return l.is_set() && l.unit != LU_FLEX && l.unit != LU_KEYWORD; }

// Saturates instead of wrapping: 40000 gives 32767, where a bare cast would give -25536.
int16_t side_of(int32_t v) { return int16_t(std::clamp(v, int32_t(INT16_MIN), int32_t(INT16_MAX))); }

// The extent of a popup whose style has `*` parts along the axis: margins,
// outer borders and paddings and the size share `base` as seven springs,
// the size at most `room` (and the specified size); the sides take what
// the springs gave them.
int32_t starred_extent(view* v, element& el, const style& s, bool horizontal, int32_t base, int32_t room) {
  layout_data* d = el.layout_record();
  const rect_style& b = s.box;
  const int32_t first = horizontal ? side_left : side_top, second = horizontal ? side_right : side_bottom;
  // Paddings take part with their own `*` share only under content-box sizing; otherwise they
  // enter the springs with weight 0.
  const bool content_box = (horizontal ? b.box_sizing_x() : b.box_sizing_y()) == box_sizing_content;
  const length_spec& size = horizontal ? b.width : b.height;
  int32_t maximum = horizontal ? specified_width(v, &el, base) : specified_height(v, &el, base, base);
  // A room of 0 or less means no limit here, not an absence of space. With a specified size of 300
  // and a room of 200 the maximum is 200; with no specified size it is the room.
  if (room > 0) maximum = maximum == layout_data::unset ? room : std::min(maximum, room);
  const int32_t minimum = horizontal ? html::used_width(v, &el, 0) : flow_height(v, &el, 0, 0);
  spring_list springs;
  springs.init(7);
  // The order of the add calls fixes the indexes read back below: 0 to 2 are the leading margin,
  // border and padding, 3 is the size, and 4 to 6 are the trailing padding, border and margin. A
  // side without `*` enters with weight 0 and its already computed width.
  springs.add(layout_value(d->margin[first]), layout_data::unset, flex_of(b.margin[first]));
  springs.add(d->border[first], layout_data::unset, flex_of(b.border_width[first]));
  springs.add(d->padding_outside[first], layout_data::unset, content_box ? flex_of(b.padding[first]) : 0);
  springs.add(minimum, maximum, flex_of(size));
  springs.add(d->padding_outside[second], layout_data::unset, content_box ? flex_of(b.padding[second]) : 0);
  springs.add(d->border[second], layout_data::unset, flex_of(b.border_width[second]));
  springs.add(layout_value(d->margin[second]), layout_data::unset, flex_of(b.margin[second]));
  springs.distribute(base, spring_list::star_mode::at_least_one);
  d->margin[first] = springs.value(0);
  d->border[first] = side_of(springs.value(1));
  d->padding_outside[first] = side_of(springs.value(2));
  d->padding_outside[second] = side_of(springs.value(4));
  d->border[second] = side_of(springs.value(5));
  d->margin[second] = springs.value(6);
  // A size with a `*` of its own takes what its spring got. A size without one shrinks to its
  // content, or to the room if that is less, and the springs then decide just the sides.
  if (flex_of(size) > 0) return std::max(0, springs.value(3));
  const int32_t shrink = horizontal ? shrink_width(v, &el, base) : flow_height(v, &el, 0, 0);
  return std::max(0, room > 0 ? std::min(room, shrink) : shrink);
}

// The engine has no fields: what it reads and changes is in the elements and their layout records,
// so one static instance can serve all documents.
class block_layout_engine final : public layout_engine {
 public:
  // Each entry tells geometry caches (the children's hit index) that boxes
  // may have moved.
  void update_layout(view* v, element& el) override {
    (void)html::update_layout(v, &el);
    layout_data::geometry_changed();
  }
  // A layout already current changes no box: hit-test caches stay.
  void ensure_layout(view* v, element& el) override {
    // A style-made ::marker or ::shade is laid over its owner whenever it is
    // painted; it is no child of any hit index, so its box moves no cache.
    if (is_style_pseudo(&el)) {
      html::ensure_layout(v, &el);
      return;
    }
    // The empty record stands for no layout at all, so an element still on it is laid out even
    // when its flag says the layout is valid.
    if ((el.flags & EF_LAYOUT_VALID) && el.layout_record() != layout_data::empty_instance()) return;
    html::ensure_layout(v, &el);
    layout_data::geometry_changed();
  }
  // One side goes in and the other comes out: a width returns the height that follows from it, and
  // set_height below is the mirror image.
  int32_t set_width(view* v, element& el, int32_t width) override {
    int32_t height = html::set_width(v, &el, width);
    layout_data::geometry_changed();
    return height;
  }
  int32_t set_height(view* v, element& el, int32_t height) override {
    int32_t width = html::set_height(v, &el, height);
    layout_data::geometry_changed();
    return width;
  }

  // The root box fills the view: its metrics for the view size, its border
  // box at (0, 0), its content box what remains.
  void layout_to_size(view* v, document& doc, int32_t width, int32_t height) override {
    width = layout_value(width);
    height = layout_value(height);
    layout_data* d = doc.layout_record();
    // The empty record is a single shared instance, so the positions below must not be written
    // into it.
    if (d == layout_data::empty_instance()) return;
    box_metrics m;
    compute_h_metrics(v, &doc, m, width, height);
    compute_v_metrics(v, &doc, m, width, height);
    // The content starts after the leading margin, border and outer padding: 8, 1 and 10 put
    // content_x at 19. Inner borders and paddings are not added here.
    const int32_t lead_x = layout_value(d->margin[side_left]) + d->border[side_left] + d->padding_outside[side_left];
    const int32_t lead_y = layout_value(d->margin[side_top]) + d->border[side_top] + d->padding_outside[side_top];
    d->content_x = lead_x;
    d->content_y = lead_y;
    // Floored at 0, so a view 100 wide with 120 of extras gives an empty content box and not a
    // width of -20.
    const int32_t content_width = std::max(0, width - outer_extra_width(&doc));
    int32_t content_height = std::max(0, height - outer_extra_height(&doc));
    // The width goes first. The height that follows from it is ignored, since the root takes what
    // the view leaves over.
    html::set_width(v, &doc, content_width);
    html::set_height(v, &doc, content_height);
    layout_data::geometry_changed();
  }

  void compute_intrinsic_widths(view* v, element& el) override {
    html::compute_intrinsic_widths(v, &el);
    layout_data::geometry_changed();
  }
  int32_t auto_width(view* v, element& el) override { return behavior_intrinsic_width(v, &el); }
  int32_t used_width(view* v, element& el, int32_t container_width) override {
    // The `laid_out` rule passed below needs a current layout to work from.
    html::ensure_layout(v, &el);
    return html::used_width(v, &el, container_width, auto_width_rule::laid_out);
  }
  bool line_runs_box(view*, node& n, element*& block, gool::rect& out) override {
    return html::line_runs_box(n, block, out);
  }
  int32_t auto_height(view* v, element& el, int32_t width) override {
    return behavior_intrinsic_height(v, &el, width);
  }

  // The font text runs of the element would use.
  bool font_metrics(view* v, element& el, int32_t& ascent, int32_t& descent) override {
    // A temporary run with the element as its source goes through the same font choice as a real
    // one. When no font is found, ascent and descent are left as they were.
    tflow::text_run run;
    run.source = &el;
    gool::font* f = run.font(v);
    if (!f) return false;
    int32_t x_height = 0;
    f->metrics(ascent, descent, x_height);
    return true;
  }

  // A popup takes its specified width (percentages of the anchor's box),
  // else its max-content width but no less than its min-content width; its
  // laid-out or specified height; both limited to the screen less margins,
  // borders and outer paddings.
  void layout_as_popup(view* v, element& el, int32_t ref_width, int32_t ref_height, int32_t screen_width,
                       int32_t screen_height) override {
    // The steps depend on each other: layout must be current, then the metrics fill in the sides,
    // and only then can the room on the screen be worked out from them.
    html::ensure_layout(v, &el);
    layout_data* d = el.layout_record();
    if (d == layout_data::empty_instance()) return;
    ref_width = std::max(0, ref_width);
    ref_height = std::max(0, ref_height);
    box_metrics m;
    compute_h_metrics(v, &el, m, ref_width, ref_height);
    compute_v_metrics(v, &el, m, ref_width, ref_height);
    const int32_t room_width = std::max(0, screen_width - outer_extra_width(&el));
    const int32_t room_height = std::max(0, screen_height - outer_extra_height(&el));
    // An airborne element given a size (by the script or by the user sizing
    // its window) takes it as its border box.
    if (const airborn_ctx* rec = airborn_ctx::of(&el);
        rec && rec->width != airborn_ctx::unset && rec->height != airborn_ctx::unset) {
      // The given size is a border box, so the margins are taken out of the outer extras. With
      // extras of 30, of which 10 are margins, the frame is 20, and a given width of 200 leaves
      // 180 for the content. This path applies no screen limit.
      const int32_t frame_width = layout_add(outer_extra_width(&el), -layout_add(d->margin[side_left], d->margin[side_right]));
      const int32_t frame_height =
          layout_add(outer_extra_height(&el), -layout_add(d->margin[side_top], d->margin[side_bottom]));
      (void)html::set_width(v, &el, std::max(0, layout_add(rec->width, -frame_width)));
      (void)html::set_height(v, &el, std::max(0, layout_add(rec->height, -frame_height)));
      return;
    }
    const style* own = el.used_style_of(v);
    // `*` parts share the reference size by springs.
    if (own && !own->is_null() && own->box.horizontal_flex() > 0 && el.rare().runtime_width == layout_data::unset) {
      // This rewrites margins, borders and outer paddings in the record as well as giving the
      // width. A runtime width on the element rules the springs out.
      const int32_t width = starred_extent(v, el, *own, true, ref_width, room_width);
      // The vertical springs start from the flow height, so the width has to be set before they
      // run.
      int32_t height = html::set_width(v, &el, width);
      if (own->box.vertical_flex() > 0 && el.rare().runtime_height == layout_data::unset)
        height = starred_extent(v, el, *own, false, ref_height, room_height);
      else
        height = std::max(0, std::min(height, room_height));
      (void)html::set_height(v, &el, height);
      return;
    }
    int32_t width = specified_width(v, &el, ref_width);
    // With max-content 900 and min-content 300, a room of 500 gives 500. A room of 200 gives 300
    // here, which the screen limit further down then cuts to 200.
    if (width == layout_data::unset)
      width = std::max(std::min(max_content_width(v, &el), room_width), min_content_width(v, &el));
    if (const style* s = el.used_style_of(v)) {
      // The maximum is applied before the minimum, so the minimum wins a conflict: a max-width of
      // 100 with a min-width of 150 gives 150.
      if (is_plain_length(s->box.max_width))
        width = std::min(width, length_pixels(v, &el, s->box.max_width, ref_width, 0));
      if (is_plain_length(s->box.min_width))
        width = std::max(width, length_pixels(v, &el, s->box.min_width, ref_width, 0));
    }
    width = std::max(0, std::min(width, room_width));
    int32_t height = html::set_width(v, &el, width);
    // A specified height replaces the laid-out one; percentages refer to the reference box, not to
    // the screen.
    const int32_t given = specified_height(v, &el, ref_width, ref_height);
    if (given != layout_data::unset) height = given;
    if (const style* s = el.used_style_of(v); s && is_plain_length(s->box.min_height))
      height = std::max(height, length_pixels(v, &el, s->box.min_height, ref_width, ref_height, false));
    // The screen limit comes last, so a min-height of 800 in a room of 600 still gives 600.
    height = std::max(0, std::min(height, room_height));
    (void)html::set_height(v, &el, height);
  }

  bool own_element_at(view* v, element& el, gool::point p, element*& out) override {
    // True means that `out` was set here, false that it was left alone. The document itself is not
    // treated as a stack, whatever its layout kind.
    if (!el.is_document() && el.layout_kind() == 9 && block_stack::record_of(&el)) {
      // A stack's children overlap: the topmost by z-index answers first.
      gool::point local = p;
      if (!el.untransform_point(v, local)) return false;
      // The children are placed in scrolled content, so the scroll offset is added: a point at y
      // 10 in a stack scrolled by 200 is looked up at y 210.
      const gool::point offset = el.scroll_offset();
      out = block_stack::element_at(v, &el, gool::point(local.x + offset.x, local.y + offset.y));
      return true;
    }
    // Two cases go to the SVG lookup: an element of the svg layout class, and a document whose
    // root is SVG.
    if (el.get_layout_class() != element::layout_class::svg && !(el.is_document() && svg::is_root(el))) return false;
    out = svg::root_element_at(v, el, p);
    return true;
  }
  void settle_geometry(view* v, element& el) override { html::settle_geometry(v, el); }
  void set_up_unreached(view* v, element& el) override {
    html::ensure_layout(v, &el);
    if (text_block_data* d = text_block_data::of(el.layout_record())) d->ensure_text(v, &el);
  }
  bool content_min_box(view* v, element& el, gool::rect& out) override {
    if (el.is_document() || el.layout_kind() != 9 || !block_stack::record_of(&el)) return false;
    out = block_stack::content_min_box(v, &el);
    return true;
  }
  bool block_baseline_metrics(view* v, element& el, int32_t& ascent, int32_t& descent, int32_t& height) override {
    return html::block_baseline_metrics(v, el, ascent, descent, height);
  }
  int32_t text_line_count(element& el) override { return html::text_line_count(&el); }
  bool text_line_at(element& el, int32_t n, text_line& out) override { return html::text_line_at(&el, n, out); }
  void paint_text_block(view* v, gool::graphics* g, element& el, gool::point at) override {
    draw_text_block(v, g, el, at, clip_overflow::yes);
  }
  int32_t page_break_children(element& el, page_query& q) override {
    return html::page_break_children(q, &el, gool::point());
  }
  void reset_page_breaks(view* v, element& el) override { html::reset_page_breaks(v, &el); }
  int32_t page_content_bottom(view* v, element& el) override { return html::page_content_bottom(v, &el); }
  void image_record_arrived(view* v, element& el, image_rec& rec) override {
    image_box_arrived(v, &el, rec);
  }
  void image_source_changed(view* v, element& el, bool removed) override {
    image_box_source_changed(v, &el, removed);
  }
  bool image_value(view* v, element& el, tool::value& out) override { return image_box_get_value(v, &el, out); }
  // The return value says that the call was handled. Whether the box took the value is told by
  // `result`, which is also false when the element is no image box.
  bool set_image_value(view* v, element& el, const tool::value& value, bool& result) override {
    result = image_box_set_value(v, &el, value);
    return true;
  }
};

// Style evaluation asks layout for intrinsic and laid-out sizes.
class layout_measures final : public element_measures {
 public:
  int32_t intrinsic_size(view* v, element* el, intrinsic_dimension which) override {
    if (!el) return 0;
    switch (which) {
      // Measuring may lay the element out at a trial width.
      case intrinsic_dimension::min_width: {
        int32_t width = min_content_width(v, el);
        layout_data::geometry_changed();
        return width;
      }
      case intrinsic_dimension::max_width: {
        int32_t width = max_content_width(v, el);
        layout_data::geometry_changed();
        return width;
      }
      case intrinsic_dimension::min_height:
      case intrinsic_dimension::max_height: {
        // Heights are not measured afresh: both are read from the last layout, so no geometry
        // changes and the hit caches stay.
        const layout_data* d = el->layout_record();
        int32_t h = which == intrinsic_dimension::min_height ? d->height_for_last_width : d->laid_out_height;
        return layout_value(h);
      }
    }
    return 0;
  }
  bool content_size(view*, element* el, gool::size& out) override {
    if (!el) return false;
    const layout_data* d = el->layout_record();
    // Without a finished layout there is no size to report, and `out` stays untouched.
    if (d == layout_data::empty_instance() || d->height_for_last_width == layout_data::unset) return false;
    out = gool::size(layout_value(d->content_width), layout_value(d->content_height));
    return true;
  }
  bool image_size(view*, element*, bool, gool::size&) override { return false; }
  float ch_width(view* v, element* el) override {
    // A font size given in `ch` asks for the font being made: it reads 0.
    thread_local bool measuring = false;
    // Without this test font_of and ch_width could call each other without end. The flag is per
    // thread, so measuring on one thread does not turn another's answer into 0, and it covers just
    // the font_of call.
    if (!el || measuring) return 0;
    measuring = true;
    tool::handle<gool::font> f = tflow::font_of(v, el);
    measuring = false;
    return f ? f->ch_width() : 0;
  }
};

}  // namespace

void install_layout_engine() {
  // The registered pointers refer to these objects, so they are static and not local. The
  // comparisons below skip a registration that is already in place.
  static block_layout_engine engine;
  static layout_measures measures;
  if (installed_layout_engine() != &engine) set_layout_engine(&engine);
  if (installed_element_measures() != &measures) set_element_measures(&measures);
  set_row_settler(&settle_table_rows_of);
  install_svg_images();
}

}  // namespace html
