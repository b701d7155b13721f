/*
 * Holds the hook that places late rows and the per-thread count that guards it.
 */
#include "html/dom/deferred_rows.h"

#include <atomic>

namespace html {

constinit thread_local int32_t unsettled_row_groups = 0;

namespace {
std::atomic<row_settler> settler{nullptr};
}  // namespace

void set_row_settler(row_settler s) { settler.store(s, std::memory_order_release); }

void settle_deferred_rows(const element& el) {
  // Loaded once, so the pointer tested is the one called.
  if (row_settler s = settler.load(std::memory_order_acquire)) s(el);
}

}  // namespace html
