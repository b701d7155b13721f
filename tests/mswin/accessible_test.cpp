// Active Accessibility objects of an engine window: roles and states by
// table, child ids, names and the window's WM_GETOBJECT answer.
#include <string>

#include <gtest/gtest.h>

#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/ui_state.h"
#include "html/behavior/behavior.h"
#include "html/view/accessible.h"
#include "tests/mswin/window_fixture.h"
#include "tests/html/behavior/installed_behaviors.h"
#include "tool/utf8.h"

namespace {

using mswin_test::window_test;

// One page serves the role, state and child id tests. Each id marks one case, so changing an
// element's text, title or role changes what those tests expect.
const char* const page =
    "<html><body>"
    "<ul id=list><li id=item>one</li></ul>"
    "<menu id=menu><li id=menuitem>m</li></menu>"
    "<div id=status role=statusbar>s</div>"
    "<div id=bad role=unknown>text</div>"
    "<div id=empty></div>"
    "<a id=link href='x.htm' accesskey='^k' title='go there'>link</a>"
    "<img id=img alt='a picture' src='none.png'>"
    "<table><tr id=row><td id=cell>c</td></tr></table>"
    "<div id=hidden style='display:none'>h</div>"
    "<div id=live aria-live=assertive>l</div>"
    "</body></html>";

// Wraps a number as the child id that IAccessible methods take. Zero means the object itself,
// small positive numbers count its children from 1, and an element's uid picks that element
// directly.
VARIANT child(LONG id) {
  VARIANT v{};
  v.vt = VT_I4;
  v.lVal = id;
  return v;
}

// Takes over the string: the text is copied into out before the BSTR is freed, so the caller must
// not use b again. A null BSTR gives an empty string, and SysFreeString accepts null.
std::string text(BSTR b) {
  std::string out = b ? tool::to_utf8(tool::wchars(reinterpret_cast<const char16_t*>(b), int32_t(SysStringLen(b)))).c_str()
                      : "";
  SysFreeString(b);
  return out;
}

}  // namespace

