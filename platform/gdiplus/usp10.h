#pragma once
// Script analysis over ICU and HarfBuzz: items (bidi levels and scripts),
// break attributes, shaping into glyphs and placing them with integer
// advances. Script numbers are ICU's script codes (0 common, 25 Latin, 2
// Arabic ...). Shaping takes the font selected into the device context; a
// cache holds the face per font and is freed when the font changes.
// Right-to-left items are shaped into visual glyph order, as the
// interface's callers expect.

#include <cstdint>

#include "platform/win32_types.h"

using HRESULT_USP = int32_t;
inline constexpr int32_t USP_E_SCRIPT_NOT_IN_FONT = int32_t(0x80040200u);
inline constexpr int32_t USP_E_INVALIDARG = int32_t(0x80070057u), USP_E_OUTOFMEMORY = int32_t(0x8007000Eu);

// Bits 0-4 the bidi level.
struct SCRIPT_STATE {
  uint16_t word = 0;
  int bidi_level() const { return word & 0x1F; }
};
// Bits 0-9 the script, 10 right to left, 15 no glyph index; then the state.
struct SCRIPT_ANALYSIS {
  uint16_t word = 0;
  SCRIPT_STATE s;
  int script() const { return word & 0x3FF; }
};
struct SCRIPT_CONTROL {
  uint16_t uDefaultLanguage = 0;
  uint16_t flags = 0;
};
struct SCRIPT_ITEM {
  int32_t iCharPos = 0;
  SCRIPT_ANALYSIS a;
};
struct SCRIPT_LOGATTR {
  uint8_t fSoftBreak : 1;
  uint8_t fWhiteSpace : 1;
  uint8_t fCharStop : 1;
  uint8_t fWordStop : 1;
  uint8_t fInvalid : 1;
  uint8_t fReserved : 3;
};
struct SCRIPT_VISATTR {
  uint16_t word = 0;
};
struct GOFFSET {
  LONG du = 0;
  LONG dv = 0;
};
struct ABC {
  int abcA = 0;
  UINT abcB = 0;
  int abcC = 0;
};
using SCRIPT_CACHE = void*;

HRESULT_USP ScriptApplyDigitSubstitution(const void* digit_substitute, SCRIPT_CONTROL* control, SCRIPT_STATE* state);
// Items of the text; `items` needs max_items entries and gets count + 1
// (the last one's position is the length). E_OUTOFMEMORY when they do not
// fit.
HRESULT_USP ScriptItemize(const WCHAR* text, int length, int max_items, const SCRIPT_CONTROL* control,
                          const SCRIPT_STATE* state, SCRIPT_ITEM* items, int* count);
HRESULT_USP ScriptBreak(const WCHAR* text, int length, const SCRIPT_ANALYSIS* analysis, SCRIPT_LOGATTR* out);
HRESULT_USP ScriptShape(HDC dc, SCRIPT_CACHE* cache, const WCHAR* text, int length, int max_glyphs,
                        SCRIPT_ANALYSIS* analysis, uint16_t* glyphs, uint16_t* clusters, SCRIPT_VISATTR* visual,
                        int* glyph_count);
HRESULT_USP ScriptPlace(HDC dc, SCRIPT_CACHE* cache, const uint16_t* glyphs, int count, const SCRIPT_VISATTR* visual,
                        SCRIPT_ANALYSIS* analysis, int* advances, GOFFSET* offsets, ABC* abc);
HRESULT_USP ScriptFreeCache(SCRIPT_CACHE* cache);
