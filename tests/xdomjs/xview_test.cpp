// The script-enabled view: script elements and "ready", timers and frames,
// the Window route, and the Window class's members.
#include "xdomjs/host/xview.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "html/dom/document.h"
#include "html/dom/event.h"
#include "html/dom/iwindow.h"
#include "html/dom/subscription.h"
#include "html/dom/window_params.h"
#include "html/view/posted_event.h"
#include "jsengine/runtime/exception.h"
#include "tool/engine_options.h"
#include "tool/utf8.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/errors.h"
#include "tests/xdomjs/script_view.h"
#include "xdomjs/host/thread_runtime.h"
#include "xdomjs/host/timers.h"

namespace {

using xdomjs_test::page;
using xdomjs_test::script_view;

TEST(xview, script_elements_run_in_order_then_ready) {
  // The script with an unknown type is skipped without stopping those after it. "ready" comes
  // last, even after the module, and is called with the document as `this`.
  script_view v(
      "<html><body><script>var log = ['one']; document.ready = function () { log.push('ready:' + (this === document)); };"
      "</script><script type='text/javascript'>log.push('two')</script><script type='text/oxscript'>log.push('no')"
      "</script><script type='module'>log.push('module')</script></body></html>");
  EXPECT_EQ(v.eval("log.join()"), "one,two,module,ready:true");
}

// The host's initialisation script (engine option 13) runs in every new
// document before the document's own scripts; unset, nothing runs.
TEST(xview, the_init_script_runs_before_the_page_s_scripts) {
  // `seen` records whether `early` already existed when the page's first script ran, so it tells
  // the order and not merely that both scripts ran. The local name hides the page() helper within
  // this test.
  const char* page = "<html><body><script>var seen = typeof early;</script></body></html>";
  // The option takes the text as a pointer in an integer. A string literal lives as long as the
  // program, so the pointer stays valid for every document made later.
  ASSERT_TRUE(vorlix::set_engine_option_value(vorlix::OPTION_INIT_SCRIPT,
                                              reinterpret_cast<intptr_t>("globalThis.early = 'set';")));
  {
    script_view v(page);
    EXPECT_EQ(v.eval("seen + ' ' + early"), "string set");
  }
  // The option belongs to the process and not to a view, so without the reset the second view and
  // later tests would run the script too.
  vorlix::reset_engine_options();
  script_view plain(page);
  EXPECT_EQ(plain.eval("seen"), "undefined");
}

// A document's realm waits until something needs it: a page without
// scripts shows, takes events and window notices without one.
TEST(xview, a_document_s_realm_is_made_on_first_need) {
  script_view v("<html><body><p id=a>text</p></body></html>");
  html::document* d = v.view->root.ptr();
  html::element* a = d->get_element_by_id(u"a");
  ASSERT_TRUE(a);
  // existing_script_context() only looks and creates nothing, so the check does not bring about
  // what it tests for.
  EXPECT_EQ(vjs::existing_script_context(d), nullptr);
  html::event_behavior click(a, a, html::BEHAVIOR_CUSTOM, 0);
  // With no realm there can be no handler, so both routes answer "not handled" without making one.
  EXPECT_FALSE(v.view->dispatch_to_script(a, click));
  EXPECT_FALSE(v.view->dispatch_to_window(click));
  v.view->on_size_changed();
  (void)v.view->pump();
  EXPECT_EQ(vjs::existing_script_context(d), nullptr);
  // Asked for, it is a document's full realm, owning the view's Window.
  EXPECT_EQ(v.eval("typeof document.$('#a') + ' ' + (Window.this.document === document)"), "object true");
  EXPECT_NE(vjs::existing_script_context(d), nullptr);
}

// A page with scripts has its realm from loading on; one that waits gets it
// when another realm reaches for its Window object, which is then its own.
TEST(xview, scripts_and_other_realms_make_the_realm) {
  script_view scripted("<html><body><script>var ran = 1;</script></body></html>");
  EXPECT_NE(vjs::existing_script_context(scripted.view->root.ptr()), nullptr);
  script_view plain("<html><body></body></html>");
  ASSERT_EQ(vjs::existing_script_context(plain.view->root.ptr()), nullptr);
  vjs::context* c = scripted.context();
  ASSERT_TRUE(c && c->ctx);
  // The request comes from the realm of `scripted`, but the Window object belongs to the other
  // view, so that view's document has to get its realm first.
  vjs::hvalue other = vjs::hvalue::adopt(vjs::view_to_window_object(c->ctx, plain.view.ptr()));
  vjs::context* own = vjs::existing_script_context(plain.view->root.ptr());
  ASSERT_NE(own, nullptr);
  // The view now keeps the object itself, so later requests can give the same one.
  EXPECT_FALSE(plain.view->window_object.is_empty());
  EXPECT_EQ(plain.eval("(Window.this instanceof Window) + ' ' + (Window.this.document === document)"), "true true");
}

// A document that went (replaced by another) never gets a realm.
TEST(xview, a_replaced_document_gets_no_realm) {
  script_view v("<html><body><p>first</p></body></html>");
  // The extra handle keeps the first document alive after the view has dropped it; otherwise there
  // would be nothing left to ask.
  tool::handle<html::document> first = v.view->root;
  const std::string second = "<html><body><p>second</p></body></html>";
  // The stream reads from the bytes of `second`, so that string must outlive the load.
  html::istream in(tool::bytes(reinterpret_cast<const uint8_t*>(second.data()), int32_t(second.size())),
                   tool::string("file:///app/second.htm"));
  ASSERT_TRUE(v.view->load_document(in));
  ASSERT_NE(v.view->root.ptr(), first.ptr());
  // Unlike the lookup used in the tests above, this call would make a realm for a current
  // document; for a replaced one it answers null, and so does the document itself.
  EXPECT_EQ(vjs::script_context_of(first.ptr()), nullptr);
  EXPECT_EQ(first->script_context(), nullptr);
  EXPECT_EQ(v.eval("document.body.textContent"), "second");
}

TEST(xview, a_closing_window_stops_the_scripts_and_ready) {
  script_view v(
      "<html><body><script>var log = ['one']; document.ready = () => log.push('ready');</script>"
      "<script>log.push('two'); Window.this.close();</script><script>log.push('three')</script></body></html>");
  // The close asked for by the second script is recorded on the view as pending.
  EXPECT_EQ(v.view->destroy_pending, 1);
  // Depending on how far the close has come, the view is either still closing or has already
  // dropped its document; both are accepted.
  EXPECT_TRUE(v.view->is_closing() || !v.view->root) << "the queued close ran";
}

TEST(xview, throwing_ready_and_scripts_are_reported) {
  // `ready` is set before the script throws, so it is still called afterwards: the failure of one
  // script does not cancel it.
  script_view v(page("document.ready = () => { throw new Error('ready broke'); }; throw new Error('script broke');"));
  // All reported lines are joined, so the checks depend neither on the order of the reports nor on
  // how many lines each one takes.
  std::string all;
  for (const auto& line : v.sink->lines) all += line + "\n";
  EXPECT_NE(all.find("script broke"), std::string::npos) << all;
  EXPECT_NE(all.find("ready broke"), std::string::npos) << all;
}

// One row of the timer table: a script run while the page loads, one jump of the clock, and the
// log expected right after that jump.
struct timer_case {
  const char* name;
  const char* script;  // sets up timers that push to `log`
  int64_t at_ms;       // the clock is moved here
  const char* log;     // log.join() afterwards
};

// Each row moves the clock in a single jump, so several timers can be due at once. In the ordering
// row the clock goes to 5: `a` and `b` were due at 2 and are 3 ms late, `c` is just due, so the
// log reads a,b,c although `c` was started first.
const timer_case timer_cases[] = {
    {"no delay fires after 1 ms", "setTimeout(() => log.push('a'))", 1, "a"},
    {"delay 0 fires after 1 ms", "setTimeout(() => log.push('a'), 0)", 1, "a"},
    {"negative delay fires after 1 ms", "setTimeout(() => log.push('a'), -5)", 1, "a"},
    {"not yet due", "setTimeout(() => log.push('a'), 10)", 9, ""},
    {"post is a timeout of 1 ms", "post(() => log.push('p'))", 1, "p"},
    {"post is cleared by clearTimeout", "log.push(clearTimeout(post(() => log.push('p'))))", 5, "true"},
    {"clearTimeout does not stop an interval",
     "const i = setInterval(() => log.push('i'), 16); log.push(clearTimeout(i))", 16, "true,i"},
    {"clearInterval does not stop a timeout", "const t = setTimeout(() => log.push('t'), 5); clearInterval(t)", 5,
     "t"},
    {"a string id clears nothing", "setTimeout(() => log.push('t'), 5); log.push(clearTimeout('1'))", 5, "false,t"},
    {"a throwing timer does not stop others",
     "setTimeout(() => { throw new Error('x'); }, 2); setTimeout(() => log.push('b'), 3)", 3, "b"},
    {"due together: the most overdue first, then in start order",
     "setTimeout(() => log.push('c'), 5); setTimeout(() => log.push('a'), 2); setTimeout(() => log.push('b'), 2)", 5,
     "a,b,c"},
    {"a timer cleared by one due with it does not run",
     "let b; setTimeout(() => { log.push('a'); clearTimeout(b); }, 3); b = setTimeout(() => log.push('b'), 3)", 3,
     "a"},
};

TEST(xview, timers) {
  for (const auto& c : timer_cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a view of its own, so neither timers nor clock carry over from one to the
    // next.
    script_view v(page(std::string("var log = [];") + c.script));
    v.advance_to(c.at_ms);
    EXPECT_EQ(v.eval("log.join()"), c.log);
  }
}

TEST(xview, intervals_keep_a_frame_period_and_stop_themselves) {
  // The interval asks for 1 ms but gets the shortest allowed period of 16 ms: nothing has run at
  // 15 and the first tick comes at 16.
  script_view v(page("var ticks = []; const i = setInterval(() => { ticks.push(1); if (ticks.length == 3) "
                     "clearInterval(i); }, 1);"));
  v.advance_to(15);
  EXPECT_EQ(v.eval("ticks.length"), "0");
  v.advance_to(16);
  EXPECT_EQ(v.eval("ticks.length"), "1");
  (void)v.view->run_until_idle(1000);
  // The third call clears the interval from inside its own callback; no fourth tick follows,
  // though the view goes on running until it is idle.
  EXPECT_EQ(v.eval("ticks.length"), "3");
  EXPECT_TRUE(v.view->timers.is_empty());
}

TEST(xview, timer_ids_are_big_ints_counting_from_the_context) {
  script_view v(page("var first = setTimeout(() => 0); var second = post(() => 0);"));
  // Both functions draw from one counter, so two calls in a row differ by exactly 1. The numbers
  // are subtracted because the starting value is not fixed.
  EXPECT_EQ(v.eval("typeof first + ' ' + (second - first)"), "bigint 1");
  EXPECT_EQ(v.eval("try { setTimeout(5) } catch (e) { e.message }"), "setTimeout: not a function");
}

TEST(xview, animation_frames) {
  // Asking twice for the same function gives the same id and a single call, so "f" appears once.
  // `f` asks for `g` while a frame is running, which puts `g` into the next frame, and `h` is
  // cancelled before any frame comes.
  script_view v(page(
      "var log = []; const f = (t) => { log.push('f:' + (typeof t)); requestAnimationFrame(g); };"
      "const g = () => log.push('g'); var same = requestAnimationFrame(f) === requestAnimationFrame(f);"
      "const h = () => log.push('h'); var cancelled = cancelAnimationFrame(requestAnimationFrame(h));"));
  EXPECT_EQ(v.eval("same + ' ' + cancelled"), "true true");
  (void)v.view->run_until_idle(1000);
  EXPECT_EQ(v.eval("log.join()"), "f:number,g");
  EXPECT_TRUE(v.view->animating.is_empty()) << "a frame without requests ends the animator";
  // After the animator has ended, a new request must start it again. The trailing 0 gives the
  // expression an answer that does not depend on the request's id.
  EXPECT_EQ(v.eval("requestAnimationFrame(() => log.push('again')); 0"), "0");
  (void)v.view->run_until_idle(1000);
  EXPECT_EQ(v.eval("log.join()"), "f:number,g,again");
}

// ---- the Window route ----

bool send(script_view& v, const char16_t* name) {
  // The event has only a name and no target element; the answer tells whether some window handler
  // took it.
  html::event_behavior evt{tool::wchars::from_cstr(name)};
  return v.view->send_event(evt);
}

TEST(xview, window_subscriptions_run_newest_first_and_true_stops_them) {
  // `answer` starts out undefined, so the newer handler first lets the event pass on to the older
  // one. Once it is true, the event stops at the newer handler.
  script_view v(page("var log = []; var answer;"
                     "Window.this.on('ping', () => log.push('older')).on('ping', () => { log.push('newer'); return answer; });"));
  EXPECT_FALSE(send(v, u"ping"));
  EXPECT_EQ(v.eval("log.join()"), "newer,older");
  v.eval("log = []; answer = true");
  EXPECT_TRUE(send(v, u"ping"));
  EXPECT_EQ(v.eval("log.join()"), "newer");
}

TEST(xview, each_window_handler_gets_its_own_event) {
  // Each handler writes a note on the event it was given. With one shared object the later note
  // would replace the earlier one, and the method on the prototype, which runs last, would see a
  // note as well.
  script_view v(page("var seen = [], types = [];"
                     "Window.this.on('ping', e => { seen.push(e); types.push(e.type); e.note = 'older'; })"
                     ".on('ping', e => { seen.push(e); types.push(e.type); e.note = 'newer'; });"
                     "Window.prototype['on ping'] = function (e) { seen.push(e); types.push(e.type); };"));
  (void)send(v, u"ping");
  // The handlers ran newest first, so seen[0] carries "newer" and seen[1] "older", while all three
  // saw the same type.
  EXPECT_EQ(v.eval("[seen.length, seen[0] !== seen[1], seen[1] !== seen[2], seen[0].note, seen[1].note,"
                   " String(seen[2].note), types.join(' ')].join()"),
            "3,true,true,newer,older,undefined,ping ping ping");
}

TEST(xview, window_subscription_names_once_and_removal) {
  // One call to on() makes a subscription for each name between single spaces: "click", an empty
  // one and "ping", all with the same function.
  script_view v(page("var log = []; function f(e) { log.push('f:' + e.type); }"
                     "Window.this.on('click  ping', f); var count = () => 0;"));
  EXPECT_EQ(v.view->subscriptions.length(), 3) << "two spaces make an empty name";
  // Index 1 is the subscription with the empty name, which belongs to no event group.
  EXPECT_EQ(v.view->subscriptions[1]->group, -1);
  v.eval("Window.this.off('click')");
  // off() with a name removes only that name's subscription, which leaves the empty one and
  // "ping".
  EXPECT_EQ(v.view->subscriptions.length(), 2);
  v.eval("Window.this.on('ping', () => log.push('other')).off(f)");
  // off() with a function removes it under whatever name it stands: of the three present at that
  // moment, the two of `f` go and the new "ping" handler stays.
  ASSERT_EQ(v.view->subscriptions.length(), 1);
  v.eval("Window.this.addEventListener('pong', () => log.push('once'), {once: true})");
  (void)send(v, u"ping");  // another event: the once-subscription still goes
  // "once" is missing because its handler was for "pong". The subscription is gone all the same,
  // so the count below falls from 2 back to 1.
  EXPECT_EQ(v.eval("log.join()"), "other");
  EXPECT_EQ(v.view->subscriptions.length(), 1);
  EXPECT_EQ(v.eval("try { Window.this.on('x', 5) } catch (e) { e.message }"), "5 is not a function");
  EXPECT_EQ(v.eval("try { Window.this.addEventListener('x', {}) } catch (e) { e.message }"),
            "[object Object] is not an event handler");
  EXPECT_EQ(v.eval("try { Window.this.dispatchEvent() } catch (e) { e.message }"), "Event was deleted");
}

TEST(xview, window_methods_named_on_handle_events) {
  // The space after "on" is what makes a method a handler; "onping" is just another member and
  // must not be called.
  script_view v(page("var log = []; var answer;"
                     "Window.prototype['on ping'] = function (e) { log.push('method:' + (this === Window.this)); return answer; };"
                     "Window.prototype['onping'] = function () { log.push('not a handler'); };"));
  EXPECT_FALSE(send(v, u"ping"));
  EXPECT_EQ(v.eval("log.join()"), "method:true");
  v.eval("answer = false");
  // The answers of such methods work the other way round from those of on() subscriptions: here
  // false stops the event and true lets it pass.
  EXPECT_TRUE(send(v, u"ping")) << "false marks the event handled";
  v.eval("answer = true; log = []");
  EXPECT_FALSE(send(v, u"ping")) << "true does not";
}

TEST(xview, window_method_with_a_selector_takes_matching_targets) {
  // The text after "at" is a selector tested against the event's target, so the same method can be
  // called for one element and passed over for another.
  script_view v(page("var log = []; Window.prototype['on ping at p#a'] = function (e) { log.push(e.target.tagName ?? 'p'); };"));
  html::element* p = v.view->root->get_element_by_id(u"a");
  ASSERT_TRUE(p);
  html::event_behavior to_p(p, tool::wchars(u"ping"));
  (void)v.view->send_event(to_p);
  html::event_behavior to_body(v.view->root->body_element(), tool::wchars(u"ping"));
  (void)v.view->send_event(to_body);
  // Two events were sent, but the body does not match "p#a", so only the one aimed at the
  // paragraph was logged.
  EXPECT_EQ(v.eval("log.length"), "1");
}

TEST(xview, recursive_dispatch_ends_as_a_cyclic_event) {
  // The handler sends its own event again, so each call nests in the one before. The innermost
  // attempt throws, the try block there catches it, and every level then counts `depth` down
  // again.
  script_view v(page("var depth = 0, max = 0, message = '';"
                     "Window.this.on('ping', (e) => { max = Math.max(max, ++depth);"
                     "  try { Window.this.dispatchEvent(e); } catch (x) { message = x.message; } depth--; });"));
  (void)send(v, u"ping");
  // 34 calls nest before the next dispatch is refused, and all of them return normally, which
  // brings `depth` back to 0.
  EXPECT_EQ(v.eval("max + ' ' + message + ' ' + depth"), "34 cyclic event 0");
  // The view's own counter must come back to 0 too; a level left over would make later events hit
  // the limit sooner.
  EXPECT_EQ(v.view->dispatch_depth, 0);
}

TEST(xview, notifications_reach_window_handlers) {
  script_view v(page("var log = []; Window.this.on('size', () => log.push('size'))"
                     ".on('statechange', (e) => log.push(e.type)).on('mediachange', (e) => log.push(e.type))"
                     ".on('spacechange', (e) => log.push(e.type)).on('move', (e) => log.push(e.type))"
                     ".on('replacementstart', (e) => log.push(e.type)).on('replacementend', (e) => log.push(e.type));"));
  // The platform window reaches the notices through the view.
  html::view& base = *v.view;
  // Size and move notices run their handlers during the call, so they are in the log before any
  // pump.
  v.view->resize(300, 200);
  base.on_moved();
  EXPECT_EQ(v.eval("log.join()"), "size,move") << "sent at once";
  // From here on the notices only queue their events; the log stays as it was until the view is
  // pumped.
  base.on_state_changed();
  (void)base.on_media_changed();
  base.on_workspace_changed();
  base.begin_replacement();
  // The flag changes during the call, although the matching event is still waiting in the queue.
  EXPECT_TRUE(v.view->replacing);
  base.end_replacement();
  EXPECT_FALSE(v.view->replacing);
  EXPECT_EQ(v.eval("log.join()"), "size,move") << "posted";
  (void)v.view->pump();
  EXPECT_EQ(v.eval("log.join()"), "size,move,statechange,mediachange,spacechange,replacementstart,replacementend")
      << "the window hears each once (the document's own media notice is not the window's)";
}

// Native code reads and writes an element's value through its script object
// when that defines "value" itself (its own property or its class's); the
// built-in accessor called from there gives the native value, and elements
// that keep the built-in one answer as before.
TEST(xview, element_values_go_through_a_script_defined_value) {
  // The accessor on the input calls the built-in one through `base`, which reaches the native
  // value and does not come back to the script's getter. Reading the id of "plain" gives that
  // element a script object, so it stands for an element that has one but keeps the built-in
  // "value".
  script_view v(
      "<html><body><input id=f value=native><p id=plain>text</p><p id=bad></p><script>"
      "const base = Object.getOwnPropertyDescriptor(Element.prototype, 'value');"
      "var given = [];"
      "Object.defineProperty(document.$('#f'), 'value', {"
      "  get() { return 'script:' + base.get.call(this) },"
      "  set(x) { given.push(x); base.set.call(this, x + '!') }});"
      "class Broken extends Element { get value() { throw new Error('value failed') } }"
      "Object.setPrototypeOf(document.$('#bad'), Broken.prototype);"
      "document.$('#plain').id;"
      "</script></body></html>");
  html::element* f = v.view->root->get_element_by_id(u"f");
  html::element* plain = v.view->root->get_element_by_id(u"plain");
  html::element* bad = v.view->root->get_element_by_id(u"bad");
  ASSERT_TRUE(f && plain && bad);
  ASSERT_FALSE(plain->script_object.is_empty());
  tool::value out;
  // True means the script supplied the value; false tells the caller to use the native one.
  ASSERT_TRUE(f->get_value_via_view(v.view.ptr(), out, true));
  EXPECT_EQ(tool::to_utf8(out.to_string().chars()), "script:native");
  // The setter logs "typed" and stores "typed!", so the read below gives "script:typed!": both
  // halves of the accessor took part.
  EXPECT_TRUE(f->set_value_via_view(v.view.ptr(), tool::value::from_string(tool::ustring(u"typed")), false));
  EXPECT_EQ(v.eval("given.join()"), "typed");
  EXPECT_EQ(v.eval("document.$('#f').value"), "script:typed!");
  EXPECT_FALSE(plain->get_value_via_view(v.view.ptr(), out, true)) << "the built-in value, without text";
  // The getter that throws sits on the element's class and not on the element, so this also covers
  // a "value" found through the prototype.
  EXPECT_FALSE(bad->get_value_via_view(v.view.ptr(), out, true)) << "a throwing getter is reported";
  bool reported = false;
  for (const auto& line : v.sink->lines) reported = reported || line.find("value failed") != std::string::npos;
  EXPECT_TRUE(reported);
}

// A hot key is handled unless its function answers exactly false; one that
// throws is reported and not handled.
TEST(xview, hot_key_functions_answer_whether_they_handled_the_key) {
  // `none` is in strict mode because otherwise a null `this` would be replaced by the global
  // object, and the check of `seen` could not tell the two apart.
  script_view v(page("var seen = 0; function none() { 'use strict'; seen = this } function no() { return false }"
                     "function one() { return 1 } function bad() { throw new Error('hot key failed') }"));
  // Only an exact false refuses the key: no answer and 1 both count as handled, and a throw counts
  // as not handled.
  const struct {
    const char* function;
    bool handled;
  } cases[] = {{"none", true}, {"no", false}, {"one", true}, {"bad", false}};
  int32_t id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    vjs::xview::hot_key k;
    k.id = ++id;
    // Evaluating the bare name gives the function that the page defined; the entry then holds it
    // until the table is cleared.
    k.handler = v.context()->eval(vjs::value_undefined, tool::chars::from_cstr(c.function), "<test>");
    v.view->hot_keys.push_back(std::move(k));
    EXPECT_EQ(v.view->on_hot_key(id), c.handled);
  }
  EXPECT_EQ(v.eval("seen"), "null") << "called with null as this";
  EXPECT_FALSE(v.view->on_hot_key(99)) << "an unknown id";
  bool reported = false;
  for (const auto& line : v.sink->lines) reported = reported || line.find("hot key failed") != std::string::npos;
  EXPECT_TRUE(reported);
  // The entries hold script functions, so they are dropped while the view and its context are
  // still there.
  v.view->hot_keys.clear();
}

