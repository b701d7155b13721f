#include "html/dom/state_names.h"

#include <cstring>

namespace html {

namespace {

struct state_name {
  const char* script;    // null: no script name
  const char* selector;  // null: no selector name
  uint32_t low;
  uint32_t high;
};

const state_name names[] = {
    {"link", "link", STATE_LINK, 0},
    {"hover", "hover", STATE_HOVER, 0},
    {"active", "active", STATE_ACTIVE, 0},
    {"focus", "focus", STATE_FOCUS, 0},
    {"visited", "visited", STATE_VISITED, 0},
    {"current", "current", STATE_CURRENT, 0},
    {"checked", "checked", STATE_CHECKED, 0},
    {"disabled", "disabled", STATE_DISABLED, 0},
    {"readonly", "readonly", STATE_READONLY, 0},
    {nullptr, "read-only", STATE_READONLY, 0},
    {"expanded", "expanded", STATE_EXPANDED, 0},
    {"collapsed", "collapsed", STATE_COLLAPSED, 0},
    {"incomplete", "incomplete", STATE_INCOMPLETE, 0},
    {"animating", "animating", STATE_ANIMATING, 0},
    {"focusable", "focusable", STATE_FOCUSABLE, 0},
    {"anchor", "anchor", STATE_ANCHOR, 0},
    {nullptr, "synthetic", STATE_SYNTHETIC, 0},
    {"ownspopup", "owns-popup", STATE_OWNS_POPUP, 0},
    {"tabfocus", "tab-focus", STATE_TAB_FOCUS, 0},
    {"empty", "empty", STATE_EMPTY, 0},
    {"busy", "busy", STATE_BUSY, 0},
    {"dragover", "drag-over", STATE_DRAG_OVER, 0},
    {"droptarget", "drop-target", STATE_DROP_TARGET, 0},
    {"dragsource", "drag-source", STATE_DRAG_SOURCE, 0},
    {nullptr, "drop-marker", STATE_DROP_MARKER, 0},
    {"pressed", nullptr, STATE_PRESSED, 0},
    {"popup", "popup", STATE_POPUP, 0},
    {"isltr", "ltr", STATE_IS_LTR, 0},
    {"isrtl", "rtl", STATE_IS_RTL, 0},
    {"ready", "ready", STATE_READY, 0},
    {"unchecked", "unchecked", STATE_UNCHECKED, 0},
    {"invalid", "invalid", 0, STATE2_INVALID},
    {"selected", "selected", 0, STATE2_SELECTED},
    {"windowroot", nullptr, 0, STATE2_WINDOW_ROOT},
    {"ownsfocus", "owns-focus", 0, STATE2_OWNS_FOCUS},
    {nullptr, "content-non-editable", 0, STATE2_CONTENT_NON_EDITABLE},
    {nullptr, "content-editable", 0, STATE2_CONTENT_EDITABLE},
    {nullptr, "node", 0, STATE2_NODE},
    {nullptr, "has-children", 0, STATE2_HAS_CHILDREN},
    {nullptr, "has-child", 0, STATE2_HAS_CHILD},
};

bool same(tool::chars a, const char* b) {
  return b && int32_t(std::strlen(b)) == a.size() && (a.size() == 0 || !std::memcmp(a.start, b, size_t(a.size())));
}

}  // namespace

bool state_flag_by_name(tool::chars selector_name, ui_state& out) {
  for (const auto& n : names)
    if (same(selector_name, n.selector)) {
      out = ui_state(n.low, n.high);
      return true;
    }
  return false;
}

bool state_flag_by_script_name(tool::chars script_name, ui_state& out) {
  for (const auto& n : names)
    if (same(script_name, n.script)) {
      out = ui_state(n.low, n.high);
      return true;
    }
  return false;
}

}  // namespace html
