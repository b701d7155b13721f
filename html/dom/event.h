#pragma once
// The event records that travel through the element tree: the base event
// and its mouse, key, focus, scroll, command, exchange and behavior kinds.
// Records are usually built on the sender's stack; `clone` makes the heap
// copy that outlives a send (posted events, script wrappers).

#include <cstdint>

#include "gool/geom.h"
#include "tool/resource.h"
#include "tool/string.h"
#include "tool/value.h"

namespace html {

namespace clipboard {
class data;
}
class element;
class event;

// Bits of an event's type word above the command.
inline constexpr uint32_t event_command_mask = 0xFFF;
inline constexpr uint32_t event_sinking = 0x8000;     // travelling from the root towards the target
inline constexpr uint32_t event_handled = 0x10000;    // some handler consumed the event
inline constexpr uint32_t event_cancelled = 0x20000;  // rejected (exchange events, refused changes)

// Event groups, answered by `event_group`.
enum : uint32_t {
  EVENT_GROUP_MOUSE = 0x1,
  EVENT_GROUP_KEY = 0x2,
  EVENT_GROUP_FOCUS = 0x4,
  EVENT_GROUP_SCROLL = 0x8,
  EVENT_GROUP_BEHAVIOR = 0x100,
  EVENT_GROUP_EXCHANGE = 0x1000,
  EVENT_GROUP_GESTURE = 0x2000,
  EVENT_GROUP_COMMAND = 0x8000,
  EVENT_GROUP_INTERNAL = 0x10000,
};

// Keyboard modifier bits of `modifiers`.
enum : int32_t { MOD_CTRL = 1, MOD_SHIFT = 2, MOD_ALT = 4, MOD_META = 0x10 };

// The modifiers every new event starts with; the keyboard input code writes
// them before each key event.
int32_t current_modifiers();
void set_current_modifiers(int32_t bits);

// The event name of a group, command and reason in the event-name table; empty
// when no row names it.
tool::ustring event_table_name(uint32_t group, uint32_t cmd, int32_t reason);
// The first row of the event-name table whose name equals `name` ignoring
// case; false when no row has it.
[[nodiscard]] bool event_table_lookup(tool::wchars name, int32_t& group, int32_t& cmd, int32_t& reason);

class event_proxy;
class subscription;

class event : public tool::resource, public tool::weakable {
 public:
  uint32_t type = 0;
  tool::handle<element> target;
  tool::value data;
  // Set by the dispatchers while a handler runs; never cloned.
  tool::handle<element> current_target;
  tool::ustring name_space;
  // Not owned, never cloned.
  event_proxy* proxy = nullptr;

  tool::chars class_name() const override { return tool::chars("event"); }

  virtual tool::handle<event> clone() const = 0;
  virtual bool is_posted() const { return false; }
  virtual uint32_t event_group() const { return 0; }
  uint32_t cmd() const { return type & event_command_mask; }
  uint32_t cmd_flags() const { return type & ~uint32_t(event_cancelled); }

  virtual void set_reason(int32_t) {}
  virtual int32_t reason() const { return -1; }
  virtual void set_source(element*) {}
  virtual element* source() const { return nullptr; }
  virtual void set_related(element*) {}
  virtual element* related() const { return nullptr; }
  virtual void set_data(const tool::value& v) { data = v; }
  virtual tool::value get_data() const { return data; }
  virtual tool::ustring type_name() const;
  virtual tool::ustring event_namespace() const { return name_space; }
  // "~" when sinking, the type name, and ".namespace" when there is one.
  virtual tool::ustring full_name() const;
  virtual void set_result(const tool::value&) {}
  virtual tool::value result() const { return tool::value(); }
  virtual void set_cancelable(bool on) { cancelable_ = on; }
  virtual bool cancelable() const { return cancelable_; }
  virtual void set_bubbles(bool) {}
  virtual bool bubbles() const { return true; }
  virtual void set_script_data(const tool::value& v) { set_data(v); }
  virtual tool::value script_data() const { return get_data(); }
  virtual tool::ustring command_name() const { return tool::ustring(); }
  virtual gool::point position() const { return gool::point(); }
  virtual gool::point view_position() const { return gool::point(); }
  virtual uint32_t buttons() const { return 0; }
  virtual uint32_t button() const { return 0x80000000u; }
  virtual double wheel_delta() const { return 0.0; }
  virtual element* icon_element() const { return nullptr; }
  virtual int32_t modifiers() const { return modifiers_; }
  virtual int32_t key_code() const { return 0; }
  virtual void set_key_code(int32_t) {}
  virtual int32_t platform_key_code() const { return -1; }
  virtual int32_t scroll_position() const { return 0; }
  virtual bool scroll_is_vertical() const { return true; }
  virtual int32_t pointer_kind() const { return 0; }
  virtual bool is_input_change() const { return false; }
  virtual bool get_extra(int32_t&) const { return false; }
  virtual bool set_extra(int32_t) { return false; }
  // True when `el` is the event's target (mouse events: always).
  virtual bool is_target_of(const element* el) const { return el && el == target.ptr(); }