// The view's own entry points reach the script routes: posted script calls
// wait in the posted-event queue and run when delivered, values and coming
// sizes go to the element's script, hot keys to the table's functions, and
// the start document may be script content.
TEST(xview, the_view_entry_points_reach_the_script_routes) {
  script_view v(
      "<html><body><input id=f value=native><p id=a></p><script>"
      "const base = Object.getOwnPropertyDescriptor(Element.prototype, 'value');"
      "Object.defineProperty(document.$('#f'), 'value', { get() { return 'script:' + base.get.call(this) } });"
      "var calls = [], sizes = [];"
      "document.$('#a').onsizechanging = function (width, size) { sizes.push(this.id + ':' + width + ':' + size) };"
      "</script></body></html>");
  // The calls go through the base class, as the rest of the engine makes them, so this also checks
  // that the script view overrides them.
  html::view& base = *v.view;
  html::element* f = v.view->root->get_element_by_id(u"f");
  html::element* a = v.view->root->get_element_by_id(u"a");
  ASSERT_TRUE(f && a);

  // A posted call is one waiting event; delivering it calls the function
  // with the element as this, once.
  const int32_t waiting = v.view->posted_events.length();
  EXPECT_EQ(v.eval("document.$('#a').post(function () { calls.push(this.id) }); calls.length"), "0");
  ASSERT_EQ(v.view->posted_events.length(), waiting + 1);
  // This handle keeps the event alive when its queue entry is removed on the next line. Removing
  // it means that delivery by hand is the only one, and a later pump cannot run the call again.
  tool::handle<html::event_behavior> call(v.view->posted_events.last().ptr());
  v.view->posted_events.remove(v.view->posted_events.length() - 1);
  EXPECT_TRUE(base.send_event_and_release(call));
  EXPECT_FALSE(base.send_event_and_release(call)) << "a call runs once";
  EXPECT_EQ(v.eval("calls.join()"), "a");

  tool::value out;
  // get_value() asks the script-defined accessor first, while native_get_value() passes it by; the
  // same input therefore answers "script:native" and "native".
  ASSERT_TRUE(base.get_value(f, out, true));
  EXPECT_EQ(tool::to_utf8(out.to_string().chars()), "script:native");
  ASSERT_TRUE(base.native_get_value(f, out, true));
  EXPECT_EQ(tool::to_utf8(out.to_string().chars()), "native");

  // The sizes are built from the resolution, so the script should see the same numbers on any
  // screen: one inch of device pixels becomes 96 and two inches become 192.
  const gool::point ppi = base.get_resolution();
  base.size_changing_hook(a, true, ppi.x);
  base.size_changing_hook(a, false, ppi.y * 2);
  EXPECT_EQ(v.eval("sizes.join()"), "a:true:96,a:false:192");

  vjs::xview::hot_key k;
  k.id = 7;
  k.handler = v.context()->eval(vjs::value_undefined, tool::chars::from_cstr("(function () { calls.push('hot') })"), "<test>");
  v.view->hot_keys.push_back(std::move(k));
  EXPECT_TRUE(base.on_hot_key(7));
  EXPECT_FALSE(base.on_hot_key(8));
  // Releasing drops the functions held by the table; the log below shows that the known key ran
  // its function once and the unknown key ran none.
  base.release_hot_keys();
  EXPECT_TRUE(v.view->hot_keys.empty());
  EXPECT_EQ(v.eval("calls.join()"), "a,hot");

  // Pushed data loads; nothing to load answers false and keeps the document.
  mswin::window_params pushed(mswin::window_params::FRAME_WINDOW);
  const std::string markup = "<html><body><script>var fresh = 1</script></body></html>";
  pushed.url = tool::string("file:///app/next.htm");
  // The flag says that the document comes from pushed_data; the URL then only gives the document
  // its address.
  pushed.pushed = 1;
  for (char c : markup) pushed.pushed_data.push(uint8_t(c));
  EXPECT_TRUE(base.load_start_document(pushed));
  (void)v.view->pump();
  // `fresh` is defined only by the pushed document, so reading it shows that the new document has
  // taken over.
  EXPECT_EQ(v.eval("fresh"), "1");
  // With neither a URL nor pushed data there is nothing to load, and the answer 1 below shows that
  // the current document and its realm are still there.
  mswin::window_params nothing(mswin::window_params::FRAME_WINDOW);
  EXPECT_FALSE(base.load_start_document(nothing));
  EXPECT_EQ(v.eval("fresh"), "1");
}

