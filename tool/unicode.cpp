/*
 * Answers property, case and script questions by binary search in constant sorted tables. Case
 * mapping first asks for the code point's letter property and then looks for its row, so a letter
 * without a row comes back unchanged. uchar_is is the cached way in: it gathers the masks of a
 * code point through uchar_properties and keeps them in a shared table under a lock, while
 * uchar_has_property, the case mappings and the script lookup go to the tables directly.
 */
#include "tool/unicode.h"

#include "tool/hash_table.h"
#include "tool/mutex.h"
#include "tool/unicode_tables.h"

namespace tool {

namespace {

using unicode_data::case_row;
using unicode_data::uchar_range;

// Both ends of the range are inclusive.
struct script_row {
  int script_class;
  uint32_t first;
  uint32_t last;
};

// Sorted by range; every code point outside them has class 0.
constexpr script_row script_rows[] = {
    {1, 0x400, 0x4FF},     {5, 0x590, 0x5FF},     {4, 0x600, 0x6FF},
    {6, 0x1100, 0x11FF},   {7, 0x25FB, 0x25FE},   {7, 0x2600, 0x27EF},
    {7, 0x2B00, 0x2BFF},   {3, 0x3040, 0x309F},   {3, 0x30A0, 0x30FF},
    {6, 0x3130, 0x318F},   {3, 0x31F0, 0x31FF},   {6, 0x3200, 0x32FF},
    {2, 0x3400, 0x4DFF},   {2, 0x4E00, 0x9FFF},   {6, 0xA960, 0xA97F},
    {6, 0xAC00, 0xD7AF},   {6, 0xD7B0, 0xD7FF},   {2, 0xF900, 0xFAFF},
    {2, 0xFF00, 0xFF64},   {3, 0xFF65, 0xFF9F},   {6, 0xFFA0, 0xFFDC},
    {2, 0xFFE0, 0xFFEE},   {3, 0x1B000, 0x1B001}, {7, 0x1F000, 0x1FFFF},
    {2, 0x20000, 0x2A6DF}, {2, 0x2F800, 0x2FA1F},
};
// A row added to or removed from the table must be matched here.
static_assert(sizeof(script_rows) / sizeof(script_rows[0]) == 26);

// [begin, end) of a property's ranges; an empty list ends where the next
// non-empty property's list starts.
void property_span(int property, int& begin, int& end) {
  // A property without ranges keeps 0, 0, so the caller's search starts with hi = -1 and finds
  // nothing. The index is not checked here; uchar_has_property does that first.
  begin = end = 0;
  uint16_t start = unicode_data::property_offsets[property];
  if (start == unicode_data::no_ranges) return;
  begin = start;
  end = unicode_data::property_range_count;
  for (int p = property + 1; p < unicode_data::property_count; ++p) {
    if (unicode_data::property_offsets[p] != unicode_data::no_ranges) {
      end = unicode_data::property_offsets[p];
      break;
    }
  }
}

// Needs rows in ascending order of code_point; null when there is no row.
const case_row* find_case_row(const case_row* rows, int count, uint32_t code_point) {
  int lo = 0, hi = count - 1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    uint32_t at = static_cast<uint32_t>(rows[mid].code_point);
    if (code_point == at) return &rows[mid];
    if (code_point > at) lo = mid + 1;
    else hi = mid - 1;
  }
  return nullptr;
}

struct property_masks {
  uint32_t first = 0;
  uint32_t second = 0;
};

// The process-wide property cache: 8037 buckets, its own lock, both created on
// first use and kept for the life of the process.
struct property_cache {
  mutex lock;
  hash_table<uint32_t, property_masks> masks{8037};
};

property_cache& cache() {
  // The function-local static is initialised once even when several threads arrive together. The
  // object is not deleted, so no destructor runs at exit under a thread that still uses it.
  static property_cache* instance = new property_cache();
  return *instance;
}

}  // namespace

bool uchar_has_property(uint32_t code_point, int property) {
  if (property < 0 || property >= unicode_data::property_count) return false;
  int begin, end;
  property_span(property, begin, end);
  const uchar_range* ranges = unicode_data::property_ranges;
  int lo = begin, hi = end - 1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    if (code_point > static_cast<uint32_t>(ranges[mid].hi)) lo = mid + 1;
    else if (code_point >= static_cast<uint32_t>(ranges[mid].lo)) return true;
    else hi = mid - 1;
  }
  return false;
}

