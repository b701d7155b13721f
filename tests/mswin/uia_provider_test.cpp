// UI Automation providers of an engine window: the root a client gets,
// control types and patterns by table, values, toggling and the tree walk.
#include <string>

#include <gtest/gtest.h>

#include "html/behavior/behavior.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/view/uia_provider.h"
#include "tests/mswin/window_fixture.h"
#include "tests/html/behavior/installed_behaviors.h"
#include "tool/engine_options.h"
#include "tool/utf8.h"

namespace {

using mswin_test::window_test;

// The tests find these elements by id. The div named "q" has no id and is reached as the next
// sibling of `hidden`, so the two have to stay adjacent; `check` has to start checked for the
// toggle test.
const char* const page =
    "<html><body>"
    "<input id=check type=checkbox checked>"
    "<input id=radio type=radio>"
    "<input id=secret type=password value=abc>"
    "<input id=plain type=text value=hello>"
    "<button id=button>Go</button>"
    "<a id=link href='x.htm'>link</a>"
    "<ul id=list><li id=item>one</li></ul>"
    "<div id=status role=statusbar>s</div>"
    "<div id=empty></div>"
    "<div id=hidden style='display:none'>h</div>"
    "<div name=q>named</div>"
    "</body></html>";

// Converts and frees the string, so a BSTR may be passed here only once; null gives "".
std::string text(BSTR b) {
  std::string out =
      b ? tool::to_utf8(tool::wchars(reinterpret_cast<const char16_t*>(b), int32_t(SysStringLen(b)))).c_str() : "";
  SysFreeString(b);
  return out;
}

// Releases a COM object at the end of the scope.
template <typename T>
struct held {
  T* p = nullptr;
  ~held() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
  // Gives the address for an output parameter without releasing what is held, so it is meant for
  // an empty holder.
  T** out() { return &p; }
};

class uia_test : public window_test {
 protected:
  // Control kinds come from the widgets.
  widget_test::installed_behaviors behaviors;
  // The option is switched on before the window is made. `root` is a provider created directly,
  // apart from the one the window hands to a client, and the fixture owns its reference until
  // TearDown.
  void SetUp() override {
    ASSERT_TRUE(vorlix::set_engine_option_value(vorlix::OPTION_UI_AUTOMATION, 1));
    w = make(page);
    root = html::accessible_root_provider::create(w->handle(), w->root.ptr());
  }
  // The options are engine-wide, so they go back to their defaults here or automation would stay
  // on for later tests.
  void TearDown() override {
    root->Release();
    vorlix::reset_engine_options();
    window_test::TearDown();
  }
  html::element* el(const char16_t* id) { return w->root->get_element_by_id(tool::wchars(id)); }
  // The caller owns the returned reference; the tests put it in a `held`.
  html::accessible_vorlix_provider* provider(const char16_t* id) {
    return html::accessible_vorlix_provider::create(root, el(id));
  }
  // The caller owns what the variant carries, so a string result still has to be freed, which
  // text() does.
  static VARIANT property(IRawElementProviderSimple* p, int id) {
    VARIANT v{};
    EXPECT_EQ(p->GetPropertyValue(id, &v), S_OK);
    return v;
  }
  // A missing pattern is answered with S_OK and a null pointer, so the pointer tells whether it is
  // there, not the result code.
  static bool has_pattern(IRawElementProviderSimple* p, int id) {
    held<IUnknown> pattern;
    EXPECT_EQ(p->GetPatternProvider(id, pattern.out()), S_OK);
    return pattern.p != nullptr;
  }

