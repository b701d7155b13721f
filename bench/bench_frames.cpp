// 1 MB of markup loaded into a frame (a new sub-document: parsed, styled
// and laid out in the frame's box) against parsing the same bytes alone,
// and against the same bytes loaded as a view's own document (parsed,
// styled and laid out as well).

#include <benchmark/benchmark.h>

#include <string>

#include "html/behavior/behavior.h"
#include "html/behavior/frames/frame.h"
#include "html/css/sheet_host.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/istream.h"
#include "html/layout/block_layout.h"
#include "html/view/init_engine.h"
#include "html/view/test_view.h"

namespace {

// Paragraphs, lists and small tables to 1 MB.
const std::string& megabyte() {
  // Built once, on the first call, and then shared, so the three benchmarks work on the very same
  // bytes and building them is not timed inside a loop.
  static const std::string text = [] {
    std::string s = "<html><head><title>frame load</title></head><body>\n";
    // The size is tested before each group is added, so the text passes 1048576 bytes by less than
    // one group, plus the closing tags.
    for (unsigned n = 1; s.size() < 1024u * 1024; ++n) {
      const std::string k = std::to_string(n);
      s += "<p>Paragraph " + k + " with <b>bold</b> and <a href='#p" + k + "'>a link</a> in it.</p>\n";
      s += "<ul><li>one</li><li>two</li><li><span>three " + k + "</span></li></ul>\n";
      s += "<table><tr><td>" + k + "<td>cell</table>\n";
    }
    s += "</body></html>\n";
    return s;
  }();
  return text;
}

tool::bytes bytes_of(const std::string& s) {
  return tool::bytes(reinterpret_cast<const uint8_t*>(s.data()), int32_t(s.size()));
}

void parse_megabyte(benchmark::State& state) {
  html::init_engine();
  const std::string& text = megabyte();
  for (auto _ : state) {
    tool::handle<html::document> doc = html::document::create(tool::wchars(u"bench.htm", 9));
    html::istream in(bytes_of(text), tool::string("bench.htm"));
    html::parse_result r;
    // No view and no sheet host are passed, unlike for the page in frame_load_megabyte, so this is
    // the parse alone.
    html::parse_html_into(r, in, doc.ptr(), nullptr, nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(doc.ptr());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(parse_megabyte)->Unit(benchmark::kMillisecond);

void frame_load_megabyte(benchmark::State& state) {
  html::init_engine();
  html::behavior::install_behaviors();
  tool::handle<html::test_view> v = html::test_view::create();
  v->client_width = 800;
  v->client_height = 600;
  // The frame has the same 780 by 580 pixels as the view in view_load_megabyte, which keeps the
  // two layouts comparable.
  const std::string page = "<html><body><iframe id=f style='width:780px; height:580px'></iframe></body></html>";
  tool::handle<html::document> doc = html::document::create(tool::wchars(u"bench://page.htm", 16));
  doc->attach_view(v.ptr());
  v->root = doc;
  {
    // The host, the stream and the result serve this one parse and go at the end of the block,
    // before the view is pumped.
    html::sheet_host host(doc.ptr());
    html::istream in(bytes_of(page), tool::string("bench://page.htm"));
    html::parse_result r;
    html::parse_html_into(r, in, doc.ptr(), nullptr, nullptr, v.ptr(), &host);
  }
  (void)v->pump();
  (void)doc->layout_to_size(v.ptr(), 800, 600);
  html::element* frame = doc->get_element_by_id(tool::wchars(u"f", 1));
  html::behavior::frame_ctl* ctl = nullptr;
  // Walks the linked list of the element's behaviors and stops at the first that is a frame_ctl. A
  // missing element gives an empty walk, so the one test of ctl below covers both failures.
  for (html::ctl* b = frame ? frame->behaviors.ptr() : nullptr; b && !ctl; b = b->next.ptr())
    ctl = dynamic_cast<html::behavior::frame_ctl*>(b);
  if (!ctl) {
    state.SkipWithError("no frame");
    return;
  }
  const std::string& text = megabyte();
  for (auto _ : state) {
    if (!ctl->load_document(v.ptr(), frame, tool::wchars(u"bench://frame.htm", 17), tool::chars("utf-8"),
                            bytes_of(text)))
      state.SkipWithError("load failed");
    // The frame emptied again, outside the timing.
    state.PauseTiming();
    (void)ctl->load_document(v.ptr(), frame, tool::wchars(u"bench://frame.htm", 17), tool::chars("utf-8"),
                             tool::bytes());
    (void)v->pump();
    // The frame's boxes go with the old document here: it dies here
    // rather than in the next load's layout.
    frame->drop_layout(v.ptr());
    (void)html::update_layout(v.ptr(), frame);
    // By now the frame is empty and laid out again, so each timed load starts from the same state.
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  // Unloading takes the view, so it comes before the view lets go of its root.
  doc->unload(v.ptr());
  v->root = nullptr;
}
BENCHMARK(frame_load_megabyte)->Unit(benchmark::kMillisecond);

void view_load_megabyte(benchmark::State& state) {
  html::init_engine();
  html::behavior::install_behaviors();
  const std::string& text = megabyte();
  for (auto _ : state) {
    // Each round gets a view of its own, made outside the timing, so no load has to replace an
    // older document.
    state.PauseTiming();
    tool::handle<html::test_view> v = html::test_view::create();
    v->client_width = 780;
    v->client_height = 580;
    state.ResumeTiming();
    if (!v->load_pushed(tool::wchars(u"bench://frame.htm", 17), bytes_of(text))) state.SkipWithError("load failed");
    (void)v->root->layout_to_size(v.ptr(), 780, 580);
    // The timed part ends with the layout; taking the document down is left out, as the emptying
    // of the frame is in frame_load_megabyte.
    state.PauseTiming();
    v->root->unload(v.ptr());
    v->root = nullptr;
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(view_load_megabyte)->Unit(benchmark::kMillisecond);

}  // namespace
