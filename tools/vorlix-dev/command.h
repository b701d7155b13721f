#pragma once

namespace vorlix_dev {

// One inspection command: a file command_<name>.cpp defines a function that
// gets the arguments after the command's name and returns the exit code.
using command_fn = int (*)(int argc, char** argv);

// Adds a command; called by VORLIX_DEV_COMMAND before main.
bool register_command(const char* name, const char* usage, command_fn fn);

// Runs the command named by argv[0]; false when there is none of that name.
bool run_command(int argc, char** argv, int& exit_code);

// Prints one usage line per command.
void print_commands();

}  // namespace vorlix_dev

#define VORLIX_DEV_COMMAND(name, usage)                                  \
  static int command_##name(int argc, char** argv);                     \
  static const bool command_registered_##name =                         \
      vorlix_dev::register_command(#name, usage, &command_##name);      \
  static int command_##name(int argc, char** argv)
