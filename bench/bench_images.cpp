// Image decoding, pixel kernels and blur. Peers in the same run: giflib's
// DGifSlurp, libpng's simplified API and a bare WebPDecodeBGRA.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <png.h>
#include <webp/decode.h>

#include <cstring>
#include <random>
#include <vector>

#include "gool/animated_image.h"
#include "gool/dib32.h"
#include "gool/image.h"
#include "gool/image_reader.h"
#include "gool/pixel_ops.h"
#include "tests/gool/image_fixtures.h"

namespace {

// Times decoders, pixel kernels and blur on synthetic 512 by 512 pictures or on arrays of 1 << 20
// pixels. The encoded inputs are built once, on first use, and shared by the benchmarks of a
// format, so a decoder and its peers read identical bytes. Fetching them before the loop keeps
// their construction out of the timing. Results are reported as pixels per second through
// SetItemsProcessed, which makes the different picture sizes comparable.
constexpr int side = 512;

// A picture with runs and noise, the mix real GIFs and PNGs carry.
std::vector<uint8_t> sample_indices() {
  std::vector<uint8_t> idx(size_t(side) * side);
  uint32_t x = 1;
  for (size_t i = 0; i < idx.size(); ++i) {
    // The generator steps on each index, used or not, and relies on unsigned wrap-around. Its
    // fixed start makes the data repeatable.
    x = x * 1103515245 + 12345;
    // Of every 52 indices the first 13 are noise and the rest come from 32 by 32 tiles. Row 40,
    // column 100 is i = 20580; 20580 / 13 = 1583 and 1583 % 4 = 3, so it takes the tile value 40 /
    // 32 + 100 / 32 = 4. The mask with 15 keeps both kinds inside the 16-entry palette.
    idx[i] = (i / 13) % 4 == 0 ? uint8_t((x >> 16) & 15) : uint8_t((i / side / 32 + i % side / 32) & 15);
  }
  return idx;
}

const std::vector<uint8_t>& gif_file() {
  static const std::vector<uint8_t> file = [] {
    gool_test::gif_file g;
    g.width = g.height = side;
    g.palette.clear();
    // A grey ramp in steps of 15: entry 15 is 0xE1E1E1, so no byte carries into its neighbour.
    for (uint32_t i = 0; i < 16; ++i) g.palette.push_back(i * 0x0F0F0F);
    gool_test::gif_frame f;
    f.width = f.height = side;
    f.indices = sample_indices();
    g.frames.push_back(f);
    return g.build();
  }();
  return file;
}

// Smooth gradients with a little noise in the third channel, repeatable through the fixed seed.
// The casts wrap modulo 256: at x = 100, y = 200 the channels are 50, 100 and 172 plus 0 to 7, and
// with alpha on, the alpha is 300 - 256 = 44.
tool::handle<gool::bitmap> sample_bitmap(bool alpha) {
  tool::handle<gool::bitmap> b = new gool::bitmap(side, side, alpha);
  gool::pixel_view v = b->ensure_pixels();
  std::mt19937 rng(5);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      v.row(y)[x] = gool::premultiply(
          gool::argb(uint8_t(x / 2), uint8_t(y / 2), uint8_t((x ^ y) + (rng() & 7)), alpha ? uint8_t(x + y) : 255));
  return b;
}

const tool::array<uint8_t>& encoded(gool::image_type type) {
  static tool::array<uint8_t> png, webp;
  tool::array<uint8_t>& out = type == gool::image_type::png ? png : webp;
  // An empty array marks a format not yet encoded, so later calls return the stored bytes. Alpha
  // is on, which makes the decoders handle varying transparency.
  if (out.is_empty()) (void)gool::image::encode(sample_bitmap(true).ptr(), out, type, type == gool::image_type::webp ? 80 : 0);
  return out;
}

void BM_gif_ours(benchmark::State& state) {
  const auto& file = gif_file();
  for (auto _ : state) {
    // The handle is declared inside the loop, so releasing the decoded picture is timed along with
    // decoding it.
    tool::handle<gool::animated_image> a;
    benchmark::DoNotOptimize(gool::gif_decode(file.data(), file.size(), a));
  }
  state.SetItemsProcessed(state.iterations() * side * side);
}

// A read cursor over bytes it does not own; the file must outlive the decode. pos is the next
// unread byte.
struct memory_source {
  const uint8_t* data;
  size_t length, pos;
};
int read_memory(GifFileType* gif, GifByteType* out, int n) {
  auto* s = static_cast<memory_source*>(gif->UserData);
  // pos never passes length, so the subtraction cannot wrap. Near the end the count comes out
  // shorter than n, and 0 once all is read, which is how giflib learns that the data has run out.
  size_t k = std::min(size_t(n), s->length - s->pos);
  std::memcpy(out, s->data + s->pos, k);
  s->pos += k;
  return int(k);
}

// DGifSlurp alone gives palette indices; the second form also maps them to
// 32-bit pixels, the work our decoder does.
void giflib(benchmark::State& state, bool to_pixels) {
  const auto& file = gif_file();
  std::vector<uint32_t> pixels(size_t(side) * side);
  for (auto _ : state) {
    // Reading moves pos, so each iteration needs a new source starting at 0.
    memory_source src{file.data(), file.size(), 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&src, read_memory, &error);
    if (!gif || DGifSlurp(gif) != GIF_OK) state.SkipWithError("giflib failed");
    if (to_pixels && gif->ImageCount > 0) {
      const SavedImage& img = gif->SavedImages[0];
      const ColorMapObject* map = gif->SColorMap;
      // RasterBits holds bytes, so 256 entries cover any index; those past ColorCount map to 0.
      uint32_t lut[256] = {};
      for (int i = 0; i < map->ColorCount; ++i)
        lut[i] = 0xFF000000u | uint32_t(map->Colors[i].Red) << 16 | uint32_t(map->Colors[i].Green) << 8 | map->Colors[i].Blue;
      const size_t n = size_t(img.ImageDesc.Width) * img.ImageDesc.Height;
      for (size_t i = 0; i < n; ++i) pixels[i] = lut[img.RasterBits[i]];
      benchmark::DoNotOptimize(pixels.data());
    }
    // Closing also frees the images DGifSlurp allocated, so that cost is part of both giflib
    // timings.
    DGifCloseFile(gif, &error);
  }
  state.SetItemsProcessed(state.iterations() * side * side);
}
void BM_gif_giflib_slurp(benchmark::State& state) { giflib(state, false); }
void BM_gif_giflib_slurp_to_pixels(benchmark::State& state) { giflib(state, true); }

void BM_png_ours(benchmark::State& state) {
  const auto& file = encoded(gool::image_type::png);
  for (auto _ : state) {
    tool::handle<gool::image> img = gool::png_reader(file.begin(), size_t(file.length()), tool::string()).read(nullptr);
    benchmark::DoNotOptimize(img.ptr());
  }
  state.SetItemsProcessed(state.iterations() * side * side);
}

void BM_png_libpng_simplified(benchmark::State& state) {
  const auto& file = encoded(gool::image_type::png);
  std::vector<uint32_t> pixels(size_t(side) * side);
  for (auto _ : state) {
    png_image img;
    // libpng expects the structure zeroed, with version set, before the first call.
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&img, file.begin(), size_t(file.length()));
    // This has to follow the begin call, which fills in the file's own format; setting it here
    // asks for conversion to 8-bit BGRA. The alpha stays straight, not premultiplied.
    img.format = PNG_FORMAT_BGRA;
    png_image_finish_read(&img, nullptr, pixels.data(), side * 4, nullptr);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * side * side);
}

