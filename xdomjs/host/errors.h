#pragma once
// The native exceptions of the script bindings. A binding throws one of the
// om::error family; the callback frame (binding.h) turns it into the
// matching script exception. exec_exception stands for a script exception
// that is already pending in the runtime.

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"
#include "tool/string.h"
#include "xdomjs/host/hvalue.h"

namespace vjs {
namespace om {

// Raises InternalError with the message.
class error {
 public:
  explicit error(const char* message) : message_(message ? message : "") {}
  error(const error&) = default;
  virtual ~error() = default;
  virtual const char* what() const { return message_.c_str(); }
  // Raises the script error in `ctx` and answers what the native function
  // returns to the engine.
  virtual script_value raise(JSContext* ctx);

 protected:
  tool::string message_;
};

class type_error : public error {
 public:
  using error::error;
  script_value raise(JSContext* ctx) override;
};

class range_error : public error {
 public:
  using error::error;
  script_value raise(JSContext* ctx) override;
};

class assertion_error : public error {
 public:
  using error::error;
  script_value raise(JSContext* ctx) override;
};

// Carries a script value instead of a message: raising answers the value
// (its reference passes to the caller) and raises nothing.
class js_error : public error {
 public:
  explicit js_error(script_value v) : error(""), value_(v) {}
  script_value raise(JSContext* ctx) override;

 private:
  hvalue value_;
};

}  // namespace om

// A script call made from native code ended in an exception, which stays
// pending in the runtime.
struct exec_exception {
  uint8_t marker = 1;
};

}  // namespace vjs
