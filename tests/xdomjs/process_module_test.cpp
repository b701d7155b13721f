// The "@process" module: live accessors on the default export, snapshots
// as named exports, the environment object and the working folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <string>

#include "tests/xdomjs/module_page.h"

namespace {

using xdomjs_test::module_page;

TEST(process_module, members) {
  module_page page;
  // The last argument 1 makes setenv overwrite a value inherited from the shell, so the cases
  // start from "one".
  setenv("VORLIX_PROCESS_TEST", "one", 1);  // before the import takes its snapshot
  const std::string source =
      "import process, { pid, browser, env } from '@process'; import q from 'node:process';"
      "import * as e from '@env'; globalThis.process = process; globalThis.named = { pid, browser, env };"
      "globalThis.env = e; globalThis.alias = q;";
  // The cases read the globals that this module sets, so the test stops here if it fails to
  // evaluate.
  ASSERT_TRUE(page.context->eval_source(tool::chars(source.c_str(), int32_t(source.size())), "<test>", true, 1));
  char folder[PATH_MAX] = {};
  ASSERT_NE(getcwd(folder, sizeof folder), nullptr);
  // The cases run in order on one page. Each read of process.env gives a new object, so writing
  // 'two' to it leaves the real variable at "one"; env.variable with a second argument does set
  // it, and the next read of process.env shows "three" while named.env keeps "one". The pid case
  // yields the number only when both pids agree, otherwise "false".
  const std::pair<std::string, std::string> cases[] = {
      {"process.browser + ' ' + named.browser", "vorlix vorlix"},
      {"process.pid === named.pid && process.pid", std::to_string(getpid())},
      {"process.cwd()", folder},
      {"process.env === process.env", "false"},
      {"process.env.VORLIX_PROCESS_TEST", "one"},
      {"process.env.VORLIX_PROCESS_TEST = 'two'; env.variable('VORLIX_PROCESS_TEST')", "one"},
      {"env.variable('VORLIX_PROCESS_TEST', 'three'); process.env.VORLIX_PROCESS_TEST", "three"},
      {"named.env.VORLIX_PROCESS_TEST", "one"},  // the snapshot
      {"JSON.stringify(process.argv) === JSON.stringify(env.arguments())", "true"},
      {"typeof process.title", "string"},
      {"process.pid = 5; process.pid === named.pid", "true"},
      {"alias === process", "true"},
      {"Object.keys(process).join()", "title,browser,env,argv,pid"},
  };
  for (const auto& [source_text, expected] : cases) {
    SCOPED_TRACE(source_text);
    EXPECT_EQ(page.eval(source_text), expected);
  }
  unsetenv("VORLIX_PROCESS_TEST");
}

}  // namespace
