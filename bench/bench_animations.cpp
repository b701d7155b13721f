// The style animators: an animation tick of 1000 elements that each run a
// four-property transition, against the bare tick of the same number of
// elements whose animations do nothing (the view's own bookkeeping); and
// the two pictures a content effect takes of a 400x300 element through the
// 2-D back-end. No packaged peer runs CSS transitions.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "d2d/application.h"
#include "html/css/style_animators.h"
#include "html/css/transition_def.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/view/init_engine.h"
#include "html/view/test_view.h"

namespace {

// Initialised with the other globals, before main runs any benchmark; the comma expression exists
// only to make the call there.
[[maybe_unused]] const bool engine_started = (html::init_engine(), true);

using tool::handle;

constexpr int element_count = 1000;

// Both methods return a constant and touch neither view nor element, so what a tick costs with it
// is the view's own work.
class idle_animation : public html::animation {
 public:
  int32_t start(html::view*, html::element*, tool::resource*, tool::resource*) override { return 1; }
  int32_t step(html::view*, html::element*, uint32_t) override { return 1; }
};

// A page of `element_count` divs in a view without a window (ticks do not
// flush updates).
struct animated_page {
  // Members are destroyed in reverse order: the element handles go first, then the document, then
  // the view. The destructor's body runs before that, with all three still alive.
  handle<html::test_view> v = html::test_view::create();
  handle<html::document> doc = html::document::create(tool::wchars(u"bench:animations"));
  std::vector<handle<html::element>> boxes;
  animated_page() {
    v->set_document(doc.ptr());
    v->fake_handle = 0;
    for (int i = 0; i < element_count; ++i) {
      // The handles let the benchmarks reach each element directly instead of walking the tree.
      boxes.push_back(html::element::create(html::TAG_DIV));
      doc->append_child(boxes.back().ptr(), v.ptr());
    }
  }
  ~animated_page() {
    // Animations end while their elements are still attached; posted work is then processed with
    // `closing` set, and the document is detached last.
    v->finish_all_animations();
    v->closing = 1;
    v->process_posted(false);
    v->set_document(nullptr);
  }
};

// opacity, width, background-color and left, each over a very long run.
handle<html::transition_def> four_properties() {
  handle<html::transition_def> def(new html::transition_def());
  for (int32_t property : {134, 44, 54, 126}) {
    html::transition_item item;
    item.property = property;
    item.duration = 100000000;
    item.easing = html::ease::or_default(html::ease::easing());
    // Stored under the property's own number, so the four entries do not replace one another.
    def->items.set(uint32_t(property), item);
  }
  return def;
}

void transitions_tick_1000_elements(benchmark::State& state) {
  animated_page page;
  // The two styles differ in all four transitioned properties, so each has a real distance to
  // cover: opacity, for example, runs from 255 to 0.
  handle<html::style> before = html::style::make_private();
  before->box.opacity = 255;
  before->box.width = html::length_spec(html::LU_PX, 10000);
  before->box.background_color = html::color_value::literal(0x0000FF);
  before->box.left = html::length_spec(html::LU_PX, 0);
  handle<html::style> after = html::style::make_private();
  after->box.opacity = 0;
  after->box.width = html::length_spec(html::LU_PX, 200000);
  after->box.background_color = html::color_value::literal(0xFF0000);
  after->box.left = html::length_spec(html::LU_PX, 300000);
  // Only the style being changed to carries the transitions; `before` supplies just the starting
  // values.
  after->transitions = four_properties();
  for (auto& box : page.boxes) {
    // Set by hand so that the element already holds the new style when its animator starts.
    box->current_style = after.ptr();
    box->used_style = after.ptr();
    page.v->start_animation(box.ptr(), new html::css_std_property_animator(before.ptr(), after.ptr()), after.ptr(),
                            before.ptr());
  }
  // Each tick moves the clock on by 16 ms and passes the new time, so 100 iterations cover 1,600
  // ms. With a clock that stood still, every tick would see the same moment.
  for (auto _ : state) benchmark::DoNotOptimize(page.v->run_animations(uint32_t(page.v->clock_ms += 16)));
}
BENCHMARK(transitions_tick_1000_elements)->Unit(benchmark::kMicrosecond);

void bare_tick_1000_elements(benchmark::State& state) {
  animated_page page;
  // One animation per element and the same 16 ms step as above, so the difference between the two
  // results is the cost of the animators.
  for (auto& box : page.boxes) page.v->start_animation(box.ptr(), new idle_animation);
  for (auto _ : state) benchmark::DoNotOptimize(page.v->run_animations(uint32_t(page.v->clock_ms += 16)));
}
BENCHMARK(bare_tick_1000_elements)->Unit(benchmark::kMicrosecond);

// A 400x300 element with a gradient, rounded borders, a shadow and a grid
// of children, its effect's "after" style differing in colour.
const char capture_page[] =
    "<html><body style='margin:0'><style>"
    "#box { width: 400px; height: 300px; border: 4px solid rgb(60,60,60); border-radius: 12px;"
    " background: linear-gradient(to bottom, rgb(250,250,250), rgb(200,210,230));"
    " box-shadow: 2px 2px 6px rgb(0,0,0); transition: blend 400ms linear }"
    "#box.on { background: rgb(220,240,220) }"
    "#box > div { display: inline-block; width: 60px; height: 40px; margin: 8px; border-radius: 6px;"
    " background: rgb(200,60,60) }"
    "</style><div #box>"
    "<div></div><div></div><div></div><div></div><div></div><div></div><div></div><div></div>"
    "<div></div><div></div><div></div><div></div><div></div><div></div><div></div><div></div>"
    "</div></body></html>";

void effect_capture_400x300(benchmark::State& state) {
  // Made once and kept for later runs of this benchmark. The font configuration is set before the
  // application is created, so that Fontconfig finds it when it first loads.
  static tool::handle<d2d::application> app = [] {
    setenv("FONTCONFIG_FILE", VORLIX_SOURCE_DIR "/tests/data/fonts/fonts.conf", 1);
    tool::handle<d2d::application> a = d2d::application::create();
    gool::set_process_application(a.ptr());
    return a;
  }();
  if (!app) {
    state.SkipWithError("no 2-D back-end");
    return;
  }
  handle<html::test_view> v = html::test_view::create();
  v->client_width = 500;
  v->client_height = 400;
  (void)v->load_pushed(tool::wchars(u"bench:capture.htm"),
                       tool::bytes(reinterpret_cast<const uint8_t*>(capture_page), int32_t(std::strlen(capture_page))));
  v->on_size(500, 400);
  (void)v->pump();
  handle<html::element> box = v->root->get_element_by_id(tool::wchars(u"box"));
  if (!box) {
    state.SkipWithError("no element");
    return;
  }
  (void)box->used_style_of(v.ptr());
  // The handle keeps the old style alive after the class change below gives the element another
  // one.
  handle<html::style> before = box->current_style.ptr();
  (void)box->set_attribute(html::ATTR_CLASS, tool::wchars(u"on"), v.ptr());
  (void)v->process_updates();
  // Taken after the updates are processed, when the "on" rule has replaced the gradient with a
  // plain background; the box's size is the same in both styles.
  handle<html::style> after = box->current_style.ptr();
  for (auto _ : state) {
    // A new animator each time starts without pictures, so every iteration captures again. Its
    // release at the end of the loop body is timed too.
    handle<html::effect_animator> fx(new html::effect_animator(html::effect_forward));
    fx->before_style = before.ptr();
    fx->after_style = after.ptr();
    fx->capture(v.ptr(), box.ptr(), true);
    // Guards against timing a capture that produced nothing: the first picture must exist and be
    // at least as wide as the 400px box.
    if (!fx->before_image || fx->capture_width < 400) {
      state.SkipWithError("no pictures");
      break;
    }
  }
  // The same closing order as in ~animated_page, repeated because this benchmark owns its view
  // directly.
  v->finish_all_animations();
  v->closing = 1;
  v->process_posted(false);
  v->set_document(nullptr);
}
BENCHMARK(effect_capture_400x300)->Unit(benchmark::kMillisecond);

}  // namespace
