#pragma once
// A script page whose global names hold imported native modules, for the
// tests of the modules and globals.

#include <string>

#include "tests/xdomjs/script_page.h"

namespace xdomjs_test {

struct module_page : script_page {
  using script_page::script_page;
  // Imports `module` and binds its namespace to the global `name`; false
  // when the import failed.
  bool import(const std::string& module, const std::string& name) {
    const std::string source = "import * as m from '" + module + "'; globalThis." + name + " = m;";
    return context->eval_source(tool::chars(source.c_str(), int32_t(source.size())), "<test>", true, 1);
  }
};

}  // namespace xdomjs_test
