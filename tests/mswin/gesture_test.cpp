// Touch gestures: a fake recogniser stands in for the system's, and the
// window's view records the gesture events its document would see.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "html/view/gesture.h"
#include "platform/directmanipulation.h"
#include "platform/kernel32.h"
#include "platform/ole32.h"
#include "tests/mswin/window_fixture.h"
#include "tool/engine_options.h"

namespace mswin_test {
namespace {

// What the fake recogniser was asked.
struct recogniser_log {
  // The log belongs to the test and the fakes hold references to it, so its entries can be checked
  // without going through the fakes.
  std::vector<HWND> activated;
  std::vector<std::pair<int, DWORD>> configurations;  // viewport index, configuration
  std::vector<std::pair<int, uint32_t>> contacts;     // viewport index, pointer id
  int processed = 0;
  int synced = 0;
  // Set before the window is opened; it makes viewport 1 refuse its event handler, while viewport
  // 0 still works.
  bool fail_second_viewport = false;
};

// Reference counting shared by the fakes. An object starts with one reference, which belongs to
// whoever created it, and deletes itself when the last is released. The protected destructor keeps
// outside code from deleting a fake directly.
template <typename Interface>
class counted : public Interface {
 public:
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The new count is kept in a local because refs_ no longer exists once the object has deleted
    // itself.
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 protected:
  virtual ~counted() = default;
  ULONG refs_ = 1;
};

class fake_content final : public counted<IDirectManipulationContent> {
 public:
  explicit fake_content(recogniser_log& log) : log_(log) {}
  // Starts as the identity transform. The first and fourth numbers are the scale and the last two
  // the movement, so {1, 0, 0, 1, 4, 3} is a shift by (4, 3) at scale 1.
  float m[6] = {1, 0, 0, 1, 0, 0};
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  HRESULT GetContentTransform(float* out, DWORD count) override {
    // A caller asking for a number of floats other than six is refused, since the copy below
    // writes exactly six.
    if (count != 6) return E_INVALIDARG;
    for (int i = 0; i < 6; ++i) out[i] = m[i];
    return S_OK;
  }
  // Overwrites the matrix as a real sync would and counts the call, which is how the swipe test
  // sees the content being reset.
  HRESULT SyncContentTransform(const float* in, DWORD) override {
    for (int i = 0; i < 6; ++i) m[i] = in[i];
    ++log_.synced;
    return S_OK;
  }

 private:
  recogniser_log& log_;
};

class fake_viewport final : public counted<IDirectManipulationViewport> {
 public:
  // The viewport owns the first reference to its content and gives it up in the destructor.
  fake_viewport(recogniser_log& log, int index) : log_(log), index_(index), content(new fake_content(log)) {}
  ~fake_viewport() override {
    content->Release();
    // The handler is still null if AddEventHandler refused it or was never called.
    if (handler) handler->Release();
  }
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  HRESULT Enable() override { return S_OK; }
  HRESULT SetContact(uint32_t id) override {
    // Stores the viewport's index with the pointer id, so a test can tell which of the two
    // viewports got a contact and in what order.
    log_.contacts.emplace_back(index_, id);
    return S_OK;
  }
  HRESULT GetPrimaryContent(REFIID iid, void** out) override {
    if (!(iid == IID_IDirectManipulationContent)) return E_NOINTERFACE;
    // The caller gets a reference of its own, as COM requires for an interface returned through an
    // out pointer, and must release it.
    content->AddRef();
    *out = content;
    return S_OK;
  }
  // Only 0x14 is accepted, so a window passing other options would see the set-up call fail.
  HRESULT SetViewportOptions(DWORD options) override { return options == 0x14 ? S_OK : E_INVALIDARG; }
  HRESULT ActivateConfiguration(DWORD configuration) override {
    log_.configurations.emplace_back(index_, configuration);
    return S_OK;
  }
  HRESULT AddEventHandler(HWND, IDirectManipulationViewportEventHandler* h, DWORD* cookie) override {
    // Refuses before taking a reference, so the failed viewport keeps a null handler and has
    // nothing to release.
    if (log_.fail_second_viewport && index_ == 1) return E_FAIL;
    h->AddRef();
    // The reference taken above lasts until the destructor, which keeps the handler callable from
    // update, stop_running and end_interaction.
    handler = h;
    *cookie = DWORD(index_ + 1);
    return S_OK;
  }
  HRESULT RemoveEventHandler(DWORD) override { return S_OK; }
  HRESULT Abandon() override { return S_OK; }

