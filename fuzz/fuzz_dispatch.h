#pragma once
// Network fuzz targets register their connections on the thread's event
// queue, which deletes a finished connection only when it runs: each input
// runs it at the end, or every input would leave its objects behind.
#include "tool/async_dispatch.h"

namespace fuzz_fixture {

// Runs `d` until it has nothing left to do (a few rounds at most: the
// connections of one input never reach the network).
inline void settle(tool::async::dispatch* d) {
  for (int round = 0; round < 8 && d->process(); ++round) {
  }
}

}  // namespace fuzz_fixture
