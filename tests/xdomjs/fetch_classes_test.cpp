/*
 * Runs snippets of script in a page and compares the text of each result, to pin down how Request,
 * Response and fetch behave. Where a promise is involved, the script stores its outcome in a
 * global var and returns at once; the test then drains or pumps the page and reads that var with a
 * second eval. Other tests start from the native side: they create an html::request, wrap it for
 * script, and then examine the same record through both the script object and the C++ fields.
 */
#include "xdomjs/fetch_classes.h"

#include <gtest/gtest.h>

#include "html/behavior/behavior.h"
#include "tests/xdomjs/script_page.h"
#include "tests/xdomjs/script_view.h"
#include "tests/html/behavior/installed_behaviors.h"

namespace {

using xdomjs_test::script_page;

TEST(fetch_classes, request_objects) {
  script_page page;
  struct eval_case {
    const char* source;
    const char* expected;
  };
  // Building a Request from another one shares the record, so giving b the method 'post' makes a
  // answer POST as well. The headers case shows that writing to the object returned by headers
  // does not reach the record: A still reads 1. The long name is 2 + 80 = 82 characters and must
  // come back uncut. In the Response case the assignment never happens, so made keeps 'none' until
  // the catch appends the error name.
  const eval_case cases[] = {
      {"new Request('a/b.json').url", "file:///app/a/b.json"},
      {"new Request('http://h:1/x').method", "GET"},
      {"Object.prototype.toString.call(new Request('http://h:1/x'))", "[object Request(http://h:1/x)]"},
      {"new Request('http://h:1/x', {cache: 'no-store'}).cache", "true"},
      {"new Request('http://h:1/x', {cache: 'no-cache'}).cache", "false"},
      {"new Request('http://h:1/x', {cache: 'reload'}).cache", "false"},
      {"let r = new Request('http://h:1/x'); r.cache = 0; r.cache", "false"},
      {"let a = new Request('http://h:1/x'); let b = new Request(a, {method: 'post'}); a.method + b.method",
       "POSTPOST"},
      // init without a method resets the shared record's method.
      {"let c = new Request('http://h:1/x', {method: 'put'}); new Request(c, {}); c.method", "GET"},
      {"JSON.stringify(new Request('http://h:1/x', {headers: {A: 1, 'X-B': 'two'}}).headers)",
       "{\"A\":\"1\",\"X-B\":\"two\"}"},
      {"let d = new Request('http://h:1/x', {headers: {A: 1}}); d.headers.A = 'changed'; d.headers.A", "1"},
      {"Object.keys(new Request('http://h:1/x', {headers: {['X-' + 'n'.repeat(80)]: 1}}).headers)[0].length", "82"},
      {"let e = new Request('http://h:1/x'); e.context + '/' + e.destination", "data/data"},
      {"new Request('http://h:1/x').progress(5)", "false"},
      {"new Request('http://h:1/x').progress(() => 1)", "true"},
      {"new Request(5)", "throws: TypeError: wrong input"},
      {"new Request('http://h:1/x', {headers: 5})", "throws: TypeError: not an object"},
      {"new Request('http://h:1/x', {body: 5})", "throws: TypeError: unsupported request body type"},
      {"new Request('http://h:1/x', {body: null})", "throws: TypeError: unsupported request body type"},
      {"Request('http://h:1/x')", "throws: TypeError: must be called with new"},
      {"fetch(5)", "throws: TypeError: url or request expected"},
      {"let made = 'none'; try { made = new Response(); } catch (e) { made += ' ' + e.name } made", "none TypeError"},
      {"fetch.length + Request.length + Response.length", "6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    // The braces make a block of each source, so its let names end with the case and one page can
    // run the whole table. The block's value is that of its last expression; a thrown error comes
    // back as text beginning with "throws: ".
    EXPECT_EQ(page.eval(std::string("{") + c.source + "}"), c.expected);
  }
}

TEST(fetch_classes, responses_of_local_urls) {
  script_page page;
  EXPECT_EQ(page.eval(R"(
    var seen = [];
    fetch('data:application/json,%7B%22a%22%3A%5B1%2C2%5D%7D', {cache: 'no-store'}).then(r => {
      const j = r.json();  // not a promise
      seen.push(r.ok, r.status, j.a[1], r.mimeType, r.aborted, r.redirected, r.blob(), r.formData(),
                r.request.url.slice(0, 5), r.arrayBuffer().byteLength);
    }, e => seen.push('rejected'));
    'started')"),
            "started");
  page.drain();
  // The body decodes to {"a":[1,2]}, which is 11 bytes and has 2 at index 1. The two empty places
  // are blob() and formData(), whose null or undefined results join as nothing.
  EXPECT_EQ(page.eval("seen.join(',')"), "true,200,2,application/json,false,false,,,data:,11");
  // The synchronous form answers a Response itself.
  EXPECT_EQ(page.eval("fetch('data:text/plain,h%C3%A9', {sync: true}).text()"), "h\xC3\xA9");
  // A missing file is an answer too (status outside 100-599 rejects).
  EXPECT_EQ(page.eval(R"(
    var missing = '';
    fetch('file:///no/such/file.json').then(r => missing = 'resolved', r => missing = 'rejected ' + r.ok);
    'ok')"),
            "ok");
  page.drain();
  // The rejection handler receives an object with an ok field, so a caller can examine a failed
  // answer in the same way as a good one.
  EXPECT_EQ(page.eval("missing"), "rejected false");
}

TEST(fetch_classes, mime_type_is_guessed_from_the_url) {
  script_page page;
  // The record gets no MIME type of its own, so .json in the path is the clue, and the query after
  // it must not get in the way. The guess is also written back to the native record.
  tool::handle<html::request> rq = html::request::create(tool::wchars::from_cstr(u"http://h:1/list.json?x=1"), 5);
  rq->status = 200;
  rq->succeeded = true;
  vjs::hvalue response = vjs::hvalue::adopt(vjs::new_response_object(page.ctx(), rq.ptr()));
  (void)vjs::set_property_named(page.ctx(), page.ctx()->global_object, "resp", response.retained());
  EXPECT_EQ(page.eval("resp.mimeType"), "application/json");
  EXPECT_EQ(std::string(rq->mime_type.c_str()), "application/json");
  // With no data received, text() gives an empty string, but json() has to throw because empty
  // text is not valid JSON.
  EXPECT_EQ(page.eval("resp.text()"), "");
  EXPECT_EQ(page.eval("try { resp.json() } catch (e) { e.name }"), "SyntaxError");
}

TEST(fetch_classes, abort_rejects_with_an_aborted_response) {
  script_page page;
  // The abort comes in the same script as the fetch, before any handler can run. No reply has
  // arrived by then, so the status stays 0 and aborted tells this case from other failures.
  EXPECT_EQ(page.eval(R"(
    var outcome = '';
    var rq = new Request('http://127.0.0.1:9/x');
    fetch(rq).then(r => outcome = 'resolved', r => outcome = 'rejected ' + r.aborted + ' ' + r.status);
    rq.abort() instanceof Request)"),
            "true");
  // Promise jobs may be waiting on either side of the pump, hence a drain before and after it;
  // outcome is read last.
  page.drain();
  page.view->pump();
  page.drain();
  EXPECT_EQ(page.eval("outcome"), "rejected true 0");
}

TEST(fetch_classes, fulfill_and_reject_complete_the_record) {
  script_page page;
  struct end_case {
    const char* call;
    int32_t status;
    bool ok;
    const char* data;
    const char* mime;
  };
  // Arguments of the wrong type fall back instead of throwing: fulfill uses status 200 with empty
  // data and type, reject uses 403. The subarray case starts at index 1 of its buffer, so the
  // view's offset must be respected for the data to be "hi" without the leading byte.
  const end_case cases[] = {
      {"fulfill(new Uint8Array([104, 105]), 'text/plain')", 200, true, "hi", "text/plain"},
      {"fulfill(new Uint8Array([1, 104, 105]).subarray(1), 'a/b', 201)", 201, true, "hi", "a/b"},
      {"fulfill('not bytes', 5, null)", 200, true, "", ""},
      {"reject()", 403, false, "", ""},
      {"reject(500)", 500, false, "", ""},
      {"reject('x')", 403, false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    // Completion is written into the record, so every case needs a fresh one; the global rq is
    // replaced along with it.
    tool::handle<html::request> rq = html::request::create(tool::wchars::from_cstr(u"http://127.0.0.1:9/a"), 5);
    vjs::hvalue wrapper = vjs::hvalue::adopt(vjs::new_request_object(page.ctx(), rq.ptr()));
    (void)vjs::set_property_named(page.ctx(), page.ctx()->global_object, "rq", wrapper.retained());
    EXPECT_EQ(page.eval(std::string("rq.") + c.call + " instanceof Request"), "true");
    EXPECT_EQ(rq->status, c.status);
    EXPECT_EQ(rq->succeeded, c.ok);
    EXPECT_EQ(std::string(rq->data.begin(), rq->data.end()), c.data);
    EXPECT_EQ(std::string(rq->mime_type.c_str()), c.mime);
  }
}

TEST(fetch_classes, the_window_hears_of_every_response) {
  xdomjs_test::script_view page("<html><body></body></html>");
  EXPECT_EQ(page.eval(R"(
    var heard = [];
    Window.this.onrequestresponse = function(r) { heard.push(r.status + ' ' + r.url.slice(0, 10) + ' ' + (this === Window.this)); };
    fetch('data:text/plain,x');
    'ok')"),
            "ok");
  (void)page.view->pump();
  // The first ten characters of the URL are "data:text/". A second notification would add a comma
  // and another entry, so this also checks that the handler ran once.
  EXPECT_EQ(page.eval("heard.join()"), "200 data:text/ true");
}

TEST(fetch_classes, a_frame_tells_its_onrequest_of_its_document_request) {
  // Declared before the page, so it is constructed first and destroyed after the page.
  widget_test::installed_behaviors behaviors;
  xdomjs_test::script_view page("<html><body><iframe#f></iframe><p#plain></p></body></html>");
  // The handler is in place before src is set, because setting src is what leads to the document
  // request it must hear of.
  EXPECT_EQ(page.eval(R"(
    var heard = [], f = document.$('#f');
    f.onrequest = function(r) { heard.push(r.url + ' ' + (this === f) + ' ' + (r instanceof Request)); };
    f.setAttribute('src', 'data:text/html,<p>x</p>');
    'ok')"),
            "ok");
  (void)page.view->pump();
  EXPECT_EQ(page.eval("heard.join()"), "data:text/html,<p>x</p> true true");
}

}  // namespace
