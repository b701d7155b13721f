#pragma once
// Readers of gradients, shadows, filters and image transformations: the
// declared values become the value objects the computed record holds.

#include <cstdint>
#include <optional>

#include "tool/resource.h"
#include "tool/value.h"

namespace gool {
class image_filter;
}

namespace html {

class gradient;
class shadow_def;
class style;
struct gradient_point;
struct image_layer;
namespace filter_v {
class list_t;
}

// none gives the shared null gradient; linear-gradient(...) and
// radial-gradient(...) with at least three arguments a new gradient. A stop
// that does not read gives false, leaving the new gradient installed with
// the stops read so far. Other values: false, `out` unchanged.
[[nodiscard]] bool parse_gradient(tool::handle<gradient>& out, const tool::value& v);
// One value or an array of at most two: side words (after "to" the far
// side), "center" and lengths; unset components become 50%. True only when
// every item was used.
[[nodiscard]] bool parse_gradient_point(const tool::value& v, gradient_point& point);
// "circle" or "ellipse" with radii or an extent word, then "at" x y.
[[nodiscard]] bool parse_radial_shape(int32_t& shape, const tool::value& v, int32_t& extent, gradient_point& center,
                                      gradient_point& radius);
// The older form: a shape word with an optional extent word, or one or two
// radii.
[[nodiscard]] bool parse_radial_shape_old(const tool::value& v, int32_t& shape, int32_t& extent,
                                          gradient_point& radius);
[[nodiscard]] bool parse_radial_extent(const tool::value& v, int32_t& extent);

// The values of one shadow; null for none, a second inset or colour, or a
// fifth length.
tool::handle<shadow_def> parse_shadow(const tool::value* values, int32_t count);
// A comma list (the first value an array) builds a chain front to back, and
// one bad item nulls the property; otherwise one shadow of all the values.
// True when a shadow is set.
bool parse_shadow_list(tool::handle<shadow_def>& out, const tool::value* values, int32_t count);

// Validated filter functions; none gives an empty list. A value that is no
// known filter function gives false and keeps the old list.
[[nodiscard]] bool parse_filter_list(tool::handle<filter_v::list_t>& out, const tool::value* values, int32_t count);

// One image transformation function, or null after a diagnostic.
tool::handle<gool::image_filter> parse_image_transformation(const tool::value& v);
// The chain of a layer; "~" sets the layer's marker, and one bad function
// drops the chain and clears the marker.
void parse_image_transformation_list(image_layer& layer, const tool::value* values, int32_t count);

// The dispatcher's rows of this reader (text-shadow, box-shadow, filter,
// backdrop-filter, the image transformations and the gradient
// properties); no value for other ids.
std::optional<bool> apply_image_property(style& target, int32_t id, const tool::value* values, int32_t count);

}  // namespace html
