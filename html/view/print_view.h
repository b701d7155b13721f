#pragma once
// Window-less views that lay a document out and paint it page by page.
// print_view_t turns a view into one without a window: window operations
// do nothing or refuse, calls and updates go through the parent view (the
// view of the document that asked for printing). print_view keeps the
// pagination state; while a page is painted, boxes, text runs and their
// decorations that belong to other pages are left out. The back-ends
// derive their print views from it and supply the text operations.

#include <cstdint>

#include "html/dom/element.h"
#include "html/dom/iwindow.h"
#include "html/dom/node.h"
#include "html/dom/view.h"
#include "html/paint/page_filter.h"

namespace html {

template <typename Base>
class print_view_t : public Base {
 public:
  bool animation_step() override { return false; }
  void update_window() override {}
  bool is_print_view() const override { return true; }
  void refresh_element(element*) override {}
  tool::handle<iwindow> create_popup_window(element*, element*, std::function<gool::rect()>, int32_t) override {
    return nullptr;
  }
  // Forwarded to the parent view; refused before one is set.
  bool post_functor(tool::handle<tool::functor> f, bool once) override {
    view* parent = this->get_parent_view();
    return parent ? parent->post_functor(std::move(f), once) : false;
  }
  bool request_animation_frame() override { return false; }
  bool is_active() const override { return false; }
  void set_cursor(gool::cursor*) override {}
  void set_system_timer(uint32_t, int32_t, int32_t) override {}
  void update_windowed_children() override {}
  // The update pass runs later on the parent view's pump; nothing is
  // scheduled without a parent.
  void schedule_updates() override {
    tool::handle<view> self(this);
    view* parent = this->get_parent_view();
    if (!parent) return;
    parent->post_function(
        [self] {
          (void)self->flush_updates();
          return true;
        },
        false);
  }
};

class print_view : public print_view_t<view>, public page_filter {
 public:
  // The graphics of the page being drawn; null between pages.
  tool::handle<gool::graphics> page_graphics;
  // The element whose content box gives the view's size (not owned).
  element* size_element = nullptr;
  // Set only while one page is painted: the page tests apply then.
  bool paginating = false;
  int32_t current_page = 0;  // from 1
  int32_t band_top = 0, band_bottom = 0;
  // Set while the boxes fixed to the view are painted onto a page.
  bool painting_fixed = false;

  gool::graphics* get_graphics() override { return page_graphics.ptr(); }
  gool::size get_client_size() const override;
  // The whole parent repaints.
  void invalidate() override;
  void invalidate_area(gool::rect area) override;
  void refresh_element(element* el) override;
  void layout_document() override;
  void update_caption_and_icon(element*) override {}
  void apply_window_state_attr(element*) override {}
  int32_t get_media_kind() const override { return 0; }

  // ---- page_filter ----
  // The element page test: its pages are known and the current one is
  // outside them (painting applies the plain view's popup rule as well).
  bool skips_element(const element& el) const override;
  // The line page test: while paginating, a line numbered for another
  // page, or one not wholly inside the band, is not drawn.
  bool skips_line(const tflow::text_flow& flow, int32_t line, float baseline_y) const override;
  // A filled rectangle of a text run (decorations): drawn when the line
  // is on the page and the rectangle lies inside the band.
  void place_glyphs(gool::graphics* g, const tflow::text_flow& flow, int32_t line, float left, float top, float right,
                    float bottom, gool::argb color) const;
  // Paints the boxes fixed to the view onto the current page, where they
  // stand on the first page: they print on every page. `origin` is where
  // the document's content origin lies on `g`, `page_top` the page's top
  // in the document. The band's pass leaves them out (skips_element).
  void paint_fixed_boxes(gool::graphics* g, element& doc, gool::point origin, int32_t page_top);

 protected:
  ~print_view() override = default;
};

}  // namespace html

namespace gool {
class print_target;
}

namespace html {

struct page_range;

// Lays the view's document out for printing at `width`, as tall as its
// content, and splits it into pages of `height` (all in pixels at 96 per
// inch): `out` gets their ranges, at least one. Printing and the page
// listing of the developer tool use this one layout.
int32_t paginate_for_print(print_view* v, int32_t width, int32_t height, tool::array<page_range>& out);

// Lays the view's document out at the target's printable width (device
// units over its resolution, times 96), splits it into pages of the
// printable height and prints them through the target, one page per
// callback. `pages` gets the page count. False when printing failed.
bool print_document(print_view* v, gool::print_target* target, tool::wchars document_name, int32_t* pages = nullptr);

}  // namespace html
