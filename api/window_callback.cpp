/*
 * Delivers engine events to a host's single C function. The notification methods fill a record
 * with a code and the window, call fn_ with param_, and some of them read the host's answer or its
 * changes to the record. While load_data runs, current_ names the request that data_ready fills;
 * the request is also entered in a weak table so that data_ready_async can find it later by
 * address. finalize clears fn_, and from then on the notification methods return early.
 */
#include "api/window_callback.h"

#include <cstring>
#include <mutex>

#include "html/dom/element.h"
#include "html/dom/request.h"
#include "html/view/host_services.h"
#include "tool/hash_table.h"

namespace api {

namespace {

// Guards the table below; both functions that use it from outside this namespace take the lock
// first.
std::mutex offered_lock;
// The entries are weak, so being listed does not keep a request alive. The key is the request's
// address.
tool::hash_table<uintptr_t, tool::weak_handle<html::request>>& offered() {
  static tool::hash_table<uintptr_t, tool::weak_handle<html::request>> table(64);
  return table;
}

// Drops the entries whose requests are gone; the lock is held.
void sweep_offered() {
  auto& table = offered();
  // Dead keys are gathered first and removed in a second loop, so the table does not change while
  // its keys are walked.
  tool::array<uintptr_t> dead;
  for (uintptr_t key : table.keys()) {
    tool::weak_handle<html::request>* slot = table.get_ptr(key);
    if (slot && !slot->ptr()) dead.push(key);
  }
  for (uintptr_t key : dead) (void)table.remove(key);
}

}  // namespace

void note_offered_request(html::request* rq) {
  if (!rq) return;
  std::lock_guard<std::mutex> guard(offered_lock);
  // 256 is the point where cleaning starts, not a limit: if every request is still alive, the
  // table simply grows further.
  if (offered().size() >= 256) sweep_offered();
  if (tool::weak_handle<html::request>* slot = offered().get_ptr(uintptr_t(rq), true))
    *slot = tool::weak_handle<html::request>(rq);
}

// The address serves only as a key. The request is read only after its weak entry yields a live
// object, and the counted handle is made while the lock is still held.
tool::handle<html::request> find_offered_request(const void* address) {
  std::lock_guard<std::mutex> guard(offered_lock);
  tool::weak_handle<html::request>* slot = offered().get_ptr(uintptr_t(address), false);
  if (!slot) return nullptr;
  html::request* rq = slot->ptr();
  if (!rq || rq->magic != html::request::valid_magic) return nullptr;
  return tool::handle<html::request>(rq);
}

window_callback* callback_of(html::view* v) {
  if (!v || !v->callback) return nullptr;
  void* out = nullptr;
  // The object is asked for the interface by name, so a callback of another class gives null here
  // instead of being cast wrongly.
  if (!v->callback->get_interface(tool::chars("api::window_callback"), &out)) return nullptr;
  return static_cast<window_callback*>(out);
}

// Once the view is gone this gives null, and the records then carry a null window.
vorlix_window window_callback::window_handle() const {
  html::view* v = view_.ptr();
  return v ? reinterpret_cast<vorlix_window>(v->hwnd) : nullptr;
}

// Returns true when the request is settled here, and false when the engine should load it itself
// or wait for the host.
bool window_callback::load_data(html::request* rq) {
  if (!fn_ || !rq) return false;
  // The host may trigger another load from inside its callback; restoring the saved value lets the
  // outer request receive data again.
  html::request* saved = current_;
  current_ = rq;
  note_offered_request(rq);
  // The existing body is set aside so that anything found in rq->data after the call must have
  // come from the host.
  tool::array<uint8_t> moved = std::move(rq->data);
  rq->data = tool::array<uint8_t>();
  vorlix_load_data record{};
  record.code = VORLIX_LOAD_DATA;
  record.window = window_handle();
  record.uri = rq->url.c_str();
  record.data = moved.is_empty() ? nullptr : moved.begin();
  record.data_size = uint32_t(moved.length());
  record.data_type = uint32_t(rq->type);
  record.request = reinterpret_cast<vorlix_request>(rq);
  html::node* requester = rq->requester.ptr();
  record.requesting_element =
      requester && requester->is_element() ? reinterpret_cast<vorlix_element>(requester) : nullptr;
  const uint32_t answer = fn_(reinterpret_cast<vorlix_notification*>(&record), param_);
  current_ = saved;
  // Tested before the data, so with this answer even bytes delivered through data_ready do not
  // make the result true.
  if (answer == VORLIX_LOAD_MYSELF) {
    rq->host_answer = 1;  // the host completes it later
    return false;
  }
  if (!rq->data.is_empty()) return true;  // the host called data_ready
  rq->data = std::move(moved);
  // Moving the array back keeps its buffer, so a different pointer means that the host supplied
  // its own bytes, which are then copied into the request.
  if (record.data && record.data_size && record.data != rq->data.begin()) {
    rq->data.assign(tool::bytes(record.data, int32_t(record.data_size)));
    return true;
  }
  switch (answer) {
    case VORLIX_LOAD_DISCARD: return true;
    case VORLIX_LOAD_DELAYED: rq->host_answer = 1; return false;
    case VORLIX_LOAD_DEFAULT: rq->host_answer = 0; return false;
    // With any other answer, a non-zero size left in the record counts as data being present.
    default: return record.data_size != 0;
  }
}

bool window_callback::data_loaded(html::request* rq) {
  if (!fn_ || !rq) return false;
  vorlix_data_loaded record{};
  record.code = VORLIX_DATA_LOADED;
  record.window = window_handle();
  record.uri = rq->url.c_str();
  // A request without a body (a failure, a redirect answer) still shows a
  // buffer: only a host that clears the pointer consumes it, and one that
  // leaves the record alone lets the requester hear of the failure.
  static const uint8_t no_bytes = 0;
  record.data = rq->data.is_empty() ? &no_bytes : rq->data.begin();
  record.data_size = uint32_t(rq->data.length());
  record.data_type = uint32_t(rq->type);
  record.status = uint32_t(rq->status);
  (void)fn_(reinterpret_cast<vorlix_notification*>(&record), param_);
  // Both zeroed: the host consumed the data.
  return !record.data && !record.data_size;
}

void window_callback::attach_behavior(html::element* el, const char* name, void*& element_proc, void*& tag) {
  if (!fn_ || !el || !name) return;
  // Keeps the element alive even if the host removes it from the document during the call.
  tool::handle<html::element> hold(el);
  vorlix_attach_behavior record{};
  record.code = VORLIX_ATTACH_BEHAVIOR;
  record.window = window_handle();
  // Going through html::node gives the same pointer form that load_data uses for the requesting
  // element.
  record.element = reinterpret_cast<vorlix_element>(static_cast<html::node*>(el));
  record.behavior_name = name;
  (void)fn_(reinterpret_cast<vorlix_notification*>(&record), param_);
  // The caller's outputs change only when the host supplies a procedure; the tag is ignored
  // without one.
  if (record.element_proc) {
    element_proc = reinterpret_cast<void*>(record.element_proc);
    tag = record.element_tag;
  }
}

void window_callback::posted_notification(uintptr_t wparam, uintptr_t lparam) {
  if (!fn_) return;
  vorlix_posted_notification record{};
  record.code = VORLIX_POSTED_NOTIFICATION;
  record.window = window_handle();
  record.wparam = wparam;
  record.lparam = lparam;
  (void)fn_(reinterpret_cast<vorlix_notification*>(&record), param_);
}

// True means that a host function was called, whatever it answered. Null text is passed as an
// empty string.
bool window_callback::host_text(const char* text) {
  if (!fn_) return false;
  vorlix_host_text record{};
  record.code = VORLIX_HOST_TEXT;
  record.window = window_handle();
  record.text = text ? text : "";
  (void)fn_(reinterpret_cast<vorlix_notification*>(&record), param_);
  return true;
}

void window_callback::notify_values(const uint8_t (&argument)[16]) {
  if (!fn_) return;
  vorlix_notification_values record{};
  record.code = VORLIX_NOTIFICATION_VALUES;
  record.window = window_handle();
  std::memcpy(record.values, argument, sizeof record.values);
  (void)fn_(reinterpret_cast<vorlix_notification*>(&record), param_);
}

void window_callback::notify_value_text(uint32_t value, const char* text) {
  if (!fn_) return;
  vorlix_notification_value_text record{};
  record.code = VORLIX_NOTIFICATION_VALUE_TEXT;
  record.window = window_handle();
  record.value = value;
  // Here empty text is turned into null, the opposite of host_text, so the host has a single "no
  // text" case.
  record.text = text && *text ? text : nullptr;
  (void)fn_(reinterpret_cast<vorlix_notification*>(&record), param_);
}

namespace {

// Gives false when the view has no window_callback or its host function is gone.
bool text_to_host(html::view* v, const char* text) {
  window_callback* cb = callback_of(v);
  return cb && cb->host_text(text);
}

}  // namespace

void install_host_text_forwarding() { html::set_host_text_handler(&text_to_host); }

// The host's answer is returned unchanged, and 0 stands in when there is no host.
uint32_t window_callback::graphics_failure() {
  if (!fn_) return 0;
  vorlix_notification record{VORLIX_GRAPHICS_FAILURE, window_handle()};
  return fn_(&record, param_);
}

void window_callback::finalize() {
  if (!fn_) return;
  vorlix_notification record{VORLIX_ENGINE_DESTROYED, window_handle()};
  vorlix_host_callback fn = fn_;
  // Cleared before the call, so a notification raised by the host while it handles this one, or a
  // second finalize, does not reach it again.
  fn_ = nullptr;
  (void)fn(&record, param_);
}

}  // namespace api
