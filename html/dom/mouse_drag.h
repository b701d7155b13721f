#pragma once
// The element a mouse handler asks to drag and how, carried as a mouse
// event's drag payload (`event_mouse::drag_payload`). A handled drag
// request that carries one with a live element and a non-zero mode starts
// that element's drag with the mode as its drag-effect bits (1 copy,
// 2 move, 4 link).

#include <cstdint>

#include "html/dom/element.h"
#include "html/dom/event.h"
#include "tool/resource.h"

namespace html {

class mouse_drag final : public tool::resource {
 public:
  mouse_drag(element* el, uint32_t drag_mode) : dragged(el), mode(drag_mode) {}

  tool::weak_handle<element> dragged;
  uint32_t mode = 0;

  tool::chars class_name() const override { return tool::chars("mouse_drag"); }

  // The record a mouse event carries, or null.
  static mouse_drag* of(const event_mouse& evt) { return dynamic_cast<mouse_drag*>(evt.drag_payload.ptr()); }

 protected:
  ~mouse_drag() override = default;
};

}  // namespace html
