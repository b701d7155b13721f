/*
 * Recognises standard media queries in text and works out whether they hold. The text is cut into
 * tokens, and a recursive reader walks them with one shared cursor, comparing each feature with
 * the caller's media_facts. Throughout, the returned bool says whether the text is a standard
 * query at all, while the answer travels in a separate result argument. With null facts the same
 * code serves as a pure syntax test. media_list_for_compiler uses that test to wrap standard items
 * of a list as calls of media_query_function, which media_environment later answers by running the
 * query again with real facts.
 */
#include "html/css/media_query.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>
#include <algorithm>

namespace html {

namespace {

// Parentheses nested at most inside one query; deeper text is not read as
// a standard query.
constexpr int32_t max_query_nesting = 32;
// Tokens read at most from one query.
constexpr size_t max_query_tokens = 1024;

// There is no comma kind: media_list_for_compiler splits a list before its items are read, so a
// comma reaching tokenize makes the text non-standard.
enum class token_kind { ident, number, dimension, open, close, colon, slash, less, less_equal, greater, greater_equal, equal };

struct token {
  token_kind kind;
  std::u16string text;  // ident: lower-cased name; dimension: lower-cased unit
  std::u16string original;  // ident as written
  // Set for number and dimension tokens, without the unit's scale applied; zero for the others.
  double number = 0;
};

// The underscore and everything from 0x80 up count as letters, so non-ASCII names scan as one
// identifier.
bool is_letter(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80; }
bool is_digit(char16_t c) { return c >= '0' && c <= '9'; }
bool is_name_char(char16_t c) { return is_letter(c) || is_digit(c) || c == '-'; }
bool is_space(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
// Folds ASCII only; other letters keep their case and must match exactly.
char16_t lower(char16_t c) { return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c; }

// Splits `text` into tokens; false on any character a standard query does
// not use (the text is then an engine expression).
bool tokenize(std::u16string_view text, std::vector<token>& out) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    char16_t c = text[i];
    if (is_space(c)) {
      ++i;
      continue;
    }
    // A comment separates tokens as a space does and adds none. One that is not closed makes the
    // whole text non-standard.
    if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      size_t end = text.find(u"*/", i + 2);
      if (end == std::u16string_view::npos) return false;
      i = end + 2;
      continue;
    }
    // Checked before each token is added, so 1024 tokens pass and the next one fails the text.
    if (out.size() >= max_query_tokens) return false;
    token t{token_kind::open, {}, {}, 0};
    // A sign belongs to a number only when a digit, or a point and a digit, follows. That leaves
    // "-webkit-..." to the identifier branch, and a lone "+" falls through to the switch, which
    // rejects it.
    const bool signed_number = (c == '+' || c == '-') && i + 1 < n &&
                               (is_digit(text[i + 1]) || (text[i + 1] == '.' && i + 2 < n && is_digit(text[i + 2])));
    if (is_digit(c) || (c == '.' && i + 1 < n && is_digit(text[i + 1])) || signed_number) {
      size_t start = i;
      if (signed_number) ++i;
      while (i < n && is_digit(text[i])) ++i;
      // The point is taken only with a digit after it. In "1." the number ends at 1 and the
      // leftover point then fails the text.
      if (i < n && text[i] == '.' && i + 1 < n && is_digit(text[i + 1])) {
        ++i;
        while (i < n && is_digit(text[i])) ++i;
      }
      std::string digits;
      for (size_t k = start; k < i; ++k) digits += char(text[k]);
      t.number = std::strtod(digits.c_str(), nullptr);
      t.kind = token_kind::number;
      // A unit is letters or "%" directly after the digits: "16px" gives 16 and "px". Exponents
      // are not read, so "1e3" becomes 1 with unit "e" followed by the number 3.
      if (i < n && (is_letter(text[i]) || text[i] == '%')) {
        t.kind = token_kind::dimension;
        while (i < n && (is_letter(text[i]) || text[i] == '%')) t.text += lower(text[i++]);
      }
    } else if (is_letter(c) || (c == '-' && i + 1 < n && (is_letter(text[i + 1]) || text[i + 1] == '-'))) {
      // Both spellings are kept: keywords and feature names match in lower case, while
      // boolean_feature looks an engine variable up as it was written.
      t.kind = token_kind::ident;
      while (i < n && is_name_char(text[i])) {
        t.original += text[i];
        t.text += lower(text[i++]);
      }
    } else {
      // Moves past the character first, so the "<" and ">" cases can look at text[i] for a
      // following "=". "< =" with a space gives two tokens, which the range reader refuses.
      ++i;
      switch (c) {
        case '(': t.kind = token_kind::open; break;
        case ')': t.kind = token_kind::close; break;
        case ':': t.kind = token_kind::colon; break;
        case '/': t.kind = token_kind::slash; break;
        case '=': t.kind = token_kind::equal; break;
        case '<':
        case '>': {
          const bool eq = i < n && text[i] == '=';
          if (eq) ++i;
          t.kind = c == '<' ? (eq ? token_kind::less_equal : token_kind::less)
                            : (eq ? token_kind::greater_equal : token_kind::greater);
          break;
        }
        default: return false;
      }
    }
    out.push_back(std::move(t));
  }
  return true;
}

