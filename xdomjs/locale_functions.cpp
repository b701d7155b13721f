/*
 * Formats numbers and dates as locale text for scripts, and installs the functions that do it on
 * the Number and Date prototypes next to a global Intl object. A call from script unpacks its
 * optional locale and options, falls back to the document's language and then the system's, lets
 * the tool formatters build UTF-16 text and returns that as a script string. During registration a
 * failed step drops its pending script exception, so context set-up carries on.
 */
#include "xdomjs/locale_functions.h"

#include <cmath>
#include <iterator>

#include "html/dom/document.h"
#include "html/dom/view.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/string.h"
#include "tool/locale_dates.h"
#include "tool/locale_numbers.h"
#include "tool/system_info.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/context.h"
#include "xdomjs/native_module.h"

namespace vjs {

namespace {

// Joins language and country with a hyphen: "de" and "AT" give "de-AT", while "de" without a
// country stays "de".
tool::ustring user_language() {
  tool::ustring language, country;
  if (!tool::get_locale_names(language, country)) return tool::ustring(u"en-US");
  return country.is_empty() ? language : language + tool::wchars(u"-") + country;
}

// An option of an options object as text: empty when undefined.
tool::ustring option_text(xcontext& c, script_value options, const char* name) {
  const hvalue v = hvalue::adopt(checked(c.get_property_named(options, name)));
  if (!v.is_defined()) return tool::ustring();
  return js_to_wstring(c.ctx, v.get());
}

bool is_short_style(const tool::ustring& style) {
  return style.chars() == tool::wchars(u"medium") || style.chars() == tool::wchars(u"short");
}

script_value number_to_locale_string(xcontext& c, script_value self, int argc, script_value* argv) {
  const double x = js_to_double(c.ctx, self);
  text_store store;
  tool::wchars locale;
  if (argc > 0) locale = text_units(c.ctx, argv[0], store);
  tool::number_format options;
  bool currency = false;
  if (argc > 1 && value_is_object(argv[1])) {
    currency = option_text(c, argv[1], "style").chars() == tool::wchars(u"currency");
    const hvalue digits = hvalue::adopt(checked(c.get_property_named(argv[1], "maximumFractionDigits")));
    // Undefined and null become -1. A value with no integer reading comes back as the lowest
    // int32, which the next line folds into the same -1, so the formatter meets one mark for "not
    // given".
    options.digits = digits.is_defined() && !digits.is_null() ? js_to_int_or_none(c.ctx, digits.get()) : -1;
    if (options.digits == int32_t(0x80000000u)) options.digits = -1;
    options.currency_symbol = option_text(c, argv[1], "currency");
  }
  if (locale.empty()) {
    // Overwriting store.big is harmless because the empty locale views nothing that is still
    // needed; locale must then be pointed at the new text.
    store.big = document_language(c);
    locale = store.big.chars();
  }
  // At least six decimals: the formatter rounds half up from them (1234.5
  // with no decimals is 1,235, where printing it bare would round to even).
  const tool::ustring text = tool::fixed_number_text(x, options.digits > 6 ? options.digits : 6);
  const tool::ustring result = currency ? tool::format_currency(locale, text.chars(), &options)
                                        : tool::format_number(locale, text.chars(), options);
  return checked(text_to_js(c.ctx, result.chars()));
}

// magic: 0 toLocaleString, 1 toLocaleDateString, 2 toLocaleTimeString.
script_value date_to_locale_string(xcontext& c, script_value self, int argc, script_value* argv, int magic) {
  // A Date converts to its time value, milliseconds since 1970 in UTC. An invalid Date gives NaN,
  // which format_time_value answers with "Invalid Date".
  const double ms = js_to_double(c.ctx, self);
  const date_parts parts = magic == 1 ? date_parts::date : (magic == 2 ? date_parts::time : date_parts::both);
  tool::ustring locale, picture;
  bool to_local = true, long_form = true;
  script_value options = arg(argc, argv, 0);
  // A string in first place is the locale and moves the options to second place. Otherwise the
  // first argument itself is tried as the options, so a call with just an options object works.
  if (argc > 0 && value_is_string(argv[0])) {
    locale = js_to_wstring(c.ctx, argv[0]);
    options = arg(argc, argv, 1);
  }
  if (value_is_object(options)) {
    to_local = option_text(c, options, "timeZone").chars() != tool::wchars(u"UTC");
    picture = option_text(c, options, "format");
    // A picture replaces the styles, so they are read only without one. One flag serves both
    // halves: in toLocaleString a short timeStyle shortens the date as well.
    if (picture.is_empty()) {
      if (parts != date_parts::time && is_short_style(option_text(c, options, "dateStyle"))) long_form = false;
      if (parts != date_parts::date && is_short_style(option_text(c, options, "timeStyle"))) long_form = false;
    }
  }
  if (locale.is_empty()) locale = document_language(c);
  const tool::ustring text = format_time_value(ms, parts, locale.chars(), long_form, to_local, picture.chars());
  return checked(text_to_js(c.ctx, text.chars()));
}

// A failure costs only this one method: the pending exception is taken and released, so it cannot
// surface in script that runs later.
void set_method(xcontext& c, script_value object, const char* name, script_value fn) {
  if (value_is_exception(fn)) {
    release_value(c.ctx, take_exception(c.ctx));
    return;
  }
  if (set_property_named(c.ctx, object, name, fn) < 0) release_value(c.ctx, take_exception(c.ctx));
}

}  // namespace

tool::wchars text_units_converted(JSContext* ctx, script_value v, text_store& store) {
  if (!value_is_string(v)) {
    store.big = js_to_wstring(ctx, v);
    return store.big.chars();
  }
  const JSString* p = value_string(v);
  const int32_t n = int32_t(p->length);
  if (p->is_wide) return tool::wchars(reinterpret_cast<const char16_t*>(p->chars16()), n);
  if (!store.big.set_length(n, false)) return tool::wchars();
  char16_t* out = store.big.target().start;
  for (int32_t i = 0; i < n; ++i) out[i] = p->chars8()[i];
  return tool::wchars(out, n);
}

script_value text_to_js(JSContext* ctx, tool::wchars text) {
  const size_t n = size_t(text.size());
  char16_t all = 0;
  // The OR of the units stays below 0x100 exactly when each unit does, so one test after the loop
  // decides: 0xE9 with 0x20 stays narrow, a single 0x20AC makes the string wide. Text over the
  // length limit leaves by the same branch, before n is cut to 32 bits.
  for (size_t i = 0; i < n; ++i) all |= text.start[i];
  if (all >= 0x100 || n > max_string_length)
    return string_from_utf16(ctx, reinterpret_cast<const uint16_t*>(text.start), n);
  JSString* p = ctx_alloc_string_block(ctx, uint32_t(n), false);
  if (!p) return value_exception;
  for (size_t i = 0; i < n; ++i) p->chars8()[i] = uint8_t(text.start[i]);
  return string_value(p);
}

int64_t epoch_offset_ms() {
  // A tick is 100 ns, so 10000 make a millisecond and the offset is 11644473600000.
  static const int64_t offset = tool::date_time(1970, 1, 1).ticks / 10000;
  return offset;
}

tool::ustring system_language(xcontext& c) {
  tool::ustring lang = user_language();
  if (html::view* v = c.get_view()) lang = v->system_language();
  // A default the locale services cannot use means their own default.
  return tool::is_usable_locale(lang.chars()) ? lang : tool::ustring();
}

tool::ustring document_language(xcontext& c) {
  if (html::document* d = c.get_document()) {
    tool::ustring lang = d->get_lang(c.get_view());
    if (!lang.is_empty()) return lang;
  }
  return system_language(c);
}

tool::ustring format_time_value(double ms, date_parts parts, tool::wchars locale, bool long_form, bool to_local,
                                tool::wchars picture) {
  // Beyond the ±8.64e15 ms of script dates the ticks would not fit.
  if (!std::isfinite(ms) || std::fabs(ms) > 8.64e15) return tool::ustring(u"Invalid Date");
  tool::date_time dt(int64_t((double(epoch_offset_ms()) + ms) * 10000.0));
  if (to_local) dt.to_local();
  // A picture fixes the whole layout, so long_form has no effect with it. Date and time together
  // go through the date picture function.
  if (!picture.empty()) {
    return parts == date_parts::time ? tool::format_time_picture(dt, picture, locale)
                                     : tool::format_date_picture(dt, picture, locale);
  }
  const int which = parts == date_parts::date   ? tool::date_part
                    : parts == date_parts::time ? tool::time_part
                                                : tool::date_part | tool::time_part;
  return tool::format_date_time(dt, long_form, which, locale);
}

void register_locale_functions(xcontext& c) {
  JSContext* ctx = c.ctx;
  const script_value number_proto = ctx->class_prototypes[class_number];
  if (value_is_object(number_proto)) {
    set_method(c, number_proto, "toLocaleString",
               create_native_function(ctx, native_entry<number_to_locale_string>, "toLocaleString", 0));
  }
  const script_value date_proto = ctx->class_prototypes[class_date];
  if (value_is_object(date_proto)) {
    // The index doubles as the magic number that date_to_locale_string switches on, so the order
    // of these names must match it.
    static const char* const names[] = {"toLocaleString", "toLocaleDateString", "toLocaleTimeString"};
    for (int i = 0; i < 3; ++i) {
      set_method(c, date_proto, names[i],
                 create_native_function(ctx, reinterpret_cast<void*>(native_entry_magic<date_to_locale_string>),
                                        names[i], 0, call_kind_generic_magic, i));
    }
  }
  const script_value intl = create_plain_object(ctx);
  if (value_is_exception(intl)) {
    release_value(ctx, take_exception(ctx));
    return;
  }
  // The classes go onto the object before it becomes a global, so scripts never see a half-filled
  // Intl. The global is not enumerable but can be replaced or deleted.
  register_intl_classes(c, intl);
  if (define_property_value_named(ctx, ctx->global_object, "Intl", intl, property_configurable | property_writable) < 0)
    release_value(ctx, take_exception(ctx));
}

}  // namespace vjs
