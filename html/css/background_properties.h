#pragma once
// Readers of the background and foreground image layers (image, position,
// size, attachment, repeat, frame, colour, the shorthands with the corner
// colours) and of list-style.

#include <cstdint>
#include <optional>

#include "tool/value.h"

namespace html {

class style;
class style_value_context;
struct image_layer;
struct image_ref;
struct length_spec;

// none clears the slot; a url (a url string, url(text), or text of the form
// "url(...)") puts the image record of that URL there: the document's, which
// the context gives, else a record of its own. False for anything else, the
// slot unchanged.
[[nodiscard]] bool parse_image_ref(image_ref& slot, const tool::value& v, style_value_context* context = nullptr);
// A length (bare numbers as dips), or left/top 0%, center 50%,
// right/bottom 100%.
[[nodiscard]] bool parse_position_component(length_spec& out, const tool::value& v);
// The first value horizontal and the second vertical, swapped when the
// first is top or bottom or the second left or right.
[[nodiscard]] bool parse_position_pair(const tool::value& first, const tool::value& second, length_spec& horizontal,
                                       length_spec& vertical);
// Up to four values into the layer's left, top, right and bottom (sides not
// given are auto); `used` tells how many were taken. False leaves the layer.
[[nodiscard]] bool parse_image_position(image_layer& layer, const tool::value* values, int32_t count, int32_t& used);
// cover / contain on both axes, or a width and an optional height (else
// auto). False uses nothing.
[[nodiscard]] bool parse_image_size(const tool::value* values, int32_t count, length_spec& width,
                                    length_spec& height, int32_t& used);
// scroll 0, fixed 1, local 2.
[[nodiscard]] bool parse_image_attachment(int32_t& out, const tool::value& v);
// first 1, last and current -2, animate 0, or an integer.
[[nodiscard]] bool parse_image_frame(int32_t& out, const tool::value& v);

// The shorthands reset their layer, then take what reads from the front; a
// value that fits nothing ends the scan.
void parse_background_shorthand(style& target, const tool::value* values, int32_t count,
                                style_value_context* context = nullptr);
void parse_foreground_shorthand(style& target, const tool::value* values, int32_t count,
                                style_value_context* context = nullptr);
void parse_list_style(style& target, const tool::value* values, int32_t count, style_value_context* context = nullptr);

// The dispatcher's rows of this reader; no value for other ids.
std::optional<bool> apply_background_property(style& target, int32_t id, const tool::value* values, int32_t count,
                                              style_value_context* context = nullptr);

}  // namespace html