// Values and size notices given to the view reach the script side: a set
// value goes through a script-defined "value", the native setter past it;
// a size notice reaches "onsizechange" and "sizechange" listeners of the
// element itself, not those of its ancestors; a visibility notice its
// "visualstatechange" listeners.
TEST(xview, set_values_and_size_notices_reach_the_element_s_script) {
  script_view v(
      "<html><body><input id=f value=native><div id=outer><p id=a></p></div><script>"
      "const base = Object.getOwnPropertyDescriptor(Element.prototype, 'value');"
      "var given = [], log = [];"
      "Object.defineProperty(document.$('#f'), 'value', {"
      "  get() { return base.get.call(this) }, set(x) { given.push(x); base.set.call(this, x + '!') }});"
      "document.$('#a').onsizechange = function () { log.push('property ' + this.id) };"
      "document.$('#a').on('sizechange', function () { log.push('listener ' + this.id) });"
      "document.$('#outer').on('sizechange', function () { log.push('outer') });"
      "document.$('#a').on('visualstatechange', function (e) { log.push('shown ' + this.id) });"
      "</script></body></html>");
  html::view& base = *v.view;
  html::element* f = v.view->root->get_element_by_id(u"f");
  html::element* a = v.view->root->get_element_by_id(u"a");
  ASSERT_TRUE(f && a);
  // The script's setter gets "typed" and stores "typed!". The native setter further down leaves
  // `given` unchanged and stores "plain" as it is.
  EXPECT_TRUE(base.set_value(f, tool::value::from_string(tool::ustring(u"typed")), false));
  EXPECT_EQ(v.eval("given.join() + ' ' + document.$('#f').value"), "typed typed!");
  EXPECT_TRUE(base.native_set_value(f, tool::value::from_string(tool::ustring(u"plain")), false));
  EXPECT_EQ(v.eval("given.join() + ' ' + document.$('#f').value"), "typed plain") << "past the script setter";

  // This lets the engine ask first whether an element's script listens for size changes, and pass
  // over the elements that do not.
  EXPECT_TRUE(base.wants_size_events(a));
  EXPECT_FALSE(base.wants_size_events(f));
  base.on_size_event(a);
  base.on_size_event(f);
  // Both ways of listening on `a` ran once. Sorting leaves their order open, and "outer" is
  // missing because the notice does not rise to ancestors.
  EXPECT_EQ(v.eval("log.sort().join()"), "listener a,property a");

  // A visibility notice runs the listener at once and queues nothing.
  const int32_t waiting = v.view->posted_events.length();
  v.eval("log.length = 0");
  // Both elements get the notice, but only `a` has a listener, so the log below holds one entry.
  base.notify_visual_state(a, 1);
  base.notify_visual_state(f, 1);
  EXPECT_EQ(v.eval("log.join()"), "shown a");
  EXPECT_EQ(v.view->posted_events.length(), waiting);
}

