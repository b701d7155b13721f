// A seeded random driver over the scrolling widgets: scrollers with bars
// and indicators, scroll-bar widgets, a virtual list whose handler answers
// with random (negative, huge) counts, sliders, a swipe area, a marquee and
// a resizable table. Drags, wheels, flings, captures lost mid-drag,
// restyles, removals and timers; nothing may crash or hang, and the bars
// keep their geometry inside their boxes.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "html/behavior/vlist.h"
#include "html/dom/names.h"
#include "html/layout/scroll_ctx.h"
#include "html/view/behavior_calls.h"
#include "html/view/scroll_animator.h"
#include "tests/html/behavior/widget_page.h"

namespace {

using html::behavior::vlist_ctl;
using widget_test::all_elements;
using widget_test::widget_page;

// The ids matter: the driver looks up #list, #vb and #hb by name. Only #vb is bound to a scroller,
// #a; #hb stands alone. #list starts empty, so its rows come from the handler. The sliders cover a
// fractional range (0.5 to 1.5) and an empty one (5 to 5), where a position computed by dividing
// by the range would divide by zero.
const char* scrolling_page =
    "<style>body{margin:0} .s{overflow:auto;width:150px;height:80px} .i{overflow:scroll-indicator;width:150px;"
    "height:80px} .tall{height:400px;width:400px} #list{behavior:virtual-list;overflow-y:auto;height:120px;"
    "width:150px} #list>div{height:18px} table{behavior:column-resizer}</style>"
    "<div id=a class=s><div class=tall>a</div></div>"
    "<div id=b class=i><div class=tall>b</div></div>"
    "<widget id=vb type=vscrollbar for='#a' style='height:80px'></widget>"
    "<widget id=hb type=hscrollbar style='width:150px'></widget>"
    "<div id=list></div>"
    "<input id=s1 type=hslider min=0 max=10 step=2>"
    "<input id=s2 type=vslider min=0.5 max=1.5 value=1 style='height:60px'>"
    "<input id=s3 type=hslider min=5 max=5 style='direction:rtl'>"
    "<div id=sw style='behavior:swipe;overflow-y:auto;width:150px;height:60px'><div class=tall>sw</div></div>"
    "<div id=m style='behavior:marquee;width:100px;height:20px;white-space:nowrap' marquee-speed=fast "
    "marquee-style=alternate>a marquee that runs past its box</div>"
    "<table id=t><thead><tr><th style='width:60px'>A</th><th style='width:2*'>B</th><th>C</th></tr></thead>"
    "<tbody><tr><td>1</td><td>2</td><td>3</td></tr></tbody></table>";

// Each entry replaces the whole style attribute, so an element also loses the inline size or
// behavior it started with. The empty string leaves it with no inline style.
const char* styles[] = {
    "overflow:auto",          "overflow:scroll",  "overflow:hidden",     "overflow:scroll-indicator",
    "direction:rtl",          "behavior:none",    "behavior:swipe",      "behavior:virtual-list",
    "behavior:marquee",       "behavior:slider",  "behavior:scroll-bar", "vertical-scrollbar:none",
    "horizontal-scrollbar:x", "",
};

// Answers "contentrequired" with random rows and random counts written back.
class hostile_source : public html::ctl {
 public:
  // The handler draws from the driver's own generator, so its answers belong to the same seeded
  // sequence. It keeps a reference, so the generator must outlive it.
  explicit hostile_source(std::mt19937& random) : html::ctl(HANDLE_BEHAVIOR_EVENT), random_(random) {}
  bool keep() const override { return true; }
  bool on_behavior_event(html::view* v, html::element* el, html::event& evt) override {
    // Requests are answered outside the sinking phase only; other events return false and stay
    // unhandled.
    if (evt.cmd() != vlist_ctl::content_required || evt.is_sinking()) return false;
    const int32_t rows = int32_t(random_() % 40);
    for (int32_t i = 0; i < rows; ++i) {
      tool::handle<html::element> r = html::element::create(html::TAG_DIV);
      r->set_text(v, tool::wchars(u"row"));
      if (random_() % 2) el->append_child(r.ptr(), v);
      else el->insert_child(0, r.ptr(), v);
    }
    // Besides plausible counts there are negatives, both int32 limits, and 1e300 and NaN, which no
    // int32 can represent. The two counts are drawn separately, so they may contradict each other,
    // such as -1 before and 1e6 after.
    const double answers[] = {-1.0, 0.0, 7.0, 1e6, 2147483647.0, -2147483648.0, 1e300,
                              std::numeric_limits<double>::quiet_NaN()};
    tool::value data = evt.data;
    data.set_item_by_name(tool::chars("morebefore"), tool::value::from_float(answers[random_() % 8]));
    data.set_item_by_name(tool::chars("moreafter"), tool::value::from_float(answers[random_() % 8]));
    return true;
  }

