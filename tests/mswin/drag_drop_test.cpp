// OLE drag and drop between two engine windows: the drag follows the
// pointer's input, the drop target hands the items to the view, and a
// drop without an enter is refused.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "html/dom/clipboard_data.h"
#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "mswin/drop_target.h"
#include "tests/mswin/window_fixture.h"
#include "tool/utf8.h"

namespace {

using mswin_test::window_test;

// Accepts every exchange event at the element and notes drops.
class drop_zone final : public html::ctl {
 public:
  // Subscribes to the exchange group alone, so on_exchange is the one handler this behavior needs.
  drop_zone() : html::ctl(html::ctl::HANDLE_EXCHANGE) {}
  bool on_exchange(html::view*, html::element*, html::event& evt) override {
    // Declining the sinking pass keeps a drop from being noted on the way down to the element, so
    // `dropped` can be compared as an exact list.
    if (evt.is_sinking()) return false;
    auto& x = static_cast<html::event_exchange&>(evt);
    // Command 3 is the drop. The data object and its text item are both tested before the text is
    // read, so an event without either adds nothing.
    if (x.cmd() == 3 && x.data_object && x.data_object->find_text())
      dropped.push_back(std::string(tool::to_utf8(x.data_object->find_text()->text.chars()).c_str()));
    // Commands that record nothing are accepted too. Without that answer for the steps before the
    // drop, the zone would not be a willing target.
    return true;
  }
  std::vector<std::string> dropped;
};

// The client rectangle starts at (0, 0), so half of right and bottom is its middle: a 400 by 300
// client area gives (200, 150). ClientToScreen then moves the point to screen coordinates, which
// the driver's mouse calls take.
POINT centre_of(HWND h) {
  RECT r{};
  GetClientRect(h, &r);
  POINT p{(r.right) / 2, (r.bottom) / 2};
  ClientToScreen(h, &p);
  return p;
}

// Builds a payload with a single text item. The tests pass start_drag a raw pointer, so each
// caller keeps the returned handle in a local variable until the drag has ended.
tool::handle<html::clipboard::data> text_payload(const char16_t* text) {
  tool::handle<html::clipboard::data> d(new html::clipboard::data());
  html::clipboard::item it;
  it.kind = html::clipboard::ITEM_TEXT;
  it.type_name = tool::string("text");
  it.text = tool::ustring(text);
  d->set_item(it);
  return d;
}

}  // namespace

class drag_drop_test : public window_test {
 protected:
  // OLE drag and drop works only on a thread that called OleInitialize, so this comes before a
  // test body makes its windows.
  void SetUp() override { (void)OleInitialize(nullptr); }
  void TearDown() override {
    // The base class tears down first, while OLE is still initialised; OleUninitialize closes what
    // SetUp opened and so comes last.
    window_test::TearDown();
    OleUninitialize();
  }
};

