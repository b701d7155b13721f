// Yes/no answers of an element about its class, tag and used style, asked
// by layout, painting, hit testing and the caret code.

#include "html/dom/airborn_ctx.h"
#include "html/dom/block.h"
#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/known_names.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/values/keyword_sets.h"

namespace html {

namespace {

// The used style for the view. The style library sets up the shared empty
// record before any element can ask, so this is never null.
const style& used(const element* el, view* v) { return *el->used_style_of(v); }

// Display and position with unset and inherit read as 0.
int32_t display_of(const style& s) { return effective(s.box.display); }
int32_t position_of(const style& s) { return effective(s.box.position); }

bool larger_overflow_at_least_one(const style& s) {
  int32_t o;
  s.box.overflow_max(o);
  return o != style_unset && o >= 1;
}

thread_local element* painting_element_ = nullptr;

}  // namespace

int32_t element::float_code(const style& s) {
  const tool::value& v = s.box.float_value;
  return v.is_enum() && v.payload_pointer() == &float_keywords() ? v.units() : 0;
}

element* element::painting_element() { return painting_element_; }
void element::set_painting_element(element* el) { painting_element_ = el; }

bool element::is_svg() const { return tag_id() == TAG_SVG || is_svg_root() || is_svg_element(); }

bool element::in_svg() const {
  // Iterative: a deep tree must not deepen the stack.
  for (const element* el = this; el; el = el->parent_element())
    if (el->tag_id() == TAG_SVG) return true;
  return false;
}

bool element::is_table_cell() const {
  const element* lp = layout_parent();
  if (lp && lp->is_table_row()) return true;
  int32_t t = tag_id();
  return t == TAG_TD || t == TAG_TH;
}

bool element::is_document_body() const {
  const element* p = parent_element();
  return tag_id() == TAG_BODY && p && p->is_document();
}

bool element::is_atomic() const {
  switch (tag_id()) {
    case TAG_BR:
    case TAG_BUTTON:
    case known::tag_select:
    case known::tag_hr:
    case TAG_IMG:
    case known::tag_iframe:
    case known::tag_frame:
    case TAG_PICTURE:
    case TAG_ICON:
      return true;
    default:
      break;
  }
  const element* p = parent_element();
  if (!p || !p->state.is_content_editable()) return false;
  // Inside editable content the first behavior says so.
  // FIXME: the style record has no atomic mark yet; only behaviors answer.
  return behaviors && behaviors->is_atomic(this);
}

bool element::in_text_block() const {
  const element* lp = layout_parent();
  return lp && lp->is_text_block();
}

// The state flag first: it lies in the element, the parent behind a link.
int32_t element::popup_kind() const { return is_view_owned() && parent_element() ? 0x8000001 : 0; }

bool element::is_out_of_flow(view* v) const {
  // An element lifted into the view's layers or a window of its own is out
  // of flow wherever it stands, its static position included; only the
  // attached form that stays in the flow (kind 3) is not.
  if (const airborn_ctx* placed = airborn_ctx::of(this)) return placed->mode != airborn_ctx::attached_second;
  return position_of(used(this, v)) > position_relative;
}

bool element::is_display_none(view* v) const { return used(this, v).box.is_display_none(); }
bool element::is_collapsed(view* v) const { return used(this, v).box.is_none_or_collapsed(); }

bool element::is_visible(view* v) const { return used(this, v).box.is_visible() || is_view_owned(); }

bool element::is_inline(view* v) const {
  const style& s = used(this, v);
  return display_of(s) == display_inline && float_code(s) == 0 && position_of(s) <= position_relative;
}

bool element::is_inline_block(view* v) const {
  const style& s = used(this, v);
  int32_t d = display_of(s);
  return d == display_inline_block || d == display_inline_table || float_code(s) != 0 ||
         position_of(s) > position_relative;
}

bool element::is_inline_level(view* v) const {
  int32_t d = display_of(used(this, v));
  return d == display_inline || d == display_inline_block || d == display_inline_table;
}

bool element::is_inline_block_in_own_view() const {
  view* v = get_view();
  return v && is_inline_block(v);
}

bool element::is_block_level(view* v) const {
  int32_t d = display_of(used(this, v));
  return d == 3 || d == 5 || d == 6 || d == 10;
}

bool element::is_block_box(view* v) const {
  const style& s = used(this, v);
  if (float_code(s) != 0 || position_of(s) > position_relative) return true;
  return !s.box.is_display_none() && display_of(s) != display_inline;
}

bool element::is_table_row_display(view* v) const {
  const style& s = used(this, v);
  return display_of(s) == 9 || s.box.flow == 11;
}

bool element::is_table_display(view* v) const {
  int32_t d = display_of(used(this, v));
  return d == 6 || d == display_inline_table;
}

bool element::is_inline_table(view* v) const { return display_of(used(this, v)) == display_inline_table; }
bool element::is_table_cell_display(view* v) const { return display_of(used(this, v)) == 10; }

bool element::is_visible_opaque(view* v) const {
  return is_visible(v) && effective_opacity(used(this, v).box.opacity) != 0;
}

bool element::is_rendered(view* v) const { return !used(this, v).box.is_display_none(); }
bool element::is_absolute(view* v) const { return position_of(used(this, v)) == position_absolute; }
bool element::is_relative(view* v) const { return position_of(used(this, v)) == position_relative; }
bool element::is_fixed(view* v) const { return position_of(used(this, v)) == 3; }
bool element::is_positioned(view* v) const { return position_of(used(this, v)) > 0; }

bool element::has_opposite_offsets(view* v) const {
  const style& s = used(this, v);
  if (position_of(s) <= position_relative) return false;
  auto given = [](const length_spec& l) { return l.is_set() && !l.is_auto(); };
  return (given(s.box.left) && given(s.box.right)) || (given(s.box.top) && given(s.box.bottom));
}

int32_t element::float_side(view* v) const {
  const style& s = used(this, v);
  int32_t side = float_code(s);
  if (s.character.direction == direction_rtl && side != 0) side = side == 1 ? 2 : 1;
  return side;
}


bool element::is_formatting_root(view* v) const {
  switch (tag_id()) {
    case TAG_HTML:
    case TAG_BODY:
    case known::tag_fieldset:
    case known::tag_fragment:
      return true;
    default:
      break;
  }
  if (is_document()) return true;
  const style& s = used(this, v);
  if (larger_overflow_at_least_one(s)) return true;
  if (float_code(s) != 0) return true;
  if (display_of(s) == display_inline_block) return true;
  if (is_view_owned()) return true;
  if (is_set(s.box.position) && s.box.position >= 1 && s.box.position != style_inherit) return true;
  if (is_table_cell()) return true;
  const element* lp = layout_parent();
  if (!lp) return false;
  int32_t flow = used(lp, v).box.flow;
  return is_set(flow) && flow != style_inherit && flow != 10;
}

namespace {

template <typename Test>
bool chain_holds(const element* start, const element* stop, bool stop_at_painted, Test test) {
  for (const element* el = start; el; el = el->layout_parent()) {
    if (el == stop || el->is_view_owned()) return true;
    if (stop_at_painted && el == element::painting_element()) return true;
    if (!test(el)) return false;
  }
  return true;
}

}  // namespace

bool element::is_visible_chain(view* v, const element* stop) const {
  return chain_holds(this, stop, false, [v](const element* el) { return el->is_visible(v); });
}

bool element::is_rendered_chain(view* v, const element* stop) const {
  return chain_holds(this, stop, false, [v](const element* el) { return el->is_rendered(v); });
}

bool element::is_visible_opaque_chain(view* v, const element* stop) const {
  return chain_holds(this, stop, true, [v](const element* el) { return el->is_visible_opaque(v); });
}

element* element::closest_layout_ancestor(view* v) const {
  for (element* el = layout_parent(); el; el = el->layout_parent())
    if (el->is_block_level(v)) return el;
  return nullptr;
}

bool element::is_containing_box(view* v) const {
  if (is_document() || is_view_owned() || !layout_parent()) return true;
  const style& s = used(this, v);
  if (is_set(s.box.position) && s.box.position != style_inherit && s.box.position > 0) return true;
  if (s.transform) return true;
  return larger_overflow_at_least_one(s);
}

}  // namespace html
