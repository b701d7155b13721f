#pragma once
// The element tree as Active Accessibility clients see it: small COM
// objects made on demand for an element or a text node, answering every
// call from the live DOM. They keep their node alive, not its view.

#include <atomic>
#include <cstdint>

#include "platform/oleacc.h"
#include "tool/resource.h"
#include "tool/string.h"

namespace html {

class element;
class node;
class view;

// The MSAA role of an element in its view (first rule that matches).
LONG accessible_role_of(element* el);
// The role the legacy pattern of UI Automation reports: no owned-window
// rule, no window role names, no own case for HTML and BODY, and a pane
// where nothing else matched.
LONG legacy_role_of(element* el);
// The MSAA state bits of an element in its view.
LONG accessible_state_of(element* el);
// "Ctrl+", "Shift+", "Alt+" forms of an "accesskey" value ("^x", "_x",
// "!x" as it is, anything else with Alt).
tool::ustring accessible_shortcut_text(tool::wchars key);
// The behavior event through which an element's behaviors perform its
// default action (a button clicks, a drop-down opens).
inline constexpr uint32_t default_action_event = 146;
// Sends the default-action event to the element: true when a behavior
// performed it.
bool accessible_default_action(view* v, element* el);

class accessible_base : public IAccessible {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return ULONG(++count_); }
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* out) override;
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return TYPE_E_ELEMENTNOTFOUND; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* out) override;
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
  HRESULT get_accHelp(VARIANT, BSTR*) override { return S_FALSE; }
  HRESULT get_accHelpTopic(BSTR*, VARIANT, LONG*) override { return S_FALSE; }
  HRESULT put_accName(VARIANT, BSTR) override { return DISP_E_MEMBERNOTFOUND; }
  HRESULT put_accValue(VARIANT, BSTR) override { return DISP_E_MEMBERNOTFOUND; }

 protected:
  explicit accessible_base(node* n);
  virtual ~accessible_base();
  tool::handle<node> node_;
  std::atomic<int32_t> count_{1};
};

// An element's object.
class accessible final : public accessible_base {
 public:
  // A new object with one reference, which the caller owns.
  static accessible* create(element* el);
  element* target() const;

  HRESULT get_accParent(IDispatch** out) override;
  HRESULT get_accChildCount(LONG* out) override;
  HRESULT get_accChild(VARIANT child, IDispatch** out) override;
  HRESULT get_accName(VARIANT child, BSTR* out) override;
  HRESULT get_accValue(VARIANT child, BSTR* out) override;
  HRESULT get_accDescription(VARIANT child, BSTR* out) override;
  HRESULT get_accRole(VARIANT child, VARIANT* out) override;
  HRESULT get_accState(VARIANT child, VARIANT* out) override;
  HRESULT get_accKeyboardShortcut(VARIANT child, BSTR* out) override;
  HRESULT get_accFocus(VARIANT* out) override;
  HRESULT get_accSelection(VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }
  HRESULT get_accDefaultAction(VARIANT, BSTR*) override { return DISP_E_MEMBERNOTFOUND; }
  HRESULT accSelect(LONG, VARIANT) override { return DISP_E_MEMBERNOTFOUND; }
  HRESULT accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) override;
  HRESULT accNavigate(LONG direction, VARIANT start, VARIANT* out) override;
  HRESULT accHitTest(LONG x, LONG y, VARIANT* out) override;
  HRESULT accDoDefaultAction(VARIANT child) override;

  // The element a child id names: S_OK with it, S_FALSE (none there) or
  // E_INVALIDARG (not a child id).
  HRESULT resolve(const VARIANT& child, element*& out) const;

 private:
  explicit accessible(element* el);
};

// A text node's object.
class accessible_text_node final : public accessible_base {
 public:
  static accessible_text_node* create(node* text);

  HRESULT get_accParent(IDispatch** out) override;
  HRESULT get_accChildCount(LONG* out) override;
  HRESULT get_accChild(VARIANT child, IDispatch** out) override;
  HRESULT get_accName(VARIANT child, BSTR* out) override;
  HRESULT get_accValue(VARIANT, BSTR*) override { return S_FALSE; }
  HRESULT get_accDescription(VARIANT, BSTR*) override { return S_FALSE; }
  HRESULT get_accRole(VARIANT child, VARIANT* out) override;
  HRESULT get_accState(VARIANT child, VARIANT* out) override;
  HRESULT get_accKeyboardShortcut(VARIANT, BSTR*) override { return S_FALSE; }
  HRESULT get_accFocus(VARIANT*) override { return S_FALSE; }
  HRESULT get_accSelection(VARIANT*) override { return S_FALSE; }
  HRESULT get_accDefaultAction(VARIANT, BSTR*) override { return S_FALSE; }
  HRESULT accSelect(LONG, VARIANT) override { return S_FALSE; }
  HRESULT accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) override;
  HRESULT accNavigate(LONG, VARIANT, VARIANT*) override { return S_FALSE; }
  HRESULT accHitTest(LONG x, LONG y, VARIANT* out) override;
  HRESULT accDoDefaultAction(VARIANT) override { return DISP_E_MEMBERNOTFOUND; }

 private:
  explicit accessible_text_node(node* text) : accessible_base(text) {}
};

// The object of an element or a text node; null for other nodes.
accessible_base* accessible_for_node(node* n);

}  // namespace html
