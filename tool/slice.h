#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "tool/unicode.h"

namespace tool {

// Kinds whose objects may move by copying their bytes, the source being
// forgotten rather than destroyed (counted pointers, for instance).
template <typename T>
struct is_relocatable : std::is_trivially_copyable<T> {};

// A non-owning, read-only view {start, length} of characters or elements.
// A null start or a zero length is an empty slice; reading the current
// element of an empty slice gives a zero element instead of failing.
template <typename T>
struct slice {
  const T* start = nullptr;
  int32_t length = 0;

  constexpr slice() = default;
  constexpr slice(const T* s, int32_t n) : start(s), length(n < 0 ? 0 : n) {}
  constexpr slice(const T* s, const T* end) : start(s), length(int32_t(end - s)) {}
  // A zero-terminated character array: slice<char16_t>(u"text").
  template <size_t N>
  constexpr slice(const T (&literal)[N])
    requires(std::is_same_v<T, char> || std::is_same_v<T, char16_t>)
      : start(literal), length(0) {
    // Up to the first zero, so a partly filled buffer gives its text only.
    while (length < int32_t(N) - 1 && literal[length]) ++length;
  }
  constexpr slice(std::basic_string_view<T> v)
    requires(std::is_same_v<T, char> || std::is_same_v<T, char16_t>)
      : start(v.data()), length(int32_t(v.size())) {}

  // A slice over a zero-terminated run; null gives an empty slice.
  static slice from_cstr(const T* s) {
    if (!s) return slice();
    const T* e = s;
    while (*e) ++e;
    return slice(s, e);
  }

  constexpr bool empty() const { return !start || length <= 0; }
  constexpr int32_t size() const { return empty() ? 0 : length; }
  constexpr explicit operator bool() const { return !empty(); }
  constexpr const T* begin() const { return start; }
  constexpr const T* end() const { return start + size(); }

  // Element `i`, or a zero element when `i` is out of range.
  const T& operator[](int32_t i) const {
    if (i < 0 || i >= size()) return zero_element();
    return start[i];
  }
  // The current (first) element; a zero element for an empty slice.
  const T& current() const { return empty() ? zero_element() : *start; }
  const T& last() const { return empty() ? zero_element() : start[length - 1]; }

  bool equals(slice other) const {
    const int32_t n = size();
    if (n != other.size()) return false;
    if constexpr (std::is_integral_v<T>) {
      return n == 0 || std::memcmp(start, other.start, size_t(n) * sizeof(T)) == 0;
    } else {
      for (int32_t i = 0; i < n; ++i)
        if (!(start[i] == other.start[i])) return false;
      return true;
    }
  }
  bool operator==(slice other) const { return equals(other); }

  bool starts_with(slice other) const {
    if (other.size() > size()) return false;
    return slice(start, other.size()).equals(other);
  }
  bool ends_with(slice other) const {
    if (other.size() > size()) return false;
    return slice(start + size() - other.size(), other.size()).equals(other);
  }
  // True when the slice is not empty and its last element equals `ch`.
  bool ends_with(const T& ch) const { return !empty() && start[length - 1] == ch; }

  int32_t index_of(const T& ch) const {
    for (int32_t i = 0; i < size(); ++i)
      if (start[i] == ch) return i;
    return -1;
  }
  int32_t last_index_of(const T& ch) const {
    for (int32_t i = size() - 1; i >= 0; --i)
      if (start[i] == ch) return i;
    return -1;
  }
  // The part after the last `ch`; when `ch` does not occur, the whole slice
  // if `whole_if_absent`, else an empty slice.
  slice tail_after_last(const T& ch, bool whole_if_absent) const {
    int32_t i = last_index_of(ch);
    if (i < 0) return whole_if_absent ? *this : slice();
    return slice(start + i + 1, size() - i - 1);
  }

  // A negative start counts from the end, a negative length means "to the
  // end"; a start outside the slice or a length past the end gives empty.
  slice substr(int32_t from, int32_t count = -1) const {
    const int32_t n = size();
    if (from < 0) from += n;
    if (from < 0 || from >= n) return slice();
    if (count < 0) count = n - from;
    if (count > n - from) return slice();
    return slice(start + from, count);
  }

  // Removes and returns the first element; a zero element when empty.
  T pop_front() {
    if (empty()) return T();
    T t = *start;
    ++start;
    --length;
    return t;
  }
  // Drops the first element and returns the new first one (zero when none).
  T advance() {
    if (empty()) return T();
    ++start;
    --length;
    return empty() ? T() : *start;
  }

  // Drops leading and trailing white space (characters only).
  slice trim() const
    requires(std::is_same_v<T, char> || std::is_same_v<T, char16_t>)
  {
    slice r = *this;
    while (!r.empty() && is_space(char32_t(std::make_unsigned_t<T>(*r.start)))) {
      ++r.start;
      --r.length;
    }
    return r.trim_tail();
  }
  slice trim_tail() const
    requires(std::is_same_v<T, char> || std::is_same_v<T, char16_t>)
  {
    slice r = *this;
    while (!r.empty() && is_space(char32_t(std::make_unsigned_t<T>(r.start[r.length - 1])))) --r.length;
    return r;
  }

  static const T& zero_element() {
    static const T zero{};
    return zero;
  }
};

// A writable view over elements someone else owns (a string's characters
// after `set_length`, an array's block).
template <typename T>
struct tslice {
  T* start = nullptr;
  int32_t length = 0;

  constexpr tslice() = default;
  constexpr tslice(T* s, int32_t n) : start(s), length(n < 0 ? 0 : n) {}
  constexpr bool empty() const { return !start || length <= 0; }
  constexpr int32_t size() const { return empty() ? 0 : length; }
  constexpr T* begin() const { return start; }
  constexpr T* end() const { return start + size(); }
  T& operator[](int32_t i) const { return start[i]; }
  operator slice<T>() const { return slice<T>(start, size()); }
};

using chars = slice<char>;
using wchars = slice<char16_t>;
using bytes = slice<uint8_t>;

// Copies min(n, dst.length) elements of `src` into the start of `dst`
// (overlap-safe) and returns the rest of `dst` after them.
template <typename T>
tslice<T> copy(tslice<T> dst, const T* src, int32_t n) {
  if (n > dst.size()) n = dst.size();
  if (n <= 0) return dst;
  if constexpr (std::is_trivially_copyable_v<T>) {
    std::memmove(dst.start, src, size_t(n) * sizeof(T));
  } else if (dst.start <= src) {
    for (int32_t i = 0; i < n; ++i) dst.start[i] = src[i];
  } else {
    for (int32_t i = n - 1; i >= 0; --i) dst.start[i] = src[i];
  }
  return tslice<T>(dst.start + n, dst.length - n);
}

// True when `list` holds a slice equal to `s`.
inline bool contains(slice<wchars> list, wchars s) {
  for (const wchars& item : list)
    if (item.equals(s)) return true;
  return false;
}

}  // namespace tool