bool is_comparison(token_kind k) {
  return k == token_kind::less || k == token_kind::less_equal || k == token_kind::greater ||
         k == token_kind::greater_equal || k == token_kind::equal;
}

// The tolerance grows with the operands: near 1000 it is 0.000001. Equality is settled first, so
// the strict operators exclude nearly equal values and the inclusive ones admit them.
bool compare(double left, token_kind op, double right) {
  // Values read from text carry rounding; a hair's difference is equality.
  const double epsilon = 1e-9 * std::max(1.0, std::max(std::fabs(left), std::fabs(right)));
  const bool equal = std::fabs(left - right) <= epsilon;
  switch (op) {
    case token_kind::less: return left < right && !equal;
    case token_kind::less_equal: return left < right || equal;
    case token_kind::greater: return left > right && !equal;
    case token_kind::greater_equal: return left > right || equal;
    case token_kind::equal: return equal;
    default: return false;
  }
}

// The comparison as seen from the other side: "400px < width" is
// "width > 400px".
token_kind flipped(token_kind op) {
  // Only the direction turns; inclusive stays inclusive, and "=" reads the same from both sides.
  switch (op) {
    case token_kind::less: return token_kind::greater;
    case token_kind::less_equal: return token_kind::greater_equal;
    case token_kind::greater: return token_kind::less;
    case token_kind::greater_equal: return token_kind::less_equal;
    default: return op;
  }
}

// Chooses how read_value parses a value. resolution and pixel_ratio are both compared with
// dots_per_px, but the first demands a unit and the second refuses one.
enum class value_kind { length, ratio, resolution, integer, pixel_ratio };

struct range_feature {
  std::u16string_view name;
  value_kind kind;
};

// Names stand without "min-" or "max-", which plain_feature strips before the lookup. A new entry
// also needs its value in actual(), which otherwise answers 0 for kinds other than the two
// resolution ones.
constexpr range_feature range_features[] = {
    {u"width", value_kind::length},        {u"height", value_kind::length},
    {u"aspect-ratio", value_kind::ratio},  {u"resolution", value_kind::resolution},
    {u"color", value_kind::integer},       {u"monochrome", value_kind::integer},
    {u"color-index", value_kind::integer},
    // The prefixed form browsers still answer: a bare number of dppx.
    {u"-webkit-device-pixel-ratio", value_kind::pixel_ratio},
};

const range_feature* find_range_feature(std::u16string_view name) {
  for (const auto& f : range_features)
    if (f.name == name) return &f;
  return nullptr;
}

struct discrete_feature {
  std::u16string_view name;
  std::u16string_view values[3];
};