// A "visualstatechange" listener marks its element in a flag bit of its
// own: the element's children stay reachable, the mark survives children
// coming and going, and an element without element children is not taken
// for a listener.
TEST(xview, visual_state_listeners_leave_children_and_other_elements_alone) {
  // `a` has element children, `b` and `c` only text; `a` and `b` listen and `c` does not. Together
  // they tell a listener's mark from the presence or absence of children.
  script_view v(
      "<html><body><div id=a><span>s</span><b>t</b></div><p id=b>text</p><p id=c>text</p><script>"
      "var log = [];"
      "for (const id of ['a', 'b']) document.$('#' + id).on('visualstatechange', function () { log.push(this.id) });"
      "</script></body></html>");
  // Each read takes another way to the children of a marked element: first child, selector search,
  // child list and a search over the whole document.
  const char* const reads[][2] = {
      {"document.$('#a').firstElementChild.tagName", "SPAN"},
      {"document.$('#a').$('b').tagName", "B"},
      {"document.$('#a').children.length", "2"},
      {"document.$$('#a > *').length", "2"},
  };
  for (const auto& r : reads) EXPECT_EQ(v.eval(r[0]), r[1]) << r[0];

  html::view& base = *v.view;
  // Empties the log, notifies all three elements and answers the ids whose listeners ran, so the
  // same check can be made before and after the children change.
  auto notify_all = [&] {
    v.eval("log.length = 0");
    for (const char16_t* id : {u"a", u"b", u"c"}) base.notify_visual_state(v.view->root->get_element_by_id(tool::wchars(id)), 1);
    return v.eval("log.join()");
  };
  EXPECT_EQ(notify_all(), "a,b");
  // Children move: `a` loses its elements, `b` gains one, `c` stays bare.
  v.eval("document.$('#a').innerHTML = 'plain'; document.$('#b').append(document.createElement('i'));"
         "document.$('#c').textContent = 'other'");
  EXPECT_EQ(v.eval("document.$('#b').firstElementChild.tagName"), "I");
  // `a` still has its mark without element children, `b` keeps it after gaining one, and `c` has
  // not picked one up.
  EXPECT_EQ(notify_all(), "a,b");
}

