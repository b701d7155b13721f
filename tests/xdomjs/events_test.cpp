// Events for scripts: the Event class, listeners and their order, the
// Element members that subscribe, send, post and run timers, and signals.
#include <gtest/gtest.h>

#include <string>

#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/subscription.h"
#include "html/behavior/behavior.h"
#include "html/view/gesture.h"
#include "html/view/key_names.h"
#include "jsengine/runtime/property.h"
#include "tests/xdomjs/script_view.h"
#include "tests/html/behavior/installed_behaviors.h"
#include "xdomjs/dom_classes.h"
#include "xdomjs/event_class.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/value_conversion.h"
#include "xdomjs/host/style_bindings.h"
#include "xdomjs/listeners.h"
#include "xdomjs/reactor.h"

namespace {

using xdomjs_test::expect_expressions;
using xdomjs_test::expression_case;
using xdomjs_test::script_view;

// Three nested elements: #outer > #middle > #inner (a button).
const char* const nested_page =
    "<html><body><div id=outer><p id=middle><button id=inner class=go>x</button><span id=other>y</span></p></div>"
    "<script>var log = []; var outer = document.body.firstElementChild, middle = outer.firstElementChild,"
    " inner = middle.firstElementChild, other = inner.nextElementSibling;"
    "</script></body></html>";

// The element a global variable of the page names.
html::element* element_by_id(script_view& v, const char* name) {
  // The name is evaluated as a script expression, so it must be a variable of the page, not merely
  // an id attribute. The pointer returned does not keep the element alive; the page's tree does
  // that.
  vjs::context* c = v.context();
  vjs::hvalue e = c->eval(vjs::value_undefined, tool::chars::from_cstr(name), "<test>");
  return vjs::js_to_element(c->ctx, e.get());
}

// A click of the mouse on an element: the engine's mouse path.
void click(script_view& v, html::element* el) {
  html::event_mouse evt(el, html::MOUSE_CLICK);
  // Scripts read this word back as the pressed button, so the rows that expect e.button to be 1
  // after a click depend on it. The pump after the send runs posted work, so a test may read its
  // log as soon as click() returns.
  evt.buttons_word = 1;
  (void)v.view->send_mouse_event(el, evt);
  (void)v.view->pump();
}

TEST(event_class, construction_and_type_names) {
  script_view v(nested_page);
  // The first row declares e and later rows assign to it again. An option object changes defaults
  // even when empty: keydown alone is cancelable, keydown with {} is not. The button option 0 is
  // stored as button bit 1, and where buttons is given too it wins: button 2 with buttons 3 reads
  // back as 3 and 1. For keypress just the first character of key counts, hence 233 for "éx".
  static const expression_case cases[] = {
      {"click is the behavior click", "var e = new Event('click'); [e.type, e.bubbles, e.cancelable].join()",
       "click,false,false"},
      {"custom with options", "e = new CustomEvent('my-thing', {bubbles: true, cancelable: true, detail: 5});"
       "[e.type, e.bubbles, e.cancelable, e.detail, e.data].join()", "my-thing,true,true,5,5"},
      {"namespace is not in the type", "e = new Event('ping.ns'); [e.type, e.namespace].join()", "ping,ns"},
      {"the row's reason is not carried", "new Event('animationstart').type", "animationend"},
      {"mousedown button 0", "e = new Event('mousedown', {button: 0}); [e.buttons, e.button].join()", "1,1"},
      {"buttons wins", "e = new Event('mousedown', {button: 2, buttons: 3}); [e.buttons, e.button].join()", "3,1"},
      {"keypress key", "e = new Event('keypress', {key: '\\u00e9x'}); [e.key, e.keyCode, e.code === ''].join()",
       "é,233,true"},
      {"keydown keeps cancelable", "new Event('keydown').cancelable", "true"},
      {"keydown with options", "new Event('keydown', {}).cancelable", "false"},
      {"code names a key whole", "e = new Event('keydown', {code: 'enter'}); [e.keyCode, e.code].join()", "13,Enter"},
      {"modifiers", "e = new Event('mousedown', {ctrlKey: true, altKey: 1}); [e.ctrlKey, e.altKey, e.shiftKey].join()",
       "true,true,false"},
      {"same function", "Event === CustomEvent", "true"},
      {"focus events", "e = new FocusEvent('focus'); [e.type, e.cancelable].join()", "focus,false"},
      {"the web's kinds are the same function", "[KeyboardEvent, MouseEvent, FocusEvent, InputEvent].every((k) => k === Event)",
       "true"},
      {"key value to key code", "e = new Event('keydown', {key: 'ArrowUp'}); [e.key, e.code, e.keyCode, e.which].join()",
       "ArrowUp,ArrowUp,38,38"},
      {"scroll is unsupported", "try { new Event('scroll') } catch (x) { x.message }", "unsupported event type"},
      {"exec is unsupported", "try { new Event('exec:save') } catch (x) { x.message }", "unsupported event type"},
      {"empty is unsupported", "try { new Event('') } catch (x) { x.message }", "unsupported event type"},
      {"a number is no name", "try { new Event(5) } catch (x) { x.message }", "expecting event type name"},
      {"needs new", "try { Event('click') } catch (x) { x instanceof TypeError }", "true"},
      {"bad button", "try { new Event('mousedown', {button: {}}) } catch (x) { x.constructor.name }", "TypeError"},
      {"keyState case", "Event.keyState('ShiftLeft') === Event.keyState('shiftleft')", "true"},
      {"keyState unknown", "[Event.keyState('NoSuchKey'), Event.keyState()].join()", ","},
      {"deltaV ignored", "e = new Event('wheel'); e.deltaV = 4; [e.deltaV, e.deltaZ].join()", ","},
      {"wrong this", "try { Object.getOwnPropertyDescriptor(Event.prototype, 'type').get.call({}) } catch (x) "
       "{ x.message }", "Event was deleted"},
  };
  expect_expressions(v, cases);
}

// One word carries both wheel distances as signed halves, and the modifier state decides which
// half scripts see as X. The plain and the shifted event use the same word, so any difference
// between the two results comes from Shift alone.
TEST(event_class, wheel_deltas_read_halves_and_swap_under_shift) {
  script_view v(nested_page);
  vjs::context* c = v.context();
  ASSERT_NE(c, nullptr);
  for (const bool shift : {false, true}) {
    html::event_mouse wheel(nullptr, html::MOUSE_WHEEL);
    // 120 goes into the upper half and -240 into the lower. The cast to uint16_t matters: widening
    // -240 directly to 32 bits would fill the upper half with ones and wipe out the 120. Without
    // Shift, deltaX is the upper half, 120, and deltaY is the lower one negated, 240.
    wheel.buttons_word = uint32_t(uint16_t(120)) << 16 | uint16_t(int16_t(-240));
    if (shift) {
      // The event takes the modifiers when it is constructed, so they are set just before and
      // cleared just after. Left set, this global word would leak into later events and tests.
      html::set_current_modifiers(html::MOD_SHIFT);
      html::event_mouse shifted(nullptr, html::MOUSE_WHEEL);
      html::set_current_modifiers(0);
      shifted.buttons_word = wheel.buttons_word;
      // Under Shift the halves trade places: deltaX is the lower half as it stands, -240, and
      // deltaY the upper one negated, -120.
      vjs::hvalue e = vjs::hvalue::adopt(vjs::event_to_js(c->ctx, shifted));
      (void)vjs::set_property_named(c->ctx, c->ctx->global_object, "w", e.retained());
      EXPECT_EQ(v.eval("[w.deltaX, w.deltaY].join()"), "-240,-120");
      // The remaining checks describe the unshifted event, so the shifted round ends here.
      continue;
    }
    vjs::hvalue e = vjs::hvalue::adopt(vjs::event_to_js(c->ctx, wheel));
    (void)vjs::set_property_named(c->ctx, c->ctx->global_object, "w", e.retained());
    // delta has the opposite sign of deltaX in its width but the same sign as deltaY in its
    // height. The last field is empty because a wheel event has no button.
    EXPECT_EQ(v.eval("[w.deltaX, w.deltaY, w.delta.width, w.delta.height, w.deltaMode, w.button].join()"),
              "120,240,-120,240,1,");
    // Writing deltaX must replace one half of the shared word and leave the other alone, so deltaY
    // still reads 240.
    EXPECT_EQ(v.eval("w.deltaX = 30; [w.deltaX, w.deltaY].join()"), "30,240") << "the other half is kept";
  }
}

TEST(event_class, gesture_deltas_zoom_rotation_and_position) {
  script_view v(nested_page);
  vjs::context* c = v.context();
  ASSERT_NE(c, nullptr);
  struct row {
    int32_t code;
    const char* expected;
  };
  // Deltas pass through unconverted and not negated; zoom and rotation
  // answer for pinches only.
  const row rows[] = {
      {html::GESTURE_PAN, "3,-4.5,3,-4.5,,,0,7,8"},
      {html::GESTURE_PINCH, "3,-4.5,3,-4.5,1.25,0.5rad,0,7,8"},
      {html::GESTURE_SWIPE, "3,-4.5,3,-4.5,,,0,7,8"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.code);
    // Every round fills in scale and angle, including those for pan and swipe. The empty zoom and
    // rotation fields there show that the kind of gesture decides, not missing data.
    html::gesture_record rec;
    rec.code = r.code;
    rec.delta_x = 3;
    rec.delta_y = -4.5f;
    rec.scale = 1.25f;
    rec.angle = 0.5f;
    html::event_gesture g(nullptr, 2, rec, gool::point(7, 8));
    vjs::hvalue e = vjs::hvalue::adopt(vjs::event_to_js(c->ctx, g));
    (void)vjs::set_property_named(c->ctx, c->ctx->global_object, "g", e.retained());
    EXPECT_EQ(v.eval("[g.deltaX, g.deltaY, g.delta.width, g.delta.height, g.deltaZoom, g.deltaRotation, "
                     "g.offsetX, g.windowX, g.windowY].join()"),
              r.expected);
    // Members that belong to the wheel or to buttons answer undefined for a gesture, apart from
    // buttons, which is 0.
    EXPECT_EQ(v.eval("[g.deltaMode, g.deltaZ, g.button, g.buttons].join()"), ",,,0");
  }
}

TEST(event_class, key_state_reads_the_installed_reader) {
  script_view v(nested_page);
  // Without a reader the modifier keys answer from the last input's word.
  html::set_current_modifiers(html::MOD_CTRL);
  // The modifier word only says that Control is held, not on which side, so the left and the right
  // key both answer true. KeyA is no modifier and answers false without a reader.
  EXPECT_EQ(v.eval("[Event.keyState('ControlLeft'), Event.keyState('controlright'), Event.keyState('ShiftLeft'), "
                   "Event.keyState('KeyA')].join()"),
            "true,true,false,false");
  // The word is global and must be cleared, or the reader's results below and later tests would
  // run with Control held.
  html::set_current_modifiers(0);
  // With one, every key asks it, by its key code.
  html::set_key_state_reader([](int32_t code) { return code == 65 || code == 280; });
  // A known key that is up gives false, while an unknown or empty name gives undefined, which the
  // join prints as an empty field. Scripts can tell the two apart.
  EXPECT_EQ(v.eval("[Event.keyState('KeyA'), Event.keyState('keya'), Event.keyState('CapsLock'), "
                   "Event.keyState('KeyB'), Event.keyState('NoSuchKey'), Event.keyState('')].join()"),
            "true,true,true,false,,");
  // The reader is global too; taking it out gives later tests the modifier fallback again.
  html::set_key_state_reader(nullptr);
}

TEST(event_class, each_handler_gets_its_own_object_over_one_event) {
  script_view v(nested_page);
  // Listeners added with on() run newest first, so the second one here sets mark and data before
  // the first one reads them. The mark is a property of one object and stays unseen, which is the
  // empty field in ",shared". The data is stored on the event beneath and is seen through both
  // objects.
  v.eval("var seen = [], during = [];"
         "inner.on('click', (e) => { seen.push(e); during.push(e.mark, e.data); });"
         "inner.on('click', (e) => { seen.push(e); e.mark = 1; e.data = 'shared'; });"
         "middle.on('ping', (e) => { seen.push(e); e.stopPropagation(); });"
         "outer.on('ping', (e) => seen.push('outer'));");
  click(v, element_by_id(v, "inner"));
  // The second row reads its object long after the click ended, so a kept object must not depend
  // on the engine's event being alive. In the last row outer's handler would add the text 'outer'
  // to seen; a length of 1 shows that it did not run.
  static const expression_case cases[] = {
      {"two objects, one event", "[seen.length, seen[0] !== seen[1], during.join()].join()", "2,true,,shared"},
      {"kept after the dispatch", "[seen[1].type, seen[1].target.id, seen[1].data, seen[1].button].join()",
       "click,inner,shared,1"},
      {"stopPropagation ends the way up", "seen = []; inner.dispatchEvent(new Event('ping', {bubbles: true}));"
       "[seen.length, seen[0].type, seen[0].currentTarget === null].join()", "1,ping,true"},
  };
  expect_expressions(v, cases);
}

// Handlers of one event share Event objects that no script kept or changed;
// each row's first handler does something a second one must not see.
TEST(event_class, later_handlers_never_see_what_earlier_ones_did_to_their_object) {
  script_view v(nested_page);
  // Stamp's parent constructor returns its argument, so new Stamp(e) adds the private field #p to
  // the event object itself instead of making a new object. That is a change neither property
  // lists nor the prototype reveal, and a shared object would carry it to the next handler.
  v.eval("var kept, seen, wm = new WeakMap();"
         "class Stamp extends function (o) { return o; } { #p = 1; static has(o) { return #p in o; } }");
  struct reuse_case {
    const char* name;
    const char* first;   // runs first
    const char* second;  // must answer true
  };
  // Each first handler marks the object in a different way, and the second must find it unmarked.
  // The last row is the harmless case: an object that was read but not kept may be shared, and
  // must still answer correctly.
  static const reuse_case cases[] = {
      {"kept untouched", "kept = e", "e !== kept"},
      {"own property", "e.mark = 1", "e.mark === undefined"},
      {"weak map key", "wm.set(e, 1)", "!wm.has(e)"},
      {"prototype", "Object.setPrototypeOf(e, null)", "e instanceof Event"},
      {"extensibility", "Object.preventExtensions(e)", "Object.isExtensible(e)"},
      {"private field", "new Stamp(e)", "!Stamp.has(e)"},
      {"read, not kept", "e.offsetX + e.type", "e.type === 'click' && e.target === inner"},
  };
  for (const reuse_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Listeners run newest first: the checking one is added first.
    v.eval((std::string("seen = null; inner.off('click'); inner.on('click', (e) => { seen = ") + c.second +
            "; }); inner.on('click', (e) => { " + c.first + "; });")
               .c_str());
    // If no handler ran, seen would still be null and the comparison with "true" would fail, so a
    // lost listener cannot pass for a clean object.
    click(v, element_by_id(v, "inner"));
    EXPECT_EQ(v.eval("String(seen)"), "true");
  }
  // The object kept without being read still reads the click after the send.
  EXPECT_EQ(v.eval("[kept.type, kept.target.id, kept.button].join()"), "click,inner,1");
}

// An engine event has one back reference; each wrapper a script kept must
// still get the clone when the event dies, not only the newest.
TEST(event_class, every_kept_object_of_a_dying_event_reads_its_last_state) {
  script_view v(nested_page);
  // Run newest first, these give a kept object, one that is changed but dropped, and another kept
  // one. The dropped object between the two checks that finding it does not end the search for the
  // older one.
  v.eval("var kept = []; inner.on('change', (e) => { kept.push(e); });"
         "inner.on('change', (e) => { e.unkept = 1; }); inner.on('change', (e) => { kept.push(e); });");
  html::element* inner = element_by_id(v, "inner");
  {
    // The inner block destroys this stack event before the kept objects are read. Code 23 reads as
    // "change" in scripts.
    html::event_behavior changed(inner, inner, 23, 0);
    (void)v.view->send_event(changed);
  }
  // Each read is caught on its own, so a wrapper left without its event shows its error message in
  // its own place and does not hide the state of the other.
  EXPECT_EQ(v.eval("kept.map((e) => { try { return e.type + ':' + e.target.id; } catch (x) { return x.message; } })"
                   ".join()"),
            "change:inner,change:inner");
}

TEST(listeners, order_on_nested_elements_and_event_fields) {
  script_view v(nested_page);
  // Every entry records name, type, phase, target, currentTarget and this, in that order. The
  // phases are 1 on the way down, 2 at the target and 3 on the way up.
  v.eval("const note = (name) => function (e, at) { log.push(name + ':' + e.type + ':' + e.eventPhase + ':' +"
         " (e.target && e.target.id) + ':' + (e.currentTarget && e.currentTarget.id) + ':' + (this && this.id)); };"
         "outer.addEventListener('click', note('outer-capture'), true);"
         "outer.addEventListener('click', note('outer'));"
         "middle.addEventListener('click', note('A')); middle.addEventListener('click', note('B'));"
         "inner.addEventListener('click', note('inner'));");
  click(v, element_by_id(v, "inner"));
  // The target stays inner throughout, while currentTarget and this follow the element whose
  // listener runs. Both of middle's listeners run before outer's, in the order A, B in which they
  // were added.
  EXPECT_EQ(v.eval("log.join(' ')"),
            "outer-capture:click:1:inner:outer:outer inner:click:2:inner:inner:inner A:click:3:inner:middle:middle "
            "B:click:3:inner:middle:middle outer:click:3:inner:outer:outer");
}

// addEventListener's listeners run in the order added, the engine's own
// (on) newest first, each kind in the places it holds in the list.
TEST(listeners, added_listeners_run_in_order_and_the_engine_s_newest_first) {
  script_view v(nested_page);
  // Seen from the newest entry back, the list has the places add, on, add, add, on. The on
  // listeners keep their places, on2 then on1, and the three add places are filled in the order of
  // adding: add1, add2, add3. Together that reads add1 on2 add2 add3 on1.
  v.eval("const mark = (name) => () => { log.push(name); };"
         "inner.on('click', mark('on1')); inner.addEventListener('click', mark('add1'));"
         "inner.addEventListener('click', mark('add2')); inner.on('click', mark('on2'));"
         "inner.addEventListener('click', mark('add3'));");
  click(v, element_by_id(v, "inner"));
  EXPECT_EQ(v.eval("log.join(' ')"), "add1 on2 add2 add3 on1");
}

TEST(listeners, true_stops_once_goes_throwing_ones_are_unsubscribed) {
  script_view v(nested_page);
  // middle answers 1, which is not true itself, so the event goes on to outer. outer answers true
  // and ends the way up, which is why 'body' is missing from the log.
  v.eval("var n = 0; inner.on('click', () => { log.push('first'); });"
         "inner.on('click', () => { log.push('thrower'); throw new Error('bad'); });"
         "inner.addEventListener('click', () => log.push('once'), {once: true});"
         "middle.on('click', () => { log.push('middle'); return 1; });"
         "outer.on('click', () => { log.push('outer'); return true; });"
         "document.body.on('click', () => log.push('body'));");
  click(v, element_by_id(v, "inner"));
  // The second click tells the lasting listeners from the others: 'once' has used up its one run
  // and 'thrower' was dropped after its error, so just first, middle and outer log again.
  click(v, element_by_id(v, "inner"));
  EXPECT_EQ(v.eval("log.join()"), "once,thrower,first,middle,outer,first,middle,outer");
  // A handler's error does not reach whoever sent the event. It has to turn up in the sink, or a
  // script author would see a listener vanish without a word.
  bool reported = false;
  for (const auto& line : v.sink->lines) reported = reported || line.find("bad") != std::string::npos;
  EXPECT_TRUE(reported);
}

TEST(listeners, options_are_stored_on_the_subscription) {
  script_view v(nested_page);
  // Handler, type and phase together identify a subscription. The second call differs in phase and
  // becomes an entry of its own; the third differs from the first in its options alone.
  v.eval("const f = () => 0; inner.addEventListener('click', f, {passive: true, once: true});"
         "inner.addEventListener('click', f, true); inner.addEventListener('click', f, {passive: 0});");
  const vjs::listener_list* list = vjs::listeners_of(element_by_id(v, "inner"), false);
  // These two are ASSERTs because the loop below reads through the list and indexes two entries.
  ASSERT_TRUE(list);
  // The third call repeats the first's handler, type and phase: it adds
  // nothing, and the first's options stay.
  ASSERT_EQ(list->items.length(), 2);
  // Entry 0 keeps once and passive from the first call, although the third one passed passive as
  // 0. Entry 1 has the capture phase and nothing else.
  const struct {
    uint8_t sinking, once, passive;
  } expected[] = {{0, 1, 1}, {1, 0, 0}};
  for (int32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list->items[i]->sinking, expected[i].sinking);
    EXPECT_EQ(list->items[i]->once, expected[i].once);
    EXPECT_EQ(list->items[i]->passive, expected[i].passive);
  }
}

