// Intl.NumberFormat, Intl.DateTimeFormat and Intl.Collator: each object
// keeps a small native record with its locale; the work is done by the
// engine's locale services.

#include <cmath>
#include <iterator>
#include <optional>

#include "html/view/month_view.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "tool/locale_numbers.h"
#include "tool/resource.h"
#include "tool/value.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/value_conversion.h"
#include "xdomjs/locale_functions.h"
#include "xdomjs/native_module.h"

namespace vjs {

// The native records of the three classes.
struct x_number_format : tool::resource {
  // Passed as it stands to the locale services on each format call; nothing checks it at
  // construction.
  tool::ustring locale;
  // Fixed at construction; format picks between tool::format_currency and tool::format_number by
  // it.
  bool currency = false;
};
struct x_datetime_format : tool::resource {
  // Read through receiver_locale, which also covers a receiver that has no such record.
  tool::ustring locale;
};
// The collator is made once, at construction, and released with the record
// when the script object is finalised.
struct x_collator : tool::resource {
  // Stays default-constructed when `usable` is false, so compare must test `usable` before using
  // it.
  tool::locale_collator collator;
  bool usable = true;  // whether the locale services can use the locale
};

namespace {

// Zero until register_intl_classes hands the address of each id to registration; record_of treats
// zero as "no such class yet".
uint32_t number_format_class = 0;
uint32_t datetime_format_class = 0;
uint32_t collator_class = 0;

// The id is a template argument by address, because its value is known only after registration
// while the finalizer is chosen at compile time. It drops the one reference that wrap added for
// the script object.
template <class T, uint32_t* Id>
void finalize(JSRuntime*, script_value object) {
  if (auto* r = static_cast<T*>(get_opaque(object, *Id))) r->release();
}

// Gives null when the value holds no record of that class, so callers need an answer for it: the
// format methods and monthView fall back to the system language, compare throws.
template <class T>
T* record_of(script_value v, uint32_t id) {
  return id ? static_cast<T*>(get_opaque(v, id)) : nullptr;
}

// A new object of the class holding `record` (one reference moves to it).
template <class T>
script_value wrap(JSContext* ctx, uint32_t id, tool::handle<T> record, script_value new_target) {
  // The handle keeps its own reference throughout. On success the object gets a second one, which
  // the finalizer releases; on failure none is added and the handles free the record when they go
  // out of scope.
  const script_value o = create_host_object(ctx, id, record.ptr(), new_target);
  if (!value_is_exception(o)) record->add_ref();
  return o;
}

// Reads one option as text. An options value that is not an object, or an undefined property,
// gives an empty string, which matches none of the names the constructors compare with.
tool::ustring text_option(xcontext& c, script_value options, const char* name) {
  if (!value_is_object(options)) return tool::ustring();
  const hvalue v = hvalue::adopt(checked(c.get_property_named(options, name)));
  return v.is_defined() ? js_to_wstring(c.ctx, v.get()) : tool::ustring();
}

// ---- NumberFormat ----

script_value number_format_constructor(JSContext* ctx, script_value new_target, int argc, script_value* argv) {
  // The body runs inside guarded_call because the helpers can throw C++ exceptions, and this
  // constructor is registered directly, not through native_entry as the methods are.
  return guarded_call(ctx, [&] {
    xcontext c(ctx);
    tool::handle<x_number_format> r(new x_number_format());
    // Only a string counts as a locale here. Options are read from the second argument alone, so a
    // lone {style: "currency"} in first place leaves the system language and plain number format.
    r->locale = argc > 0 && value_is_string(argv[0]) ? js_to_wstring(ctx, argv[0]) : system_language(c);
    // The comparison is exact: "Currency" or any other style formats as a plain number.
    r->currency = text_option(c, arg(argc, argv, 1), "style").chars() == tool::wchars(u"currency");
    return wrap(ctx, number_format_class, r, new_target);
  });
}

// A string is handed back unchanged, with a new reference because the arguments are only borrowed.
// Anything else is turned into its script text first, so the number 1234.5 reaches the locale
// services as "1234.5".
script_value number_format_format(xcontext& c, script_value self, int argc, script_value* argv) {
  const script_value v = arg(argc, argv, 0);
  if (value_is_string(v)) return retain_value(v);
  const x_number_format* r = record_of<x_number_format>(self, number_format_class);
  const tool::ustring locale = r ? r->locale : system_language(c);
  const tool::ustring text = js_to_wstring(c.ctx, v);
  const tool::ustring out = r && r->currency ? tool::format_currency(locale.chars(), text.chars())
                                             : tool::format_number(locale.chars(), text.chars());
  return checked(text_to_js(c.ctx, out.chars()));
}

const function_list_entry number_format_members[] = {
    list_entry_string("[Symbol.toStringTag]", "NumberFormat", property_configurable),
    list_entry_function("format", native_entry<number_format_format>, 1),
};

// ---- DateTimeFormat ----

script_value datetime_format_constructor(JSContext* ctx, script_value new_target, int argc, script_value* argv) {
  return guarded_call(ctx, [&] {
    xcontext c(ctx);
    tool::handle<x_datetime_format> r(new x_datetime_format());
    // Unlike NumberFormat, any first argument other than undefined is converted to text and taken
    // as the locale.
    r->locale = argc > 0 && !value_is_undefined(argv[0]) ? js_to_wstring(ctx, argv[0]) : system_language(c);
    return wrap(ctx, datetime_format_class, r, new_target);
  });
}

// Shared by format and monthView, so both also work when detached from their object, in the system
// language.
tool::ustring receiver_locale(xcontext& c, script_value self) {
  const x_datetime_format* r = record_of<x_datetime_format>(self, datetime_format_class);
  return r ? r->locale : system_language(c);
}

// A Date is written in the receiver's locale as toLocaleString writes it;
// other values as their text.
script_value datetime_format_format(xcontext& c, script_value self, int argc, script_value* argv) {
  const script_value v = arg(argc, argv, 0);
  if (value_is_string(v)) return retain_value(v);
  const tool::ustring locale = receiver_locale(c, self);
  // The test is on the engine class, so a bare timestamp is not treated as a date: format(0) gives
  // "0".
  if (value_is_object(v) && value_object(v)->class_id() == class_date) {
    const tool::ustring text = format_time_value(js_to_double(c.ctx, v), date_parts::both, locale.chars(), true,
                                                 true, tool::wchars());
    return checked(text_to_js(c.ctx, text.chars()));
  }
  return checked(wstring_to_js(c.ctx, js_to_wstring(c.ctx, v).chars()));
}

// 255 marks an option the script did not give, kept apart from an explicit false (0) and true (1).
int32_t tristate(xcontext& c, script_value v) {
  if (value_is_undefined(v)) return 255;
  return c.value_to_bool(v) ? 1 : 0;
}

// A provider that calls a script function with (day, month - 1, year) and
// null as receiver; a throw ends the markup and is kept pending.
html::month_view_options::provider script_provider(xcontext& c, const hvalue& fn, bool& failed) {
  // Everything is captured by reference, so the provider may be called only while the caller's
  // context, function and flag are alive. monthView keeps all three as locals until the markup is
  // made.
  return [&c, &fn, &failed](int32_t day, int32_t month, int32_t year) -> std::optional<tool::string> {
    // Native months count from 1 and script months from 0: March arrives as 3 and is passed on as
    // 2.
    script_value args[3] = {value_from_int32(day), value_from_int32(month - 1), value_from_int32(year)};
    try {
      const hvalue result = c.call(fn.get(), value_null, 3, args);
      c.request_job_run();
      return js_to_string(c.ctx, result.get());
    } catch (const exec_exception&) {
      // Also reached when the result cannot be turned into text, since that conversion is inside
      // the try. The flag lets monthView reject the markup whatever month_view_markup returns.
      failed = true;
      return std::nullopt;
    }
  };
}

// Gathers the year, month and options into a month_view_options record, then lets
// month_view_markup build the markup, calling back into script through the providers for each
// day's class or content when those are given.
script_value datetime_format_month_view(xcontext& c, script_value self, int argc, script_value* argv) {
  html::month_view_options o;
  o.year = argc > 0 ? js_to_int(c.ctx, argv[0]) : 0;
  // The script's month is zero-based, the record's one-based: monthView(2024, 0) sets month 1,
  // January. A missing month is taken as 0 and so also gives January.
  o.month = (argc > 1 ? js_to_int(c.ctx, argv[1]) : 0) + 1;
  o.locale = receiver_locale(c, self);
  hvalue day_class, day_content;
  const script_value options = arg(argc, argv, 2);
  if (value_is_object(options)) {
    // The returned hvalue owns the property value; used as a temporary, it lives to the end of the
    // full expression, long enough for the conversion around it.
    auto read = [&](const char* name) { return hvalue::adopt(checked(c.get_property_named(options, name))); };
    const tool::value today = js_to_value(c.ctx, read("today").get());
    // If `today` does not convert to a date, the three today fields keep their defaults.
    if (today.is_date()) {
      // The day on the local clock, as the script's Date was made.
      tool::date_time instant = today.get_date();
      instant.to_local();
      const tool::date_time::fields f = instant.split();
      o.today_year = f.year;
      o.today_month = f.month;
      o.today_day = f.day;
    }
    day_class = read("dayClass");
    // Clearing a value that cannot be called makes the later is_empty test skip the provider, so
    // such an option acts as if it were not given.
    if (!is_callable(c.ctx, day_class.get())) day_class.clear();
    day_content = read("dayContent");
    if (!is_callable(c.ctx, day_content.get())) day_content.clear();
    o.first_day_of_week = js_to_int_or_none(c.ctx, read("firstDayOfWeek").get());
    o.day_name_length = js_to_int_or_none(c.ctx, read("dayOfWeekLength").get());
    o.show_week_days = tristate(c, read("showWeekDays").get());
    o.show_month = tristate(c, read("showMonth").get());
    o.show_year = tristate(c, read("showYear").get());
  }
  // One flag serves both providers, and it must outlive them because they hold a reference to it.
  bool failed = false;
  if (!day_class.is_empty()) o.day_class = script_provider(c, day_class, failed);
  if (!day_content.is_empty()) o.day_content = script_provider(c, day_content, failed);
  const std::optional<tool::string> markup = html::month_view_markup(o);
  // After a provider failure the script's own exception is already pending, so only the C++ signal
  // is thrown, with no new message to replace it.
  if (!markup || failed) throw exec_exception();
  return checked(string_to_js(c.ctx, markup->chars()));
}

const function_list_entry datetime_format_members[] = {
    list_entry_string("[Symbol.toStringTag]", "DateTimeFormat", property_configurable),
    list_entry_function("format", native_entry<datetime_format_format>, 1),
    list_entry_function("monthView", native_entry<datetime_format_month_view>, 3),
};

// ---- Collator ----

script_value collator_constructor(JSContext* ctx, script_value new_target, int argc, script_value* argv) {
  return guarded_call(ctx, [&] {
    xcontext c(ctx);
    tool::handle<x_collator> r(new x_collator());
    // The locale may be left out: a string in first place is the locale and the options follow it,
    // otherwise the first argument is itself the options, as in Collator({sensitivity: "base"}).
    script_value locale = value_undefined, options = arg(argc, argv, 0);
    if (argc > 0 && value_is_string(argv[0])) {
      locale = argv[0];
      options = arg(argc, argv, 1);
    }
    const tool::ustring name = value_is_undefined(locale) ? system_language(c) : js_to_wstring(ctx, locale);
    // An unusable locale does not fail construction; it is remembered, and compare reports it.
    r->usable = tool::is_usable_locale(name.chars());
    const tool::ustring sensitivity_name = text_option(c, options, "sensitivity");
    static const char16_t* const names[] = {u"base", u"accent", u"case", u"variant"};
    // A missing or unknown sensitivity keeps 3, "variant". "accent" matches names[1] and so
    // selects preset 1; reordering the names would change the presets.
    int32_t sensitivity = 3;  // the index is the comparison preset
    for (int32_t i = 0; i < 4; ++i)
      if (sensitivity_name.chars() == tool::wchars::from_cstr(names[i])) sensitivity = i;
    if (r->usable) r->collator = tool::locale_collator(name.chars(), tool::compare_preset_flags(sensitivity));
    return wrap(ctx, collator_class, r, new_target);
  });
}

script_value collator_compare(xcontext& c, script_value self, int argc, script_value* argv) {
  const x_collator* r = record_of<x_collator>(self, collator_class);
  // There is no fallback to the system language here, unlike the format methods: a foreign
  // receiver is an error.
  if (!r) throw om::type_error("Collator instance required");
  // Wide strings are compared in place, narrow ones widened once.
  text_store a_store, b_store;
  // The slices may point into a_store and b_store, so both stores have to stay in scope until the
  // comparison is done. A missing argument compares as empty text.
  const tool::wchars a = argc > 0 ? text_units(c.ctx, argv[0], a_store) : tool::wchars();
  const tool::wchars b = argc > 1 ? text_units(c.ctx, argv[1], b_store) : tool::wchars();
  // A locale the services cannot use is the failed comparison.
  if (!r->usable) return value_from_int32(-2);
  return value_from_int32(r->collator.compare(a, b));
}

const function_list_entry collator_members[] = {
    list_entry_string("[Symbol.toStringTag]", "Collator", property_configurable),
    list_entry_function("compare", native_entry<collator_compare>, 2),
};

// Both outcomes leave one value to release: the prototype on success, the pending exception on
// failure. Taking the exception clears it, so one class that fails to register does not stop the
// next.
void register_class(xcontext& c, const class_spec& spec, script_value intl) {
  const script_value proto = register_host_class(c.ctx, spec, value_undefined, intl);
  if (value_is_exception(proto)) release_value(c.ctx, take_exception(c.ctx));
  else release_value(c.ctx, proto);
}

}  // namespace

// Every class is registered on the given `intl` object. The finalizer in each spec must name the
// same record type and id as its constructor uses, because the record is cast without a further
// check.
void register_intl_classes(xcontext& c, script_value intl) {
  register_class(c,
                 class_spec{&number_format_class, "NumberFormat", finalize<x_number_format, &number_format_class>,
                            number_format_members, int(std::size(number_format_members)), number_format_constructor,
                            2, nullptr, 0},
                 intl);
  register_class(c,
                 class_spec{&datetime_format_class, "DateTimeFormat",
                            finalize<x_datetime_format, &datetime_format_class>, datetime_format_members,
                            int(std::size(datetime_format_members)), datetime_format_constructor, 2, nullptr, 0},
                 intl);
  // Built as a named variable, not a temporary like the other two, because one more field has to
  // be set before registration.
  class_spec collator{&collator_class, "Collator", finalize<x_collator, &collator_class>, collator_members,
                      int(std::size(collator_members)), collator_constructor, 2, nullptr, 0};
  // Lets scripts call Collator with or without `new`.
  collator.constructor_call_kind = call_kind_constructor_or_func;
  register_class(c, collator, intl);
}

}  // namespace vjs
