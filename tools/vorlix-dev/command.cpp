#include "tools/vorlix-dev/command.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace vorlix_dev {

namespace {

struct command_entry {
  const char* name;
  const char* usage;
  command_fn fn;
};

// Function-local so registration from other files' initialisers is safe.
std::vector<command_entry>& commands() {
  static std::vector<command_entry> list;
  return list;
}

}  // namespace

bool register_command(const char* name, const char* usage, command_fn fn) {
  commands().push_back({name, usage, fn});
  return true;
}

bool run_command(int argc, char** argv, int& exit_code) {
  for (const auto& c : commands()) {
    if (!std::strcmp(c.name, argv[0])) {
      exit_code = c.fn(argc - 1, argv + 1);
      return true;
    }
  }
  return false;
}

void print_commands() {
  for (const auto& c : commands()) std::printf("  %s\n", c.usage);
}

}  // namespace vorlix_dev
