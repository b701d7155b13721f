#pragma once
// Internal to tool/: the locale library's locale for a locale name. Only the
// .cpp files that talk to the locale library include this header.

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <string_view>

namespace tool {

// "en-US", "en_US" or "de" name a locale; an empty name means the user's
// default locale (from the environment), and so does an unusable name.
icu::Locale icu_locale_of(std::u16string_view name);
// Empty, or a well-formed tag whose language the locale library has data for.
bool is_usable_locale_name(std::u16string_view name);

}  // namespace tool
