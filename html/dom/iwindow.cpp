/*
 * Turns repaint, resize and backdrop requests into calls that do the actual work, and tells from
 * the owner element's role whether the window is a tooltip.
 */
#include "html/dom/iwindow.h"

#include "html/dom/element.h"
#include "html/dom/known_names.h"

namespace html {

void iwindow::invalidate(rect area) {
  if (area.is_empty()) area = rect(point(), client_size());
  do_invalidate(area);
}

void iwindow::paint(rect area) {
  // A layered window is repainted whole, whatever area was asked for.
  if (is_layered())
    paint_layered(rect(point(), client_size()));
  else
    paint_area(area);
}

bool iwindow::set_backdrop(uint32_t word) {
  if (word == backdrop_) return false;
  backdrop_ = word;
  if ((word & 0xF) == 0) {
    backdrop_ = 0;
  } else if (!(word & 0xF00)) {
    // A word without bits in 0xF00 gets them from the window type: 0x2 becomes 0x102 for DIALOG
    // and 0x202 for FRAME.
    switch (window_type_) {
      case TYPE_1:
      case POPUP:
      case TOOL:
      case DIALOG: backdrop_ |= 0x100; break;
      case FRAME: backdrop_ |= 0x200; break;
      default: break;
    }
  }
  apply_backdrop();
  return true;
}

void iwindow::on_size(size s) {
  client_size_ = s;
  invalidate(rect());
}

bool iwindow::is_tooltip() const {
  element* el = owner_element();
  if (!el) return false;
  tool::ustring role;
  if (!el->attributes.try_get(known::attr_role, role)) return false;
  tool::wchars r = role.chars();
  // The role must match exactly, and each length must equal that of its literal.
  return r == tool::wchars(u"tooltip", 7) || r == tool::wchars(u"overflow-tooltip", 16) ||
         r == tool::wchars(u"overflow-multiline-tooltip", 26);
}

}  // namespace html
