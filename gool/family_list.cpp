/*
 * Splits a font family list into names and compares names, ignoring letter case for A-Z only.
 * `name_starts` and `name_ends` cut a slice as long as the prefix or suffix and leave the
 * comparison to `same_name`.
 */
#include "gool/family_list.h"

namespace gool {

namespace {
char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }
}  // namespace

bool same_name(tool::wchars a, const char16_t* b) {
  const tool::wchars other = tool::wchars::from_cstr(b);
  if (a.size() != other.size()) return false;
  for (int32_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(other[i])) return false;
  return true;
}

bool name_starts(tool::wchars a, const char16_t* prefix) {
  const tool::wchars p = tool::wchars::from_cstr(prefix);
  return a.size() >= p.size() && same_name(tool::wchars(a.start, p.size()), prefix);
}

bool name_ends(tool::wchars a, const char16_t* suffix) {
  const tool::wchars s = tool::wchars::from_cstr(suffix);
  return a.size() >= s.size() && same_name(tool::wchars(a.start + a.size() - s.size(), s.size()), suffix);
}

std::vector<tool::wchars> family_names(tool::wchars list) {
  std::vector<tool::wchars> names;
  const char16_t* p = list.begin();
  const char16_t* end = list.end();
  // `p == end` still gets a pass, which covers an empty list and a trailing separator; blank
  // pieces are dropped. The list ` 'Foo Bar' ,, serif;` gives `Foo Bar` and `serif`.
  while (p <= end) {
    const char16_t* q = p;
    while (q < end && *q != u',' && *q != u';') ++q;
    const char16_t* a = p;
    const char16_t* b = q;
    while (a < b && (*a == u' ' || *a == u'\t' || *a == u'"' || *a == u'\'')) ++a;
    while (b > a && (b[-1] == u' ' || b[-1] == u'\t' || b[-1] == u'"' || b[-1] == u'\'')) --b;
    if (b > a) names.emplace_back(a, int32_t(b - a));
    if (q == end) break;
    p = q + 1;
  }
  return names;
}

}  // namespace gool
