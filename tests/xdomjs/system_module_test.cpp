// The "@vorlix" module: its exports, bytes and compression, hashes, ids,
// encodings, character classes, device pixels, document queries, values,
// compilation and imports; the shared compact-format conversions.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "tests/xdomjs/module_page.h"
#include "xdomjs/js_bytes.h"
#include "xdomjs/system_module.h"
#include "tests/temp_folder.h"

namespace {

using xdomjs_test::module_page;

// One script expression and the exact text that evaluating it must give. A case that must fail
// expects text starting with "throws: ", so errors and results go through the same comparison.
struct expression_case {
  const char* name;
  const char* source;
  const char* expected;
};

// Runs the cases in array order on one page, so a case sees what earlier ones left behind, such as
// an installed resolver. A mismatch is recorded without stopping the loop, and the trace names the
// case it belongs to.
void run_cases(module_page& page, const expression_case* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(page.eval(cases[i].source), cases[i].expected) << cases[i].source;
  }
}

// Byte helpers every case below uses.
const char* const byte_helpers =
    "globalThis.bytes = (...b) => new Uint8Array(b).buffer;"
    "globalThis.list = (buf) => Array.from(new Uint8Array(buf)).join(' ');"
    "globalThis.text = (s) => sys.encode(s);";

// Covers checksums, the compact format and the two stream formats. The helpers put on globalThis
// keep each case to one expression; `text` calls `sys.encode`, so it works only once the module is
// imported under the name `sys`.
TEST(system_module, bytes_hashes_and_compression) {
  module_page page;
  ASSERT_TRUE(page.import("@vorlix", "sys"));
  (void)page.eval(byte_helpers);
  // The compact format starts with a four-byte length, high byte first: a hundred equal bytes pack
  // to "0 0 0 100" and then the data. Input that is stored instead gets the single lead byte 255,
  // so 5 200 17 becomes 255 5 200 17. Checksums come back as signed 32-bit numbers: the CRC of one
  // zero byte, 3523407757, reads as -771559539. In the stream cases 'gzip' selects the zlib
  // wrapper, first byte 120, while 'gz' selects the gzip one, 31 139; both directions must use the
  // same name.
  const expression_case cases[] = {
      {"export count", "Object.keys(sys).length", "23"},
      {"version", "typeof sys.VERSION + ' ' + typeof sys.REVISION", "string string"},
      {"crc32 check value", "sys.crc32(text('abc'))", "891568578"},
      {"crc32 signed", "sys.crc32(bytes(0))", "-771559539"},
      {"crc32 empty", "sys.crc32(new ArrayBuffer(0))", "0"},
      {"crc32 of a non-buffer", "sys.crc32('abc')", "0"},
      {"crc32 of a view", "sys.crc32(new Uint8Array([9, 97, 98, 99]).subarray(1))", "891568578"},
      {"md5 empty", "sys.md5(new ArrayBuffer(0))", "d41d8cd98f00b204e9800998ecf8427e"},
      {"md5 abc", "sys.md5(text('abc'))", "900150983cd24fb0d6963f7d28e17f72"},
      {"packed form", "list(sys.compress(new Uint8Array(100).fill(7).buffer)).split(' ').slice(0, 4).join(' ')",
       "0 0 0 100"},
      {"packed round trip",
       "list(sys.decompress(sys.compress(new Uint8Array(100).fill(7).buffer))) === new Array(100).fill(7).join(' ')",
       "true"},
      {"stored form", "list(sys.compress(bytes(5, 200, 17)))", "255 5 200 17"},
      {"stored form of a non-buffer", "list(sys.compress(12))", "255"},
      {"zlib header", "new Uint8Array(sys.compress(text('hello hello'), 'gzip'))[0]", "120"},
      {"gzip magic", "list(sys.compress(text('hello'), 'gz')).split(' ').slice(0, 2).join(' ')", "31 139"},
      {"gzip round trip", "sys.decode(sys.decompress(sys.compress(text('hello gz'), 'gz'), 'gz'))", "hello gz"},
      {"zlib round trip", "sys.decode(sys.decompress(sys.compress(text('hello z'), 'gzip'), 'gzip'))", "hello z"},
      {"cut stream keeps what came out",
       "(() => { const long = 'abcdefghij'.repeat(2000); const z = new Uint8Array(sys.compress(text(long), 'gzip'));"
       " const out = sys.decode(sys.decompress(z.slice(0, z.length - 8).buffer, 'gzip'));"
       " return out.length > 0 && long.startsWith(out); })()",
       "true"},
      {"garbage gives nothing", "sys.decompress(bytes(1, 2, 3, 4, 5), 'gz').byteLength", "0"},
      {"compact length lie", "sys.decompress(bytes(0, 0, 0, 50, 1, 65)).byteLength", "0"},
      {"base64", "sys.toBase64(text('hello'))", "aGVsbG8="},
      {"base64 back", "sys.decode(sys.fromBase64('aGVsbG8='))", "hello"},
  };
  run_cases(page, cases, std::size(cases));
}

