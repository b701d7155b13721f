#pragma once
// How the tree reaches the cascade. The tree resolves styles for layout,
// drops them and asks which attributes selectors depend on, but html_dom
// does not link html_css: html/css installs the one resolver at start-up.

#include <cstdint>

#include "tool/resource.h"
#include "tool/slice.h"

namespace html {

class element;
class style;
class view;

class style_resolver {
 public:
  // The element's style for the view, resolved first when it is stale.
  virtual style* resolve_style(view* v, element& el) = 0;
  // Forgets what the cascade keeps for the element's style (its style-set
  // holder when another element owns it).
  virtual void drop_style(element& el) = 0;
  // Whether the document's or the master style collection knows state or
  // attribute `code`; when one does, `relayout` is its answer.
  virtual bool state_used(const element& el, int32_t code, bool& relayout) = 0;
  // A private copy of a style record that the caller may change (a shared
  // or pooled record must never be written); null when copies cannot be
  // made.
  virtual tool::handle<style> private_copy(const style& source);
  // The first visible match of `query` under the element, or under its
  // closest ancestor matching `closest` when that is given; null when none.
  virtual element* find_element(view* v, element& el, tool::wchars query, tool::wchars closest);

 protected:
  ~style_resolver() = default;
};

// Installed once at start-up; null before (the tree then keeps whatever
// style its elements hold).
void set_style_resolver(style_resolver* resolver);
style_resolver* installed_style_resolver();

}  // namespace html
