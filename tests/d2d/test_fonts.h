#pragma once
// Points fontconfig at the tests' own font set-up before anything asks it
// for fonts: the box font of this tree plus Debian's DejaVu, Liberation and
// Noto Color Emoji, unhinted.

#include <cstdlib>

namespace d2d_test {

inline bool use_test_fonts() {
  static const bool done = [] {
    setenv("FONTCONFIG_FILE", VORLIX_SOURCE_DIR "/tests/data/fonts/fonts.conf", 1);
    return true;
  }();
  return done;
}

}  // namespace d2d_test
