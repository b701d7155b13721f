// Popup windows of a native view: their classes and styles, input handed
// back to the owner view, and what closes them.
#include <string>

#include "html/dom/document.h"
#include "html/dom/style.h"
#include "mswin/popup.h"
#include "platform/uiautomation.h"
#include "tests/mswin/window_fixture.h"

namespace mswin_test {
namespace {

const char* const popup_page =
    "<html><body style='margin:0'>"
    "<div #anchor style='width:80px;height:20px'>A</div>"
    "<div #plain style='width:100px;height:50px;background:#00f'></div>"
    "<div #rounded style='width:100px;height:50px;background:white;border-radius:4px'>r</div>"
    "<div #shadowed style='width:100px;height:50px;background:white;box-shadow:2px 2px 3px black'>s</div>"
    "<div #outlined style='width:100px;height:50px;background:white;outline:1px solid red'>o</div>"
    "<div #translucent style='width:100px;height:50px;background:rgba(255,255,255,0.5)'>t</div>"
    "<div #faded style='width:100px;height:50px;background:white;opacity:0.5'>f</div>"
    "<div #bare style='width:100px;height:50px'>b</div>"
    "</body></html>";

class popup_test : public window_test {
 protected:
  void SetUp() override {
    w = make(popup_page);
    anchor = by_id(u"anchor");
  }
  html::element* by_id(const char16_t* id) { return w->root->get_element_by_id(tool::wchars(id)); }
  // Shows the element below the anchor; its popup object, or null.
  tool::handle<mswin::popup> show(const char16_t* id) {
    html::element* el = by_id(id);
    if (!el || !w->show_popup(el, anchor, 2, 2, 0, 0, 0)) return nullptr;
    driver.pump();
    return tool::handle<mswin::popup>(dynamic_cast<mswin::popup*>(el->owned_window(w.ptr())));
  }
  static std::string class_of(HWND h) {
    char16_t name[64] = {};
    int n = GetClassNameW(h, name, 64);
    return std::string(name, name + n);
  }
  POINT client_to_screen(POINT p) {
    ClientToScreen(w->handle(), &p);
    return p;
  }
  bool has_mouse_call(const std::string& prefix) {
    for (const auto& c : w->calls)
      if (c.rfind(prefix, 0) == 0) return true;
    return false;
  }

