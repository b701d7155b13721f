#include "html/view/accessible.h"

#include <cstdlib>

#include "html/dom/ctl.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/iwindow.h"
#include "html/dom/known_names.h"
#include "html/dom/names.h"
#include "html/dom/ui_state.h"
#include "html/dom/view.h"
#include "html/view/accessible_support.h"
#include "platform/user32.h"
#include "tool/mutex.h"

namespace html {

using namespace a11y;

namespace {

constexpr int32_t tag_menu = 42;
// Kinds whose inner structure clients never see.
bool is_leaf_kind(int32_t kind) {
  switch (kind) {
    case 2: case 3: case 5: case 6: case 7: case 11: case 13: case 39: return true;
    default: return false;
  }
}

bool owns_child_window(element* el, view* v) {
  iwindow* w = el->owned_window(v);
  return w && w->get_window_type() == iwindow::CHILD;
}

void set_i4(VARIANT* out, LONG v) {
  out->vt = VT_I4;
  out->lVal = v;
}

void set_dispatch(VARIANT* out, IDispatch* d) {
  out->vt = VT_DISPATCH;
  out->pdispVal = d;
}

LONG role_by_kind(int32_t kind) {
  switch (kind) {
    case 2: case 3: case 11: case 12: case 13: case 16: case 17: return ROLE_SYSTEM_TEXT;
    case 5: return ROLE_SYSTEM_PUSHBUTTON;
    case 6: return ROLE_SYSTEM_CHECKBUTTON;
    case 7: return ROLE_SYSTEM_RADIOBUTTON;
    case 8: case 9: return ROLE_SYSTEM_LIST;
    case 10: return ROLE_SYSTEM_COMBOBOX;
    case 14: return ROLE_SYSTEM_PROGRESSBAR;
    case 15: return ROLE_SYSTEM_SLIDER;
    case 18: return ROLE_SYSTEM_SCROLLBAR;
    case 26: return ROLE_SYSTEM_LINK;
    case 28: return ROLE_SYSTEM_MENUBAR;
    case 29: return ROLE_SYSTEM_MENUPOPUP;
    case 30: return ROLE_SYSTEM_BUTTONDROPDOWN;
    case 31: case 32: return ROLE_SYSTEM_PANE;
    case 33: return ROLE_SYSTEM_TOOLTIP;
    default: return 0;
  }
}

LONG role_by_name(const tool::ustring& role, bool legacy) {
  static const struct {
    const char16_t* name;
    LONG role;
  } names[] = {{u"option", ROLE_SYSTEM_LISTITEM},     {u"statusbar", ROLE_SYSTEM_STATUSBAR},
               {u"toolbar", ROLE_SYSTEM_TOOLBAR},     {u"panel", ROLE_SYSTEM_PANE},
               {u"group", ROLE_SYSTEM_GROUPING},      {u"menu-item", ROLE_SYSTEM_MENUITEM},
               {u"dialog", ROLE_SYSTEM_DIALOG},       {u"page-tab", ROLE_SYSTEM_PAGETAB},
               {u"page-tab-list", ROLE_SYSTEM_PAGETABLIST}, {u"window-caption", ROLE_SYSTEM_TITLEBAR},
               {u"window", ROLE_SYSTEM_WINDOW}};
  // The legacy pattern knows no window roles.
  for (const auto& n : names)
    if (role.chars() == tool::wchars(n.name)) return legacy && (n.role == ROLE_SYSTEM_TITLEBAR || n.role == ROLE_SYSTEM_WINDOW) ? 0 : n.role;
  return 0;
}

LONG role_by_tag(element* el, bool legacy) {
  const element* parent = el->parent_element();
  const int32_t tag = el->tag_id();
  if (legacy && (tag == TAG_HTML || tag == TAG_BODY)) return 0;
  switch (tag) {
    case TAG_UL: case TAG_OL: case known::tag_dl: return ROLE_SYSTEM_LIST;
    case tag_menu: return ROLE_SYSTEM_MENUPOPUP;
    case TAG_DD: case TAG_DT: case TAG_OPTION: return ROLE_SYSTEM_LISTITEM;
    case TAG_LI: return parent && parent->tag_id() == tag_menu ? ROLE_SYSTEM_MENUITEM : ROLE_SYSTEM_LISTITEM;
    case TAG_IMG: return ROLE_SYSTEM_GRAPHIC;
    case TAG_HTML: return parent ? ROLE_SYSTEM_PANE : ROLE_SYSTEM_CLIENT;
    case TAG_BODY: case TAG_TABLE: case known::tag_fieldset: case known::tag_iframe: return ROLE_SYSTEM_PANE;
    case TAG_TD: case TAG_TH: return ROLE_SYSTEM_CELL;
    case TAG_TBODY: case TAG_THEAD: case TAG_TFOOT: return ROLE_SYSTEM_TABLE;
    case known::tag_tr: return ROLE_SYSTEM_ROW;
    case known::tag_popup: return ROLE_SYSTEM_DIALOG;
    default: return 0;
  }
}

// Resolves the child id and answers the text `read` finds for it, under
// the lock; S_FALSE when it finds none.
template <typename Read>
HRESULT answer_text(const accessible& object, const VARIANT& child, BSTR* out, Read read) {
  element* el = nullptr;
  if (HRESULT hr = object.resolve(child, el); hr != S_OK) return hr;
  if (!out) return E_POINTER;
  accessible_lock hold(object.target());
  tool::ustring text;
  if (!read(el, text)) return S_FALSE;
  *out = to_bstr(text);
  return S_OK;
}

}  // namespace

namespace {

LONG role_of(element* el, bool legacy) {
  view* v = el ? el->get_view() : nullptr;
  if (!v) return 0;
  accessible_lock hold(el);
  if (!legacy && owns_child_window(el, v)) return ROLE_SYSTEM_WINDOW;
  if (LONG r = role_by_kind(el->control_type_for_view(v))) return r;
  tool::ustring text;
  if (attribute_text(el, ATTR_HREF, text)) return ROLE_SYSTEM_LINK;
  const element* parent = el->parent_element();
  if (el->tag_id() == TAG_LI && parent && const_cast<element*>(parent)->control_type_for_view(v) == 29)
    return ROLE_SYSTEM_MENUITEM;
  if (attribute_text(el, known::attr_role, text))
    if (LONG r = role_by_name(text, legacy)) return r;
  if (el->state.has_low(STATE_POPUP)) return ROLE_SYSTEM_MENUPOPUP;
  if (LONG r = role_by_tag(el, legacy)) return r;
  if (has_text(el)) return ROLE_SYSTEM_STATICTEXT;
  return legacy ? ROLE_SYSTEM_PANE : ROLE_SYSTEM_GROUPING;
}

}  // namespace

LONG accessible_role_of(element* el) { return role_of(el, false); }
LONG legacy_role_of(element* el) { return role_of(el, true); }

LONG accessible_state_of(element* el) {
  view* v = el ? el->get_view() : nullptr;
  if (!v) return 0;
  accessible_lock hold(el);
  uint64_t bits = el->state.low;
  for (tool::handle<ctl> b = el->behaviors, after = next_of(b); b; b = after, after = next_of(b))
    if (b->accessible_state(v, el, bits)) break;
  static const struct {
    uint32_t bit;
    LONG state;
  } map[] = {{STATE_LINK, STATE_SYSTEM_LINKED},
             {STATE_ACTIVE, STATE_SYSTEM_PRESSED},
             {STATE_FOCUS, STATE_SYSTEM_FOCUSED},
             {STATE_VISITED, STATE_SYSTEM_TRAVERSED},
             {STATE_CURRENT, STATE_SYSTEM_SELECTED | STATE_SYSTEM_FOCUSED},
             {STATE_CHECKED, STATE_SYSTEM_CHECKED},
             {STATE_READONLY, STATE_SYSTEM_READONLY},
             {STATE_EXPANDED, STATE_SYSTEM_EXPANDED},
             {STATE_COLLAPSED, STATE_SYSTEM_COLLAPSED}};
  LONG out = 0;
  for (const auto& m : map)
    if (uint32_t(bits) & m.bit) out |= m.state;
  if (is_unavailable(el)) out |= STATE_SYSTEM_UNAVAILABLE;
  if (el->focus_tab_index(v)) out |= STATE_SYSTEM_FOCUSABLE;
  if (el->control_type() == 10) out |= STATE_SYSTEM_HASPOPUP;
  if (!el->is_visible_chain(v, nullptr)) out |= STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN;
  const int32_t live = el->accessible_live_setting(v);
  if (live == 1) out |= STATE_SYSTEM_ALERT_MEDIUM;
  if (live == 2) out |= STATE_SYSTEM_ALERT_HIGH;
  return out;
}

tool::ustring accessible_shortcut_text(tool::wchars key) {
  tool::ustring out;
  if (key.empty()) return out;
  if (key[0] == u'^') {
    out = tool::ustring(u"Ctrl+");
    out += key.substr(1);
  } else if (key[0] == u'_') {
    out = tool::ustring(u"Shift+");
    out += key.substr(1);
  } else if (key[0] == u'!') {
    out = tool::ustring(key);
  } else {
    out = tool::ustring(u"Alt+");
    out += key;
  }
  return out;
}

// ---- the base ----

accessible_base::accessible_base(node* n) : node_(n) {}
accessible_base::~accessible_base() = default;

HRESULT accessible_base::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IAccessible) {
    *out = static_cast<IAccessible*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG accessible_base::Release() {
  const int32_t left = --count_;
  if (left == 0) delete this;
  return ULONG(left);
}

HRESULT accessible_base::GetTypeInfoCount(UINT* out) {
  if (out) *out = 0;
  return S_OK;
}

HRESULT accessible_base::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* out) {
  if (out) *out = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

accessible_base* accessible_for_node(node* n) {
  if (!n) return nullptr;
  if (n->is_element()) return accessible::create(static_cast<element*>(n));
  if (n->is_text()) return accessible_text_node::create(n);
  return nullptr;
}

// ---- elements ----

accessible::accessible(element* el) : accessible_base(el) {}
accessible* accessible::create(element* el) { return el ? new accessible(el) : nullptr; }
element* accessible::target() const { return static_cast<element*>(node_.ptr()); }

HRESULT accessible::resolve(const VARIANT& child, element*& out) const {
  out = nullptr;
  if (child.vt != VT_I4) return E_INVALIDARG;
  const LONG id = child.lVal;
  if (id < -1000) {
    out = target()->find_element_by_uid(id);
    return out ? S_OK : S_FALSE;
  }
  if (id == CHILDID_SELF) {
    out = target();
    return S_OK;
  }
  tool::array<tool::handle<node>> children;
  (void)target()->accessible_children(children);
  if (id < 1 || id > children.length()) return E_INVALIDARG;
  node* n = children[id - 1].ptr();
  if (!n->is_element()) return S_FALSE;
  out = static_cast<element*>(n);
  return S_OK;
}

HRESULT accessible::get_accParent(IDispatch** out) {
  if (!out) return E_POINTER;
  view* v = target()->get_view();
  if (!v) return S_FALSE;
  if (element* parent = target()->owner_or_parent(v)) {
    *out = accessible::create(parent);
    return S_OK;
  }
  HWND h = reinterpret_cast<HWND>(v->get_hwnd());
  if (target()->is_document() && h && IsWindow(h))
    return AccessibleObjectFromWindow(GetDesktopWindow(), DWORD(OBJID_CLIENT), IID_IAccessible,
                                      reinterpret_cast<void**>(out));
  *out = nullptr;
  return S_FALSE;
}

HRESULT accessible::get_accChildCount(LONG* out) {
  if (!out) return E_POINTER;
  view* v = target()->get_view();
  if (!v) return S_FALSE;
  accessible_lock hold(target());
  if (is_leaf_kind(target()->control_type_for_view(v))) {
    *out = 0;
    return S_OK;
  }
  tool::array<tool::handle<node>> children;
  (void)target()->accessible_children(children);
  *out = children.length();
  return S_OK;
}

HRESULT accessible::get_accChild(VARIANT child, IDispatch** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (child.vt != VT_I4) return E_INVALIDARG;
  node* n = nullptr;
  if (child.lVal < -1000) {
    n = target()->find_by_uid(child.lVal);
  } else if (child.lVal == CHILDID_SELF) {
    n = target();
  } else {
    tool::array<tool::handle<node>> children;
    (void)target()->accessible_children(children);
    if (child.lVal < 1 || child.lVal > children.length()) return E_INVALIDARG;
    n = children[child.lVal - 1].ptr();
    *out = accessible_for_node(n);
    return S_OK;
  }
  if (!n) return S_FALSE;
  view* v = target()->get_view();
  if (n->is_element() && v && owns_child_window(static_cast<element*>(n), v)) {
    // A child window answers for itself.
    if (auto* own = dynamic_cast<view*>(static_cast<element*>(n)->owned_window(v)))
      (void)AccessibleObjectFromWindow(reinterpret_cast<HWND>(own->get_hwnd()), OBJID_WINDOW, IID_IAccessible,
                                       reinterpret_cast<void**>(out));
    return S_OK;
  }
  *out = accessible_for_node(n);
  return S_OK;
}

HRESULT accessible::get_accName(VARIANT child, BSTR* out) {
  return answer_text(*this, child, out, [](element* el, tool::ustring& text) {
    view* v = el->get_view();
    return (v && el->accessible_name(v, text) && !text.is_empty()) || attribute_text(el, known::attr_title, text);
  });
}

HRESULT accessible::get_accDescription(VARIANT child, BSTR* out) {
  return answer_text(*this, child, out, [](element* el, tool::ustring& text) {
    view* v = el->get_view();
    return (v && el->accessible_description(v, text)) || attribute_text(el, known::attr_alt, text) ||
           attribute_text(el, known::attr_title, text);
  });
}

HRESULT accessible::get_accValue(VARIANT child, BSTR* out) {
  return answer_text(*this, child, out, [](element* el, tool::ustring& text) {
    view* v = el->get_view();
    if (!v) return false;
    const int32_t kind = el->control_type_for_view(v);
    return kind != 0 && kind != 5 && el->accessible_value(v, text);
  });
}

HRESULT accessible::get_accRole(VARIANT child, VARIANT* out) {
  element* el = nullptr;
  if (HRESULT hr = resolve(child, el); hr != S_OK) return hr;
  if (!out) return E_POINTER;
  set_i4(out, accessible_role_of(el));
  return S_OK;
}

HRESULT accessible::get_accState(VARIANT child, VARIANT* out) {
  element* el = nullptr;
  if (HRESULT hr = resolve(child, el); hr != S_OK) return hr;
  if (!out) return E_POINTER;
  if (!el->get_view()) return S_FALSE;
  set_i4(out, accessible_state_of(el));
  return S_OK;
}

HRESULT accessible::get_accKeyboardShortcut(VARIANT child, BSTR* out) {
  return answer_text(*this, child, out, [](element* el, tool::ustring& text) {
    tool::ustring key;
    if (!attribute_named(el, "accesskey", key)) return false;
    text = accessible_shortcut_text(key.chars());
    return true;
  });
}

HRESULT accessible::get_accFocus(VARIANT* out) {
  if (!out) return E_POINTER;
  view* v = target()->get_view();
  element* f = v ? v->focus.ptr() : nullptr;
  if (!f || !f->is_logical_descendant_of(v, target(), true)) return S_FALSE;
  element* selected = f->accessible_selection(v);
  if (!selected) return S_FALSE;
  if (selected == target()) set_i4(out, CHILDID_SELF);
  else set_dispatch(out, accessible::create(selected));
  return S_OK;
}

HRESULT accessible::accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) {
  element* el = nullptr;
  if (HRESULT hr = resolve(child, el); hr != S_OK) return hr;
  if (!left || !top || !width || !height) return E_POINTER;
  accessible_lock hold(target());
  view* v = el->get_view();
  if (!v || !el->is_visible_chain(v, nullptr)) return S_FALSE;
  const gool::rect box = el->box_rect(v);
  const gool::point at = el->screen_pos(v);
  *left = at.x;
  *top = at.y;
  *width = std::abs(box.right - box.left);
  *height = std::abs(box.bottom - box.top);
  return S_OK;
}

