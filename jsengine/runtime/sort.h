#pragma once

#include <cstddef>

// In-place sort with a comparison function and an opaque argument: a
// three-way-partitioning quicksort over an explicit stack, falling back to
// heapsort past a fixed depth. Not stable.
namespace vjs {

using sort_compare = int (*)(const void* a, const void* b, void* opaque);
using exchange_func = void (*)(void* a, void* b, size_t size);

void sort(void* base, size_t count, size_t element_size, sort_compare compare, void* opaque);
void heap_sort(void* base, size_t count, size_t element_size, sort_compare compare, void* opaque);
// Stable sort for costly comparisons (script callbacks): short runs sorted by
// binary insertion, then merged pairwise through `scratch`, which holds
// `count` elements. Near n log2 n comparisons, and one per merge for runs
// already in order. Inconsistent comparison results still leave a
// permutation of the elements.
void merge_sort(void* base, size_t count, size_t element_size, sort_compare compare, void* opaque, void* scratch);
// The routine exchanging whole elements of `element_size` at `base`, chosen
// by the alignment of base and size.
exchange_func exchange_fn(const void* base, size_t element_size);

}  // namespace vjs