TEST(listeners, handlers_that_change_the_list_during_a_pass) {
  script_view v(nested_page);
  // C runs first and removes A and B below it; D, added by C, waits for the
  // next event; each runs at most once per pass.
  v.eval("const a = () => log.push('a'), b = () => log.push('b');"
         "inner.on('click', a).on('click', b).on('click', function c() { log.push('c'); inner.off(a); inner.off(b);"
         "  inner.on('click', () => log.push('d')); });");
  // c is the newest and runs first. By the time the pass would reach b and a they are gone, so the
  // pass must check each entry again and not work from a fixed copy of the list.
  click(v, element_by_id(v, "inner"));
  // splice(0) returns the entries and empties the log in one step, so each check starts from
  // nothing.
  EXPECT_EQ(v.eval("log.splice(0).join()"), "c");
  // Now d is the newest and comes before c. c also adds a second d in this pass, which again has
  // to wait.
  click(v, element_by_id(v, "inner"));
  EXPECT_EQ(v.eval("log.splice(0).join()"), "d,c");
  // A handler removing every listener of the element, itself included.
  v.eval("inner.off('click'); inner.on('click', () => log.push('x')).on('click', () => { log.push('y');"
         " inner.off('click'); });");
  // y removes the entry that is being run and x, which is still to come. The pass has to survive
  // the first and skip the second.
  click(v, element_by_id(v, "inner"));
  EXPECT_EQ(v.eval("log.splice(0).join()"), "y");
}

