/*
 * Builds the script class Window and ties its objects to native views. A Window object holds a
 * weak proxy of its view, while the view holds a reference to the object, so one view keeps
 * answering with the same object until a load clears it. Members resolve the view from their this
 * value on each call, convert the arguments and pass the work to the view. Window objects come
 * from two paths: the script constructor, which asks the application for a new window, and
 * view_to_window_object, which wraps an existing view. register_window_class must run for a realm
 * first; it merges these members with the dialog, event and tray groups in a fixed order.
 */
#include "xdomjs/host/window_class.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/subscription.h"
#include "gool/application.h"
#include "gool/bitmap.h"
#include "gool/graphics.h"
#include "html/dom/window_params.h"
#include "html/view/view_table.h"
#include "jsengine/runtime/class_handlers.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "tool/async_dispatch.h"
#include "tool/mutex.h"
#include "tool/system_info.h"
#include "tool/utf8.h"
#include "xdomjs/event_class.h"
#include "xdomjs/graphics_classes.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/document_context.h"
#include "xdomjs/host/modules.h"
#include "xdomjs/host/om_asset_object.h"
#include "xdomjs/host/thread_runtime.h"
#include "xdomjs/host/window/window_members.h"
#include "xdomjs/host/value_conversion.h"
#include "xdomjs/host/xview.h"
#include "xdomjs/listeners.h"

