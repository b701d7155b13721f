// The module root: which names each feature mask exports, the Error class
// with libuv's codes in their script numbering, and the idle step.
#include <gtest/gtest.h>

#include <uv.h>

#include "tests/xdomjs/uv/sys_script.h"
#include "xdomjs/uv/uv_codes.h"

namespace xdomjs_uv_test {
namespace {

// exports must list the names as the script's sort() orders them, by character code: capitals come
// before small letters, so Error precedes cwd and TCP precedes dns.
struct mask_case {
  const char* name;
  uint32_t mask;
  const char* exports;
};

// The bits are independent, and Error is there even with mask 0. Each row names Error plus what
// its own bit adds, so a new export has to be entered here and in the total of 24 below.
const mask_case mask_cases[] = {
    {"nothing", 0, "Error"},
    {"files", 1, "Error,fs"},
    {"network", 2, "Error,Pipe,TCP,TTY,UDP,dns"},
    {"bit 4 is not read", 4, "Error"},
    {"processes", 8,
     "AF_INET,AF_INET6,AF_UNSPEC,Error,cwd,environ,exepath,getenv,gettimeofday,homedir,hrtime,isatty,random,"
     "setenv,spawn,tmpdir,uname,unsetenv"},
};

TEST(sys_module, exports_follow_the_mask) {
  for (const mask_case& c : mask_cases) {
    SCOPED_TRACE(c.name);
    // A new sys_script for each row, because the mask is read when a context declares the module;
    // changing it later would not alter the exports.
    sys_script s(c.mask);
    EXPECT_EQ(s.run("import * as sys from '@sys'; globalThis.result = Object.keys(sys).sort().join();"), c.exports);
  }
  // The total is Error, 1 name for files, 5 for the network and 17 for processes: 1 + 1 + 5 + 17 =
  // 24. Bit 4 adds nothing.
  sys_script all(15);
  EXPECT_EQ(all.run("import * as sys from '@sys';"
                    "globalThis.result = [Object.keys(sys).length, typeof sys.fs.open, typeof sys.spawn].join();"),
            "24,function,function");
}

// A named import that isn't exported stops the module before its body runs, so 'linked' is never
// stored and run returns the error text. The other tests import the namespace, where a withheld
// name is merely absent.
TEST(sys_module, a_withheld_name_fails_at_link_time) {
  sys_script s(0);
  EXPECT_EQ(s.run("import { fs } from '@sys'; globalThis.result = 'linked';"),
            "error: Could not find export 'fs' in module '@sys'");
}

// errno is an own property but not enumerable, so Object.keys(e) is empty while e.errno still
// reads -4058. The count of 82 covers the UV_ constants on the class and changes when a code is
// added or dropped.
TEST(sys_module, error_class) {
  sys_script s(0);
  EXPECT_EQ(s.run("import { Error as E } from '@sys';"
                  "const e = new E(-4058);"
                  "const d = Object.getOwnPropertyDescriptor(e, 'errno');"
                  "let plain; try { E(-4058); } catch (x) { plain = x instanceof TypeError && x.message; }"
                  "globalThis.result = [e instanceof Error, e.errno, e.message, d.enumerable, d.writable,"
                  "  Object.keys(e).length, E.strerror(-4071), E.UV_ENOENT, E.UV_EOF, E.UV_EBUSY, E.UV_EAI_NONAME,"
                  "  E.hasOwnProperty('prototype'), Object.getPrototypeOf(E) === Function.prototype, plain,"
                  "  Object.getOwnPropertyNames(E).filter((n) => n.startsWith('UV_')).length,"
                  "  JSON.stringify(Object.getOwnPropertyDescriptor(E, 'UV_EINVAL'))].join('|');"),
            "true|-4058|no such file or directory|false|true|0|invalid argument|-4058|-4095|-4082|-3008|"
            "false|true|must be called with new|82|{\"value\":-4071,\"writable\":false,\"enumerable\":false,"
            "\"configurable\":true}");
}

// On Linux libuv's own codes are negated errno values, so UV_ENOENT is -2 there while scripts see
// -4058. UV_EOF (-4095) and UV_EAI_NONAME (-3008) are the same on both sides.
TEST(sys_module, codes_translate_both_ways) {
  struct code_case {
    int native;
    int32_t script;
  };
  const code_case cases[] = {{UV_ENOENT, -4058}, {UV_EINVAL, -4071}, {UV_ECONNREFUSED, -4078},
                             {UV_ENOTSUP, -4049}, {UV_EOF, -4095},    {UV_EAI_NONAME, -3008}};
  for (const code_case& c : cases) {
    EXPECT_EQ(vjs::sys::script_error_code(c.native), c.script);
    EXPECT_EQ(vjs::sys::native_error_code(c.script), c.native);
  }
  // Codes libuv does not list pass unchanged.
  EXPECT_EQ(vjs::sys::script_error_code(-99999), -99999);
}

// The flags add up from parts: 'w' is 0x1 write + 0x100 create + 0x200 truncate = 0x301, 'a' has
// 0x8 append in place of truncate = 0x109, and 'wx' adds 0x400 exclusive = 0x701. A plus sign
// turns the 1 into 2 for reading and writing. The text 'undefined' counts as 'r'.
TEST(sys_module, open_flags_use_the_runtime_numbers) {
  struct flag_case {
    const char* text;
    int32_t flags;
  };
  const flag_case cases[] = {{"r", 0},       {"r+", 2},       {"w", 0x301}, {"w+", 0x302},
                             {"a", 0x109},   {"a+", 0x10A},   {"wx", 0x701}, {"undefined", 0}};
  for (const flag_case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(vjs::sys::open_flags_from_text(c.text), c.flags);
  }
}

}  // namespace
}  // namespace xdomjs_uv_test

#include "tests/xdomjs/script_page.h"

namespace xdomjs_uv_test {
namespace {

// The exports a page's context sees, read through a dynamic import.
std::string page_exports(const char16_t* url, bool debug_mode) {
  // feature_mask is shared by the whole process. It must be set before the context below is
  // created and cleared again afterwards, or later contexts would inherit it.
  vjs::sys::feature_mask = 15;
  vjs::install_sys_module();
  xdomjs_test::script_page page(url);
  page.doc->debug_mode = debug_mode ? 1 : 0;
  // The mask is read when the context declares the module: a new context.
  page.context = vjs::context::set_up_for_document(page.view.ptr(), page.doc.ptr());
  page.doc->set_script_context(page.context.ptr());
  page.eval("import('@sys').then((sys) => { globalThis.names = Object.keys(sys).sort().join(); })");
  // The dynamic import settles through queued jobs; without running them names would still be
  // undefined when it is read.
  vjs::thread_runtime::current().run_pending_jobs();
  // Clearing the mask here doesn't affect the result, since names already holds the finished text.
  vjs::sys::feature_mask = 0;
  return page.eval("globalThis.names");
}

// The mask is 15 for all three pages, so the differences come from the URL and debug_mode. The
// file page shows its process names in the first 16 characters, 'AF_INET,AF_INET6'. The http page
// keeps only Error, and debug_mode gives it the same list as mask 2, still without fs or spawn.
TEST(sys_module, network_pages_get_no_files_or_processes) {
  EXPECT_EQ(page_exports(u"file:///app/page.htm", false).substr(0, 16), "AF_INET,AF_INET6");
  EXPECT_EQ(page_exports(u"http://example.com/page.htm", false), "Error");
  EXPECT_EQ(page_exports(u"http://example.com/page.htm", true), "Error,Pipe,TCP,TTY,UDP,dns");
}

}  // namespace
}  // namespace xdomjs_uv_test