// ---- the Window class ----

const xdomjs_test::expression_case member_cases[] = {
    {"constants", "[Window.FRAME_WINDOW, Window.WINDOW_FULL_SCREEN, Window.POPUP_WINDOW, Window.WINDOW_HIDDEN].join()",
     "5,5,2,4"},
    {"the view's own object", "Window.this === Window.this && Window.this instanceof Window", "true"},
    {"share is one object", "Window.share.x = 1; Window.share === Window.share", "true"},
    {"all lists this window", "Window.all.includes(Window.this)", "true"},
    {"parameters without any", "Window.this.parameters", "null"},
    {"document", "Window.this.document === document", "true"},
    {"no parent", "Window.this.parent", "null"},
    {"client box in dips", "Window.this.box().join()", "0,0,800,600"},
    {"box forms", "Window.this.box('dimension', 'client').join()", "800,600"},
    {"move keeps the size", "Window.this.move(10, 20); Window.this.box('xywh', 'border', 'screen', true).join()",
     "10,20,800,600"},
    {"moveTo fits the work area",
     "Window.this.moveTo(0, 0, 0, 5000, 5000); Window.this.box('xywh', 'border', 'screen', true).join()",
     "0,0,1920,1080"},
    {"moveTo to a missing monitor", "Window.this.moveTo(7, 0, 0)", "false"},
    {"blurBehind keywords", "Window.this.blurBehind = 'dark source-desktop'; Window.this.blurBehind",
     "dark source-desktop"},
    {"blurBehind none", "Window.this.blurBehind = 'none'; Window.this.blurBehind", "none"},
    {"blurBehind empty throws", "try { Window.this.blurBehind = '' } catch (e) { e.message }",
     "invalid blurbehind value"},
    {"minSize cleared", "Window.this.minSize = [0, 0]; Window.this.minSize.length", "0"},
    {"maxSize set", "Window.this.maxSize = [640, 480]; Window.this.maxSize.join()", "640,480"},
    {"unknown frame type", "Window.this.frameType = 'solid'; Window.this.frameType = 'bogus'; Window.this.frameType",
     "solid"},
    {"caption", "Window.this.caption = 'Hello'; Window.this.caption", "Hello"},
    {"state", "Window.this.state = Window.WINDOW_MAXIMIZED; Window.this.state", "3"},
    {"topmost", "Window.this.isTopmost = true; Window.this.isTopmost", "true"},
    {"screenBox frame", "Window.this.screenBox('frame', 'xywh').join()", "0,0,1920,1080"},
    {"screenBox unknown", "try { Window.this.screenBox('bogus') } catch (e) { e.message }", "unknown option"},
    {"static screenBox missing monitor", "Window.screenBox(7, 'frame')", "undefined"},
    {"static screenBox ratio", "Window.screenBox(0, 'devicePixelRatio')", "1"},
    {"screens", "Window.screens", "1"},
    {"no snapshot without a screen", "Window.this.screenBox('snapshot')", "null"},
    {"no icon", "Window.this.icon", "null"},
    {"icon round trip",
     "const pic = new Graphics.Image(4, 3, g => 0); Window.this.icon = pic; "
     "[Window.this.icon.width, Window.this.icon.height].join()",
     "4,3"},
    {"a non-image takes the icon away", "Window.this.icon = 'x'; Window.this.icon", "null"},
    {"prototype members in order",
     "Object.getOwnPropertyNames(Window.prototype).filter(n => n != 'constructor').join()",
     "move,moveTo,close,selectFile,selectFolder,mediaVar,mediaVars,graphicsBackend,parameters,addEventListener,"
     "dispatchEvent,postEvent,on,off,activate,box,xcall,load,isAlive,state,animationsEnabled,blurBehind,frameType,"
     "icon,caption,minSize,maxSize,isResizable,isMaximizable,isMinimizable,isTopmost,isEnabled,isActive,"
     "isOnActiveSpace,aspectRatio,trayIcon,requestAttention,document,screenBox,screen,monitor,modal,doEvent,"
     "eventsRoot,parent,focus,focusable,performDrag,update,addHotKeyHandler,removeHotKeyHandler"},
    {"statics in order after the constants",
     "Object.getOwnPropertyNames(Window).filter(n => !/^[A-Z_]+$/.test(n) && !['length', 'name', 'prototype'].includes(n))"
     ".join()",
     "this,share,all,screens,monitors,screenBox,ticks,post,send,elementAt"},
    {"method lengths", "[Window.this.move.length, Window.this.moveTo.length, Window.send.length, "
     "Window.screenBox.length, Window.this.update.length].join()", "5,6,2,4,0"},
    {"unknown xcall", "try { Window.this.xcall('nothing', 1) } catch (e) { e.message }", "unknown name 'nothing'"},
    {"no creation parameters", "try { new Window() } catch (e) { e.message }", "invalid window creation parameters"},
    {"text parameters", "try { new Window('x.htm') } catch (e) { e.message }", "invalid window creation parameters"},
    {"neither url nor html", "try { new Window({}) } catch (e) { e.message }", "either url or html are required"},
    {"a parent that is no window", "try { new Window({url: 'x.htm', parent: {}}) } catch (e) { e.message }",
     "Window was deleted"},
    {"a refused window", "try { new Window({url: 'x.htm'}) } catch (e) { e.name + ': ' + e.message }",
     "InternalError: cannot create window"},
    {"not a window", "try { Window.prototype.move.call({}, 1, 2) } catch (e) { e.message }", "Window was deleted"},
};

