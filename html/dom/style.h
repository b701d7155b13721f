#pragma once
// The computed style as the document model sees it: an opaque counted
// record, with one shared instance standing for "no style".
//
// FIXME: the full computed-style record arrives with the cascade; the tree
// code only reads the display code (4 "contents" flattens layout children).

#include <cstdint>

#include "tool/resource.h"

namespace html {

class style : public tool::resource {
 public:
  static constexpr int32_t unset = int32_t(0x80000000);
  enum : int32_t { display_none = 0, display_contents = 4 };

  style() = default;

  // The process-wide instance that marks an element without a style.
  static style* null_style();
  bool is_null() const { return this == null_style(); }

  int32_t display = unset;

  tool::chars class_name() const override { return tool::chars("html::style"); }

 protected:
  ~style() override = default;
};

}  // namespace html
