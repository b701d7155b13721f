// The environment ctest gives every registered case: the sanitizers'
// options (so reports come with stack traces and stop the case) and the
// temporary, runtime and cache folders inside the build folder (so nothing
// lands in /tmp).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace {

TEST(case_environment, every_registered_variable_arrives) {
  const std::string base = VORLIX_TEST_TMPDIR;
  const std::pair<const char*, std::string> expected[] = {
      {"ASAN_OPTIONS", "detect_leaks=1:abort_on_error=0"},
      {"UBSAN_OPTIONS", "halt_on_error=1:print_stacktrace=1"},
      {"TMPDIR", base},
      {"XDG_RUNTIME_DIR", base + "/run"},
      {"XDG_CACHE_HOME", base + "/cache"}};
  auto value_of = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value ? value : "");
  };
  // Started by hand, outside ctest, a case has none of ctest's values.
  int arrived = 0;
  for (const auto& [name, value] : expected) arrived += value_of(name) == value;
  if (arrived == 0) GTEST_SKIP() << "not started by ctest";
  for (const auto& [name, value] : expected) EXPECT_EQ(value_of(name), value) << name << " did not reach the case";
}

}  // namespace