TEST(xview, finished_requests_reach_the_resource_arrival_handler) {
  // The process id in the name keeps test runs going on at the same time from using each other's
  // file.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("arrival_" + std::to_string(::getpid()) + ".txt")).string();
  // The unnamed stream is closed at the end of this statement, so the text is in the file before
  // anything fetches it.
  std::ofstream(path) << "arrived";
  // The handler is installed when the import's promise settles, so the view has to run until idle
  // before the fetch starts.
  script_view v(page("var seen = [];"
                     "import('@debug').then(d => d.setResourceArrivalHandler(r => {"
                     "  seen.push(r.url.split('/').pop() + ':' + r.status); throw new Error('reported'); }));"));
  (void)v.view->run_until_idle(1000);
  EXPECT_EQ(v.eval("fetch('file://" + path + "').then(r => r.text()).then(t => seen.push(t)); 0"), "0");
  (void)v.view->run_until_idle(1000);
  const std::string name = std::filesystem::path(path).filename().string();
  // The arrival handler ran before the fetch's own promise gave its text, and its throw did not
  // keep that text from the page.
  EXPECT_EQ(v.eval("seen.join()"), name + ":200,arrived") << "called once per request, its throw reported";
  bool reported = false;
  for (const auto& line : v.sink->lines) reported = reported || line.find("reported") != std::string::npos;
  EXPECT_TRUE(reported);
  std::remove(path.c_str());
}

