#include "html/dom/bookmark.h"

#include "html/dom/element.h"
#include "html/dom/known_names.h"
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

void bookmark::path(tool::array<int32_t>& out, const node* stop) const {
  if (!valid()) return;
  int32_t first = out.length();
  for (const node* n = target.ptr(); n && n != stop && n->parent_element(); n = n->parent_element())
    out.push(n->node_index() * 2);
  // Collected bottom-up: turn the new entries around.
  for (int32_t i = first, j = out.length() - 1; i < j; ++i, --j) {
    int32_t t = out[i];
    out[i] = out[j];
    out[j] = t;
  }
  out.push(effective_pos() * 2 + (after ? 1 : 0));
}

void bookmark::path_of(tool::array<int32_t>& out, const bookmark& bm) {
  out.release();
  bm.path(out);
}

bookmark bookmark::from_path(tool::slice<int32_t> path, element* root) {
  if (path.length == 0 || !root) return bookmark();
  node* current = root;
  for (int32_t i = 0; i + 1 < path.length; ++i) {
    if (!current->is_element()) return bookmark();
    element* el = static_cast<element*>(current);
    int32_t entry = path.start[i];
    if (entry < 0 || entry / 2 >= el->children.length()) {
      // Out of range: the deepest node reached, as a place in its parent.
      element* parent = el->parent_element();
      if (!parent) return bookmark();
      return bookmark(parent, el->node_index(), false);
    }
    current = el->children[entry / 2].ptr();
    if (!current) return bookmark();
  }
  int32_t last = path.start[path.length - 1];
  if (last < 0) {
    // No position lies before 0: the place of the node in its parent.
    element* parent = current->parent_element();
    return parent ? bookmark(parent, current->node_index(), false) : bookmark();
  }
  return bookmark(current, last / 2, (last & 1) != 0);
}

int32_t bookmark::compare_paths(tool::slice<int32_t> a, tool::slice<int32_t> b) {
  int32_t n = a.length < b.length ? a.length : b.length;
  for (int32_t i = 0; i < n; ++i)
    if (a.start[i] != b.start[i]) return a.start[i] < b.start[i] ? -1 : 1;
  // A prefix comes first, unless the longer path goes on with a negative
  // step (a detached root hangs at index -2).
  if (a.length < b.length) return b.start[n] >= 0 ? -1 : 1;
  if (b.length < a.length) return a.start[n] >= 0 ? 1 : -1;
  return 0;
}

bool bookmark::is_before(const tool::array<int32_t>& other) const {
  tool::array<int32_t> mine;
  path(mine);
  return compare_paths(mine.as_slice(), other.as_slice()) < 0;
}

namespace {

// compare_paths over two paths written bottom-up (root entry last).
int32_t compare_reversed(const int32_t* a, int32_t la, const int32_t* b, int32_t lb) {
  const int32_t n = la < lb ? la : lb;
  for (int32_t i = 1; i <= n; ++i)
    if (a[la - i] != b[lb - i]) return a[la - i] < b[lb - i] ? -1 : 1;
  if (la < lb) return b[lb - 1 - n] >= 0 ? -1 : 1;
  if (lb < la) return a[la - 1 - n] >= 0 ? 1 : -1;
  return 0;
}

int32_t compare(const bookmark& a, const bookmark& b) {
  // Both paths are written bottom-up in one loop, a step of each per turn:
  // the two walks up are independent, so their memory reads overlap.
  // Shallow trees compare without allocating; deep ones build the arrays.
  constexpr int32_t capacity = 64;
  int32_t ra[capacity], rb[capacity], la = 0, lb = 0;
  const node* x = nullptr;
  const node* y = nullptr;
  if (a.valid()) {
    ra[la++] = a.effective_pos() * 2 + (a.after ? 1 : 0);
    x = a.target.ptr();
  }
  if (b.valid()) {
    rb[lb++] = b.effective_pos() * 2 + (b.after ? 1 : 0);
    y = b.target.ptr();
  }
  // Once both walks stand on one node after as many steps, the rest of the
  // two paths is the same: the entries so far decide (a common ancestor
  // ends the walk, not the root).
  if (x && x == y) return compare_reversed(ra, la, rb, lb);
  element* px = x ? x->parent_element() : nullptr;
  element* py = y ? y->parent_element() : nullptr;
  while (px || py) {
    if (la == capacity || lb == capacity) {
      tool::array<int32_t> pa, pb;
      a.path(pa);
      b.path(pb);
      return bookmark::compare_paths(pa.as_slice(), pb.as_slice());
    }
    if (px) {
      ra[la++] = x->node_index() * 2;
      x = px;
      px = x->parent_element();
    }
    if (py) {
      rb[lb++] = y->node_index() * 2;
      y = py;
      py = y->parent_element();
    }
    if (x == y && la == lb) break;
  }
  return compare_reversed(ra, la, rb, lb);
}

}  // namespace

bool bookmark::is_before(const bookmark& other) const { return compare(*this, other) < 0; }
bool bookmark::is_not_after(const bookmark& other) const { return compare(*this, other) <= 0; }
bool bookmark::is_after(const bookmark& other) const { return compare(*this, other) > 0; }
bool bookmark::is_at_or_after(const bookmark& other) const { return compare(*this, other) >= 0; }

bool bookmark::in_range(const bookmark& start, const bookmark& end) const {
  if (!valid() || !start.valid() || !end.valid()) return false;
  const bookmark* s = &start;
  const bookmark* e = &end;
  if (compare(start, end) > 0) {
    s = &end;
    e = &start;
  }
  return compare(*this, *s) >= 0 && compare(*this, *e) < 0;
}

bool bookmark::is_inside(const element* el) const {
  return valid() && el && target->is_descendant_of(el, true);
}

bool bookmark::at_row_end() const {
  return at_element_end() && static_cast<const element*>(target.ptr())->tag_id() == known::tag_tr;
}

bool bookmark::same_place(const bookmark& a, const bookmark& b) {
  // After position i and before position i + 1 of one node are one place.
  if (a.target == b.target && a.linear_pos() == b.linear_pos()) return true;
  auto end_then_start = [](const bookmark& end, const bookmark& start) {
    if (!end.at_element_end() || !start.at_start()) return false;
    // The node that follows the element in document order.
    for (const node* n = end.target.ptr(); n; n = n->parent_element())
      if (const node* next = n->next_sibling()) return next == start.target.ptr();
    return false;
  };
  return end_then_start(a, b) || end_then_start(b, a);
}

}  // namespace html
