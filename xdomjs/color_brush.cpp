// Graphics.Color (a colour word in the object's slot) and Graphics.Brush
// (a counted engine brush), with the colour conversion every graphics
// binding uses.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "gool/brush.h"
#include "gool/color_spaces.h"
#include "html/values/color_value.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "xdomjs/graphics_classes.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/value_conversion.h"

namespace vjs {

namespace {

// Both ids stay zero until register_color_classes fills them; color_word_of and js_to_brush test
// for that before using them.
uint32_t color_class = 0;
uint32_t brush_class = 0;

// Not enumerable, so the channel getters stay out of for-in loops over a Color.
constexpr uint8_t accessor = property_configurable;

// The colour word of a Color object; false for other values.
bool color_word_of(script_value v, uint32_t& word) {
  if (!color_class || !value_is_object(v)) return false;
  // The slot holds the colour itself, so a zero word looks like a null pointer. The class id
  // therefore decides whether this is a Color, never the pointer.
  void* opaque = nullptr;
  if (get_opaque_any(v, &opaque) != color_class) return false;
  word = uint32_t(reinterpret_cast<uintptr_t>(opaque));
  return true;
}

// The 32-bit word is stored in the pointer slot with no allocation, which is why Color is
// registered without a finalizer.
script_value make_color(JSContext* ctx, uint32_t word, script_value new_target) {
  return create_host_object(ctx, color_class, reinterpret_cast<void*>(uintptr_t(word)), new_target);
}

// x x 255 + 0.5, its integer part's low byte (no clamping).
uint8_t rounded_fraction(double x) { return uint8_t(int64_t(x * 255.0 + 0.5)); }
// Drops the fraction where rounded_fraction rounds: 0.5 gives 127.5 and so 127 here, but 128
// there.
uint8_t truncated_fraction(double x) { return uint8_t(int64_t(x * 255.0)); }

// A missing argument counts as 0; a present one is converted and can throw.
double number_arg(JSContext* ctx, int argc, script_value* argv, int i) {
  return i < argc ? js_to_double(ctx, argv[i]) : 0.0;
}

// The optional alpha fraction of rgb, hsv and hsl: 255 unless a number.
uint8_t alpha_fraction(JSContext* ctx, int argc, script_value* argv, int i) {
  if (i >= argc || !value_is_number(argv[i])) return 255;
  return truncated_fraction(js_to_double(ctx, argv[i]));
}

// Goes through js_to_color, so a string or number used as receiver is converted too, and any other
// value throws.
gool::argb this_color(xcontext& c, script_value this_value) { return js_to_color(c.ctx, this_value); }

// One argument is converted like any colour value, three or four are channel fractions, and any
// other count gives opaque black. For (1, 0.5, 0) the sums are 255.5, 128 and 0.5, stored as 255,
// 128 and 0.
script_value color_construct(JSContext* ctx, script_value new_target, int argc, script_value* argv) {
  // js_to_color throws C++ exceptions and the engine calls this function directly, so the body
  // runs inside guarded_call.
  return guarded_call(ctx, [&] {
    gool::argb color(0, 0, 0, 255);
    if (argc == 1) {
      color = js_to_color(ctx, argv[0]);
    } else if (argc == 3 || argc == 4) {
      color = gool::argb(rounded_fraction(js_to_double(ctx, argv[0])), rounded_fraction(js_to_double(ctx, argv[1])),
                         rounded_fraction(js_to_double(ctx, argv[2])),
                         argc == 4 ? rounded_fraction(js_to_double(ctx, argv[3])) : 255);
    }
    return make_color(ctx, color.to_colorref(), new_target);
  });
}

// Format names are case-sensitive: upper case gives hex, lower case the functional form. Without a
// format, alpha is written only when it is not 255. For channels 255, 128, 0 and alpha 127 the
// default is "#ff80007f", and "rgba" gives "rgba(255,128,0,0.498039)".
script_value color_to_string(xcontext& c, script_value this_value, int argc, script_value* argv) {
  const gool::argb k = this_color(c, this_value);
  const tool::string format = argc > 0 ? js_to_string(c.ctx, argv[0]) : tool::string();
  const std::string_view f(format.c_str());
  // Starts empty, which is also the result for an unknown format name. The longest output,
  // "rgba(255,255,255,1.000000)", has 26 characters.
  char text[64] = "";
  if (f.empty())
    k.a == 255 ? std::snprintf(text, sizeof text, "#%02x%02x%02x", k.r, k.g, k.b)
               : std::snprintf(text, sizeof text, "#%02x%02x%02x%02x", k.r, k.g, k.b, k.a);
  else if (f == "RGB") std::snprintf(text, sizeof text, "#%02x%02x%02x", k.r, k.g, k.b);
  else if (f == "RGBA") std::snprintf(text, sizeof text, "#%02x%02x%02x%02x", k.r, k.g, k.b, k.a);
  else if (f == "rgb") std::snprintf(text, sizeof text, "rgb(%d,%d,%d)", k.r, k.g, k.b);
  else if (f == "rgba") std::snprintf(text, sizeof text, "rgba(%d,%d,%d,%f)", k.r, k.g, k.b, k.a / 255.0);
  return string_to_js(c.ctx, tool::chars::from_cstr(text));
}

// The word is returned as a signed number, so one with its top bit set comes out negative.
// js_to_color casts it back to unsigned, so the number still converts to the same colour.
script_value color_value_of(xcontext& c, script_value this_value, int, script_value*) {
  return value_from_int32(int32_t(this_color(c, this_value).to_colorref()));
}

// One body serves all eight channel getters: Channel picks red, green, blue or alpha by 0 to 3,
// and Fraction chooses between 0..1 and 0..255. A stored 128 reads as 128 or as about 0.502.
template <int Channel, bool Fraction>
script_value color_channel(xcontext& c, script_value this_value) {
  const gool::argb k = this_color(c, this_value);
  const uint8_t v = Channel == 0 ? k.r : Channel == 1 ? k.g : Channel == 2 ? k.b : k.a;
  return Fraction ? double_to_js(v / 255.0) : value_from_int32(v);
}

// Values are narrowed to float first, so script sees them with float precision.
script_value four_numbers(xcontext& c, double a, double b, double d, double e) {
  const float values[4] = {float(a), float(b), float(d), float(e)};
  return c.floats_to_js_array(values, 4);
}

// Returns four numbers, the last being alpha as a fraction, because the hsv conversion itself
// knows only red, green and blue.
script_value color_hsv(xcontext& c, script_value this_value) {
  const gool::argb k = this_color(c, this_value);
  const gool::hsv h = gool::hsv::from_rgb(k.r, k.g, k.b);
  return four_numbers(c, h.hue, h.saturation, h.value, k.a / 255.0);
}

script_value color_hsl(xcontext& c, script_value this_value) {
  const gool::argb k = this_color(c, this_value);
  const gool::hsl h = gool::hsl::from_rgb(k.r, k.g, k.b);
  return four_numbers(c, h.hue, h.saturation, h.lightness, k.a / 255.0);
}

// Truncates where the constructor rounds, so Color.rgb(0.5, 0, 0) has red 127 and new Color(0.5,
// 0, 0) has 128. Keep the two apart when changing either.
script_value color_static_rgb(xcontext& c, script_value, int argc, script_value* argv) {
  const gool::argb k(truncated_fraction(number_arg(c.ctx, argc, argv, 0)),
                     truncated_fraction(number_arg(c.ctx, argc, argv, 1)),
                     truncated_fraction(number_arg(c.ctx, argc, argv, 2)), alpha_fraction(c.ctx, argc, argv, 3));
  return color_to_js(c.ctx, k);
}

// Channels are whole numbers cut to their low byte, not clamped: 256 becomes 0 and 300 becomes 44.
script_value color_static_RGB(xcontext& c, script_value, int argc, script_value* argv) {
  auto channel = [&](int i) { return i < argc ? uint8_t(js_to_int(c.ctx, argv[i])) : uint8_t(0); };
  uint8_t alpha = 255;
  if (argc > 3) {
    // A result of -2 makes the colour fully transparent, while -1 and 0x80000000 leave it opaque.
    // Anything else is cut to its low byte.
    const int32_t a = js_to_int_or_none(c.ctx, argv[3]);
    if (a == -2) alpha = 0;
    else if (a != int32_t(0x80000000) && a != -1) alpha = uint8_t(a);
  }
  return color_to_js(c.ctx, gool::argb(channel(0), channel(1), channel(2), alpha));
}

// Out-of-range input is clamped, not wrapped: a hue of 400 becomes 359.99, not 40. The upper limit
// keeps the hue below a full turn.
script_value color_static_hsv(xcontext& c, script_value, int argc, script_value* argv) {
  const float h = std::clamp(float(number_arg(c.ctx, argc, argv, 0)), 0.0f, 359.99f);
  const float s = std::clamp(float(number_arg(c.ctx, argc, argv, 1)), 0.0f, 1.0f);
  const float v = std::clamp(float(number_arg(c.ctx, argc, argv, 2)), 0.0f, 1.0f);
  // Alpha is set up front because to_rgb below writes only the three colour channels in place.
  gool::argb k(0, 0, 0, alpha_fraction(c.ctx, argc, argv, 3));
  gool::hsv(h, s, v).to_rgb(k.r, k.g, k.b);
  return color_to_js(c.ctx, k);
}

// The three numbers reach gool::hsl as given; unlike the hsv factory, this one does no clamping of
// its own.
script_value color_static_hsl(xcontext& c, script_value, int argc, script_value* argv) {
  gool::hsl h;
  h.hue = float(number_arg(c.ctx, argc, argv, 0));
  h.saturation = float(number_arg(c.ctx, argc, argv, 1));
  h.lightness = float(number_arg(c.ctx, argc, argv, 2));
  gool::argb k(0, 0, 0, alpha_fraction(c.ctx, argc, argv, 3));
  h.to_rgb(k.r, k.g, k.b);
  return color_to_js(c.ctx, k);
}

// A missing colour counts as opaque black and a missing position as 0.
script_value color_static_morph(xcontext& c, script_value, int argc, script_value* argv) {
  const gool::argb black(0, 0, 0, 255);
  const gool::argb a = argc > 0 ? js_to_color(c.ctx, argv[0]) : black;
  const gool::argb b = argc > 1 ? js_to_color(c.ctx, argv[1]) : black;
  double t = argc > 2 ? js_to_double(c.ctx, argv[2]) : 0.0;
  // NaN has to be caught before the clamp: it compares false with both limits, so std::clamp would
  // pass it through to the blend.
  t = std::isnan(t) ? 0.0 : std::clamp(t, 0.0, 1.0);
  const html::color_value mixed = html::color_value::blend(html::color_value(a), html::color_value(b), t);
  return color_to_js(c.ctx, mixed.to_argb());
}

// ---- Brush ----

void finalize_brush(JSRuntime*, script_value o) {
  // Releases the reference the script wrapper held; the native brush lives on if something else
  // still holds one.
  if (auto* b = static_cast<gool::brush*>(get_opaque(o, brush_class))) b->release();
}

// Always raises, so script gets brushes only through the static factories, and a wrapper never
// lacks its native brush.
script_value brush_construct(JSContext* ctx, script_value, int, script_value*) {
  return raise_type_error(ctx, "brushes are made by the Brush factories");
}

// Missing arguments mean position 0 and opaque black. The stop changes the native brush in place,
// so every wrapper of that brush sees it.
script_value brush_add_color_stop(xcontext& c, script_value this_value, int argc, script_value* argv) {
  gool::brush* b = js_to_brush(this_value);
  if (!b) throw om::type_error("Brush expected");
  const gool::argb color = argc >= 2 ? js_to_color(c.ctx, argv[1]) : gool::argb(0, 0, 0, 255);
  const float position = argc > 0 ? float(js_to_double(c.ctx, argv[0])) : 0.0f;
  // Must come before the cast below: solid and tile brushes have no stops, and treating one as a
  // gradient_brush would be undefined behaviour.
  if (!b->is_gradient()) throw om::type_error("not a gradient brush");
  static_cast<gool::gradient_brush*>(b)->add_stop(position, color);
  // Hands back the same native brush so that script can chain calls.
  return brush_to_js(c.ctx, b);
}

// The handle owns the new brush until the wrapper has its own reference. If wrapping fails,
// leaving the function frees the brush.
script_value adopt_brush(JSContext* ctx, gool::brush* made) {
  tool::handle<gool::brush> hold(made);
  return brush_to_js(ctx, hold.ptr());
}

// Missing coordinates count as 0, as number_arg does for each factory that uses it.
script_value brush_linear(xcontext& c, script_value, int argc, script_value* argv) {
  auto n = [&](int i) { return float(number_arg(c.ctx, argc, argv, i)); };
  return adopt_brush(c.ctx, new gool::linear_brush(n(0), n(1), n(2), n(3)));
}

// The third argument is passed twice, so both values stay equal, and the last two parameters are
// fixed at 0.
script_value brush_radial(xcontext& c, script_value, int argc, script_value* argv) {
  auto n = [&](int i) { return float(number_arg(c.ctx, argc, argv, i)); };
  return adopt_brush(c.ctx, new gool::radial_brush(n(0), n(1), n(2), n(2), 0, 0));
}

script_value brush_solid(xcontext& c, script_value, int argc, script_value* argv) {
  const gool::argb color = argc > 0 ? js_to_color(c.ctx, argv[0]) : gool::argb(0, 0, 0, 255);
  return adopt_brush(c.ctx, new gool::solid_brush(color));
}

script_value brush_tile(xcontext& c, script_value, int argc, script_value* argv) {
  return adopt_brush(c.ctx, new gool::tile_brush(js_to_image(arg(argc, argv, 0))));
}

// Lower-case names give fractions and upper-case names give bytes. There are no setters, so a
// Color keeps the word it was made with.
const function_list_entry color_members[] = {
    list_entry_string("[Symbol.toStringTag]", "Graphics.Color", property_configurable),
    list_entry_function("toString", native_entry<color_to_string>, 1),
    list_entry_function("valueOf", native_entry<color_value_of>, 0),
    list_entry_getset("r", getter_entry<color_channel<0, true>>, nullptr, accessor),
    list_entry_getset("g", getter_entry<color_channel<1, true>>, nullptr, accessor),
    list_entry_getset("b", getter_entry<color_channel<2, true>>, nullptr, accessor),
    list_entry_getset("a", getter_entry<color_channel<3, true>>, nullptr, accessor),
    list_entry_getset("R", getter_entry<color_channel<0, false>>, nullptr, accessor),
    list_entry_getset("G", getter_entry<color_channel<1, false>>, nullptr, accessor),
    list_entry_getset("B", getter_entry<color_channel<2, false>>, nullptr, accessor),
    list_entry_getset("A", getter_entry<color_channel<3, false>>, nullptr, accessor),
    list_entry_getset("hsv", getter_entry<color_hsv>, nullptr, accessor),
    list_entry_getset("hsl", getter_entry<color_hsl>, nullptr, accessor),
};

// "rgb" and "RGB" differ only by case but take different units, fractions and bytes.
const function_list_entry color_statics[] = {
    list_entry_function("rgb", native_entry<color_static_rgb>, 4),
    list_entry_function("RGB", native_entry<color_static_RGB>, 4),
    list_entry_function("hsv", native_entry<color_static_hsv>, 4),
    list_entry_function("hsl", native_entry<color_static_hsl>, 4),
    list_entry_function("morph", native_entry<color_static_morph>, 3),
};

const function_list_entry brush_members[] = {
    list_entry_string("[Symbol.toStringTag]", "Brush", property_configurable),
    list_entry_function("addColorStop", native_entry<brush_add_color_stop>, 2),
};

const function_list_entry brush_statics[] = {
    list_entry_function("createLinearGradient", native_entry<brush_linear>, 4),
    list_entry_function("createRadialGradient", native_entry<brush_radial>, 3),
    list_entry_function("createSolid", native_entry<brush_solid>, 1),
    list_entry_function("createTile", native_entry<brush_tile>, 1),
};

// Fits the signature set_color_maker expects: the engine has only a word and no new_target.
script_value make_color_for_engine(JSContext* ctx, uint32_t word) { return make_color(ctx, word, value_undefined); }

}  // namespace

// Tries a Color object, then a string, then a number, and throws for the rest. Numbers are read as
// the same word that valueOf returns. Text that does not parse is not reported here;
// js_to_set_color reports it.
gool::argb js_to_color(JSContext* ctx, script_value v) {
  uint32_t word = 0;
  if (color_word_of(v, word)) return gool::argb::from_colorref(word);
  if (value_is_string(v)) {
    const tool::string text = js_to_string(ctx, v);
    return html::color_value::parse(text.c_str(), int(text.length())).to_argb();
  }
  if (value_is_number(v)) return gool::argb::from_colorref(uint32_t(js_to_int(ctx, v)));
  throw om::type_error("Cannot coerce value to color");
}

// For callers that accept "no colour": where js_to_color throws, this returns a default
// color_value. Numbers become literals here and do not go through gool::argb.
html::color_value js_to_color_or_none(JSContext* ctx, script_value v) {
  gool::argb color;
  if (js_to_set_color(ctx, v, color)) return html::color_value(color);
  if (value_is_number(v)) return html::color_value::literal(uint32_t(js_to_int(ctx, v)));
  return html::color_value();
}

// Writes out only when it returns true, so a caller can preset a default and ignore a failure.
// Numbers are refused, which lets js_to_color_or_none treat them separately.
bool js_to_set_color(JSContext* ctx, script_value v, gool::argb& out) {
  uint32_t word = 0;
  if (color_word_of(v, word)) return out = gool::argb::from_colorref(word), true;
  if (!value_is_string(v)) return false;
  const tool::string text = js_to_string(ctx, v);
  const html::color_value parsed = html::color_value::parse(text.c_str(), int(text.length()));
  if (parsed.is_undefined()) return false;
  out = parsed.to_argb();
  return true;
}

bool is_color_object(script_value v) {
  uint32_t word = 0;
  return color_word_of(v, word);
}

script_value color_to_js(JSContext* ctx, gool::argb color) {
  return make_color(ctx, color.to_colorref(), value_undefined);
}

// The wrapper's reference is the one finalize_brush releases.
script_value brush_to_js(JSContext* ctx, gool::brush* b) { return wrap_counted(ctx, brush_class, b); }

// Returns a borrowed pointer, valid while something holds the brush, or null for a value of
// another class. Callers must test it, as brush_add_color_stop does.
gool::brush* js_to_brush(script_value v) {
  return brush_class ? static_cast<gool::brush*>(get_opaque(v, brush_class)) : nullptr;
}

// The two registrations are independent: if Color fails, its exception is taken and dropped, and
// Brush is still registered.
void register_color_classes(xcontext& c, script_value holder) {
  const script_value color_proto = register_host_class(
      c.ctx,
      {&color_class, "Color", nullptr, color_members, int(std::size(color_members)), color_construct, 4,
       color_statics, int(std::size(color_statics)), call_kind_constructor_or_func},
      value_undefined, holder);
  if (value_is_exception(color_proto)) {
    release_value(c.ctx, take_exception(c.ctx));
  } else {
    release_value(c.ctx, color_proto);
    // Color is a global as well.
    const script_value ctor = get_property_named(c.ctx, holder, "Color");
    // The define call takes over ctor, so it is released by hand only on the other branch.
    if (value_is_object(ctor))
      (void)define_property_value_named(c.ctx, c.ctx->global_object, "Color", ctor, property_configurable);
    else
      release_value(c.ctx, ctor);
    // Installed only after Color registered, because the maker creates objects with color_class.
    set_color_maker(make_color_for_engine);
  }
  register_nested_class(c,
                        {&brush_class, "Brush", finalize_brush, brush_members, int(std::size(brush_members)),
                         brush_construct, 2, brush_statics, int(std::size(brush_statics))},
                        holder);
}

}  // namespace vjs
