// The lottie behavior against rlottie used bare: one animation step (a new
// bitmap per frame, rendered on the renderer's thread) against renderSync of
// the same frames into one buffer, both at 680 x 420; the load completion to
// the first frame; and the UI thread's share of a frame with the installer's
// two animations playing.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "html/behavior/media/lottie.h"
#include "html/dom/request.h"
#include "tests/html/behavior/widget_page.h"

namespace {

const std::string data_dir = VORLIX_LOTTIE_DATA_DIR;

std::string read_file(const char* name) {
  std::ifstream in(data_dir + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string lottie_element(const char* id, const char* file) {
  return std::string("<lottie id=") + id + " loop src='file://" + data_dir + "/" + file + "'></lottie>";
}

html::behavior::lottie_ctl* lottie_of(widget_test::widget_page& page, const char* id) {
  html::element* el = page.find(id);
  return el ? static_cast<html::behavior::lottie_ctl*>(el->find_behavior(tool::chars("lottie"))) : nullptr;
}

void BM_lottie_behavior_step(benchmark::State& state) {
  widget_test::widget_page page("<html><body>" + lottie_element("a", "intro.json") + "</body></html>");
  html::behavior::lottie_ctl* l = lottie_of(page, "#a");
  if (!l || !l->start_playing()) {
    state.SkipWithError("intro.json did not load");
    return;
  }
  html::element* el = page.find("#a");
  for (auto _ : state) benchmark::DoNotOptimize(l->step(page.view.ptr(), el, 0));
  (void)l->stop();
}
BENCHMARK(BM_lottie_behavior_step)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_rlottie_render_sync(benchmark::State& state) {
  auto a = rlottie::Animation::loadFromData(read_file("intro.json"), "bench:intro", "", false);
  if (!a) {
    state.SkipWithError("intro.json did not load");
    return;
  }
  std::vector<uint32_t> pixels(680 * 420);
  size_t frame = 0;
  for (auto _ : state) {
    a->renderSync(frame, rlottie::Surface(pixels.data(), 680, 420, 680 * 4), false);
    frame = (frame + 1) % a->totalFrame();
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_rlottie_render_sync)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A fresh key each time: the renderer parses instead of reusing its cache.
void BM_lottie_load_to_first_frame(benchmark::State& state) {
  widget_test::widget_page page("<html><body><lottie id=a></lottie></body></html>");
  html::behavior::lottie_ctl* l = lottie_of(page, "#a");
  const std::string json = read_file("intro.json");
  int32_t serial = 0;
  for (auto _ : state) {
    const std::string key = "bench://intro/" + std::to_string(serial++);
    const std::u16string url(key.begin(), key.end());
    tool::handle<html::request> rq = html::request::create(tool::wchars(url.data(), int32_t(url.size())), 5);
    rq->data.assign(tool::bytes(reinterpret_cast<const uint8_t*>(json.data()), int32_t(json.size())));
    l->on_loaded(rq.ptr());
    benchmark::DoNotOptimize(l->displayed.ptr());
  }
}
BENCHMARK(BM_lottie_load_to_first_frame)->Unit(benchmark::kMicrosecond);

// Both animations step once an iteration. CPU time is the UI thread's;
// real time includes waiting for the renderer's thread.
void BM_lottie_both_animations_ui_share(benchmark::State& state) {
  widget_test::widget_page page("<html><body>" + lottie_element("intro", "intro.json") +
                                lottie_element("confetti", "confetti.json") + "</body></html>");
  html::behavior::lottie_ctl* intro = lottie_of(page, "#intro");
  html::behavior::lottie_ctl* confetti = lottie_of(page, "#confetti");
  if (!intro || !confetti || !intro->start_playing() || !confetti->start_playing()) {
    state.SkipWithError("the animations did not load");
    return;
  }
  for (auto _ : state) {
    page.view->clock_ms += 34;
    page.view->run_animations(uint32_t(page.view->clock_ms));
  }
}
BENCHMARK(BM_lottie_both_animations_ui_share)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