  // The recogniser's calls into the window's handler.
  void update(std::initializer_list<float> transform) {
    // Stores the new transform first and then calls the handler directly, so the handler reads the
    // new numbers from the content and has finished when update returns. The list must not hold
    // more than six floats.
    int i = 0;
    for (float f : transform) content->m[i++] = f;
    handler->OnContentUpdated(this, content);
  }
  // The first status is the new one and the second the previous: the viewport leaves RUNNING and
  // becomes READY, which is how a pan comes to rest.
  void stop_running() { handler->OnViewportStatusChanged(this, DIRECTMANIPULATION_READY, DIRECTMANIPULATION_RUNNING); }
  // Interaction events come through a second interface of the same handler object, so it is
  // queried for here. The reference that the query adds is released after the call.
  void end_interaction() {
    IDirectManipulationInteractionEventHandler* i = nullptr;
    ASSERT_EQ(handler->QueryInterface(IID_IDirectManipulationInteractionEventHandler, reinterpret_cast<void**>(&i)),
              S_OK);
    i->OnInteraction(this, DIRECTMANIPULATION_INTERACTION_END);
    i->Release();
  }

  IDirectManipulationViewportEventHandler* handler = nullptr;

 private:
  recogniser_log& log_;
  int index_;

 public:
  fake_content* content;
};

class fake_manager final : public counted<IDirectManipulationManager> {
 public:
  explicit fake_manager(recogniser_log& log) : log_(log) {}
  ~fake_manager() override {
    // Drops the references CreateViewport kept for the vector. The window's own references are
    // counted separately.
    for (auto* v : viewports) v->Release();
  }
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  HRESULT Activate(HWND h) override {
    log_.activated.push_back(h);
    return S_OK;
  }
  HRESULT Deactivate(HWND) override { return S_OK; }
  HRESULT ProcessInput(const MSG*, BOOL* handled) override {
    // Counts the message but reports it as not handled, so the fake never claims input for itself.
    ++log_.processed;
    *handled = FALSE;
    return S_OK;
  }
  HRESULT CreateViewport(void*, HWND, REFIID, void** out) override {
    // The index is the number of viewports made so far: the first gets 0 and the second 1, which
    // pan() and zoom() rely on.
    auto* v = new fake_viewport(log_, int(viewports.size()));
    // Two references are needed: the one from `new` goes to the caller, and this one keeps the
    // viewport alive for the vector.
    v->AddRef();
    viewports.push_back(v);
    *out = static_cast<IDirectManipulationViewport*>(v);
    return S_OK;
  }
  std::vector<fake_viewport*> viewports;

 private:
  recogniser_log& log_;
};

DWORD pointer_types[4] = {0, 2, 5, 4};  // id 1 touch, id 2 touchpad, id 3 mouse
// Replaces the system's GetPointerType for these tests. The pointer id is the index into the table
// above, and an id past its end fails as an unknown pointer would.
BOOL fake_pointer_type(uint32_t id, DWORD* type) {
  if (id >= 4) return FALSE;
  *type = pointer_types[id];
  return TRUE;
}

// A window whose view records gestures as the document's handlers would
// see them, and wants `wanted` on each start.
class gesture_window final : public mswin::window {
 public:
  static tool::handle<gesture_window> make(mswin::window_params& p) {
    return tool::handle<gesture_window>(new gesture_window(p));
  }
  bool on_view_event(uint32_t group, html::event& evt) override {
    // Only the sinking pass is recorded, so one gesture event makes one log line. The event still
    // goes on to the base class afterwards.
    if (group == html::EVENT_GROUP_GESTURE && (evt.type & html::event_sinking)) {
      auto& g = static_cast<html::event_gesture&>(evt);
      char line[96];
      // The line holds command, device, movement and scale. %g drops trailing zeros, so a movement
      // of (4.0, 3.0) at scale 0 reads "d 4,3 s 0".
      std::snprintf(line, sizeof line, "%u dev %d d %g,%g s %g", evt.cmd(), g.device, g.record.delta_x,
                    g.record.delta_y, g.record.scale);
      log.push_back(line);
      // The answer travels back in the event: whoever sent the start reads `wanted` from it to
      // choose the viewports that get the contact.
      if (evt.cmd() == html::GESTURE_START) g.wanted = wanted;
      // The length of the velocity vector, so the speed does not depend on the direction: (3, 4)
      // gives 5.
      if (evt.cmd() == html::GESTURE_SWIPE) swipe_speed = std::hypot(g.record.velocity_x, g.record.velocity_y);
    }
    return mswin::window::on_view_event(group, evt);
  }
  // The driver's virtual clock, so that swipe speeds are exact.
  int64_t tick_count() const override { return clock ? clock->now() : mswin::window::tick_count(); }
  // Borrowed from the test and null until open() sets it; until then tick_count falls back to the
  // window's own clock.
  const platform::testing::test_driver* clock = nullptr;
  std::vector<std::string> log;
  uint8_t wanted = html::WANT_PAN | html::WANT_PINCH;
  float swipe_speed = 0;

