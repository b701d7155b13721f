// The navigator object: constants, the bare language, and the process-wide
// User-Agent text shared by every context.
#include <gtest/gtest.h>

#include <string>

#include "html/dom/user_agent.h"
#include "tests/xdomjs/script_page.h"
#include "tool/system_info.h"
#include "tool/version.h"

namespace {

using xdomjs_test::script_page;

TEST(navigator_object, members) {
  script_page page;
  // Results are compared as text. The assignment to platform raises no error and leaves "Windows"
  // in place, and the key list shows that platform and vendor, though readable, are not enumerable
  // own properties.
  const std::pair<const char*, const char*> cases[] = {
      {"navigator.cookieEnabled", "true"},
      {"navigator.geolocation === null && navigator.credentials === null", "true"},
      {"navigator.platform + ' ' + navigator.vendor", "Windows Vorlix.JS"},
      {"navigator.platform = 'x'; navigator.platform", "Windows"},
      {"/^[a-z]{2,3}$/.test(navigator.language) || navigator.language === ''", "true"},
      {"Object.keys(navigator).join()", "cookieEnabled,credentials,geolocation,language,userAgent"},
      {"Object.getOwnPropertyDescriptor(globalThis, 'navigator').enumerable", "false"},
  };
  for (const auto& [call, expected] : cases) {
    SCOPED_TRACE(call);
    EXPECT_EQ(page.eval(call), expected);
  }
}

TEST(navigator_object, user_agent_is_one_text_for_the_process) {
  script_page page;
  script_page other(u"file:///app/other.htm");
  // Taken before a script here writes the property, because the later steps need the default after
  // 'Probe/1' has replaced it.
  const std::string default_text = html::user_agent().c_str();
  // A backward search from position 0 can match at index 0 alone, so this is a prefix test; the
  // text after "(Windows;" is left open.
  EXPECT_EQ(default_text.rfind(std::string("Vorlix.JS/") + tool::engine_version() + " (Windows;", 0), 0u);
  EXPECT_EQ(page.eval("navigator.userAgent"), default_text);
  EXPECT_EQ(page.eval("navigator.userAgent = 'Probe/1'; navigator.userAgent"), "Probe/1");
  EXPECT_EQ(other.eval("navigator.userAgent"), "Probe/1");
  EXPECT_STREQ(html::user_agent().c_str(), "Probe/1");
  // This assignment brings the default back. The text belongs to the process, so 'Probe/1' would
  // otherwise outlast this test.
  EXPECT_EQ(other.eval("navigator.userAgent = ''; navigator.userAgent"), default_text);
  tool::handle<vjs::bootstrap_context> start = vjs::bootstrap_context::create();
  vjs::xcontext x(start->ctx);
  vjs::hvalue r = x.eval(vjs::value_undefined, "navigator.userAgent", "<test>");
  EXPECT_EQ(std::string(vjs::js_to_string(start->ctx, r.get()).c_str()), default_text);
  // The handle lets go of its value first, so it holds no script value when the context shuts
  // down.
  r.clear();
  start->shut_down();
}

}  // namespace
