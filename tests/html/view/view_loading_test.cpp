/*
 * Checks where a request's bytes come from and how its result is reported. The fixture writes a
 * page and a ZIP site to a temporary folder, and its load helper runs one request through
 * load_by_scheme, keeping the returned answer beside the request. Around the local schemes the
 * tests place the other sources that may serve first: the host callback, mounts, aliases and
 * widgets on the requester's chain. Network requests are started without a client, so they fail,
 * and pump delivers their completion.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "html/css/master_style.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/request.h"
#include "html/dom/ui_state.h"
#include "html/view/test_view.h"
#include "tool/cabinet.h"
#include "tool/utf8.h"

namespace {

namespace fs = std::filesystem;

struct zip_entry {
  std::string name;
  std::string data;
};

// Writes the entries in the given order and returns the path as a string. Failures are reported as
// test expectations, so the caller gets the path even when the archive could not be written.
std::string make_zip(const fs::path& path, const std::vector<zip_entry>& entries) {
  zipFile zf = zipOpen(path.string().c_str(), APPEND_STATUS_CREATE);
  EXPECT_NE(zf, nullptr);
  for (const auto& e : entries) {
    zip_fileinfo info{};
    EXPECT_EQ(zipOpenNewFileInZip(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION),
              ZIP_OK);
    // An entry without data is still opened and closed, so it ends up in the archive with length
    // zero.
    if (!e.data.empty()) {
      EXPECT_EQ(zipWriteInFileInZip(zf, e.data.data(), unsigned(e.data.size())), ZIP_OK);
    }
    zipCloseFileInZip(zf);
  }
  // Closing writes the central directory at the end of the file; until then the archive cannot be
  // read.
  zipClose(zf, nullptr);
  return path.string();
}

// The stream is a temporary, so it is flushed and closed when the statement ends and the file can
// be loaded right after the call. Binary mode keeps the bytes unchanged.
void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string text_of(const tool::array<uint8_t>& data) { return std::string(data.begin(), data.end()); }

std::u16string wide(const std::string& s) {
  tool::ustring u = tool::from_utf8(tool::chars(s.c_str(), int32_t(s.size())));
  return std::u16string(u.c_str(), size_t(u.length()));
}

tool::wchars w(const std::u16string& s) { return tool::wchars(s.data(), int32_t(s.size())); }

// A folder of fixture files: a page and a ZIP site.
class loading : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir = fs::temp_directory_path() / ("view_loading_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    write_file(dir / "page.htm", "<html><body><p>hi</p></body></html>");
    // Both main.htm and index.html are present so that a test can tell which default name wins.
    zip = make_zip(dir / "site.zip", {{"main.htm", "main"}, {"index.html", "index"}, {"css/a.css", "p{}"}});
    v = html::test_view::create();
  }
  void TearDown() override {
    v->shutdown();
    fs::remove_all(dir);
  }
  std::string file_url(const std::string& name) const { return "file://" + (dir / name).string(); }

  // Leaves the result of load_by_scheme in the answer member, which the next load overwrites, so
  // check it before loading again. The request has no requester, so no document or element
  // restricts it.
  tool::handle<html::request> load(const std::string& url, int32_t type = 0) {
    tool::handle<html::request> rq = html::request::create(w(wide(url)), type);
    answer = v->load_by_scheme(rq.ptr());
    return rq;
  }

  fs::path dir;
  std::string zip;
  tool::handle<html::test_view> v;
  bool answer = false;
};

TEST_F(loading, local_schemes_and_statuses) {
  struct url_case {
    const char* name;
    std::string url;
    bool answer;
    int32_t status;
    bool succeeded;
    const char* data;
    const char* mime;
  };
  // The answer tells whether the request was dealt with on the spot, not whether it succeeded: a
  // missing file answers true with the system error as its status. Data URLs are decoded on the
  // way, so "a%20b" arrives as "a b" and the base64 text "YWI=" as "ab". One without a comma
  // succeeds with no data and no type.
  const url_case cases[] = {
      {"file", file_url("page.htm"), true, 200, true, "<html><body><p>hi</p></body></html>", ""},
      {"missing file", file_url("nope.htm"), true, ENOENT, false, "", ""},
      {"res is never served", "res:icon.png", true, 404, false, "", ""},
      {"data text", "data:text/plain,a%20b", true, 200, true, "a b", "text/plain"},
      {"data base64", "data:text/plain;base64,YWI=", true, 200, true, "ab", "text/plain"},
      {"data without comma", "data:text/plain", true, 200, true, "", ""},
      {"unknown scheme", "gopher:x", true, 404, false, "", ""},
      {"engine archive miss", "vorlix:no-such-item", true, 404, false, "", ""},
      // Handed to the network: without a client it fails at once (-1); the
      // completion still comes through the pump.
      {"network is left to the pump", "http://example.com:8080/a.htm", false, -1, false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tool::handle<html::request> rq = load(c.url);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(rq->status, c.status);
    EXPECT_EQ(rq->succeeded, c.succeeded);
    EXPECT_EQ(text_of(rq->data), c.data);
    EXPECT_EQ(std::string(rq->mime_type.c_str()), c.mime);
  }
}

TEST_F(loading, missing_file_prints_the_diagnostic) {
  std::string seen;
  struct sink : html::view_debug_output {
    std::string* out;
    explicit sink(std::string* o) : out(o) {}
    void output(int32_t, int32_t, const char16_t* text, int32_t length) override {
      // Narrowing each unit to char is enough for the ASCII text the test looks for.
      for (int32_t i = 0; i < length; ++i) *out += char(text[i]);
    }
  };
  v->set_debug_sink(new sink(&seen));
  tool::handle<html::request> rq = load(file_url("nope.htm"));
  // A failed file load is still a completed one.
  EXPECT_EQ(rq->done.load(), 1);
  std::string expected =
      "failed to load \"" + (dir / "nope.htm").string() + "\" file, error=" + std::to_string(ENOENT) + "\n";
  // Searches instead of comparing the whole text, so other output around the message does not
  // matter.
  EXPECT_NE(seen.find(expected), std::string::npos) << seen;
}

TEST_F(loading, zip_site_mounts_and_serves_entries) {
  std::string url = file_url("site.zip");
  tool::handle<html::request> rq = load(url);
  ASSERT_TRUE(answer);
  // index.html is the second default name and wins over main.htm.
  EXPECT_EQ(text_of(rq->data), "index");
  EXPECT_EQ(std::string(rq->loaded_url.c_str()), url + "/index.html");

  // This path runs through the ZIP file as if it were a folder. It works because the load above
  // has already mounted the archive under its own URL, so the order of the two loads matters.
  tool::handle<html::request> sheet = load(url + "/css/a.css", 2);
  EXPECT_TRUE(answer);
  EXPECT_EQ(sheet->status, 200);
  EXPECT_EQ(text_of(sheet->data), "p{}");

  tool::handle<html::request> missing = load(url + "/css/none.css", 2);
  EXPECT_TRUE(answer);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->done.load(), 0);  // a mounted miss is not completed

  // A named entry after "#": the archive is mounted under the part before it.
  tool::handle<html::request> named = load(url + "#css/a.css");
  EXPECT_EQ(text_of(named->data), "p{}");
  EXPECT_EQ(std::string(named->loaded_url.c_str()), url + "/css/a.css");

  // Images do not mount archives.
  tool::handle<html::request> image = html::request::create(w(wide(url)), 1);
  // The data starts with a real ZIP signature, so the refusal below comes from the request type
  // and not from the bytes.
  image->data.assign(tool::bytes(reinterpret_cast<const uint8_t*>("PK\3\4xxxxxxxxx"), 14));
  EXPECT_FALSE(v->mount_zip_request(image.ptr()));
}

TEST_F(loading, hostile_zip_yields_no_mount) {
  // The signature is right but the 200 bytes after it are no archive. The file gets as far as
  // being taken for a ZIP, then ends with no mount and with its raw bytes dropped instead of being
  // handed on as a page.
  std::string bytes = "PK\3\4" + std::string(200, '\xFF');
  write_file(dir / "bad.zip", bytes);
  tool::handle<html::request> rq = load(file_url("bad.zip"));
  EXPECT_TRUE(answer);
  EXPECT_TRUE(rq->data.is_empty());
  EXPECT_EQ(v->mounts.size(), 0);
}

TEST_F(loading, chain_order_before_local_schemes) {
  // The host's callback serves first; a host that keeps the request leaves
  // it outstanding and counted by the root document.
  struct host : html::view_callback {
    int32_t mode = 0;  // 0 serve, 1 keep
    bool load_data(html::request* rq) override {
      if (mode == 1) {
        // Returning false with host_answer set means the host keeps the request and will answer it
        // later.
        rq->host_answer = 1;
        return false;
      }
      rq->data.assign(tool::bytes(reinterpret_cast<const uint8_t*>("host"), 4));
      return true;
    }
  };
  tool::handle<host> h(new host());
  v->callback = h.ptr();
  tool::handle<html::request> served = load("data:,x");
  EXPECT_TRUE(answer);
  // The data URL alone would have given "x", so this text shows that the callback was asked before
  // the scheme was looked at.
  EXPECT_EQ(text_of(served->data), "host");
  EXPECT_EQ(served->done.load(), 1);

  // The document is set only now because the kept request below has to be counted by a root.
  tool::handle<html::document> doc = html::document::create(w(u"file:///a/index.htm"));
  v->set_document(doc.ptr());
  h->mode = 1;
  tool::handle<html::request> kept = load("data:,x", 1);
  EXPECT_FALSE(answer);
  EXPECT_EQ(doc->pending_requests, 1);
  // With the host gone, the loads below have to be served by aliases and mounts.
  v->callback = nullptr;

  // The document's aliases map the URL before its mounts are asked.
  html::alias_table::ensure(doc.ptr())->set("lib:", "arch://x/");
  tool::handle<tool::cabinet> archive(new tool::cabinet());
  archive->add_item(tool::string("a.js"), tool::array<uint8_t>(tool::bytes(reinterpret_cast<const uint8_t*>("js"), 2)),
                    false);
  // The alias replaces "lib:" with this mount's prefix plus a slash, so "lib:a.js" comes down to
  // the item "a.js" in the archive.
  doc->mount(w(u"arch://x"), archive.ptr());
  tool::handle<html::request> mapped = load("lib:a.js", 4);
  EXPECT_TRUE(answer);
  EXPECT_EQ(text_of(mapped->data), "js");

  // The view's mounts come before everything else, also for a child view.
  tool::handle<html::test_view> child = html::test_view::create();
  child->set_parent_view(v.ptr());
  v->mount(w(u"lib:"), archive.ptr());
  tool::handle<html::request> rq = html::request::create(w(u"lib:a.js"), 4);
  EXPECT_TRUE(child->load_by_scheme(rq.ptr()));
  EXPECT_EQ(text_of(rq->data), "js");
  child->shutdown();
}

TEST_F(loading, network_documents_do_not_read_local_files) {
  tool::handle<html::document> doc = html::document::create(w(u"http://example.com:8080/index.htm"));
  v->set_document(doc.ptr());
  // The page exists and loads in other tests, so the 404 comes from the requesting document's
  // network URL.
  tool::handle<html::request> file = html::request::create(w(wide(file_url("page.htm"))), 2);
  file->requester = doc.ptr();
  EXPECT_TRUE(v->load_by_scheme(file.ptr()));
  EXPECT_EQ(file->status, 404);
  EXPECT_TRUE(file->data.is_empty());
  // Home URLs also lead to local files, so they are refused in the same way.
  tool::handle<html::request> home = html::request::create(w(u"home://page.htm"), 2);
  home->requester = doc.ptr();
  EXPECT_TRUE(v->load_by_scheme(home.ptr()));
  EXPECT_EQ(home->status, 404);
  // Data URLs carry their bytes with them and stay allowed.
  tool::handle<html::request> data = html::request::create(w(u"data:,ok"), 2);
  data->requester = doc.ptr();
  EXPECT_TRUE(v->load_by_scheme(data.ptr()));
  EXPECT_EQ(text_of(data->data), "ok");
}

TEST_F(loading, home_urls_are_relative_to_the_executable) {
  // Reads the link to the running program, which exists on Linux only.
  fs::path exe = fs::read_symlink("/proc/self/exe").parent_path();
  // The file lies beside the executable, outside the fixture's folder, so the process id is needed
  // in its name too.
  std::string name = "view_loading_home_" + std::to_string(::getpid()) + ".txt";
  write_file(exe / name, "home data");
  tool::handle<html::request> rq = load("home://" + name);
  // Removed before the checks, since TearDown clears only the temporary folder. The data is
  // already in the request by now.
  fs::remove(exe / name);
  EXPECT_TRUE(answer);
  EXPECT_EQ(text_of(rq->data), "home data");
  EXPECT_EQ(std::string(rq->loaded_url.c_str()), "file://" + (exe / name).string());
}

TEST_F(loading, network_requests_fail_through_the_pump_without_a_client) {
  tool::handle<html::document> doc = html::document::create(w(u"file:///a/index.htm"));
  v->set_document(doc.ptr());
  tool::handle<html::element> img = html::element::create(html::TAG_IMG);
  // The image is put into the document before the request starts, so the request can be counted by
  // that document as well as shown as busy on the element.
  doc->append_child(img.ptr(), v.ptr());
  tool::handle<html::request> rq = html::request::create(w(u"http://example.com:80/a.png"), 1);
  rq->requester = img.ptr();
  // Started: the network (here: no client) completes it later.
  EXPECT_TRUE(v->request_data(rq.ptr(), false));
  EXPECT_TRUE(rq->outstanding);
  EXPECT_TRUE(img->state.has_low(html::STATE_BUSY));
  EXPECT_EQ(doc->pending_requests, 1);
  v->pump();
  EXPECT_EQ(rq->status, -1);
  EXPECT_EQ(doc->pending_requests, 0);
}

// A widget of the data group that logs the requests it is offered and may
// serve them.
class data_widget : public html::ctl {
 public:
  // The mask passed to the base class subscribes the widget to the data group.
  data_widget(std::string name, std::vector<std::string>& log, bool serves)
      : html::ctl(HANDLE_DATA_ARRIVED), name_(std::move(name)), log_(log), serves_(serves) {}
  bool on_data_request(html::view*, html::element*, html::request* rq) override {
    // Logged before the widget decides, so one that declines leaves an entry too.
    log_.push_back(name_ + ":request");
    if (!serves_) return false;
    rq->status = 200;
    // The widget completes the request itself by setting both the status and the done mark.
    rq->done.exchange(1);
    return true;
  }
  void on_behaviors_attached(html::view*, html::element*) override { log_.push_back(name_ + ":attached"); }

 private:
  std::string name_;
  std::vector<std::string>& log_;
  bool serves_;
};

// Requests are offered to the requester's chain, root first; a widget that
// serves one ends the load there. Behaviors hear when their list is done.
TEST_F(loading, widgets_of_the_requester_chain_see_requests_first) {
  tool::handle<html::document> doc = html::document::create(w(u"file:///a/index.htm"));
  v->set_document(doc.ptr());
  tool::handle<html::element> frame = html::element::create(html::TAG_DIV);
  doc->append_child(frame.ptr(), v.ptr());
  std::vector<std::string> log;
  ASSERT_TRUE(doc->append_behavior(v.ptr(), new data_widget("doc", log, false)));
  ASSERT_TRUE(frame->append_behavior(v.ptr(), new data_widget("frame", log, true)));
  ASSERT_TRUE(frame->append_behavior(v.ptr(), new data_widget("second", log, false)));

  // This file does not exist, so the loader by itself would end with an error status; the 200
  // below has to come from the widget.
  tool::handle<html::request> rq = html::request::create(w(wide(file_url("nope.htm"))), 0);
  rq->requester = frame.ptr();
  EXPECT_TRUE(v->request_data(rq.ptr(), false));
  // The document's widget is asked first and declines, then the frame's first widget serves. The
  // frame's second widget is never asked, so it has no entry.
  EXPECT_EQ(log, (std::vector<std::string>{"doc:request", "frame:request"}));
  EXPECT_EQ(rq->status, 200);  // served by the widget, not the missing file

  log.clear();
  v->notify_behaviors_attached(frame.ptr());
  EXPECT_EQ(log, (std::vector<std::string>{"frame:attached", "second:attached"}));
}

TEST_F(loading, a_synchronous_request_the_host_keeps_goes_on_asynchronously) {
  // The host completes a kept request later through this thread's queue,
  // which a synchronous wait would not run: the call returns at once.
  struct keeper : html::view_callback {
    bool load_data(html::request* rq) override {
      rq->host_answer = 1;
      return false;
    }
  };
  v->callback = new keeper();
  // A full minute, so an unwanted wait would show up clearly as a slow and failing test.
  v->sync_request_timeout = 60000;
  tool::handle<html::request> rq = html::request::create(w(u"x:y"), 5);
  // A wait would end in a time-out and answer false.
  EXPECT_TRUE(v->request_data(rq.ptr(), true));
  EXPECT_TRUE(rq->outstanding);
  // The request is switched to asynchronous, still outstanding and not done, so the host can
  // complete it later.
  EXPECT_FALSE(rq->synchronous);
  EXPECT_EQ(rq->done.load(), 0);
  v->callback = nullptr;
}

}  // namespace

namespace {

// The master sheet's @image-map reaches the master document through the
// view's loader; its cells then serve every document.
TEST(view_loading, master_image_maps_serve_every_document) {
  tool::handle<html::test_view> v = html::test_view::create();  // installs the view's loader
  html::release_master_style_sheet();                             // read again with the loader in place
  tool::handle<html::document> doc = html::document::create(tool::wchars(u"file:///page.htm"));
  html::image_ref plus = doc->image_map_fragment(tool::wchars(u"std-tree-icons"), tool::wchars(u"plus"));
  EXPECT_TRUE(plus.record);
  // An unknown map name gives no record, which shows that the check above does not pass for just
  // any name.
  EXPECT_FALSE(doc->image_map_fragment(tool::wchars(u"no-such-map"), tool::wchars(u"plus")).record);
}

}  // namespace
