// The "@path" module: the Part's examples as one table, the default export
// and the aliases, wrong argument types and long texts.
#include <gtest/gtest.h>

#include <string>

#include "tests/xdomjs/module_page.h"

namespace {

using xdomjs_test::module_page;

// One script expression and the text its result must have; a thrown error counts as a result and
// is written as "throws: " with the error's text.
struct path_case {
  const char* source;
  const char* expected;
};

TEST(path_module, functions) {
  module_page page;
  // The cases reach the module under the name path, so without the import none of them would mean
  // anything and the test stops here.
  ASSERT_TRUE(page.import("@path", "path"));
  // Backslashes are escaped twice, once for C++ and once for the script: four in the source are
  // one in the path. normalize works on '/' alone and leaves backslashes, while dirname turns them
  // into '/'. extname takes the last dot of the whole text, so 'a.b/c' gives ".b/c". format adds a
  // '/' after dir when it lacks one, and a dot before ext. For relative, '/a/x/y' to '/a/b/c'
  // needs one "..": it leaves x, and y does not count as a level. A thousand "../" and an x stay 3
  // * 1000 + 1 = 3001 characters.
  const path_case cases[] = {
      {"path.delimeter", ";"},
      {"path.sep", "\\"},
      {"'delimiter' in path", "false"},
      {"path.basename('C:\\\\a\\\\b.txt')", "b.txt"},
      {"path.basename('/a/b/')", ""},
      {"path.basename('b.txt', '.txt')", "b"},
      {"path.basename('b.txt', 5)", "b.txt"},
      {"path.basename('.txt', '.txt')", ""},
      {"path.dirname('/a/b')", "/a"},
      {"path.dirname('/a/b/')", "/a"},
      {"path.dirname('/a')", ""},
      {"path.dirname('a')", "a"},
      {"path.dirname('C:\\\\x\\\\y.txt')", "C:/x"},
      {"path.extname('archive.tar.gz')", ".gz"},
      {"path.extname('.bashrc')", ""},
      {"path.extname('dir/.bashrc')", ".bashrc"},
      {"path.extname('a.')", ""},
      {"path.extname('a.b/c')", ".b/c"},
      {"path.format({dir: 'C:/a', base: 'b.txt'})", "C:/a/b.txt"},
      {"path.format({root: '/', name: 'b', ext: 'txt'})", "/b.txt"},
      {"path.format({root: '/', base: 'x'})", "/x"},
      {"path.format({})", "/"},
      {"path.format('x')", "throws: TypeError: path object expected"},
      {"path.isAbsolute('C:\\\\x')", "true"},
      {"path.isAbsolute('\\\\x')", "true"},
      {"path.isAbsolute('/x')", "true"},
      {"path.isAbsolute('x/y')", "false"},
      {"path.isAbsolute('')", "false"},
      {"path.join('a', 'b')", "a/b"},
      {"path.join('a/', 'b')", "a/b"},
      {"path.join('a', '/b')", "a/b"},
      {"path.join('a/', '/b')", "a/b"},
      {"path.join('a', '')", "a/"},
      {"path.join('a', '..', 'b')", "b"},
      {"path.join()", ""},
      {"path.join('a', 1, null)", "a/1/null"},
      {"path.normalize('a/./b/../c')", "a/c"},
      {"path.normalize('a//b')", "a//b"},
      {"path.normalize('../a')", "../a"},
      {"path.normalize('a/b/')", "a/b/"},
      {"path.normalize('C:/a/../..')", ""},
      {"path.normalize('a\\\\.\\\\b')", "a\\.\\b"},
      {"JSON.stringify(path.parse('C:/a/b.txt'))",
       "{\"root\":\"C:/\",\"dir\":\"C:/a/\",\"base\":\"b.txt\",\"ext\":\".txt\",\"name\":\"b\"}"},
      {"path.format(path.parse('C:/a/b.txt'))", "C:/a/b.txt"},
      {"JSON.stringify(path.parse('b'))", "{\"root\":\"/\",\"dir\":\"/\",\"base\":\"b\",\"ext\":\"\",\"name\":\"b\"}"},
      {"path.relative('/a/x/y', '/a/b/c')", "../b/c"},
      {"path.relative('/a/b/', '/a/b/c/d')", "c/d"},
      {"path.relative('/a/b', '/a/b')", "."},
      {"path.relative('C:/a', 'D:/b')", "D:/b"},
      {"path.relative('/x', '/y')", "/y"},
      {"path.basename()", ""},
      // Texts reach the module whole: NUL and a lone surrogate stay.
      {"escape(path.join('a\\u0000b', 'c\\ud800'))", "a%00b/c%uD800"},
      {"path.normalize('a/'.repeat(100000)).length", "200000"},
      // Mends: ".." keeps a ".." before it and does not climb above the root.
      {"path.normalize('../../x')", "../../x"},
      {"path.normalize('/../a')", "/a"},
      {"path.normalize('../'.repeat(1000) + 'x').length", "3001"},
  };
  for (const auto& c : cases) {
    // Names the failing expression, since all cases report from the same line below and a failure
    // does not stop the loop.
    SCOPED_TRACE(c.source);
    EXPECT_EQ(page.eval(c.source), c.expected);
  }
}

TEST(path_module, default_export_and_names) {
  module_page page;
  // Imports need module code, whose own names are not global, so the results travel to the later
  // eval through globalThis.
  const std::string source =
      "import p, { join } from '@path'; import q from 'path'; import r from 'node:path';"
      "globalThis.answer = [p.join === join, typeof q.join, typeof r.relative, Object.getOwnPropertyNames(p).length].join();";
  ASSERT_TRUE(page.context->eval_source(tool::chars(source.c_str(), int32_t(source.size())), "<test>", true, 1));
  // The leading false records that join from the default export and the named join are two
  // different function objects. The 11 counts the default export's own properties, so adding or
  // removing a member changes this number.
  EXPECT_EQ(page.eval("answer"), "false,function,function,11");
}

}  // namespace
