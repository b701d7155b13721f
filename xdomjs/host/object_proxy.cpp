/*
 * Lets native code hold a script value and use it like any other tool::value object, from whatever
 * thread it is on. The accessors do their work inside on_context_thread, which moves it to the
 * realm's thread or skips it when that is impossible. Each proxy holds a reference on its realm
 * and its value, and sits in the context's list so the context can detach it. detach drops the
 * value early; final_release drops what is left and frees the proxy.
 */
#include "xdomjs/host/object_proxy.h"

#include "jsengine/runtime/call.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "tool/utf8.h"
#include "xdomjs/host/errors.h"
#include "xdomjs/host/thread_runtime.h"
#include "xdomjs/host/value_conversion.h"

namespace vjs {

namespace {

context* context_of(JSContext* ctx) { return xcontext(ctx).full(); }

// Keys of proxies name properties by their text.
tool::string key_text(const tool::value& key) { return tool::to_utf8(key.print().chars()); }

}  // namespace

// A realm without a full context has no list, so the proxy then stays unlinked.
object_proxy::object_proxy(JSContext* ctx, script_value v) : ctx_(retain_context(ctx)), value_(retain_value(v)) {
  link_.owner = this;
  if (context* c = context_of(ctx)) link_.insert_after(&c->proxies);
}

template <typename F>
bool object_proxy::on_context_thread(F&& work) const {
  // False means the work did not run. Callers set their result to a default beforehand (0,
  // undefined or false), and that is what they return in this case.
  if (is_detached()) return false;
  if (thread_js_runtime() == ctx_->rt) {
    work();
    return true;
  }
  context* c = context_of(ctx_);
  html::view* v = c ? c->get_view() : nullptr;
  if (!v) return false;
  bool ran = false;
  // Captures by reference, so the call must have finished before this function returns; `ran` is
  // read right after it.
  v->call_in_ui_thread([&]() {
    // The context may have detached the proxy while the call waited.
    if (is_detached()) return false;
    work();
    ran = true;
    return true;
  });
  return ran;
}

// A length that cannot be converted to a number counts as 0 and raises nothing to the caller.
int32_t object_proxy::item_count() const {
  int32_t n = 0;
  on_context_thread([&] {
    hvalue length = hvalue::adopt(get_property(ctx_, value_, atom_length));
    try {
      n = js_to_int(ctx_, length.get());
    } catch (const om::error&) {
      n = 0;
    }
  });
  return n;
}

tool::value object_proxy::get_item(const tool::value& key) const {
  tool::value out;
  on_context_thread([&] {
    hvalue v = hvalue::adopt(vjs::get_property_named(ctx_, value_, key_text(key).c_str()));
    out = js_to_value(ctx_, v.get());
  });
  return out;
}

// True only when the engine confirms the write. A conversion error or a throwing setter has its
// exception cleared and gives false, as does a write refused without an exception.
bool object_proxy::set_item(const tool::value& key, const tool::value& v) {
  bool done = false;
  on_context_thread([&] {
    const script_value item = value_to_js(ctx_, v);
    if (value_is_exception(item)) {
      release_value(ctx_, take_exception(ctx_));
      return;
    }
    const int r = set_property_named(ctx_, value_, key_text(key).c_str(), item);
    if (r < 0) release_value(ctx_, take_exception(ctx_));
    done = r > 0;
  });
  return done;
}

tool::value object_proxy::get_element(int32_t index) const {
  tool::value out;
  on_context_thread([&] {
    hvalue v = hvalue::adopt(get_property_index(ctx_, value_, uint32_t(index)));
    out = js_to_value(ctx_, v.get());
  });
  return out;
}

bool object_proxy::set_element(int32_t index, const tool::value& v) {
  bool done = false;
  // The cast to unsigned below would turn -1 into index 4294967295.
  if (index < 0) return false;
  on_context_thread([&] {
    const script_value item = value_to_js(ctx_, v);
    if (value_is_exception(item)) {
      release_value(ctx_, take_exception(ctx_));
      return;
    }
    const int r = set_property_index(ctx_, value_, uint32_t(index), item);
    if (r < 0) release_value(ctx_, take_exception(ctx_));
    done = r > 0;
  });
  return done;
}

tool::ustring object_proxy::text() const {
  tool::ustring out;
  on_context_thread([&] { out = js_to_wstring(ctx_, value_); });
  return out;
}

tool::value object_proxy::invoke(const tool::value& self, tool::slice<tool::value> args) {
  tool::value out;
  on_context_thread([&] {
    // Calling a value that is not a function answers undefined, with no error.
    if (!is_callable(ctx_, value_)) return;
    hvalue_args argv(args.size());
    // The holders keep the converted arguments alive until the call is over.
    for (int32_t i = 0; i < argv.count(); ++i) argv[i] = hvalue::adopt(value_to_js(ctx_, args[i]));
    hvalue this_value = hvalue::adopt(value_to_js(ctx_, self));
    xcontext c(ctx_);
    try {
      hvalue r = c.call(value_, this_value.get(), argv.count(), argv.argv());
      out = js_to_value(ctx_, r.get());
    } catch (const exec_exception&) {
      // A script exception does not reach the native caller as a C++ exception: it is reported,
      // and its text comes back as an error string value.
      out = tool::value::from_string(c.report_exception(), tool::value::string_error);
    }
  });
  return out;
}

// Arrays are visited by index, other objects by their own enumerable string keys. The callback
// stops the walk by returning false. The return value only tells whether the visit ran on the
// realm's thread, not whether it reached the end.
bool object_proxy::visit_items(item_visitor cb, void* param) const {
  return on_context_thread([&] {
    if (is_array(ctx_, value_) > 0) {
      // The length is read once, so items the callback appends are not visited.
      hvalue length = hvalue::adopt(get_property(ctx_, value_, atom_length));
      int32_t n = 0;
      try {
        n = js_to_int(ctx_, length.get());
      } catch (const om::error&) {
        return;
      }
      for (int32_t i = 0; i < n; ++i) {
        hvalue item = hvalue::adopt(get_property_index(ctx_, value_, uint32_t(i)));
        if (!cb(param, tool::value::from_int(i), js_to_value(ctx_, item.get()))) return;
      }
      return;
    }
    if (!value_is_object(value_)) return;
    property_enum* names = nullptr;
    uint32_t count = 0;
    if (get_own_property_names(ctx_, &names, &count, vjs::value_object(value_), keys_string | keys_enumerable_only) < 0) {
      release_value(ctx_, take_exception(ctx_));
      return;
    }
    for (uint32_t i = 0; i < count; ++i) {
      hvalue item = hvalue::adopt(get_property(ctx_, value_, names[i].name));
      // Leaves by break, not return, so that the list of names is freed below.
      if (!cb(param, property_key_value(ctx_, names[i].name), js_to_value(ctx_, item.get()))) break;
    }
    free_property_enum(ctx_, names, count);
  });
}

tool::value object_proxy::to_plain_value() const {
  tool::value out;
  on_context_thread([&] { out = js_to_plain_value(ctx_, value_); });
  return out;
}

// Compares identity, not content: two proxies are equal when they hold the same value in the same
// realm.
bool object_proxy::equals(const tool::value_object& other) const {
  const auto* p = dynamic_cast<const object_proxy*>(&other);
  return p && p->ctx_ == ctx_ && p->value_ == value_;
}

void object_proxy::detach_value() {
  const script_value v = value_;
  // The field is emptied before the release, so code that runs because of the release does not
  // meet the old value.
  value_ = {0, 0};
  if (value_has_ref_count(v)) release_held_value(v);
}

// The realm reference is kept; final_release gives it back later.
void object_proxy::detach() {
  on_context_thread([&] {
    link_.unlink();
    detach_value();
  });
}

void object_proxy::final_release() {
  if (!ctx_) {
    delete this;
    return;
  }
  // Kept in a local because finish clears the member before it releases the realm. The value is
  // dropped first, while its realm is still held.
  JSContext* js_ctx = ctx_;
  // Unlinks, drops the value and the realm reference, and frees the proxy:
  // all on the realm's thread.
  auto finish = [this, js_ctx] {
    link_.unlink();
    detach_value();
    ctx_ = nullptr;
    release_context(js_ctx);
    delete this;
  };
  if (thread_js_runtime() == js_ctx->rt) {
    finish();
    return;
  }
  // Another thread: the view's thread runs it now; without a view, the
  // realm's thread runs it at its next job drain. A runtime that has ended
  // took its values with it: the proxy alone is freed.
  context* c = context_of(js_ctx);
  // If there is no view, or its thread does not run the call, control falls through to the post
  // below. finish captures by value, so it can still run after this function has returned.
  html::view* v = c ? c->get_view() : nullptr;
  if (v && v->call_in_ui_thread([&] {
        finish();
        return true;
      }))
    return;
  if (!thread_runtime::post(js_ctx->rt, finish)) delete this;
}

}  // namespace vjs
