// Module names, package lookup and loading through the view.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/xdomjs/script_page.h"
#include "tool/url.h"
#include "xdomjs/host/modules.h"

namespace {

namespace fs = std::filesystem;
using xdomjs_test::script_page;

// A folder of files under the test's temporary folder.
struct site {
  fs::path root;
  // Files left by an interrupted run are deleted first, so a test sees only what it writes. Each
  // test needs its own folder name, because sites with the same name would delete each other's
  // files.
  explicit site(const char* name) {
    const char* tmp = std::getenv("TMPDIR");
    root = fs::path(tmp ? tmp : "/tmp") / name;
    fs::remove_all(root);
    fs::create_directories(root);
  }
  // The tests declare the site before the page, so the page is destroyed first and the files exist
  // for as long as it does.
  ~site() { fs::remove_all(root); }
  void write(const std::string& relative, const std::string& text) {
    const fs::path p = root / relative;
    fs::create_directories(p.parent_path());
    // The stream is a temporary that closes at the end of this statement, so the text is written
    // out before a page can load the file. Binary mode keeps the bytes exactly as given.
    std::ofstream(p, std::ios::binary) << text;
  }
  // Each char is widened to one char16_t without decoding, so the URL text has to be ASCII.
  std::u16string url(const std::string& relative) const {
    const std::string path = (root / relative).string();
    const tool::string u = tool::url::path_to_file_url(tool::chars(path.c_str(), int32_t(path.size())));
    return std::u16string(u.c_str(), u.c_str() + u.length());
  }
};

std::string name_for(script_page& page, const char* base, const char* name) {
  return vjs::module_name_for(page.ctx(), tool::chars::from_cstr(base), tool::chars::from_cstr(name)).c_str();
}

TEST(modules, names) {
  script_page page;
  struct name_case {
    const char* base;
    const char* name;
    const char* expected;
  };
  // Built-in names come out with a leading @, with or without the node: prefix. A bare name such
  // as util/b, asked for by a file inside a modules folder, is looked up from that folder and not
  // from the importing package. A missing extension becomes .js, an existing .mjs stays, and a
  // data URL passes through untouched.
  const name_case cases[] = {
      {"file:///app/main.js", "node:process", "@process"},
      {"file:///app/main.js", "process", "@process"},
      {"file:///app/main.js", "url", "@url"},
      {"file:///app/main.js", "@sys", "@sys"},
      {"file:///app/modules/pkg/src/a.js", "util/b", "file:///app/modules/util/b.js"},
      {"file:///app/modules/pkg/src/a.js", "./b", "file:///app/modules/pkg/src/b.js"},
      {"file:///app/main.js", "./lib.mjs", "file:///app/lib.mjs"},
      {"file:///app/main.js", "data:text/javascript,1", "data:text/javascript,1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(name_for(page, c.base, c.name), c.expected);
  }
  EXPECT_STREQ(vjs::normalize_script_url(tool::chars("file:///app/page.htm"), tool::chars("data:,x")).c_str(), "data:,x");
  // Here js/a.js is resolved against the page like an ordinary link. As a module name it would
  // need a leading ./ to be taken as relative.
  EXPECT_STREQ(vjs::normalize_script_url(tool::chars("file:///app/page.htm"), tool::chars("js/a.js")).c_str(),
               "file:///app/js/a.js");
}

// The four packages cover a main without an extension, which gets .js, a main that keeps its .mjs,
// a package file with no main, and one that is cut off and cannot be parsed. The last two both
// fall back to index.js.
TEST(modules, packages_and_the_resolver) {
  site s("xdomjs_packages");
  s.write("modules/one/package.json", "{\"main\": \"lib/main\"}");
  s.write("modules/two/package.json", "{\"main\": \"lib/main.mjs\"}");
  s.write("modules/three/package.json", "{}");
  s.write("modules/bad/package.json", "{\"main\": ");
  script_page page(s.url("page.htm").c_str());
  // Joining an empty name to the root leaves a trailing slash, so the package paths can be
  // appended to this text directly.
  const std::string dir = std::string(tool::to_utf8(tool::wchars(s.url("").c_str())).c_str());
  EXPECT_EQ(name_for(page, "x.js", "one"), dir + "modules/one/lib/main.js");
  EXPECT_EQ(name_for(page, "x.js", "two"), dir + "modules/two/lib/main.mjs");
  EXPECT_EQ(name_for(page, "x.js", "three"), dir + "modules/three/index.js");
  EXPECT_EQ(name_for(page, "x.js", "bad"), dir + "modules/bad/index.js");
  // The script resolver answers first; a non-string lets the lookup run.
  vjs::thread_runtime& tr = vjs::thread_runtime::current();
  // For 'one' the function returns a string, which is used as the module name as it stands. For
  // 'two' it returns 0, so the package lookup decides.
  tr.module_url_resolver = page.value("(name, doc, base) => name == 'one' ? 'custom:' + name : 0");
  EXPECT_EQ(name_for(page, "x.js", "one"), "custom:one");
  EXPECT_EQ(name_for(page, "x.js", "two"), dir + "modules/two/lib/main.mjs");
  // A resolver that throws counts as having no answer, and 'three' is still found through its
  // package.
  tr.module_url_resolver = page.value("() => { throw new Error('resolver'); }");
  EXPECT_EQ(name_for(page, "x.js", "three"), dir + "modules/three/index.js");
  // The resolver is held by the thread's runtime, not by the page, so it is cleared while the page
  // that made the function still exists. Left in place, it would also answer lookups in later
  // tests.
  tr.module_url_resolver.clear();
  // The single line comes from the throwing resolver, which also means that the unparsable package
  // file was passed over without a report.
  EXPECT_EQ(page.sink->lines.size(), 1u);
}

// Modules that import each other (or themselves) load once each; a binding
// read before its module ran fails as an error, never a hang.
TEST(modules, import_cycles_load_once_and_end) {
  site s("xdomjs_cycles");
  s.write("a.js",
          "import { b } from './b.js'; export const a = () => 'a' + b();"
          "globalThis.aRuns = (globalThis.aRuns || 0) + 1;");
  s.write("b.js",
          "import { a } from './a.js'; export const b = () => 'b'; export const viaA = () => a();"
          "globalThis.bRuns = (globalThis.bRuns || 0) + 1;");
  // The import of early refers to the module's own constant, which is read one statement before it
  // is initialised. That makes the module's evaluation fail with a ReferenceError.
  s.write("self.js", "import { early } from './self.js'; export const late = early + 1; export const early = 1;");
  script_page page(s.url("page.htm").c_str());
  page.eval("import('./a.js').then(m => globalThis.fromA = m.a())");
  page.eval("import('./b.js').then(m => globalThis.fromB = m.viaA())");
  page.eval("import('./self.js').catch(e => globalThis.selfError = e.name)");
  // Dynamic imports settle through queued work, so the globals set in the callbacks can be read
  // only after draining.
  page.drain();
  // Both results are "ab": a() joins 'a' with b(), and viaA() calls back into a once both modules
  // have run. The counters stay at 1 although each file is reached by its own import and through
  // the other file.
  EXPECT_EQ(page.eval("[fromA, fromB, aRuns, bRuns].join()"), "ab,ab,1,1");
  EXPECT_EQ(page.eval("selfError"), "ReferenceError");
}

TEST(modules, imports_and_script_elements) {
  site s("xdomjs_imports");
  s.write("lib.js", "export const value = 41 + 1;");
  s.write("broken.js", "export const = ;");
  s.write("counter.js", "globalThis.runs = (globalThis.runs || 0) + 1;");
  script_page page(s.url("page.htm").c_str());
  EXPECT_EQ(page.eval("loadScriptModule('lib.js').value"), "42");
  // Both spellings must lead to one loaded module, since the comparison is on the identity of the
  // namespace object.
  EXPECT_EQ(page.eval("loadScriptModule('lib.js') === loadScriptModule('./lib.js')"), "true");
  // The second round checks that asking again for a file that could not be loaded gives the same
  // error and not a half-made module.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(page.eval("try { loadScriptModule('none.js'); 'loaded' } catch (e) { e.name }"), "ReferenceError");
  }
  page.eval("import('./lib.js').then(m => globalThis.dynamic = m.value)");
  page.drain();
  EXPECT_EQ(page.eval("dynamic"), "42");
  page.eval("import('./broken.js').catch(e => globalThis.failure = String(e))");
  page.drain();
  // The compile error is reported; the import fails.
  EXPECT_EQ(page.eval("failure.startsWith('ReferenceError')"), "true");
  bool reported = false;
  // Searching backwards from position 0 can match only at the start of the line, so this tests for
  // a prefix. A SyntaxError mentioned later in a line does not count.
  for (const std::string& line : page.sink->lines) reported = reported || line.rfind("2 SyntaxError", 0) == 0;
  EXPECT_TRUE(reported);
  page.eval("import('./missing.js').catch(e => globalThis.missing = e.message)");
  page.eval("import('@nothing').catch(e => globalThis.builtin = e.message)");
  page.drain();
  EXPECT_EQ(page.eval("builtin"), "Unknown built-in module '@nothing'");
  // A script URL runs once per context; a failed URL stays failed.
  for (int i = 0; i < 2; ++i) {
    // Every round creates a new element with the same src, so a counter still at 1 means the URL
    // is what is remembered, not the element.
    tool::handle<html::element> script = html::element::create(html::tag_id("script", 6));
    script->set_attribute(html::attribute_id("src"), tool::wchars(u"counter.js"), nullptr);
    page.body->append_child(script.ptr(), page.view.ptr());
    page.context->run_script_element(script.ptr());
  }
  EXPECT_EQ(page.eval("runs"), "1");
  // The first attempt throws. The next call for the same URL finds the remembered failure and
  // answers false, so the order of these two checks matters.
  EXPECT_EQ(page.eval("loadScript('nowhere.js')"), "throws: TypeError: script file not found");
  EXPECT_EQ(page.eval("loadScript('nowhere.js')"), "false");
}

}  // namespace

