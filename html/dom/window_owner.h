#pragma once
// Which window shows an element: the popup and other windows an element
// owns (`element::owned_window`) show their subtree; everything else shows
// in the view's own window.

namespace html {

class element;
class iwindow;
class view;

// From the element (from its layout parent when `skip_self`) upward: the
// first element that owns a window; the topmost element when none does.
element* window_owner(view* v, element& el, bool skip_self);
// The window the first owner from the element (from its layout parent
// unless `include_self`) upward owns; null when the element shows in the
// view's own window.
iwindow* enclosing_window(view* v, element& el, bool include_self);

}  // namespace html