void BM_webp_ours(benchmark::State& state) {
  const auto& file = encoded(gool::image_type::webp);
  for (auto _ : state) {
    tool::handle<gool::image> img = gool::webp_reader(file.begin(), size_t(file.length()), tool::string()).read(nullptr);
    benchmark::DoNotOptimize(img.ptr());
  }
  state.SetItemsProcessed(state.iterations() * side * side);
}

void BM_webp_bare(benchmark::State& state) {
  const auto& file = encoded(gool::image_type::webp);
  for (auto _ : state) {
    int w = 0, h = 0;
    uint8_t* out = WebPDecodeBGRA(file.begin(), size_t(file.length()), &w, &h);
    benchmark::DoNotOptimize(out);
    // WebPDecodeBGRA allocates its result on each call, so allocating and freeing are both timed
    // here, unlike in the variant that decodes into a reused buffer.
    WebPFree(out);
  }
  state.SetItemsProcessed(state.iterations() * side * side);
}

// libwebp's own premultiplied output: the work our reader does, with the
// library's rounding in place of ours.
void BM_webp_bare_premultiplied(benchmark::State& state) {
  const auto& file = encoded(gool::image_type::webp);
  std::vector<uint8_t> out(size_t(side) * side * 4);
  for (auto _ : state) {
    WebPDecoderConfig config;
    WebPInitDecoderConfig(&config);
    config.output.colorspace = MODE_bgrA;
    // The decoder writes straight into out and allocates no output buffer. The stride is 512 * 4 =
    // 2048 bytes, and size bounds what it may write.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = out.data();
    config.output.u.RGBA.stride = side * 4;
    config.output.u.RGBA.size = out.size();
    WebPDecode(file.begin(), size_t(file.length()), &config);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * side * side);
}

