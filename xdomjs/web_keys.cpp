/*
 * Translates between the engine's integer key codes and the two ways pages name a key, the key
 * value text and the legacy number. Two constant tables hold the data, one for named keys and one
 * for printable non-letter keys, while letters and the function key range are computed by
 * arithmetic. Both directions scan the same tables from the top, so the first matching entry wins.
 * Nothing here keeps state, and codes or texts that match nothing give 0, an empty string or
 * "Unidentified".
 */
#include "xdomjs/web_keys.h"

#include <cstring>

#include "html/view/key_names.h"

namespace vjs {

namespace {

// Engine codes of the non-character keys, with their legacy code and, where
// it differs from the engine's name, their key value.
struct named_key {
  int32_t engine;
  int32_t legacy;
  const char* value;  // null: the engine's name
};

// Order matters for the reverse lookups, because several entries share a legacy code or value.
// Legacy 13 yields 257 rather than 335, and "Shift" yields 340 rather than 344.
constexpr named_key named_keys[] = {
    {256, 27, nullptr},        {257, 13, nullptr},        {258, 9, nullptr},         {259, 8, nullptr},
    {260, 45, nullptr},        {261, 46, nullptr},        {262, 39, nullptr},        {263, 37, nullptr},
    {264, 40, nullptr},        {265, 38, nullptr},        {266, 33, nullptr},        {267, 34, nullptr},
    {268, 36, nullptr},        {269, 35, nullptr},        {280, 20, nullptr},        {281, 145, nullptr},
    {282, 144, nullptr},       {283, 44, nullptr},        {284, 19, nullptr},        {320, 96, "0"},
    {321, 97, "1"},            {322, 98, "2"},            {323, 99, "3"},            {324, 100, "4"},
    {325, 101, "5"},           {326, 102, "6"},           {327, 103, "7"},           {328, 104, "8"},
    {329, 105, "9"},           {330, 110, "."},           {331, 111, "/"},           {332, 106, "*"},
    {333, 109, "-"},           {334, 107, "+"},           {335, 13, "Enter"},        {340, 16, "Shift"},
    {341, 17, "Control"},      {342, 18, "Alt"},          {343, 91, "Meta"},         {344, 16, "Shift"},
    {345, 17, "Control"},      {346, 18, "Alt"},          {347, 92, "Meta"},         {349, 93, nullptr},
};

// Printable keys whose legacy code differs from their ASCII code, with the
// character Shift gives on a US layout.
struct printable_key {
  char unshifted;
  char shifted;
  int32_t legacy;
};

constexpr printable_key printable_keys[] = {
    {'1', '!', 49},  {'2', '@', 50},  {'3', '#', 51},  {'4', '$', 52},  {'5', '%', 53},  {'6', '^', 54},
    {'7', '&', 55},  {'8', '*', 56},  {'9', '(', 57},  {'0', ')', 48},  {';', ':', 186}, {'=', '+', 187},
    {',', '<', 188}, {'-', '_', 189}, {'.', '>', 190}, {'/', '?', 191}, {'`', '~', 192}, {'[', '{', 219},
    {'\\', '|', 220}, {']', '}', 221}, {'\'', '"', 222}, {' ', ' ', 32},
};

const named_key* find_named(int32_t engine) {
  for (const named_key& k : named_keys)
    if (k.engine == engine) return &k;
  return nullptr;
}

// Matches either character of a key, so '1' and '!' find the same entry. Letters are not in the
// table, so callers handle them first.
const printable_key* find_printable(char c) {
  for (const printable_key& k : printable_keys)
    if (k.unshifted == c || k.shifted == c) return &k;
  return nullptr;
}

tool::ustring ascii(const char* text) {
  tool::ustring out;
  for (const char* p = text; *p; ++p) out += char16_t(*p);
  return out;
}

bool equals_ascii(tool::wchars a, const char* b) {
  const auto n = int32_t(std::strlen(b));
  if (a.size() != n) return false;
  for (int32_t i = 0; i < n; ++i)
    if (a[i] != char16_t(b[i])) return false;
  return true;
}

}  // namespace

tool::ustring web_key_value(int32_t engine_code, bool shift) {
  if (engine_code > 0 && engine_code < 256) {
    char c = char(engine_code);
    // Letter codes are the uppercase ASCII values, so without Shift 65 becomes "a". Other keys
    // take their character from the table, and a character in neither group is returned as it is.
    if (c >= 'A' && c <= 'Z') c = shift ? c : char(c - 'A' + 'a');
    else if (const printable_key* k = find_printable(c)) c = shift ? k->shifted : k->unshifted;
    tool::ustring out;
    out += char16_t(c);
    return out;
  }
  if (const named_key* k = find_named(engine_code)) {
    if (k->value) return ascii(k->value);
    if (const char* name = html::key_name_of(engine_code)) return ascii(name);
  }
  if (engine_code >= 290 && engine_code <= 314) return ascii(html::key_name_of(engine_code));
  return tool::ustring(u"Unidentified");
}

int32_t web_key_code(int32_t engine_code) {
  // For letters the engine code and the legacy code are the same number.
  if (engine_code >= 'A' && engine_code <= 'Z') return engine_code;
  if (engine_code > 0 && engine_code < 256) {
    const printable_key* k = find_printable(char(engine_code));
    return k ? k->legacy : 0;
  }
  if (engine_code >= 290 && engine_code <= 313) return 112 + (engine_code - 290);  // F1..F24
  const named_key* k = find_named(engine_code);
  return k ? k->legacy : 0;
}

int32_t engine_code_of_key_value(tool::wchars key) {
  // Single ASCII characters are settled before any named key, so "1" gives 49 and not 321, whose
  // value is also "1". A shifted character gives its key's unshifted one: "+" returns '=' (61).
  if (key.size() == 1 && key[0] < 128) {
    const char c = char(key[0]);
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    if (c >= 'A' && c <= 'Z') return c;
    if (const printable_key* k = find_printable(c)) return k->unshifted;
    return 0;
  }
  const tool::ustring text(key);
  // The engine's own names are tried first; the table then covers values that differ from them.
  if (const int32_t code = html::key_code_by_name(text.c_str(), text.length())) return code;
  for (const named_key& k : named_keys)
    if (k.value && equals_ascii(key, k.value)) return k.engine;
  return 0;
}

int32_t engine_code_of_web_key_code(int32_t key_code) {
  if (key_code >= 'A' && key_code <= 'Z') return key_code;
  // Inverse of the range in web_key_code: 123 gives 290 + 11 = 301.
  if (key_code >= 112 && key_code <= 135) return 290 + (key_code - 112);
  for (const printable_key& k : printable_keys)
    if (k.legacy == key_code) return k.unshifted;
  for (const named_key& k : named_keys)
    if (k.legacy == key_code) return k.engine;
  return 0;
}

tool::ustring code_of_character(uint32_t ch) {
  if (ch == 13) return tool::ustring(u"Enter");
  if (ch >= 'a' && ch <= 'z') ch = ch - 'a' + 'A';
  // Must come before the narrowing to char below, which would otherwise fold larger characters
  // onto unrelated keys.
  if (ch >= 128) return tool::ustring();
  // Reduces the character to its key's engine code, so '!' and '1' both end up asking for the name
  // of 49.
  const int32_t engine = ch >= 'A' && ch <= 'Z' ? int32_t(ch) : [&] {
    const printable_key* k = find_printable(char(ch));
    return k ? int32_t(k->unshifted) : 0;
  }();
  const char* name = engine ? html::key_name_of(engine) : nullptr;
  return name ? ascii(name) : tool::ustring();
}

}  // namespace vjs