// Runs one search per property, 51 in all, which is the cost uchar_is saves on a hit. Property 49
// lands in bit 17 of the second mask.
bool uchar_properties(uint32_t code_point, uint32_t& first_mask, uint32_t& second_mask) {
  first_mask = second_mask = 0;
  for (int p = 0; p < 32; ++p)
    if (uchar_has_property(code_point, p)) first_mask |= 1u << p;
  for (int p = 32; p < unicode_data::property_count; ++p)
    if (uchar_has_property(code_point, p)) second_mask |= 1u << (p - 32);
  return first_mask || second_mask;
}

bool uchar_is(uint32_t code_point, uint32_t first_mask, uint32_t second_mask) {
  // With no bits asked for the answer is known, so neither the lock nor the cache is touched.
  if (!first_mask && !second_mask) return false;
  property_cache& c = cache();
  property_masks m;
  {
    cs_guard guard(c.lock);
    int32_t at = c.masks.find(code_point);
    if (at >= 0) {
      m = c.masks.value_at(at);
    } else {
      // Computed with the lock held, so two threads do not fill in the same code point twice. Zero
      // masks are stored as well, which makes a code point without properties a hit next time.
      uchar_properties(code_point, m.first, m.second);
      at = c.masks.find(code_point, true);
      if (at >= 0) c.masks.value_at(at) = m;  // a table that cannot grow just misses the cache
    }
  }
  return (m.first & first_mask) || (m.second & second_mask);
}

uint32_t uchar_to_lower(uint32_t code_point) {
  if (code_point < 0x80) return code_point >= 'A' && code_point <= 'Z' ? code_point + 32 : code_point;
  if (uchar_has_property(code_point, uprop_lu)) {
    const case_row* row = find_case_row(unicode_data::upper_case_rows,
                                        unicode_data::upper_case_rows_count, code_point);
    return row ? static_cast<uint32_t>(row->mapped) : code_point;
  }
  if (uchar_has_property(code_point, uprop_lt)) {
    const case_row* row = find_case_row(unicode_data::title_case_rows,
                                        unicode_data::title_case_rows_count, code_point);
    // In a title-case row the lower-case form is in the third column; uchar_to_upper takes the
    // second.
    return row ? static_cast<uint32_t>(row->other) : code_point;
  }
  return code_point;
}

bool wchars_equal_nocase(const char16_t* a, int32_t a_length, const char16_t* b, int32_t b_length) {
  if (a_length != b_length) return false;
  // Identical units skip both mappings. The comparison goes unit by unit, so the halves of a
  // surrogate pair are compared separately.
  for (int32_t i = 0; i < a_length; ++i)
    if (a[i] != b[i] && uchar_to_lower(a[i]) != uchar_to_lower(b[i])) return false;
  return true;
}

uint32_t uchar_to_upper(uint32_t code_point) {
  if (code_point < 0x80) return code_point >= 'a' && code_point <= 'z' ? code_point - 32 : code_point;
  if (uchar_has_property(code_point, uprop_ll)) {
    const case_row* row = find_case_row(unicode_data::lower_case_rows,
                                        unicode_data::lower_case_rows_count, code_point);
    return row ? static_cast<uint32_t>(row->mapped) : code_point;
  }
  if (uchar_has_property(code_point, uprop_lt)) {
    const case_row* row = find_case_row(unicode_data::title_case_rows,
                                        unicode_data::title_case_rows_count, code_point);
    return row ? static_cast<uint32_t>(row->mapped) : code_point;
  }
  return code_point;
}

bool is_letter(char32_t c) {
  // Setting bit 0x20 folds 'A' (0x41) onto 'a' (0x61), so one range test serves both cases; '@'
  // becomes 0x60 and '[' becomes 0x7B, both just outside it.
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return uchar_is(c, umask_lu | umask_ll | umask_lt | (1u << uprop_lm) | (1u << uprop_lo), 0);
}

// The rows must stay sorted and free of overlaps for this search. U+3100 falls in the gap between
// 0x30FF and 0x3130 and gives 0.
int uchar_script_class(uint32_t code_point) {
  int lo = 0, hi = static_cast<int>(sizeof(script_rows) / sizeof(script_rows[0])) - 1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    if (code_point > script_rows[mid].last) lo = mid + 1;
    else if (code_point >= script_rows[mid].first) return script_rows[mid].script_class;
    else hi = mid - 1;
  }
  return 0;
}

}  // namespace tool
