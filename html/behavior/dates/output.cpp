/*
 * Turns a value into localized display text and element flags. A value arrives from the "value"
 * attribute at attach or through set_value, which keeps it as given, has format build the text and
 * flags, puts the text into the element and then applies the flags. The stateless format step
 * rereads the type, language and format on each call, so a changed attribute counts from the next
 * set_value on. Reading the value back returns the kept original, not the formatted text.
 */
#include "html/behavior/dates/output.h"

#include "html/behavior/behavior.h"
#include "html/behavior/dates/dates.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/dom/node.h"
#include "html/dom/view.h"
#include "tool/locale_dates.h"
#include "tool/locale_numbers.h"
#include "tool/number_text.h"

namespace html::behavior {

namespace {

enum class kind { text, integer, decimal, currency, date, date_local, time, time_local };

kind kind_of(const tool::ustring& type) {
  static const struct {
    const char16_t* name;
    kind k;
  } names[] = {{u"integer", kind::integer},   {u"decimal", kind::decimal},       {u"number", kind::decimal},
               {u"currency", kind::currency}, {u"date", kind::date},             {u"date-local", kind::date_local},
               {u"time", kind::time},         {u"time-local", kind::time_local}};
  for (const auto& n : names)
    if (type.chars() == tool::wchars::from_cstr(n.name)) return n.k;
  return kind::text;  // empty, "text", "enum" and any other text, "Integer" included
}

// The inputs every formatter reads afresh.
struct inputs {
  tool::ustring lang, format, no_value;
};

}  // namespace

output_ctl::formatted output_ctl::format(view* v, element* el, const tool::value& given) {
  static const int32_t format_id = attr("format");
  static const int32_t novalue_id = attr("novalue");
  static const int32_t placeholder_id = attr("placeholder");
  inputs in;
  in.lang = language_of(v, el);
  if (!el->get_attribute_with_style(format_id, in.format)) in.format = tool::ustring();
  // "placeholder" is consulted only when "novalue" is absent; an empty "novalue" still wins.
  if (!el->attributes.try_get(novalue_id, in.no_value)) in.no_value = el->attributes.get(placeholder_id);

  formatted out;
  const kind k = kind_of(el->attributes.get(ATTR_TYPE));
  // Plain text leaves both flags at 255, so set_value touches neither :invalid nor the "negative"
  // attribute.
  if (k == kind::text) {
    out.text = given.to_string();
    return out;
  }
  // Typed formatters read a string as the value it spells.
  tool::value value = given.is_string() ? tool::value::parse(given.to_string()) : given;
  // Tested after parsing, so a string that spells a number is accepted like the number itself.
  const bool number = is_number_value(value);
  auto refuse = [&] {
    out.text = in.no_value;
    out.invalid = 1;
  };
  switch (k) {
    case kind::integer: {
      if (!number) {
        refuse();
        break;
      }
      const int32_t n = value.is_float() ? truncated_int32(value.get_double()) : value.get_int(0);
      out.text = tool::ustring(tool::format_int_w(n).chars());
      out.invalid = 0;
      // The sign comes from the converted integer that is shown, not from the number that was
      // given.
      out.negative = n < 0 ? 1 : 0;
      break;
    }
    case kind::decimal:
    case kind::currency: {
      // Durations and angles pass as decimals only; a currency refuses them.
      const bool accepted = number || (k == kind::decimal && (value.is_duration() || value.is_angle()));
      if (!accepted) {
        refuse();
        break;
      }
      const double d = number_as_double(value);
      const tool::ustring text = tool::fixed_number_text(d, 6);
      tool::number_format options;
      // A "format" that is empty or does not parse falls back to the defaults: a null pointer for
      // currency, default options for numbers.
      const bool custom = !in.format.is_empty() && options.from_text(in.format.chars());
      if (k == kind::currency)
        out.text = tool::format_currency(in.lang.chars(), text.chars(), custom ? &options : nullptr);
      else
        out.text = tool::format_number(in.lang.chars(), text.chars(), custom ? options : tool::number_format());
      out.invalid = 0;
      out.negative = d < 0 ? 1 : 0;
      break;
    }
    default: {
      if (!value.is_date()) {
        refuse();
        break;
      }
      tool::date_time dt = value.get_date();
      if (k == kind::date || k == kind::time) {
        const int64_t zone = timezone_of(el);
        // The plain kinds show the time in the element's own zone, so the ticks are shifted and
        // the offset recorded; the "-local" kinds convert with to_local instead.
        dt.ticks += zone;
        dt.zone_offset = zone;
      } else {
        dt.to_local();
      }
      out.text = k == kind::date || k == kind::date_local ? tool::format_date_field(dt, in.format.chars(), in.lang.chars())
                                                          : tool::format_time_field(dt, in.format.chars(), in.lang.chars());
      out.invalid = 0;
      break;
    }
  }
  return out;
}

bool output_ctl::attach(view* v, element* el) {
  const tool::ustring text = el->attributes.get(ATTR_VALUE);
  // Without a "value" attribute the element keeps its markup content and the kept value stays
  // undefined.
  if (!text.is_empty()) (void)set_value(v, el, tool::value::from_string(text));
  return true;
}

bool output_ctl::set_value(view* v, element* el, const tool::value& value) {
  static const int32_t negative_id = attr("negative");
  kept_ = value;
  const formatted f = format(v, el, value);
  (void)set_text(v, el, f.text.chars());
  if (f.invalid != 255) set_invalid(v, el, f.invalid == 1);
  if (f.negative == 1) (void)el->set_attribute(negative_id, tool::wchars(), v);
  else if (f.negative == 0 && el->attributes.contains(negative_id)) (void)el->remove_attribute(negative_id, v);
  return true;
}

bool output_ctl::get_value(view*, element*, tool::value& out) {
  out = kept_;
  return true;
}

bool output_ctl::set_text(view* v, element* el, tool::wchars text) {
  bool changed = false;
  // A lone text node is reused, and equal text changes nothing, so setting the same value again
  // queues no update. Other content is unloaded and replaced by one new text node.
  if (el->children.length() == 1 && el->children[0]->is_text()) {
    node* t = el->children[0].ptr();
    if (!(t->text_chars() == text)) {
      (void)t->set_text_chars(text, v);
      changed = true;
    }
  } else {
    el->unload_children(v);
    el->append_child(html::text::create(text), v);
    changed = true;
  }
  if (changed && v) (void)v->add_to_update(el, 5);
  return true;
}

void register_output_behavior() { register_one<output_ctl>("output"); }

}  // namespace html::behavior
