#pragma once
// "NativeFunctor": the script class through which a native function held
// by a tool::value reaches scripts as a callable object.

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

namespace tool {
class native_functor_holder;
}

namespace vjs {

class xcontext;

void register_native_functor_class(xcontext& c);
// A new NativeFunctor object holding a reference on `f` (null for none).
script_value native_functor_to_js(JSContext* ctx, tool::native_functor_holder* f);
// The holder behind a NativeFunctor object, else null.
tool::native_functor_holder* native_functor_of(script_value v);

}  // namespace vjs