  // True when `s` accepts the event; `out` is then the element its handler
  // runs for: the target, or with a selector the nearest element from the
  // target up (never above `root`, by default the target's document) that
  // matches it. Selector matching lives with the style layer, so this is
  // built there (html/view) and the tree below never calls it.
  bool find_subscription_target(const subscription& s, tool::handle<element>& out, element* root = nullptr) const;

  bool is_handled() const { return (type & event_handled) != 0; }
  bool is_sinking() const { return (type & event_sinking) != 0; }
  void mark_handled(bool handled) {
    if (handled) type |= event_handled;
  }
  element* get_target() const { return target.ptr(); }
  void set_target(element* el);
  void set_current_target(element* el);

  // The wheel deltas (horizontal, vertical) of a mouse event's buttons word,
  // swapped while Shift is held.
  gool::point wheel_deltas() const;
  // A wheel event of exactly one notch on one axis; else the modifier bit
  // 0x40.
  bool is_wheel_notch() const;
  // Alt alone (bit 0x20 of the keyboard layer allowed).
  bool is_alt_only() const { return modifiers_ == 4 || modifiers_ == 36; }

 protected:
  event(uint32_t type_word, element* to);
  event(const event& other);
  ~event() override;
  // Called first by each concrete destructor.
  void notify_proxy();

  int32_t modifiers_ = 0;
  bool cancelable_ = true;
};

// What a script wrapper of an event implements. A dying event whose proxy
// still watches it hands the proxy a clone, so the wrapper keeps readable
// values after the send returns.
class event_proxy : public tool::resource {
 public:
  tool::weak_handle<event> live;
  virtual void take_copy(tool::handle<event> copy) = 0;

 protected:
  ~event_proxy() override = default;
};

// Mouse commands.
enum : uint32_t {
  MOUSE_ENTER = 0, MOUSE_LEAVE = 1, MOUSE_MOVE = 2, MOUSE_UP = 3, MOUSE_DOWN = 4,
  MOUSE_DCLICK = 5, MOUSE_WHEEL = 6, MOUSE_TICK = 7, MOUSE_IDLE = 8, MOUSE_TCLICK = 15,
  MOUSE_OUT = 252, MOUSE_OVER = 253, MOUSE_DRAG_REQUEST = 254, MOUSE_CLICK = 255,
  MOUSE_HIT_TEST = 4094,
};

class event_mouse : public event {
 public:
  gool::point pos;
  gool::point view_pos;
  uint32_t buttons_word = 0;
  tool::handle<tool::resource> cursor;
  // The producer's input device kind; only stored here.
  int32_t device_kind = 0;
  tool::weak_handle<element> icon;
  tool::handle<tool::resource> drag_payload;
  int32_t extra = 0;

  event_mouse(element* to, uint32_t type_word) : event(type_word, to) {}
  event_mouse(const event_mouse& other);
  ~event_mouse() override;

