#pragma once
// Reports of tree changes to whoever observes them (the script host's
// mutation observers). Every change of a child list, an attribute or a
// text's characters passes through the few primitives of node.cpp,
// element.cpp and element_attributes.cpp, which report here; when nothing
// observes, each of them pays one test of `mutation_sink_if_observed()`.

#include <cstdint>

#include "tool/array.h"
#include "tool/resource.h"
#include "tool/string.h"

namespace html {

class element;
class node;

class mutation_sink {
 public:
  // `added` entered `target`'s children and `removed` left them, between
  // `previous` and `next` (null at either end). Removals are reported before
  // the nodes go, while they still have their script objects.
  virtual void child_list(element* target, tool::slice<tool::handle<node>> added,
                          tool::slice<tool::handle<node>> removed, node* previous, node* next) = 0;
  // The attribute (a name id) is about to change; `old_value` is null when
  // it was absent.
  virtual void attribute(element* target, int32_t name_id, const tool::ustring* old_value) = 0;
  // The text or comment's characters are about to change from `old_value`.
  virtual void character_data(node* target, tool::wchars old_value) = 0;
  // Child-list changes of `target` until the matching end are one change
  // (a replacement of all children by markup or text).
  virtual void begin_batch(element* target) = 0;
  virtual void end_batch(element* target) = 0;

 protected:
  ~mutation_sink() = default;
};

namespace detail {
inline mutation_sink* observing_sink = nullptr;
}  // namespace detail

// The sink while something observes, else null. The observer host sets it
// when its first node is observed and clears it with its last.
inline mutation_sink* mutation_sink_if_observed() { return detail::observing_sink; }
inline void set_observing_mutation_sink(mutation_sink* sink) { detail::observing_sink = sink; }

// Makes the child-list changes of `target` in its scope one change.
class mutation_batch {
 public:
  explicit mutation_batch(element* target) : target_(target), sink_(mutation_sink_if_observed()) {
    if (sink_) sink_->begin_batch(target_);
  }
  ~mutation_batch() {
    if (sink_) sink_->end_batch(target_);
  }
  mutation_batch(const mutation_batch&) = delete;
  mutation_batch& operator=(const mutation_batch&) = delete;

 private:
  element* target_;
  mutation_sink* sink_;
};

// Reports that `child` is about to leave its parent (no-op without one).
void report_removal(node* child);

}  // namespace html
