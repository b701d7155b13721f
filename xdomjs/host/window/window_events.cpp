// Window members that move events into and between windows, read and move
// the keyboard focus, start a drag, and read and write media variables.

#include <iterator>

#include "html/dom/clipboard_data.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/view/view_table.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "gool/image.h"
#include "tool/utf8.h"
#include "xdomjs/clipboard_object.h"
#include "xdomjs/dom_classes.h"
#include "xdomjs/event_class.h"
#include "xdomjs/graphics_classes.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/errors.h"
#include "xdomjs/host/value_conversion.h"
#include "xdomjs/host/window/window_members.h"
#include "xdomjs/host/xview.h"

namespace vjs {

namespace {

// The behavior event of an Event object; null for an event of another
// group. "Event was deleted" for anything but a live Event (also a missing
// argument).
html::event_behavior* behavior_event_of(script_value v) {
  // The group test has to come before the cast: static_cast checks nothing at run time, so an
  // event of another group would be read as a behavior event.
  html::event* evt = js_to_event(v);
  if (!evt || evt->event_group() != html::EVENT_GROUP_BEHAVIOR) return nullptr;
  return static_cast<html::event_behavior*>(evt);
}

// ---- events ----

script_value window_post_event(xcontext&, script_value self, int argc, script_value* argv) {
  xview* v = xview::window_from_value(self);
  html::event_behavior* evt = behavior_event_of(arg(argc, argv, 0));
  if (!evt) return value_false;
  // True tells the script that the event was handed over for posting. No handler's answer comes
  // back this way; Window.send is the member that reports one.
  v->post_event(*evt, true);
  return value_true;
}

// Window.post: a function is called once, later, on the calling window's
// thread with its root element as this; a behavior event goes to every
// window of the process.
script_value window_static_post(xcontext& c, script_value, int argc, script_value* argv) {
  const script_value value = arg(argc, argv, 0);
  if (is_callable(c.ctx, value)) {
    const script_value flag = arg(argc, argv, 1);
    // Leaving the flag out means true: post(f) and post(f, undefined) both avoid duplicates, while
    // post(f, false) lets the same function be queued more than once.
    const bool avoid_duplicates = value_is_undefined(flag) || c.value_to_bool(flag);
    // dynamic_cast of a null pointer gives null, so the one test below covers a context without a
    // view as well as a view of another type. Without a root there is no element to serve as this,
    // and the answer is false.
    auto* v = dynamic_cast<xview*>(c.get_view());
    if (!v || !v->root) return value_false;
    v->post_script_call(v->root.ptr(), value, avoid_duplicates);
    return value_true;
  }
  // Whatever is not callable has to be an Event from here on. The flag argument plays no part for
  // events.
  html::event_behavior* evt = behavior_event_of(value);
  if (!evt) return value_false;
  html::post_event_to_all(*evt);
  return value_true;
}

script_value window_static_send(xcontext&, script_value, int argc, script_value* argv) {
  html::event_behavior* evt = behavior_event_of(arg(argc, argv, 0));
  if (!evt) return value_false;
  bool handled = false;
  // evt is a bare pointer into the script's Event object. The handle keeps the event alive until
  // every window has had it, even if a handler drops the last script reference.
  tool::handle<html::event_behavior> hold(evt);
  html::send_event_to_all(*evt, handled);
  return value_from_bool(handled);
}

// ---- focus ----

script_value window_focus(xcontext& c, script_value self) {
  return element_to_js(c.ctx, xview::window_from_value(self)->focus.ptr());
}

script_value set_window_focus(xcontext& c, script_value self, script_value value) {
  xview* v = xview::window_from_value(self);
  html::element* el = js_to_element(c.ctx, value);
  // The handle keeps the view alive until set_focus returns, even if something run by the focus
  // change lets go of the last other reference to it.
  tool::handle<xview> hold(v);
  (void)v->set_focus(el, 0, false);
  return value_undefined;
}

script_value window_events_root(xcontext& c, script_value self) {
  return element_to_js(c.ctx, xview::window_from_value(self)->focus_scope.ptr());
}

// Reads and writes go to the view's focus_scope, so the eventsRoot property and the view's focus
// scope are one and the same setting.
script_value set_window_events_root(xcontext& c, script_value self, script_value value) {
  xview* v = xview::window_from_value(self);
  v->set_focus_scope(js_to_element(c.ctx, value));
  return value_undefined;
}

// Pairs a script word with the command number that focusable hands unchanged to next_in_tab_order.
// The numbers must agree with what that method expects.
struct focus_direction {
  const char* name;
  int32_t command;
};
constexpr focus_direction focus_directions[] = {{"next", 0}, {"prior", 1}, {"first", 8}, {"last", 9}};

// Looks the word up first and throws before the second argument is converted, so a wrong word is
// reported even when the element is wrong too. The comparison is exact: "Next" is refused.
script_value window_focusable(xcontext& c, script_value self, int argc, script_value* argv) {
  xview* v = xview::window_from_value(self);
  const tool::string name = js_to_string(c.ctx, arg(argc, argv, 0));
  const focus_direction* direction = nullptr;
  for (const focus_direction& d : focus_directions)
    if (name == tool::string(d.name)) direction = &d;
  if (!direction) throw om::type_error("unknown command");
  html::element* from = js_to_element(c.ctx, arg(argc, argv, 1));
  // next_in_tab_order needs a place to report this flag. It is dropped here, so the script
  // receives the element alone.
  bool wrapped = false;
  return element_to_js(c.ctx, v->next_in_tab_order(direction->command, from, wrapped));
}

// ---- drag and drop ----

script_value window_perform_drag(xcontext& c, script_value self, int argc, script_value* argv) {
  xview* v = xview::window_from_value(self);
  const tool::handle<html::clipboard::data> data = js_to_clipboard_data(c, arg(argc, argv, 0));
  const tool::string mode = argc > 1 && !value_is_undefined(argv[1]) ? js_to_string(c.ctx, argv[1]) : tool::string();
  // The effects are bits: 1 is copy and 2 is move, the same numbers the switch at the end reads
  // back. "any" is 3, both bits together. A missing mode, "copy" or an unknown word leaves 1.
  int32_t effects = 1;
  if (mode == tool::string("any")) effects = 3;
  else if (mode == tool::string("move")) effects = 2;
  const script_value image = arg(argc, argv, 2);
  // The view is held because it is used again after the drag, when last_drag_effect is read.
  tool::handle<xview> hold(v);
  bool started = false;
  // A node is tried first and dragged as an element; the x and y arguments are ignored for it. An
  // Image counts when it is a bitmap, and anything else ends with null before a drag starts.
  if (js_to_node_or_null(image)) {
    started = v->start_element_drag(js_to_element(c.ctx, image), data.ptr(), effects);
  } else if (gool::image* img = value_is_object(image) ? js_to_image(image) : nullptr; img && img->is_bitmap()) {
    // The offsets are optional, and each one left out counts as 0.
    const int32_t x = argc > 3 ? js_to_int(c.ctx, argv[3]) : 0;
    const int32_t y = argc > 4 ? js_to_int(c.ctx, argv[4]) : 0;
    started = v->start_image_drag(img, data.ptr(), effects, gool::point(x, y));
  } else {
    return value_null;
  }
  if (!started) return value_null;
  // Null therefore has several causes: nothing to drag, a drag that did not start, or one that
  // ended with neither copy nor move.
  switch (v->last_drag_effect()) {
    case 1: return string_to_js(c.ctx, tool::chars("copy"));
    case 2: return string_to_js(c.ctx, tool::chars("move"));
    default: return value_null;
  }
}

// ---- media variables ----

script_value window_media_var(xcontext& c, script_value self, int argc, script_value* argv) {
  xview* v = xview::window_from_value(self);
  const tool::string narrow = argc > 0 ? js_to_string(c.ctx, argv[0]) : tool::string();
  const tool::ustring name = tool::from_utf8(narrow.chars());
  const script_value value = arg(argc, argv, 1);
  // An explicit undefined reads the variable instead of writing it: mediaVar("a") and
  // mediaVar("a", undefined) do the same.
  if (argc > 1 && !value_is_undefined(value)) {
    // A single write is packed as a map with one entry so that it takes the same set_media_vars
    // path, with the same flags, as mediaVars.
    tool::value vars = tool::value::from_map();
    vars.set_item(tool::value::from_string(name), js_to_value(c.ctx, value));
    v->set_media_vars(vars, false, true);
    return value_undefined;
  }
  tool::value found;
  // An unknown name answers undefined and is not an error.
  if (!v->media_vars.get(name, found)) return value_undefined;
  return value_to_js(c.ctx, found);
}

// With an argument this passes a whole map to the view; without one, or with undefined, it builds
// a new plain object from the current variables. Changing that object later does not change the
// view's variables.
script_value window_media_vars(xcontext& c, script_value self, int argc, script_value* argv) {
  xview* v = xview::window_from_value(self);
  if (argc > 0 && !value_is_undefined(argv[0])) {
    v->set_media_vars(js_to_plain_value(c.ctx, argv[0]), false, true);
    return value_undefined;
  }
  // The hvalue owns the object while it is being filled, so a throw in the loop releases it.
  // release() at the end passes that ownership to the caller.
  hvalue object = hvalue::adopt(create_plain_object(c.ctx));
  if (value_is_exception(object.get())) throw exec_exception();
  for (const auto& item : v->media_vars.items()) {
    const tool::string key = tool::to_utf8(item.key.chars());
    if (set_property_named(c.ctx, object.get(), key.c_str(), value_to_js(c.ctx, item.val)) < 0) throw exec_exception();
  }
  return object.release();
}

const function_list_entry event_members[] = {
    list_entry_function("postEvent", native_entry<window_post_event>, 1),
    list_entry_getset("focus", getter_entry<window_focus>, setter_entry<set_window_focus>, 7),
    list_entry_getset("eventsRoot", getter_entry<window_events_root>, setter_entry<set_window_events_root>, 7),
    list_entry_function("focusable", native_entry<window_focusable>, 2),
    list_entry_function("performDrag", native_entry<window_perform_drag>, 5),
    list_entry_function("mediaVar", native_entry<window_media_var>, 2),
    list_entry_function("mediaVars", native_entry<window_media_vars>, 1),
};

const function_list_entry event_statics[] = {
    list_entry_function("post", native_entry<window_static_post>, 2),
    list_entry_function("send", native_entry<window_static_send>, 2),
};

}  // namespace

// The spans point at arrays with static storage, so they stay valid after this call and can be
// copied freely.
window_member_group window_event_members() { return {event_members, event_statics}; }

}  // namespace vjs
