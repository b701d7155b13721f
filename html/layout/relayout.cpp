#include "html/layout/relayout.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/flow_stretch.h"
#include "html/dom/layout_data.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/layout/block_layout.h"
#include "html/layout/box_metrics.h"
#include "html/layout/floats_ctx.h"
#include "html/layout/lazy_flow.h"
#include "html/layout/scroll_ctx.h"
#include "html/layout/spring_list.h"
#include "html/layout/table_layout.h"

namespace html {

namespace {

// overflow codes
constexpr int32_t overflow_hidden_code = 1, overflow_scroll_code = 2, overflow_auto_code = 3,
                  overflow_hidden_scroll_code = 4, overflow_indicator_code = 5;
// The second flag word's bits that keep an element from managing its
// scrollbars.
constexpr uint32_t no_vertical_scrollbar = 0x8000, no_horizontal_scrollbar = 0x10000;
// Containing blocks a scroll-container walk visits at most.
constexpr int32_t max_container_walk = 4096;

const style* used_style(view* v, const element& el) {
  const style* s = el.used_style_of(v);
  return s && !s->is_null() ? s : nullptr;
}

bool is_content_keyword(const length_spec& l) { return l.is_keyword(LK_MIN_CONTENT) || l.is_keyword(LK_MAX_CONTENT); }

// Unset and the zero-reading special value compare as 0.
int32_t as_size(int32_t v) { return v == layout_data::unset || v == layout_data::unset_zero ? 0 : v; }

struct intrinsics {
  int32_t min_width, max_width, min_height, max_height;
  explicit intrinsics(const layout_data* d)
      : min_width(as_size(d->min_content_width)),
        max_width(as_size(d->max_content_width)),
        min_height(as_size(d->height_for_last_width)),
        max_height(as_size(d->laid_out_height)) {}
};

bool has_layout_parent_record(element& el) {
  element* parent = el.layout_parent();
  return parent && parent->layout_record() != layout_data::empty_instance();
}

// The child width the parent's content box gives, then the shrink width
// and the flow height.
void size_in_parent(view* v, element& el) {
  const layout_data* pd = el.layout_parent()->layout_record();
  const int32_t base = child_width(v, &el, el.used_style_of(v), layout_value(pd->content_width),
                                   layout_value(pd->content_height));
  (void)html::set_width(v, &el, shrink_width(v, &el, base));
  (void)html::set_height(v, &el, flow_height(v, &el, 0, 0));
}

// A block-level box of a plain vertical flow, in the flow, whose width no
// content decides.
bool in_plain_flow(view* v, element& el) {
  const style* s = used_style(v, el);
  if (!s || width_depends_on_content(*s) || !el.is_block_level(v)) return false;
  if (effective(s->box.position) > position_relative || float_side(v, &el) != 0 || is_out_of_flow(v, &el)) return false;
  return s->box.vertical_flex() == 0;
}

// Shows scrollbars or may show them: its scroll range follows its content's
// intrinsic widths.
bool may_scroll(view* v, element& el) {
  const style* s = used_style(v, el);
  return el.has_hscrollbar() || el.has_vscrollbar() ||
         (s && (scrollbar_mode(effective(s->box.overflow_x)) || scrollbar_mode(effective(s->box.overflow_y))));
}

}  // namespace

bool keeps_layout_inside(view* v, element& block) {
  // Only elements with children wait on the stack: a block of plain text
  // (a line of a long text) is answered without allocating.
  tool::array<element*> stack;
  for (element* e = &block;;) {
    for (const auto& c : e->children) {
      if (!c->is_element()) continue;
      auto* ce = static_cast<element*>(c.ptr());
      const style* s = used_style(v, *ce);
      if (!s) return false;
      if (is_display_none(v, ce)) continue;
      if (!ce->is_inline_level(v) || element::float_code(*s) != 0 || effective(s->box.position) != position_static)
        return false;
      if (!ce->children.is_empty()) stack.push(ce);
    }
    if (stack.is_empty()) return true;
    e = stack.pop();
  }
}

namespace {

// A parent whose flow only stacks its children: a plain block, not a
// distributing, wrapping or table flow, with no float placed in its
// formatting context (floats move with the lines around them).
bool stacks_children(view* v, element& parent, const block_layout_data& pd) {
  if (parent.is_document()) return false;
  // Kind 1, the vertical flow, places its children by distributing the
  // height between them.
  if (parent.layout_kind() != 0 || pd.vertical_springs) return false;
  element* owner = float_context_owner(v, &parent);
  const floats_ctx* fc = owner ? floats_ctx::of(owner, false) : nullptr;
  return !fc || fc->is_empty();
}

// A parent that keeps its own height whatever its content's: a fixed
// height and a clipped or scrolled overflow, so a child growing or
// shrinking changes its scroll range and nothing outside it.
bool contains_height_change(view* v, element& parent) {
  const style* ps = used_style(v, parent);
  return ps && !height_depends_on_content(*ps) && effective(ps->box.overflow_y) > 0;
}

// Moves the flow children after `el` by `delta` down, and a stretch after
// them; false, with nothing moved, when one of them is placed by more than
// the stacking (it floats or is positioned). One pass: what moved goes back
// on a refusal.
bool shift_following(view* v, block_layout_data& pd, element& el, int32_t delta) {
  const int32_t n = placed_end(pd);
  // The flow usually lists the element children alone, in order.
  int32_t at = el.node_index();
  if (at < 0 || at >= n || pd.flow[at].ptr() != &el) {
    at = -1;
    for (int32_t i = 0; i < n && at < 0; ++i)
      if (pd.flow[i].ptr() == &el) at = i;
  }
  if (at < 0) return false;
  for (int32_t i = at + 1; i < n; ++i) {
    element* c = pd.flow[i].ptr();
    // A shown popup stands where the view puts it.
    if (is_shown_as_popup(c)) continue;
    if (!is_anonymous_text_block(c)) {
      const style* s = used_style(v, *c);
      if (!s || element::float_code(*s) != 0 || effective(s->box.position) != position_static) {
        for (int32_t k = at + 1; k < i; ++k) {
          layout_data* kd = pd.flow[k]->layout_record();
          if (kd != layout_data::empty_instance() && !is_shown_as_popup(pd.flow[k].ptr()))
            kd->content_y = layout_add(kd->content_y, -delta);
        }
        return false;
      }
    }
    layout_data* cd = c->layout_record();
    if (cd != layout_data::empty_instance()) cd->content_y = layout_add(cd->content_y, delta);
  }
  if (flow_stretch* rest = stretch_of(pd)) {
    rest->top = layout_add(rest->top, delta);
    for (flow_stretch& gap : rest->gaps)
      if (gap.first > at) gap.top = layout_add(gap.top, delta);
  }
  return true;
}

}  // namespace

int32_t scrollbar_mode(int32_t overflow) {
  switch (overflow) {
    case overflow_scroll_code: return 2;
    case overflow_auto_code: return 1;
    case overflow_indicator_code: return 3;
    default: return 0;
  }
}

bool width_depends_on_content(const style& s) {
  return is_content_keyword(s.box.width) || is_content_keyword(s.box.min_width) || is_content_keyword(s.box.max_width);
}

bool height_depends_on_content(const style& s) {
  const length_spec& h = s.box.height;
  if (!h.is_set() || h.is_auto() || h.is_size_relative()) return true;
  return is_content_keyword(h) || is_content_keyword(s.box.min_height) || is_content_keyword(s.box.max_height);
}

bool overflows_x(view* v, element& el) {
  const style* s = used_style(v, el);
  if (!s) return false;
  const int32_t overflow = effective(s->box.overflow_x);
  if (overflow != overflow_hidden_code && overflow != overflow_hidden_scroll_code) return false;
  const int32_t white_space = s->character.white_space;
  if (white_space == style_unset || white_space == style_inherit || white_space == 0 || white_space == 3) return false;
  if (s->box.text_overflow == style_unset || s->box.text_overflow == 0) return false;
  const layout_data* d = el.layout_record();
  return layout_value(d->content_width) < as_size(d->max_content_width);
}

bool overflows_y(view* v, element& el) {
  const style* s = used_style(v, el);
  if (!s) return false;
  if (effective(s->box.overflow_y) != overflow_hidden_code || s->character.white_space == 1) return false;
  if (s->box.text_overflow == style_unset || s->box.text_overflow == 0) return false;
  const layout_data* d = el.layout_record();
  return layout_value(d->content_height) < as_size(d->height_for_last_width);
}

bool query_after_update(view* v, element& el) {
  if (el.flags & EF_LAYOUT_VALID) return true;
  if (!v) return false;
  tool::handle<element> hold(&el);
  (void)v->process_updates();
  return (el.flags & EF_LAYOUT_VALID) != 0;
}

bool layout_if_needed(view* v, element& el, pending_updates updates) {
  // A row group's columns are its table's: the table measures again.
  if (el.is_table_body()) {
    element* table = table_of_body(&el);
    return table ? layout_if_needed(v, *table, updates) : false;
  }
  tool::handle<element> hold(&el);
  if (updates == pending_updates::process_first && v) (void)v->process_updates();
  if (!has_layout_parent_record(el)) return false;
  const layout_data* d = el.layout_record();
  const int32_t w = d->content_width, h = d->content_height;
  const intrinsics before(d);
  ensure_layout(v, &el);
  if (h) {
    (void)html::set_width(v, &el, w);
    (void)html::set_height(v, &el, h);
  } else if (w) {
    (void)html::set_width(v, &el, w);
    (void)html::set_height(v, &el, flow_height(v, &el, 0, 0));
  } else {
    size_in_parent(v, el);
  }
  const intrinsics after(el.layout_record());
  return (before.min_width != after.min_width || before.min_height != after.min_height) ||
         (before.max_width != after.max_width || before.max_height != after.max_height);
}

bool relayout_in_place(view* v, element& el) {
  tool::handle<element> hold(&el);
  const style* s = used_style(v, el);
  if (s && width_depends_on_content(*s)) return layout_if_needed(v, el);
  if (!has_layout_parent_record(el)) return false;
  const int32_t w = el.layout_record()->content_width, h = el.layout_record()->content_height;
  el.drop_layout(v);
  ensure_layout(v, &el);
  if (w < 1 || h < 1) {
    size_in_parent(v, el);
  } else {
    (void)html::set_width(v, &el, w);
    (void)html::set_height(v, &el, h);
  }
  const layout_data* d = el.layout_record();
  const bool vertical_stars = s && s->box.vertical_flex() > 0;
  if (w >= as_size(d->min_content_width)) {
    if (s && height_depends_on_content(*s)) {
      if (as_size(d->height_for_last_width) == h && !vertical_stars) return false;
    } else if (!vertical_stars) {
      return false;
    }
  }
  el.request_update(v, 4);
  return false;
}

bool relayout_block_alone(view* v, element& el) {
  using layout_class = element::layout_class;
  // A line or a paragraph of characters and inline boxes (one a long flow
  // has not reached has no layout class yet).
  const bool unreached = in_stretch(el);
  if ((!unreached && el.get_layout_class() != layout_class::text_block) || !keeps_layout_inside(v, el)) return false;
  element* parent = el.layout_parent();
  if (!parent || !(parent->flags & EF_LAYOUT_VALID) || !in_plain_flow(v, el)) return false;
  if (unreached) {
    // It has no place to keep, and the estimate it stands in does not read
    // it: reaching it lays it out as it is now.
    el.drop_layout(v);
    return true;
  }
  if (!parent->is_document() && (parent->get_layout_class() != layout_class::block || !in_plain_flow(v, *parent)))
    return false;
  auto* pd = dynamic_cast<block_layout_data*>(parent->layout_record());
  if (!pd || pd->vertical_springs || pd->min_content_width == layout_data::unset ||
      pd->max_content_width == layout_data::unset)
    return false;
  // The parent's own width must not follow its content: its intrinsic
  // widths then reach no further up.
  if (!parent->is_document() && specified_width(v, parent, 0) == layout_data::unset) return false;
  layout_data* d = el.layout_record();
  if (d == layout_data::empty_instance()) return false;
  const int32_t w = d->content_width, h = d->content_height, x = d->content_x, y = d->content_y;
  if (layout_value(w) < 1 || layout_value(h) < 1) return false;
  tool::handle<element> hold(&el);
  // Boxes put into the block leave its layout in place: build it anew.
  if (el.first_element_child()) el.drop_layout(v);
  ensure_layout(v, &el);
  (void)html::set_width(v, &el, w);
  d = el.layout_record();
  // The block's share of the parent's intrinsic widths, as the parent
  // measures them.
  const style* ps = used_style(v, *parent);
  const int32_t extras = ps && (ps->box.box_sizing_x() != box_sizing_content || ps->box.box_sizing_y() != box_sizing_content)
                             ? inner_width_extras(pd)
                             : 0;
  const int32_t ow = outer_extra_width(&el);
  const int32_t share_min = layout_add(layout_add(ow, used_width(v, &el, 0)), extras);
  int32_t preferred = specified_width(v, &el, 0);
  if (preferred == layout_data::unset) preferred = max_content_width(v, &el);
  const int32_t share_max = layout_add(layout_add(ow, std::max(preferred, share_min - extras - ow)), extras);
  // A share at least the parent's widths gives them exactly; a smaller one
  // keeps them unless the parent overflowed, perhaps through this block.
  const int32_t parent_width = layout_value(pd->content_width);
  const bool min_grows = share_min >= pd->min_content_width;
  const int32_t new_h = flow_height(v, &el, 0, 0);
  // A new height moves the following siblings, which only a stacking
  // parent of a fixed, clipped height takes without laying out again; an
  // empty block would also let the margins around it collapse anew.
  const bool moves_siblings = new_h != h;
  if ((moves_siblings && (new_h < 1 || !stacks_children(v, *parent, *pd) || !contains_height_change(v, *parent))) ||
      (!min_grows && pd->min_content_width > parent_width)) {
    el.drop_layout(v);
    return false;
  }
  if (moves_siblings) {
    if (!shift_following(v, *pd, el, new_h - h)) {
      el.drop_layout(v);
      return false;
    }
    const int32_t delta = new_h - h;
    pd->height_for_last_width = layout_add(pd->height_for_last_width, delta);
    pd->laid_out_height = layout_add(pd->laid_out_height, delta);
    pd->intrinsic_extra[1] = pd->height_for_last_width;
    layout_data::geometry_changed();
  }
  (void)html::set_height(v, &el, new_h);
  d->content_x = x;
  d->content_y = y;
  if (min_grows) pd->min_content_width = share_min;
  pd->max_content_width = std::max(pd->max_content_width, std::max(share_max, pd->min_content_width));
  if (moves_siblings) {
    pd->baseline = first_text_baseline(v, pd->flow);
    align_content_v(v, parent);
    v->refresh_element(parent);
  }
  if ((min_grows || moves_siblings) && may_scroll(v, *parent)) update_scrollbars(v, *parent);
  return true;
}

void layout_at_size(view* v, element& el, int32_t width, int32_t height) {
  ensure_layout(v, &el);
  box_metrics m;
  compute_h_metrics(v, &el, m, width, height);
  compute_v_metrics(v, &el, m, width, height);
  (void)html::set_width(v, &el, width);
  (void)html::set_height(v, &el, height);
}

element* nearest_block_or_inline_block(view* v, element* el) {
  for (element* e = el; e; e = e->parent_element())
    if (e->is_block_level(v) || e->is_inline_block(v)) return e;
  return nullptr;
}

element* scroll_container(view* v, element& el, bool include_self) {
  element* c = include_self ? &el : el.containing_block(v);
  for (int32_t guard = 0; c && guard < max_container_walk; ++guard) {
    if (c->is_document()) return c;
    const style* s = used_style(v, *c);
    if ((s && std::max(effective(s->box.overflow_x), effective(s->box.overflow_y)) > 0) || c->popup_kind()) return c;
    element* next = c->containing_block(v);
    if (next == c) break;
    c = next;
  }
  return el.get_document();
}

bool scroll_into_view(view* v, element& container, element& el, bool to_top, int32_t mode) {
  if (!v) return false;
  tool::handle<element> hold(&el), hold_container(&container);
  if (!(el.flags & EF_LAYOUT_VALID)) {
    ensure_layout(v, &el);
    v->ensure_size(&container);
  }
  return v->scroll_to_view(&container, el.margin_box(v, element::space_view), to_top, mode, false);
}

bool fits_in_ancestors(view* v, element& el) {
  const gool::rect box = el.margin_box(v, element::space_self);
  for (element* a = el.layout_parent(); a; a = a->layout_parent()) {
    const gool::rect extent = a->content_extent(v);
    if (box.width() > extent.width() || box.height() > extent.height()) return false;
    if (a->has_runtime_size()) break;
  }
  return true;
}

void update_scrollbars(view* v, element& el) {
  if (el.flags2 & (no_vertical_scrollbar | no_horizontal_scrollbar)) return;
  if (v && v->is_print_view()) return;
  const style* s = used_style(v, el);
  if (!s) return;
  const int32_t mx = scrollbar_mode(effective(s->box.overflow_x));
  const int32_t my = scrollbar_mode(effective(s->box.overflow_y));
  if (!el.has_hscrollbar() && mx == 0 && !el.has_vscrollbar() && my == 0) return;
  tool::handle<element> hold(&el);
  scroll_ctx* sc = scroll_ctx::of(&el, true);
  if (!sc) return;
  tool::handle<scroll_ctx> hold_context(sc);
  // A bar the layout took already is news to the element, not to the flow.
  const bool taken_early = std::exchange(sc->vbar_taken_in_layout, false);
  const int32_t w = el.layout_record()->content_width, h = el.layout_record()->content_height;
  // The page the bars measure is the size laid out now, not the one the
  // record kept from the last update (a box grown past its content loses
  // its bar).
  sc->sync_record(v, el);
  scroll_info info;
  (void)el.get_scroll_info(v, info);
  bool changed = false;
  for (int32_t round = 0; round < 2; ++round) {
    const gool::rect extent_before = el.content_extent(v);
    bool round_changed = false;
    // A bar that appears, goes or changes its thickness changes the room.
    const gool::rect before_h = sc->client_area(v, el);
    const bool had_h = sc->hscrollbar() != nullptr;
    if (mx) (void)sc->update_hscrollbar(v, el, info.content.left, info.content.right, info.page.width, mx);
    else if (sc->hscrollbar()) (void)sc->remove_hscrollbar(v, el);  // a widget's bar stays
    if (sc->client_area(v, el) != before_h || had_h != (sc->hscrollbar() != nullptr)) {
      round_changed = true;
      (void)layout_at_height(v, &el, h);
      (void)el.get_scroll_info(v, info);
      el.on_hscrollbar_changed(v);
    }
    const gool::rect before_v = sc->client_area(v, el);
    const bool had_v = sc->vscrollbar() != nullptr;
    if (my) (void)sc->update_vscrollbar(v, el, info.content.top, info.content.bottom, info.page.height, my);
    else if (sc->vscrollbar()) (void)sc->remove_vscrollbar(v, el);
    if (sc->client_area(v, el) != before_v || had_v != (sc->vscrollbar() != nullptr)) {
      round_changed = true;
      (void)layout_at_width(v, &el, w);
      (void)layout_at_height(v, &el, h);
      (void)el.get_scroll_info(v, info);
      el.on_vscrollbar_changed(v);
      if (el.is_table_body()) table_body_scrollbar_changed(v, &el);
    } else if (round == 0 && taken_early && sc->vscrollbar()) {
      changed = true;
      el.on_vscrollbar_changed(v);
    }
    changed = changed || round_changed;
    if (!round_changed && el.content_extent(v) == extent_before) break;
  }
  // The record's client area follows the size laid out last, also where
  // only a widget's bar is kept.
  sc->sync_record(v, el);
  // The range follows the content laid out last.
  if (mx && sc->hscrollbar())
    (void)sc->update_hscrollbar(v, el, info.content.left, info.content.right, info.page.width, mx);
  if (my && sc->vscrollbar())
    (void)sc->update_vscrollbar(v, el, info.content.top, info.content.bottom, info.page.height, my);
  const gool::rect extent = el.content_extent(v);
  el.layout_record()->last_size = box_size{extent.width(), extent.height()};
  if (changed) el.refresh_area(v);
  for (tool::handle<ctl> b = el.behaviors, after = next_of(b); b; b = after, after = next_of(b))
    if (b->on_scrollbars_updated(v, &el)) break;
}

int32_t vertical_bar_threshold(view* v, element& el) {
  if (el.is_document() || el.is_table_body() || (el.flags2 & (no_vertical_scrollbar | no_horizontal_scrollbar)) ||
      (v && v->is_print_view()))
    return INT_MAX;
  const style* s = used_style(v, el);
  if (!s || effective(s->box.overflow_y) != overflow_auto_code || !s->box.height.is_set() ||
      s->box.height.unit == LU_FLEX || s->box.height.unit == LU_KEYWORD)
    return INT_MAX;
  const layout_data* d = el.layout_record();
  if (d == layout_data::empty_instance() || d->content_height == layout_data::unset || d->content_height <= 0)
    return INT_MAX;
  if (scroll_ctx* sc = scroll_ctx::of(&el, false); sc && (sc->vscrollbar() || sc->behavior_vscrollbar()))
    return INT_MAX;
  // The padding box's height: a flow that runs past it overflows whatever
  // the bars and insets take.
  return d->content_height + d->padding_outside[side_top] + d->padding_outside[side_bottom];
}

bool take_vertical_bar_early(view* v, element& el, int32_t flow_bottom) {
  scroll_ctx* sc = scroll_ctx::of(&el, true);
  if (!sc || sc->vscrollbar() || sc->behavior_vscrollbar()) return false;
  const int32_t before = sc->room(v, el).width;
  const int32_t page = as_size(el.layout_record()->content_height);
  (void)sc->update_vscrollbar(v, el, 0, flow_bottom, page, scroll_ctx::as_needed);
  if (!sc->vscrollbar()) return false;
  sc->vbar_taken_in_layout = true;
  return sc->room(v, el).width != before;
}

}  // namespace html