TEST(system_module, ids_encodings_classes_and_values) {
  module_page page;
  ASSERT_TRUE(page.import("@vorlix", "sys"));
  (void)page.eval(byte_helpers);
  // Doubled backslashes leave the escape for the script to read. Sequential ids can be compared as
  // text because their first 16 characters are fixed-width upper-case hex. With a start index,
  // `unicode` answers an offset from that start: in the four-character text searched from 1, the
  // second Hebrew letter is at index 3, so the result is 2. The last two cases belong together,
  // since the import comes out null with the resolver that the case before it installs.
  const expression_case cases[] = {
      {"plain id", "/^[0-9A-Z]{4,28}$/.test(sys.uuid())", "true"},
      {"sequential ids increase",
       "(() => { const a = sys.uuid(true), b = sys.uuid(true); return /^[0-9A-F]{16}\\./.test(a) &&"
       " a.slice(0, 16) < b.slice(0, 16); })()",
       "true"},
      {"cyrillic", "list(sys.encode('\\u041f\\u0440\\u0438', 'windows-1251'))", "207 240 232"},
      {"encoding names ignore case", "list(sys.encode('A', 'UTF-8'))", "65"},
      {"unknown encoding", "sys.encode('x', 'no-such')", "throws: TypeError: unknown encoding"},
      {"system has no code page", "sys.decode(text('x'), 'system')", "throws: TypeError: unknown encoding"},
      {"decode of a non-buffer", "sys.decode(42)", ""},
      {"lone surrogate", "escape(sys.decode(sys.encode('a\\ud800b')))", "a%uFFFD%uFFFD%uFFFDb"},
      {"nul inside", "sys.decode(sys.encode('a\\0b')).length", "3"},
      {"rtl absent", "sys.unicode('rtl', 'abc')", "-1"},
      {"not-rtl", "sys.unicode('not-rtl', 'abc')", "0"},
      {"rtl found", "sys.unicode('rtl', 'ab\\u05d0c')", "2"},
      {"rtl from start", "sys.unicode('rtl', '\\u05d0ab\\u05d1', 1)", "2"},
      {"start at the end", "sys.unicode('ltr', 'abc', 3)", "-1"},
      {"unknown class", "sys.unicode('up', 'abc')", "-1"},
      {"value notation", "JSON.stringify(sys.parseValue('{a: 1, b: [true, \"x\"]}'))", "{\"a\":1,\"b\":[true,\"x\"]}"},
      {"malformed value", "typeof sys.parseValue('{a:')", "string"},
      {"resolver", "sys.setModuleUrlResolver(() => undefined)", "true"},
      {"unresolved import", "sys.import('./no-such-module.js')", "null"},
  };
  run_cases(page, cases, std::size(cases));
  (void)page.eval("sys.setModuleUrlResolver(undefined)");
}

TEST(system_module, device_pixels_and_queries) {
  module_page page;
  ASSERT_TRUE(page.import("@vorlix", "sys"));
  // At 144 dots per inch a dip is 1.5 device pixels, so 10 gives 15 and one inch gives 144. The
  // fraction is dropped, not rounded: 10.4 makes 15.6 and answers 15.
  page.view->set_resolution(144, 144);
  // Gives the selector cases a match: 'p' finds this element, and 'body, p' finds it and the body,
  // which makes two.
  auto p = html::element::create(html::tag_id("p", 1));
  page.body->append_child(p.ptr(), page.view.ptr());
  // A selector that doesn't parse gives an empty list, whereas a bad length or handler throws. The
  // last case also takes its 'ping' handler off again, and both calls answer the document.
  const expression_case cases[] = {
      {"dips", "sys.devicePixels(10)", "15"},
      {"vertical", "sys.devicePixels(10.4, 'height')", "15"},
      {"length text", "sys.devicePixels('1in')", "144"},
      {"not a length", "sys.devicePixels('blue')", "throws: TypeError: not a length"},
      {"first match", "sys.$('p').tagName", "P"},
      {"no match", "sys.$('table')", "null"},
      {"all matches", "sys.$$('body, p').length", "2"},
      {"bad selector", "sys.$$('p[').length", "0"},
      {"handler checked", "sys.on('click', 5)", "throws: TypeError: 5 is not an event handler"},
      {"subscribes on the document", "sys.on('ping', () => 0) === document && sys.off('ping') === document", "true"},
  };
  run_cases(page, cases, std::size(cases));
}