HRESULT accessible::accNavigate(LONG direction, VARIANT start, VARIANT* out) {
  if (!out) return E_POINTER;
  element* el = nullptr;
  if (HRESULT hr = resolve(start, el); hr != S_OK) return hr == S_FALSE ? S_FALSE : E_INVALIDARG;
  view* v = el->get_view();
  node* found = v ? el->accessible_navigate(v, direction) : nullptr;
  if (!found || !found->is_element()) {
    out->vt = VT_EMPTY;
    return S_FALSE;
  }
  set_dispatch(out, accessible::create(static_cast<element*>(found)));
  return S_OK;
}

HRESULT accessible::accHitTest(LONG x, LONG y, VARIANT* out) {
  if (!out) return E_POINTER;
  view* v = target()->get_view();
  if (!v) return S_FALSE;
  out->vt = VT_EMPTY;
  if (!target()->is_visible_chain(v, nullptr)) return S_FALSE;
  const gool::point origin = target()->screen_pos(v);
  const gool::rect box = target()->border_box(v, element::space_view);
  element* found = v->element_at(gool::point(x - origin.x + box.left, y - origin.y + box.top));
  if (found && found != target() && found->is_logical_descendant_of(v, target(), false))
    set_dispatch(out, accessible::create(found));
  else
    set_i4(out, CHILDID_SELF);
  return S_OK;
}

