#include "tool/icu_locale.h"

#include <string>

namespace tool {

icu::Locale icu_locale_of(std::u16string_view name) {
  if (name.empty()) return icu::Locale::getDefault();
  std::string tag;
  for (char16_t c : name) {
    if (c > 0x7F) return icu::Locale::getDefault();  // locale names are ASCII
    tag.push_back(c == '_' ? '-' : static_cast<char>(c));
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
  if (U_FAILURE(status) || locale.isBogus() || !*locale.getLanguage()) return icu::Locale::getDefault();
  return locale;
}

}  // namespace tool
