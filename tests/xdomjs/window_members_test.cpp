// The Window members of dialogs, events between windows, focus, media
// variables and hot keys, on headless windows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "html/dom/event.h"
#include "html/dom/window_params.h"
#include "tests/gool/recording_application.h"
#include "tests/xdomjs/script_view.h"
#include "xdomjs/host/xview.h"
#include "xdomjs/host/document_context.h"

namespace {

using xdomjs_test::expression_case;
using xdomjs_test::page;
using xdomjs_test::script_view;

// Three windows, each logging the "ping" events it sees into a log shared
// through Window.share; the second one entered handles them.
const char* const ping_window =
    "Window.share.log = Window.share.log || [];"
    "Window.this.on('ping', e => { Window.share.log.push(document.body.id); return document.body.id == 'two'; });";

// The two paragraphs can take focus through tabindex, which the focus tests rely on. The script
// comes last in the body, so both exist when it runs. The id is written without quotes and must
// therefore be a single word.
std::string body_page(const char* id, const char* script) {
  return std::string("<html><body id=") + id + "><p id=b1 tabindex=0>1</p><p id=b2 tabindex=0>2</p><script>" + script +
         "</script></body></html>";
}

TEST(window_events, send_stops_at_the_first_window_that_handles_it) {
  // The order of creation matters here: windows are asked from the newest to the oldest.
  script_view one(body_page("one", ping_window));
  script_view two(body_page("two", ping_window));
  script_view three(body_page("three", ping_window));
  // Newest first: the third sees it, the second handles it, the first never does.
  EXPECT_EQ(one.eval("Window.send(new Event('ping')) + ' ' + Window.share.log.join()"), "true three,two");
  // No window listens for "pong", so it passes through all three unhandled and leaves the log
  // empty.
  EXPECT_EQ(one.eval("Window.share.log = []; Window.send(new Event('pong')) + ' ' + Window.share.log.length"),
            "false 0");
  // Post queues a copy on every window; each runs it on its own turn.
  EXPECT_EQ(one.eval("Window.share.log = []; Window.post(new Event('ping'))"), "true");
  (void)three.view->pump();
  (void)two.view->pump();
  (void)one.view->pump();
  // The windows ran in the order they were pumped; sorting makes the answer independent of that,
  // and alphabetical order puts "three" before "two".
  EXPECT_EQ(one.eval("Window.share.log.sort().join()"), "one,three,two");
}

TEST(window_events, bad_events_and_posted_functions) {
  // The mousedown listener keeps its event in a global, so that a real mouse event is at hand for
  // the checks further down.
  script_view v(page("var calls = []; document.on('mousedown', e => { window.mouse = e; });"));
  // The rows share one window and build on each other: "calls.length" is 0 only because the
  // function posted by the row before it has not been delivered yet.
  const expression_case cases[] = {
      {"send without an event", "try { Window.send() } catch (e) { e.message }", "Event was deleted"},
      {"post of a plain value", "try { Window.post(1) } catch (e) { e.message }", "Event was deleted"},
      {"postEvent of a string", "try { Window.this.postEvent('x') } catch (e) { e.message }", "Event was deleted"},
      {"a function is posted", "Window.post(function () { calls.push(this.tagName) })", "true"},
      {"and called later", "calls.length", "0"},
  };
  xdomjs_test::expect_expressions(v, cases);
  (void)v.view->pump();
  // Once pumped, the posted function runs with the document's root element as `this`, hence the
  // tag name.
  EXPECT_EQ(v.eval("calls.join()"), "HTML");
  // A mouse event never travels between windows.
  v.view->last_mouse_pos = gool::point(5, 5);
  (void)v.view->on_mouse(html::MOUSE_DOWN, 1, 0, gool::point(5, 5), 0);
  // Makes sure the listener really stored an event; otherwise the refusals below would be about an
  // undefined value and say nothing about mouse events.
  EXPECT_EQ(v.eval("typeof mouse"), "object");
  EXPECT_EQ(v.eval("Window.post(mouse) + ' ' + Window.send(mouse) + ' ' + Window.this.postEvent(mouse)"),
            "false false false");
}

TEST(window_members, focus_media_variables_and_dialogs_without_a_platform) {
  script_view v(body_page("one", ""));
  // State carries over from row to row. The merge row answers "3dark" because `tier` was set to 3
  // two rows earlier and setting `mode` must not remove it.
  const expression_case cases[] = {
      {"no focus yet", "Window.this.focus", "null"},
      {"first focusable", "Window.this.focusable('first').id", "b1"},
      {"last focusable", "Window.this.focusable('last').id", "b2"},
      {"next from the first", "Window.this.focusable('next', document.$('#b1')).id", "b2"},
      {"unknown direction", "try { Window.this.focusable('up') } catch (e) { e.message }", "unknown command"},
      {"focus setter", "Window.this.focus = document.$('#b2'); Window.this.focus.id", "b2"},
      {"focus to nothing", "Window.this.focus = null; Window.this.focus", "null"},
      {"focus of a non-element", "try { Window.this.focus = 3 } catch (e) { e.message }", "Element expected"},
      {"events root", "Window.this.eventsRoot = document.$('#b1'); Window.this.eventsRoot.id", "b1"},
      {"events root removed", "Window.this.eventsRoot = null; Window.this.eventsRoot", "null"},
      {"media variable round trip", "Window.this.mediaVar('tier', 3); Window.this.mediaVar('tier')", "3"},
      {"unknown media variable", "Window.this.mediaVar('nothing-here')", "undefined"},
      {"mediaVars merges", "Window.this.mediaVars({mode: 'dark'}); Window.this.mediaVars().tier + Window.this.mediaVars().mode",
       "3dark"},
      {"empty filter: no dialog", "Window.this.selectFile({filter: ''})", "null"},
      {"no file dialog headless", "Window.this.selectFile()", "null"},
      {"no folder dialog headless", "JSON.stringify(Window.this.selectFolder())", "\"\""},
      {"one step of pending calls", "Window.this.doEvent('I/O')", "true"},
      {"no platform: no message box", "Window.this.modal('hello')", "undefined"},
      {"a document that is not there", "try { Window.this.modal({url: 'missing.htm'}) } catch (e) { e.message }",
       "file not found: file:///app/missing.htm"},
      {"a dead window as this", "try { Window.this.modal.call({}, 'x') } catch (e) { e.message }", "Window was deleted"},
  };
  xdomjs_test::expect_expressions(v, cases);
  // The flag is set by hand to reach the check for a closing parent without closing anything, and
  // is put back afterwards so that the view ends like any other.
  v.view->closing = 1;
  EXPECT_EQ(v.eval("try { Window.this.modal('x') } catch (e) { e.message }"), "parent window is closing");
  v.view->closing = 0;
}

// An application whose dialogs are headless windows set up from their
// creation record, kept for the test to look at.
class dialog_application final : public gool_test::recording_application {
 public:
  // These handles keep each dialog alive after modal() has returned, which is when the tests look
  // at it.
  std::vector<tool::handle<vjs::headless_view>> dialogs;
  tool::handle<tool::resource> create_dialog_window(mswin::window_params* params) override {
    tool::handle<vjs::headless_view> dialog = vjs::headless_view::create();
    // setup() takes the creation record while it is still valid; the tests look at the finished
    // document and not at the record.
    dialog->setup(*params);
    dialogs.push_back(dialog);
    return tool::handle<tool::resource>(dialog.ptr());
  }

