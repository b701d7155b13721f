// Mouse input and focus navigation: a mousemove that changes no hover over
// a 50-deep chain whose elements carry three mouse behaviors each, against
// litehtml's document::on_mouse_over on the same page; the tab order of a
// page of 10k focusable elements.
#include <benchmark/benchmark.h>

#include <litehtml/litehtml.h>

#include <string>

#include "bench/litehtml_quiet_container.h"
#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/view/init_engine.h"
#include "html/view/test_view.h"

namespace {

constexpr int chain_depth = 50;
// With 50 levels this is 60, ten pixels past the padding; both engines are pointed at the same
// spot.
constexpr int leaf_x = chain_depth + 10;

std::string deep_page() {
  std::string out = "<html><body style='margin:0'>";
  for (int i = 0; i < chain_depth; ++i) out += "<div style='padding:1px'>";
  out += "leaf";
  for (int i = 0; i < chain_depth; ++i) out += "</div>";
  return out + "</body></html>";
}

// Asks for mouse events and returns false without any work, so what is timed is the delivery and
// not a handler.
class quiet_mouse_behavior : public html::ctl {
 public:
  quiet_mouse_behavior() : html::ctl(HANDLE_MOUSE) {}
  bool on_mouse(html::view*, html::element*, html::event&) override { return false; }
};

tool::handle<html::test_view> loaded_view(const std::string& markup, int32_t width, int32_t height) {
  html::init_engine();
  tool::handle<html::test_view> v = html::test_view::create();
  v->client_width = width;
  v->client_height = height;
  (void)v->load_pushed(tool::wchars(u"file:///bench.htm"),
                       tool::bytes(reinterpret_cast<const uint8_t*>(markup.data()), int32_t(markup.size())));
  v->on_size(width, height);
  (void)v->pump();
  return v;
}

void vorlix_mousemove_deep_chain(benchmark::State& state) {
  tool::handle<html::test_view> v = loaded_view(deep_page(), 1024, 768);
  html::element* el = v->root.ptr();
  // Goes down one child per level and hangs three behaviors on each element it meets, the root
  // included. It ends at the innermost div, whose text is no element; guard bounds the walk at
  // 10000 steps.
  for (int32_t guard = 0; el && guard < 10000; ++guard) {
    for (int i = 0; i < 3; ++i) (void)el->append_behavior(v.ptr(), new quiet_mouse_behavior());
    html::element* next = nullptr;
    // There is no break, so the last element child wins: under html that is body, even when a head
    // comes before it.
    for (const auto& n : el->children)
      if (n && n->is_element()) next = static_cast<html::element*>(n.ptr());
    el = next;
  }
  // The leaf's box starts 50 pixels in (a pixel of padding per level):
  // moving between these two points inside it changes no hover.
  int32_t x = leaf_x;
  (void)v->on_mouse(html::MOUSE_MOVE, 0, 0, gool::point(x, 60), 4);
  for (auto _ : state) {
    // Switches between 60 and 61, so each call reports a position that differs from the previous
    // one. The move before the loop has already set the hover.
    x = x == leaf_x ? leaf_x + 1 : leaf_x;
    benchmark::DoNotOptimize(v->on_mouse(html::MOUSE_MOVE, 0, 0, gool::point(x, 60), 4));
  }
}
BENCHMARK(vorlix_mousemove_deep_chain)->Unit(benchmark::kMicrosecond);

void litehtml_mouse_over_deep_chain(benchmark::State& state) {
  // The document works with pointers to the container and the context, so both are declared before
  // it and outlive it.
  litehtml_fixed_metrics container;
  litehtml::context ctx;
  // Gives html, body and div their block layout; by the CSS initial value they would be inline,
  // and the nested paddings would not place the leaf in the same way.
  ctx.load_master_stylesheet("html, body, div { display: block } head, style { display: none }");
  const std::string markup = deep_page();
  litehtml::document::ptr doc = litehtml::document::createFromString(markup.c_str(), &container, &ctx);
  doc->render(1024);
  litehtml::position::vector boxes;
  int x = leaf_x;
  doc->on_mouse_over(x, 60, x, 60, boxes);
  for (auto _ : state) {
    x = x == leaf_x ? leaf_x + 1 : leaf_x;
    boxes.clear();
    benchmark::DoNotOptimize(doc->on_mouse_over(x, 60, x, 60, boxes));
  }
}
BENCHMARK(litehtml_mouse_over_deep_chain)->Unit(benchmark::kMicrosecond);

void vorlix_next_in_tab_order_10k(benchmark::State& state) {
  std::string markup = "<body>";
  for (int i = 0; i < 10000; ++i) markup += "<div tabindex=0>x</div>";
  tool::handle<html::test_view> v = loaded_view(markup + "</body>", 1024, 768);
  bool wrapped = false;
  // Each round passes nullptr as the starting element, so it repeats the same query instead of
  // moving on through the page.
  for (auto _ : state) benchmark::DoNotOptimize(v->next_in_tab_order(0, nullptr, wrapped));
}
BENCHMARK(vorlix_next_in_tab_order_10k)->Unit(benchmark::kMillisecond);

}  // namespace
