// UI Automation providers: the window's root, element providers and the
// control-pattern objects, answering from the live tree.

#include "html/view/uia_provider.h"

#include <cmath>
#include <cstdlib>

#include "html/dom/ctl.h"
#include "html/dom/known_names.h"
#include "html/view/accessible.h"
#include "html/view/accessible_support.h"
#include "platform/user32.h"

namespace html {

using namespace a11y;

namespace {

constexpr int32_t tag_menu = 42;
// A VARIANT_BOOL spells true as -1, all bits set, so a plain 1 would not compare equal to it.
constexpr VARIANT_BOOL variant_true = -1;

enum : int {
  UIA_InvokePatternId = 10000,
  UIA_ValuePatternId = 10002,
  UIA_SelectionItemPatternId = 10010,
  UIA_TogglePatternId = 10015,
  UIA_ScrollItemPatternId = 10017,
  UIA_LegacyIAccessiblePatternId = 10018,
};

void set_bool(VARIANT* out, bool on) {
  out->vt = VT_BOOL;
  out->boolVal = on ? variant_true : 0;
}
void set_i4(VARIANT* out, LONG v) {
  out->vt = VT_I4;
  out->lVal = v;
}
// A non-empty text as a string; an empty one leaves the variant empty.
void set_text(VARIANT* out, const tool::ustring& text) {
  if (text.is_empty()) return;
  out->vt = VT_BSTR;
  out->bstrVal = to_bstr(text);
}

// Answers 0 for a null element and for one that is in no view. The supports_ functions accept no
// 0, so a detached element is offered none of the patterns that depend on its kind.
int32_t kind_of(element* el) {
  view* v = el ? el->get_view() : nullptr;
  return v ? el->control_type_for_view(v) : 0;
}

// Several kinds may share one control type: 2, 3, 11, 12 and 13 all give 50004. The 0 for an
// unlisted kind is not a type; it sends uia_control_type_of on to its next source.
int32_t type_by_kind(int32_t kind) {
  switch (kind) {
    case 2: case 3: case 11: case 12: case 13: return 50004;
    case 5: return 50000;
    case 6: return 50002;
    case 7: return 50013;
    case 8: case 9: return 50007;
    case 10: return 50003;
    case 14: return 50012;
    case 15: return 50015;
    case 16: case 17: return 50020;
    case 18: return 50014;
    case 26: return 50005;
    case 28: return 50010;
    case 29: return 50009;
    case 30: return 50011;
    case 31: case 32: return 50033;
    case 33: return 50022;
    default: return 0;
  }
}

// Looks the role up by comparing it with each name in turn; an unknown role gives 0, so the caller
// goes on to the state and the tag.
int32_t type_by_role(const tool::ustring& role) {
  static const struct {
    const char16_t* name;
    int32_t type;
  } names[] = {{u"option", 50007}, {u"statusbar", 50017}, {u"toolbar", 50021},     {u"panel", 50033},
               {u"group", 50026},  {u"menu-item", 50011}, {u"dialog", 50032},      {u"page-tab", 50019},
               {u"page-tab-list", 50018}};
  for (const auto& n : names)
    if (role.chars() == tool::wchars(n.name)) return n.type;
  return 0;
}

int32_t type_by_tag(element* el) {
  const element* parent = el->parent_element();
  switch (el->tag_id()) {
    case TAG_UL: case TAG_OL: case known::tag_dl: return 50008;
    case tag_menu: return 50009;
    case TAG_DD: case TAG_DT: case TAG_OPTION: return 50007;
    // A list item depends on its direct parent: 50011 under the menu tag, 50007 elsewhere and also
    // when it has no parent.
    case TAG_LI: return parent && parent->tag_id() == tag_menu ? 50011 : 50007;
    case TAG_IMG: return 50006;
    case TAG_TABLE: case known::tag_fieldset: case known::tag_iframe: return 50033;
    case TAG_TD: case TAG_TH: return 50020;
    case TAG_TBODY: case TAG_THEAD: case TAG_TFOOT: return 50036;
    case known::tag_tr: return 50026;
    case known::tag_popup: return 50032;
    default: return 0;
  }
}

// ---- pattern objects ----

template <typename Interface, const IID& iid>
class pattern : public Interface {
 public:
  // Answers for IUnknown and the one interface the template was made for. Success adds a reference
  // that the client must release; a refusal nulls the result, so no stale pointer is left behind.
  HRESULT QueryInterface(REFIID asked, void** out) override {
    if (!out) return E_POINTER;
    if (asked == IID_IUnknown || asked == iid) {
      *out = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ULONG(++count_); }
  ULONG Release() override {
    // The new count is kept in a local because the object may be gone after the next line, and
    // count_ could no longer be read for the return value.
    const int32_t n = --count_;
    if (n == 0) delete this;
    return ULONG(n);
  }

 protected:
  explicit pattern(element* el) : element_(el) {}
  virtual ~pattern() = default;
  element* target() const { return element_.ptr(); }
  // Asked anew on each call: the handle keeps the element alive while a client holds the pattern,
  // but the element may have left its view meanwhile. Null then makes most methods below give up
  // early.
  view* target_view() const { return element_ ? element_->get_view() : nullptr; }

 private:
  // Starts at 1, the reference that belongs to whoever receives the new object. That is why
  // GetPatternProvider hands objects out without calling AddRef.
  std::atomic<int32_t> count_{1};
  tool::handle<element> element_;
};

class invoke_provider final : public pattern<IInvokeProvider, IID_IInvokeProvider> {
 public:
  explicit invoke_provider(element* el) : pattern(el) {}
  HRESULT Invoke() override {
    view* v = target_view();
    if (!v) return S_FALSE;
    method_params params;
    params.id = 0;
    // The behavior method gets the first chance. Only when that call answers false, and the
    // element can take focus, is the focus set instead.
    if (!target()->call_behavior_method(v, params) && target()->focus_tab_index(v))
      (void)v->set_focus(target(), 0, false);
    return S_OK;
  }
};

class value_provider final : public pattern<IValueProvider, IID_IValueProvider> {
 public:
  explicit value_provider(element* el) : pattern(el) {}
  HRESULT SetValue(LPCWSTR text) override {
    // A null text becomes an empty range, so the length is never measured on a null pointer. The
    // kinds that refuse a new value are sorted out in uia_set_value_text.
    uia_set_value_text(target(), text ? tool::wchars(text, int32_t(std::char_traits<char16_t>::length(text)))
                                      : tool::wchars());
    return S_OK;
  }
  // A null from uia_value_text becomes S_FALSE. A string that is returned belongs to the client,
  // which frees it.
  HRESULT get_Value(BSTR* out) override {
    if (!out) return E_POINTER;
    *out = uia_value_text(target());
    return *out ? S_OK : S_FALSE;
  }
  HRESULT get_IsReadOnly(BOOL* out) override {
    if (!out) return E_POINTER;
    *out = target()->state.has_low(STATE_READONLY) ? TRUE : FALSE;
    return S_OK;
  }
};

class toggle_provider final : public pattern<IToggleProvider, IID_IToggleProvider> {
 public:
  explicit toggle_provider(element* el) : pattern(el) {}
  // The result is set to off before anything can fail, so the S_FALSE paths leave a defined state
  // too. A boolean value gives on or off, and an integer gives on for 1, indeterminate for 2 and
  // off for the rest. A value of another type falls back on the element's checked state.
  HRESULT get_ToggleState(int* out) override {
    if (!out) return E_POINTER;
    *out = ToggleState_Off;
    view* v = target_view();
    if (!v) return S_FALSE;
    accessible_lock hold(target());
    tool::value value;
    if (!target()->get_value_via_view(v, value, false)) return S_FALSE;
    if (value.is_bool()) {
      *out = value.get_int() != 0 ? ToggleState_On : ToggleState_Off;
    } else if (value.is_int()) {
      const int32_t n = value.get_int();
      if (n == 1) *out = ToggleState_On;
      if (n == 2) *out = ToggleState_Indeterminate;
    } else if (target()->state.has_low(STATE_CHECKED)) {
      *out = ToggleState_On;
    }
    return S_OK;
  }
  HRESULT Toggle() override {
    int state = ToggleState_Off;
    // On and indeterminate both turn off.
    if (get_ToggleState(&state) == S_OK)
      if (view* v = target_view())
        (void)target()->set_value_via_view(v, tool::value::from_bool(state == ToggleState_Off), false);
    return S_OK;
  }
};

class scrollitem_provider final : public pattern<IScrollItemProvider, IID_IScrollItemProvider> {
 public:
  explicit scrollitem_provider(element* el) : pattern(el) {}
  HRESULT ScrollIntoView() override {
    view* v = target_view();
    if (!v) return S_FALSE;
    // The request is handed to the view, so S_OK says that it was passed on, not that the element
    // has already moved.
    v->queue_update(target(), 1, 2);
    return S_OK;
  }
};

class selection_item_provider final : public pattern<ISelectionItemProvider, IID_ISelectionItemProvider> {
 public:
  selection_item_provider(element* el, accessible_vorlix_provider* maker) : pattern(el), maker_(maker) {
    // maker_ is a raw pointer. This reference, given back in the destructor, keeps the element
    // provider valid for get_SelectionContainer even after the client has released its own.
    maker_->AddRef();
  }
  ~selection_item_provider() override { maker_->Release(); }
  HRESULT Select() override { return S_OK; }
  HRESULT AddToSelection() override { return S_OK; }
  HRESULT RemoveFromSelection() override { return S_OK; }
  HRESULT get_IsSelected(BOOL* out) override {
    if (!out) return E_POINTER;
    *out = FALSE;
    if (!target_view()) return S_FALSE;
    // The kind is read again rather than remembered from when the pattern was handed out, as a
    // client may hold this object for long. A kind other than 6 or 7 leaves FALSE with S_FALSE.
    const int32_t kind = kind_of(target());
    if (kind != 6 && kind != 7) return S_FALSE;
    *out = target()->state.has_low(STATE_CHECKED) ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT get_SelectionContainer(IRawElementProviderSimple** out) override {
    if (!out) return E_POINTER;
    return maker_->QueryInterface(IID_IRawElementProviderSimple, reinterpret_cast<void**>(out));
  }

 private:
  accessible_vorlix_provider* maker_;
};

// Offers the older accessibility properties from the same live element. It only reads: selecting,
// the default action and setting a value are all declined with S_FALSE.
class legacy_iaccessible_provider final : public pattern<ILegacyIAccessibleProvider, IID_ILegacyIAccessibleProvider> {
 public:
  explicit legacy_iaccessible_provider(element* el) : pattern(el) {}
  HRESULT Select(LONG) override { return S_FALSE; }
  HRESULT DoDefaultAction() override { return S_FALSE; }
  HRESULT SetValue(LPCWSTR) override { return S_FALSE; }
  HRESULT GetIAccessible(IAccessible** out) override {
    if (!out) return E_POINTER;
    *out = accessible::create(target());
    return S_OK;
  }
  HRESULT get_ChildId(int* out) override {
    if (!out) return E_POINTER;
    *out = target()->uid();
    return S_OK;
  }
  HRESULT get_Name(BSTR* out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    view* v = target_view();
    if (!v) return S_OK;
    accessible_lock hold(target());
    tool::ustring text;
    // The order of the two tests is the precedence: the title attribute is read only when the
    // element gives no accessible name. With neither, the client gets null and S_FALSE, while an
    // element in no view gave null and S_OK above.
    if (target()->accessible_name(v, text) || attribute_text(target(), known::attr_title, text)) {
      *out = to_bstr(text);
      return S_OK;
    }
    return S_FALSE;
  }
  HRESULT get_Value(BSTR* out) override {
    if (!out) return E_POINTER;
    *out = uia_value_text(target());
    return *out ? S_OK : S_FALSE;
  }
  HRESULT get_Description(BSTR* out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    view* v = target_view();
    accessible_lock hold(target());
    tool::ustring text;
    // Unlike get_Name this goes on without a view: a null v skips only accessible_description, and
    // the alt and then the title attribute are still tried.
    if ((v && target()->accessible_description(v, text)) || attribute_text(target(), known::attr_alt, text) ||
        attribute_text(target(), known::attr_title, text)) {
      *out = to_bstr(text);
      return S_OK;
    }
    return S_FALSE;
  }
  HRESULT get_Role(DWORD* out) override {
    if (!out) return E_POINTER;
    *out = DWORD(legacy_role_of(target()));
    return S_OK;
  }
  HRESULT get_State(DWORD* out) override {
    if (!out) return E_POINTER;
    view* v = target_view();
    if (!v) return S_FALSE;
    accessible_lock hold(target());
    element* el = target();
    // Each row turns one bit of the element's low state word into the bits reported to the client.
    // Rows add up: an element with 0x1 and 0x4 set gives 0x400000 | 0x8 = 0x400008.
    static const struct {
      uint32_t bit;
      DWORD state;
    } map[] = {{0x1, 0x400000}, {0x4, 0x8},   {0x8, 0x4},     {0x10, 0x800000}, {0x20, 0x6},
               {0x40, 0x12},    {0x100, 0x40}, {0x200, 0x200}, {0x400, 0x400}};
    DWORD state = 0;
    for (const auto& m : map)
      if (uint32_t(el->state.low) & m.bit) state |= m.state;
    // These three are worked out from the element rather than read from a single state bit, so
    // they can't be rows of the table. The last one sets two bits at once, 0x8000 and 0x10000.
    if (is_unavailable(el)) state |= 0x1;
    if (el->focus_tab_index(v)) state |= 0x100000;
    if (!el->is_visible_chain(v, nullptr)) state |= 0x18000;
    *out = state;
    return S_OK;
  }
  HRESULT get_Help(BSTR* out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return S_OK;
  }
  HRESULT get_KeyboardShortcut(BSTR* out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    tool::ustring key;
    // Without the attribute the answer is null with S_FALSE, so a client can tell it from a
    // shortcut that was found.
    if (!attribute_named(target(), "accesskey", key)) return S_FALSE;
    *out = to_bstr(key);
    return S_OK;
  }
  HRESULT GetSelection(SAFEARRAY** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return S_FALSE;
  }
  HRESULT get_DefaultAction(BSTR* out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return S_FALSE;
  }
};

}  // namespace

// ---- the element functions ----

int32_t uia_control_type_of(element* el) {
  // Sources are tried in a fixed order and the first that answers wins: the control's kind, a link
  // target, a list item in a menu, the role attribute, the popup state, the tag and last the
  // presence of text. A role therefore can't override a known kind: kind 5 with role "toolbar"
  // stays 50000.
  view* v = el ? el->get_view() : nullptr;
  if (!v) return 0;
  accessible_lock hold(el);
  if (int32_t t = type_by_kind(el->control_type_for_view(v))) return t;
  tool::ustring text;
  if (attribute_text(el, ATTR_HREF, text)) return 50005;
  element* parent = el->parent_element();
  // Here the parent's kind counts, not its tag; type_by_tag covers the menu tag later. As this
  // comes before the role, a list item with role "option" under a parent of kind 29 is 50011, not
  // 50007.
  if (el->tag_id() == TAG_LI && parent && parent->control_type_for_view(v) == 29) return 50011;
  if (attribute_text(el, known::attr_role, text))
    if (int32_t t = type_by_role(text)) return t;
  if (el->state.has_low(STATE_POPUP)) return 50009;
  if (int32_t t = type_by_tag(el)) return t;
  // The last step always gives a type, so 0 from this function means only a null element or one in
  // no view.
  return has_text(el) ? 50020 : 50033;
}

BSTR uia_value_text(element* el) {
  // Serves both the value pattern and the legacy one. Null means there is nothing to report: no
  // view, kind 0 or 5, or a value that could not be read. Both callers turn it into S_FALSE.
  view* v = el ? el->get_view() : nullptr;
  if (!v) return nullptr;
  accessible_lock hold(el);
  const int32_t kind = el->control_type_for_view(v);
  if (kind == 0 || kind == 5) return nullptr;
  // This must stay ahead of the read below: the fixed mask of eight characters keeps both the text
  // and its length from the client.
  if (kind == 13) return to_bstr(tool::ustring(u"********"));
  tool::value value;
  if (!el->get_value_via_view(v, value, false)) return nullptr;
  return to_bstr(value.to_string());
}

void uia_set_value_text(element* el, tool::wchars text) {
  view* v = el ? el->get_view() : nullptr;
  if (!v) return;
  accessible_lock hold(el);
  const int32_t kind = el->control_type_for_view(v);
  // Kind 13 can be read as a mask but not written, so a client that sends back the mask it has
  // read doesn't overwrite the value with it.
  if (kind == 0 || kind == 13) return;
  (void)el->set_value_via_view(v, tool::value::from_string(tool::ustring(text)), false);
}

bool supports_invoke_pattern(element* el) {
  // The four supports_ functions decide both which pattern objects GetPatternProvider makes and
  // what GetPropertyValue reports about them. A kind added here changes both together, so the two
  // can't disagree.
  switch (kind_of(el)) {
    case 4: case 5: case 6: case 7: case 26: case 30: return true;
    default: return false;
  }
}

bool supports_value_pattern(element* el) {
  switch (kind_of(el)) {
    case 2: case 3: case 6: case 7: case 11: case 12: case 13: case 15: case 16: case 17: return true;
    default: return false;
  }
}

// A kind may have several patterns: 7 supports invoke, value and selection item, while 6 supports
// invoke, value and toggle.
bool supports_selection_item_pattern(element* el) { return kind_of(el) == 7; }
bool supports_toggle_pattern(element* el) { return kind_of(el) == 6; }

// ---- the root provider ----

accessible_root_provider::accessible_root_provider(HWND window, element* root) : root_(root), window_(window) {}
accessible_root_provider::~accessible_root_provider() = default;

accessible_root_provider* accessible_root_provider::create(HWND window, element* root) {
  return new accessible_root_provider(window, root);
}

// The three interfaces are separate bases, so each cast may give a different address. IUnknown is
// always answered through the simple provider, because COM clients compare that pointer to tell
// whether two interfaces belong to one object.
HRESULT accessible_root_provider::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IRawElementProviderSimple)
    *out = static_cast<IRawElementProviderSimple*>(this);
  else if (iid == IID_IRawElementProviderFragment)
    *out = static_cast<IRawElementProviderFragment*>(this);
  else if (iid == IID_IRawElementProviderFragmentRoot)
    *out = static_cast<IRawElementProviderFragmentRoot*>(this);
  else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // One call serves all the successful branches; the refusal has already returned without taking a
  // reference.
  AddRef();
  return S_OK;
}

ULONG accessible_root_provider::Release() {
  const int32_t n = --count_;
  if (n == 0) delete this;
  return ULONG(n);
}

// With COM threading, UI Automation respects the apartment the provider lives in, so calls to a
// provider made on a single-threaded apartment arrive on that thread, where the live tree can be
// read.
HRESULT accessible_root_provider::get_ProviderOptions(int* out) {
  if (!out) return E_POINTER;
  *out = ProviderOptions_ServerSideProvider | ProviderOptions_UseComThreading;
  return S_OK;
}

// Null with S_OK is how a provider says that it doesn't support a pattern; the root supports none.
HRESULT accessible_root_provider::GetPatternProvider(int, IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return S_OK;
}

HRESULT accessible_root_provider::GetPropertyValue(int property_id, VARIANT* out) {
  if (!out) return E_POINTER;
  // Set first so that a property not handled below, or one without a value, goes back as empty,
  // which UI Automation takes as not supplied. Without a view only the name and the live setting
  // are lost; the other cases don't need the element.
  out->vt = VT_EMPTY;
  element* el = root_.ptr();
  view* v = el ? el->get_view() : nullptr;
  switch (property_id) {
    case 30003: set_i4(out, 50033); break;
    case 30005: {
      tool::ustring name;
      if (v && el->accessible_name(v, name)) set_text(out, name);
      break;
    }
    case 30008:
    case 30016: set_bool(out, true); break;
    case 30011: {
      char16_t title[256] = {};
      // The buffer has room for 255 characters and the terminator, so a longer title is cut. The
      // count leaves the terminator out, and 0, for an empty title or a failure, keeps the result
      // empty.
      const int n = GetWindowTextW(window_, title, 256);
      if (n > 0) set_text(out, tool::ustring(tool::wchars(title, n)));
      break;
    }
    case 30135:
      if (v) set_i4(out, el->accessible_live_setting(v));
      break;
    default: break;
  }
  return S_OK;
}

HRESULT accessible_root_provider::get_HostRawElementProvider(IRawElementProviderSimple** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Ties this provider to the one the system keeps for the window, which supplies what is not
  // answered here. Every failure is reported as the same E_FAIL.
  return UiaHostProviderFromHwnd(window_, out) == S_OK ? S_OK : E_FAIL;
}

HRESULT accessible_root_provider::Navigate(int direction, IRawElementProviderFragment** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The root has a single child, the provider of the root element, so first and last are the same.
  // Other directions stay null with S_OK, as the window's place among its neighbours is the host
  // provider's matter.
  if ((direction == NavigateDirection_FirstChild || direction == NavigateDirection_LastChild) && root_)
    *out = accessible_vorlix_provider::create(this, root_.ptr());
  return S_OK;
}

// A fragment root hosted in a window returns null here, and UI Automation makes its id from the
// window.
HRESULT accessible_root_provider::GetRuntimeId(SAFEARRAY** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return S_OK;
}

HRESULT accessible_root_provider::get_BoundingRectangle(UiaRect* out) {
  if (!out) return E_POINTER;
  RECT r{};
  if (!GetWindowRect(window_, &r)) {
    // Read at once, before another system call can replace the error code.
    const DWORD error = GetLastError();
    // Packs the code into an HRESULT as HRESULT_FROM_WIN32 does: error 1400, or 0x578, becomes
    // 0x80070578. A code of 0 would turn into a failure that names no error, so E_FAIL is used for
    // it.
    return error ? HRESULT((error & 0xFFFF) | 0x80070000u) : E_FAIL;
  }
  *out = UiaRect{double(r.left), double(r.top), double(r.right - r.left), double(r.bottom - r.top)};
  return S_OK;
}

HRESULT accessible_root_provider::GetEmbeddedFragmentRoots(SAFEARRAY** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return S_OK;
}

HRESULT accessible_root_provider::get_FragmentRoot(IRawElementProviderFragmentRoot** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // A client may hold this object longer than the window exists, so the handle is checked before
  // the root is handed out.
  if (!IsWindow(window_)) return UIA_E_ELEMENTNOTAVAILABLE;
  AddRef();
  *out = this;
  return S_OK;
}

HRESULT accessible_root_provider::ElementProviderFromPoint(double x, double y, IRawElementProviderFragment** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  element* el = root_.ptr();
  view* v = el ? el->get_view() : nullptr;
  if (!v || !el->is_visible_chain(v, nullptr)) return S_FALSE;
  const gool::point origin = el->screen_pos(v);
  const gool::rect box = el->border_box(v, element::space_view);
  // The point arrives in screen coordinates. Taking off the element's screen position gives the
  // offset inside it, and adding the corner of its border box moves that into view space: x 530
  // with the element at 500 and box.left 20 tests 50.
  element* found = v->element_at(gool::point(int32_t(x) - origin.x + box.left, int32_t(y) - origin.y + box.top));
  // A hit on the root element itself, or on one outside it, leaves null with S_OK; only true
  // descendants get a provider.
  if (found && found != el && found->is_logical_descendant_of(v, el, false))
    *out = accessible_vorlix_provider::create(this, found);
  return S_OK;
}

HRESULT accessible_root_provider::GetFocus(IRawElementProviderFragment** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  element* el = root_.ptr();
  view* v = el ? el->get_view() : nullptr;
  element* focus = v ? v->focus.ptr() : nullptr;
  if (!focus) return S_FALSE;
  *out = accessible_vorlix_provider::create(this, focus);
  return S_OK;
}

// ---- element providers ----

accessible_vorlix_provider::accessible_vorlix_provider(accessible_root_provider* root, element* el)
    : element_(el), root_(root) {
  // root_ is a raw pointer, so each element provider holds a reference until its destructor. The
  // root provider thus outlives the element providers made from it, even when the client releases
  // the root first.
  root_->AddRef();
}
accessible_vorlix_provider::~accessible_vorlix_provider() { root_->Release(); }

accessible_vorlix_provider* accessible_vorlix_provider::create(accessible_root_provider* root, element* el) {
  // No object is made from a null root or element, which is why the methods below use root_ and
  // element_ without checking them.
  return root && el ? new accessible_vorlix_provider(root, el) : nullptr;
}

HRESULT accessible_vorlix_provider::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IRawElementProviderSimple)
    *out = static_cast<IRawElementProviderSimple*>(this);
  else if (iid == IID_IRawElementProviderFragment)
    *out = static_cast<IRawElementProviderFragment*>(this);
  else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG accessible_vorlix_provider::Release() {
  const int32_t n = --count_;
  if (n == 0) delete this;
  return ULONG(n);
}

