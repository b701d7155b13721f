#pragma once
// The widget base: a behavior attached to an element, one link of the
// element's behavior chain. Every handler and query answers "not handled"
// (false, 0, empty) unless a widget overrides it.

#include <cstdint>
#include <functional>

#include "html/dom/event.h"
#include "tool/array.h"
#include "tool/resource.h"
#include "tool/string.h"
#include "tool/value.h"

namespace gool {
class graphics;
class image;
}

typedef struct vom_asset_t vom_asset_t;
typedef struct vom_passport_t vom_passport_t;

namespace html {

class document;
class element;
class node;
class request;
class selection_ctx;
class iwindow;
class view;
class ctl_asset;
struct scroll_info;

// A method call to a widget: id 255 is a script call {name, arguments, result}.
struct method_params {
  static constexpr uint32_t script_call = 255;
  uint32_t id = 0;
  tool::string name;
  tool::array<tool::value> arguments;
  tool::value result;
};

class ctl : public virtual tool::resource {
 public:
  // Event groups a widget can subscribe to.
  enum : uint32_t {
    HANDLE_MOUSE = 0x1,
    HANDLE_KEY = 0x2,
    HANDLE_FOCUS = 0x4,
    HANDLE_SCROLL = 0x8,
    HANDLE_TIMER = 0x10,
    HANDLE_SIZE = 0x20,
    HANDLE_DRAW = 0x40,
    HANDLE_DATA_ARRIVED = 0x80,
    HANDLE_BEHAVIOR_EVENT = 0x100,
    HANDLE_METHOD_CALL = 0x200,
    HANDLE_SCRIPT_CALL = 0x400,
    HANDLE_EXCHANGE = 0x1000,
    HANDLE_GESTURE = 0x2000,
    HANDLE_ATTRIBUTE_CHANGE = 0x4000,
    HANDLE_OBJECT_MODEL = 0x8000,
  };
  // Every group except size.
  static constexpr uint32_t default_subscription = uint32_t(-33);

  ctl() = default;
  explicit ctl(uint32_t mask) : subscription(mask) {}

  // Event sinks.
  virtual bool on_gesture(view*, element*, event&) { return false; }
  virtual bool on_exchange(view*, element*, event&) { return false; }
  virtual bool on_behavior_event(view*, element*, event&) { return false; }
  virtual bool on_scroll(view*, element*, event&) { return false; }
  virtual bool on_command(view*, element*, event&) { return false; }
  virtual bool on_focus(view*, element*, event&) { return false; }
  virtual bool on_key(view*, element*, event&) { return false; }
  virtual bool on_mouse(view*, element*, event&) { return false; }
  // A timer of the element ticked; true keeps it running.
  virtual bool on_timer(view*, element*, uint64_t, int32_t) { return false; }
  // Wheel or gesture deltas for the element; true when the widget scrolled.
  virtual bool on_scroll_by(view*, element*, float, float, int32_t) { return false; }
  // A scroll position went out of range (overrun flags); true when handled.
  virtual bool on_scroll_overrun(view*, element*, uint32_t) { return false; }

  virtual tool::string name() const { return tool::string(); }
  // The control kind; 1 (plain) lets a later behavior's kind show.
  virtual int32_t control_type() const { return 1; }
  // A kept behavior is never detached by name (style changes leave it).
  virtual bool keep() const { return false; }
  // A trailing behavior is linked after the element's first one.
  virtual bool is_trailing() const { return false; }
  // The element's style was dropped (told to the first behavior).
  virtual void on_style_dropped(element*) {}
  // The caret rectangle relative to the element; false when the widget
  // has no caret there.
  virtual bool caret_box(view*, element*, gool::rect&) { return false; }
  // The editing kind the behavior gives the element; 0 none.
  virtual int32_t edit_kind(element*, int32_t) { return 0; }
  // The selection the behavior keeps, or null.
  virtual selection_ctx* as_selection_ctx() { return nullptr; }
  // The window part of a behavior that is also a window of the view (a
  // host's child window bound to the element), or null.
  virtual iwindow* as_iwindow() { return nullptr; }
  virtual bool is_empty(const element*, bool& answer) const {
    (void)answer;
    return false;
  }
  virtual bool attach(view*, element*) { return true; }
  virtual void detach(view*, element*) {}
  // Visits the documents the widget keeps alive outside every tree (pages
  // a history swapped out of their frames), newest first.
  virtual void collect_documents(const std::function<void(document*)>&) const {}
  virtual bool is_focusable(const element*) const { return false; }
  // Whether editing treats the element as one indivisible piece (editors
  // and links answer false).
  virtual bool is_atomic(const element*) const { return true; }
  // The size the widget wants where its element's width or height is
  // `auto`; false when it has none.
  virtual bool intrinsic_width(view*, element*, int32_t&) { return false; }
  virtual bool intrinsic_height(view*, element*, int32_t /*width*/, int32_t&) { return false; }
  // An attribute of the element changed; by default a new "value" goes to
  // set_value as a string.
  virtual void on_attribute_change(view* v, element* el, int32_t attribute);
  virtual void on_lang_change(view*, element*) {}
  virtual void on_context_change(view*, element*) {}
  virtual void on_theme_change(view*, element*) {}

