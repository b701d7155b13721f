#pragma once
// A native window's part in OLE drag and drop: the drop target that hands
// dropped data to its view, and the drop source of drags that start there.

#include <cstdint>

#include "html/dom/clipboard_data.h"
#include "platform/drag_drop.h"

namespace mswin {

class window;

// Both interfaces of one window. The window holds one reference, the
// registration another; when only the window's is left the received data
// is dropped.
class drop_target final : public IDropTarget, public IDropSource {
 public:
  explicit drop_target(window* owner) : owner_(owner) {}
  drop_target(const drop_target&) = delete;
  drop_target& operator=(const drop_target&) = delete;

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return ULONG(++count_); }
  ULONG Release() override;
  HRESULT DragEnter(IDataObject* data, DWORD key_state, POINTL point, DWORD* effect) override;
  HRESULT DragOver(DWORD key_state, POINTL point, DWORD* effect) override;
  HRESULT DragLeave() override;
  HRESULT Drop(IDataObject* data, DWORD key_state, POINTL point, DWORD* effect) override;
  HRESULT QueryContinueDrag(BOOL escape_pressed, DWORD key_state) override;
  HRESULT GiveFeedback(DWORD effect) override;

  // The cursors GiveFeedback shows while a drag from this window runs
  // (copy, move, none); the object owns them while set.
  void set_cursors(HCURSOR copy, HCURSOR move, HCURSOR none);
  // Forgets the window (it is going away): every call then refuses.
  void detach() { owner_ = nullptr; }
  IDropTarget* as_target() { return this; }
  IDropSource* as_source() { return this; }

  // The effect of a drag: copy with Ctrl when both are allowed, else move;
  // otherwise what is allowed.
  static DWORD choose_effect(DWORD allowed, DWORD key_state);

 private:
  ~drop_target() = default;
  friend class window;
  gool::point client_point(POINTL screen) const;

  window* owner_;
  int32_t count_ = 0;
  DWORD allowed_ = 0;
  DWORD effect_ = 0;
  tool::handle<html::clipboard::data> received_;
  HCURSOR cursors_[3] = {};  // copy, move, none
};

}  // namespace mswin
