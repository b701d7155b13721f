// Image-transformation filters in megapixels per second: hue, saturation and
// flip-x against the graphics core's older kernels (colorize, flip-y) and,
// for flip-x, a plain std::reverse over the rows, in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "gool/bitmap.h"
#include "gool/image_filter.h"
#include "gool/pixel_ops.h"

namespace {

// Builds a bitmap of mixed content for each benchmark and runs one kernel over it in place, once
// per iteration. The bm_ functions only choose the kernel; run_kernel owns the bitmap, the loop
// and the rate counter, so the figures compare directly. The bitmap is not rebuilt between
// iterations, so a kernel's output is its next input.
constexpr int side = 1024;

tool::handle<gool::bitmap> picture() {
  tool::handle<gool::bitmap> b = new gool::bitmap(side, side, true);
  gool::pixel_view v = b->ensure_pixels();
  // The fixed seed gives each benchmark the same picture, run after run.
  std::mt19937 rng(7);
  // Runs of one colour with noise between them, as photographs and icons mix.
  gool::argb run = gool::argb(10, 20, 30);
  for (int64_t i = 0; i < v.length(); ++i) {
    if (i % 16 == 0) run = gool::argb::from_word(rng() | 0x80000000u);
    // The pattern repeats every 64 pixels: 0 to 31 hold two runs of 16, 32 to 63 a new random
    // colour each.
    v.pixels[i] = gool::premultiply(i % 64 < 32 ? run : gool::argb::from_word(rng()));
  }
  return b;
}

template <typename F>
void run_kernel(benchmark::State& state, F kernel) {
  tool::handle<gool::bitmap> b = picture();
  for (auto _ : state) {
    kernel(*b);
    benchmark::DoNotOptimize(b->pixels().pixels);
  }
  // One iteration covers 1024 * 1024 / 1e6 = 1.048576 megapixels, and kIsRate divides the total by
  // the measured time: 100 iterations in 0.5 s give about 209.7.
  state.counters["Mpx/s"] = benchmark::Counter(double(side) * side * double(state.iterations()) / 1e6,
                                               benchmark::Counter::kIsRate);
}

template <typename T>
tool::handle<gool::image_filter> number_filter(float value) {
  tool::handle<T> f = new T();
  f->value = value;
  // The returned handle is built from the raw pointer before f is destroyed.
  return f.ptr();
}

void bm_hue(benchmark::State& state) {
  tool::handle<gool::image_filter> f = number_filter<gool::image_filter_hue>(120);
  run_kernel(state, [&](gool::bitmap& b) { f->apply(b); });
}
void bm_saturation(benchmark::State& state) {
  tool::handle<gool::image_filter> f = number_filter<gool::image_filter_saturation>(0.3f);
  run_kernel(state, [&](gool::bitmap& b) { f->apply(b); });
}
void bm_flip_x(benchmark::State& state) {
  tool::handle<gool::image_filter> f = new gool::image_filter_flip_x();
  run_kernel(state, [&](gool::bitmap& b) { f->apply(b); });
}
void bm_peer_colorize(benchmark::State& state) {
  run_kernel(state, [](gool::bitmap& b) { gool::filter_colorize(b, gool::argb(255, 0, 0)); });
}
void bm_peer_flip_y(benchmark::State& state) {
  run_kernel(state, [](gool::bitmap& b) { gool::filter_flip_y(b); });
}
void bm_peer_reverse_rows(benchmark::State& state) {
  run_kernel(state, [](gool::bitmap& b) {
    gool::pixel_view v = b.pixels();
    for (int32_t y = 0; y < v.height; ++y) std::reverse(v.row(y), v.row(y) + v.width);
  });
}

BENCHMARK(bm_hue)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_saturation)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_flip_x)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_peer_colorize)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_peer_flip_y)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_peer_reverse_rows)->Unit(benchmark::kMillisecond);

}  // namespace
