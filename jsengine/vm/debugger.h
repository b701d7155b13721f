#pragma once

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

// Frame inspection for an attached debugger and the class-name helpers of the
// storage layer. Level and index 0 are the innermost frame.
namespace vjs {

struct debug_frame_record {
  bool is_native;
  script_value function_name;  // new reference
  int first_line;
  script_value file_name;  // new reference; undefined when unknown
  int current_line;        // -1 when unknown
};

// A plain object with "<exception>" (level 0, when an exception is pending),
// "this" (unless the global object) and the frame's initialised arguments
// and variables by name.
script_value debug_frame_variables(JSContext* ctx, int level);
// A plain object with the frame's initialised closure variables by name.
script_value debug_frame_closure_variables(JSContext* ctx, int level);
// An array of {id, name, filename, lineno} per frame, innermost first; `pc`
// (may be null) is the innermost frame's position.
script_value debug_backtrace(JSContext* ctx, const uint8_t* pc);
int debug_stack_depth(JSContext* ctx);
// Fills `out` for frame `index` (release its two values); the count of frames
// walked, 0 when there is none.
int debug_frame_info(JSContext* ctx, int index, debug_frame_record* out);
// "name" of a script constructor, else undefined.
script_value constructor_function_name(JSContext* ctx, script_value v);
// undefined for a direct instance of Object, else the constructor's name.
script_value object_class_name(JSContext* ctx, script_value object);

}  // namespace vjs
