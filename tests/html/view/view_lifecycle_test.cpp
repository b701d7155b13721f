/*
 * Drives documents through their whole life in a view and compares the behavior events it sends.
 * The tracing view writes each event it sends as "name/reason" and then lets the base view send
 * it. Tests push markup, run pump so that posted events are delivered and recorded, then compare
 * the list. Loading a second document first asks the old one to close, which a test can refuse;
 * shutdown does not ask.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "html/dom/document.h"
#include "html/dom/event.h"
#include "html/dom/request.h"
#include "html/view/init_engine.h"
#include "html/view/posted_event.h"
#include "html/view/test_view.h"
#include "html/view/view_table.h"
#include "tool/utf8.h"

namespace {

tool::wchars w(const char16_t* s) { return tool::wchars(s); }

// Records the behavior events the view sends (posted ones when they are
// delivered): "name/reason".
class trace_view : public html::test_view {
 public:
  static tool::handle<trace_view> create() { return tool::handle<trace_view>(new trace_view()); }

  std::vector<std::string> trace;
  bool refuse_close = false;
  // Started while the document is parsed: a sub-resource from the network.
  bool start_image = false;

  bool send_event(html::event_behavior& evt) override {
    // Recording comes before sending because note may set the cancelled flag, and the base view
    // has to get the event with that flag already on it.
    note(evt);
    return html::test_view::send_event(evt);
  }
  void note(html::event_behavior& evt) {
    auto& b = evt;
    std::string name;
    switch (evt.cmd()) {
      case html::BEHAVIOR_DOCUMENT_CREATED: name = "newdocument"; break;
      case html::BEHAVIOR_DOCUMENT_PARSED: name = "parsed"; break;
      case html::BEHAVIOR_DOCUMENT_READY: name = "ready"; break;
      case html::BEHAVIOR_CONTENT_CHANGED: name = "contentchange"; break;
      case html::BEHAVIOR_DOCUMENT_COMPLETE: name = "complete"; break;
      case html::BEHAVIOR_LOAD: name = "load"; break;
      case html::BEHAVIOR_DOCUMENT_CLOSE_REQUEST: name = "closerequest"; break;
      case html::BEHAVIOR_DOCUMENT_BEFORE_UNLOAD: name = "beforeunload"; break;
      case html::BEHAVIOR_DOCUMENT_CLOSE: name = "close"; break;
      // Commands without a name here are still recorded by number, so an unexpected event makes
      // the list comparison fail instead of passing unnoticed.
      default: name = "cmd" + std::to_string(evt.cmd()); break;
    }
    trace.push_back(name + "/" + std::to_string(b.reason()));
    // The entry is already in the trace at this point, so a refused close still leaves its
    // "closerequest" line.
    if (evt.cmd() == html::BEHAVIOR_DOCUMENT_CLOSE_REQUEST && refuse_close) evt.type |= html::event_cancelled;
  }
  void notify_document_parsed(html::element* el) override {
    // The base view reports the parsed document first; the image request starts after that but
    // still within the load.
    html::test_view::notify_document_parsed(el);
    if (!start_image) return;
    image = html::request::create(w(u"http://example.com:80/a.png"), 1);
    image->requester = el;
    (void)request_data(image.ptr(), false);
  }
  // Kept in the view so that a test can read the status after pump has completed the request.
  tool::handle<html::request> image;
};

// Returns a plain pointer to the view's root, which the view may let go of when another document
// replaces it. The length comes from strlen, so the markup must not contain a zero byte.
html::document* load_text(trace_view* v, const char16_t* url, const char* markup) {
  tool::bytes data(reinterpret_cast<const uint8_t*>(markup), int32_t(strlen(markup)));
  EXPECT_TRUE(v->load_pushed(w(url), data));
  return v->root.ptr();
}

using trace_list = std::vector<std::string>;

TEST(view_lifecycle, first_document_then_replacement) {
  auto v = trace_view::create();
  html::document* first = load_text(v.ptr(), u"a.htm", "<p>one</p>");
  ASSERT_TRUE(first);
  EXPECT_EQ(std::string(tool::to_utf8(first->url().chars()).c_str()), "a.htm");
  // Posted events reach the trace only when they are delivered, so the list is complete only after
  // this call.
  v->pump();
  // The first "contentchange" is the parsed content's own change report.
  EXPECT_EQ(v->trace, (trace_list{"newdocument/0", "parsed/0", "contentchange/1", "ready/0", "contentchange/1",
                                  "complete/1", "load/1"}));

  v->trace.clear();
  html::document* second = load_text(v.ptr(), u"b.htm", "<p>two</p>");
  EXPECT_NE(second, first);
  // Besides the closing events in front, the reasons differ from a first load: "ready" carries 1
  // instead of 0, and the second "contentchange" 3 instead of 1.
  v->pump();
  // "close" is sent to the root, then once more by name without a target.
  EXPECT_EQ(v->trace, (trace_list{"closerequest/2", "beforeunload/0", "close/0", "close/0", "newdocument/0", "parsed/0",
                                  "contentchange/1", "ready/1", "contentchange/3", "complete/1", "load/1"}));
  v->shutdown();
}

TEST(view_lifecycle, a_loaded_document_is_laid_out_to_the_viewport) {
  html::init_engine();
  auto v = trace_view::create();
  // The size is written straight into the fields before the load, with no resize call, so the
  // layout checked below has to come from loading. A single short paragraph would not be 200 high
  // by itself, so that height shows the document filling the viewport.
  v->client_width = 300;
  v->client_height = 200;
  html::document* doc = load_text(v.ptr(), u"a.htm", "<p>one</p>");
  ASSERT_TRUE(doc);
  gool::rect box = doc->border_box(v.ptr(), html::element::space_self);
  EXPECT_EQ(box.width(), 300);
  EXPECT_EQ(box.height(), 200);
  v->shutdown();
}

TEST(view_lifecycle, refused_close_keeps_the_document_until_shutdown) {
  auto v = trace_view::create();
  html::document* first = load_text(v.ptr(), u"a.htm", "<p>one</p>");
  // Delivers the first document's events now, so that the trace cleared below holds nothing but
  // the close attempt.
  v->pump();
  v->refuse_close = true;
  v->trace.clear();
  // True means the data was dealt with, not that a document was made: the refused close leaves the
  // old root in place.
  EXPECT_TRUE(v->load_pushed(w(u"b.htm"), tool::bytes(reinterpret_cast<const uint8_t*>("<p/>"), 4)));
  EXPECT_EQ(v->root.ptr(), first);
  EXPECT_EQ(v->trace, (trace_list{"closerequest/2"}));
  // Shutdown closes without asking.
  v->trace.clear();
  v->shutdown();
  EXPECT_FALSE(v->root);
  // The first entry is "beforeunload" with no "closerequest" ahead of it, so refuse_close, which
  // is still set, has nothing to cancel.
  EXPECT_EQ(v->trace.front(), "beforeunload/0");
  // A closing view makes no new document.
  EXPECT_TRUE(v->load_pushed(w(u"c.htm"), tool::bytes(reinterpret_cast<const uint8_t*>("<p/>"), 4)));
  EXPECT_FALSE(v->root);
}

TEST(view_lifecycle, pending_sub_resources_delay_complete) {
  auto v = trace_view::create();
  v->start_image = true;
  html::document* doc = load_text(v.ptr(), u"a.htm", "<p>one</p>");
  ASSERT_TRUE(doc);
  // The image was requested while the document was being parsed, so it is already counted when
  // load_text returns.
  EXPECT_EQ(doc->pending_requests, 1);
  // Looks through the queue before pumping: as long as a request is pending, the complete event
  // must not even be posted.
  for (const auto& posted : v->posted_events) EXPECT_NE(posted->cmd(), html::BEHAVIOR_DOCUMENT_COMPLETE);
  v->start_image = false;
  // The pump fails the network request; its completion counts it off.
  v->pump();
  EXPECT_EQ(v->image->status, -1);
  EXPECT_EQ(doc->pending_requests, 0);
  // The same list as for a page without an image: a failed sub-resource holds "complete" back but
  // does not change or drop any event.
  EXPECT_EQ(v->trace, (trace_list{"newdocument/0", "parsed/0", "contentchange/1", "ready/0", "contentchange/1",
                                  "complete/1", "load/1"}));
  v->shutdown();
}

TEST(view_lifecycle, requests_without_data_and_pushed_urls) {
  auto v = trace_view::create();
  // Nothing follows the comma, so the request succeeds with no bytes to build a document from.
  tool::handle<html::request> empty = html::request::create(w(u"data:,"), 0);
  EXPECT_TRUE(v->load_from_request(empty.ptr()));  // handled, nothing loaded
  EXPECT_FALSE(v->root);
  // Pushed data: the second URL is "-push-", the document keeps its URL.
  html::document* doc = load_text(v.ptr(), u"pushed.htm", "<p>x</p>");
  ASSERT_TRUE(doc);
  EXPECT_EQ(std::string(tool::to_utf8(doc->url().chars()).c_str()), "pushed.htm");
  v->shutdown();
}

TEST(view_lifecycle, navigating_the_view_document_loads_the_url_once_posted) {
  auto v = trace_view::create();
  html::document* first = load_text(v.ptr(), u"a.htm", "<p>one</p>");
  ASSERT_TRUE(first);
  v->pump();
  // Keeps the old document alive after the view drops it. Without this its address could be reused
  // for the new document and the inequality below would mean nothing.
  tool::handle<html::document> hold(first);
  // The old document stays until the posted load runs.
  EXPECT_TRUE(first->navigate(v.ptr(), w(u"data:text/html,<p id=n>two</p>"), w(u"")));
  EXPECT_EQ(v->root.ptr(), first);
  v->pump();
  ASSERT_TRUE(v->root);
  EXPECT_NE(v->root.ptr(), first);
  EXPECT_TRUE(v->root->get_element_by_id(w(u"n")));
  // Frames load through their own widget's request; a document is no frame.
  EXPECT_FALSE(v->load_url_into(v->root.ptr(), w(u"data:text/html,x")));
  v->shutdown();
}

// A page reached by navigation from a network page counts as from the
// network: its loader refuses files, the desktop gets no files from it and
// its script context is marked. A local page's navigation stays local.
TEST(view_lifecycle, pages_a_network_page_navigates_to_stay_network_pages) {
  struct navigation_case {
    const char* name;
    const char16_t* from;
    bool network;
  };
  const navigation_case cases[] = {
      {"from a network page", u"http://example.com:8080/index.htm", true},
      {"from a local page", u"file:///app/index.htm", false},
  };
  for (const navigation_case& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = trace_view::create();
    html::document* first = load_text(v.ptr(), c.from, "<p>one</p>");
    ASSERT_TRUE(first);
    v->pump();
    EXPECT_EQ(first->from_network(), c.network);
    EXPECT_TRUE(first->navigate(v.ptr(), w(u"data:text/html,<p id=n>two</p>"), w(u"")));
    v->pump();
    ASSERT_TRUE(v->root);
    ASSERT_NE(v->root.ptr(), first);
    html::document* second = v->root.ptr();
    // The new page comes from a data URL, which says nothing about the network, so this mark can
    // only have been handed on by the page that navigated.
    EXPECT_EQ(second->from_network(), c.network);
    EXPECT_EQ(second->may_open_externally(w(u"file:///tmp/x.txt")), !c.network);
    EXPECT_TRUE(second->may_open_externally(w(u"https://example.com/")));
    if (c.network) {
      // The request names the second document as its requester; that ties the refusal to where the
      // page came from. The answer is still true, with status 404 and no data.
      tool::handle<html::request> file = html::request::create(w(u"file:///etc/hostname"), 2);
      file->requester = second;
      EXPECT_TRUE(v->load_by_scheme(file.ptr()));
      EXPECT_EQ(file->status, 404);
      EXPECT_TRUE(file->data.is_empty());
    }
    v->shutdown();
  }
}

TEST(view_lifecycle, a_request_of_another_view_is_delivered_there) {
  auto a = trace_view::create();
  auto b = trace_view::create();
  tool::handle<html::request> rq = html::request::create(w(u"data:,<p>b</p>"), 0);
  ASSERT_TRUE(b->request_data(rq.ptr(), false));
  EXPECT_EQ(rq->owner_view.ptr(), b.ptr());
  // The done mark is cleared so that the request reaches the other view's complete_request as not
  // yet completed. The document must then appear in b, the request's owner view, and not in a.
  rq->done.store(0);
  (void)a->complete_request(rq.ptr());
  EXPECT_FALSE(a->root);
  EXPECT_TRUE(b->root);
  a->shutdown();
  b->shutdown();
}

TEST(view_lifecycle, shutdown_closes_children_that_do_not_survive) {
  auto parent = trace_view::create();
  auto stays = trace_view::create();
  auto goes = trace_view::create();
  stays->set_parent_view(parent.ptr());
  goes->set_parent_view(parent.ptr());
  // The only difference between the two children, so it alone decides which of them the parent's
  // shutdown closes.
  stays->survives_parent = 1;
  parent->set_hwnd(0x7701);
  stays->set_hwnd(0x7702);
  goes->set_hwnd(0x7703);
  parent->shutdown();
  EXPECT_EQ(goes->closing, 1);
  EXPECT_NE(stays->closing, 1);
  // Closing every child takes the survivors too.
  auto second = trace_view::create();
  stays->set_parent_view(second.ptr());
  // The child still has survives_parent set, so its closing below shows that this flag overrides
  // it.
  second->close_all_children = 1;
  second->shutdown();
  EXPECT_EQ(stays->closing, 1);
  // The handle numbers set above are taken back before the views are destroyed.
  for (auto* v : {parent.ptr(), stays.ptr(), goes.ptr()}) v->set_hwnd(0);
}

}  // namespace