  tool::chars class_name() const override { return tool::chars("event_mouse"); }
  tool::handle<event> clone() const override;
  uint32_t event_group() const override { return EVENT_GROUP_MOUSE; }
  gool::point position() const override { return pos; }
  gool::point view_position() const override { return view_pos; }
  uint32_t buttons() const override { return buttons_word; }
  uint32_t button() const override;
  double wheel_delta() const override { return int16_t(buttons_word & 0xFFFF) / 120.0; }
  element* icon_element() const override;
  int32_t pointer_kind() const override { return 4; }
  bool get_extra(int32_t& out) const override {
    out = extra;
    return true;
  }
  bool set_extra(int32_t v) override {
    extra = v;
    return true;
  }
  bool is_target_of(const element*) const override { return true; }
};

class event_key : public event {
 public:
  int32_t key = 0;
  int32_t platform_key = -1;
  // What the input method hands in with composition events (commands 3
  // and 4): the composed text (its length is the text's), the selected
  // part of it [start, end) (empty when none, e.g. the clause being
  // converted) and the cursor offset in it, 0x80000000 for none (after
  // the text).
  tool::ustring composition_text;
  int32_t composition_selection_start = 0;
  int32_t composition_selection_end = 0;
  int32_t composition_cursor = int32_t(0x80000000u);

  event_key(element* to, uint32_t type_word, int32_t key_code, int32_t modifier_bits)
      : event(type_word, to), key(key_code) {
    modifiers_ = modifier_bits;
  }
  event_key(const event_key& other) = default;
  ~event_key() override;

  tool::chars class_name() const override { return tool::chars("event_key"); }
  tool::handle<event> clone() const override;
  uint32_t event_group() const override { return EVENT_GROUP_KEY; }
  int32_t key_code() const override { return key; }
  void set_key_code(int32_t k) override { key = k; }
  int32_t platform_key_code() const override { return platform_key; }
};

class event_focus : public event {
 public:
  tool::handle<element> related_element;
  int32_t request = 0;
  int32_t cause = 0;
  int32_t answer = 0;  // handlers may set it; the focus change reads it

  event_focus(element* to, element* related_el, uint32_t type_word, int32_t cause_code, int32_t request_word);
  // The clone leaves the related element empty.
  event_focus(const event_focus& other);
  ~event_focus() override;

  tool::chars class_name() const override { return tool::chars("event_focus"); }
  tool::handle<event> clone() const override;
  uint32_t event_group() const override { return EVENT_GROUP_FOCUS; }
  int32_t reason() const override { return cause; }
  element* related() const override { return related_element.ptr(); }
};

class event_scroll : public event {
 public:
  int32_t pos = 0;
  bool vertical = true;
  int16_t source_kind = 0;  // 2 scroll bar, 3 scroll animator, 4 wheel
  int16_t extra = 0;

  event_scroll(element* to, uint32_t type_word) : event(type_word, to) {}
  event_scroll(const event_scroll& other) = default;
  ~event_scroll() override;

  tool::chars class_name() const override { return tool::chars("event_scroll"); }
  tool::handle<event> clone() const override;
  uint32_t event_group() const override { return EVENT_GROUP_SCROLL; }
  // High half: the source, bit 15 for the vertical axis; low half: extra.
  int32_t reason() const override;
  bool bubbles() const override { return false; }
  int32_t scroll_position() const override { return pos; }
  bool scroll_is_vertical() const override { return vertical; }
};

class event_command : public event {
 public:
  tool::handle<element> source_element;
  tool::ustring name;  // the text after "exec:" or "check:"
  tool::value result_value;

  // An exec command (type word 1).
  event_command(element* to, element* from);
  event_command(const event_command& other);
  ~event_command() override;

  tool::chars class_name() const override { return tool::chars("event_command"); }
  tool::handle<event> clone() const override;
  uint32_t event_group() const override { return EVENT_GROUP_COMMAND; }
  void set_source(element* el) override;
  element* source() const override { return source_element.ptr(); }
  tool::ustring type_name() const override;
  void set_result(const tool::value& v) override { result_value = v; }
  tool::value result() const override { return result_value; }
  void set_script_data(const tool::value& v) override { set_result(v); }
  tool::value script_data() const override { return result(); }
  tool::ustring command_name() const override { return name; }
};

class event_exchange : public event {
 public:
  gool::point pos;
  gool::point view_pos;
  tool::handle<clipboard::data> data_object;
  int32_t extra = 0;
  tool::handle<element> source_element;

  event_exchange(element* to, uint32_t type_word, int32_t extra_word, clipboard::data* data_obj, gool::point at,
                 element* from);
  event_exchange(const event_exchange& other);
  ~event_exchange() override;

