#pragma once
// The host-object interface of the style expression language: everything a
// compiled expression reads or changes goes through a tool::object.

#include <cstdint>

#include "tool/resource.h"
#include "tool/slice.h"
#include "tool/value.h"

namespace tool {

// An object the expression VM talks to: named values, attributes, states,
// style properties, method calls, iteration and pixel conversion. Every
// operation answers false ("not handled") unless a host overrides it. Carried
// in a value of tag 14 (see to_value / from_value).
class object : public virtual resource {
 public:
  // Receives the items of enumerate; returning false stops the walk.
  class item_visitor {
   public:
    virtual bool visit(const value& item) = 0;

   protected:
    ~item_visitor() = default;
  };

  virtual bool get_prop(wchars name, value& out) {
    (void)name, (void)out;
    return false;
  }
  virtual bool get_attr(wchars name, value& out) {
    (void)name, (void)out;
    return false;
  }
  virtual bool set_attr(wchars name, const value& v) {
    (void)name, (void)v;
    return false;
  }
  virtual bool get_style(wchars name, value& out) {
    (void)name, (void)out;
    return false;
  }
  virtual bool set_style(wchars name, const value& v) {
    (void)name, (void)v;
    return false;
  }
  virtual bool get_state(wchars name, value& out) {
    (void)name, (void)out;
    return false;
  }
  virtual bool set_state(wchars name, const value& v) {
    (void)name, (void)v;
    return false;
  }
  virtual bool call_method(wchars name, int32_t argc, const value* argv, value& out) {
    (void)name, (void)argc, (void)argv, (void)out;
    return false;
  }
  // Two value-conversion hooks no current host answers; kept for slot order.
  virtual bool convert_value(const value& in, value& out) {
    (void)in, (void)out;
    return false;
  }
  virtual bool convert_value_back(const value& in, value& out) {
    (void)in, (void)out;
    return false;
  }
  // A length (or a function value named "length") in device pixels.
  virtual bool to_pixels(const value& length, int32_t& out) {
    (void)length, (void)out;
    return false;
  }
  virtual void enumerate(item_visitor& visitor) { (void)visitor; }
  virtual bool truthy() { return true; }
  // Small integer identity of the host class (conduits answer -1).
  virtual int32_t type_tag() { return 0; }
  // The element this object stands for; adds no reference.
  virtual bool get_element(resource*& out) {
    (void)out;
    return false;
  }
  virtual bool notify(const value& v) {
    (void)v;
    return false;
  }

  // The value (tag 14) that carries this object.
  value to_value() {
    value v;
    v.set_vbase_object(static_cast<resource*>(this), 0);
    return v;
  }
  // The object a tag-14 value carries, else null.
  static object* from_value(const value& v) {
    resource* r = v.get_vbase_resource();
    return r ? dynamic_cast<object*>(r) : nullptr;
  }

 protected:
  ~object() override = default;
};

namespace eval {

// Named constants of a style set, resolved while an expression compiles.
class const_resolver {
 public:
  // False when no constant has that name; `out` is then unchanged.
  [[nodiscard]] virtual bool resolve(const char16_t* name, int32_t length, value& out) = 0;

 protected:
  ~const_resolver() = default;
};

}  // namespace eval
}  // namespace tool