  tool::handle<recording_window> w;
  html::element* anchor = nullptr;
};

TEST_F(popup_test, opaque_and_transparent_classes) {
  struct style_case {
    const char16_t* id;
    bool opaque;
  };
  const style_case cases[] = {
      {u"plain", true},        {u"rounded", false}, {u"shadowed", false}, {u"outlined", false},
      {u"translucent", false}, {u"faded", false},   {u"bare", false},
  };
  for (const style_case& c : cases) {
    SCOPED_TRACE(std::string(c.id, c.id + std::char_traits<char16_t>::length(c.id)));
    tool::handle<mswin::popup> p = show(c.id);
    ASSERT_TRUE(p);
    HWND h = p->handle();
    EXPECT_EQ(class_of(h), c.opaque ? "R-VANTA-POPUP" : "R-VANTA-POPUP-TRANSPARENT");
    const DWORD ex = DWORD(GetWindowLongW(h, GWL_EXSTYLE));
    EXPECT_TRUE(ex & WS_EX_NOACTIVATE);
    EXPECT_TRUE(ex & WS_EX_TOPMOST);
    EXPECT_EQ((ex & WS_EX_LAYERED) != 0, !c.opaque);
    EXPECT_EQ(p->is_layered(), !c.opaque);
    EXPECT_EQ(GetWindow(h, GW_OWNER), w->handle());
    EXPECT_TRUE(IsWindowVisible(h));
    // The popup never takes the activation.
    EXPECT_EQ(GetActiveWindow(), w->handle());
    EXPECT_EQ(SendMessageW(h, WM_MOUSEACTIVATE, WPARAM(w->handle()), HTCLIENT), MA_NOACTIVATE);
    EXPECT_FALSE(p->perform_size(8));
    // The window covers the element's ink (its outline or shadow too),
    // with the border box below the anchor.
    RECT r{};
    GetWindowRect(h, &r);
    html::element* el = by_id(c.id);
    const gool::rect bb = el->border_box(w.ptr(), html::element::space_self), ink = el->ink_box(w.ptr());
    const POINT below = client_to_screen(POINT{0, 20});
    EXPECT_EQ(r.left + (bb.left - ink.left), below.x);
    EXPECT_EQ(r.top + (bb.top - ink.top), below.y);
    EXPECT_EQ(r.right - r.left, ink.width());
    EXPECT_TRUE(mswin::popup::has_hook());
    EXPECT_TRUE(w->close_popup_of(by_id(c.id), false));
    driver.pump();
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(by_id(c.id)->owned_window(w.ptr()));
  }
  // Closing what is not shown answers false.
  EXPECT_FALSE(w->close_popup_of(by_id(u"plain"), false));
}

TEST_F(popup_test, owner_changes_repaint_the_popup) {
  tool::handle<mswin::popup> p = show(u"plain");
  ASSERT_TRUE(p);
  const int before = driver.presented(p->handle()).count;
  w->invalidate_area(gool::rect(0, 0, 10, 10));
  driver.pump();
  EXPECT_GT(driver.presented(p->handle()).count, before);
}

TEST_F(popup_test, clicks_outside_close_and_inside_reach_the_owner) {
  tool::handle<mswin::popup> p = show(u"plain");
  ASSERT_TRUE(p);
  HWND h = p->handle();
  RECT r{};
  GetWindowRect(h, &r);
  // Inside: the owner view gets the press at its own client point, and the
  // popup stays open and inactive.
  w->calls.clear();
  driver.click(POINT{r.left + 10, r.top + 5});
  driver.pump();
  const POINT origin = client_to_screen(POINT{0, 0});
  const std::string at = std::to_string(r.left + 10 - origin.x) + "," + std::to_string(r.top + 5 - origin.y);
  EXPECT_TRUE(has_mouse_call("mouse 4 0x1 0 " + at));
  EXPECT_TRUE(has_mouse_call("mouse 3 0x1 0 " + at));
  EXPECT_TRUE(IsWindow(h));
  EXPECT_EQ(GetActiveWindow(), w->handle());
  // Wheel input over the popup scrolls the owner view.
  w->calls.clear();
  driver.wheel(-120, POINT{r.left + 10, r.top + 5});
  driver.pump();
  EXPECT_TRUE(has_mouse_call("mouse 6 "));
  // Outside, on the owner window: the popup closes before the press, and
  // the press still reaches the owner.
  w->calls.clear();
  const POINT outside = client_to_screen(POINT{300, 250});
  driver.click(outside);
  driver.pump();
  EXPECT_FALSE(IsWindow(h));
  EXPECT_TRUE(has_mouse_call("mouse 4 0x1 0 300,250"));
}

TEST_F(popup_test, what_closes_a_popup) {
  // The application losing activation and a new foreground window close
  // ordinary popups; tool windows stay.
  tool::handle<mswin::popup> p = show(u"plain");
  ASSERT_TRUE(p);
  SendMessageW(p->handle(), WM_ACTIVATEAPP, 0, 0);
  driver.pump();
  EXPECT_FALSE(IsWindow(p->handle()));

  html::element* tool_el = by_id(u"bare");
  tool::handle<html::iwindow> t = w->open_popup(tool_el, anchor, html::iwindow::TOOL, nullptr, 0);
  ASSERT_TRUE(t);
  HWND th = static_cast<mswin::popup*>(t.ptr())->handle();
  SendMessageW(th, WM_ACTIVATEAPP, 0, 0);
  EXPECT_TRUE(IsWindow(th));
  EXPECT_FALSE(DWORD(GetWindowLongW(th, GWL_EXSTYLE)) & WS_EX_TOPMOST);
  EXPECT_TRUE(w->close_popup_of(tool_el, false));

  // The foreground watch: another window in front closes the popup at the
  // next tick.
  p = show(u"plain");
  ASSERT_TRUE(p);
  tool::handle<recording_window> other = make();
  SetForegroundWindow(other->handle());
  driver.advance(mswin::foreground_watch_ms);
  driver.pump();
  EXPECT_FALSE(p->handle() && IsWindow(p->handle()));

  // While a popup's system menu runs nothing closes it.
  SetForegroundWindow(w->handle());
  driver.pump();
  p = show(u"plain");
  ASSERT_TRUE(p);
  SendMessageW(p->handle(), WM_ENTERMENULOOP, 0, 0);
  EXPECT_FALSE(w->close_popup_of(by_id(u"plain"), false));
  EXPECT_TRUE(IsWindow(p->handle()));
  SendMessageW(p->handle(), WM_EXITMENULOOP, 0, 0);
  EXPECT_TRUE(w->close_popup_of(by_id(u"plain"), false));
}

TEST_F(popup_test, window_messages_answer_for_the_owner) {
  tool::handle<mswin::popup> p = show(u"plain");
  ASSERT_TRUE(p);
  HWND h = p->handle();
  // "VorlixWhois" names the element the popup shows.
  html::element* shown = nullptr;
  EXPECT_EQ(SendMessageW(h, mswin::whois_message(), 0, LPARAM(&shown)), 0);
  EXPECT_EQ(shown, by_id(u"plain"));
  // Background erasing is left to the painting; an automation client gets
  // the element's root.
  EXPECT_EQ(SendMessageW(h, WM_ERASEBKGND, 0, 0), 1);
  SendMessageW(h, WM_GETOBJECT, 0, LPARAM(UiaRootObjectId));
  IRawElementProviderSimple* provider = platform::take_uia_provider(h);
  ASSERT_TRUE(provider);
  provider->Release();
  // A move the user makes (between the size-move messages) becomes the
  // element's stored position; a program's move does not count.
  SendMessageW(h, WM_ENTERSIZEMOVE, 0, 0);
  EXPECT_TRUE(p->in_replacement);
  RECT r{};
  GetWindowRect(h, &r);
  SetWindowPos(h, nullptr, r.left + 30, r.top + 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(p->get_window_rect().left, r.left + 30);
  SendMessageW(h, WM_EXITSIZEMOVE, 0, 0);
  EXPECT_FALSE(p->in_replacement);
  EXPECT_TRUE(w->close_popup_of(by_id(u"plain"), false));
}

TEST_F(popup_test, destroyed_window_detaches_and_hook_goes_with_the_last_view) {
  tool::handle<mswin::popup> p = show(u"plain");
  ASSERT_TRUE(p);
  // A window destroyed from outside reports its closing to the view once.
  DestroyWindow(p->handle());
  EXPECT_EQ(p->handle(), nullptr);
  EXPECT_FALSE(by_id(u"plain")->owned_window(w.ptr()));
  EXPECT_FALSE(p->owner_element());
  // The view's own close after that finds nothing.
  EXPECT_FALSE(w->close_popup_of(by_id(u"plain"), false));
  ASSERT_TRUE(show(u"plain"));
  EXPECT_TRUE(mswin::popup::has_hook());
  DestroyWindow(w->handle());
  driver.pump();
  EXPECT_FALSE(mswin::popup::has_hook());
}

TEST_F(popup_test, script_sees_the_popup_as_its_window) {
  // Not shown: "window" is the view's Window.
  EXPECT_EQ(eval(w.ptr(), "document.$('#plain').window === Window.this"), "true");
  tool::handle<mswin::popup> p = show(u"plain");
  ASSERT_TRUE(p);
  EXPECT_EQ(eval(w.ptr(), "var kept = document.$('#plain').window; kept === Window.this"), "false");
  EXPECT_EQ(eval(w.ptr(), "typeof kept.performMove + ' ' + typeof kept.performSize"), "function function");
  // These windows are moved by the user but never sized from script.
  EXPECT_EQ(eval(w.ptr(), "kept.performSize(8) + ' ' + kept.performSize('left') + ' ' + kept.performSize()"),
            "false false false");
  EXPECT_EQ(eval(w.ptr(), "kept.performMove()"), "true");
  EXPECT_EQ(p->replacement_state, 0);  // the move loop ended
  // Its anchor is no popup: the view's Window still.
  EXPECT_EQ(eval(w.ptr(), "document.$('#anchor').window === Window.this"), "true");
  // The object outlives its window and then answers false.
  ASSERT_TRUE(w->close_popup_of(by_id(u"plain"), false));
  driver.pump();
  p = nullptr;
  EXPECT_EQ(eval(w.ptr(), "kept.performMove()"), "false");
}

}  // namespace
}  // namespace mswin_test
