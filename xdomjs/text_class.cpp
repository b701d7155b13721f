// Graphics.Text (a laid-out block of styled text) and Graphics.TextMetrics
// (the measures measureText answers).
#include <cmath>
#include <iterator>

#include "html/dom/document.h"
#include "html/dom/element_text_layout.h"
#include "html/dom/view.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "xdomjs/graphics_classes.h"
#include "xdomjs/host/binding.h"

namespace vjs {

namespace {

// Both ids stay 0 until register_text_classes has run, and js_to_text_layout tests for that.
uint32_t text_class = 0;
uint32_t metrics_class = 0;
constexpr uint8_t accessor = property_configurable;

// What a TextMetrics object holds: the width and the placed box.
struct text_metrics {
  // make_text_metrics fills these in this order from its five values; metrics_field numbers them
  // differently, with right as 2 and top as 3.
  float width, left, top, right, bottom;
};

// Gives back the reference that the script object holds on its layout, the one text_construct
// adds.
void finalize_text(JSRuntime*, script_value o) {
  if (auto* t = static_cast<gool::text_layout*>(get_opaque(o, text_class))) t->release();
}

void finalize_metrics(JSRuntime*, script_value o) { delete static_cast<text_metrics*>(get_opaque(o, metrics_class)); }

// Device pixels per dip of the context's view (1 without one).
float pixel_ratio(xcontext& c) {
  html::view* v = c.get_view();
  const float a = v ? v->dips_to_pixels_f(1, 1).height : 1.0f;
  // Callers divide by this ratio, so a reported value of zero or less counts as 1.
  return a > 0 ? a : 1.0f;
}

gool::text_layout& this_text(script_value this_value) {
  gool::text_layout* t = js_to_text_layout(this_value);
  if (!t) throw om::type_error("Text expected");
  return *t;
}

script_value text_to_js(JSContext* ctx, gool::text_layout* t) { return wrap_counted(ctx, text_class, t); }

script_value text_construct(JSContext* ctx, script_value new_target, int argc, script_value* argv) {
  return guarded_call(ctx, [&]() -> script_value {
    xcontext c(ctx);
    // Only strings are accepted; a number is refused here and not converted to text.
    if (argc < 1 || argc > 2 || !value_is_string(argv[0]) || (argc == 2 && !value_is_string(argv[1])))
      throw om::type_error("wrong text initialization parameters");
    const tool::ustring text = js_to_wstring(ctx, argv[0]);
    const tool::ustring class_name = argc == 2 ? js_to_wstring(ctx, argv[1]) : tool::ustring();
    tool::handle<html::element_text_layout> layout(new html::element_text_layout());
    layout->set_text(text.chars());
    // With a document, the class goes in together with the attachment. Without one the layout
    // stays unattached and takes the class only when it is not empty.
    if (html::document* d = c.get_document()) layout->attach(d, class_name.chars());
    else if (!class_name.chars().empty()) layout->set_class(class_name.chars());
    const script_value o = create_host_object(ctx, text_class, layout.ptr(), new_target);
    // The handle drops its reference at the end of the function, so the object needs one of its
    // own. It is added only when the object exists; otherwise the layout goes away with the
    // handle.
    if (!value_is_exception(o)) layout->add_ref();
    return o;
  });
}

script_value text_lines(xcontext&, script_value this_value) {
  gool::text_layout& t = this_text(this_value);
  (void)t.ensure_laid_out();
  return value_from_int32(t.line_count());
}

script_value text_get_chars(xcontext& c, script_value this_value) {
  return wstring_to_js(c.ctx, this_text(this_value).get_text());
}

script_value text_set_chars(xcontext& c, script_value this_value, script_value v) {
  this_text(this_value).set_text(js_to_wstring(c.ctx, v).chars());
  return value_undefined;
}

script_value text_get_font(xcontext& c, script_value this_value) {
  return wstring_to_js(c.ctx, this_text(this_value).font_of_style());
}

script_value text_set_font(xcontext& c, script_value this_value, script_value v) {
  // The value "12px Arial" becomes the declaration "font:12px Arial" and takes the same set_style
  // path as the style property.
  tool::ustring css(u"font:");
  css += js_to_wstring(c.ctx, v).chars();
  this_text(this_value).set_style(css.chars());
  return value_undefined;
}

// Only an element_text_layout has a block element. For another kind of layout this is null, and
// the style and class getters then answer an empty string.
html::element* text_block_of(gool::text_layout& t) {
  auto* layout = dynamic_cast<html::element_text_layout*>(&t);
  return layout ? layout->text_block() : nullptr;
}

template <bool Style>
script_value text_get_attribute(xcontext& c, script_value this_value) {
  html::element* block = text_block_of(this_text(this_value));
  tool::ustring value;
  if (block) value = block->attributes.get(Style ? html::ATTR_STYLE : html::ATTR_CLASS);
  return wstring_to_js(c.ctx, value.chars());
}

script_value text_set_style(xcontext& c, script_value this_value, script_value v) {
  this_text(this_value).set_style(js_to_wstring(c.ctx, v).chars());
  return value_undefined;
}

script_value text_set_class(xcontext& c, script_value this_value, script_value v) {
  this_text(this_value).set_class(js_to_wstring(c.ctx, v).chars());
  return value_undefined;
}

// Setter and getter in one. A number is taken as dips and sets the width: at a ratio of 2,
// width(100) sets 200 device pixels, and a Text object is returned for chaining. Otherwise the
// answer is the minimal, maximal and current width in dips; the string "100" is no number, so it
// only reads.
script_value text_width(xcontext& c, script_value this_value, int argc, script_value* argv) {
  gool::text_layout& t = this_text(this_value);
  const float a = pixel_ratio(c);
  if (argc > 0 && value_is_number(argv[0])) {
    (void)t.set_width(float(js_to_double(c.ctx, argv[0]) * a));
    return text_to_js(c.ctx, &t);
  }
  (void)t.ensure_laid_out();
  const float values[3] = {t.min_width() / a, t.max_width() / a, t.get_size().width / a};
  return c.floats_to_js_array(values, 3);
}

// Works like text_width, except that reading gives two values, the minimal and the current height,
// with no maximum.
script_value text_height(xcontext& c, script_value this_value, int argc, script_value* argv) {
  gool::text_layout& t = this_text(this_value);
  const float a = pixel_ratio(c);
  if (argc > 0 && value_is_number(argv[0])) {
    (void)t.set_height(float(js_to_double(c.ctx, argv[0]) * a));
    return text_to_js(c.ctx, &t);
  }
  (void)t.ensure_laid_out();
  const float values[2] = {t.min_height() / a, t.get_size().height / a};
  return c.floats_to_js_array(values, 2);
}

// The line the first argument names (0 when absent); false when the text
// has no such line.
bool line_of(xcontext& c, gool::text_layout& t, int argc, script_value* argv, gool::text_layout::line_metrics& m) {
  const int32_t n = argc > 0 ? js_to_int(c.ctx, argv[0]) : 0;
  // The order of the tests matters: the layout has to be current before line_count is asked, and
  // the range check keeps negative and too large numbers away from line_info. Callers read m only
  // after true.
  return t.ensure_laid_out() && n >= 0 && n < t.line_count() && t.line_info(n, m);
}

script_value text_line_metrics(xcontext& c, script_value this_value, int argc, script_value* argv) {
  gool::text_layout& t = this_text(this_value);
  gool::text_layout::line_metrics m;
  if (!line_of(c, t, argc, argv, m)) return c.floats_to_js_array(nullptr, 0);
  const float a = pixel_ratio(c);
  const float values[3] = {m.top / a, m.height / a, m.baseline / a};
  return c.floats_to_js_array(values, 3);
}

script_value text_line_chars(xcontext& c, script_value this_value, int argc, script_value* argv) {
  gool::text_layout& t = this_text(this_value);
  gool::text_layout::line_metrics m;
  if (!line_of(c, t, argc, argv, m)) return wstring_to_js(c.ctx, tool::wchars());
  const tool::wchars all = t.get_text();
  // The line's range is clamped to the text: with 10 characters, a first of 8 and a length of 5,
  // two characters are returned. Comparing with all.length - first avoids the overflow that first
  // + length could bring.
  const int32_t first = m.first < 0 ? 0 : m.first > all.length ? all.length : m.first;
  const int32_t length = m.length < 0 ? 0 : m.length > all.length - first ? all.length - first : m.length;
  return wstring_to_js(c.ctx, tool::wchars(all.start + first, length));
}

// An object made by a script with new has no measures attached, so its getters read zeros through
// this_metrics.
script_value no_construct(JSContext* ctx, script_value new_target, int, script_value*) {
  return create_host_object(ctx, metrics_class, nullptr, new_target);
}

// Answers a shared record of zeros when nothing is attached, so the getters need no null test and,
// unlike those using this_text, do not throw.
const text_metrics* this_metrics(script_value v) {
  static const text_metrics none{0, 0, 0, 0, 0};
  const auto* m = static_cast<const text_metrics*>(get_opaque(v, metrics_class));
  return m ? m : &none;
}

// Field picks the measure at compile time for the getter table. Top and bottom lose their sign, so
// a top of -9 reads as an ascent of 9. The baseline getters use 5, which falls to the default and
// answers 0.
template <int Field>
script_value metrics_field(xcontext&, script_value this_value) {
  const text_metrics* m = this_metrics(this_value);
  switch (Field) {
    case 0: return double_to_js(m->width);
    case 1: return double_to_js(m->left);
    case 2: return double_to_js(m->right);
    case 3: return double_to_js(std::fabs(m->top));
    case 4: return double_to_js(std::fabs(m->bottom));
    default: return value_from_int32(0);
  }
}

const function_list_entry text_members[] = {
    list_entry_string("[Symbol.toStringTag]", "Graphics.Text", property_configurable),
    list_entry_getset("lines", getter_entry<text_lines>, nullptr, accessor),
    list_entry_getset("chars", getter_entry<text_get_chars>, setter_entry<text_set_chars>, accessor),
    list_entry_getset("font", getter_entry<text_get_font>, setter_entry<text_set_font>, accessor),
    list_entry_getset("style", getter_entry<text_get_attribute<true>>, setter_entry<text_set_style>, accessor),
    list_entry_getset("class", getter_entry<text_get_attribute<false>>, setter_entry<text_set_class>, accessor),
    list_entry_function("width", native_entry<text_width>, 1),
    list_entry_function("height", native_entry<text_height>, 1),
    list_entry_function("lineMetrics", native_entry<text_line_metrics>, 1),
    list_entry_function("lineChars", native_entry<text_line_chars>, 1),
};

// The em and font box names share the getters of the actual box, as the record holds a single box.
const function_list_entry metrics_members[] = {
    list_entry_string("[Symbol.toStringTag]", "Graphics.TextMetrics", property_configurable),
    list_entry_getset("width", getter_entry<metrics_field<0>>, nullptr, accessor),
    list_entry_getset("actualBoundingBoxLeft", getter_entry<metrics_field<1>>, nullptr, accessor),
    list_entry_getset("actualBoundingBoxRight", getter_entry<metrics_field<2>>, nullptr, accessor),
    list_entry_getset("actualBoundingBoxAscent", getter_entry<metrics_field<3>>, nullptr, accessor),
    list_entry_getset("emHeightAscent", getter_entry<metrics_field<3>>, nullptr, accessor),
    list_entry_getset("actualBoundingBoxDescent", getter_entry<metrics_field<4>>, nullptr, accessor),
    list_entry_getset("emHeightDescent", getter_entry<metrics_field<4>>, nullptr, accessor),
    list_entry_getset("fontBoundingBoxAscent", getter_entry<metrics_field<3>>, nullptr, accessor),
    list_entry_getset("fontBoundingBoxDescent", getter_entry<metrics_field<4>>, nullptr, accessor),
    list_entry_getset("hangingBaseline", getter_entry<metrics_field<5>>, nullptr, accessor),
    list_entry_getset("alphabeticBaseline", getter_entry<metrics_field<5>>, nullptr, accessor),
    list_entry_getset("ideographicBaseline", getter_entry<metrics_field<5>>, nullptr, accessor),
};

}  // namespace

// Null covers both a value that is no Text object and a call made before registration, when the id
// is still 0.
gool::text_layout* js_to_text_layout(script_value v) {
  return text_class ? static_cast<gool::text_layout*>(get_opaque(v, text_class)) : nullptr;
}

bool is_text_object(script_value v) { return js_to_text_layout(v) != nullptr; }

script_value make_text_metrics(JSContext* ctx, const float values[5]) {
  auto* m = new text_metrics{values[0], values[1], values[2], values[3], values[4]};
  const script_value o = create_host_object(ctx, metrics_class, m);
  // On success the object owns m and finalize_metrics deletes it; on failure there is no object to
  // do so.
  if (value_is_exception(o)) delete m;
  return o;
}

// Has to run before Text or TextMetrics objects are created, because registration receives the
// addresses of the two class ids and fills them in. The constructors are placed on holder.
void register_text_classes(xcontext& c, script_value holder) {
  register_nested_class(c,
                  {&text_class, "GraphicsText", finalize_text, text_members, int(std::size(text_members)),
                   text_construct, 2, nullptr, 0},
                  holder, "Text");
  register_nested_class(c,
                  {&metrics_class, "TextMetrics", finalize_metrics, metrics_members, int(std::size(metrics_members)),
                   no_construct, 2, nullptr, 0},
                  holder, "TextMetrics");
}

}  // namespace vjs
