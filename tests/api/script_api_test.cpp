// Script calls, variables, wrapped elements and the interop slots.
#include <string>

#include "tests/api/api_fixture.h"
#include "tool/engine_api.h"
#include "tool/om_asset.h"
#include "tool/value.h"

namespace api_test {
namespace {

// Checks the scripting side of the table: calling functions, evaluating text, sharing variables,
// wrapping elements as values, and offering host objects to scripts. Most results land in a value
// that is cleared when its holder leaves scope, so a failed assertion does not skip the clean-up.
// Host objects take two routes: an asset published as a global before the page is made, and a
// window handler that answers object-model queries while scripts run. The handler route shares one
// global pointer to the current frame, which must be set before the handler can be asked anything.
struct held {
  vorlix_value v{};
  ~held() { (void)engine()->value_clear(&v); }
  int32_t as_int() const {
    // Stays -999 when the value holds no integer, so a wrong type shows up as a mismatch; the
    // status is not needed.
    int32_t out = -999;
    (void)engine()->value_int_data(&v, &out);
    return out;
  }
};

using engine_api_scripts = window_test;

// Has one callable name and one plain string, so calls can be tried on both.
const char script_page[] =
    "<html><head><script>function add(a, b) { return a + b; } var greeting = 'hi';"
    "document.ready = 1;</script></head><body><p id=p>x</p></body></html>";

TEST_F(engine_api_scripts, calls_evaluations_and_variables) {
  const vorlix_engine_api* api = engine();
  vorlix_window w = nullptr;
  vorlix_element root = page_root(script_page, &w);
  ASSERT_NE(root, nullptr);
  held a, b, sum;
  ASSERT_EQ(api->value_set_int_data(&a.v, 2, VORLIX_T_INT, 0), 0);
  ASSERT_EQ(api->value_set_int_data(&b.v, 3, VORLIX_T_INT, 0), 0);
  vorlix_value args[2] = {a.v, b.v};  // shallow copies: ints hold nothing
  // The array's copies are never cleared; a and b remain the only holders that clear these values.
  ASSERT_EQ(api->call_function(w, "add", 2, args, &sum.v), 1);
  EXPECT_EQ(sum.as_int(), 5);
  EXPECT_EQ(api->call_function(w, "greeting", 0, nullptr, nullptr), 0);  // not callable
  EXPECT_EQ(api->call_function(nullptr, "add", 0, nullptr, nullptr), 0);
  held evaluated;
  // The length counts UTF-16 units without the terminator: "6 * 7" is 5.
  ASSERT_EQ(api->eval_script(w, u"6 * 7", 5, &evaluated.v), 1);
  EXPECT_EQ(evaluated.as_int(), 42);
  held got;
  ASSERT_EQ(api->get_variable(w, "greeting", &got.v), VORLIX_OK);
  const vorlix_wchar* chars = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(api->value_string_data(&got.v, &chars, &length), 0);
  // Copied into a string for the comparison, since chars points at text held by the value.
  EXPECT_EQ(std::u16string(chars, length), u"hi");
  held set_to;
  ASSERT_EQ(api->value_set_int_data(&set_to.v, 9, VORLIX_T_INT, 0), 0);
  ASSERT_EQ(api->set_variable(w, "answer", &set_to.v), VORLIX_OK);
  held read_back;
  // The script sees the host's variable: 9 + 1 gives 10, which by chance is also the script's
  // length.
  ASSERT_EQ(api->eval_script(w, u"answer + 1", 10, &read_back.v), 1);
  EXPECT_EQ(read_back.as_int(), 10);
  // Window and name are both null, and the missing name decides the error; with a name present,
  // the null window does, as the next check shows.
  EXPECT_EQ(api->set_variable(nullptr, nullptr, &set_to.v), VORLIX_INVALID_PARAMETER);
  EXPECT_EQ(api->get_variable(nullptr, "x", &got.v), VORLIX_INVALID_WINDOW);
  // The element's document runs the same scripts.
  held from_element;
  // Both entries copy a, so add gives 2 + 2 = 4. Here the array comes before the count, the
  // reverse of call_function.
  vorlix_value one_two[2] = {a.v, a.v};
  ASSERT_EQ(api->element_call_function(root, "add", one_two, 2, &from_element.v), VORLIX_OK);
  EXPECT_EQ(from_element.as_int(), 4);
  held element_eval;
  ASSERT_EQ(api->element_eval(root, u"1 + 1", 5, &element_eval.v), VORLIX_OK);
  EXPECT_EQ(element_eval.as_int(), 2);
  EXPECT_EQ(api->element_eval(root, nullptr, 0, nullptr), VORLIX_INVALID_PARAMETER);
  EXPECT_EQ(api->element_call_function(nullptr, "add", nullptr, 0, nullptr), VORLIX_INVALID_HANDLE);
}

TEST_F(engine_api_scripts, wrapped_elements) {
  const vorlix_engine_api* api = engine();
  vorlix_element root = page_root("<html><body><p>x</p></body></html>");
  held wrapped;
  ASSERT_EQ(api->element_wrap(&wrapped.v, root), VORLIX_OK);
  vorlix_element back = nullptr;
  ASSERT_EQ(api->element_unwrap(&wrapped.v, &back), VORLIX_OK);
  EXPECT_EQ(back, root);
  // An element is also a node, so the same wrapped value unwraps as either and yields the same
  // pointer.
  vorlix_node as_node = nullptr;
  ASSERT_EQ(api->node_unwrap(&wrapped.v, &as_node), VORLIX_OK);
  EXPECT_EQ(reinterpret_cast<void*>(as_node), reinterpret_cast<void*>(root));
  held text;
  ASSERT_EQ(api->value_set_string_data(&text.v, u"s", 1, 0), 0);
  // A valid value of another type is a failed operation, not an invalid parameter.
  EXPECT_EQ(api->element_unwrap(&text.v, &back), VORLIX_OPERATION_FAILED);
  EXPECT_EQ(api->element_wrap(nullptr, root), VORLIX_INVALID_PARAMETER);
}

TEST(engine_api_interop, factories_ppi_caps_and_colours) {
  const vorlix_engine_api* api = engine();
  // Both start at 7, so an untouched output can be told from a written one.
  uint32_t x = 7, y = 7;
  api->get_ppi(nullptr, &x, nullptr);  // one pointer: nothing written
  EXPECT_EQ(x, 7u);
  api->get_ppi(nullptr, &x, &y);
  EXPECT_GT(x, 0u);
  // A made-up non-null pointer, which is only compared and never followed in this test.
  void* factory = reinterpret_cast<void*>(uintptr_t(1));
  EXPECT_EQ(api->d2d_factory(&factory), 0);  // already set: left as it is
  EXPECT_EQ(factory, reinterpret_cast<void*>(uintptr_t(1)));
  EXPECT_EQ(api->d2d_factory(nullptr), 0);
  uint32_t caps = 0;
  EXPECT_EQ(api->graphics_caps(nullptr), 0);
  EXPECT_EQ(api->graphics_caps(&caps), 1);
  uint32_t colour = 0;
  // Returns the output pointer it was given, so a null output comes back as null.
  EXPECT_EQ(api->system_color(&colour, 0xFF000005u), &colour);
  EXPECT_EQ(api->system_color(nullptr, 0xFF000005u), nullptr);
  EXPECT_EQ(api->set_master_css(nullptr, 3), 0);
  EXPECT_EQ(api->append_master_css(reinterpret_cast<const uint8_t*>("p{}"), 0), 0);
  // No host Direct2D or DXGI object answers its query here: false.
  EXPECT_EQ(api->render_to_d2d_target(nullptr, &colour), 0);
  EXPECT_EQ(api->create_on_swap_chain(nullptr, &colour), 0);
  EXPECT_EQ(api->render_element_to_surface(nullptr, nullptr, &colour), 0);
}

// An asset whose class is described by name: published to scripts as a global.
class named_asset final : public vorlix::om::asset_base {
 public:
  // Hands out a pointer, so the record must outlive the call. Being thread_local, it is built on a
  // thread's first call, which lets name_atom run after the engine table has been fetched.
  const vom_passport_t* om_describe() const override {
    thread_local const vom_passport_t passport{vorlix::name_atom("HostThing"), nullptr, 0, nullptr, 0,
                                               nullptr,                        nullptr, nullptr};
    return &passport;
  }
};

TEST_F(engine_api_scripts, global_assets) {
  const vorlix_engine_api* api = engine();
  (void)api;  // the hook that makes atoms runtime atoms is installed with the table
  auto* asset = new named_asset();
  // The test's own reference keeps the asset alive after it is withdrawn as a global, so the
  // second release_global_asset below still gets a live object.
  asset->add_ref();
  EXPECT_EQ(engine()->set_global_asset(nullptr), 0);
  // Published before the page is created, so the name is there when its scripts run.
  ASSERT_EQ(engine()->set_global_asset(asset), 1);
  vorlix_window w = nullptr;
  (void)page_root("<html><body>x</body></html>", &w);
  held kind;
  // "typeof HostThing" is 16 units: 6 for typeof, 1 for the space and 9 for the name.
  ASSERT_EQ(engine()->eval_script(w, u"typeof HostThing", 16, &kind.v), 1);
  const vorlix_wchar* chars = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(engine()->value_string_data(&kind.v, &chars, &length), 0);
  EXPECT_NE(std::u16string(chars, length), u"undefined");
  EXPECT_EQ(engine()->release_global_asset(asset), 1);
  // The asset is no longer registered, so withdrawing it again answers 0.
  EXPECT_EQ(engine()->release_global_asset(asset), 0);
  // The window is torn down and its messages pumped while the asset still exists; the test's
  // reference goes last.
  DestroyWindow(reinterpret_cast<HWND>(w));
  driver.pump();
  asset->release();
}

// A host's native class offered by a window handler, as C code would: a
// static asset record whose class table describes it, and a handler that
// answers the object-model queries (describe and asset) with them.
struct frame_class {
  vom_method_def_t methods[1];
  vom_passport_t passport;
  // Only a count: reaching zero frees nothing, because the frame lives on the test's stack.
  int32_t refs = 0;
  bool offer_asset = true;
};
// The class table's functions capture nothing and frame_asset carries no pointer to its frame, so
// they find it here. It must be non-null whenever a script or wrapper can reach the asset.
frame_class* current_frame = nullptr;

// Returns true only when the result was stored, which tells the caller that the method succeeded.
int32_t frame_answer(vom_asset_t*, uint32_t, const vorlix_value*, vorlix_value* result) {
  return engine()->value_set_int_data(result, 42, VORLIX_T_INT, 0) == 0;
}
// The entries are positional: take a reference, drop one, ask for another interface (refused
// here), and describe the class.
const vom_asset_class_t frame_isa = {
    [](vom_asset_t*) { return ++current_frame->refs; },
    [](vom_asset_t*) { return --current_frame->refs; },
    [](vom_asset_t*, const char*, vom_asset_t**) -> int32_t { return 0; },
    [](vom_asset_t*) -> const vom_passport_t* { return &current_frame->passport; },
};
vom_asset_t frame_asset{&frame_isa};

// Command 0 gets the description and command 1 the asset. The return value follows the result
// pointer, so a described class with no asset on offer is reported as unhandled for command 1.
int32_t frame_handler(void*, vorlix_element, uint32_t group, void* record) {
  if (group != VORLIX_HANDLE_OBJECT_MODEL) return 0;
  auto* query = static_cast<vorlix_object_model_params*>(record);
  if (query->cmd == 0) query->result = &current_frame->passport;
  else if (query->cmd == 1 && current_frame->offer_asset) query->result = &frame_asset;
  return query->result != nullptr;
}

TEST_F(engine_api_scripts, window_handler_classes_reach_scripts) {
  const vorlix_engine_api* api = engine();
  vorlix_window w = nullptr;
  (void)page_root("<html><body>x</body></html>", &w);
  frame_class frame;
  frame.methods[0] = {0, api->atom_from_name("answer"), 0, &frame_answer};
  // The passport points into frame.methods, so both parts must stay in place while scripts can use
  // the class; the 1 is the number of methods.
  frame.passport = {api->atom_from_name("Frame"), frame.methods, 1, nullptr, 0, nullptr, nullptr, nullptr};
  // Set before the handler is attached, because the handler reads it without a null check.
  current_frame = &frame;
  ASSERT_EQ(api->window_attach_handler(w, &frame_handler, nullptr, 0x8000), VORLIX_OK);
  const struct {
    const char16_t* script;
    bool offer_asset;
    const char16_t* expected;
  } cases[] = {
      {u"String(Window.this.Frame.answer())", true, u"42"},
      {u"String(Window.this.Frame)", false, u"null"},  // described, but no asset offered
      {u"typeof Window.this.Other", true, u"undefined"},
  };
  for (const auto& c : cases) {
    // Changed before each script in the same window: the second case must read null even though
    // the first was given the asset.
    frame.offer_asset = c.offer_asset;
    held out;
    const std::u16string script(c.script);
    ASSERT_EQ(api->eval_script(w, script.c_str(), uint32_t(script.size()), &out.v), 1) << std::string(script.begin(), script.end());
    const vorlix_wchar* chars = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(api->value_string_data(&out.v, &chars, &length), 0);
    EXPECT_EQ(std::u16string(chars, length), c.expected);
  }
  // The same function and user pointer as at attachment identify the handler to remove.
  EXPECT_EQ(api->window_detach_handler(w, &frame_handler, nullptr), VORLIX_OK);
  DestroyWindow(reinterpret_cast<HWND>(w));
  driver.pump();
  // Checked only after the window is destroyed and the driver pumped, since the wrapper may hold
  // its reference until then.
  EXPECT_EQ(frame.refs, 0);  // the script wrapper gave its reference back
  // The frame is about to leave scope, so the global must not keep pointing at it.
  current_frame = nullptr;
}

}  // namespace
}  // namespace api_test
