#pragma once
// Locale formatting for scripts: Number.prototype.toLocaleString and the
// Date toLocale* functions replaced by the engine's locale services, and
// the global "Intl" object with NumberFormat, DateTimeFormat and Collator.

#include <cstdint>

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

// The row of context set-up: the locale functions and "Intl".
void register_locale_functions(xcontext& c);

// Defines NumberFormat, DateTimeFormat and Collator on `intl`.
void register_intl_classes(xcontext& c, script_value intl);

}  // namespace vjs