// Owning SetFocus tells UI Automation not to move the focus to the nearest window itself; the root
// provider doesn't claim this.
HRESULT accessible_vorlix_provider::get_ProviderOptions(int* out) {
  if (!out) return E_POINTER;
  *out = ProviderOptions_ServerSideProvider | ProviderOptions_ProviderOwnsSetFocus | ProviderOptions_UseComThreading;
  return S_OK;
}

HRESULT accessible_vorlix_provider::GetPatternProvider(int pattern_id, IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  element* el = element_.ptr();
  // The kind is asked when the client calls, so the answer follows the element if its kind
  // changes. The scroll item and legacy patterns don't depend on it and are given for any element.
  switch (pattern_id) {
    case UIA_InvokePatternId:
      if (supports_invoke_pattern(el)) *out = new invoke_provider(el);
      break;
    case UIA_ValuePatternId:
      if (supports_value_pattern(el)) *out = new value_provider(el);
      break;
    case UIA_SelectionItemPatternId:
      if (supports_selection_item_pattern(el)) *out = new selection_item_provider(el, this);
      break;
    case UIA_TogglePatternId:
      if (supports_toggle_pattern(el)) *out = new toggle_provider(el);
      break;
    case UIA_ScrollItemPatternId: *out = new scrollitem_provider(el); break;
    case UIA_LegacyIAccessiblePatternId: *out = new legacy_iaccessible_provider(el); break;
    default: break;
  }
  return S_OK;
}

