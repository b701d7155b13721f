#pragma once

// Hash and equality of engine records used as keys in pools and tables.
// The records themselves belong to the style layers; these templates give
// the rules they share.

#include <cstdint>

#include "tool/hash.h"
#include "tool/value.h"

namespace tool {

// An expression length record R: { array<uint8_t> code; array<value>
// constants; uint32_t cached_hash (0: not computed); handle<R> next }.

// The record's own hash: code bytes XOR the constants' list hash, cached.
template <typename R>
uint32_t expression_own_hash(R& r) {
  if (!r.cached_hash) r.cached_hash = hash_bytes(r.code.begin(), size_t(r.code.length())) ^ hash_values(r.constants);
  return r.cached_hash;
}

// The own hash XOR the hashes of every continuation; the cache keeps only
// the own hash, so repeated calls agree. Walks the chain without recursion.
template <typename R>
uint32_t expression_hash(R& r) {
  uint32_t h = expression_own_hash(r);
  for (R* n = r.next.ptr(); n; n = n->next.ptr()) h ^= expression_own_hash(*n);
  return h;
}

// Equal hashes, equal code bytes, pairwise strictly equal constants, and
// continuations equal by the same rule (one without the other is unequal).
template <typename R>
bool expressions_equal(R& a, R& b) {
  if (expression_hash(a) != expression_hash(b)) return false;
  R* x = &a;
  R* y = &b;
  while (x && y) {
    if (x == y) return true;
    if (x->code.length() != y->code.length()) return false;
    for (int32_t i = 0; i < x->code.length(); ++i)
      if (x->code[i] != y->code[i]) return false;
    if (x->constants.length() != y->constants.length()) return false;
    for (int32_t i = 0; i < x->constants.length(); ++i)
      if (!x->constants[i].equals(y->constants[i])) return false;
    x = x->next.ptr();
    y = y->next.ptr();
  }
  return x == y;
}

// Four lengths (the sides of a box): the four hashes combined from 0 in
// order; equal when all four pairs are equal.
template <typename L>
uint32_t hash_four(const L (&sides)[4]) {
  uint32_t h = 0;
  for (const L& s : sides) h = hash_combine(h, s.hash());
  return h;
}
template <typename L>
bool four_equal(const L (&a)[4], const L (&b)[4]) {
  for (int i = 0; i < 4; ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

}  // namespace tool
