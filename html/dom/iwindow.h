#pragma once
// The window interface of views and native windows, with the defaults
// every window relies on: window types, layering, resizing, backdrop and
// the client-area invalidation.

#include <cstdint>

#include "gool/geom.h"
#include "tool/resource.h"

namespace html {

class element;

class iwindow : public tool::resource {
 public:
  using rect = gool::geom::rect_t<int>;
  using point = gool::geom::point_t<int>;
  using size = gool::geom::dimension_t<int>;
  enum window_type : int32_t { TYPE_1 = 1, POPUP = 2, TOOL = 3, CHILD = 4, FRAME = 5, DIALOG = 6 };
  static constexpr int32_t layered_unset = 255;
  static constexpr int32_t resizable_unset = int32_t(0x80000000);

  virtual void set_window_type(int32_t t) { window_type_ = t; }
  int32_t get_window_type() const { return window_type_; }

  virtual point client_pos() const { return point(); }
  virtual point window_pos() const { return point(); }
  virtual size client_size() const { return client_size_; }
  virtual size window_size() const { return client_size_; }
  rect get_client_rect() const { return rect(client_pos(), client_size()); }
  rect get_window_rect() const { return rect(window_pos(), window_size()); }

  // An empty rectangle means the whole client area.
  virtual void invalidate(rect area);
  // Layered windows repaint the whole client area.
  virtual void paint(rect area);
  virtual void paint_layered(rect) {}
  virtual void paint_area(rect) {}
  virtual void do_invalidate(rect) {}

  virtual bool is_popup_window() const { return window_type_ == POPUP; }
  virtual bool is_tool_window() const { return window_type_ == TOOL; }
  virtual bool is_window_type1() const { return window_type_ == TYPE_1; }
  bool is_secondary_window() const { return is_popup_window() || is_tool_window() || is_window_type1(); }
  bool is_layered() const { return layered_ != layered_unset && layered_ != 0; }
  void set_layered(int32_t v) { layered_ = v; }

  virtual int32_t set_resizable(int32_t flag) {
    resizable_ = flag & 0xFF;
    return 0;
  }
  bool is_resizable() const { return resizable_ != resizable_unset && resizable_ != 0; }

  // The backdrop word: its low nibble is the kind (0 clears the word); a
  // word without placement bits gets 0x100 on windows of types 1, 2, 3 and
  // 6 and 0x200 on frames. False when the word is unchanged.
  virtual bool set_backdrop(uint32_t word);
  uint32_t get_backdrop() const { return backdrop_; }
  virtual void apply_backdrop() {}

  // A popup window: the element it shows, the element it is placed
  // against, and whether it is on screen.
  virtual element* owner_element() const { return nullptr; }
  virtual element* anchor() const { return nullptr; }
  virtual bool is_window_shown() const { return false; }
  // Whether the window shows a tooltip: its element's "role" is "tooltip",
  // "overflow-tooltip" or "overflow-multiline-tooltip".
  virtual bool is_tooltip() const;
  // Destroys the native window (a closing view destroys its popups).
  virtual void destroy_window() {}

  virtual int32_t get_system_metric(int32_t) const { return 10; }
  // Stores the new client size and invalidates everything.
  virtual void on_size(size s);

 protected:
  ~iwindow() override = default;

  int32_t window_type_ = 0;
  int32_t layered_ = layered_unset;
  uint32_t backdrop_ = 0;
  int32_t resizable_ = resizable_unset;
  size client_size_;
};

}  // namespace html
