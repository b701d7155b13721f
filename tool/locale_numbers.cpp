/*
 * Turns plain decimal text into rounded, grouped and signed number or money text, and compares
 * strings in a locale's order. A number stays text all the way: it is parsed into digit strings,
 * rounded and grouped into an unsigned body, and then a sign or currency pattern is wrapped around
 * that body. Money without options goes to ICU's own currency format instead. Conventions,
 * currency formats and collators sit in small per-thread caches, so what a cache hands out must be
 * used at once and not kept; locale_collator clones its collator for that reason.
 */
#include "tool/locale_numbers.h"

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/numfmt.h>
#include <unicode/ucol.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tool/icu_locale.h"
#include "tool/value.h"

namespace tool {

namespace {

std::u16string_view view(wchars s) { return std::u16string_view(s.start, static_cast<size_t>(s.size())); }
std::u16string own(const ustring& s) { return std::u16string(s.c_str(), static_cast<size_t>(s.length())); }
ustring out(const std::u16string& s) { return ustring(s.data(), static_cast<int32_t>(s.size())); }

std::u16string from_icu(const icu::UnicodeString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.getBuffer()), static_cast<size_t>(s.length()));
}

// The locale's number conventions, with the platform's usual defaults where
// the locale library has no such notion (fraction digits, leading zero,
// negative order).
struct locale_numbers {
  int digits = 2;
  int leading_zero = 1;
  // One decimal digit per group size, as group_digits reads it; 0 turns grouping off.
  int grouping = 3;
  std::u16string decimal = u".";
  std::u16string thousands = u",";
  std::u16string minus = u"-";
  int negative_order = 1;

  explicit locale_numbers(const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(locale, status);
    if (U_SUCCESS(status)) {
      decimal = from_icu(symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
      thousands = from_icu(symbols.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol));
      minus = from_icu(symbols.getSymbol(icu::DecimalFormatSymbols::kMinusSignSymbol));
    }
    // ICU calls do nothing when handed a status that already failed, so an error from the symbols
    // must be cleared here.
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(locale, status));
    if (auto* decimal_format = dynamic_cast<icu::DecimalFormat*>(format.get())) {
      int primary = decimal_format->getGroupingSize();
      int secondary = decimal_format->getSecondaryGroupingSize();
      // Each size has to fit in one decimal digit, so a primary size outside 1 to 9 means no
      // grouping. Primary 3 with secondary 2 gives 3 * 10 + 2 = 32, which shows as 12,34,567.
      if (primary <= 0 || primary > 9) grouping = 0;
      else if (secondary > 0 && secondary <= 9 && secondary != primary) grouping = primary * 10 + secondary;
      else grouping = primary;
    }
  }
};

// A plain decimal number: optional '-', digits, optional '.' and digits.
struct decimal_number {
  bool negative = false;
  std::u16string whole, fraction;
  // Appends to the members without clearing them, so it must run once on a fresh object. Digits
  // may be missing on one side of the point: "5." and ".5" pass, while "", "-", "." and "1e5"
  // fail.
  bool parse(std::u16string_view text) {
    size_t i = 0;
    if (i < text.size() && text[i] == '-') {
      negative = true;
      ++i;
    }
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') whole.push_back(text[i++]);
    if (i < text.size() && text[i] == '.') {
      ++i;
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') fraction.push_back(text[i++]);
    }
    return i == text.size() && !(whole.empty() && fraction.empty());
  }
  // Rounds half up to `digits` fraction digits.
  void round_to(int digits) {
    if (digits < 0) digits = 0;
    size_t keep = static_cast<size_t>(digits);
    // Only the first dropped digit decides, and it must be read before the resize cuts it off. The
    // sign plays no part, so -2.5 with no digits kept becomes -3.
    bool up = fraction.size() > keep && fraction[keep] >= '5';
    fraction.resize(keep, '0');
    if (!up) return;
    // Joining both parts lets a carry cross the decimal point. For 9.995 at two digits the joined
    // text is "999"; every 9 turns to 0, the carry is left over and a 1 goes in front, and "1000"
    // splits into "10" and "00".
    std::u16string all = whole + fraction;
    size_t i = all.size();
    bool carry = true;
    while (carry && i > 0) {
      --i;
      if (all[i] == '9') {
        all[i] = '0';
      } else {
        ++all[i];
        carry = false;
      }
    }
    if (carry) all.insert(all.begin(), '1');
    whole = all.substr(0, all.size() - keep);
    fraction = all.substr(all.size() - keep);
  }
};

