#pragma once
// Size-class pools for the engine's small blocks: tree nodes, weak-link
// cells, array and string blocks. A thread takes blocks from its own free
// lists, refilled from large chunks, so building a tree is mostly a list pop
// and releasing one a list push; freed blocks stay in the pools for the next
// tree instead of going back to the C heap one by one.
//
// A block may be freed on any thread (it joins that thread's lists). The
// size given to pool_free must be the size the block was allocated with.
// Blocks above max_pooled_size, and every block when the build turns the
// pools off (sanitizer runs, so that each use after free is still seen),
// come from the C heap.

#include <cstddef>

namespace tool {

constexpr size_t max_pooled_size = 1024;

// Null when no memory is left.
void* pool_allocate(size_t size);
// The same, with the block's bytes zeroed.
void* pool_allocate_zeroed(size_t size);
void pool_free(void* p, size_t size);
// Moves a block's bytes to a block of `new_size` (the first bytes up to
// the smaller size are kept, the rest left unset); large blocks grow in
// place where the C heap can. Null, with `p` unchanged, when no memory is
// left.
void* pool_reallocate(void* p, size_t old_size, size_t new_size);

// A release batch, for freeing a large tree: blocks freed on the calling
// thread between pool_begin_release and the matching pool_end_release are
// only noted (the blocks themselves are not written, nor handed out again
// before the batch ends). When the outermost batch ends and its blocks add
// up to a megabyte or more, those that lie together (whole 64 KB spans of a
// chunk, and runs of at least 4 KB between blocks still in use) become
// regions that the next blocks are cut from one after another, as from a
// new chunk, and not popped from wherever the freed tree's blocks lay; the
// rest then join the lists in address order (else in the order freed).
// Batches nest. pool_end_release is true when free runs were found.
void pool_begin_release();
bool pool_end_release();

// Whether blocks come from the pools (false: plain malloc and free).
bool pools_enabled();

// Bytes the calling thread's pools hold without handing them out: its
// free blocks and the unused end of its current chunk (0 without pools).
size_t pool_idle_bytes();
// Bytes of all chunks the pools mapped (they are never given back; 0
// without pools). The chunks are not part of the C heap's figures.
size_t pool_mapped_bytes();

}  // namespace tool
