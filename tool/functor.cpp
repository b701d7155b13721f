/*
 * Runs the stored function objects; the release half of each exchange publishes their writes to
 * threads polling is_done().
 */
#include "tool/functor.h"

namespace tool {

bool void_function_functor::operator()() {
  if (!fn) return false;
  fn();
  done.exchange(1, std::memory_order_acq_rel);
  return true;
}

bool function_functor::operator()() {
  if (!fn) return false;
  bool result = fn();
  done.exchange(1, std::memory_order_acq_rel);
  return result;
}

}  // namespace tool