// Group sizes from the grouping number, least significant group first; the
// last size repeats unless the number ends in 0.
std::u16string group_digits(const std::u16string& whole, int grouping, const std::u16string& separator) {
  if (grouping <= 0 || whole.size() <= 1) return whole;
  std::vector<int> sizes;
  // Takes digits off the right and puts each in front, so the sizes keep their written order: 32
  // gives {3, 2} and 30 gives {3, 0}.
  for (int g = grouping; g > 0; g /= 10) sizes.insert(sizes.begin(), g % 10);
  bool repeat = true;
  if (!sizes.empty() && sizes.back() == 0) {
    repeat = false;
    sizes.pop_back();
  }
  std::vector<size_t> cuts;  // positions from the right where a separator goes
  size_t pos = 0;
  for (size_t k = 0; pos < whole.size(); ++k) {
    int size;
    if (k < sizes.size()) size = sizes[k];
    else if (repeat && !sizes.empty()) size = sizes.back();
    else break;
    // A 0 inside the number, as in 302, ends the grouping there; going on would record the same
    // cut twice.
    if (size <= 0) break;
    pos += static_cast<size_t>(size);
    if (pos < whole.size()) cuts.push_back(pos);
  }
  std::u16string out;
  // Cuts grow from right to left but the output is written from left to right, so they are used
  // from the last one down. For 1234567 with sizes 3 and 2 the cuts are 3 and 5, giving 12,34,567.
  size_t next = cuts.size();
  for (size_t i = 0; i < whole.size(); ++i) {
    size_t from_right = whole.size() - i;
    if (next > 0 && cuts[next - 1] == from_right) {
      out += separator;
      --next;
    }
    out.push_back(whole[i]);
  }
  return out;
}

std::u16string body_of(decimal_number n, int digits, int leading_zero, int grouping, const std::u16string& decimal,
                       const std::u16string& thousands) {
  // Rounding comes before the test for an empty whole part, because a carry can fill it: 0.996 at
  // two digits is 1.00.
  n.round_to(digits);
  size_t first = n.whole.find_first_not_of(u'0');
  n.whole = first == std::u16string::npos ? std::u16string() : n.whole.substr(first);
  std::u16string out;
  if (n.whole.empty()) {
    // Without fraction digits a 0 is written even when leading_zero is off, so the result is never
    // empty. With two digits and leading_zero 0, 0.5 becomes ".50".
    if (leading_zero || digits <= 0) out.assign(1, u'0');
  } else {
    out = group_digits(n.whole, grouping, thousands);
  }
  if (digits > 0) out += decimal + n.fraction;
  return out;
}

// For a body of 5, order 0 gives "(5)", 2 gives "- 5", 3 gives "5-" and 4 gives "5 -"; order 1 and
// any unlisted value give "-5".
std::u16string negative_number(int order, const std::u16string& body, const std::u16string& minus) {
  switch (order) {
    case 0: return u"(" + body + u")";
    case 2: return minus + u" " + body;
    case 3: return body + minus;
    case 4: return body + u" " + minus;
    default: return minus + body;
  }
}

// Positive amounts use orders 0 to 3 and negative ones a separate scale of 0 to 15; a value off
// its scale acts as 0. With symbol $ and body 5, negative order 1 gives "-$5", 8 gives "-5 $" and
// 14 gives "($ 5)". Where a sign is written it is a plain hyphen, not the locale's minus.
std::u16string currency_text(bool negative, int positive_order, int negative_order, const std::u16string& body,
                             const std::u16string& symbol) {
  const std::u16string& s = symbol;
  if (!negative) {
    switch (positive_order) {
      case 1: return body + s;
      case 2: return s + u" " + body;
      case 3: return body + u" " + s;
      default: return s + body;
    }
  }
  switch (negative_order) {
    case 1: return u"-" + s + body;
    case 2: return s + u"-" + body;
    case 3: return s + body + u"-";
    case 4: return u"(" + body + s + u")";
    case 5: return u"-" + body + s;
    case 6: return body + u"-" + s;
    case 7: return body + s + u"-";
    case 8: return u"-" + body + u" " + s;
    case 9: return u"-" + s + u" " + body;
    case 10: return body + u" " + s + u"-";
    case 11: return s + u" " + body + u"-";
    case 12: return s + u" -" + body;
    case 13: return body + u"- " + s;
    case 14: return u"(" + s + u" " + body + u")";
    case 15: return u"(" + body + u" " + s + u")";
    default: return u"(" + s + body + u")";
  }
}

