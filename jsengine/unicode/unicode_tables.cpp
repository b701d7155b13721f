/*
 * Answers character questions from the compressed Unicode tables: identifier and case tests, case
 * conversion, normalization, and the sets behind property names. Single code point tests
 * binary-search an index or a run table, with shortcuts for low code points. Property sets go from
 * a name to a list index, then decode a whole stream from code point 0 and add the matching runs
 * to the caller's set. Normalization decomposes into a buffer, orders the marks and then composes
 * in place. Set and buffer memory comes through the caller's function, and running out of it is
 * reported as -1.
 */
#include "jsengine/unicode/unicode_tables.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "jsengine/unicode/unicode_data.h"

namespace vjs {

namespace ud = unicode_data;

namespace {

// One past the last code point; range ends here are exclusive.
constexpr uint32_t code_point_end = 0x110000;

// ---- Bit-run streams ----

// Reads the run(s) of one stream byte at `*pos`: one or two lengths.
int read_bit_runs(const uint8_t* s, uint32_t* pos, uint32_t runs[2]) {
  // The byte 0x0A gives two runs, 2 and 3 long, and 0x41 0x05 gives one run of 262. `*pos` ends on
  // the next unread byte.
  const uint32_t b = s[(*pos)++];
  if (b < 0x40) {
    runs[0] = (b >> 3) + 1;
    runs[1] = (b & 7) + 1;
    return 2;
  }
  if (b >= 0x80) {
    runs[0] = b - 0x7F;
  } else if (b < 0x60) {
    runs[0] = (((b - 0x40) << 8) | s[*pos]) + 1;
    *pos += 1;
  } else {
    runs[0] = (((b - 0x60) << 16) | (static_cast<uint32_t>(s[*pos]) << 8) | s[*pos + 1]) + 1;
    *pos += 2;
  }
  return 1;
}

// Adds the inside runs of one stream to `cs`. The side flips after each run, not after each byte,
// so a byte holding two runs leaves it as it was.
int add_bit_runs(char_set* cs, const uint8_t* s, uint32_t length) {
  uint32_t pos = 0;
  uint32_t cp = 0;
  bool inside = false;
  while (pos < length) {
    uint32_t runs[2];
    const int n = read_bit_runs(s, &pos, runs);
    for (int i = 0; i < n; i++) {
      if (inside && char_set_add_range(cs, cp, cp + runs[i])) return -1;
      cp += runs[i];
      inside = !inside;
    }
  }
  return 0;
}

// Tests one code point without decoding the whole stream. Index entries must be sorted by code
// point, and their positions count from the start of `binary_streams`, as `stream.offset` does.
bool in_indexed_table(uint32_t c, const ud::stream_ref& stream, const ud::run_index_entry* index,
                      uint32_t index_length) {
  // The last index entry at or below c, if any, gives where to start decoding.
  uint32_t lo = 0;
  uint32_t hi = index_length;
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    if (index[mid].code_point <= c) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  // Both starting points lie at the beginning of an outside run, which is why `inside` can start
  // as false. Below the first entry the scan begins at the stream's own start.
  uint32_t pos = lo ? index[lo - 1].position : stream.offset;
  uint32_t cp = lo ? index[lo - 1].code_point : 0;
  const uint32_t end = stream.offset + stream.length;
  bool inside = false;
  while (pos < end) {
    uint32_t runs[2];
    const int n = read_bit_runs(ud::binary_streams, &pos, runs);
    for (int i = 0; i < n; i++) {
      // Earlier runs ended at or before `c`, so the first run that ends past it contains it.
      if (c < cp + runs[i]) return inside;
      cp += runs[i];
      inside = !inside;
    }
  }
  return false;
}

// ---- Names ----

const char binary_property_names[] =
    "ASCII_Hex_Digit,AHex\0Bidi_Control,Bidi_C\0Dash\0Deprecated,Dep\0Diacritic,Dia\0Extender,Ext\0"
    "Hex_Digit,Hex\0IDS_Binary_Operator,IDSB\0IDS_Trinary_Operator,IDST\0Ideographic,Ideo\0"
    "Join_Control,Join_C\0Logical_Order_Exception,LOE\0Noncharacter_Code_Point,NChar\0"
    "Pattern_Syntax,Pat_Syn\0Pattern_White_Space,Pat_WS\0Quotation_Mark,QMark\0Radical\0"
    "Regional_Indicator,RI\0Sentence_Terminal,STerm\0Soft_Dotted,SD\0Terminal_Punctuation,Term\0"
    "Unified_Ideograph,UIdeo\0Variation_Selector,VS\0White_Space,space\0Bidi_Mirrored,Bidi_M\0"
    "Emoji\0Emoji_Component,EComp\0Emoji_Modifier,EMod\0Emoji_Modifier_Base,EBase\0"
    "Emoji_Presentation,EPres\0Extended_Pictographic,ExtPict\0Default_Ignorable_Code_Point,DI\0"
    "ID_Start,IDS\0Case_Ignorable,CI\0"
    "ASCII\0Alphabetic,Alpha\0Any\0Assigned\0Cased\0Changes_When_Casefolded,CWCF\0"
    "Changes_When_Casemapped,CWCM\0Changes_When_Lowercased,CWL\0Changes_When_NFKC_Casefolded,CWKCF\0"
    "Changes_When_Titlecased,CWT\0Changes_When_Uppercased,CWU\0Grapheme_Base,Gr_Base\0"
    "Grapheme_Extend,Gr_Ext\0ID_Continue,IDC\0Lowercase,Lower\0Math\0Uppercase,Upper\0"
    "XID_Continue,XIDC\0XID_Start,XIDS\0";

// The first 34 names have their stream at the same index. These numbers are positions in the name
// list above, so inserting a name there shifts them.
constexpr int stored_before_ascii = 34;
constexpr int binary_ascii = 34;
constexpr int binary_any = 36;
constexpr int binary_assigned = 37;

// An entry's position is its meaning: the first 30 follow `category`, the rest follow
// `category_group_masks`. All three must change together.
const char general_category_names[] =
    "Cn,Unassigned\0Lu,Uppercase_Letter\0Ll,Lowercase_Letter\0Lt,Titlecase_Letter\0Lm,Modifier_Letter\0"
    "Lo,Other_Letter\0Mn,Nonspacing_Mark\0Mc,Spacing_Mark\0Me,Enclosing_Mark\0Nd,Decimal_Number,digit\0"
    "Nl,Letter_Number\0No,Other_Number\0Sm,Math_Symbol\0Sc,Currency_Symbol\0Sk,Modifier_Symbol\0"
    "So,Other_Symbol\0Pc,Connector_Punctuation\0Pd,Dash_Punctuation\0Ps,Open_Punctuation\0"
    "Pe,Close_Punctuation\0Pi,Initial_Punctuation\0Pf,Final_Punctuation\0Po,Other_Punctuation\0"
    "Zs,Space_Separator\0Zl,Line_Separator\0Zp,Paragraph_Separator\0Cc,Control,cntrl\0Cf,Format\0"
    "Cs,Surrogate\0Co,Private_Use\0"
    "LC,Cased_Letter\0L,Letter\0M,Mark,Combining_Mark\0N,Number\0S,Symbol\0"
    "P,Punctuation,punct\0Z,Separator\0C,Other\0";

// The values are also the low 5 bits of a stream byte and the bit numbers in a mask, so the order
// is fixed by the data.
enum category : int {
  cat_cn, cat_lu, cat_ll, cat_lt, cat_lm, cat_lo, cat_mn, cat_mc, cat_me, cat_nd, cat_nl, cat_no,
  cat_sm, cat_sc, cat_sk, cat_so, cat_pc, cat_pd, cat_ps, cat_pe, cat_pi, cat_pf, cat_po,
  cat_zs, cat_zl, cat_zp, cat_cc, cat_cf, cat_cs, cat_co, category_count
};
constexpr int lu_ll_alternating = 31;

constexpr uint32_t bit(int c) { return 1u << c; }

// Masks of the category groups, in list order after the 30 categories.
constexpr uint32_t category_group_masks[] = {
    bit(cat_lu) | bit(cat_ll) | bit(cat_lt),
    bit(cat_lu) | bit(cat_ll) | bit(cat_lt) | bit(cat_lm) | bit(cat_lo),
    bit(cat_mn) | bit(cat_mc) | bit(cat_me),
    bit(cat_nd) | bit(cat_nl) | bit(cat_no),
    bit(cat_sm) | bit(cat_sc) | bit(cat_sk) | bit(cat_so),
    bit(cat_pc) | bit(cat_pd) | bit(cat_ps) | bit(cat_pe) | bit(cat_pi) | bit(cat_pf) | bit(cat_po),
    bit(cat_zs) | bit(cat_zl) | bit(cat_zp),
    bit(cat_cc) | bit(cat_cf) | bit(cat_cs) | bit(cat_co) | bit(cat_cn),
};

// Adds every run whose category is in `mask`. One pass serves a group such as L as well as a
// single category, and the ranges arrive in ascending order.
int add_categories(char_set* cs, uint32_t mask) {
  const uint8_t* s = ud::general_category_stream;
  uint32_t pos = 0;
  uint32_t cp = 0;
  while (pos < ud::general_category_stream_length) {
    const uint32_t b = s[pos++];
    uint32_t length;
    if (b < 0xE0) {
      // The byte 0x41 is a run of 3 in category 1, `cat_lu`.
      length = (b >> 5) + 1;
    } else {
      const uint32_t n = s[pos++];
      if (n < 0x80) {
        // Each longer form starts where the shorter one ends: 7 is the longest above, this one
        // covers 8 to 135, the next 136 to 16519.
        length = n + 8;
      } else if (n < 0xC0) {
        length = (((n - 0x80) << 8) | s[pos]) + 136;
        pos += 1;
      } else {
        length = (((n - 0xC0) << 16) | (static_cast<uint32_t>(s[pos]) << 8) | s[pos + 1]) + 16520;
        pos += 2;
      }
    }
    const int c = static_cast<int>(b & 31);
    if (c == lu_ll_alternating) {
      // Upper case sits at even offsets and lower case at odd ones. In a run of 4 from 0x100, Lu
      // takes 0x100 and 0x102, Ll takes 0x101 and 0x103. A mask with both takes the run as one
      // range.
      const bool upper = mask & bit(cat_lu);
      const bool lower = mask & bit(cat_ll);
      if (upper && lower) {
        if (char_set_add_range(cs, cp, cp + length)) return -1;
      } else if (upper || lower) {
        for (uint32_t i = upper ? 0 : 1; i < length; i += 2) {
          if (char_set_add_char(cs, cp + i)) return -1;
        }
      }
    } else if (mask & bit(c)) {
      if (char_set_add_range(cs, cp, cp + length)) return -1;
    }
    // Skipped runs advance the code point too, since the stream stores lengths and no positions.
    cp += length;
  }
  return 0;
}

// Reads one run and returns its length. The script number comes after any extra length bytes, so
// 0x83 0x05 is 4 code points of script 5. Without the top bit the script is 0, meaning none.
uint32_t read_script_run(const uint8_t* s, uint32_t* pos, int* script) {
  const uint32_t b = s[(*pos)++];
  const uint32_t v = b & 0x7F;
  uint32_t length;
  if (v < 0x60) {
    length = v + 1;
  } else if (v < 0x70) {
    length = (((v - 0x60) << 8) | s[*pos]) + 97;
    *pos += 1;
  } else {
    length = (((v - 0x70) << 16) | (static_cast<uint32_t>(s[*pos]) << 8) | s[*pos + 1]) + 4193;
    *pos += 2;
  }
  *script = (b & 0x80) ? s[(*pos)++] : 0;
  return length;
}

// Script numbers are one more than the list index because 0 stands for no script.
constexpr int script_common = 25;     // list index 24 + 1
constexpr int script_inherited = 55;  // list index 54 + 1

int add_script(char_set* cs, int script) {
  uint32_t pos = 0;
  uint32_t cp = 0;
  while (pos < ud::script_stream_length) {
    int s;
    const uint32_t length = read_script_run(ud::script_stream, &pos, &s);
    if (s == script && char_set_add_range(cs, cp, cp + length)) return -1;
    cp += length;
  }
  return 0;
}

// Runs of explicit extensions: those naming `script`, or any (script 0).
int add_extensions(char_set* cs, int script) {
  const uint8_t* s = ud::script_extensions_stream;
  uint32_t pos = 0;
  uint32_t cp = 0;
  while (pos < ud::script_extensions_stream_length) {
    const uint32_t b = s[pos++];
    uint32_t length;
    if (b < 0x80) {
      length = b + 1;
    } else if (b < 0xC0) {
      length = (((b - 0x80) << 8) | s[pos]) + 129;
      pos += 1;
    } else {
      length = (((b - 0xC0) << 16) | (static_cast<uint32_t>(s[pos]) << 8) | s[pos + 1]) + 16513;
      pos += 2;
    }
    const uint32_t count = s[pos++];
    // A run with an empty list has no explicit extensions, so asking for any script must not hit
    // it.
    bool hit = script == 0 && count > 0;
    for (uint32_t i = 0; i < count; i++) hit = hit || s[pos + i] == script;
    // The list is skipped whether or not it hit; otherwise its bytes would be read as the next
    // run's length.
    pos += count;
    if (hit && char_set_add_range(cs, cp, cp + length)) return -1;
    cp += length;
  }
  return 0;
}

// ---- Case tables ----

const ud::case_special* find_special(uint32_t c, case_kind kind) {
  uint32_t lo = 0;
  uint32_t hi = ud::case_specials_length;
  // Code point and kind form one sort key, so the table must be ordered by code point, then kind.
  // The `case_kind` values have to match the table's `kind` numbers and fit in 2 bits: 0xDF with
  // kind 0 gives 0x37C, with kind 2 0x37E.
  const uint32_t key = (c << 2) | static_cast<uint32_t>(kind);
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    const ud::case_special& e = ud::case_specials[mid];
    const uint32_t k = (e.code_point << 2) | e.kind;
    if (k == key) return &e;
    if (k < key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return nullptr;
}

// Finds the last run starting at or below `c`, which needs runs sorted by `first`. A code point
// that no run covers maps to itself.
uint32_t map_by_runs(const ud::case_run* runs, uint32_t length, uint32_t c) {
  uint32_t lo = 0;
  uint32_t hi = length;
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    if (runs[mid].first <= c) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == 0) return c;
  const ud::case_run& r = runs[lo - 1];
  const uint32_t offset = c - r.first;
  // With first 0x100, count 3 and stride 2, the run maps 0x100, 0x102 and 0x104. 0x103 fails the
  // remainder test and 0x106 the count test.
  if (offset % r.stride || offset / r.stride >= r.count) return c;
  return static_cast<uint32_t>(static_cast<int32_t>(c) + r.delta);
}

uint32_t simple_map(uint32_t c, case_kind kind) {
  switch (kind) {
    case case_kind::upper: return map_by_runs(ud::case_upper_runs, ud::case_upper_runs_length, c);
    case case_kind::lower: return map_by_runs(ud::case_lower_runs, ud::case_lower_runs_length, c);
    case case_kind::fold: break;
  }
  return map_by_runs(ud::case_fold_runs, ud::case_fold_runs_length, c);
}

// ---- Normalization data ----

const ud::decomposition_run* find_decomposition(uint32_t c) {
  uint32_t lo = 0;
  uint32_t hi = ud::decompositions_length;
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    if (ud::decompositions[mid].first <= c) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == 0) return nullptr;
  const ud::decomposition_run& r = ud::decompositions[lo - 1];
  // The subtraction cannot wrap, as the run found starts at or below `c`. A code point in a gap
  // between runs gets null.
  return c - r.first < r.count ? &r : nullptr;
}

constexpr uint32_t hangul_base = 0xAC00;
constexpr uint32_t hangul_count = 11172;
constexpr uint32_t hangul_l = 0x1100;
constexpr uint32_t hangul_v = 0x1161;
// One below the first trailing consonant, so that trailing index 0 can mean that there is none.
constexpr uint32_t hangul_t = 0x11A7;
constexpr uint32_t hangul_l_count = 19;
constexpr uint32_t hangul_v_count = 21;
constexpr uint32_t hangul_t_count = 28;
constexpr uint32_t hangul_n_count = hangul_v_count * hangul_t_count;

// 0 when the pair does not compose.
uint32_t compose_pair(uint32_t a, uint32_t b) {
  // Leading consonant plus vowel: 0x1112 and 0x1161 give 0xAC00 + (18 * 21 + 0) * 28 = 0xD558.
  if (a >= hangul_l && a < hangul_l + hangul_l_count && b >= hangul_v && b < hangul_v + hangul_v_count) {
    return hangul_base + ((a - hangul_l) * hangul_v_count + (b - hangul_v)) * hangul_t_count;
  }
  // A syllable takes a trailing consonant when it has none yet, which the remainder 0 tells:
  // 0xD558 and 0x11AB give 0xD55C.
  if (a >= hangul_base && a < hangul_base + hangul_count && (a - hangul_base) % hangul_t_count == 0 &&
      b > hangul_t && b < hangul_t + hangul_t_count) {
    return a + (b - hangul_t);
  }
  // Other pairs are looked up in a table that must be sorted by first, then second code point.
  uint32_t lo = 0;
  uint32_t hi = ud::compositions_length;
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    const ud::composition_pair& p = ud::compositions[mid];
    if (p.first == a && p.second == b) return p.composite;
    if (p.first < a || (p.first == a && p.second < b)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return 0;
}

// A growable code point buffer through a set's memory function.
struct cp_buffer {
  // Owned by the buffer until `unicode_normalize` passes it on or frees it.
  uint32_t* data = nullptr;
  int len = 0;
  int capacity = 0;
  char_set_realloc realloc_func;
  void* opaque;
  bool failed = false;

  void push(uint32_t c) {
    // Failure sticks, so callers can push a whole text and test `failed` once at the end.
    if (failed) return;
    if (len == capacity) {
      // Capacities go 16, 24, 36 and so on.
      const int grown = capacity < 16 ? 16 : capacity + capacity / 2;
      void* block = realloc_func(opaque, data, sizeof(uint32_t) * static_cast<size_t>(grown));
      if (!block) {
        // `data` keeps the old block, which the caller still has to free.
        failed = true;
        return;
      }
      data = static_cast<uint32_t*>(block);
      capacity = grown;
    }
    data[len++] = c;
  }
};

// Appends the full decomposition of `c`, recursing because a mapping's result may itself
// decompose. The marks are not yet in canonical order afterwards.
void decompose(cp_buffer* out, uint32_t c, bool compatibility, int depth) {
  if (c >= hangul_base && c < hangul_base + hangul_count) {
    // 0xD55C has s = 10588, which gives 0x1112 (10588 / 588 = 18), 0x1161 (remainder 4, vowel 0)
    // and 0x11AB (trailing index 4).
    const uint32_t s = c - hangul_base;
    out->push(hangul_l + s / hangul_n_count);
    out->push(hangul_v + (s % hangul_n_count) / hangul_t_count);
    if (s % hangul_t_count) out->push(hangul_t + s % hangul_t_count);
    return;
  }
  // The depth limit bounds the recursion; at depth 8 a code point is kept as it is.
  const ud::decomposition_run* r = c >= 0xA0 && depth < 8 ? find_decomposition(c) : nullptr;
  // Canonical forms keep a character whose mapping is only a compatibility one.
  if (!r || (r->compatibility && !compatibility)) {
    out->push(c);
    return;
  }
  if (r->length == 0) {
    decompose(out, r->data + (c - r->first), compatibility, depth + 1);
    return;
  }
  for (uint32_t i = 0; i < r->length; i++) decompose(out, ud::decomposition_pool[r->data + i], compatibility, depth + 1);
}

}  // namespace

// ---- Case conversion ----

int unicode_case_convert(uint32_t out[3], uint32_t c, case_kind kind) {
  // Returns how many code points were written to `out`, at most 3. ASCII skips the tables, and
  // folding acts like lower case there.
  if (c < 0x80) {
    if (kind == case_kind::upper) {
      out[0] = c >= 'a' && c <= 'z' ? c - 32 : c;
    } else {
      out[0] = c >= 'A' && c <= 'Z' ? c + 32 : c;
    }
    return 1;
  }
  // Special conversions must be tried before the runs, which can give just one code point.
  if (const ud::case_special* e = find_special(c, kind)) {
    for (int i = 0; i < e->count; i++) out[i] = e->result[i];
    return e->count;
  }
  out[0] = simple_map(c, kind);
  return 1;
}

// Skips the special conversions, so the result is one code point even where full folding gives
// several.
uint32_t unicode_simple_fold(uint32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  return simple_map(c, case_kind::fold);
}

// Maps a character to the form that case-insensitive matching compares: simple folding in Unicode
// mode, upper case otherwise.
uint32_t regexp_canonicalize(uint32_t c, bool unicode) {
  if (unicode) return unicode_simple_fold(c);
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 32 : c;
  uint32_t out[3];
  // Without Unicode mode a character stays itself if its upper case is several code points, as for
  // 0xDF (SS), or if a non-ASCII character would become ASCII, as for 0x17F (S).
  if (unicode_case_convert(out, c, case_kind::upper) == 1 && out[0] >= 0x80) return out[0];
  return c;
}

namespace {

// Every code point a case table maps is a candidate; ASCII letters are not in
// the tables.
std::vector<uint32_t> canonical_changes(bool unicode) {
  std::vector<uint32_t> out;
  auto consider = [&](uint32_t c) {
    if (regexp_canonicalize(c, unicode) != c) out.push_back(c);
  };
  // The span also takes in the punctuation between Z and a; `consider` drops what does not change.
  for (uint32_t c = 'A'; c <= 'z'; c++) consider(c);
  const ud::case_run* runs = unicode ? ud::case_fold_runs : ud::case_upper_runs;
  const uint32_t length = unicode ? ud::case_fold_runs_length : ud::case_upper_runs_length;
  for (uint32_t i = 0; i < length; i++) {
    for (uint32_t k = 0; k < runs[i].count; k++) consider(runs[i].first + k * runs[i].stride);
  }
  // Specials of each kind are offered, whatever the mode, since `consider` decides. A code point
  // can therefore come up several times, hence the sort and `unique` below.
  for (uint32_t i = 0; i < ud::case_specials_length; i++) consider(ud::case_specials[i].code_point);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

// Returns the ascending list of code points that `regexp_canonicalize` changes. The first call
// builds the lists for both modes. They live as long as the program, so the caller must not free
// the pointer.
const uint32_t* regexp_canonical_changes(bool unicode, int* count) {
  static const std::vector<uint32_t> legacy = canonical_changes(false);
  static const std::vector<uint32_t> folded = canonical_changes(true);
  const std::vector<uint32_t>& v = unicode ? folded : legacy;
  *count = static_cast<int>(v.size());
  return v.data();
}

// ---- Character classes ----

bool unicode_is_id_start(uint32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
  return in_indexed_table(c, ud::id_start_stream, ud::id_start_index, ud::id_start_index_length);
}

bool unicode_is_id_part(uint32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
  // The zero width non-joiner and joiner are allowed inside JavaScript identifiers though they are
  // not in ID_Continue.
  if (c == 0x200C || c == 0x200D) return true;
  return in_indexed_table(c, ud::id_continue_stream, ud::id_continue_index, ud::id_continue_index_length);
}

bool unicode_is_cased(uint32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return in_indexed_table(c, ud::cased_stream, ud::cased_index, ud::cased_index_length);
}

bool unicode_is_case_ignorable(uint32_t c) {
  if (c < 0x80) return c == '\'' || c == '.' || c == ':' || c == '^' || c == '`';
  return in_indexed_table(c, ud::case_ignorable_stream, ud::case_ignorable_index, ud::case_ignorable_index_length);
}

int unicode_combining_class(uint32_t c) {
  // No code point below 0x300 is a combining mark, so most text never reaches the search.
  if (c < 0x300) return 0;
  uint32_t lo = 0;
  uint32_t hi = ud::combining_classes_length;
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    if (ud::combining_classes[mid].first <= c) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == 0) return 0;
  const ud::combining_run& r = ud::combining_classes[lo - 1];
  return c - r.first < r.count ? r.combining_class : 0;
}

// JavaScript's white space and line terminators together, with the byte order mark 0xFEFF
// included.
bool is_space_char(uint32_t c) {
  if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || c == 0x20;
  return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// ---- Normalization ----

int unicode_normalize(uint32_t** out, const uint32_t* text, int count, normalization_form form,
                      char_set_realloc realloc_func, void* opaque) {
  // Runs three steps in order: decompose, sort the marks, compose. Composition relies on sorted
  // marks, because it compares just neighbouring classes.
  cp_buffer buf;
  buf.realloc_func = realloc_func;
  buf.opaque = opaque;
  const int f = static_cast<int>(form);
  // Bit 1 of the form selects compatibility mappings and a clear bit 0 selects composition, so the
  // values of `normalization_form` must keep that layout.
  const bool compatibility = f & 2;
  const bool compose = !(f & 1);
  bool latin1 = true;
  for (int i = 0; i < count && latin1; i++) latin1 = text[i] < 0x100;
  // Latin-1 text is already in NFC, so it is copied and the later steps are skipped. The other
  // forms may still change it.
  if (form == normalization_form::nfc && latin1) {
    for (int i = 0; i < count; i++) buf.push(text[i]);
  } else {
    for (int i = 0; i < count; i++) decompose(&buf, text[i], compatibility, 0);
  }
  if (buf.failed) {
    // A size of 0 asks the memory function to free the block.
    if (buf.data) realloc_func(opaque, buf.data, 0);
    return -1;
  }
  if (!(form == normalization_form::nfc && latin1)) {
    // Canonical ordering: a stable insertion sort of each run of non-starters.
    uint32_t* d = buf.data;
    for (int i = 1; i < buf.len; i++) {
      const int cc = unicode_combining_class(d[i]);
      if (cc == 0) continue;
      int j = i;
      const uint32_t c = d[i];
      while (j > 0) {
        const int prev = unicode_combining_class(d[j - 1]);
        // Stops at a starter, which marks never cross, and at an equal class, which keeps the
        // order of such marks. Classes 230, 220 become 220, 230.
        if (prev == 0 || prev <= cc) break;
        d[j] = d[j - 1];
        j--;
      }
      d[j] = c;
    }
    if (compose && buf.len > 0) {
      int starter = 0;
      int last_class = unicode_combining_class(d[0]);
      if (last_class != 0) last_class = 256;  // text opening with a mark: nothing composes with it
      int kept = 1;
      for (int i = 1; i < buf.len; i++) {
        const uint32_t c = d[i];
        const int cc = unicode_combining_class(c);
        // `c` can join the starter if nothing stands between them or if the last mark kept has a
        // lower class. A mark of the same class blocks it.
        const uint32_t composite = last_class < cc || last_class == 0 ? compose_pair(d[starter], c) : 0;
        if (composite) {
          // `last_class` stays as it was, since the absorbed mark no longer stands in between.
          // 0x61 0x323 0x302 becomes 0x1EA1 0x302 and then 0x1EAD.
          d[starter] = composite;
          continue;
        }
        // `starter` takes the index that `c` is about to get, so this must come before `kept`
        // moves on.
        if (cc == 0) starter = kept;
        last_class = cc;
        // `kept` never passes `i`, so writing in place does not overwrite unread input.
        d[kept++] = c;
      }
      buf.len = kept;
    }
  }
  *out = buf.data;
  // The caller now owns the block and frees it through the same memory function. Empty input gives
  // 0 and a null pointer.
  return buf.len;
}

// ---- Property sets ----

int unicode_find_name(const char* list, const char* name) {
  // Returns the position of the entry that has `name` among its aliases, or -1. The match is exact
  // in case and length: Lu and Uppercase_Letter both give 1, while Upper gives -1 in the category
  // list.
  const size_t name_length = std::strlen(name);
  int index = 0;
  for (const char* p = list; *p; p += std::strlen(p) + 1, index++) {
    const char* alias = p;
    for (;;) {
      const char* comma = std::strchr(alias, ',');
      const size_t length = comma ? static_cast<size_t>(comma - alias) : std::strlen(alias);
      if (length == name_length && std::memcmp(alias, name, length) == 0) return index;
      if (!comma) break;
      alias = comma + 1;
    }
  }
  return -1;
}

// Returns -2 for an unknown name and -1 when the set cannot grow, so callers can tell a bad
// pattern from lack of memory.
int unicode_general_category(char_set* cs, const char* name) {
  const int index = unicode_find_name(general_category_names, name);
  if (index < 0) return -2;
  // The name L has index 31, so it uses group mask 1, the five letter categories.
  const uint32_t mask = index < category_count ? bit(index) : category_group_masks[index - category_count];
  if (add_categories(cs, mask)) return -1;
  char_set_compact(cs);
  return 0;
}

// Builds the set of Script, or of Script_Extensions when `extensions` is set, starting from the
// same script runs.
int unicode_script_set(char_set* cs, const char* name, bool extensions) {
  const int index = unicode_find_name(ud::script_names, name);
  if (index < 0) return -2;
  const int script = index + 1;
  if (add_script(cs, script)) return -1;
  char_set_compact(cs);
  if (!extensions) return 0;
  char_set ext;
  char_set_init(&ext, cs->realloc_func, cs->opaque);
  // Common and Inherited lose the code points that have an explicit list: `ext` collects all of
  // those, is inverted and then intersected. Other scripts gain the code points whose list names
  // them. Script 0 would match any list, so it serves the first case.
  const bool exclude = script == script_common || script == script_inherited;
  int result = add_extensions(&ext, exclude ? 0 : script);
  if (result == 0 && exclude) result = char_set_invert(&ext);
  if (result == 0) {
    result = char_set_apply(cs, ext.points, ext.len,
                            exclude ? char_set_op::intersection : char_set_op::set_union);
  }
  // Reached on failure as well, so `ext` is released on each path after its initialization.
  char_set_free(&ext);
  return result;
}

bool unicode_is_string_property(const char* name) {
  if (std::strcmp(name, "RGI_Emoji") == 0) return true;
  for (const unicode_data::emoji_sequence_table& table : unicode_data::emoji_sequence_tables) {
    if (std::strcmp(name, table.name) == 0) return true;
  }
  return false;
}

// Calls `visit` for each sequence of the named property and stops at the first nonzero result,
// which it returns. An unknown name visits nothing and gives 0, so `unicode_is_string_property`
// has to be asked first.
int unicode_string_property(const char* name, int (*visit)(void* opaque, const uint32_t* points, int count),
                            void* opaque) {
  // RGI_Emoji is the union of the other lists.
  const bool all = std::strcmp(name, "RGI_Emoji") == 0;
  for (const unicode_data::emoji_sequence_table& table : unicode_data::emoji_sequence_tables) {
    if (!all && std::strcmp(name, table.name) != 0) continue;
    // Each sequence is stored as its count followed by its code points, so one of 2 code points at
    // word 0 puts the next at word 3.
    for (uint32_t i = 0; i < table.length; i += table.words[i] + 1) {
      const int r = visit(opaque, table.words + i + 1, static_cast<int>(table.words[i]));
      if (r) return r;
    }
  }
  return 0;
}

int unicode_binary_property(char_set* cs, const char* name) {
  const int index = unicode_find_name(binary_property_names, name);
  if (index < 0) return -2;
  switch (index) {
    case binary_ascii: return char_set_add_range(cs, 0, 0x80);
    case binary_any: return char_set_add_range(cs, 0, code_point_end);
    case binary_assigned:
      // Everything past the last code point counts as unassigned too.
      if (add_categories(cs, bit(cat_cn)) || char_set_add_range(cs, code_point_end, char_set_infinity)) return -1;
      char_set_compact(cs);
      // Inverting would also flip anything the set held before, so `cs` must come in empty.
      return char_set_invert(cs) ? -1 : 0;
    default: break;
  }
  // Stored streams: the 34 listed first, then the derived ones after ASCII,
  // Any and Assigned, with Alphabetic between ASCII and Any.
  int stream;
  if (index < stored_before_ascii) {
    stream = index;
  } else if (index == binary_ascii + 1) {
    stream = stored_before_ascii;
  } else {
    // ASCII, Any and Assigned have no stream, so later names move down by 3: Cased, index 38, uses
    // stream 35, right after Alphabetic at 34.
    stream = index - 3;
  }
  const ud::stream_ref& r = ud::binary_property_streams[stream];
  if (add_bit_runs(cs, ud::binary_streams + r.offset, r.length)) return -1;
  char_set_compact(cs);
  return 0;
}

}  // namespace vjs
