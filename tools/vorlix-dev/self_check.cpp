/*
 * Collects named check functions in one list while static initialisers run, then runs them on
 * request. Each group counts into its own context, and the totals are summed from those.
 */
#include "tools/vorlix-dev/self_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vorlix_dev {

namespace {

struct group_entry {
  const char* name;
  check_fn fn;
};

// Function-local so registration from other files' initialisers is safe.
std::vector<group_entry>& groups() {
  static std::vector<group_entry> list;
  return list;
}

}  // namespace

void check_context::expect(bool ok, const char* label) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    std::printf("  FAILED: %s\n", label);
  }
}

bool register_check(const char* group, check_fn fn) {
  // Only the pointer to the name is stored, so it must outlive the run; the macro passes a string
  // literal.
  groups().push_back({group, fn});
  return true;
}

int run_self_check() {
  auto& list = groups();
  // Initialisation order across source files is unspecified, so sorting keeps the output stable.
  std::sort(list.begin(), list.end(),
            [](const group_entry& a, const group_entry& b) { return std::strcmp(a.name, b.name) < 0; });
  int passed = 0, failed = 0;
  for (const auto& g : list) {
    check_context ctx;
    g.fn(ctx);
    std::printf("%-14s %3d passed, %d failed\n", g.name, ctx.passed, ctx.failed);
    passed += ctx.passed;
    failed += ctx.failed;
  }
  std::printf("self-check: %d passed, %d failed\n", passed, failed);
  return failed;
}

}  // namespace vorlix_dev
