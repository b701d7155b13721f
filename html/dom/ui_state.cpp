#include "html/dom/ui_state.h"

namespace html {

void ui_state::set(bool on, uint32_t low_mask, uint32_t high_mask) {
  if (on) {
    low |= low_mask;
    high |= high_mask;
  } else {
    low &= ~low_mask;
    high &= ~high_mask;
  }
}

void ui_state::add(uint32_t low_bits, uint32_t high_bits) {
  low |= low_bits;
  high |= high_bits & STATE2_STORED_MASK;
  if (low_bits & STATE_EXPANDED)
    low &= ~STATE_COLLAPSED;
  else if (low_bits & STATE_COLLAPSED)
    low &= ~STATE_EXPANDED;
  if (high_bits & STATE2_TAB_INDEX_ZERO)
    high &= ~STATE2_NO_TAB_INDEX;
  else if (high_bits & STATE2_NO_TAB_INDEX)
    high &= ~STATE2_TAB_INDEX_ZERO;
  if (high_bits & STATE2_CONTENT_EDITABLE)
    high &= ~STATE2_CONTENT_NON_EDITABLE;
  else if (high_bits & STATE2_CONTENT_NON_EDITABLE)
    high &= ~STATE2_CONTENT_EDITABLE;
  if (low_bits & STATE_CHECKED)
    low &= ~STATE_UNCHECKED;
  else if (low_bits & STATE_UNCHECKED)
    low &= ~STATE_CHECKED;
}

void ui_state::remove(uint32_t low_bits, uint32_t high_bits) {
  uint32_t before = low;
  high &= ~(high_bits & STATE2_STORED_MASK);
  low &= ~low_bits;
  bool both = (low_bits & STATE_EXPANDED) && (low_bits & STATE_COLLAPSED);
  if (both) return;
  if ((low_bits & STATE_EXPANDED) && (before & STATE_EXPANDED)) low |= STATE_COLLAPSED;
  if ((low_bits & STATE_COLLAPSED) && (before & STATE_COLLAPSED)) low |= STATE_EXPANDED;
}

bool ui_state::has_any(const ui_state& other) const {
  return (low & other.low) != 0 || (high & other.high & STATE2_STORED_MASK) != 0;
}

void ui_state::expand() {
  low |= STATE_EXPANDED;
  low &= ~STATE_COLLAPSED;
}

void ui_state::collapse() {
  low |= STATE_COLLAPSED;
  low &= ~STATE_EXPANDED;
}

void ui_state::set_content_editable(bool on) {
  if (on) {
    high |= STATE2_CONTENT_EDITABLE;
    high &= ~STATE2_CONTENT_NON_EDITABLE;
  } else {
    high &= ~STATE2_CONTENT_EDITABLE;
  }
}

bool ui_state::set_ltr() {
  low |= STATE_IS_LTR;
  if (!(low & STATE_IS_RTL)) return false;
  low &= ~STATE_IS_RTL;
  return true;
}

void ui_state::set_rtl(bool on) {
  if (!on) {
    low &= ~uint32_t(STATE_IS_RTL);
    return;
  }
  low |= STATE_IS_RTL;
  low &= ~uint32_t(STATE_IS_LTR);
}

void ui_state::set_flag_40(bool on) {
  if (!on) {
    low &= ~0x40u;
    return;
  }
  low |= 0x40u;
  low &= ~0x80000000u;
}

bool ui_state::swap_extended_flags() {
  const bool had = (high & 0x4000000u) != 0;
  high |= 0x2000000u;
  high &= ~0x4000000u;
  return had;
}

}  // namespace html