TEST_F(window_test, accessible_roles_and_states) {
  auto w = make(page);
  html::document* doc = w->root.ptr();
  auto el = [&](const char16_t* id) { return doc->get_element_by_id(tool::wchars(id)); };
  struct role_case {
    const char16_t* id;
    LONG role;
  };
  // An unknown role attribute is passed over and the content decides: "bad" holds text and becomes
  // static text, while "empty" has nothing in it and becomes a grouping.
  const role_case cases[] = {{u"list", ROLE_SYSTEM_LIST},       {u"item", ROLE_SYSTEM_LISTITEM},
                             {u"menu", ROLE_SYSTEM_MENUPOPUP},  {u"menuitem", ROLE_SYSTEM_MENUITEM},
                             {u"status", ROLE_SYSTEM_STATUSBAR}, {u"bad", ROLE_SYSTEM_STATICTEXT},
                             {u"empty", ROLE_SYSTEM_GROUPING},  {u"link", ROLE_SYSTEM_LINK},
                             {u"row", ROLE_SYSTEM_ROW},         {u"cell", ROLE_SYSTEM_CELL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(tool::to_utf8(tool::wchars(c.id)).c_str());
    // Stops the test if the id is not found, since the role lookup below needs an element.
    ASSERT_TRUE(el(c.id));
    EXPECT_EQ(html::accessible_role_of(el(c.id)), c.role);
  }
  EXPECT_EQ(html::accessible_role_of(doc), ROLE_SYSTEM_CLIENT);  // the HTML element without a parent
  EXPECT_TRUE(html::accessible_state_of(el(u"hidden")) & STATE_SYSTEM_INVISIBLE);
  EXPECT_FALSE(html::accessible_state_of(el(u"item")) & STATE_SYSTEM_INVISIBLE);
  (void)el(u"item")->set_state(w.ptr(), html::STATE_CHECKED | html::STATE_CURRENT);
  // The mask 0x16 is 0x10 checked + 0x4 focused + 0x2 selected, so other state bits the item may
  // have do not disturb the comparison. Two engine states come out as three accessibility states.
  EXPECT_EQ(html::accessible_state_of(el(u"item")) & 0x16, STATE_SYSTEM_CHECKED | STATE_SYSTEM_SELECTED | STATE_SYSTEM_FOCUSED);
  EXPECT_TRUE(html::accessible_state_of(el(u"live")) & STATE_SYSTEM_ALERT_HIGH);
}

TEST(accessible, shortcut_words) {
  struct shortcut_case {
    const char16_t* key;
    const char* text;
  };
  // A leading ^ turns into Ctrl+ and a leading _ into Shift+, while a bare key gets Alt+. The !
  // form is passed through unchanged.
  const shortcut_case cases[] = {{u"^k", "Ctrl+k"}, {u"_k", "Shift+k"}, {u"!F2", "!F2"}, {u"k", "Alt+k"}};
  for (const auto& c : cases)
    EXPECT_EQ(std::string(tool::to_utf8(html::accessible_shortcut_text(tool::wchars(c.key)).chars()).c_str()), c.text);
}

TEST_F(window_test, window_hands_out_the_document_and_child_ids_resolve) {
  auto w = make(page);
  // The counter starts at zero and moves only when the window is asked for its accessible object,
  // so it is read before and after the request.
  EXPECT_EQ(w->msaa_used, 0);
  IAccessible* root = nullptr;
  // This call sends WM_GETOBJECT to the window and turns the answer into an interface pointer. The
  // reference belongs to the test, which releases it at the end.
  ASSERT_EQ(AccessibleObjectFromWindow(w->handle(), DWORD(OBJID_CLIENT), IID_IAccessible,
                                       reinterpret_cast<void**>(&root)),
            S_OK);
  ASSERT_TRUE(root);
  EXPECT_EQ(w->msaa_used, 1);
  VARIANT role{};
  ASSERT_EQ(root->get_accRole(child(CHILDID_SELF), &role), S_OK);
  EXPECT_EQ(role.lVal, ROLE_SYSTEM_CLIENT);
  LONG count = 0;
  ASSERT_EQ(root->get_accChildCount(&count), S_OK);
  // The "first child" row below needs at least one child to be valid.
  ASSERT_GE(count, 1);

  html::element* link = w->root->get_element_by_id(tool::wchars(u"link"));
  BSTR b = nullptr;
  // The root object answers for an element deep in the page when given its uid, so no walk through
  // the tree is needed. The text is built from accesskey '^k'.
  ASSERT_EQ(root->get_accKeyboardShortcut(child(link->uid()), &b), S_OK);
  EXPECT_EQ(text(b), "Ctrl+k");
  ASSERT_EQ(root->get_accName(child(link->uid()), &b), S_OK);
  // The title wins over the link's own text, "link", as the name.
  EXPECT_EQ(text(b), "go there");
  html::element* img = w->root->get_element_by_id(tool::wchars(u"img"));
  ASSERT_EQ(root->get_accDescription(child(img->uid()), &b), S_OK);
  EXPECT_EQ(text(b), "a picture");

  struct id_case {
    const char* name;
    VARIANT id;
    HRESULT answer;
  };
  // A VARIANT of another type than VT_I4 must be turned down by its type, before its value is read
  // as a number.
  VARIANT not_i4{};
  not_i4.vt = VT_BSTR;
  // Three ranges meet here: 0 and up to count are the object and its children, -1000 to -1 is
  // refused, and numbers below -1000 are taken as uids. A well-formed uid that matches no element
  // gives S_FALSE, not an error.
  const id_case ids[] = {{"self", child(0), S_OK},
                         {"first child", child(1), S_OK},
                         {"past the children", child(count + 1), E_INVALIDARG},
                         {"between -1000 and 0", child(-5), E_INVALIDARG},
                         {"-1000 itself", child(-1000), E_INVALIDARG},
                         {"unknown uid", child(-999999), S_FALSE},
                         {"not a number", not_i4, E_INVALIDARG}};
  for (const auto& c : ids) {
    SCOPED_TRACE(c.name);
    VARIANT out{};
    EXPECT_EQ(root->get_accRole(c.id, &out), c.answer);
  }

  // Parents lead back up; text nodes are static text.
  IDispatch* item = nullptr;
  IDispatch* parent = nullptr;
  html::element* li = w->root->get_element_by_id(tool::wchars(u"item"));
  ASSERT_EQ(root->get_accChild(child(li->uid()), &item), S_OK);
  // get_accChild hands out an IDispatch, and the cast relies on the object behind it being an
  // IAccessible. Both names hold the same single reference, so only item_acc is released.
  auto* item_acc = static_cast<IAccessible*>(item);
  // A text block is read whole: no children. Its text node answers alone.
  ASSERT_EQ(item_acc->get_accChildCount(&count), S_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(item_acc->get_accChild(child(1), &parent), E_INVALIDARG);
  // The text node is reached from the DOM, because its parent item reports no children and refuses
  // child 1. This reference is released separately.
  IAccessible* text_acc = html::accessible_for_node(li->first_child());
  ASSERT_EQ(text_acc->get_accRole(child(0), &role), S_OK);
  EXPECT_EQ(role.lVal, ROLE_SYSTEM_STATICTEXT);
  ASSERT_EQ(text_acc->get_accName(child(0), &b), S_OK);
  EXPECT_EQ(text(b), "one");
  text_acc->Release();
  ASSERT_EQ(item_acc->get_accParent(&parent), S_OK);
  ASSERT_EQ(static_cast<IAccessible*>(parent)->get_accRole(child(0), &role), S_OK);
  EXPECT_EQ(role.lVal, ROLE_SYSTEM_LIST);
  parent->Release();
  item_acc->Release();
  root->Release();
}

// The default action reaches the element's behaviors once: a button
// clicks, a check box is clicked and checked, a drop-down opens. An element without one is left
// to the document's last-resort reaction, which takes it too.
TEST_F(window_test, default_action_goes_to_the_behaviors) {
  // Declared ahead of the window, so it is destroyed after it and the behaviors outlast the
  // elements that use them.
  widget_test::installed_behaviors behaviors;
  auto w = make(
      "<html><body>"
      "<button id=button>b</button><input id=check type=checkbox>"
      "<select id=pick><option>one</option><option>two</option></select>"
      "<div id=plain tabindex=0>p</div>"
      "<script>var seen = [];"
      "document.on('click', '*', (event, el) => { seen.push(el.id); });</script>"
      "</body></html>");
  IAccessible* root = nullptr;
  ASSERT_EQ(AccessibleObjectFromWindow(w->handle(), DWORD(OBJID_CLIENT), IID_IAccessible,
                                       reinterpret_cast<void**>(&root)),
            S_OK);
  auto el = [&](const char16_t* id) { return w->root->get_element_by_id(tool::wchars(id)); };
  struct action_case {
    const char16_t* id;
    HRESULT answer;
    const char* seen;  // what the page's click handler saw
  };
  // The drop-down and the plain element accept the action without a click reaching the page, hence
  // the empty strings.
  const action_case cases[] = {
      {u"button", S_OK, "button"}, {u"check", S_OK, "check"}, {u"pick", S_OK, ""}, {u"plain", S_OK, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(tool::to_utf8(tool::wchars(c.id)).c_str());
    ASSERT_TRUE(el(c.id));
    EXPECT_EQ(root->accDoDefaultAction(child(LONG(el(c.id)->uid()))), c.answer);
    driver.advance(20);  // the window's update timer delivers posted events
    driver.pump();
    // Reading also empties the list, so each row sees only its own clicks. A second click on the
    // button would read "button,button" and fail.
    EXPECT_EQ(window_test::eval(w.ptr(), "var s = seen.join(); seen = []; s"), c.seen);
  }
  // One click leaves the box checked; a second would have cleared it again.
  EXPECT_EQ(window_test::eval(w.ptr(), "document.$('#check').checked"), "true");
  EXPECT_TRUE(el(u"pick")->state.has_low(html::STATE_EXPANDED));
  // The element can take focus through its tabindex, yet the default action does not give it
  // focus.
  EXPECT_FALSE(el(u"plain")->state.has_low(html::STATE_FOCUS));
  root->Release();
}
