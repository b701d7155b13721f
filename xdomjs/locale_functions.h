#pragma once
// Locale formatting for scripts: Number.prototype.toLocaleString and the
// Date toLocale* functions replaced by the engine's locale services, and
// the global "Intl" object with NumberFormat, DateTimeFormat and Collator.

#include <cstdint>

#include "jsengine/runtime/forward.h"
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
// The UTF-16 text of a script value: a string's own units when it holds
// wide ones, else widened into `store`; other values converted to text
// into `store`. The view lasts while the value and `store` live.
tool::wchars text_units(JSContext* ctx, script_value v, text_store& store);
// A script string of the text, narrow when every unit fits in a byte.
script_value text_to_js(JSContext* ctx, tool::wchars text);

// The row of context set-up: the locale functions and "Intl".
void register_locale_functions(xcontext& c);

// Defines NumberFormat, DateTimeFormat and Collator on `intl`.
void register_intl_classes(xcontext& c, script_value intl);

}  // namespace vjs
