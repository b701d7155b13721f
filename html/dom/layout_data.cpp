/*
 * Manages layout records, from the pooled memory they live in to the answers they give. The base
 * class offers document siblings as flow neighbours and neutral defaults for text, grid and
 * hit-test questions, so callers can ask them of a record of either class. A block's record keeps
 * a real flow list instead: appending numbers each child by its place, neighbour lookups go by
 * that number, and reset lets the children go.
 */
#include "html/dom/layout_data.h"

#include <new>

#include "html/dom/element.h"
#include "html/dom/flow_stretch.h"
#include "tool/block_pool.h"
#include "tool/startup.h"

namespace html {

layout_data* layout_data::make_empty_instance() {
  // Held for the life of the process: elements compare against it. Made
  // once, whichever thread asks first.
  static layout_data* instance = [] {
    layout_data* d = new layout_data();
    d->add_ref();
    empty_ = d;
    return d;
  }();
  return instance;
}

namespace {
const bool empty_record_row_registered =
    tool::register_startup_row(tool::startup_row::default_layout_data, [] { layout_data::empty_instance(); }, nullptr);
}  // namespace

void* layout_data::operator new(size_t size) {
  void* p = tool::pool_allocate(size);
  if (!p) throw std::bad_alloc();
  return p;
}

void layout_data::operator delete(void* p, size_t size) { tool::pool_free(p, size); }
thread_local uint32_t layout_data::geometry_generation_ = 1;
thread_local int32_t layout_data::pending_flows_ = 0;

layout_data::~layout_data() {
  hit_index = nullptr;
  cached = nullptr;
  scroll_context = nullptr;
  helper_context = nullptr;
  transform_context = nullptr;
  positioned.release();
  float_context = nullptr;
}

void layout_data::reset() {
  if (this == empty_instance()) return;  // shared by every thread's elements: never written
  measured = 0;
  // Only the pending bit goes; float_listed stays, because the float context that lists the
  // element clears it.
  flags &= ~layout_pending;
  drop_intrinsics();
  cached = nullptr;
  hit_index = nullptr;
  geometry_changed();
}

void layout_data::drop_intrinsics() {
  if (this == empty_instance()) return;  // the shared record stays pristine
  min_content_width = max_content_width = unset;
  height_for_last_width = laid_out_height = unset;
}

// A new size alone makes the record stale: last laid out at 200 by 50 and now given 300 by 50, it
// is invalid although all four values are set.
bool layout_data::is_valid() const {
  return min_content_width != unset && max_content_width != unset && height_for_last_width != unset &&
         laid_out_height != unset && last_size == given_size;
}

bool layout_data::append_flow_child(view*, element*, element*) { return false; }

bool layout_data::contains_bookmark(const bookmark&) const { return true; }
element* layout_data::inline_element_at(view*, element&, gool::point) { return nullptr; }
bool layout_data::child_element_at(view*, element&, gool::point, element*&, gool::point&) { return false; }
element* layout_data::style_share_candidate(element&, element&) { return nullptr; }
bool layout_data::grid_size(int32_t&, int32_t&) const { return false; }
element* layout_data::cell_at(int32_t, int32_t) const { return nullptr; }
bool layout_data::cell_position(const element&, const node&, int32_t&, int32_t&, int32_t&, int32_t&) const {
  return false;
}

element* layout_data::next_in_flow(element* child) { return child ? child->next_element_sibling() : nullptr; }
element* layout_data::prev_in_flow(element* child) { return child ? child->prev_element_sibling() : nullptr; }

bool layout_data::caret_rect(view*, const element&, const bookmark&, gool::rect&) const { return false; }
bool layout_data::position_at(view*, element&, gool::point, bookmark&) const { return false; }
bool layout_data::line_metrics(view*, const element&, bool, int32_t&, int32_t&, int32_t&) const { return false; }


block_layout_data::~block_layout_data() { set_pending_children(false); }

// Counts blocks, not calls: passing true twice adds 1. The destructor and reset pass false, so a
// record that goes takes its share along. Set and clear must run on one thread for its count to
// balance.
void block_layout_data::set_pending_children(bool pending) {
  // A flow's stretch lasts only while it has pending children.
  if (!pending && pending_children_) drop_flow_stretch(*this);
  if (pending == pending_children_) return;
  pending_children_ = pending;
  pending_flows_ += pending ? 1 : -1;
}

void block_layout_data::reset() {
  set_pending_children(false);
  // Owners are cleared while the list still holds the children; after the release nothing here
  // could reach them.
  for (int32_t i = flow.length() - 1; i >= 0; --i) flow[i]->clear_owner();
  flow.release();
  flags &= ~flow_built;
  layout_data::reset();
}

bool block_layout_data::append_flow_child(view* v, element* layout_parent, element* child) {
  if (!child) return false;
  flow.push(tool::handle<element>(child));
  // Only a child without a parent is hung under the layout parent; a document child keeps its own
  // parent and just changes owner.
  if (!child->parent_element()) child->node::set_parent(layout_parent, child->node_index());
  child->set_owner(layout_parent);
  child->flow_index = flow.length() - 1;
  (void)child->used_style_of(v);  // resolves the child's style through the installed resolver
  // Sizes measured without this child no longer hold.
  drop_intrinsics();
  return true;
}

// The stored index counts only if the slot before the answer holds this very child. In a list of
// three, the child at index 2 gives i = 3, out of range, so the answer is null.
element* block_layout_data::next_in_flow(element* child) {
  if (!child) return nullptr;
  int32_t i = child->flow_index + 1;
  return i >= 1 && i < flow.length() && flow[i - 1] == child ? flow[i].ptr() : nullptr;
}

element* block_layout_data::prev_in_flow(element* child) {
  if (!child) return nullptr;
  int32_t i = child->flow_index - 1;
  return i >= 0 && i + 1 < flow.length() && flow[i + 1] == child ? flow[i].ptr() : nullptr;
}

}  // namespace html
