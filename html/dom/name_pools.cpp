/*
 * Supplies the case-blind hash and equality by which a pool matches wide names.
 */
#include "html/dom/name_pools.h"

#include <string>

#include "tool/unicode.h"

namespace html {

// Hashes a lower-cased copy, since names that equal() accepts must hash alike: "Foo" and "FOO"
// both hash as "foo".
uint32_t nocase_wide_traits::hash(const tool::ustring& s) {
  std::u16string folded;
  folded.reserve(size_t(s.length()));
  for (char16_t c : s.chars()) folded += char16_t(tool::uchar_to_lower(c));
  return tool::ustring::hash_of(folded.data(), int32_t(folded.size()));
}

bool nocase_wide_traits::equal(const tool::ustring& a, const tool::ustring& b) {
  return tool::wchars_equal_nocase(a.chars().start, a.length(), b.chars().start, b.length());
}

}  // namespace html
