// Length: a CSS length for scripts.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/style.h"
#include "html/values/length_spec.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "tool/utf8.h"
#include "tool/value.h"
#include "xdomjs/dom_classes.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/units.h"

namespace vjs {

namespace {

// Zero until register_length_class has run; length_of relies on that.
uint32_t length_class = 0;

// Each script object owns its length_spec, made with new by the constructor or length_to_js.
void finalize_length(JSRuntime*, script_value object) {
  delete static_cast<html::length_spec*>(get_opaque(object, length_class));
}

// Only a missing argument counts as 0; one that is present, even undefined, goes through the
// script's number conversion.
double number_or_zero(JSContext* ctx, int argc, script_value* argv, int i) {
  return i < argc ? js_to_double(ctx, argv[i]) : 0.0;
}

// Turns the engine's exception value into the C++ exception, leaving the script error pending.
script_value checked(script_value v) {
  if (value_is_exception(v)) throw exec_exception();
  return v;
}

// The default font size of text outside any style: 12pt.
constexpr int32_t default_font_points = 12000;

// The length in device pixels against the context's document and view.
int32_t to_pixels(xcontext& c, const html::length_spec& l, html::element* el = nullptr) {
  // `el`, when given, replaces the document as the source of the font size and content box.
  // Without a base whose used style sets a font size, 12pt is used; without a view or base, the
  // box stays at its default.
  html::view* v = c.get_view();
  html::element* base = el ? el : c.get_document();
  html::length_spec font(html::LU_PT, default_font_points);
  if (base && !base->used_style.is_null() && base->used_style->character.font_size.is_set())
    font = base->used_style->character.font_size;
  gool::rect box;
  if (base && v) box = base->content_box(v, 0);
  return l.to_pixels(font, box.width(), box.height(), v);
}

// For example, 150 device pixels at 144 per inch are 150 * 96 / 144 = 100 dips. Without a view the
// density is taken as 96, which leaves the number unchanged.
double to_dips(xcontext& c, int32_t pixels) {
  html::view* v = c.get_view();
  const double ppi = v ? double(v->pixels_per_inch().x) : 96.0;
  return ppi > 0 ? pixels * 96.0 / ppi : double(pixels);
}

// Copies the length and replaces only its number. Lengths store thousandths, so 1.5 is kept as
// 1500; callers pass the plain number.
html::length_spec with_number(const html::length_spec& l, double number) {
  html::length_spec r = l;
  r.value = tool::to_fixed_1000(number);
  return r;
}

// The unit names the CSS parser accepts after a number; the empty name is
// ppx (the reader's bare number). False for any other name.
bool parse_unit(const char* name, html::length_spec& out) {
  // The numbers are unit codes and must agree with those in length_statics. Names match exactly,
  // including case.
  static const struct {
    const char* name;
    int32_t unit;
  } units[] = {{"", 23},   {"px", 7},   {"ppx", 23}, {"dip", 13}, {"pt", 11},   {"em", 1},    {"ch", 24},
               {"rem", 22}, {"ex", 2},   {"in", 8},   {"cm", 9},   {"mm", 10},   {"pc", 12},   {"pct", 3},
               {"%", 3},    {"vw", 18},  {"vh", 19},  {"vmin", 20}, {"vmax", 21}, {"fx", 4},   {"fr", 4},
               {"*", 4}};
  for (const auto& u : units) {
    if (std::strcmp(name, u.name) != 0) continue;
    // The 1 is only a placeholder to set the unit; the constructor then puts in the real quantity
    // with with_number.
    out.set_number(u.unit, 1);
    return true;
  }
  return false;
}

// ---- members ----

script_value length_constructor(JSContext* ctx, script_value new_target, int argc, script_value* argv) {
  return guarded_call(ctx, [&] {
    if (argc != 2) throw om::type_error("wrong constructor parameters");
    const double quantity = js_to_double(ctx, argv[0]);
    const tool::string unit = js_to_string(ctx, argv[1]);
    html::length_spec parsed;
    if (!parse_unit(unit.c_str(), parsed)) {
      char message[160];
      // A long unit name is cut to fit the buffer.
      std::snprintf(message, sizeof message, "unknown length unit: %s", unit.c_str());
      throw om::type_error(message);
    }
    auto* l = new html::length_spec(with_number(parsed, quantity));
    const script_value o = create_host_object(ctx, length_class, l, new_target);
    // The object takes ownership only when it was created; otherwise no finalizer will run for
    // `l`, so it is deleted here.
    if (value_is_exception(o)) delete l;
    return o;
  });
}

// One body serves all the static makers: `unit` is the magic number of the table entry that was
// called. Without an argument the length is 0 of that unit.
script_value length_make_static(xcontext& c, script_value, int argc, script_value* argv, int unit) {
  html::length_spec l;
  l.set_number(unit, number_or_zero(c.ctx, argc, argv, 0));
  return length_to_js(c.ctx, l);
}

// Blends from `a` to `b` by `t`. Equal units are mixed directly and keep their unit; different
// ones are resolved to pixels, and the result is in px. The optional fourth argument is the
// element that relative units are resolved against.
script_value length_morph(xcontext& c, script_value, int argc, script_value* argv) {
  const html::length_spec a = argc > 0 ? js_to_length(c.ctx, argv[0]) : html::length_spec();
  const html::length_spec b = argc > 1 ? js_to_length(c.ctx, argv[1]) : html::length_spec();
  double t = number_or_zero(c.ctx, argc, argv, 2);
  // `t` is clamped to 0..1, so the result does not overshoot either end. NaN is handled first,
  // because fmax would drop it silently.
  t = std::isnan(t) ? 0 : std::fmin(1.0, std::fmax(0.0, t));
  html::element* el = argc > 3 && !value_is_undefined(argv[3]) ? js_to_element(c.ctx, argv[3]) : nullptr;
  if (a.unit == b.unit && a.unit != html::LU_NONE) {
    html::length_spec r = a;
    // The stored values are thousandths: from 10px to 20px at t = 0.25, (10000 + 10000 * 0.25) /
    // 1000 = 12.5, stored again as 12500.
    r.value = tool::to_fixed_1000((a.value + (b.value - a.value) * t) / 1000.0);
    return length_to_js(c.ctx, r);
  }
  // Two empty lengths share LU_NONE, which the branch above excludes, so they end here too and
  // give undefined.
  if (a.is_empty() || b.is_empty()) return value_undefined;
  // Different units meet as device pixels of the element.
  const int32_t pa = to_pixels(c, a, el);
  const int32_t pb = to_pixels(c, b, el);
  html::length_spec r;
  r.set_number(html::LU_PX, pa + (pb - pa) * t);
  return length_to_js(c.ctx, r);
}

script_value length_to_string(xcontext& c, script_value this_value, int, script_value*) {
  const html::length_spec l = js_to_length(c.ctx, this_value);
  return wstring_to_js(c.ctx, l.to_css_text().chars());
}

script_value length_value_of(xcontext& c, script_value this_value, int, script_value*) {
  // Passes through whole device pixels, so parts smaller than one pixel do not survive. The result
  // depends on the document and view at the time of the call.
  return encode_number(to_dips(c, to_pixels(c, js_to_length(c.ctx, this_value))));
}

script_value length_units_getter(xcontext& c, script_value this_value) {
  return string_to_js(c.ctx, js_to_length(c.ctx, this_value).unit_text().chars());
}

script_value length_quantity_getter(xcontext& c, script_value this_value) {
  // Undoes the thousandths: a stored 12500 reads as 12.5.
  return encode_number(js_to_length(c.ctx, this_value).value / 1000.0);
}

// Used as the magic numbers in length_operators and as the cases in length_operator, so a new
// operator needs an entry in both.
enum length_op { op_add, op_sub, op_mul, op_div, op_eq, op_lt, op_pos, op_neg, op_inc, op_dec };

// a + b or a - b in a's unit. Same units add their numbers; others meet in
// pixels and go back by a's ratio (a resolving to 0 pixels answers pixels).
html::length_spec sum(xcontext& c, const html::length_spec& a, const html::length_spec& b, int sign) {
  // Widening to double before adding keeps the sum of two large stored values from overflowing an
  // integer.
  if (a.unit == b.unit) return with_number(a, (a.value + sign * double(b.value)) / 1000.0);
  const double pa = to_pixels(c, a);
  const double pb = to_pixels(c, b);
  // The ratio below divides by `pa`, so zero needs its own answer.
  if (pa == 0) {
    html::length_spec r = a;
    r.unit = html::LU_PX;
    r.value = tool::to_fixed_1000(pa + sign * pb);
    return r;
  }
  // a.value / 1000 / pa is the number of a's units per pixel. If 1in resolves to 96 pixels and `b`
  // to 48, adding gives 1 / 96 * 144 = 1.5in.
  return with_number(a, a.value / 1000.0 / pa * (pa + sign * pb));
}

// The left operand must convert to a length, or js_to_length throws. The right one is converted
// inside each case, because sums and comparisons need a length and products and quotients a
// number; the unary cases never read it.
script_value length_operator(xcontext& c, script_value, int argc, script_value* argv, int op) {
  const html::length_spec a = js_to_length(c.ctx, arg(argc, argv, 0));
  const script_value right = arg(argc, argv, 1);
  const double number = a.value / 1000.0;
  switch (op) {
    case op_add: return checked(length_to_js(c.ctx, sum(c, a, js_to_length(c.ctx, right), 1)));
    case op_sub: return checked(length_to_js(c.ctx, sum(c, a, js_to_length(c.ctx, right), -1)));
    case op_mul: return checked(length_to_js(c.ctx, with_number(a, number * js_to_double(c.ctx, right))));
    case op_div: {
      const double d = js_to_double(c.ctx, right);
      // Divisors this close to zero raise a range error instead of giving a huge length; 0.001 is
      // still accepted and multiplies by a thousand.
      if (d > -0.0001 && d < 0.0001) throw om::range_error("divisor is too small");
      return checked(length_to_js(c.ctx, with_number(a, number / d)));
    }
    case op_eq:
    case op_lt: {
      const html::length_spec b = js_to_length(c.ctx, right);
      // Equal units compare their stored thousandths exactly. Different units compare whole device
      // pixels, so two lengths that resolve to the same pixel count are equal.
      if (a.unit == b.unit) return value_from_bool(op == op_eq ? a.value == b.value : a.value < b.value);
      const int32_t pa = to_pixels(c, a);
      const int32_t pb = to_pixels(c, b);
      return value_from_bool(op == op_eq ? pa == pb : pa < pb);
    }
    // Returns a new object, so the result does not share its record with the operand.
    case op_pos: return checked(length_to_js(c.ctx, a));
    case op_neg: return checked(length_to_js(c.ctx, with_number(a, -number)));
    case op_inc: return checked(length_to_js(c.ctx, with_number(a, number + 1)));
    case op_dec: return checked(length_to_js(c.ctx, with_number(a, number - 1)));
    default: return value_undefined;
  }
}

const function_list_entry length_members[] = {
    list_entry_string("[Symbol.toStringTag]", "Length", 1),
    list_entry_function("toString", native_entry<length_to_string>, 0),
    list_entry_function("valueOf", native_entry<length_value_of>, 0),
    list_entry_getset("units", getter_entry<length_units_getter>, nullptr, 7),
    list_entry_getset("quantity", getter_entry<length_quantity_getter>, nullptr, 7),
};

#define VJS_LENGTH_STATIC(name, unit) list_entry_function_magic(name, native_entry_magic<length_make_static>, 1, unit)
// Each entry passes its unit code as the magic number to length_make_static. "pct" and "percent"
// are two names for code 3, while codes 16 and 17 can be reached only from here, not by a unit
// name in the constructor.
const function_list_entry length_statics[] = {
    VJS_LENGTH_STATIC("px", 7),  VJS_LENGTH_STATIC("em", 1),   VJS_LENGTH_STATIC("ex", 2),
    VJS_LENGTH_STATIC("pct", 3), VJS_LENGTH_STATIC("percent", 3), VJS_LENGTH_STATIC("fx", 4),
    VJS_LENGTH_STATIC("in", 8),  VJS_LENGTH_STATIC("cm", 9),   VJS_LENGTH_STATIC("mm", 10),
    VJS_LENGTH_STATIC("pt", 11), VJS_LENGTH_STATIC("pc", 12),  VJS_LENGTH_STATIC("dip", 13),
    VJS_LENGTH_STATIC("percentOfWidth", 16), VJS_LENGTH_STATIC("percentOfHeight", 17),
    VJS_LENGTH_STATIC("vw", 18), VJS_LENGTH_STATIC("vh", 19),  VJS_LENGTH_STATIC("vmin", 20),
    VJS_LENGTH_STATIC("vmax", 21), VJS_LENGTH_STATIC("rem", 22), VJS_LENGTH_STATIC("ppx", 23),
    VJS_LENGTH_STATIC("ch", 24),
    list_entry_function("morph", native_entry<length_morph>, 4),
};
#undef VJS_LENGTH_STATIC

// The magic number selects the case in length_operator, and the count before it is the number of
// operands.
const function_list_entry length_operators[] = {
    list_entry_function_magic("+", native_entry_magic<length_operator>, 2, op_add),
    list_entry_function_magic("-", native_entry_magic<length_operator>, 2, op_sub),
    list_entry_function_magic("*", native_entry_magic<length_operator>, 2, op_mul),
    list_entry_function_magic("/", native_entry_magic<length_operator>, 2, op_div),
    list_entry_function_magic("==", native_entry_magic<length_operator>, 2, op_eq),
    list_entry_function_magic("<", native_entry_magic<length_operator>, 2, op_lt),
    list_entry_function_magic("pos", native_entry_magic<length_operator>, 1, op_pos),
    list_entry_function_magic("neg", native_entry_magic<length_operator>, 1, op_neg),
    list_entry_function_magic("++", native_entry_magic<length_operator>, 1, op_inc),
    list_entry_function_magic("--", native_entry_magic<length_operator>, 1, op_dec),
};

}  // namespace

// Copies `l` into a record owned by the new object. Failure comes back as an exception value, not
// a throw, so native callers either return it directly or pass it through checked.
script_value length_to_js(JSContext* ctx, const html::length_spec& l) {
  auto* p = new html::length_spec(l);
  const script_value o = create_host_object(ctx, length_class, p);
  if (value_is_exception(o)) delete p;
  return o;
}

// The pointer is borrowed from the script object and must not outlive it. The test on length_class
// keeps a lookup with the unregistered id 0 from happening.
const html::length_spec* length_of(script_value v) {
  return length_class ? static_cast<const html::length_spec*>(get_opaque(v, length_class)) : nullptr;
}

html::length_spec js_to_length_or_none(JSContext* ctx, script_value v) {
  html::length_spec l;
  if (value_is_string(v)) {
    // Text that does not parse gives an empty length, not an error.
    if (!l.parse(js_to_wstring(ctx, v).chars(), html::bare_number::pixels)) l.clear();
    return l;
  }
  if (const html::length_spec* p = length_of(v)) return *p;
  if (value_is_number(v)) {
    double d = 0;
    if (value_is_int(v)) d = value_to_int32(v);
    else d = value_to_float64(v);
    // The number is narrowed to float precision before it is stored as px.
    l.set_number(html::LU_PX, double(float(d)));
  }
  return l;
}

// Rejects by kind of value, not by content: an object that is not a Length throws, but a string
// that cannot be parsed comes back as an empty length. Callers that care have to test is_empty, as
// length_morph does.
html::length_spec js_to_length(JSContext* ctx, script_value v) {
  if (value_is_string(v) || length_of(v) || value_is_number(v)) return js_to_length_or_none(ctx, v);
  throw om::type_error("Cannot coerce the value to length");
}

bool xcontext::get_length_if_length(script_value v, html::length_spec& out) {
  html::length_spec l = js_to_length_or_none(ctx, v);
  // `out` keeps its old value when the answer is false.
  if (l.is_empty()) return false;
  out = l;
  return true;
}

// Fills length_class through its address, so it has to run before length_to_js or the constructor
// can make objects.
void register_length_class(xcontext& c) {
  register_value_class(c,
                       {&length_class, "Length", finalize_length, length_members, int(std::size(length_members)),
                        length_constructor, 2, length_statics, int(std::size(length_statics))},
                       length_operators, int(std::size(length_operators)));
}

}  // namespace vjs
