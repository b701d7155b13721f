#include "xdomjs/event_class.h"

#include "html/dom/element.h"
#include "html/dom/event.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/object.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/value_conversion.h"

namespace vjs {

namespace {

uint32_t event_class = 0;

// The Event object's native side: the live event, and its clone once the
// event died (the event hands it over from its destructor).
class script_event_proxy final : public html::event_proxy {
 public:
  explicit script_event_proxy(html::event& evt) {
    live = &evt;
    evt.proxy = this;
    // Mouse events are reused by the input code: keep a clone at once.
    if (evt.event_group() == html::EVENT_GROUP_MOUSE) detach();
  }
  void take_copy(tool::handle<html::event> clone) override {
    copy = std::move(clone);
    live = nullptr;
  }
  void detach() {
    if (html::event* e = live.ptr()) {
      copy = e->clone();
      e->proxy = nullptr;
      live = nullptr;
    }
  }
  html::event* current() const {
    html::event* e = live.ptr();
    return e ? e : copy.ptr();
  }
  tool::handle<html::event> copy;

 protected:
  ~script_event_proxy() override {
    if (html::event* e = live.ptr())
      if (e->proxy == this) e->proxy = nullptr;
  }
};

void finalize_event(JSRuntime*, script_value object) {
  void* opaque = get_opaque(object, event_class);
  if (opaque) static_cast<script_event_proxy*>(opaque)->release();
}

html::event& this_event(script_value v) {
  html::event* e = js_to_event(v);
  return *e;
}

script_value event_type(xcontext& c, script_value self) {
  return wstring_to_js(c.ctx, this_event(self).type_name().chars());
}
script_value event_full_name(xcontext& c, script_value self) {
  return wstring_to_js(c.ctx, this_event(self).full_name().chars());
}
script_value event_namespace(xcontext& c, script_value self) {
  return wstring_to_js(c.ctx, this_event(self).event_namespace().chars());
}
script_value event_target(xcontext& c, script_value self) {
  return element_to_js(c.ctx, this_event(self).get_target());
}
script_value event_current_target(xcontext& c, script_value self) {
  return element_to_js(c.ctx, this_event(self).current_target.ptr());
}
script_value event_source(xcontext& c, script_value self) {
  return element_to_js(c.ctx, this_event(self).source());
}
script_value event_reason(xcontext&, script_value self) { return value_from_int32(this_event(self).reason()); }
script_value event_data(xcontext& c, script_value self) {
  return value_to_js(c.ctx, this_event(self).script_data());
}
script_value event_handled(xcontext&, script_value self) { return value_from_bool(this_event(self).is_handled()); }

const function_list_entry event_members[] = {
    list_entry_string("[Symbol.toStringTag]", "Event", 1),
    list_entry_getset("type", getter_entry<event_type>, nullptr, 1),
    list_entry_getset("fullName", getter_entry<event_full_name>, nullptr, 1),
    list_entry_getset("namespace", getter_entry<event_namespace>, nullptr, 1),
    list_entry_getset("target", getter_entry<event_target>, nullptr, 1),
    list_entry_getset("currentTarget", getter_entry<event_current_target>, nullptr, 1),
    list_entry_getset("source", getter_entry<event_source>, nullptr, 1),
    list_entry_getset("reason", getter_entry<event_reason>, nullptr, 1),
    list_entry_getset("data", getter_entry<event_data>, nullptr, 1),
    list_entry_getset("detail", getter_entry<event_data>, nullptr, 1),
    list_entry_getset("handled", getter_entry<event_handled>, nullptr, 1),
};

script_value not_constructible(JSContext* ctx, script_value, int, script_value*) {
  return raise_type_error(ctx, "not a constructor");
}

}  // namespace

script_value event_to_js(JSContext* ctx, html::event& evt) {
  auto* proxy = new script_event_proxy(evt);
  proxy->add_ref();
  const script_value o = create_host_object(ctx, event_class, proxy);
  if (value_is_exception(o)) proxy->release();
  return o;
}

html::event* js_to_event(script_value v) {
  void* opaque = get_opaque(v, event_class);
  html::event* e = opaque ? static_cast<script_event_proxy*>(opaque)->current() : nullptr;
  if (!e) throw om::type_error("Event was deleted");
  return e;
}

void register_event_class(xcontext& c) {
  // FIXME: the Event members of the DOM bindings (construction, preventDefault,
  // the mouse and key fields) join this list.
  const script_value proto =
      register_host_class(c.ctx, {&event_class, "Event", finalize_event, event_members,
                                  int(std::size(event_members)), not_constructible, 1, nullptr, 0});
  if (value_is_exception(proto)) release_value(c.ctx, take_exception(c.ctx));
  else release_value(c.ctx, proto);
}

}  // namespace vjs
