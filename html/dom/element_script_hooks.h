#pragma once
// What layout and hit testing ask of an element's script object. The
// document model does not link the script host, which installs the one
// implementation when its runtime starts; an element is asked only when
// the flag bit of the hook is set, so pages without such scripts pay a bit
// test.

#include <cstdint>

#include "gool/geom.h"

namespace tool {
class value;
}  // namespace tool

namespace html {

class element;
class view;

// flags2 bits the script host sets from the element's script object: it
// has a truthy "onsizechanging", "oncontentchange" or "isPointInside".
inline constexpr uint32_t EF2_SIZE_CHANGING_LISTENER = 0x8000000;
inline constexpr uint32_t EF2_CONTENT_CHANGE_LISTENER = 0x10000000;
inline constexpr uint32_t EF2_POINT_TEST = 0x20000000;

class element_script_hooks {
 public:
  // Layout is about to give the element a new width (`width_axis`) or
  // height of `size` device pixels.
  virtual void size_changing(view* v, element* el, bool width_axis, int32_t size) = 0;
  // Whether `p` (device pixels, the element's own space) lies inside the
  // element's shape; asked for points inside its hit box.
  virtual bool point_inside(view* v, element* el, gool::point p) = 0;
  // The element's value as its script class gives it: true when the class
  // defines "value" itself and the answer was not undefined. Elements whose
  // objects keep the built-in "value" answer false (the native value).
  virtual bool get_value(view* v, element* el, tool::value& out) = 0;
  // Gives the value to a script class that defines "value" itself; false
  // leaves it to the native routine.
  virtual bool set_value(view* v, element* el, const tool::value& val) = 0;

 protected:
  ~element_script_hooks() = default;
};

// Installed once; the object lives for the process.
void install_element_script_hooks(element_script_hooks* hooks);
element_script_hooks* installed_element_script_hooks();

// Layout is about to change the element's width (`width_axis`) or height to
// `size` device pixels: its script object hears of it when it listens.
void tell_size_changing(view* v, element* el, bool width_axis, int32_t size);

}  // namespace html