constexpr discrete_feature discrete_features[] = {
    {u"orientation", {u"portrait", u"landscape"}},
    {u"prefers-color-scheme", {u"light", u"dark"}},
    {u"prefers-reduced-motion", {u"no-preference", u"reduce"}},
    {u"hover", {u"none", u"hover"}},
    {u"any-hover", {u"none", u"hover"}},
    {u"pointer", {u"none", u"coarse", u"fine"}},
    {u"any-pointer", {u"none", u"coarse", u"fine"}},
    {u"grid", {}},
    {u"scan", {u"interlace", u"progressive"}},
};

// Null for an unknown name: plain_feature then answers false, and boolean_feature tries it as an
// engine variable.
const discrete_feature* find_discrete_feature(std::u16string_view name) {
  for (const auto& f : discrete_features)
    if (f.name == name) return &f;
  return nullptr;
}

// A recursive-descent reader whose methods advance pos_ and return false when the text is not a
// standard query. Such a failure ends the whole read, so most methods leave the cursor where it
// stopped; read_value must restore nothing because it moves only on success. The cursor is not
// rewound, so one object reads one query.
class query_reader {
 public:
  query_reader(const std::vector<token>& tokens, const media_facts* facts) : t_(tokens), facts_(facts) {}

  // <media-query>: a condition, or [not | only] <type> [and <condition without or>].
  bool query(bool& result) {
    if (t_.empty()) return false;
    bool negate = false;
    size_t type_at = 0;
    // Here "not" negates only when a type name follows. "not (hover)" skips this branch and is
    // handled by condition(), which reads its own "not".
    if (is_ident(0, u"not") && peek_kind(1, token_kind::ident)) {
      negate = true;
      type_at = 1;
    } else if (is_ident(0, u"only")) {
      if (!peek_kind(1, token_kind::ident)) return false;
      type_at = 1;
    }
    if (peek_kind(type_at, token_kind::ident) && !is_ident(type_at, u"not")) {
      const std::u16string& type = t_[type_at].text;
      // These words cannot be type names, so a query starting with "and" is refused rather than
      // looked up as a variable.
      if (type == u"and" || type == u"or" || type == u"only") return false;
      pos_ = type_at + 1;
      // Apart from "all", a type holds when the engine variable of that lower-cased name is true.
      // Without facts it is false, which the syntax test ignores.
      bool value = type == u"all" || (facts_ && facts_->variable && facts_->variable(type));
      if (is_ident(pos_, u"and")) {
        ++pos_;
        bool condition_value = false;
        // Passing false bars a bare "or" after a type: "screen and (hover) or (color)" is refused,
        // while "screen and ((hover) or (color))" is read.
        if (!condition(false, condition_value, 0)) return false;
        value = value && condition_value;
      }
      if (pos_ != t_.size()) return false;
      // The negation covers type and condition together. For "not screen and (width < 600px)" on
      // an 800px screen, the inner value is false and the result true.
      result = negate ? !value : value;
      return true;
    }
    // Tokens left after the condition mean the text only began like a standard query, so it is
    // refused.
    if (!condition(true, result, 0) || pos_ != t_.size()) return false;
    return true;
  }

 private:
  bool peek_kind(size_t at, token_kind k) const { return at < t_.size() && t_[at].kind == k; }
  bool is_ident(size_t at, std::u16string_view name) const {
    return peek_kind(at, token_kind::ident) && t_[at].text == name;
  }

  // <media-condition>: not <in-parens> | <in-parens> [and <in-parens>]* | [or <in-parens>]*.
  bool condition(bool allow_or, bool& result, int32_t depth) {
    // "not" takes exactly one parenthesised part. In "not (hover) and (color)" the "and" stays
    // unread, and the caller refuses the text on finding it.
    if (is_ident(pos_, u"not")) {
      ++pos_;
      bool value = false;
      if (!in_parens(value, depth)) return false;
      result = !value;
      return true;
    }
    if (!in_parens(result, depth)) return false;
    if (is_ident(pos_, u"and") || (allow_or && is_ident(pos_, u"or"))) {
      const std::u16string joiner = t_[pos_].text;
      while (is_ident(pos_, joiner)) {
        ++pos_;
        bool value = false;
        // Each operand is read even when the result is already settled, because reading also
        // checks its syntax and advances the cursor.
        if (!in_parens(value, depth)) return false;
        result = joiner == u"and" ? (result && value) : (result || value);
      }
      // "and" and "or" do not mix without parentheses.
      if (is_ident(pos_, u"and") || is_ident(pos_, u"or")) return false;
    }
    return true;
  }

