#pragma once
// A fresh folder for a test's files in the temporary folder ctest gives the
// test (TMPDIR, inside the build folder); /tmp only where none is set. The
// test removes it.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace test_support {

// The folder's path, or empty when it could not be made.
inline std::string make_temp_folder(const char* prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string name = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
  return ::mkdtemp(name.data()) ? name : std::string();
}

// A folder for the whole test program, made on first use and removed with
// its content when the program ends. `Tag` tells call sites apart.
template <typename Tag>
const std::string& program_temp_folder(const char* prefix) {
  static const std::string folder = make_temp_folder(prefix);
  // Registered after the text exists, so it runs before the text goes.
  static const int removal = std::atexit([] {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  });
  (void)removal;
  return folder;
}

}  // namespace test_support
