// The embedding API's costs against the engine called directly: a selector
// query over 10,000 elements (litehtml's select_all on the same markup is
// the outside peer), value slots against tool::value, and a window slot
// called from another thread against a cross-thread SendMessageW.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "api/engine_api.h"
#include "bench/litehtml_quiet_container.h"
#include "d2d/application.h"
#include "gool/graphics.h"
#include "html/css/selector_query.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "mswin/application.h"
#include "platform/user32.h"

namespace {

const vorlix_engine_api* api() {
  static const vorlix_engine_api* table = [] {
    setenv("VORLIX_WINDOW_BACKEND", "null", 1);
    d2d::application::install();
    return vorlix_get_engine_api();
  }();
  return table;
}

// 10,000 list items, every fifth marked.
const std::string& page() {
  static const std::string text = [] {
    std::string out = "<html><body><ul>";
    for (int i = 0; i < 10000; ++i) out += i % 5 ? "<li>item</li>" : "<li class=x>item</li>";
    out += "</ul></body></html>";
    return out;
  }();
  return text;
}

struct page_window {
  vorlix_window w = nullptr;
  vorlix_element root = nullptr;
  page_window() {
    w = api()->create_window(0x02, nullptr, nullptr, nullptr, nullptr);
    (void)api()->load_html(w, reinterpret_cast<const uint8_t*>(page().data()), uint32_t(page().size()), u"bench:page");
    (void)api()->window_root_element(w, &root);
  }
  ~page_window() { DestroyWindow(reinterpret_cast<HWND>(w)); }
};

// The two engine queries walk one tree: trees built apart lie differently
// in memory, and that alone moved their ratio by a quarter between runs.
page_window& shared_page() {
  static page_window* made = new page_window();  // kept to the end of the process
  return *made;
}

int32_t count_match(vorlix_element, void* param) {
  ++*static_cast<int64_t*>(param);
  return 0;
}

void select_through_api(benchmark::State& state) {
  page_window& pw = shared_page();
  int64_t found = 0;
  for (auto _ : state) {
    found = 0;
    (void)api()->element_select(pw.root, u"li.x", &count_match, &found);
    benchmark::DoNotOptimize(found);
  }
  state.counters["matches"] = double(found);
}
BENCHMARK(select_through_api)->Unit(benchmark::kMicrosecond);

void select_directly(benchmark::State& state) {
  page_window& pw = shared_page();
  tool::handle<html::view> v = api::view_of(pw.w);
  html::element* root = reinterpret_cast<html::element*>(reinterpret_cast<html::node*>(pw.root));
  int64_t found = 0;
  for (auto _ : state) {
    tool::array<tool::handle<html::element>> out;
    html::find_all_elements(v.ptr(), out, root, tool::wchars(u"li.x"));
    found = out.length();
    benchmark::DoNotOptimize(found);
  }
  state.counters["matches"] = double(found);
}
BENCHMARK(select_directly)->Unit(benchmark::kMicrosecond);

class quiet : public litehtml_fixed_metrics {};

void litehtml_select_all(benchmark::State& state) {
  quiet container;
  litehtml::context context;
  litehtml::document::ptr doc = litehtml::document::createFromUTF8(page().c_str(), &container, &context);
  litehtml::element::ptr root = doc->root();
  int64_t found = 0;
  for (auto _ : state) {
    litehtml::elements_vector out = root->select_all(litehtml::tstring("li.x"));
    found = int64_t(out.size());
    benchmark::DoNotOptimize(found);
  }
  state.counters["matches"] = double(found);
}
BENCHMARK(litehtml_select_all)->Unit(benchmark::kMicrosecond);

// A 16-key map made and read back.
void values_through_api(benchmark::State& state) {
  const vorlix_engine_api* t = api();
  static const char16_t* const names[] = {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h",
                                          u"i", u"j", u"k", u"l", u"m", u"n", u"o", u"p"};
  for (auto _ : state) {
    vorlix_value map{}, key{}, item{}, out{};
    int64_t sum = 0;
    for (int i = 0; i < 16; ++i) {
      (void)t->value_set_string_data(&key, names[i], 1, 0);
      (void)t->value_set_int_data(&item, i, VORLIX_T_INT, 0);
      (void)t->value_set_value_to_key(&map, &key, &item);
    }
    for (int i = 0; i < 16; ++i) {
      (void)t->value_set_string_data(&key, names[i], 1, 0);
      (void)t->value_get_value_of_key(&map, &key, &out);
      int32_t n = 0;
      (void)t->value_int_data(&out, &n);
      sum += n;
    }
    (void)t->value_clear(&map);
    (void)t->value_clear(&key);
    (void)t->value_clear(&item);
    (void)t->value_clear(&out);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(values_through_api);

void values_directly(benchmark::State& state) {
  static const char16_t* const names[] = {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h",
                                          u"i", u"j", u"k", u"l", u"m", u"n", u"o", u"p"};
  for (auto _ : state) {
    tool::value map = tool::value::from_map();
    int64_t sum = 0;
    for (int i = 0; i < 16; ++i)
      map.set_member(tool::value::from_chars(tool::wchars(names[i], 1)), tool::value::from_int(i));
    for (int i = 0; i < 16; ++i) {
      const tool::value key = tool::value::from_chars(tool::wchars(names[i], 1));
      const tool::value* found = map.get_function()->params.get_ptr(key);
      sum += found ? found->to_int() : 0;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(values_directly);

// A caller thread makes 100 calls to a window of the benchmark's thread,
// which pumps its queue meanwhile; the time is the caller's, per call. An
// iteration costs a thread and its pumping besides, so these two run for
// a short measured time (the default would take minutes of wall time).
template <typename Call>
void across_threads(benchmark::State& state, Call call) {
  page_window pw;
  const HWND hwnd = reinterpret_cast<HWND>(pw.w);
  for (auto _ : state) {
    std::atomic<bool> done{false};
    std::atomic<int64_t> elapsed{0};
    std::thread caller([&] {
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < 100; ++i) benchmark::DoNotOptimize(call(pw.w));
      elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
      done = true;
      PostMessageW(hwnd, WM_NULL, 0, 0);
    });
    while (!done.load()) {
      MSG msg;
      if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      } else {
        mswin::run_idle_work();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
      }
    }
    caller.join();
    state.SetIterationTime(double(elapsed.load()) / 1e9 / 100);
  }
}

void window_slot_across_threads(benchmark::State& state) {
  across_threads(state, [](vorlix_window w) { return api()->window_command(w, 2, 0, 0); });
}
BENCHMARK(window_slot_across_threads)->UseManualTime()->MinTime(0.05);

void send_message_across_threads(benchmark::State& state) {
  across_threads(state, [](vorlix_window w) { return SendMessageW(reinterpret_cast<HWND>(w), WM_NULL, 0, 0); });
}
BENCHMARK(send_message_across_threads)->UseManualTime()->MinTime(0.05);

}  // namespace
