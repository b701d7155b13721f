// Splitting an element's laid-out content into pages.

#include <algorithm>

#include "html/dom/element.h"
#include "html/dom/layout_data.h"
#include "html/dom/layout_engine.h"

namespace html {

namespace {

int32_t size_value(int32_t v) { return v == layout_data::unset || v == layout_data::unset_zero ? 0 : v; }

// A positioned box is painted with the box it is placed against, which may
// lie on other pages than the positioned box does: that box and the boxes
// around it lose their page marks, so that they are painted on every page
// and the page's clip keeps what falls on it.
void unmark_positioned_owners(element& root) {
  // An explicit stack: the tree may be deep.
  tool::array<element*> stack;
  stack.push(&root);
  while (!stack.is_empty()) {
    element* e = stack.pop();
    if (!e->layout_record()->positioned.is_empty()) {
      for (element* up = e; up && up != &root; up = up->layout_parent()) {
        layout_data* d = up->layout_record();
        if (d != layout_data::empty_instance()) d->page_marks[0] = d->page_marks[1] = 0;
      }
    }
    for (const auto& child : e->children)
      if (node* n = child.ptr(); n && n->is_element()) stack.push(static_cast<element*>(n));
  }
}

}  // namespace

int32_t element::paginate(view* v, int32_t page_height, tool::array<page_range>& out) {
  out.size(0);
  const layout_data* d = layout_record();
  // The content's full height: a box that scrolls lays out more than it shows.
  int32_t content_height = std::max(size_value(d->content_height), size_value(d->laid_out_height));
  layout_engine* engine = installed_layout_engine();
  if (engine) {
    engine->reset_page_breaks(v, *this);
    // Pages end with the last drawn box: a trailing margin, or a break after
    // the last paragraph, leaves no blank page behind.
    content_height = std::min(content_height, engine->page_content_bottom(v, *this));
  }
  int32_t y = 0;
  while (page_height > 0 && y < content_height && out.length() < max_pages) {
    page_query q;
    q.v = v;
    q.top = y;
    q.bottom = y + page_height > y ? y + page_height : INT32_MAX;
    q.break_end = q.break_limit = q.bottom;
    q.page = uint16_t(out.length() + 1);
    if (engine) (void)engine->page_break_children(*this, q);
    int32_t end = std::min(q.break_end, q.break_limit);
    // A break at or above the page top would make an empty page and never
    // advance: the page then takes its full height.
    if (end <= y) end = q.bottom;
    out.push(page_range{y, end});
    y = end;
  }
  if (out.is_empty()) out.push(page_range{0, std::max(page_height, 0)});
  unmark_positioned_owners(*this);
  return out.length();
}

}  // namespace html
