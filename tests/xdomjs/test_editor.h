#pragma once
// An editing behavior whose selection moves where it is told, for the tests
// of what scripts read of selections.

#include "html/dom/ctl.h"
#include "html/dom/selection_ctx.h"

namespace xdomjs_test {

class test_editor : public html::ctl, public html::selection_ctx {
 public:
  explicit test_editor(html::element* root) : root_(root) {}
  html::selection_ctx* as_selection_ctx() override { return this; }
  bool select_range(html::view*, const html::bookmark& caret_pos, const html::bookmark& anchor_pos) override {
    kind = html::selection_unset;
    caret = caret_pos;
    anchor = anchor_pos.valid() ? anchor_pos : caret_pos;
    return true;
  }
  html::element* root_element() override { return root_; }
  tool::chars class_name() const override { return tool::chars("test_editor"); }

 private:
  html::element* root_;
};

}  // namespace xdomjs_test
