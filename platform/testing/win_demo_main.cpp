// A stand-alone form of the window demonstration (see win_demo.h).

#include "platform/kernel32.h"
#include "platform/testing/win_demo.h"

int main(int argc, char** argv) {
  platform::set_command_line(argc, argv);
  return platform::testing::run_win_demo(argc - 1, argv + 1);
}