HRESULT accessible::accDoDefaultAction(VARIANT child) {
  element* el = nullptr;
  if (HRESULT hr = resolve(child, el); hr != S_OK) return hr;
  accessible_lock hold(target());
  return accessible_default_action(el->get_view(), el) ? S_OK : S_FALSE;
}

bool accessible_default_action(view* v, element* el) {
  if (!v || !el) return false;
  tool::handle<element> hold(el);
  event_behavior evt(el, el, default_action_event, 0);
  return v->send_event(evt);
}

// ---- text nodes ----

accessible_text_node* accessible_text_node::create(node* text) { return text ? new accessible_text_node(text) : nullptr; }

HRESULT accessible_text_node::get_accParent(IDispatch** out) {
  if (!out) return E_POINTER;
  element* parent = node_->parent_element();
  *out = parent ? accessible::create(parent) : nullptr;
  return parent ? S_OK : S_FALSE;
}

HRESULT accessible_text_node::get_accChildCount(LONG* out) {
  if (!out) return E_POINTER;
  *out = 0;
  return S_OK;
}

HRESULT accessible_text_node::get_accChild(VARIANT child, IDispatch** out) {
  if (child.vt != VT_I4) return E_INVALIDARG;
  if (out) *out = nullptr;
  return S_FALSE;
}

