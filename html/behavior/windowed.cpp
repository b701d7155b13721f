// "windowed": shows its element's content in a native window of its own
// over the element's box.

#include "html/behavior/behavior.h"
#include "html/behavior/host_window.h"
#include "html/dom/drawing_layers.h"
#include "html/dom/iwindow.h"
#include "html/dom/view.h"

namespace html::behavior {

namespace {

// The element's border box in view coordinates.
constexpr int32_t view_space = 5;

}  // namespace

// The window handle stays null until open() finds a box with an area, and its null state is what
// lets on_size try again. The draw methods compare the root being rendered with the element to
// tell the document's pass from the window's own.
class windowed_element : public ctl {
 public:
  windowed_element() : ctl(uint32_t(-1)) {}
  tool::string name() const override { return tool::string("windowed"); }
  int32_t control_type() const override { return 37; }

  bool attach(view* v, element* el) override {
    open(v, el);
    return true;
  }
  // An empty box at attach leaves the window null, so later size changes retry until one opens;
  // after that this does nothing.
  void on_size(view* v, element* el) override {
    if (!window && el) open(v, el);
  }
  void detach(view* v, element* el) override {
    if (el) el->flags &= ~EF_WINDOWED;
    if (window && v && el) v->close_popup(el);
    window = nullptr;
  }
  // Nothing of the element paints in the document: its window shows it.
  // The window's own rendering of the element paints it as usual.
  bool draw_background(view*, gool::graphics* g, element* el, const gool::rect&, gool::point) override {
    return rendered_root(g) != el;
  }
  bool draw_content(view*, gool::graphics* g, element* el, const gool::rect&, gool::point) override {
    return rendered_root(g) != el;
  }
  bool draw_foreground(view*, gool::graphics* g, element* el, const gool::rect&, gool::point) override {
    return rendered_root(g) != el;
  }

  tool::handle<iwindow> window;

 protected:
  ~windowed_element() override = default;

 private:
  void open(view* v, element* el) {
    if (!v) return;
    const gool::rect box = el->border_box(v, view_space);
    // Width and height must both be positive: a box with left 10 and right 10 returns here, before
    // the flag or the window is set.
    if (!(box.left < box.right && box.top < box.bottom)) return;
    el->flags |= EF_WINDOWED;
    // The box is captured by copy because the callback may run after this local is gone.
    window = v->create_popup_window(el, nullptr, [box] { return box; }, 3);
  }
};

void register_windowed_behaviors() { register_one<windowed_element>("windowed"); }

}  // namespace html::behavior

namespace html::behavior {

// The view's list receives the same part that part_ holds, so detach has to take it out again.
windowed::windowed(view* v, uintptr_t handle, element* el) : ctl(0), part_(new windowed_part(handle)), view_(v) {
  part_->set_owner(el);
  if (el) el->flags |= EF_WINDOWED;
  if (v) v->windowed_children.push(tool::handle<iwindow>(part_.ptr()));
}

void windowed::detach(view* v, element* el) {
  part_->set_owner(nullptr);
  if (el) el->flags &= ~EF_WINDOWED;
  // The view given at construction holds the registration, so it is preferred over the one passed
  // in.
  tool::handle<view> registered = view_.ptr() ? view_.ptr() : v;
  if (registered) {
    auto& list = registered->windowed_children;
    for (int32_t i = 0; i < list.length(); ++i)
      if (list[i].ptr() == part_.ptr()) {
        list.remove(i);
        // The constructor pushes the part once, so the search can end at the first match.
        break;
      }
  }
  view_ = nullptr;
}

// Walks the element's behavior chain and returns the first match, or null. A windowed_element does
// not match, as it derives from ctl directly.
windowed* windowed::of(element* el) {
  if (!el) return nullptr;
  for (tool::handle<ctl> b = el->behaviors; b; b = next_of(b))
    if (auto* w = dynamic_cast<windowed*>(b.ptr())) return w;
  return nullptr;
}

}  // namespace html::behavior
