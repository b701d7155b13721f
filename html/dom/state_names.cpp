/*
 * Ties the spellings of each UI state to its bits in one constant table and answers lookups by
 * scanning it from the top. Style lookups compare the selector column and also require a matching
 * use flag, while script lookups compare the script column and ignore the flags. Both read the
 * same `bits` field, so a state's two spellings cannot drift apart. Row pointers handed out point
 * into the static table, so callers never free them.
 */
#include "html/dom/state_names.h"

#include <cstring>

namespace html {

namespace {

constexpr uint8_t both = STATE_USE_PSEUDO_CLASS | STATE_USE_STYLE_NAME;
constexpr uint8_t style_only = STATE_USE_STYLE_NAME;
constexpr uint8_t pseudo_only = STATE_USE_PSEUDO_CLASS;
// The bits span two words: STATE_ constants go through `low` into the first, STATE2_ constants
// through `high` into the second. A constant passed to the wrong helper would land in the other
// word and stand for a different state.
constexpr ui_state low(uint32_t bits) { return ui_state(bits, 0); }
constexpr ui_state high(uint32_t bits) { return ui_state(0, bits); }

// ":link" is the presence of href in a selector, and "readonly" is only the
// script's spelling: both are state names but no pseudo-classes. ":root"
// and ":window-root" test derived bits that style expressions do not name.
const state_name_row rows[] = {
    {"link", "link", style_only, low(STATE_LINK), {}},
    {"hover", "hover", both, low(STATE_HOVER), {}},
    {"active", "active", both, low(STATE_ACTIVE), {}},
    {"focus", "focus", both, low(STATE_FOCUS), {}},
    {"visited", "visited", both, low(STATE_VISITED), {}},
    {"current", "current", both, low(STATE_CURRENT), {}},
    {"checked", "checked", both, low(STATE_CHECKED), low(STATE_UNCHECKED)},
    {"unchecked", "unchecked", both, low(STATE_UNCHECKED), low(STATE_CHECKED)},
    {"disabled", "disabled", both, low(STATE_DISABLED), {}},
    {"readonly", "readonly", style_only, low(STATE_READONLY), {}},
    {nullptr, "read-only", both, low(STATE_READONLY), {}},
    {"expanded", "expanded", both, low(STATE_EXPANDED), low(STATE_COLLAPSED)},
    {"collapsed", "collapsed", both, low(STATE_COLLAPSED), low(STATE_EXPANDED)},
    {"incomplete", "incomplete", both, low(STATE_INCOMPLETE), {}},
    {"animating", "animating", both, low(STATE_ANIMATING), {}},
    {"focusable", "focusable", both, low(STATE_FOCUSABLE), {}},
    {"anchor", "anchor", both, low(STATE_ANCHOR), {}},
    {nullptr, "synthetic", both, low(STATE_SYNTHETIC), {}},
    {"ownspopup", "owns-popup", both, low(STATE_OWNS_POPUP), {}},
    {"tabfocus", "tab-focus", both, low(STATE_TAB_FOCUS), {}},
    {"empty", "empty", both, low(STATE_EMPTY), {}},
    {"busy", "busy", both, low(STATE_BUSY), {}},
    {"dragover", "drag-over", both, low(STATE_DRAG_OVER), {}},
    {"droptarget", "drop-target", both, low(STATE_DROP_TARGET), {}},
    {"dragsource", "drag-source", both, low(STATE_DRAG_SOURCE), {}},
    {nullptr, "drop-marker", both, low(STATE_DROP_MARKER), {}},
    {"pressed", nullptr, 0, low(STATE_PRESSED), {}},
    {"popup", "popup", both, low(STATE_POPUP), {}},
    {"isltr", "ltr", both, low(STATE_IS_LTR), low(STATE_IS_RTL)},
    {"isrtl", "rtl", both, low(STATE_IS_RTL), low(STATE_IS_LTR)},
    {"ready", "ready", both, low(STATE_READY), {}},
    {"invalid", "invalid", both, high(STATE2_INVALID), {}},
    {"selected", "selected", both, high(STATE2_SELECTED), {}},
    {"windowroot", "window-root", pseudo_only, high(STATE2_WINDOW_ROOT), {}},
    {nullptr, "root", pseudo_only, high(STATE2_DOCUMENT), {}},
    {"ownsfocus", "owns-focus", both, high(STATE2_OWNS_FOCUS), {}},
    {nullptr, "content-non-editable", both, high(STATE2_CONTENT_NON_EDITABLE), high(STATE2_CONTENT_EDITABLE)},
    {nullptr, "content-editable", both, high(STATE2_CONTENT_EDITABLE), high(STATE2_CONTENT_NON_EDITABLE)},
    {nullptr, "node", both, high(STATE2_NODE), {}},
    {nullptr, "has-children", both, high(STATE2_HAS_CHILDREN), {}},
    {nullptr, "has-child", both, high(STATE2_HAS_CHILD), {}},
};

// A null column matches nothing, not even an empty name. Lengths are compared first, so "read" (4)
// fails against "readonly" (8), and `a` needs no terminator.
bool same(tool::chars a, const char* b) {
  return b && int32_t(std::strlen(b)) == a.size() && (a.size() == 0 || !std::memcmp(a.start, b, size_t(a.size())));
}

}  // namespace

tool::slice<state_name_row> state_name_rows() { return tool::slice<state_name_row>(rows, int32_t(std::size(rows))); }

// The mask decides between the uses: "link" holds 2, so a pseudo-class lookup computes 2 & 1 = 0
// and passes the row by, while a style lookup finds it.
const state_name_row* find_state_name(tool::chars name, state_name_use use) {
  for (const state_name_row& r : rows)
    if ((r.uses & use) && same(name, r.selector)) return &r;
  return nullptr;
}

// `out` is written only on success. The partner bits in `clears` are not reported; a caller
// needing them takes the row from find_state_name.
bool state_flag_by_name(tool::chars selector_name, ui_state& out) {
  const state_name_row* r = find_state_name(selector_name, STATE_USE_STYLE_NAME);
  if (!r) return false;
  out = r->bits;
  return true;
}

// Since `uses` is not consulted, "pressed", with no selector name and uses 0, is found here though
// no style lookup finds it. "read-only" fails, as its row has no script name.
bool state_flag_by_script_name(tool::chars script_name, ui_state& out) {
  for (const state_name_row& r : rows)
    if (same(script_name, r.script)) {
      out = r.bits;
      return true;
    }
  return false;
}

}  // namespace html