 private:
  explicit gesture_window(mswin::window_params& p) : mswin::window(p) {}
};

class gesture_test : public window_test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    // The factory passes its only reference to the caller and keeps a plain pointer in `manager`
    // for the tests. It captures the test object, so it must be unregistered before that object
    // goes away.
    platform::register_com_class(CLSID_DirectManipulationManager, [this](REFIID iid, void** out) -> HRESULT {
      if (!(iid == IID_IDirectManipulationManager)) return E_NOINTERFACE;
      manager = new fake_manager(log);
      *out = static_cast<IDirectManipulationManager*>(manager);
      return S_OK;
    });
    platform::provide_system_export(u"user32.dll", "GetPointerType", reinterpret_cast<FARPROC>(&fake_pointer_type));
    // Comes after the registration, so that the next window asks for a manager again and gets this
    // test's fake.
    mswin::touch_context::reset_manager();
  }
  // Undoes SetUp from the user inwards: the windows, then the recogniser they used, then its
  // class, and OLE last. The engine options are reset because one test switches direct
  // manipulation off.
  void TearDown() override {
    window_test::TearDown();
    mswin::touch_context::reset_manager();
    platform::unregister_com_class(CLSID_DirectManipulationManager);
    vorlix::reset_engine_options();
    OleUninitialize();
  }
  tool::handle<gesture_window> open() {
    mswin::window_params p(mswin::window_params::FRAME_WINDOW);
    p.x = 100;
    p.y = 100;
    p.width = 400;
    p.height = 300;
    p.url = tool::string("test:page.htm");
    p.pushed = 1;
    const char* html = "<html><body>touch</body></html>";
    p.pushed_data.assign(tool::bytes(reinterpret_cast<const uint8_t*>(html), int32_t(std::strlen(html))));
    tool::handle<gesture_window> w = gesture_window::make(p);
    // Set before the native window exists, so times taken during creation already come from the
    // driver's clock.
    w->clock = &driver;
    EXPECT_TRUE(w->create_native(p));
    w->setup(p);
    ShowWindow(w->handle(), SW_SHOWNORMAL);
    driver.pump();
    return w;
  }
  // Sent and not posted, so the window has finished with the message when this returns and the
  // logs can be checked at once.
  void pointer(gesture_window& w, UINT message, int id, bool in_contact = true) {
    SendMessageW(w.handle(), message, WPARAM(id) | (in_contact ? POINTER_MESSAGE_FLAG_INCONTACT : 0), 0);
  }
  // at() throws if the window never created the viewport, where plain indexing would read past the
  // end.
  fake_viewport& pan() { return *manager->viewports.at(0); }
  fake_viewport& zoom() { return *manager->viewports.at(1); }

  recogniser_log log;
  fake_manager* manager = nullptr;
};

TEST_F(gesture_test, set_up_makes_a_pan_and_a_zoom_viewport) {
  tool::handle<gesture_window> w = open();
  ASSERT_TRUE(manager);
  EXPECT_EQ(log.activated, std::vector<HWND>{w->handle()});
  // Checks order as well as values: the pan viewport is created and configured first, the zoom
  // viewport second.
  const std::vector<std::pair<int, DWORD>> configurations{{0, 0x307}, {1, 0x11}};
  EXPECT_EQ(log.configurations, configurations);
  EXPECT_TRUE(w->touch_.pan && w->touch_.zoom);
}

