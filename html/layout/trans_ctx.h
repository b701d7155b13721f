#pragma once
// The transform context of an element with a `transform`: the matrix its
// transform list builds around the transform origin. Layout restarts it at
// the identity whenever it computes the element's width.

#include "gool/affine_mtx.h"
#include "tool/resource.h"

namespace html {

class element;

class trans_ctx : public tool::resource {
 public:
  gool::affine_mtx matrix;

  // The element's context, made on request; null without a record.
  static trans_ctx* of(element* el, bool create);

  tool::chars class_name() const override { return tool::chars("html::trans_ctx"); }

 protected:
  ~trans_ctx() override = default;
};

}  // namespace html
