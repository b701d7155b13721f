#include "tools/vorlix-dev/command.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace vorlix_dev {

namespace {

struct command_entry {
  const char* name;
  const char* help;
  command_fn fn;
};

// Function-local so registration from other files' initialisers is safe.
std::vector<command_entry>& commands() {
  static std::vector<command_entry> list;
  return list;
}

}  // namespace

bool register_command(const char* name, const char* help, command_fn fn) {
  commands().push_back({name, help, fn});
  return true;
}

bool run_command(const char* name, int argc, char** argv, int& exit_code) {
  for (const auto& c : commands())
    if (!std::strcmp(c.name, name)) {
      exit_code = c.fn(argc, argv);
      return true;
    }
  return false;
}

void print_command_help() {
  for (const auto& c : commands()) std::printf("  %-14s %s\n", c.name, c.help);
}

void write_bytes(std::FILE* out, const void* data, size_t size) {
  if (size) std::fwrite(data, 1, size, out);
}

}  // namespace vorlix_dev
