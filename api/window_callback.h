#pragma once
// The host's window callback: every notification of a view becomes a record
// handed to the host function with the host's parameter.

#include <cstdint>

#include "api/vorlix_api.h"
#include "html/dom/view.h"

namespace api {

class window_callback final : public html::view_callback {
 public:
  window_callback(html::view* v, vorlix_host_callback fn, void* param) : view_(v), fn_(fn), param_(param) {}

  bool load_data(html::request* rq) override;
  bool data_loaded(html::request* rq) override;
  void attach_behavior(html::element* el, const char* name, void*& element_proc, void*& tag) override;
  // A notice posted with window_post_callback, delivered on the view's thread.
  void posted_notification(uintptr_t wparam, uintptr_t lparam);
  // A text for the host; false when there is no host function.
  bool host_text(const char* text);
  // Notification 9: the four 32-bit values of a 16-byte argument.
  void notify_values(const uint8_t (&argument)[16]);
  // Notification 10: a value and a text (passed as null when empty).
  void notify_value_text(uint32_t value, const char* text);
  uint32_t graphics_failure() override;

  void* param() const { return param_; }
  // The request being offered to the host's load-data notification, or null.
  html::request* current_request() const { return current_; }

  tool::chars class_name() const override { return tool::chars("api::window_callback"); }

 protected:
  ~window_callback() override = default;
  // Tells the host its engine object is gone (view destroyed or callback replaced).
  void finalize() override;

 private:
  vorlix_window window_handle() const;

  tool::weak_handle<html::view> view_;
  vorlix_host_callback fn_;
  void* param_;
  html::request* current_ = nullptr;
};

// Routes the views' text notifications to their window callbacks.
void install_host_text_forwarding();

// The window callback of a view, or null when the view has none of ours.
window_callback* callback_of(html::view* v);

// Records a request handed to a host so that data_ready_async can tell a
// live request handle from any other value without reading it.
void note_offered_request(html::request* rq);
// The offered request at `address` while it is alive (with a reference), else null.
tool::handle<html::request> find_offered_request(const void* address);

}  // namespace api
