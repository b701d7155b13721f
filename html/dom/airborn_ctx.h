#pragma once
// Where an airborne element (one lifted out of the flow into the view's
// layers or a window of its own) was put, and where a popup was moved or
// sized to by the user. The element holds it in its rare record.

#include <cstdint>

#include "html/dom/element.h"
#include "tool/resource.h"

namespace html {

class airborn_ctx : public tool::resource {
 public:
  // 0 drawn in the view, 1 attached, 2 screen coordinates (detached or a
  // popup), 3 the second attached form.
  enum : int32_t { in_view = 0, attached = 1, on_screen = 2, attached_second = 3 };
  static constexpr int32_t unset = int32_t(0x80000000u);

  int32_t mode = in_view;
  // The content box's origin: view coordinates, screen ones in mode 2.
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = unset;
  int32_t height = unset;

  // The element's record, or null.
  static airborn_ctx* of(const element* el) {
    return el ? static_cast<airborn_ctx*>(el->rare().placement.ptr()) : nullptr;
  }

 protected:
  ~airborn_ctx() override = default;
};

}  // namespace html
