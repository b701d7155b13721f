/*
 * Forwards shell item creation to an installed maker, or answers E_NOTIMPL when none is set.
 */
#include "platform/spellcheck.h"

#include <mutex>

namespace platform {
namespace {

std::mutex lock;
shell_item_maker& maker() {
  static auto* m = new shell_item_maker;
  return *m;
}

}  // namespace

void set_shell_item_maker(shell_item_maker m) {
  std::lock_guard guard(lock);
  maker() = std::move(m);
}

}  // namespace platform

HRESULT SHCreateItemFromParsingName(LPCWSTR path, void*, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  platform::shell_item_maker m;
  {
    // Copied under the lock and called outside it, so a maker may replace itself without
    // deadlocking.
    std::lock_guard guard(platform::lock);
    m = platform::maker();
  }
  return m ? m(path, iid, out) : E_NOTIMPL;
}
