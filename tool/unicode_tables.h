#pragma once
// The constant tables behind tool/unicode.h, generated into unicode_tables.cpp.

#include <cstdint>

namespace tool::unicode_data {

struct uchar_range {
  int32_t lo;
  int32_t hi;
};

// {code point, mapped code point, third column}: for the upper- and lower-case
// runs the third column is the title-case form; for the title-case run the
// second and third columns are the upper- and lower-case forms.
struct case_row {
  int32_t code_point;
  int32_t mapped;
  int32_t other;
};

constexpr int property_count = 51;
constexpr uint16_t no_ranges = 0xFFFF;

extern const uchar_range property_ranges[];
extern const int property_range_count;
// Where each property's ranges start in property_ranges; no_ranges when it has none.
extern const uint16_t property_offsets[property_count];

extern const case_row upper_case_rows[];
extern const int upper_case_rows_count;
extern const case_row lower_case_rows[];
extern const int lower_case_rows_count;
extern const case_row title_case_rows[];
extern const int title_case_rows_count;

}  // namespace tool::unicode_data
