// The document-model and style tests run with the style library started and
// no layout engine: what the tree answers on its own.
#include <gtest/gtest.h>

#include "html/css/cascade_hook.h"
#include "html/dom/element_text_layout.h"

namespace {

class style_start final : public ::testing::Environment {
 public:
  void SetUp() override {
    html::element_text_layout::install();
    html::install_cascade_hooks();
  }
};

[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new style_start());

}  // namespace
