#pragma once
// Interning pools of the cascade: equal content values, names and content
// transition effects share one stored copy.

#include <cstdint>

#include "html/css/style_objects.h"
#include "tool/pool.h"
#include "tool/string.h"
#include "tool/value.h"

namespace html {

// Wide names compared ignoring case; the first spelling is kept.
struct nocase_wide_traits {
  static uint32_t hash(const tool::ustring& s);
  static bool equal(const tool::ustring& a, const tool::ustring& b);
};
using wide_name_pool_nocase = tool::pool<tool::ustring, nocase_wide_traits>;
using wide_name_pool = tool::pool<tool::ustring>;
using narrow_name_pool = tool::pool<tool::string>;

// The process-wide pool of content values (the content property).
tool::value intern_content_value(const tool::value& v);

// The process-wide pool of content transition effects. The caller holds
// the names lock around the call.
tool::handle_pool<animated_effect>& content_effect_pool();
tool::handle<animated_effect> intern_content_effect(const transition_item& definition, int32_t parameter);

}  // namespace html
