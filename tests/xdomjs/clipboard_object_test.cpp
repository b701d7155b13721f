// The Clipboard object over the process clipboard: formats written at once,
// read back by name, and the odd values each format meets.
#include <gtest/gtest.h>

#include <string>

#include "html/dom/clipboard.h"
#include "tests/xdomjs/script_page.h"

namespace {

using xdomjs_test::script_page;

// The steps share one page and one clipboard and depend on their order: a read checks what an
// earlier step wrote. Each write replaces the whole content, so after {link: 5}, which yields no
// usable link, has('link') is false although the step before had stored one.
TEST(clipboard_object, round_trips) {
  script_page page;
  const std::pair<const char*, const char*> steps[] = {
      {"Clipboard.writeText('hello')", "true"},
      {"Clipboard.readText()", "hello"},
      {"Clipboard.has('text') + ' ' + Clipboard.has('image')", "true false"},
      {"Clipboard.write({text: 't', html: '<b>x</b>'})", "true"},
      {"const r = Clipboard.read(); Object.getPrototypeOf(r) === null && r.text + ' ' + r.html", "t <b>x</b>"},
      {"Clipboard.write({link: 'https://example/'}); const l = Clipboard.read().link; l.caption + '|' + l.url",
       "|https://example/"},
      {"Clipboard.write({link: {caption: 'c', url: 'u'}}); JSON.stringify(Clipboard.read().link)",
       "{\"caption\":\"c\",\"url\":\"u\"}"},
      {"Clipboard.write({link: 5}); Clipboard.has('link')", "false"},
      {"Clipboard.write({file: []}); Clipboard.has('file')", "false"},
      {"Clipboard.write({file: ['/a', '/b']}); Clipboard.read().file.join()", "/a,/b"},
      {"Clipboard.write({file: '/c'}); Clipboard.read().file.join()", "/c"},
      {"Clipboard.write({json: {a: [1, 2]}}); Clipboard.read().json.a[1]", "2"},
      {"Clipboard.write({json: () => 1}); Clipboard.has('json')", "false"},
      {"Clipboard.write(5)", "true"},
      {"Object.keys(Clipboard.read()).length + ' ' + Clipboard.readText()", "0 undefined"},
      {"Clipboard.write({text: 'a', unknown: 1, Text: 'b'}); Object.keys(Clipboard.read()).join()", "text"},
      {"Clipboard.write({html: {}})", "throws: TypeError: Element expected"},
      {"Clipboard.write({html: document.body}); Clipboard.read().html", "<body></body>"},
      {"Clipboard.writeText('a\\u0000b'); Clipboard.readText().length", "3"},
      {"Clipboard.writeText(); Clipboard.readText()", ""},
      {"typeof Graphics.Image", "function"},
      {"const pic = new Graphics.Image(4, 3, g => 0); Clipboard.write({image: pic, text: 'x'}); "
       "const back = Clipboard.read().image; [back instanceof Graphics.Image, back.width, back.height].join()",
       "true,4,3"},
      {"Clipboard.write({image: 'not an image'}); Clipboard.has('image')", "false"},
  };
  // All steps share one expectation, so the trace is what names the script that failed.
  for (const auto& [call, expected] : steps) {
    SCOPED_TRACE(call);
    EXPECT_EQ(page.eval(call), expected);
  }
  // The clipboard belongs to the process and outlives the page; emptying it keeps this test's
  // content out of later tests.
  html::clipboard::empty();
}

// Checks both directions across the border: text put by native code is read by the script, then
// the script's text is read back natively.
TEST(clipboard_object, sees_what_the_editors_put) {
  script_page page;
  // An assertion rather than an expectation, since the read below means nothing if the text was
  // not stored.
  ASSERT_TRUE(html::clipboard::put_text(u"from an editor"));
  EXPECT_EQ(page.eval("Clipboard.readText()"), "from an editor");
  (void)page.eval("Clipboard.write({text: 'from a script', json: 1})");
  EXPECT_STREQ(tool::to_utf8(html::clipboard::get_text().chars()).c_str(), "from a script");
  // A bare number is accepted as json, unlike the function in the test above, which left no json
  // format behind.
  EXPECT_TRUE(html::clipboard::has_formats(html::clipboard::FORMAT_TEXT | html::clipboard::FORMAT_JSON));
  html::clipboard::empty();
  // Zero means no format flag is left, so emptying removes the json along with the text.
  EXPECT_EQ(html::clipboard::available_formats(), 0u);
}

}  // namespace
