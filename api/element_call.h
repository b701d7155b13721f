#pragma once
// What the element slots share: handles are node addresses, and work on a
// document shown by a view runs on the view's thread while the caller waits.

#include <cstdint>

#include "api/vorlix_api.h"
#include "html/dom/element.h"
#include "html/dom/view.h"

namespace api {

inline html::node* node_of(vorlix_element e) { return reinterpret_cast<html::node*>(e); }
inline html::element* element_of(vorlix_element e) { return static_cast<html::element*>(node_of(e)); }
inline vorlix_element handle_of(html::element* el) {
  return reinterpret_cast<vorlix_element>(static_cast<html::node*>(el));
}

// Runs `work(el, v)` on the element's view's thread and answers what it
// answers: 2 for a null element, `no_view` when the element has no view, 5
// when the view's thread could not run it. The element and view are held.
template <typename F>
int32_t in_element_view(vorlix_element e, int32_t no_view, F&& work) {
  if (!e) return VORLIX_INVALID_HANDLE;
  tool::handle<html::element> el(element_of(e));
  html::view* v = el->get_view();
  if (!v) return no_view;
  tool::handle<html::view> hold(v);
  int32_t result = VORLIX_OK;
  if (!v->call_in_ui_thread([&] {
        result = work(el.ptr(), v);
        return true;
      }))
    return VORLIX_OPERATION_FAILED;
  return result;
}

}  // namespace api
