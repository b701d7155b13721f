/*
 * Keeps side data of an element in typed holders: setters push one onto a list in the rare record,
 * and readers find it again by its type tag. The style set goes another way: a handle cached in
 * the element is filled on demand from the nearest ancestor that has one. The shared empty
 * instance in that cache records that the search found nothing, so it is not repeated.
 */
#include "html/dom/holders.h"

#include "html/dom/element.h"
#include "tool/utf8.h"

namespace html {

// The static handle keeps a reference of its own, so dropping cached copies cannot destroy the
// instance.
style_set_holder* style_set_holder::empty_instance() {
  static tool::handle<style_set_holder> instance(new style_set_holder());
  return instance.ptr();
}

// Descendants share the holder of an ancestor, so this tells the defining element from those that
// inherit. A holder without an owner does not match a null element.
bool style_set_holder::belongs_to(const element* el) const { return el && owner.ptr() == el; }

namespace {

// Returns a borrowed pointer to the oldest match; the list keeps the reference.
template <typename H>
H* first_holder(const tool::array<tool::handle<tool::resource>>& holders) {
  for (const auto& h : holders)
    if (h->is_of_type(H::type_tag())) return static_cast<H*>(h.ptr());
  return nullptr;
}

}  // namespace

void element::set_line_no(int32_t line) { ensure_rare().holders.push(tool::handle<tool::resource>(new line_no_holder(line))); }

int32_t element::line_no() const {
  line_no_holder* h = first_holder<line_no_holder>(rare().holders);
  return h ? h->line : int32_t(0x80000000);
}

void element::hold_value(const tool::value& v) { ensure_rare().holders.push(tool::handle<tool::resource>(new value_holder(v))); }

bool element::take_held_value(tool::value& out) {
  // The last held value is the newest assignment: it wins.
  bool found = false;
  if (!rare_) return false;
  tool::array<tool::handle<tool::resource>>& holders = rare_->holders;
  // Going backward, a removal shifts only entries already visited. Older values are dropped along
  // with the newest.
  for (int32_t i = holders.length() - 1; i >= 0; --i) {
    if (!holders[i]->is_of_type(value_holder::type_tag())) continue;
    if (!found) out = static_cast<value_holder*>(holders[i].ptr())->held;
    found = true;
    holders.remove(i);
  }
  return found;
}

void element::set_sequential_id(tool::chars id) {
  ensure_rare().holders.push(tool::handle<tool::resource>(new sequential_id_holder(id)));
}

tool::ustring element::sequential_id() const {
  sequential_id_holder* h = first_holder<sequential_id_holder>(rare().holders);
  return h ? tool::from_utf8(h->text.chars()) : tool::ustring();
}

void element::set_html_held(tool::resource* r) { ensure_rare().holders.push(tool::handle<tool::resource>(new html_holder(r))); }

bool element::html_held(tool::handle<tool::resource>& out) const {
  html_holder* h = first_holder<html_holder>(rare().holders);
  if (!h) return false;
  out = h->held;
  return true;
}

style_set_holder* element::set_style_set(tool::chars name, tool::chars url, int32_t value) {
  tool::handle<style_set_holder> h(new style_set_holder(name, url, value));
  h->owner = this;
  style_set_cache = h;
  return h.ptr();
}

style_set_holder* element::style_set() {
  // Top-down over the ancestors whose field is still empty, in a loop: a
  // deep tree must not recurse once per level.
  if (style_set_cache) return style_set_cache->is_empty_instance() ? nullptr : style_set_cache.ptr();
  // A parent that knows its set (the usual case: children are styled after
  // it) gives it without a walk.
  if (element* p = parent_element(); p && p->style_set_cache) {
    style_set_cache = p->style_set_cache;
    return style_set_cache->is_empty_instance() ? nullptr : style_set_cache.ptr();
  }
  tool::array<element*> chain;
  element* e = this;
  while (e && !e->style_set_cache) {
    chain.push(e);
    e = e->parent_element();
  }
  // A null e means the walk ran past the topmost element, so the whole chain gets the empty
  // instance.
  style_set_holder* found = e ? e->style_set_cache.ptr() : style_set_holder::empty_instance();
  for (int32_t i = chain.length() - 1; i >= 0; --i) chain[i]->style_set_cache = found;
  return found->is_empty_instance() ? nullptr : found;
}

}  // namespace html