  bool in_parens(bool& result, int32_t depth) {
    // The outermost pair has depth 0, so 32 nested pairs are read and a 33rd fails the text. This
    // bounds the recursion between in_parens and condition.
    if (depth >= max_query_nesting || !peek_kind(pos_, token_kind::open)) return false;
    ++pos_;
    // An inner "(" or "not" starts a nested condition, where "or" is allowed again; anything else
    // must be a single feature.
    if (peek_kind(pos_, token_kind::open) || is_ident(pos_, u"not")) {
      if (!condition(true, result, depth + 1)) return false;
    } else if (!feature(result)) {
      return false;
    }
    if (!peek_kind(pos_, token_kind::close)) return false;
    ++pos_;
    return true;
  }

  // The feature inside one pair of parentheses: plain, boolean or range.
  bool feature(bool& result) {
    result = false;
    if (peek_kind(pos_, token_kind::ident) && peek_kind(pos_ + 1, token_kind::colon)) return plain_feature(result);
    if (peek_kind(pos_, token_kind::ident) && peek_kind(pos_ + 1, token_kind::close)) return boolean_feature(result);
    return range(result);
  }

  bool plain_feature(bool& result) {
    std::u16string name = t_[pos_].text;
    // feature() has already seen the name and the colon, so both are stepped over unchecked.
    pos_ += 2;
    token_kind op = token_kind::equal;
    // The prefix follows a vendor's: "-webkit-min-device-pixel-ratio".
    const size_t at = name.starts_with(u"-webkit-") ? 8 : 0;
    // "min-width: 600px" becomes "width" with >=, and "-webkit-min-device-pixel-ratio" loses the
    // "min-" at offset 8 to match its table entry.
    if (name.compare(at, 4, u"min-") == 0) {
      op = token_kind::greater_equal;
      name.erase(at, 4);
    } else if (name.compare(at, 4, u"max-") == 0) {
      op = token_kind::less_equal;
      name.erase(at, 4);
    }
    if (const range_feature* f = find_range_feature(name)) {
      double value = 0;
      // A failed read leaves pos_ on the value, which lets skip_value step over it. "(width: 5)"
      // lacks a unit, so it is false but still standard; "(width: )" has nothing to skip and is
      // refused.
      if (!read_value(f->kind, value)) {
        // A value of the wrong kind makes the feature false, not the text
        // an engine expression.
        if (!skip_value()) return false;
        return true;
      }
      result = compare(actual(*f), op, value);
      return true;
    }
    if (!skip_value()) return false;
    if (op != token_kind::equal) return true;  // no min-/max- for discrete features
    if (const discrete_feature* f = find_discrete_feature(name)) {
      // skip_value has just moved past the value, so the token before the cursor is its last one.
      const token& v = t_[pos_ - 1];
      if (name == u"grid") {
        // "(grid: 0)" holds and "(grid: 1)" does not, in line with boolean_feature, which answers
        // false for "(grid)".
        result = v.kind == token_kind::number && v.number == 0;
        return true;
      }
      if (v.kind == token_kind::ident) result = facts_ && discrete_value(*f) == v.text;
    }
    return true;
  }