TEST_F(drag_drop_test, text_dragged_to_another_window_is_dropped) {
  auto source = make("<html><body>from</body></html>");
  auto target = make("<html><body style='margin:0'><div id=zone style='height:300px'>to</div></body></html>");
  // Moves the target to (600, 100) so that the two windows' centres are different points.
  // SWP_NOSIZE makes the two zero sizes meaningless.
  SetWindowPos(target->handle(), nullptr, 600, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  driver.pump();
  auto* zone = new drop_zone();
  ASSERT_TRUE(target->root->get_element_by_id(tool::wchars(u"zone"))->append_behavior(target.ptr(), zone));

  const POINT from = centre_of(source->handle()), to = centre_of(target->handle());
  driver.mouse_down(platform::testing::button::left, from);
  // The press is pumped so that the source has handled it. The move and release below stay queued
  // on purpose: start_drag returns only when the drag is over, so its own loop has to find them.
  driver.pump();
  driver.mouse_move(to);
  driver.mouse_up(platform::testing::button::left, to);
  tool::handle<html::clipboard::data> payload = text_payload(u"moved text");
  EXPECT_TRUE(source->start_drag(payload.ptr(), DROPEFFECT_COPY | DROPEFFECT_MOVE, nullptr, nullptr, gool::point()));
  // Comparing the whole vector checks the text and also that the drop arrived exactly once.
  EXPECT_EQ(zone->dropped, (std::vector<std::string>{"moved text"}));
  EXPECT_EQ(source->last_drag_effect_, int32_t(DROPEFFECT_MOVE));  // no Ctrl: move
}

TEST_F(drag_drop_test, escape_cancels_and_nothing_under_the_pointer_drops_nothing) {
  auto source = make();
  driver.mouse_down(platform::testing::button::left, centre_of(source->handle()));
  driver.pump();
  // Escape goes down while the left button is still held, so the drag ends by cancelling and not
  // by a release.
  driver.key_down(VK_ESCAPE);
  tool::handle<html::clipboard::data> payload = text_payload(u"x");
  // A cancelled drag still returns true; the effect of 0 is what tells it from a completed drop.
  EXPECT_TRUE(source->start_drag(payload.ptr(), DROPEFFECT_COPY, nullptr, nullptr, gool::point()));
  EXPECT_EQ(source->last_drag_effect_, 0);
  // Released before the second drag, which would otherwise begin with Escape still down. The left
  // button is still pressed from the start of the test, so that drag needs no new press.
  driver.key_up(VK_ESCAPE);

  driver.mouse_move(POINT{5, 5});  // the desktop: no target
  driver.mouse_up(platform::testing::button::left, POINT{5, 5});
  EXPECT_TRUE(source->start_drag(payload.ptr(), DROPEFFECT_COPY, nullptr, nullptr, gool::point()));
  EXPECT_EQ(source->last_drag_effect_, 0);
}

TEST_F(drag_drop_test, target_rules) {
  auto w = make();
  mswin::drop_target* t = w->get_drop_target();
  ASSERT_TRUE(t);
  DWORD effect = DROPEFFECT_COPY;
  EXPECT_EQ(t->Drop(nullptr, 0, POINTL{0, 0}, &effect), E_INVALIDARG);  // no enter first
  struct effect_case {
    DWORD allowed, keys, effect;
  };
  // With both effects allowed, Ctrl chooses copy and no key chooses move. With one effect allowed
  // the keys do not matter: move alone with Ctrl held is still move.
  const effect_case cases[] = {{DROPEFFECT_COPY | DROPEFFECT_MOVE, MK_CONTROL, DROPEFFECT_COPY},
                               {DROPEFFECT_COPY | DROPEFFECT_MOVE, 0, DROPEFFECT_MOVE},
                               {DROPEFFECT_COPY, 0, DROPEFFECT_COPY},
                               {DROPEFFECT_MOVE, MK_CONTROL, DROPEFFECT_MOVE}};
  for (const auto& c : cases) EXPECT_EQ(mswin::drop_target::choose_effect(c.allowed, c.keys), c.effect);
  // A held button continues the drag, a released one drops, and Escape cancels even while the
  // button is held.
  EXPECT_EQ(t->QueryContinueDrag(FALSE, MK_LBUTTON), S_OK);
  EXPECT_EQ(t->QueryContinueDrag(FALSE, 0), DRAGDROP_S_DROP);
  EXPECT_EQ(t->QueryContinueDrag(TRUE, MK_LBUTTON), DRAGDROP_S_CANCEL);
  EXPECT_EQ(t->GiveFeedback(DROPEFFECT_COPY), DRAGDROP_S_USEDEFAULTCURSORS);
  IUnknown* other = nullptr;
  EXPECT_EQ(t->QueryInterface(IID_IDataObject, reinterpret_cast<void**>(&other)), E_NOINTERFACE);
}

// The element pressed to start a drag holds the view's capture: the drag
// takes the pointer over, so a drop in the same window reaches the element
// under the pointer, not the pressed one.
TEST_F(drag_drop_test, a_drop_in_its_own_window_lands_under_the_pointer) {
  // Without a body margin the two blocks stack from the top, `a` over client rows 0 to 99 and `b`
  // over 100 to 199.
  auto w = make(
      "<html><body style='margin:0'><div id=a style='height:100px'>a</div>"
      "<div id=b style='height:100px'>b</div></body></html>");
  html::element* a = w->root->get_element_by_id(tool::wchars(u"a"));
  html::element* b = w->root->get_element_by_id(tool::wchars(u"b"));
  ASSERT_TRUE(a && b);
  auto* zone_a = new drop_zone();
  auto* zone_b = new drop_zone();
  ASSERT_TRUE(a->append_behavior(w.ptr(), zone_a));
  ASSERT_TRUE(b->append_behavior(w.ptr(), zone_b));
  // Client point (50, 50) lies in `a` and (50, 150) in `b`. Both are turned into screen points for
  // the driver.
  POINT from{50, 50}, to{50, 150};
  ClientToScreen(w->handle(), &from);
  ClientToScreen(w->handle(), &to);
  driver.mouse_down(platform::testing::button::left, from);
  driver.pump();
  // The capture is set by hand to reproduce a pressed element that holds it. If the drag left it
  // in place, the drop would go to `a`.
  w->set_capture(a);
  driver.mouse_move(to);
  driver.mouse_up(platform::testing::button::left, to);
  tool::handle<html::clipboard::data> payload = text_payload(u"inside");
  EXPECT_TRUE(w->start_drag(payload.ptr(), DROPEFFECT_COPY, a, nullptr, gool::point()));
  EXPECT_TRUE(zone_a->dropped.empty());
  EXPECT_EQ(zone_b->dropped, (std::vector<std::string>{"inside"}));
  // The capture is not given back to `a` after the drag.
  EXPECT_EQ(w->get_capture(), nullptr);
}

// A window closed by a message its own drag's loop dispatches: the loop
// keeps its source and data alive to the end (a sanitizer run reports a
// use after free otherwise).
TEST_F(drag_drop_test, the_source_window_closing_inside_its_drag) {
  auto source = make();
  driver.mouse_down(platform::testing::button::left, centre_of(source->handle()));
  driver.pump();
  // Posted and not sent: the message waits in the queue until the drag's loop takes it out.
  // Sending it would close the window before the drag began.
  PostMessageW(source->handle(), WM_CLOSE, 0, 0);
  driver.mouse_move(POINT{5, 5});
  driver.mouse_up(platform::testing::button::left, POINT{5, 5});
  tool::handle<html::clipboard::data> payload = text_payload(u"x");
  EXPECT_TRUE(source->start_drag(payload.ptr(), DROPEFFECT_COPY, nullptr, nullptr, gool::point()));
  // The native window is gone, but the test's own handle still holds the window object, so its
  // members can be read.
  EXPECT_FALSE(IsWindow(source->handle()));
  EXPECT_EQ(source->last_drag_effect_, 0);
}