TEST_F(gesture_test, option_off_leaves_pointer_messages_alone) {
  // Must come before open(), because the recogniser is set up along with the window.
  ASSERT_TRUE(vorlix::set_engine_option_value(vorlix::OPTION_DIRECT_MANIPULATION, 0));
  tool::handle<gesture_window> w = open();
  pointer(*w, WM_POINTERDOWN, 1);
  pointer(*w, WM_POINTERUPDATE, 1);
  // A null manager shows that the COM class was not even asked for, which is stronger than an
  // empty log.
  EXPECT_EQ(manager, nullptr);
  EXPECT_TRUE(w->log.empty());
  EXPECT_FALSE(w->is_gesture_active());
}

TEST_F(gesture_test, a_failing_viewport_leaves_the_window_without_it) {
  // Set before open(), since the event handlers are added while the window is being set up.
  log.fail_second_viewport = true;
  tool::handle<gesture_window> w = open();
  EXPECT_TRUE(w->touch_.pan);
  EXPECT_FALSE(w->touch_.zoom);
  pointer(*w, WM_POINTERDOWN, 1);
  pointer(*w, WM_POINTERUPDATE, 1);
  // Contact 1 goes to viewport 0 alone; the pan viewport keeps working without its partner.
  EXPECT_EQ(log.contacts, (std::vector<std::pair<int, uint32_t>>{{0, 1}}));
}

TEST_F(gesture_test, an_interaction_pans_pinches_and_ends) {
  tool::handle<gesture_window> w = open();
  pointer(*w, WM_POINTERDOWN, 1);
  pointer(*w, WM_POINTERUPDATE, 1);
  EXPECT_TRUE(w->is_gesture_active());
  // A second finger joins without a second start; moves of a known contact
  // and contacts not touching add nothing.
  pointer(*w, WM_POINTERUPDATE, 1);
  pointer(*w, WM_POINTERDOWN, 1);
  pointer(*w, WM_POINTERUPDATE, 2);
  pointer(*w, WM_POINTERUPDATE, 1, false);
  // A new contact is given to both viewports, pan first: the pair for id 1, then the pair for id
  // 2. The repeated messages for id 1 leave no entry.
  const std::vector<std::pair<int, uint32_t>> contacts{{0, 1}, {1, 1}, {0, 2}, {1, 2}};
  EXPECT_EQ(log.contacts, contacts);
  EXPECT_GT(log.processed, 0);
  // Pan updates carry the movement since the last one; an unchanged pinch
  // has scale 1, a doubled one 2.
  pan().update({1, 0, 0, 1, 4, 3});
  // The movement went from (4, 3) to (10, 3), so this update reports (6, 0) and not the total.
  pan().update({1, 0, 0, 1, 10, 3});
  zoom().update({1, 0, 0, 1, 0, 0});
  zoom().update({2, 0, 0, 2, 0, 0});
  // The end arrives through the zoom viewport alone, and that is enough to end the gesture for the
  // whole window.
  zoom().end_interaction();
  EXPECT_FALSE(w->is_gesture_active());
  // The first three lines come from the pointer messages. The two starting with 3 are the pan
  // updates, the two starting with 5 the zoom updates, and the last is the end of the interaction.
  const std::vector<std::string> expected{
      "2 dev 2 d 0,0 s 0", "0 dev 2 d 0,0 s 0", "2 dev 2 d 0,0 s 0", "3 dev 2 d 4,3 s 0", "3 dev 2 d 6,0 s 0",
      "5 dev 2 d 0,0 s 1", "5 dev 2 d 0,0 s 2", "1 dev 2 d 0,0 s 0",
  };
  EXPECT_EQ(w->log, expected);
  // A lifted finger may touch again as a new contact; a mouse pointer
  // never reaches the recogniser.
  pointer(*w, WM_POINTERUP, 2);
  pointer(*w, WM_POINTERUPDATE, 2);
  EXPECT_EQ(log.contacts.back(), (std::pair<int, uint32_t>{1, 2}));
  // The count is taken before the mouse pointer's messages, so an entry added by either of them
  // would show.
  const size_t given = log.contacts.size();
  pointer(*w, WM_POINTERDOWN, 3);
  pointer(*w, WM_POINTERUPDATE, 3);
  EXPECT_EQ(log.contacts.size(), given);
}