  // A feature named alone is true when its value is not zero or "none".
  bool boolean_feature(bool& result) {
    const token& name = t_[pos_++];
    // In the syntax test the name alone is enough; result stays false as feature() set it.
    if (!facts_) return true;
    if (const range_feature* f = find_range_feature(name.text)) {
      // "(color)" holds because actual() gives 8, while "(monochrome)" gives 0 and does not.
      result = actual(*f) != 0;
      return true;
    }
    if (const discrete_feature* f = find_discrete_feature(name.text)) {
      const std::u16string_view v = discrete_value(*f);
      result = name.text == u"grid" ? false
               : name.text == u"prefers-reduced-motion" ? v != u"no-preference"
                                                        : v != u"none";
      return true;
    }
    // An engine media variable in parentheses keeps its meaning.
    result = facts_->variable && facts_->variable(name.original);
    return true;
  }

  // "(width < 700px)", "(700px > width)", "(400px <= width < 700px)".
  bool range(bool& result) {
    if (peek_kind(pos_, token_kind::ident)) {
      const range_feature* f = find_range_feature(t_[pos_].text);
      if (!f || pos_ + 1 >= t_.size() || !is_comparison(t_[pos_ + 1].kind)) return false;
      const token_kind op = t_[pos_ + 1].kind;
      pos_ += 2;
      double value = 0;
      // Unlike in plain_feature, a value of the wrong kind refuses the text here, so "(width < 5)"
      // is left to the engine's expression compiler.
      if (!read_value(f->kind, value)) return false;
      result = compare(actual(*f), op, value);
      return true;
    }
    // A value first: the feature name follows, then perhaps a second bound.
    const size_t start = pos_;
    // The value's kind is known only from the feature name on its right, so the operator is
    // located first and the value read afterwards.
    const size_t op_at = value_extent(start);
    if (op_at == start || op_at >= t_.size() || !is_comparison(t_[op_at].kind)) return false;
    const size_t name_at = op_at + 1;
    if (!peek_kind(name_at, token_kind::ident)) return false;
    const range_feature* f = find_range_feature(t_[name_at].text);
    if (!f) return false;
    double first = 0;
    pos_ = start;
    // The read must end exactly at the operator. In "0/1 < width" a length read takes the 0 and
    // stops at the slash, so the text is refused.
    if (!read_value(f->kind, first) || pos_ != op_at) return false;
    const token_kind first_op = t_[op_at].kind;
    const double now = actual(*f);
    // The feature's value goes on the left, so the operator is turned round: "400px <= width" is
    // tested as width >= 400.
    result = compare(now, flipped(first_op), first);
    pos_ = name_at + 1;
    if (pos_ < t_.size() && is_comparison(t_[pos_].kind)) {
      const token_kind second_op = t_[pos_].kind;
      // Both bounds point the same way: "a < x < b" or "a > x > b".
      const bool first_less = first_op == token_kind::less || first_op == token_kind::less_equal;
      const bool second_less = second_op == token_kind::less || second_op == token_kind::less_equal;
      // Refuses "400px < width > 300px" and any chain holding "=".
      if (first_op == token_kind::equal || second_op == token_kind::equal || first_less != second_less) return false;
      ++pos_;
      double second = 0;
      if (!read_value(f->kind, second)) return false;
      // The second operator already has the feature on its left and is not flipped. For "(400px <=
      // width < 700px)", a width of 500 passes both tests and 700 fails this one.
      result = result && compare(now, second_op, second);
    }
    return true;
  }

  // The end of the value starting at `at` (a number, a dimension or a
  // ratio "a / b"); `at` itself when there is none.
  size_t value_extent(size_t at) const {
    if (!peek_kind(at, token_kind::number) && !peek_kind(at, token_kind::dimension)) return at;
    if (peek_kind(at, token_kind::number) && peek_kind(at + 1, token_kind::slash) && peek_kind(at + 2, token_kind::number))
      return at + 3;
    return at + 1;
  }

  // Steps over one value of any kind; false when none is there.
  bool skip_value() {
    if (peek_kind(pos_, token_kind::ident)) {
      ++pos_;
      return true;
    }
    const size_t end = value_extent(pos_);
    if (end == pos_) return false;
    pos_ = end;
    return true;
  }

