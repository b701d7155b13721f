// Method calls offered to an element's widgets, host-made mouse and key
// events, and style values read through the table.
#include <string>
#include <vector>

#include "html/dom/iwindow.h"
#include "html/dom/view.h"
#include "tests/api/api_fixture.h"

namespace api_test {
namespace {

// Exercises the engine table from the host's side: a widget procedure is attached to a page
// element, then method calls, mouse events and key events are sent to that element. They come back
// to the procedure as a group code and a record. It writes what it saw into the log passed as its
// tag, and its return value decides whether the caller hears "handled". The log lives on the
// test's stack, so the handler is detached with the same procedure and tag before the test ends.
// Later tests read style values through a text callback and tie a host's native window to an
// element's box.
struct widget_log {
  std::vector<uint32_t> methods;
  std::vector<uint32_t> mouse_commands;
  std::vector<uint32_t> key_codes;
  int32_t stored = 0;
};

// A host widget that takes method calls, the mouse and keys: it keeps the
// value set and answers it doubled, handles method 7 only.
int32_t widget_proc(void* tag, vorlix_element, uint32_t group, void* record) {
  auto* log = static_cast<widget_log*>(tag);
  switch (group) {
    case VORLIX_SUBSCRIPTIONS_REQUEST:
      // The mask written here names the groups this widget wants: method calls, mouse and keys. A
      // case added to the switch needs its group added to the mask too.
      static_cast<vorlix_subscriptions_params*>(record)->mask =
          VORLIX_HANDLE_METHOD_CALL | VORLIX_HANDLE_MOUSE | VORLIX_HANDLE_KEY;
      return 1;
    case VORLIX_HANDLE_METHOD_CALL: {
      // Method records begin with their id, so it can be read before the record's real type is
      // known. It is logged before the choice is made, so declined methods show up in the log as
      // well.
      const uint32_t id = *static_cast<uint32_t*>(record);
      log->methods.push_back(id);
      // This view of the record holds only for the two value methods below. For ids such as 7 or 9
      // the caller passes a bare uint32_t, so p must not be read outside those branches.
      auto* p = static_cast<vorlix_value_method_params*>(record);
      // The value calls answer 0 for success, so the comparison turns success into 1, meaning
      // handled.
      if (id == 0xFE) return engine()->value_int_data(&p->value, &log->stored) == 0;
      if (id == 0xFD) return engine()->value_set_int_data(&p->value, log->stored * 2, VORLIX_T_INT, 0) == 0;
      if (id == 0xFC) {
        static_cast<vorlix_is_empty_params*>(record)->is_empty = log->stored == 0;
        return 1;
      }
      return id == 7;
    }
    case VORLIX_HANDLE_MOUSE: {
      const auto* p = static_cast<vorlix_mouse_params*>(record);
      log->mouse_commands.push_back(p->cmd);
      // The whole command is compared, so a press that carried extra bits would be logged but
      // declined.
      return p->cmd == 1;  // handles the button press only
    }
    case VORLIX_HANDLE_KEY: {
      const auto* p = static_cast<vorlix_key_params*>(record);
      // Only records with cmd 0 are logged, and only key code 65 among them is handled; 66 is
      // logged and passed on.
      if (p->cmd == 0) log->key_codes.push_back(p->key_code);
      return p->cmd == 0 && p->key_code == 65;
    }
    default: return 0;
  }
}

using engine_api_element_calls = window_test;

TEST_F(engine_api_element_calls, method_calls_reach_widgets_by_id) {
  const vorlix_engine_api* api = engine();
  vorlix_element root = page_root("<html><body><div id=w>x</div><p id=plain>y</p></body></html>");
  vorlix_element w = select_first(root, "#w");
  ASSERT_NE(w, nullptr);
  widget_log log;
  ASSERT_EQ(api->element_attach_handler(w, &widget_proc, &log), VORLIX_OK);

  // The field starts at 7 so that the 1 expected below proves the widget wrote it. Nothing has
  // been stored yet, so stored == 0 gives 1.
  vorlix_is_empty_params empty{0xFC, 7};
  ASSERT_EQ(api->element_call_method(w, &empty), VORLIX_OK);
  EXPECT_EQ(empty.is_empty, 1u);
  // The value has to be initialised before it is set. The widget copies 21 into log.stored, and
  // the later 0xFD call answers 21 * 2 = 42 from it, so the set must come before the get.
  vorlix_value_method_params set{0xFE, {}};
  ASSERT_EQ(api->value_init(&set.value), 0);
  ASSERT_EQ(api->value_set_int_data(&set.value, 21, VORLIX_T_INT, 0), 0);
  ASSERT_EQ(api->element_call_method(w, &set), VORLIX_OK);
  EXPECT_EQ(log.stored, 21);
  vorlix_value_method_params get{0xFD, {}};
  ASSERT_EQ(api->value_init(&get.value), 0);
  ASSERT_EQ(api->element_call_method(w, &get), VORLIX_OK);
  int32_t got = 0;
  ASSERT_EQ(api->value_int_data(&get.value, &got), 0);
  EXPECT_EQ(got, 42);
  (void)api->value_clear(&set.value);
  (void)api->value_clear(&get.value);

  // A plain id serves as the record here, because the widget looks at nothing else for 7 and 9.
  uint32_t method = 7;
  EXPECT_EQ(api->element_call_method(w, &method), VORLIX_OK);
  method = 9;
  // A declined method is still a successful call with its own result code, not an error.
  EXPECT_EQ(api->element_call_method(w, &method), VORLIX_OK_NOT_HANDLED);
  EXPECT_EQ(log.methods, (std::vector<uint32_t>{0xFC, 0xFE, 0xFD, 7, 9}));
  // This element has no handler attached, and the answer is the same as for a widget that
  // declines.
  EXPECT_EQ(api->element_call_method(select_first(root, "#plain"), &method), VORLIX_OK_NOT_HANDLED);
  EXPECT_EQ(api->element_call_method(w, nullptr), VORLIX_INVALID_PARAMETER);
  EXPECT_EQ(api->element_call_method(nullptr, &method), VORLIX_INVALID_HANDLE);
  EXPECT_EQ(api->element_detach_handler(w, &widget_proc, &log), VORLIX_OK);
}

TEST_F(engine_api_element_calls, host_made_mouse_and_key_events) {
  const vorlix_engine_api* api = engine();
  vorlix_element root = page_root("<html><body><div id=w style='width:50px; height:20px'>x</div></body></html>");
  vorlix_element w = select_first(root, "#w");
  ASSERT_NE(w, nullptr);
  widget_log log;
  ASSERT_EQ(api->element_attach_handler(w, &widget_proc, &log), VORLIX_OK);

  vorlix_mouse_params mouse{};
  mouse.cmd = 1;  // button down
  mouse.target = w;
  mouse.pos = {3, 4};
  mouse.pos_view = {11, 12};
  mouse.button_state = 1;
  // Starting from -1 shows that the call writes the answer, since it has to become 1 or 0.
  int32_t handled = -1;
  // The first argument tells the engine how to read the record: 1 goes with the mouse record and 2
  // with the key record, so the two must agree.
  ASSERT_EQ(api->element_traverse_ui_event(1, &mouse, &handled), VORLIX_OK);
  EXPECT_EQ(handled, 1);
  mouse.cmd = 2;  // button up: the widget lets it pass
  ASSERT_EQ(api->element_traverse_ui_event(1, &mouse, &handled), VORLIX_OK);
  EXPECT_EQ(handled, 0);
  ASSERT_FALSE(log.mouse_commands.empty());
  // Only the low byte of the first logged command is compared, which leaves room for flags in the
  // higher bits.
  EXPECT_EQ(log.mouse_commands.front() & 0xFF, 1u);

  vorlix_key_params key{0, w, 65, 0};
  ASSERT_EQ(api->element_traverse_ui_event(2, &key, &handled), VORLIX_OK);
  EXPECT_EQ(handled, 1);
  key.key_code = 66;
  ASSERT_EQ(api->element_traverse_ui_event(2, &key, &handled), VORLIX_OK);
  EXPECT_EQ(handled, 0);
  EXPECT_EQ(log.key_codes.front(), 65u);

  // The key record is still valid here, so the unknown event kind 3 alone causes the refusal.
  EXPECT_EQ(api->element_traverse_ui_event(3, &key, &handled), VORLIX_INVALID_PARAMETER);
  EXPECT_EQ(api->element_traverse_ui_event(2, nullptr, &handled), VORLIX_INVALID_PARAMETER);
  EXPECT_EQ(api->element_traverse_ui_event(2, &key, nullptr), VORLIX_INVALID_PARAMETER);
  // The element comes from the record rather than from an argument, so a null target is reported
  // as a bad handle, not a bad parameter.
  key.target = nullptr;
  EXPECT_EQ(api->element_traverse_ui_event(2, &key, &handled), VORLIX_INVALID_HANDLE);
  EXPECT_EQ(api->element_detach_handler(w, &widget_proc, &log), VORLIX_OK);
}

TEST_F(engine_api_element_calls, style_values_by_name) {
  const vorlix_engine_api* api = engine();
  vorlix_element root =
      page_root("<html><body><div id=s style='width:50px; color:rgb(255,0,0); --gap: 3px'>x</div></body></html>");
  vorlix_element s = select_first(root, "#s");
  ASSERT_NE(s, nullptr);
  auto read = [&](const char* name) {
    // The placeholder tells an empty answer from no answer: an unknown property must call back
    // with length 0 and replace the "?", or the comparison with an empty string fails.
    std::u16string out = u"?";
    // A lambda without captures converts to the plain function pointer the table takes, so the
    // output string travels through the last argument.
    EXPECT_EQ(api->element_get_style_attribute(s, name, [](const vorlix_wchar* text, uint32_t length, void* p) {
      static_cast<std::u16string*>(p)->assign(reinterpret_cast<const char16_t*>(text), length);
    }, &out), VORLIX_OK);
    return out;
  };
  EXPECT_EQ(read("width"), u"50px");
  EXPECT_EQ(read("--gap"), u"3px");
  EXPECT_EQ(read("no-such-property"), u"");
  EXPECT_EQ(api->element_get_style_attribute(s, "width", nullptr, nullptr), VORLIX_INVALID_PARAMETER);
  EXPECT_EQ(api->element_get_style_attribute(s, nullptr, [](const vorlix_wchar*, uint32_t, void*) {}, nullptr),
            VORLIX_INVALID_PARAMETER);
  EXPECT_EQ(api->element_get_style_attribute(nullptr, "width", [](const vorlix_wchar*, uint32_t, void*) {}, nullptr),
            VORLIX_INVALID_HANDLE);
}

}  // namespace
}  // namespace api_test

