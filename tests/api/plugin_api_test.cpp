// A C plug-in library (plugin_widgets.c) loaded for a document: it gets the
// registered table at load and drives its behaviors through it.
#include <string>

#include "tests/api/api_fixture.h"

namespace api_test {
namespace {

std::u16string attribute(vorlix_element e, const char* name) {
  std::u16string out;
  (void)engine()->element_get_attribute(
      e, name,
      [](const vorlix_wchar* text, uint32_t length, void* p) {
        static_cast<std::u16string*>(p)->assign(reinterpret_cast<const char16_t*>(text), length);
      },
      &out);
  return out;
}

using engine_api_plugins = window_test;

TEST_F(engine_api_plugins, c_library_behaviors_work_through_the_table) {
  const vorlix_engine_api* api = engine();  // registered before the library loads
  vorlix_window w = nullptr;
  vorlix_element root = page_root(
      "<html><body><div id=s style='behavior:stamp library(api_widgets)'></div>"
      "<div id=n style='behavior:needle library(api_widgets)'></div></body></html>",
      &w);
  vorlix_element stamp = select_first(root, "#s");
  vorlix_element refused = select_first(root, "#n");
  ASSERT_TRUE(stamp && refused);
  EXPECT_EQ(attribute(stamp, "plugged"), u"yes");
  EXPECT_EQ(attribute(refused, "plugged"), u"");
  // A script reaches the behavior's method; unknown names stay unhandled.
  vorlix_value result{};
  const std::u16string call = u"document.$('#s').xcall('twice', 21)";
  ASSERT_EQ(api->eval_script(w, call.c_str(), uint32_t(call.size()), &result), 1);
  int32_t n = 0;
  ASSERT_EQ(api->value_int_data(&result, &n), 0);
  EXPECT_EQ(n, 42);
  (void)api->value_clear(&result);
  const std::u16string refused_call = u"document.$('#n').xcall('twice', 21)";
  ASSERT_EQ(api->eval_script(w, refused_call.c_str(), uint32_t(refused_call.size()), &result), 1);
  EXPECT_NE(api->value_int_data(&result, &n), 0);
  (void)api->value_clear(&result);
}

}  // namespace
}  // namespace api_test
