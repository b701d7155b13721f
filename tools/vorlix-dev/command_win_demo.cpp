// vorlix-dev win-demo: the window demonstration of the platform layer.
#include "platform/testing/win_demo.h"
#include "tools/vorlix-dev/command.h"

namespace {

const bool registered = vorlix_dev::register_command(
    "win-demo", "[--auto] [--screenshot FILE.png]: open a window, log its messages; headless it drives itself",
    &platform::testing::run_win_demo);

}  // namespace
