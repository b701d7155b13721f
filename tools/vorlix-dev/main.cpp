// vorlix-dev: the engine's developer tool, for building and inspecting.
#include <cstdio>
#include <cstring>

#include "tool/version.h"
#include "tools/vorlix-dev/self_check.h"

int command_json(int argc, char** argv);
int command_url(int argc, char** argv);

namespace {

void print_usage() {
  std::printf(
      "usage: vorlix-dev <command>\n"
      "  --version      print the engine version\n"
      "  --self-check   exercise the core types and print a summary\n"
      "  json FILE      read a JSON or value-notation file and print it in both forms\n"
      "  url BASE REL   resolve REL against BASE and print the parts\n");
}

}  // namespace

int main(int argc, char** argv) {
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
    return vorlix_dev::run_self_check() ? 1 : 0;
  }
  if (!std::strcmp(command, "json")) return command_json(argc - 2, argv + 2);
  if (!std::strcmp(command, "url")) return command_url(argc - 2, argv + 2);
  print_usage();
  return 2;
}
