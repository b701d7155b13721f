#pragma once
// The listeners of one owner (a script-side stream or socket): notifying
// calls each in order and then clears the owner's pending flag, so that the
// owner can post its next notification.

#include <atomic>
#include <functional>
#include <vector>

#include "tool/array.h"
#include "tool/value.h"

namespace tool {

class listener_list {
 public:
  using listener = std::function<void(void* owner, const value& a, const value& b)>;

  // `pending` belongs to the owner and outlives the list.
  listener_list(void* owner, std::atomic<bool>* pending) : owner_(owner), pending_(pending) {}

  void add(listener fn) { listeners_.push_back(std::move(fn)); }
  int32_t size() const { return int32_t(listeners_.size()); }
  // Calls every listener with (owner, a, b), then clears the pending flag.
  bool notify(const value& a, const value& b);

 private:
  void* owner_;
  std::atomic<bool>* pending_;
  std::vector<listener> listeners_;
};

// The first locale name the system reports ("language-COUNTRY"), empty when
// none is known.
string current_locale_name();

}  // namespace tool