// A few recently used entries per thread: making conventions or a collator
// costs far more than using them, and a page uses few locales.
template <class T, class Deleter = std::default_delete<T>>
struct recent_cache {
  static constexpr size_t capacity = 8;
  struct entry {
    std::u16string locale;
    unsigned flags = 0;
    std::unique_ptr<T, Deleter> item;
  };
  std::vector<entry> entries;  // most recently used last

  // The cache keeps ownership, and the pointer stays good until its entry is evicted, since
  // reordering moves the unique_ptr and not the item. A null from make is passed on but not
  // stored, so the next call tries again.
  template <class Make>
  T* find_or_make(std::u16string_view locale, unsigned flags, Make&& make) {
    for (size_t i = entries.size(); i-- > 0;) {
      if (entries[i].flags == flags && entries[i].locale == locale) {
        // Moves the hit away from the front, where eviction takes place.
        if (i + 1 != entries.size()) std::swap(entries[i], entries.back());
        return entries.back().item.get();
      }
    }
    std::unique_ptr<T, Deleter> item = make();
    if (!item) return nullptr;
    if (entries.size() >= capacity) entries.erase(entries.begin());
    entries.push_back(entry{std::u16string(locale), flags, std::move(item)});
    return entries.back().item.get();
  }
};

// The reference lasts until enough other locales push the entry out on this thread. There is no
// null case, since make_unique returns an object or throws.
const locale_numbers& conventions_of(std::u16string_view locale) {
  thread_local recent_cache<locale_numbers> cache;
  return *cache.find_or_make(locale, 0, [&] { return std::make_unique<locale_numbers>(icu_locale_of(locale)); });
}

struct collator_closer {
  void operator()(UCollator* c) const { ucol_close(c); }
};
using collator_ptr = std::unique_ptr<UCollator, collator_closer>;

// A collator set up for the compare flags; null when the library refuses.
// Each thread keeps its own: a collator is not shared between threads.
const UCollator* collator_of(std::u16string_view locale, unsigned flags) {
  thread_local recent_cache<UCollator, collator_closer> cache;
  return cache.find_or_make(locale, flags, [&]() -> collator_ptr {
    UErrorCode status = U_ZERO_ERROR;
    collator_ptr collator(ucol_open(icu_locale_of(locale).getName(), &status));
    if (U_FAILURE(status) || !collator) return nullptr;
    bool no_diacritics = flags & (ignore_nonspace | linguistic_ignore_diacritic);
    bool no_case = flags & (ignore_case | linguistic_ignore_case);
    bool no_width = flags & (ignore_width | ignore_kana_type);
    // Primary strength ignores accents, case and width; secondary keeps accents.
    // Width and kana differences are tertiary: to ignore them but keep case,
    // the case level is switched on below the tertiary strength.
    UCollationStrength strength = UCOL_TERTIARY;
    if (no_diacritics) strength = UCOL_PRIMARY;
    else if (no_case || no_width) strength = UCOL_SECONDARY;
    ucol_setStrength(collator.get(), strength);
    // Lowering the strength also drops case, so the case level brings it back unless case is to be
    // ignored. Preset 2 ends at primary strength with the case level: "e" equals "é" but not "E".
    // Preset 1 ends at secondary without it: "e" equals "E" but not "é".
    if (strength != UCOL_TERTIARY && !no_case) ucol_setAttribute(collator.get(), UCOL_CASE_LEVEL, UCOL_ON, &status);
    // Shifted handling makes spaces and punctuation count only from the fourth strength level on,
    // which is never set here.
    if (flags & ignore_symbols) ucol_setAttribute(collator.get(), UCOL_ALTERNATE_HANDLING, UCOL_SHIFTED, &status);
    return collator;
  });
}

