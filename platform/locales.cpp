// Locale names by language id, for the languages keyboard layouts report.

#include <cstring>
#include <string_view>

#include "platform/kernel32.h"

namespace {

struct locale_entry {
  WORD id;
  std::u16string_view name;
};

constexpr locale_entry locales[] = {
    {0x0401, u"ar-SA"}, {0x0402, u"bg-BG"}, {0x0404, u"zh-TW"}, {0x0405, u"cs-CZ"}, {0x0406, u"da-DK"},
    {0x0407, u"de-DE"}, {0x0408, u"el-GR"}, {0x0409, u"en-US"}, {0x040B, u"fi-FI"}, {0x040C, u"fr-FR"},
    {0x040D, u"he-IL"}, {0x040E, u"hu-HU"}, {0x040F, u"is-IS"}, {0x0410, u"it-IT"}, {0x0411, u"ja-JP"},
    {0x0412, u"ko-KR"}, {0x0413, u"nl-NL"}, {0x0414, u"nb-NO"}, {0x0415, u"pl-PL"}, {0x0416, u"pt-BR"},
    {0x0418, u"ro-RO"}, {0x0419, u"ru-RU"}, {0x041A, u"hr-HR"}, {0x041B, u"sk-SK"}, {0x041D, u"sv-SE"},
    {0x041E, u"th-TH"}, {0x041F, u"tr-TR"}, {0x0421, u"id-ID"}, {0x0422, u"uk-UA"}, {0x0424, u"sl-SI"},
    {0x0425, u"et-EE"}, {0x0426, u"lv-LV"}, {0x0427, u"lt-LT"}, {0x0429, u"fa-IR"}, {0x042A, u"vi-VN"},
    {0x0439, u"hi-IN"}, {0x043E, u"ms-MY"}, {0x0804, u"zh-CN"}, {0x0807, u"de-CH"}, {0x0809, u"en-GB"},
    {0x080A, u"es-MX"}, {0x080C, u"fr-BE"}, {0x0813, u"nl-BE"}, {0x0816, u"pt-PT"}, {0x0C04, u"zh-HK"},
    {0x0C07, u"de-AT"}, {0x0C09, u"en-AU"}, {0x0C0A, u"es-ES"}, {0x0C0C, u"fr-CA"}, {0x1009, u"en-CA"},
    {0x100C, u"fr-CH"},
};

// Writes `text` and its terminator; the length with the terminator, or 0.
int answer(std::u16string_view text, LPWSTR out, int size) {
  const int needed = int(text.size()) + 1;
  if (size == 0) return needed;
  if (!out || size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
  out[text.size()] = 0;
  return needed;
}

const locale_entry* find_locale(DWORD lcid) {
  for (const locale_entry& e : locales)
    if (e.id == WORD(lcid & 0xFFFF)) return &e;
  return nullptr;
}

}  // namespace

int LCIDToLocaleName(DWORD lcid, LPWSTR name, int size, DWORD) {
  const locale_entry* e = size >= 0 ? find_locale(lcid) : nullptr;
  if (!e) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return answer(e->name, name, size);
}

int GetLocaleInfoW(DWORD lcid, DWORD type, LPWSTR data, int size) {
  const locale_entry* e = size >= 0 ? find_locale(lcid) : nullptr;
  if (!e || (type != LOCALE_SNAME && type != LOCALE_IDEFAULTANSICODEPAGE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return answer(type == LOCALE_SNAME ? e->name : std::u16string_view(u"65001"), data, size);
}
