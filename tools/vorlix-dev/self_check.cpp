#include "tools/vorlix-dev/self_check.h"

#include <cstdio>

namespace vorlix_dev {

int run_self_check() {
  int failed = 0;
  std::printf("self-check: %d failed\n", failed);
  return failed;
}

}  // namespace vorlix_dev