 protected:
  // The destructor is not public, so an application cannot be a local variable: it is made with
  // new and held by a tool::handle.
  ~dialog_application() override = default;
};

// A dialog opened by network content runs as network content too, and one
// opened by local content does not.
TEST(window_members, a_dialog_inherits_the_network_mark) {
  tool::handle<dialog_application> app(new dialog_application());
  // The application is shared by the whole process, so the previous one is remembered and put back
  // at the end of the test.
  gool::application* saved = gool::process_application();
  gool::set_process_application(app.ptr());
  for (const bool marked : {false, true}) {
    SCOPED_TRACE(marked ? "network content" : "local content");
    {
      script_view v(body_page("opener", ""));
      // The mark has to be set before modal() runs, because the dialog gets its own while it is
      // being created.
      v.context()->network_marked = marked;
      (void)v.eval("Window.this.modal({html: '<html><body>dialog</body></html>'})");
      // Checked before back(), which needs a list that is not empty. The count is 1 in both rounds
      // since the list is cleared after each.
      ASSERT_EQ(app->dialogs.size(), 1u);
      vjs::headless_view* dialog = app->dialogs.back().ptr();
      ASSERT_TRUE(dialog->root);
      auto* c = vjs::script_context_of(dialog->root.ptr());
      ASSERT_TRUE(c);
      // The mark must reach both places that keep it: the dialog's script context and its
      // document.
      EXPECT_EQ(c->network_marked, marked);
      EXPECT_EQ(dialog->root->from_network(), marked);
      // The dialog is shut down inside the block, while the window that opened it still exists.
      dialog->shutdown();
    }
    // Lets go of the dialog, so that the next round starts from an empty list.
    app->dialogs.clear();
  }
  gool::set_process_application(saved);
}

// A dialog made from script content lives at its opener's address, so
// that its relative URLs resolve there.
TEST(window_members, script_content_takes_the_opener_s_address) {
  tool::handle<dialog_application> app(new dialog_application());
  gool::application* saved = gool::process_application();
  gool::set_process_application(app.ptr());
  {
    script_view v(body_page("opener", ""));
    // The html is given as an element literal and not as text, so no address comes with it.
    // modal() answers undefined here, as the headless dialog returns no value.
    ASSERT_EQ(v.eval("String(Window.this.modal({html: <p id=\"made\">made</p>}))"), "undefined");
    ASSERT_EQ(app->dialogs.size(), 1u);
    vjs::headless_view* dialog = app->dialogs.back().ptr();
    ASSERT_TRUE(dialog->root);
    EXPECT_EQ(tool::to_utf8(dialog->root->url().chars()), tool::string("file:///app/page.htm"));
    // The element made in the opener's script has become part of the dialog's own document.
    EXPECT_TRUE(dialog->root->get_element_by_id(u"made"));
    dialog->shutdown();
  }
  app->dialogs.clear();
  gool::set_process_application(saved);
}

}  // namespace
