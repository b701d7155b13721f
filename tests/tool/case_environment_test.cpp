// The environment ctest gives every registered case: the sanitizers'
// options (so reports come with stack traces and stop the case) and a
// temporary folder inside the build folder (so nothing lands in /tmp).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(case_environment, every_registered_variable_arrives) {
  const char* names[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TMPDIR"};
  int present = 0;
  for (const char* name : names) present += std::getenv(name) != nullptr;
  // Started by hand, outside ctest, a case has none of them.
  if (present == 0) GTEST_SKIP() << "not started by ctest";
  for (const char* name : names) EXPECT_NE(std::getenv(name), nullptr) << name << " did not reach the case";
  const char* folder = std::getenv("TMPDIR");
  EXPECT_EQ(std::string(folder ? folder : ""), VORLIX_TEST_TMPDIR);
  const char* ubsan = std::getenv("UBSAN_OPTIONS");
  EXPECT_NE(std::string(ubsan ? ubsan : "").find("print_stacktrace=1"), std::string::npos);
}

}  // namespace
