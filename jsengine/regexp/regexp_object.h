#pragma once

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/value.h"

// The script-visible RegExp: objects of class 18 holding their source text
// and their compiled program (an 8-bit string of the program bytes, shared by
// copies), the constructor and RegExp.prototype.
namespace vjs {

// The class data of a RegExp object; both strings are owned.
struct regexp_data {
  JSString* pattern;
  JSString* program;
};

// Creates RegExp.prototype and the global constructor, and installs
// `compile_regexp` as the context's compile hook. 0 or -1.
[[nodiscard]] int register_regexp(JSContext* ctx);

// Compiles `pattern` with the flags text `flags` (undefined: none); both are
// consumed. The program as an 8-bit string, or the exception marker
// (SyntaxError "invalid regular expression flags" or the compiler's message).
script_value compile_regexp(JSContext* ctx, script_value pattern, script_value flags);

// A new RegExp object whose prototype comes from `constructor` (undefined:
// RegExp.prototype); `pattern` and `program` are consumed and must be strings
// (TypeError "string expected").
script_value regexp_create(JSContext* ctx, script_value constructor, script_value pattern, script_value program);

// The class data of a RegExp object, else null (raising the class-mismatch
// TypeError when `raise`).
regexp_data* regexp_record(JSContext* ctx, script_value v, bool raise);

// IsRegExp: 1, 0, or -1 after an exception.
int is_regexp(JSContext* ctx, script_value v);

// RegExpExec: the object's own exec when callable (its result must be an
// object or null), else the built-in exec. `string` is not consumed.
script_value regexp_exec_method(JSContext* ctx, script_value regexp, script_value string);

// The finalizer of class 18 (its strings are counted, not collected), and
// the handlers of class 47.
void free_regexp(JSRuntime* rt, script_value object);
void free_regexp_string_iterator(JSRuntime* rt, script_value object);
void mark_regexp_string_iterator(JSRuntime* rt, script_value object, mark_func mark);

}  // namespace vjs
