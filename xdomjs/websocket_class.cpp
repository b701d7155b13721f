/*
 * Gives scripts a WebSocket object on top of the html layer's client. The constructor checks the
 * URL, ties a script object to a native websocket and starts connecting; the client reports back
 * through websocket_events, and dispatch turns each report into a script event. While the
 * connection lasts, the native side holds the script object and the realm's keeper holds the
 * native side, so neither needs a reference from a script. These references form cycles, which
 * on_close breaks when the connection ends and realm_ended when the realm goes first.
 */
#include "xdomjs/websocket_class.h"

#include <cstring>
#include <iterator>
#include <utility>

#include "html/dom/event.h"
#include "html/dom/view.h"
#include "html/dom/websocket_client.h"
#include "jsengine/builtins/typed_array.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "tool/url.h"
#include "tool/utf8.h"
#include "xdomjs/event_class.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/context.h"
#include "xdomjs/js_bytes.h"

namespace vjs {

namespace {

uint32_t websocket_class = 0;

enum : int32_t { opcode_text = 1, opcode_binary = 2 };

class websocket_keeper;

// The native side of a WebSocket object: the connection and, while it is
// open, the object itself, so a socket nobody references still hears its
// messages until "close" has been dispatched.
class websocket final : public tool::resource, public html::websocket_events {
 public:
  websocket(context* owner, script_value object) : owner_(owner), object_(object) {}

  [[nodiscard]] bool open(html::view* v, tool::chars url);
  // With no client, because none could be made or the realm has ended, the data is dropped without
  // an error.
  void send_text(const tool::string& utf8) {
    if (client_) (void)client_->send_frame(reinterpret_cast<const uint8_t*>(utf8.c_str()), size_t(utf8.length()),
                                           opcode_text);
  }
  void send_bytes(tool::bytes data) {
    if (client_) (void)client_->send_frame(data.start, size_t(data.size()), opcode_binary);
  }
  // Starts the closing only. Unlike detach it leaves the client's events set, so on_close can
  // still arrive and do the clean-up.
  void close() {
    if (client_) client_->close_stream();
  }
  int32_t ready_state() const;
  size_t buffered_amount() const { return client_ ? client_->bytes_in_flight() : 0; }

  // The object was collected: its value is no longer ours to release.
  void object_finalized() { (void)object_.release(); }

  tool::array<std::pair<tool::ustring, hvalue>> listeners;
  // The realm ends while connected: stop hearing, let the object go.
  void realm_ended();

  void on_open() override { dispatch(u"open", tool::value()); }
  void on_text(const char16_t* text, size_t count) override {
    dispatch(u"message", tool::value::from_chars(tool::wchars(text, int32_t(count))));
  }
  void on_binary(const uint8_t* bytes, size_t count) override {
    dispatch(u"message", tool::value::from_bytes(tool::bytes(bytes, int32_t(count))));
  }
  void on_close() override;
  void on_error(const char* text, size_t length) override {
    const tool::ustring message = text ? tool::from_utf8(tool::chars(text, int32_t(length))) : tool::ustring();
    dispatch(u"error", tool::value::from_string(message, tool::value::string_error));
  }

 protected:
  ~websocket() override { detach(); }

 private:
  void dispatch(const char16_t* name, const tool::value& data);
  void detach() {
    if (!client_) return;
    // Cleared before the stream is closed, so that closing cannot call back into a socket that is
    // being destroyed or whose realm is ending.
    client_->events = nullptr;
    client_->close_stream();
    client_ = nullptr;
  }
  void let_go();

  tool::handle<context> owner_;
  hvalue object_;
  tool::handle<html::websocket_client> client_;
  // A bare pointer: the realm's held list owns the keeper. realm_ended and let_go both clear it
  // before the keeper is gone.
  websocket_keeper* keeper_ = nullptr;  // held by the realm while connected
};

// Ends a connection still open when its realm goes.
class websocket_keeper : public tool::resource {
 public:
  // Closes a ring: the socket holds the realm, the realm this keeper, and the keeper the socket.
  // It lasts until let_go empties this handle or the realm drops the keeper.
  tool::handle<websocket> socket;

