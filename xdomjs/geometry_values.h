#pragma once
// Rect, Point and Size: immutable geometry values of scripts (floats in the
// units of whoever uses them), and the conversions through which the
// graphics and DOM bindings read them from script values and arguments.

#include "gool/geom.h"
#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

namespace vjs {

class xcontext;

// From one value; om::type_error "Cannot coerce the value to point" (size,
// rect) when it is none of the accepted forms. A Rect array holds left, top,
// right, bottom; Point and Size arrays exactly two items.
gool::pointf js_to_point(JSContext* ctx, script_value v);
gool::sizef js_to_size(JSContext* ctx, script_value v);
gool::rectf js_to_rect(JSContext* ctx, script_value v);
// From an argument list: two numbers make a point or a size, four numbers
// x, y, width and height a rectangle, two values a rectangle from a point
// and a point or a size; om::type_error "Cannot coerce paremters to rect"
// for another count.
gool::pointf args_to_point(JSContext* ctx, int argc, script_value* argv);
gool::sizef args_to_size(JSContext* ctx, int argc, script_value* argv);
gool::rectf args_to_rect(JSContext* ctx, int argc, script_value* argv);

// New objects (the exception marker when one cannot be made).
script_value rect_to_js(JSContext* ctx, const gool::rectf& r);
script_value point_to_js(JSContext* ctx, gool::pointf p);
script_value size_to_js(JSContext* ctx, gool::sizef s);

// Defines the three constructors on `holder` (the Graphics constructor).
void register_geometry_classes(xcontext& c, script_value holder);
// The smallest Graphics class (row 12 of the context set-up): a global
// "Graphics" that no script constructs, holding Rect, Point and Size until
// the drawing context takes the row over.
void register_graphics_holder(xcontext& c);

}  // namespace vjs