  virtual bool on_method_call(view*, element*, method_params&) { return false; }
  virtual bool on_script_call(view*, element*, method_params&) { return false; }
  // Script calls go to on_script_call first, then (unhandled or native)
  // to on_method_call.
  virtual bool dispatch_method(view* v, element* el, method_params& params);

  // Drawing hooks, asked before the element draws the layer itself: true
  // when the widget drew it.
  virtual bool draw_background(view*, gool::graphics*, element*, const gool::rect&, gool::point) { return false; }
  virtual bool draw_content(view*, gool::graphics*, element*, const gool::rect&, gool::point) { return false; }
  virtual bool draw_foreground(view*, gool::graphics*, element*, const gool::rect&, gool::point) { return false; }
  virtual bool draw_outline(view*, gool::graphics*, element*, const gool::rect&, gool::point) { return false; }
  // An image the element may show has arrived.
  virtual void on_image_loaded(view*, element*, gool::image*) {}
  // May adjust the element's scroll metrics; true ends the walk.
  virtual bool on_scroll_info(view*, element*, scroll_info&) { return false; }
  // Scrolls the element itself; true when it did.
  virtual bool on_scroll_to(view*, element*, int32_t, int32_t, bool) { return false; }
  // Data the element asked for arrived; true when the widget consumed it.
  virtual bool on_data_arrived(view*, element*, request*) { return false; }
  // A request for the element (or one below it) starts; true when the
  // widget took it over.
  virtual bool on_data_request(view*, element*, request*) { return false; }
  // The element's behavior list was brought up to date.
  virtual void on_behaviors_attached(view*, element*) {}

  virtual bool set_value(view*, element*, const tool::value&) { return false; }
  virtual bool get_value(view*, element*, tool::value&) { return false; }
  virtual bool set_text(view*, element*, tool::wchars) { return false; }
  virtual bool get_text(view*, element*, tool::ustring&) { return false; }
  // The value's text form when the value is defined.
  virtual bool value_as_text(view* v, element* el, tool::ustring& out);

