/*
 * Gives API tests a fixture that opens engine windows, loads markup into them and finds elements
 * by selector, all through the function table. Windows made through the fixture are remembered,
 * and teardown destroys those still alive, pumps the driver and then resets the engine options.
 */
#pragma once
// Engine windows made through the API table over the headless test driver.

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "api/engine_api.h"
#include "d2d/application.h"
#include "gool/graphics.h"
#include "platform/testing/test_driver.h"
#include "platform/user32.h"
#include "tool/engine_options.h"

namespace api_test {

inline const vorlix_engine_api* engine() { return vorlix_get_engine_api(); }

// The first element under `root` that matches `selector`, or null.
inline vorlix_element select_first(vorlix_element root, const char* selector) {
  vorlix_element found = nullptr;
  (void)engine()->element_select_narrow(
      root, selector,
      [](vorlix_element e, void* p) -> int32_t {
        *static_cast<vorlix_element*>(p) = e;
        // A nonzero answer ends the selection, so the first match is the one kept.
        return 1;
      },
      &found);
  return found;
}

class window_test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { d2d::application::install(); }
  void TearDown() override {
    for (vorlix_window w : made)
      if (IsWindow(reinterpret_cast<HWND>(w))) DestroyWindow(reinterpret_cast<HWND>(w));
    driver.pump();
    vorlix::reset_engine_options();
  }
  vorlix_window make(uint32_t flags, const vorlix_rect* frame = nullptr) {
    vorlix_window w = engine()->create_window(flags, frame, nullptr, nullptr, nullptr);
    if (w) made.push_back(w);
    return w;
  }
  // A window showing `page`; its root element.
  vorlix_element page_root(const char* page, vorlix_window* window = nullptr) {
    vorlix_window w = make(0x02);
    if (window) *window = w;
    // The length leaves out the terminating zero. A failed load is recorded, but the helper goes
    // on.
    EXPECT_EQ(engine()->load_html(w, reinterpret_cast<const uint8_t*>(page), uint32_t(std::strlen(page)), u"test:page.htm"), 1);
    vorlix_element root = nullptr;
    EXPECT_EQ(engine()->window_root_element(w, &root), VORLIX_OK);
    return root;
  }
  platform::testing::test_driver driver;
  std::vector<vorlix_window> made;
};

}  // namespace api_test