HRESULT accessible_vorlix_provider::GetPropertyValue(int property_id, VARIANT* out) {
  if (!out) return E_POINTER;
  out->vt = VT_EMPTY;
  element* el = element_.ptr();
  view* v = el->get_view();
  // Unlike the root, which can still answer from its window, an element outside any view has
  // nothing to report.
  if (!v) return UIA_E_ELEMENTNOTAVAILABLE;
  tool::ustring text;
  switch (property_id) {
    case 30003: set_i4(out, uia_control_type_of(el)); break;
    case 30005: {
      accessible_lock hold(el);
      // The name has three sources in turn: a non-empty accessible name, the title attribute and
      // the element's own text, trimmed. A name that is reported but empty counts as missing, so
      // it doesn't hide the other two.
      if (!(el->accessible_name(v, text) && !text.is_empty()) && !attribute_text(el, known::attr_title, text) &&
          has_text(el)) {
        el->append_plain_text(text, true);
        text = tool::ustring(text.chars().trim());
      }
      set_text(out, text);
      break;
    }
    case 30008: set_bool(out, el->state.has_low(STATE_FOCUS)); break;
    // Here, and in several cases below, only true is written. Otherwise the variant stays empty
    // and the client uses the property's default.
    case 30009:
      if (el->state.has_low(0x2000)) set_bool(out, true);
      break;
    case 30010: set_bool(out, !is_unavailable(el)); break;
    case 30011:
      // The id attribute is preferred; the name attribute is read only when there is no id.
      if (attribute_text(el, ATTR_ID, text) || attribute_text(el, ATTR_NAME, text)) set_text(out, text);
      break;
    case 30012:
      if (attribute_text(el, ATTR_CLASS, text)) set_text(out, text);
      break;
    case 30013:
      if (attribute_text(el, known::attr_alt, text)) set_text(out, text);
      break;
    case 30016:
    case 30017:
    case 30090: set_bool(out, true); break;
    case 30019:
      if (kind_of(el) == 13) set_bool(out, true);
      break;
    case 30022: {
      UiaRect r{};
      // A box with no width or no height counts as true, which includes the zero rectangle given
      // for hidden elements: 80 by 0 is enough. If the rectangle can't be had, the variant stays
      // empty.
      if (get_BoundingRectangle(&r) == S_OK) set_bool(out, r.width <= 0 || r.height <= 0);
      break;
    }
    case 30031:
      if (supports_invoke_pattern(el)) set_bool(out, true);
      break;
    case 30036:
      if (supports_selection_item_pattern(el)) set_bool(out, true);
      break;
    case 30041:
      if (supports_toggle_pattern(el)) set_bool(out, true);
      break;
    case 30043: set_bool(out, supports_value_pattern(el)); break;
    case 30101:
      // A role in the markup wins over the one from the element's used style. If both are missing,
      // set_text leaves the variant empty.
      if (attribute_text(el, known::attr_role, text)) {
        set_text(out, text);
      } else if (const style* s = el->used_style_of(v)) {
        set_text(out, s->box.role);
      }
      break;
    case 30105:
      if (attribute_named(el, "aria-description", text)) set_text(out, text);
      break;
    case 30135: set_i4(out, el->accessible_live_setting(v)); break;
    default: break;
  }
  return S_OK;
}