HRESULT accessible_text_node::get_accName(VARIANT, BSTR* out) {
  if (!out) return E_POINTER;
  tool::wchars text = node_->text_chars();
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xA0; };
  while (!text.empty() && blank(text[0])) text = text.substr(1);
  while (!text.empty() && blank(text[text.size() - 1])) text = text.substr(0, text.size() - 1);
  *out = to_bstr(tool::ustring(text));
  return S_OK;
}

HRESULT accessible_text_node::get_accRole(VARIANT, VARIANT* out) {
  if (!out) return E_POINTER;
  set_i4(out, ROLE_SYSTEM_STATICTEXT);
  return S_OK;
}

HRESULT accessible_text_node::get_accState(VARIANT child, VARIANT* out) {
  if (!out || child.vt != VT_I4 || child.lVal != CHILDID_SELF) return S_FALSE;
  set_i4(out, 0);
  return S_OK;
}

HRESULT accessible_text_node::accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) {
  if (child.vt != VT_I4 || child.lVal != CHILDID_SELF || !left || !top || !width || !height) return S_FALSE;
  element* parent = node_->parent_element();
  view* v = parent ? parent->get_view() : nullptr;
  if (!v || !parent->is_visible_chain(v, nullptr)) return S_FALSE;
  const gool::rect box = node_->box_rect(v), parent_box = parent->box_rect(v);
  const gool::point at = parent->screen_pos(v);
  *left = at.x + box.left - parent_box.left;
  *top = at.y + box.top - parent_box.top;
  *width = std::abs(box.right - box.left);
  *height = std::abs(box.bottom - box.top);
  return S_OK;
}

HRESULT accessible_text_node::accHitTest(LONG, LONG, VARIANT* out) {
  if (!out) return E_POINTER;
  set_i4(out, CHILDID_SELF);
  return S_OK;
}

}  // namespace html