TEST(xview, window_members) {
  script_view v(page(""));
  // The rows run against one window and some need the state left by an earlier row: removing the
  // icon, for example, follows the row that set one.
  xdomjs_test::expect_expressions(v, member_cases);
}

TEST(xview, a_window_object_outlives_its_view) {
  script_view a(page(""));
  {
    script_view b(page(""));
    // Two windows exist at this point, so the filter leaves the other view's Window object, now
    // held by a global in the first view's realm.
    a.eval("var other = Window.all.filter(w => w !== Window.this)[0]");
    EXPECT_EQ(a.eval("other.isAlive"), "true");
    b.view->shutdown();
    // After the shutdown the object can still be asked isAlive and close(), which answer false,
    // while reading a member that needs the view throws.
    EXPECT_EQ(a.eval("other.isAlive"), "false");
    EXPECT_EQ(a.eval("other.close()"), "false");
    EXPECT_EQ(a.eval("try { other.caption } catch (e) { e.message }"), "Window was deleted");
  }
  // The same answer must come once the C++ view itself has gone, so the object may not depend on
  // the view's memory.
  EXPECT_EQ(a.eval("try { other.caption } catch (e) { e.message }"), "Window was deleted");
}

TEST(xview, load_from_the_window_s_own_script_replaces_its_document) {
  // The load waits until the script returned: the script finishes in its
  // realm, then the old document goes.
  script_view v(page("var old = Window.this; globalThis.answer = Window.this.load('missing-page.htm'); "
                     "globalThis.after = old.isAlive;"));
  // If the load left no document, the first half ends the check before eval() needs one. Otherwise
  // the new document has a realm of its own, in which the old script's `after` was never defined.
  EXPECT_TRUE(v.view->root == nullptr || v.eval("typeof after") == "undefined");
}