// -1, 0 or 1; code-unit order without a collator.
int collate(const UCollator* collator, wchars a, wchars b) {
  if (!collator) {
    int c = view(a).compare(view(b));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  UCollationResult r = ucol_strcoll(collator, a.start, a.length, b.start, b.length);
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

}  // namespace

// A missing key gets a fixed value such as "." or a grouping of 3, not the unset marker, so the
// formatters will not fill it from the locale. Text that is not a map returns before any field is
// touched.
bool number_format::from_text(wchars text) {
  value options = value::parse_json(text, true);
  if (!options.is_map()) return false;
  auto text_of = [&](const char* key, const char16_t* fallback) {
    value v = options.get_item(chars::from_cstr(key));
    return v.is_string() ? v.get_string() : ustring(fallback);
  };
  auto int_of = [&](const char* key, int fallback) {
    value v = options.get_item(chars::from_cstr(key));
    return v.is_undefined() ? fallback : v.get_int(fallback);
  };
  currency_symbol = text_of("currency", u"$");
  decimal_separator = text_of("decimal-sep", u".");
  thousands_separator = text_of("grouping-sep", u",");
  // A string such as "3;2;0" is converted to 32, while a number is taken as the grouping number
  // itself.
  value grouping_value = options.get_item(chars("grouping"));
  grouping = grouping_value.is_string() ? grouping_of_text(grouping_value.get_string().chars())
                                        : int_of("grouping", 3);
  value zero = options.get_item(chars("leading-zero"));
  leading_zero = zero.is_bool() ? static_cast<int>(zero.payload_int64() != 0) : int_of("leading-zero", 0);
  negative_order = int_of("negative-order", 0);
  positive_order = int_of("positive-order", 0);
  digits = int_of("precision", 2);
  return true;
}

ustring fixed_number_text(double x, int digits) {
  // These words do not pass decimal_number::parse, which is why the formatters hand them back as
  // they are.
  if (std::isnan(x)) return ustring(u"NaN");
  if (std::isinf(x)) return ustring(x < 0 ? u"-Infinity" : u"Infinity");
  if (digits < 0) digits = 0;
  // The cap keeps the text inside the buffer: a sign, 309 digits, the point and 20 decimals make
  // 331 characters of 360.
  if (digits > 20) digits = 20;
  // The largest doubles have 309 digits before the point. to_chars writes
  // what printf's "%.*f" writes, exactly rounded, without its slow path.
  char buffer[360];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, digits);
  if (r.ec != std::errc()) return ustring(u"NaN");
  return ustring(buffer, int32_t(r.ptr - buffer));
}

int grouping_of_text(wchars text_slice) {
  std::u16string_view text = view(text_slice);
  int result = 0;
  int last = -1;
  size_t i = 0;
  // Running while i equals the size lets an empty last part count as 3: "" gives 30 and "3;" gives
  // 330.
  while (i <= text.size()) {
    size_t end = text.find(u';', i);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view part = text.substr(i, end - i);
    int n = 0;
    bool digits = !part.empty();
    for (char16_t c : part) {
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      n = n * 10 + (c - '0');
      // Holds a size to one digit and keeps a long run of digits from overflowing.
      if (n > 9) n = 9;
    }
    if (!digits) n = 3;
    if (n != 0) result = result * 10 + n;
    last = n;
    // Stops at six digits, so that even with the final factor of ten the result fits an int.
    if (result > 99999) break;
    i = end + 1;
  }
  // Text and number mark repetition in opposite ways: a closing 0 means repeat in the text and
  // stop in the number. So "3;2" becomes 320, while "3;2;0" stays 32.
  if (last != 0) result *= 10;
  return result;
}

ustring format_number(wchars locale_name, wchars number_text, const number_format& options) {
  std::u16string_view locale = view(locale_name), number = view(number_text);
  decimal_number n;
  if (!n.parse(number)) return ustring(number_text);
  const locale_numbers& conventions = conventions_of(locale);
  // Without a digit count the input's own form decides: "1234" gets no fraction, while "1234.5"
  // gets two digits and ends in 50.
  int digits = options.digits >= 0 ? options.digits : (number.find(u'.') != std::u16string_view::npos ? conventions.digits : 0);
  if (digits > 9) digits = 9;
  int leading_zero = options.leading_zero != 255 ? options.leading_zero : conventions.leading_zero;
  int grouping = options.grouping >= 0 ? options.grouping : conventions.grouping;
  std::u16string decimal = options.decimal_separator.is_empty() ? conventions.decimal : own(options.decimal_separator);
  std::u16string thousands =
      options.thousands_separator.is_empty() ? conventions.thousands : own(options.thousands_separator);
  int negative_order = options.negative_order >= 0 ? options.negative_order : conventions.negative_order;
  std::u16string body = body_of(n, digits, leading_zero, grouping, decimal, thousands);
  return out(n.negative ? negative_number(negative_order, body, conventions.minus) : body);
}

