#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tool/slice.h"

namespace tool {

template <typename CT, typename OT>
class string_t;

// UTF-16 text: everything the user or the document sees.
using ustring = string_t<char16_t, char>;
// 8-bit text (UTF-8): names, URLs and byte text.
using string = string_t<char, char16_t>;

// A counted, copy-on-write string: one pointer to a block {refcount,
// capacity, length, characters, 0}. The pointer is never null; every empty
// string points at one shared block that is never freed. Copies share the
// block; a change to a shared block goes through a new block.
template <typename CT, typename OT>
class string_t {
 public:
  using char_type = CT;

  struct block {
    std::atomic<int32_t> refcount;
    int32_t capacity;  // characters, terminator not counted
    int32_t length;
    CT* chars() { return reinterpret_cast<CT*>(this + 1); }
  };

  constexpr string_t() : b_(empty_block()) {}
  string_t(const CT* cstr) : b_(empty_block()) { assign_cstr(cstr); }
  string_t(const CT* p, int32_t n) : b_(empty_block()) { assign(p, n); }
  string_t(slice<CT> s) : b_(empty_block()) { assign(s.start, s.size()); }
  string_t(const string_t& other) : b_(other.b_) { add_ref(b_); }
  string_t(string_t&& other) noexcept : b_(other.b_) { other.b_ = empty_block(); }
  // Conversion from the other width: UTF-8 <-> UTF-16 (UTF-8 is the
  // platform's narrow code page here).
  explicit string_t(const string_t<OT, CT>& other);
  explicit string_t(const OT* cstr);
  string_t(const OT* p, int32_t n);
  ~string_t() { release_data(b_, false); }

  string_t& operator=(const string_t& other) {
    if (other.b_ != b_) {
      block* old = b_;
      b_ = other.b_;
      add_ref(b_);
      release_data(old, false);
    }
    return *this;
  }
  string_t& operator=(string_t&& other) noexcept {
    move_assign(other);
    return *this;
  }
  string_t& operator=(const CT* cstr) {
    assign_cstr(cstr);
    return *this;
  }
  string_t& operator=(slice<CT> s) {
    set(s.start, s.size());
    return *this;
  }

  // Releases its own block, takes the other's and leaves the other empty.
  void move_assign(string_t& other) {
    if (&other == this) return;
    release_data(b_, false);
    b_ = other.b_;
    other.b_ = empty_block();
  }
  void assign(const CT* p, int32_t n) { set(p, n); }
  void assign(slice<CT> s) { set(s.start, s.size()); }
  void assign_cstr(const CT* cstr) {
    slice<CT> s = slice<CT>::from_cstr(cstr);
    set(s.start, s.size());
  }
  // Wide text from bytes in the platform's narrow code page (UTF-8 here).
  void assign_ansi(const char* bytes, int32_t n)
    requires(sizeof(CT) == 2)
  {
    *this = string_t(bytes, n);
  }
  // Copy assignment only when `other` has at least one character.
  void assign_if_not_empty(const string_t& other) {
    if (other.length() > 0) *this = other;
  }

  int32_t length() const { return b_->length; }
  int32_t size() const { return b_->length; }
  bool is_empty() const { return b_->length == 0; }
  explicit operator bool() const { return b_->length != 0; }
  slice<CT> chars() const { return slice<CT>(b_->chars(), b_->length); }
  operator slice<CT>() const { return chars(); }
  const CT* c_str() const { return b_->chars(); }
  // Writable characters; meant for use after set_length on an unshared block.
  tslice<CT> target() { return tslice<CT>(b_ == empty_block() ? nullptr : b_->chars(), b_->length); }
  // Character `i`, or 0 out of range.
  CT operator[](int32_t i) const { return i >= 0 && i < b_->length ? b_->chars()[i] : CT(0); }
  const CT* begin() const { return b_->chars(); }
  const CT* end() const { return b_->chars() + b_->length; }

  // Sets the length, keeping the first characters when `keep`. Returns
  // whether the string now has length n: false for 0 (the string becomes
  // empty) and when a block could not be allocated (string unchanged).
  bool set_length(int32_t n, bool keep);
  // Replaces the text; safe when [p, p+n) lies inside this string's text.
  void set(const CT* p, int32_t n);

  // Appends n characters; safe when they come from this string itself.
  // Returns false, leaving the string unchanged, when it cannot grow.
  bool append(const CT* p, int32_t n) {
    if (n <= 0 || !p) return true;
    block* b = b_;
    if (b->refcount.load(std::memory_order_relaxed) <= 1 && b->capacity - b->length >= n) {
      CT* c = b->chars();
      // Even text taken from this string itself lies before the length, so
      // the ranges never overlap.
      std::memcpy(c + b->length, p, size_t(n) * sizeof(CT));
      b->length += n;
      c[b->length] = 0;
      return true;
    }
    return append_slow(p, n);
  }
  bool append(slice<CT> s) { return append(s.start, s.size()); }
  bool append(CT c) { return append(&c, 1); }
  string_t& operator+=(slice<CT> s) {
    append(s);
    return *this;
  }
  string_t& operator+=(CT c) {
    append(c);
    return *this;
  }

  // Gives the string a block of its own; false only when that fails.
  bool make_unique();
  // Replaces every `from` by `to` (up to the first 0 character) in a block
  // of its own; returns the number replaced.
  int32_t replace_char(CT from, CT to);

