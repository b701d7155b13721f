#pragma once
// The engine's scanf over UTF-16 text: walks a wide format, pulls characters
// from a source and hands every converted value to a receiver rather than
// writing through pointers. Beyond the C conversions it reads binary integers
// ('b') and numbers ('N') that stay integers unless written with a fraction
// or an exponent. Results do not depend on the locale.

#include <cstdint>

#include "tool/slice.h"

namespace tool {

// A character source with one character of push-back.
class scan_source {
 public:
  virtual ~scan_source() = default;
  // The next character; false at the end of the input.
  virtual bool read(char16_t& c) = 0;

  // The pushed-back character first, else the next one; 0 at the end.
  char16_t get() {
    if (pushed_back_) {
      char16_t c = pushed_back_;
      pushed_back_ = 0;
      return c;
    }
    char16_t c;
    return read(c) ? c : 0;
  }
  void unget(char16_t c) { pushed_back_ = c; }

 private:
  char16_t pushed_back_ = 0;
};

// A source over a slice of text.
class scan_text_source : public scan_source {
 public:
  explicit scan_text_source(wchars text) : text_(text) {}
  bool read(char16_t& c) override {
    if (text_.empty()) return false;
    c = text_.pop_front();
    return true;
  }

 private:
  wchars text_;
};

// Receives the values in the order they were read. Integers come in the width
// of the length modifier: size 2 for 'h', 8 for 'l', 4 otherwise, the value
// already cut to that width (unsigned conversions as their bit pattern).
class scan_receiver {
 public:
  virtual ~scan_receiver() = default;
  virtual void on_double(double value) = 0;
  virtual void on_float(float value) = 0;
  virtual void on_integer(int64_t value, int size) = 0;
  // The characters consumed so far, for 'n'.
  virtual void on_count(int64_t count, int size) = 0;
  // A 'N' number written without fraction or exponent.
  virtual void on_number_integer(int64_t value) = 0;
  virtual void on_string(wchars text) = 0;
};

// Longest number text read; longer digit runs are cut there.
constexpr int scan_number_limit = 512;

// Returns the number of values handed to the receiver; 0 when the input ended
// before the first conversion. A mismatch, a missing number or an unknown
// conversion ends the scan with the count so far.
int scan_engine(scan_source& source, scan_receiver& receiver, const char16_t* format);

}  // namespace tool
