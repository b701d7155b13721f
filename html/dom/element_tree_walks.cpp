// Walks that hand a notification or a request to an element's children:
// language, theme and context changes, restyling, registering with the
// view, making layouts current; and the target of a label.

#include <cstdint>

#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/known_names.h"
#include "html/dom/style.h"
#include "html/dom/style_resolver.h"
#include "html/dom/view.h"

namespace html {

namespace {

// Calls `fn` for each element among the children and generated elements.
template <typename Fn>
void for_each_child_element(const element* el, Fn fn) {
  tool::array<tool::handle<node>> nodes;
  el->nodes_with_generated(nodes);
  for (const auto& n : nodes)
    if (n && n->is_element()) fn(static_cast<element*>(n.ptr()));
}

}  // namespace

void element::notify_children_lang(view* v) {
  for (const auto& c : children)
    if (c->is_element()) static_cast<element*>(c.ptr())->on_lang_changed(v);
}

void element::notify_children_theme(view* v) {
  for (const auto& c : children)
    if (c->is_element()) static_cast<element*>(c.ptr())->on_theme_changed(v);
}

void element::notify_children_context(view* v) {
  for (const auto& c : children)
    if (c->is_element()) static_cast<element*>(c.ptr())->on_context_changed(v);
}

void element::restyle_unstyled_children(view* v) {
  if (!v) return;
  for (const auto& c : children)
    if (c->is_element() && static_cast<element*>(c.ptr())->used_style.is_null())
      v->refresh_style(static_cast<element*>(c.ptr()));
}

void element::register_children(view* v) {
  for_each_child_element(this, [v](element* c) {
    if (c->used_style.is_null() || c->used_style->box.is_display_none()) return;
    c->register_with_view(v);
    if (v) v->refresh_style(c);
  });
}

bool element::attach_style_prototype(view* v) {
  if (!v) return false;
  // Depth first with an explicit stack: trees may be very deep.
  tool::array<tool::handle<element>> stack;
  stack.push(tool::handle<element>(this));
  while (!stack.is_empty()) {
    tool::handle<element> el = stack.pop();
    const style* s = el->used_style_of(v);
    // A fresh binding: no style was applied before.
    if (!s->box.prototype.is_empty() || s->aspect.size() > 0) v->on_style_applied(el.ptr(), nullptr);
    tool::array<tool::handle<node>> nodes;
    el->nodes_with_generated(nodes);
    for (int32_t i = nodes.length() - 1; i >= 0; --i)
      if (nodes[i] && nodes[i]->is_element() && static_cast<element*>(nodes[i].ptr())->used_style.is_null())
        stack.push(tool::handle<element>(static_cast<element*>(nodes[i].ptr())));
  }
  return false;
}

bool element::attach_children_prototypes(view* v) {
  for_each_child_element(this, [v](element* c) {
    if (!c->is_document()) (void)c->attach_style_prototype(v);
  });
  return false;
}

void element::ensure_subtree_layout(view* v) {
  // Depth first with an explicit stack: trees may be very deep.
  tool::array<tool::handle<element>> stack;
  auto push_children = [&stack](const element* el) {
    tool::array<tool::handle<node>> nodes;
    el->nodes_with_generated(nodes);
    for (int32_t i = nodes.length() - 1; i >= 0; --i)
      if (nodes[i] && nodes[i]->is_element()) stack.push(tool::handle<element>(static_cast<element*>(nodes[i].ptr())));
  };
  push_children(this);
  while (!stack.is_empty()) {
    tool::handle<element> el = stack.pop();
    el->ensure_layout(v);
    push_children(el.ptr());
  }
}

element* element::label_target(view* v) {
  tool::ustring target;
  if (!attributes.try_get(known::attr_for, target)) return this;
  tool::ustring at;
  (void)attributes.try_get(known::attr_at, at);
  style_resolver* r = installed_style_resolver();
  document* doc = get_document();
  if (!r || !doc) return this;
  // Without "at" the whole document is searched; with it, the part under
  // the label's closest matching ancestor.
  element& scope = at.is_empty() ? *static_cast<element*>(doc) : *this;
  element* found = r->find_element(v, scope, target.chars(), at.chars());
  return found ? found : this;
}

}  // namespace html
