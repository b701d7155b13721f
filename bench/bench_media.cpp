// Video and terminal: the terminal screen model against libtsm on 10 MB of
// SGR-heavy output at 200 x 60 in 4 KB writes; the colour-space converters
// against libyuv on 1080p I420, NV12 and YUY2; a 300-frame clip through the
// filter-graph stand-in against playbin into fakesink; and a 200 x 60
// terminal mirrored into the DOM.
#include <benchmark/benchmark.h>
#include <libtsm.h>
#include <libyuv.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "gool/color_space_converter.h"
#include "html/behavior/terminal/terminal.h"
#include "html/behavior/terminal/vt_screen.h"
#include "platform/dshow/dshow.h"
#include "tests/html/behavior/widget_page.h"

// GLib after the platform's TRUE and FALSE.
#include <gst/gst.h>

namespace {

// Coloured, bold and underlined words with line ends: about 10 MB.
const std::string& sgr_output() {
  static const std::string text = [] {
    std::string out;
    // The fixed seed makes the text the same in every run, so the two terminal benchmarks parse
    // identical bytes and their rates can be compared.
    std::mt19937 rng(7);
    const char* words[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};
    // The size is tested before a word is added, so the text ends a few bytes past 10 MB with its
    // last word whole. That is why the byte rates use text.size() and not the constant.
    while (out.size() < 10u * 1024 * 1024) {
      out += "\x1b[" + std::to_string(30 + rng() % 8) + ";" + std::to_string(rng() % 2) + "m";
      out += words[rng() % 8];
      // About one word in five ends its line with a reset and CR LF; the others are followed by
      // one underlined space. A line therefore holds about five words on average, and the 60 rows
      // soon fill and scroll.
      out += rng() % 5 == 0 ? "\x1b[0m\r\n" : "\x1b[4m \x1b[24m";
    }
    return out;
  }();
  return text;
}

// The cut at 4096 bytes ignores content, so an escape sequence can be split between two writes and
// the parser has to keep its state from one call to the next. The last piece is whatever remains,
// for example 10 bytes when the text is 10 bytes longer than a multiple of 4096.
template <typename Write>
void write_in_chunks(const std::string& text, Write write) {
  for (size_t at = 0; at < text.size(); at += 4096) write(text.data() + at, std::min<size_t>(4096, text.size() - at));
}

// Each iteration builds its own screen, so no scrolled lines or attributes carry over;
// construction and destruction are part of the measured time, as they are in the libtsm case.
// Reading the cursor row at the end keeps the result in use.
void BM_vt_screen_write(benchmark::State& state) {
  const std::string& text = sgr_output();
  for (auto _ : state) {
    html::behavior::vt_screen screen(nullptr, nullptr, nullptr);
    (void)screen.resize(60, 200);
    write_in_chunks(text, [&](const char* p, size_t n) { screen.write(reinterpret_cast<const uint8_t*>(p), n); });
    benchmark::DoNotOptimize(screen.cursor_row());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_vt_screen_write)->Unit(benchmark::kMillisecond);

void BM_libtsm_write(benchmark::State& state) {
  const std::string& text = sgr_output();
  for (auto _ : state) {
    tsm_screen* screen = nullptr;
    tsm_vte* vte = nullptr;
    tsm_screen_new(&screen, nullptr, nullptr);
    // libtsm takes columns before rows, the reverse of vt_screen::resize above; both give 200
    // columns by 60 rows.
    tsm_screen_resize(screen, 200, 60);
    // The callback receives the bytes a terminal would send back to its program, such as answers
    // to status queries. There is no program here, so it drops them.
    tsm_vte_new(&vte, screen, [](tsm_vte*, const char*, size_t, void*) {}, nullptr, nullptr, nullptr);
    write_in_chunks(text, [&](const char* p, size_t n) { tsm_vte_input(vte, p, n); });
    benchmark::DoNotOptimize(tsm_screen_get_cursor_y(screen));
    // The vte holds its own reference to the screen, so the screen is freed only by the second
    // unref.
    tsm_vte_unref(vte);
    tsm_screen_unref(screen);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_libtsm_write)->Unit(benchmark::kMillisecond);

// ---- colour-space conversion at 1920 x 1080 ----

constexpr int width = 1920, height = 1080;

// Seeded noise: each converter and its libyuv counterpart get the same bytes for a given size. Any
// byte is a valid sample in these formats, so no frame structure has to be built.
std::vector<uint8_t> random_bytes(size_t n) {
  std::vector<uint8_t> out(n);
  std::mt19937 rng(3);
  for (uint8_t& b : out) b = uint8_t(rng());
  return out;
}

// `code` selects the source format and `bytes` must be the size of one whole frame in it. The
// converter and both buffers are made before the loop, so only the conversion is timed.
void convert_with(benchmark::State& state, int32_t code, size_t bytes) {
  const std::vector<uint8_t> frame = random_bytes(bytes);
  std::vector<uint32_t> out(size_t(width) * height);
  tool::handle<gool::color_space_converter> cv = gool::color_space_converter::create(code, width, height);
  for (auto _ : state) {
    cv->convert(frame.data(), int64_t(frame.size()), out.data());
    benchmark::DoNotOptimize(out.data());
  }
}

// I420 has a full-size Y plane and two planes of a quarter of that size: 2073600 + 2 * 518400 =
// 3110400 bytes, which is width * height * 3 / 2.
void BM_convert_I420(benchmark::State& state) { convert_with(state, 2, size_t(width) * height * 3 / 2); }
void BM_convert_NV12(benchmark::State& state) { convert_with(state, 3, size_t(width) * height * 3 / 2); }
// YUY2 stores two pixels in four bytes, so a frame takes two bytes a pixel, 4147200 in all.
void BM_convert_YUY2(benchmark::State& state) { convert_with(state, 4, size_t(width) * height * 2); }
BENCHMARK(BM_convert_I420)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_convert_NV12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_convert_YUY2)->Unit(benchmark::kMillisecond);

void BM_libyuv_I420ToARGB(benchmark::State& state) {
  const std::vector<uint8_t> f = random_bytes(size_t(width) * height * 3 / 2);
  std::vector<uint8_t> out(size_t(width) * height * 4);
  const uint8_t* y = f.data();
  // The planes lie one after the other: U begins at byte 2073600 and V 518400 bytes later, at
  // 2592000. Each chroma row is width / 2 bytes long.
  const uint8_t* u = y + width * height;
  const uint8_t* v = u + width * height / 4;
  for (auto _ : state) {
    libyuv::I420ToARGB(y, width, u, width / 2, v, width / 2, out.data(), width * 4, width, height);
    benchmark::DoNotOptimize(out.data());
  }
}
void BM_libyuv_NV12ToARGB(benchmark::State& state) {
  const std::vector<uint8_t> f = random_bytes(size_t(width) * height * 3 / 2);
  std::vector<uint8_t> out(size_t(width) * height * 4);
  for (auto _ : state) {
    // NV12 interleaves U and V in one plane after Y. A chroma row holds 960 pairs of two bytes, so
    // its stride is the full width and not half of it.
    libyuv::NV12ToARGB(f.data(), width, f.data() + width * height, width, out.data(), width * 4, width, height);
    benchmark::DoNotOptimize(out.data());
  }
}
void BM_libyuv_YUY2ToARGB(benchmark::State& state) {
  const std::vector<uint8_t> f = random_bytes(size_t(width) * height * 2);
  std::vector<uint8_t> out(size_t(width) * height * 4);
  for (auto _ : state) {
    libyuv::YUY2ToARGB(f.data(), width * 2, out.data(), width * 4, width, height);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_libyuv_I420ToARGB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libyuv_NV12ToARGB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libyuv_YUY2ToARGB)->Unit(benchmark::kMillisecond);

// ---- a clip through the filter graph ----

// 300 frames of 320 x 240 at a rate high enough that the clock does not
// pace the run.
const std::string& clip() {
  // The clip is encoded once, on first use, and both clip benchmarks share the path. A failed
  // command leaves an empty path, which is kept as well; the callers test for it and skip.
  static const std::string path = [] {
    const std::string file = "/tmp/vorlix_bench_clip.ogv";
    const std::string command =
        "gst-launch-1.0 -q videotestsrc num-buffers=300 ! video/x-raw,format=I420,width=320,height=240,"
        "framerate=3000/1 ! theoraenc ! oggmux ! filesink location=" + file;
    return std::system(command.c_str()) == 0 ? file : std::string();
  }();
  return path;
}

// A renderer that only counts frames.
class counting_renderer final : public CBaseVideoRenderer {
 public:
  // Any non-null type is accepted, so the renderer never turns down a format it is offered.
  HRESULT CheckMediaType(const AM_MEDIA_TYPE* t) override { return t ? S_OK : E_POINTER; }
  HRESULT SetMediaType(const AM_MEDIA_TYPE* t) override { return t ? S_OK : E_POINTER; }
  // Only the buffer's address is fetched and no pixel is read, so the time measured is that of the
  // graph and not of drawing.
  HRESULT DoRenderSample(IMediaSample* s) override {
    BYTE* p = nullptr;
    benchmark::DoNotOptimize(s->GetPointer(&p));
    return S_OK;
  }
};

void BM_filter_graph_clip(benchmark::State& state) {
  if (clip().empty() || !platform::install_dshow()) return state.SkipWithError("no clip or GStreamer");
  (void)CoInitializeEx(nullptr, 0);
  const std::u16string path(clip().begin(), clip().end());
  for (auto _ : state) {
    IFilterGraph* graph = nullptr;
    IMediaControl* control = nullptr;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IFilterGraph, reinterpret_cast<void**>(&graph));
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    auto* r = new counting_renderer();
    graph->AddFilter(r, u"counter");
    BSTR file = SysAllocString(path.c_str());
    if (FAILED(control->RenderFile(file))) state.SkipWithError("RenderFile failed");
    SysFreeString(file);
    // The loop after this call polls for the end of the stream every 200 microseconds, so a run
    // can be measured too long by about one sleep.
    control->Run();
    while (!r->IsEndOfStream()) g_usleep(200);
    int frames = 0;
    r->get_FramesDrawn(&frames);
    // The counter is overwritten on each iteration and so reports the last run; 300 means that
    // every frame of the clip was drawn.
    state.counters["frames"] = frames;
    control->Release();
    graph->Release();
    r->Release();
  }
}
BENCHMARK(BM_filter_graph_clip)->Unit(benchmark::kMillisecond);

void BM_playbin_fakesink_clip(benchmark::State& state) {
  if (clip().empty() || !platform::install_dshow()) return state.SkipWithError("no clip or GStreamer");
  // fakesink ignores timestamps by default; sync=true makes it present frames by the clock, as a
  // real video sink does.
  const std::string launch = "playbin uri=file://" + clip() + " video-sink=\"fakesink sync=true\"";
  for (auto _ : state) {
    GstElement* pipeline = gst_parse_launch(launch.c_str(), nullptr);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // There is no time limit, so the error message has to be in the mask: a pipeline that fails
    // never posts an end of stream, and the wait would not return.
    GstMessage* m = gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (m) gst_message_unref(m);
    gst_object_unref(bus);
    // GStreamer requires an element to be back in the NULL state before its last reference goes.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
  }
}
BENCHMARK(BM_playbin_fakesink_clip)->Unit(benchmark::kMillisecond);

// ---- a 200 x 60 terminal mirrored into the DOM ----

void BM_terminal_dom_render(benchmark::State& state) {
  widget_test::widget_page page("<html><body><div id=t style='behavior:terminal' rows=60 columns=200></div></body></html>");
  auto* t = widget_test::behavior_of<html::behavior::terminal_ctl>(page.find("#t"));
  const std::string& text = sgr_output();
  size_t at = 0;
  for (auto _ : state) {
    // One screen of fresh output (200 x 60 cells), then its mirror.
    t->write(reinterpret_cast<const uint8_t*>(text.data() + at), 16000);
    // The offset stays below text.size() - 16000, so the slice of 16000 bytes read at it always
    // ends inside the text. After the last full step it wraps to a remainder, not necessarily to
    // 0.
    at = (at + 16000) % (text.size() - 16000);
    t->render(page.view.ptr());
  }
}
BENCHMARK(BM_terminal_dom_render)->Unit(benchmark::kMillisecond);

}  // namespace
