#include "html/dom/bookmark.h"

#include "html/dom/element.h"
#include "html/dom/node.h"

namespace html {

bookmark::bookmark() = default;
bookmark::bookmark(node* n, int32_t p, bool a) : target(n), pos(p), after(a) {}
bookmark::bookmark(const bookmark&) = default;
bookmark& bookmark::operator=(const bookmark&) = default;
bookmark::~bookmark() = default;

bool bookmark::valid() const {
  if (!target || pos == unset) return false;
  return target->is_attached() && target->element_or_parent() != nullptr;
}

bool bookmark::equals_exact(const bookmark& other) const {
  return target == other.target && effective_pos() == other.effective_pos() && after == other.after;
}

bool bookmark::is_caret_stop(view* v) const { return valid() && target->is_caret_stop(v, *this); }
bool bookmark::is_position_valid(view* v) const { return valid() && target->is_position_valid(v, *this); }

bool bookmark::at_start() const { return valid() && target->is_start_position(*this); }
bool bookmark::at_end() const { return valid() && target->is_end_position(*this); }
bool bookmark::at_element_start() const { return valid() && target->is_element() && target->is_start_position(*this); }
bool bookmark::at_element_end() const { return valid() && target->is_element() && target->is_end_position(*this); }

bool bookmark::normalize() {
  if (!valid()) return false;
  tool::handle<node> n = target;
  n->normalize_position(*this);
  return true;
}

bool bookmark::next(char16_t* passed) {
  if (!valid()) return false;
  tool::handle<node> n = target;
  return n->next_position(*this, passed);
}

bool bookmark::prev(char16_t* passed) {
  if (!valid()) return false;
  tool::handle<node> n = target;
  return n->prev_position(*this, passed);
}

void bookmark::path(tool::array<int32_t>& out) const {
  out.release();
  tool::array<int32_t> reversed;
  for (const node* n = target.ptr(); n && n->parent_element(); n = n->parent_element()) reversed.push(n->node_index() * 2);
  for (int32_t i = reversed.length() - 1; i >= 0; --i) out.push(reversed[i]);
  out.push(effective_pos() * 2 + (after ? 1 : 0));
}

bool bookmark::is_before(const tool::array<int32_t>& other) const {
  tool::array<int32_t> mine;
  path(mine);
  int32_t n = mine.length() < other.length() ? mine.length() : other.length();
  for (int32_t i = 0; i < n; ++i)
    if (mine[i] != other[i]) return mine[i] < other[i];
  // A prefix is smaller, unless the longer path goes on with a negative step.
  if (mine.length() < other.length()) return other[n] >= 0;
  if (other.length() < mine.length()) return mine[n] < 0;
  return false;
}

bool bookmark::is_before(const bookmark& other) const {
  tool::array<int32_t> p;
  other.path(p);
  return is_before(p);
}

}  // namespace html