HRESULT accessible_vorlix_provider::get_HostRawElementProvider(IRawElementProviderSimple** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Only the root stands for a window, so an element has no host provider.
  return S_OK;
}

HRESULT accessible_vorlix_provider::Navigate(int direction, IRawElementProviderFragment** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (direction == NavigateDirection_Parent)
    return root_->QueryInterface(IID_IRawElementProviderFragment, reinterpret_cast<void**>(out));
  element* el = element_.ptr();
  view* v = el->get_view();
  element* found = nullptr;
  if (v) {
    accessible_lock hold(el);
    // The same tree Active Accessibility clients walk: the accessible
    // children of an element, text nodes and unrendered children left out.
    const bool down = direction == NavigateDirection_FirstChild || direction == NavigateDirection_LastChild;
    // Going down lists the element's own children; going sideways lists those of its owner or
    // parent, in which the element then has to be found.
    element* list_owner = down ? el : el->owner_or_parent(v);
    tool::array<tool::handle<node>> children;
    if (list_owner) (void)list_owner->accessible_children(children);
    // Stays -1 when the owner's accessible children don't include this element, and then no
    // sibling is looked for.
    int32_t at = -1;
    if (!down)
      for (int32_t i = 0; i < children.length(); ++i)
        if (children[i].ptr() == el) at = i;
    const bool forward = direction == NavigateDirection_FirstChild || direction == NavigateDirection_NextSibling;
    if (list_owner && (down || at >= 0)) {
      // Going down starts at one end of the list, going sideways one step from the element, and
      // the loop walks on past nodes that aren't elements. With children text, A, text, B, the
      // next sibling of A at 1 starts at 2, skips the text and finds B at 3; the previous one
      // tries 0 and runs out.
      int32_t i = down ? (forward ? 0 : children.length() - 1) : at + (forward ? 1 : -1);
      for (; i >= 0 && i < children.length() && !found; i += forward ? 1 : -1)
        if (children[i]->is_element()) found = static_cast<element*>(children[i].ptr());
    }
  }
  if (!found) return UIA_E_ELEMENTNOTAVAILABLE;
  *out = create(root_, found);
  return S_OK;
}

