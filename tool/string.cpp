#include "tool/string.h"

#include <cstdlib>
#include <limits>

#include "tool/block_pool.h"
#include "tool/utf8.h"

namespace tool {

template <typename CT, typename OT>
typename string_t<CT, OT>::block* string_t<CT, OT>::alloc_block(int32_t capacity) {
  void* mem = pool_allocate(sizeof(block) + (size_t(capacity) + 1) * sizeof(CT));
  if (!mem) return nullptr;
  block* b = new (mem) block{{1}, capacity, 0};
  return b;
}

template <typename CT, typename OT>
void string_t<CT, OT>::free_block(block* b, bool wipe) {
  if (wipe) {
    // volatile stores: the compiler must not drop them as dead before free.
    volatile CT* c = b->chars();
    for (int32_t i = 0; i < b->capacity; ++i) c[i] = 0;
  }
  size_t bytes = sizeof(block) + (size_t(b->capacity) + 1) * sizeof(CT);
  b->~block();
  pool_free(b, bytes);
}

template <typename CT, typename OT>
bool string_t<CT, OT>::set_length(int32_t n, bool keep) {
  if (n <= 0) {
    clear();
    return false;
  }
  block* b = b_;
  if (b != empty_block() && b->refcount.load(std::memory_order_relaxed) <= 1 && b->capacity >= n) {
    b->length = n;
    b->chars()[n] = 0;
    return true;
  }
  int32_t capacity = n;
  if (b != empty_block()) {
    // Grow by half again (32-bit unsigned product, n when it wraps below n),
    // never past what a 32-bit signed capacity holds.
    uint32_t grown = uint32_t(n) * 3u / 2u;
    if (grown < uint32_t(n)) grown = uint32_t(n);
    if (grown > uint32_t(std::numeric_limits<int32_t>::max())) grown = uint32_t(std::numeric_limits<int32_t>::max());
    capacity = int32_t(grown);
  }
  block* nb = alloc_block(capacity);
  if (!nb) return false;
  CT* c = nb->chars();
  int32_t kept = 0;
  if (keep) {
    kept = b->length < n ? b->length : n;
    std::memcpy(c, b->chars(), size_t(kept) * sizeof(CT));
  }
  // A block made from the empty string is zeroed whole; a grown one only up
  // to the new length and its terminator (the spare capacity is written
  // before it is ever read).
  size_t zeroed = b == empty_block() ? size_t(capacity) + 1 : size_t(n) + 1;
  std::memset(c + kept, 0, (zeroed - size_t(kept)) * sizeof(CT));
  nb->length = n;
  b_ = nb;
  release_data(b, false);
  return true;
}

template <typename CT, typename OT>
void string_t<CT, OT>::set(const CT* p, int32_t n) {
  if (!p || n <= 0) {
    clear();
    return;
  }
  block* b = b_;
  const CT* own = b->chars();
  bool inside = b != empty_block() && p >= own && p + n <= own + b->length;
  if (!inside) {
    // A new block is written whole by the copy: no zeroing first.
    if (b == empty_block() || b->refcount.load(std::memory_order_relaxed) > 1 || b->capacity < n) {
      if (b != empty_block()) {
        if (!set_length(n, false)) return;  // grows by half again, as appends do
      } else {
        block* nb = alloc_block(n);
        if (!nb) return;
        nb->length = n;
        b_ = nb;
      }
    } else {
      b->length = n;
    }
    std::memcpy(b_->chars(), p, size_t(n) * sizeof(CT));
    b_->chars()[n] = 0;
    return;
  }
  if (b->refcount.load(std::memory_order_relaxed) <= 1) {
    std::memmove(b->chars(), p, size_t(n) * sizeof(CT));
    set_length(n, true);
    return;
  }
  block* nb = alloc_block(n);
  if (!nb) return;
  std::memcpy(nb->chars(), p, size_t(n) * sizeof(CT));
  nb->chars()[n] = 0;
  nb->length = n;
  b_ = nb;
  release_data(b, false);
}

template <typename CT, typename OT>
bool string_t<CT, OT>::append_slow(const CT* p, int32_t n) {
  int32_t old = b_->length;
  if (n > std::numeric_limits<int32_t>::max() - old) return false;
  // The source may be this string's own text, which growth may free:
  // remember it as an offset.
  const CT* own = b_->chars();
  ptrdiff_t offset = -1;
  if (b_ != empty_block() && p >= own && p < own + old) offset = p - own;
  if (!set_length(old + n, true)) return false;
  CT* c = b_->chars();
  std::memmove(c + old, offset >= 0 ? c + offset : p, size_t(n) * sizeof(CT));
  return true;
}

template <typename CT, typename OT>
bool string_t<CT, OT>::make_unique() {
  block* b = b_;
  if (b == empty_block() || b->refcount.load(std::memory_order_relaxed) <= 1) return true;
  block* nb = alloc_block(b->length);
  if (!nb) return false;
  std::memcpy(nb->chars(), b->chars(), (size_t(b->length) + 1) * sizeof(CT));
  nb->length = b->length;
  b_ = nb;
  release_data(b, false);
  return true;
}

template <typename CT, typename OT>
int32_t string_t<CT, OT>::replace_char(CT from, CT to) {
  if (!make_unique()) return 0;
  if (b_ == empty_block()) return 0;
  int32_t count = 0;
  CT* c = b_->chars();
  for (int32_t i = 0; i < b_->length && c[i]; ++i)
    if (c[i] == from) {
      c[i] = to;
      ++count;
    }
  return count;
}

template <typename CT, typename OT>
bool string_t<CT, OT>::match(slice<CT> pattern) const {
  return tool::match(chars(), pattern) == 0;
}

template <typename CT, typename OT>
string_t<CT, OT>::string_t(const string_t<OT, CT>& other) : b_(empty_block()) {
  if constexpr (sizeof(CT) == 2)
    *this = from_utf8(reinterpret_cast<const uint8_t*>(other.c_str()), other.length());
  else
    *this = to_utf8(other.c_str(), other.length());
}

template <typename CT, typename OT>
string_t<CT, OT>::string_t(const OT* p, int32_t n) : b_(empty_block()) {
  if (!p || n <= 0) return;
  if constexpr (sizeof(CT) == 2)
    *this = from_utf8(reinterpret_cast<const uint8_t*>(p), n);
  else
    *this = to_utf8(p, n);
}

template <typename CT, typename OT>
string_t<CT, OT>::string_t(const OT* cstr) : b_(empty_block()) {
  slice<OT> s = slice<OT>::from_cstr(cstr);
  *this = string_t(s.start, s.size());
}

namespace {

// One pattern element against one character. `p` points just past the
// element's first character; on return it points past the whole element.
template <typename CT>
bool set_matches(const CT*& p, const CT* pe, CT c) {
  using U = std::make_unsigned_t<CT>;
  bool invert = false;
  if (p < pe && *p == '^') {
    invert = true;
    ++p;
  }
  bool found = false;
  bool first = true;
  while (p < pe) {
    CT lo = *p;
    if (lo == ']' && !first) {
      ++p;
      break;
    }
    first = false;
    ++p;
    if (lo == '\\' && p < pe) lo = *p++;
    CT hi = lo;
    if (p + 1 < pe && *p == '-' && p[1] != ']') {
      ++p;
      hi = *p++;
      if (hi == '\\' && p < pe) hi = *p++;
    }
    if (U(c) >= U(lo) && U(c) <= U(hi)) found = true;
  }
  return found != invert;
}

template <typename CT>
int match_impl(slice<CT> text, slice<CT> pattern) {
  const CT* t = text.begin();
  const CT* te = text.end();
  const CT* p = pattern.begin();
  const CT* pe = pattern.end();
  const CT* star_p = nullptr;  // pattern just after the last '*'
  const CT* star_t = nullptr;  // text position that '*' is to take next
  for (;;) {
    if (p < pe && *p == '*') {
      while (p < pe && *p == '*') ++p;
      star_p = p;
      star_t = t;
      continue;
    }
    if (t == te) {
      if (p == pe) return 0;
      // Text used up with pattern left: only a rescue by an earlier '*'
      // could help, and it has nothing more to take.
      return -1;
    }
    bool ok = false;
    if (p < pe) {
      CT pc = *p;
      CT c = *t;
      const CT* next = p + 1;
      if (pc == '\\' && next < pe) {
        // Skipped: the character after it keeps its meaning.
        pc = *next;
        ++next;
      }
      if (pc == '?') {
        ok = true;
      } else if (pc == '#') {
        ok = c >= '0' && c <= '9';
      } else if (pc == '[' && next < pe && *next != ']') {
        ok = set_matches(next, pe, c);
      } else {
        ok = pc == c;
      }
      if (ok) {
        p = next;
        ++t;
        continue;
      }
    }
    if (!star_p) return -1;
    // Let the last '*' take one more character and retry after it.
    ++star_t;
    t = star_t;
    p = star_p;
  }
}

}  // namespace

int match(chars text, chars pattern) { return match_impl(text, pattern); }
int match(wchars text, wchars pattern) { return match_impl(text, pattern); }

ustring operator+(wchars a, const ustring& b) {
  if (a.empty()) return b;
  ustring r;
  if (!r.set_length(a.size() + b.length(), false)) return r;
  tslice<char16_t> t = r.target();
  t = copy(t, a.start, a.size());
  copy(t, b.c_str(), b.length());
  return r;
}

ustring operator+(const ustring& a, const ustring& b) {
  if (a.is_empty()) return b;
  if (b.is_empty()) return a;
  return a.chars() + b;
}

int32_t str_length(const char16_t* s) { return wchars::from_cstr(s).size(); }

int str_compare(const char16_t* a, const char16_t* b) {
  if (!a) a = u"";
  if (!b) b = u"";
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  return int(*a) - int(*b);
}

template class string_t<char16_t, char>;
template class string_t<char, char16_t>;

}  // namespace tool