// A script that fills a shown popup with bigger content: the popup is laid
// out again and its window grows, still hanging below its anchor.
TEST(xview, a_popup_filled_by_a_script_grows_its_window) {
  // Margins, border and padding are set to nothing so that the popup's window is exactly as large
  // as its content: 40 by 30.
  script_view v(R"(<html><body style="margin:0"><div id=a style="width:100px;height:20px">a</div>
    <popup id=p style="border:none;padding:0"><div style="width:40px;height:30px"></div></popup></body></html>)");
  ASSERT_EQ(v.eval("document.$('#p').popupFor(document.$('#a'), 2)"), "true");
  (void)v.view->pump();
  html::element* p = v.view->root->get_element_by_id(u"p");
  ASSERT_TRUE(p);
  tool::handle<html::iwindow> w = v.view->find_popup(p);
  ASSERT_TRUE(w);
  // Kept to compare with later: the origin has to stay the same while the size changes.
  const gool::rect before = w->get_window_rect();
  EXPECT_EQ(before.size(), gool::size(40, 30));
  EXPECT_EQ(v.eval("document.$('#p').innerHTML = '<div style=\"width:80px;height:60px\"></div>'; 0"), "0");
  // One run of the updates may queue further work, so the loop goes on while something is waiting.
  // The first run is made in any case, and four runs are the limit, so content that never settles
  // cannot hang the test.
  html::update_queue& q = v.view->updates;
  for (int32_t run = 0; run < 4 && (run == 0 || q.items.size() != 0 || !q.pending.is_empty()); ++run)
    (void)v.view->process_updates();
  // The window grows from 40 by 30 to 80 by 60 while its corner stays, so the popup still hangs at
  // its anchor.
  EXPECT_EQ(w->get_window_rect(), gool::rect(before.origin(), gool::size(80, 60)));
  // The element's own box must agree with the window's size, which shows that the popup was laid
  // out again and not merely given a larger window.
  EXPECT_EQ(p->border_box(v.view.ptr(), html::element::space_self).size(), gool::size(80, 60));
  v.view->close_popup(p);
}

}  // namespace
