#pragma once
// A script object, array or function carried by a tool::value (tag 13).
// Engine code may use it from any thread: every operation runs on the
// thread of the script context (through its view when called elsewhere).

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"
#include "tool/value.h"
#include "xdomjs/host/context.h"

namespace vjs {

class object_proxy final : public tool::value_object {
 public:
  // Holds a reference on the realm and on the value; joins the context's
  // proxy list. Made on the context's thread.
  object_proxy(JSContext* ctx, script_value v);

  int32_t item_count() const override;
  tool::value get_item(const tool::value& key) const override;
  bool set_item(const tool::value& key, const tool::value& v) override;
  tool::value get_element(int32_t index) const override;
  bool set_element(int32_t index, const tool::value& v) override;
  tool::ustring text() const override;
  tool::value invoke(const tool::value& self, tool::slice<tool::value> args) override;
  bool visit_items(item_visitor cb, void* param) const override;
  tool::value to_plain_value() const override;
  // Same realm and same value words; runs on the calling thread.
  bool equals(const tool::value_object& other) const override;
  void detach() override;
  void final_release() override;

  // The wrapped value, borrowed (context thread only).
  script_value value() const { return value_; }
  JSContext* js_context() const { return ctx_; }
  bool is_detached() const { return !ctx_ || (value_.low == 0 && value_.high == 0); }

  // The context's list holds proxies by their links.
  static object_proxy* from_link(proxy_link* link) { return static_cast<node*>(link)->owner; }
  // Releases the value (context thread); the proxy answers defaults after.
  void detach_value();

 protected:
  ~object_proxy() override = default;

 private:
  // Runs `work` on the context's thread; false when it could not run.
  template <typename F>
  bool on_context_thread(F&& work) const;

  struct node : proxy_link {
    object_proxy* owner;
  };
  node link_;
  JSContext* ctx_;
  script_value value_;
};

}  // namespace vjs