 private:
  std::mt19937& random_;
};

// Checks that each visible slider lies within its bar: in an 80-pixel bar a 16-pixel slider may
// start at 0 to 64. ASSERT returns from this function only, so the caller has to look for the
// failure itself.
void check_bars(widget_page& page) {
  std::vector<html::element*> all;
  all_elements(page.doc.ptr(), all);
  for (html::element* el : all) {
    html::scroll_ctx* sc = html::scroll_ctx::of(el, false);
    if (!sc) continue;
    for (html::scrollbar* bar : {sc->vscrollbar(), sc->hscrollbar()}) {
      // A slider length of 0 means there is no slider to place, so its offset isn't checked.
      if (!bar || bar->slider_length() == 0) continue;
      const int32_t length = bar->is_vertical() ? bar->box().height() : bar->box().width();
      ASSERT_GE(bar->slider_offset(), 0);
      ASSERT_LE(bar->slider_offset() + bar->slider_length(), length)
          << widget_test::id_of(el) << " " << bar->min() << ".." << bar->max() << " page " << bar->page() << " at "
          << bar->position() << " overlay " << bar->is_overlay();
    }
  }
}

// Plays `steps` random actions on a fresh page. Choices here and in the handler come from one
// generator, so adding or dropping a draw changes everything that follows for that seed.
void run(uint32_t seed, int32_t steps) {
  std::mt19937 random(seed);
  widget_page page(scrolling_page, 400, 700);
  html::view* v = page.view.ptr();
  // Declared after the generator and the page, so this handle is released before either of them
  // goes.
  tool::handle<hostile_source> source(new hostile_source(random));
  (void)page.find("#list")->append_behavior(v, source.ptr());
  // Gives 0 to n - 1; n must be above zero because it is the divisor.
  auto pick = [&](int32_t n) { return int32_t(random() % uint32_t(n)); };
  // Kept across steps, so a press in one step and moves in later ones add up to a drag from the
  // same point.
  gool::point at(0, 0);
  for (int32_t step = 0; step < steps; ++step) {
    SCOPED_TRACE(step);
    std::vector<html::element*> all;
    // Collected anew each step, because removals, inserted rows and restyles change the tree and
    // older pointers may be stale.
    all_elements(page.doc.ptr(), all);
    html::element* el = all[size_t(pick(int32_t(all.size())))];
    // Keeps the element alive to the end of the step, even when the step removes it from the tree.
    tool::handle<html::element> hold(el);
    // Two moves in three report the button as down.
    const int32_t buttons = pick(3) == 0 ? 0 : 1;
    // Cases 0 to 12 have actions of their own; 13 falls to the default, a plain update.
    switch (pick(14)) {
      case 0:
        // Shifts by -20 to 20 pixels on each axis without clamping, so a drag can wander out of
        // the view.
        at = gool::point(at.x + pick(41) - 20, at.y + pick(41) - 20);
        (void)page.view->on_mouse(html::MOUSE_MOVE, uint32_t(buttons), 0, at, 0);
        break;
      case 1:
        at = gool::point(pick(400), pick(700));
        (void)page.view->on_mouse(html::MOUSE_DOWN, 1, uint32_t(pick(2) ? 0 : 4), at, 0);
        break;
      case 2: (void)page.view->on_mouse(html::MOUSE_UP, 1, 0, at, 0); break;
      case 3: {
        const int16_t deltas[] = {120, -120, 32767, -32768, 1, 0};
        // Packs two signed 16-bit deltas into one word. The uint16_t cast stops a negative low
        // half from spreading into the high one: low -120 with high 120 gives 0x0078FF88, while a
        // sign-extended -120 would set all the upper bits.
        const uint32_t word = uint32_t(uint16_t(deltas[pick(6)])) | (uint32_t(uint16_t(deltas[pick(6)])) << 16);
        (void)page.view->on_mouse(html::MOUSE_WHEEL, word, 0, gool::point(pick(400), pick(700)), 0);
        break;
      }
      case 4:
        // Advances up to about three seconds in 16 ms ticks, running timers at each one, so
        // animations pass through their intermediate frames. A draw of 2999 makes 188 ticks.
        for (int32_t t = pick(3000); t > 0; t -= 16) {
          page.view->clock_ms += 16;
          page.view->run_due_timers();
        }
        break;
      case 5: page.view->set_capture(nullptr); break;  // the capture goes mid-drag
      case 6: {
        tool::ustring text = tool::from_utf8(tool::chars::from_cstr(styles[pick(int32_t(std::size(styles)))]));
        (void)el->set_attribute(html::attribute_id("style"), text.chars(), v);
        break;
      }
      case 7: {
        const float speeds[] = {0.f, 3.f, -50.f, 1e9f, -1e30f};
        (void)html::fling(v, el, pick(6), speeds[pick(5)], speeds[pick(5)]);
        break;
      }
      case 8:
        // HTML, BODY and a node without a parent element stay, so later steps still have a page to
        // drive. Anything else may go, the widgets included.
        if (el->parent_element() && el->tag_id() != html::TAG_BODY && el->tag_id() != html::TAG_HTML)
          (void)el->parent_element()->remove_child(el, true, v);
        break;
      case 9: (void)page.view->on_mouse(html::MOUSE_DCLICK, 1, 0, at, 0); break;
      case 10: {
        // The array is built in full each time, so pick(200) is drawn even when another value is
        // chosen. The target is any element, widget or not.
        const tool::value values[] = {tool::value(), tool::value::from_int(pick(200) - 100),
                                      tool::value::from_float(1e300), tool::value::from_int(INT32_MIN),
                                      tool::value::from_string(tool::ustring(u"x"))};
        (void)el->set_value_via_view(v, values[pick(5)], false);
        break;
      }
      case 11: {
        html::element* list = page.find("#list");
        // An earlier step may have removed the list. This break leaves the switch only, so the
        // step still pumps and checks the bars.
        if (!list) break;
        const char* names[] = {"navigate", "advanceTo", "scrollBy", "itemsBefore", "itemsAfter"};
        const int32_t numbers[] = {-1, 0, 5, 999999, INT32_MAX, INT32_MIN};
        std::vector<tool::value> args;
        // One call in three passes a word and the others a number, whichever method is named, so a
        // method can get an argument of the wrong kind.
        if (pick(3) == 0) {
          const char16_t* where[] = {u"start", u"end", u"pagenext", u"pageprior", u"itemnext", u"itemprior"};
          args.push_back(tool::value::from_string(tool::ustring(where[pick(6)])));
        } else {
          args.push_back(tool::value::from_int(numbers[pick(6)]));
        }
        tool::value result;
        (void)html::call_behavior_method(v, list, tool::chars::from_cstr(names[pick(5)]),
                                         tool::slice<tool::value>(args.data(), int32_t(args.size())), result);
        break;
      }
      case 12: {
        // A scroll-bar widget's script call with hostile numbers.
        html::element* bar = page.find(pick(2) ? "#vb" : "#hb");
        if (!bar) break;
        const int32_t numbers[] = {-5, 0, 50, 100, INT32_MAX, INT32_MIN};
        std::vector<tool::value> args;
        // The order is position, min, max, page, step. Each is drawn on its own, so min may exceed
        // max and page may be negative.
        for (int32_t i = 0; i < 5; ++i) args.push_back(tool::value::from_int(numbers[pick(6)]));
        tool::value result;
        (void)html::call_behavior_method(v, bar, tool::chars("values"),
                                         tool::slice<tool::value>(args.data(), int32_t(args.size())), result);
        break;
      }
      default: page.update(); break;
    }
    page.view->pump();
    // Updating in only about a quarter of the steps lets the check also see bars whose layout
    // hasn't caught up with the last change.
    if (pick(4) == 0) page.update();
    check_bars(page);
    // Stops at the first bad step, so the trace names the action that caused it.
    if (::testing::Test::HasFatalFailure()) return;
  }
  // A press without a release can leave the capture set when the loop ends; it is dropped before
  // the last update.
  page.view->set_capture(nullptr);
  page.update();
}

// Every seed gets its own page and 250 steps, so a failure depends on its seed alone and can be
// rerun without the others.
TEST(scroll_widgets_stress, random_input_keeps_the_bars_whole) {
  for (uint32_t seed : {11u, 12u, 13u, 14u, 15u, 16u}) {
    SCOPED_TRACE(seed);
    run(seed, 250);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