void BM_premultiply_per_megapixel(benchmark::State& state) {
  std::vector<gool::argb> px(1 << 20);
  std::mt19937 rng(2);
  for (auto& p : px) p = gool::argb::from_word(rng());
  std::vector<gool::argb> work = px;
  for (auto _ : state) {
    state.PauseTiming();
    // The kernel works in place, so the straight-alpha pixels are restored first; otherwise later
    // iterations would premultiply already premultiplied data. The copy runs with the timer
    // paused.
    work = px;
    state.ResumeTiming();
    gool::premultiply_pixels(work.data(), int64_t(work.size()));
    benchmark::DoNotOptimize(work.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(px.size()));
}

void BM_blend_per_megapixel(benchmark::State& state) {
  std::vector<gool::argb> src(1 << 20), dst(1 << 20);
  std::mt19937 rng(3);
  for (auto& p : src) p = gool::premultiply(gool::argb::from_word(rng()));
  for (auto& p : dst) p = gool::premultiply(gool::argb::from_word(rng()));
  for (auto _ : state) {
    // dst is not restored, so each pass blends the same src over the previous result. Both arrays
    // were premultiplied during setup.
    gool::blend_pixels(dst.data(), src.data(), int64_t(dst.size()));
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(src.size()));
}

void BM_stack_blur(benchmark::State& state) {
  const int radius = int(state.range(0));
  tool::handle<gool::bitmap> b = sample_bitmap(true);
  gool::pixel_view v = b->pixels();
  for (auto _ : state) {
    // Blurs in place, so from the second iteration on the input is already blurred. The radius
    // serves for both directions.
    gool::stack_blur(v.pixels, v.width, v.height, radius, radius);
    benchmark::DoNotOptimize(v.pixels);
  }
  state.SetItemsProcessed(state.iterations() * side * side);
}

}  // namespace

BENCHMARK(BM_gif_ours);
BENCHMARK(BM_gif_giflib_slurp);
BENCHMARK(BM_gif_giflib_slurp_to_pixels);
BENCHMARK(BM_png_ours);
BENCHMARK(BM_png_libpng_simplified);
BENCHMARK(BM_webp_ours);
BENCHMARK(BM_webp_bare);
BENCHMARK(BM_webp_bare_premultiplied);
BENCHMARK(BM_premultiply_per_megapixel);
BENCHMARK(BM_blend_per_megapixel);
// Registers three runs, with radius 1, 8 and 64. The pixel count per iteration is the same, so the
// rates show how cost depends on radius.
BENCHMARK(BM_stack_blur)->Arg(1)->Arg(8)->Arg(64);