TEST(listeners, removal_by_name_capture_and_handler) {
  script_view v(nested_page);
  // A name list separated by spaces makes one subscription per name, so removing f from click
  // leaves its mousedown one. The removal of g does not name the capture phase and so does not
  // match g's subscription.
  v.eval("const f = () => log.push('f'), g = () => log.push('g'), h = () => log.push('h');"
         "inner.addEventListener('click mousedown', f); inner.addEventListener('click', g, true);"
         "inner.addEventListener('click', h);"
         "inner.removeEventListener('click', f); inner.removeEventListener('click', g);");
  click(v, element_by_id(v, "inner"));
  EXPECT_EQ(v.eval("log.splice(0).join()"), "g,h") << "mousedown f stays; capturing g needs capture to go";
  // Passing the capture flag in an options object works like passing true. Adding null as a
  // listener is accepted and adds nothing.
  v.eval("inner.removeEventListener('click', g, {capture: true}); inner.addEventListener('click', null);");
  click(v, element_by_id(v, "inner"));
  EXPECT_EQ(v.eval("log.splice(0).join()"), "");
  // Given a function, off() removes by handler, without needing the event's name. Given a name, as
  // further down, it removes every click listener of the element.
  v.eval("inner.on('click', f).on('click', g); inner.off(f);");
  click(v, element_by_id(v, "inner"));
  EXPECT_EQ(v.eval("log.splice(0).join()"), "g");
  v.eval("inner.off('click')");
  click(v, element_by_id(v, "inner"));
  EXPECT_EQ(v.eval("log.splice(0).join()"), "");
  // The messages differ in form: addEventListener names the event as well as the rejected value,
  // while on() names just the value.
  static const expression_case errors[] = {
      {"not a listener", "try { inner.addEventListener('click', 5) } catch (x) { x.message }",
       "5 is not an event handler for click"},
      {"on needs a handler", "try { inner.on('click', 'button', {}) } catch (x) { x.message }",
       "[object Object] is not an event handler"},
  };
  expect_expressions(v, errors);
}

