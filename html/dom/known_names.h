#pragma once
// Ids of built-in tags and attributes that the element's geometry, values
// and events compare against, beyond those of names.h. The registry tables
// give them these ids.

#include <cstdint>

namespace html::known {

inline constexpr int32_t tag_select = 26;
inline constexpr int32_t tag_dl = 40;
inline constexpr int32_t tag_blockquote = 46;
inline constexpr int32_t tag_hr = 51;
inline constexpr int32_t tag_tr = 78;
inline constexpr int32_t tag_widget = 91;
inline constexpr int32_t tag_fieldset = 94;
inline constexpr int32_t tag_label = 97;
inline constexpr int32_t tag_iframe = 99;
inline constexpr int32_t tag_frame = 100;
inline constexpr int32_t tag_figure = 121;
inline constexpr int32_t tag_popup = 102;
inline constexpr int32_t tag_fragment = 145;  // "_fragment"

inline constexpr int32_t attr_target = 11;
inline constexpr int32_t attr_alt = 29;
inline constexpr int32_t attr_title = 56;
inline constexpr int32_t attr_titleid = 57;
inline constexpr int32_t attr_role = 58;
inline constexpr int32_t attr_command = 67;
inline constexpr int32_t attr_start = 68;
inline constexpr int32_t attr_tooltip = 69;
inline constexpr int32_t attr_for = 74;
inline constexpr int32_t attr_at = 75;
inline constexpr int32_t attr_aria_label = 78;
inline constexpr int32_t attr_aria_labelledby = 79;
inline constexpr int32_t attr_aria_describedby = 80;
inline constexpr int32_t attr_aria_description = 81;
inline constexpr int32_t attr_as = 123;

}  // namespace html::known
