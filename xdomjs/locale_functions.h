#pragma once
// Locale formatting for scripts: Number.prototype.toLocaleString and the
// Date toLocale* functions replaced by the engine's locale services, and
// the global "Intl" object with NumberFormat, DateTimeFormat and Collator.

#include <cstdint>
#include <iterator>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/string.h"
#include "jsengine/runtime/value.h"
#include "tool/date_time.h"
#include "tool/string.h"

namespace vjs {

class xcontext;

// Milliseconds from 1601-01-01 to 1970-01-01, computed once.
int64_t epoch_offset_ms();

// The language a script's formatting defaults to: the document's, else the
// view's system language, else the user's language.
tool::ustring document_language(xcontext& c);
// The view's system language, else the user's language.
tool::ustring system_language(xcontext& c);

// The part of a date text: date and time, date only, time only.
enum class date_parts { both, date, time };
// What the Date toLocale* functions make of a time value in milliseconds:
// "Invalid Date" for a value that is not finite.
tool::ustring format_time_value(double ms, date_parts parts, tool::wchars locale, bool long_form, bool to_local,
                                tool::wchars picture);

// Room for the text of one script value: short narrow strings widen into
// `small`, other text goes to `big`.
struct text_store {
  char16_t small[64];
  tool::ustring big;
};
// What text_units does for other values and long narrow strings.
tool::wchars text_units_converted(JSContext* ctx, script_value v, text_store& store);
// The UTF-16 text of a script value: a string's own units when it holds
// wide ones, else widened into `store`; other values converted to text
// into `store`. The view lasts while the value and `store` live. Inline:
// comparisons read two short strings per call.
inline tool::wchars text_units(JSContext* ctx, script_value v, text_store& store) {
  if (value_is_string(v)) {
    const JSString* p = value_string(v);
    const int32_t n = int32_t(p->length);
    if (p->is_wide) return tool::wchars(reinterpret_cast<const char16_t*>(p->chars16()), n);
    if (n <= int32_t(std::size(store.small))) {
      for (int32_t i = 0; i < n; ++i) store.small[i] = p->chars8()[i];
      return tool::wchars(store.small, n);
    }
  }
  return text_units_converted(ctx, v, store);
}
// A script string of the text, narrow when every unit fits in a byte.
script_value text_to_js(JSContext* ctx, tool::wchars text);

// The row of context set-up: the locale functions and "Intl".
void register_locale_functions(xcontext& c);

// Defines NumberFormat, DateTimeFormat and Collator on `intl`.
void register_intl_classes(xcontext& c, script_value intl);

}  // namespace vjs
