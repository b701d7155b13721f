// Popups of a view: showing an element in a popup window placed against an
// anchor, the placement words and attachment modes with one flip inside the
// monitor, closing, and the context-menu request.

#include <algorithm>
#include <cstdlib>

#include "html/dom/airborn_ctx.h"
#include "html/dom/command_routes.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/known_names.h"
#include "html/dom/layout_data.h"
#include "html/dom/names.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/view/popup.h"

namespace html {

namespace {

// Which side of the anchor a placement puts the popup on: the axis fitting
// must not move it along for the placement to count as fitting.
enum side : int32_t { at_no_side, at_side_above, at_side_below, at_side_left, at_side_right };

// A mode puts the popup's point popup_point on the anchor's point anchor_point. The table numbers
// points like a numeric keypad, 7 being top left and 3 bottom right. Mode 1 sets the popup's
// bottom left (1) on the anchor's top left (7), so the popup stands above. flip is the index of
// the row to try when this one does not fit: 1 goes to 9, "bottom-left".
struct attachment_row {
  int32_t popup_point, anchor_point, side, flip;
  const char16_t* keyword;
};
// Modes 1-12 of "popup-attachment".
constexpr attachment_row attachments[13] = {
    {0, 0, at_no_side, 0, u""},
    {1, 7, at_side_above, 9, u"top-left"},
    {2, 8, at_side_above, 8, u"top-center"},
    {3, 9, at_side_above, 7, u"top-right"},
    {7, 9, at_side_right, 12, u"right-top"},
    {4, 6, at_side_right, 11, u"right-middle"},
    {1, 3, at_side_right, 10, u"right-bottom"},
    {9, 3, at_side_below, 3, u"bottom-right"},
    {8, 2, at_side_below, 2, u"bottom-center"},
    {7, 1, at_side_below, 1, u"bottom-left"},
    {3, 1, at_side_left, 6, u"left-bottom"},
    {6, 4, at_side_left, 5, u"left-middle"},
    {9, 7, at_side_left, 4, u"left-top"},
};

struct named_row {
  uint32_t value;
  int32_t popup_point, anchor_point;          // left to right
  int32_t rtl_popup_point, rtl_anchor_point;  // right to left
  // flip holds a placement value to be looked up with find_named, not a table index as in
  // attachment_row. 0 means there is no second try and the fitted position is kept.
  int32_t side, flip;
  // hpos: 0 none, 1 "at-left" (rtl "at-right") whatever the side, 2 the
  // side taken.
  int32_t hpos;
  const char16_t* vpos;
};
// A non-zero flip must be the value of a row in this table, because place_popup uses the looked-up
// row without testing it. Flips need not be mutual: 0x12 goes to 8, and 8 has no flip of its own.
constexpr named_row named_placements[] = {
    {2, 7, 1, 9, 3, at_side_below, 0, 1, u"at-bottom"},    {8, 1, 7, 3, 9, at_side_above, 0, 1, u"at-top"},
    {4, 6, 4, 4, 6, at_side_left, 6, 1, u"at-center"},     {6, 4, 6, 6, 4, at_side_right, 4, 1, u"at-center"},
    {0x12, 7, 1, 9, 3, at_side_below, 8, 1, u"at-bottom"}, {0x18, 1, 7, 3, 9, at_side_above, 2, 1, u"at-top"},
    {0x14, 6, 4, 4, 6, at_side_left, 0x16, 2, u"at-middle"}, {0x16, 4, 6, 6, 4, at_side_right, 0x14, 2, u"at-middle"},
    {0x17, 9, 7, 7, 9, at_side_left, 0x19, 2, u"at-top"},  {0x19, 7, 9, 9, 7, at_side_right, 0x17, 2, u"at-top"},
};

// Null tells place_popup that the code names no placement, which leaves the popup where it is.
const named_row* find_named(uint32_t value) {
  for (const auto& r : named_placements)
    if (r.value == value) return &r;
  return nullptr;
}

// Margins of the popup: left, top, right, bottom.
struct margins {
  int32_t side[4] = {0, 0, 0, 0};
};

// Grows by the margin facing the anchor (all four for no side).
gool::rect grow_for(gool::rect r, const margins& m, int32_t s) {
  // The popup is placed and fitted with its margin included, then shrink_for takes the margin off,
  // which leaves the gap. With side right, a left margin of 10 and the anchor's right edge at 300,
  // the grown box starts at 300 and the shrunk one at 310.
  bool all = s == at_no_side;
  if (all || s == at_side_right) r.left -= m.side[0];
  if (all || s == at_side_below) r.top -= m.side[1];
  if (all || s == at_side_left) r.right += m.side[2];
  if (all || s == at_side_above) r.bottom += m.side[3];
  return r;
}
// Exact inverse of grow_for. Both must be called with the same side, or the border box ends up
// with the wrong size.
gool::rect shrink_for(gool::rect r, const margins& m, int32_t s) {
  bool all = s == at_no_side;
  if (all || s == at_side_right) r.left += m.side[0];
  if (all || s == at_side_below) r.top += m.side[1];
  if (all || s == at_side_left) r.right -= m.side[2];
  if (all || s == at_side_above) r.bottom -= m.side[3];
  return r;
}

// Moves `r` into `monitor`, keeping its size where it fits (fit modes 1
// and 2 only).
gool::rect fit(gool::rect r, gool::rect monitor, int32_t fit_mode) {
  // In other modes the rectangle comes back unchanged, so kept_side holds and no flip happens. The
  // same goes for an empty monitor.
  if ((fit_mode != 1 && fit_mode != 2) || monitor.is_empty()) return r;
  int32_t dx = 0, dy = 0;
  // The far edge is corrected first and the near edge last, so the left and top win when the popup
  // is larger than the monitor. On a monitor from 0 to 1000, a box from 200 to 1400 first gets dx
  // -400, which would put its left at -200, so dx becomes -200 and the box runs from 0 to 1200.
  if (r.right > monitor.right) dx = monitor.right - r.right;
  if (r.left + dx < monitor.left) dx = monitor.left - r.left;
  if (r.bottom > monitor.bottom) dy = monitor.bottom - r.bottom;
  if (r.top + dy < monitor.top) dy = monitor.top - r.top;
  return r.moved(dx, dy);
}

// Whether fitting left the rectangle where its side put it.
bool kept_side(gool::rect placed, gool::rect fitted, int32_t s) {
  // Only the axis leading away from the anchor counts. A popup above its anchor that was slid 40
  // to the left still fits, but one pushed down would cover the anchor and has to flip.
  if (s == at_side_above || s == at_side_below) return placed.top == fitted.top && placed.bottom == fitted.bottom;
  if (s == at_side_left || s == at_side_right) return placed.left == fitted.left && placed.right == fitted.right;
  return true;
}

gool::rect at_point(gool::size sz, int32_t code, gool::point p) {
  gool::rect r(gool::point(), sz);
  r.place_at(code, p);
  return r;
}

bool is_rtl(element* p, view* v) {
  // An element without a used style counts as left to right.
  const style* s = p->used_style_of(v);
  return s && s->character.direction == direction_rtl;
}

// A map member by its text name; undefined when absent.
tool::value member(const tool::value& map, const char16_t* name) {
  tool::value out;
  map.visit([&](const tool::value& key, const tool::value& val) {
    if (key.to_string().chars() != tool::wchars(name)) return true;
    out = val;
    return false;
  });
  return out;
}

void set_attr(element* el, const char* name, tool::wchars text, view* v) {
  (void)el->set_attribute(attribute_id(name), text, v);
}

}  // namespace

// ---- the popup list ----

tool::handle<iwindow> view::find_popup(element* el) {
  if (!el) return tool::handle<iwindow>();
  tool::cs_guard g(pump_lock);
  // Searched from the newest window back. The returned handle keeps the window alive once the lock
  // is released.
  for (int32_t i = popup_windows.length() - 1; i >= 0; --i)
    if (popup_windows[i] && popup_windows[i]->owner_element() == el) return popup_windows[i];
  return tool::handle<iwindow>();
}

namespace {

// Returns a snapshot, newest first, because closing a popup removes its entry from popup_windows.
// Callers can therefore close windows while they walk the result, and without holding the lock.
tool::array<tool::handle<iwindow>> shown_popups(view* v) {
  tool::array<tool::handle<iwindow>> out;
  tool::cs_guard g(v->pump_lock);
  for (int32_t i = v->popup_windows.length() - 1; i >= 0; --i) {
    iwindow* w = v->popup_windows[i].ptr();
    if (w && w->is_window_shown() && (w->is_popup_window() || w->is_window_type1())) out.push(v->popup_windows[i]);
  }
  return out;
}

}  // namespace

// Closes the shown popups that do not contain `el`, so opening a submenu from a menu item leaves
// that item's menu open. A null `el` spares none that has an owner.
void view::close_popups_of(element* el) {
  for (const auto& w : shown_popups(this)) {
    element* owner = w->owner_element();
    if (owner && !(el && el->is_logical_descendant_of(this, owner, true))) (void)close_popup_of(owner, false);
  }
}

void view::close_popups_anchored_in(element* el) {
  if (!el) return;
  for (const auto& w : shown_popups(this)) {
    element* owner = w->owner_element();
    element* a = w->anchor();
    // A popup that itself contains `el` is left alone, as closing it would take `el` away too.
    if (!owner || !a || el->is_logical_descendant_of(this, owner, true)) continue;
    if (!a->is_logical_descendant_of(this, el, true)) continue;
    tool::handle<element> hold(owner);
    // Popups hanging from this one go first, so a chain of submenus closes from its far end. The
    // owner is held because the events sent on the way run handlers.
    close_popups_anchored_in(owner);
    (void)close_popup_of(owner, false);
  }
}

// Popups anchored inside `el` are closed even when `el` is no popup itself. The answer is true in
// every case, so it does not tell whether anything was closed.
bool view::close_popup_if_shown(element* el) {
  if (!el) return true;
  close_popups_anchored_in(el);
  if (el->state.has_low(STATE_POPUP)) {
    tool::handle<iwindow> w = find_popup(el);
    if (w && w->is_window_shown()) (void)close_popup_of(el, false);
  }
  return true;
}

bool view::close_root_popup() { return close_popup_if_shown(root.ptr()); }

void view::close_if_popup_shown(bool, element* el) { (void)close_popup_if_shown(el); }

// Closes in a fixed order: dependent popups, hover, the event announcing the dismissal, then the
// window and its bookkeeping in on_popup_closed. With keep_parent the focus is posted back to the
// window's parent, otherwise that link is cut. True is returned even if no window was found, and
// false only for a null element.
bool view::close_popup_of(element* el, bool keep_parent) {
  if (!el) return false;
  tool::handle<element> hold(el);
  close_popups_anchored_in(el);
  tool::handle<iwindow> w = find_popup(el);
  tool::handle<element> anchor_el;
  if (w) {
    anchor_el = w->anchor();
    popup* pw = static_cast<popup*>(w.ptr());
    if (!keep_parent)
      pw->parent = nullptr;
    else if (element* parent = pw->parent.ptr(); parent && parent->is_attached())
      (void)post_focus_change(parent, 0, false);
  }
  // The hover moves out of the closing popup to the anchor.
  element* hover = hover_element.ptr();
  // The old element is held because it gets its mouse events after the hover has already moved to
  // the anchor.
  if (hover && hover->is_logical_descendant_of(this, el, true) && anchor_el) {
    tool::handle<element> old(hover);
    set_hover_element(anchor_el.ptr());
    send_mouse_event(old.ptr(), 0x8001);
    send_mouse_event(old.ptr(), 1);
  }
  // Sent while the window is still listed and the element still has STATE_POPUP. Both are undone
  // later in on_popup_closed, so handlers see an open popup here.
  event_behavior dismissing(el, anchor_el.ptr(), 19, 0);
  (void)send_event(dismissing);
  if (w) {
    // The headless window closes at once; a platform window reports its
    // closing through on_popup_closed as well (a second report is refused).
    w->destroy_window();
    (void)on_popup_closed(w.ptr());
  }
  return true;
}

bool view::on_popup_closed(iwindow* w) {
  tool::handle<iwindow> hold(w);
  tool::handle<element> owner, anchor_el;
  {
    // The lock covers only the list lookup and removal, so the events further down run handlers
    // without it. A window no longer in the list was reported before, and the false return keeps
    // its cleanup from running twice.
    tool::cs_guard g(pump_lock);
    int32_t at = -1;
    for (int32_t i = 0; i < popup_windows.length(); ++i)
      if (popup_windows[i].ptr() == w) at = i;
    if (at < 0) return false;
    owner = w->owner_element();
    anchor_el = w->anchor();
    popup_windows.remove(at);
  }
  if (owner) {
    element* f = focus.ptr();
    // Focus inside the closing popup passes to the anchor, or to nothing if there is no anchor.
    if (f && f->is_logical_descendant_of(this, owner.ptr(), true)) focus = anchor_el.ptr();
    // The layout was made for a popup of its own. Once the state is gone the element counts as
    // ordinary content again, so that layout is dropped and a new one requested.
    owner->state.remove(STATE_POPUP, 0);
    owner->drop_layout(this);
    owner->request_relayout(this);
  }
  // The anchor may have another popup open, so the flag is cleared only when popup_of_anchor finds
  // none. exec_command refuses a context menu on an element that still has it.
  if (anchor_el && anchor_el->get_view() == this && !popup_of_anchor(anchor_el.ptr()))
    anchor_el->state.remove(STATE_OWNS_POPUP, 0);
  // A popup the engine made (a tooltip: a detached root of its document)
  // ends with its window. Windowed children of other popups are the
  // platform window's to re-parent. It is unloaded after "popupdismissed":
  // a handler reading the event's target gives it a script object again,
  // which only the unload lets go (else the pair keeps the document).
  bool engine_made = false;
  if (owner) {
    document* doc = owner->get_document();
    if (!doc) doc = root.ptr();
    engine_made = doc && doc->drop_detached_root(owner.ptr());
  }
  if (owner) {
    event_behavior dismissed(owner.ptr(), anchor_el ? anchor_el.ptr() : owner.ptr(), 9, 0);
    (void)send_event(dismissed);
  }
  if (engine_made) owner->unload(this);
  // close_popup_of may have moved the hover to the anchor although the mouse is elsewhere. If the
  // element under the last mouse position is not inside the anchor, the anchor gets the same two
  // mouse events as an element that loses the hover.
  if (anchor_el && anchor_el->state.has_low(STATE_HOVER)) {
    element* under = element_at(last_mouse_pos);
    if (!under || !under->is_logical_descendant_of(this, anchor_el.ptr(), true)) {
      send_mouse_event(anchor_el.ptr(), 0x8001);
      send_mouse_event(anchor_el.ptr(), 1);
    }
  }
  return true;
}

// ---- showing and placing ----

tool::handle<iwindow> view::create_popup_window(element* p, element* anchor, std::function<gool::rect()> placer,
                                                int32_t flags) {
  tool::handle<popup> w = popup::create();
  w->owner = p;
  w->anchor_element = anchor;
  w->parent = anchor;
  w->flags = flags;
  w->placer = std::move(placer);
  w->shown = true;
  {
    tool::cs_guard g(pump_lock);
    // The window is listed before place() is called, so code that runs during placing can already
    // reach it through find_popup.
    popup_windows.push(tool::handle<iwindow>(w.ptr()));
  }
  w->place();
  return tool::handle<iwindow>(w.ptr());
}

// The first showing marks the element, creates its window and lets a stored placer position it.
// For an element that is already a popup, the existing window is moved and the opening events are
// not repeated. False means nothing was shown: a null popup, an anchor inside the popup, or an
// element that is not visible.
bool view::show_popup(element* p, element* anchor, int32_t fit_mode, uint32_t placement, int32_t x, int32_t y,
                      int32_t flags) {
  if (!p) return false;
  tool::handle<element> hold_p(p), hold_a(anchor);
  if (anchor) {
    // An anchor inside the popup would make the popup's position depend on itself.
    if (anchor->is_logical_descendant_of(this, p, true)) return false;
    element* parent = p->parent_element();
    // An element outside any tree gets the anchor as its owner.
    if (!p->is_attached() || !parent || parent->is_document_fragment()) (void)p->set_owner_element(anchor);
  }
  // Pending updates run first so that the visibility test and the later measuring work on current
  // layout.
  updates.run(this);
  element* shown_by = anchor ? anchor : p;
  if (!element_shown(shown_by)) return false;
  bool was_popup = p->state.has_low(STATE_POPUP);
  // Fit mode 1, flags of 2 or more and an element that is already a popup leave other popups open.
  if (fit_mode != 1 && anchor && flags < 2 && !was_popup) close_popups_of(anchor);
  if (!was_popup) {
    p->drop_layout(this);
    p->state.add(STATE_POPUP, 0);
    // A popup takes no part in its parent's flow: the parent is laid out
    // without it before the popup is placed, or an anchor holding it would
    // be measured with it inside.
    if (element* parent = p->parent_element(); parent && parent->is_attached() && !parent->is_document_fragment()) {
      (void)add_to_update(parent, 5);
      updates.run(this);
    }
    // The placer is stored in the window and can be called again after either element has gone, so
    // it holds them weakly and answers an empty rectangle without the popup.
    tool::weak_handle<element> wp(p), wa(anchor);
    bool first = true;
    // `first` is the placer's own copy and outlives each call, which is why the lambda is mutable.
    // Only the first call passes was_popup as false, so the two opening events are raised once per
    // window.
    auto placer = [this, wp, wa, fit_mode, placement, x, y, flags, first]() mutable {
      element* pe = wp.ptr();
      if (!pe) return gool::rect();
      gool::rect r = place_popup(pe, wa.ptr(), fit_mode, placement, x, y, flags, !first);
      first = false;
      return r;
    };
    tool::handle<iwindow> w = create_popup_window(p, anchor, placer, flags);
    if (!w) {
      p->state.remove(STATE_POPUP, 0);
      return false;
    }
    // Type 1 windows do not mark the anchor, so they do not block a context menu there.
    if (anchor && !w->is_window_type1()) anchor->state.add(STATE_OWNS_POPUP, 0);
    if (anchor) refresh_now(anchor);
  } else {
    p->drop_layout(this);
    gool::rect r = place_popup(p, anchor, fit_mode, placement, x, y, flags, true);
    if (tool::handle<iwindow> w = find_popup(p)) static_cast<popup*>(w.ptr())->set_window_rect(r);
    update_windowed_children();
  }
  return true;
}

namespace {

// The box a popup's percentages refer to: the border box of the anchor's
// nearest block-level or inline-block ancestor-or-self, else the anchor's.
gool::size popup_reference_size(view* v, element* anchor) {
  element* box_owner = anchor;
  for (element* e = anchor; e; e = e->parent_element())
    if (e->is_block_level(v) || e->is_inline_block(v)) {
      box_owner = e;
      break;
    }
  const gool::rect r = box_owner->border_box(v, element::space_view);
  return gool::size(std::abs(r.width()), std::abs(r.height()));
}

}  // namespace

void view::relayout_popup(element* el) {
  if (!el) return;
  // An element that is neither out of flow nor a popup is handled by the view's ordinary update.
  if (!el->is_out_of_flow(this) && el->popup_kind() == 0) {
    update(false);
    return;
  }
  tool::handle<element> hold(el);
  const layout_data* d = el->layout_record();
  // Copied by value before drop_layout and put back after the new layout, so the content keeps its
  // position until the popup is placed again.
  const gool::point at(d->content_x, d->content_y);
  el->drop_layout(this);
  element* anchor = popup_anchor_of(el);
  if (!anchor) anchor = root.ptr();
  const gool::size reference = anchor ? popup_reference_size(this, anchor) : gool::size();
  el->layout_as_popup(this, reference, monitor_rect().size());
  el->set_content_pos(at.x, at.y);
  tool::handle<iwindow> w = find_popup(el);
  if (!w) return;
  popup* pw = static_cast<popup*>(w.ptr());
  if (airborn_ctx::of(el)) {
    // An airborne element stays where its script or its user put it: the
    // window keeps its place and takes the new size.
    const gool::rect now = pw->get_window_rect();
    pw->set_window_rect(gool::rect(now.origin(), el->ink_box(this).size()));
    return;
  }
  // Placed again against the anchor: a popup above its anchor grows upward.
  pw->place();
}

// Answers the window's rectangle on the screen and sets the popup's content position in the view.
// The order matters: the opening event may change the content, so measuring follows it, and the
// position needs the measured size. A style attachment comes first, then style points, then the
// placement argument.
gool::rect view::place_popup(element* p, element* a, int32_t fit_mode, uint32_t placement, int32_t x, int32_t y,
                             int32_t flags, bool was_popup) {
  element* ref = a ? a : p;
  const gool::point client = screen_origin();
  // From here on boxes are compared in screen coordinates, and client is subtracted again when the
  // content position is set.
  gool::rect anchor_rect = ref->border_box(this, element::space_view).moved(client.x, client.y);
  // An overflow tooltip covers the anchor's text exactly.
  tool::ustring role = p->attributes.get(known::attr_role);
  bool overflow_tip = a && (role.chars() == tool::wchars(u"overflow-tooltip") ||
                            role.chars() == tool::wchars(u"overflow-multiline-tooltip"));
  if (overflow_tip) {
    anchor_rect = a->content_box(this, element::space_view).moved(client.x, client.y);
    p->set_content_dim(anchor_rect.width(), anchor_rect.height());
    gool::rect bb = p->border_box(this, element::space_self);
    // Widens the anchor's text box by the tip's own padding and borders. If bb runs from -5 to 105
    // around a content width of 100, the left edge moves by -5 and the right by +5, so the two
    // texts coincide.
    anchor_rect = gool::rect(anchor_rect.left + bb.left, anchor_rect.top + bb.top, anchor_rect.right + bb.right - p->layout_record()->content_width,
                             anchor_rect.bottom + bb.bottom - p->layout_record()->content_height);
  }
  if (!was_popup) {
    event_behavior request(p, ref, 7, 0);
    (void)send_event(request);
  }
  refresh_element(ref);
  // The monitor is chosen by the anchor, so the popup is fitted to the screen its anchor is on.
  gool::rect monitor = monitor_rect_of(anchor_rect);
  if (!overflow_tip && flags != 3) {
    // Drop-downs and side menus may take the larger room on either side of
    // the anchor.
    gool::size room = monitor.size();
    const uint32_t code = placement & 0xFFFF;
    // On a monitor from 0 to 1000 with an anchor from 600 to 630, a drop-down may be max(370, 600)
    // = 600 high. Codes not tested here get the whole monitor.
    if (code == 2 || code == 8)
      room.height = std::max(monitor.bottom - anchor_rect.bottom, anchor_rect.top - monitor.top);
    else if (code == 0x14 || code == 0x16 || code == 0x17 || code == 0x19)
      room.width = std::max(monitor.right - anchor_rect.right, anchor_rect.left - monitor.left);
    p->layout_as_popup(this, popup_reference_size(this, ref), room);
  }
  gool::rect bb = p->border_box(this, element::space_self);
  gool::size sz = overflow_tip ? anchor_rect.size() : bb.size();
  margins m;
  for (int i = 0; i < 4; ++i) m.side[i] = p->layout_record()->margin[i];

  const style* ps = p->used_style_of(this);
  // The low 16 bits hold a named placement or an anchor point, and bits 16 to 19 the popup's
  // point. 0x70001 gives anchor point 1 and popup point 7, so the popup's top left meets the
  // anchor's bottom left.
  const uint32_t low = placement & 0xFFFF;
  int32_t anchor_code = int32_t(low);
  int32_t popup_code = int32_t((placement >> 16) & 0xF);
  int32_t attachment = ps ? ps->box.popup_attachment : style_unset;
  bool placed = false;
  gool::rect box;  // the border box on the screen
  if (attachment >= 1 && attachment <= 12 && popup_code <= 9) {
    int32_t mode = attachment;
    // Mode 9 hangs below the anchor. If fitting pushes it up, mode 1 above the anchor is tried.
    // box is set before the test, so it holds the position of the last try.
    for (int32_t attempt = 0; attempt < 2; ++attempt) {
      const attachment_row& row = attachments[mode];
      gool::rect r = at_point(grow_for(gool::rect(gool::point(), sz), m, row.side).size(), row.popup_point,
                              anchor_rect.point_at(row.anchor_point));
      gool::rect f = fit(r, monitor, fit_mode);
      box = shrink_for(f, m, row.side);
      if (kept_side(r, f, row.side)) break;
      if (attempt == 0) {
        mode = row.flip;
      } else {
        mode = attachment;  // neither fits: the first mode, the second position
      }
    }
    // The word reflects the side taken after a flip, and the restyle lets rules that depend on the
    // attribute follow it.
    set_attr(p, "popup-attachment", tool::wchars(attachments[mode].keyword), this);
    queue_restyle(p);
    placed = true;
  } else {
    // Points from the style replace the argument's. A missing second point becomes 0, so the first
    // is then read as a named placement or a shared point.
    if (ps && ps->box.popup_point_first != style_unset && ps->box.popup_point_first != 0) {
      anchor_code = ps->box.popup_point_first;
      popup_code = ps->box.popup_point_second == style_unset ? 0 : ps->box.popup_point_second;
    }
    if (popup_code == 0) {
      bool rtl = is_rtl(p, this);
      // The popup's top left goes to x, y given in view coordinates, or its top right in
      // right-to-left text.
      if (anchor_code == 0x20) {
        gool::rect r = at_point(grow_for(gool::rect(gool::point(), sz), m, at_no_side).size(), rtl ? 9 : 7,
                                gool::point(x + client.x, y + client.y));
        box = shrink_for(fit(r, monitor, fit_mode), m, at_no_side);
        placed = true;
      } else if (anchor_code == 1 || anchor_code == 3 || anchor_code == 5 || anchor_code == 7 || anchor_code == 9) {
        // Both rectangles share the same point, so the popup lies over the anchor: 7 aligns the
        // top left corners and 5 the centres. Codes 2, 4, 6 and 8 have rows in the named table
        // instead.
        gool::rect r = at_point(grow_for(gool::rect(gool::point(), sz), m, at_no_side).size(), anchor_code,
                                anchor_rect.point_at(anchor_code));
        box = shrink_for(fit(r, monitor, fit_mode), m, at_no_side);
        placed = true;
      } else if (const named_row* row = find_named(uint32_t(anchor_code))) {
        for (int32_t run = 0; run < 2; ++run) {
          int32_t pp = rtl ? row->rtl_popup_point : row->popup_point;
          int32_t ap = rtl ? row->rtl_anchor_point : row->anchor_point;
          gool::rect r = at_point(grow_for(gool::rect(gool::point(), sz), m, row->side).size(), pp,
                                  anchor_rect.point_at(ap));
          gool::rect f = fit(r, monitor, fit_mode);
          box = shrink_for(f, m, row->side);
          // The second run keeps its fitted box whether or not it fits, so row is still the row
          // used when hpos and vpos are written. 0x12 may thus end as 8 and report "at-top".
          if (run == 1 || !row->flip || kept_side(r, f, row->side)) break;
          row = find_named(uint32_t(row->flip));
        }
        if (row->hpos) {
          // Side names are meant for left-to-right text. Row 0x14 reports "at-left" there, but its
          // mirrored points put it right of the anchor in right-to-left text, hence "at-right".
          bool left = row->hpos == 1 ? !rtl : (row->side == at_side_left) != rtl;
          set_attr(p, "hpos", tool::wchars(left ? u"at-left" : u"at-right"), this);
        }
        set_attr(p, "vpos", tool::wchars(row->vpos), this);
        queue_restyle(p);
        placed = true;
      }
    } else if (popup_code <= 9) {
      gool::rect r = at_point(grow_for(gool::rect(gool::point(), sz), m, at_no_side).size(), popup_code,
                              anchor_rect.point_at(anchor_code));
      box = shrink_for(fit(r, monitor, fit_mode), m, at_no_side);
      placed = true;
    } else {
      // Popup codes 10 to 15 change the meaning of the low bits: they now name the popup's own
      // point, which is put on x, y.
      gool::rect r = at_point(grow_for(gool::rect(gool::point(), sz), m, at_no_side).size(), anchor_code,
                              gool::point(x + client.x, y + client.y));
      box = shrink_for(fit(r, monitor, fit_mode), m, at_no_side);
      placed = true;
    }
  }
  if (!placed) {
    // An unknown named placement moves nothing: the popup stays where it is.
    gool::rect now = p->border_box(this, element::space_view).moved(client.x, client.y);
    gool::rect ink = p->ink_box(this);
    return gool::rect(now.left + ink.left - bb.left, now.top + ink.top - bb.top, now.right + ink.right - bb.right,
                      now.bottom + ink.bottom - bb.bottom);
  }
  // The content box follows the border box (view coordinates).
  p->set_content_pos(box.left - bb.left - client.x, box.top - bb.top - client.y);
  // Posted rather than sent, so its handlers run later and not in the middle of placing.
  if (!was_popup) {
    event_behavior ready(p, ref, 8, 0);
    post_event(ready, false);
  }
  // The window must cover everything the popup paints, not just its border box. With box.left 500,
  // bb.left -5 and ink.left -15 the window starts at 490.
  gool::rect ink = p->ink_box(this);
  return gool::rect(box.left + ink.left - bb.left, box.top + ink.top - bb.top, box.right + ink.right - bb.right,
                    box.bottom + ink.bottom - bb.bottom);
}

// ---- focus and the context menu ----

element* view::focusable_for(element* el) {
  if (!el) el = focus.ptr();
  element* at = el;
  while (at && !at->focus_tab_index(this)) at = at->layout_parent();
  if (!at) return nullptr;
  // Redirects are followed for at most 32 steps, so elements that redirect to each other end in
  // null instead of an endless loop.
  for (int32_t step = 0; step < 32; ++step) {
    element* next = focus_redirect(at);
    if (!next || next == at) return at;
    at = next;
  }
  return nullptr;
}

void view::refresh_command_items(element* menu, element* target) {
  tool::array<element*> stack;
  stack.push(menu);
  tool::array<tool::handle<element>> items;
  while (!stack.is_empty()) {
    element* el = stack.pop();
    if (el->attributes.contains(known::attr_command)) items.push(tool::handle<element>(el));
    // Children are pushed last to first so that they are popped, and their commands queried, in
    // document order.
    for (int32_t i = el->children.length() - 1; i >= 0; --i)
      if (el->children[i]->is_element()) stack.push(static_cast<element*>(el->children[i].ptr()));
  }
  // Queries run handlers, which may change the menu: the items are held.
  for (const auto& item : items) {
    tool::ustring name = item->attributes.get(known::attr_command);
    command_state answer = query_command(this, item.ptr(), target, name.chars(), tool::value());
    if (!answer.handled) continue;
    // Bit 1 means checked and bit 2 disabled, so 3 sets both. A handled answer that is no number
    // counts as 0 and clears both, while an unhandled one leaves the item untouched.
    const int32_t bits = answer.state.is_number() ? answer.state.get_int() : 0;
    if (bits & 2)
      (void)item->set_state(this, STATE_DISABLED);
    else
      (void)item->clear_state(this, STATE_DISABLED);
    if (bits & 1)
      (void)item->set_state(this, STATE_CHECKED);
    else
      (void)item->clear_state(this, STATE_CHECKED);
    queue_restyle(item.ptr());
  }
}

// Asks the target for a menu, lets it prepare the menu, then shows and focuses it. Two negative
// coordinates mean the request came from the keyboard.
bool view::exec_command(int32_t x, int32_t y) {
  if (!root) return false;
  for (const auto& w : shown_popups(this))
    if (w->is_window_type1()) w->destroy_window();
  tool::value params = tool::value::from_map();
  bool keyboard = x < 0 && y < 0;
  element* target = nullptr;
  if (keyboard) {
    target = focus.ptr();
    // When the focus is on a popup's own element, the request goes to the element that popup is
    // anchored to.
    if (target && target->is_view_owned()) {
      if (tool::handle<iwindow> w = find_popup(target))
        if (w->anchor()) target = w->anchor();
    }
    if (element* f = target ? focusable_for(target) : nullptr) target = f;
  } else {
    target = hover_element.ptr();
    params.set_member(tool::value::from_string(tool::ustring(u"x")), tool::value::from_int(x));
    params.set_member(tool::value::from_string(tool::ustring(u"y")), tool::value::from_int(y));
  }
  if (!target) target = root.ptr();
  tool::handle<element> hold(target);
  if (target->state.has_low(STATE_OWNS_POPUP)) return false;
  event_behavior request(target, target, 16, keyboard ? 0 : 1);
  request.data = params;
  // A handler supplies the menu by setting source_element, which starts out as the target itself.
  // An unchanged source therefore means there is no menu.
  if (!send_event(request) || !request.source_element || request.source_element.ptr() == target) return false;
  tool::handle<element> menu = request.source_element;
  (void)close_popup_if_shown(menu.ptr());
  // The element hears the setup (an editor fills in suggestions and the
  // caret's point); the menu is its source.
  event_behavior setup(target, menu.ptr(), 15, 0);
  setup.data = request.data;
  // The command items are queried here only if no handler took over the setup.
  if (!send_event(setup)) refresh_command_items(menu.ptr(), target);
  element* parent = menu->parent_element();
  if (!menu->is_attached() || !parent || parent->is_document_fragment()) (void)menu->set_owner_element(target);
  // Handlers of the setup can move the menu by changing x and y in its data. If both are numbers
  // the menu opens at that point, otherwise below the target, as with a keyboard request that was
  // given no point.
  const tool::value placed = setup.data.is_undefined() ? request.data : setup.data;
  tool::value mx = member(placed, u"x"), my = member(placed, u"y");
  bool at_point = mx.is_number() && my.is_number();
  if (!show_popup(menu.ptr(), target, 2, at_point ? 0x20 : 2, at_point ? mx.get_int() : 0,
                  at_point ? my.get_int() : 0, 1))
    return false;
  (void)set_focus(menu.ptr(), keyboard ? 0 : 1, false);
  return true;
}

}  // namespace html
