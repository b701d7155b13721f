#pragma once
// What a paginating view leaves out of the page it paints: element boxes
// that lie on other pages, and text lines outside the page's band.
// Painting asks the view through this interface when the view is a print
// view that implements it.

#include <cstdint>

namespace html {

class element;
class view;

namespace tflow {
class text_flow;
}

class page_filter {
 public:
  virtual ~page_filter() = default;
  // True when the element is not painted on the current page.
  virtual bool skips_element(const element& el) const = 0;
  // True when the run on line `line`, its baseline at `baseline_y`, is not
  // drawn on the current page.
  virtual bool skips_line(const tflow::text_flow& flow, int32_t line, float baseline_y) const = 0;
};

// The view's filter while it paints pages; null for other views.
page_filter* page_filter_of(view* v);

}  // namespace html
