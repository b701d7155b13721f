#pragma once
// Numbers of an array value as floats (the SVG dash list is read with it).
// Kept beside value.h rather than in it: few files need it.

#include <vector>

#include "tool/value.h"

namespace tool {

// For an array value each item's number (`get_double`, 0 for an item that
// is not a number) as a float, the items of nested lists in order (CSS
// reads "5, 3, 2" as a list of lists); an empty list for any other value.
std::vector<float> to_float_array(const value& v);

}  // namespace tool
