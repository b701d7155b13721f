#pragma once
// What the accessibility objects of both client kinds share: the lock they
// read under, attribute texts, strings for clients and the text test.

#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/dom/ui_state.h"
#include "html/dom/view.h"
#include "platform/ole32.h"
#include "tool/string.h"

namespace html::a11y {

// The view's pump lock around an element's reading; nothing without a view.
class accessible_lock {
 public:
  explicit accessible_lock(element* el) : view_(el ? el->get_view() : nullptr) {
    if (view_) view_->lock.lock();
  }
  ~accessible_lock() {
    if (view_) view_->lock.unlock();
  }
  accessible_lock(const accessible_lock&) = delete;
  accessible_lock& operator=(const accessible_lock&) = delete;

 private:
  view* view_;
};

inline bool attribute_text(const element* el, int32_t id, tool::ustring& out) {
  return el->attributes.try_get(id, out) && !out.is_empty();
}

inline bool attribute_named(const element* el, const char* name, tool::ustring& out) {
  return attribute_text(el, attribute_id(name), out);
}

inline BSTR to_bstr(const tool::ustring& s) {
  return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(s.c_str()), UINT(s.length()));
}

// Whether the element shows any text but white space.
inline bool has_text(const element* el) {
  tool::ustring text;
  el->append_plain_text(text, true);
  for (char16_t c : text.chars())
    if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n' && c != 0xA0) return true;
  return false;
}

// An element is unavailable when disabled.
inline bool is_unavailable(element* el) { return el->state.has_low(STATE_DISABLED); }

}  // namespace html::a11y