TEST(listeners, delegation_property_handlers_and_class_methods) {
  script_view v(nested_page);
  // The selector is matched against elements below outer. The match arrives as the second
  // argument, while this stays the element that subscribed, hence "delegated:inner:outer". The
  // span handler stays silent because the click went to the button.
  v.eval("outer.on('click', 'button.go', function (e, at) { log.push('delegated:' + at.id + ':' + this.id); });"
         "outer.on('click', 'span', () => log.push('never'));"
         "middle.onclick = () => log.push('middle-onclick');"
         "inner.onclick = (e) => log.push('inner-onclick:' + e.type);");
  click(v, element_by_id(v, "inner"));
  EXPECT_EQ(v.eval("log.splice(0).join()"), "inner-onclick:click,delegated:inner:outer");
  // A class between the element's object and Element: "on click at" methods.
  v.eval("class Base extends Element { ['on click at button'](e, at) { log.push('base'); } }"
         "class Panel extends Base { ['on click at button'](e, at) { log.push('derived:' + at.id); return true; }"
         "  ['on ping'](e) { log.push('ping:' + e.detail); } }"
         "Object.setPrototypeOf(middle, Panel.prototype); outer.off('click'); middle.onclick = null;"
         "outer.on('click', () => log.push('outer'));");
  // Both classes define a method of the same name; the derived one hides the base one, so 'base'
  // is not logged. The methods are found through the prototype chain, which is why changing
  // middle's prototype is enough to subscribe them.
  click(v, element_by_id(v, "inner"));
  EXPECT_EQ(v.eval("log.splice(0).join()"), "inner-onclick:click,derived:inner") << "true stops the bubbling";
  // A method named without "at" and a selector takes the event for the element itself, whatever
  // child it came from.
  EXPECT_EQ(v.eval("inner.dispatchEvent(new Event('ping', {bubbles: true, detail: 7})); log.splice(0).join()"),
            "ping:7");
}

