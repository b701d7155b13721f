// Frames, their history, forms and style bags in the headless view.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "html/behavior/frames/form.h"
#include "html/behavior/frames/frame.h"
#include "html/behavior/frames/frame_set.h"
#include "html/behavior/frames/history.h"
#include "html/css/element_style.h"
#include "html/dom/names.h"
#include "html/dom/request.h"
#include "html/dom/ui_state.h"
#include "html/layout/svg_document.h"
#include "http/http_connection.h"
#include "tests/html/behavior/widget_page.h"
#include "tests/http/installed_http.h"
#include "tests/http/server_process.h"
#include "tests/html/behavior/installed_behaviors.h"
#include "tool/async_dispatch.h"
#include "tool/engine_options.h"

namespace {

using html::behavior::frame_ctl;
using html::behavior::history_ctl;
using widget_test::behavior_of;
using widget_test::narrow;

// A view that keeps the network requests it is asked to send (and sends
// them when `to_network` is set) and who was reported as requesting what.
class capturing_view : public widget_test::logging_view {
 public:
  // The constructor and destructor are protected, so this is the one way to make a view; it lives
  // as long as a handle holds it and cannot be put on the stack.
  static tool::handle<capturing_view> create() { return tool::handle<capturing_view>(new capturing_view()); }
  // The handles keep each request alive after the engine has let go of it, so a test can still
  // read its URL, body and status. Requests are appended in sending order, which makes back() the
  // latest one.
  std::vector<tool::handle<html::request>> sent;
  std::vector<std::string> requested_by;
  bool to_network = false;
  // Documents asked to close for a replacement (reason 2) decline.
  bool refuse_replacing = false;
  // Filled before the answer is worked out, so a close that was declined is listed as well.
  std::vector<int32_t> close_reasons;
  bool ask_close(html::element* el, int32_t reason) override {
    close_reasons.push_back(reason);
    // With refuse_replacing set, reason 2 is answered here and the base class is not asked; for
    // other reasons the base class decides.
    return !(refuse_replacing && reason == 2) && widget_test::logging_view::ask_close(el, reason);
  }
  void send_network_request(html::request* rq) override {
    // Captured before it is forwarded, so the request is already in `sent` whatever the base class
    // does with it.
    sent.push_back(tool::handle<html::request>(rq));
    if (to_network) widget_test::logging_view::send_network_request(rq);
  }
  void data_requested_hook(html::element* el, html::request* rq) override {
    // A null element stands for the window. An entry reads "who url", for example "iframe
    // data:text/html,<p>first</p>".
    std::string who = el ? std::string(html::tag_name(el->tag_id()).c_str()) : "window";
    requested_by.push_back(who + " " + narrow(rq->url.chars()));
  }

 protected:
  capturing_view() = default;
  ~capturing_view() override = default;
};

// The stand-in file control: its value names a local file.
class file_stub : public html::ctl {
 public:
  int32_t control_type() const override { return 24; }
  bool get_value(html::view*, html::element* el, tool::value& out) override {
    // The path is read from the attribute on each call. The unit marks the string as a file name,
    // which is how the form tells it from ordinary text.
    out = tool::value::from_string(el->attributes.get(html::attribute_id("path")),
                                   html::behavior::form_ctl::file_name_units);
    return true;
  }
};

// One document in an 800x600 view. Members go in reverse order of declaration: the document
// handle, then the view, then the registered behaviors, so a behavior's registration outlasts the
// elements that use it.
struct page {
  widget_test::installed_behaviors behaviors;  // first made, last gone
  tool::handle<capturing_view> view = capturing_view::create();
  tool::handle<html::document> doc;

