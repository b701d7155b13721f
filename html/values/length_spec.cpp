/*
 * Reads lengths from text into a unit and an integer payload, and writes them back as CSS. For
 * most units the payload is the number in thousandths, so 1.5em is stored as 1500; keywords and
 * relative sizes keep a whole code, and calc() keeps a compiled expression instead. A whole string
 * goes through parse to parse_keyword or parse_number, while scan takes one length off the front
 * of a stream. The setters start from a cleared record, so limits must be set after the main
 * value.
 */
#include "html/values/length_spec.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "html/values/eval_conduit.h"
#include "tool/hash.h"
#include "tool/parse_number.h"
#include "tool/scan_float.h"

namespace html {

namespace {

using tool::hash_uint32;

void mix(uint32_t& seed, uint32_t h) { seed = tool::hash_combine(seed, h); }

// Casting a double outside the int32_t range is undefined, so too large values stop at the limits
// and NaN becomes 0; the fraction is cut off.
int32_t clamp_payload(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}

// round(v x 1000), halves away from zero.
int32_t thousandths(double v) {
  const double scaled = v * 1000;
  // The strict bounds leave room for the step below: the cut value is at most 2147483646, so
  // adding one still fits. NaN fails both tests and goes to the clamp.
  if (scaled > -2147483648.0 && scaled < 2147483647.0) {
    // In range: the fraction beside the truncated part is exact, so the
    // halves are found without a library call (most lengths are whole).
    int32_t whole = int32_t(scaled);
    // For 0.0625 the scaled value is 62.5: `whole` is 62, the fraction 0.5, and the result 63;
    // -0.0625 gives -63.
    const double fraction = scaled - whole;
    if (fraction >= 0.5) ++whole;
    else if (fraction <= -0.5) --whole;
    return whole;
  }
  return clamp_payload(std::round(scaled));
}
// roundf(v x 1000) in single precision (percentages).
int32_t thousandths_f(float v) { return clamp_payload(double(std::roundf(v * 1000.0f))); }

bool is(tool::wchars text, std::u16string_view word) { return text.equals(tool::wchars(word)); }

struct keyword_name {
  std::u16string_view text;
  int32_t unit;
  int32_t value;
};

// Read by `parse_keyword`, in order.
constexpr keyword_name keyword_words[] = {
    {u"*", LU_FLEX, 1000},
    {u"xx-small", LU_KEYWORD, LK_XX_SMALL},
    {u"x-small", LU_KEYWORD, LK_X_SMALL},
    {u"small", LU_KEYWORD, LK_SMALL},
    {u"medium", LU_KEYWORD, LK_MEDIUM},
    {u"large", LU_KEYWORD, LK_LARGE},
    {u"x-large", LU_KEYWORD, LK_X_LARGE},
    {u"xx-large", LU_KEYWORD, LK_XX_LARGE},
    {u"smaller", LU_RELATIVE, -1},
    {u"larger", LU_RELATIVE, 1},
    {u"thin", LU_KEYWORD, LK_THIN},
    {u"thick", LU_KEYWORD, LK_THICK},
    {u"min-content", LU_KEYWORD, LK_MIN_CONTENT},
    {u"min-intrinsic", LU_KEYWORD, LK_MIN_CONTENT},
    {u"max-content", LU_KEYWORD, LK_MAX_CONTENT},
    {u"max-intrinsic", LU_KEYWORD, LK_MAX_CONTENT},
    {u"system-scrollbar-height", LU_KEYWORD, LK_SYSTEM_SCROLLBAR_HEIGHT},
    {u"window-scrollbar-height", LU_KEYWORD, LK_SYSTEM_SCROLLBAR_HEIGHT},
    {u"system-scrollbar-width", LU_KEYWORD, LK_SYSTEM_SCROLLBAR_WIDTH},
    {u"window-scrollbar-width", LU_KEYWORD, LK_SYSTEM_SCROLLBAR_WIDTH},
    {u"system-border-width", LU_KEYWORD, LK_SYSTEM_BORDER_WIDTH},
    {u"window-border-width", LU_KEYWORD, LK_SYSTEM_BORDER_WIDTH},
    {u"system-3d-border-width", LU_KEYWORD, LK_SYSTEM_3D_BORDER_WIDTH},
    {u"system-small-icon-height", LU_KEYWORD, LK_SYSTEM_SMALL_ICON_HEIGHT},
    {u"window-icon-height", LU_KEYWORD, LK_SYSTEM_SMALL_ICON_HEIGHT},
    {u"system-small-icon-width", LU_KEYWORD, LK_SYSTEM_SMALL_ICON_WIDTH},
    {u"window-icon-width", LU_KEYWORD, LK_SYSTEM_SMALL_ICON_WIDTH},
    {u"window-caption-height", LU_KEYWORD, LK_WINDOW_CAPTION_HEIGHT},
    {u"window-button-height", LU_KEYWORD, LK_WINDOW_BUTTON_HEIGHT},
    {u"window-button-width", LU_KEYWORD, LK_WINDOW_BUTTON_WIDTH},
    {u"window-frame-width", LU_KEYWORD, LK_WINDOW_FRAME_WIDTH},
    {u"ui-scale", LU_KEYWORD, LK_UI_SCALE},
};

// In the table for `scan` the order matters, as it matches prefixes: "pct" must come before "pc",
// or 50pct would read as 50pc with a t left over.
struct suffix {
  std::u16string_view text;
  int32_t unit;
};

// The unit suffixes of `parse`, compared exactly, in order.
constexpr suffix text_suffixes[] = {
    {u"px", LU_PX},   {u"dip", LU_DIP}, {u"ppx", LU_PPX}, {u"pt", LU_PT},     {u"em", LU_EM},
    {u"rem", LU_REM}, {u"ex", LU_EX},   {u"ch", LU_CH},   {u"%", LU_PERCENT}, {u"%%", LU_FLEX},
    {u"in", LU_IN},   {u"cm", LU_CM},   {u"mm", LU_MM},   {u"pc", LU_PC},     {u"vw", LU_VW},
    {u"vh", LU_VH},   {u"vmin", LU_VMIN}, {u"vmax", LU_VMAX}, {u"*", LU_FLEX}, {u"#", LU_NUMBER},
};

// The unit names of `scan`, matched as prefixes, in order.
constexpr suffix stream_units[] = {
    {u"px", LU_PX},     {u"ppx", LU_PPX}, {u"dip", LU_DIP}, {u"pt", LU_PT},   {u"em", LU_EM},
    {u"ch", LU_CH},     {u"rem", LU_REM}, {u"ex", LU_EX},   {u"in", LU_IN},   {u"cm", LU_CM},
    {u"mm", LU_MM},     {u"pct", LU_PERCENT}, {u"pc", LU_PC}, {u"vw", LU_VW}, {u"vh", LU_VH},
    {u"vmin", LU_VMIN}, {u"vmax", LU_VMAX}, {u"fx", LU_FLEX}, {u"fr", LU_FLEX}, {u"%", LU_PERCENT},
};

// Indexed by unit code, so the order must follow the LU_ constants. The size is repeated in the
// range check of unit_text.
const char* const unit_suffixes[25] = {
    "",   "em", "ex", "%",  "*",  "",   "",   "px", "in",   "cm",   "mm",  "pt",  "pc",
    "dip", "#", "",   "",   "",   "vw", "vh", "vmin", "vmax", "rem", "ppx", "ch",
};

bool is_viewport(int32_t u) { return u >= LU_VW && u <= LU_VMAX; }

}  // namespace

const char* length_keyword_name(int32_t code) {
  static const char* const names[] = {
      "none",        "",         "xx-small", "x-small", "small",
      "medium",      "large",    "x-large",  "xx-large", "thin",
      "thick",       "auto",     "inherit",  "min-content", "max-content",
      "ui-scale",    "cover",    "contain",  "system-scrollbar-height", "system-scrollbar-width",
      "system-small-icon-height", "system-small-icon-width", "system-border-width", "system-3d-border-width",
  };
  if (code < 0 || code >= int32_t(sizeof(names) / sizeof(names[0])) || code == 1) return nullptr;
  return names[code];
}

length_spec length_from_attribute(tool::wchars text, bare_number mode, const length_spec& default_length) {
  length_spec l;
  if (l.parse(text, mode)) return l;
  return default_length;
}

// One int carries three cases: INT32_MAX for empty text, a plain number as it is, and a percentage
// negated, so a parsed 50 becomes -50 when the text holds a % sign. Text that does not parse
// counts as 0. INT32_MIN has no positive counterpart, hence its own case.
int32_t integer_or_percentage(tool::wchars text) {
  if (text.empty()) return 0x7FFFFFFF;
  tool::wchars s = text;
  int32_t n = 0;
  if (!tool::parse_int(s, n, 10)) n = 0;
  if (text.index_of(u'%') >= 0) n = n == INT32_MIN ? INT32_MAX : -n;
  return n;
}

void length_spec::clear() { *this = length_spec(); }

// The product is made in double, so a count above 2147483 stops at the limit instead of
// overflowing.
void length_spec::set_ppx(int32_t n) {
  clear();
  unit = LU_PPX;
  value = clamp_payload(double(n) * 1000);
}

// Keyword codes and relative steps are kept whole; scaling them would turn the step -1 into -1000.
void length_spec::set_number(int32_t u, double v) {
  clear();
  unit = u;
  value = u == LU_RELATIVE || u == LU_KEYWORD ? clamp_payload(std::trunc(v)) : thousandths(v);
}

void length_spec::set_percentage(float x) {
  clear();
  unit = LU_PERCENT;
  value = thousandths_f(x);
}

void length_spec::set_expression(tool::resource* expr) {
  clear();
  unit = LU_EXPRESSION;
  expression = expr;
}

bool length_spec::is_size_relative() const {
  return unit == LU_PERCENT || unit == LU_EXPRESSION || unit == LU_WIDTH_PERCENT || unit == LU_HEIGHT_PERCENT ||
         is_viewport(unit);
}

namespace {

// Compiled expressions are equal when their code and constants are.
bool same_expression(const tool::handle<tool::resource>& a, const tool::handle<tool::resource>& b) {
  // Also covers two null handles. Objects that are not conduits are equal only when they are the
  // same object.
  if (a.ptr() == b.ptr()) return true;
  if (!a || !b) return false;
  tool::eval::conduit* x = dynamic_cast<tool::eval::conduit*>(a.ptr());
  tool::eval::conduit* y = dynamic_cast<tool::eval::conduit*>(b.ptr());
  return x && y && x->equals(*y);
}

}  // namespace

bool length_spec::operator==(const length_spec& o) const {
  // Zero lengths are equal whatever the unit: 0px, 0em and a length with no unit all match, and
  // their limits are not compared. An expression unit without an expression counts as zero too.
  auto zero_like = [](const length_spec& l) {
    if (l.unit == LU_NONE) return true;
    return l.unit == LU_EXPRESSION ? l.expression.is_null() : l.value == 0;
  };
  bool a = zero_like(*this), b = zero_like(o);
  if (a || b) return a && b;
  if (unit != o.unit) return false;
  return value == o.value && min_unit == o.min_unit && max_unit == o.max_unit && min_value == o.min_value &&
         max_value == o.max_value && same_expression(expression, o.expression) &&
         same_expression(min_expression, o.min_expression) && same_expression(max_expression, o.max_expression);
}

uint32_t length_spec::hash() const {
  // An expression stands in for the number: by its content when it is a conduit, otherwise by its
  // address, the same split same_expression makes.
  auto payload = [](int32_t v, const tool::handle<tool::resource>& e) {
    if (!e) return uint32_t(v);
    tool::eval::conduit* c = dynamic_cast<tool::eval::conduit*>(e.ptr());
    return c ? c->hash() : uint32_t(reinterpret_cast<uintptr_t>(e.ptr()));
  };
  uint32_t seed = 0;
  mix(seed, hash_uint32(payload(value, expression)));
  mix(seed, hash_uint32(uint32_t(unit)));
  if (min_unit) {
    mix(seed, hash_uint32(payload(min_value, min_expression)));
    mix(seed, hash_uint32(uint32_t(min_unit)));
  }
  if (max_unit) {
    mix(seed, hash_uint32(payload(max_value, max_expression)));
    mix(seed, hash_uint32(uint32_t(max_unit)));
  }
  return seed;
}

length_spec length_spec::get_min() const {
  length_spec l(min_unit, min_value);
  l.expression = min_expression;
  return l;
}

length_spec length_spec::get_max() const {
  length_spec l(max_unit, max_value);
  l.expression = max_expression;
  return l;
}

// Only one level is kept: limits that `l` itself carries are dropped.
void length_spec::set_min(const length_spec& l) {
  min_unit = l.unit;
  min_value = l.value;
  min_expression = l.expression;
}

void length_spec::set_max(const length_spec& l) {
  max_unit = l.unit;
  max_value = l.value;
  max_expression = l.expression;
}

bool length_spec::parse_keyword(tool::wchars text) {
  for (const keyword_name& k : keyword_words) {
    if (is(text, k.text)) {
      clear();
      unit = k.unit;
      value = k.value;
      return true;
    }
  }
  return false;
}

bool length_spec::parse(tool::wchars text, bare_number mode) {
  clear();
  text = text.trim();
  if (text.empty()) return false;
  if (is(text, u"*")) {
    unit = LU_FLEX;
    value = 1000;
    return true;
  }
  tool::wchars rest = text;
  // NAN as the fallback marks text that does not start with a number; the keyword lookup then gets
  // the whole text. For 12px, `n` is 12 and `rest` is "px".
  float n = tool::scan_float(rest, NAN);
  if (std::isnan(n)) return parse_keyword(text);
  return parse_number(n, rest, mode);
}

bool length_spec::parse_number(float n, tool::wchars rest, bare_number mode) {
  clear();
  // A bare number means what the mode says: 0.5 as a fraction becomes 50 percent, stored as 50000.
  // A mode not listed refuses it and leaves a cleared record.
  if (rest.empty()) {
    switch (mode) {
      case bare_number::number: set_number(LU_NUMBER, n); return true;
      case bare_number::pixels: set_number(LU_PPX, n); return true;
      case bare_number::dips: set_number(LU_DIP, n); return true;
      case bare_number::fraction: set_percentage(n * 100); return true;
      default: return false;
    }
  }
  if (rest.size() == 2 && rest.start[0] == u'p' && rest.start[1] == u'x') {
    // The common unit first, set as set_number would set it.
    unit = LU_PX;
    // Whole pixels, the usual case, need no rounding.
    const bool small = n > -2000000.0f && n < 2000000.0f;
    // The range test comes first, because the cast needs a value that fits and the product must
    // stay within int32_t: 2000000 x 1000 is under 2147483647. 12px gives 12000 directly, while
    // 1.5px goes through thousandths to 1500.
    value = small && float(int32_t(n)) == n ? int32_t(n) * 1000 : thousandths(n);
    return true;
  }
  // Some suffixes change the number: 250%% is 2.5 shares, stored as 2500, and 3.7# is cut to 3,
  // stored as 3000.
  for (const suffix& s : text_suffixes) {
    if (!is(rest, s.text)) continue;
    if (s.unit == LU_PERCENT)
      set_percentage(n);
    else if (s.text == u"%%")
      set_number(LU_FLEX, double(n) / 100);
    else if (s.unit == LU_NUMBER)
      set_number(LU_NUMBER, std::trunc(n));
    else
      set_number(s.unit, n);
    return true;
  }
  set_number(LU_PX, n);  // an unknown suffix reads as px
  return true;
}

bool length_spec::scan(tool::wchars& stream) {
  clear();
  // Works on a copy, so when no number is found the stream stays where it was, though the record
  // is already cleared. On success the stream moves past number and unit: "10px solid" leaves "
  // solid".
  tool::wchars s = stream;
  float n = tool::scan_float(s, NAN);
  if (std::isnan(n)) return false;
  int32_t u = LU_NUMBER;
  for (const suffix& candidate : stream_units) {
    if (s.starts_with(tool::wchars(candidate.text))) {
      u = candidate.unit;
      s = s.substr(int32_t(candidate.text.size()));
      break;
    }
  }
  if (u == LU_PERCENT || is_viewport(u)) {
    unit = u;
    value = thousandths_f(n);
  } else {
    set_number(u, n);
  }
  stream = s;
  return true;
}

tool::string length_spec::unit_text() const {
  char buffer[64];
  // For percentages, keywords, calc(), width() and height() the result is the complete text; for
  // the rest it is only the suffix, and to_css_text puts the number before it.
  switch (unit) {
    case LU_PERCENT:
      std::snprintf(buffer, sizeof buffer, "%d%%", value / 1000);
      return tool::string(buffer);
    case LU_KEYWORD: {
      const char* name = length_keyword_name(value);
      return tool::string(name ? name : "");
    }
    case LU_EXPRESSION:
      return tool::string("calc()");
    case LU_WIDTH_PERCENT:
    case LU_HEIGHT_PERCENT:
      std::snprintf(buffer, sizeof buffer, unit == LU_WIDTH_PERCENT ? "width(%d%%)" : "height(%d%%)", value / 1000);
      return tool::string(buffer);
    default:
      if (unit >= 0 && unit < 25) return tool::string(unit_suffixes[unit]);
      return tool::string();
  }
}

tool::ustring length_spec::to_css_text() const {
  tool::string suffix_text = unit_text();
  // A unit without a suffix has no CSS form here, so the result is empty.
  if (suffix_text.is_empty()) return tool::ustring();
  if (unit == LU_PERCENT || unit == LU_KEYWORD || unit == LU_EXPRESSION || unit == LU_WIDTH_PERCENT ||
      unit == LU_HEIGHT_PERCENT)
    return tool::ustring(suffix_text);
  // Thousandths exactly, trailing zeros dropped: the text reads back as the
  // same value.
  char buffer[96];
  const int64_t whole = int64_t(value) / 1000;
  int64_t fraction = int64_t(value) % 1000;
  // Integer division loses the sign below one unit: -500 gives `whole` 0, so the minus is written
  // separately for -0.5px.
  const char* sign = value < 0 && whole == 0 ? "-" : "";
  if (fraction == 0) {
    std::snprintf(buffer, sizeof buffer, "%lld%s", static_cast<long long>(whole), suffix_text.c_str());
  } else {
    if (fraction < 0) fraction = -fraction;
    int digits = 3;
    // Ends because the fraction is not zero here. 1250 has the fraction 250, which becomes 25 with
    // two digits, so 1.25; for 1005 the padding to three digits keeps the zeros, giving 1.005.
    while (fraction % 10 == 0) {
      fraction /= 10;
      --digits;
    }
    std::snprintf(buffer, sizeof buffer, "%s%lld.%0*lld%s", sign, static_cast<long long>(whole), digits,
                  static_cast<long long>(fraction), suffix_text.c_str());
  }
  return tool::ustring(buffer);
}

}  // namespace html
