#pragma once
// What the document model asks of the view that shows a tree: the update
// queue, the deferred-update scopes, re-layout requests and the lifecycle
// hooks of elements. The view layer implements it; tests use a recording
// fake.

#include <cstdint>

#include "tool/resource.h"
#include "tool/string.h"

namespace html {

class element;

class view : public tool::resource, public tool::weakable {
 public:
  // Update kinds of add_to_update: 0 reports whether the element is
  // attached, 1 refreshes it at once, 2 repaints the nearest block,
  // 3 repaints the positioned ancestor and re-lays it out, 4 re-layout,
  // 5 re-measure up the container chain and re-layout.
  virtual bool add_to_update(element* el, int32_t kind) = 0;
  // True when the caller should update now: no update scope is open, or
  // the element is attached and outside the innermost scope. Otherwise the
  // scope takes the flags and the answer is false.
  virtual bool defer_update(element* el, uint32_t flags) = 0;
  virtual bool request_relayout(element* el, uint32_t flags) = 0;
  // Whether an update scope is open.
  virtual bool in_update_scope() const = 0;
  virtual void refresh_element(element* el) = 0;
  // The element is re-styled at the next update.
  virtual void queue_restyle(element* el) = 0;

  // Lifecycle hooks.
  virtual void close_if_popup_shown(bool removed, element* el) = 0;
  virtual void on_element_removed(element* el) = 0;
  virtual void element_will_unmount(element* el) = 0;
  virtual void element_unloaded(element* el) = 0;
  virtual void remove_animation(element* el, int32_t which) = 0;

  // The hover element, and the synthetic mouse event (sinking 0x8001 then
  // bubbling 1) sent to the parent when the hovered element leaves.
  virtual void set_hover_element(element* el) = 0;
  virtual void send_mouse_event(element* target, uint32_t code) = 0;

  // The last pending request of the document finished.
  virtual void notify_document_complete(element*) {}

  // The element that owns a view-owned (popup) element, or null.
  virtual element* owner_of(element* el) = 0;
  virtual tool::ustring language() const { return tool::ustring(); }
  virtual tool::ustring theme() const { return tool::ustring(); }

 protected:
  ~view() override = default;
};

}  // namespace html
