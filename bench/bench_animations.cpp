// The style animators: an animation tick of 1000 elements that each run a
// four-property transition, against the bare tick of the same number of
// elements whose animations do nothing (the view's own bookkeeping). No
// packaged peer runs CSS transitions.

#include <benchmark/benchmark.h>

#include <vector>

#include "html/css/style_animators.h"
#include "html/css/transition_def.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/view/init_engine.h"
#include "html/view/test_view.h"

namespace {

[[maybe_unused]] const bool engine_started = (html::init_engine(), true);

using tool::handle;

constexpr int element_count = 1000;

class idle_animation : public html::animation {
 public:
  int32_t start(html::view*, html::element*, tool::resource*, tool::resource*) override { return 1; }
  int32_t step(html::view*, html::element*, uint32_t) override { return 1; }
};

// A page of `element_count` divs in a view without a window (ticks do not
// flush updates).
struct animated_page {
  handle<html::test_view> v = html::test_view::create();
  handle<html::document> doc = html::document::create(tool::wchars(u"bench:animations"));
  std::vector<handle<html::element>> boxes;
  animated_page() {
    v->set_document(doc.ptr());
    v->fake_handle = 0;
    for (int i = 0; i < element_count; ++i) {
      boxes.push_back(html::element::create(html::TAG_DIV));
      doc->append_child(boxes.back().ptr(), v.ptr());
    }
  }
  ~animated_page() {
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
    def->items.set(uint32_t(property), item);
  }
  return def;
}

void transitions_tick_1000_elements(benchmark::State& state) {
  animated_page page;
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
  after->transitions = four_properties();
  for (auto& box : page.boxes) {
    box->current_style = after.ptr();
    box->used_style = after.ptr();
    page.v->start_animation(box.ptr(), new html::css_std_property_animator(before.ptr(), after.ptr()), after.ptr(),
                            before.ptr());
  }
  for (auto _ : state) benchmark::DoNotOptimize(page.v->run_animations(uint32_t(page.v->clock_ms += 16)));
}
BENCHMARK(transitions_tick_1000_elements)->Unit(benchmark::kMicrosecond);

void bare_tick_1000_elements(benchmark::State& state) {
  animated_page page;
  for (auto& box : page.boxes) page.v->start_animation(box.ptr(), new idle_animation);
  for (auto _ : state) benchmark::DoNotOptimize(page.v->run_animations(uint32_t(page.v->clock_ms += 16)));
}
BENCHMARK(bare_tick_1000_elements)->Unit(benchmark::kMicrosecond);

}  // namespace