TEST_F(gesture_test, a_start_wanting_nothing_keeps_the_recogniser_out) {
  tool::handle<gesture_window> w = open();
  // Set before the first contact, because the window reads the answer when the gesture starts.
  w->wanted = 0;
  pointer(*w, WM_POINTERDOWN, 1);
  pointer(*w, WM_POINTERUPDATE, 1);
  EXPECT_TRUE(log.contacts.empty());
  // Only pinching wanted: the zoom viewport alone gets the contact.
  w->wanted = html::WANT_PINCH;
  pointer(*w, WM_POINTERUP, 1);
  pointer(*w, WM_POINTERDOWN, 2);
  // The hit-test message hands over the contact by itself: no pointer update is sent for id 2.
  SendMessageW(w->handle(), DM_POINTERHITTEST, 2, 0);
  EXPECT_EQ(log.contacts, (std::vector<std::pair<int, uint32_t>>{{1, 2}}));
}

TEST_F(gesture_test, a_still_finger_presses_and_a_moving_one_does_not) {
  tool::handle<gesture_window> w = open();
  pointer(*w, WM_POINTERDOWN, 1);
  pointer(*w, WM_POINTERUPDATE, 1);
  // Drops the lines from the start of the touch, so that the press is the only one left to
  // compare.
  w->log.clear();
  // Moves the virtual clock by exactly the press time; the pump then lets the window act on it.
  driver.advance(html::gesture_press_ms);
  driver.pump();
  EXPECT_EQ(w->log, std::vector<std::string>{"2 dev 0 d 0,0 s 0"});

  // Lifting and touching again starts a fresh contact, so the press already reported does not
  // affect the second half.
  pointer(*w, WM_POINTERUP, 1);
  pointer(*w, WM_POINTERUPDATE, 1);
  // Each axis moves only 8, so it is the two together, about 11.3 in a straight line, that pass
  // the limit.
  pan().update({1, 0, 0, 1, 8, 8});  // farther than 10 units
  w->log.clear();
  // Waits twice the press time, so a press that was merely late would be caught too.
  driver.advance(html::gesture_press_ms * 2);
  driver.pump();
  EXPECT_TRUE(w->log.empty());
}

TEST_F(gesture_test, only_a_fast_pan_swipes) {
  tool::handle<gesture_window> w = open();
  struct swipe_case {
    const char* name;
    int64_t ms;
    float distance;
    bool swipes;
  };
  const swipe_case cases[] = {
      {"slow", 500, 300, false},     // 600 units/s
      {"fast", 100, 300, true},      // 3000 units/s
      {"no time at all", 0, 2, true},  // 0 ms counts as 1: 2000 units/s
  };
  for (const swipe_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lifts the finger left by the previous case, so each case starts with a new contact.
    pointer(*w, WM_POINTERUP, 1);
    pointer(*w, WM_POINTERDOWN, 1);
    pointer(*w, WM_POINTERUPDATE, 1);
    w->swipe_speed = 0;
    // The clock moves between the contact and the pan, which makes c.ms the time the movement
    // took.
    driver.advance(c.ms);
    pan().update({1, 0, 0, 1, c.distance, 0});
    // The sync count is saved and the log cleared just before the viewport stops, so the checks
    // below see only what stopping caused.
    const int synced = log.synced;
    w->log.clear();
    pan().stop_running();
    EXPECT_EQ(log.synced, synced + 1);  // the content returns to identity
    // A swipe is a last line with command 4. The empty log is tested first because back() on an
    // empty vector is undefined.
    EXPECT_EQ(!w->log.empty() && w->log.back().rfind("4 ", 0) == 0, c.swipes);
    if (c.swipes) {
      // Distance over time in units per second: 300 in 100 ms is 3000, and 2 in 0 ms, counted as 1
      // ms, is 2000. The tolerance of 1 absorbs float rounding.
      EXPECT_NEAR(w->swipe_speed, c.distance * 1000 / float(c.ms ? c.ms : 1), 1);
    }
  }
}

}  // namespace
}  // namespace mswin_test
