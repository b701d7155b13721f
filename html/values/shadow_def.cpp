/*
 * Implements the operations on a chain of shadows linked through `next`: comparison, hashing,
 * conversion to a script value, copying and blending. Each walks the chain with a loop, so its
 * length does not cost stack depth. For a transition, compatible tells whether two lists can be
 * paired, the clone functions supply separate nodes, and interpolate overwrites the nodes of such
 * a list.
 */
#include "html/values/shadow_def.h"

#include "tool/hash.h"

namespace html {

namespace {

// Chains are walked with a loop: a declared list may be long.
tool::value shadow_list(const shadow_def& s) {
  tool::value out = tool::value::make_array(0);
  if (s.is_inset()) out.push(tool::value::from_symbol(tool::chars::from_cstr("inset")));
  out.push(s.x.to_value());
  out.push(s.y.to_value());
  out.push(s.blur.to_value());
  if (s.spread.is_set()) out.push(s.spread.to_value());
  return out;
}

bool same_fields(const shadow_def& a, const shadow_def& b) {
  return a.is_inset() == b.is_inset() && a.x == b.x && a.y == b.y && a.blur == b.blur && a.spread == b.spread &&
         a.color == b.color;
}

}  // namespace

// The copy shares the rest of the chain with its source; copy_chain cuts that link to make
// separate nodes.
shadow_def::shadow_def(const shadow_def& other)
    : style_object(other),
      inset(other.inset),
      x(other.x),
      y(other.y),
      blur(other.blur),
      spread(other.spread),
      color(other.color),
      next(other.next) {}

shadow_def::~shadow_def() {
  // Unlink the chain front to back so a long chain is not freed by
  // recursion.
  tool::handle<shadow_def> rest = std::move(next);
  // A count of 1 means this handle is the sole owner. A node that is also held elsewhere ends the
  // walk and keeps its tail.
  while (rest && rest->ref_count() == 1) {
    // The successor is moved out first, so the node released by the next line has an empty `next`
    // and its destructor has nothing to descend into.
    tool::handle<shadow_def> after = std::move(rest->next);
    rest = std::move(after);
  }
}

bool shadow_def::same_shape(const shadow_def& other) const {
  const shadow_def* a = this;
  const shadow_def* b = &other;
  for (; a && b; a = a->next.ptr(), b = b->next.ptr())
    if (a->is_inset() != b->is_inset()) return false;
  return !a && !b;
}

bool shadow_def::equals(const style_object& other) const {
  // For an object of another type the cast gives null, the loop is skipped, and the final test
  // returns false because `a` is still this shadow.
  const auto* b = dynamic_cast<const shadow_def*>(&other);
  const shadow_def* a = this;
  for (; a && b; a = a->next.ptr(), b = b->next.ptr()) {
    // Chains that meet in a shared node are equal from there on.
    if (a == b) return true;
    if (!same_fields(*a, *b)) return false;
  }
  return !a && !b;
}

uint32_t shadow_def::hash() const {
  uint32_t h = 0;
  for (const shadow_def* s = this; s; s = s->next.ptr()) {
    // Hashes the meaning of the flag, not its number: shadows with inset 0 and 255 compare equal
    // and so must hash alike.
    h = tool::hash_combine(h, s->is_inset() ? 1u : 0u);
    for (const length_spec* l : {&s->x, &s->y, &s->blur, &s->spread}) h = tool::hash_combine(h, l->hash());
    h = tool::hash_combine(h, tool::hash_combine(s->color.word, s->color.flags));
  }
  return h;
}

tool::value shadow_def::to_value() const {
  if (!next) return shadow_list(*this);
  tool::value out = tool::value::make_array(0);
  for (const shadow_def* s = this; s; s = s->next.ptr()) out.push(shadow_list(*s));
  return out;
}

bool shadow_def::compatible(const shadow_def* a, const shadow_def* b) {
  if (!a || !b) return false;
  for (; a && b; a = a->next.ptr(), b = b->next.ptr())
    if (a->is_inset() != b->is_inset()) return false;
  return !a && !b;
}

namespace {

tool::handle<shadow_def> copy_chain(const shadow_def* list, bool transparent) {
  tool::handle<shadow_def> head, tail;
  for (; list; list = list->next.ptr()) {
    tool::handle<shadow_def> made(new shadow_def(*list));
    // The copy constructor brought along the source's `next`; without this reset the last copy, or
    // a lone one, would stay tied to the source chain.
    made->next = nullptr;
    if (transparent) made->color = color_value::transparent();
    if (tail)
      tail->next = made;
    else
      head = made;
    tail = made;
  }
  return head;
}

}  // namespace

tool::handle<shadow_def> shadow_def::clone_list(const shadow_def* list) { return copy_chain(list, false); }

tool::handle<shadow_def> shadow_def::clone_list_transparent(const shadow_def* list) {
  return copy_chain(list, true);
}

void shadow_def::interpolate(shadow_def& result, pixels_view* view, pixels_element* element, const shadow_def& from,
                             const shadow_def& to, double t) {
  shadow_def* r = &result;
  const shadow_def* a = &from;
  const shadow_def* b = &to;
  // Writes into the nodes of `result` in place, so a chain shared with another style would change
  // there too.
  for (; r && a && b; r = r->next.ptr(), a = a->next.ptr(), b = b->next.ptr()) {
    r->color = color_value::blend(a->color, b->color, t);
    r->x.interpolate(a->x, b->x, t, view, element);
    r->y.interpolate(a->y, b->y, t, view, element);
    r->blur.interpolate(a->blur, b->blur, t, view, element);
    r->spread.interpolate(a->spread, b->spread, t, view, element);
  }
}

}  // namespace html
