/*
 * Tests how a document turns image addresses into shared records in its image_table, and how
 * image_ref::load then fills those records. The plain tests install no loader and mostly compare
 * record pointers, table keys and states. The loader_fixture tests swap the global
 * api::data_loader for one that serves bytes from a map, so they can check both the image that
 * arrived and how often the host was asked. Several hooks used here are process-wide, and each
 * must be put back before the objects it refers to are destroyed.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "gool/bitmap.h"
#include "gool/cursor.h"
#include "gool/image.h"
#include "gool/file_icon_list.h"
#include "gool/path_image.h"
#include "gool/stock_image.h"
#include "html/dom/image_map.h"
#include "html/dom/document.h"
#include "html/dom/request.h"
#include "tests/html/dom/fake_view.h"
#include "tool/data_loader.h"

namespace {

// The length is counted up to the terminating zero, so w(u"") has length 0 and a literal with an
// embedded zero would be cut there.
tool::wchars w(const char16_t* s) { return tool::wchars(s, int32_t(std::char_traits<char16_t>::length(s))); }
// A ref without a record prints as "null", so a failed comparison reports text instead of
// dereferencing a null record.
std::string url_of(const html::image_ref& r) { return r.record ? std::string(r.record->url.c_str()) : "null"; }

// Serves fixed bytes by URL and counts the requests.
struct loader_fixture : ::testing::Test {
  std::map<std::string, std::vector<unsigned char>> files;
  // Misses count as well as hits. Reading a count with requests[key] inserts a zero entry, so a
  // check of requests.empty() has to come before such reads.
  std::map<std::string, int> requests;
  api::data_loader_function saved;

  void SetUp() override {
    saved = api::data_loader;
    // The lambda holds a pointer to this fixture, which is why TearDown has to restore the saved
    // loader before the fixture goes away.
    api::data_loader = [this](tool::string url) {
      std::string key(url.c_str());
      ++requests[key];
      auto it = files.find(key);
      // An unknown URL is answered with an empty slice, which load() reports as failure, as for
      // missing.png below.
      if (it == files.end()) return tool::slice<unsigned char>();
      return tool::slice<unsigned char>(it->second.data(), int32_t(it->second.size()));
    };
  }
  void TearDown() override { api::data_loader = saved; }
};

TEST(document_images, records_are_shared_by_absolute_url) {
  tool::handle<html::document> doc = html::document::create(w(u"http://site/dir/page.htm"));
  doc->set_base_url(w(u"http://elsewhere/"));
  html::image_ref a = doc->get_image_rec(w(u"img/a.png"));
  EXPECT_EQ(url_of(a), "http://site/dir/img/a.png");  // the document URL, not the base
  EXPECT_EQ(a.record->state, 255);                     // nothing requested
  EXPECT_FALSE(a.base);
  // The key is the resolved address, so the relative and the absolute spelling reach one record.
  html::image_ref again = doc->get_image_rec(w(u"http://site/dir/img/a.png"));
  EXPECT_EQ(again.record.ptr(), a.record.ptr());
  // An empty address still yields a record, the common image_rec::empty() one. Callers must
  // therefore test is_empty() and not just whether a record is there.
  html::image_ref empty = doc->get_image_rec(w(u""));
  EXPECT_TRUE(empty.is_empty());
  EXPECT_EQ(empty.record.ptr(), html::image_rec::empty());
}

TEST(document_images, fragments_get_a_base_record) {
  tool::handle<html::document> doc = html::document::create(w(u"http://site/page.htm"));
  // An address with a fragment yields two records: one under the full address, and in base one for
  // the file without the fragment.
  html::image_ref part = doc->get_image_rec(w(u"sheet.svg#icon"));
  EXPECT_EQ(url_of(part), "http://site/sheet.svg#icon");
  ASSERT_TRUE(part.base);
  EXPECT_EQ(std::string(part.base->url.c_str()), "http://site/sheet.svg");
  // The base record was entered in the table under its own address, so a request for the whole
  // file finds it. Other fragments of the sheet share it too.
  html::image_ref whole = doc->get_image_rec(w(u"sheet.svg"));
  EXPECT_EQ(whole.record.ptr(), part.base.ptr());
  EXPECT_EQ(doc->get_image_rec(w(u"sheet.svg#other")).base.ptr(), part.base.ptr());
}

TEST(document_images, frames_use_the_top_documents_records_first) {
  tool::handle<test::recording_view> v = test::recording_view::create();
  tool::handle<html::document> top = html::document::create(w(u"http://site/top.htm"));
  v->set_document(top.ptr());
  tool::handle<html::element> frame = html::element::create(100);
  top->append_child(frame.ptr(), nullptr);
  tool::handle<html::document> inner = html::document::create(w(u"http://site/inner/frame.htm"));
  frame->append_child(inner.ptr(), nullptr);

  html::image_ref in_top = top->get_image_rec(w(u"http://site/shared.png"));
  html::image_ref in_frame = inner->get_image_rec(w(u"../shared.png"));
  EXPECT_EQ(in_frame.record.ptr(), in_top.record.ptr());
  // A new URL is made in the frame's own table.
  html::image_ref own = inner->get_image_rec(w(u"own.png"));
  EXPECT_TRUE(inner->image_table.contains(tool::string("http://site/inner/own.png")));
  EXPECT_FALSE(top->image_table.contains(tool::string("http://site/inner/own.png")));
  v->set_document(nullptr);
}

TEST(document_images, release_removes_only_unshared_records) {
  tool::handle<html::document> doc = html::document::create(w(u"http://site/page.htm"));
  tool::string key("http://site/a.png");
  html::image_ref first = doc->get_image_rec(w(u"a.png"));
  html::image_ref second = doc->get_image_rec(w(u"a.png"));
  // Releasing clears the caller's ref in any case, but the table entry goes only when no other ref
  // uses the record.
  doc->release_image_rec(first);
  EXPECT_FALSE(first.record);
  EXPECT_TRUE(doc->image_table.contains(key));  // the second user keeps it
  doc->release_image_rec(second);
  EXPECT_FALSE(doc->image_table.contains(key));

  // A record replaced in the table under its URL does not take the new one with it.
  html::image_ref old = doc->get_image_rec(w(u"b.png"));
  // This puts a second record under the same key, so `old` now refers to a record that the table
  // no longer holds.
  html::image_ref replacement = html::document::add_image_rec(tool::string("http://site/b.png"), nullptr,
                                                              doc->image_table);
  doc->release_image_rec(old);
  // The key alone does not decide what is removed: after `old` is released, the entry must still
  // be there and still be the replacement.
  const tool::handle<html::image_rec>* stored = doc->image_table.get_ptr(tool::string("http://site/b.png"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->ptr(), replacement.record.ptr());
  html::image_ref none;
  doc->release_image_rec(none);  // nothing to do
}

TEST(document_images, path_images_are_stored_under_their_text) {
  tool::handle<html::document> doc = html::document::create(w(u"http://site/page.htm"));
  // The path text itself is the key, and the image is built at once, without a load() call. Its
  // points span x 0 to 10 and y 0 to 20, hence the 10 by 20 size.
  html::image_ref p = doc->get_path_image(w(u"M0 0 L10 0 L10 20 Z"));
  ASSERT_TRUE(p.record && p.record->image);
  EXPECT_EQ(p.record->image->pixel_size(), gool::size(10, 20));
  EXPECT_EQ(doc->get_path_image(w(u"M0 0 L10 0 L10 20 Z")).record.ptr(), p.record.ptr());
  EXPECT_TRUE(doc->get_path_image(w(u"")).is_empty());
}

TEST(document_images, image_map_fragments) {
  tool::handle<html::document> doc = html::document::create(w(u"http://site/page.htm"));
  tool::value items = tool::value::make_array(0);
  tool::value a = tool::value::make_array(0);
  a.set_element(0, tool::value::from_string(tool::ustring(u"a")));
  // The items are an array of arrays. Here there is one inner array holding the single name "a".
  items.set_element(0, a);
  html::document::image_map_source sources[] = {{tool::ustring(u"sheet.png"), 0}};
  ASSERT_TRUE(doc->define_image_map(w(u"icons"), tool::slice<html::document::image_map_source>(sources, 1), 4, 2,
                                    items));
  // Defining the map resolves its source against the document URL and enters it in the table like
  // any other image.
  EXPECT_TRUE(doc->image_table.contains(tool::string("http://site/sheet.png")));
  html::image_ref cell = doc->image_map_fragment(w(u"icons"), w(u"a"));
  // The cell's address is made from the map name and the item name in parentheses. Asking for the
  // same cell again returns the same record.
  EXPECT_EQ(url_of(cell), "icons(a)");
  EXPECT_EQ(cell.record->state, 1);
  EXPECT_EQ(doc->image_map_fragment(w(u"icons"), w(u"a")).record.ptr(), cell.record.ptr());
  EXPECT_FALSE(doc->image_map_fragment(w(u"nomap"), w(u"a")).record);

  // A failing definition stores nothing.
  tool::value bad = tool::value::make_array(0);
  // A number stands where an inner array is expected, which makes the whole definition fail.
  bad.set_element(0, tool::value::from_int(3));
  EXPECT_FALSE(doc->define_image_map(w(u"broken"), {}, 4, 2, bad));
  EXPECT_FALSE(doc->image_maps.exists(tool::ustring(u"broken")));

  // The master document's maps serve every document.
  static html::document* master = nullptr;
  master = doc.ptr();
  html::set_master_document_finder([] { return master; });
  tool::handle<html::document> other = html::document::create(w(u"http://site/other.htm"));
  // `other` defines no maps itself, so "icons" can only come from the master document.
  EXPECT_TRUE(other->image_map_fragment(w(u"icons"), w(u"a")).record);
  // The finder returns a raw pointer to `doc`, so it is removed before `doc` is destroyed at the
  // end of the test.
  html::set_master_document_finder(nullptr);
}

// A 1 x 1 BMP: 32-bit, one opaque pixel.
const std::vector<unsigned char> one_pixel_bmp = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1,
                                                  0,   0,   0,  1, 0, 32, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                  0,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0x10, 0x20, 0x30, 0xFF};

TEST_F(loader_fixture, loading_by_scheme_request_and_fragment) {
  tool::handle<html::document> doc = html::document::create(w(u"http://site/page.htm"));
  html::document::image_table_type& table = doc->image_table;

  // add_image_rec takes the address as it stands, without resolving it against a document, which
  // suits scheme addresses.
  html::image_ref stock = html::document::add_image_rec(tool::string("stock:chevron-right-hollow"), nullptr, table);
  ASSERT_TRUE(stock.load(nullptr, nullptr));
  EXPECT_TRUE(dynamic_cast<gool::stock_image*>(stock.record->image.ptr()));
  html::image_ref unknown = html::document::add_image_rec(tool::string("stock:no-such-glyph"), nullptr, table);
  EXPECT_FALSE(unknown.load(nullptr, nullptr));
  // A failed lookup leaves the record in state 1, no longer at the 255 of a record for which
  // nothing was requested.
  EXPECT_EQ(unknown.record->state, 1);

  // The escapes are decoded before the path is parsed: "M0%200L10%2010" becomes "M0 0L10 10".
  html::image_ref path = html::document::add_image_rec(tool::string("path:M0%200L10%2010"), nullptr, table);
  ASSERT_TRUE(path.load(nullptr, nullptr));
  auto* built = dynamic_cast<gool::path_image*>(path.record->image.ptr());
  ASSERT_TRUE(built);
  EXPECT_EQ(std::string(built->data().c_str()), "M0 0L10 10");

  html::image_ref icon = html::document::add_image_rec(tool::string("icon:.txt"), nullptr, table);
  gool::icon::file_icon_list* icons = gool::icon::file_icon_list::shared(0);
  // Whether a .txt icon exists depends on the machine's theme. The expected result is read from
  // the same shared list, so the test holds with or without one.
  const bool theme_has_icon = icons && icons->get(tool::ustring(u".txt"), false);
  EXPECT_EQ(icon.load(nullptr, nullptr), theme_has_icon);
  EXPECT_TRUE(requests.empty());  // the schemes never ask the host

  // A plain URL asks the host once; a failure stays failed.
  files["http://site/a.bmp"] = one_pixel_bmp;
  html::image_ref a = doc->get_image_rec(w(u"a.bmp"));
  ASSERT_TRUE(a.load(nullptr, nullptr));
  // The second load() finds the image already there and makes no request. The same goes for the
  // failure below, so both counts stay at 1.
  EXPECT_TRUE(a.load(nullptr, nullptr));
  html::image_ref missing = doc->get_image_rec(w(u"missing.png"));
  EXPECT_FALSE(missing.load(nullptr, nullptr));
  EXPECT_FALSE(missing.load(nullptr, nullptr));
  EXPECT_EQ(requests["http://site/a.bmp"], 1);
  EXPECT_EQ(requests["http://site/missing.png"], 1);

  // A fragment fills the base with the file and itself with the part; a
  // second fragment of the same file asks nothing more.
  files["http://site/sheet.bmp"] = one_pixel_bmp;
  html::image_ref part = doc->get_image_rec(w(u"sheet.bmp#x"));
  // Loading the part first loads its base, then takes its own image from the base image by the
  // text after the '#', here "x".
  ASSERT_TRUE(part.load(nullptr, nullptr));
  ASSERT_TRUE(part.base->image);
  EXPECT_EQ(part.record->image.ptr(), part.base->image->fragment(tool::chars("x")));
  EXPECT_TRUE(doc->get_image_rec(w(u"sheet.bmp#y")).load(nullptr, nullptr));
  EXPECT_EQ(requests["http://site/sheet.bmp"], 1);

  // An image map is present when its chosen source is.
  files["http://site/map.bmp"] = one_pixel_bmp;
  tool::handle<html::image_map> map(new html::image_map(1, 1));
  map->add_source(doc->get_image_rec(w(u"map.bmp")), 0);
  // "icons" is not an address that could be fetched. The map passed with it makes load() turn to
  // the map's source, so map.bmp is requested once.
  html::image_ref mapped = html::document::add_image_rec(tool::string("icons"), map.ptr(), table);
  EXPECT_TRUE(mapped.load(nullptr, nullptr));
  EXPECT_EQ(requests["http://site/map.bmp"], 1);
}

// Records the requests the engine's loader gets and serves the BMP.
struct engine_loader_log {
  // The list is static because load is installed as a plain function and has no object to write
  // to. It outlives a test and must be cleared before use.
  static inline std::vector<std::string> calls;
  static bool load(html::request* rq, html::view* v, bool asynchronous) {
    std::string url;
    // Each UTF-16 unit is cut down to one char, which keeps the text intact for ASCII addresses
    // only.
    for (char16_t c : rq->url.chars()) url += char(c);
    calls.push_back(url + " type " + std::to_string(rq->type) + (asynchronous ? " async" : " sync") +
                    (v ? " view" : "") + (rq->requester ? " requester" : ""));
    // The call is logged before this check, so refused addresses appear in the list too.
    if (url != "http://site/plain.bmp") return false;
    rq->data.assign(tool::bytes(one_pixel_bmp.data(), int32_t(one_pixel_bmp.size())));
    return true;
  }
};

TEST_F(loader_fixture, plain_urls_load_through_the_engines_loader) {
  const html::engine_resource_loader saved_loader = html::installed_engine_resource_loader();
  html::set_engine_resource_loader(&engine_loader_log::load);
  engine_loader_log::calls.clear();
  tool::handle<test::recording_view> v = test::recording_view::create();
  tool::handle<html::document> doc = html::document::create(w(u"http://site/page.htm"));
  v->set_document(doc.ptr());
  tool::handle<html::element> img = html::element::create(100);
  doc->append_child(img.ptr(), nullptr);

  html::image_ref plain = doc->get_image_rec(w(u"plain.bmp"));
  // The view and the element are passed on to the request, which the log shows as "view
  // requester".
  EXPECT_TRUE(plain.load(v.ptr(), img.ptr()));
  ASSERT_TRUE(plain.record->image);
  EXPECT_EQ(plain.record->image->dimension(), gool::size(1, 1));
  // A fragment's whole file is what is requested; a view's failure does not
  // fall back to the host's loader (the view's loader asked it already).
  html::image_ref part = doc->get_image_rec(w(u"other.bmp#x"));
  EXPECT_FALSE(part.load(v.ptr(), img.ptr()));
  EXPECT_EQ(engine_loader_log::calls, (std::vector<std::string>{"http://site/plain.bmp type 1 sync view requester",
                                                                 "http://site/other.bmp type 1 sync view requester"}));
  EXPECT_TRUE(requests.empty());
  // Without a view the host's loader still serves what the engine's misses.
  files["http://site/host.bmp"] = one_pixel_bmp;
  // The installed engine loader serves only plain.bmp, so these bytes come from the fixture's
  // files.
  EXPECT_TRUE(doc->get_image_rec(w(u"host.bmp")).load(nullptr, nullptr));
  EXPECT_EQ(requests["http://site/host.bmp"], 1);
  html::set_engine_resource_loader(saved_loader);
}

TEST_F(loader_fixture, cursors_load_once_and_failures_are_cached) {
  tool::handle<test::recording_view> v = test::recording_view::create();
  tool::handle<html::document> doc = html::document::create(w(u"http://site/page.htm"));
  // This call comes before set_document, so the document has no view yet.
  EXPECT_FALSE(doc->load_cursor(w(u"c.png"), nullptr));  // no view: nothing
  v->set_document(doc.ptr());
  files["http://site/hand.bmp"] = one_pixel_bmp;
  gool::point hot(3, 4);
  tool::handle<gool::cursor> c = doc->load_cursor(w(u"hand.bmp"), &hot);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->hot_x, 3);
  // The second call returns the same cursor object without a new request. A failure is remembered
  // in the same way, so missing.cur is asked for once in two calls.
  EXPECT_EQ(doc->load_cursor(w(u"hand.bmp"), &hot).ptr(), c.ptr());
  EXPECT_EQ(requests["http://site/hand.bmp"], 1);
  EXPECT_FALSE(doc->load_cursor(w(u"missing.cur"), nullptr));
  EXPECT_FALSE(doc->load_cursor(w(u"missing.cur"), nullptr));
  EXPECT_EQ(requests["http://site/missing.cur"], 1);
  v->set_document(nullptr);
}

}  // namespace