TEST(listeners, handler_props_of_virtual_nodes_subscribe_once) {
  script_view v(nested_page);
  // The second render brings a new arrow function for the same button. Comparing functions would
  // treat it as another listener, so the patch has to replace the old handler in place; b is
  // looked up after both patches.
  v.eval("const render = (n) => <div id='outer'><button id='b' onClick={() => log.push('click ' + n)}>x</button></div>;"
         "outer.patch(render(1)); outer.patch(render(2)); var b = outer.firstElementChild;");
  // A leftover subscription would show as an extra "click 1" in the log.
  click(v, element_by_id(v, "b"));
  EXPECT_EQ(v.eval("log.join()"), "click 2") << "one subscription with the newest function";
}

TEST(element_events, dispatch_post_and_cyclic_events) {
  script_view v(nested_page);
  // The first two rows both answer true, one with a handler that took the event and one that no
  // handler saw, so the result does not tell whether anyone handled it. In the cyclic row the
  // handler counts before it sends again, so 33 is the number of nested runs before the chain is
  // cut.
  static const expression_case cases[] = {
      {"a custom event bubbles to the handler",
       "outer.on('hello', (e) => { log.push(e.type + ':' + e.detail + ':' + e.target.id); return true; });"
       "[inner.dispatchEvent(new CustomEvent('hello', {bubbles: true, detail: {a: 1}})), log.splice(0).join()].join()",
       "true,hello:[object Object]:inner"},
      {"not bubbling stays at the target",
       "[inner.dispatchEvent(new CustomEvent('hello')), log.length].join()", "true,0"},
      {"async mouse does nothing", "inner.dispatchEvent(new Event('mousedown'), true)", "false"},
      {"not an event", "try { inner.dispatchEvent({}) } catch (x) { x.message }", "Event was deleted"},
      {"cyclic", "var depth = 0; inner.on('deep', function (e) { ++depth; this.dispatchEvent(new Event('deep')); });"
       "depth = 0; inner.dispatchEvent(new Event('deep')); depth", "33"},
      {"post once", "var posts = 0; const p = () => ++posts; inner.post(p); inner.post(p); inner.post(p, false); posts",
       "0"},
  };
  expect_expressions(v, cases);
  // Cutting the chain raises nothing in the script, so the report in the sink is the visible sign
  // of it.
  bool cyclic = false;
  for (const auto& line : v.sink->lines) cyclic = cyclic || line.find("cyclic event") != std::string::npos;
  EXPECT_TRUE(cyclic);
  (void)v.view->pump();
  // Three posts give two runs: the second post of the same function merges with the first, while
  // the one made with false is queued on its own.
  EXPECT_EQ(v.eval("posts"), "2");
  // postEvent returns before a handler has run, so the log is still empty here and fills during
  // the pump below.
  EXPECT_EQ(v.eval("inner.postEvent(new CustomEvent('hello', {bubbles: true, detail: 'later'})); log.length"), "0");
  (void)v.view->pump();
  EXPECT_EQ(v.eval("log.join()"), "hello:later:inner");
  static const expression_case commands[] = {
      {"xcall unknown", "try { inner.xcall('nothing', 1) } catch (x) { x.message }", "unknown name 'nothing'"},
      {"timer int", "try { inner.timer({}, () => 0) } catch (x) { x.message }", "int expected"},
      {"onGlobalEvent", "try { inner.onGlobalEvent('ping', 3) } catch (x) { x.message }", "3 is not an event handler"},
  };
  expect_expressions(v, commands);
}

// Wrong types and odd values give errors or nothing, never a crash.
TEST(element_events, bad_input) {
  script_view v(nested_page);
  // Unusable arguments mostly become a call without effect that still returns the element, so
  // chains keep working. An error raised by the caller's own getter is different: it passes
  // through to the caller with its message.
  static const expression_case cases[] = {
      {"names of any type", "inner.addEventListener(undefined, () => 0) === inner", "true"},
      {"an empty name list", "inner.on('', () => 0) === inner", "true"},
      {"spaces only", "inner.on('   ', () => 0) === inner", "true"},
      {"a bad selector matches nothing", "inner.on('click', 'p[', () => log.push('bad')); 'ok'", "ok"},
      {"odd options", "inner.removeEventListener('click', 5, 'yes') === inner", "true"},
      {"off with nothing", "inner.off() === inner", "true"},
      {"options not an object", "new Event('click', 5).bubbles", "false"},
      {"keyState of a number", "Event.keyState(123)", "undefined"},
      {"a negative period", "inner.timer(-5, () => false)", "false"},
      {"postEvent of a key event", "inner.postEvent(new Event('keydown'))", "false"},
      {"dispatch of a mouse event", "inner.dispatchEvent(new Event('mousedown', {buttons: 1}))", "true"},
      {"a handleEvent that is no function",
       "inner.addEventListener('ping', {handleEvent: 5}); inner.dispatchEvent(new Event('ping')); 'ok'", "ok"},
      {"a throwing getter in options", "try { new Event('click', {get bubbles() { throw new Error('no'); }}) }"
       " catch (x) { x.message }", "no"},
  };
  expect_expressions(v, cases);
  (void)v.view->pump();
  // The handler with the broken selector is the one that writes to this log, so an empty log means
  // the selector matched nothing even after queued work has run.
  EXPECT_EQ(v.eval("log.length"), "0");
}

