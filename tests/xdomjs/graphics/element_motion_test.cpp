// Element scrolling, popups and animation in a headless view whose clock
// the test moves.
#include <gtest/gtest.h>

#include <string>

#include "tests/xdomjs/script_view.h"

namespace {

using xdomjs_test::expression_case;
using xdomjs_test::script_view;

// The scroller shows 50 pixels of a 200 pixel high content, so it can move by about 150. The
// globals steps and ended are written by the tests' callbacks and read back afterwards.
const char* const motion_page =
    "<html><body style='margin:0'>"
    "<div id=s style='width:100px;height:50px;overflow:auto'><div style='width:100px;height:200px'></div></div>"
    "<p id=p>text</p><script>const s = document.body.firstElementChild; const p = s.nextElementSibling;"
    "let steps = []; let ended = 'no';</script></body></html>";

TEST(script_motion, scrolling) {
  script_view v(motion_page);
  // A scroll may take several steps of the view's clock, so scrollTop is read after the view has
  // come to rest.
  auto settle = [&] { (void)v.view->run_until_idle(2000); };
  (void)v.eval("s.scrollTo(0, 20)");
  settle();
  EXPECT_EQ(v.eval("s.scrollTop"), "20");
  // The scroll calls answer whether the position changes: true here although 1000 lies past the
  // end, and false below when the target is the present position.
  EXPECT_EQ(v.eval("s.scrollTo(0, 1000)"), "true") << "the position is clamped";
  settle();
  const std::string bottom = v.eval("s.scrollTop");
  EXPECT_NE(bottom, "1000");
  EXPECT_EQ(v.eval("s.scrollTo(0, s.scrollTop)"), "false") << "already there";
  (void)v.eval("s.scrollTo({top: 10, behavior: 'smooth'})");
  settle();
  EXPECT_EQ(v.eval("s.scrollTop"), "10");
  (void)v.eval("s.scrollBy({top: 5, behavior: 'smooth'})");
  settle();
  // scrollBy counts from where the view stands: 10 plus 5.
  EXPECT_EQ(v.eval("s.scrollTop"), "15");
  EXPECT_EQ(v.eval("s.scrollBy(0, 10000)"), "true");
  EXPECT_EQ(v.eval("p.scrollIntoView(true)"), "true");
}

TEST(script_motion, popup_errors) {
  script_view v(motion_page);
  // takeOff answers true with options, without them and when repeated, so callers needn't track
  // the element's state.
  static const expression_case cases[] = {
      {"not an element", "s.popup(42)", "throws: TypeError: expecting element to popup"},
      {"coordinates", "p.popupAt('a', 1)", "throws: TypeError: int expected"},
      {"anchor option", "s.popup(p, {anchorAt: 'x'})", "throws: TypeError: int expected"},
      {"takeOff", "[p.takeOff(), p.takeOff({x: 10, y: 10, window: 'popup'}), p.takeOff()].join()", "true,true,true"},
  };
  xdomjs_test::expect_expressions(v, cases);
}

TEST(script_motion, animate_with_a_duration_ends_with_progress_one) {
  script_view v(motion_page);
  // The step answers true each time, so the duration alone ends the run.
  ASSERT_EQ(v.eval("p.animate(function(t) { steps.push(this === p ? t : 'wrong'); return true; }, {duration: 500})"
                   ".then(r => ended = r); 1"),
            "1");
  (void)v.view->run_until_idle(2000);
  EXPECT_EQ(v.eval("ended"), "true");
  // The first step gets exactly 0 and the last exactly 1, with others between them.
  EXPECT_EQ(v.eval("steps[0] === 0 && steps[steps.length - 1] === 1 && steps.length > 5"), "true");
}

TEST(script_motion, animate_runs_until_the_step_answers_falsy) {
  script_view v(motion_page);
  // With no duration given, the third step's false ends the run. The third argument receives the
  // outcome in place of a promise handler.
  ASSERT_EQ(v.eval("p.animate(t => { steps.push(t); return steps.length < 3; }, {}, r => ended = r); 1"), "1");
  (void)v.view->run_until_idle(2000);
  EXPECT_EQ(v.eval("[steps.length, ended].join()"), "3,true");
}

TEST(script_motion, animate_without_options_is_one_content_change) {
  script_view v(motion_page);
  // The step has run before animate returns, since steps is read in the same script.
  EXPECT_EQ(v.eval("p.animate(function() { steps.push(this.tagName); }); steps.join()"), "P");
  // animate ignores an argument that is no function, while the two calls below throw.
  EXPECT_EQ(v.eval("p.animate(42)"), "undefined");
  EXPECT_EQ(v.eval("p.replaceContent('x')"), "throws: TypeError: JSX/VDOM or function expected");
  EXPECT_EQ(v.eval("p.morphContent(1)"), "throws: TypeError: step function expected");
  // Without a usable effect the change applies at once and the promise
  // resolves with false.
  EXPECT_EQ(v.eval("p.replaceContent(function() { this.innerHTML = '<b>new</b>'; }, {effect: 'nosuch'}).then(r => ended = r); p.innerHTML"),
            "<b>new</b>");
  (void)v.view->run_until_idle(100);
  EXPECT_EQ(v.eval("ended"), "false");
  // The JSX element's content goes into p, without a nested p around it.
  EXPECT_EQ(v.eval("p.replaceContent(<p>jsx</p>, {duration: 0}); p.innerHTML"), "jsx");
}

}  // namespace