 protected:
  ~websocket_keeper() override {
    // Empty after let_go or a failed open, in which case there is nothing to end.
    if (socket) socket->realm_ended();
  }
};

bool websocket::open(html::view* v, tool::chars url) {
  tool::async::dispatch* d = v ? v->dispatcher.ptr() : nullptr;
  client_ = d ? html::make_websocket_client(d) : tool::handle<html::websocket_client>();
  if (!client_) return false;
  tool::handle<websocket_keeper> k(new websocket_keeper());
  k->socket = this;
  if (owner_->held.push(tool::handle<tool::resource>(k.ptr())) < 0) {
    // Emptied first, since the keeper is destroyed on return and would otherwise call realm_ended
    // on a socket that is still being opened.
    k->socket = nullptr;
    return false;
  }
  // The keeper and the events are in place before connecting, because a connection that fails at
  // once runs on_error and on_close inside that call, and on_close needs keeper_ to let go.
  keeper_ = k.ptr();
  client_->events = this;
  // A connection that cannot start has reported its error and closed.
  (void)client_->connect_to_url(url);
  return true;
}

int32_t websocket::ready_state() const {
  // The results are the standard's CONNECTING, OPEN, CLOSING and CLOSED, 0 to 3; a state not
  // listed counts as closed.
  switch (client_ ? client_->stream_state() : 0) {
    case html::websocket_client::resolving:
    case html::websocket_client::connecting: return 0;
    case html::websocket_client::connected: return 1;
    case html::websocket_client::closing: return 2;
    default: return 3;
  }
}

void websocket::dispatch(const char16_t* name, const tool::value& data) {
  // on_close and realm_ended empty object_, so a late report ends here without reaching a script.
  if (object_.is_empty() || !owner_ || !owner_->ctx) return;
  JSContext* ctx = owner_->ctx;
  // A handler may cause the last other reference to be dropped; this one keeps the members valid
  // until the function returns. The copy of object_ below does the same for the script object.
  tool::handle<websocket> hold(this);
  const hvalue target = object_;
  tool::handle<html::event_behavior> evt(new html::event_behavior(tool::wchars::from_cstr(name)));
  evt->set_data(data);
  hvalue event_object = hvalue::adopt(event_to_js(ctx, *evt));
  if (value_is_exception(event_object.get())) {
    (void)owner_->report_exception();
    return;
  }
  // Listeners newest first, then the "on" + name property.
  tool::array<hvalue> handlers;
  // Collected before the first call, so a handler that adds or removes listeners does not disturb
  // the loop; one removed meanwhile is still called this time. Listeners A and B, added in that
  // order, and an "on" handler C run as B, A, C.
  for (int32_t i = listeners.length() - 1; i >= 0; --i)
    if (listeners[i].first == name) (void)handlers.push(listeners[i].second);
  tool::string property("on");
  property += tool::to_utf8(tool::wchars::from_cstr(name));
  hvalue on = hvalue::adopt(get_property_named(ctx, target.get(), property.c_str()));
  if (value_is_exception(on.get())) (void)owner_->report_exception();
  else if (is_callable(ctx, on.get())) (void)handlers.push(on);
  for (const hvalue& fn : handlers) {
    script_value argv[1] = {event_object.get()};
    // An exception is reported per handler, so one that throws does not keep the others from
    // running.
    try {
      (void)owner_->call(fn.get(), target.get(), 1, argv);
    } catch (const exec_exception&) {
      (void)owner_->report_exception();
    }
    // A handler can end the realm; without its context no further handler may be called.
    if (!owner_->ctx) return;
  }
  owner_->request_job_run();
}

void websocket::on_close() {
  // let_go and the clearing of object_ may drop the other references to this socket, which would
  // destroy it in the middle of the function.
  tool::handle<websocket> hold(this);
  dispatch(u"close", tool::value());
  // Stops further reports but keeps the client, so the ready state and the buffered amount can
  // still be asked for.
  if (client_) client_->events = nullptr;
  // No event follows: listeners that refer to the object would keep it
  // alive from outside the collector.
  (void)listeners.size(0);
  let_go();
  // Comes last, after the "close" handlers have run: from here the script object lives only as
  // long as something else refers to it.
  object_ = hvalue();
}

void websocket::realm_ended() {
  // The keeper is being destroyed and calls this itself, so it must not be reached again. Its
  // handle keeps the socket alive until this returns. Scripts get no "close" event on this path.
  keeper_ = nullptr;
  detach();
  (void)listeners.size(0);
  object_.clear();
}

// Drops the realm's keeper (and with it a reference to us).
void websocket::let_go() {
  if (!keeper_ || !owner_) return;
  websocket_keeper* k = std::exchange(keeper_, nullptr);
  // Moving the handle out leaves the keeper empty, so that its destructor does not call
  // realm_ended. The local handle keeps the socket alive until the function ends.
  const tool::handle<websocket> self = std::move(k->socket);
  (void)owner_->held.remove_value(tool::handle<tool::resource>(k));
}

void finalize_websocket(JSRuntime*, script_value o) {
  if (auto* w = static_cast<websocket*>(get_opaque(o, websocket_class))) {
    w->object_finalized();
    w->release();
  }
}

websocket& socket_of(script_value self) {
  auto* w = websocket_class ? static_cast<websocket*>(get_opaque(self, websocket_class)) : nullptr;
  if (!w) throw om::type_error("WebSocket was deleted");
  return *w;
}

script_value websocket_constructor(JSContext* ctx, script_value new_target, int argc, script_value* argv) {
  return guarded_call(ctx, [&]() -> script_value {
    xcontext c(ctx);
    const script_value url_value = arg(argc, argv, 0);
    // Only a real string is taken; other values are refused, not converted.
    if (!value_is_string(url_value)) return raise_syntax_error(ctx, "URL expected");
    const tool::string text = js_to_string(ctx, url_value);
    tool::url url;
    if (!url.parse(text.chars()) || url.host.is_empty()) return raise_syntax_error(ctx, "URL expected");
    if (url.scheme != "ws" && url.scheme != "wss")
      return raise_syntax_error(ctx, "ws:// or wss:// URL schema is expected");
    context* owner = c.full();
    if (!owner) throw om::type_error("WebSocket needs a document");
    // Made with no native side at first, because the websocket needs the finished object in its
    // own constructor; set_opaque joins them afterwards.
    const script_value o = create_host_object(ctx, websocket_class, nullptr, new_target);
    if (value_is_exception(o)) return o;
    tool::handle<websocket> w(new websocket(owner, o));
    w->add_ref();  // the object's reference, dropped by its finalizer
    set_opaque(o, w.ptr());
    if (!w->open(c.get_view(), text.chars())) {
      // No connection to wait for: the socket ends at once, as a refused one.
      const char* message = "no network connection available";
      w->on_error(message, std::strlen(message));
      w->on_close();
    }
    return o;
  });
}

script_value ready_state(xcontext&, script_value self) { return value_from_int32(socket_of(self).ready_state()); }

script_value buffered_amount(xcontext&, script_value self) {
  return double_to_js(double(socket_of(self).buffered_amount()));
}

script_value send(xcontext& c, script_value self, int argc, script_value* argv) {
  websocket& w = socket_of(self);
  const script_value data = arg(argc, argv, 0);
  // Strings go out as UTF-8 in a text frame, typed arrays in a binary one. Anything else returns
  // false instead of throwing.
  if (value_is_string(data)) {
    w.send_text(js_to_string(c.ctx, data));
    return value_true;
  }
  // A typed array sends the bytes it views; a bare ArrayBuffer is refused.
  if (!value_is_object(data) || !is_typed_array_class_id(value_object(data)->class_id())) return value_false;
  w.send_bytes(js_bytes_view(c.ctx, data));
  return value_true;
}

// The code and reason are read and not used: the stream closes without a
// close frame.
script_value close(xcontext& c, script_value self, int argc, script_value* argv) {
  websocket& w = socket_of(self);
  if (argc > 0 && !value_is_undefined(argv[0])) (void)js_to_int(c.ctx, argv[0]);
  if (argc > 1 && !value_is_undefined(argv[1])) (void)js_to_wstring(c.ctx, argv[1]);
  w.close();
  return value_true;
}

// Listeners of one event name, called newest first before "on" + name.
script_value add_listener(xcontext& c, script_value self, int argc, script_value* argv) {
  websocket& w = socket_of(self);
  const script_value fn = arg(argc, argv, 1);
  // No check for duplicates: a function added twice is called twice for each event.
  if (!is_callable(c.ctx, fn)) throw om::type_error("function expected");
  (void)w.listeners.push({js_to_wstring(c.ctx, arg(argc, argv, 0)), hvalue(fn)});
  return value_undefined;
}

script_value remove_listener(xcontext& c, script_value self, int argc, script_value* argv) {
  websocket& w = socket_of(self);
  const tool::ustring name = js_to_wstring(c.ctx, arg(argc, argv, 0));
  const script_value fn = arg(argc, argv, 1);
  // Searches from the newest and stops at the first match, so one call undoes one
  // addEventListener.
  for (int32_t i = w.listeners.length() - 1; i >= 0; --i)
    if (w.listeners[i].first == name && same_value(c.ctx, w.listeners[i].second.get(), fn)) {
      (void)w.listeners.remove(i);
      break;
    }
  return value_undefined;
}

constexpr uint8_t accessor = 1 | 4;  // configurable, enumerable

const function_list_entry websocket_members[] = {
    list_entry_string("[Symbol.toStringTag]", "WebSocket", 1),
    list_entry_getset("readyState", getter_entry<ready_state>, nullptr, accessor),
    list_entry_getset("bufferedAmount", getter_entry<buffered_amount>, nullptr, accessor),
    list_entry_function("send", native_entry<send>, 1),
    list_entry_function("close", native_entry<close>, 2),
    list_entry_function("addEventListener", native_entry<add_listener>, 2),
    list_entry_function("removeEventListener", native_entry<remove_listener>, 2),
};

}  // namespace

void register_websocket_class(xcontext& c) {
  class_spec spec{&websocket_class, "WebSocket", finalize_websocket, websocket_members,
                  int(std::size(websocket_members)), websocket_constructor, 2, nullptr, 0};
  const script_value proto = register_host_class(c.ctx, spec);
  if (value_is_exception(proto)) {
    // Taken and released so that a failed registration does not leave an exception pending for the
    // next script call.
    release_value(c.ctx, take_exception(c.ctx));
    return;
  }
  release_value(c.ctx, proto);
}

}  // namespace vjs