ustring format_currency(wchars locale_name, wchars number_text, const number_format* options) {
  std::u16string_view locale = view(locale_name), number = view(number_text);
  decimal_number n;
  if (!n.parse(number)) return ustring(number_text);
  if (!options) {
    thread_local recent_cache<icu::NumberFormat> cache;
    icu::NumberFormat* format = cache.find_or_make(locale, 0, [&]() -> std::unique_ptr<icu::NumberFormat> {
      UErrorCode status = U_ZERO_ERROR;
      std::unique_ptr<icu::NumberFormat> made(icu::NumberFormat::createCurrencyInstance(icu_locale_of(locale), status));
      return U_FAILURE(status) ? nullptr : std::move(made);
    });
    if (!format) return ustring(number_text);
    UErrorCode status = U_ZERO_ERROR;
    // parse let only '-', '.' and digits through, so narrowing each unit to a char loses nothing.
    // Passing ICU text rather than a double keeps digits a double could not hold.
    std::string ascii(number.begin(), number.end());
    icu::UnicodeString text;
    format->format(icu::StringPiece(ascii), text, nullptr, status);
    if (U_FAILURE(status)) return ustring(number_text);
    return tool::out(from_icu(text));
  }
  // Only the grouping comes from the locale here; other unset options get fixed values, such as
  // two digits and a leading zero.
  int grouping = options->grouping >= 0 ? options->grouping : conventions_of(locale).grouping;
  int digits = options->digits >= 0 ? (options->digits > 9 ? 9 : options->digits) : 2;
  int leading_zero = options->leading_zero != 255 ? options->leading_zero : 1;
  std::u16string decimal = options->decimal_separator.is_empty() ? u"." : own(options->decimal_separator);
  std::u16string thousands = options->thousands_separator.is_empty() ? u"," : own(options->thousands_separator);
  std::u16string body = body_of(n, digits, leading_zero, grouping, decimal, thousands);
  return out(currency_text(n.negative, options->positive_order >= 0 ? options->positive_order : 0,
                           options->negative_order >= 0 ? options->negative_order : 0, body,
                           own(options->currency_symbol)));
}

int compare_locale(wchars locale, unsigned flags, wchars a, wchars b) {
  return collate(collator_of(view(locale), flags), a, b);
}

bool is_usable_locale(wchars locale_name) { return is_usable_locale_name(view(locale_name)); }

unsigned compare_preset_flags(int preset) {
  // Presets 0 and 1 carry ignore_case, 0 and 2 carry linguistic_ignore_diacritic, and all four
  // carry the kana and width flags.
  static constexpr unsigned presets[4] = {0x8030021, 0x8030001, 0x30020, 0x30000};
  return preset >= 0 && preset < 4 ? presets[preset] : 0;
}

int compare_locale_preset(wchars locale, int preset, wchars a, wchars b) {
  return compare_locale(locale, compare_preset_flags(preset), a, b);
}

// Its own copy of the thread's kept collator: the copy shares the locale's
// rules and is cheap to make, and its owner may outlive the thread's cache.
locale_collator::locale_collator(wchars locale, unsigned flags) {
  // When the locale is refused, collator_ stays null and compare uses code-unit order.
  if (const UCollator* kept = collator_of(view(locale), flags)) {
    UErrorCode status = U_ZERO_ERROR;
    collator_ = ucol_clone(kept, &status);
    if (U_FAILURE(status)) {
      if (collator_) ucol_close(collator_);
      collator_ = nullptr;
    }
  }
}

locale_collator::~locale_collator() {
  if (collator_) ucol_close(collator_);
}

// The source is left null, so its destructor closes nothing and it can still compare, in code-unit
// order.
locale_collator::locale_collator(locale_collator&& other) noexcept : collator_(std::exchange(other.collator_, nullptr)) {}

locale_collator& locale_collator::operator=(locale_collator&& other) noexcept {
  // Without this check a self-move would close the collator and then keep using it.
  if (this != &other) {
    if (collator_) ucol_close(collator_);
    collator_ = std::exchange(other.collator_, nullptr);
  }
  return *this;
}

int locale_collator::compare(wchars a, wchars b) const { return collate(collator_, a, b); }

}  // namespace tool
