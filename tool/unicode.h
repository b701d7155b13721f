#pragma once
// Character classification, case mapping and coarse script classes, answered
// from our own tables so results do not depend on the platform or locale.

#include <cstdint>

namespace tool {

// Property numbers; properties 0-31 are bits of the first mask, 32-50 bits of the second.
enum uchar_property : int {
  uprop_mn = 0, uprop_mc, uprop_me, uprop_nd, uprop_nl, uprop_no, uprop_zs, uprop_zl,
  uprop_zp, uprop_cc, uprop_cf, uprop_beyond_bmp, uprop_co, uprop_cn, uprop_lu, uprop_ll,
  uprop_lt, uprop_lm, uprop_lo, uprop_pc, uprop_pd, uprop_ps, uprop_pe, uprop_po,
  uprop_sm, uprop_sc, uprop_sk, uprop_so, uprop_bidi_l, uprop_bidi_r, uprop_bidi_en,
  uprop_bidi_es, uprop_bidi_et, uprop_bidi_an, uprop_bidi_cs, uprop_bidi_b, uprop_bidi_s,
  uprop_bidi_ws, uprop_bidi_on, uprop_composite,
  uprop_defined = 46, uprop_pi, uprop_pf, uprop_bidi_al, uprop_has_case,
  uprop_count = 51
};

// First-mask values callers combine.
constexpr uint32_t umask_lu = 0x4000;
constexpr uint32_t umask_ll = 0x8000;
constexpr uint32_t umask_lt = 0x10000;
constexpr uint32_t umask_word_char = 0x7C008;   // Nd, Lu, Ll, Lt, Lm, Lo
constexpr uint32_t umask_space_or_unassigned = 0x2040;  // Zs, Cn

// Binary search in one property's ranges; false for an unknown property.
bool uchar_has_property(uint32_t code_point, int property);

// Both masks of a code point (uncached); true when any bit is set.
bool uchar_properties(uint32_t code_point, uint32_t& first_mask, uint32_t& second_mask);

// True when the code point has any property of either mask. Results are cached
// per code point in a process-wide table; safe from any thread.
bool uchar_is(uint32_t code_point, uint32_t first_mask, uint32_t second_mask);

// Single code point case mapping; code points without a mapping come back unchanged.
uint32_t uchar_to_upper(uint32_t code_point);
uint32_t uchar_to_lower(uint32_t code_point);
// Equal lengths and every character pair equal after lower-casing.
bool wchars_equal_nocase(const char16_t* a, int32_t a_length, const char16_t* b, int32_t b_length);

// 0 other, 1 Cyrillic, 2 Han, 3 kana, 4 Arabic, 5 Hebrew, 6 Hangul, 7 symbols.
int uchar_script_class(uint32_t code_point);

// Unicode White_Space: tab to carriage return, space, NEL, no-break space,
// ogham space, the general-punctuation spaces, line and paragraph separators,
// narrow no-break space, medium mathematical space and ideographic space.
constexpr bool is_space(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// A letter (general categories Lu, Ll, Lt, Lm, Lo).
bool is_letter(char32_t c);

}  // namespace tool