  // The engine and the stub control are set up before the markup is parsed, because the markup
  // names its behaviors in style attributes. The final update() lays the page out, so a test can
  // measure boxes and call behaviors from its first line.
  explicit page(const std::string& markup, const char* url = "test://frames.htm") {
    html::init_engine();
    html::behavior::register_one<file_stub>("test-file");
    view->client_width = 800;
    view->client_height = 600;
    tool::ustring wide_url = tool::from_utf8(tool::chars::from_cstr(url));
    doc = html::document::create(wide_url.chars());
    doc->attach_view(view.ptr());
    view->root = doc;
    html::sheet_host host(doc.ptr());
    // The stream is built over the caller's string. `markup` outlives the constructor body, so the
    // bytes stay valid while the parser reads them.
    html::istream in(tool::bytes(reinterpret_cast<const uint8_t*>(markup.data()), int32_t(markup.size())),
                     tool::string(url));
    html::parse_result result;
    html::parse_html_into(result, in, doc.ptr(), nullptr, nullptr, view.ptr(), &host);
    update();
  }
  // The unload needs the view, so it runs here, while both members still exist. Clearing the root
  // afterwards drops the view's hold on the document.
  ~page() {
    doc->unload(view.ptr());
    view->root = nullptr;
  }
  // The first pump runs posted work, such as a frame's load, so that the layout sees its result;
  // the second runs what the layout itself posted.
  void update() {
    view->pump();
    (void)doc->layout_to_size(view.ptr(), 800, 600);
    view->pump();
  }
  // Returns null when nothing matches. To look inside a frame, pass its document, sub(f), as the
  // root.
  html::element* find(const char* selector, html::element* root = nullptr) {
    tool::ustring text = tool::from_utf8(tool::chars::from_cstr(selector));
    return html::find_first_element(view.ptr(), root ? root : doc.ptr(), false, true, text.chars());
  }
  // A named script call on the element's behaviors.
  tool::value call(html::element* el, const char* name, std::vector<tool::value> args = {}) {
    // The call goes by name, the way a script makes it, through whichever behavior of the element
    // takes it. The arguments are pushed in order, and the behavior leaves its answer in p.result.
    html::method_params p;
    p.id = html::method_params::script_call;
    p.name = tool::string(name);
    for (auto& a : args) p.arguments.push(a);
    // If no behavior takes the name, the answer is a null with the unit 99, made here, so it can
    // be told from a result that a behavior gave.
    if (!el->call_behavior_method(view.ptr(), p)) return tool::value::make_null(99);
    return p.result;
  }
  // Offers one key event to the target and then to each ancestor until one handles it. The event
  // keeps the original target throughout. The pump at the end runs posted work, so a history step
  // started by the key is finished on return.
  bool key(html::element* target, int32_t code, int32_t modifiers = 0) {
    html::event_key evt(target, 0, code, modifiers);
    bool handled = false;
    // For Alt+Left on a frame of the history page the walk starts at the iframe and climbs to the
    // div that carries the history behavior.
    for (html::element* el = target; el && !handled; el = el->parent_element())
      handled = view->on_key_event(el, evt);
    view->pump();
    return handled;
  }
};

tool::value str(const char* s) { return tool::value::from_string(tool::from_utf8(tool::chars::from_cstr(s))); }

std::string text_of(const tool::value& v) { return narrow(v.to_string().chars()); }

// Null while the frame is empty, so tests check the result before they read through it.
html::document* sub(html::element* frame) { return frame_ctl::content_document(frame); }

// "(none)" keeps an empty frame apart from a frame whose document has no text, which gives "".
std::string body_text(html::element* frame) {
  html::document* d = sub(frame);
  return d ? narrow(d->text_content().chars()) : "(none)";
}

// ---- frame ----

TEST(frame, loads_markup_svg_and_empties_on_zero_bytes) {
  page p("<iframe#f style='width:200px;height:100px'></iframe>");
  html::element* f = p.find("#f");
  ASSERT_TRUE(behavior_of<frame_ctl>(f));
  EXPECT_TRUE(p.call(f, "loadHtml", {str("<p>one</p>"), str("one.htm")}).get_int());
  ASSERT_TRUE(sub(f));
  EXPECT_EQ(body_text(f), "one");
  EXPECT_EQ(narrow(sub(f)->url().chars()), "test://frames.htm/one.htm");
  EXPECT_EQ(sub(f)->media_source, behavior_of<frame_ctl>(f));
  // Bytes of SVG markup make an SVG document.
  EXPECT_TRUE(p.call(f, "loadHtml", {str("<svg xmlns='http://www.w3.org/2000/svg'><rect/></svg>"), str("p.svg")}).get_int());
  ASSERT_TRUE(sub(f));
  EXPECT_EQ(sub(f)->tag_id(), html::TAG_SVG);
  EXPECT_TRUE(dynamic_cast<html::svg_document*>(sub(f)));
  // A shown document that declines to close keeps its place.
  html::document* svg = sub(f);
  p.view->refuse_replacing = true;
  // True says only that the load was carried out. It is also the answer when the old document
  // stays, so the pointer comparison below is what shows that nothing was replaced.
  EXPECT_TRUE(p.call(f, "loadHtml", {str("<p>two</p>"), str("two.htm")}).get_int());
  EXPECT_EQ(sub(f), svg);
  EXPECT_EQ(p.view->close_reasons.back(), 2);
  p.view->refuse_replacing = false;
  // Zero bytes: the frame is left empty, and the load still succeeds.
  EXPECT_TRUE(p.call(f, "loadHtml", {str(""), str("e.htm")}).get_int());
  EXPECT_FALSE(sub(f));
  // Clearing differs from loading zero bytes: it leaves the frame with a document, whose URL is
  // about:blank, where the empty load left none.
  EXPECT_TRUE(p.call(f, "clearDocument").get_int());
  EXPECT_EQ(narrow(sub(f)->url().chars()), "about:blank");
}

TEST(frame, save_bytes_and_errors) {
  page p("<iframe#f></iframe>");
  html::element* f = p.find("#f");
  // The frame starts without a src, so an empty document is loaded first to have something to
  // save.
  ASSERT_TRUE(p.call(f, "loadEmpty").get_int());
  tool::value saved = p.call(f, "saveBytes");
  ASSERT_TRUE(saved.is_bytes());
  tool::bytes b = saved.get_bytes();
  // Asserted, not just expected, because the next lines index the first three bytes. EF BB BF is
  // the UTF-8 byte order mark, which saved markup starts with.
  ASSERT_GE(b.size(), 3);
  EXPECT_EQ(b[0], 0xEF);
  EXPECT_EQ(b[1], 0xBB);
  EXPECT_EQ(b[2], 0xBF);
  struct error_case {
    const char* name;
    const char* method;
    std::vector<tool::value> args;
    const char* text;
  };
  const error_case cases[] = {
      {"load of a number", "loadDocument", {tool::value::from_int(3)}, "string or bytes expected"},
      {"save to a number", "saveDocument", {tool::value::from_int(3)}, "path is not a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tool::value r = p.call(f, c.method, c.args);
    // An error comes back as a value and not as an exception: a string with the unit string_error.
    // Both halves are needed, since an ordinary string passes the first one too.
    EXPECT_TRUE(r.is_string() && r.units() == tool::value::string_error);
    EXPECT_EQ(text_of(r), c.text);
  }
  // Without the file feature nothing is written.
  const uint32_t mask = vorlix::script_feature_mask.load();
  // Bit 0 is the file feature and the other bits stay as they were. The mask is shared by the
  // whole process, so it is put back at the end. The checks in between are EXPECTs, which carry on
  // after a failure; a failing ASSERT would return and leave the mask changed for later tests.
  vorlix::script_feature_mask = mask & ~1u;
  std::string path = testing::TempDir() + "frame_saved.htm";
  // A file left by an earlier run would make the "nothing is written" check below fail.
  std::remove(path.c_str());
  // The two calls report the same refusal differently: saveFile answers with an error string,
  // saveDocument with false.
  EXPECT_EQ(text_of(p.call(f, "saveFile", {str(path.c_str())})), "file I/O error");
  EXPECT_FALSE(p.call(f, "saveDocument", {str(path.c_str())}).get_int());
  // Opening for reading does not create a file, so null means that neither call wrote one.
  EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);
  vorlix::script_feature_mask = mask | 1u;
  EXPECT_TRUE(p.call(f, "saveFile", {str(path.c_str())}).get_int());
  std::remove(path.c_str());
  vorlix::script_feature_mask = mask;
}

TEST(frame, the_charset_decodes_and_an_unknown_one_reads_utf8) {
  page p("<iframe#f></iframe>");
  html::element* f = p.find("#f");
  auto* frame = behavior_of<frame_ctl>(f);
  ASSERT_TRUE(frame);
  // The bytes as they would arrive, the charset named for them, and the body text expected after
  // decoding, always as UTF-8. An empty charset means none was named.
  struct charset_case {
    const char* charset;
    std::string bytes;
    const char* text;  // UTF-8
  };
  // When adding a case, mind that a \x escape swallows every hex digit after it. Here the "<" of
  // "</p>" ends the last escape; a letter from a to f in that place would become part of it.
  const charset_case cases[] = {
      {"windows-1251", "<p>\xCF\xF0\xE8</p>", "\xD0\x9F\xD1\x80\xD0\xB8"},  // "При"
      {"x-no-such-charset", "<p>\xC3\xA9</p>", "\xC3\xA9"},                     // "é" as UTF-8
      {"", "<p>\xC3\xA9</p>", "\xC3\xA9"},
  };
  for (const charset_case& c : cases) {
    SCOPED_TRACE(c.charset);
    tool::bytes data(reinterpret_cast<const uint8_t*>(c.bytes.data()), int32_t(c.bytes.size()));
    // The behavior is called directly, so that raw bytes and a charset can be handed over
    // together. The same frame serves all cases, each load replacing the document of the one
    // before.
    ASSERT_TRUE(frame->load_document(p.view.ptr(), f, tool::wchars(u"test://frames.htm/c.htm"),
                                     tool::chars::from_cstr(c.charset), data));
    EXPECT_EQ(body_text(f), c.text);
  }
}

TEST(frame, content_style_and_dir_reach_every_loaded_document) {
  // In the data URL "%23" is an escaped "#", so the rule reads p#x{width:77px}. A bare "#" would
  // start the URL's fragment and cut the rule short.
  page p("<iframe#f dir=rtl content-style='data:text/css,p%23x{width:77px}' "
         "style='width:300px;height:100px'></iframe>");
  html::element* f = p.find("#f");
  // Two loads into one frame: the second shows that style and direction are applied to each new
  // document and not just to the first.
  for (const char* markup : {"<p#x>one</p>", "<p#x>two</p>"}) {
    SCOPED_TRACE(markup);
    ASSERT_TRUE(p.call(f, "loadHtml", {str(markup), str("one.htm")}).get_int());
    p.update();
    html::element* x = p.find("#x", sub(f));
    ASSERT_TRUE(x);
    // Without the frame's style the paragraph would take the width available in the 300px frame,
    // so 77 can only come from that rule.
    EXPECT_EQ(x->content_box(p.view.ptr(), html::element::space_self).width(), 77);
    EXPECT_EQ(narrow(sub(f)->attributes.get(html::attribute_id("dir"))), "rtl");
  }
}

TEST(frame, media_vars_merge_and_reset) {
  page p("<iframe#f></iframe>");
  html::element* f = p.find("#f");
  // A map with a single entry, to be passed as the first argument of mediaVars.
  auto map_of = [](const char* k, int v) {
    tool::value m = tool::value::from_map();
    m.set_item(str(k), tool::value::from_int(v));
    return m;
  };
  EXPECT_TRUE(p.call(f, "mediaVars", {map_of("a", 1)}).get_int());
  EXPECT_TRUE(p.call(f, "mediaVars", {map_of("b", 2)}).get_int());
  // Without arguments the call reads the variables. {a:1} followed by {b:2} gives two entries, so
  // the second call added to the first.
  EXPECT_EQ(p.call(f, "mediaVars").size(), 2);
  // A true second argument drops what was set before, so only c is left of a, b and c.
  EXPECT_TRUE(p.call(f, "mediaVars", {map_of("c", 3), tool::value::from_bool(true)}).get_int());
  tool::value vars = p.call(f, "mediaVars");
  EXPECT_EQ(vars.size(), 1);
  EXPECT_EQ(vars.get_item("c").get_int(), 3);
}

TEST(frame, requests_parent_urls_and_stale_data) {
  page p("<iframe#f></iframe>", "test://dir/outer.htm");
  html::element* f = p.find("#f");
  // The inner document gets a URL on another host. If "parent:" were resolved against it, the
  // result would lie under elsewhere.test, which keeps the two bases apart in the check below.
  ASSERT_TRUE(p.call(f, "loadHtml", {str("<p>in</p>"), str("http://elsewhere.test/inner/doc.htm")}).get_int());
  auto* frame = behavior_of<frame_ctl>(f);
  // "parent:" resolves against the document holding the frame.
  tool::handle<html::request> rq = html::request::create(tool::wchars(u"parent:pic.png"), 1);
  rq->requester = sub(f);
  // The URL is rewritten in place in the request, and the answer is still false.
  EXPECT_FALSE(frame->on_data_request(p.view.ptr(), f, rq.ptr()));
  EXPECT_EQ(narrow(rq->url.chars()), "test://dir/pic.png");
  // Each requester is reported once per request; null stands for the window.
  p.view->requested_by.clear();
  // This adds no entry: the frame already counts as a requester of this request since
  // on_data_request above, and the list of names was cleared after that.
  p.view->report_data_requested(f, rq.ptr());
  p.view->report_data_requested(nullptr, rq.ptr());
  p.view->report_data_requested(nullptr, rq.ptr());
  EXPECT_EQ(p.view->requested_by, std::vector<std::string>{"window test://dir/pic.png"});
  // Two requesters after three reports: the frame and the window, the latter stored once although
  // it was reported twice.
  EXPECT_EQ(rq->requesters.length(), 2);
  // A document request of the frame that is no longer its current one is
  // consumed and dropped.
  tool::handle<html::request> stale = html::request::create(tool::wchars(u"test://dir/old.htm"), 0);
  // Naming the frame as requester makes this look like a load of the frame's own document. What
  // marks it as stale is that the frame did not start it as its current request.
  stale->requester = f;
  const char markup[] = "<p>stale</p>";
  // The size of the array includes the terminating zero, which is not part of the markup.
  stale->data.append(reinterpret_cast<const uint8_t*>(markup), int32_t(sizeof(markup) - 1));
  f->on_data_arrived(p.view.ptr(), stale.ptr());
  // Marked as consumed although nothing was loaded. The text and the child count below show that
  // the old document is still there, with no second one beside it.
  EXPECT_EQ(stale->delivery_state, 1);
  EXPECT_EQ(body_text(f), "in");
  EXPECT_EQ(f->element_child_count(), 1);
}

TEST(frame, src_loads_posted_and_reloads_on_change) {
  page p("<iframe#f src='data:text/html,<p>first</p>'></iframe>");
  html::element* f = p.find("#f");
  // A load from src is posted, so the frame's text can be read only after an update has run the
  // queue. The same holds for both loads below.
  p.update();
  EXPECT_EQ(body_text(f), "first");
  // The frame reports itself as the requester of its own document.
  EXPECT_EQ(p.view->requested_by, std::vector<std::string>{"iframe data:text/html,<p>first</p>"});
  f->set_attribute(html::attribute_id("src"), tool::wchars(u"data:text/html,<p>second</p>"), p.view.ptr());
  p.update();
  EXPECT_EQ(body_text(f), "second");
  // The view loads a URL into a frame through the frame's own request.
  EXPECT_TRUE(p.view->load_url_into(f, tool::wchars(u"data:text/html,<p>third</p>")));
  p.update();
  EXPECT_EQ(body_text(f), "third");
}

TEST(frame, a_loaded_frame_is_freed_once_unlinked) {
  // The sub-document keeps the request it came from; that request must not
  // keep the frame, or frame, document and request keep each other alive.
  page p("<iframe#f src='data:text/html,<p>first</p>'></iframe>");
  p.update();
  html::element* f = p.find("#f");
  ASSERT_EQ(body_text(f), "first");
  // Weak handles watch the frame and its document without keeping them alive; they read null once
  // the object is gone.
  tool::weak_handle<html::element> frame(f);
  tool::weak_handle<html::element> inner(frame_ctl::content_document(f));
  // After this call `f` may dangle, so only the weak handles are used from here on. The update
  // that follows runs posted work that could still hold the frame.
  f->parent_element()->unlink_child(f);
  p.update();
  EXPECT_FALSE(frame.ptr());
  EXPECT_FALSE(inner.ptr());
}

TEST(frame, self_framing_stops_at_the_nesting_limit) {
  // Each level frames the same markup again: the chain ends at the limit.
  page p("<iframe#f></iframe>");
  html::element* f = p.find("#f");
  int32_t depth = 0;
  // Counts the loads that succeed. A refused load breaks out before ++depth, so it is not counted.
  // The bound of 100 only stops the loop should no load ever be refused.
  for (html::element* cur = f; cur && depth < 100; ++depth) {
    if (!p.call(cur, "loadHtml", {str("<iframe#g></iframe>"), str("self.htm")}).get_int()) break;
    cur = p.find("#g", sub(cur));
  }
  // One less than the limit: with a limit of 4, three nested loads would succeed and the fourth
  // would be refused.
  EXPECT_EQ(depth, frame_ctl::max_nesting - 1);
}

// ---- links and history ----

struct history_page : page {
  history_page()
      : page("<div#h style='behavior:history'><iframe#a name=left></iframe><iframe#b name=right></iframe></div>") {}
  html::element* h() { return find("#h"); }
  history_ctl* history() { return behavior_of<history_ctl>(h()); }
  // A failing ASSERT in a helper returns from the helper only, so the test itself goes on after a
  // failed load.
  void load(html::element* f, const char* markup) { ASSERT_TRUE(call(f, "loadHtml", {str(markup), str("x.htm")}).get_int()); }
  // The texts of the documents the history keeps alive, as it visits them.
  std::string kept() {
    std::string out;
    // The document on show is not among those visited, since the tree keeps it and not the
    // history.
    history()->collect_documents([&](html::document* d) {
      out += (out.empty() ? "" : " ") + narrow(d->text_content().chars());
    });
    return out;
  }
  // Written as "back/forward". The state on show is in neither number: three loads into an empty
  // frame read "2/0".
  std::string lengths() {
    return std::to_string(call(h(), "length").get_int()) + "/" + std::to_string(call(h(), "forwardLength").get_int());
  }
  // A link of the frame's document navigating.
  void navigate(html::element* f, const char* url, const char* target) {
    // The link is looked up in the frame's present document, so that document must contain one;
    // otherwise the helper stops at the ASSERT.
    html::element* link = find("a", sub(f));
    ASSERT_TRUE(link);
    html::event_behavior evt(link, link, html::behavior::EVT_NAVIGATE, 0);
    tool::value data = tool::value::from_map();
    data.set_item_by_name("url", str(url));
    data.set_item_by_name("target", str(target));
    // The behavior reads URL and target from the event's data, so the map has to be in place
    // before the event is sent. The update afterwards runs the load that the navigation posted.
    evt.data = data;
    (void)view->send_event(evt);
    update();
  }
};

TEST(history, pushes_steps_and_truncates) {
  history_page p;
  html::element* a = p.find("#a");
  p.load(a, "<p>1</p>");
  html::document* first = sub(a);
  p.load(a, "<p>2</p>");
  p.load(a, "<p>3</p>");
  // The first load had no document to leave behind, so three loads make two entries.
  EXPECT_EQ(p.lengths(), "2/0");
  EXPECT_EQ(p.kept(), "2 1");  // newest first; the shown one is in the tree
  EXPECT_TRUE(p.call(p.h(), "back").get_int());
  EXPECT_EQ(p.lengths(), "1/1");
  EXPECT_EQ(body_text(a), "2");
  // The document just left, 3, now waits ahead and is visited first; 1 is still behind.
  EXPECT_EQ(p.kept(), "3 1");
  // Alt+Left goes back (posted), Left alone does nothing.
  EXPECT_FALSE(p.key(a, html::behavior::KEY_LEFT));
  EXPECT_EQ(p.lengths(), "1/1");
  EXPECT_TRUE(p.key(a, html::behavior::KEY_LEFT, html::MOD_ALT));
  EXPECT_EQ(p.lengths(), "0/2");
  EXPECT_EQ(sub(a), first);  // the same document, not reloaded
  // The frame is the document's media source again, although the document was out of the tree for
  // two steps.
  EXPECT_EQ(first->media_source, behavior_of<frame_ctl>(a));
  EXPECT_TRUE(p.key(a, html::behavior::KEY_RIGHT, html::MOD_ALT));
  EXPECT_EQ(body_text(a), "2");
  // go: clamped; to the same position is false.
  EXPECT_FALSE(p.call(p.h(), "go", {tool::value::from_int(0)}).get_int());
  // One state lies ahead, so a step of 5 goes forward by that one.
  EXPECT_TRUE(p.call(p.h(), "go", {tool::value::from_int(5)}).get_int());
  EXPECT_EQ(p.lengths(), "2/0");
  EXPECT_EQ(body_text(a), "3");
  EXPECT_TRUE(p.call(p.h(), "go", {tool::value::from_int(-2)}).get_int());
  EXPECT_EQ(body_text(a), "1");
  // A new load drops the states ahead.
  p.load(a, "<p>4</p>");
  // Document 4 was loaded while 1 was on show with 2 and 3 ahead. Those two are gone, and 1 is now
  // the one entry behind.
  EXPECT_EQ(p.lengths(), "1/0");
  EXPECT_TRUE(p.call(p.h(), "back").get_int());
  EXPECT_EQ(body_text(a), "1");
}

TEST(history, links_by_target_fragment_and_underscore) {
  history_page p;
  html::element* a = p.find("#a");
  html::element* b = p.find("#b");
  // The 2000px spacer pushes the fragment's target far below the visible part of the frame, so
  // there is something to scroll to.
  p.load(a, "<a href='#end'>x</a><div style='height:2000px'></div><p#end>end</p>");
  p.load(b, "<p>right</p>");
  // Taken as a starting point, so the checks below do not depend on how many entries the two loads
  // made. std::stoi stops at the slash and so yields the back count.
  const std::string base = p.lengths();
  // "#" alone does nothing; a fragment scrolls and records an entry of the
  // same document.
  p.navigate(a, "#", "");
  EXPECT_EQ(p.lengths(), base);
  html::document* shown = sub(a);
  p.navigate(a, "#end", "");
  EXPECT_EQ(sub(a), shown);
  // The same document stays on show, yet there is one more state to go back to.
  EXPECT_EQ(p.call(p.h(), "length").get_int(), std::stoi(base) + 1);
  // A target that names another frame of the history loads there.
  p.navigate(a, "data:text/html,<p>moved</p>", "right");
  // "right" is the name of frame b. The load went there, while the document holding the link stays
  // as it was.
  EXPECT_EQ(body_text(b), "moved");
  EXPECT_EQ(sub(a), shown);
  // An underscore target is left for the outer document.
  p.navigate(a, "data:text/html,<p>top</p>", "_blank");
  EXPECT_EQ(sub(a), shown);
  // No target: the frame itself.
  p.navigate(a, "data:text/html,<p>self</p>", "");
  // This case has to come last: the new document has no link, so a further navigate() from this
  // frame would find nothing to follow.
  EXPECT_EQ(body_text(a), "self");
}

TEST(history, ten_thousand_entries) {
  history_page p;
  html::element* a = p.find("#a");
  p.load(a, "<a href='#end'>x</a><p#end>end</p>");
  // Looked up once for all rounds: a fragment step keeps the document, so the link stays valid
  // throughout.
  html::element* link = p.find("a", sub(a));
  // Sends the events itself instead of calling navigate(), which would lay out the page after each
  // of the 10000 steps; one update at the end is enough.
  for (int i = 0; i < 10000; ++i) {
    html::event_behavior evt(link, link, html::behavior::EVT_NAVIGATE, 0);
    evt.data = tool::value::from_map();
    evt.data.set_item_by_name("url", str("#end"));
    (void)p.view->send_event(evt);
  }
  p.update();
  // Each step makes its own entry even though all go to the same fragment; equal neighbours are
  // not merged.
  EXPECT_EQ(p.lengths(), "10000/0");
  EXPECT_TRUE(p.call(p.h(), "go", {tool::value::from_int(-3)}).get_int());
  EXPECT_EQ(p.lengths(), "9997/3");
  EXPECT_TRUE(p.call(p.h(), "go", {tool::value::from_int(1000)}).get_int());
  EXPECT_EQ(p.lengths(), "10000/0");
}

// ---- form ----

struct form_case {
  const char* name;
  const char* markup;
  // The address of the page holding the form: a relative action is resolved against it, and
  // without an action it is the address submitted to.
  const char* doc_url;
  const char* expect;  // "METHOD url | body" or "none"
};

// Describes the latest request only. A body is added just for a POST without a mime type, which is
// the url-encoded kind; a multipart POST shows only its method and URL.
std::string request_line(capturing_view* v) {
  if (v->sent.empty()) return "none";
  html::request* rq = v->sent.back().ptr();
  std::string out = std::string(rq->method.c_str()) + " " + rq->url_for_sending().compose().c_str();
  if (rq->method == "POST" && rq->mime_type.length() == 0) out += " | " + std::string(rq->form_fields_as_query().c_str());
  return out;
}

TEST(form, submits_by_method_action_and_scheme) {
  // Fields go out in reverse document order: b before a, and the button "ok" before the input it
  // follows. Only the pressed button counts, so "no" is not sent. The method is compared by case,
  // which turns "POST" into a GET.
  const form_case cases[] = {
      {"own url, GET", "<form#f><input name=a value=1><input name=b value=2><button#s type=submit>go</button></form>",
       "http://host.test/dir/page.htm", "GET http://host.test/dir/page.htm?b=2&a=1"},  // reverse document order
      {"file document submits nothing", "<form#f><input name=a value=1><button#s type=submit>go</button></form>",
       "file:///tmp/page.htm", "none"},
      {"POST in capitals is GET", "<form#f action=go method=POST><input name=a value=1><button#s type=submit>go</button></form>",
       "http://host.test/page.htm", "GET http://host.test/go?a=1"},
      {"post", "<form#f action=go method=post><input name=a value=1><button#s type=submit>go</button></form>",
       "http://host.test/page.htm", "POST http://host.test/go | a=1"},
      {"named submitter is true",
       "<form#f action=go><input name=a value=1><button#s type=submit name=ok>go</button><button name=no>x</button></form>",
       "http://host.test/page.htm", "GET http://host.test/go?ok=true&a=1"},
      {"not http", "<form#f action='ftp://host.test/x'><input name=a value=1><button#s type=submit>go</button></form>",
       "http://host.test/page.htm", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page p(c.markup, c.doc_url);
    p.view->trace_events = false;
    html::element* s = p.find("#s");
    html::event_behavior click(s, s, html::behavior::EVT_BUTTON_CLICK, 0);
    (void)p.view->send_event(click);
    // Gives posted work a chance to run before `sent` is read, so that "none" means no request was
    // made and not just that none was made yet.
    p.update();
    EXPECT_EQ(request_line(p.view.ptr()), c.expect);
  }
}

TEST(form, values_first_wins_fill_radio_and_reset) {
  page p("<form#f><input name=a value=first><input name=a value=second>"
         "<input#r1 type=radio name=pick value=x><input#r2 type=radio name=pick value=y>"
         "<div name=group><input name=inner value=i></div></form>");
  html::element* f = p.find("#f");
  tool::value v;
  ASSERT_TRUE(f->get_value_via_view(p.view.ptr(), v, true));
  EXPECT_EQ(text_of(v.get_item("a")), "first");
  // A named container gives a nested map, so the inner field is reached as group.inner and not at
  // the top level.
  EXPECT_EQ(text_of(v.get_item("group").get_item("inner")), "i");
  // Keys are matched to control names. For the radio pair the value picks the button: "y" checks
  // r2 and leaves r1 unchecked.
  tool::value fill = tool::value::from_map();
  fill.set_item(str("pick"), str("y"));
  fill.set_item(str("a"), str("changed"));
  ASSERT_TRUE(f->set_value_via_view(p.view.ptr(), fill, false));
  EXPECT_FALSE(p.find("#r1")->state.has_low(html::STATE_CHECKED));
  EXPECT_TRUE(p.find("#r2")->state.has_low(html::STATE_CHECKED));
  ASSERT_TRUE(f->get_value_via_view(p.view.ptr(), v, true));
  EXPECT_EQ(text_of(v.get_item("a")), "changed");
  // Reset goes back to the values given last (the fill map).
  EXPECT_TRUE(p.call(f, "reset").get_int());
  ASSERT_TRUE(f->get_value_via_view(p.view.ptr(), v, true));
  // The markup checks neither radio button, so "y" shows that reset returned to the fill map and
  // not to the state the page was parsed with.
  EXPECT_EQ(text_of(v.get_item("pick")), "y");
}

TEST(form, enter_and_escape_click_role_buttons) {
  page p("<form#f action='http://host.test/x'><input#i name=a value=1>"
         "<button#ok type=submit role=default-button>ok</button><button#no role=cancel-button type=reset>no</button></form>",
         "http://host.test/page.htm");
  html::element* i = p.find("#i");
  // The key is pressed in the input and climbs to the form, which clicks the button with the
  // default role. That button has no name, so the query holds only a=1.
  EXPECT_TRUE(p.key(i, html::behavior::KEY_ENTER));
  p.update();
  EXPECT_EQ(request_line(p.view.ptr()), "GET http://host.test/x?a=1");
  EXPECT_TRUE(p.key(i, html::behavior::KEY_ESCAPE));
  // Still one request: Escape clicked the cancel button, which resets the form and does not submit
  // it.
  EXPECT_EQ(p.view->sent.size(), 1u);
}

TEST(form, file_input_posts_multipart_with_only_its_own_file) {
  std::string path = testing::TempDir() + "form_upload.txt";
  std::string secret = testing::TempDir() + "form_secret.txt";
  for (const auto& [file, text] : {std::pair{path, "file bytes"}, std::pair{secret, "secret"}}) {
    FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_TRUE(out);
    std::fputs(text, out);
    std::fclose(out);
  }
  std::string markup = "<form#f action='http://host.test/up' method=get><input name=\"t\" value='a\"b'>"
                       "<span#file style='behavior:test-file' name=doc path='" + path +
                       "'></span><button#s type=submit>go</button></form>";
  page p(markup, "http://host.test/page.htm");
  html::element* f = p.find("#f");
  html::element* s = p.find("#s");
  ASSERT_TRUE(html::behavior::form_ctl::is_http_url(tool::wchars(u"https://h.test/")));
  // A submission whose data a handler changed reads no other file.
  html::event_behavior submit(f, s, html::behavior::EVT_FORM_SUBMIT, 0);
  // Starts from the form's real values and then overwrites "doc", so only the file name differs
  // from what the form would have sent.
  tool::value data = f->get_value_via_view(p.view.ptr(), submit.data, true) ? submit.data : tool::value();
  tool::ustring wide_secret = tool::from_utf8(tool::chars(secret.c_str(), int32_t(secret.size())));
  // Has the same unit as a genuine file value but names a file the control does not hold. The unit
  // alone must therefore not be enough to have a file read.
  data.set_item(str("doc"), tool::value::from_string(wide_secret, html::behavior::form_ctl::file_name_units));
  submit.data = data;
  (void)p.view->send_event(submit);
  ASSERT_EQ(p.view->sent.size(), 1u);
  html::request* rq = p.view->sent.back().ptr();
  // The form asks for get, but a file value is present, so it goes out as a multipart POST.
  EXPECT_EQ(std::string(rq->method.c_str()), "POST");
  // Built with an explicit length, because a file's bytes may include zeros. The word looked for
  // is in both the other file's name and its content, so neither may appear.
  std::string body(reinterpret_cast<const char*>(rq->data.begin()), size_t(rq->data.length()));
  EXPECT_EQ(body.find("secret"), std::string::npos);
  // Through the button, the control's own file goes in.
  html::event_behavior click(s, s, html::behavior::EVT_BUTTON_CLICK, 0);
  (void)p.view->send_event(click);
  ASSERT_EQ(p.view->sent.size(), 2u);
  rq = p.view->sent.back().ptr();
  body.assign(reinterpret_cast<const char*>(rq->data.begin()), size_t(rq->data.length()));
  // Only the last part of the path is sent as the file's name, not the directory.
  EXPECT_NE(body.find("filename=\"form_upload.txt\""), std::string::npos);
  EXPECT_NE(body.find("Content-Type: text/plain\r\n\r\nfile bytes\r\n"), std::string::npos);
  // A text field has its own content type, and the quote in its value is sent unescaped: a"b
  // arrives as written.
  EXPECT_NE(body.find("name=\"t\"\r\nContent-Type: text/plain; charset=utf-8\r\n\r\na\"b\r\n"), std::string::npos);
  EXPECT_NE(std::string(rq->mime_type.c_str()).find("multipart/form-data; boundary=----------vorlix-"),
            std::string::npos);
  std::remove(path.c_str());
  std::remove(secret.c_str());
}

TEST(form, targets_its_frame_or_the_top) {
  struct target_case {
    const char* name;
    const char* target;
    bool into_frame;
  };
  const target_case cases[] = {{"no target: the frame", "", true}, {"_top: the view", " target=_top", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page p("<iframe#fr></iframe>", "http://host.test/outer.htm");
    html::element* fr = p.find("#fr");
    std::string inner = std::string("<form#f action=go") + c.target + "><input name=a value=1></form>";
    ASSERT_TRUE(p.call(fr, "loadHtml", {str(inner.c_str()), str("http://host.test/inner.htm")}).get_int());
    html::element* f = p.find("#f", sub(fr));
    ASSERT_TRUE(f);
    // The form is submitted by script, without a button, so only the input's value is sent.
    EXPECT_TRUE(p.call(f, "submit").get_int());
    ASSERT_EQ(p.view->sent.size(), 1u);
    html::node* requester = p.view->sent.back()->requester.ptr();
    // Both cases send the same URL. What tells them apart is the requester: the frame element when
    // the answer belongs in the frame, something else for _top.
    EXPECT_EQ(requester == fr, c.into_frame);
    EXPECT_EQ(request_line(p.view.ptr()), "GET http://host.test/go?a=1");
  }
}

// What the server's echo answer says of the request a form sent: the
// request line's method and target, the body's type and the body, with the
// multipart boundary (random) written as BOUNDARY and CR LF as a visible
// "\r\n" ending each line.
std::string echoed_request(html::request* rq) {
  // By now the request's data holds the server's answer, not what was sent.
  std::string json(rq->data.begin(), rq->data.end());
  tool::ustring wide = tool::from_utf8(tool::chars(json.c_str(), int32_t(json.size())));
  tool::value echo = tool::value::parse_json(wide.chars());
  // The server writes the body as Latin-1 text: one character per byte.
  std::string body;
  // Narrowing each character gives the original byte back: the UTF-8 pair C3 BC comes as the
  // characters U+00C3 and U+00BC and ends up as those two bytes again.
  for (char16_t c : echo.get_item("body").to_string().chars()) body += char(c);
  tool::value headers = echo.get_item("headers");
  std::string type = headers.get_item("Content-Type").is_undefined() ? "(none)" : text_of(headers.get_item("Content-Type"));
  if (!body.empty()) {
    // Compares the length the client announced with the bytes the server received, before the body
    // is altered for display.
    EXPECT_EQ(text_of(headers.get_item("Content-Length")), std::to_string(body.size()));
  }
  const std::string marker = "boundary=";
  if (size_t at = type.find(marker); at != std::string::npos) {
    // Takes everything after the marker, so the boundary must be the last parameter of the header.
    const std::string boundary = type.substr(at + marker.size());
    type = type.substr(0, at + marker.size()) + "BOUNDARY";
    // The search goes on from the place just replaced. The boundary starts with dashes, so it
    // cannot be found again inside "BOUNDARY" and the loop ends.
    for (size_t from = 0; (from = body.find(boundary, from)) != std::string::npos;)
      body.replace(from, boundary.size(), "BOUNDARY");
  }
  // Two bytes become five: a backslash, r, a backslash, n and a real line feed. Stepping on by
  // five skips what was just inserted.
  for (size_t from = 0; (from = body.find("\r\n", from)) != std::string::npos; from += 5) body.replace(from, 2, "\\r\\n\n");
  // The text ends in a line feed whether or not the body does, so the next case's heading starts
  // on its own line.
  return text_of(echo.get_item("method")) + " " + text_of(echo.get_item("path")) + "\nContent-Type: " + type + "\n" + body +
         (body.empty() || body.back() == '\n' ? "" : "\n");
}

TEST(form, submissions_reach_the_server_as_written) {
  // GET, url-encoded POST and multipart POST with a file, each sent to the
  // test server's /echo-text from a form in a frame; the answers are compared
  // with tests/data/frames/form_requests.txt (VORLIX_UPDATE_GOLDEN=1
  // rewrites it).
  http_test::server_process server;
  // Without a running server the requests below would fail one by one, so the test stops here.
  ASSERT_GT(server.port(), 0);
  http_test::installed_http network;
  const std::string upload = testing::TempDir() + "form_upload.txt";
  {
    // The inner block closes the stream, so the whole file is on disk before the form reads it.
    std::ofstream out(upload, std::ios::binary);
    // One CR LF and one bare LF: in the golden text the first shows as a visible "\r\n" and the
    // second as a plain line end, so a converted line ending would be noticed.
    out << "line one\r\nline two\n";
  }
  struct submit_case {
    const char* name;
    std::string form;
  };
  // "ü" in UTF-8 together with a space, &, = and +, the characters that would be misread in a
  // url-encoded body if they were sent unescaped.
  const std::string controls = "<input name=q value='a b'><input name=w value='\xC3\xBC&=+'>";
  const submit_case cases[] = {
      {"get", "<form#f action=/echo-text>" + controls + "<button#s type=submit name=go>go</button></form>"},
      {"url-encoded post", "<form#f action=/echo-text method=post>" + controls + "<button#s type=submit>go</button></form>"},
      {"multipart post with a file",
       "<form#f action=/echo-text method=post enctype=multipart/form-data>" + controls +
           "<span style='behavior:test-file' name=doc path='" + upload + "'></span><button#s type=submit>go</button></form>"},
  };
  std::string all;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page p("<iframe#fr></iframe>", server.url("/outer.htm").c_str());
    p.view->trace_events = false;
    p.view->to_network = true;
    html::element* fr = p.find("#fr");
    ASSERT_TRUE(p.call(fr, "loadHtml", {str(c.form.c_str()), str(server.url("/inner.htm").c_str())}).get_int());
    html::element* s = p.find("#s", sub(fr));
    ASSERT_TRUE(s);
    html::event_behavior click(s, s, html::behavior::EVT_BUTTON_CLICK, 0);
    (void)p.view->send_event(click);
    ASSERT_EQ(p.view->sent.size(), 1u);
    // A handle of its own, so the request stays alive while the loop below runs queued work.
    tool::handle<html::request> rq = p.view->sent.back();
    // The answer comes on the view's thread: pump until the request is
    // finished (bounded, so a lost answer fails instead of hanging).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The dispatcher's queue and the view's own queue are both drained in each round, since the
    // answer passes through them; the short sleep keeps the loop from spinning.
    while (!rq->done.load() && std::chrono::steady_clock::now() < deadline) {
      (void)p.view->dispatcher->process();
      (void)p.view->pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(rq->done.load());
    ASSERT_EQ(rq->status, 200);
    // The cases are gathered into one text with a heading each and compared once at the end, so
    // their order is part of the golden file.
    all += std::string("== ") + c.name + "\n" + echoed_request(rq.ptr());
    p.update();
    // The answer became the frame's document.
    EXPECT_NE(body_text(fr).find("\"method\""), std::string::npos);
  }
  // Connections kept open are closed while the server and the network setup are still in scope.
  http::close_connections();
  std::remove(upload.c_str());
  const std::string golden = VORLIX_SOURCE_DIR "/tests/data/frames/form_requests.txt";
  // In this mode the file is written and nothing is compared, so the test passes whatever was
  // sent.
  if (std::getenv("VORLIX_UPDATE_GOLDEN")) {
    std::ofstream(golden, std::ios::binary) << all;
    return;
  }
  // Read in binary, like the writing above, so line ends are compared exactly. A missing file
  // reads as empty text and fails the comparison.
  std::ifstream in(golden, std::ios::binary);
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(all, expected.str());
}

// ---- style bag ----

int32_t width_of(page& p, const char* selector) {
  p.update();
  return p.find(selector)->content_box(p.view.ptr(), html::element::space_self).width();
}

TEST(style_bag, activate_deactivate_disable_and_set_text) {
  page p("<style#s>div#t { width: 123px }</style><div#t>x</div>");
  html::element* s = p.find("#s");
  // Shows that the rule applies to begin with; otherwise the "not 123" checks below would prove
  // nothing.
  ASSERT_EQ(width_of(p, "#t"), 123);
  EXPECT_TRUE(p.call(s, "deactivate").get_int());
  EXPECT_NE(width_of(p, "#t"), 123);
  EXPECT_TRUE(p.call(s, "activate").get_int());
  EXPECT_EQ(width_of(p, "#t"), 123);
  (void)s->set_state(p.view.ptr(), html::STATE_DISABLED);
  // The same event code announces both directions, here and below. The difference lies in the
  // element's state, which is therefore changed before the event is sent.
  html::event_behavior disabled(s, s, 18, 0);
  (void)p.view->send_event(disabled);
  EXPECT_NE(width_of(p, "#t"), 123);
  (void)s->clear_state(p.view.ptr(), html::STATE_DISABLED);
  html::event_behavior enabled(s, s, 18, 0);
  (void)p.view->send_event(enabled);
  EXPECT_EQ(width_of(p, "#t"), 123);
  // New text: the new rules and no trace of the old ones.
  ASSERT_TRUE(s->set_text_via_behaviors(p.view.ptr(), tool::wchars(u"div#t { height: 40px }")));
  EXPECT_NE(width_of(p, "#t"), 123);
  EXPECT_EQ(p.find("#t")->content_box(p.view.ptr(), html::element::space_self).height(), 40);
}

}  // namespace

// ---- frame set ----

namespace frame_set_tests {

using html::behavior::frame_set_ctl;

// The set is 600px wide and the separators take 6px each, which leaves 588px for the panes: 120px
// for the fixed one and the rest for the two shares.
const char* const set_markup =
    "<frameset#fs cols='30%,*,120px' style='flow:horizontal; width:600px; height:200px'>"
    "<div#p1></div><splitter#s1 style='width:6px'/><div#p2></div><splitter#s2 style='width:6px'/><div#p3></div>"
    "</frameset>";

// Gives the style's "unit:value", not the laid-out size. Values are in thousandths, so 120px reads
// as 120000 and a share of 0.3 as 300; "-" means the element has no style.
std::string declared(page& p, const char* id) {
  const html::style* s = p.find(id)->used_style_of(p.view.ptr());
  return s ? std::to_string(s->box.width.unit) + ":" + std::to_string(s->box.width.value) : "-";
}

// Unlike width_of(), this does not update the page, so a caller has to do that after a change.
int32_t width(page& p, const char* id) {
  return p.find(id)->content_box(p.view.ptr(), html::element::space_self).width();
}

TEST(frame_set, cols_state_and_drag) {
  page p(set_markup);
  html::element* fs = p.find("#fs");
  ASSERT_TRUE(behavior_of<frame_set_ctl>(fs));
  p.update();
  // "30%" is a share of 0.3; later tokens as parsed.
  EXPECT_EQ(declared(p, "#p1"), std::to_string(html::LU_FLEX) + ":300");
  EXPECT_EQ(declared(p, "#p3"), std::to_string(html::LU_PX) + ":120000");
  // The state has one length per pane; a wrong count is refused.
  tool::value st = p.call(fs, "framesetState");
  ASSERT_EQ(st.size(), 3);
  // Two lengths for three panes: the call answers false.
  EXPECT_FALSE(p.call(fs, "framesetState", {tool::value::make_array(2)}).get_int());
  // Dragging the separator next to the fixed pane resizes it; the shares
  // take up the difference.
  const int32_t before = width(p, "#p3");
  html::element* s2 = p.find("#s2");
  gool::rect r = s2->border_box(p.view.ptr(), html::element::space_view);
  // Sends one mouse event at the given x and at the separator's middle height, both in view
  // coordinates, then lays the page out so that each step of the drag takes effect before the
  // next.
  auto mouse = [&](uint32_t cmd, int32_t x) {
    html::event_mouse evt(s2, cmd);
    evt.buttons_word = 1;
    evt.view_pos = gool::point(x, (r.top + r.bottom) / 2);
    (void)p.view->send_mouse_event(s2, evt);
    p.update();
  };
  const int32_t x0 = (r.left + r.right) / 2;
  mouse(html::MOUSE_DOWN, x0);
  mouse(html::MOUSE_MOVE, x0 - 40);
  mouse(html::MOUSE_UP, x0 - 40);
  // The fixed pane lies right of the separator, so moving that 40px to the left makes the pane
  // 40px wider.
  EXPECT_EQ(width(p, "#p3"), before + 40);
  // The two separators take 12px before and after the drag, so the panes always add up to 588.
  EXPECT_EQ(width(p, "#p1") + width(p, "#p2") + width(p, "#p3"), 600 - 12);
  // Restoring the state taken before the drag brings the old widths back.
  EXPECT_TRUE(p.call(fs, "framesetState", {st}).get_int());
  p.update();
  EXPECT_EQ(width(p, "#p3"), before);
}

TEST(frame_set, auto_panes_a_single_pane_and_shrinking) {
  {
    // A pane declared auto reads as its current width; restoring the state
    // fixes it at that width.
    page p("<frameset#fs cols='200px,*,auto' style='flow:horizontal; width:600px; height:200px'>"
           "<div#p1></div><hr#s1 style='width:6px'/><div#p2></div><hr#s2 style='width:6px'/>"
           "<div#p3><div style='width:90px; height:10px'></div></div></frameset>");
    html::element* fs = p.find("#fs");
    const int32_t shown = width(p, "#p3");
    // A zero width would let the comparisons below pass without showing anything.
    ASSERT_GT(shown, 0);
    tool::value st = p.call(fs, "framesetState");
    ASSERT_EQ(st.size(), 3);
    // The third length belongs to the auto pane; the separators are not counted among the
    // elements.
    const tool::value item = st.elements()[2];
    ASSERT_TRUE(item.is_length());
    EXPECT_EQ(item.units(), tool::value::unit_px);
    EXPECT_EQ(item.length_as_double(), shown);
    EXPECT_TRUE(p.call(fs, "framesetState", {st}).get_int());
    p.update();
    // The pane was declared auto and is now a pixel length in thousandths; a shown width of 90
    // would read as 90000.
    EXPECT_EQ(declared(p, "#p3"), std::to_string(html::LU_PX) + ":" + std::to_string(shown * 1000));
  }
  {
    // With one visible pane left, a state change of a child makes it fill
    // the set both ways.
    page p("<frameset#fs cols='200px,*' style='flow:horizontal; width:600px; height:200px'>"
           "<div#p1></div><hr#s1 style='width:6px'/><div#p2 style='display:none'></div></frameset>");
    EXPECT_EQ(declared(p, "#p1"), std::to_string(html::LU_PX) + ":200000");
    html::element* hidden = p.find("#p2");
    html::event_behavior changed(hidden, hidden, 17, 0);  // "visualstatechange"
    (void)p.view->send_event(changed);
    p.update();
    const html::style* s = p.find("#p1")->used_style_of(p.view.ptr());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->box.width.unit, html::LU_FLEX);
    // 1000 thousandths is one whole share, so the remaining pane takes all the room across, and
    // the height below does the same downwards.
    EXPECT_EQ(s->box.width.value, 1000);
    EXPECT_EQ(s->box.height.unit, html::LU_FLEX);
    EXPECT_EQ(s->box.height.value, 1000);
  }
  {
    // Narrower than its minimum (two fixed panes and two separators, 412
    // px): the fixed panes shrink by current / minimum.
    page p("<frameset#fs cols='200px,*,200px' style='flow:horizontal; width:600px; height:200px'>"
           "<div#p1></div><hr#s1 style='width:6px'/><div#p2></div><hr#s2 style='width:6px'/><div#p3></div>"
           "</frameset>");
    // At 600px there is room: the fixed panes keep their 200px and the middle one gets the
    // remaining 188.
    EXPECT_EQ(width(p, "#p1"), 200);
    ASSERT_TRUE(html::set_runtime_style_text(*p.find("#fs"), tool::chars("width"), tool::wchars(u"300px")));
    p.update();
    // Integer arithmetic, multiplied before dividing: 200 * 300 is 60000, and 60000 / 412 is 145.
    // Dividing 300 by 412 first would give 0.
    EXPECT_EQ(width(p, "#p1"), 200 * 300 / 412);
    EXPECT_EQ(width(p, "#p3"), 200 * 300 / 412);
  }
}

}  // namespace frame_set_tests
