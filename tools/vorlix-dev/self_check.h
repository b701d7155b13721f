#pragma once

#include <string>

namespace vorlix_dev {

// One group of checks: a file check_<area>.cpp defines a function that calls
// `expect` for each check and registers it with VORLIX_SELF_CHECK.
class check_context {
 public:
  // Records one check; prints its label when it fails.
  void expect(bool ok, const char* label);
  int passed = 0;
  int failed = 0;
};

using check_fn = void (*)(check_context&);

// Adds a group; called by VORLIX_SELF_CHECK before main.
bool register_check(const char* group, check_fn fn);

// Runs every group in name order, prints a line per group and a summary;
// returns the number of failed checks.
int run_self_check();

}  // namespace vorlix_dev

#define VORLIX_SELF_CHECK(group)                                        \
  static void self_check_##group(vorlix_dev::check_context&);          \
  static const bool self_check_registered_##group =                    \
      vorlix_dev::register_check(#group, &self_check_##group);         \
  static void self_check_##group(vorlix_dev::check_context& check)
