// Element UI state: initialisation from attributes, the effective state and
// the focus queries built on it.
#include "html/dom/disabled_state.h"

#include "html/dom/ctl.h"
#include "html/dom/element.h"
#include "html/dom/view.h"
#include "tool/parse_number.h"
#include "tool/truth.h"

namespace html {

namespace {

bool has_option_child(const element* el) {
  for (const auto& c : el->children)
    if (c->is_element() && static_cast<element*>(c.ptr())->tag_id() == TAG_OPTION) return true;
  return false;
}

bool attribute_truth(const element* el, int32_t id) {
  tool::ustring text;
  if (!el->attributes.try_get(id, text)) return false;
  return tool::attr_bool_value(text.chars());
}

}  // namespace

void element::sync_state_from_attributes() {
  if (flags & EF_STATE_SYNCED) return;
  if (tag_id() == TAG_OPTION) {
    if (!has_option_child(this) && !attributes.contains(ATTR_EXPANDED) && !attributes.contains(ATTR_COLLAPSED))
      state.low &= ~(STATE_EXPANDED | STATE_COLLAPSED);
    else if (!(state.high & STATE2_NODE))
      state.collapse();
  }
  if (attributes.is_empty()) {
    // Nothing to look up (a line of a long text): the marks attributes
    // would set are cleared, as the lookups below would leave them.
    state.set(false, STATE_DISABLED | STATE_READONLY | STATE_CHECKED, 0);
    if (tag_display_class(tag_id()) != 8) state.set(false, STATE_LINK, 0);
    flags |= EF_STATE_SYNCED;
    return;
  }
  state.set(attribute_truth(this, ATTR_DISABLED), STATE_DISABLED, 0);
  state.set(attribute_truth(this, ATTR_READONLY), STATE_READONLY, 0);
  bool checked = attribute_truth(this, ATTR_CHECKED);
  state.set(checked, STATE_CHECKED, 0);
  if (checked) state.low &= ~STATE_UNCHECKED;
  if (attributes.contains(ATTR_EXPANDED)) {
    if (attribute_truth(this, ATTR_EXPANDED))
      state.expand();
    else
      state.collapse();
  }
  if (tag_display_class(tag_id()) != 8) state.set(!attributes.get(ATTR_HREF).is_empty(), STATE_LINK, 0);
  flags |= EF_STATE_SYNCED;
}

bool is_disabled_in_chain(element* el) {
  if (el->state.low & STATE_DISABLED) return true;
  // The inherited bit is cached by the first full state query; without it
  // the ancestors up to the nearest cached one tell, as that query would.
  for (element* e = el; e; e = e->parent_element()) {
    if (e != el && (e->state.low & STATE_DISABLED)) return true;
    if (e->flags & EF_INHERITED_CACHED) return (e->flags & EF_PARENT_DISABLED) != 0;
  }
  return false;
}

void disabled_in_chain_each(element* const* chain, int32_t count, bool* out) {
  for (int32_t i = count - 1; i >= 0; --i) {
    element* e = chain[i];
    if (e->state.low & STATE_DISABLED) {
      out[i] = true;
    } else if (e->flags & EF_INHERITED_CACHED) {
      out[i] = (e->flags & EF_PARENT_DISABLED) != 0;
    } else {
      element* p = e->parent_element();
      // The walk went to the parent: its answer is the one just found.
      out[i] = !p ? false : i + 1 < count && chain[i + 1] == p ? out[i + 1] : is_disabled_in_chain(p);
    }
  }
}

ui_state element::effective_state() {
  ui_state s = state;
  s.set(rare().animations != nullptr, STATE_ANIMATING, 0);
  s.set(is_empty(), STATE_EMPTY, 0);
  element* parent = parent_element();
  if (!(flags & EF_INHERITED_CACHED) && parent) {
    // Fill the cache from the nearest cached (or parentless) ancestor down,
    // without recursing through the ancestors.
    tool::array<element*> chain;
    for (element* e = this; e && !(e->flags & EF_INHERITED_CACHED) && e->parent_element(); e = e->parent_element())
      chain.push(e);
    for (int32_t i = chain.length() - 1; i >= 0; --i) {
      element* e = chain[i];
      element* p = e->parent_element();
      bool p_cached = (p->flags & EF_INHERITED_CACHED) != 0;
      bool p_disabled = (p->state.low & STATE_DISABLED) || (p_cached && (p->flags & EF_PARENT_DISABLED));
      bool p_readonly = (p->state.low & STATE_READONLY) || (p_cached && (p->flags & EF_PARENT_READONLY));
      e->flags &= ~(EF_PARENT_DISABLED | EF_PARENT_READONLY);
      if (p_disabled) e->flags |= EF_PARENT_DISABLED;
      if (p_readonly) e->flags |= EF_PARENT_READONLY;
      e->flags |= EF_INHERITED_CACHED;
    }
  }
  bool inherited = (flags & EF_INHERITED_CACHED) != 0;
  bool disabled = (state.low & STATE_DISABLED) || (inherited && (flags & EF_PARENT_DISABLED));
  bool readonly = (state.low & STATE_READONLY) || (inherited && (flags & EF_PARENT_READONLY));
  s.set(disabled, STATE_DISABLED, 0);
  s.set(readonly, STATE_READONLY, 0);
  s.set(!disabled && tab_index() != int32_t(0x80000000), STATE_FOCUSABLE, 0);
  s.set(is_document(), 0, STATE2_DOCUMENT);
  s.set(is_document() && !parent, 0, STATE2_WINDOW_ROOT);
  int32_t n = element_child_count();
  s.set(n == 1, 0, STATE2_HAS_CHILD);
  s.set(n > 0, 0, STATE2_HAS_CHILDREN);
  s.high &= ~STATE2_NODE;
  if (tag_id() == TAG_OPTION && n > 0 && ((s.low & (STATE_EXPANDED | STATE_COLLAPSED)) || has_option_child(this)))
    s.high |= STATE2_NODE;
  return s;
}

// As the accessibility, tab order and caret code expect it: true for a
// disabled element, or for a control of types 2-25 (not 4) inside a
// content-editable parent.
bool element::is_editable() {
  if (effective_state().has_low(STATE_DISABLED)) return true;
  element* parent = parent_element();
  if (!parent || !parent->effective_state().is_content_editable()) return false;
  int32_t type = control_type();
  return type >= 2 && type <= 25 && type != 4;
}

int32_t element::tab_index() {
  if (state.high & (STATE2_NO_TAB_INDEX | STATE2_NOT_TABBABLE)) return int32_t(0x80000000);
  tool::ustring text;
  if (attributes.try_get(ATTR_TABINDEX, text)) {
    tool::wchars chars = text.chars();
    int32_t n = 0;
    if (!tool::parse_int(chars, n, 10)) n = 0;
    return n;
  }
  if (state.high & STATE2_TAB_INDEX_ZERO) return 0;
  for (tool::handle<ctl> b = behaviors, after = next_of(b); b; b = after, after = next_of(b))
    if (b->is_focusable(this)) return 0;
  return int32_t(0x80000000);
}

bool element::focus_tab_index(view* v) {
  if (state.high & STATE2_NO_TAB_INDEX) return false;
  // An element that has no style yet (outside any view) is not hidden.
  const style* own = used_style_of(v);
  if (own && !own->is_null() && !is_visible_chain(v, nullptr)) return false;
  if (state.low & STATE_DISABLED) return false;
  int32_t t = tab_index();
  if (t != int32_t(0x80000000) && (t == int32_t(0x80000001) || t >= 0)) return true;
  for (tool::handle<ctl> b = behaviors, after = next_of(b); b; b = after, after = next_of(b))
    if (b->is_focusable(this)) return true;
  // A scrolling element takes focus so that keys can scroll it.
  int32_t overflow = style_unset;
  if (own) own->box.overflow_max(overflow);
  return overflow != style_unset && overflow != style_inherit && overflow > 1;
}

bool element::is_empty() {
  for (tool::handle<ctl> b = behaviors, after = next_of(b); b; b = after, after = next_of(b)) {
    bool answer = false;
    if (b->is_empty(this, answer)) return answer;
  }
  for (const auto& c : children)
    if (!c->is_blank()) return false;
  return true;
}

uint32_t element::pseudo_element_flag(int32_t t) {
  switch (effective_name_id(t)) {
    case TAG_BEFORE: return 0x1000000;
    case TAG_AFTER: return 0x2000000;
    case TAG_MARKER: return 0x4000000;
    case TAG_SHADE: return 0x8000000;
    default: break;
  }
  // The placeholder's tag is registered on first use, not built in.
  static const int32_t placeholder_tag = html::tag_id("::placeholder", 13);
  return effective_name_id(t) == placeholder_tag ? 0x10000000 : 0;
}

}  // namespace html
