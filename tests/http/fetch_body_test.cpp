// Request bodies that hold a File of the "@sys" file system: the body goes
// out as multipart/form-data, a part per field in key order, to the local
// test server, which echoes what it received.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/http/installed_http.h"
#include "tests/http/server_process.h"
#include "tests/xdomjs/script_view.h"
#include "tool/async_dispatch.h"
#include "xdomjs/host/thread_runtime.h"
#include "xdomjs/uv/sys.h"

namespace {

// The body mixes a string, an undefined value, two files and a number. Of these five fields three
// become parts: a, doc and n.
TEST(fetch_body, file_fields_make_a_multipart_body) {
  http_test::installed_http network;
  vjs::install_sys_module();
  // The module and its file feature are set up before the page exists, because the page's script
  // imports '@sys' and opens files right away.
  vjs::sys::feature_mask = 1;  // files
  http_test::server_process server;
  const std::string folder = http_test::certificate_dir();  // a scratch folder of the run
  ASSERT_FALSE(folder.empty());
  const std::string kept = folder + "/note.txt", gone = folder + "/gone.bin";
  std::ofstream(kept) << "file text";
  std::ofstream(gone) << "x";
  {
    // The inner block ends the page's life before the feature mask is cleared and the kept file is
    // deleted.
    xdomjs_test::script_view page(xdomjs_test::page(""));
    // The second File's path is removed after opening: its part is left out.
    EXPECT_EQ(page.eval("var out; import('@sys').then(async ({fs}) => {"
                        "  const note = await fs.open('" + kept + "', 'r'), lost = await fs.open('" + gone + "', 'r');"
                        "  fs.$unlink('" + gone + "');"
                        "  const r = await fetch('" + server.url("/echo") + "', {method: 'POST',"
                        "    body: {a: 'one', skip: undefined, doc: note, lost, n: 2}});"
                        "  out = r.json();"
                        "}).catch(e => out = 'failed: ' + e); 'started'"),
              "started");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The script finishes asynchronously, so the loop has to drive script jobs, the dispatcher and
    // the view by hand until "out" is set. A failure also sets it, to a text starting with
    // "failed: ", and the deadline ends a wait that gets no result.
    while (page.eval("out === undefined") == "true" && std::chrono::steady_clock::now() < deadline) {
      vjs::thread_runtime::current().run_pending_jobs();
      (void)page.view->dispatcher->process();
      (void)page.view->pump();
    }
    const std::string type = page.eval("out.headers['Content-Type']");
    const std::string prefix = "multipart/form-data; boundary=----------vorlix-";
    ASSERT_EQ(type.substr(0, prefix.size()), prefix) << page.eval("String(out)");
    // A delimiter line is the header's boundary value with two more dashes in front; the closing
    // one also has two dashes behind it.
    const std::string boundary = "--" + type.substr(type.find('=') + 1);
    const std::string expected = boundary + "\r\nContent-Disposition: form-data; name=\"a\"\r\n"
                                 "Content-Type: text/plain; charset=utf-8\r\n\r\none\r\n" +
                                 boundary + "\r\nContent-Disposition: form-data; name=\"doc\"; filename=\"note.txt\"\r\n"
                                 "Content-Type: text/plain\r\n\r\nfile text\r\n" +
                                 boundary + "\r\nContent-Disposition: form-data; name=\"n\"\r\n"
                                 "Content-Type: text/plain; charset=utf-8\r\n\r\n2\r\n" +
                                 boundary + "--\r\n\r\n";
    EXPECT_EQ(page.eval("out.body"), expected);
  }
  // The mask is shared by the whole process, so it goes back to 0 for the tests that follow.
  vjs::sys::feature_mask = 0;
  std::remove(kept.c_str());
}

}  // namespace