HRESULT accessible_vorlix_provider::GetRuntimeId(SAFEARRAY** out) {
  if (!out) return E_POINTER;
  *out = SafeArrayCreateVector(VT_I4, 0, 2);
  if (!*out) return E_OUTOFMEMORY;
  // The first value asks UI Automation to put the window's part of the id in front, so uid() needs
  // to be unique only within that window.
  LONG values[2] = {UiaAppendRuntimeId, element_->uid()};
  for (LONG i = 0; i < 2; ++i)
    if (FAILED(SafeArrayPutElement(*out, &i, &values[i]))) {
      // A half-filled array must not reach the client, so it is destroyed and the result nulled
      // before the failure is returned.
      SafeArrayDestroy(*out);
      *out = nullptr;
      return E_OUTOFMEMORY;
    }
  return S_OK;
}

HRESULT accessible_vorlix_provider::get_BoundingRectangle(UiaRect* out) {
  if (!out) return E_POINTER;
  element* el = element_.ptr();
  view* v = el->get_view();
  if (!v) return S_FALSE;
  accessible_lock hold(el);
  // A hidden element reports a zero rectangle with S_OK. Popups are exempt and are measured even
  // when the chain above them isn't visible.
  if (!el->is_visible_chain(v, nullptr) && !el->state.has_low(STATE_POPUP)) {
    *out = UiaRect{0, 0, 0, 0};
    return S_OK;
  }
  // The box is in the view's coordinates, and adding the client area's origin makes it a screen
  // position. A box from 10 to 110 with the origin at 300 gives left 310 and width 100. The
  // absolute value keeps the size from going negative if the edges are swapped.
  const gool::rect box = el->box_rect(v);
  const gool::point client = v->screen_origin();
  *out = UiaRect{double(box.left + client.x), double(box.top + client.y), double(std::abs(box.right - box.left)),
                 double(std::abs(box.bottom - box.top))};
  return S_OK;
}

HRESULT accessible_vorlix_provider::GetEmbeddedFragmentRoots(SAFEARRAY** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return S_OK;
}

HRESULT accessible_vorlix_provider::get_FragmentRoot(IRawElementProviderFragmentRoot** out) {
  if (!out) return E_POINTER;
  // The query itself adds the reference that the client receives, so no further AddRef is needed.
  return root_->QueryInterface(IID_IRawElementProviderFragmentRoot, reinterpret_cast<void**>(out));
}

}  // namespace html
