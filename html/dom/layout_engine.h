#pragma once
// How the tree reaches the layout engine. The document model declares what
// it asks of layout; html_dom does not link html_layout, which installs the
// one engine at start-up.

#include <cstdint>

#include "gool/geom.h"

namespace tool {
class value;
}

namespace gool {
class graphics;
}

namespace html {

class document;
class element;
class image_rec;
class node;
class view;

// The pager's question to the elements of a page, passed down the tree:
// where must the page [top, bottom) (document coordinates) end? Elements
// narrow the break range; the pager ends the page at its smaller end.
struct page_query {
  view* v = nullptr;
  int32_t top = 0, bottom = 0;
  // The break range: the page ends at or before `break_end`.
  int32_t break_end = 0, break_limit = 0;
  // Elements (and text lines) placed on the page so far.
  int32_t placed = 0;
  uint16_t page = 0;

  // Widens the break range to hold [t, b]: the page then ends at or before t.
  void extend_break(int32_t t, int32_t b) {
    if (t < break_end) break_end = t;
    if (b > break_limit) break_limit = b;
  }
  int32_t page_height() const { return bottom > top ? bottom - top : 0; }
};

// One page: its top and its bottom (exclusive).
struct page_range {
  int32_t top = 0, bottom = 0;
  bool operator==(const page_range&) const = default;
};

class layout_engine {
 public:
  // Sets the element's layout up for the view: its class, record and flow
  // list, inline runs wrapped.
  virtual void update_layout(view* v, element& el) = 0;
  // The same, only when the layout is missing or stale.
  virtual void ensure_layout(view* v, element& el) = 0;
  // Lays the element out at a content width; answers its content height.
  virtual int32_t set_width(view* v, element& el, int32_t width) = 0;
  // Gives the element its content height; answers its content width.
  virtual int32_t set_height(view* v, element& el, int32_t height) = 0;
  // Lays a document out at a view size.
  virtual void layout_to_size(view* v, document& doc, int32_t width, int32_t height) = 0;
  // Lays an element shown as a popup out: percentages against the anchor's
  // reference size, the border box within the screen size. Engines that do
  // not size popups leave the element as it is.
  virtual void layout_as_popup(view*, element&, int32_t /*ref_width*/, int32_t /*ref_height*/,
                               int32_t /*screen_width*/, int32_t /*screen_height*/) {}
  // Fills the record's min- and max-content widths when they are unset.
  virtual void compute_intrinsic_widths(view*, element&) {}
  // What the element's widgets want for an auto width, or an auto height at
  // a content width; 0x80000000 (unset) when none asks.
  virtual int32_t auto_width(view*, element&) { return int32_t(0x80000000u); }
  // The element's used width for a container width, its layout made
  // current first: a placement width, else its width (auto answering the
  // laid-out width), bounded by min- and max-width. The one rule the layout
  // and the document model share; unset from engines that do not lay out.
  virtual int32_t used_width(view*, element&, int32_t /*container_width*/) { return int32_t(0x80000000u); }
  // The union of the line boxes a text node's characters or an inline
  // element's content occupy in their text block, in that block's content
  // coordinates, with the block; false when they lie on no laid-out line.
  virtual bool line_runs_box(view*, node&, element*& /*block*/, gool::rect& /*out*/) { return false; }
  virtual int32_t auto_height(view*, element&, int32_t) { return int32_t(0x80000000u); }
  // The element under `p` (own space) of an element that answers hit
  // tests itself (an SVG root): true with `out` set (null: nothing hit);
  // false for elements the tree's own walk serves.
  virtual bool own_element_at(view*, element&, gool::point /*p*/, element*& /*out*/) { return false; }
  // The box the element's content covers (own content coordinates) where
  // its layout answers for it (a stack: its children's border boxes);
  // false leaves the element's own answer.
  virtual bool content_min_box(view*, element&, gool::rect& /*out*/) { return false; }
  // Lays out the boxes a long scrolled flow left with estimated heights
  // that hold the element, so that its geometry reads exact.
  virtual void settle_geometry(view*, element&) {}
  // Sets up the record of a child such a flow has not reached, with its
  // text, without laying it out: what caret positions in it read.
  virtual void set_up_unreached(view* v, element& el) { ensure_layout(v, el); }
  // A block's ascent, descent and height from its margin edge, by the
  // baseline its layout stored; false when it stored none (the element's
  // default metrics apply).
  virtual bool block_baseline_metrics(view*, element&, int32_t& /*ascent*/, int32_t& /*descent*/,
                                      int32_t& /*height*/) {
    return false;
  }
  // The ascent and descent in pixels of the font the element's style
  // names; false from engines without fonts.
  virtual bool font_metrics(view*, element&, int32_t&, int32_t&) { return false; }

  // One line of a laid-out text block: its first character, its length, the
  // baseline from the line's top, the line's height and its top.
  struct text_line {
    int32_t first = 0, length = 0, baseline = 0, height = 0, top = 0;
  };
  // The lines of a text block as last laid out; 0 and false for other
  // elements and engines that do not say.
  virtual int32_t text_line_count(element&) { return 0; }
  virtual bool text_line_at(element&, int32_t, text_line&) { return false; }
  // Paints a laid-out text block, its content origin at `at`; nothing from
  // engines that do not paint.
  virtual void paint_text_block(view*, gool::graphics*, element&, gool::point) {}

  // Pagination over laid-out boxes. `find_page_break` asks the element's
  // layout children (not the element itself: its content is the page's
  // coordinate space) and answers how many they placed on the page;
  // `reset_page_breaks` clears the page marks of the element's subtree.
  virtual int32_t page_break_children(element&, page_query&) { return 0; }
  virtual void reset_page_breaks(view*, element&) {}
  // Where the element's drawn content ends in its content coordinates: the
  // lowest border-box bottom of its layout descendants, leaving out trailing
  // margins and padding, which alone must not make a page. INT32_MAX from
  // engines that do not say.
  virtual int32_t page_content_bottom(view*, element&) { return INT32_MAX; }

  // Image boxes (elements laid out as images). The fetch of an image record
  // ended, with or without an image; "src" was set or removed; the value
  // read and written as an image: false leaves the element's own handling.
  virtual void image_record_arrived(view*, element&, image_rec&) {}
  virtual void image_source_changed(view*, element&, bool /*removed*/) {}
  virtual bool image_value(view*, element&, tool::value&) { return false; }
  virtual bool set_image_value(view*, element&, const tool::value&, bool& /*result*/) { return false; }

 protected:
  ~layout_engine() = default;
};

// Installed once at start-up; null before (nothing is laid out).
void set_layout_engine(layout_engine* engine);
layout_engine* installed_layout_engine();
// A node inside a child a long flow has not reached yet has no layout of
// its own (no record, no layout parent below that child). What a reader
// needs of it: the child's record alone (its layout class and text, which
// caret positions read), or its geometry, laid out where geometry may be
// settled (settle_geometry).
enum class reach { record, geometry };
void settle_unreached(view* v, const node& n, reach what);

}  // namespace html