  bool equals(const string_t& other) const {
    if (b_ == other.b_) return true;
    return b_->length == other.b_->length &&
           std::memcmp(b_->chars(), other.b_->chars(), size_t(b_->length) * sizeof(CT)) == 0;
  }
  bool equals(slice<CT> s) const { return chars().equals(s); }
  bool operator==(const string_t& other) const { return equals(other); }
  bool operator==(slice<CT> s) const { return equals(s); }
  template <size_t N>
  bool operator==(const CT (&literal)[N]) const {
    return equals(slice<CT>(literal));
  }

  // PJW/ELF hash of the characters up to the first 0; 0 for empty text.
  uint32_t hash() const { return hash_of(b_->chars(), b_->length); }
  static uint32_t hash_of(const CT* c, int32_t n) {
    uint32_t h = 0;
    for (int32_t i = 0; i < n && c[i]; ++i) {
      h = (h << 4) + uint32_t(std::make_unsigned_t<CT>(c[i]));
      uint32_t g = h & 0xF0000000u;
      if (g) h ^= g >> 24;
      h &= ~g;
    }
    return h;
  }
  // Wildcard match of the whole text against `pattern` (see tool::match).
  bool match(slice<CT> pattern) const;

  void clear() {
    release_data(b_, false);
    b_ = empty_block();
  }
  // Drops the text, overwriting its characters with zeros first when this
  // was the last reference (secure text).
  void clear_wiped() {
    release_data(b_, true);
    b_ = empty_block();
  }

  // The raw block, for holders that keep it by pointer (the variant value).
  // take_block() hands over this string's reference and leaves it empty.
  block* data_block() const { return b_; }
  [[nodiscard]] block* take_block() {
    block* b = b_;
    b_ = empty_block();
    return b;
  }
  // A string that adopts a block reference someone hands over.
  static string_t adopt(block* b) {
    string_t s;
    if (b) s.b_ = b;
    return s;
  }
  // Adds one reference; the shared empty block is never counted.
  static void add_ref(block* b) {
    if (b != empty_block()) b->refcount.fetch_add(1, std::memory_order_relaxed);
  }
  // Adds `n` references in one step (a holder that hands out many copies
  // takes them ahead, then gives each away with adopt()).
  static void add_refs(block* b, int32_t n) {
    if (b != empty_block() && n > 0) b->refcount.fetch_add(n, std::memory_order_relaxed);
  }
  // Drops `n` references taken with add_refs() in one step.
  static void release_refs(block* b, int32_t n) {
    if (!b || b == empty_block() || n <= 0) return;
    if (b->refcount.fetch_sub(n, std::memory_order_acq_rel) == n) free_block(b, false);
  }
  // Drops one reference; nothing for null or the shared empty block.
  static void release_data(block* b, bool wipe) {
    if (!b || b == empty_block()) return;
    // The last reference skips the locked decrement: a holder of the only
    // reference is the only one who could have taken another.
    if (b->refcount.load(std::memory_order_acquire) == 1 || b->refcount.fetch_sub(1, std::memory_order_acq_rel) == 1)
      free_block(b, wipe);
  }
  static constexpr block* empty_block() { return &empty_.b; }

 private:
  struct empty_storage {
    block b;
    CT zero;
  };
  static inline constinit empty_storage empty_{{{1}, 0, 0}, CT(0)};

  bool append_slow(const CT* p, int32_t n);
  static block* alloc_block(int32_t capacity);
  static void free_block(block* b, bool wipe);

  block* b_;
};

template <typename CT, typename OT>
struct is_relocatable<string_t<CT, OT>> : std::true_type {};

// Hands out copies of a string (or of a weak handle, which offers the same
// block interface) whose references are taken in batches: a reader that
// stamps one URL or key on thousands of records pays one locked add per
// batch instead of one per copy. Unused references go back when the source
// changes and at destruction.
template <typename S>
class batched_copies {
 public:
  static constexpr int32_t batch = 64;

  batched_copies() = default;
  batched_copies(const batched_copies&) = delete;
  batched_copies& operator=(const batched_copies&) = delete;
  ~batched_copies() { S::release_refs(block_, left_); }

  S copy_of(const S& source) {
    if (source.data_block() != block_ || left_ == 0) {
      S::release_refs(block_, left_);
      block_ = source.data_block();
      S::add_refs(block_, batch);
      left_ = batch;
    }
    --left_;
    return S::adopt(block_);
  }

 private:
  typename S::block* block_ = nullptr;
  int32_t left_ = 0;
};

// Wildcard match of the whole text against the whole pattern: '*' any run,
// '?' any one character, '#' one decimal digit, '[set]' one character of a
// set ('^' inverts, a-z ranges, '\' escapes). 0 on a match, -1 otherwise.
int match(chars text, chars pattern);
int match(wchars text, wchars pattern);

ustring operator+(wchars a, const ustring& b);
ustring operator+(const ustring& a, const ustring& b);

// Characters before the terminator; 0 for null.
int32_t str_length(const char16_t* s);
// The difference of the first differing 16-bit units, 0 when equal.
int str_compare(const char16_t* a, const char16_t* b);

extern template class string_t<char16_t, char>;
extern template class string_t<char, char16_t>;

}  // namespace tool