  tool::chars class_name() const override { return tool::chars("event_exchange"); }
  tool::handle<event> clone() const override;
  uint32_t event_group() const override { return EVENT_GROUP_EXCHANGE; }
  gool::point position() const override { return pos; }
  gool::point view_position() const override { return view_pos; }
  // A boolean false rejects the exchange (bit 0x20000).
  void set_result(const tool::value& v) override;
  tool::value result() const override { return tool::value::from_bool((type & event_cancelled) == 0); }
  // Undefined without data; else {dataType, data} of the first item (null
  // for data without items).
  tool::value script_data() const override;
  bool get_extra(int32_t& out) const override {
    out = extra;
    return true;
  }
  bool set_extra(int32_t v) override {
    extra = v;
    return true;
  }
};

// Behavior commands the view itself produces or reads.
enum : uint32_t {
  BEHAVIOR_BUTTON_CLICK = 0,
  BEHAVIOR_BUTTON_STATE_CHANGED = 2,
  BEHAVIOR_EDIT_VALUE_CHANGED = 4,
  BEHAVIOR_SELECT_SELECTION_CHANGED = 6,
  BEHAVIOR_ELEMENT_COLLAPSED = 13,
  BEHAVIOR_VISUAL_STATUS_CHANGED = 17,
  BEHAVIOR_DISABLED_STATUS_CHANGED = 18,
  BEHAVIOR_CONTENT_CHANGED = 21,
  BEHAVIOR_CHANGE = 23,
  BEHAVIOR_MEDIA_CHANGED = 24,
  BEHAVIOR_INPUT_LANG_CHANGED = 25,
  BEHAVIOR_READONLY_STATUS_CHANGED = 27,
  BEHAVIOR_LIVE_REGION_CHANGED = 28,
  BEHAVIOR_CHECKED_SIBLING = 29,
  BEHAVIOR_LOAD = 30,
  BEHAVIOR_ERROR = 31,
  BEHAVIOR_STATE_CHANGE = 149,
  BEHAVIOR_DOCUMENT_COMPLETE = 152,
  BEHAVIOR_ANIMATION = 160,
  BEHAVIOR_DOCUMENT_CREATED = 192,
  BEHAVIOR_DOCUMENT_CLOSE_REQUEST = 193,
  BEHAVIOR_DOCUMENT_CLOSE = 194,
  BEHAVIOR_DOCUMENT_READY = 195,
  BEHAVIOR_DOCUMENT_PARSED = 196,
  BEHAVIOR_DOCUMENT_BEFORE_UNLOAD = 198,
  BEHAVIOR_CUSTOM = 240,
};

class event_behavior : public event {
 public:
  tool::handle<element> source_element;
  int32_t reason_code = 0;
  tool::ustring name;  // the custom event name
  // Delivered to the target's focus handling, not through the tree.
  bool target_only = false;
  int32_t bubbles_override = 255;  // 255 unset, else 0 or 1

  event_behavior(element* to, element* from, uint32_t type_word, int32_t reason);
  // A named event: the command the event-name table gives the name (a name
  // it does not know is custom, command 240), with the name's namespace.
  explicit event_behavior(tool::wchars event_name);
  event_behavior(element* to, tool::wchars event_name);
  event_behavior(const event_behavior& other);
  ~event_behavior() override;

  tool::chars class_name() const override { return tool::chars("event_behavior"); }
  tool::handle<event> clone() const override;
  uint32_t event_group() const override { return EVENT_GROUP_BEHAVIOR; }
  void set_reason(int32_t r) override { reason_code = r; }
  int32_t reason() const override { return reason_code; }
  void set_source(element* el) override;
  element* source() const override { return source_element.ptr(); }
  void set_related(element* el) override { set_source(el); }
  element* related() const override { return source_element.ptr(); }
  tool::ustring type_name() const override;
  void set_bubbles(bool on) override { bubbles_override = on ? 1 : 0; }
  // Load and error do not bubble unless told to.
  bool bubbles() const override;
  bool is_input_change() const override;
};

// A behavior event of a group that no subscription names: the style layer
// posts one to move the focus to its target.
class internal_event_behavior : public event_behavior {
 public:
  using event_behavior::event_behavior;
  ~internal_event_behavior() override;
  tool::handle<event> clone() const override;
  uint32_t event_group() const override { return EVENT_GROUP_INTERNAL; }
};

// The names the key and mouse routes use.
using key_event = event_key;
using mouse_event = event_mouse;

}  // namespace html
