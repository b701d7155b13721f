/*
 * Accumulates characters directly in the string record that becomes the result. A put with room
 * writes at once; otherwise grow or widen reallocates the record, moving it to 16-bit units when a
 * character needs them. A failure frees the record and leaves the capacity at zero, so later
 * single-unit puts miss their fast path and are refused in grow. Call init first, then the puts,
 * then finish or discard.
 */
#include "jsengine/runtime/string_builder.h"

#include <charconv>
#include <cstring>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/number_text.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/string.h"

namespace vjs {

namespace {
constexpr int string_need_limit = 1 << 30;  // needs of 2^30 characters or more fail
constexpr int max_capacity = static_cast<int>(max_string_length);

// Adds the spare room reported by the allocator, clamped so that the capacity still fits an int
// and the record's 31-bit length.
int add_capacity(int capacity, size_t extra) {
  const size_t total = static_cast<size_t>(capacity) + extra;
  return total > static_cast<size_t>(max_capacity) ? max_capacity : static_cast<int>(total);
}
}  // namespace

int string_builder::init(JSContext* ctx, string_builder* b, int capacity, bool wide) {
  b->ctx_ = ctx;
  b->length_ = 0;
  b->is_wide_ = wide ? 1 : 0;
  b->error_status_ = 0;
  b->capacity_ = capacity;
  b->str_ = ctx_alloc_string_block(ctx, static_cast<uint32_t>(capacity), wide);
  if (!b->str_) {
    b->capacity_ = 0;
    b->error_status_ = -1;
    return -1;
  }
  return 0;
}

// Zeroing the capacity matters as much as the status: put_byte and put_unit test only for room
// before they write through str_.
int string_builder::fail() {
  if (str_) rt_free(ctx_->rt, str_);
  str_ = nullptr;
  length_ = 0;
  capacity_ = 0;
  error_status_ = -1;
  return -1;
}

int string_builder::widen(int capacity) {
  if (error_status_) return -1;
  size_t spare = 0;
  auto* p = static_cast<JSString*>(ctx_realloc_slack(
      ctx_, str_, sizeof(JSString) + (static_cast<size_t>(capacity) << 1), &spare));
  if (!p) return fail();
  // Widening happens in place, so it runs from the last character down: unit i fills bytes 2i and
  // 2i+1, and a forward pass would overwrite characters not yet read.
  for (int i = length_; i-- > 0;) p->chars16()[i] = p->chars8()[i];
  p->is_wide = 1;
  str_ = p;
  is_wide_ = 1;
  capacity_ = add_capacity(capacity, spare >> 1);
  return 0;
}

// Grows by half or to `needed`, whichever is larger: capacity 16 becomes 24 for a need of 17, but
// 40 for a need of 40. `unit` matters only for being 256 or more, which sends an 8-bit builder to
// widen.
int string_builder::grow(int needed, uint32_t unit) {
  if (error_status_) return -1;
  if (needed >= string_need_limit) {
    raise_internal_error(ctx_, "string too long");
    return fail();
  }
  // 64-bit arithmetic, since three times a large capacity overflows an int. The cap below cannot
  // undercut `needed`, which is at most 2^30 - 1 here.
  int64_t wanted = static_cast<int64_t>(capacity_) * 3 / 2;
  if (wanted < needed) wanted = needed;
  const int capacity = wanted > max_capacity ? max_capacity : static_cast<int>(wanted);
  if (!is_wide_ && unit >= 256) return widen(capacity);
  size_t spare = 0;
  auto* p = static_cast<JSString*>(
      ctx_realloc_slack(ctx_, str_, string_block_size(static_cast<uint32_t>(capacity), is_wide_), &spare));
  if (!p) return fail();
  str_ = p;
  // The spare room is in bytes; the shift by 0 or 1 turns it into characters.
  capacity_ = add_capacity(capacity, spare >> is_wide_);
  return 0;
}

int string_builder::put_unit_slow(uint32_t unit) {
  if (length_ >= capacity_) {
    if (grow(length_ + 1, unit) < 0) return -1;
  } else if (!is_wide_ && unit >= 256) {
    if (widen(capacity_) < 0) return -1;
  }
  if (is_wide_) {
    str_->chars16()[length_++] = static_cast<uint16_t>(unit);
  } else {
    str_->chars8()[length_++] = static_cast<uint8_t>(unit);
  }
  return 0;
}

int string_builder::put_byte(uint8_t c) {
  if (length_ < capacity_) {
    if (is_wide_) {
      str_->chars16()[length_++] = c;
    } else {
      str_->chars8()[length_++] = c;
    }
    return 0;
  }
  return put_unit_slow(c);
}

int string_builder::put_unit(uint32_t unit) {
  if (length_ < capacity_) {
    if (is_wide_) {
      str_->chars16()[length_++] = static_cast<uint16_t>(unit);
      return 0;
    }
    if (unit < 256) {
      str_->chars8()[length_++] = static_cast<uint8_t>(unit);
      return 0;
    }
  }
  return put_unit_slow(unit);
}

// Splits code points above 0xFFFF into a surrogate pair: 0x1F600 leaves 0xF600, giving 0xD83D and
// 0xDE00. Lone surrogates pass through as plain units.
int string_builder::put_code_point(uint32_t cp) {
  if (cp <= 0xFFFF) return put_unit(cp);
  cp -= 0x10000;
  if (put_unit(0xD800 + (cp >> 10)) < 0) return -1;
  return put_unit(0xDC00 + (cp & 0x3FF));
}

int string_builder::put_latin1(const uint8_t* bytes, size_t count) {
  if (error_status_) return -1;
  // Tested before the casts to int: with both length and count bounded, their sum stays within an
  // int. The call to grow raises the error.
  if (count > static_cast<size_t>(string_need_limit)) return grow(string_need_limit, 0);
  if (length_ + static_cast<int>(count) > capacity_ && grow(length_ + static_cast<int>(count), 0) < 0) return -1;
  if (is_wide_) {
    for (size_t i = 0; i < count; i++) str_->chars16()[length_++] = bytes[i];
  } else {
    if (count) std::memcpy(str_->chars8() + length_, bytes, count);
    length_ += static_cast<int>(count);
  }
  return 0;
}

int string_builder::put_latin1(const char* bytes, size_t count) {
  return put_latin1(reinterpret_cast<const uint8_t*>(bytes), count);
}

int string_builder::put_utf16(const uint16_t* units, size_t count) {
  if (error_status_) return -1;
  if (count > static_cast<size_t>(string_need_limit)) return grow(string_need_limit, 0);
  uint32_t all = 0;
  // The OR reaches 256 exactly when some unit does, as 0x41 | 0x20AC = 0x20ED, so one test decides
  // the width before anything is written.
  for (size_t i = 0; i < count; i++) all |= units[i];
  if (length_ + static_cast<int>(count) > capacity_) {
    if (grow(length_ + static_cast<int>(count), all) < 0) return -1;
  } else if (!is_wide_ && all >= 256) {
    if (widen(capacity_) < 0) return -1;
  }
  if (is_wide_) {
    if (count) std::memcpy(str_->chars16() + length_, units, count * sizeof(uint16_t));
    length_ += static_cast<int>(count);
  } else {
    for (size_t i = 0; i < count; i++) str_->chars8()[length_++] = static_cast<uint8_t>(units[i]);
  }
  return 0;
}

int string_builder::put_cstring(const char* text) { return put_latin1(text, std::strlen(text)); }

int string_builder::put_substring(const JSString* p, uint32_t start, uint32_t end) {
  if (start >= end) return 0;
  // A wide source does not by itself widen the builder: put_utf16 looks at the units in the range.
  if (p->is_wide) return put_utf16(p->chars16() + start, end - start);
  return put_latin1(p->chars8() + start, end - start);
}

int string_builder::put_value(script_value v) {
  if (error_status_) return -1;
  // The extra reference is the one put_value_free consumes, so the caller keeps its own.
  return put_value_free(retain_value(v));
}

int string_builder::put_value_free(script_value v) {
  if (error_status_) {
    release_value(ctx_, v);
    return -1;
  }
  // Numbers are written straight in, without a string of their own.
  if (value_is_int(v)) {
    // Room for "-2147483648", 11 characters; to_chars adds no NUL, so the length comes from the
    // end pointer.
    char text[12];
    const auto end = std::to_chars(text, text + sizeof text, value_to_int32(v)).ptr;
    return put_latin1(text, static_cast<size_t>(end - text));
  }
  // value_tag also reports 7 for finite doubles, whose high word holds inverted bits instead of a
  // tag.
  if (value_tag(v) == tag_float64) {
    char text[number_text_size];
    const int length = format_number(text, value_to_float64(v), 10, 0, format_free);
    return put_latin1(text, static_cast<size_t>(length));
  }
  const script_value str = to_string_free(ctx_, v);
  if (value_is_exception(str)) return fail();  // finish() must not answer a string then
  JSString* p = value_string(str);
  const int result = put_substring(p, 0, p->length);
  // Released after the copy, because the characters are read from this string's record.
  release_value(ctx_, str);
  return result;
}

int string_builder::put_repeat(uint32_t unit, int count) {
  for (int i = 0; i < count; i++) {
    if (put_unit(unit) < 0) return -1;
  }
  return 0;
}

script_value string_builder::finish() {
  if (error_status_) return value_exception;
  JSString* p = str_;
  // Ownership passes to the result, so a later discard finds nothing to free.
  str_ = nullptr;
  if (length_ == 0) {
    rt_free(ctx_->rt, p);
    return atom_to_string(ctx_, atom_empty_string);
  }
  if (length_ < capacity_) {
    // Shrinking may fail; the larger block is then kept.
    if (void* smaller = rt_realloc(ctx_->rt, p, string_block_size(static_cast<uint32_t>(length_), is_wide_))) {
      p = static_cast<JSString*>(smaller);
    }
  }
  if (!is_wide_) p->chars8()[length_] = '\0';
  // The puts count in length_ alone; the record's own length and width are settled here.
  p->length = static_cast<uint32_t>(length_);
  p->is_wide = is_wide_;
  return string_value(p);
}

// Leaves the error status as it was, so a failed builder still reports failure.
void string_builder::discard() {
  if (str_) rt_free(ctx_->rt, str_);
  str_ = nullptr;
  length_ = 0;
  capacity_ = 0;
}

}  // namespace vjs
