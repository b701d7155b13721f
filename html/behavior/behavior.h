#pragma once
// What the widgets share: the behavior event codes they raise and hear, the
// parameter lookup, small state and event helpers, the factory template and
// the registration routines of the widget families.

#include <cstdint>

#include "html/dom/ctl.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "tool/string.h"
#include "tool/value.h"

namespace html {
class view;
}

namespace html::behavior {

// Behavior event codes of the widgets.
enum : uint32_t {
  EVT_BUTTON_CLICK = 0,
  EVT_BUTTON_PRESS = 1,
  EVT_BUTTON_STATE_CHANGED = 2,
  EVT_EDIT_VALUE_CHANGED = 4,
  EVT_SELECT_SELECTION_CHANGED = 5,
  EVT_SELECT_STATE_CHANGED = 6,
  EVT_POPUP_REQUEST = 7,
  EVT_POPUP_READY = 8,
  EVT_POPUP_DISMISSED = 9,
  EVT_MENU_ITEM_ACTIVE = 10,
  EVT_MENU_ITEM_CLICK = 11,
  EVT_ITEM_CHECKED = 12,         // an option was checked or unchecked (internal)
  EVT_SELECT_VALUE_CHANGED = 14,  // a hosted list's selection changed (internal)
  EVT_POPUP_DISMISSING = 19,
  EVT_CONTENT_CHANGED = 21,
  EVT_CHECKMARK_CLICK = 22,
  EVT_CHANGE = 23,
  EVT_ACTIVATE_ITEM = 29,  // an item was activated (internal)
  EVT_HYPERLINK_CLICK = 128,
  EVT_COLLAPSE = 144,
  EVT_EXPAND = 145,
  EVT_DEFAULT_ACTION = 146,  // the accessibility default action
  EVT_DROPDOWN_PRESS = 184,  // a dropdown's own press (internal)
};

// Key codes the widgets read.
enum : int32_t {
  KEY_SPACE = 32,
  KEY_ESCAPE = 256,
  KEY_ENTER = 257,
  KEY_TAB = 258,
  KEY_RIGHT = 262,
  KEY_LEFT = 263,
  KEY_DOWN = 264,
  KEY_UP = 265,
  KEY_PAGE_UP = 266,
  KEY_PAGE_DOWN = 267,
  KEY_HOME = 268,
  KEY_END = 269,
  KEY_NUMPAD_ENTER = 335,
  KEY_A = 65,
};

// Key events carry this modifier bit for extended keys; it does not count
// as a modifier.
inline constexpr int32_t MOD_EXTENDED = 0x20;
inline bool no_modifiers(const event& evt) { return (evt.modifiers() & ~MOD_EXTENDED) == 0; }


// A factory that makes one behavior class; the class takes the factory.
template <class T>
class factory_of : public ctl_factory {
 public:
  explicit factory_of(const char* behavior_name) : ctl_factory(tool::chars::from_cstr(behavior_name)) {}
  tool::handle<ctl> create(element*) override { return tool::handle<ctl>(new T()); }

 protected:
  ~factory_of() override = default;
};
template <class T>
void register_one(const char* behavior_name) {
  ctl_factory::register_factory(new factory_of<T>(behavior_name));
}

// The widgets' parameter: the attribute when its text parses to a defined
// value, else the CSS variable of that name (attr() and parent-attr()
// resolved), else undefined.
tool::value element_param(view* v, element* el, tool::chars name);
// An attribute read as a number; false (and `out` untouched) when absent or
// not a number.
bool attribute_number(element* el, int32_t attribute, double& out);
// Whether the element has the attribute (any text).
bool has_attribute(element* el, const char* name);
// Whether the element's "role" attribute is `role` (lists and menus ask
// this of every element they walk).
bool has_role(element* el, tool::wchars role);
tool::ustring attribute_text(element* el, const char* name);
int32_t attr(const char* name);
int32_t tag(const char* name);

// Posts (after the current input) or sends (at once) a behavior event.
void post_event(view* v, element* target, element* source, uint32_t cmd, int32_t reason, bool once = false);
bool send_event(view* v, element* target, element* source, uint32_t cmd, int32_t reason);

// The popup guard: true when an element in popup state lies between the
// target (included) and `el` (excluded).
bool inside_own_popup(element* el, element* target);
// Whether `el` or one of its ancestors is `ancestor`.
bool is_within(const element* el, const element* ancestor);
// The element's text with surrounding white space removed.
tool::ustring trimmed_text(view* v, element* el);
// Restyles the element at the next update.
void restyle(view* v, element* el);
bool is_disabled_element(element* el);

// Lists and records as scripts hand them over: a page script's array comes
// as an object value of units 0 and its plain object as one of units 1,
// whose items are asked for one by one, not as array or map values.
// The items of an array value or a script array, as an array value (at most
// tool::value::max_array_length of them); undefined for any other value.
tool::value list_of(const tool::value& v);
inline bool is_list(const tool::value& v) { return v.is_array() || (v.is_object() && v.units() == 0); }
// A map value or a script's plain object: members read with get_item.
inline bool is_record(const tool::value& v) { return v.is_map() || (v.is_object() && v.units() == 1); }

// The "as" conversion of option values.
enum class value_kind { string, integer, floating, numeric, automatic };
value_kind value_kind_of(element* el);
tool::value convert_value(value_kind kind, const tool::ustring& text);

// Registration routines of the widget families, and all of them in order.
void register_windowed_behaviors();
void register_button_behaviors();
void register_hyperlink_behavior();
void register_slider_behaviors();
void register_select_behaviors();
void register_tree_behaviors();
void register_dropdown_behaviors();
void register_expandable_behaviors();
void register_menu_behaviors();
void register_scrollbar_behavior();
void register_vlist_behavior();
void register_swipe_behaviors();
void register_marquee_behaviors();
void register_column_resizer_behavior();
void register_sys_menu_behaviors();
void register_lottie_behavior();  // html/behavior/media/lottie.cpp
void register_video_behaviors();  // html/behavior/media/host_video.cpp
void register_terminal_behavior();  // html/behavior/terminal/terminal.cpp
void register_file_icon_behaviors();  // html/behavior/media/file_icon.cpp
void register_frames_behaviors();  // html/behavior/frames/: frame, history, form, style-bag
void install_behaviors();

}  // namespace html::behavior