// Compiles real files, loaded through file URLs, and separates three outcomes: bytes, a syntax
// error and a file that can't be loaded.
TEST(system_module, compile_file) {
  const std::string dir = test_support::make_temp_folder("vorlix-compile");
  ASSERT_FALSE(dir.empty());
  // The assertion returns from this lambda alone, so the test carries on after a file that could
  // not be opened.
  auto write = [&](const char* name, const char* text) {
    FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(text, f);
    std::fclose(f);
  };
  write("dep.js", "export const x = 1;\n");
  // The comment comes before the import, so detection has to skip it to see a module. The same
  // file is used below with detection overruled by the `false` argument.
  write("mod.js", "// leading comment\nimport { x } from './dep.js';\nexport const y = x;\n");
  // A call of `import(...)` is legal in classic code and must not make the file a module.
  write("classic.js", "import('./dep.js').then(() => 1);\n");
  write("broken.js", "let = ;\n");
  module_page page;
  ASSERT_TRUE(page.import("@vorlix", "sys"));
  const std::string url = "file://" + dir + "/";
  EXPECT_EQ(page.eval("sys.compileFile('" + url + "mod.js').byteLength > 0"), "true");
  EXPECT_EQ(page.eval("sys.compileFile('" + url + "classic.js').byteLength > 0"), "true");
  // Forced classic, an import declaration fails to compile.
  EXPECT_EQ(page.eval("sys.compileFile('" + url + "mod.js', false)").rfind("throws: SyntaxError", 0), 0u);
  // `rfind` with position 0 tests for a prefix, which leaves the rest of the parser's message free
  // to change.
  EXPECT_EQ(page.eval("sys.compileFile('" + url + "broken.js')").rfind("throws: SyntaxError", 0), 0u);
  // This name was never written to the folder. A failed load is a TypeError carrying the full URL,
  // which tells it apart from source that doesn't compile.
  EXPECT_EQ(page.eval("sys.compileFile('" + url + "none.js')"),
            "throws: TypeError: could not load '" + url + "none.js'");
  // `rmdir` removes only an empty folder, so a file added to this test must be added to this list
  // too.
  for (const char* name : {"dep.js", "mod.js", "classic.js", "broken.js"}) std::remove((dir + "/" + name).c_str());
  rmdir(dir.c_str());
}

TEST(system_module, module_detection) {
  struct detection_case {
    const char* url;
    const char* source;
    bool module;
  };
  // The .mjs ending decides by itself, even for the source "1". For .js the first token after
  // comments or a #! line decides: `export` or an import declaration means module, with or without
  // a space after `import`. `import(`, `import.`, a longer word such as `importer` and empty
  // source stay classic.
  const detection_case cases[] = {
      {"a.mjs", "1", true},
      {"a.js", "export default 1", true},
      {"a.js", "/* c */ import x from 'y'", true},
      {"a.js", "import{x}from'y'", true},
      {"a.js", "import('y')", false},
      {"a.js", "import.meta", false},
      {"a.js", "importer()", false},
      {"a.js", "#!/bin/vorlix\nexport {}", true},
      {"a.js", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const tool::chars source = tool::chars::from_cstr(c.source);
    EXPECT_EQ(vjs::source_is_module(tool::chars::from_cstr(c.url),
                                    tool::bytes(reinterpret_cast<const uint8_t*>(source.start), source.size())),
              c.module);
  }
}

TEST(compact_bytes, unpacking_refuses_bad_lengths) {
  // The first four bytes claim 2147483647 bytes of output with two bytes of input behind them. The
  // answer must be empty.
  const uint8_t huge[] = {0x7F, 0xFF, 0xFF, 0xFF, 0x00, 0x41};
  EXPECT_EQ(vjs::unpack_bytes(tool::bytes(huge, 6)).length(), 0);
  const uint8_t short_stream[] = {0, 0, 0, 10, 0x00, 0x41};  // one literal byte for ten
  EXPECT_EQ(vjs::unpack_bytes(tool::bytes(short_stream, 6)).length(), 0);
  // Too short to hold the four-byte length, and the lead byte is not the stored mark 0xFF.
  const uint8_t three[] = {0, 0, 1};
  EXPECT_EQ(vjs::unpack_bytes(tool::bytes(three, 3)).length(), 0);
  // After the stored mark the rest is the data itself, so two bytes come out and no length is
  // read.
  const uint8_t stored[] = {0xFF, 1, 2};
  EXPECT_EQ(vjs::unpack_bytes(tool::bytes(stored, 3)).length(), 2);
  std::string text(5000, 'q');
  text += "tail";
  // `data` points into `text`, so it is taken after the append, which may move the characters;
  // `text` must stay unchanged while `data` is in use.
  const tool::bytes data(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
  const tool::array<uint8_t> packed = vjs::pack_bytes(data);
  // Stored, the 5004 bytes would take 5005, so this bound shows that the long run really was
  // packed. The differing tail checks that bytes after the run survive as well.
  EXPECT_LT(packed.length(), 100);
  const tool::array<uint8_t> back = vjs::unpack_bytes(packed);
  // The unpacked bytes have no terminating nul to rely on, so the string is built with an explicit
  // length.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.begin()), size_t(back.length())), text);
}

}  // namespace
