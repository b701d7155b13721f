// Zip and ZipItem: opening, items by name and index, iteration, damaged and
// encrypted archives, and mounting for loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/tool/zip_tool_archive.h"
#include "tests/xdomjs/zip_fixture.h"

namespace {

using xdomjs_test::eval_case;
using xdomjs_test::make_zip;
using xdomjs_test::script_page;
using xdomjs_test::set_global_bytes;

// The items' paths, and a helper reading an item's data as text.
constexpr const char* helpers =
    "globalThis.paths = z => [...z].map(i => i.path).join();"
    "globalThis.text = i => String.fromCharCode(...new Uint8Array(i.data));";

// Writes the bytes to the system temp directory and returns the path; the caller removes the file.
// The process id in the name keeps test processes running at once from overwriting each other's
// files. The stream is a temporary, so it is flushed and closed before the path is returned, and
// binary mode keeps line-ending bytes unchanged.
std::string temp_file(const std::string& name, const std::string& content) {
  const std::string path = (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_" + name)).string();
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

TEST(zip_class, opening_and_refusals) {
  script_page page;
  const std::string empty = temp_file("empty.zip", "");
  // Ten bytes: a local file header signature and too little after it to be an entry. The digits
  // sit in a second literal because a hex escape takes in every hex digit that follows, so
  // "\x04123456" would be read as one escape.
  const std::string short_file = temp_file("short.zip", std::string("PK\x03\x04", 4) + "123456");
  // Copies by iterator range, so zero bytes inside the archive survive the change to std::string.
  const std::string good = temp_file("good.zip", [] {
    auto b = make_zip({{"a.txt", "A"}});
    return std::string(b.begin(), b.end());
  }());
  // An end-of-directory signature followed by only 8 zero bytes. The full record takes at least
  // 22, so a correct signature alone must not be enough to open as an empty archive.
  set_global_bytes(page, "pk56", {0x50, 0x4B, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0});
  (void)page.eval(helpers);
  // Each row is a script and the text it must yield; a thrown error comes back as "throws: " plus
  // its message, so refusals and results share one table. The rows are std::string, not literals,
  // because the temp paths are spliced in at run time.
  const std::string cases[][2] = {
      {"Zip.openFile('" + empty + "')", "throws: TypeError: reading file"},
      {"Zip.openFile('/no/such/file.zip')", "throws: TypeError: reading file"},
      {"Zip.openFile('" + short_file + "')", "throws: TypeError: not a zip"},
      {"Zip.openData(pk56)", "throws: TypeError: not a zip"},
      {"Zip.openData()", "throws: TypeError: not a zip"},
      {"Zip.openData('PK')", "throws: TypeError: not a zip"},
      {"paths(Zip.openFile('" + good + "'))", "a.txt"},
      {"paths(Zip.openFile('file://" + good + "'))", "a.txt"},
      {"Zip.open === Zip.openData", "true"},
      {"Zip.Item === Object.getPrototypeOf(Zip.openFile('" + good + "').item(0)).constructor", "true"},
      {"typeof ZipItem", "undefined"},
      {"new Zip().length + ' ' + new Zip.Item().isFile + ' ' + new Zip.Item().path.length", "0 true 0"},
      {"Object.prototype.toString.call(new Zip()) + Object.prototype.toString.call(new Zip.Item())",
       "[object Zip][object ZipItem]"},
      {"Object.getOwnPropertyDescriptor(Zip.prototype, 'length').get.call({})", "throws: TypeError: Zip was deleted"},
      {"Object.getOwnPropertyDescriptor(Zip.Item.prototype, 'data').get.call(new Zip())",
       "throws: TypeError: ZipItem was deleted"},
      {"Zip.prototype.mountTo.call(1)", "throws: TypeError: Zip was deleted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    EXPECT_EQ(page.eval(c[0]), c[1]);
  }
  // Removed only after the loop, since several rows open good.zip again by path. The loop uses
  // EXPECT, which does not return on failure, so this cleanup still runs.
  for (const auto& p : {empty, short_file, good}) std::remove(p.c_str());
}

TEST(zip_class, items_by_name_index_and_iteration) {
  script_page page;
  // The duplicate's content must not replace the first; typed arrays give
  // their own byte range.
  const auto zip = make_zip({{"a/", ""},
                             {"a/b.txt", "first"},
                             {"a/b.txt", "second"},
                             {"\xC3\xBC.txt", "u", 0}});
  set_global_bytes(page, "bytes", zip);
  (void)page.eval(helpers);
  (void)page.eval("globalThis.z = Zip.openData(new Uint8Array(bytes));");
  // Four entries went in but three items are expected, as the repeated a/b.txt is dropped. The
  // decoded name counts 5 UTF-16 units, though it takes 6 bytes in UTF-8. In the iterator row,
  // done is undefined while items remain and join() prints that as nothing: "a/", two blanks for
  // items two and three, then true twice, showing that an exhausted iterator stays exhausted.
  const eval_case cases[] = {
      {"count and order", "z.length + ' ' + paths(z)", "3 a/,a/b.txt,\xC3\xBC.txt"},
      {"directory", "[z.item(0).isDir, z.item(0).isFile, z.item(0).data.byteLength].join()", "true,false,0"},
      {"by name equals by index", "z.item('a/').path === z.item(0).path", "true"},
      {"first of equal names wins", "text(z.item('a/b.txt'))", "first"},
      {"decoded name", "z.item(2).path.length", "5"},
      {"negative index", "z.item(-1)", "throws: RangeError: out of range"},
      {"index past the end", "z.item(3)", "throws: RangeError: out of range"},
      {"unknown name", "z.item('nope')", "throws: RangeError: out of range"},
      {"null", "z.item(null)", "throws: TypeError: name or index"},
      {"fraction", "z.item(1.5)", "throws: TypeError: name or index"},
      {"missing", "z.item()", "throws: TypeError: name or index"},
      {"iterator steps", "var it = z[Symbol.iterator](); [it.next().value.path, it.next().done, it.next().done, "
                         "it.next().done, it.next().done].join()",
       "a/,,,true,true"},
      {"item outlives its zip", "var i = z.item(1); z = null; text(i)", "first"},
  };
  // The last row sets z to null, so new rows that read z belong above it.
  xdomjs_test::expect_evals(page, cases);
}

TEST(zip_class, damaged_archives_keep_the_items_before_the_fault_encrypted_ones_need_their_password) {
  script_page page;
  auto damaged = make_zip({{"ok.txt", "good"}, {"bad.txt", "payload-to-corrupt", 0}, {"after.txt", "x"}});
  // The search finds the payload only if the entry holds it uncompressed, which is what the 0
  // given for bad.txt has to ensure.
  const std::string needle = "payload-to-corrupt";
  const auto at = std::search(damaged.begin(), damaged.end(), needle.begin(), needle.end());
  // Must be an ASSERT: going on with the end iterator would write past the buffer.
  ASSERT_NE(at, damaged.end());
  *at ^= 0x20;  // the stored CRC no longer matches
  set_global_bytes(page, "damaged", damaged);
  const std::vector<uint8_t> locked =
      test_archives::zip_tool_archive({{"open.txt", "o"}, {"secret.txt", "hidden"}, {"tail.txt", "t"}}, "-P pw");
  set_global_bytes(page, "locked", locked);
  set_global_bytes(page, "plain", make_zip({{"a.txt", "a"}, {"b.txt", "b"}}));
  (void)page.eval(helpers);
  // after.txt is intact, yet it is missing from the expected list: reading ends at the first bad
  // entry and does not resume behind it.
  const eval_case cases[] = {
      {"crc mismatch", "paths(Zip.openData(damaged))", "ok.txt"},
      {"password with plain entries", "paths(Zip.openData(plain, 'pw'))", "a.txt,b.txt"},
  };
  xdomjs_test::expect_evals(page, cases);
  // Skipping returns from the test, so this check stands after the cases that need no external
  // tool.
  if (locked.empty()) GTEST_SKIP() << "no Info-ZIP tool to write encrypted entries";
  const eval_case encrypted[] = {
      {"right password", "var z = Zip.openData(locked, 'pw'); paths(z) + ' ' + text(z.item('secret.txt'))",
       "open.txt,secret.txt,tail.txt hidden"},
      {"no password", "paths(Zip.openData(locked))", "throws: TypeError: password required"},
      {"empty password", "paths(Zip.openData(locked, ''))", "throws: TypeError: password required"},
  };
  xdomjs_test::expect_evals(page, encrypted);
  // An entry's header holds one check byte of the password (random with
  // each archive), so one wrong password in 256 passes it: the entry then
  // fails its checksum and the archive reads as damaged at it, never as
  // opened. Of three wrong passwords at least one fails the check.
  int refused = 0;
  for (const char* wrong : {"nope", "wrong", "guess"}) {
    const std::string got = page.eval("paths(Zip.openData(locked, '" + std::string(wrong) + "'))");
    if (got == "throws: TypeError: wrong password") {
      ++refused;
    } else {
      EXPECT_EQ(got, "open.txt") << wrong;
    }
  }
  // Guards against the loop passing on damaged reads alone. At one chance in 256 each, three
  // independent passwords would all get past the check byte about once in 16.7 million archives.
  EXPECT_GT(refused, 0);
}

TEST(zip_class, mounting_answers_loads_under_the_prefix_only) {
  script_page page;
  set_global_bytes(page, "bytes", make_zip({{"a/", ""}, {"a/b.txt", "bee"}, {"../escape.txt", "no"}}));
  // The mounting rows must precede the fetches that rely on them. One prefix is given without a
  // trailing slash and one with it, and both must serve a/b.txt. No script variable keeps either
  // Zip, so serving cannot depend on one. A directory item is listed in the archive but has no
  // content to load, hence 404.
  const eval_case cases[] = {
      {"mount on the document", "Zip.openData(bytes).mountTo('zip://x')", "true"},
      {"file", "var r = fetch('zip://x/a/b.txt', {sync: true}); r.status + ' ' + r.text()", "200 bee"},
      {"directory item", "fetch('zip://x/a/', {sync: true}).status", "404"},
      {"unknown item", "fetch('zip://x/zz', {sync: true}).status", "404"},
      {"outside the prefix", "fetch('zip://y/a/b.txt', {sync: true}).status", "404"},
      {"global mount", "Zip.openData(bytes).mountTo('zip://g/', 'global')", "true"},
      {"served by the view", "fetch('zip://g/a/b.txt', {sync: true}).text()", "bee"},
  };
  xdomjs_test::expect_evals(page, cases);
  // Entry names are keys only: a dotted URL resolves lexically and never
  // leaves the prefix or reaches the file system.
  tool::array<uint8_t> out;
  // Asks the document and the view directly, without fetch, to show which of them holds each
  // mount; the 3 bytes are "bee".
  EXPECT_TRUE(page.doc->serve_mounted(u"zip://x/a/b.txt", out));
  EXPECT_EQ(out.length(), 3);
  EXPECT_TRUE(page.view->serve_mounted(u"zip://g/a/b.txt", out));
  EXPECT_FALSE(page.view->serve_mounted(u"zip://x/a/b.txt", out));  // document mounts stay the document's
  EXPECT_EQ(page.eval("fetch('zip://x/../../etc/passwd', {sync: true}).status"), "404");
}

// Without a page, opening still works, but mountTo reports false instead of throwing.
TEST(zip_class, bootstrap_context_opens_but_cannot_mount) {
  tool::handle<vjs::bootstrap_context> c = vjs::bootstrap_context::create();
  vjs::xcontext x(c->ctx);
  const auto zip = make_zip({{"a.txt", "A"}});
  const vjs::script_value buffer = vjs::bytes_to_js(c->ctx, tool::bytes(zip.data(), int32_t(zip.size())));
  ASSERT_GE(vjs::set_property_named(c->ctx, c->ctx->global_object, "bytes", buffer), 0);
  const std::string source = "Zip.openData(bytes).mountTo('zip://b')";
  vjs::hvalue r = x.eval(vjs::value_undefined, tool::chars(source.c_str(), int32_t(source.size())), "<test>");
  EXPECT_STREQ(vjs::js_to_string(c->ctx, r.get()).c_str(), "false");
  // Drops the result while its context is still alive; a script value must not outlast the
  // shutdown below.
  r = vjs::hvalue();
  c->shut_down();
}

}  // namespace
