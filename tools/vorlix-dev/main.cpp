// vorlix-dev: the engine's developer tool, for building and inspecting.
#include <cstdio>
#include <cstring>

#include "html/behavior/behavior.h"
#include "html/view/init_engine.h"
#include "tool/startup.h"
#include "tool/version.h"
#include "tools/vorlix-dev/command.h"
#include "tools/vorlix-dev/self_check.h"

namespace {

void print_usage() {
  std::printf(
      "usage: vorlix-dev <command>\n"
      "  --version      print the engine version\n"
      "  --self-check   exercise the core types and print a summary\n");
  vorlix_dev::print_command_help();
}

}  // namespace

int main(int argc, char** argv) {
  // Start-up comes before the argument check, so even a bare call that only prints the usage has
  // started the engine.
  tool::run_startup();
  html::init_engine();
  // The widget factories (the engine start of a host registers them later).
  html::behavior::install_behaviors();
  // Past this test argv[1] exists and argc - 2 below cannot go negative.
  if (argc < 2) {
    print_usage();
    return 2;
  }
  const char* command = argv[1];
  if (!std::strcmp(command, "--version")) {
    std::printf("vorlix %s\n", tool::engine_version());
    return 0;
  }
  if (!std::strcmp(command, "--self-check")) {
    std::printf("vorlix %s\n", tool::engine_version());
    // The failure count is folded to 0 or 1, since POSIX keeps only the low 8 bits of an exit
    // status and 256 failures would read as success.
    return vorlix_dev::run_self_check() ? 1 : 0;
  }
  int exit_code = 0;
  if (vorlix_dev::run_command(command, argc - 2, argv + 2, exit_code)) return exit_code;
  print_usage();
  return 2;
}
