// Loading native extension libraries: only bare names from the program's
// folder, never for network content, and a library stays loaded only when
// its init export gave a value.
#include "xdomjs/host/native_library.h"

#include <gtest/gtest.h>

#include "tests/xdomjs/script_view.h"

namespace {

struct library_case {
  const char* name;
  const char* library;
  bool empty;  // refused or not found; else null
};

const library_case library_cases[] = {
    {"a library whose init gives no value", "scriptlib", false},
    {"with the suffix already", "scriptlib.dll", false},
    {"missing file", "nothing-here", true},
    {"a folder", "sub/scriptlib", true},
    {"a backslash folder", "sub\\scriptlib", true},
    {"going up", "../scriptlib", true},
    {"absolute", "/usr/lib/scriptlib", true},
};

TEST(native_library, names) {
  xdomjs_test::script_view v(xdomjs_test::page(""));
  vjs::xcontext c(v.context()->ctx);
  for (const auto& k : library_cases) {
    SCOPED_TRACE(k.name);
    const vjs::hvalue r = vjs::load_native_library(c, tool::chars::from_cstr(k.library));
    EXPECT_EQ(r.is_empty(), k.empty);
    if (!k.empty) {
      EXPECT_TRUE(r.is_null());
    }
  }
}

TEST(native_library, network_content_loads_nothing) {
  xdomjs_test::script_view v(xdomjs_test::page(""));
  v.context()->network_marked = true;
  vjs::xcontext c(v.context()->ctx);
  EXPECT_TRUE(vjs::load_native_library(c, tool::chars("scriptlib")).is_empty());
}

}  // namespace
