#include "tool/icu_locale.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tool {

namespace {

// The locale named by a tag, or a bogus locale when the tag does not parse
// or names no language.
icu::Locale parse_tag(std::u16string_view name) {
  std::string tag;
  for (char16_t c : name) {
    if (c > 0x7F) break;  // locale names are ASCII
    tag.push_back(c == '_' ? '-' : static_cast<char>(c));
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = tag.size() == name.size() ? icu::Locale::forLanguageTag(tag, status) : icu::Locale();
  if (tag.size() != name.size() || U_FAILURE(status) || locale.isBogus() || !*locale.getLanguage()) {
    icu::Locale bogus;
    bogus.setToBogus();
    return bogus;
  }
  return locale;
}

// The languages the locale library has data for, sorted; made once.
const std::vector<std::string>& known_languages() {
  static const std::vector<std::string> languages = [] {
    std::vector<std::string> list;
    int32_t count = 0;
    const icu::Locale* all = icu::Locale::getAvailableLocales(count);
    for (int32_t i = 0; i < count; ++i) list.emplace_back(all[i].getLanguage());
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
  }();
  return languages;
}

}  // namespace

bool is_usable_locale_name(std::u16string_view name) {
  if (name.empty()) return true;
  const icu::Locale locale = parse_tag(name);
  if (locale.isBogus()) return false;
  const auto& languages = known_languages();
  return std::binary_search(languages.begin(), languages.end(), std::string(locale.getLanguage()));
}

icu::Locale icu_locale_of(std::u16string_view name) {
  if (name.empty()) return icu::Locale::getDefault();
  icu::Locale locale = parse_tag(name);
  if (locale.isBogus()) return icu::Locale::getDefault();
  // A language without data would get the root rules; an unusable name
  // means the user's locale instead, as an unknown locale id does.
  const auto& languages = known_languages();
  if (!std::binary_search(languages.begin(), languages.end(), std::string(locale.getLanguage())))
    return icu::Locale::getDefault();
  return locale;
}

}  // namespace tool
