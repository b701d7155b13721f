// The graphics tests run on an engine started with the 2-D back-end as the
// process's graphics application and the tests' own fonts.
#include <gtest/gtest.h>

#include <cstdlib>

#include "d2d/application.h"
#include "gool/graphics.h"
#include "html/view/init_engine.h"

namespace {

class graphics_start final : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("FONTCONFIG_FILE", VORLIX_SOURCE_DIR "/tests/data/fonts/fonts.conf", 1);
    html::init_engine();
    app_ = d2d::application::create();
    if (app_ && !gool::process_application()) gool::set_process_application(app_.ptr());
  }
  void TearDown() override {
    if (gool::process_application() == app_.ptr()) gool::set_process_application(nullptr);
    app_ = nullptr;
  }

 private:
  tool::handle<d2d::application> app_;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new graphics_start());

}  // namespace
