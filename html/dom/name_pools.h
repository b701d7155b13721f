#pragma once
// The interning pools of names: equal names share one stored copy. A
// document keeps one of each; every pool has its own lock.

#include <cstdint>

#include "tool/pool.h"
#include "tool/string.h"

namespace html {

// Wide names compared ignoring case; the first spelling is kept.
struct nocase_wide_traits {
  static uint32_t hash(const tool::ustring& s);
  static bool equal(const tool::ustring& a, const tool::ustring& b);
};
using wide_name_pool_nocase = tool::pool<tool::ustring, nocase_wide_traits>;
// Wide names compared exactly; find_index looks up without adding.
using wide_name_pool = tool::pool<tool::ustring>;
using narrow_name_pool = tool::pool<tool::string>;

}  // namespace html
