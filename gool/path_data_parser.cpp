/*
 * Reads path data in one left-to-right pass and issues path calls as it goes. The parse loop keeps
 * the command in force, and each turn through its switch reads the numbers for one repetition; the
 * scan helpers build up from a bare number to a term, a coordinate and a point, all moving one
 * shared cursor. Relative forms are resolved here, so the path is given absolute coordinates. A
 * failed scan ends the loop and leaves earlier segments in the path.
 */
#include "gool/path_data_parser.h"

#include <cmath>
#include <cstdint>

#include "gool/path.h"

namespace gool {

namespace {

// Doubles hold powers of ten exactly up to 1e22, so scaling inside this range rounds once; other
// exponents go through std::pow.
constexpr double powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The letters of the command set, and how many numbers one repetition takes.
int argument_count(char c) {
  // The parser only tests whether the result is negative, to tell command letters from unknown
  // ones; how many numbers are read is spelled out per command in parse.
  switch (c) {
    case 'M': case 'm': case 'L': case 'l': case 'T': case 't': return 2;
    case 'H': case 'h': case 'V': case 'v': return 1;
    case 'C': case 'c': return 6;
    case 'S': case 's': case 'Q': case 'q': return 4;
    case 'A': case 'a': return 7;
    case 'Z': case 'z': case 'E': return 0;
    default: return -1;
  }
}

pointf reflect(pointf p, pointf about) { return pointf(2 * about.x - p.x, 2 * about.y - p.y); }

}  // namespace

bool scan_path_number(const char*& cursor, const char* end, float& out) {
  // Works on a copy, so cursor and out change only on success. For "1.5e2" the mantissa is 15 and
  // the exponent -1 + 2 = 1, giving 150.
  const char* p = cursor;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  uint64_t mantissa = 0;
  int significant = 0, exponent = 0;
  bool any_digit = false;
  for (; p < end && is_digit(*p); ++p) {
    any_digit = true;
    // Nineteen decimal digits always fit in 64 bits. Leading zeros do not count, since the
    // mantissa is still 0; later whole digits only raise the exponent, and later fraction digits
    // are dropped.
    if (significant < 19) {
      mantissa = mantissa * 10 + uint64_t(*p - '0');
      if (mantissa) ++significant;
    } else {
      ++exponent;
    }
  }
  if (p < end && *p == '.') {
    ++p;
    for (; p < end && is_digit(*p); ++p) {
      any_digit = true;
      if (significant < 19) {
        mantissa = mantissa * 10 + uint64_t(*p - '0');
        if (mantissa) ++significant;
        --exponent;
      }
    }
  }
  if (!any_digit) return false;
  if (p < end && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    bool exponent_negative = false;
    if (q < end && (*q == '+' || *q == '-')) exponent_negative = *q++ == '-';
    if (q < end && is_digit(*q)) {
      // Growth stops once value reaches 100000, so a long run of digits is consumed without
      // overflowing the int.
      int value = 0;
      for (; q < end && is_digit(*q); ++q)
        if (value < 100000) value = value * 10 + (*q - '0');
      exponent += exponent_negative ? -value : value;
      p = q;
    }
  }
  double v = double(mantissa);
  // Without this case "0e999" would multiply 0 by infinity and be refused as NaN.
  if (mantissa == 0) v = 0;
  else if (exponent >= 0 && exponent <= 22) v *= powers_of_ten[exponent];
  else if (exponent < 0 && exponent >= -22) v /= powers_of_ten[-exponent];
  else v *= std::pow(10.0, double(exponent));
  float f = float(negative ? -v : v);
  if (!std::isfinite(f)) return false;
  out = f;
  cursor = p;
  return true;
}

bool path_data_parser::scan_plain(float& out) {
  skip_separators();
  return scan_path_number(cursor_, end_, out);
}

// A term: a number, optionally "*" with an axis letter, or a parenthesised
// sum of terms.
bool path_data_parser::scan_term(axis a, float& out, int depth) {
  skip_separators();
  if (cursor_ < end_ && *cursor_ == '(') {
    if (depth >= max_sum_depth) return false;
    ++cursor_;
    size_dependent_ = true;
    float sum;
    if (!scan_term(a, sum, depth + 1)) return false;
    for (;;) {
      skip_separators();
      if (cursor_ >= end_) return false;
      char c = *cursor_;
      if (c == ')') {
        ++cursor_;
        break;
      }
      if (c != '+' && c != '-') return false;
      ++cursor_;
      float term;
      if (!scan_term(a, term, depth + 1)) return false;
      // With a box 100 wide, "(1* - 4)" on the x axis gives 100 - 4 = 96; the sum is taken
      // strictly left to right.
      sum = c == '+' ? sum + term : sum - term;
    }
    out = sum;
    return true;
  }
  float n;
  if (!scan_path_number(cursor_, end_, n)) return false;
  if (cursor_ < end_ && *cursor_ == '*') {
    ++cursor_;
    size_dependent_ = true;
    char c = cursor_ < end_ ? *cursor_ : 0;
    if (c == 'X' || c == 'x') {
      ++cursor_;
      n *= box_.width;
    } else if (c == 'Y' || c == 'y') {
      ++cursor_;
      n *= box_.height;
    } else {
      // A bare "*" takes the axis being read and consumes nothing more, so the next character
      // stays for the caller.
      n *= a == axis::x ? box_.width : box_.height;
    }
  }
  out = n;
  return true;
}

bool path_data_parser::scan_coordinate(axis a, bool relative, float& out) {
  float v;
  if (!scan_term(a, v, 0)) return false;
  // The current point already includes the origin, so it is not added again.
  if (relative) {
    out = v + (a == axis::x ? current_.x : current_.y);
    return true;
  }
  float extent = a == axis::x ? box_.width : box_.height;
  // The sign is tested on the finished term: with width 200 and origin 10, -20 becomes 180 and
  // then 190.
  if (v < 0) v += extent;
  out = v + (a == axis::x ? origin_.x : origin_.y);
  return true;
}

bool path_data_parser::scan_point(bool relative, pointf& out) {
  return scan_coordinate(axis::x, relative, out.x) && scan_coordinate(axis::y, relative, out.y);
}

bool path_data_parser::parse(tool::chars data) {
  cursor_ = data.start;
  end_ = data.start + data.size();
  size_dependent_ = false;
  failed_ = false;
  current_ = pointf();
  skip_separators();
  if (cursor_ >= end_ || argument_count(*cursor_) < 0) return false;

  pointf start, control;  // S and K
  bool any_figure = false;
  char command = 0;
  for (;;) {
    skip_separators();
    if (cursor_ >= end_) break;
    char c = *cursor_;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      if (argument_count(c) < 0) {
        failed_ = true;
        break;
      }
      ++cursor_;
      if (c == 'E') {
        size_dependent_ = true;
        continue;
      }
      if (c == 'Z' || c == 'z') {
        path_->close_figure();
        // Closing returns to the figure's start, and control goes with it, so a following S or T
        // reflects that point onto itself.
        current_ = control = start;
        command = c == 'Z' ? 'M' : 'm';  // further numbers start a new figure
        continue;
      }
      command = c;
      continue;
    }
    // Reached by data such as "E 10", where no drawing command came before the numbers.
    if (!command) {
      failed_ = true;
      break;
    }
    bool relative = command >= 'a';
    bool ok = true;
    switch (command) {
      case 'M': case 'm': {
        pointf p;
        // The first moveto of the data is absolute whatever its case.
        if (!(ok = scan_point(relative && any_figure, p))) break;
        path_->move_to(p.x, p.y, false);
        start = current_ = control = p;
        any_figure = true;
        // Further pairs are lines: "m 5 5 10 0" with a zero origin moves to 5,5 and draws to 15,5.
        command = relative ? 'l' : 'L';
        break;
      }
      case 'L': case 'l': {
        pointf p;
        if (!(ok = scan_point(relative, p))) break;
        path_->line_to(p.x, p.y, false);
        current_ = control = p;
        break;
      }
      case 'H': case 'h': {
        float x;
        if (!(ok = scan_coordinate(axis::x, relative, x))) break;
        path_->line_to(x, current_.y, false);
        current_.x = x;
        control = current_;
        break;
      }
      case 'V': case 'v': {
        float y;
        if (!(ok = scan_coordinate(axis::y, relative, y))) break;
        path_->line_to(current_.x, y, false);
        current_.y = y;
        control = current_;
        break;
      }
      case 'C': case 'c': {
        pointf c1, c2, p;
        if (!(ok = scan_point(relative, c1) && scan_point(relative, c2) && scan_point(relative, p))) break;
        path_->cubic_to(p, c1, c2, false);
        control = c2;
        current_ = p;
        break;
      }
      case 'S': case 's': {
        pointf c2, p;
        if (!(ok = scan_point(relative, c2) && scan_point(relative, p))) break;
        path_->cubic_to(p, reflect(control, current_), c2, false);
        control = c2;
        current_ = p;
        break;
      }
      case 'Q': case 'q': {
        pointf c1, p;
        if (!(ok = scan_point(relative, c1) && scan_point(relative, p))) break;
        path_->quad_to(p, c1, false);
        control = c1;
        current_ = p;
        break;
      }
      case 'T': case 't': {
        pointf p;
        if (!(ok = scan_point(relative, p))) break;
        // With control 10,20 and current point 20,0 the reflected control is 30,-20. It is stored
        // in turn, so a chain of T commands keeps reflecting.
        pointf c1 = reflect(control, current_);
        path_->quad_to(p, c1, false);
        control = c1;
        current_ = p;
        break;
      }
      case 'A': case 'a': {
        // Radii are lengths: box multiples apply, the far edge and origin do not.
        float rx, ry, rotation, large, sweep;
        pointf p;
        if (!(ok = scan_term(axis::x, rx, 0) && scan_term(axis::y, ry, 0) && scan_plain(rotation) &&
                   scan_plain(large) && scan_plain(sweep) && scan_point(relative, p)))
          break;
        // An arc ending where it starts is left out. The flags are truncated, so 0.5 counts as 0.
        if (p != current_)
          path_->arc_to(p, sizef(rx, ry), rotation, std::trunc(large) != 0, std::trunc(sweep) != 0, false);
        control = current_;
        current_ = p;
        break;
      }
      default: ok = false;
    }
    if (!ok) {
      failed_ = true;
      break;
    }
  }
  // E or a box multiple may have set this before the failure; callers need failed() to tell the
  // two kinds of false apart.
  if (failed_) size_dependent_ = false;
  return size_dependent_;
}

}  // namespace gool
