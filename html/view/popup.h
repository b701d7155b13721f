#pragma once
// A window that shows one element of a view outside the view's own window:
// menus, drop-downs, tooltips and detached panels. The platform popup
// classes derive from it and call its operations from their window
// procedure; this base is headless and keeps the rectangle it was given.

#include <cstdint>
#include <functional>

#include "html/dom/iwindow.h"
#include "html/dom/element.h"
#include "tool/value.h"

typedef struct vom_asset_t vom_asset_t;

namespace html {

class view;
class popup_script_object;

// Non-client hit-area codes of a window.
enum hit_area : int32_t {
  HIT_TRANSPARENT = -1,
  HIT_NOWHERE = 0,
  HIT_CLIENT = 1,
  HIT_CAPTION = 2,
  HIT_SYSMENU = 3,
  HIT_MINBUTTON = 8,
  HIT_MAXBUTTON = 9,
  HIT_LEFT = 10,
  HIT_RIGHT = 11,
  HIT_TOP = 12,
  HIT_TOPLEFT = 13,
  HIT_TOPRIGHT = 14,
  HIT_BOTTOM = 15,
  HIT_BOTTOMLEFT = 16,
  HIT_BOTTOMRIGHT = 17,
  HIT_AUTO = 18,
  HIT_CLOSE = 20,
};
// The code of a hit-area keyword; unknown words give 0.
int32_t hit_area_code(tool::wchars keyword);
// An integer is the code, a string its keyword's code, anything else 0.
int32_t hit_area_of(const tool::value& v);
// "" when unset, "inherit", the keyword, or "{unknown}".
tool::ustring popup_attachment_text(int32_t value);

class popup : public iwindow {
 public:
  static tool::handle<popup> create() { return tool::handle<popup>(new popup()); }

  // The element shown and the element it is placed against.
  tool::handle<element> owner;
  tool::handle<element> anchor_element;
  tool::weak_handle<element> parent;
  int32_t hit_code = HIT_NOWHERE;
  bool in_replacement = false;
  // The show call's flags (3 keeps the popup's size).
  int32_t flags = 0;
  bool shown = false;
  // Computes the window's screen rectangle again (after content changes).
  std::function<gool::rect()> placer;

  element* owner_element() const override { return owner.ptr(); }
  element* anchor() const override { return anchor_element.ptr(); }
  bool is_window_shown() const override { return shown; }
  point window_pos() const override { return rect_.origin(); }
  point client_pos() const override { return rect_.origin(); }
  size window_size() const override { return rect_.size(); }
  size client_size() const override { return rect_.size(); }
  // Where the platform window is on the screen; a user move or resize
  // calls on_moved and on_sized after setting it.
  virtual void set_window_rect(gool::rect r) { rect_ = r; }
  // Runs the placer and moves the window there.
  void place() {
    if (placer) set_window_rect(placer());
  }
  void destroy_window() override { shown = false; }

  // The hit area at a point of the window: the owner's handlers answer a
  // "mousehittest" event; "auto" is resolved by the side of the content.
  virtual int32_t hit_test(view* v, gool::point p);
  // A user move or resize starts and ends ("replacementstart" carries
  // "move" for the caption, else "size").
  virtual void on_replacement_start();
  virtual void on_replacement_end();
  // After a user move: the placement record follows and "move" is sent.
  virtual void on_moved();
  // After a user resize: the record and the owner's runtime size follow.
  virtual void on_sized();
  // Let the user move or size the window by `edge` (a hit-area code) from
  // script; false where the platform window cannot.
  virtual bool perform_move() { return false; }
  virtual bool perform_size(int32_t edge) {
    (void)edge;
    return false;
  }

  // The script object of the window (class "window", with "performMove"
  // and "performSize"), made on first use; it outlives the popup safely,
  // answering false once the popup is gone.
  vom_asset_t* script_object();

 protected:
  popup() { set_window_type(POPUP); }
  ~popup() override;

 private:
  void set_replacement(bool running, const char16_t* name);

  gool::rect rect_;
  popup_script_object* script_object_ = nullptr;  // one asset reference
};

}  // namespace html
