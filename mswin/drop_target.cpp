/*
 * Joins a window to OLE drag and drop in both roles: as a target it turns OLE's calls into the
 * window's own drag calls, and as a source it runs the modal drag loop. The data read when a drag
 * enters is kept and reused by each later move and by the drop, until a leave, drop or cancel lets
 * it go. A drop uses the effect settled by the last enter or move instead of choosing again. While
 * a drag runs, a thread-local pointer to its window lets target calls on the same thread name the
 * element it started from.
 */
#include "mswin/drop_target.h"

#include "gool/bitmap.h"
#include "html/dom/element.h"
#include "html/view/drag_data_object.h"
#include "mswin/window.h"
#include "platform/user32.h"

namespace mswin {

namespace {

// The window whose drag runs on this thread (drags are modal loops).
thread_local window* dragging_window = nullptr;

// The engine element a drag in this process started from, for the drop
// target's events; null for drags from elsewhere.
html::element* drag_source_element() { return dragging_window ? dragging_window->drag_element.ptr() : nullptr; }

}  // namespace

// The two COM interfaces are separate bases with different addresses, so each id needs its own
// cast. IUnknown is answered through IDropTarget each time, because COM compares objects by that
// pointer.
HRESULT drop_target::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDropTarget) {
    *out = static_cast<IDropTarget*>(this);
  } else if (iid == IID_IDropSource) {
    *out = static_cast<IDropSource*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG drop_target::Release() {
  // The new count is kept in a local because the object may be gone by the time it is returned.
  const int32_t left = --count_;
  if (left == 1) received_ = nullptr;  // only the window holds it now
  if (left == 0) delete this;
  return ULONG(left);
}

// With both copy and move allowed, Ctrl picks copy and its absence move. Otherwise the keys have
// no say: a source that allows only copy gets copy.
DWORD drop_target::choose_effect(DWORD allowed, DWORD key_state) {
  const DWORD both = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  if ((allowed & both) == both) return (key_state & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
  return allowed;
}

gool::point drop_target::client_point(POINTL screen) const {
  POINT p{screen.x, screen.y};
  if (owner_) ScreenToClient(owner_->handle(), &p);
  return gool::point(p.x, p.y);
}

HRESULT drop_target::DragEnter(IDataObject* data, DWORD key_state, POINTL point, DWORD* effect) {
  if (!effect) return E_INVALIDARG;
  // On entry `*effect` holds what the source permits. It is saved because DragOver chooses again
  // from this set, not from the effect last answered.
  allowed_ = *effect;
  received_ = html::read_data_object(data);
  bool taken = false;
  if (owner_ && !received_->items.is_empty()) {
    effect_ = choose_effect(allowed_, key_state);
    taken = owner_->on_drag_enter(int32_t(effect_), received_.ptr(), client_point(point), drag_source_element());
  }
  // A refusal clears only the effect. The data stays, so DragOver can offer it again at another
  // point of the window.
  if (!taken) effect_ = DROPEFFECT_NONE;
  *effect = effect_;
  return S_OK;
}

HRESULT drop_target::DragOver(DWORD key_state, POINTL point, DWORD* effect) {
  if (!effect) return E_INVALIDARG;
  if (!received_ || !owner_) {
    *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  // Chosen anew on each move, so pressing or releasing Ctrl during the drag switches between copy
  // and move.
  effect_ = choose_effect(allowed_, key_state);
  if (!owner_->on_drag_over(int32_t(effect_), received_.ptr(), client_point(point), drag_source_element()))
    effect_ = DROPEFFECT_NONE;
  *effect = effect_;
  // Pending painting is done now instead of waiting until the message queue is empty.
  UpdateWindow(owner_->handle());
  return S_OK;
}

HRESULT drop_target::DragLeave() {
  if (owner_) owner_->on_drag_leave(drag_source_element());
  received_ = nullptr;
  effect_ = DROPEFFECT_NONE;
  return S_OK;
}

HRESULT drop_target::Drop(IDataObject*, DWORD, POINTL point, DWORD* effect) {
  // A drop must follow an enter: without one there is nothing to drop.
  if (!received_ || !effect) return E_INVALIDARG;
  // The local handle keeps the data alive through on_drop while the member is already empty; a
  // second Drop without a new DragEnter is therefore turned away.
  tool::handle<html::clipboard::data> data = received_;
  received_ = nullptr;
  DWORD result = effect_;
  if (!owner_ || !owner_->on_drop(int32_t(result), data.ptr(), client_point(point), drag_source_element()))
    result = DROPEFFECT_NONE;
  *effect = result;
  return S_OK;
}

// Escape is tested before the buttons, so it cancels even if they were released at the same
// moment. The drag goes on while either the left or the right button is down.
HRESULT drop_target::QueryContinueDrag(BOOL escape_pressed, DWORD key_state) {
  if (escape_pressed) {
    if (owner_) owner_->on_drag_cancel(drag_source_element());
    received_ = nullptr;
    effect_ = DROPEFFECT_NONE;
    return DRAGDROP_S_CANCEL;
  }
  if (!(key_state & (MK_LBUTTON | MK_RBUTTON))) return DRAGDROP_S_DROP;
  return S_OK;
}

// Only an exact effect gets a custom cursor. A combination, such as copy with the scroll bit, or
// an empty slot falls back to the system's drag cursors.
HRESULT drop_target::GiveFeedback(DWORD effect) {
  HCURSOR c = nullptr;
  if (effect == DROPEFFECT_COPY) c = cursors_[0];
  else if (effect == DROPEFFECT_MOVE) c = cursors_[1];
  else if (effect == DROPEFFECT_NONE) c = cursors_[2];
  if (!c) return DRAGDROP_S_USEDEFAULTCURSORS;
  SetCursor(c);
  return S_OK;
}

// The target owns its cursors and destroys the old ones before taking new ones, so a call with
// three nulls just frees them.
void drop_target::set_cursors(HCURSOR copy, HCURSOR move, HCURSOR none) {
  for (HCURSOR& c : cursors_)
    if (c) DestroyIcon(c);
  cursors_[0] = copy, cursors_[1] = move, cursors_[2] = none;
}

// ---- the window's side ----

bool window::start_drag(html::clipboard::data* data, int32_t effects, html::element*, gool::image* img,
                        gool::point offset) {
  if (!data || !drop_target_) return false;
  auto* object = new html::drag_data_object(data);
  object->AddRef();
  if (img) {
    drag_cursors made;
    if (get_drag_cursors(img, offset, made)) {
      auto cursor_of = [&](const tool::handle<gool::bitmap>& b) {
        return b ? static_cast<HCURSOR>(b->to_hcursor(made.hot_spot.x, made.hot_spot.y)) : nullptr;
      };
      drop_target_->set_cursors(cursor_of(made.copy), cursor_of(made.move), cursor_of(made.none));
    }
  }
  DWORD effect = DROPEFFECT_NONE;
  // The previous value is saved and put back afterwards, so a drag started inside another one
  // doesn't lose the outer drag's source.
  window* outer = dragging_window;
  dragging_window = this;
  // The window may close inside the drag's loop and let its target go.
  mswin::drop_target* source = drop_target_;
  source->AddRef();
  const HRESULT hr = DoDragDrop(object, source->as_source(), DWORD(effects), &effect);
  dragging_window = outer;
  source->set_cursors(nullptr, nullptr, nullptr);
  source->Release();
  object->Release();
  // The effect counts only after a real drop; a cancelled drag records 0 but still returns true,
  // as the drag itself ran. Any other result returns false.
  last_drag_effect_ = hr == DRAGDROP_S_DROP ? int32_t(effect) : 0;
  return hr == DRAGDROP_S_DROP || hr == DRAGDROP_S_CANCEL;
}

}  // namespace mswin
