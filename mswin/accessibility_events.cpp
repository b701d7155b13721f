// Accessibility notifications of a native window: WinEvents and UI
// Automation events, raised only for the kinds of clients that asked the
// window for its objects.

#include "mswin/accessibility_events.h"

#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/iwindow.h"
#include "html/dom/document.h"
#include "html/view/accessible.h"
#include "html/view/uia_provider.h"
#include "mswin/window.h"
#include "platform/uiautomation.h"
#include "platform/user32.h"
#include "tool/engine_options.h"

namespace mswin {

namespace {

constexpr int32_t uia_structure_changed = 20002, uia_menu_opened = 20003, uia_focus_changed = 20005,
                  uia_async_content_loaded = 20006, uia_menu_closed = 20007, uia_layout_invalidated = 20008,
                  uia_element_selected = 20012, uia_selection_invalidated = 20013, uia_text_changed = 20015,
                  uia_live_region_changed = 20024;
constexpr uint32_t event_system_menu_popup_start = 6, event_system_menu_popup_end = 7,
                   event_object_show = 0x8002, event_object_hide = 0x8003, event_object_focus = 0x8005,
                   event_object_state_change = 0x800A, event_object_value_change = 0x800E,
                   event_object_live_region_changed = 0x8019;
constexpr LONG objid_client = -4;
constexpr int32_t tag_menu = 42;

}  // namespace

// Only the command bits choose the case; the flag bits are masked off first, and the handled flag
// matters to code 23 alone. A code without a case leaves the notice at its zero defaults, which
// send_event takes as nothing to raise. Code 23 without the flag falls through to 4, so
// value-change goes out as a WinEvent first and text-changed follows through UI Automation.
accessibility_notice accessibility_notice_of(uint32_t type, bool target_is_menu) {
  const bool flagged = (type & html::event_handled) != 0;
  accessibility_notice n;
  switch (type & html::event_command_mask) {
    case 2:
    case 5: n = {uia_selection_invalidated, event_object_state_change, false, false}; break;
    case 23:
      if (flagged) break;
      [[fallthrough]];
    case 4: n = {uia_text_changed, event_object_value_change, true, false}; break;
    case 6: n.uia_event = uia_element_selected; break;
    case 8:
      n = {uia_menu_opened, target_is_menu ? event_system_menu_popup_start : event_object_show, false, false};
      break;
    case 9:
      n = {uia_menu_closed, target_is_menu ? event_system_menu_popup_end : event_object_hide, false, false};
      break;
    case 10: n.win_event = event_object_focus; break;
    case 21: n.uia_event = uia_structure_changed; break;
    // uia_event stays 0 here because the UI Automation side must name the element itself:
    // send_event raises it through raise_live_region_changed, not on the window's host provider.
    case 28: n = {0, event_object_live_region_changed, true, true}; break;
    case 144:
    case 145: n.uia_event = uia_layout_invalidated; break;
    case 152: n.uia_event = uia_async_content_loaded; break;
    default: break;
  }
  return n;
}

// The event is raised on the host provider of the native window, so clients learn which window
// changed but not which element. The provider comes with a reference that has to be released here.
void window::raise_uia_event(int32_t event_id) {
  if (!UiaClientsAreListening()) return;
  IRawElementProviderSimple* host = nullptr;
  if (UiaHostProviderFromHwnd(handle(), &host) != S_OK || !host) return;
  (void)UiaRaiseAutomationEvent(host, event_id);
  host->Release();
}

// The element may be shown in a different native window than this one. When pos_in_window finds an
// owning view with a handle, the root provider is built for that handle; otherwise this window's
// handle is used.
void window::raise_live_region_changed(html::element* el) {
  if (!el || !UiaClientsAreListening()) return;
  HWND target = handle();
  gool::point at;
  html::iwindow* own = nullptr;
  if (el->pos_in_window(this, at, own))
    if (auto* own_view = dynamic_cast<html::view*>(own); own_view && own_view->get_hwnd())
      target = reinterpret_cast<HWND>(own_view->get_hwnd());
  html::document* doc = el->get_document();
  if (!doc) return;
  // The element's own provider, under a root provider of its window and
  // document, is the one clients hear of.
  html::accessible_root_provider* root_provider = html::accessible_root_provider::create(target, doc);
  // Both create calls hand over a reference, and both are given back once the event is raised, the
  // element's provider before the root it was built on.
  html::accessible_vorlix_provider* provider = html::accessible_vorlix_provider::create(root_provider, el);
  (void)UiaRaiseAutomationEvent(provider, uia_live_region_changed);
  provider->Release();
  root_provider->Release();
}

// The element's uid travels as the child id of the WinEvent. Nothing is sent while msaa_used is
// unset, which is the state until on_get_object has been asked for an object.
void window::notify_win_event(uint32_t event, html::element* el) {
  if (el && is_used(msaa_used)) NotifyWinEvent(event, handle(), objid_client, el->uid());
}

// Notices go out before the base class dispatches the event, and they never change its result.
bool window::send_event(html::event_behavior& evt) {
  html::element* target = evt.target.ptr();
  if (target && hwnd && (is_used(msaa_used) || is_used(uia_used))) {
    const accessibility_notice n = accessibility_notice_of(evt.type, target->tag_id() == tag_menu);
    // The live setting is queried only for codes that can concern a live region. With code 28 on
    // an element whose setting is 0, `live` is false: the first WinEvent is held back, uia_event
    // is 0, and the last line is skipped because win_event_first is set, so nothing is raised at
    // all.
    const bool live = n.live_region && target->accessible_live_setting(this) != 0;
    if (n.win_event_first && (!n.live_region || live)) notify_win_event(n.win_event, target);
    if (n.uia_event && is_used(uia_used)) raise_uia_event(n.uia_event);
    if (live && is_used(uia_used)) raise_live_region_changed(target);
    if (!n.win_event_first && n.win_event) notify_win_event(n.win_event, target);
  }
  return vjs::xview::send_event(evt);
}

void window::raise_focus_notices(html::element* el, bool with_win_event) {
  if (is_used(uia_used)) raise_uia_event(uia_focus_changed);
  if (with_win_event && el) notify_win_event(event_object_focus, el);
}

// `keep` doubles as the switch for the WinEvent: without it only the UI Automation focus event is
// raised.
void window::close_popup_on_blur(html::element* el, bool keep) {
  raise_focus_notices(el, keep);
  // The view still closes a popup that focus left: keyboard moves would
  // otherwise leave it open.
  vjs::xview::close_popup_on_blur(el, keep);
}

void window::on_accessibility_event(html::element* el) { raise_focus_notices(el, true); }

LRESULT return_uia_root(HWND h, WPARAM wparam, LPARAM lparam, html::element* root) {
  html::accessible_root_provider* provider = html::accessible_root_provider::create(h, root);
  const LRESULT result = UiaReturnRawElementProvider(h, wparam, lparam, provider);
  provider->Release();
  return result;
}

// The object id is compared as a 32-bit LONG, since the upper half of a 64-bit lparam may or may
// not carry the sign; cut to 32 bits, both forms of -4 match. `handled` stays false on every
// refusal, so the caller can tell a refusal from an answer.
LRESULT window::on_get_object(WPARAM wparam, LPARAM lparam, bool& handled) {
  handled = false;
  tool::cs_guard guard(lock);
  if (LONG(lparam) == UiaRootObjectId) {
    // Automation clients are served when the process option asks for it.
    if (vorlix::engine_option_value(vorlix::OPTION_UI_AUTOMATION) == 0 || !root) return 0;
    // Set only after the option and root checks pass, so a refused automation client doesn't
    // switch on the UI Automation events.
    uia_used = 1;
    handled = true;
    return return_uia_root(handle(), wparam, lparam, root.ptr());
  }
  // Set before the object id is examined: a request for another object id is declined below, yet
  // it still turns WinEvents on.
  msaa_used = 1;
  if (LONG(lparam) != objid_client || !root) return 0;
  html::accessible* object = html::accessible::create(root.ptr());
  LRESULT result = LresultFromObject(IID_IAccessible, wparam, object);
  // LresultFromObject needs COM on this thread. If it reports that COM is not initialized, OLE is
  // started, the fact is recorded in ole_initialized, and the call is repeated once.
  if (result == LRESULT(CO_E_NOTINITIALIZED)) {
    (void)OleInitialize(nullptr);
    ole_initialized = true;
    result = LresultFromObject(IID_IAccessible, wparam, object);
  }
  object->Release();
  handled = true;
  return result;
}

}  // namespace mswin
