/*
 * Evaluates colour function values such as rgb(), hsl(), tint() and morph() into plain colour
 * values, asking the style context for variables, nested values and the current colour. Control
 * enters at eval_color_function, which picks a branch by function name and uses small readers to
 * turn arguments into bytes, fractions or degrees. tint() and morph() first resolve their base
 * colour through base_color, which calls back into eval_color_function for a nested function.
 * rgb(), rgba() and currentcolor come back unchanged when they cannot be evaluated, while the
 * others give undefined for unusable arguments. Nothing is kept between calls.
 */
#include "html/values/color_functions.h"

#include <cmath>

#include "gool/color_spaces.h"
#include "html/values/color_value.h"
#include "html/values/length_spec.h"
#include "html/values/style_value_context.h"
#include "html/values/value_conversions.h"
#include "tool/saturate.h"

namespace html {

namespace {

// The arguments of a colour function: its items, or the items of a single
// list item, or for "a b c / alpha" the items of the pair's first list
// followed by its second item.
tool::array<tool::value> color_arguments(const tool::value& f) {
  tool::array<tool::value> args;
  int32_t n = argument_count(f);
  if (n == 1) {
    const tool::value& only = argument(f, 0);
    if (only.is_array() && only.units() == 1) {
      args.append(only.elements());
      return args;
    }
    if (only.is_array() && only.units() == 3 && only.elements()[0].is_array()) {
      args.append(only.elements()[0].elements());
      args.push(only.elements()[1]);
      return args;
    }
  }
  for (int32_t i = 0; i < n; ++i) args.push(argument(f, i));
  return args;
}

bool is_percentage(const tool::value& v) { return v.is_length() && v.units() == LU_PERCENT; }

// The payload counts thousandths of a percent, so 50000 reads as 50.0.
double percentage_of(const tool::value& v) { return double(int32_t(v.payload_int64())) / 1000.0; }

double clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

uint8_t truncated_byte(double v) {
  // The negated test also catches NaN, which must not reach the cast below.
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return uint8_t(v);
}

tool::value color_result(gool::argb c) { return color_value(c).to_value(); }

// The number reading of morph(): a percentage as n/100, a float as itself,
// anything else (integers too) 1.0.
double morph_number(const tool::value& v) {
  if (is_percentage(v)) return percentage_of(v) / 100;
  if (v.is_float()) return v.get_double(0);
  return 1.0;
}

// A change of tint(): a percentage as n/100, any number as itself.
double change_amount(const tool::value& v) {
  if (is_percentage(v)) return percentage_of(v) / 100;
  if (v.is_number()) return v.get_double(0);
  return 0;
}

// Moves x, in 0..1, towards 0 for a negative d and towards 1 for a positive one, in proportion to
// the room left: 0.8 becomes 0.6 with -0.25 and 0.9 with 0.5. With d in -1..1 the result stays in
// 0..1, so tint() needs no clamp afterwards.
double apply_change(double x, double d) {
  if (d < 0) return x * (1 + d);
  if (d > 0) return x + (1 - x) * d;
  return x;
}

// The first argument of tint() and morph(): a colour after evaluation.
bool base_color(style_value_context& context, const tool::value& arg, gool::argb& out) {
  tool::value v = context.eval_style_value(arg);
  if (v.is_color_function()) v = eval_color_function(context, v);
  // A nested function that could not be evaluated is still a function or undefined here, so it
  // fails this test and leaves `out` untouched.
  if (!v.is_color()) return false;
  out = color_value::from_value(v).to_argb();
  return true;
}

gool::hsl to_hsl(gool::argb c) { return gool::hsl::from_rgb(c.r, c.g, c.b); }

gool::argb from_hsl(const gool::hsl& h, uint8_t alpha) {
  uint8_t r, g, b;
  h.to_rgb(r, g, b);
  return gool::argb(r, g, b, alpha);
}

bool key_is(const tool::value& key, const char* name) {
  if (!key.is_string()) return false;
  tool::ustring s = key.get_string();
  return s.chars().equals(tool::wchars(tool::ustring(name).chars()));
}

// Applies the named arguments in the order written, each to the colour the previous one left.
// Every step goes back through 8-bit rgb, so a step that reaches black or grey loses the hue for
// the steps after it. One unknown key makes the whole result undefined.
tool::value eval_morph(style_value_context& context, const tool::value& f) {
  gool::argb c{};
  if (!base_color(context, argument(f, 0), c)) return tool::value();
  int32_t n = argument_count(f);
  for (int32_t i = 1; i < n; ++i) {
    const tool::value& key = argument_key(f, i);
    const tool::value& v = argument(f, i);
    // Unnamed arguments are no steps of their own; the second colour of a mix is passed over here
    // and fetched again by the "mix" step.
    if (key.is_undefined()) continue;
    if (key_is(key, "hue") || key_is(key, "rotate")) {
      // Angles arrive in radians; a plain reading counts full turns, so 0.25 is 90 degrees.
      double degrees = v.is_angle() ? v.get_double(0) * 360 / 6.2831855 : morph_number(v) * 360;
      // Reducing to less than one turn either way lets the single correction below suffice: hue
      // 300 rotated by 90 gives 390, then 30.
      degrees = std::fmod(degrees, 360.0);
      gool::hsl h = to_hsl(c);
      double hue = key_is(key, "hue") ? degrees : h.hue + degrees;
      if (hue < 0) hue += 360;
      if (hue > 360) hue -= 360;
      h.hue = float(hue);
      c = from_hsl(h, c.a);
    } else if (key_is(key, "lightness") || key_is(key, "lighten") || key_is(key, "darken")) {
      gool::hsl h = to_hsl(c);
      double x = morph_number(v);
      double l = key_is(key, "lightness") ? x : key_is(key, "lighten") ? h.lightness + x : h.lightness - x;
      h.lightness = float(clamp(l, 0, 1));
      c = from_hsl(h, c.a);
    } else if (key_is(key, "saturation") || key_is(key, "saturate") || key_is(key, "desaturate")) {
      gool::hsl h = to_hsl(c);
      double x = morph_number(v);
      double s = key_is(key, "saturation") ? x : key_is(key, "saturate") ? h.saturation + x : h.saturation - x;
      h.saturation = float(clamp(s, 0, 1));
      c = from_hsl(h, c.a);
    } else if (key_is(key, "value")) {
      gool::hsv h = gool::hsv::from_rgb(c.r, c.g, c.b);
      h.value = float(clamp(morph_number(v), 0, 1));
      uint8_t r, g, b;
      h.to_rgb(r, g, b);
      c = gool::argb(r, g, b, c.a);
    } else if (key_is(key, "opacity") || key_is(key, "opacify")) {
      int amount = 255;
      // An integer keeps the amount at 255, matching morph_number, which reads integers as 1.0.
      if (is_percentage(v) || v.is_float()) {
        double x = std::trunc(morph_number(v) * 255);
        amount = tool::saturate_cast<int>(clamp(x, -255, 255));
      }
      if (key_is(key, "opacity"))
        c.a = uint8_t(amount);  // a negative amount stores its low byte
      else
        c.a = uint8_t(clamp(double(c.a) + amount, 0, 255));
    } else if (key_is(key, "mix")) {
      gool::argb other{};
      // Mixing needs the base, an unnamed second colour and the "mix" key, hence at least three
      // arguments. If the second colour is missing or unusable, the step is skipped and the rest
      // still run.
      if (n < 3 || !argument_key(f, 1).is_undefined() || !base_color(context, argument(f, 1), other)) continue;
      c = blend_colors(c, other, clamp(morph_number(v), 0, 1));
    } else if (key_is(key, "grayscale")) {
      // The weights add up to 256, so the shift divides by their sum and white stays 255. Pure red
      // gives 77 * 255 >> 8 = 76.
      uint8_t grey = uint8_t((77 * c.r + 151 * c.g + 28 * c.b) >> 8);
      c = blend_colors(c, gool::argb(grey, grey, grey, c.a), morph_number(v));
    } else if (key_is(key, "sepia")) {
      // The red and green weights add up to more than 1, so bright colours overflow and
      // truncated_byte caps them: white becomes 255, 255, 238. Passing on c.a makes the blend take
      // its equal-alpha path, which leaves the alpha alone.
      double r = .393 * c.r + .769 * c.g + .189 * c.b;
      double g = .349 * c.r + .686 * c.g + .168 * c.b;
      double b = .272 * c.r + .534 * c.g + .131 * c.b;
      c = blend_colors(c, gool::argb(truncated_byte(r), truncated_byte(g), truncated_byte(b), c.a), morph_number(v));
    } else {
      return tool::value();
    }
  }
  return color_result(c);
}

}  // namespace

double angle_degrees(const tool::value& v, double default_value) {
  if (v.is_angle()) return v.get_double(0) * 57.2958;
  if (v.is_number()) return v.get_double(default_value);
  return default_value;
}

double fraction(const tool::value& v, double default_value) { return percent_to_fraction(v, default_value); }

// An integer is the byte itself, while a float is a share of 255: integer 1 gives 1, but 1.0 gives
// 255. Both 50% and 0.5 give 127. `out` is written only on success.
bool channel_byte(const tool::value& v, uint8_t& out) {
  if (v.is_int()) {
    // Out-of-range channels clamp: rgb(256, -1, 0) is rgb(255, 0, 0).
    const int32_t n = v.to_int();
    out = uint8_t(n < 0 ? 0 : n > 255 ? 255 : n);
    return true;
  }
  if (is_percentage(v)) {
    out = truncated_byte(percentage_of(v) / 100 * 255);
    return true;
  }
  if (v.is_float()) {
    out = truncated_byte(v.get_double(0) * 255);
    return true;
  }
  return false;
}

bool alpha_byte(const tool::value& v, uint8_t& out) {
  if (v.is_int()) {
    out = uint8_t(256 - (v.to_int() & 0xFF));
    return true;
  }
  return channel_byte(v, out);
}

tool::value make_currentcolor_value() {
  return tool::value::from_function(new tool::function_value(tool::ustring(u"currentcolor")));
}

tool::value eval_color_function(style_value_context& context, const tool::value& v) {
  if (!v.is_function()) return v;
  if (v.is_function_named("rgb") || v.is_function_named("rgba")) {
    tool::array<tool::value> args = color_arguments(v);
    uint8_t r, g, b, a = 255;
    if (args.length() < 3 || !channel_byte(args[0], r) || !channel_byte(args[1], g) || !channel_byte(args[2], b))
      return v;
    if (args.length() == 4 && !alpha_byte(args[3], a)) return v;
    return color_result(gool::argb(r, g, b, a));
  }
  if (v.is_function_named("color")) {
    const tool::value& name = argument(v, 0);
    if (!name.is_string()) return tool::value();
    tool::ustring text = name.get_string();
    tool::wchars n = text.chars();
    // The variable is looked up without its leading "--", so both spellings find the same one. `n`
    // points into `text`, which has to outlive the lookup.
    if (n.size() >= 2 && n[0] == u'-' && n[1] == u'-') n = n.substr(2);
    tool::value out;
    if (context.get_css_variable(n, out)) return out;
    // The fallback is handed back as written, without being evaluated here.
    return argument_count(v) > 1 ? argument(v, 1) : tool::value();
  }
  if (v.is_function_named("currentcolor")) {
    color_value c;
    // Without a current colour the value stays a function, which resolve_color then turns into
    // transparent white.
    if (!context.current_color(c)) return v;
    return c.to_value();
  }
  bool is_hsl = v.is_function_named("hsl");
  if (is_hsl || v.is_function_named("hsv")) {
    tool::array<tool::value> args = color_arguments(v);
    if (args.length() != 3 && args.length() != 4) return tool::value();
    // The hue is clamped, not wrapped: 400 becomes 360. Unreadable hue, second or third arguments
    // count as 0, but an unreadable alpha rejects the whole function.
    double hue = clamp(angle_degrees(args[0], 0), 0, 360);
    double second = clamp(fraction(args[1], 0), 0, 1);
    double third = clamp(fraction(args[2], 0), 0, 1);
    uint8_t a = 255;
    if (args.length() == 4 && !alpha_byte(args[3], a)) return tool::value();
    uint8_t r, g, b;
    if (is_hsl)
      gool::hsl{float(hue), float(second), float(third)}.to_rgb(r, g, b);
    else
      gool::hsv(float(hue), float(second), float(third)).to_rgb(r, g, b);
    return color_result(gool::argb(r, g, b, a));
  }
  if (v.is_function_named("tint")) {
    gool::argb c{};
    if (argument_count(v) < 2 || !base_color(context, argument(v, 0), c)) return tool::value();
    gool::hsl h = to_hsl(c);
    double lightness = clamp(change_amount(argument(v, 1)), -1, 1);
    double saturation = argument_count(v) > 2 ? clamp(change_amount(argument(v, 2)), -1, 1) : 0;
    h.lightness = float(apply_change(h.lightness, lightness));
    h.saturation = float(apply_change(h.saturation, saturation));
    // The result is opaque whatever alpha the base colour had.
    return color_result(from_hsl(h, 255));
  }
  if (v.is_function_named("morph")) return eval_morph(context, v);
  return tool::value();
}

gool::argb resolve_color(style_value_context& context, const tool::value& v) {
  tool::value c = v.is_color_function() ? eval_color_function(context, v) : v;
  return color_value::from_value(c).to_argb();
}

gool::argb blend_colors(gool::argb c1, gool::argb c2, double t) {
  // `t` may lie far outside 0..1 (eased transitions, morphs): the sum
  // saturates and `byte` clamps it.
  auto mix = [t](int a, int b) { return tool::saturate_cast<int>(a + (b - a) * t); };
  auto byte = [](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
  // Equal alphas need no premultiplying, and this path keeps the alpha exact. It truncates each
  // channel: 0 to 255 at 0.5 gives 127.
  if (c1.a == c2.a)
    return gool::argb(byte(mix(c1.r, c2.r)), byte(mix(c1.g, c2.g)), byte(mix(c1.b, c2.b)), c1.a);
  if (c1.r == c2.r && c1.g == c2.g && c1.b == c2.b) return gool::argb(c1.r, c1.g, c1.b, byte(mix(c1.a, c2.a)));
  // Weighting channels by alpha keeps a transparent colour from tinting the mix: opaque red
  // halfway to transparent white gives 127, 0, 0 at alpha 127, which un-premultiplies to a red
  // without white in it.
  gool::argb p = c1.premultiplied(), q = c2.premultiplied();
  gool::argb out(byte(mix(p.r, q.r)), byte(mix(p.g, q.g)), byte(mix(p.b, q.b)), byte(mix(p.a, q.a)));
  if (out.a == 255) return out;
  return out.unpremultiplied();
}

}  // namespace html