TEST(element_events, timers_repeat_only_on_true) {
  script_view v(nested_page);
  // a answers true twice and false on its third run, so it stops at 3. b answers 1, which is not
  // true itself, and runs once. c is kept in a variable because the same function object is needed
  // later to stop it.
  v.eval("var ticks = {a: 0, b: 0, c: 0};"
         "inner.timer(10, function a() { return ++ticks.a < 3; });"
         "inner.timer(10, function b() { ++ticks.b; return 1; });"
         "var c = function () { ++ticks.c; return true; }; inner.timer(10, c);");
  // Time is moved by hand in steps of 10 up to 60, so a timer of 10 that keeps answering true runs
  // exactly six times, whatever the speed of the machine.
  for (int64_t t = 10; t <= 60; t += 10) v.advance_to(t);
  EXPECT_EQ(v.eval("[ticks.a, ticks.b, ticks.c].join()"), "3,1,6");
  // A period of 0 for a function that is already timed cancels its timer, so the count is still 6
  // after the clock has moved on to 100.
  v.eval("inner.timer(0, c)");
  v.advance_to(100);
  EXPECT_EQ(v.eval("ticks.c"), "6");
  // Two later steps of the clock give this timer the chance to run twice; a single report shows
  // that the error ended it.
  v.eval("inner.timer(5, function () { throw new Error('timer broke'); })");
  v.advance_to(110);
  v.advance_to(120);
  int reports = 0;
  // The comparison yields true or false, which adds 1 or 0, so the sum is the number of matching
  // lines.
  for (const auto& line : v.sink->lines) reports += line.find("timer broke") != std::string::npos;
  EXPECT_EQ(reports, 1) << "a throwing timer ends";
}

TEST(signals, assignment_computation_and_effects) {
  script_view v(nested_page);
  // An effect runs once when it is created, so every count starts at 1. Setting 2 adds a run,
  // setting 2 again does not, and two sends of 2 add two more, giving 4. The computed row first
  // runs while flag is false and so does not read other; setting flag gives 1 * 10, and the later
  // change of other leaves the stored 10 as it is.
  static const expression_case cases[] = {
      {"same value notifies once",
       "var s = Reactor.signal(1), runs = 0; Reactor.effect(() => { s.value; ++runs; }); s.value = 2; s.value = 2; runs",
       "2"},
      {"send always", "s.send(2); s.send(2); runs", "4"},
      {"NaN equals NaN", "var n = Reactor.signal(NaN), nr = 0; Reactor.effect(() => { n.value; ++nr; }); n.value = NaN;"
       " nr", "1"},
      {"zeros differ", "var z = Reactor.signal(0), zr = 0; Reactor.effect(() => { z.value; ++zr; }); z.value = -0; zr",
       "2"},
      {"an effect assigning its source does not loop",
       "var loop = Reactor.signal(0), lr = 0; Reactor.effect(() => { ++lr; loop.value = loop.value + 1; });"
       "loop.value = 10; [lr, loop.peek()].join()", "3,10"},
      {"computed keeps its first dependencies",
       "var flag = Reactor.signal(false), other = Reactor.signal(1);"
       "var comp = Reactor.computed(() => flag.value ? other.value * 10 : 0); flag.value = true; other.value = 2;"
       "comp.peek()", "10"},
      {"dispose stops an effect", "var d = Reactor.signal(0), dr = 0;"
       "var eff = Reactor.effect(() => { d.value; ++dr; }); eff.dispose(); d.value = 1; dr", "1"},
      {"new Signal holds null", "var ns = new Signal(5); [ns.value, ns instanceof Signal, String(ns)].join()",
       ",true,null"},
      {"function expected", "try { Reactor.computed(5) } catch (x) { x.message }", "function expected"},
      {"a call site keeps its signal",
       "function grab(e) { return e.signal(7); } var first = grab(inner); first.value = 8;"
       "[grab(inner).value, inner.signal(1).value, inner.signal(2).value].join()", "8,1,2"},
      {"toStringTag", "Object.prototype.toString.call(Reactor.signal())", "[object Signal]"},
  };
  expect_expressions(v, cases);
}

TEST(signals, a_signal_re_renders_the_components_that_read_it) {
  script_view v(nested_page);
  // Reading count.value inside render() is what ties the component to the signal; nothing
  // subscribes explicitly. The script ends in 'ok' so that an error in it shows as a failed
  // comparison.
  EXPECT_EQ(v.eval("var count = Reactor.signal(1), renders = 0;"
         "class Counter extends Element { render() { ++renders; return <b>{count.value}</b>; } }"
         "outer.patch(<div id='outer'><Counter /></div>); 'ok'"), "ok");
  (void)v.view->pump();
  EXPECT_EQ(v.eval("[renders, outer.innerText].join()"), "1,1");
  // The signal lists the component once, although the value is read on each render.
  EXPECT_EQ(v.eval("count.observingElements.length"), "1");
  // The assignment does not render at once: the new markup is checked after the pump. One write
  // gives one more render, from 1 to 2.
  v.eval("count.value = 5");
  (void)v.view->pump();
  EXPECT_EQ(v.eval("[renders, outer.innerText].join()"), "2,5");
}

// Content changes are frequent: they reach the script side of an element
// only when its object has an "oncontentchange" or it listens for them.
TEST(listeners, content_changes_reach_elements_that_listen) {
  // Each element tries one way in: a subscribes, b has the property, c has just a class method,
  // and d inherits both the property and the method. c is the one that must stay silent, since a
  // method alone does not ask for these events.
  script_view v(
      "<html><body><p id=a></p><p id=b></p><p id=c></p><p id=d></p><script>"
      "var log = [], a = document.$('#a'), b = document.$('#b'), c = document.$('#c'), d = document.$('#d');"
      "a.on('contentchange', () => { log.push('a listener'); });"
      "b.oncontentchange = () => { log.push('b property'); };"
      "class Method extends Element { ['on contentchange']() { log.push(this.id + ' method'); } }"
      "class Hooked extends Method { oncontentchange() { log.push('d hook'); } }"
      "Object.setPrototypeOf(c, Method.prototype); Object.setPrototypeOf(d, Hooked.prototype);"
      "</script></body></html>");
  // d gets its oncontentchange through a changed prototype, not by defining a property on its own
  // object, so its flags are brought up to date here before the event is sent.
  vjs::update_capability_flags(v.context()->ctx, element_by_id(v, "d"));
  for (const char* name : {"a", "b", "c", "d"}) {
    html::element* el = element_by_id(v, name);
    html::event_behavior changed(el, el, html::BEHAVIOR_CONTENT_CHANGED, 1);
    (void)v.view->send_event(changed);
  }
  // Sorted, so the check says who was reached and does not fix whether d's hook or its method runs
  // first.
  EXPECT_EQ(v.eval("log.sort().join()"), "a listener,b property,d hook,d method");
}

