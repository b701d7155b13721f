#pragma once
// Conversion between script values and tool::value, the collection
// converters it uses, and the wrappers of engine objects.

#include <cstdint>

#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"
#include "tool/array.h"
#include "tool/value.h"

namespace html {
class document;
class element;
}  // namespace html

namespace vjs {

tool::value js_to_value(JSContext* ctx, script_value v);
// A property name's whole text as a map key (a symbol-kind string).
tool::value property_key_value(JSContext* ctx, atom name);
// Takes `v` over (it is cleared).
script_value value_to_js(JSContext* ctx, tool::value v);
// om::type_error "Array expected" for a value that is not an array.
tool::array<tool::value> js_to_array(JSContext* ctx, script_value v);
script_value array_to_js(JSContext* ctx, const tool::array<tool::value>& items);
script_value map_to_js(JSContext* ctx, const tool::value& map);
// Plain data of a script value: arrays and objects become array and map
// values, nested ones too (cycles and deep nesting end in undefined).
tool::value js_to_plain_value(JSContext* ctx, script_value v);
constexpr int32_t max_plain_depth = 256;

// Wrappers of nodes: one script object per node, kept in its script slot.
script_value element_to_js(JSContext* ctx, html::element* el);
script_value element_to_js_release(JSContext* ctx, html::element* el);
script_value document_to_js(JSContext* ctx, html::document* d);

// The Color class's maker, installed by the graphics classes; without it
// colours reach scripts as their CSS text.
using color_maker = script_value (*)(JSContext* ctx, uint32_t color_word);
void set_color_maker(color_maker maker);

// {unit, milliseconds} of a duration value ({1, 0} for other tags).
struct duration_parts_t {
  int32_t unit;
  int32_t milliseconds;
};
duration_parts_t duration_parts(const tool::value& v);

}  // namespace vjs
