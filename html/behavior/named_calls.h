#pragma once
// Script classes whose members run the widget's named script calls of the
// same names: `el.name(...)` and `el.xcall("name", ...)` share one
// implementation. A method passes its arguments; a property reads as the
// call without arguments and is written as the call with the new value.

#include <cstdint>

#include "tool/engine_api.h"
#include "tool/vom.h"

namespace html::behavior {

// Runs the named call `name` on the behavior behind `self` and its element;
// 0 (not answered) when the behavior or its element is gone or the call is
// not handled.
int32_t run_named_call(vom_asset_t* self, const char* name, uint32_t argc, const vorlix_value* argv,
                       vorlix_value* result);
// The setter side: the call with the value as its one argument.
int32_t set_by_named_call(vom_asset_t* self, const char* name, const vorlix_value* value);

}  // namespace html::behavior

// Member definitions for a passport; `name` must be a string literal.
#define VX_NAMED_METHOD(name, count)                                                                            \
  vom_method_def_t {                                                                                            \
    0, vorlix::name_atom(name), count,                                                                          \
        [](vom_asset_t* self, uint32_t argc, const vorlix_value* argv, vorlix_value* result) {                 \
          return ::html::behavior::run_named_call(self, name, argc, argv, result);                              \
        }                                                                                                       \
  }
// A method that runs the named call `call`, where the member and the call
// of the same name take different arguments.
#define VX_NAMED_METHOD_AS(name, call, count)                                                                   \
  vom_method_def_t {                                                                                            \
    0, vorlix::name_atom(name), count,                                                                          \
        [](vom_asset_t* self, uint32_t argc, const vorlix_value* argv, vorlix_value* result) {                 \
          return ::html::behavior::run_named_call(self, call, argc, argv, result);                              \
        }                                                                                                       \
  }
#define VX_NAMED_GETTER(name)                                                                                   \
  [](vom_asset_t* self, vorlix_value* result) { return ::html::behavior::run_named_call(self, name, 0, nullptr, result); }
#define VX_NAMED_SETTER(name)                                                                                   \
  [](vom_asset_t* self, const vorlix_value* value) { return ::html::behavior::set_by_named_call(self, name, value); }
#define VX_NAMED_PROPERTY(name) vom_property_def_t{0, vorlix::name_atom(name), VX_NAMED_GETTER(name), nullptr}
#define VX_NAMED_RW_PROPERTY(name) \
  vom_property_def_t { 0, vorlix::name_atom(name), VX_NAMED_GETTER(name), VX_NAMED_SETTER(name) }
