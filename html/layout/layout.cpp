#include "html/layout/layout.h"

#include "html/dom/document.h"
#include "html/dom/layout_engine.h"

namespace html {

namespace {

class block_layout_engine final : public layout_engine {
 public:
  void ensure_layout(view* v, element& el) override {
    if (el.is_document()) static_cast<document&>(el).update_layout(v);
  }
  // FIXME: the block flow lands in the following changes.
  int32_t set_width(view*, element&, int32_t) override { return 0; }
  int32_t set_height(view*, element&, int32_t) override { return 0; }
  void layout_to_size(view*, document&, int32_t, int32_t) override {}
};

[[maybe_unused]] const bool engine_installed = [] {
  install_layout_engine();
  return true;
}();

}  // namespace

void install_layout_engine() {
  static block_layout_engine engine;
  if (installed_layout_engine() != &engine) set_layout_engine(&engine);
}

}  // namespace html
