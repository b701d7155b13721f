#pragma once
// The 64-bit UI state of an element (low and high words) with its
// mutually exclusive pairs: expanded/collapsed, checked/unchecked,
// ltr/rtl, high 2/4 and high content-editable/content-non-editable.

#include <cstdint>

namespace html {

// State bits of the low word.
enum : uint32_t {
  STATE_LINK = 0x1,
  STATE_HOVER = 0x2,
  STATE_ACTIVE = 0x4,
  STATE_FOCUS = 0x8,
  STATE_VISITED = 0x10,
  STATE_CURRENT = 0x20,
  STATE_CHECKED = 0x40,
  STATE_DISABLED = 0x80,
  STATE_READONLY = 0x100,
  STATE_EXPANDED = 0x200,
  STATE_COLLAPSED = 0x400,
  STATE_INCOMPLETE = 0x800,
  STATE_ANIMATING = 0x1000,
  STATE_FOCUSABLE = 0x2000,
  STATE_ANCHOR = 0x4000,
  STATE_SYNTHETIC = 0x8000,
  STATE_OWNS_POPUP = 0x10000,
  STATE_TAB_FOCUS = 0x20000,
  STATE_EMPTY = 0x40000,
  STATE_BUSY = 0x80000,
  STATE_DRAG_OVER = 0x100000,
  STATE_DROP_TARGET = 0x200000,
  STATE_DRAG_SOURCE = 0x1000000,
  STATE_DROP_MARKER = 0x2000000,
  STATE_PRESSED = 0x4000000,
  STATE_POPUP = 0x8000000,
  STATE_IS_LTR = 0x10000000,
  STATE_IS_RTL = 0x20000000,
  STATE_READY = 0x40000000,
  STATE_UNCHECKED = 0x80000000,
};

// State bits of the high word.
enum : uint32_t {
  STATE2_INVALID = 0x1,
  STATE2_TAB_INDEX_ZERO = 0x2,
  STATE2_NO_TAB_INDEX = 0x4,
  STATE2_SELECTED = 0x8,
  STATE2_WINDOW_ROOT = 0x800000,
  STATE2_OWNS_FOCUS = 0x1000000,
  STATE2_CONTENT_NON_EDITABLE = 0x2000000,
  STATE2_CONTENT_EDITABLE = 0x4000000,
  STATE2_NODE = 0x8000000,
  STATE2_NOT_TABBABLE = 0x10000000,
  STATE2_HAS_CHILDREN = 0x20000000,
  STATE2_HAS_CHILD = 0x40000000,
  STATE2_DOCUMENT = 0x80000000,
  // The high bits that adding, removing and overlap tests take part in.
  STATE2_STORED_MASK = 0x0700000F,
};

struct ui_state {
  uint32_t low = 0;
  uint32_t high = 0;

  constexpr ui_state() = default;
  constexpr ui_state(uint32_t l, uint32_t h) : low(l), high(h) {}

  // Plain set or clear of the bits in both words, no pair logic.
  void set(bool on, uint32_t low_mask, uint32_t high_mask);
  // Adds bits and keeps the exclusive pairs.
  void add(uint32_t low_bits, uint32_t high_bits);
  // Removes bits; leaving expanded makes collapsed and the reverse, unless
  // both are removed together.
  void remove(uint32_t low_bits, uint32_t high_bits);
  bool has_any(const ui_state& other) const;
  bool has_low(uint32_t bits) const { return (low & bits) != 0; }
  bool has_high(uint32_t bits) const { return (high & bits) != 0; }

  void expand();
  void collapse();
  void set_content_editable(bool on);
  // Sets isltr; true when isrtl was set (and is now cleared).
  bool set_ltr();
  // Sets or clears isrtl; setting it clears isltr.
  void set_rtl(bool on);
  // Sets or clears checked (0x40); setting it clears unchecked.
  void set_flag_40(bool on);
  // Sets high 0x2000000 and clears its partner 0x4000000; answers whether
  // the partner was set.
  bool swap_extended_flags();
  bool is_node() const { return (high & STATE2_NODE) != 0; }
  bool is_content_editable() const { return (high & STATE2_CONTENT_EDITABLE) != 0; }

  bool operator==(const ui_state& o) const { return low == o.low && high == o.high; }
};

}  // namespace html
