#pragma once

#include <cstddef>
#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

// The growable buffer through which string-producing code builds results.
// It stays 8-bit until a unit of 256 or more arrives. After a failure every
// put returns -1 and `finish` gives the exception marker.
namespace vjs {

class string_builder {
 public:
  // Allocates the record; -1 (builder failed, capacity 0) on failure.
  static int init(JSContext* ctx, string_builder* b, int capacity, bool wide);

  int put_byte(uint8_t c);
  int put_unit(uint32_t unit);
  int put_code_point(uint32_t cp);
  int put_latin1(const uint8_t* bytes, size_t length);
  int put_latin1(const char* bytes, size_t length);
  int put_utf16(const uint16_t* units, size_t count);
  int put_cstring(const char* text);
  int put_substring(const JSString* p, uint32_t start, uint32_t end);
  // ToString of a borrowed value.
  int put_value(script_value v);
  // The same, consuming the value (released also when the builder failed).
  int put_value_free(script_value v);
  int put_repeat(uint32_t unit, int count);

  // The finished string (new reference); the builder no longer owns it.
  script_value finish();
  void discard();

  bool failed() const { return error_status_ != 0; }
  int length() const { return length_; }
  bool is_wide() const { return is_wide_ != 0; }

 private:
  int grow(int needed, uint32_t unit);
  int widen(int capacity);
  int fail();
  int put_unit_slow(uint32_t unit);

  JSContext* ctx_ = nullptr;
  JSString* str_ = nullptr;
  int length_ = 0;
  int capacity_ = 0;
  int is_wide_ = 0;
  int error_status_ = 0;
};

}  // namespace vjs