  tool::handle<mswin_test::recording_window> w;
  html::accessible_root_provider* root = nullptr;
};

TEST_F(uia_test, the_window_answers_the_automation_root) {
  SendMessageW(w->handle(), WM_GETOBJECT, 0, LPARAM(UiaRootObjectId));
  held<IRawElementProviderSimple> given;
  given.p = platform::take_uia_provider(w->handle());
  ASSERT_TRUE(given.p);
  VARIANT type = property(given.p, 30003);
  // The same control type number that the table in control_types_and_patterns expects for the
  // `empty` div.
  EXPECT_EQ(type.lVal, 50033);
  // The root's first child is the document; every element's parent is
  // the root.
  held<IRawElementProviderFragment> fragment, first, parent;
  ASSERT_EQ(given->QueryInterface(IID_IRawElementProviderFragment, reinterpret_cast<void**>(fragment.out())), S_OK);
  ASSERT_EQ(fragment->Navigate(NavigateDirection_FirstChild, first.out()), S_OK);
  ASSERT_TRUE(first.p);
  EXPECT_EQ(static_cast<html::accessible_vorlix_provider*>(first.p)->target(), w->root.ptr());
  ASSERT_EQ(first->Navigate(NavigateDirection_Parent, parent.out()), S_OK);
  EXPECT_EQ(parent.p, fragment.p);
  held<IRawElementProviderFragment> none;
  // No sibling is S_OK with a null pointer; an error code is kept for elements that are gone.
  EXPECT_EQ(fragment->Navigate(NavigateDirection_NextSibling, none.out()), S_OK);
  EXPECT_FALSE(none.p);

  // With the option off the request goes to the default procedure.
  vorlix::reset_engine_options();
  // The window was made with the option on and still stops answering, so the option counts at the
  // time of the request.
  SendMessageW(w->handle(), WM_GETOBJECT, 0, LPARAM(UiaRootObjectId));
  EXPECT_FALSE(platform::take_uia_provider(w->handle()));
}

TEST_F(uia_test, a_destroyed_window_lets_go_of_the_provider_it_handed_out) {
  SendMessageW(w->handle(), WM_GETOBJECT, 0, LPARAM(UiaRootObjectId));
  // Saved first, so that the last check can still ask about this window after it is destroyed.
  const HWND h = w->handle();
  DestroyWindow(h);
  driver.pump();
  // Nothing is left for a client: the provider, and the document it holds,
  // went with the window.
  EXPECT_FALSE(platform::take_uia_provider(h));
}

TEST_F(uia_test, control_types_and_patterns) {
  // Bits, so that a row can combine them: `check` has 1 + 2 + 8 = 11. The loop tests them against
  // pattern ids 10000, 10002, 10010 and 10015 in that order.
  enum : unsigned { invoke = 1, value = 2, selection = 4, toggle = 8 };
  struct type_case {
    const char16_t* id;
    int32_t type;
    unsigned patterns;
  };
  // `check` and `radio` differ in their last pattern, toggle against selection. `status` and
  // `empty` are both divs, and the one with a role gets its own type while the other gets 50033.
  const type_case cases[] = {
      {u"check", 50002, invoke | value | toggle}, {u"radio", 50013, invoke | value | selection},
      {u"secret", 50004, value},                  {u"plain", 50004, value},
      {u"button", 50000, invoke},                 {u"link", 50005, invoke},
      {u"list", 50008, 0},                        {u"item", 50007, 0},
      {u"status", 50017, 0},                      {u"empty", 50033, 0},
  };
  for (const type_case& c : cases) {
    SCOPED_TRACE(tool::to_utf8(tool::wchars(c.id)).c_str());
    held<html::accessible_vorlix_provider> p;
    p.p = provider(c.id);
    ASSERT_TRUE(p.p);
    EXPECT_EQ(html::uia_control_type_of(el(c.id)), c.type);
    EXPECT_EQ(has_pattern(p.p, 10000), (c.patterns & invoke) != 0);
    EXPECT_EQ(has_pattern(p.p, 10002), (c.patterns & value) != 0);
    EXPECT_EQ(has_pattern(p.p, 10010), (c.patterns & selection) != 0);
    EXPECT_EQ(has_pattern(p.p, 10015), (c.patterns & toggle) != 0);
    // These two patterns are expected on each row and 10001 on none, so they have no bit in the
    // table.
    EXPECT_TRUE(has_pattern(p.p, 10017));
    EXPECT_TRUE(has_pattern(p.p, 10018));
    EXPECT_FALSE(has_pattern(p.p, 10001));
    // The value-pattern property is a plain true or false.
    VARIANT available = property(p.p, 30043);
    EXPECT_EQ(available.vt, VT_BOOL);
    EXPECT_EQ(available.boolVal != 0, (c.patterns & value) != 0);
  }
}

TEST_F(uia_test, values_passwords_and_toggling) {
  held<html::accessible_vorlix_provider> secret, plain, check;
  secret.p = provider(u"secret");
  plain.p = provider(u"plain");
  check.p = provider(u"check");
  held<IValueProvider> secret_value, plain_value;
  // The cast stores the returned IUnknown pointer directly as an IValueProvider, so
  // GetPatternProvider has to hand out the pointer of that very interface.
  ASSERT_EQ(secret->GetPatternProvider(10002, reinterpret_cast<IUnknown**>(secret_value.out())), S_OK);
  ASSERT_EQ(plain->GetPatternProvider(10002, reinterpret_cast<IUnknown**>(plain_value.out())), S_OK);
  BSTR b = nullptr;
  EXPECT_EQ(secret_value->get_Value(&b), S_OK);
  // Eight asterisks for the three characters of "abc": the mask does not give away the length.
  EXPECT_EQ(text(b), "********");
  // Setting a password reports success but changes nothing; the value read through the view below
  // is still "abc".
  EXPECT_EQ(secret_value->SetValue(u"xyz"), S_OK);
  tool::value stored;
  ASSERT_TRUE(el(u"secret")->get_value_via_view(w.ptr(), stored, false));
  EXPECT_EQ(tool::to_utf8(stored.to_string().chars()), "abc");
  VARIANT password = property(secret.p, 30019);
  EXPECT_EQ(password.vt, VT_BOOL);
  // The plain field leaves this property empty instead of answering false.
  EXPECT_EQ(property(plain.p, 30019).vt, VT_EMPTY);

  EXPECT_EQ(plain_value->SetValue(u"world"), S_OK);
  // `b` can be used again because text() has freed the string it held.
  EXPECT_EQ(plain_value->get_Value(&b), S_OK);
  EXPECT_EQ(text(b), "world");

  // A checked box toggles off; its legacy state has checked and selected.
  held<IToggleProvider> toggle;
  ASSERT_EQ(check->GetPatternProvider(10015, reinterpret_cast<IUnknown**>(toggle.out())), S_OK);
  int state = -1;
  EXPECT_EQ(toggle->get_ToggleState(&state), S_OK);
  EXPECT_EQ(state, ToggleState_On);
  held<ILegacyIAccessibleProvider> legacy;
  ASSERT_EQ(check->GetPatternProvider(10018, reinterpret_cast<IUnknown**>(legacy.out())), S_OK);
  DWORD legacy_state = 0;
  EXPECT_EQ(legacy->get_State(&legacy_state), S_OK);
  // The mask looks at bits 0x10 and 0x02 alone, so other state bits may be set as well.
  EXPECT_EQ(legacy_state & 0x12, 0x12u);
  EXPECT_EQ(toggle->Toggle(), S_OK);
  EXPECT_EQ(toggle->get_ToggleState(&state), S_OK);
  EXPECT_EQ(state, ToggleState_Off);
  // An indeterminate value turns off as well.
  ASSERT_TRUE(el(u"check")->set_value_via_view(w.ptr(), tool::value::from_int(2), false));
  EXPECT_EQ(toggle->get_ToggleState(&state), S_OK);
  // Runs only if the box took the value 2 as indeterminate; one toggle then has to lead to off,
  // not on.
  if (state == ToggleState_Indeterminate) {
    EXPECT_EQ(toggle->Toggle(), S_OK);
    EXPECT_EQ(toggle->get_ToggleState(&state), S_OK);
    EXPECT_EQ(state, ToggleState_Off);
  }
}

TEST_F(uia_test, ids_geometry_and_elements_gone) {
  held<html::accessible_vorlix_provider> hidden, button;
  hidden.p = provider(u"hidden");
  button.p = provider(u"button");
  // The "name" attribute stands in for a missing id.
  html::element* q = el(u"hidden")->next_element_sibling();
  ASSERT_TRUE(q);
  held<html::accessible_vorlix_provider> by_name;
  by_name.p = html::accessible_vorlix_provider::create(root, q);
  VARIANT automation_id = property(by_name.p, 30011);
  // An ASSERT, since bstrVal may be read only when the variant really holds a string.
  ASSERT_EQ(automation_id.vt, VT_BSTR);
  EXPECT_EQ(text(automation_id.bstrVal), "q");

  // The runtime id is [3, uid].
  SAFEARRAY* ids = nullptr;
  ASSERT_EQ(button->GetRuntimeId(&ids), S_OK);
  LONG at = 0, first = 0, second = 0;
  ASSERT_EQ(SafeArrayGetElement(ids, &at, &first), S_OK);
  at = 1;
  ASSERT_EQ(SafeArrayGetElement(ids, &at, &second), S_OK);
  // The caller owns the array. Both numbers are already copied out, so it can go before they are
  // compared.
  SafeArrayDestroy(ids);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(second, el(u"button")->uid());

  // A hidden element has no area and is off screen; a shown one is on it.
  UiaRect r{1, 1, 1, 1};
  // The rectangle starts with ones, so a width of 0 must have been written by the call. Being
  // hidden is not an error: the result is still S_OK.
  EXPECT_EQ(hidden->get_BoundingRectangle(&r), S_OK);
  EXPECT_EQ(r.width, 0);
  EXPECT_EQ(property(hidden.p, 30022).boolVal, VARIANT_BOOL(-1));
  EXPECT_EQ(property(button.p, 30022).boolVal, 0);
  EXPECT_EQ(button->get_BoundingRectangle(&r), S_OK);
  EXPECT_GT(r.width, 0);

  // An element that left its view is no longer available.
  tool::handle<html::element> kept(el(u"button"));
  // `kept` holds the element through its removal, so the calls below meet an element that has left
  // its view and not a deleted one.
  ASSERT_TRUE(kept->remove(true, w.ptr()));
  VARIANT gone{};
  EXPECT_EQ(button->GetPropertyValue(30003, &gone), UIA_E_ELEMENTNOTAVAILABLE);
  // The rectangle of a removed element is answered with S_FALSE, while the property and navigation
  // calls around it return the error code.
  EXPECT_EQ(button->get_BoundingRectangle(&r), S_FALSE);
  held<IRawElementProviderFragment> next;
  EXPECT_EQ(button->Navigate(NavigateDirection_NextSibling, next.out()), UIA_E_ELEMENTNOTAVAILABLE);

  // A destroyed window's root is no fragment root any more.
  DestroyWindow(w->handle());
  held<IRawElementProviderFragmentRoot> dead;
  // The fixture still holds its reference to `root`, so the object can be called after its window
  // is gone, and TearDown releases it as usual.
  EXPECT_EQ(root->get_FragmentRoot(dead.out()), UIA_E_ELEMENTNOTAVAILABLE);
}

}  // namespace
