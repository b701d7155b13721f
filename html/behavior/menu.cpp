// Menus out of ordinary elements: popup menus with submenus, menu bars,
// menu buttons ("popup-menu") and selector buttons ("popup-selector").

#include "html/behavior/menu.h"

#include "html/css/selector_query.h"
#include "html/dom/document.h"
#include "html/dom/iwindow.h"
#include "html/dom/known_names.h"
#include "html/dom/names.h"
#include "html/dom/view.h"

namespace html::behavior {

namespace {

// Timers of a menu (tag 0, kind 1): open the current item's submenu, close
// a submenu that lost its item.
constexpr uint64_t open_timer = 1;
constexpr uint64_t close_timer = 2;
constexpr int32_t timer_kind = TIMER_ENGINE;
constexpr int32_t open_delay_ms = 50;
// A submenu stays open for this long after its item loses the mark, which is the time the pointer
// has to reach it. popup_menu_ctl uses the same delay before it lets a click reopen its menu.
constexpr int32_t close_delay_ms = 400;
constexpr int32_t popup_window_type = 2;
constexpr uint32_t main_button = 1;
// The keyboard marker a submenu carries while it has the keyboard.
constexpr uint32_t keyboard_marker = STATE_FOCUSABLE;

int32_t menu_tag() {
  static const int32_t t = tag("menu");
  return t;
}

bool is_main(const event& evt) { return (evt.buttons() & main_button) != 0; }

}  // namespace

// An option counts only when its direct parent is a menu. Disabled elements fail here, so hover,
// keyboard and click handling all pass over them.
bool is_menu_item(element* el) {
  if (!el) return false;
  const int32_t t = el->tag_id();
  const bool kind = t == TAG_LI || has_role(el, tool::wchars(u"menu-item", 9)) ||
                    (t == TAG_OPTION && el->parent_element() && el->parent_element()->tag_id() == menu_tag());
  return kind && !is_disabled_element(el);
}

// Depth-first walk with an explicit stack. Children are pushed last to first: for A, B, C the
// pushes are C, B, A, so A pops first and document order holds. Only a nested menu cuts the walk
// short; elements inside an item are still visited. Results are appended to `out`, which is not
// cleared here.
void menu_items(view* v, element* menu, tool::array<element*>& out, bool visible_only) {
  tool::array<element*> stack;
  for (int32_t i = menu->element_child_count() - 1; i >= 0; --i) stack.push(menu->nth_element_child(i));
  while (!stack.is_empty()) {
    element* e = stack.pop();
    if (!e || e->tag_id() == menu_tag()) continue;
    if (is_menu_item(e) && (!visible_only || e->is_visible_chain(v, nullptr))) out.push(e);
    for (int32_t i = e->element_child_count() - 1; i >= 0; --i) stack.push(e->nth_element_child(i));
  }
}

// Accepts null and then answers null, so callers can pass the result of an item lookup without
// testing it.
element* menu_submenu(view* v, element* item) {
  return item ? find_first_element(v, item, false, false, tool::wchars(u"menu", 4)) : nullptr;
}

// The current item is not stored anywhere; it is read back from the state flags on each call. An
// item that becomes hidden or disabled is no longer found, even while it still carries
// STATE_CURRENT.
element* menu_current_item(view* v, element* menu) {
  tool::array<element*> items;
  menu_items(v, menu, items, true);
  for (element* item : items)
    if (item->state.has_low(STATE_CURRENT)) return item;
  return nullptr;
}

// Climbs from `el` towards the menu. If item A holds a submenu with item B and the pointer is over
// B, asking for the outer menu skips B, as nested menus are not collected, and ends at A. A null
// `el` gives null.
element* menu_item_containing(view* v, element* menu, element* el) {
  tool::array<element*> items;
  menu_items(v, menu, items, true);
  for (element* e = el; e && e != menu; e = e->parent_element())
    for (element* item : items)
      if (item == e) return e;
  return nullptr;
}

// The visible item after (or before) the current one, wrapping; the first
// (or last) without a current one; null in a menu without items.
element* next_visible_item(view* v, element* menu, bool forward) {
  tool::array<element*> items;
  menu_items(v, menu, items, true);
  if (items.is_empty()) return nullptr;
  element* cur = menu_current_item(v, menu);
  // Stays -1 without a current item, which leads to the same fallback as running off an end. With
  // three items and the last one current, forward tries index 3, finds it out of range and takes
  // items[0]; backward from index 0 tries -1 and takes the last.
  int32_t at = -1;
  for (int32_t i = 0; i < items.length(); ++i)
    if (items[i] == cur) at = i;
  element* next = nullptr;
  if (at >= 0) {
    const int32_t i = forward ? at + 1 : at - 1;
    if (i >= 0 && i < items.length()) next = items[i];
  }
  if (!next) next = forward ? items[0] : items.last();
  return next;
}

bool is_shown_popup(element* el) { return el && el->state.has_low(STATE_POPUP); }

// A key goes first to the open submenu the keyboard walks, else to the
// current item when it is not the target already.
bool key_handled_by_current(view* v, event& evt, element* cur, element* sub) {
  // An open submenu without the marker, such as one opened by hovering, gets no keys here; they
  // stay with the outer menu.
  if (sub && is_shown_popup(sub) && sub->state.has_low(keyboard_marker)) return v->on_key_event(sub, evt);
  // The cast relies on `evt` being a key event. The callers are on_key handlers, and a new caller
  // has to keep to that.
  if (cur && !sub && cur != evt.get_target()) return v->element_key_default(cur, static_cast<event_key&>(evt));
  return false;
}

void prepare_menu_items(view* v, element* menu) {
  tool::array<element*> items;
  // Hidden items are included, because the callers prepare a menu before it is shown.
  menu_items(v, menu, items, false);
  static const int32_t popup_id = attr("popup");
  for (element* item : items) {
    if (item->state.has_low(STATE_CURRENT)) {
      item->state.remove(STATE_CURRENT, 0);
      restyle(v, item);
    }
    if (menu_submenu(v, item))
      (void)item->set_attribute(popup_id, tool::wchars(), v);
    else
      (void)item->remove_attribute(popup_id, v);
  }
}

// Falls back to the submenu itself when it has no visible item. Marking the submenu leaves
// menu_current_item empty, so the first Down picks items[0]; with the first item marked instead,
// Down moves on to the second. Call it after show_popup, since only visible items count.
void set_initial_current(view* v, element* submenu, bool mark_menu) {
  tool::array<element*> items;
  menu_items(v, submenu, items, true);
  element* target = !mark_menu && items.length() ? items[0] : submenu;
  target->state.add(STATE_CURRENT, 0);
  restyle(v, target);
}

// The element the popup showing `menu` is anchored to; null outside a popup.
element* popup_anchor(view* v, element* menu) {
  tool::handle<iwindow> w = v->find_popup(menu);
  return w ? w->anchor() : nullptr;
}

// Clears the old marks before the popup appears and sets no new one. The submenu therefore opens
// without a current item until the pointer or a Down key picks one.
static void show_submenu(view* v, element* item, element* submenu, uint32_t placement) {
  prepare_menu_items(v, submenu);
  (void)v->show_popup(submenu, item, popup_window_type, placement, 0, 0, 1);
}

// ---- menu ----

void menu_ctl::notify_current(view* v, element* menu, element* item, bool delayed) {
  // Reason 0 goes with delayed selection, which covers pointer moves and also the arrow keys, as
  // navigate() passes true. Only a selection made with `delayed` false reports 1.
  post_event(v, item, menu, EVT_MENU_ITEM_ACTIVE, delayed ? 0 : 1);
}

// Moves the mark from the old item to `item`, or just clears it for null. With `delayed`, the old
// submenu gets a close timer and the new one is left to the caller's open timer; without it, both
// happen at once. The handles keep the two elements alive while popups close and styles change.
bool menu_ctl::select_item(view* v, element* menu, element* item, bool delayed) {
  element* old = menu_current_item(v, menu);
  if (old && old == item) return false;
  tool::handle<element> hold_old(old), hold_new(item);
  if (old) {
    element* sub = menu_submenu(v, old);
    if (is_shown_popup(sub)) {
      // The timer is started on the submenu, not on the old item. It is the submenu's own on_timer
      // that later decides whether to close, and its MOUSE_ENTER that cancels the wait.
      if (delayed)
        (void)v->start_timer(sub, close_delay_ms, close_timer, timer_kind);
      else
        (void)v->close_popup_of(sub, true);
    }
    old->state.remove(STATE_CURRENT, 0);
    restyle(v, old);
  }
  if (item && !item->state.has_low(STATE_CURRENT)) {
    item->state.add(STATE_CURRENT, 0);
    restyle(v, item);
    notify_current(v, menu, item, delayed);
    v->refresh_now(item);
  }
  if (item && !delayed) {
    element* sub = menu_submenu(v, item);
    if (sub && !is_shown_popup(sub)) show_submenu(v, item, sub, submenu_placement(v, sub));
  }
  return true;
}

// An item with a submenu only opens it. A leaf item clears the selection, sends the click and then
// closes the chain of menus. Null and disabled items answer true, so Enter without a current item
// is consumed.
bool menu_ctl::activate_item(view* v, element* menu, element* item, bool delayed) {
  if (!item || is_disabled_element(item)) return true;
  tool::handle<element> hold(item), hold_menu(menu);
  element* sub = menu_submenu(v, item);
  if (!sub) {
    // Read before the click goes out, while the menu's popup is still there to be asked for its
    // anchor.
    tool::handle<element> anchor(popup_anchor(v, menu));
    (void)select_item(v, menu, nullptr, delayed);
    (void)send_event(v, item, anchor.ptr(), EVT_MENU_ITEM_CLICK, delayed ? 0 : 1);
    // Closing is left to a posted call, so it does not pull the menus away while this method is
    // still working with them. The view may be gone by then, hence the weak handle; the item and
    // the menu are held strongly until the call has run.
    tool::weak_handle<view> weak_view(v);
    v->post_call([weak_view, hold, hold_menu] {
      view* now = weak_view.ptr();
      if (!now) return;
      if (element* parent = hold->parent_element(); is_shown_popup(parent)) now->close_if_popup_shown(false, parent);
      // Every popup menu up the chain closes, up to the first popup that
      // is not a menu.
      for (element* e = hold_menu.ptr(); e; e = e->parent_element()) {
        // The items and wrappers between two menus are not popups themselves, so they are stepped
        // over rather than ending the walk. A click in a second-level submenu thus closes that
        // submenu first and then the menu holding it.
        if (!is_shown_popup(e)) continue;
        if (!e->find_behavior(tool::chars("menu", 4))) break;
        now->close_if_popup_shown(false, e);
        now->stop_timer(e, open_timer, timer_kind);
        now->stop_timer(e, close_timer, timer_kind);
      }
    });
    return true;
  }
  if (!is_shown_popup(sub)) show_submenu(v, item, sub, submenu_placement(v, sub));
  return true;
}

// The two timers run on different elements. The close timer belongs to the submenu that may have
// to go, the open timer to the menu whose current item may have a submenu to show.
bool menu_ctl::on_timer(view* v, element* el, uint64_t key, int32_t kind) {
  if (kind != timer_kind) return false;
  if (key == close_timer) {
    // The pointer is inside the submenu, or it is closed already, so there is nothing to close.
    if (el->state.has_low(STATE_HOVER) || !is_shown_popup(el)) return false;
    // The submenu need not be a direct child of its item, so wrappers in between are climbed. If
    // that item has become current again in the meantime, the submenu stays open.
    element* item = el->parent_element();
    while (item && !is_menu_item(item)) item = item->parent_element();
    if (item && item->state.has_low(STATE_CURRENT)) return true;
    v->close_if_popup_shown(false, el);
    return false;
  }
  if (key == open_timer && is_shown_popup(el)) {
    // Asks for the item that is current when the timer fires, which may differ from the one under
    // the pointer when it was started.
    element* item = menu_current_item(v, el);
    element* sub = item ? menu_submenu(v, item) : nullptr;
    if (sub && !is_shown_popup(sub)) {
      show_submenu(v, item, sub, submenu_placement(v, sub));
      return true;
    }
  }
  return false;
}

bool menu_ctl::on_mouse(view* v, element* el, event& evt) {
  if (evt.is_sinking()) return false;
  tool::handle<element> hold(el);
  switch (evt.cmd()) {
    // Cancels the close timer that the outer menu put on this submenu when its item lost the mark.
    case MOUSE_ENTER: v->stop_timer(el, close_timer, timer_kind); return false;
    // The item loses its mark at once, but its open submenu gets the close delay, so the pointer
    // can leave this menu and still arrive in the submenu.
    case MOUSE_LEAVE: {
      if (element* cur = menu_current_item(v, el)) {
        element* sub = menu_submenu(v, cur);
        if (is_shown_popup(sub)) (void)v->start_timer(sub, close_delay_ms, close_timer, timer_kind);
        cur->state.remove(STATE_CURRENT, 0);
        restyle(v, cur);
      }
      v->stop_timer(el, open_timer, timer_kind);
      return false;
    }
    case MOUSE_MOVE: {
      // Null over a gap or a disabled item; select_item then clears the current item.
      element* item = menu_item_containing(v, el, evt.get_target());
      (void)select_item(v, el, item, true);
      if (item && is_main(evt)) {
        v->refresh_now(item);
        v->queue_update(item, 0, 2);
      }
      // Hovering opens a submenu only through the timer. Moving on to an item without a submenu,
      // or with one already shown, stops a pending open.
      element* sub = menu_submenu(v, item);
      if (sub && !is_shown_popup(sub))
        (void)v->start_timer(el, open_delay_ms, open_timer, timer_kind);
      else
        v->stop_timer(el, open_timer, timer_kind);
      return true;
    }
    case MOUSE_DOWN:
    case MOUSE_DCLICK:
      if (!is_main(evt)) return false;
      if (element* item = menu_item_containing(v, el, evt.get_target())) (void)select_item(v, el, item, true);
      return true;
    case MOUSE_UP: {
      if (!is_main(evt)) return false;
      element* item = menu_item_containing(v, el, evt.get_target());
      // Moves keep the item under the pointer current, so pressing on one item, dragging to
      // another and releasing there activates the second. A release anywhere else clears the
      // selection.
      if (item && item == menu_current_item(v, el))
        (void)activate_item(v, el, item, true);
      else
        (void)select_item(v, el, nullptr, true);
      return true;
    }
    default:
      // A dragged object passing over a shown menu closes it.
      if (evt.cmd() == 0x101 && is_shown_popup(el)) (void)v->close_popup_of(el, false);
      return false;
  }
}

// Moves only the mark: selection is delayed, so the next item's submenu stays closed until Right
// or Enter opens it. A leaf item that contains something focusable passes the focus to it. False
// only for a menu without visible items.
bool menu_ctl::navigate(view* v, element* menu, bool forward) {
  element* next = next_visible_item(v, menu, forward);
  if (!next) return false;
  (void)select_item(v, menu, next, true);
  if (!menu_submenu(v, next))
    if (element* focusable = find_first_element(v, next, false, false, tool::wchars(u":focusable", 10)))
      (void)v->set_focus(focusable, 0, true);
  return true;
}

bool menu_ctl::on_key(view* v, element* el, event& evt) {
  if (evt.is_sinking() || !no_modifiers(evt)) return false;
  tool::handle<element> hold(el);
  element* cur = menu_current_item(v, el);
  element* sub = cur ? menu_submenu(v, cur) : nullptr;
  // The submenu is asked first, so the innermost level wins. Escape closes the deepest submenu and
  // stops there. Left is refused by a submenu that has no open submenu of its own, comes back here
  // and closes that submenu.
  if (key_handled_by_current(v, evt, cur, sub)) return true;
  if (evt.cmd() != 0) return false;
  switch (evt.key_code()) {
    case KEY_ESCAPE:
      if (!is_shown_popup(el)) return false;
      // Without this, a menu reopened later by hovering would still draw the keys to itself.
      el->state.remove(keyboard_marker, 0);
      (void)v->close_popup_of(el, true);
      return true;
    case KEY_ENTER:
    case KEY_NUMPAD_ENTER: return activate_item(v, el, cur, false);
    case KEY_RIGHT: {
      // Refusing the key lets an enclosing menu bar use it to move to its next item.
      if (!sub) return false;
      if (!is_shown_popup(sub)) show_submenu(v, cur, sub, submenu_placement(v, sub));
      // The marker sends later keys to the submenu. The Down event that follows then selects its
      // first item, as a freshly shown submenu has no current one.
      sub->state.add(keyboard_marker, 0);
      event_key down(sub, 0, KEY_DOWN, evt.modifiers());
      return v->on_key_event(sub, down);
    }
    case KEY_LEFT:
      if (!sub || !is_shown_popup(sub)) return false;
      sub->state.remove(keyboard_marker, 0);
      (void)v->close_popup_of(sub, false);
      (void)v->set_focus(el, 3, false);
      return true;
    case KEY_DOWN: return navigate(v, el, true);
    case KEY_UP: return navigate(v, el, false);
    default: return false;
  }
}

// Focus moving to a logical descendant of the menu keeps it open; focus going elsewhere, or to
// nothing, closes it and drops its timers.
bool menu_ctl::on_focus(view* v, element* el, event& evt) {
  if (evt.cmd() != 0 || !is_shown_popup(el)) return false;
  element* to = evt.related();
  if (to && to->is_logical_descendant_of(v, el, true)) return false;
  (void)v->close_popup_of(el, false);
  v->stop_timer(el, open_timer, timer_kind);
  v->stop_timer(el, close_timer, timer_kind);
  return false;
}

// ---- menu-bar ----

bool menu_bar_ctl::select_item(view* v, element* bar, element* item, bool by_mouse, bool open) {
  tool::handle<element> hold(item);
  // There is no early exit for an item that is already current, unlike in menu_ctl. A press on a
  // current item whose submenu is closed therefore still runs through and can open it.
  if (element* cur = menu_current_item(v, bar)) {
    cur->state.remove(STATE_CURRENT, 0);
    restyle(v, cur);
    element* sub = menu_submenu(v, cur);
    // Clearing the mark on hover passes `open` false and leaves popups alone.
    if (open && is_shown_popup(sub)) (void)v->close_popup_of(sub, false);
  }
  if (!item) return true;
  if (!item->state.has_low(STATE_CURRENT)) {
    item->state.add(STATE_CURRENT, 0);
    restyle(v, item);
    post_event(v, item, bar, EVT_MENU_ITEM_ACTIVE, by_mouse ? 0 : 1);
  }
  element* focus = v->get_focus();
  // The submenu opens only while the focus is within the bar, so callers that want it open set the
  // focus first.
  if (menu_submenu(v, item) && open && focus && is_within(focus, bar)) {
    tool::handle<menu_bar_ctl> self(this);
    tool::weak_handle<view> weak_view(v);
    tool::handle<element> hold_bar(bar);
    // Opening is posted, with the behavior, bar and item held until then. `by_mouse` becomes
    // `mark_menu`: after a mouse selection no item is highlighted, after a keyboard one the first
    // item is.
    v->post_call([self, weak_view, hold_bar, hold, by_mouse] {
      if (view* now = weak_view.ptr()) self->open_item_menu(now, hold_bar.ptr(), hold.ptr(), by_mouse, true);
    });
  }
  return true;
}

void menu_bar_ctl::open_item_menu(view* v, element*, element* item, bool mark_menu, bool) {
  element* sub = menu_submenu(v, item);
  if (!sub || is_shown_popup(sub)) return;
  prepare_menu_items(v, sub);
  // Set on mouse opening too, so the bar passes keys to the submenu straight away.
  sub->state.add(keyboard_marker, 0);
  (void)v->show_popup(sub, item, popup_window_type, menu_placement(v, sub), 0, 0, 1);
  set_initial_current(v, sub, mark_menu);
}

bool menu_bar_ctl::activate(view* v, element* bar, element* item, bool by_mouse) {
  post_event(v, item, bar, EVT_MENU_ITEM_CLICK, by_mouse ? 0 : 1);
  return true;
}

// The focus has to reach the bar before select_item runs, which opens the next submenu only with
// the focus inside the bar.
bool menu_bar_ctl::navigate(view* v, element* bar, bool forward) {
  (void)v->set_focus(bar, 0, false);
  element* next = next_visible_item(v, bar, forward);
  if (!next) return false;
  return select_item(v, bar, next, false, true);
}

bool menu_bar_ctl::on_key(view* v, element* el, event& evt) {
  if (evt.is_sinking()) return false;
  tool::handle<element> hold(el);
  element* cur = menu_current_item(v, el);
  element* sub = cur ? menu_submenu(v, cur) : nullptr;
  if (key_handled_by_current(v, evt, cur, sub)) return true;
  if (evt.cmd() != 0) return false;
  // Keeps the item from which keyboard use began, not the latest one, so repeated arrow keys do
  // not overwrite it. A mouse move off that item clears it.
  auto remember = [&] {
    if (!keyboard_item) keyboard_item = cur;
  };
  switch (evt.key_code()) {
    case KEY_ENTER:
    case KEY_DOWN:
    case KEY_NUMPAD_ENTER:
      remember();
      if (sub) {
        open_item_menu(v, el, cur, false, false);
        return false;
      }
      return cur && activate(v, el, cur, false);
    case KEY_RIGHT: remember(); return navigate(v, el, true);
    case KEY_LEFT: remember(); return navigate(v, el, false);
    default: return false;
  }
}

bool menu_bar_ctl::on_mouse(view* v, element* el, event& evt) {
  if (evt.is_sinking()) return false;
  tool::handle<element> hold(el);
  element* cur = menu_current_item(v, el);
  switch (evt.cmd()) {
    case MOUSE_LEAVE:
      // An item that owns an open popup stays current, since the pointer may just be on its way
      // into that popup.
      if (cur && !cur->state.has_low(STATE_OWNS_POPUP)) (void)select_item(v, el, nullptr, true, false);
      return false;
    case MOUSE_MOVE: {
      element* hovered = menu_item_containing(v, el, evt.get_target());
      // While the pointer rests on the item where keyboard navigation started, small moves must
      // not pull the selection back. If Right moved from the first item to the second, jitter over
      // the first changes nothing.
      if (hovered && hovered == keyboard_item.ptr()) return false;
      keyboard_item = nullptr;
      if (hovered == cur) return false;
      // Hovering moves the selection only when there already is one. The first item becomes
      // current through a press or a key.
      if (hovered && cur)
        (void)select_item(v, el, hovered, true, true);
      else if (!hovered && cur && !cur->state.has_low(STATE_OWNS_POPUP))
        (void)select_item(v, el, nullptr, true, false);
      return false;
    }
    case MOUSE_DOWN:
    case MOUSE_DCLICK: {
      if (!is_main(evt)) return true;
      element* item = menu_item_containing(v, el, evt.get_target());
      if (item && !item->state.has_low(STATE_OWNS_POPUP)) {
        (void)v->set_focus(el, 1, false);
        (void)select_item(v, el, item, true, true);
      }
      return true;
    }
    case MOUSE_UP: {
      if (!is_main(evt)) return false;
      element* item = menu_item_containing(v, el, evt.get_target());
      if (!item || item != cur) return false;
      if (!menu_submenu(v, item)) (void)activate(v, el, item, true);
      return true;
    }
    default: return false;
  }
}

bool menu_bar_ctl::on_behavior_event(view* v, element* el, event& evt) {
  if (evt.is_sinking()) return false;
  if (evt.cmd() == EVT_POPUP_DISMISSING) {
    element* cur = menu_current_item(v, el);
    element* popup_el = evt.get_target();
    // Applies only to a popup that is a direct child of the current item. While the pointer is
    // still over the item, it keeps its mark.
    if (cur && popup_el && popup_el->parent_element() == cur && !cur->state.has_low(STATE_HOVER))
      (void)select_item(v, el, nullptr, true, false);
    return false;
  }
  if (evt.cmd() == EVT_DEFAULT_ACTION) {
    element* item = evt.get_target();
    if (item && item->tag_id() == TAG_LI && is_within(item, el) && !is_disabled_element(item))
      return activate(v, el, item, false);
  }
  return false;
}

// ---- popup-menu ----

void popup_menu_ctl::prepare_menu(view* v, element*, element* menu) { prepare_menu_items(v, menu); }

// Only a menu supplied in answer to the request is cached; one found inside the anchor or by
// selector is looked up on each call, so changed markup is picked up.
tool::handle<element> popup_menu_ctl::get_menu(view* v, element* anchor) {
  if (menu_cache) return menu_cache;
  if (element* m = find_first_element(v, anchor, false, false, tool::wchars(u"popup,menu", 10)))
    return tool::handle<element>(m);
  tool::ustring selector = attribute_text(anchor, "menu");
  if (!selector.is_empty())
    if (document* doc = anchor->get_document())
      if (element* m = find_first_element(v, doc, false, false, selector.chars())) return tool::handle<element>(m);
  event_behavior request(anchor, anchor, EVT_POPUP_REQUEST, 0);
  // The request starts with the anchor as its source. A handler answers by putting the menu there,
  // so a null or unchanged source means there is none.
  if (v->send_event(request) && request.source() && request.source() != anchor) {
    menu_cache = request.source();
    return menu_cache;
  }
  return tool::handle<element>();
}

element* popup_menu_ctl::menu_current(view* v, element* anchor) {
  tool::handle<element> menu = get_menu(v, anchor);
  return menu ? menu_current_item(v, menu.ptr()) : nullptr;
}

// Does nothing without a menu or when it is already shown. `no_focus` leaves the focus where it is
// and marks the menu itself instead of its first item.
void popup_menu_ctl::show_menu(view* v, element* anchor, bool no_focus, bool) {
  tool::handle<element> menu = get_menu(v, anchor);
  if (!menu || is_shown_popup(menu.ptr())) return;
  prepare_menu(v, anchor, menu.ptr());
  tool::ustring align = attribute_text(anchor, "align-popup");
  uint32_t placement = 2;
  if (align == u"left")
    placement = 23;
  else if (align == u"right")
    placement = 25;
  else if (align == u"top")
    placement = 8;
  (void)v->show_popup(menu.ptr(), anchor, popup_window_type, placement, 0, 0, 1);
  set_initial_current(v, menu.ptr(), no_focus);
  if (!no_focus) (void)v->set_focus(menu.ptr(), 0, true);
}

bool popup_menu_ctl::on_method_call(view* v, element* el, method_params& params) {
  if (params.id != 0) return false;
  show_menu(v, el, false, false);
  return true;
}

// menu_shown stays 1 for 400 ms after the popup starts to go. If a press on the button dismisses
// the menu and the click follows 100 ms later, the flag is still set and the click does not reopen
// it.
bool popup_menu_ctl::on_timer(view*, element*, uint64_t key, int32_t kind) {
  if (kind == timer_kind && key == close_timer) menu_shown = 0;
  return false;
}

bool popup_menu_ctl::on_behavior_event(view* v, element* el, event& evt) {
  if (evt.is_sinking()) return false;
  tool::handle<element> menu = menu_cache;
  // The quiet lookup keeps ordinary events from sending a popup request each time.
  if (!menu) menu = get_menu_quietly(v, el);
  switch (evt.cmd()) {
    case EVT_POPUP_READY:
      if (menu && evt.get_target() == menu.ptr()) menu_shown = 1;
      return false;
    case EVT_POPUP_DISMISSING:
      if (menu && evt.get_target() == menu.ptr()) (void)v->start_timer(el, close_delay_ms, close_timer, timer_kind);
      return false;
    case EVT_MENU_ITEM_CLICK:
      if (menu && is_within(evt.get_target(), menu.ptr())) (void)v->set_focus(el, 0, false);
      return false;
    case EVT_BUTTON_CLICK:
      if (evt.get_target() != el) return false;
      if (menu && is_within(el, menu.ptr())) return true;
      if (!menu_shown) {
        // A fresh opening looks the menu up again, so a requested menu can differ from one opening
        // to the next.
        menu_cache = nullptr;
        show_menu(v, el, false, false);
      }
      return true;
    default: return false;
  }
}

// Repeats the lookups of get_menu without cache or request; a change to the search order has to be
// made in both.
tool::handle<element> popup_menu_ctl::get_menu_quietly(view* v, element* anchor) {
  if (element* m = find_first_element(v, anchor, false, false, tool::wchars(u"popup,menu", 10)))
    return tool::handle<element>(m);
  tool::ustring selector = attribute_text(anchor, "menu");
  if (!selector.is_empty())
    if (document* doc = anchor->get_document())
      return tool::handle<element>(find_first_element(v, doc, false, false, selector.chars()));
  return tool::handle<element>();
}

bool popup_menu_ctl::on_focus(view* v, element* el, event& evt) {
  if (evt.cmd() != 0) return false;
  tool::handle<element> menu = menu_cache ? menu_cache : get_menu_quietly(v, el);
  if (!menu || !is_shown_popup(menu.ptr())) return false;
  element* to = evt.related();
  if (to && to->is_logical_descendant_of(v, menu.ptr(), true)) return false;
  (void)v->close_popup_of(menu.ptr(), false);
  v->stop_timer(menu.ptr(), open_timer, timer_kind);
  v->stop_timer(menu.ptr(), close_timer, timer_kind);
  return false;
}

// ---- popup-selector ----

bool popup_selector_ctl::attach(view* v, element* el) {
  static const int32_t caption_tag = tag("caption");
  element* first = el->first_element_child();
  if (first && first->tag_id() == caption_tag) return true;
  tool::handle<element> caption = element::create(caption_tag);
  // The caption has to be the first child before update_caption runs, because caption_of looks
  // nowhere else.
  el->insert_child(0, caption.ptr(), v);
  update_caption(v, el);
  return true;
}

element* popup_selector_ctl::caption_of(element* el) {
  static const int32_t caption_tag = tag("caption");
  element* first = el->first_element_child();
  return first && first->tag_id() == caption_tag ? first : nullptr;
}

element* popup_selector_ctl::item_with_value(view* v, element* el, const tool::ustring& value) {
  tool::handle<element> menu = get_menu_quietly(v, el);
  if (!menu) return nullptr;
  tool::array<element*> items;
  // Hidden items count as well, since the menu is normally closed when a value is looked up.
  menu_items(v, menu.ptr(), items, false);
  for (element* item : items) {
    tool::ustring text;
    if (item->attributes.try_get(ATTR_VALUE, text) && text == value) return item;
  }
  return nullptr;
}

void popup_selector_ctl::update_caption(view* v, element* el) {
  element* caption = caption_of(el);
  tool::ustring value = el->attributes.get(ATTR_VALUE);
  // Without a value, or without an item carrying it, the caption keeps its present content.
  if (!caption || value.is_empty()) return;
  if (element* item = item_with_value(v, el, value)) {
    caption->copy_children_from(v, item);
    (void)v->add_to_update(el, 5);
  }
}

void popup_selector_ctl::prepare_menu(view* v, element* el, element* menu) {
  menu->state.add(STATE_SYNTHETIC, 0);
  restyle(v, menu);
  // Has to come before the loop below, as it strips STATE_CURRENT from the items and would undo
  // the mark set there.
  prepare_menu_items(v, menu);
  tool::ustring value = el->attributes.get(ATTR_VALUE);
  if (value.is_empty()) return;
  tool::array<element*> items;
  menu_items(v, menu, items, true);
  for (element* item : items) {
    item->state.remove(STATE_CURRENT, 0);
    tool::ustring text;
    if (item->attributes.try_get(ATTR_VALUE, text) && text == value) {
      item->state.add(STATE_CURRENT | STATE_CHECKED, 0);
      item->state.remove(STATE_UNCHECKED, 0);
    }
    restyle(v, item);
  }
}

bool popup_selector_ctl::on_behavior_event(view* v, element* el, event& evt) {
  if (evt.is_sinking()) return false;
  tool::handle<element> menu = get_menu_quietly(v, el);
  if (evt.cmd() == EVT_MENU_ITEM_CLICK && menu && is_within(evt.get_target(), menu.ptr())) {
    element* item = evt.get_target();
    element* caption = caption_of(el);
    tool::ustring text;
    // An item without a value changes nothing, yet the click still counts as handled. Otherwise
    // the attribute and caption are updated before the change event is posted.
    if (evt.source() && caption && item->attributes.try_get(ATTR_VALUE, text) && !text.is_empty()) {
      (void)el->set_attribute(ATTR_VALUE, text.chars(), v);
      caption->copy_children_from(v, item);
      (void)v->add_to_update(el, 5);
      post_event(v, el, el, EVT_BUTTON_STATE_CHANGED, evt.reason());
    }
    return true;
  }
  if (evt.cmd() == EVT_POPUP_READY) {
    if (menu && evt.get_target() == menu.ptr())
      if (element* current = find_first_element(v, menu.ptr(), false, false, tool::wchars(u":current", 8)))
        v->queue_update(current, 0, 1);
    return false;
  }
  return popup_menu_ctl::on_behavior_event(v, el, evt);
}

bool popup_selector_ctl::get_value(view*, element* el, tool::value& out) {
  out = tool::value::parse(el->attributes.get(ATTR_VALUE));
  return true;
}

// Refuses a value that no item carries and leaves the element as it was. Unlike a click on an
// item, it posts no change event.
bool popup_selector_ctl::set_value(view* v, element* el, const tool::value& val) {
  element* caption = caption_of(el);
  const tool::ustring text = val.to_string();
  element* item = caption ? item_with_value(v, el, text) : nullptr;
  if (!item) return false;
  (void)el->set_attribute(ATTR_VALUE, text.chars(), v);
  caption->copy_children_from(v, item);
  (void)v->add_to_update(el, 5);
  return true;
}

// The wider of caption and menu decides: 80 and 140 give 140. Without either one, `out` is left
// untouched.
bool popup_selector_ctl::intrinsic_width(view* v, element* el, int32_t& out) {
  element* caption = caption_of(el);
  tool::handle<element> menu = get_menu_quietly(v, el);
  if (!caption || !menu) return false;
  // FIXME: the menu's max-content width needs a layout query; its laid-out
  // width serves.
  out = std::max(caption->margin_box(v, 0).width(), menu->margin_box(v, 0).width());
  return true;
}

// The name "menu" is also what activate_item looks for when it closes a chain of popups, so the
// two have to stay the same.
void register_menu_behaviors() {
  register_one<menu_bar_ctl>("menu-bar");
  register_one<menu_ctl>("menu");
  register_one<popup_menu_ctl>("popup-menu");
  register_one<popup_selector_ctl>("popup-selector");
}

}  // namespace html::behavior
