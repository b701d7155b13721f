// A view's loading paths: decoding a page through the input stream (the
// bulk UTF-8 conversion and a plain copy are the peers), a lookup in a
// mounted 10k-entry archive (an unordered_map is the peer) and a hit test
// over 50 layers and 10k elements (a rectangle scan is the peer).

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "html/view/init_engine.h"
#include "html/dom/airborn_ctx.h"
#include "html/dom/document.h"
#include "html/dom/layout_data.h"
#include "html/dom/style.h"
#include "html/dom/element.h"
#include "html/dom/istream.h"
#include "html/view/test_view.h"
#include "tool/cabinet.h"
#include "tool/utf8.h"

namespace {

// The engine starts before the first benchmark, as a host starts it.
[[maybe_unused]] const bool engine_started = (html::init_engine(), true);

constexpr size_t page_bytes = 5 * 1024 * 1024;

std::string ascii_page() {
  std::string s;
  s.reserve(page_bytes);
  while (s.size() < page_bytes) s += "<p class=item>Some ordinary text of a paragraph.</p>\n";
  s.resize(page_bytes);
  return s;
}

std::string utf16_page() {
  std::string ascii = ascii_page();
  std::string s = "\xFF\xFE";
  for (size_t i = 0; i + 2 < page_bytes && i / 2 < ascii.size(); i += 2) {
    s += ascii[i / 2];
    s += '\0';
  }
  return s;
}

void drain(benchmark::State& state, const std::string& bytes) {
  for (auto _ : state) {
    html::istream in(tool::bytes(reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size())),
                     tool::string("bench.htm"));
    uint32_t sum = 0;
    while (char16_t c = in.get_char()) sum += c;
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void istream_utf8_ascii(benchmark::State& state) { drain(state, ascii_page()); }
BENCHMARK(istream_utf8_ascii)->Unit(benchmark::kMillisecond);

void istream_utf16le(benchmark::State& state) { drain(state, utf16_page()); }
BENCHMARK(istream_utf16le)->Unit(benchmark::kMillisecond);

void peer_bulk_from_utf8(benchmark::State& state) {
  std::string bytes = ascii_page();
  for (auto _ : state) {
    tool::ustring text = tool::from_utf8(tool::chars(bytes.data(), int32_t(bytes.size())));
    benchmark::DoNotOptimize(text.c_str());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(peer_bulk_from_utf8)->Unit(benchmark::kMillisecond);

void peer_utf16_copy(benchmark::State& state) {
  std::string bytes = utf16_page();
  std::u16string out(bytes.size() / 2, u'\0');
  for (auto _ : state) {
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(peer_utf16_copy)->Unit(benchmark::kMillisecond);

constexpr int archive_entries = 10000;

std::string entry_name(int i) { return "folder" + std::to_string(i % 97) + "/file" + std::to_string(i) + ".css"; }

void mounted_archive_lookup(benchmark::State& state) {
  auto v = html::test_view::create();
  tool::handle<tool::cabinet> archive(new tool::cabinet());
  for (int i = 0; i < archive_entries; ++i) {
    std::string name = entry_name(i);
    archive->add_item(tool::string(name.c_str()), tool::array<uint8_t>(tool::bytes(reinterpret_cast<const uint8_t*>("x"), 1)),
                      false);
  }
  v->mount(tool::wchars(u"file:///site.zip"), archive.ptr());
  std::vector<tool::ustring> urls;
  for (int i = 0; i < 1000; ++i) {
    std::string url = "file:///site.zip/" + entry_name(i * 7 % archive_entries);
    urls.push_back(tool::from_utf8(tool::chars(url.c_str(), int32_t(url.size()))));
  }
  size_t next = 0;
  tool::array<uint8_t> out;
  for (auto _ : state) {
    bool found = v->serve_mounted(urls[next++ % urls.size()].chars(), out);
    benchmark::DoNotOptimize(found);
  }
  v->shutdown();
}
BENCHMARK(mounted_archive_lookup);

void peer_unordered_map_lookup(benchmark::State& state) {
  std::unordered_map<std::string, std::vector<uint8_t>> table;
  for (int i = 0; i < archive_entries; ++i) table[entry_name(i)] = {'x'};
  std::vector<std::u16string> urls;
  for (int i = 0; i < 1000; ++i) {
    std::string url = "file:///site.zip/" + entry_name(i * 7 % archive_entries);
    urls.emplace_back(url.begin(), url.end());
  }
  const std::u16string prefix = u"file:///site.zip/";
  size_t next = 0;
  for (auto _ : state) {
    const std::u16string& url = urls[next++ % urls.size()];
    std::string key(url.begin() + prefix.size(), url.end());
    auto it = table.find(key);
    benchmark::DoNotOptimize(it);
  }
}
BENCHMARK(peer_unordered_map_lookup);

// A block with a style and a layout record filled as layout leaves them:
// its content box at (x, y) in its parent, w x h. Blocks read their record
// as a block's, so it is one.
html::element* placed_block(html::element* parent, html::view* v, int x, int y, int w, int h,
                            html::style* shared = nullptr) {
  tool::handle<html::element> el = html::element::create(html::TAG_DIV);
  parent->append_child(el.ptr(), v);
  el->retype(html::element::layout_class::block);
  tool::handle<html::style> s(shared ? shared : new html::style());
  s->box.display = 3;
  el->set_used_style(s.ptr());
  tool::handle<html::layout_data> ld(new html::block_layout_data());
  ld->content_x = x;
  ld->content_y = y;
  ld->content_width = w;
  ld->content_height = h;
  el->set_layout_record(ld.ptr());
  return el.ptr();
}

// 10k laid-out elements under the root and 50 layers placed by their
// records, through the elements' own geometry. Argument 1: the children
// share one style record, as equal siblings do on a styled page.
void view_element_at(benchmark::State& state) {
  tool::handle<html::style> shared(state.range(0) ? new html::style() : nullptr);
  auto v = html::test_view::create();
  tool::handle<html::document> doc = html::document::create(tool::wchars(u"bench:doc"));
  v->set_document(doc.ptr());
  {
    tool::handle<html::style> s(new html::style());
    s->box.display = 3;
    doc->set_used_style(s.ptr());
    tool::handle<html::layout_data> ld(new html::block_layout_data());
    ld->content_width = 4000;
    ld->content_height = 4000;
    doc->set_layout_record(ld.ptr());
  }
  for (int i = 0; i < 10000; ++i) placed_block(doc.ptr(), v.ptr(), (i % 100) * 20, (i / 100) * 20, 20, 20, shared.ptr());
  for (int i = 0; i < 50; ++i) {
    html::element* layer = placed_block(doc.ptr(), v.ptr(), 0, 0, 20, 20);
    tool::handle<html::airborn_ctx> rec(new html::airborn_ctx());
    rec->x = 3000 + i * 30;
    rec->y = 3000;
    layer->ensure_rare().placement = rec;
    v->layers.push(tool::handle<html::element>(layer));
  }
  int next = 0;
  for (auto _ : state) {
    int i = next++ % 10000;
    html::element* hit = v->element_at(gool::point((i % 100) * 20 + 5, (i / 100) * 20 + 5));
    benchmark::DoNotOptimize(hit);
  }
  v->layers.release();
  v->shutdown();
}
BENCHMARK(view_element_at)->Arg(0)->Arg(1);

void peer_rect_scan(benchmark::State& state) {
  struct box {
    int x, y, w, h;
  };
  std::vector<box> layers, children;
  for (int i = 0; i < 50; ++i) layers.push_back({3000 + i * 30, 3000, 20, 20});
  for (int i = 0; i < 10000; ++i) children.push_back({(i % 100) * 20, (i / 100) * 20, 20, 20});
  auto inside = [](const box& b, int x, int y) { return x >= b.x && y >= b.y && x < b.x + b.w && y < b.y + b.h; };
  int next = 0;
  for (auto _ : state) {
    int i = next++ % 10000, x = (i % 100) * 20 + 5, y = (i / 100) * 20 + 5;
    int found = -1;
    for (int l = 49; l >= 0 && found < 0; --l)
      if (inside(layers[size_t(l)], x, y)) found = l;
    for (int c = 9999; c >= 0 && found < 0; --c)
      if (inside(children[size_t(c)], x, y)) found = c;
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(peer_rect_scan);

}  // namespace
