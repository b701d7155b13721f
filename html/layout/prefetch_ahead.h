#pragma once
// Asking the cache ahead for the elements a pass is about to visit.
//
// A pass over thousands of children follows pointers from each child to
// its element, the element's style, child list and layout record, its
// first child and that child's characters. On a large page each step
// misses the cache and waits for the one before it. A pass that knows
// which children come next asks for them a step at a time, a few children
// ahead per step, so the misses of many children overlap instead of
// following one another. Nothing here changes what a pass computes.

#include <cstdint>

#include "html/dom/element.h"
#include "html/dom/node.h"
#include "html/layout/block_layout.h"

namespace html {

// Asks for `count` cache lines from `p` on (nothing for null).
[[gnu::always_inline]] inline void prefetch_lines(const void* p, int32_t count) {
  if (!p) return;
  const char* c = static_cast<const char*>(p);
  for (int32_t i = 0; i < count; ++i) __builtin_prefetch(c + 64 * i);
}

// Asks for every cache line holding a byte of [first, end): a run of
// fields however the record is aligned. Steps of a line from the first
// byte, then the last byte: no line is passed over, and for fields of one
// record the count of steps is known when compiling.
[[gnu::always_inline]] inline void prefetch_range(const void* first, const void* end) {
  const char* const last = static_cast<const char*>(end) - 1;
  for (const char* a = static_cast<const char*>(first); a < last; a += 64) __builtin_prefetch(a);
  __builtin_prefetch(last);
}

// One step of fetching element `e` ahead; step k reads only what step
// k - 1 fetched:
// 0: the element itself;
// 1: its style, child list and layout record;
// 2: its first child and, for a text block, the arrays its flow keeps;
// 3: that child's characters, when it is a text.
// Inlined at once, as prefetch_lines: the compiler drops calls to a
// function it finds does nothing but prefetch.
[[gnu::always_inline]] inline void prefetch_element_step(const element* e, int32_t step) {
  if (!e) return;
  const bool text_block = e->get_layout_class() == element::layout_class::text_block;
  switch (step) {
    case 0:
      prefetch_lines(e, 4);
      break;
    case 1:
      if (!e->used_style.is_null()) prefetch_lines(e->used_style.ptr(), 2);
      prefetch_lines(e->children.data_block(), 1);
      if (const layout_data* d = e->layout_record(); d != layout_data::empty_instance())
        prefetch_lines(d, text_block ? int32_t(sizeof(text_block_data) / 64) : 4);
      break;
    case 2:
      if (!e->children.is_empty()) prefetch_lines(e->children.begin()->ptr(), 2);
      if (const text_block_data* t = text_block ? text_block_data::of(e->layout_record()) : nullptr) {
        prefetch_lines(t->text.data_block(), 1);
        prefetch_lines(t->runs.data_block(), 1);
        prefetch_lines(t->glyph_runs.data_block(), 1);
        prefetch_lines(t->lines.data_block(), 1);
        prefetch_lines(t->base_advances.data_block(), 1);
        prefetch_lines(t->working_advances.data_block(), 1);
        prefetch_lines(t->run.data_block(), 1);
      }
      break;
    default:
      if (!e->children.is_empty())
        if (const node* first = e->children.begin()->ptr(); first->is_text())
          prefetch_lines(static_cast<const text*>(first)->data.begin(), 1);
      break;
  }
}

// A pass over many children (a grid's cells, a flow's children) asks the
// cache for the element 2 * cell_fetch_distance ahead, then, once that
// element is in, for the style and record lines it reads of the one
// cell_fetch_distance ahead: each element and style are records of their
// own, and without the asking every child would wait for both in turn.
constexpr int32_t cell_fetch_distance = 6;

// The style of `el` as far as a fetch ahead may read it: none when it has
// yet to be resolved. (Fetch helpers are inlined at once: the compiler
// drops calls to a function that only prefetches.)
[[gnu::always_inline]] inline const style* fetched_style(const element* el) {
  return el && !el->used_style.is_null() ? el->used_style.ptr() : nullptr;
}

// At item `i` of `n` of a pass: `element_at(j)` names the element of item
// j; `lines(el, s)` asks for what the pass reads of an element and its
// style (null when unresolved).
template <class ElementAt, class Lines>
[[gnu::always_inline]] inline void prefetch_cells_ahead(int32_t i, int32_t n, ElementAt&& element_at, Lines&& lines) {
  if (i + 2 * cell_fetch_distance < n)
    if (const element* e = element_at(i + 2 * cell_fetch_distance)) prefetch_range(e, e + 1);
  if (i + cell_fetch_distance < n)
    if (const element* e = element_at(i + cell_fetch_distance)) lines(e, fetched_style(e));
}

// Called at item `i` of `n` items: fetches items further on, one step per
// `distance` items (step 0 furthest ahead). `each(j, fn)` calls fn(element*)
// for the elements of item j (one for a child, a row's cells for a row).
template <class Each>
inline void prefetch_ahead(int32_t i, int32_t n, int32_t distance, Each&& each) {
  for (int32_t step = 0; step < 4; ++step) {
    const int32_t j = i + distance * (4 - step);
    if (j < n) each(j, [step](const element* e) { prefetch_element_step(e, step); });
  }
}

}  // namespace html