  // Reads one value of `kind` into the feature's own scale (CSS pixels,
  // dppx, a ratio or an integer); false, with nothing read, when the value
  // is not of that kind.
  bool read_value(value_kind kind, double& out) {
    if (pos_ >= t_.size()) return false;
    const token& t = t_[pos_];
    switch (kind) {
      case value_kind::length:
        // Zero is the one length accepted without a unit.
        if (t.kind == token_kind::number && t.number == 0) {
          out = 0;
        } else if (t.kind != token_kind::dimension || !length_in_px(t, out)) {
          return false;
        }
        ++pos_;
        return true;
      case value_kind::ratio: {
        if (t.kind != token_kind::number || t.number < 0) return false;
        // An extent of three tokens means "a / b" was written, as in "16/9"; a lone number is the
        // ratio itself, so "2" equals "2/1".
        const size_t end = value_extent(pos_);
        if (end == pos_ + 3) {
          const double den = t_[pos_ + 2].number;
          if (den < 0) return false;
          out = den == 0 ? INFINITY : t.number / den;
        } else {
          out = t.number;
        }
        pos_ = end;
        return true;
      }
      case value_kind::resolution:
        if (t.kind != token_kind::dimension) return false;
        // All units are brought to dots per CSS pixel, of which 96 make an inch: "192dpi" gives 2
        // and "100dpcm" gives 254 / 96, about 2.65.
        if (t.text == u"dppx" || t.text == u"x") out = t.number;
        else if (t.text == u"dpi") out = t.number / 96;
        else if (t.text == u"dpcm") out = t.number * 2.54 / 96;
        else return false;
        ++pos_;
        return true;
      case value_kind::pixel_ratio:
        if (t.kind != token_kind::number) return false;
        out = t.number;
        ++pos_;
        return true;
      case value_kind::integer:
        // Fractions are refused, so "(color: 8.5)" counts as a value of the wrong kind.
        if (t.kind != token_kind::number || t.number != std::floor(t.number)) return false;
        out = t.number;
        ++pos_;
        return true;
    }
    return false;
  }

  bool length_in_px(const token& t, double& out) const {
    struct unit {
      std::u16string_view name;
      double px;
    };
    // Font-relative units use fixed sizes, not an element's font: "40em" is 640px. Names are lower
    // case because the tokenizer folds units.
    static constexpr unit units[] = {
        {u"px", 1},           {u"em", 16},          {u"rem", 16},          {u"ex", 8},   {u"ch", 8},
        {u"in", 96},          {u"cm", 96 / 2.54},   {u"mm", 96 / 25.4},    {u"q", 96 / 101.6},
        {u"pt", 96.0 / 72},   {u"pc", 16},
    };
    for (const auto& u : units)
      if (t.text == u.name) {
        out = t.number * u.px;
        return true;
      }
    if (t.text == u"vw" || t.text == u"vh") {
      // "50vw" at a width of 800 gives 400. Without facts the length is 0 but still counts as
      // read, so the syntax test accepts these units.
      const double side = facts_ ? (t.text == u"vw" ? facts_->width : facts_->height) : 0;
      out = t.number * side / 100;
      return true;
    }
    return false;
  }

  double actual(const range_feature& f) const {
    if (!facts_) return 0;
    if (f.name == u"width") return facts_->width;
    if (f.name == u"height") return facts_->height;
    // A zero height gives ratio 0 instead of a division by zero.
    if (f.name == u"aspect-ratio") return facts_->height > 0 ? facts_->width / facts_->height : 0;
    if (f.kind == value_kind::resolution || f.kind == value_kind::pixel_ratio) return facts_->dots_per_px;
    // A constant, not a fact from the caller: "(min-color: 8)" holds and "(min-color: 10)" does
    // not.
    if (f.name == u"color") return 8;
    return 0;  // monochrome, color-index
  }