// Layout reports a changed size once: to an "onsizechange" property and to a
// "sizechange" listener, after the updates that made it, never to an element
// that does not listen or whose size stayed.
TEST(element_events, size_changes_reach_listening_elements_once) {
  script_view v(
      "<html><head><style>div { width: 100px }</style></head><body>"
      "<div id=a>a</div><div id=b>b</div><div id=c>c</div><script>"
      "var log = [], a = document.$('#a'), b = document.$('#b'), c = document.$('#c');"
      "a.onsizechange = function() { log.push('a ' + this.offsetWidth); };"
      "b.on('sizechange', () => { log.push('b ' + b.offsetWidth); });"
      "</script></body></html>");
  // The two steps belong together in this order: the update does the layout and queues the size
  // notices, and the pump delivers them to the handlers.
  auto settle = [&v] {
    v.view->update(false);
    (void)v.view->pump();
  };
  // The first layout gives each element a size and may report it, so the log is emptied
  // afterwards. The second settle then shows that an unchanged size reports nothing.
  settle();
  const html::element* c = element_by_id(v, "c");
  EXPECT_EQ(c->flags & html::EF_SIZE_LISTENER, 0u);
  v.eval("log.length = 0;");
  settle();
  EXPECT_EQ(v.eval("log.join()"), "");
  // Two layouts before the queued notice runs: one report, of the last size.
  v.eval("a.style.width = '75px'; b.style.width = '50px'; c.style.width = '40px';");
  // A layout without a pump leaves the notices for 75 and 50 waiting. a changes to 60 before they
  // are delivered, and the handler reads offsetWidth when it runs, so the one report says 60.
  v.view->update(false);
  v.eval("a.style.width = '60px';");
  settle();
  // c went from 100 to 40 as well, but it has no listener and so does not appear.
  EXPECT_EQ(v.eval("log.sort().join()"), "a 60,b 50");
  // A colour change restyles the element without changing its size, so the settle that follows
  // must add nothing to the log.
  EXPECT_EQ(v.eval("log.length = 0; a.style.color = 'red'; log.join()"), "");
  settle();
  EXPECT_EQ(v.eval("log.join()"), "");
}

// The Reactor's render event calls render() for reason 0 and render(props,
// kids) for reason 1, then componentDidUpdate; its patch-error event
// carries {message, stack} up to a componentDidCatch that takes it.
TEST(element_events, reactor_render_and_patch_error_events) {
  // The page's script renders the component once by itself and then empties the log, so what is
  // checked below comes from the events sent here. The child <i /> is there to give render() one
  // entry in kids.
  script_view v(
      "<html><body><div id=host></div><script>"
      "var log = [];"
      "class Counter extends Element {"
      "  constructor(props) { super(); this.n = props.n; }"
      "  render(props, kids) { log.push(props ? 'render ' + props.n + '/' + kids.length : 'render'); "
      "    return <b><i>{this.n}</i></b>; }"
      "  componentDidUpdate() { log.push('updated'); }"
      "  componentDidCatch(e) { log.push(e.message + ' ' + e.stack); return this.answer; }"
      "}"
      "var host = document.$('#host'); host.content(<Counter n={1}><i /></Counter>);"
      "var counter = host.firstElementChild; log.length = 0;"
      "</script></body></html>");
  (void)v.view->pump();
  html::element* counter = element_by_id(v, "counter");
  for (int32_t reason : {0, 1}) {
    html::event_behavior render(counter, counter, vjs::BEHAVIOR_COMPONENT_RENDER, reason);
    render.bubbles_override = 0;
    EXPECT_TRUE(v.view->send_event(render));
  }
  // Reason 0 calls render() without props, which logs 'render'. Reason 1 passes the component's
  // props and kids, which logs n = 1 and one child as 'render 1/1'. Each is followed by its own
  // 'updated'.
  EXPECT_EQ(v.eval("log.splice(0).join()"), "render,updated,render 1/1,updated");
  // Sent to the rendered <i>: it reaches the component on its way up.
  auto send_error = [&] {
    // Looked up on each call, so the pointer is that of the element rendered at that moment. The
    // check is an EXPECT because the lambda returns a value, which the ASSERT forms do not allow.
    html::element* inside = counter->first_element_child();
    EXPECT_NE(inside, nullptr);
    html::event_behavior error(inside, inside, vjs::BEHAVIOR_PATCH_ERROR, 0);
    error.data = tool::value::from_map();
    error.data.set_item_by_name(tool::chars::from_cstr("message"), tool::value::from_string(tool::ustring(u"m")));
    error.data.set_item_by_name(tool::chars::from_cstr("stack"), tool::value::from_string(tool::ustring(u"s")));
    return v.view->send_event(error);
  };
  // counter.answer is not set yet, so componentDidCatch returns undefined, and that counts as
  // taking the error. Just the explicit false set next leaves it untaken.
  EXPECT_TRUE(send_error());
  v.eval("counter.answer = false;");
  EXPECT_FALSE(send_error()) << "false leaves it untaken";
  EXPECT_EQ(v.eval("log.join()"), "m s,m s");
}

// A Signal as an element's value binds the two: the element shows the
// signal's value, and its input events write its value back.
TEST(signals, values_bound_both_ways) {
  // Declared before the page, so the behaviors are in place when the page's inputs are made and
  // are taken away after the view is gone.
  widget_test::installed_behaviors behaviors;  // inputs get their editing behavior
  script_view v(
      "<html><body><input id=field><input id=other><p id=plain></p><script>"
      "var field = document.$('#field'), other = document.$('#other'), plain = document.$('#plain');"
      "var text = Reactor.signal('one'), more = Reactor.signal('x');"
      "field.value = text; other.state.value = more; plain.value = text;"
      "</script></body></html>");
  // text is assigned to both field and plain, but it lists one element: the paragraph does not
  // become bound. The other input is bound through state.value, which works like value.
  const expression_case cases[] = {
      {"the element shows the value", "[field.value, other.value].join()", "one,x"},
      {"value elements", "[text.valueElements.length, text.valueElements[0] === field, more.valueElements.length]"
                         ".join()",
       "1,true,1"},
      {"a new value reaches the element", "text.value = 'two'; field.value", "two"},
  };
  expect_expressions(v, cases);
  html::element* field = element_by_id(v, "field");
  // Changes the element's value as typing would, without telling anyone. The signal keeps 'two'
  // until an input event arrives, so the binding depends on the event and not on watching the
  // value.
  ASSERT_TRUE(field->set_value_via_view(v.view.ptr(), tool::value::from_string(tool::ustring(u"typed")), false));
  EXPECT_EQ(v.eval("text.value"), "two");  // no input event yet
  html::event_behavior input(field, field, 4, 0);
  // Makes sure the code given above really is an input change; otherwise the next check would fail
  // for a reason that has nothing to do with signals.
  ASSERT_TRUE(input.is_input_change());
  (void)v.view->send_event(input);
  // more still reads 'x', so an input event writes back to the signal of its own element and to no
  // other.
  EXPECT_EQ(v.eval("[text.value, more.value].join()"), "typed,x");
}

