#pragma once
// The behavior factories for one test, page or fixture. The registry is
// process-wide: the guard puts back what it found when it ends, so a later
// test in the same process starts as it does when run alone.

#include "html/behavior/behavior.h"
#include "html/dom/ctl.h"
#include "tool/array.h"

namespace widget_test {

// The registry as the guard found it, restored (same factories, same order)
// when the guard ends.
class kept_registry {
 public:
  kept_registry() { html::ctl_factory::registered(saved_); }
  ~kept_registry() {
    html::ctl_factory::clear_registry();
    for (auto& f : saved_) html::ctl_factory::register_factory(f.ptr());
  }
  kept_registry(const kept_registry&) = delete;
  kept_registry& operator=(const kept_registry&) = delete;

 private:
  tool::array<tool::handle<html::ctl_factory>> saved_;
};

// The engine's behaviors installed for the guard's life.
class installed_behaviors {
 public:
  installed_behaviors() { html::behavior::install_behaviors(); }

 private:
  kept_registry kept_;  // made before the install runs
};

}  // namespace widget_test
