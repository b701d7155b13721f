#pragma once
// The widgets' behaviors, registered once per process for the fuzz targets
// whose pages hold widgets (registering makes every factory anew).
#include "html/behavior/behavior.h"

namespace fuzz_fixture {

inline void install_behaviors() {
  static const bool installed = (html::behavior::install_behaviors(), true);
  (void)installed;
}

}  // namespace fuzz_fixture
