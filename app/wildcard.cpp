#include "app/wildcard.h"

namespace quent {

namespace {

// Whether `c` is in the set whose text starts after its "["; `end` gets the
// position after the closing "]". False with `end` null when the set is
// not closed (the "[" then stands for itself).
bool in_set(const char16_t* set, char16_t c, const char16_t*& end) {
  const char16_t* p = set;
  bool negated = false;
  if (*p == u'^') {
    negated = true;
    ++p;
  }
  bool found = false;
  bool first = true;
  for (; *p && (*p != u']' || first); first = false) {
    const char16_t low = *p++;
    char16_t high = low;
    if (*p == u'-' && p[1] && p[1] != u']' && !(first && low == u'-')) {
      high = p[1];
      p += 2;
    }
    if (c >= low && c <= high) found = true;
  }
  if (*p != u']') {
    end = nullptr;
    return false;
  }
  end = p + 1;
  return found != negated;
}

}  // namespace

int wildcard_match(const char16_t* text, size_t length, const char16_t* pattern) {
  if (!text || !pattern) return -1;
  size_t t = 0;
  const char16_t* p = pattern;
  const char16_t* star = nullptr;  // pattern after the last star
  size_t star_text = 0;            // where that star's run ends now
  while (t < length && text[t]) {
    if (*p == u'*') {
      while (*p == u'*') ++p;
      star = p;
      star_text = t;
      continue;
    }
    const char16_t c = text[t];
    const char16_t* next = p + 1;
    bool ok = false;
    if (!*p) ok = false;
    else if (*p == u'?') ok = true;
    else if (*p == u'#') ok = c >= u'0' && c <= u'9';
    else if (*p == u'[') {
      const char16_t* end = nullptr;
      ok = in_set(p + 1, c, end);
      if (end) next = end;
      else ok = c == u'[';
    } else {
      ok = *p == c;
    }
    if (ok) {
      p = next;
      ++t;
      continue;
    }
    // A mismatch after a star lets that star take one more character.
    if (!star) return -1;
    p = star;
    t = ++star_text;
  }
  while (*p == u'*') ++p;
  return *p ? -1 : int(t);
}

}  // namespace quent