  // A state change offered to the widget first (checked and its pair).
  virtual bool set_state(view*, element*, uint32_t, uint32_t) { return false; }
  virtual bool clear_state(view*, element*, uint32_t, uint32_t) { return false; }
  virtual bool is_disabled(view*, element*) const { return false; }
  virtual bool is_readonly(view*, element*) const { return false; }
  virtual bool is_editable(view* v, element* el) const { return !is_disabled(v, el) && !is_readonly(v, el); }
  virtual element* element_for_event(element* el) { return el; }
  // The element's box size changed (size group); view-level behaviors get
  // no element.
  virtual void on_size(view*, element*) {}
  // The widget's current or selected item, for accessibility.
  virtual bool current_item(view*, element*, tool::handle<element>&) { return false; }
  // Accessibility children the widget supplies instead of the element's.
  virtual bool accessible_children(element*, tool::array<tool::handle<node>>&) { return false; }
  // Adjusts the accessibility state bits that start from the element's.
  virtual bool accessible_state(view*, element*, uint64_t&) { return false; }
  virtual bool is_accessible_control(view*, element*) { return false; }
  // The element that stands for the widget's content in script conversions.
  virtual element* popup_element(element*) { return nullptr; }
  // The element the widget acts for (the widgets' own elements; a hosted
  // list answers its host), or null.
  virtual element* owner_element(element*) { return nullptr; }
  // The element that holds the widget's content.
  virtual element* content_element(element* el) { return el; }
  // The image the widget renders for the element; null for none.
  virtual gool::image* image(element*) { return nullptr; }
  // Markup for the element; true when the widget took it.
  virtual bool set_html(view*, element*, tool::bytes) { return false; }
  // A fling scroll is about to start; true takes it over.
  virtual bool on_kinetic_scroll(view*, element*, float, float, int32_t) { return false; }
  // After the element computed its overscroll edge flags.
  virtual bool adjust_scroll_flags(view*, uint32_t&) { return false; }
  // After the element created, updated or removed its scrollbars.
  virtual bool on_scrollbars_updated(view*, element*) { return false; }
  // Input-method services of editors. The text around the selection: at
  // most `count` characters before its start and after its end.
  virtual tool::ustring text_before_caret(int32_t) const { return tool::ustring(); }
  virtual tool::ustring text_after_caret(int32_t) const { return tool::ustring(); }
  virtual tool::ustring selected_text() const { return tool::ustring(); }
  // Deletes `before` characters before the selection and `after` after it.
  virtual bool ime_delete_around(view*, element*, int32_t /*before*/, int32_t /*after*/) { return false; }
  // Marks the characters between two offsets (either order) as the text
  // being composed.
  virtual bool ime_mark_composition(view*, element*, int32_t, int32_t) { return false; }
  // Selects the characters between two offsets.
  virtual bool ime_select(view*, element*, int32_t, int32_t) { return false; }
  // Ends the composition; the composed text stays.
  virtual bool ime_end_composition(view*, element*) { return false; }

  // The widget's script class: the properties and methods scripts reach
  // on its element; null for none. Members receive as_vom_asset().
  virtual const vom_passport_t* om_describe() const { return nullptr; }
  // The object-model record that stands for this behavior, made on first
  // request and kept with it; it outlives the behavior only as a husk that
  // from_vom_asset answers null for.
  vom_asset_t* as_vom_asset();
  // The behavior behind a record of as_vom_asset; null once it is gone.
  static ctl* from_vom_asset(vom_asset_t* record);

  tool::handle<ctl> next;
  uint32_t subscription = default_subscription;
  tool::weak_handle<element> attached_to;

  tool::chars class_name() const override { return tool::chars("html::ctl"); }

 protected:
  ~ctl() override;

 private:
  ctl_asset* asset_ = nullptr;
};

// The successor of a chain member, held: chain walks keep the current
// member and the next one, so a call may detach either.
inline tool::handle<ctl> next_of(const tool::handle<ctl>& b) { return b ? b->next : tool::handle<ctl>(); }

// Makes the behaviors of one name. The widget library registers its
// factories at start-up; the view asks the registry before its own hook.
// The registry holds each factory through its count, in order of first
// registration; a factory lives as long as it stays registered.
class ctl_factory : public tool::resource {
 public:
  explicit ctl_factory(tool::chars behavior_name) : name(behavior_name) {}

  // The behavior name, also what the behaviors' name() answers.
  const tool::string name;

  // A new behavior for the element, or null when it makes none for it (the
  // view then asks the host, the plug-ins and the parent view).
  virtual tool::handle<ctl> create(element* el) = 0;

  // Binds the factory's name to it: an earlier factory of the name is
  // released; the same factory again changes nothing. Null is ignored.
  static void register_factory(ctl_factory* factory);
  // The factory registered under `name`, or null; the registry keeps it.
  static ctl_factory* find(tool::chars name);
  static tool::handle<ctl_factory> find_factory(tool::chars name);
  // Every registered factory in order of first registration.
  static void registered(tool::array<tool::handle<ctl_factory>>& out);
  // Empties the registry (the application does so before it registers).
  static void clear_registry();

  tool::chars class_name() const override { return tool::chars("html::ctl_factory"); }

 protected:
  ~ctl_factory() override = default;
};

}  // namespace html