namespace api_test {
namespace {

// The child starts hidden at 5 by 5. Attaching it must show it and give it the slot's 50 by 20
// box, and detaching must only break the tie.
TEST_F(engine_api_element_calls, host_child_windows_follow_their_elements) {
  const vorlix_engine_api* api = engine();
  vorlix_window w = nullptr;
  vorlix_element root = page_root(
      "<html><body style='margin:0'><div id=slot style='margin:10px 0 0 7px; width:50px; height:20px'></div></body></html>", &w);
  vorlix_element slot = select_first(root, "#slot");
  ASSERT_NE(slot, nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &DefWindowProcW;
  wc.lpszClassName = u"host-child-test";
  RegisterClassExW(&wc);
  HWND child = CreateWindowExW(0, u"host-child-test", u"", WS_CHILD, 0, 0, 5, 5, reinterpret_cast<HWND>(w), nullptr,
                               nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  // The engine's own view is fetched so that the list of windowed children can be checked
  // directly, which the table calls used here don't show.
  tool::handle<html::view> v = api::view_of(w);
  ASSERT_TRUE(v);

  ASSERT_EQ(api->element_attach_window(slot, reinterpret_cast<vorlix_window>(child)), VORLIX_OK);
  ASSERT_EQ(v->windowed_children.length(), 1);
  html::iwindow* part = v->windowed_children[0].ptr();
  EXPECT_EQ(part->get_window_type(), html::iwindow::CHILD);
  // The style bit is read because IsWindowVisible also requires visible ancestors, and this parent
  // stays hidden.
  EXPECT_NE(GetWindowLongPtrW(child, GWL_STYLE) & WS_VISIBLE, 0);  // shown (its parent is not)
  RECT placed{}, parent{};
  ASSERT_TRUE(GetWindowRect(child, &placed));
  ASSERT_TRUE(GetWindowRect(reinterpret_cast<HWND>(w), &parent));
  EXPECT_EQ(placed.right - placed.left, 50);
  EXPECT_EQ(placed.bottom - placed.top, 20);
  int32_t kind = 0;
  ASSERT_EQ(api->element_control_kind(slot, &kind), VORLIX_OK);
  EXPECT_EQ(kind, 37);

  // Detaching leaves the host's window alive and unregistered.
  ASSERT_EQ(api->element_attach_window(slot, nullptr), VORLIX_OK);
  EXPECT_EQ(v->windowed_children.length(), 0);
  EXPECT_TRUE(IsWindow(child));
  ASSERT_EQ(api->element_control_kind(slot, &kind), VORLIX_OK);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(api->element_attach_window(nullptr, nullptr), VORLIX_INVALID_HANDLE);
  vorlix_element loose = nullptr;
  ASSERT_EQ(api->element_create("div", nullptr, &loose), VORLIX_OK);
  // An element outside any document can't host a window, yet clearing its window still succeeds,
  // as the next call shows.
  EXPECT_EQ(api->element_attach_window(loose, reinterpret_cast<vorlix_window>(child)), VORLIX_PASSIVE_HANDLE);
  EXPECT_EQ(api->element_attach_window(loose, nullptr), VORLIX_OK);
  EXPECT_EQ(api->element_unuse(loose), VORLIX_OK);
  // The window belongs to the test throughout, and detaching left it alive, so it is destroyed
  // here.
  DestroyWindow(child);
}

}  // namespace
}  // namespace api_test