namespace {

// Pages reach "@storage": a graph stored by one page reads back in the next;
// a page from the network gets no such module (it opens files by path).
TEST(modules, storage_for_local_pages_only) {
  site s("xdomjs_storage");
  const std::string db = (s.root / "pages.db").string();
  // The common start of both scripts, which leaves the callback open. Each use has to add its own
  // statements and the closing brackets.
  const std::string open = "import('@storage').then(m => { const s = m.open('" + db + "'); ";
  {
    // The block destroys the first page before the second is created, so the list can come back
    // only from the file and not from objects still in memory.
    script_page page(s.url("page.htm").c_str());
    // The graph is committed before the store is closed, and done is set last, so "stored" also
    // shows that none of the earlier steps threw.
    page.eval(open + "s.root = { list: [1, 'two'] }; s.commit(); s.close(); globalThis.done = 'stored'; })");
    page.drain();
    EXPECT_EQ(page.eval("done"), "stored");
  }
  {
    script_page page(s.url("page.htm").c_str());
    page.eval(open + "globalThis.read = s.root.list.join(); s.close(); })");
    page.drain();
    EXPECT_EQ(page.eval("read"), "1,two");
  }
  // The refusal has the same wording as for a name that does not exist, so a network page cannot
  // tell from it that the module is there for local pages.
  script_page remote(u"https://example.com/app/page.htm");
  remote.eval("import('@storage').catch(e => globalThis.refused = e.message)");
  remote.drain();
  EXPECT_EQ(remote.eval("refused"), "Unknown built-in module '@storage'");
}

}  // namespace
