#pragma once
// An element's scroll context: its scrollbars and the room they leave for
// the content. Kept in the element's layout record; it keeps the record's
// scroll state (what element-side queries read) current.
// FIXME: the bars are plain records of a fixed thickness until the
// scrollbar widgets land; block layout does not yet narrow its children's
// room by them.

#include <cstdint>

#include "gool/geom.h"
#include "tool/resource.h"

namespace html {

class element;
class view;
struct scroll_info;

class scroll_ctx : public tool::resource {
 public:
  // The thickness a shown bar takes from the content; an indicator takes
  // none.
  static constexpr int32_t bar_thickness = 16;

  // The element's context, made on first request when `create`; null for
  // an element without a layout record of its own.
  static scroll_ctx* of(element* el, bool create);

  struct bar {
    bool shown = false;
    int32_t mode = 0;  // 1 when needed, 2 always, 3 indicator
    int32_t room() const { return shown && mode != 3 ? bar_thickness : 0; }
  };

  // Creates, updates or removes a bar for the scroll information and mode;
  // true when the bar appeared, disappeared or changed the content's room.
  bool show_hscrollbar(element& el, const scroll_info& info, int32_t mode);
  bool remove_hscrollbar(element& el);
  bool show_vscrollbar(element& el, const scroll_info& info, int32_t mode);
  bool remove_vscrollbar(element& el);
  // The content area in local coordinates: the content box less the bars.
  gool::rect content_rect(const element& el) const;

  const bar& hbar() const { return h_; }
  const bar& vbar() const { return v_; }

  tool::chars class_name() const override { return tool::chars("html::scroll_ctx"); }

 protected:
  ~scroll_ctx() override = default;

 private:
  bool set_bar(element& el, bar& b, bool shown, int32_t mode);
  // Writes the bars and the content rectangle into the record's state.
  void publish(element& el) const;

  bar h_, v_;
};

}  // namespace html
