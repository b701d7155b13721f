// The URL class and the "@url" module: parts, setters that leave href,
// string receivers, MIME types, path conversions and odd input.
#include <gtest/gtest.h>

#include <string>

#include "tests/xdomjs/module_page.h"

namespace {

using xdomjs_test::module_page;

struct url_case {
  const char* source;
  const char* expected;
};

void run(module_page& page, const url_case* cases, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(cases[i].source);
    EXPECT_EQ(page.eval(cases[i].source), cases[i].expected);
  }
}

TEST(url_class, parts_and_setters) {
  module_page page;
  (void)page.eval("globalThis.u = new URL('https://example/a/b.txt?x=1#top');");
  const url_case cases[] = {
      {"[u.protocol, u.host, u.hostname, u.port, u.pathname, u.dir, u.filename, u.extension, u.search, u.hash].join()",
       "https:,example,example,443,/a/b.txt,/a/,b.txt,txt,?x=1,#top"},
      {"u.origin", "https://example"},
      {"u.guessMimeType()", "text/plain"},
      {"String(u) + ' ' + Object.prototype.toString.call(u)",
       "https://example/a/b.txt?x=1#top [object https://example/a/b.txt?x=1#top]"},
      {"new URL('http://example:8080/').host + ' ' + new URL('http://example:8080/').port", "example:8080 8080"},
      {"new URL('http://example:80/').host", "example"},
      {"u.hash = 'top'; u.hash", "#top"},
      {"u.hash = '#top'; u.hash", "#top"},
      {"u.hash = ''; u.toString() + ' ' + u.href", "https://example/a/b.txt?x=1 https://example/a/b.txt?x=1#top"},
      {"u.search = '?q'; u.search", "?q"},
      {"u.search = ''; u.toString()", "https://example/a/b.txt"},
      {"u.pathname = '/c/d.png'; u.pathname + ' ' + u.guessMimeType()", "/c/d.png image/png"},
      {"u.protocol = 'http:'; u.protocol", "http:"},
      {"u.protocol = ''; u.protocol", ""},
      {"new URL('https://example/b.txt').dir", ""},
      {"new URL('https://example/a.PNG').guessMimeType()", ""},
      {"new URL('https://example/').guessMimeType()", ""},
      {"new URL('https://u:secret@example/').password", "secret"},
      {"new URL('c.txt', 'https://example/a/b.txt').href", "https://example/a/c.txt"},
      {"new URL().href", ""},
      {"URL('x')", "throws: TypeError: must be called with new"},
      {"Object.getOwnPropertyDescriptor(URL.prototype, 'hostname').get.call('http://h.example/x')", "h.example"},
      {"Object.getOwnPropertyDescriptor(URL.prototype, 'hostname').get.call(5)", "throws: TypeError: URL was deleted"},
      {"URL.prototype.toString.call({})", "throws: TypeError: URL was deleted"},
      {"URL.fromPath('/tmp/a b.txt')", "file:///tmp/a%20b.txt"},
      {"URL.toPath('file:///tmp/a%20b.txt')", "/tmp/a b.txt"},
      {"new URL('http://example/' + 'a/'.repeat(50000)).pathname.length", "100001"},
      {"new URL('ht\\u0000tp://\\ud800/').hostname.length >= 0", "true"},
      {"new URL('::::').href", "::::"},
  };
  run(page, cases, std::size(cases));
}

TEST(url_class, url_module) {
  module_page page;
  ASSERT_TRUE(page.import("@url", "url"));
  const url_case cases[] = {
      {"url.URL === URL", "true"},
      {"url.parse('https://example/x', 1, 2) instanceof URL", "true"},
      {"url.parse('https://example/x').pathname", "/x"},
      {"url.fileURLToPath('file:///tmp/x.txt')", "/tmp/x.txt"},
      {"url.fileURLToPath(new URL('file:///tmp/y.txt'))", "/tmp/y.txt"},
      {"url.pathToFileURL('/tmp/z.txt').href", "file:///tmp/z.txt"},
      {"url.pathToFileURL().href", ""},
  };
  run(page, cases, std::size(cases));
  const std::string source = "import { URL as U } from 'node:url'; globalThis.same = U === URL;";
  ASSERT_TRUE(page.context->eval_source(tool::chars(source.c_str(), int32_t(source.size())), "<test>", true, 1));
  EXPECT_EQ(page.eval("same"), "true");
}

}  // namespace