// click() performs the element's default action, else sends "click": every
// element's click listeners hear it once (a button's and a check box's
// through their posted click), a check box changes once, and a plain
// element is not stopped by the document scrolling it into view. The
// behaviors are installed for this test only.
TEST(element_click, reaches_the_listeners_once) {
  widget_test::installed_behaviors behaviors;
  script_view v(
      "<html><body><button id=b>x</button><input type=checkbox id=c><div id=d>z</div><div id=e>w</div><script>"
      "var log = []; var b = document.$('#b'), c = document.$('#c'), d = document.$('#d'), e = document.$('#e');"
      "for (const el of [b, c, d, e]) el.addEventListener('click', (ev) => log.push(el.id + ':' + ev.type));"
      "</script></body></html>");
  (void)v.view->pump();
  // In the nested row the on() listener is the newest and runs first, so e's click is complete and
  // logged before d's own entry. In the last row e's click() answers true because a listener took
  // the event.
  static const expression_case cases[] = {
      {"a button takes the action", "b.click()", "true"},
      {"a check box takes the action", "c.click()", "true"},
      {"a plain element sends click, which no one took", "d.click()", "false"},
      {"a click inside a click", "d.on('click', () => { e.click(); }); log.length = 0; d.click(); log.join()",
       "e:click,d:click"},
      {"a listener answering true took it", "e.on('click', () => true); e.click()", "true"},
  };
  // Three clicks in one go show the timing: d sends its event directly and logs at once, while b
  // and c post theirs and log during the pump. This runs before the table, whose rows click the
  // same elements again.
  v.eval("log.length = 0; b.click(); c.click(); d.click();");
  (void)v.view->pump();
  EXPECT_EQ(v.eval("log.join()"), "d:click,b:click,c:click");
  // Each change flips the box, so a second one for the same click would leave it unchecked.
  EXPECT_EQ(v.eval("c.checked"), "true");
  expect_expressions(v, cases);
}

// A behavior's script class reads as members of its element: a list's
// "currentOption", a dropdown's "showPopup" and "hidePopup"; "options" is
// the Element class's own member, which wins. Setting "currentOption"
// selects without an event and refuses what is not an element of the list.
TEST(behavior_members, select_and_dropdown_classes) {
  widget_test::installed_behaviors behaviors;
  // The size attribute makes s a list, while d without it is a dropdown with a popup. The two log
  // listeners on s are there to show that changes made by script stay silent.
  script_view v(
      "<html><body><select size=3 id=s><option id=a value=1>A</option><option id=b selected>B</option></select>"
      "<select id=d><option id=x>X</option><option id=y>Y</option></select><p id=p>p</p><script>"
      "var log = []; var s = document.$('#s'), d = document.$('#d');"
      "s.on('change', () => log.push('change')); s.on('input', () => log.push('input'));"
      "</script></body></html>");
  (void)v.view->pump();
  // The rows run on the same list in sequence: b is selected by the markup, then a, then nothing.
  // The row that reads the log comes after all these assignments, so a single stray change or
  // input event would fail it. The variable l, made when the popup opens, is used again when it
  // closes.
  static const expression_case cases[] = {
      {"the element's own options win", "String(s.options)", "[object ElementList]"},
      {"the selected option", "s.currentOption.id", "b"},
      {"members are own accessors", "typeof Object.getOwnPropertyDescriptor(s, 'currentOption').set", "function"},
      {"selecting another", "s.currentOption = document.$('#a'); [s.currentOption.id, s.value].join()", "a,1"},
      {"the same again changes nothing", "s.currentOption = s.currentOption; s.currentOption.id", "a"},
      {"null clears", "s.currentOption = null; String(s.currentOption)", "null"},
      {"an element elsewhere is refused",
       "try { s.currentOption = document.$('#p'); 'set' } catch (e) { e.constructor.name }", "TypeError"},
      {"no event from script", "log.join()", ""},
      {"a plain element has none", "typeof document.$('#p').currentOption", "undefined"},
      {"showPopup opens", "var l = d.$('popup.list'); [d.showPopup(), l.state.popup].join()", "true,true"},
      {"hidePopup closes", "[d.hidePopup(), l.state.popup].join()", "true,false"},
  };
  expect_expressions(v, cases);
}

// A text box's script class: the selection calls and the selection as
// read-only properties; a password box reads its selection masked.
TEST(behavior_members, text_box_classes) {
  widget_test::installed_behaviors behaviors;
  script_view v(
      "<html><body><textarea id=t>abcd</textarea><input id=e value=xyz><input id=p type=password value=pw>"
      "<script>var t = document.$('#t'), e = document.$('#e'), p = document.$('#p');</script></body></html>");
  (void)v.view->pump();
  // The text box starts as "abcd". Selecting 1 to 3 covers "bc", and inserting X replaces that,
  // giving "aXd" with nothing selected, so the next removal answers false. Removing 0 to 1 leaves
  // "Xd". In the input, appending ignores the selected first character and leaves the caret at 4,
  // which is the value the refused assignment to selectionStart still reads. The password's two
  // characters read as two bullets.
  static const expression_case cases[] = {
      {"members are own accessors", "typeof Object.getOwnPropertyDescriptor(e, 'selectionText').get", "function"},
      {"select all", "[t.selectAll(), t.selectionStart, t.selectionEnd].join()", "true,0,4"},
      {"a range and its text", "t.selectRange(1, 3); [t.selectionStart, t.selectionEnd, t.selectionText].join()",
       "1,3,bc"},
      {"inserting replaces the selection", "[t.insertText('X'), t.value].join()", "true,aXd"},
      {"nothing selected to remove", "t.removeText()", "false"},
      {"removing a selection", "t.selectRange(0, 1); [t.removeText(), t.value].join()", "true,Xd"},
      {"appending goes to the end", "e.selectRange(0, 1); [e.appendText('!'), e.value].join()", "true,xyz!"},
      {"the properties are read-only", "e.selectionStart = 3; e.selectionStart", "4"},
      {"a password reads masked", "p.selectAll(); p.selectionText", "\u25CF\u25CF"},
      {"a plain element has none", "typeof document.body.selectRange", "undefined"},
  };
  expect_expressions(v, cases);
}

}  // namespace
