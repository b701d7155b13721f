// Every test of a program that links the layout engine runs on an engine
// started as a host starts it.
#include <gtest/gtest.h>

#include "html/view/init_engine.h"

namespace {

class engine_start final : public ::testing::Environment {
 public:
  void SetUp() override { html::init_engine(); }
};

[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new engine_start());

}  // namespace
