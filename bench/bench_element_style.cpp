// Element style resolution: 10k equal list items (one computation, then
// shared) against 10k distinct ones, a class toggle on the root of a
// 10k-element tree, and a colour variable change (no re-layout).
#include <benchmark/benchmark.h>

#include <string>

#include "html/view/init_engine.h"
#include "html/css/element_style.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/values/color_value.h"
#include "html/view/test_view.h"

namespace {

// The engine starts before the first benchmark, as a host starts it.
[[maybe_unused]] const bool engine_started = (html::init_engine(), true);

using tool::handle;

constexpr int items = 10000;

// Holds the view, the document and the list together with a handle to each item, so resolve_all
// and drop_all go straight through the array without walking the tree.
struct list_page {
  handle<html::test_view> view = html::test_view::create();
  handle<html::document> doc = html::document::create(tool::wchars(u"bench.htm"));
  handle<html::element> list = html::element::create(html::TAG_UL);
  tool::array<handle<html::element>> elements;

  // Equal items, or items each with its own inline width.
  explicit list_page(bool distinct) {
    doc->attach_view(view.ptr());
    doc->append_child(list.ptr(), nullptr);
    for (int i = 0; i < items; ++i) {
      handle<html::element> li = html::element::create(html::TAG_LI);
      // A width from 1px to 10000px makes each inline style unlike the others: i = 0 gives
      // width:1px and i = 9999 gives width:10000px. Without it the items get no attributes at all.
      if (distinct) {
        std::u16string text = u"width:";
        for (char c : std::to_string(i + 1)) text += char16_t(c);
        text += u"px";
        li->set_attribute(html::ATTR_STYLE, tool::wchars(text.data(), int32_t(text.size())), nullptr);
      }
      list->append_child(li.ptr(), nullptr);
      elements.push(li);
    }
  }
  void resolve_all() {
    for (const auto& e : elements) benchmark::DoNotOptimize(html::resolve_style(*e, view.ptr(), doc.ptr(), true, false));
  }
  void drop_all() {
    for (const auto& e : elements) e->drop_style();
  }
};

void resolve_list(benchmark::State& state, bool distinct) {
  list_page page(distinct);
  // An untimed first pass, so that each timed round starts alike, from items that had styles and
  // lost them in drop_all.
  page.resolve_all();
  for (auto _ : state) {
    state.PauseTiming();
    page.drop_all();
    state.ResumeTiming();
    page.resolve_all();
  }
  state.SetItemsProcessed(state.iterations() * items);
}

void equal_list_items(benchmark::State& state) { resolve_list(state, false); }
BENCHMARK(equal_list_items)->Unit(benchmark::kMillisecond);

void distinct_list_items(benchmark::State& state) { resolve_list(state, true); }
BENCHMARK(distinct_list_items)->Unit(benchmark::kMillisecond);

// A tree of 10k elements: 100 sections of 99 paragraphs.
void class_toggle_on_root(benchmark::State& state) {
  handle<html::test_view> view = html::test_view::create();
  handle<html::document> doc = html::document::create(tool::wchars(u"bench.htm"));
  doc->attach_view(view.ptr());
  handle<html::element> root = html::element::create(html::TAG_DIV);
  doc->append_child(root.ptr(), nullptr);
  tool::array<handle<html::element>> all;
  all.push(root);
  for (int s = 0; s < 100; ++s) {
    handle<html::element> section = html::element::create(html::TAG_DIV);
    root->append_child(section.ptr(), nullptr);
    all.push(section);
    // 98 paragraphs in each of 100 sections, plus the sections and the root, make 1 + 100 + 9800 =
    // 9901 elements. The array holds each parent before its children, so styles are resolved from
    // the top down.
    for (int p = 0; p < 98; ++p) {
      handle<html::element> para = html::element::create(html::TAG_P);
      section->append_child(para.ptr(), nullptr);
      all.push(para);
    }
  }
  bool on = false;
  for (auto _ : state) {
    // The flag flips before use, so the rounds set dark, light, dark and so on, and no round
    // writes the value that is already there.
    on = !on;
    root->set_attribute(html::ATTR_CLASS, on ? tool::wchars(u"dark") : tool::wchars(u"light"), nullptr);
    root->detach_subtree_from_view(view.ptr(), false);
    for (const auto& e : all) benchmark::DoNotOptimize(html::resolve_style(*e, view.ptr(), doc.ptr(), true, false));
  }
  state.SetItemsProcessed(state.iterations() * all.length());
}
BENCHMARK(class_toggle_on_root)->Unit(benchmark::kMillisecond);

void colour_variable_change(benchmark::State& state) {
  list_page page(false);
  page.resolve_all();
  uint32_t colour = 0;
  for (auto _ : state) {
    // Counting up before the call makes the first value 1 and gives each round a value other than
    // the last one, so the variable really changes.
    ++colour;
    benchmark::DoNotOptimize(html::set_css_variable(*page.list, page.view.ptr(), tool::chars::from_cstr("accent"),
                                                    html::color_value::literal(colour).to_value(), false));
  }
}
BENCHMARK(colour_variable_change);

}  // namespace

// Defines main for the program, which runs the benchmarks registered in the files linked with it;
// a second one would clash at link time.
BENCHMARK_MAIN();
