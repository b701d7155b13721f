#pragma once
// The element tree as UI Automation clients see it: a root provider per
// window, element providers made on demand, and the control-pattern
// objects of an element. Like the Active Accessibility objects they keep
// their elements alive, not the view, and read the live tree on each call.

#include <atomic>
#include <cstdint>

#include "platform/uiautomation.h"
#include "tool/resource.h"
#include "tool/string.h"

namespace html {

class element;

// The UI Automation control type of an element in its view; 0 without one.
int32_t uia_control_type_of(element* el);
// The value clients read: null for no view, kinds 0 and 5; "********" for
// passwords; else the element's value as text.
BSTR uia_value_text(element* el);
// Sets the value from a client, except on passwords and plain elements.
void uia_set_value_text(element* el, tool::wchars text);
// Which patterns an element offers (all false without a view).
bool supports_invoke_pattern(element* el);
bool supports_value_pattern(element* el);
bool supports_selection_item_pattern(element* el);
bool supports_toggle_pattern(element* el);

class accessible_root_provider final : public IRawElementProviderSimple,
                                       public IRawElementProviderFragment,
                                       public IRawElementProviderFragmentRoot {
 public:
  // One reference, owned by the caller.
  static accessible_root_provider* create(HWND window, element* root);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return ULONG(++count_); }
  ULONG Release() override;

  HRESULT get_ProviderOptions(int* out) override;
  HRESULT GetPatternProvider(int, IUnknown** out) override;
  HRESULT GetPropertyValue(int property_id, VARIANT* out) override;
  HRESULT get_HostRawElementProvider(IRawElementProviderSimple** out) override;

  HRESULT Navigate(int direction, IRawElementProviderFragment** out) override;
  HRESULT GetRuntimeId(SAFEARRAY** out) override;
  HRESULT get_BoundingRectangle(UiaRect* out) override;
  HRESULT GetEmbeddedFragmentRoots(SAFEARRAY** out) override;
  HRESULT SetFocus() override { return S_OK; }
  HRESULT get_FragmentRoot(IRawElementProviderFragmentRoot** out) override;

  HRESULT ElementProviderFromPoint(double x, double y, IRawElementProviderFragment** out) override;
  HRESULT GetFocus(IRawElementProviderFragment** out) override;

  element* root() const { return root_.ptr(); }

 private:
  accessible_root_provider(HWND window, element* root);
  ~accessible_root_provider();
  std::atomic<int32_t> count_{1};
  tool::handle<element> root_;
  HWND window_;
};

class accessible_vorlix_provider final : public IRawElementProviderSimple, public IRawElementProviderFragment {
 public:
  // One reference, owned by the caller; holds a reference on `root`.
  static accessible_vorlix_provider* create(accessible_root_provider* root, element* el);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return ULONG(++count_); }
  ULONG Release() override;

  HRESULT get_ProviderOptions(int* out) override;
  HRESULT GetPatternProvider(int pattern_id, IUnknown** out) override;
  HRESULT GetPropertyValue(int property_id, VARIANT* out) override;
  HRESULT get_HostRawElementProvider(IRawElementProviderSimple** out) override;

  HRESULT Navigate(int direction, IRawElementProviderFragment** out) override;
  HRESULT GetRuntimeId(SAFEARRAY** out) override;
  HRESULT get_BoundingRectangle(UiaRect* out) override;
  HRESULT GetEmbeddedFragmentRoots(SAFEARRAY** out) override;
  HRESULT SetFocus() override { return S_OK; }
  HRESULT get_FragmentRoot(IRawElementProviderFragmentRoot** out) override;

  element* target() const { return element_.ptr(); }

 private:
  accessible_vorlix_provider(accessible_root_provider* root, element* el);
  ~accessible_vorlix_provider();
  std::atomic<int32_t> count_{1};
  tool::handle<element> element_;
  accessible_root_provider* root_;
};

}  // namespace html