namespace vjs {

namespace {

// Zero until register_window_class passes its address to the engine. view_to_window_object tests
// it and answers null while no class exists.
uint32_t window_class = 0;
// The lowest int32 marks "no number given" for js_to_int_or_none, which leaves 0 and ordinary
// negative coordinates usable as real values.
constexpr int32_t none = int32_t(0x80000000);

// The object owns one reference to a weak proxy, not to the view, so collecting a Window object
// does not destroy the window. The pointer is null when construct_window failed before attaching a
// view.
void finalize_window(JSRuntime*, script_value object) {
  if (void* opaque = get_opaque(object, window_class)) static_cast<tool::weak::proxy*>(opaque)->release();
}

// For members that use the view at once. close and isAlive go through window_from_value_or_null
// instead, because they have to answer for a window that is gone.
xview* this_view(script_value self) { return xview::window_from_value(self); }

bool is_screen_view(const xview* v) { return v->get_media_kind() == 1 || v->get_media_kind() == 2; }

// Returns a value the caller owns. A count of 0 never touches the pointer, so a null pointer is
// allowed and gives an empty array.
script_value int_array_to_js(xcontext& c, const int32_t* values, int32_t count) {
  const script_value a = create_array(c.ctx);
  if (value_is_exception(a)) throw exec_exception();
  for (int32_t i = 0; i < count; ++i)
    if (set_property_index(c.ctx, a, uint32_t(i), value_from_int32(values[i])) < 0) {
      release_value(c.ctx, a);
      throw exec_exception();
    }
  return a;
}

// ---- lifecycle ----

script_value window_close(xcontext&, script_value self, int argc, script_value* argv) {
  // Closing a window that is already gone answers false, so a script may call close twice.
  xview* v = xview::window_from_value_or_null(self);
  if (!v || !is_screen_view(v)) return value_false;
  // Stored before the close is requested, so the value is already in place for whatever the
  // request sets off. The request's own result is dropped: true means it was made, not that the
  // window has closed.
  v->return_value.set(arg(argc, argv, 0));
  (void)v->request_close(false);
  return value_true;
}

script_value window_is_alive(xcontext&, script_value self) {
  return value_from_bool(xview::window_from_value_or_null(self) != nullptr);
}

script_value window_load(xcontext& c, script_value self, int argc, script_value* argv) {
  xview* v = this_view(self);
  const tool::ustring url = tool::from_utf8((argc > 0 ? js_to_string(c.ctx, argv[0]) : tool::string()).chars());
  tool::handle<xview> hold(v);
  // The view handle and the text are captured by value because the function may run after
  // window_load has returned and its locals are gone.
  auto load = [hold, url] {
    (void)hold->close_document(true);
    // The Window object belongs to the realm of the document just closed. Clearing it makes
    // view_to_window_object provide another one for the next document.
    hold->window_object.clear();
    (void)hold->load_url(url.chars());
    return true;
  };
  // A script of the window's own document would see its realm end under
  // it: that load waits until the script returned.
  if (v->get_document() && v->get_document() == c.get_document()) v->post_function(load, false);
  else (void)load();
  // True is returned whether the load ran or was queued, and it says nothing about whether the
  // document could be loaded.
  return value_true;
}

script_value window_update(xcontext&, script_value self, int, script_value*) {
  this_view(self)->update_window();
  return value_true;
}

script_value window_parameters(xcontext& c, script_value self) {
  xview* v = this_view(self);
  // The creation parameters are converted on first use and the result is kept, so later reads give
  // the same object and changes a script makes to it persist.
  if (v->parameters.is_empty() && !v->creation_parameters.is_undefined())
    v->parameters = hvalue::adopt(value_to_js(c.ctx, v->creation_parameters));
  return v->parameters.is_defined() ? v->parameters.retained() : value_null;
}

script_value window_document(xcontext& c, script_value self) {
  return document_to_js(c.ctx, this_view(self)->get_document());
}

script_value window_parent(xcontext& c, script_value self) {
  // A window without a parent answers null, because view_to_window_object turns a null view into
  // null.
  return view_to_window_object(c.ctx, this_view(self)->get_parent_view());
}

script_value window_graphics_backend(xcontext& c, script_value self) {
  return wstring_to_js(c.ctx, this_view(self)->get_gfx_backend_name().chars());
}

// Offers the call to the view's behaviors in turn until one answers. The first argument is the
// method name and the rest become its arguments, so xcall("a", 1, 2) passes two.
script_value window_xcall(xcontext& c, script_value self, int argc, script_value* argv) {
  xview* v = this_view(self);
  const tool::string name = argc > 0 ? js_to_string(c.ctx, argv[0]) : tool::string();
  html::method_params call;
  call.id = html::method_params::script_call;
  call.name = name;
  for (int i = 1; i < argc; ++i) call.arguments.push(js_to_value(c.ctx, argv[i]));
  bool answered = false;
  // The next behavior is taken before the current one is called and both are held, so the walk can
  // go on even if a behavior unlinks itself during its call.
  for (tool::handle<html::ctl> b = v->view_behaviors, after = html::next_of(b); b && !answered;
       b = after, after = html::next_of(b))
    if (b->subscription & html::ctl::HANDLE_METHOD_CALL) answered = b->dispatch_method(v, nullptr, call);
  if (!answered) throw om::type_error((std::string("unknown name '") + name.c_str() + "'").c_str());
  return value_to_js(c.ctx, std::move(call.result));
}

// ---- events ----

html::subscription* add_subscription(xview* v, tool::wchars name, script_value handler, JSContext* ctx) {
  // Parses the name, attaches the handler and adds the subscription to the view's list. The bare
  // pointer returned stays valid because that list holds a reference after the local handle ends;
  // the callers use it at once and do not keep it.
  tool::handle<html::subscription> s(new html::subscription());
  s->parse(name);
  // Stored as a tool::value, which is the form window_off converts its argument to before
  // comparing.
  s->handler = js_to_value(ctx, handler);
  v->subscriptions.push(s);
  v->note_listener(name);
  return s.ptr();
}

script_value window_add_event_listener(xcontext& c, script_value self, int argc, script_value* argv) {
  xview* v = this_view(self);
  // Handler, names and options are all checked or read before the first subscription is added, so
  // an error in one of them leaves no half-made registration behind.
  const script_value handler = arg(argc, argv, 1);
  if (!is_event_listener(c.ctx, handler))
    throw om::type_error((std::string(js_to_string(c.ctx, handler).c_str()) + " is not an event handler").c_str());
  const tool::ustring names = js_to_wstring(c.ctx, arg(argc, argv, 0));
  const listener_flags flags = read_listener_options(c, arg(argc, argv, 2));
  // The passive flag is stored nowhere: the route never waits on handlers.
  each_event_name(names.chars(), [&](tool::wchars name) {
    html::subscription* s = add_subscription(v, name, handler, c.ctx);
    // The subscription is changed after it joined the list, which works because s points to the
    // listed object itself. Each name in the string gets a subscription of its own with the same
    // options.
    if (flags.capture) s->sinking = 1;
    s->once = flags.once;
  });
  // Returning the window lets calls be chained. The extra reference is needed because the caller
  // owns the result while self is borrowed.
  return retain_value(self);
}

// Differs from addEventListener in two ways: the handler must be callable, and there are no
// options, so capture and once keep their defaults.
script_value window_on(xcontext& c, script_value self, int argc, script_value* argv) {
  xview* v = this_view(self);
  const script_value handler = arg(argc, argv, 1);
  if (!is_callable(c.ctx, handler))
    throw om::type_error((std::string(js_to_string(c.ctx, handler).c_str()) + " is not a function").c_str());
  const tool::ustring names = js_to_wstring(c.ctx, arg(argc, argv, 0));
  each_event_name(names.chars(), [&](tool::wchars name) { (void)add_subscription(v, name, handler, c.ctx); });
  return retain_value(self);
}

// Takes either a handler or an event name. A handler is removed from every event it was registered
// for; a name is parsed like a registration and removes the subscriptions that same_as matches.
script_value window_off(xcontext& c, script_value self, int argc, script_value* argv) {
  xview* v = this_view(self);
  const script_value what = arg(argc, argv, 0);
  if (is_event_listener(c.ctx, what)) {
    const tool::value handler = js_to_value(c.ctx, what);
    // Runs from the end because removing an entry shifts the ones behind it. Going forward would
    // skip the neighbour of each removed entry.
    for (int32_t i = v->subscriptions.length() - 1; i >= 0; --i)
      if (v->subscriptions[i]->handler.equals(handler)) (void)v->subscriptions.remove(i);
  } else {
    html::subscription pattern;
    pattern.parse(js_to_wstring(c.ctx, what).chars());
    for (int32_t i = v->subscriptions.length() - 1; i >= 0; --i)
      if (v->subscriptions[i]->same_as(pattern)) (void)v->subscriptions.remove(i);
  }
  return retain_value(self);
}

script_value window_dispatch_event(xcontext& c, script_value self, int argc, script_value* argv) {
  xview* v = this_view(self);
  html::event* evt = js_to_event(arg(argc, argv, 0));
  // Events of other groups are not sent from script; they answer false before the cast below.
  if (evt->event_group() != html::EVENT_GROUP_BEHAVIOR) return value_false;
  auto& behavior = static_cast<html::event_behavior&>(*evt);
  // A true second argument queues the event and returns at once, so this true says nothing about
  // handling.
  if (c.value_to_bool(arg(argc, argv, 1))) {
    v->post_event(behavior, false);
    return value_true;
  }
  const bool handled = v->send_guarded(behavior);
  // True means nobody handled the event. Either sign of handling, the result of the send or the
  // mark on the event, turns it into false.
  return value_from_bool(!handled && !evt->is_handled());
}

// ---- geometry ----

script_value window_move(xcontext& c, script_value self, int argc, script_value* argv) {
  // The arguments are converted before the view's kind is tested, so a bad argument is reported
  // even for a view that cannot be moved.
  xview* v = this_view(self);
  const int32_t x = argc > 0 ? js_to_int(c.ctx, argv[0]) : 0;
  const int32_t y = argc > 1 ? js_to_int(c.ctx, argv[1]) : 0;
  int32_t w = argc > 2 ? js_to_int_or_none(c.ctx, argv[2]) : none;
  int32_t h = argc > 3 ? js_to_int_or_none(c.ctx, argv[3]) : none;
  const bool client = argc > 4 && c.value_to_bool(argv[4]);
  if (!is_screen_view(v)) return value_false;
  // Width and height count as a pair. With move(10, 20, 300) the height is missing, so the 300 is
  // dropped too and the current size is kept.
  if (w == none || h == none) {
    const gool::size current = client ? v->get_client_size() : v->get_window_size();
    w = current.width;
    h = current.height;
  }
  // The rectangle is given by its edges: move(10, 20, 300, 200) becomes 10, 20, 310, 220.
  v->move_window(gool::rect(x, y, x + w, y + h), client);
  return value_true;
}

// Fits `r` into `area`: cut to its size, then moved inside.
gool::rect fit_into(gool::rect r, const gool::rect& area) {
  // Cutting the size first guarantees that moving the right or bottom edge back in cannot push the
  // left or top one out. For example, 1800 to 2200 in an area from 0 to 1920 keeps its width of
  // 400 and moves to 1520.
  int32_t w = std::min(r.width(), area.width()), h = std::min(r.height(), area.height());
  int32_t left = r.left, top = r.top;
  if (left < area.left) left = area.left;
  if (top < area.top) top = area.top;
  if (left + w > area.right) left = area.right - w;
  if (top + h > area.bottom) top = area.bottom - h;
  return gool::rect(left, top, left + w, top + h);
}

script_value window_move_to(xcontext& c, script_value self, int argc, script_value* argv) {
  // Positions and sizes are in units of 1/96 inch, counted from the monitor's own corner. They are
  // scaled with that monitor's dpi before the result is fitted into the work area.
  xview* v = this_view(self);
  const int32_t monitor = argc > 0 ? js_to_int(c.ctx, argv[0]) : 0;
  const double x = argc > 1 ? js_to_double(c.ctx, argv[1]) : 0;
  const double y = argc > 2 ? js_to_double(c.ctx, argv[2]) : 0;
  const double inf = std::numeric_limits<double>::infinity();
  double w = argc > 3 ? js_to_double_or_inf(c.ctx, argv[3]) : inf;
  double h = argc > 4 ? js_to_double_or_inf(c.ctx, argv[4]) : inf;
  const bool client = argc > 5 && c.value_to_bool(argv[5]);
  // Both sizes must be finite to count. The zeros set next keep the numbers finite until the
  // current size replaces them further down.
  const bool sized = std::isfinite(w) && std::isfinite(h);
  if (!std::isfinite(w)) w = 0;
  if (!std::isfinite(h)) h = 0;
  xview::monitor_info m;
  bool ok = v->get_monitor_info(monitor, m);
  // A monitor that cannot be found is replaced by monitor 0. The window is still moved there, but
  // the answer is false so that the script can tell.
  if (!ok && !v->get_monitor_info(0, m)) return value_false;
  if (!is_screen_view(v)) return value_from_bool(ok);
  if (!sized) {
    const gool::size current = client ? v->get_client_size() : v->get_window_size();
    const gool::point ppi = v->pixels_per_inch();
    // The current pixels are turned into dips with the window's own resolution, and later into
    // pixels of the target monitor, so the apparent size is kept. A width of 1200 at 144 ppi is
    // 800 dips and becomes 1600 pixels at 192 dpi. A resolution of 0 or less is read as 96.
    w = current.width * 96.0 / (ppi.x > 0 ? ppi.x : 96);
    h = current.height * 96.0 / (ppi.y > 0 ? ppi.y : 96);
  }
  // The offset is scaled but the monitor's origin is not, as that is already in pixels: x = 100 at
  // 144 dpi on a monitor starting at 1920 gives 2070.
  const int32_t left = m.monitor.left + int32_t(x * m.dpi_x / 96);
  const int32_t top = m.monitor.top + int32_t(y * m.dpi_y / 96);
  const gool::rect r(left, top, left + int32_t(w * m.dpi_x / 96), top + int32_t(h * m.dpi_y / 96));
  // The offset counts from the full monitor frame but the fit uses the work area, so a window
  // placed at 0, 0 may end up lower or further in.
  v->move_window(fit_into(r, m.work_area), client);
  return value_from_bool(ok);
}

script_value window_activate(xcontext& c, script_value self, int argc, script_value* argv) {
  xview* v = this_view(self);
  return value_from_bool(v->activate(argc > 0 && c.value_to_bool(argv[0])));
}

script_value window_request_attention(xcontext& c, script_value self, int argc, script_value* argv) {
  xview* v = this_view(self);
  const tool::string mode = argc > 0 ? js_to_string(c.ctx, argv[0]) : tool::string();
  // "info" gives 1 and "alert" gives 2; a missing or unknown word falls through to 0 and raises no
  // error.
  const int32_t code = mode == tool::string("info") ? 1 : mode == tool::string("alert") ? 2 : 0;
  return value_from_bool(v->flash_window(code));
}

// A rectangle converted to the dips of a monitor.
gool::rect to_monitor_dips(gool::rect r, const xview::monitor_info& m) {
  // Multiplying before dividing keeps the precision that whole numbers allow. The division cuts
  // toward zero: at 144 dpi, 300 becomes 200 and 100 becomes 66.
  return gool::rect(r.left * 96 / m.dpi_x, r.top * 96 / m.dpi_y, r.right * 96 / m.dpi_x, r.bottom * 96 / m.dpi_y);
}

script_value window_box(xcontext& c, script_value self, int argc, script_value* argv) {
  // Works in three steps: choose the rectangle with its own corner at 0, 0, shift it to the
  // requested origin, then hand the requested part to box_to_js.
  xview* v = this_view(self);
  const tool::string part = argc > 0 ? js_to_string(c.ctx, argv[0]) : tool::string();
  const tool::string box = argc > 1 ? js_to_string(c.ctx, argv[1]) : tool::string();
  const tool::string relative = argc > 2 ? js_to_string(c.ctx, argv[2]) : tool::string();
  // Three states: 1 for true, 0 for false and 255 for not given or undefined. The tests below ask
  // whether it is 1, so not given acts like false.
  const int32_t physical = argc > 3 ? (value_is_undefined(argv[3]) ? 255 : c.value_to_bool(argv[3])) : 255;
  const gool::size client = v->get_client_size();
  const gool::point client_origin = v->get_client_pos();
  const bool to_screen = relative == tool::string("screen") || relative == tool::string("desktop");
  const bool to_monitor = relative == tool::string("monitor");
  // This client rectangle with no shift is also what an unknown or missing box name ends up with.
  gool::rect r(0, 0, client.width, client.height);
  gool::point shift;
  if (box == tool::string("client")) {
    if (to_screen || to_monitor) shift = client_origin;
  } else if (box == tool::string("border")) {
    const gool::point pos = v->get_window_pos();
    const gool::size size = v->get_window_size();
    r = gool::rect(0, 0, size.width, size.height);
    // Relative to the client area the border starts at negative numbers: a window at (100, 100)
    // whose client area starts at (108, 131) gives a shift of (-8, -31).
    shift = to_screen || to_monitor ? pos : gool::point(pos.x - client_origin.x, pos.y - client_origin.y);
  } else if (box == tool::string("cursor")) {
    const gool::point at = v->get_cursor_pos();
    // The cursor is a point in client coordinates, given as a rectangle of zero width and height.
    r = gool::rect(at.x, at.y, at.x, at.y);
    if (to_screen || to_monitor) shift = client_origin;
  }
  r = gool::rect(r.left + shift.x, r.top + shift.y, r.right + shift.x, r.bottom + shift.y);
  bool already = physical == 1;
  // Tests the box name again so that an unknown one is left out of the monitor conversion; for
  // such a name no shift to the screen was applied.
  if (to_monitor && box.length() && (box == tool::string("client") || box == tool::string("border") ||
                                     box == tool::string("cursor"))) {
    xview::monitor_info m;
    if (v->get_monitor_info(v->window_monitor_index(), m)) {
      // The monitor's origin is in pixels, so it is subtracted before the change to dips. A left
      // edge of 2020 on a monitor starting at 1920 gives 100, which at 144 dpi becomes 66.
      r = gool::rect(r.left - m.monitor.left, r.top - m.monitor.top, r.right - m.monitor.left,
                     r.bottom - m.monitor.top);
      if (physical != 1) r = to_monitor_dips(r, m);
    }
    // Tells box_to_js not to treat these numbers like ordinary unconverted pixels, since any
    // scaling wanted was done just above.
    already = true;
  }
  return c.box_to_js(v, part.c_str(), r.left, r.top, r.right, r.bottom, already);
}

// What screenBox answers for monitor `index` (-1: the virtual screen).
script_value monitor_answer(xcontext& c, xview* v, int32_t index, const xview::monitor_info& m,
                            const tool::string& what, const tool::string& part, bool physical, bool monitor_dips) {
  if (what == tool::string("frame") || what == tool::string("workarea")) {
    gool::rect r = what == tool::string("frame") ? m.monitor : m.work_area;
    // Conversion by the monitor's own dpi is used by the static screenBox, which passes
    // monitor_dips as true. The instance member passes false, so there box_to_js gets the raw
    // edges and the physical flag.
    if (!physical && monitor_dips) return c.box_to_js(v, part.c_str(), r.left * 96 / m.dpi_x, r.top * 96 / m.dpi_y,
                                                      r.right * 96 / m.dpi_x, r.bottom * 96 / m.dpi_y, true);
    return c.box_to_js(v, part.c_str(), r.left, r.top, r.right, r.bottom, physical);
  }
  if (what == tool::string("device")) return wstring_to_js(c.ctx, m.device.chars());
  if (what == tool::string("isPrimary")) return value_from_bool(m.primary);
  if (what == tool::string("snapshot")) {
    // The handle owns the copied pixels until image_to_js has made its script value.
    tool::handle<gool::bitmap> pixels = v->snapshot_monitor(index);
    return image_to_js(c.ctx, pixels.ptr());
  }
  throw om::type_error("unknown option");
}

script_value window_screen_box(xcontext& c, script_value self, int argc, script_value* argv) {
  xview* v = this_view(self);
  const tool::string what = argc > 0 ? js_to_string(c.ctx, argv[0]) : tool::string();
  const tool::string part = argc > 1 ? js_to_string(c.ctx, argv[1]) : tool::string();
  // Physical pixels are the default here, for a missing argument as well as undefined. In box, by
  // contrast, not given acts like false.
  const bool physical = argc > 2 && !value_is_undefined(argv[2]) ? c.value_to_bool(argv[2]) : true;
  xview::monitor_info m;
  if (!v->get_monitor_info(v->window_monitor_index(), m)) {
    // The option is checked even when the monitor cannot be read, so a misspelled word throws in
    // both cases and undefined is kept for a valid question without an answer.
    if (what != tool::string("frame") && what != tool::string("workarea") && what != tool::string("device") &&
        what != tool::string("isPrimary") && what != tool::string("snapshot"))
      throw om::type_error("unknown option");
    return value_undefined;
  }
  return monitor_answer(c, v, v->window_monitor_index(), m, what, part, physical, false);
}

script_value window_screen(xcontext&, script_value self) {
  // Serves both the screen and the monitor property.
  return value_from_int32(this_view(self)->window_monitor_index());
}

// ---- state and frame ----

script_value window_state(xcontext&, script_value self) { return value_from_int32(this_view(self)->get_window_state()); }
script_value set_window_state(xcontext& c, script_value self, script_value v) {
  this_view(self)->set_window_state(js_to_int(c.ctx, v));
  return value_undefined;
}

// The position in this array is the frame number used by get_window_frame and set_window_frame, so
// entries must not be reordered.
constexpr const char* frame_names[] = {"standard", "transparent", "solid", "solid-with-shadow", "extended"};

script_value window_frame_type(xcontext& c, script_value self) {
  const int32_t kind = this_view(self)->get_window_frame();
  // A number outside the table reads as "standard", which keeps the index in bounds whatever the
  // view reports.
  return string_to_js(c.ctx, tool::chars::from_cstr(kind >= 1 && kind <= 4 ? frame_names[kind] : frame_names[0]));
}
script_value set_window_frame_type(xcontext& c, script_value self, script_value v) {
  xview* view = this_view(self);
  const tool::string text = js_to_string(c.ctx, v);
  // An unknown word changes nothing and raises no error, unlike blurBehind.
  for (int32_t i = 0; i < int32_t(std::size(frame_names)); ++i)
    if (text == tool::string(frame_names[i])) view->set_window_frame(i);
  return value_undefined;
}

script_value window_caption(xcontext& c, script_value self) {
  tool::ustring text = this_view(self)->get_caption();
  // Limits what the script reads to 1024 code units. The setter stores and passes on the full
  // text.
  if (text.length() > 1024) text = tool::ustring(text.chars().substr(0, 1024));
  return wstring_to_js(c.ctx, text.chars());
}
script_value set_window_caption(xcontext& c, script_value self, script_value v) {
  xview* view = this_view(self);
  const tool::ustring text = js_to_wstring(c.ctx, v);
  view->caption_text = text;
  view->set_caption(text.chars());
  return value_undefined;
}

struct backdrop_keyword {
  const char* name;
  int32_t value;
};
// The nonzero values are separate bits that can be combined. The two zero entries act as a reset
// in the setter and are skipped by the getter's loop.
constexpr backdrop_keyword backdrop_keywords[] = {
    {"none", 0}, {"dark", 2}, {"light", 1}, {"ultra", 0x10}, {"source-auto", 0}, {"source-windows", 0x100},
    {"source-desktop", 0x200},
};
// Two whole-word marks beside the bits: nothing chosen, and "inherit". Inherit also carries bit 1,
// the bit of "light", which is why the getter compares the whole word before it tests single bits.
constexpr int32_t backdrop_unset = int32_t(0x80000000), backdrop_inherit = int32_t(0x80000001);

script_value window_blur_behind(xcontext& c, script_value self) {
  const int32_t word = this_view(self)->get_backdrop();
  if (word == backdrop_unset) return string_to_js(c.ctx, tool::chars(""));
  if (word == backdrop_inherit) return string_to_js(c.ctx, tool::chars("inherit"));
  if (word == 0) return string_to_js(c.ctx, tool::chars("none"));
  std::string text;
  // The words come out in table order, whatever order the script wrote them in: both "dark ultra"
  // and "ultra dark" are stored as 0x12 and read as "dark ultra".
  for (const auto& k : backdrop_keywords)
    if (k.value && (k.value & word)) {
      if (!text.empty()) text += ' ';
      text += k.name;
    }
  return string_to_js(c.ctx, tool::chars(text.data(), int32_t(text.size())));
}

script_value set_window_blur_behind(xcontext& c, script_value self, script_value v) {
  xview* view = this_view(self);
  const tool::ustring text = js_to_wstring(c.ctx, v);
  // Starts from the unset mark, which has to be replaced by 0 before the first bit is added;
  // otherwise its top bit would stay in the result.
  int32_t word = backdrop_unset;
  bool valid = false;
  each_event_name(text.chars(), [&](tool::wchars w) {
    const tool::string name = tool::to_utf8(w);
    if (name == tool::string("inherit")) {
      word = (word == backdrop_unset ? 0 : word) | backdrop_inherit;
      valid = true;
      return;
    }
    for (const auto& k : backdrop_keywords)
      if (name == tool::string(k.name)) {
        // A zero keyword discards what came before it, so order matters: "dark none" gives 0 while
        // "none dark" gives 2.
        word = k.value == 0 ? 0 : (word == backdrop_unset ? 0 : word) | k.value;
        valid = true;
      }
  });
  // One known word is enough, and unknown ones beside it are ignored. An empty text or one with no
  // known word throws before the view is changed.
  if (!valid) throw om::type_error("invalid blurbehind value");
  view->backdrop = word == backdrop_unset ? 0 : word;
  view->set_window_backdrop(view->backdrop);
  return value_undefined;
}

// A limit that is not set reads as an empty array, so a script can tell it apart from a limit of
// [0, 0].
script_value size_limit_to_js(xcontext& c, bool set, gool::size s) {
  if (!set) return int_array_to_js(c, nullptr, 0);
  const int32_t values[] = {s.width, s.height};
  return int_array_to_js(c, values, 2);
}

// Expects exactly two items, width then height. An array of any other length gives 0 by 0.
gool::size js_to_size_limit(xcontext& c, script_value v) {
  const tool::array<tool::value> items = js_to_array(c.ctx, v);
  if (items.length() != 2) return gool::size(0, 0);
  return gool::size(items[0].get_int(), items[1].get_int());
}

script_value window_min_size(xcontext& c, script_value self) {
  gool::size s;
  const bool set = this_view(self)->get_min_size(s);
  return size_limit_to_js(c, set, s);
}
script_value set_window_min_size(xcontext& c, script_value self, script_value v) {
  xview* view = this_view(self);
  // The limit is kept in the view's field and then passed to set_min_size; the maximum below
  // follows the same two steps.
  view->min_size = js_to_size_limit(c, v);
  (void)view->set_min_size(view->min_size);
  return value_undefined;
}
script_value window_max_size(xcontext& c, script_value self) {
  gool::size s;
  const bool set = this_view(self)->get_max_size(s);
  return size_limit_to_js(c, set, s);
}
script_value set_window_max_size(xcontext& c, script_value self, script_value v) {
  xview* view = this_view(self);
  view->max_size = js_to_size_limit(c, v);
  (void)view->set_max_size(view->max_size);
  return value_undefined;
}

script_value window_aspect_ratio(xcontext&, script_value self) {
  const double r = this_view(self)->get_aspect_ratio();
  // Zero, negative and infinite ratios read as null, and so does NaN, because it fails the r > 0
  // test.
  return r > 0 && std::isfinite(r) ? double_to_js(r) : value_null;
}
script_value set_window_aspect_ratio(xcontext& c, script_value self, script_value v) {
  xview* view = this_view(self);
  // Anything but a number stores 0. A number is rounded to float precision, so 1.1 is kept as
  // roughly 1.10000002.
  view->aspect_ratio = value_is_number(v) ? double(float(js_to_double(c.ctx, v))) : 0;
  return value_undefined;
}

script_value window_icon(xcontext& c, script_value self) {
  return image_to_js(c.ctx, this_view(self)->get_window_icon());
}
// Anything but an Image takes the icon away.
script_value set_window_icon(xcontext&, script_value self, script_value v) {
  this_view(self)->set_window_icon(js_to_image(v));
  return value_undefined;
}

script_value window_animations_enabled(xcontext&, script_value self) {
  const int32_t flag = this_view(self)->animations_enabled;
  // The view keeps "enabled"; the script sees its negation of "disabled".
  return value_from_bool(flag != 0);
}
script_value set_window_animations_enabled(xcontext& c, script_value self, script_value v) {
  this_view(self)->animations_enabled = c.value_to_bool(v) ? 1 : 0;
  return value_undefined;
}

// The window flags: getter and setter by magic number.
enum flag_kind { flag_resizable, flag_maximizable, flag_minimizable, flag_topmost, flag_enabled };

// Registered with the engine directly instead of through getter_entry, so it has to build its own
// xcontext and run inside guarded_call. One function serves five properties, told apart by magic.
script_value window_flag(JSContext* ctx, script_value self, int magic) {
  xcontext c(ctx);
  return guarded_call(ctx, [&] {
    xview* v = this_view(self);
    switch (magic) {
      case flag_resizable: return value_from_bool(v->is_window_resizable());
      case flag_maximizable: return value_from_bool(v->is_maximizable());
      case flag_minimizable: return value_from_bool(v->is_minimizable());
      case flag_topmost: return value_from_bool(v->is_topmost());
      // The default case stands for flag_enabled. A further flag needs a case of its own here and
      // in the setter, or it would act on the enabled state.
      default: return value_from_bool(v->is_window_enabled());
    }
  });
}

script_value set_window_flag(JSContext* ctx, script_value self, script_value value, int magic) {
  xcontext c(ctx);
  return guarded_call(ctx, [&] {
    xview* v = this_view(self);
    const bool on = c.value_to_bool(value);
    switch (magic) {
      // The first three flags are stored in the view's field as well as applied; topmost and
      // enabled are only passed to the view.
      case flag_resizable: v->resizable = on ? 1 : 0; v->set_window_resizable(on); break;
      case flag_maximizable: v->maximizable = on; v->set_maximizable(on); break;
      case flag_minimizable: v->minimizable = on; v->set_minimizable(on); break;
      case flag_topmost: (void)v->set_topmost(on); break;
      default: v->enable_window(on); break;
    }
    return value_undefined;
  });
}

script_value window_is_active(xcontext&, script_value self) { return value_from_bool(this_view(self)->is_active()); }

script_value window_is_on_active_space(xcontext&, script_value self) {
  const int32_t answer = this_view(self)->is_on_active_space();
  // 255 means the view has no answer, which the script sees as undefined instead of a misleading
  // true.
  return answer == 255 ? value_undefined : value_from_bool(answer != 0);
}

// ---- statics ----

script_value window_this(xcontext& c, script_value) { return view_to_window_object(c.ctx, c.get_view()); }

script_value window_share(xcontext& c, script_value) {
  // One object for each thread, made on first use. Windows of the same thread get the same object
  // and can exchange values through it; windows of other threads have their own.
  thread_runtime& tr = thread_runtime::current();
  if (tr.shared_object.is_empty()) tr.shared_object = hvalue::adopt(create_plain_object(c.ctx));
  return tr.shared_object.retained();
}

script_value window_all(xcontext& c, script_value) {
  const script_value a = create_array(c.ctx);
  if (value_is_exception(a)) return a;
  // The calling thread's windows only: another thread's view is no
  // business of this thread's runtime.
  tool::array<tool::handle<html::view>> views;
  {
    // The lock covers just the collecting. The handles keep the views alive after it is released,
    // so Window objects, whose creation can start a document's script realm, are made without
    // holding it.
    tool::cs_guard g(html::views_lock());
    html::view_table_type& table = html::view_table();
    for (int32_t i = table.size() - 1; i >= 0; --i)
      if (html::view* v = table.value_at(i).ptr())
        if (!v->dispatcher || v->dispatcher->is_owner_thread()) views.push(tool::handle<html::view>(v));
  }
  uint32_t n = 0;
  for (const auto& v : views) {
    const script_value w = view_to_window_object(c.ctx, v.ptr());
    // Views without a Window object are skipped before n moves on, so the array has no holes.
    if (value_is_null(w)) continue;
    // The order of the tests matters: an exception value must not be stored as an element. This
    // path returns the exception to the caller instead of throwing a C++ one.
    if (value_is_exception(w) || set_property_index(c.ctx, a, n++, w) < 0) {
      release_value(c.ctx, a);
      return value_exception;
    }
  }
  return a;
}

script_value window_screens(xcontext& c, script_value) {
  auto* v = dynamic_cast<xview*>(c.get_view());
  // Without a script view to ask, one screen is reported.
  return value_from_int32(v ? v->monitor_count() : 1);
}

script_value window_static_screen_box(xcontext& c, script_value, int argc, script_value* argv) {
  auto* v = dynamic_cast<xview*>(c.get_view());
  const int32_t monitor = argc > 0 ? js_to_int_or_none(c.ctx, argv[0]) : none;
  const tool::string what = argc > 1 ? js_to_string(c.ctx, argv[1]) : tool::string();
  const tool::string part = argc > 2 ? js_to_string(c.ctx, argv[2]) : tool::string();
  const bool physical = argc > 3 && !value_is_undefined(argv[3]) ? c.value_to_bool(argv[3]) : true;
  xview::monitor_info m;
  // No monitor number means index -1, the virtual screen. Without a view, or for a monitor that
  // cannot be read, the answer is undefined and the option word is not checked.
  if (!v || !v->get_monitor_info(monitor == none ? -1 : monitor, m)) return value_undefined;
  // Known to the static form alone, since monitor_answer would reject the word. 144 dpi gives 1.5.
  if (what == tool::string("devicePixelRatio")) return double_to_js(m.dpi_x / 96.0);
  // A snapshot without a monitor named copies the first one.
  if (what == tool::string("snapshot") && monitor == none)
    return monitor_answer(c, v, 0, m, what, part, physical, true);
  return monitor_answer(c, v, monitor == none ? -1 : monitor, m, what, part, physical, true);
}

script_value window_ticks(xcontext&, script_value, int, script_value*) {
  return value_from_number(double(tool::clock_ms()));
}

script_value window_element_at(xcontext& c, script_value, int argc, script_value* argv) {
  const int32_t x = argc > 0 ? js_to_int(c.ctx, argv[0]) : 0;
  const int32_t y = argc > 1 ? js_to_int(c.ctx, argv[1]) : 0;
  html::view* v = c.get_view();
  if (!v) return value_null;
  // Looks in the calling context's view, as a static member has no window of its own.
  return element_to_js(c.ctx, v->element_at(gool::point(x, y)));
}

// ---- construction ----

// A property of the parameters object, held (undefined when absent).
hvalue read_param(xcontext& c, script_value params, const char* name) {
  // Getters on the parameters object may run script and throw. The pending exception is turned
  // into a C++ one here, so the readers below need not check for it.
  hvalue v = hvalue::adopt(c.get_property_named(params, name));
  if (value_is_exception(v.get())) throw exec_exception();
  return v;
}

int32_t int_param(xcontext& c, script_value params, const char* name, int32_t fallback) {
  // The fallback is used for an absent or undefined property. Any other value, null included, goes
  // through js_to_int.
  const hvalue v = read_param(c, params, name);
  return v.is_defined() ? js_to_int(c.ctx, v.get()) : fallback;
}

int32_t int_or_none_param(xcontext& c, script_value params, const char* name) {
  const hvalue v = read_param(c, params, name);
  return js_to_int_or_none(c.ctx, v.get());
}

// Fills the creation record from the parameters object.
void read_window_params(xcontext& c, script_value p, mswin::window_params& params) {
  const int32_t type = int_param(c, p, "type", mswin::window_params::FRAME_WINDOW);
  params.window_type = type;
  // The window type must be set before this call, because the styles are derived from it.
  params.apply_kind_styles();
  const hvalue parent = read_param(c, p, "parent");
  // An explicit parent is resolved like a this value. Without one the calling view becomes the
  // parent, but survives_parent is set, so the new window does not depend on the caller's
  // lifetime.
  if (parent.is_defined()) {
    params.parent_view = xview::window_from_value(parent.get());
  } else {
    params.parent_view = c.get_view();
    params.survives_parent = 1;
  }
  html::document* d = c.get_document();
  // Takes over the debug mode of the calling document, or stays undecided when there is none.
  params.debug_mode = d ? (d->is_debug_mode() ? 1 : 0) : mswin::window_params::tri_unset;
  const hvalue url = read_param(c, p, "url");
  if (url.is_defined()) params.url = js_to_string(c.ctx, url.get());
  const hvalue text = read_param(c, p, "html");
  // There are three sources of content, tried in this order: markup text, a script object, then
  // the url. When html is given, a url is kept as written and not resolved.
  if (value_is_string(text.get())) {
    const tool::string markup = js_to_string(c.ctx, text.get());
    (void)params.pushed_data.append(reinterpret_cast<const uint8_t*>(markup.c_str()), markup.length());
    params.pushed = 1;
  } else if (value_is_object(text.get())) {
    params.content = js_to_value(c.ctx, text.get());
  } else {
    // Only a window without html needs a url. It is then resolved against the address of the
    // parent's document, so relative names work as they do in that document.
    if (!params.url.length()) throw om::type_error("either url or html are required");
    if (html::view* pv = params.parent_view.ptr())
      if (html::document* pd = pv->get_document())
        params.url = normalize_script_url(tool::to_utf8(pd->url().chars()).chars(), params.url.chars());
  }
  const hvalue caption = read_param(c, p, "caption");
  params.caption = caption.is_defined() ? js_to_wstring(c.ctx, caption.get()) : tool::ustring(u"(no caption)");
  params.alignment = int_param(c, p, "alignment", 5);
  // Screen, size and position may stay unset. They keep the "none" mark instead of 0, which would
  // be a real coordinate.
  params.screen = int_or_none_param(c, p, "screen");
  params.width = int_or_none_param(c, p, "width");
  params.height = int_or_none_param(c, p, "height");
  params.x = int_or_none_param(c, p, "x");
  params.y = int_or_none_param(c, p, "y");
  params.client = c.value_to_bool(read_param(c, p, "client").get()) ? 1 : 0;
  const hvalue direct = read_param(c, p, "direct");
  params.direct = direct.is_defined() ? (c.value_to_bool(direct.get()) ? 1 : 0) : mswin::window_params::tri_unset;
  params.window_type = int_param(c, p, "type", mswin::window_params::FRAME_WINDOW);
  const hvalue state = read_param(c, p, "state");
  // Left out, the state is 1, the number that scripts know as WINDOW_SHOWN.
  params.initial_state = state.is_defined() ? js_to_int_or_none(c.ctx, state.get()) : 1;
  const hvalue given = read_param(c, p, "parameters");
  if (given.is_defined()) params.parameters = js_to_value(c.ctx, given.get());
}

script_value construct_window(xcontext& c, script_value new_target, int argc, script_value* argv) {
  if (argc < 1 || !value_is_object(argv[0])) throw om::type_error("invalid window creation parameters");
  // The script object exists before the native window and has no view attached yet, so if creation
  // fails it can be released without touching a view.
  hvalue object = hvalue::adopt(create_host_object(c.ctx, window_class, nullptr, new_target));
  if (value_is_exception(object.get())) throw exec_exception();
  mswin::window_params params(mswin::window_params::FRAME_WINDOW);
  read_window_params(c, argv[0], params);
  // The object travels with the record, which lets the creation code attach it to the view while
  // the window is being made.
  params.script_object = js_to_value(c.ctx, object.get());
  gool::application* app = gool::process_application();
  // Without an application the handle is empty, the cast gives null and the same error is thrown
  // as for a refused window.
  const tool::handle<tool::resource> made = app ? app->create_frame_window(&params) : tool::handle<tool::resource>();
  auto* v = dynamic_cast<xview*>(made.ptr());
  // The platform refused (or made no script view): no Window to answer.
  if (!v) throw om::error("cannot create window");
  // Creation may already have given the view a Window object, and then that one is kept. Otherwise
  // this object receives the weak proxy, whose reference is detached here and released by
  // finalize_window.
  if (v->window_object.is_empty()) {
    set_opaque(object.get(), tool::get_proxy(static_cast<html::view*>(v)).detach());
    v->window_object = object;
  }
  if (!params.parameters.is_undefined() && v->parameters.is_empty())
    v->parameters = hvalue::adopt(value_to_js(c.ctx, params.parameters));
  // The state is applied when one was really asked for, 0 and the unset mark being excluded, and
  // when the window does not have it already.
  if (params.initial_state != 0 && !mswin::window_params::is_unset(params.initial_state) &&
      params.initial_state != v->get_window_state())
    v->set_window_state(params.initial_state);
  // Returns the view's object, not the local one, since the two may differ.
  return v->window_object.retained();
}

script_value window_constructor(JSContext* ctx, script_value new_target, int argc, script_value* argv) {
  xcontext c(ctx);
  return guarded_call(ctx, [&] { return construct_window(c, new_target, argc, argv); });
}

// Order in this table is free; prototype_order decides the final one. The last number of a
// getset_magic entry's pair before the flags must match flag_kind, as both accessors switch on it.
const function_list_entry window_members[] = {
    list_entry_function("move", native_entry<window_move>, 5),
    list_entry_function("moveTo", native_entry<window_move_to>, 6),
    list_entry_function("close", native_entry<window_close>, 1),
    list_entry_getset("graphicsBackend", getter_entry<window_graphics_backend>, nullptr, 7),
    list_entry_getset("parameters", getter_entry<window_parameters>, nullptr, 7),
    list_entry_function("addEventListener", native_entry<window_add_event_listener>, 3),
    list_entry_function("dispatchEvent", native_entry<window_dispatch_event>, 2),
    list_entry_function("on", native_entry<window_on>, 2),
    list_entry_function("off", native_entry<window_off>, 1),
    list_entry_function("activate", native_entry<window_activate>, 1),
    list_entry_function("box", native_entry<window_box>, 4),
    list_entry_function("xcall", native_entry<window_xcall>, 2),
    list_entry_function("load", native_entry<window_load>, 1),
    list_entry_getset("isAlive", getter_entry<window_is_alive>, nullptr, 7),
    list_entry_getset("state", getter_entry<window_state>, setter_entry<set_window_state>, 7),
    list_entry_getset("animationsEnabled", getter_entry<window_animations_enabled>,
                      setter_entry<set_window_animations_enabled>, 7),
    list_entry_getset("blurBehind", getter_entry<window_blur_behind>, setter_entry<set_window_blur_behind>, 7),
    list_entry_getset("frameType", getter_entry<window_frame_type>, setter_entry<set_window_frame_type>, 7),
    list_entry_getset("icon", getter_entry<window_icon>, setter_entry<set_window_icon>, 7),
    list_entry_getset("caption", getter_entry<window_caption>, setter_entry<set_window_caption>, 7),
    list_entry_getset("minSize", getter_entry<window_min_size>, setter_entry<set_window_min_size>, 7),
    list_entry_getset("maxSize", getter_entry<window_max_size>, setter_entry<set_window_max_size>, 7),
    list_entry_getset_magic("isResizable", window_flag, set_window_flag, flag_resizable, 7),
    list_entry_getset_magic("isMaximizable", window_flag, set_window_flag, flag_maximizable, 7),
    list_entry_getset_magic("isMinimizable", window_flag, set_window_flag, flag_minimizable, 7),
    list_entry_getset_magic("isTopmost", window_flag, set_window_flag, flag_topmost, 7),
    list_entry_getset_magic("isEnabled", window_flag, set_window_flag, flag_enabled, 7),
    list_entry_getset("isActive", getter_entry<window_is_active>, nullptr, 7),
    list_entry_getset("isOnActiveSpace", getter_entry<window_is_on_active_space>, nullptr, 7),
    list_entry_getset("aspectRatio", getter_entry<window_aspect_ratio>, setter_entry<set_window_aspect_ratio>, 7),
    list_entry_function("requestAttention", native_entry<window_request_attention>, 1),
    list_entry_getset("document", getter_entry<window_document>, nullptr, 7),
    list_entry_function("screenBox", native_entry<window_screen_box>, 3),
    list_entry_getset("screen", getter_entry<window_screen>, nullptr, 7),
    list_entry_getset("monitor", getter_entry<window_screen>, nullptr, 7),
    list_entry_getset("parent", getter_entry<window_parent>, nullptr, 7),
    list_entry_function("update", native_entry<window_update>, 0),
};

// Two separate sets of numbers that overlap: 5 is WINDOW_FULL_SCREEN as a state and FRAME_WINDOW
// as a type, so a constant has a meaning only together with the property it is used for.
const function_list_entry window_constants[] = {
    list_entry_int32("WINDOW_STATE_NA", 0, 4),    list_entry_int32("WINDOW_SHOWN", 1, 4),
    list_entry_int32("WINDOW_MINIMIZED", 2, 4),   list_entry_int32("WINDOW_MAXIMIZED", 3, 4),
    list_entry_int32("WINDOW_HIDDEN", 4, 4),      list_entry_int32("WINDOW_FULL_SCREEN", 5, 4),
    list_entry_int32("FRAME_WINDOW", 5, 4),       list_entry_int32("DIALOG_WINDOW", 6, 4),
    list_entry_int32("POPUP_WINDOW", 2, 4),       list_entry_int32("TOOL_WINDOW", 3, 4),
};

const function_list_entry window_statics[] = {
    list_entry_getset("this", getter_entry<window_this>, nullptr, 7),
    list_entry_getset("share", getter_entry<window_share>, nullptr, 7),
    list_entry_getset("all", getter_entry<window_all>, nullptr, 7),
    list_entry_getset("screens", getter_entry<window_screens>, nullptr, 7),
    list_entry_getset("monitors", getter_entry<window_screens>, nullptr, 7),
    list_entry_function("screenBox", native_entry<window_static_screen_box>, 4),
    list_entry_function("ticks", native_entry<window_ticks>, 0),
    list_entry_function("elementAt", native_entry<window_element_at>, 2),
};

// The prototype's members and the constructor's statics in their fixed
// order, gathered from the member groups.
constexpr const char* prototype_order[] = {
    "move", "moveTo", "close", "selectFile", "selectFolder", "mediaVar", "mediaVars", "graphicsBackend",
    "parameters", "addEventListener", "dispatchEvent", "postEvent", "on", "off", "activate", "box", "xcall", "load",
    "isAlive", "state", "animationsEnabled", "blurBehind", "frameType", "icon", "caption", "minSize", "maxSize",
    "isResizable", "isMaximizable", "isMinimizable", "isTopmost", "isEnabled", "isActive", "isOnActiveSpace",
    "aspectRatio", "trayIcon", "requestAttention", "document", "screenBox", "screen", "monitor", "modal", "doEvent",
    "eventsRoot", "parent", "focus", "focusable", "performDrag", "update", "addHotKeyHandler", "removeHotKeyHandler"};
// Covers this file's statics together with post and send, which come from the event group.
constexpr const char* static_order[] = {"this",      "share", "all",  "screens", "monitors",
                                        "screenBox", "ticks", "post", "send",    "elementAt"};

struct ordered_members {
  std::vector<function_list_entry> members, statics;
};

// Picks the entries named in `order` from `groups`, in that order; an entry
// no order names follows them (none does).
std::vector<function_list_entry> in_order(std::span<const char* const> order,
                                          std::initializer_list<std::span<const function_list_entry>> groups) {
  // Copies all groups into one list and then walks the names, so the result follows the names and
  // not the groups. A name without an entry is passed over silently.
  std::vector<function_list_entry> all, out;
  for (auto g : groups) all.insert(all.end(), g.begin(), g.end());
  for (const char* name : order)
    for (const auto& e : all)
      if (std::strcmp(e.name, name) == 0) out.push_back(e);
  // The search compares text, not pointers, because string_view is compared with each name.
  // Entries that are not listed are appended instead of being lost.
  for (const auto& e : all)
    if (std::find(std::begin(order), std::end(order), std::string_view(e.name)) == std::end(order)) out.push_back(e);
  return out;
}

const ordered_members& window_member_lists() {
  // Built once, on first use, and then kept for the life of the program. C++ makes the first
  // initialization of a local static wait for other threads, and each realm registered later uses
  // the same arrays.
  static const ordered_members lists = [] {
    const window_member_group dialogs = window_dialog_members(), events = window_event_members(),
                              tray = window_tray_members();
    ordered_members m;
    m.members = in_order(prototype_order, {window_members, dialogs.members, events.members, tray.members});
    m.statics = in_order(static_order, {window_statics, dialogs.statics, events.statics, tray.statics});
    return m;
  }();
  return lists;
}

// A name the window does not know may name a host object attached to it.
int window_get_own_property(JSContext* ctx, property_descriptor* desc, script_value object, atom prop) {
  // Uses the form that may give null, so reading a property of a Window whose view is gone still
  // gets through to the lookup.
  return window_asset_property(ctx, xview::window_from_value_or_null(object), object, prop, desc);
}

const exotic_methods window_exotic = {window_get_own_property, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

uint32_t window_class_id() { return window_class; }

script_value create_window_object(JSContext* ctx, xview* v, script_value new_target) {
  // The handle owns the proxy reference until the object exists. On success detach leaves that
  // reference to the object, whose finalizer releases it; on failure the handle releases it
  // itself.
  tool::handle<tool::weak::proxy> cell = tool::get_proxy(static_cast<html::view*>(v));
  const script_value o = create_host_object(ctx, window_class, cell.ptr(), new_target);
  if (!value_is_exception(o)) (void)cell.detach();
  return o;
}

script_value view_to_window_object(JSContext* ctx, html::view* view) {
  auto* v = dynamic_cast<xview*>(view);
  // A view's Window object belongs to its document's realm, which makes it.
  if (v && v->window_object.is_empty()) (void)script_context_of(v->get_document());
  // Tested after the realm was requested, because setting up the realm can register the class and
  // create the object. Testing earlier would miss both.
  if (!v || !window_class) return value_null;
  if (!v->window_object.is_empty()) return v->window_object.retained();
  const script_value o = create_window_object(ctx, v);
  if (value_is_exception(o)) return o;
  // The view takes its own reference and the caller gets the other. This is what makes later calls
  // return the same object, with any properties a script put on it.
  v->window_object.set(o);
  return o;
}

void register_window_class(xcontext& c) {
  const ordered_members& lists = window_member_lists();
  const script_value proto = register_host_class(
      c.ctx, {&window_class, "Window", finalize_window, lists.members.data(), int(lists.members.size()),
              window_constructor, 2, nullptr, 0, call_kind_constructor, &window_exotic});
  // A failed registration is not passed on: the pending exception is taken and dropped, and the
  // realm goes on without the class.
  if (value_is_exception(proto)) {
    release_value(c.ctx, take_exception(c.ctx));
    return;
  }
  // Constants and statics belong on the constructor, which is reached through the prototype's
  // constructor property. If that is not an object, they are left out.
  const script_value ctor = get_property(c.ctx, proto, atom_constructor);
  if (value_is_object(ctor)) {
    define_function_list(c.ctx, ctor, window_constants, int(std::size(window_constants)));
    define_function_list(c.ctx, ctor, lists.statics.data(), int(lists.statics.size()));
  }
  release_value(c.ctx, ctor);
  release_value(c.ctx, proto);
  // The view showing this realm's document gets its Window object now.
  html::view* v = c.get_view();
  // A context may belong to another document than the one its view shows; in that case no object
  // is made here.
  if (v && c.get_document() && v->get_document() == c.get_document()) {
    // The object is wanted for its side effect, as the view now holds it. The reference returned
    // here is surplus and is released, and an exception is cleared so that it does not surface in
    // later script.
    const script_value w = view_to_window_object(c.ctx, v);
    if (value_is_exception(w)) release_value(c.ctx, take_exception(c.ctx));
    else release_value(c.ctx, w);
  }
}

}  // namespace vjs
