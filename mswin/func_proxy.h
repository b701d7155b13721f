#pragma once
// A system function bound on first use from the system folder. Functions
// that newer system versions add are reached this way, so the program
// starts without them; each caller states its fallback for a missing one.

#include <string>

#include "platform/win32_types.h"

namespace mswin {

// The module of a DLL of the system folder, loaded once per name (a failed
// load is remembered as null). False when the system folder is unknown.
[[nodiscard]] bool load_system_module(const char16_t* dll, HMODULE& out);

class func_proxy_base {
 public:
  func_proxy_base(const char16_t* dll, const char* name) : dll_(dll), name_(name) {}
  // Binds on the first call (the bound flag is set first, so a failing
  // binding is tried once); true when the function is available.
  bool load();
  bool is_bound() const { return bound_; }

 protected:
  void* raw() const { return function_; }

 private:
  std::u16string dll_;
  std::string name_;
  void* function_ = nullptr;
  HMODULE module_ = nullptr;
  bool bound_ = false;
};

template <typename Signature>
class func_proxy : public func_proxy_base {
 public:
  using func_proxy_base::func_proxy_base;
  // Null when missing; call only after load() answered true.
  Signature* get() { return load() ? reinterpret_cast<Signature*>(raw()) : nullptr; }
};

}  // namespace mswin
