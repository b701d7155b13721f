/*
 * Builds block elements with their own layout record, lets tree walks reach the wrappers kept in
 * that record's flow list, and wraps runs of inline children in text elements so that blocks do
 * not mix text with block children. normalize_block_content checks the content model and hands
 * over to wrap_inline_runs, which calls it back when the only child is an element.
 */
#include "html/dom/block.h"

#include "html/dom/names.h"

namespace html {

block::block(int32_t tag) : element(effective_name_id(tag)) { set_layout_record(new block_layout_data()); }

tool::handle<block> block::create(int32_t tag) { return tool::handle<block>(new block(tag)); }

tool::handle<block_vertical> block_vertical::create(int32_t tag) {
  return tool::handle<block_vertical>(new block_vertical(tag));
}

// Null when there is no record or it is of another kind, so callers must test the result.
block_layout_data* block::block_layout() const {
  // Any record can be set on an element from outside (layout gives text
  // blocks records of their own): the kind is checked, not assumed.
  return dynamic_cast<block_layout_data*>(layout_record());
}

bool block::visit_children(const visitor& fn) {
  // Keeps the block alive while the visitor runs. A true result from the visitor stops the walk
  // and is passed on.
  tool::handle<block> keep(this);
  if (element::visit_children(fn)) return true;
  // The flow list holds the engine-made wrappers the tree does not see.
  if (block_layout_data* d = block_layout()) {
    // A copy, so the walk stays valid if the visitor changes the flow list.
    tool::array<tool::handle<element>> flow(d->flow);
    for (const auto& el : flow)
      if (el->flags & EF_MANAGED_CHILDREN && fn(el.ptr())) return true;
  }
  return false;
}

void block::collect_element_children(tool::array<tool::handle<element>>& out) const {
  // Holds the layout record while its flow list is read.
  tool::handle<layout_data> hold(layout_record());
  if (block_layout_data* d = block_layout())
    for (const auto& el : d->flow) out.push(el);
}

bool normalize_block_content(element* el) {
  // Only tags with content model 0 are normalized; others report false untouched.
  if (!el || tag_content_model(el->tag_id()) != 0) return false;
  return wrap_inline_runs(el);
}

namespace {

bool is_inline_level(const node* n) {
  if (n->is_text() || n->is_comment()) return true;
  if (!n->is_element()) return false;
  int32_t display = tag_display_class(static_cast<const element*>(n)->tag_id());
  return display == 1 || display == 3;
}

}  // namespace

bool wrap_inline_runs(element* el) {
  if (!el || el->children.is_empty()) return false;
  // A lone element child leaves no run to wrap at this level, so the work moves straight down to
  // it.
  if (el->children.length() == 1 && el->children[0]->is_element())
    return normalize_block_content(static_cast<element*>(el->children[0].ptr()));
  // Nested blocks are handled with an explicit work list, not recursion.
  bool wrapped_any = false;
  tool::array<tool::handle<element>> work;
  work.push(tool::handle<element>(el));
  while (!work.is_empty()) {
    tool::handle<element> current = work.pop();
    bool wrapped = false;
    for (int32_t i = 0; i < current->children.length(); ++i) {
      int32_t end = i;
      while (end < current->children.length() && is_inline_level(current->children[end].ptr())) ++end;
      // No inline node starts here: child i is block-level, and is queued for its own pass if its
      // content model is 0.
      if (end == i) {
        node* c = current->children[i].ptr();
        if (c->is_element() && tag_content_model(static_cast<element*>(c)->tag_id()) == 0)
          work.push(tool::handle<element>(static_cast<element*>(c)));
        continue;
      }
      bool blank = true;
      for (int32_t k = i; k < end && blank; ++k)
        if (!current->children[k]->is_blank()) blank = false;
      if (blank) {
        // Blank runs stay unwrapped where they are; the loop's ++i then continues at `end`.
        i = end - 1;
        continue;
      }
      tool::handle<element> wrapper = element::create(TAG_TEXT);
      wrapper->flags |= EF_MANAGED_CHILDREN;
      // The run is copied to handles first, because unlinking shrinks the child list and may drop
      // the last other reference to a node.
      tool::array<tool::handle<node>> run;
      for (int32_t k = i; k < end; ++k) run.push(current->children[k]);
      for (const auto& n : run) {
        current->unlink_child(n.ptr());
        n->reset_parent();
      }
      wrapper->append_nodes(run.as_slice(), nullptr);
      // The wrapper takes the run's place at i. With text, inline, block, the run is 0 to 2, the
      // wrapper lands at 0 and the block moves to 1, which is the next i.
      current->insert_child(i, wrapper.ptr(), nullptr);
      wrapped = true;
    }
    if (wrapped) {
      // Done once per element after all its runs, since the old layout was built for the previous
      // children.
      current->drop_layout(nullptr);
      wrapped_any = true;
    }
  }
  return wrapped_any;
}

}  // namespace html
