#include "html/css/style_pools.h"

#include "tool/unicode.h"

namespace html {

uint32_t nocase_wide_traits::hash(const tool::ustring& s) {
  std::u16string folded;
  folded.reserve(size_t(s.length()));
  for (char16_t c : s.chars()) folded += char16_t(tool::uchar_to_lower(c));
  return tool::ustring::hash_of(folded.data(), int32_t(folded.size()));
}

bool nocase_wide_traits::equal(const tool::ustring& a, const tool::ustring& b) {
  return tool::wchars_equal_nocase(a.chars().start, a.length(), b.chars().start, b.length());
}

tool::value intern_content_value(const tool::value& v) {
  static tool::pool<tool::value>* pool = new tool::pool<tool::value>();  // lives for the process
  return pool->intern(v);
}

tool::handle_pool<animated_effect>& content_effect_pool() {
  static tool::handle_pool<animated_effect>* pool = new tool::handle_pool<animated_effect>();
  return *pool;
}

tool::handle<animated_effect> intern_content_effect(const transition_item& definition, int32_t parameter) {
  tool::handle<animated_effect> probe(new animated_effect(definition, parameter));
  return content_effect_pool().intern(probe.ptr());
}

}  // namespace html
