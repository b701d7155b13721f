// The root element describes its window: parameters, caption and state.

#include "html/dom/element.h"
#include "html/dom/iwindow.h"
#include "html/dom/names.h"
#include "html/dom/view.h"
#include "html/view/window_params.h"

namespace html {

namespace {

// The first TITLE child of a HEAD child of the root ("head>title").
element* head_title(element* root) {
  static const int32_t title = tag_id("title", 5);
  for (const auto& head : root->children) {
    if (!head || !head->is_element() || static_cast<element*>(head.ptr())->tag_id() != TAG_HEAD) continue;
    for (const auto& child : static_cast<element*>(head.ptr())->children)
      if (child && child->is_element() && static_cast<element*>(child.ptr())->tag_id() == title)
        return static_cast<element*>(child.ptr());
  }
  return nullptr;
}

}  // namespace

void view::update_caption_and_icon(element* root_el) {
  if (!root_el) return;
  switch (window_type) {
    case iwindow::POPUP:
    case iwindow::TOOL:
    case iwindow::FRAME:
    case iwindow::DIALOG: break;
    default: return;
  }
  window_params p;
  p.read(root_el);
  const int32_t unset = window_params::unset;
  if (p.frame_kind != unset) set_window_frame(p.frame_kind);
  if (p.resizable == unset) {
    if (p.minimizable != unset) set_minimizable(p.minimizable != 0);
    if (p.maximizable != unset) set_maximizable(p.maximizable != 0);
  } else {
    set_window_resizable(p.resizable != 0);
    set_minimizable((p.minimizable == unset ? p.resizable : p.minimizable) != 0);
    set_maximizable((p.maximizable == unset ? p.resizable : p.maximizable) != 0);
  }
  if (p.blur_behind != unset) set_window_backdrop(p.blur_behind);
  // FIXME: size limits, size and alignment move the window once the
  // platform window gives its monitor area and frame margins; the
  // "window-icon" image loads with the image records.
  if (element* title = head_title(root_el)) {
    tool::ustring caption = title->text_content();
    set_caption(caption.chars());
  }
  if (p.corners != unset) set_window_corners(p.corners);
}

void view::apply_window_state_attr(element* root_el) {
  if (!root_el) return;
  int32_t id = attribute_id("window-state");
  if (!root_el->attributes.contains(id)) return;
  tool::ustring text = root_el->attributes.get(id);
  if (text.is_empty()) return;
  struct state_word {
    const char16_t* word;
    int32_t code;
  };
  static constexpr state_word words[] = {
      {u"hidden", 4}, {u"shown", 1}, {u"maximized", 3}, {u"minimized", 2}, {u"full-screen", 5},
  };
  int32_t code = 1;  // any other text shows the window
  for (const auto& w : words)
    if (text.chars() == tool::wchars(w.word)) code = w.code;
  set_window_state(code);
}

}  // namespace html