  std::u16string_view discrete_value(const discrete_feature& f) const {
    if (!facts_) return {};
    // A square view counts as portrait.
    if (f.name == u"orientation") return facts_->height >= facts_->width ? u"portrait" : u"landscape";
    if (f.name == u"prefers-color-scheme") return facts_->dark ? u"dark" : u"light";
    if (f.name == u"prefers-reduced-motion") return facts_->reduced_motion ? u"reduce" : u"no-preference";
    if (f.name == u"hover" || f.name == u"any-hover") return facts_->hover ? u"hover" : u"none";
    // "none" is not among the answers, so with facts "(pointer)" and "(any-pointer)" hold.
    if (f.name == u"pointer" || f.name == u"any-pointer") return facts_->coarse_pointer ? u"coarse" : u"fine";
    if (f.name == u"scan") return u"progressive";
    return {};
  }

  // Held by reference: the token vector must outlive the reader.
  const std::vector<token>& t_;
  // Null for the syntax test; every use checks it first.
  const media_facts* facts_;
  size_t pos_ = 0;
};

std::u16string_view trimmed(std::u16string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// `result` is written only when the text is a standard query; on false the caller's value is
// untouched.
bool evaluate_media_query(std::u16string_view query, const media_facts* facts, bool& result) {
  std::vector<token> tokens;
  if (!tokenize(query, tokens)) return false;
  query_reader reader(tokens, facts);
  bool value = false;
  if (!reader.query(value)) return false;
  result = value;
  return true;
}

// Splits the list at commas outside quotes and parentheses and wraps each standard item as a
// quoted argument of media_query_function. In "(width < 700px), a && b" the first item is wrapped,
// and the second is copied as it stands because "&" is no token.
tool::ustring media_list_for_compiler(std::u16string_view list) {
  std::u16string out;
  bool rewritten = false;
  size_t item_start = 0;
  int32_t depth = 0;
  char16_t quote = 0;
  // Runs one step past the end, where a pretended comma closes the last item.
  for (size_t i = 0; i <= list.size(); ++i) {
    const char16_t c = i < list.size() ? list[i] : u',';
    if (quote) {
      // Skips the escaped character, so an escaped quote does not end the string.
      if (c == '\\') ++i;
      else if (c == quote) quote = 0;
      // At the end of the text an unclosed string falls through, so its item is still written out.
      if (i < list.size()) continue;
    } else if (c == '"' || c == '\'') {
      quote = c;
      continue;
    } else if (c == '(') {
      ++depth;
      continue;
    } else if (c == ')') {
      // A stray ")" must not take the depth below zero, or in "a), (b, c)" the comma inside the
      // parentheses would split the item.
      if (depth > 0) --depth;
      continue;
    } else if (c != ',' || (depth > 0 && i < list.size())) {
      continue;
    }
    const std::u16string_view item = list.substr(item_start, std::min(i, list.size()) - item_start);
    bool ignored = false;
    const std::u16string_view query = trimmed(item);
    // Null facts ask only whether the item is standard; its truth depends on the view and is
    // worked out when the condition runs.
    if (!query.empty() && evaluate_media_query(query, nullptr, ignored)) {
      rewritten = true;
      out += media_query_function;
      out += u"(\"";
      int32_t lines = 0;
      for (char16_t q : query) {
        if (q == '\n') ++lines;
        // tokenize refuses quotes and backslashes outside comments, so only a comment inside the
        // query can bring them here. Escaping keeps them from ending the string literal early.
        if (q == '"' || q == '\\') out += u'\\';
        out += is_space(q) ? u' ' : q;
      }
      out += u"\")";
      // Keep the lines the item spanned, so later diagnostics point right.
      out.append(size_t(lines), u'\n');
    } else {
      out += item;
    }
    // The pretended comma at the end is not written; the commas of the list itself are all kept.
    if (i < list.size()) out += u',';
    item_start = i + 1;
  }
  if (!rewritten) return tool::ustring(tool::wchars(list.data(), int32_t(list.size())));
  return tool::ustring(tool::wchars(out.data(), int32_t(out.size())));
}

}  // namespace html
